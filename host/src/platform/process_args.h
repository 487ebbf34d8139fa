// The running process's own command line and its immediate end.
#pragma once

#include <string>
#include <vector>

namespace orvane::host::platform {

// The arguments the application was started with, after the program's path.
std::vector<std::string> own_arguments();

// Ends the process at once with `status`, without clean-up.
[[noreturn]] void exit_now(int status);

}  // namespace orvane::host::platform
