/*
 * Starts a program as a child process with the current environment and reaps it on a detached
 * thread, so that it does not linger as a zombie.
 */
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvane::host::platform {

std::optional<std::string> start_program(const std::string& program,
                                         const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // With no slash, posix_spawnp searches PATH ("xdg-open"); otherwise the path is run as given
  // ("./tool").
  const bool search = program.find('/') == std::string::npos;
  const int rc = search
                     ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args.data(), environ)
                     : posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::string(std::strerror(rc));
  // Blocks in waitpid until the child exits, retrying on EINTR; the status is discarded.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace orvane::host::platform
