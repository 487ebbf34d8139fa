/*
 * Passes one request to the functions runner and its answer back, over a fresh non-blocking TCP
 * link per call. forward checks the path, connects with a bounded wait, writes the HTTP/1.1 head
 * by hand from the caller's headers, and reads the answer with a Beast parser through an FdStream
 * that enforces the timeout. Every failure of the relay itself comes from relay_error and carries
 * the marker header, while any status the runner sends is passed through as it is.
 */
#include "functions/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "http/fd_stream.h"
#include "util/fd.h"
#include "util/text.h"

namespace orvane::local::functions {

namespace bhttp = boost::beast::http;

namespace {
// Names are compared in lower case, as the request reader stores them. forward writes host,
// content-length and connection itself, so it drops the caller's copies, and it drops the same
// names from the runner's answer.
bool hop_by_hop(std::string_view name) {
  return name == "connection" || name == "keep-alive" || name == "transfer-encoding" ||
         name == "te" || name == "trailer" || name == "upgrade" || name == "host" ||
         name == "content-length" || name == "expect" || name == "proxy-connection";
}
}  // namespace

// For example, "hello/world.js" passes, while "a/../b", "/x" and "a b" are refused. This keeps the
// target inside the runner's function paths.
bool valid_function_path(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '/' ||
      name.find("..") != std::string_view::npos)
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '/' || c == '.'))
      return false;
  return true;
}

http::Response relay_error(int status, std::string_view message) {
  auto r = http::json_response(status, nlohmann::json{{"message", message}}.dump());
  r.set_header("x-relay-error", "true");
  return r;
}

http::Response Relay::forward(const http::Request& request, std::string_view name) const {
  if (!valid_function_path(name)) return relay_error(404, "Function not found");
  if (port_ <= 0) return relay_error(503, "The functions runner is not configured");

  // The socket is non-blocking so that connect can be bounded by poll below rather than waiting on
  // the system's own timeout.
  util::Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return relay_error(502, "Could not open a connection to the functions runner");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
  // EINPROGRESS is the expected result. The link is up once the socket becomes writable within 5 s
  // and SO_ERROR reads 0.
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return relay_error(502, "The functions runner is not running");
    pollfd p{sock.get(), POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, 5000) <= 0 ||
        ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return relay_error(502, "The functions runner is not running");
  }

  std::string head = request.method + " /" + std::string(name);
  if (!request.query.empty()) head += "?" + request.query;
  head += " HTTP/1.1\r\nhost: " + host_ + ":" + std::to_string(port_) + "\r\n";
  for (const auto& [k, v] : request.headers) {
    if (hop_by_hop(k)) continue;
    head += k + ": " + v + "\r\n";
  }
  // The length always comes from the body as received, and "connection: close" stops the link from
  // being reused after this one answer.
  head +=
      "content-length: " + std::to_string(request.body.size()) + "\r\nconnection: close\r\n\r\n";

  http::FdStream stream(sock.get(), timeout_ms_);
  if (!stream.write_all(head.data(), head.size()) ||
      !stream.write_all(request.body.data(), request.body.size()))
    return relay_error(502, "The functions runner closed the connection");

  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // 64 MiB body and 64 KiB head. An answer past either is a read error and becomes a 502.
  parser.body_limit(64ull << 20);
  parser.header_limit(64 * 1024);
  boost::system::error_code ec;
  bhttp::read(stream, buffer, parser, ec);
  if (ec) {
    return relay_error(ec == boost::asio::error::timed_out ? 504 : 502,
                       ec == boost::asio::error::timed_out
                           ? "The function did not answer in time"
                           : "The function's answer could not be read");
  }
  auto& msg = parser.get();
  http::Response out;
  out.status = static_cast<int>(msg.result_int());
  for (const auto& field : msg) {
    std::string k =
        text::lower(std::string_view(field.name_string().data(), field.name_string().size()));
    if (hop_by_hop(k) || k.starts_with("access-control-")) continue;
    out.headers.emplace_back(std::move(k), std::string(field.value()));
  }
  out.body = std::move(msg.body());
  return out;
}

}  // namespace orvane::local::functions
