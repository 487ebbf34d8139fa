#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace orvane::host::platform {
namespace {

// The descriptor of the file being written: closed once, and only close()
// tells whether the system took the last of it.
class OpenFile {
 public:
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::optional<std::string> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) return std::string("the system wrote nothing");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> write_and_close(OpenFile& file, std::span<const uint8_t> bytes,
                                           std::filesystem::perms perms) {
  // The mode given to open() passes through the umask; the file gets exactly
  // what was asked for.
  if (::fchmod(file.get(), static_cast<mode_t>(perms)) != 0) return std::strerror(errno);
  if (auto err = write_all(file.get(), bytes)) return err;
  if (::fsync(file.get()) != 0) return std::strerror(errno);
  if (!file.close()) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_new_file(const std::filesystem::path& path,
                                          std::span<const uint8_t> bytes,
                                          std::filesystem::perms perms) {
  OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::string(std::strerror(errno));
  auto err = write_and_close(file, bytes, perms);
  if (err) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return err;
}

}  // namespace orvane::host::platform
