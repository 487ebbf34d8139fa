// Who is calling: the role and claims of the bearer token (or, without one,
// of the API key), checked against the one secret.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "http/message.h"

namespace orvane::local::auth {

struct Identity {
  std::string role;         // anon | authenticated | service_role
  std::string claims_json;  // the token's payload as signed
  nlohmann::json claims;
  std::string user_id;  // "sub", for a user's token
  std::string email;    // lower case
  std::string session_id;
  bool is_user() const { return role == "authenticated" && !user_id.empty(); }
};

struct Refusal {
  int status = 401;
  std::string message;  // always names JWT or the API key
};

using IdentifyResult = std::variant<Identity, Refusal>;

IdentifyResult identify(const http::Request& request, std::string_view secret, std::int64_t now);

// The bearer token of the Authorization header, or empty.
std::string_view bearer_token(const http::Request& request);

}  // namespace orvane::local::auth
