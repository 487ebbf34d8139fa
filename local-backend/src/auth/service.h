// /auth/v1: e-mailed one-time codes, sessions with rotating refresh tokens,
// sign-out, the user, and the administrator calls the server functions use.
// This file routes and runs the sign-in; the statements live in store.h, the
// rules of codes in otp.h, the mail in code_mail.h and the users in users.h.
#pragma once

#include <cstdint>
#include <string>

#include "auth/answers.h"
#include "auth/config.h"
#include "auth/identity.h"
#include "auth/outbox.h"
#include "db/db.h"
#include "http/message.h"

namespace orvane::local::auth {

struct Settings {
  std::string jwt_secret;
  std::string base_url;            // e.g. http://127.0.0.1:54321
  std::int64_t jwt_expiry = 3600;  // access token lifetime, seconds
  SignInConfig sign_in;            // from the project's config.toml
};

class Service {
 public:
  Service(db::Pool& pool, Outbox& outbox, Settings settings);
  // path: what follows "/auth/v1/" (e.g. "verify", "admin/users/<id>")
  http::Response handle(const http::Request& request, std::string_view path);

 private:
  http::Response send_code(const http::Request& request);
  http::Response verify(const http::Request& request);
  http::Response refresh(const http::Request& request);
  http::Response logout(const http::Request& request, const Identity& caller);
  http::Response user(const Identity& caller);

  // Seconds before the address may try a code again, or 0.
  std::int64_t guess_wait(db::Connection& conn, const std::string& email);
  nlohmann::json issue_session(db::Connection& conn, const std::string& user_id,
                               const std::string& session_id);

  db::Pool& pool_;
  Outbox& outbox_;
  Settings settings_;
};

}  // namespace orvane::local::auth
