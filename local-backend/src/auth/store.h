// The back end's own tables (codes, sessions, refresh tokens, outbox) in the
// schema local_backend, and a plain transaction for work on them.
#pragma once

#include "db/db.h"

namespace orvane::local::auth {

// Creates the schema local_backend and its tables when missing.
void ensure_store(db::Connection& conn);

// begin … commit as the connection's own (owner) role; rolls back unless committed.
class OwnerTransaction {
 public:
  explicit OwnerTransaction(db::Connection& conn) : conn_(conn) { conn_.exec("begin"); }
  ~OwnerTransaction() {
    if (!done_) db::detail::rollback(conn_);
  }
  OwnerTransaction(const OwnerTransaction&) = delete;
  OwnerTransaction& operator=(const OwnerTransaction&) = delete;
  void commit() {
    conn_.exec("commit");
    done_ = true;
  }

 private:
  db::Connection& conn_;
  bool done_ = false;
};

}  // namespace orvane::local::auth
