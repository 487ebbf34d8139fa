#include "auth/store.h"

namespace orvane::local::auth {

void ensure_store(db::Connection& conn) {
  static const char* const kStatements[] = {
      "create schema if not exists local_backend",
      "comment on schema local_backend is 'State of the local stand-in itself: sign-in codes, "
      "sessions, refresh tokens and the outbox. Never exposed over REST.'",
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
      R"(create table if not exists local_backend.sessions (
           id uuid primary key default gen_random_uuid(),
           user_id uuid not null references auth.users (id) on delete cascade,
           created_at timestamptz not null default now(),
           ended_at timestamptz))",
      "comment on table local_backend.sessions is 'One row per sign-in; a session ends on "
      "sign-out or when a refresh token is reused.'",
      R"(create table if not exists local_backend.refresh_tokens (
           id bigserial primary key,
           digest text not null unique,
           session_id uuid not null references local_backend.sessions (id) on delete cascade,
           user_id uuid not null references auth.users (id) on delete cascade,
           created_at timestamptz not null default now(),
           revoked boolean not null default false))",
      "comment on table local_backend.refresh_tokens is 'Refresh tokens by digest; each is "
      "used once and replaced (rotation).'",
      "create index if not exists refresh_tokens_by_user on local_backend.refresh_tokens (user_id)",
      R"(create table if not exists local_backend.outbox (
           id bigserial primary key,
           recipient text not null,
           subject text not null,
           body text not null,
           sent_at timestamptz not null default now()))",
      "comment on table local_backend.outbox is 'Every e-mail the back end would send, kept "
      "instead of sent.'",
  };
  OwnerTransaction tx(conn);
  // Two back ends starting on one database at once must not race on the DDL.
  conn.exec("select pg_advisory_xact_lock(7312001)");
  for (const char* sql : kStatements) conn.exec(sql);
  tx.commit();
}

}  // namespace orvane::local::auth
