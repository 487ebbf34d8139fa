/*
 * Turns each request into an answer by its path prefix, in two steps. plan() sees only the head,
 * before any body is read: it refuses a Host that is not loopback with 421, gives every
 * non-storage path the same body limit, and lets storage_.plan decide for storage paths, adding
 * CORS and logging when it refuses. handle() then checks the Host again, answers preflights,
 * identifies the caller from the token, and counts database work against that caller. It also
 * turns exceptions into JSON errors and adds CORS except under /local/v1/. dispatch() strips the
 * prefix and hands the rest of the path to the matching service.
 */
#include "routes.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "auth/jwt.h"
#include "http/cors.h"
#include "util/json.h"

namespace orvane::local {

using nlohmann::json;

namespace {
// Gives failures outside rest::Service the same four-key JSON that REST clients parse, with
// details and hint always null.
http::Response rest_error(int status, std::string_view code, std::string_view message) {
  json body = {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}};
  return http::json_response(status, body.dump());
}
// A page whose own name was made to resolve to this machine is same-origin
// with the back end and needs no CORS: it is known only by the Host it sends.
std::optional<http::Response> foreign_host(const http::Request& head) {
  // Any Host that http::loopback_host rejects gets 421, and the answer has close set.
  if (http::loopback_host(head.header("host"))) return std::nullopt;
  auto r = http::json_response(
      421,
      R"({"message":"Only requests addressed to 127.0.0.1, localhost or [::1] are answered"})");
  r.close = true;
  return r;
}

// Whose share of the database connections a request's work counts against
// (db::Pool): the user of a valid token, else the address the request came from.
std::string caller_of(const http::Request& request, const auth::IdentifyResult& who) {
  // Only an Identity for which is_user() holds counts as a user: a user id "u1" gives "user u1".
  // Refusals and non-user identities fall back to the peer address.
  if (auto* id = std::get_if<auth::Identity>(&who); id && id->is_user())
    return "user " + id->user_id;
  return "address " + request.peer;
}
}  // namespace

// Members are initialised in their declaration order in routes.h. outbox_ is built before auth_,
// which takes it, and settings_ is filled before relay_ reads settings_.functions_port.
Backend::Backend(db::Pool& pool, BackendSettings settings, auth::Settings auth_settings,
                 storage::Settings storage_settings)
    : pool_(pool),
      settings_(std::move(settings)),
      outbox_(pool),
      auth_(pool, outbox_, std::move(auth_settings)),
      storage_(pool, std::move(storage_settings)),
      rest_(pool),
      relay_("127.0.0.1", settings_.functions_port) {}

http::BodyPlan Backend::plan(const http::Request& head) {
  auto started = std::chrono::steady_clock::now();
  if (auto refusal = foreign_host(head)) {
    log(head, *refusal, started);
    // The refusal is the ready answer, with a zero body limit.
    return http::BodyPlan{0, false, std::move(refusal), {}};
  }
  std::string_view path = head.path;
  // Non-storage routes check body_too_large themselves: rest, auth, functions and outbox POST each
  // answer 413.
  if (!path.starts_with("/storage/v1/")) return http::BodyPlan{settings_.max_body, false, {}, {}};
  // The token is read here as well as in handle(), so that storage_.plan's use of the pool already
  // counts against this caller.
  db::CallerScope caller(
      caller_of(head, auth::identify(head, settings_.jwt_secret, auth::unix_now())));
  // 12 is the length of "/storage/v1/", so storage_ gets the path below its prefix. The same holds
  // for 9, 14 and 10 below.
  auto p = storage_.plan(head, path.substr(12));
  // Answered from the head: the handler never sees this request.
  if (p.refusal) {
    http::add_cors(head, *p.refusal);
    log(head, *p.refusal, started);
  }
  return p;
}

void Backend::log(const http::Request& request, const http::Response& res,
                  std::chrono::steady_clock::time_point started) {
  if (!settings_.log_requests) return;
  auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The path only: queries may carry signed-address tokens.
  std::fprintf(stderr, "%s %s %d %.1fms\n", request.method.c_str(), request.path.c_str(),
               res.status, ms);
}

http::Response Backend::handle(http::Request& request) {
  auto started = std::chrono::steady_clock::now();
  http::Response res;
  // handle() does not rely on plan() having refused a foreign Host.
  if (auto refusal = foreign_host(request)) {
    log(request, *refusal, started);
    return std::move(*refusal);
  }
  // The local back end's own paths are for programs on this machine: no web page
  // may read them (the outbox holds sign-in codes), so they answer no CORS at all.
  bool cross_origin = !request.path.starts_with("/local/v1/");
  // OPTIONS under /local/v1/ is no preflight: it falls through to local() and gets 404.
  if (request.method == "OPTIONS" && cross_origin) {
    res = http::preflight(request);
  } else {
    auto who = auth::identify(request, settings_.jwt_secret, auth::unix_now());
    // The scope lasts to the end of this block, so every pool acquisition in dispatch() counts
    // against this caller.
    db::CallerScope caller(caller_of(request, who));
    try {
      res = dispatch(request, who);
    } catch (const db::Error& e) {
      // Class 08 (connection exceptions), 57P01 (admin shutdown) and 57P03 (cannot connect now)
      // mean the database is away, so the answer is 503. Any other database error becomes 500
      // without its message.
      if (e.sqlstate.starts_with("08") || e.sqlstate == "57P01" || e.sqlstate == "57P03")
        res = rest_error(503, "PGRST001", "Database client error. Retrying the connection.");
      else
        res = rest_error(500, "PGRST000", "Internal database error");
    } catch (const std::exception& e) {
      // Only non-database exceptions are printed with their text. The client sees a fixed message.
      std::fprintf(stderr, "[erro] %s %s: %s\n", request.method.c_str(), request.path.c_str(),
                   e.what());
      res = rest_error(500, "PGRST000", "Internal server error");
    }
    // Added after exceptions are mapped, so error answers carry CORS too.
    if (cross_origin) http::add_cors(request, res);
  }
  log(request, res, started);
  return res;
}

http::Response Backend::dispatch(http::Request& request, const auth::IdentifyResult& who) {
  std::string_view path = request.path;
  if (path.starts_with("/rest/v1/")) return rest(request, path.substr(9), who);
  if (path.starts_with("/auth/v1/")) {
    if (request.body_too_large)
      return auth::auth_error(413, "request_too_large", "Request body too large");
    return auth_.handle(request, path.substr(9));
  }
  if (path.starts_with("/storage/v1/")) return storage_.handle(request, path.substr(12));
  if (path.starts_with("/functions/v1/")) return functions(request, path.substr(14), who);
  if (path.starts_with("/local/v1/")) return local(request, path.substr(10), who);
  // "/local/v1" without a slash is answered here, while "/local/v1/" reaches local() with an empty
  // path and gets 404.
  if (path == "/" || path == "/local/v1")
    return http::json_response(200, R"({"name":"orvane-local-backend"})");
  return http::json_response(404, R"({"message":"no Route matched with those values"})");
}

http::Response Backend::rest(const http::Request& request, std::string_view path,
                             const auth::IdentifyResult& who) {
  // The body size is checked before the token, so an oversized body gets 413 even with a bad
  // token.
  if (request.body_too_large) return rest_error(413, "PGRST413", "Payload Too Large");
  // A refused token never reaches rest_. The std::get below relies on who then holding an
  // Identity.
  if (auto* r = std::get_if<auth::Refusal>(&who)) return rest_error(401, "PGRST301", r->message);
  const auto& caller = std::get<auth::Identity>(who);
  rest::Request req{request.method, std::string(path), request.query, request.headers,
                    request.body};
  rest::Response out = rest_.handle(req, rest::Caller{caller.role, caller.claims_json});
  http::Response res;
  res.status = out.status;
  res.headers = std::move(out.headers);
  res.body = std::move(out.body);
  return res;
}

http::Response Backend::functions(const http::Request& request, std::string_view path,
                                  const auth::IdentifyResult& who) {
  // A refused token gets 401 with a numeric code in its body. A valid identity is not passed on,
  // and the request goes to the relay as received.
  if (request.body_too_large) return functions::relay_error(413, "Request body too large");
  if (auto* r = std::get_if<auth::Refusal>(&who))
    return http::json_response(401, json{{"code", 401}, {"message", r->message}}.dump());
  return relay_.forward(request, path);
}

http::Response Backend::local(const http::Request& request, std::string_view path,
                              const auth::IdentifyResult& who) {
  if (path == "health" && request.method == "GET") {
    auto conn = pool_.acquire();
    // Throws db::Error when the database is unreachable, which handle() turns into 503.
    conn->exec("select 1");
    return http::json_response(200, R"({"ok":true})");
  }
  if (path == "outbox" && request.method == "GET")
    return http::json_response(200, outbox_.list().dump());
  if (path == "outbox" && request.method == "POST") {
    if (request.body_too_large)
      return http::json_response(413, R"({"message":"Request body too large"})");
    if (auto* r = std::get_if<auth::Refusal>(&who))
      return http::json_response(401, json{{"message", r->message}}.dump());
    // Only a service_role token may queue mail. Other valid tokens get 403.
    if (std::get<auth::Identity>(who).role != "service_role")
      return http::json_response(403, R"({"message":"Only the service key may send e-mail"})");
    auto body = json_text::parse(request.body);
    // Gives an empty string for a missing key, a non-string value or a body that is not an object,
    // so {"to":5} fails the check below.
    auto text_of = [&](const char* k) {
      return body.is_object() && body.contains(k) && body[k].is_string()
                 ? body[k].get<std::string>()
                 : std::string();
    };
    auth::Mail mail{text_of("to"), text_of("subject"), text_of("text")};
    if (mail.to.empty() || mail.subject.empty())
      return http::json_response(400, R"({"message":"Expected {to, subject, text} as JSON"})");
    // A NUL byte in any of the three texts gets 400 before anything is sent. text may be empty.
    for (const std::string* t : {&mail.to, &mail.subject, &mail.text})
      if (t->find('\0') != std::string::npos)
        return http::json_response(400, R"({"message":"A mail's texts cannot hold a NUL"})");
    outbox_.send(mail);
    return http::json_response(201, R"({"ok":true})");
  }
  return http::json_response(404, R"({"message":"no Route matched with those values"})");
}

}  // namespace orvane::local
