// New private folders in the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::host::platform {

// Makes a new folder, readable by the user alone, whose name begins with
// `prefix`; the error is the system's reason.
std::variant<std::filesystem::path, std::string> make_temp_dir(std::string_view prefix);

}  // namespace orvane::host::platform
