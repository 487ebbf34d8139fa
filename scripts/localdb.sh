#!/usr/bin/env bash
# A private PostgreSQL cluster for the local back end and the tests.
#
#   localdb.sh start DIR PORT          initdb on first use, then start (loopback + socket in DIR)
#   localdb.sh apply DIR PORT [--seed] bootstrap, pending migrations, and the seed on request
#   localdb.sh stop DIR
#   localdb.sh psql DIR PORT [args…]
#
# PostgreSQL refuses to run as root, so as root the cluster belongs to the
# "postgres" system user.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$PGBIN/initdb" ] || { echo "PostgreSQL não encontrado (instale com scripts/setup.sh)" >&2; exit 1; }

export PGOPTIONS="-c client_min_messages=warning"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -w PGOPTIONS -- "$@"; else "$@"; fi
}

cmd="${1:-}"; shift || true
case "$cmd" in
  start)
    dir="$(realpath -m "$1")"; port="$2"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir"
      # the owner must be able to reach the folder through its parents
      p="$dir"; while [ "$p" != "/" ]; do chmod o+x "$p" 2>/dev/null || true; p="$(dirname "$p")"; done
    fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      as_owner "$PGBIN/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
        --locale-provider=icu --icu-locale=pt-BR >/dev/null
      cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = on
max_connections = 200
shared_buffers = 128MB
EOF
    fi
    if ! as_owner "$PGBIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      as_owner "$PGBIN/pg_ctl" -D "$dir/data" -o "-p $port" -l "$dir/postgres.log" -w -t 60 start >/dev/null
    fi
    ;;
  apply)
    dir="$(realpath -m "$1")"; port="$2"; seed="${3:-}"
    psql=(as_owner "$PGBIN/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q -X)
    "${psql[@]}" -c "create schema if not exists supabase_migrations; create table if not exists supabase_migrations.schema_migrations (version text primary key, applied_at timestamptz not null default now())" >/dev/null
    if [ -z "$("${psql[@]}" -tAc "select 1 from supabase_migrations.schema_migrations where version = 'local-bootstrap'")" ]; then
      "${psql[@]}" -1 -f "$ROOT/supabase/local/bootstrap.sql" -c "insert into supabase_migrations.schema_migrations(version) values ('local-bootstrap')" >/dev/null
    fi
    for f in "$ROOT"/supabase/migrations/*.sql; do
      [ -e "$f" ] || continue
      v="$(basename "$f" .sql)"
      if [ -z "$("${psql[@]}" -tAc "select 1 from supabase_migrations.schema_migrations where version = '$v'")" ]; then
        # one transaction per migration: applied whole or not at all
        "${psql[@]}" -1 -f "$f" -c "insert into supabase_migrations.schema_migrations(version) values ('$v')" >/dev/null
      fi
    done
    if [ "$seed" = "--seed" ] && [ -z "$("${psql[@]}" -tAc "select 1 from supabase_migrations.schema_migrations where version = 'seed'")" ]; then
      "${psql[@]}" -1 -f "$ROOT/supabase/seed.sql" -c "insert into supabase_migrations.schema_migrations(version) values ('seed')" >/dev/null
    fi
    ;;
  stop)
    dir="$(realpath -m "$1")"
    if [ -f "$dir/data/PG_VERSION" ]; then
      as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  psql)
    dir="$(realpath -m "$1")"; port="$2"; shift 2
    as_owner "$PGBIN/psql" -h "$dir" -p "$port" -U postgres -d postgres -X "$@"
    ;;
  *)
    echo "uso: $0 start|apply|stop|psql DIR [PORT] …" >&2; exit 2 ;;
esac
