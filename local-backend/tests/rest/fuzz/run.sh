#!/usr/bin/env bash
# Builds the query-string fuzz target with clang and runs it for a bounded time.
#   run.sh OUTDIR [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../../src"
out="$1"; secs="${2:-20}"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" $(pkg-config --cflags libpq libsodium) \
  "$here/fuzz_query.cc" "$src/rest/query.cc" "$src/rest/plan.cc" "$src/rest/errors.cc" \
  "$src/schema/catalogue.cc" "$src/db/db.cc" "$src/util/text.cc" $(pkg-config --libs libpq libsodium) \
  -o "$out/fuzz_query"
cd "$out"
./fuzz_query -max_total_time="$secs" -max_len=512 -timeout=10 -print_final_stats=1 \
  corpus "$here/seeds" 2>&1 | tail -n 12
