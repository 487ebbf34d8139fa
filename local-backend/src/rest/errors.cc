/*
 * Turns PostgreSQL errors into the REST layer's ApiError. status_for_sqlstate maps a
 * five-character SQLSTATE to an HTTP status, trying exact codes before class prefixes.
 * from_db_error then builds the error with that status and the SQLSTATE as its code, with an empty
 * detail or hint becoming JSON null.
 */
#include "rest/errors.h"

#include <cctype>

namespace orvane::local::rest {

// The replace handler turns invalid UTF-8 in a database message into U+FFFD instead of making dump
// throw.
std::string ApiError::body() const {
  nlohmann::json j = {{"code", code}, {"details", details}, {"hint", hint}, {"message", what()}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The order of tests matters. 57014 must give 504 before the "57" class gives 500, and P0001 must
// give 400 before the "P0" class does.
int status_for_sqlstate(const std::string& s, bool anonymous) {
  auto starts = [&](const char* p) { return s.starts_with(p); };
  if (s == "42501") return anonymous ? 401 : 403;  // insufficient privilege, row-level security
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;  // read-only transaction
  if (s == "42883" || s == "42P01") return 404;
  if (s == "P0001") return 400;  // raise exception from a procedure
  // A procedure names its own status: PT404 is 404.
  if (s.size() == 5 && starts("PT") && std::isdigit(static_cast<unsigned char>(s[2])) &&
      std::isdigit(static_cast<unsigned char>(s[3])) &&
      std::isdigit(static_cast<unsigned char>(s[4]))) {
    // Three checked digits cannot make stoi throw. "PT404" gives 404, while "PT099" fails the
    // range test and ends at the final 400.
    int status = std::stoi(s.substr(2));
    if (status >= 100 && status <= 599) return status;
  }
  if (s == "57014") return 504;  // statement timeout
  // These are connection failures, insufficient resources and administrator or crash shutdowns.
  if (starts("08") || starts("53") || s == "57P01" || s == "57P02" || s == "57P03") return 503;
  if (starts("28") || starts("0L") || starts("0P")) return 403;
  if (starts("54")) return 413;
  if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") ||
      starts("3B") || starts("40") || starts("55") || starts("57") || starts("58") ||
      starts("F0") || starts("HV") || starts("P0") || starts("XX"))
    return 500;
  // Any SQLSTATE not matched above, including an empty one, is 400.
  return 400;
}

ApiError from_db_error(const db::Error& e, bool anonymous) {
  nlohmann::json details = e.detail.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.detail);
  nlohmann::json hint = e.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.hint);
  int status = status_for_sqlstate(e.sqlstate, anonymous);
  // Connection failures and 57P shutdowns get PGRST001, with the driver's message moved into
  // details. Class 53 still maps to 503 but keeps its own SQLSTATE as the code.
  if (status == 503 &&
      (e.sqlstate.empty() || e.sqlstate.starts_with("08") || e.sqlstate.starts_with("57P")))
    return ApiError(503, "PGRST001", "Database client error. Retrying the connection.",
                    nlohmann::json(e.what()), hint);
  // An error without a SQLSTATE is reported as PGRST000.
  return ApiError(status, e.sqlstate.empty() ? "PGRST000" : e.sqlstate, e.what(), details, hint);
}

}  // namespace orvane::local::rest
