#!/usr/bin/env bash
# Installs what the build and the test suite need on Debian 12, skipping what
# is already there.  Usage: scripts/install-deps.sh [--windows] [--bench]
#   --windows  also the 32-bit Windows cross tool chain and Wine.
#   --bench    also the peers of the race (MediaInfo and ffmpeg's libraries)
#              and matplotlib for its charts.
set -euo pipefail

want_windows=0
want_bench=0
for arg in "$@"; do
  case "$arg" in
    --windows) want_windows=1 ;;
    --bench) want_bench=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
need() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || missing+=("$1"); }

for pkg in build-essential cmake pkg-config zlib1g-dev libgtest-dev libgmock-dev googletest \
           libbenchmark-dev clang libclang-rt-14-dev binutils libmediainfo0v5 libcli11-dev python3 \
           dpkg-dev lintian file valgrind time \
           libcurl4-gnutls-dev ca-certificates nginx-light openssl libsqlite3-dev sqlite3; do
  need "$pkg"
done
# The Python package's tests: a virtual environment with pip, and Dask; the
# JSON Schema check of tavinfo's output.
for pkg in python3-venv python3-pip python3-setuptools python3-distributed python3-jsonschema \
           python3-pandas; do
  need "$pkg"
done

if [ "$want_bench" -eq 1 ]; then
  for pkg in libmediainfo-dev libavformat-dev python3-matplotlib; do need "$pkg"; done
fi

if [ "$want_windows" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    apt_updated=0
  fi
  for pkg in mingw-w64 g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386; do need "$pkg"; done
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
