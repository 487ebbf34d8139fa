#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to what the build, the tests and `make run`
# need. Idempotent: installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates curl
  nodejs npm
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev webkit2gtk-driver xvfb xauth x11-utils xdotool
  xdg-utils
  libbrotli-dev libsodium-dev nlohmann-json3-dev libmagic-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpq-dev postgresql postgresql-contrib postgresql-15-pgtap libtap-parser-sourcehandler-pgtap-perl
  libboost-dev libcpp-httplib-dev libssl-dev
  chromium fonts-dejavu-core imagemagick ffmpeg wrk openssl
  clang libclang-rt-dev clang-format minisign
  # the web view plays video through GStreamer: MP4 with H.264 and AAC, and WebM
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# node and npm may come from outside Debian (a newer build); only install when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
clean=()
for p in "${missing[@]}"; do [ -n "$p" ] && clean+=("$p"); done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another installation may hold the package lock for a while: wait for it.
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600 -qq)
if [ ${#clean[@]} -gt 0 ]; then
  echo "instalando: ${clean[*]}"
  "${APT[@]}" update
  "${APT[@]}" install -y --no-install-recommends "${clean[@]}"
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
node scripts/config.mjs ensure
