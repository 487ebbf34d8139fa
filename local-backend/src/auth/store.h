// The back end's own tables (codes, wrong tries, outbox) in the schema
// local_backend, the sessions, refresh tokens and identities in auth where the
// hosted service keeps them, a plain transaction for work on them, and every
// statement the sign-in service runs on them and on auth.users.
#pragma once

#include <optional>
#include <string>

#include "auth/otp.h"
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

// Sign-in codes ------------------------------------------------------------

// Holds the address until the transaction ends, so that its codes are handled
// one request at a time.
void lock_address(db::Connection& conn, const std::string& email);

// How long ago, in seconds, the n-th newest code to the address was made
// (n = 1: the newest), or nullopt when it has had fewer.
std::optional<double> age_of_code(db::Connection& conn, const std::string& email, int n);
// The same of the wrong codes typed for the address.
std::optional<double> age_of_wrong_try(db::Connection& conn, const std::string& email, int n);

bool user_exists(db::Connection& conn, const std::string& email);
// Makes the user with its e-mail identity; answers its id. A taken address
// fails with unique_violation.
std::string create_user(db::Connection& conn, const std::string& email,
                        const std::string& metadata_json, bool confirmed = false);
// The e-mail identity follows a change of the user's address.
void move_identity(db::Connection& conn, const std::string& user_id, const std::string& email);

// Stores a new code's digest; it replaces any earlier one.
void store_code(db::Connection& conn, const std::string& email, const std::string& digest,
                std::int64_t lifetime_seconds);

struct LiveCode {
  std::string id;
  StoredCode code;
};
// The address's newest unused code, locked for update, or nullopt.
std::optional<LiveCode> newest_code(db::Connection& conn, const std::string& email);
// One more wrong try, on the code and on the address; the last one kills the code.
void count_wrong_try(db::Connection& conn, const std::string& email, const LiveCode& code,
                     bool last_try);
void use_code(db::Connection& conn, const LiveCode& code);

// Sessions ----------------------------------------------------------------

// Records the sign-in on the user of that address; answers the user's id, or
// nullopt when there is no such user.
std::optional<std::string> mark_signed_in(db::Connection& conn, const std::string& email);
std::string open_session(db::Connection& conn, const std::string& user_id);
bool session_open(db::Connection& conn, const std::string& session_id);

void store_refresh_token(db::Connection& conn, const std::string& digest,
                         const std::string& session_id, const std::string& user_id);
struct RefreshToken {
  std::string id, session_id, user_id;
  bool used = false;
};
// A token of a session that has not ended, locked with its session, or nullopt.
std::optional<RefreshToken> find_refresh_token(db::Connection& conn, const std::string& digest);
void use_refresh_token(db::Connection& conn, const RefreshToken& token);
// Ends the session and every refresh token of it.
void end_session(db::Connection& conn, const std::string& session_id);

enum class SignOutScope { global, local, others };
void end_sessions(db::Connection& conn, SignOutScope scope, const std::string& user_id,
                  const std::string& session_id);

}  // namespace orvane::local::auth
