// /functions/v1/<name>: passes the caller's request on to the functions runner
// and its answer back. A failure of the relay itself is marked with the header
// "x-relay-error: true" so that clients can tell it from a function's answer.
#pragma once

#include <string>

#include "http/message.h"

namespace orvane::local::functions {

class Relay {
 public:
  Relay(std::string host, int port, int timeout_ms = 60'000)
      : host_(std::move(host)), port_(port), timeout_ms_(timeout_ms) {}
  // name: what follows "/functions/v1/" (a function name, maybe with a sub-path)
  http::Response forward(const http::Request& request, std::string_view name) const;

 private:
  std::string host_;
  int port_;
  int timeout_ms_;
};

bool valid_function_path(std::string_view name);
http::Response relay_error(int status, std::string_view message);

}  // namespace orvane::local::functions
