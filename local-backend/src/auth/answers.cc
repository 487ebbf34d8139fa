/*
 * Builds the sign-in service's JSON error responses and reads request bodies as JSON objects for
 * the handlers.
 */
#include "auth/answers.h"

#include "util/json.h"

namespace orvane::local::auth {

using nlohmann::json;

http::Response auth_error(int status, std::string_view error_code, std::string_view message) {
  json body = {{"code", status}, {"error_code", error_code}, {"msg", message}};
  return http::json_response(status, body.dump());
}

http::Response bad_json() {
  return auth_error(400, "bad_json", "Could not parse request body as JSON");
}

http::Response bad_email() {
  return auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
}

std::optional<json> json_body(const http::Request& request) {
  // An empty body counts as an empty object, so every field read on it yields "".
  if (request.body.empty()) return json::object();
  auto j = json_text::parse(request.body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string string_field(const json& object, const char* name) {
  auto it = object.find(name);
  // Missing and non-text fields both give "", so a caller cannot tell them apart from an empty
  // string.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace orvane::local::auth
