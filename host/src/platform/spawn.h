// Starting another program without waiting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::host::platform {

// Starts `program` with `argv` (argv[0] included) as a process of its own and
// does not wait for it; the child is reaped in the background. A program
// named without a folder is searched on PATH. Returns the system's reason
// when it cannot be started.
std::optional<std::string> start_program(const std::string& program,
                                         const std::vector<std::string>& argv);

}  // namespace orvane::host::platform
