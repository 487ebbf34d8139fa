#!/usr/bin/env bash
# Prints the host's benchmark figures. Usage: host/bench/run.sh [build folder]
set -euo pipefail
BUILD=${1:-build}
B="$BUILD/host"
echo "== serving (one answer: lookup, decompression, headers)"
"$B/bench/orvane-serve-bench"
echo "== start-up"
"$B/bench/orvane-load-bench" "$B/bench/orvane-dezi-load-probe" "$B/bench/orvane-bare-webkit" 15
echo "== size"
size=$(stat -c %s "$B/orvane-dezi")
printf 'orvane-dezi: %d bytes (%.2f MB), embedded files included\n' "$size" "$(echo "$size / 1000000" | bc -l)"
