#!/usr/bin/env bash
# Builds the fuzz targets with clang (CLANGXX, or clang++ on the PATH) and runs
# each for a bounded time:
#   query: the query-string parser and planner;
#   http:  what a client sends on a connection, read and answered;
#   json:  the JSON body of every path that reads one, also nested deep.
#   run.sh OUTDIR [SECONDS] [TARGET...]   (default: every target)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../src"
out="$1"; secs="${2:-20}"
targets=("${@:3}")
[ ${#targets[@]} -gt 0 ] || targets=(query http json)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src")
for t in "${targets[@]}"; do
  case "$t" in
    query)
      sources=("$src/rest/query.cc" "$src/rest/plan.cc" "$src/rest/errors.cc" "$src/schema/catalogue.cc"
               "$src/db/db.cc" "$src/util/text.cc")
      libs=(libpq libsodium); max_len=512 ;;
    http)
      sources=("$src/http/connection.cc" "$src/http/message.cc" "$src/util/text.cc" "$src/util/crc32c.cc")
      libs=(libsodium); max_len=4096 ;;
    json)
      sources=("$src/rest/call.cc" "$src/rest/query.cc" "$src/rest/plan.cc" "$src/rest/errors.cc"
               "$src/schema/catalogue.cc" "$src/db/db.cc" "$src/auth/answers.cc" "$src/auth/jwt.cc"
               "$src/http/message.cc" "$src/util/json.cc" "$src/util/text.cc")
      libs=(libpq libsodium); max_len=1024 ;;
    *) echo "unknown fuzz target: $t" >&2; exit 2 ;;
  esac
  mkdir -p "$out/$t/corpus"
  # shellcheck disable=SC2046
  "${CLANGXX:-clang++}" "${flags[@]}" $(pkg-config --cflags "${libs[@]}") "$here/fuzz_$t.cc" "${sources[@]}" \
    $(pkg-config --libs "${libs[@]}") -o "$out/$t/fuzz_$t"
  echo "== fuzz_$t, ${secs} s"
  (cd "$out/$t" && ./"fuzz_$t" -max_total_time="$secs" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
    corpus "$here/seeds-$t" 2>&1 | tail -n 12)
done
