/*
 * Serves the administrator's calls on auth.users under admin/: listing with paging and an address
 * filter, creating, reading, updating and deleting. The database builds every user answer from the
 * kUserJson expression, so the list, a single record, an update and a delete return the same
 * shape. administer_users picks the handler by path and method and answers user-not-found for any
 * id that is not UUID-shaped, without querying. Create and update turn a unique violation (23505)
 * into email_exists.
 */
#include "auth/users.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "auth/answers.h"
#include "auth/otp.h"
#include "auth/store.h"
#include "util/text.h"

namespace orvane::local::auth {

using nlohmann::json;

namespace {

// The user object as the client reads it, built by the database from auth.users u.
constexpr const char* kUserJson = R"(json_build_object(
    'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
    'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at, 'phone', '',
    'last_sign_in_at', u.last_sign_in_at,
    'app_metadata', coalesce(u.raw_app_meta_data, '{}'::jsonb) || '{"provider":"email","providers":["email"]}'::jsonb,
    'user_metadata', coalesce(u.raw_user_meta_data, '{}'::jsonb), 'identities', '[]'::json,
    'created_at', u.created_at, 'updated_at', coalesce(u.updated_at, u.created_at),
    'is_anonymous', false)::text)";

http::Response ok_json(std::string body) { return http::json_response(200, std::move(body)); }

http::Response user_not_found() { return auth_error(404, "user_not_found", "User not found"); }

http::Response email_exists() {
  return auth_error(422, "email_exists",
                    "A user with this email address has already been registered");
}

http::Response list_users(db::Connection& conn, const http::Request& request) {
  // Defaults are page 1 and 50 per page. A page below 1 becomes 1 and per_page is held to 1..1000,
  // so per_page=5000 serves 1000.
  int page = 1, per_page = 50;
  // stoi throws both on text that is not a number and on values outside int, and both get the
  // bad-pagination answer.
  try {
    if (auto p = http::query_param(request.query, "page"); p && !p->empty())
      page = std::max(1, std::stoi(*p));
    if (auto p = http::query_param(request.query, "per_page"); p && !p->empty())
      per_page = std::clamp(std::stoi(*p), 1, 1000);
  } catch (const std::exception&) {
    return auth_error(400, "validation_failed", "Bad pagination parameters");
  }
  // A page past what an int counts of users is no page of them.
  long long offset = (static_cast<long long>(page) - 1) * per_page;
  // For example page 3000000 at 1000 per page gives an offset of 2999999000, past INT_MAX, and is
  // refused.
  if (offset > std::numeric_limits<int>::max())
    return auth_error(400, "validation_failed", "Bad pagination parameters");
  std::string filter = http::query_param(request.query, "filter").value_or("");
  // Checked before the query, so a filter that is not valid UTF-8 gets a 400 validation answer.
  if (!text::valid_utf8(filter))
    return auth_error(400, "validation_failed", "filter must be UTF-8 text");
  // One query returns the page as a JSON array ordered by created_at, plus the count(*) over () of
  // all matching rows taken before limit. An empty filter matches everyone, otherwise the
  // lowercased filter must occur in the stored email. An empty page yields '[]' and a null total.
  auto r = conn.exec(
      std::string(
          "select coalesce(json_agg(x.j order by x.created_at), '[]')::text, max(x.total) from ("
          "select ") +
          kUserJson +
          " :: json as j, u.created_at, count(*) over () as total from auth.users u "
          "where $1 = '' or strpos(u.email, lower($1)) > 0 "
          "order by u.created_at limit $2 offset $3) x",
      {filter, std::to_string(per_page), std::to_string(offset)});
  auto res = ok_json(R"({"aud":"authenticated","users":)" + std::string(r.get(0, 0)) + "}");
  // A null total means no row came back (no matches, or a page past the end), and it is reported
  // as 0.
  long long total = r.is_null(0, 1) ? 0 : std::stoll(std::string(r.get(0, 1)));
  res.set_header("x-total-count", std::to_string(total));
  // Pages as links, which the client reads for nextPage and lastPage.
  long long last = std::max<long long>(1, (total + per_page - 1) / per_page);
  auto link = [&](long long p, const char* rel) {
    return "</admin/users?page=" + std::to_string(p) + "&per_page=" + std::to_string(per_page) +
           ">; rel=\"" + rel + "\"";
  };
  // The next link appears only before the last page. Page 2 of 3 yields next=3 plus last=3, while
  // page 5 of 3 gets only the last link.
  std::string links = page < last ? link(page + 1, "next") + ", " : std::string();
  res.set_header("link", links + link(last, "last"));
  return res;
}

// The database keeps metadata as jsonb, which has no NUL character.
bool holds_nul(const json& j) {
  // Walks strings, array elements, object keys and object values recursively; numbers, booleans
  // and null never hold one.
  if (j.is_string()) return j.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (j.is_array()) return std::any_of(j.begin(), j.end(), holds_nul);
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.key().find('\0') != std::string::npos || holds_nul(it.value())) return true;
  return false;
}

http::Response nul_in_metadata() {
  return auth_error(400, "validation_failed", "user_metadata cannot hold a NUL character");
}

http::Response create_user(db::Connection& conn, const http::Request& request) {
  auto body = json_body(request);
  if (!body) return bad_json();
  auto email = normalize_email(string_field(*body, "email"));
  if (!email) return bad_email();
  auto confirm_field = body->find("email_confirm");
  // email_confirm may be absent (meaning not confirmed), but when present it must be a JSON
  // boolean, so the string "true" is refused.
  if (confirm_field != body->end() && !confirm_field->is_boolean())
    return auth_error(400, "validation_failed", "email_confirm must be a boolean");
  bool confirm = confirm_field != body->end() && confirm_field->get<bool>();
  // A user_metadata that is not an object, such as an array or a string, is replaced by {}.
  json meta = body->contains("user_metadata") && (*body)["user_metadata"].is_object()
                  ? (*body)["user_metadata"]
                  : json::object();
  if (holds_nul(meta)) return nul_in_metadata();
  try {
    // The new id is read back through user_record, so the answer has the same shape as a GET.
    return ok_json(*user_record(conn, auth::create_user(conn, *email, meta.dump(), confirm)));
  } catch (const db::Error& e) {
    // 23505 comes either from a unique index or from auth::create_user when an identity holds the
    // address; any other database error propagates.
    if (e.sqlstate == "23505") return email_exists();
    throw;
  }
}

http::Response update_user(db::Connection& conn, const http::Request& request,
                           const std::string& id) {
  auto body = json_body(request);
  if (!body) return bad_json();
  // A field absent from the body stays a null parameter, and coalesce in the update then keeps the
  // stored value. An email that is present but invalid is refused before any change.
  std::optional<std::string> email;
  if (body->contains("email")) {
    email = normalize_email(string_field(*body, "email"));
    if (!email) return bad_email();
  }
  db::Param meta;
  // A non-object user_metadata is ignored and the stored metadata kept. An object replaces the
  // stored metadata whole rather than merging into it.
  if (auto it = body->find("user_metadata"); it != body->end() && it->is_object()) {
    if (holds_nul(*it)) return nul_in_metadata();
    meta = it->dump();
  }
  try {
    auto r = conn.exec(
        "with n as (update auth.users set email = coalesce($2, email), "
        "raw_user_meta_data = coalesce($3::jsonb, raw_user_meta_data), updated_at = now() "
        "where id = $1 returning *) select " +
            std::string(kUserJson) + " from n u",
        {id, email, meta});
    if (r.rows() == 0) return user_not_found();
    // Runs only after a row changed, on the same connection. A unique violation from this
    // statement or from the update becomes email_exists.
    if (email) move_identity(conn, id, *email);
    return ok_json(std::string(r.get(0, 0)));
  } catch (const db::Error& e) {
    if (e.sqlstate == "23505") return email_exists();
    throw;
  }
}

}  // namespace

// Accepts the 8-4-4-4-12 hexadecimal layout in either letter case, such as
// 123e4567-e89b-12d3-a456-426614174000. Version and variant digits are not checked.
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

std::optional<std::string> user_record(db::Connection& conn, const std::string& id) {
  auto r =
      conn.exec(std::string("select ") + kUserJson + " from auth.users u where u.id = $1", {id});
  if (r.rows() == 0) return std::nullopt;
  return std::string(r.get(0, 0));
}

http::Response administer_users(db::Connection& conn, const http::Request& request,
                                std::string_view path) {
  const std::string& m = request.method;
  if (path == "users" && m == "GET") return list_users(conn, request);
  if (path == "users" && m == "POST") return create_user(conn, request);
  if (path.starts_with("users/")) {
    std::string id(path.substr(6));
    // A malformed id answers 404 just like an unknown one, without reaching the database.
    if (!is_uuid(id)) return user_not_found();
    if (m == "GET") {
      auto user = user_record(conn, id);
      return user ? ok_json(std::move(*user)) : user_not_found();
    }
    if (m == "DELETE") {
      // The deleted row comes back as the usual user object, and no row means 404.
      auto r = conn.exec("with d as (delete from auth.users where id = $1 returning *) select " +
                             std::string(kUserJson) + " from d u",
                         {id});
      if (r.rows() == 0) return user_not_found();
      return ok_json(std::string(r.get(0, 0)));
    }
    if (m == "PUT") return update_user(conn, request, id);
  }
  // Any other path or method under admin falls through to this 404.
  return auth_error(404, "not_found", "Not found");
}

}  // namespace orvane::local::auth
