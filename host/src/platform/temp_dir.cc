/*
 * Creates a uniquely named folder in the system's temporary folder through mkdtemp.
 */
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvane::host::platform {

std::variant<std::filesystem::path, std::string> make_temp_dir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return ec.message();
  // mkdtemp replaces the six trailing X's in place and creates the folder with mode 0700; prefix
  // "app-" gives "/tmp/app-" plus six random characters.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return std::string(std::strerror(errno));
  return std::filesystem::path(pattern);
}

}  // namespace orvane::host::platform
