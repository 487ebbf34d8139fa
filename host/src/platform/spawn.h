// Starting another program without waiting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::host::platform {

// Starts `program` with `args` (not counting the program itself), searching
// PATH when the program names no folder. The child is reaped in the
// background. Returns the system's reason when it cannot be started.
std::optional<std::string> start_program(const std::string& program,
                                          const std::vector<std::string>& args);

}  // namespace orvane::host::platform
