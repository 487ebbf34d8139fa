/*
 * Lookup, header setting, query parsing and Host checks for the exchange types declared in
 * message.h. Request lookups compare names exactly, so callers pass lower-case names, while
 * Response::set_header lower-cases the name it is given.
 */
#include "http/message.h"

#include <algorithm>

#include "util/text.h"

namespace orvane::local::http {

// Linear scan that answers the first matching value; an absent header and an empty one both give
// an empty view, which has_header tells apart.
std::string_view Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

bool Request::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return h.first == name; });
}

// Replaces the first entry with this name in place, keeping its position, or else appends one, so
// a content-type put in by json_response is overwritten rather than duplicated.
void Response::set_header(std::string name, std::string value) {
  name = text::lower(name);
  for (auto& [k, v] : headers) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string_view Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

Response json_response(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("content-type", "application/json; charset=utf-8");
  r.body = std::move(body);
  return r;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // Codes not listed still get a non-empty phrase for the status line.
    default:
      return "Status";
  }
}

// Splits on '&', skips empty parts and treats '+' as a space; a part without '=' gets an empty
// value, and a pair whose name or value fails to decode is dropped. Example: "a=1&&b&c=x+y" gives
// (a,"1"), (b,""), (c,"x y").
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto name = text::percent_decode(part.substr(0, eq), text::Plus::space);
    auto value = text::percent_decode(
        eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), text::Plus::space);
    if (name && value) out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

// Parses the whole query on each call and answers the first pair whose decoded name matches.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  for (auto& [k, v] : parse_query(query))
    if (k == name) return v;
  return std::nullopt;
}

// A bracketed host keeps its brackets up to ']'; otherwise the name ends at the first ':'.
// Example: "localhost:54321" gives name "localhost" and port "54321".
bool loopback_host(std::string_view host) {
  std::string_view name = host;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
  }
  std::string_view port = host.substr(name.size());
  if (!port.empty()) {
    port.remove_prefix(1);
    if (!host.substr(name.size()).starts_with(':') || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
  }
  // Only "localhost" is compared without regard to case.
  return name == "127.0.0.1" || name == "[::1]" || text::lower(name) == "localhost";
}

}  // namespace orvane::local::http
