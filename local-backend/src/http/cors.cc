#include "http/cors.h"
#include "util/text.h"

namespace orvane::local::http {

namespace {
constexpr const char* kAllowHeaders =
    "apikey, authorization, content-type, prefer, accept, accept-profile, content-profile, range, "
    "x-client-info, x-upsert, x-metadata, cache-control, x-supabase-api-version";
constexpr const char* kExposeHeaders =
    "content-range, content-length, content-type, content-disposition, cache-control, etag, "
    "last-modified, location, accept-ranges, x-relay-error, x-total-count, link, "
    "x-supabase-api-version, "
    "preference-applied";

bool safe_header_list(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == ',' || c == ' ';
    if (!ok) return false;
  }
  return !s.empty();
}
}  // namespace

Response preflight(const Request& request) {
  Response r;
  r.status = 204;
  add_cors(request, r);
  r.set_header("access-control-allow-methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  // The client may add headers of its own (newer client versions do); allow
  // what it asks for as long as it is a plain list of header names.
  auto asked = request.header("access-control-request-headers");
  r.set_header("access-control-allow-headers",
               safe_header_list(asked) ? std::string(kAllowHeaders) + ", " + std::string(asked)
                                       : std::string(kAllowHeaders));
  if (text::lower(request.header("access-control-request-private-network")) == "true")
    r.set_header("access-control-allow-private-network", "true");
  r.set_header("access-control-max-age", "86400");
  return r;
}

void add_cors(const Request& request, Response& response) {
  (void)request;
  // No cookies are ever used, so any origin may read the answers; the access
  // token decides what the caller may see.
  response.set_header("access-control-allow-origin", "*");
  response.set_header("access-control-expose-headers", kExposeHeaders);
}

}  // namespace orvane::local::http
