// The /rest/v1 interface: table reads and writes and procedure calls, each run
// in one transaction as the caller's role so the database's own rules apply.
// The service keeps the catalogue and runs each request: read and planned
// (call.h, over query.h and plan.h), run here, answered (render.h).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/db.h"
#include "schema/catalogue.h"

namespace orvane::local::rest {

struct Request {
  std::string method;  // GET POST PATCH DELETE (HEAD answered as GET without a body)
  std::string path;    // after "/rest/v1/": "setores" or "rpc/meu_acesso"
  std::string query;   // raw query string without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// From a verified token; role is anon, authenticated or service_role.
struct Caller {
  std::string role;
  std::string claims_json;
};

class Service {
 public:
  explicit Service(db::Pool& pool);  // loads the catalogue; retried on use if the database is down
  Response handle(const Request& req, const Caller& caller);  // never throws
  void reload_catalogue();                                    // throws db::Error

 private:
  std::shared_ptr<const schema::Catalogue> catalogue();
  // Reloads when a name was not found and the last load is older than a second,
  // so tables and functions added by a later migration are picked up.
  bool refresh_for_unknown_name();
  Response dispatch(const Request& req, const Caller& caller);
  Response run(const Request& req, const Caller& caller,
               const std::shared_ptr<const schema::Catalogue>& cat);

  db::Pool& pool_;
  std::mutex mu_;
  std::shared_ptr<const schema::Catalogue> catalogue_;
  std::chrono::steady_clock::time_point loaded_at_{};
};

}  // namespace orvane::local::rest
