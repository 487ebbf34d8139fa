/*
 * Reads the process's command line from /proc/self/cmdline, where the arguments are separated by
 * NUL bytes, and ends the process without running exit handlers.
 */
#include "platform/process_args.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orvane::host::platform {

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // The trailing NUL leaves start at size, which ends the loop: "a\0b\0" gives {"a", "b"}.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // Drops argv[0]; an unreadable file gives an empty list.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void exit_now(int status) { std::_Exit(status); }

}  // namespace orvane::host::platform
