// The fallback route: when the message scheme is out of reach, the page sends
// each call as one JSON text through the script message handler, and gets the
// answer through its callbacks.
#pragma once

#include "runtime/runtime.h"

namespace orvane::host::bridge {

class Bridge;

// Takes one text from the script message handler; malformed texts are dropped.
void take_script_message(Bridge& bridge, const runtime::ScriptMessage& message);

}  // namespace orvane::host::bridge
