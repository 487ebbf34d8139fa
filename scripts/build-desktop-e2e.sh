#!/usr/bin/env bash
# The dedicated test build for the desktop tests that need the local back end:
# front end and host configured with BACKEND_URL=http://127.0.0.1:54391 (or the
# port in ORVANE_E2E_PORT, for two checkouts testing side by side), so the
# page's policy and the updater's endpoint admit the test back end started on
# that port. Output: build-desktop-e2e/host/orvane-dezi-automation.
set -euo pipefail
cd "$(dirname "$0")/.."
export BACKEND_URL=http://127.0.0.1:${ORVANE_E2E_PORT:-54391}
OUT=build-desktop-e2e
node scripts/config.mjs ensure
(cd web && npx vite build --logLevel warn --outDir "../$OUT/web-dist" --emptyOutDir)
cmake -S . -B "$OUT" -DCMAKE_BUILD_TYPE=Release -DORVANE_AUTOMATION=ON -DORVANE_BENCH=OFF \
  -DORVANE_WEB_DIST="$PWD/$OUT/web-dist" >/dev/null
cmake --build "$OUT" -j "$(nproc)" --target orvane-dezi-automation
