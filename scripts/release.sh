#!/usr/bin/env bash
# A signed Linux setup of the application, what an administrator publishes in
# the updates tab: one self-installing file (scripts/release-setup.sh followed
# by the executable and its icon) and its minisign signature beside it,
#   build-release/Orvane-Duvo_<version>_x64-setup.exe
#   build-release/Orvane-Duvo_<version>_x64-setup.exe.sig
# The version, the back end and the updater's public key come from the
# build-time configuration (config/orvane.conf, overridden by the environment:
# `make release VERSION=1.2.3`). The signing key is UPDATER_KEY_FILE, by
# default the local demo key; it must be the secret half of UPDATER_PUBKEY.
# RELEASE_DIR moves the build and its output elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

node scripts/config.mjs ensure
config=$(node scripts/config.mjs json)
setting() { node -e 'process.stdout.write(JSON.parse(process.argv[1])[process.argv[2]])' "$config" "$1"; }
# Every step below resolves the configuration again: give them all the same.
VERSION=$(setting VERSION)
BACKEND_URL=$(setting BACKEND_URL)
PUBLIC_ACCESS_KEY=$(setting PUBLIC_ACCESS_KEY)
UPDATER_PUBKEY=$(setting UPDATER_PUBKEY)
export VERSION BACKEND_URL PUBLIC_ACCESS_KEY UPDATER_PUBKEY
KEY_FILE=${UPDATER_KEY_FILE:-.local/updater.key.json}

OUT=$(realpath -m "${RELEASE_DIR:-build-release}")
NAME="Orvane-Duvo_${VERSION}_x64-setup.exe"
echo "release $VERSION for $BACKEND_URL"

(cd web && npx vite build --logLevel warn --outDir "$OUT/web-dist" --emptyOutDir)
cmake -S . -B "$OUT/build" -DCMAKE_BUILD_TYPE=Release -DORVANE_AUTOMATION=OFF -DORVANE_BENCH=OFF \
  -DORVANE_WEB_DIST="$OUT/web-dist" >/dev/null
cmake --build "$OUT/build" -j "${JOBS:-$(nproc)}" --target orvane-dezi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
install -m 755 "$OUT/build/host/orvane-dezi" "$work/files/orvane-dezi"
strip "$work/files/orvane-dezi"
install -m 644 host/resources/icons/icon-256.png "$work/files/orvane-dezi.png"
bash scripts/pack-release.sh "$work/files" "$VERSION" "$work/$NAME"

node scripts/sign-release.mjs "$work/$NAME" --key "$KEY_FILE" --pubkey "$UPDATER_PUBKEY" >/dev/null
mv "$work/$NAME" "$work/$NAME.sig" "$OUT/"
echo "$OUT/$NAME"
echo "$OUT/$NAME.sig"
