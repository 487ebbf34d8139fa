// The one place that talks to PostgreSQL (libpq). Everything above it sees
// text parameters in, text cells out, and Error for anything that failed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace orvane::local::db {

using Param = std::optional<std::string>;  // text-format parameter; nullopt = NULL

// A failed statement or a lost connection (sqlstate "08006" when the link is lost).
struct Error : std::runtime_error {
  explicit Error(const std::string& message, std::string sqlstate = {}, std::string detail = {},
                 std::string hint = {});
  std::string sqlstate, detail, hint;
};

class Result {
 public:
  Result() = default;
  explicit Result(pg_result* res);
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  int rows() const;
  int cols() const;
  bool is_null(int row, int col) const;
  std::string_view get(int row, int col) const;
  std::string_view name(int col) const;
  long long affected() const;  // rows touched by insert/update/delete; -1 if not applicable

 private:
  pg_result* res_ = nullptr;
};

class Connection {
 public:
  static std::unique_ptr<Connection> open(const std::string& conninfo);  // throws Error
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result exec(std::string_view sql, const std::vector<Param>& params = {});  // throws Error
  bool healthy() const;  // false after a lost connection
  // Idle, and the server has nothing to say on it: input waiting on an idle
  // link means the server is ending it (a restart, an administrator's kill).
  bool idle_and_open() const;
  bool in_transaction() const;  // also while deferred statements wait

  // Queues a statement to be sent together with the next exec, in one round trip
  // (errors of either surface from that exec); its result is not kept.
  void defer(std::string sql, std::vector<Param> params = {});
  bool has_deferred() const { return !deferred_.empty(); }
  void drop_deferred() { deferred_.clear(); }

  // A setting a role has (ALTER ROLE … SET), as read when the link opened, else
  // the link's own: a login as that role would have it, and the hosted REST
  // layer applies it to every request made as it. Only the settings that bound
  // a request are read: statement_timeout and jit.
  const std::string& role_setting(const std::string& role, const std::string& name) const;

  // libpq keeps a link's buffers at the largest size they ever reached: a link
  // that carried a large message is closed when handed back, not kept.
  bool holds_large_buffers() const { return large_buffers_; }

 private:
  struct Pending {
    std::string sql;
    std::vector<Param> params;
  };
  explicit Connection(pg_conn* conn);
  Result run(std::string_view sql, const std::vector<Param>& params);
  Result run_pipeline(std::string_view sql, const std::vector<Param>& params);
  Result check(pg_result* res);
  [[noreturn]] void lost(const char* message);
  void forget_prepared();

  pg_conn* conn_ = nullptr;
  bool broken_ = false;
  // Statement text -> server-side prepared name; repeated query shapes skip parsing and planning.
  std::unordered_map<std::string, std::string> prepared_;
  std::size_t next_name_ = 0;
  std::vector<Pending> deferred_;
  // role -> (setting -> value); the link's own values under the empty role.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> role_settings_;
  bool large_buffers_ = false;
};

// Fixed size; links are opened on first use, and one the server dropped while
// it sat in the pool is replaced before it is handed out.
//
// One caller holds share() links at once, half of the pool (at least one):
// a user by their token, anyone without a user by their address (CallerScope
// names them). Past their share a caller may borrow idle links only while
// more than reserve() (an eighth of the pool, at least one) stay free;
// otherwise their further requests wait for one of their own links or for
// the pool to be idle again. So the slowest statements one caller can send
// (each up to its statement timeout) always leave links to everybody else,
// while one busy caller on an otherwise idle pool still uses most of it.
// Leases taken with no caller named count against no share.
class Pool {
 public:
  Pool(std::string conninfo, std::size_t size);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Each waiter sleeps on its own condition, woken in turn: one condition
  // shared by many waiters costs far more under load.
  struct Waiter {
    std::condition_variable cv;
    std::optional<std::size_t> slot;  // for a link; a share waiter is only woken
    bool woken = false;
  };
  struct Share {
    std::size_t held = 0;    // links taken or asked for
    std::size_t asleep = 0;  // requests in acquire() waiting for their turn, woken or not
    std::deque<Waiter*> waiting;
  };
  using Shares = std::unordered_map<std::string, Share>;

  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    Connection& operator*();
    Connection* operator->();

   private:
    friend class Pool;
    Lease(Pool* pool, std::size_t slot, Shares::value_type* share);
    Pool* pool_;
    std::size_t slot_;
    Shares::value_type* share_;
  };

  Lease acquire();  // blocks until one is free (first come, first served) and the caller is
                    // within their share; throws Error if a link cannot be opened
  std::size_t size() const { return conns_.size(); }
  std::size_t share() const { return share_; }
  std::size_t reserve() const { return reserve_; }
  std::size_t waiting();  // callers blocked in acquire(), for a link or for their share

 private:
  void release(std::size_t slot, Shares::value_type* share);
  void wake_share_waiter(Share* released);  // under mu_

  std::string conninfo_;
  std::vector<std::unique_ptr<Connection>> conns_;
  std::size_t share_, reserve_;
  std::vector<std::size_t> free_;
  std::deque<Waiter*> waiters_;  // a released link goes straight to the longest waiting
  Shares shares_;                // callers holding or waiting for links
  std::size_t share_waiters_ = 0;
  std::mutex mu_;
};

// Names the caller whose requests this thread serves while it lives (a
// request is served on one thread); the pool's leases taken meanwhile count
// against that caller's share.
class CallerScope {
 public:
  explicit CallerScope(std::string caller);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  std::string previous_;
};

namespace detail {
// Validates the role against the fixed set and queues the claims set-up (transaction-local).
void set_up(Connection& conn, const std::string& role, const std::string& claims_json);
// Validates the role against the fixed set and starts the transaction with it and the claims.
void begin(Connection& conn, const std::string& role, const std::string& claims_json);
void commit(Connection& conn);
void rollback(Connection& conn) noexcept;
}  // namespace detail

// Runs fn(Connection&) inside begin … commit after setting the role and the claims
// (request.jwt.claims as JSON text, request.jwt.claim.sub/role/email/session_id); rolls back on
// exception. role must be one of anon, authenticated, service_role.
template <class F>
auto in_transaction(Connection& conn, const std::string& role, const std::string& claims_json,
                    F&& fn) {
  detail::begin(conn, role, claims_json);
  try {
    if constexpr (std::is_void_v<decltype(fn(conn))>) {
      fn(conn);
      detail::commit(conn);
    } else {
      auto out = fn(conn);
      detail::commit(conn);
      return out;
    }
  } catch (...) {
    detail::rollback(conn);
    throw;
  }
}

// One statement as a transaction of its own, with the role and claims as in_transaction
// sets them: set-up and statement go out in one round trip and run as the pipeline's
// implicit transaction, committed when both succeed and rolled back otherwise. For
// statements whose outcome needs no decision after they ran (reads).
Result run_alone(Connection& conn, const std::string& role, const std::string& claims_json,
                 std::string_view sql, const std::vector<Param>& params = {});

}  // namespace orvane::local::db
