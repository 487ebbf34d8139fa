// Writing a file whose every byte must be on disk before anyone uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orvane::host::platform {

// Writes `bytes` into the new file `path` (it must not exist yet) with the
// permissions `perms`. Succeeds only when every write, the flush to the
// device and the close have been accepted: a full disk may show itself at
// any of them. The error is the system's reason; a failed file is removed.
std::optional<std::string> write_new_file(const std::filesystem::path& path,
                                          std::span<const uint8_t> bytes,
                                          std::filesystem::perms perms);

}  // namespace orvane::host::platform
