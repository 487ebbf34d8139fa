// A small HTTPS client over libsoup (which the web view loads anyway, so the
// program starts no later for it), with certificate checks, that hands the
// body over piece by piece.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

namespace orvane::host::platform {

using HttpHeaders = text::Headers;

struct HttpGet {
  std::string url;
  HttpHeaders headers;
  bool allow_plain_http = false;  // only the caller decides when plain http is acceptable
};

struct HttpResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;  // absent without a length header
};

struct HttpResult {
  long status = 0;
  std::optional<std::string> error;  // transport failure, or the sink stopped the transfer
  bool timed_out = false;            // the error is a limit or the pace of the options
};

class HttpClient {
 public:
  struct Options {
    // Extra certificate authority for tests; the shipped host leaves it empty
    // and trusts the system's store alone.
    std::string ca_file;
    // The longest wait from sending a request (the name lookup, connecting
    // and the TLS handshake included) until the answer's head has arrived.
    std::chrono::milliseconds connect_limit{30000};
    // The longest silence while the body arrives.
    std::chrono::milliseconds idle_limit{30000};
    // The slowest a body may arrive: fewer than `min_bytes` over a whole
    // `window` ends the transfer, however the bytes are spread. Judging a
    // window and not each read lets a poor link stall now and then; 1 KiB/s
    // over 10 s, as the back end holds its own clients to. None when 0.
    std::uint64_t min_bytes_per_window = 10 * 1024;
    std::chrono::milliseconds pace_window{10000};
  };

  HttpClient() = default;
  explicit HttpClient(Options options) : options_(std::move(options)) {}

  // Called for every piece of the body, with the response head; returning
  // false stops the transfer.
  using Sink = std::function<bool(const HttpResponseHead&, std::span<const uint8_t>)>;

  HttpResult get(const HttpGet& request, const Sink& sink) const;

  // Fetches the whole body into memory, failing, without reading on, once it
  // is announced or found to be longer than `max_bytes`.
  HttpResult get_all(const HttpGet& request, std::string& body, std::size_t max_bytes) const;

 private:
  Options options_;
};

}  // namespace orvane::host::platform
