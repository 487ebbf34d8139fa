#!/usr/bin/env bash
# The start-up probe of a build of its own whose page and policy reach a local
# back end on a free port, for timing a signed-in start. The port is kept in
# OUT/port and reused while it stays free. Prints the port.
#   host/bench/build-signed-in.sh OUT
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-build-bench}
mkdir -p "$OUT"
port_free() {
  node -e "const s=require('net').createServer().once('error',()=>process.exit(1));
           s.listen($1,'127.0.0.1',()=>s.close())" 2>/dev/null
}
port=$(cat "$OUT/port" 2>/dev/null || true)
if [ -z "$port" ] || ! port_free "$port"; then
  port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',
                  ()=>{console.log(s.address().port);s.close()})")
fi
export BACKEND_URL=http://127.0.0.1:$port
{
  node scripts/config.mjs ensure
  (cd web && npx vite build --logLevel warn --outDir "../$OUT/web-dist" --emptyOutDir)
  cmake -S . -B "$OUT" -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_WEB_DIST="$PWD/$OUT/web-dist"
  cmake --build "$OUT" -j "${JOBS:-3}" --target orvane-dezi-load-probe
} >&2
echo "$port" > "$OUT/port"
echo "$port"
