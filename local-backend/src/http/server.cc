#include "http/server.h"
#include "http/fd_stream.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace orvane::local::http {
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

class Spool {
 public:
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool open(const std::string& dir) {
    path_ = dir + "/upload-" + text::random_hex(12);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) path_.clear();
    return fd_ >= 0;
  }
  bool write(const char* data, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  void finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

Response plain_error(int status, std::string_view message) {
  std::string body = "{\"message\":\"";
  body += message;
  body += "\"}";
  auto r = json_response(status, std::move(body));
  r.close = true;
  return r;
}

}  // namespace

std::string render_head(const Response& response, std::uint64_t content_length, bool keep_alive);

namespace {

bool write_response(FdStream& stream, const Request& req, const Response& res, bool keep_alive) {
  bool head_only = req.method == "HEAD";
  if (res.file) {
    int file_fd = ::open(res.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_fd < 0) {
      Response err = json_response(500, "{\"message\":\"Stored file is missing\"}");
      err.headers.insert(err.headers.end(), res.headers.begin(), res.headers.end());
      err.set_header("content-type", "application/json; charset=utf-8");
      auto head = render_head(err, err.body.size(), keep_alive);
      return stream.write_all(head.data(), head.size()) && stream.write_all(err.body.data(), err.body.size());
    }
    auto head = render_head(res, res.file->length, keep_alive);
    bool ok = stream.write_all(head.data(), head.size());
    if (ok && !head_only) ok = stream.send_file(file_fd, res.file->offset, res.file->length);
    ::close(file_fd);
    return ok;
  }
  auto head = render_head(res, res.body.size(), keep_alive);
  if (head_only || res.body.empty()) return stream.write_all(head.data(), head.size());
  if (res.body.size() < 16 * 1024) {
    head += res.body;
    return stream.write_all(head.data(), head.size());
  }
  return stream.write_all(head.data(), head.size()) && stream.write_all(res.body.data(), res.body.size());
}

}  // namespace

std::string render_head(const Response& response, std::uint64_t content_length, bool keep_alive) {
  std::string head;
  head.reserve(256 + response.headers.size() * 48);
  head += "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += ' ';
  head += reason_phrase(response.status);
  head += "\r\n";
  for (const auto& [k, v] : response.headers) {
    if (k == "content-length" || k == "connection" || k == "transfer-encoding") continue;
    head += k;
    head += ": ";
    // Header values never carry line breaks out of the server.
    for (char c : v) head += (c == '\r' || c == '\n') ? ' ' : c;
    head += "\r\n";
  }
  bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
  if (!bodyless) {
    head += "content-length: ";
    head += std::to_string(content_length);
    head += "\r\n";
  }
  head += keep_alive ? "connection: keep-alive\r\n" : "connection: close\r\n";
  head += "\r\n";
  return head;
}

Server::Server(Options options, PlanFn plan, HandlerFn handler)
    : options_(std::move(options)), plan_(std::move(plan)), handler_(std::move(handler)) {}

Server::~Server() {
  stop();
  // Connection threads refer to this object: give them a moment to finish.
  for (int i = 0; i < 200 && connections_.load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

int Server::listen() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("invalid listen address: " + options_.host);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("bind " + options_.host + ":" + std::to_string(options_.port) + ": " +
                             std::strerror(errno));
  if (::listen(listen_fd_, 1024) != 0)
    throw std::runtime_error("listen: " + std::string(std::strerror(errno)));
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void Server::run() {
  while (!stopping_) {
    if (connections_.load() >= options_.max_connections) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (stopping_) break;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    try {
      std::thread([this, fd] {
        serve_connection(fd);
        ::close(fd);
        --connections_;
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      --connections_;
    }
  }
}

void Server::stop() {
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
}

Response Server::call_handler(Request& req) {
  // A connection thread must never end the process: whatever escapes becomes a 500.
  try {
    return handler_(req);
  } catch (...) {
    return json_response(500, R"({"message":"Internal server error"})");
  }
}

void Server::serve_connection(int fd) {
  FdStream stream(fd, options_.idle_timeout_ms);
  beast::flat_buffer buffer;
  for (;;) {
    bhttp::request_parser<bhttp::empty_body> head_parser;
    head_parser.header_limit(64 * 1024);
    head_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    bhttp::read_header(stream, buffer, head_parser, ec);
    if (ec) {
      if (ec != boost::asio::error::eof && ec != boost::asio::error::timed_out &&
          ec != bhttp::error::end_of_stream && buffer.size() > 0) {
        Response r = plain_error(400, "Malformed HTTP request");
        auto head = render_head(r, r.body.size(), false);
        stream.write_all(head.data(), head.size());
        stream.write_all(r.body.data(), r.body.size());
      }
      return;
    }

    Request req;
    const auto& msg = head_parser.get();
    req.method = std::string(msg.method_string());
    std::string_view target(msg.target().data(), msg.target().size());
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& field : msg)
      req.headers.emplace_back(text::lower(std::string_view(field.name_string().data(), field.name_string().size())),
                               std::string(field.value()));
    bool keep_alive = msg.keep_alive();

    BodyPlan plan;
    try {
      plan = plan_(req);
    } catch (...) {
      plan = BodyPlan{1 << 20, false};  // the handler will meet the same failure and answer it
    }
    bool drained = true;
    if (!head_parser.is_done()) {
      // A declared length past the limit is refused without storing anything;
      // past the limit and what we are willing to drain, without reading it.
      if (auto declared = head_parser.content_length(); declared && *declared > plan.limit) {
        req.body_too_large = true;
        plan.spool_to_file = false;
        if (*declared > plan.limit + options_.drain_limit) {
          Response res = call_handler(req);
          write_response(stream, req, res, false);
          return;
        }
      }
      if (text::lower(req.header("expect")) == "100-continue") {
        static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.write_all(cont, sizeof cont - 1);
      }
      bhttp::request_parser<bhttp::buffer_body> body_parser{std::move(head_parser)};
      body_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      Spool spool;
      bool spool_ok = true;
      if (plan.spool_to_file) spool_ok = spool.open(options_.spool_dir);
      std::uint64_t total = 0;
      static thread_local char chunk[64 * 1024];
      while (!body_parser.is_done()) {
        body_parser.get().body().data = chunk;
        body_parser.get().body().size = sizeof chunk;
        bhttp::read(stream, buffer, body_parser, ec);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) return;  // the client went away or sent garbage
        std::size_t n = sizeof chunk - body_parser.get().body().size;
        total += n;
        if (total > plan.limit || req.body_too_large) {
          req.body_too_large = true;
          req.body.clear();
          if (total > plan.limit + options_.drain_limit) {
            drained = false;
            break;
          }
          continue;
        }
        if (plan.spool_to_file) {
          if (spool_ok && !spool.write(chunk, n)) spool_ok = false;
        } else {
          req.body.append(chunk, n);
        }
      }
      req.body_size = total;
      if (plan.spool_to_file) {
        spool.finish();
        if (!spool_ok) {
          Response r = plain_error(500, "Could not store the request body");
          auto head = render_head(r, r.body.size(), false);
          stream.write_all(head.data(), head.size());
          stream.write_all(r.body.data(), r.body.size());
          return;
        }
        req.body_file = spool.path();
      }
      Response res = call_handler(req);
      // the spool is removed when it leaves scope, after the handler took what it needed
      bool keep = keep_alive && drained && !res.close;
      if (!write_response(stream, req, res, keep)) return;
      if (!keep) return;
      continue;
    }

    Response res = call_handler(req);
    bool keep = keep_alive && !res.close;
    if (!write_response(stream, req, res, keep)) return;
    if (!keep) return;
  }
}

}  // namespace orvane::local::http
