/*
 * Works out the caller from the apikey header and the bearer token, both verified with the same
 * secret. The claims of the token decide the Identity, and when there is no bearer token the API
 * key serves as the token.
 */
#include "auth/identity.h"

#include "auth/jwt.h"
#include "util/text.h"

namespace orvane::local::auth {

std::string_view bearer_token(const http::Request& request) {
  std::string_view h = request.header("authorization");
  // The scheme is matched case-insensitively; at least one character must follow "Bearer ", so the
  // bare word yields empty.
  if (h.size() > 7 && text::lower(h.substr(0, 7)) == "bearer ") {
    return text::trim(h.substr(7), " ");
  }
  return {};
}

IdentifyResult identify(const http::Request& request, std::string_view secret, std::int64_t now) {
  std::string_view apikey = request.header("apikey");
  std::string_view token = bearer_token(request);
  // A present apikey must verify on its own, even when a bearer token is what identifies the
  // caller.
  if (!apikey.empty()) {
    auto key = verify_jwt(apikey, secret, now);
    if (!key.ok()) return Refusal{401, "Invalid API key"};
  }
  if (token.empty()) {
    // An Authorization header that is not a bearer token is refused only when there is no apikey;
    // with one, the key is used as the token.
    if (request.has_header("authorization") && apikey.empty())
      return Refusal{401, "JWT invalid: the Authorization header is not a bearer token"};
    token = apikey;
  }
  if (token.empty()) return Refusal{401, "No API key found in request"};

  auto r = verify_jwt(token, secret, now);
  if (!r.ok()) return Refusal{401, std::string(jwt_error_message(r.error))};

  Identity id;
  auto role = r.claims.find("role");
  // A missing or non-string role counts as anon; any role outside the three is refused.
  id.role = (role != r.claims.end() && role->is_string()) ? role->get<std::string>() : "anon";
  if (id.role != "anon" && id.role != "authenticated" && id.role != "service_role")
    return Refusal{401, "JWT role is not allowed"};
  if (auto sub = r.claims.find("sub"); sub != r.claims.end() && sub->is_string())
    id.user_id = sub->get<std::string>();
  if (auto email = r.claims.find("email"); email != r.claims.end() && email->is_string())
    id.email = text::lower(email->get<std::string>());
  if (auto sid = r.claims.find("session_id"); sid != r.claims.end() && sid->is_string())
    id.session_id = sid->get<std::string>();
  id.claims_json = std::move(r.payload);
  id.claims = std::move(r.claims);
  return id;
}

}  // namespace orvane::local::auth
