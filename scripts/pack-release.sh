#!/usr/bin/env bash
# Packs a folder of application files into one self-installing Linux setup:
# scripts/release-setup.sh with the version, the payload's offset and its
# SHA-256 filled in, followed by the folder as a gzip'd tar.
#
#   bash scripts/pack-release.sh FOLDER VERSION OUTPUT
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 FOLDER VERSION OUTPUT" >&2; exit 2; }
files=$1 version=$2 output=$3
template="$(dirname "$0")/release-setup.sh"

payload=$(mktemp)
trap 'rm -f "$payload"' EXIT
tar -czf "$payload" -C "$files" --owner=0 --group=0 --numeric-owner .

# The offset field has a fixed width, so the header's length does not depend on it.
sha=$(sha256sum "$payload" | cut -d' ' -f1)
header() {
  sed -e "s/@VERSION@/$version/g" -e "s/@SHA256@/$sha/" -e "s/@OFFSET@/$(printf '%-12s' "$1")/" "$template"
}
offset=$(header 0 | wc -c)
{
  header "$offset"
  cat "$payload"
} >"$output"
chmod 755 "$output"
