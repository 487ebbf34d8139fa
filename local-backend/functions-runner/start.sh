#!/usr/bin/env bash
# Starts the functions runner in the foreground (see main.ts for its settings).
#   start.sh          serve
#   start.sh --cache  only fetch and type-check the dependencies, then exit
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deno="$root/web/node_modules/.bin/deno"
[ -x "$deno" ] || { echo "functions runner: $deno missing; run 'npm ci' in web/" >&2; exit 1; }
export DENO_DIR="${DENO_DIR:-$root/.local/deno}"
export DENO_NO_UPDATE_CHECK=1
if [ "${1:-}" = "--cache" ]; then
  exec "$deno" check --quiet --config "$here/deno.json" "$here/main.ts"
fi
exec "$deno" run --quiet --config "$here/deno.json" --allow-net --allow-env "$here/main.ts"
