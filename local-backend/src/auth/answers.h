// The sign-in service's answers, in the shape its client reads them, and the
// reading of the JSON bodies it is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/message.h"

namespace orvane::local::auth {

// {"code": status, "error_code": ..., "msg": ...}
http::Response auth_error(int status, std::string_view error_code, std::string_view message);
http::Response bad_json();
http::Response bad_email();

// The body as a JSON object ({} when empty), or nullopt when it is not one.
std::optional<nlohmann::json> json_body(const http::Request& request);
// A text field of an object, or "" when missing or not a text.
std::string string_field(const nlohmann::json& object, const char* name);

}  // namespace orvane::local::auth
