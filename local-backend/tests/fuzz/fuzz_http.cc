// libFuzzer target: arbitrary bytes as everything a client sends on one
// connection (request heads, bodies of either framing, chunk sizes and
// extensions, trailers, requests sent back to back), read and answered the
// way the server's waiting loop and workers do. Nothing may throw out, crash,
// leak or leave a spooled body behind.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "http/connection.h"

using namespace orvane::local;

namespace {

const std::filesystem::path& spool_dir() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("orvane-fuzz-http-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

const http::ServeSettings& settings() {
  static const http::ServeSettings s = [] {
    http::ServeSettings s;
    s.plan = [](const http::Request& head) {
      http::BodyPlan p;
      p.limit = head.path == "/s" ? 16 : 1 << 20;  // a small limit, to be passed and drained
      p.spool_to_file = head.path == "/f";
      return p;
    };
    s.handler = [](http::Request& req) {
      if (req.path == "/throw") throw std::runtime_error("handler failure");
      auto r = http::json_response(req.body_too_large ? 413 : 200, std::to_string(req.body_size));
      if (req.path == "/close") r.close = true;
      return r;
    };
    s.io_timeout_ms = 50;
    s.drain_limit = 256;
    s.spool_dir = spool_dir().string();
    return s;
  }();
  return s;
}

void drain(int fd) {
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  util::Fd client(ends[0]);
  int sndbuf = 1 << 20;
  ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  if (size > 0 && ::send(client.get(), data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
    std::abort();
  ::shutdown(client.get(), SHUT_WR);

  http::Connection conn{util::Fd(ends[1])};
  auto head = conn.read_head();
  while (head == http::Connection::Head::complete) {
    if (!conn.serve(settings())) break;
    drain(client.get());
    head = conn.parse_head();
    if (head == http::Connection::Head::need_more) head = conn.read_head();
  }
  drain(client.get());
  if (!std::filesystem::is_empty(spool_dir())) std::abort();  // a spooled body outlived its request
  return 0;
}
