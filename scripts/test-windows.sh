#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL, its tools and the unit tests with
# mingw-w64 and runs the suite under Wine (prefix kept inside the build tree).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset win32
cmake --build --preset win32 -j"$jobs"
# Make the Wine prefix once before tests run in parallel.
export WINEPREFIX="$PWD/build-win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
ctest --preset win32 -j"$jobs"
