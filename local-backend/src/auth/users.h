// The users of auth.users as the client reads them, and the administrator's
// calls on them that the server functions make with the service key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "http/message.h"

namespace orvane::local::auth {

bool is_uuid(std::string_view s);

// One user's record as JSON text, or nullopt when there is no such user.
std::optional<std::string> user_record(db::Connection& conn, const std::string& id);

// path: what follows "admin/" (e.g. "users", "users/<id>"). The caller has
// already checked for the service key.
http::Response administer_users(db::Connection& conn, const http::Request& request,
                                std::string_view path);

}  // namespace orvane::local::auth
