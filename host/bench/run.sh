#!/usr/bin/env bash
# Prints the host's benchmark figures. Usage: host/bench/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
B="$BUILD/host"
echo "== serving (one answer: lookup, decompression, headers)"
"$B/bench/orvane-serve-bench"

echo "== update checks (memory, 1 MB manifest)"
"$B/bench/orvane-update-check-bench" 30

echo "== start-up"
# The signed-in start needs a back end the page may reach: a build of its own
# (build-bench) whose policy admits a free port, and the local back end there.
SIGNED=build-bench
port=$(host/bench/build-signed-in.sh "$SIGNED")
data=$(mktemp -d /tmp/orvane-bench-backend-XXXXXX)
trap 'rm -rf "$data"' EXIT
BUILD="$BUILD" node scripts/backend.mjs --data "$data" --port "$port" --run \
  node host/bench/with-session.mjs "http://127.0.0.1:$port" \
  "$B/bench/orvane-load-bench" --host "$B/bench/orvane-dezi-load-probe" \
  --bare "$B/bench/orvane-bare-webkit" --signed-in "$SIGNED/host/bench/orvane-dezi-load-probe" \
  --rounds "${ROUNDS:-15}"

echo "== size"
size=$(stat -c %s "$B/orvane-dezi")
printf 'orvane-dezi: %d bytes (%.2f MB), embedded files included\n' "$size" "$(echo "$size / 1000000" | bc -l)"
