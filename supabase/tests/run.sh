#!/usr/bin/env bash
# Database tests: a private PostgreSQL in a temporary folder on a free port,
# bootstrap + migrations + seed applied (twice: the second run must be
# harmless), then every *.sql file here run with pg_prove (pgTAP), acting as
# each kind of caller the way the REST layer does.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
TESTS="$ROOT/supabase/tests"

command -v pg_prove >/dev/null || { echo "pg_prove não encontrado (rode scripts/setup.sh)" >&2; exit 1; }

work="$(mktemp -d /tmp/orvane-db-test.XXXXXX)"
chmod 755 "$work"
cleanup() {
  "$ROOT/scripts/localdb.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

port=""
for _ in 1 2 3 4 5; do
  port="$(free_port)"
  if "$ROOT/scripts/localdb.sh" start "$work/pg" "$port" 2>"$work/start.err"; then break; fi
  port=""
done
[ -n "$port" ] || { cat "$work/start.err" >&2; exit 1; }

"$ROOT/scripts/localdb.sh" apply "$work/pg" "$port" --seed
"$ROOT/scripts/localdb.sh" apply "$work/pg" "$port" --seed

# The demo files, made the way the local back end's first start makes them.
"$ROOT/supabase/seed-files/make.sh" "$work/files"

psql=("$ROOT/scripts/localdb.sh" psql "$work/pg" "$port" -v ON_ERROR_STOP=1 -q)
"${psql[@]}" -f "$TESTS/fixture.sql" >/dev/null

# Migration texts, to try running them a second time from inside a test.
for f in "$ROOT"/supabase/migrations/*.sql; do
  echo "insert into tap_fixture.migracoes (nome, texto) values (:'nome', :'texto');" |
    "${psql[@]}" -v nome="$(basename "$f")" -v texto="$(cat "$f")" >/dev/null
done

# What make.sh made, against the manifest: size and leading bytes of each file.
node -e '
  const fs = require("fs"), path = require("path");
  const [manifesto, pasta] = process.argv.slice(1);
  const q = (s) => "\x27" + String(s).replace(/\x27/g, "\x27\x27") + "\x27";
  for (const o of JSON.parse(fs.readFileSync(manifesto, "utf8"))) {
    const f = path.join(pasta, o.file);
    const bytes = fs.readFileSync(f);
    console.log(`insert into tap_fixture.arquivos values (${q(o.bucket)}, ${q(o.name)}, ${q(o.file)}, ` +
      `${q(o.contentType)}, ${bytes.length}, ${q(bytes.subarray(0, 12).toString("hex"))});`);
  }
' "$ROOT/supabase/seed-files/manifest.json" "$work/files" > "$work/arquivos.sql"
"${psql[@]}" -f "$work/arquivos.sql" >/dev/null

cd "$TESTS"
PGOPTIONS="-c client_min_messages=warning" \
  pg_prove -h "$work/pg" -p "$port" -U postgres -d postgres --ext .sql \
  "$@" $(ls [0-9]*.sql)
