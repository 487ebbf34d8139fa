// Where the page bridge and the plug-ins join the start-up.
#pragma once

#include "app/run_host.h"

namespace orvane::host::app {

// Connects the page bridge to the runtime while the application is built,
// before the loop starts and the page loads: its message scheme and handler,
// its page script. Returns an error text when it cannot.
std::optional<std::string> install_bridge(HostState& state);

}  // namespace orvane::host::app
