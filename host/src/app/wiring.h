// Where the page bridge and the plug-ins join the start-up.
#pragma once

#include "app/run_host.h"

namespace orvane::host::app {

// Connects the page bridge to the runtime while the application is built
// (step 6): its message scheme or handler, its page script. Returns an error
// text when it cannot.
std::optional<std::string> install_bridge(HostState& state);

}  // namespace orvane::host::app
