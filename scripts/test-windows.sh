#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL, its tools and the unit tests with
# mingw-w64 and runs the suite under Wine (prefix kept inside the build tree).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

jobs=$(nproc 2>/dev/null || echo 2)
# The parity test compares tavinfo.exe with the native tavinfo.
if [ ! -x build/tavinfo ]; then
  cmake --preset default
  cmake --build --preset default -j"$jobs" --target tavinfo
fi
cmake --preset win32 -DTAV_NATIVE_TAVINFO="$PWD/build/tavinfo"
cmake --build --preset win32 -j"$jobs"
# Make the Wine prefix once before tests run in parallel.
export WINEPREFIX="$PWD/build-win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
ctest --preset win32 -j"$jobs"
