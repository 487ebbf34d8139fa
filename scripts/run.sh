#!/usr/bin/env bash
# `make run`: the local back end (unless one already answers), the front end for
# administrators in an ordinary browser, and the desktop app. Closing the app
# stops what was started for it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"

node scripts/serve-web.mjs web/dist 4173 &
web_pid=$!
trap 'kill "$web_pid" 2>/dev/null || true' EXIT

# The web view keeps its data (the saved sign-in among it) under .local/.
export XDG_DATA_HOME="$PWD/.local/data" XDG_CACHE_HOME="$PWD/.local/cache"
node scripts/backend.mjs --data .local/backend --port 54321 --run "$BUILD/host/orvane-dezi"
