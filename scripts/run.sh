#!/usr/bin/env bash
# `make run`: the local back end (unless this checkout's already answers), the
# front end for administrators in an ordinary browser, and the desktop app.
# Closing the app stops what was started for it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"

# The web view keeps its data (the saved sign-in among it) under .local/.
export XDG_DATA_HOME="$PWD/.local/data" XDG_CACHE_HOME="$PWD/.local/cache"
exec node scripts/backend.mjs --data .local/backend --port 54321 --web web/dist 4173 \
  --run "$BUILD/host/orvane-dezi"
