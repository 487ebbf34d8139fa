// The server's view of one HTTP exchange: a parsed request (body in memory or
// in a spooled file) and an answer (in-memory body or a window of a file).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/fd.h"

namespace orvane::local::http {

using Headers = std::vector<std::pair<std::string, std::string>>;  // names lower-case

// Sees a spooled body's bytes in order as they arrive, on a thread beside the
// receiving one; the handler finds it again in the request, done.
class BodyObserver {
 public:
  virtual ~BodyObserver() = default;
  virtual void take(std::string_view bytes) = 0;
};

struct Request {
  std::string method;  // upper-case: GET HEAD POST PUT PATCH DELETE OPTIONS
  std::string path;    // raw (still percent-encoded), without the query
  std::string query;   // raw, without "?"
  Headers headers;
  std::string body;              // in-memory body (empty when spooled)
  std::string body_file;         // spooled body: a temporary file the server removes afterwards
  std::uint64_t body_size = 0;   // size of the body, wherever it is
  bool body_too_large = false;   // the body passed its limit and was discarded
  std::string body_digest;       // digest (util::Digest) of a spooled body, taken as it arrived
                                 // unless an observer saw it instead
  std::uint32_t body_check = 0;  // util::Crc32c of a spooled body, taken as it arrived
  std::shared_ptr<BodyObserver> body_observer;  // the plan's, once it saw the whole body
  std::string peer;                             // the client's address

  // First value of a header (name in lower case), or empty.
  std::string_view header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct FileWindow {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The file already open: what is sent is what was opened, even if the path
  // is replaced or removed meanwhile. Without it the path is opened to send.
  std::shared_ptr<const util::Fd> fd;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::optional<FileWindow> file;  // sent instead of body when set
  bool close = false;              // close the connection after this answer

  void set_header(std::string name, std::string value);
  std::string_view header(std::string_view name) const;
};

// What the dispatcher decides once the head of a request is read: how much
// body it accepts and whether the body goes to a file instead of memory, or
// an answer decided from the head alone, given before any of the body is read
// (the body is then never read and the connection closes).
struct BodyPlan {
  std::uint64_t limit = 0;
  bool spool_to_file = false;
  std::optional<Response> refusal;
  std::shared_ptr<BodyObserver> observer;  // sees a spooled body instead of its digest
};

Response json_response(int status, std::string body);
std::string_view reason_phrase(int status);

// Splits a query string into decoded name/value pairs (malformed pairs are skipped).
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// Whether a Host header names this machine's loopback (127.0.0.1, localhost or
// [::1], with or without a port): a page whose own name was made to point here
// sends its own name instead.
bool loopback_host(std::string_view host);

}  // namespace orvane::local::http
