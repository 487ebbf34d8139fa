/*
 * Runs every SQL statement of the e-mailed sign-in. It creates the schema local_backend with its
 * codes, wrong_tries and outbox tables, keeps code digests and wrong tries per address, and writes
 * users, identities, sessions and refresh tokens in the auth schema. Each function runs on the
 * caller's connection, inside whatever transaction the caller holds. So the per-address advisory
 * lock and the row locks taken with for update last until that transaction commits or rolls back.
 */
#include "auth/store.h"

namespace orvane::local::auth {

void ensure_store(db::Connection& conn) {
  // Each statement is idempotent (if not exists, if exists, comment, revoke), so the list can run
  // at every start. Order matters because each comment and index names a table created just before
  // it.
  static const char* const kStatements[] = {
      "create schema if not exists local_backend",
      "comment on schema local_backend is 'State of the local stand-in itself: sign-in codes, "
      "wrong tries and the outbox. Never exposed over REST.'",
      "revoke all on schema local_backend from public",
      R"(create table if not exists local_backend.codes (
           id bigserial primary key,
           email text not null,
           digest text not null,
           created_at timestamptz not null default now(),
           expires_at timestamptz not null,
           attempts integer not null default 0,
           used_at timestamptz))",
      "comment on table local_backend.codes is 'E-mailed sign-in codes, kept only as keyed "
      "digests; one use, bounded lifetime and wrong tries.'",
      "create index if not exists codes_by_email on local_backend.codes (email, created_at desc)",
      R"(create table if not exists local_backend.wrong_tries (
           id bigserial primary key,
           email text not null,
           typed_at timestamptz not null default now()))",
      "comment on table local_backend.wrong_tries is 'Wrong sign-in codes typed, by address, for "
      "the "
      "bound on guesses per address; kept a day.'",
      "create index if not exists wrong_tries_by_email on local_backend.wrong_tries (email, "
      "typed_at desc)",
      // Sessions and refresh tokens moved to auth, where the hosted service
      // keeps them (the migrations make those tables on a local database);
      // the sign-ins kept here before are dropped.
      "drop table if exists local_backend.refresh_tokens, local_backend.sessions",
      R"(create table if not exists local_backend.outbox (
           id bigserial primary key,
           recipient text not null,
           subject text not null,
           body text not null,
           sent_at timestamptz not null default now()))",
      "comment on table local_backend.outbox is 'Every e-mail the back end would send, kept "
      "instead of sent.'",
  };
  // All the DDL runs in one owner transaction. If any statement throws, the destructor rolls the
  // whole list back, and the transaction-scoped advisory lock is released at commit or rollback.
  OwnerTransaction tx(conn);
  // Two back ends starting on one database at once must not race on the DDL.
  conn.exec("select pg_advisory_xact_lock(7312001)");
  for (const char* sql : kStatements) conn.exec(sql);
  tx.commit();
}

void lock_address(db::Connection& conn, const std::string& email) {
  // The lock key is the hash of 'otp:' followed by the address, so the same address always maps to
  // the same lock. Two requests for one address wait on each other until the first transaction
  // ends, and distinct addresses whose hashes collide only wait too.
  conn.exec("select pg_advisory_xact_lock(hashtext('otp:' || $1))", {email});
}

namespace {
// The query orders rows newest first and skips n-1 of them. So n=1 yields the newest row and n=3
// the third newest, and with only two rows offset 2 finds nothing and the answer is nullopt. The
// age arrives as float8 seconds in text and is parsed with stod.
std::optional<double> age_of(db::Connection& conn, const char* sql, const std::string& email,
                             int n) {
  auto r = conn.exec(sql, {email, std::to_string(n - 1)});
  if (r.rows() == 0) return std::nullopt;
  return std::stod(std::string(r.get(0, 0)));
}
}  // namespace

// Served by the codes_by_email index on (email, created_at desc), which matches the ordering used
// here.
std::optional<double> age_of_code(db::Connection& conn, const std::string& email, int n) {
  return age_of(conn,
                "select extract(epoch from now() - created_at)::float8 from local_backend.codes "
                "where email = $1 order by created_at desc offset $2 limit 1",
                email, n);
}

// Rows older than a day disappear only when count_wrong_try runs again for the same address, so
// until then they can still be counted here.
std::optional<double> age_of_wrong_try(db::Connection& conn, const std::string& email, int n) {
  return age_of(
      conn,
      "select extract(epoch from now() - typed_at)::float8 from local_backend.wrong_tries "
      "where email = $1 order by typed_at desc offset $2 limit 1",
      email, n);
}

// Compares the address exactly as stored, with no lowercasing in this query.
bool user_exists(db::Connection& conn, const std::string& email) {
  return conn.exec("select 1 from auth.users where email = $1", {email}).rows() > 0;
}

std::string create_user(db::Connection& conn, const std::string& email,
                        const std::string& metadata_json, bool confirmed) {
  // One statement: the user and its e-mail identity, as the hosted service
  // keeps them. Like the hosted service, an address is taken when a user or an
  // identity has it.
  auto r = conn.exec(
      "with u as (insert into auth.users (email, raw_user_meta_data, email_confirmed_at) "
      "select $1, $2::jsonb, case when $3::boolean then now() end "
      "where not exists (select 1 from auth.identities where email = lower($1)) returning *), "
      "i as (insert into auth.identities (provider_id, user_id, identity_data, provider) "
      "select u.id::text, u.id, jsonb_build_object('sub', u.id::text, 'email', u.email), 'email' "
      "from u) "
      "select id from u",
      {email, metadata_json, confirmed ? "true" : "false"});
  // No row means the where not exists guard skipped the insert because an identity already holds
  // lower($1). It is raised with the same sqlstate 23505 a unique index on auth.users gives, so
  // callers handle both cases with one check.
  if (r.rows() == 0) throw db::Error("an identity has the address", "23505");
  return std::string(r.get(0, 0));
}

void move_identity(db::Connection& conn, const std::string& user_id, const std::string& email) {
  // jsonb || overwrites only the email key and keeps sub and any other keys. Only the user's
  // email-provider identity changes, and a user without one is left as it is.
  conn.exec(
      "update auth.identities set identity_data = identity_data || jsonb_build_object('email', "
      "$2::text), updated_at = now() where user_id = $1 and provider = 'email'",
      {user_id, email});
}

void store_code(db::Connection& conn, const std::string& email, const std::string& digest,
                std::int64_t lifetime_seconds) {
  // Marks every still-unused code for the address as used before the insert. Then newest_code can
  // only return the new code, and a code mailed earlier can no longer be redeemed.
  conn.exec("update local_backend.codes set used_at = now() where email = $1 and used_at is null",
            {email});
  // The lifetime is cast to int in SQL, so for example 600 gives an expires_at ten minutes after
  // now().
  conn.exec(
      "insert into local_backend.codes (email, digest, expires_at) "
      "values ($1, $2, now() + make_interval(secs => $3::int))",
      {email, digest, std::to_string(lifetime_seconds)});
}

std::optional<LiveCode> newest_code(db::Connection& conn, const std::string& email) {
  // for update locks the chosen row until the transaction ends. The fourth column is a boolean
  // that libpq renders as 't' or 'f', hence the comparison with "t" to read expiry.
  auto r = conn.exec(
      "select id, digest, attempts, expires_at <= now() from local_backend.codes "
      "where email = $1 and used_at is null order by created_at desc limit 1 for update",
      {email});
  if (r.rows() == 0) return std::nullopt;
  return LiveCode{std::string(r.get(0, 0)),
                  StoredCode{std::string(r.get(0, 1)), std::stoi(std::string(r.get(0, 2))),
                             r.get(0, 3) == "t"}};
}

void count_wrong_try(db::Connection& conn, const std::string& email, const LiveCode& code,
                     bool last_try) {
  // On the last allowed try the same update marks the code used, so newest_code no longer returns
  // it and a fresh code must be requested.
  conn.exec(
      last_try
          ? "update local_backend.codes set attempts = attempts + 1, used_at = now() where id = $1"
          : "update local_backend.codes set attempts = attempts + 1 where id = $1",
      {code.id});
  // Each wrong try is also logged against the address, apart from the code, so the count survives
  // a newly requested code. Entries older than a day are purged only for this address, and only
  // when it types another wrong code.
  conn.exec("insert into local_backend.wrong_tries (email) values ($1)", {email});
  conn.exec(
      "delete from local_backend.wrong_tries where email = $1 and typed_at < now() - interval '1 "
      "day'",
      {email});
}

void use_code(db::Connection& conn, const LiveCode& code) {
  conn.exec("update local_backend.codes set used_at = now() where id = $1", {code.id});
}

std::optional<std::string> mark_signed_in(db::Connection& conn, const std::string& email) {
  // coalesce keeps a confirmation time that is already set, so only the first sign-in confirms the
  // address. No updated row means no user has that exact address.
  auto r = conn.exec(
      "update auth.users set last_sign_in_at = now(), updated_at = now(), "
      "email_confirmed_at = coalesce(email_confirmed_at, now()) where email = $1 returning id",
      {email});
  if (r.rows() == 0) return std::nullopt;
  return std::string(r.get(0, 0));
}

std::string open_session(db::Connection& conn, const std::string& user_id) {
  // The database assigns the session id. not_after is not set here, and session_open and
  // find_refresh_token treat a null not_after as no end.
  return std::string(
      conn.exec("insert into auth.sessions (user_id) values ($1) returning id", {user_id})
          .get(0, 0));
}

bool session_open(db::Connection& conn, const std::string& session_id) {
  // A session counts as open when its row exists and not_after is null or still in the future, so
  // a deleted session is never open.
  return conn.exec(
                 "select 1 from auth.sessions where id = $1 and (not_after is null or not_after > "
                 "now())",
                 {session_id})
             .rows() > 0;
}

void store_refresh_token(db::Connection& conn, const std::string& digest,
                         const std::string& session_id, const std::string& user_id) {
  // Whatever digest the caller passes is stored in the token column, and find_refresh_token later
  // matches on that same value.
  conn.exec(
      "insert into auth.refresh_tokens (token, session_id, user_id, revoked) "
      "values ($1, $2, $3, false)",
      {digest, session_id, user_id});
}

std::optional<RefreshToken> find_refresh_token(db::Connection& conn, const std::string& digest) {
  // The join drops tokens of ended sessions. for update of t, s locks both the token and its
  // session, so a concurrent refresh or sign-out of the same session waits. Revoked tokens are
  // still returned, with used set, and the caller decides what a reused token means.
  auto r = conn.exec(
      "select t.id, t.session_id, t.user_id, t.revoked from auth.refresh_tokens t "
      "join auth.sessions s on s.id = t.session_id "
      "where t.token = $1 and (s.not_after is null or s.not_after > now()) for update of t, s",
      {digest});
  if (r.rows() == 0) return std::nullopt;
  return RefreshToken{std::string(r.get(0, 0)), std::string(r.get(0, 1)), std::string(r.get(0, 2)),
                      r.get(0, 3) == "t"};
}

void use_refresh_token(db::Connection& conn, const RefreshToken& token) {
  // Revokes rather than deletes, so a later find_refresh_token on the same digest still finds the
  // row with used true.
  conn.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1",
            {token.id});
}

// As the hosted service does: an ended session is deleted, and its refresh
// tokens with it.
void end_session(db::Connection& conn, const std::string& session_id) {
  conn.exec("delete from auth.sessions where id = $1", {session_id});
}

void end_sessions(db::Connection& conn, SignOutScope scope, const std::string& user_id,
                  const std::string& session_id) {
  // global ends every session of the user, local only the given one, and others all of the user's
  // sessions but the given one. For others, a session_id that is not the user's ends all of them.
  switch (scope) {
    case SignOutScope::global:
      conn.exec("delete from auth.sessions where user_id = $1", {user_id});
      break;
    case SignOutScope::local:
      end_session(conn, session_id);
      break;
    case SignOutScope::others:
      conn.exec("delete from auth.sessions where user_id = $1 and id <> $2", {user_id, session_id});
      break;
  }
}

}  // namespace orvane::local::auth
