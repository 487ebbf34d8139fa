// HS256 JSON Web Tokens: the access tokens of sessions, the two API keys and
// the tokens of signed storage addresses all share the one secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::local::auth {

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret);

enum class JwtError { none, malformed, unsupported_algorithm, bad_signature, expired };

struct JwtResult {
  JwtError error = JwtError::none;
  nlohmann::json claims;  // the payload, when the token verified
  std::string payload;    // the payload's JSON text, exactly as signed
  bool ok() const { return error == JwtError::none; }
};

// Checks the signature and, when the token has one, its expiry against now (Unix seconds).
JwtResult verify_jwt(std::string_view token, std::string_view secret, std::int64_t now);

// The message of a refused token; every one names JWT, which the front end
// recognises as an ended session.
std::string_view jwt_error_message(JwtError error);

std::int64_t unix_now();

}  // namespace orvane::local::auth
