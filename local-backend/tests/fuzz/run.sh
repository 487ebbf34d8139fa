#!/usr/bin/env bash
# Builds the fuzz targets with clang (CLANGXX, or clang++ on the PATH) and runs
# each one:
#   query: the query-string parser and planner;
#   http:  what a client sends on a connection, read and answered;
#   json:  the JSON body of every path that reads one, also nested deep.
#   run.sh OUTDIR [LIMIT] [TARGET...]   (default: every target)
# LIMIT is a number of inputs ("20000", the same work however busy the machine
# is: what the test runs use), a time ("120s": the longer runs, whose corpus is
# kept in OUTDIR and grows from one run to the next), or "build" to only build
# (what the build does, so that a test run does not compile). Default: 20s.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../src"
out="$(mkdir -p "$1" && cd "$1" && pwd)"; limit="${2:-20s}"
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
  mkdir -p "$out/$t"
  # built again only when a source changed since (any file under src/, headers too)
  bin="$out/$t/fuzz_$t"
  if [ ! -x "$bin" ] || [ -n "$(find "$src" "$here/fuzz_$t.cc" "$0" -newer "$bin" -print -quit)" ]; then
    # shellcheck disable=SC2046
    "${CLANGXX:-clang++}" "${flags[@]}" $(pkg-config --cflags "${libs[@]}") "$here/fuzz_$t.cc" "${sources[@]}" \
      $(pkg-config --libs "${libs[@]}") -o "$bin.new"
    mv "$bin.new" "$bin"
  fi
  [ "$limit" != build ] || continue
  if [[ "$limit" == *s ]]; then
    # a timed run builds on the corpus of the ones before
    corpus="$out/$t/corpus"; bound=(-max_total_time="${limit%s}"); what="${limit%s} s"
    mkdir -p "$corpus"
  else
    # a counted run starts from the seeds alone, so that its work does not grow
    corpus="$(mktemp -d "$out/$t/corpus-run.XXXXXX")"; bound=(-runs="$limit"); what="$limit inputs"
  fi
  echo "== fuzz_$t, $what"
  status=0
  (cd "$out/$t" && ./"fuzz_$t" "${bound[@]}" -max_len="$max_len" -timeout=30 -print_final_stats=1 \
    "$corpus" "$here/seeds-$t" 2>&1 | tail -n 12) || status=$?
  [[ "$limit" == *s ]] || rm -rf "$corpus"
  [ "$status" -eq 0 ] || exit "$status"
done
