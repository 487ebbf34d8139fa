/*
 * Serves the auth endpoints. handle routes by path and method and answers health, settings, token
 * and verify without an identity; every other path needs identify to accept the request's keys.
 * Sign-in runs send_code, which stores a code digest and its mail in one transaction, and then
 * verify, which judges the typed code and on success opens a session. issue_session makes a signed
 * access token and a random refresh token whose SHA-256 is stored, and refresh spends that token
 * for a new pair. Writes run inside an OwnerTransaction and commit only where the outcome must
 * persist.
 */
#include "auth/service.h"

#include <sodium.h>

#include <algorithm>

#include "auth/code_mail.h"
#include "auth/jwt.h"
#include "auth/otp.h"
#include "auth/store.h"
#include "auth/users.h"
#include "util/text.h"

namespace orvane::local::auth {

using nlohmann::json;

namespace {

std::string sha256_hex(std::string_view s) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return text::hex(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
}

// 32 random bytes give a 43-character base64url refresh token; only its SHA-256 hex is ever
// stored.
std::string random_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  return base64url_encode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
}

http::Response ok_json(int status, std::string body) {
  return http::json_response(status, std::move(body));
}

std::string after(std::int64_t wait) {
  return std::to_string(wait) + (wait == 1 ? " second." : " seconds.");
}

http::Response session_not_found() {
  return auth_error(403, "session_not_found",
                    "Session from session_id claim in JWT does not exist");
}

}  // namespace

Service::Service(db::Pool& pool, Outbox& outbox, Settings settings)
    : pool_(pool), outbox_(outbox), settings_(std::move(settings)) {}

http::Response Service::handle(const http::Request& request, std::string_view path) {
  const std::string& m = request.method;
  if (path == "health" && m == "GET")
    return ok_json(200, R"({"name":"auth","description":"local"})");
  if (path == "settings" && m == "GET")
    return ok_json(200, json{{"external", {{"email", true}}},
                             {"disable_signup", !settings_.sign_in.signup},
                             {"mailer_autoconfirm", false}}
                            .dump());
  // token and verify are routed before identify, so they answer without an apikey or bearer token.
  if (path == "token" && m == "POST") return refresh(request);
  if (path == "verify" && m == "POST") return verify(request);

  auto who = identify(request, settings_.jwt_secret, unix_now());
  if (auto* refusal = std::get_if<Refusal>(&who))
    return auth_error(refusal->status, "bad_jwt", refusal->message);
  const Identity& caller = std::get<Identity>(who);

  if (path == "otp" && m == "POST") return send_code(request);
  if (path == "logout" && m == "POST") return logout(request, caller);
  if (path == "user" && m == "GET") return user(caller);
  // Admin paths need the service_role key; the text after "admin/" goes to administer_users.
  if (path.starts_with("admin/")) {
    if (caller.role != "service_role") return auth_error(403, "not_admin", "User not allowed");
    auto conn = pool_.acquire();
    return administer_users(*conn, request, path.substr(6));
  }
  return auth_error(404, "not_found", "Not found");
}

http::Response Service::send_code(const http::Request& request) {
  auto body = json_body(request);
  if (!body) return bad_json();
  auto email = normalize_email(string_field(*body, "email"));
  if (!email) return bad_email();
  // create_user defaults to true, and a non-boolean value leaves that default.
  bool create_user = true;
  if (auto it = body->find("create_user"); it != body->end() && it->is_boolean())
    create_user = it->get<bool>();
  json data = json::object();
  if (auto it = body->find("data"); it != body->end() && it->is_object()) data = *it;

  // The same code goes into the mail now and, as a digest, into the store below.
  std::string code = new_code();
  Mail mail = code_mail(*email, code, settings_.sign_in.code_lifetime);
  {
    auto conn = pool_.acquire();
    OwnerTransaction tx(*conn);
    // lock_address comes before every check, so the checks and the insert that follows all run
    // after it on this transaction.
    lock_address(*conn, *email);
    // Codes go to known users only, unless the project lets codes sign people up.
    if (!user_exists(*conn, *email)) {
      // Refused before anything is committed: a new user is created only when both the request and
      // the project allow sign-up.
      if (!create_user || !settings_.sign_in.signup)
        return auth_error(422, "otp_disabled", "Signups not allowed for otp");
      auth::create_user(*conn, *email, data.dump());
    }
    // After too many wrong codes a new one would only be refused.
    if (auto wait = guess_wait(*conn, *email); wait > 0)
      return auth_error(
          429, "over_request_rate_limit",
          "Too many wrong codes for this address: you can only request this after " + after(wait));
    // The longer of two waits wins: the newest code must be code_pause old, and the 30th newest
    // must be a day old. With code_pause 60 and the last code sent 45.5 s ago, the wait is
    // ceil(14.5) = 15.
    auto wait = std::max(
        wait_seconds(age_of_code(*conn, *email, 1), settings_.sign_in.code_pause),
        wait_seconds(age_of_code(*conn, *email, kCodesPerDay.count), kCodesPerDay.window_seconds));
    if (wait > 0)
      return auth_error(429, "over_email_send_rate_limit",
                        "For security purposes, you can only request this after " + after(wait));
    store_code(*conn, *email, code_digest(settings_.jwt_secret, *email, code),
               settings_.sign_in.code_lifetime);
    // The mail is stored on the same connection before the commit, together with the code digest.
    outbox_.store(*conn, mail);
    tx.commit();
  }
  // Logged only after the commit, as Outbox::log requires; the refusals above return before
  // reaching it.
  Outbox::log(mail);
  return ok_json(200, "{}");
}

std::int64_t Service::guess_wait(db::Connection& conn, const std::string& email) {
  return wait_seconds(age_of_wrong_try(conn, email, kWrongTriesPerHour.count),
                      kWrongTriesPerHour.window_seconds);
}

json Service::issue_session(db::Connection& conn, const std::string& user_id,
                            const std::string& session_id) {
  std::string token = random_token();
  store_refresh_token(conn, sha256_hex(token), session_id, user_id);
  auto record = user_record(conn, user_id);
  if (!record) throw db::Error("user vanished", "P0002");
  json user = json::parse(*record);
  std::int64_t now = unix_now();
  // Expiry is jwt_expiry seconds after now. expires_in repeats that span and expires_at gives the
  // absolute time.
  std::int64_t exp = now + settings_.jwt_expiry;
  // session_id is carried in the access token so that logout and user can later check that the
  // session is still open.
  json claims = {
      {"aud", "authenticated"},
      {"exp", exp},
      {"iat", now},
      {"iss", settings_.base_url + "/auth/v1"},
      {"sub", user_id},
      {"email", user.value("email", "")},
      {"phone", ""},
      {"app_metadata", user["app_metadata"]},
      {"user_metadata", user["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", json::array({{{"method", "otp"}, {"timestamp", now}}})},
      {"session_id", session_id},
      {"is_anonymous", false},
  };
  return json{{"access_token", sign_jwt(claims, settings_.jwt_secret)},
              {"token_type", "bearer"},
              {"expires_in", settings_.jwt_expiry},
              {"expires_at", exp},
              {"refresh_token", token},
              {"user", user}};
}

http::Response Service::verify(const http::Request& request) {
  auto body = json_body(request);
  if (!body) return bad_json();
  std::string type = string_field(*body, "type");
  // All three type names go through the same code check.
  if (type != "email" && type != "magiclink" && type != "signup")
    return auth_error(400, "validation_failed", "Verify requires a verification type");
  auto email = normalize_email(string_field(*body, "email"));
  std::string token = string_field(*body, "token");
  if (!email || token.empty())
    return auth_error(400, "validation_failed", "Verify requires an email and a token");

  std::string typed = code_digest(settings_.jwt_secret, *email, token);
  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  lock_address(*conn, *email);
  // Past the bound on wrong tries no code is judged, not even the right one:
  // each further try would be one more chance for a guess.
  if (auto wait = guess_wait(*conn, *email); wait > 0)
    return auth_error(429, "over_request_rate_limit",
                      "Too many wrong codes for this address: try again after " + after(wait));
  auto live = newest_code(*conn, *email);
  std::optional<StoredCode> stored;
  if (live) stored = live->code;
  auto refused = [] { return auth_error(403, "otp_expired", "Token has expired or is invalid"); };
  auto verdict = judge_code(stored, typed);
  // Wrong and killed tries commit, so the counted try persists even though the request fails; an
  // expired verdict commits nothing.
  switch (verdict) {
    case CodeVerdict::expired:
      return refused();
    case CodeVerdict::wrong:
    case CodeVerdict::killed:
      count_wrong_try(*conn, *email, *live, verdict == CodeVerdict::killed);
      tx.commit();
      return refused();
    case CodeVerdict::accepted:
      break;
  }
  // The code is spent before the user is looked up, so a right code is used up even when
  // mark_signed_in finds no user; that case still commits.
  use_code(*conn, *live);
  auto user_id = mark_signed_in(*conn, *email);
  if (!user_id) {
    tx.commit();
    return refused();
  }
  json session = issue_session(*conn, *user_id, open_session(*conn, *user_id));
  tx.commit();
  return ok_json(200, session.dump());
}

http::Response Service::refresh(const http::Request& request) {
  auto grant = http::query_param(request.query, "grant_type");
  if (!grant || *grant != "refresh_token")
    return auth_error(400, "validation_failed", "Unsupported grant type");
  auto body = json_body(request);
  if (!body) return bad_json();
  std::string token = string_field(*body, "refresh_token");
  if (token.empty()) return auth_error(400, "validation_failed", "Refresh Token is required");

  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  auto found = find_refresh_token(*conn, sha256_hex(token));
  if (!found)
    return auth_error(400, "refresh_token_not_found",
                      "Invalid Refresh Token: Refresh Token Not Found");
  // Seeing a used token again ends the whole session, and the commit keeps that end despite the
  // error reply.
  if (found->used) {
    // A used token came back: someone else may hold the chain, so end the session.
    end_session(*conn, found->session_id);
    tx.commit();
    return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  use_refresh_token(*conn, *found);
  json session = issue_session(*conn, found->user_id, found->session_id);
  tx.commit();
  return ok_json(200, session.dump());
}

http::Response Service::logout(const http::Request& request, const Identity& caller) {
  if (!caller.is_user() || !is_uuid(caller.user_id) || !is_uuid(caller.session_id))
    return session_not_found();
  // The scope defaults to global when the query omits it.
  std::string scope = http::query_param(request.query, "scope").value_or("global");
  SignOutScope which;
  if (scope == "global")
    which = SignOutScope::global;
  else if (scope == "local")
    which = SignOutScope::local;
  else if (scope == "others")
    which = SignOutScope::others;
  else
    return auth_error(400, "validation_failed", "Unsupported logout scope");
  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  // A token outlives its session: once the session has ended it ends no other.
  if (!session_open(*conn, caller.session_id)) return session_not_found();
  end_sessions(*conn, which, caller.user_id, caller.session_id);
  tx.commit();
  http::Response r;
  r.status = 204;
  return r;
}

http::Response Service::user(const Identity& caller) {
  if (!caller.is_user() || !is_uuid(caller.user_id))
    return auth_error(403, "bad_jwt", "invalid claim: missing sub claim");
  auto conn = pool_.acquire();
  // A token without a session_id is accepted; one that names a session requires that session to
  // still be open.
  if (!caller.session_id.empty() && is_uuid(caller.session_id) &&
      !session_open(*conn, caller.session_id))
    return session_not_found();
  auto record = user_record(*conn, caller.user_id);
  if (!record)
    return auth_error(403, "user_not_found", "User from sub claim in JWT does not exist");
  return ok_json(200, std::move(*record));
}

}  // namespace orvane::local::auth
