#include "auth/service.h"

#include <sodium.h>

#include "auth/jwt.h"
#include "auth/otp.h"
#include "auth/store.h"
#include "util/text.h"

namespace orvane::local::auth {

using nlohmann::json;

namespace {

// The user object as the client reads it, built by the database from auth.users.
constexpr const char* kUserJson = R"(json_build_object(
    'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
    'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at, 'phone', '',
    'last_sign_in_at', u.last_sign_in_at,
    'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb) || '{"provider":"email","providers":["email"]}'::jsonb,
    'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb), 'identities', '[]'::json,
    'created_at', u.created_at, 'updated_at', coalesce(u.updated_at, u.created_at),
    'is_anonymous', false)::text)";

std::string user_select(std::string_view where) {
  return std::string("select ") + kUserJson + " from auth.users u where " + std::string(where);
}

std::string sha256_hex(std::string_view s) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return text::hex(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
}

std::string random_token() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  return base64url_encode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::optional<json> json_body(const http::Request& request) {
  if (request.body.empty()) return json::object();
  auto j = json::parse(request.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string string_field(const json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

http::Response ok_json(int status, std::string body) { return http::json_response(status, std::move(body)); }

Mail code_mail(const std::string& email, const std::string& code, std::int64_t lifetime) {
  std::int64_t minutes = std::max<std::int64_t>(1, lifetime / 60);
  return Mail{email, "Seu código de acesso ao Orvane Dezi",
              "Seu código de acesso é " + code + ".\n\nEle vale por " + std::to_string(minutes) +
                  (minutes == 1 ? " minuto" : " minutos") +
                  " e só pode ser usado uma vez. Se você não pediu este código, ignore este e-mail."};
}

}  // namespace

http::Response auth_error(int status, std::string_view error_code, std::string_view message) {
  json body = {{"code", status}, {"error_code", error_code}, {"msg", message}};
  return http::json_response(status, body.dump());
}

Service::Service(db::Pool& pool, Outbox& outbox, Settings settings)
    : pool_(pool), outbox_(outbox), settings_(std::move(settings)) {
  if (settings_.code_lifetime <= 0 || settings_.code_lifetime > kCodeMaxLifetimeSeconds)
    settings_.code_lifetime = kCodeMaxLifetimeSeconds;
}

http::Response Service::handle(const http::Request& request, std::string_view path) {
  const std::string& m = request.method;
  if (path == "health" && m == "GET") return ok_json(200, R"({"name":"auth","description":"local"})");
  if (path == "settings" && m == "GET")
    return ok_json(200, R"({"external":{"email":true},"disable_signup":false,"mailer_autoconfirm":false})");
  if (path == "token" && m == "POST") return refresh(request);
  if (path == "verify" && m == "POST") return verify(request);

  auto who = identify(request, settings_.jwt_secret, unix_now());
  if (auto* refusal = std::get_if<Refusal>(&who))
    return auth_error(refusal->status, "bad_jwt", refusal->message);
  const Identity& caller = std::get<Identity>(who);

  if (path == "otp" && m == "POST") return send_code(request, caller);
  if (path == "logout" && m == "POST") return logout(request, caller);
  if (path == "user" && m == "GET") return user(caller);
  if (path.starts_with("admin/")) return admin(request, path.substr(6), caller);
  return auth_error(404, "not_found", "Not found");
}

http::Response Service::send_code(const http::Request& request, const Identity& caller) {
  (void)caller;
  auto body = json_body(request);
  if (!body) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  auto email = normalize_email(string_field(*body, "email"));
  if (!email) return auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
  bool create_user = true;
  if (auto it = body->find("create_user"); it != body->end() && it->is_boolean()) create_user = it->get<bool>();
  json data = json::object();
  if (auto it = body->find("data"); it != body->end() && it->is_object()) data = *it;

  std::string code = new_code();
  Mail mail = code_mail(*email, code, settings_.code_lifetime);
  {
    auto conn = pool_.acquire();
    OwnerTransaction tx(*conn);
    conn->exec("select pg_advisory_xact_lock(hashtext('otp:' || $1))", {*email});
    auto last = conn->exec(
        "select extract(epoch from now() - max(created_at))::float8 from local_backend.codes where email = $1",
        {*email});
    std::optional<double> since;
    if (!last.is_null(0, 0)) since = std::stod(std::string(last.get(0, 0)));
    if (auto wait = send_wait_seconds(since, settings_.code_rate_seconds); wait > 0)
      return auth_error(429, "over_email_send_rate_limit",
                        "For security purposes, you can only request this after " +
                            std::to_string(wait) + (wait == 1 ? " second." : " seconds."));
    auto u = conn->exec("select id from auth.users where email = $1", {*email});
    if (u.rows() == 0) {
      if (!create_user) return auth_error(422, "otp_disabled", "Signups not allowed for otp");
      conn->exec("insert into auth.users (email, raw_user_meta_data) values ($1, $2::jsonb)",
                 {*email, data.dump()});
    }
    // A new code replaces any earlier one.
    conn->exec("update local_backend.codes set used_at = now() where email = $1 and used_at is null", {*email});
    conn->exec(
        "insert into local_backend.codes (email, digest, expires_at) "
        "values ($1, $2, now() + make_interval(secs => $3::int))",
        {*email, code_digest(settings_.jwt_secret, *email, code), std::to_string(settings_.code_lifetime)});
    outbox_.store(*conn, mail);
    tx.commit();
  }
  Outbox::log(mail);
  return ok_json(200, "{}");
}

json Service::issue_session(db::Connection& conn, const std::string& user_id,
                            const std::string& session_id) {
  std::string token = random_token();
  conn.exec("insert into local_backend.refresh_tokens (digest, session_id, user_id) values ($1, $2, $3)",
            {sha256_hex(token), session_id, user_id});
  auto u = conn.exec(user_select("u.id = $1"), {user_id});
  if (u.rows() == 0) throw db::Error("user vanished", "P0002");
  json user = json::parse(u.get(0, 0));
  std::int64_t now = unix_now();
  std::int64_t exp = now + settings_.jwt_expiry;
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
  if (!body) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  std::string type = string_field(*body, "type");
  if (type != "email" && type != "magiclink" && type != "signup")
    return auth_error(400, "validation_failed", "Verify requires a verification type");
  auto email = normalize_email(string_field(*body, "email"));
  std::string token = string_field(*body, "token");
  if (!email || token.empty())
    return auth_error(400, "validation_failed", "Verify requires an email and a token");

  std::string typed = code_digest(settings_.jwt_secret, *email, token);
  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  auto r = conn->exec(
      "select id, digest, attempts, expires_at <= now() from local_backend.codes "
      "where email = $1 and used_at is null order by created_at desc limit 1 for update",
      {*email});
  std::optional<StoredCode> stored;
  std::string code_id;
  if (r.rows() == 1) {
    code_id = r.get(0, 0);
    stored = StoredCode{std::string(r.get(0, 1)), std::stoi(std::string(r.get(0, 2))), r.get(0, 3) == "t"};
  }
  auto refused = [] { return auth_error(403, "otp_expired", "Token has expired or is invalid"); };
  switch (judge_code(stored, typed)) {
    case CodeVerdict::expired:
      return refused();
    case CodeVerdict::wrong:
      conn->exec("update local_backend.codes set attempts = attempts + 1 where id = $1", {code_id});
      tx.commit();
      return refused();
    case CodeVerdict::killed:
      conn->exec("update local_backend.codes set attempts = attempts + 1, used_at = now() where id = $1",
                 {code_id});
      tx.commit();
      return refused();
    case CodeVerdict::accepted:
      break;
  }
  conn->exec("update local_backend.codes set used_at = now() where id = $1", {code_id});
  auto u = conn->exec(
      "update auth.users set last_sign_in_at = now(), updated_at = now(), "
      "email_confirmed_at = coalesce(email_confirmed_at, now()) where email = $1 returning id",
      {*email});
  if (u.rows() == 0) {
    tx.commit();
    return refused();
  }
  std::string user_id(u.get(0, 0));
  auto s = conn->exec("insert into local_backend.sessions (user_id) values ($1) returning id", {user_id});
  json session = issue_session(*conn, user_id, std::string(s.get(0, 0)));
  tx.commit();
  return ok_json(200, session.dump());
}

http::Response Service::refresh(const http::Request& request) {
  auto grant = http::query_param(request.query, "grant_type");
  if (!grant || *grant != "refresh_token")
    return auth_error(400, "validation_failed", "Unsupported grant type");
  auto body = json_body(request);
  if (!body) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  std::string token = string_field(*body, "refresh_token");
  if (token.empty()) return auth_error(400, "validation_failed", "Refresh Token is required");

  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  auto r = conn->exec(
      "select t.id, t.session_id, t.user_id, t.revoked, s.ended_at is not null "
      "from local_backend.refresh_tokens t join local_backend.sessions s on s.id = t.session_id "
      "where t.digest = $1 for update of t, s",
      {sha256_hex(token)});
  if (r.rows() == 0 || r.get(0, 4) == "t")
    return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string session_id(r.get(0, 1)), user_id(r.get(0, 2));
  if (r.get(0, 3) == "t") {
    // A used token came back: someone else may hold the chain, so end the session.
    conn->exec("update local_backend.sessions set ended_at = now() where id = $1", {session_id});
    conn->exec("update local_backend.refresh_tokens set revoked = true where session_id = $1", {session_id});
    tx.commit();
    return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  conn->exec("update local_backend.refresh_tokens set revoked = true where id = $1",
             {std::string(r.get(0, 0))});
  json session = issue_session(*conn, user_id, session_id);
  tx.commit();
  return ok_json(200, session.dump());
}

http::Response Service::logout(const http::Request& request, const Identity& caller) {
  if (!caller.is_user() || caller.session_id.empty())
    return auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  std::string scope = http::query_param(request.query, "scope").value_or("global");
  auto conn = pool_.acquire();
  OwnerTransaction tx(*conn);
  if (scope == "global") {
    conn->exec("update local_backend.sessions set ended_at = coalesce(ended_at, now()) where user_id = $1",
               {caller.user_id});
    conn->exec("update local_backend.refresh_tokens set revoked = true where user_id = $1", {caller.user_id});
  } else if (scope == "local") {
    conn->exec("update local_backend.sessions set ended_at = coalesce(ended_at, now()) where id = $1",
               {caller.session_id});
    conn->exec("update local_backend.refresh_tokens set revoked = true where session_id = $1", {caller.session_id});
  } else if (scope == "others") {
    conn->exec(
        "update local_backend.sessions set ended_at = coalesce(ended_at, now()) where user_id = $1 and id <> $2",
        {caller.user_id, caller.session_id});
    conn->exec("update local_backend.refresh_tokens set revoked = true where user_id = $1 and session_id <> $2",
               {caller.user_id, caller.session_id});
  } else {
    return auth_error(400, "validation_failed", "Unsupported logout scope");
  }
  tx.commit();
  http::Response r;
  r.status = 204;
  return r;
}

http::Response Service::user(const Identity& caller) {
  if (!caller.is_user() || !is_uuid(caller.user_id))
    return auth_error(403, "bad_jwt", "invalid claim: missing sub claim");
  auto conn = pool_.acquire();
  if (!caller.session_id.empty() && is_uuid(caller.session_id)) {
    auto s = conn->exec("select 1 from local_backend.sessions where id = $1 and ended_at is null",
                        {caller.session_id});
    if (s.rows() == 0)
      return auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  auto u = conn->exec(user_select("u.id = $1"), {caller.user_id});
  if (u.rows() == 0) return auth_error(403, "user_not_found", "User from sub claim in JWT does not exist");
  return ok_json(200, std::string(u.get(0, 0)));
}

http::Response Service::admin(const http::Request& request, std::string_view path, const Identity& caller) {
  if (caller.role != "service_role") return auth_error(403, "not_admin", "User not allowed");
  const std::string& m = request.method;
  auto conn = pool_.acquire();

  if (path == "users" && m == "GET") {
    int page = 1, per_page = 50;
    try {
      if (auto p = http::query_param(request.query, "page"); p && !p->empty()) page = std::max(1, std::stoi(*p));
      if (auto p = http::query_param(request.query, "per_page"); p && !p->empty())
        per_page = std::clamp(std::stoi(*p), 1, 1000);
    } catch (const std::exception&) {
      return auth_error(400, "validation_failed", "Bad pagination parameters");
    }
    std::string filter = http::query_param(request.query, "filter").value_or("");
    auto r = conn->exec(
        std::string("select coalesce(json_agg(x.j order by x.created_at), '[]')::text, max(x.total) from ("
                    "select ") +
            kUserJson + " :: json as j, u.created_at, count(*) over () as total from auth.users u "
                        "where $1 = '' or strpos(u.email, lower($1)) > 0 "
                        "order by u.created_at limit $2 offset $3) x",
        {filter, std::to_string(per_page), std::to_string((page - 1) * per_page)});
    auto res = ok_json(200, R"({"aud":"authenticated","users":)" + std::string(r.get(0, 0)) + "}");
    long long total = r.is_null(0, 1) ? 0 : std::stoll(std::string(r.get(0, 1)));
    res.set_header("x-total-count", std::to_string(total));
    // Pages as links, which the client reads for nextPage and lastPage.
    long long last = std::max<long long>(1, (total + per_page - 1) / per_page);
    auto link = [&](long long p, const char* rel) {
      return "</admin/users?page=" + std::to_string(p) + "&per_page=" + std::to_string(per_page) +
             ">; rel=\"" + rel + "\"";
    };
    std::string links = page < last ? link(page + 1, "next") + ", " : std::string();
    res.set_header("link", links + link(last, "last"));
    return res;
  }
  if (path == "users" && m == "POST") {
    auto body = json_body(request);
    if (!body) return auth_error(400, "bad_json", "Could not parse request body as JSON");
    auto email = normalize_email(string_field(*body, "email"));
    if (!email) return auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
    bool confirm = body->value("email_confirm", false);
    json meta = body->contains("user_metadata") && (*body)["user_metadata"].is_object() ? (*body)["user_metadata"]
                                                                                        : json::object();
    try {
      auto r = conn->exec(
          "with n as (insert into auth.users (email, raw_user_meta_data, email_confirmed_at) "
          "values ($1, $2::jsonb, case when $3 then now() end) returning *) " +
              std::string("select ") + kUserJson + " from n u",
          {*email, meta.dump(), confirm ? "true" : "false"});
      return ok_json(200, std::string(r.get(0, 0)));
    } catch (const db::Error& e) {
      if (e.sqlstate == "23505")
        return auth_error(422, "email_exists", "A user with this email address has already been registered");
      throw;
    }
  }
  if (path.starts_with("users/")) {
    std::string id(path.substr(6));
    if (!is_uuid(id)) return auth_error(404, "user_not_found", "User not found");
    if (m == "GET") {
      auto r = conn->exec(user_select("u.id = $1"), {id});
      if (r.rows() == 0) return auth_error(404, "user_not_found", "User not found");
      return ok_json(200, std::string(r.get(0, 0)));
    }
    if (m == "DELETE") {
      auto r = conn->exec("with d as (delete from auth.users where id = $1 returning *) select " +
                              std::string(kUserJson) + " from d u",
                          {id});
      if (r.rows() == 0) return auth_error(404, "user_not_found", "User not found");
      return ok_json(200, std::string(r.get(0, 0)));
    }
    if (m == "PUT") {
      auto body = json_body(request);
      if (!body) return auth_error(400, "bad_json", "Could not parse request body as JSON");
      std::optional<std::string> email;
      if (body->contains("email")) {
        email = normalize_email(string_field(*body, "email"));
        if (!email) return auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
      }
      db::Param meta;
      if (auto it = body->find("user_metadata"); it != body->end() && it->is_object()) meta = it->dump();
      try {
        auto r = conn->exec(
            "with n as (update auth.users set email = coalesce($2, email), "
            "raw_user_meta_data = coalesce($3::jsonb, raw_user_meta_data), updated_at = now() "
            "where id = $1 returning *) select " +
                std::string(kUserJson) + " from n u",
            {id, email, meta});
        if (r.rows() == 0) return auth_error(404, "user_not_found", "User not found");
        return ok_json(200, std::string(r.get(0, 0)));
      } catch (const db::Error& e) {
        if (e.sqlstate == "23505")
          return auth_error(422, "email_exists", "A user with this email address has already been registered");
        throw;
      }
    }
  }
  return auth_error(404, "not_found", "Not found");
}

}  // namespace orvane::local::auth
