// Where e-mail goes here: kept in local_backend.outbox and written to the log,
// never sent. Readable newest first.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "db/db.h"

namespace orvane::local::auth {

struct Mail {
  std::string to, subject, text;
};

class Outbox {
 public:
  explicit Outbox(db::Pool& pool) : pool_(pool) {}
  // Stores the mail on conn (inside the caller's transaction when it has one).
  void store(db::Connection& conn, const Mail& mail);
  // Writes it to the log; call once the mail is committed.
  static void log(const Mail& mail);
  void send(const Mail& mail);
  nlohmann::json list(int limit = 200);

 private:
  db::Pool& pool_;
};

}  // namespace orvane::local::auth
