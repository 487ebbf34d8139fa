/*
 * Wraps libpq. Connection runs parameterized statements, preparing each new statement text once
 * under a generated name up to a cap, and raises Error carrying the server's SQLSTATE. Statements
 * queued with defer(), such as begin and the role and claims set-up, go out with the next exec in
 * one pipeline round trip, or one by one inside a transaction when pipeline mode is unavailable.
 * Pool leases a fixed set of slots, reopens a slot's connection when it is missing or not idle,
 * and limits each caller named through CallerScope to a share. The detail functions and run_alone
 * build request transactions on top of this.
 */
#include "db/db.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>

namespace orvane::local::db {

namespace {

// prepared_ maps statement text to its server-side name. Once 512 distinct texts are cached, each
// new text goes through PQexecParams every time.
constexpr std::size_t kMaxPrepared = 512;  // beyond this, statements run unprepared
// 4 << 20 bytes is 4 MiB. Parameters or a result this large set large_buffers_, and release checks
// it through holds_large_buffers to close the connection.
constexpr std::size_t kLargeMessageBytes = 4 << 20;

std::size_t bytes_of(const std::vector<Param>& params) {
  std::size_t n = 0;
  // Null parameters count as zero bytes.
  for (const auto& p : params) n += p ? p->size() : 0;
  return n;
}

constexpr const char* kLostLink = "08006";

std::string trim_message(const char* msg) {
  std::string s = msg ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Server notices, such as the skipping notes from if-not-exists DDL, are dropped instead of
// printed to stderr.
void ignore_notice(void*, const char*) {}

}  // namespace

Error::Error(const std::string& message, std::string sqlstate_, std::string detail_,
             std::string hint_)
    : std::runtime_error(message),
      sqlstate(std::move(sqlstate_)),
      detail(std::move(detail_)),
      hint(std::move(hint_)) {}

// ---- Result ----

Result::Result(pg_result* res) : res_(res) {}
// The moved-from Result keeps a null res_, so its destructor frees nothing and its rows() is 0.
Result::Result(Result&& other) noexcept : res_(std::exchange(other.res_, nullptr)) {}
Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (res_) PQclear(res_);
    res_ = std::exchange(other.res_, nullptr);
  }
  return *this;
}
Result::~Result() {
  if (res_) PQclear(res_);
}
int Result::rows() const { return res_ ? PQntuples(res_) : 0; }
int Result::cols() const { return res_ ? PQnfields(res_) : 0; }
bool Result::is_null(int row, int col) const { return PQgetisnull(res_, row, col) != 0; }
// The view points into libpq's buffer and is valid only while this Result lives, which is why
// callers copy it into std::string.
std::string_view Result::get(int row, int col) const {
  return {PQgetvalue(res_, row, col), static_cast<std::size_t>(PQgetlength(res_, row, col))};
}
std::string_view Result::name(int col) const { return PQfname(res_, col); }
// -1 when there is no result or the command reports no row count.
long long Result::affected() const {
  if (!res_) return -1;
  const char* n = PQcmdTuples(res_);
  if (!n || !*n) return -1;
  return std::stoll(n);
}

// ---- Connection ----

Connection::Connection(pg_conn* conn) : conn_(conn) {}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

std::unique_ptr<Connection> Connection::open(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  // PQconnectdb returns null only when it cannot allocate the connection object.
  if (!c) throw Error("out of memory opening a database connection", kLostLink);
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = trim_message(PQerrorMessage(c));
    PQfinish(c);
    throw Error(msg.empty() ? "could not connect to the database" : msg, kLostLink);
  }
  PQsetNoticeProcessor(c, ignore_notice, nullptr);
  std::unique_ptr<Connection> conn(new Connection(c));
  // Role settings of this database come after, and so override, those of every database.
  Result r = conn->exec(
      "select r.rolname, split_part(s, '=', 1), substr(s, strpos(s, '=') + 1), "
      "d.setdatabase::int8 "
      "from pg_db_role_setting d join pg_roles r on r.oid = d.setrole "
      "cross join unnest(d.setconfig) s "
      "where split_part(s, '=', 1) in ('statement_timeout', 'jit') "
      "and d.setdatabase in (0, (select oid from pg_database where datname = current_database())) "
      "union all select '', 'statement_timeout', current_setting('statement_timeout'), -1 "
      "union all select '', 'jit', current_setting('jit'), -1 "
      "order by 4");
  // Rows are ordered by setdatabase: -1 first (current values, stored under role ''), then 0 (all
  // databases), then this database, and a later row overwrites an earlier one. A role with 5s for
  // all databases and 2s for this one ends with 2s.
  for (int i = 0; i < r.rows(); ++i)
    conn->role_settings_[std::string(r.get(i, 0))][std::string(r.get(i, 1))] = r.get(i, 2);
  return conn;
}

const std::string& Connection::role_setting(const std::string& role,
                                            const std::string& name) const {
  if (auto it = role_settings_.find(role); it != role_settings_.end())
    if (auto v = it->second.find(name); v != it->second.end()) return v->second;
  // Falls back to the values stored under role ''. Only statement_timeout and jit are stored
  // there; any other name makes at() throw out_of_range.
  return role_settings_.at("").at(name);
}

bool Connection::healthy() const { return conn_ && !broken_ && PQstatus(conn_) == CONNECTION_OK; }

bool Connection::idle_and_open() const {
  if (!healthy() || in_transaction()) return false;
  // Polls the socket with a zero timeout. Readable input on an idle connection means the server
  // closed it or sent something unasked, so the connection is not reused.
  pollfd p{PQsocket(conn_), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool Connection::in_transaction() const {
  // Deferred statements count as well, because a queued begin means a transaction has started from
  // the caller's view.
  return has_deferred() || (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE);
}

void Connection::defer(std::string sql, std::vector<Param> params) {
  deferred_.push_back({std::move(sql), std::move(params)});
}

// Marks the connection so exec refuses further calls, and clears queued statements and the
// prepared-name cache, since server-side names end with the session. It then throws with libpq's
// message.
void Connection::lost(const char* message) {
  broken_ = true;
  deferred_.clear();
  forget_prepared();
  std::string msg = trim_message(PQerrorMessage(conn_));
  throw Error(msg.empty() ? message : msg, kLostLink);
}

void Connection::forget_prepared() { prepared_.clear(); }

Result Connection::check(pg_result* res) {
  // The Result takes ownership first, so the libpq result is freed on every throw path. A null
  // result or a dropped link counts as a lost connection; any other failure carries SQLSTATE,
  // detail and hint from the server's fields.
  Result out(res);
  if (res && PQresultMemorySize(res) >= kLargeMessageBytes) large_buffers_ = true;
  ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return out;
  if (!res || PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    forget_prepared();
    std::string msg = trim_message(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
    throw Error(msg.empty() ? "lost the database connection" : msg, kLostLink);
  }
  auto field = [&](int code) {
    const char* v = PQresultErrorField(res, code);
    return std::string(v ? v : "");
  };
  std::string primary = field(PG_DIAG_MESSAGE_PRIMARY);
  if (primary.empty()) primary = trim_message(PQresultErrorMessage(res));
  throw Error(primary, field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_DETAIL),
              field(PG_DIAG_MESSAGE_HINT));
}

Result Connection::run(std::string_view sql_view, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  const int n = static_cast<int>(params.size());
  if (bytes_of(params) >= kLargeMessageBytes) large_buffers_ = true;

  std::string sql(sql_view);
  auto it = prepared_.find(sql);
  // A new text is prepared once under the next name (s0, s1, …) while under the cap. A failing
  // prepare throws from check before the name is cached.
  if (it == prepared_.end() && prepared_.size() < kMaxPrepared) {
    std::string name = "s" + std::to_string(next_name_++);
    Result prep = check(PQprepare(conn_, name.c_str(), sql.c_str(), n, nullptr));
    it = prepared_.emplace(sql, std::move(name)).first;
  }
  if (it == prepared_.end()) {
    return check(PQexecParams(conn_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0));
  }
  try {
    return check(PQexecPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0));
  } catch (const Error& e) {
    // A schema change can invalidate a prepared statement's result shape: prepare afresh next time.
    if (e.sqlstate == "0A000" || e.sqlstate == "26000") prepared_.erase(sql);
    throw;
  }
}

Result Connection::run_pipeline(std::string_view sql_view, const std::vector<Param>& params) {
  // The deferred statements go first and the current one last, and only the last one's result is
  // returned.
  std::vector<Pending> batch = std::move(deferred_);
  deferred_.clear();
  batch.push_back({std::string(sql_view), params});
  for (const auto& b : batch)
    if (bytes_of(b.params) >= kLargeMessageBytes) large_buffers_ = true;
  if (PQenterPipelineMode(conn_) != 1) {
    // Not available here: send one by one, in one transaction as the pipeline would
    // run them (transaction-local set-up must reach the statement).
    const bool own = PQtransactionStatus(conn_) == PQTRANS_IDLE && batch.front().sql != "begin";
    if (own) run("begin", {});
    try {
      for (std::size_t i = 0; i + 1 < batch.size(); ++i) run(batch[i].sql, batch[i].params);
      Result last = run(batch.back().sql, batch.back().params);
      if (own) run("commit", {});
      return last;
    } catch (...) {
      // Rollback is tried only on a live connection. Its own failure is swallowed so the original
      // error is rethrown.
      if (own && healthy()) {
        try {
          run("rollback", {});
        } catch (...) {
        }
      }
      throw;
    }
  }
  // Send everything, then one sync; each command answers with its results then a null.
  std::vector<std::string> new_names(batch.size());
  int commands = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& b = batch[i];
    std::vector<const char*> values;
    for (const auto& p : b.params) values.push_back(p ? p->c_str() : nullptr);
    const int n = static_cast<int>(b.params.size());
    auto it = prepared_.find(b.sql);
    int sent;
    if (it != prepared_.end()) {
      sent = PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0);
    } else if (prepared_.size() < kMaxPrepared) {
      new_names[i] = "s" + std::to_string(next_name_++);
      sent =
          PQsendPrepare(conn_, new_names[i].c_str(), b.sql.c_str(), n, nullptr) &&
          PQsendQueryPrepared(conn_, new_names[i].c_str(), n, values.data(), nullptr, nullptr, 0);
      // A newly prepared statement counts twice, because the prepare and the execute each produce
      // a result.
      ++commands;
    } else {
      sent =
          PQsendQueryParams(conn_, b.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
    }
    ++commands;
    if (!sent) lost("lost the database connection");
  }
  if (PQpipelineSync(conn_) != 1) lost("lost the database connection");

  std::optional<Error> first_error;
  Result last;
  std::vector<bool> prepared_ok(batch.size(), false);
  // Walk the commands in the order sent: [prepare] execute, per statement.
  std::size_t stmt = 0;
  // Results arrive in send order, and expecting_prepare says whether the next one belongs to a
  // prepare or an execute. A batch of begin (cached), set-up (new) and query (new) gives 5
  // commands: execute, prepare, execute, prepare, execute.
  bool expecting_prepare = !new_names.empty() && !new_names[0].empty();
  for (int c = 0; c < commands; ++c) {
    PGresult* res = PQgetResult(conn_);
    if (!res) lost("lost the database connection");
    if (PQresultMemorySize(res) >= kLargeMessageBytes) large_buffers_ = true;
    ExecStatusType st = PQresultStatus(res);
    bool is_prepare = expecting_prepare;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      if (is_prepare)
        prepared_ok[stmt] = true;
      else if (stmt + 1 == batch.size())
        last = Result(res), res = nullptr;
    } else if (st != PGRES_PIPELINE_ABORTED && !first_error) {
      if (PQstatus(conn_) != CONNECTION_OK) {
        PQclear(res);
        lost("lost the database connection");
      }
      try {
        check(res);
      } catch (const Error& e) {
        first_error = e;
      }
      res = nullptr;  // check() took it
    }
    if (res) PQclear(res);
    // Each command ends with a null result.
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (is_prepare) {
      expecting_prepare = false;
    } else {
      ++stmt;
      expecting_prepare = stmt < batch.size() && !new_names[stmt].empty();
    }
  }
  // The sync's own result must be read before pipeline mode can be left.
  PGresult* sync = PQgetResult(conn_);
  if (!sync) lost("lost the database connection");
  PQclear(sync);
  if (PQexitPipelineMode(conn_) != 1) lost("lost the database connection");
  // A name reaches prepared_ only after its prepare succeeded, so a failed or aborted prepare is
  // tried again next time.
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (prepared_ok[i]) prepared_.emplace(batch[i].sql, new_names[i]);
  // Thrown only after leaving pipeline mode, so the connection can still run a rollback.
  if (first_error) throw *first_error;
  return last;
}

Result Connection::exec(std::string_view sql, const std::vector<Param>& params) {
  if (!healthy()) throw Error("the database connection is not available", kLostLink);
  // Text parameters end at a NUL byte; refuse rather than send a shortened value.
  for (const auto& p : params)
    if (p && p->find('\0') != std::string::npos)
      throw Error("invalid byte sequence for encoding \"UTF8\": 0x00", "22021");
  if (sql.find('\0') != std::string_view::npos)
    throw Error("statement text holds a NUL byte", "22021");
  // Any deferred begin or set-up goes out together with this statement.
  if (!deferred_.empty()) return run_pipeline(sql, params);
  return run(sql, params);
}

// ---- Pool ----

namespace {
// Thread-local, so the name set by CallerScope applies to acquires on the same thread. A nested
// scope restores the outer name when it ends.
thread_local std::string current_caller;
}  // namespace

CallerScope::CallerScope(std::string caller)
    : previous_(std::exchange(current_caller, std::move(caller))) {}
CallerScope::~CallerScope() { current_caller = std::move(previous_); }

// Each named caller may hold half the slots (at least 1), and an eighth (at least 1) is kept in
// reserve; size 16 gives a share of 8 and a reserve of 2. free_ is filled in reverse so slot 0 is
// handed out first.
Pool::Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)) {
  if (size == 0) size = 1;
  share_ = std::max<std::size_t>(1, size / 2);
  reserve_ = std::max<std::size_t>(1, size / 8);
  conns_.resize(size);
  for (std::size_t i = size; i > 0; --i) free_.push_back(i - 1);
}

Pool::~Pool() = default;

Pool::Lease Pool::acquire() {
  std::size_t slot;
  Shares::value_type* share = nullptr;
  {
    std::unique_lock lock(mu_);
    // Callers without a name skip the share check entirely.
    if (!current_caller.empty()) {
      share = &*shares_.try_emplace(current_caller).first;  // elements stay where they are
      Share& s = share->second;
      // Past the share a caller may still borrow an idle link, as long as
      // more than the reserve stays free for everybody else.
      while (s.held >= share_ && free_.size() <= reserve_) {
        Waiter me;
        s.waiting.push_back(&me);
        ++share_waiters_;
        ++s.asleep;  // keeps this caller's entry until the request runs again
        me.cv.wait(lock, [&] { return me.woken; });  // the waker took it off the queue
        --s.asleep;
      }
      ++s.held;
    }
    // When no slot is free, the thread queues. release hands a slot straight to the front of
    // waiters_, so plain waiters are served in arrival order.
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      Waiter me;
      waiters_.push_back(&me);
      me.cv.wait(lock, [&] { return me.slot.has_value(); });
      slot = *me.slot;
    }
  }
  auto& conn = conns_[slot];
  // A slot's connection is opened lazily and replaced when it is missing, unhealthy,
  // mid-transaction or has unread input. If opening fails, the slot and the share are given back
  // before rethrowing.
  if (!conn || !conn->idle_and_open()) {
    conn.reset();
    try {
      conn = Connection::open(conninfo_);
    } catch (...) {
      release(slot, share);
      throw;
    }
  }
  return Lease(this, slot, share);
}

std::size_t Pool::waiting() {
  std::lock_guard lock(mu_);
  return waiters_.size() + share_waiters_;
}

void Pool::release(std::size_t slot, Shares::value_type* share) {
  auto& conn = conns_[slot];
  // Unsent deferred statements are dropped first, so a queued begin does not make an untouched
  // connection look mid-transaction.
  if (conn) conn->drop_deferred();
  if (conn && conn->healthy() && conn->in_transaction()) {
    // A lease dropped mid-transaction must not hand its state to the next holder.
    try {
      conn->exec("rollback");
    } catch (...) {
    }
  }
  // A connection still unhealthy, still in a transaction or holding large buffers is closed, and
  // acquire opens a fresh one for that slot.
  if (conn && (!conn->healthy() || conn->in_transaction() || conn->holds_large_buffers()))
    conn.reset();
  std::lock_guard lock(mu_);
  if (share) --share->second.held;
  if (waiters_.empty()) {
    free_.push_back(slot);
  } else {
    // Handed over under the lock: the waiter owns its cv and may leave as soon as it sees the slot.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->slot = slot;
    next->cv.notify_one();
  }
  if (share_waiters_ > 0) wake_share_waiter(share ? &share->second : nullptr);
  // The caller's entry is erased once it holds nothing and none of its requests sleep, so shares_
  // does not keep callers that are gone.
  if (share && share->second.held == 0 && share->second.asleep == 0)
    shares_.erase(shares_.find(share->first));
}

// Wakes who may go on now: the releasing caller's next request if they are
// within their share again, else anyone past theirs while enough links are idle.
void Pool::wake_share_waiter(Share* released) {
  // At most one share waiter goes per call. woken is set under the lock before notify, so the
  // waiter's predicate sees it.
  Share* pick = nullptr;
  if (released && !released->waiting.empty() && released->held < share_)
    pick = released;
  else if (free_.size() > reserve_)
    for (auto& [caller, s] : shares_)
      if (!s.waiting.empty()) {
        pick = &s;
        break;
      }
  if (!pick) return;
  Waiter* next = pick->waiting.front();
  pick->waiting.pop_front();
  --share_waiters_;
  next->woken = true;
  next->cv.notify_one();
}

Pool::Lease::Lease(Pool* pool, std::size_t slot, Shares::value_type* share)
    : pool_(pool), slot_(slot), share_(share) {}
// The source is left without a pool, so only one of the two leases releases the slot.
Pool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), slot_(other.slot_), share_(other.share_) {}
Pool::Lease::~Lease() {
  if (pool_) pool_->release(slot_, share_);
}
Connection& Pool::Lease::operator*() { return *pool_->conns_[slot_]; }
Connection* Pool::Lease::operator->() { return pool_->conns_[slot_].get(); }

// ---- transactions ----

namespace detail {

void set_up(Connection& conn, const std::string& role, const std::string& claims_json) {
  static constexpr std::array<std::string_view, 3> kRoles = {"anon", "authenticated",
                                                             "service_role"};
  bool known = false;
  for (auto r : kRoles) known = known || r == role;
  // Only these three role names may be set; any other is refused with 22023 before anything is
  // queued.
  if (!known) throw Error("role not allowed: " + role, "22023");
  // set_config('role', …, true) is `set local role` with the name as a bound value.
  // Switching roles does not apply the role's own settings: its statement
  // timeout and JIT setting are set here, as the hosted REST layer does.
  conn.defer(
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('request.jwt.claim.sub', coalesce($2::json->>'sub', ''), true), "
      "set_config('request.jwt.claim.role', coalesce($2::json->>'role', ''), true), "
      "set_config('request.jwt.claim.email', coalesce($2::json->>'email', ''), true), "
      "set_config('request.jwt.claim.session_id', coalesce($2::json->>'session_id', ''), true), "
      "set_config('statement_timeout', $3, true), set_config('jit', $4, true)",
      {role, claims_json.empty() ? std::string("{}") : claims_json,
       conn.role_setting(role, "statement_timeout"), conn.role_setting(role, "jit")});
}

void begin(Connection& conn, const std::string& role, const std::string& claims_json) {
  // Both go out with the transaction's first statement, in one round trip.
  conn.defer("begin");
  try {
    set_up(conn, role, claims_json);
  } catch (...) {
    // Without this, an unknown role would leave a lone deferred begin that the next exec would
    // send.
    conn.drop_deferred();
    throw;
  }
}

void commit(Connection& conn) {
  // Begin and set-up still deferred means nothing reached the server, so committing is just
  // discarding them.
  if (conn.has_deferred()) {
    conn.drop_deferred();  // nothing ran: nothing to commit
    return;
  }
  conn.exec("commit");
}

// Swallows every error because it runs from destructors and error paths, where a throw would
// escape noexcept.
void rollback(Connection& conn) noexcept {
  conn.drop_deferred();
  try {
    if (conn.healthy() && conn.in_transaction()) conn.exec("rollback");
  } catch (...) {
  }
}

}  // namespace detail

Result run_alone(Connection& conn, const std::string& role, const std::string& claims_json,
                 std::string_view sql, const std::vector<Param>& params) {
  // 25001 is active_sql_transaction.
  if (conn.in_transaction()) throw Error("run_alone inside an open transaction", "25001");
  // The set-up is deferred, and exec sends it through run_pipeline in one transaction with the
  // statement: the pipeline's own until its sync, or an explicit begin and commit otherwise. So
  // the local settings apply to this statement only.
  detail::set_up(conn, role, claims_json);
  try {
    return conn.exec(sql, params);
  } catch (...) {
    // Clears set-up still deferred when exec threw before sending it, for example on a NUL byte in
    // a parameter.
    detail::rollback(conn);
    throw;
  }
}

}  // namespace orvane::local::db
