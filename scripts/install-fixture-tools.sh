#!/usr/bin/env bash
# Installs the Debian tools that tests/data/make_fixtures.sh uses to make the
# real media fixtures, skipping what is already there. Only needed to
# regenerate the fixtures; the committed files serve the build and the tests.
# Usage: scripts/install-fixture-tools.sh
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
need() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || missing+=("$1"); }

for pkg in ffmpeg sox libsox-fmt-all lame flac mkvtoolnix vorbis-tools opus-tools wavpack musepack-tools jq gcc libc6-dev; do
  need "$pkg"
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "fixture tools already installed"
fi
