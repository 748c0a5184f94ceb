#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three
# times: the normal build (default preset), the sanitizer build (asan preset:
# clang with AddressSanitizer and UndefinedBehaviorSanitizer, including the
# fuzz corpus replay and a short seeded run of every fuzz target) and the
# thread sanitizer build (tsan preset, with the sixteen-thread stress), then
# the Windows suite under Wine.  Exits nonzero when
# any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
failed=()

run_suite() {
  local preset=$1
  echo "== ${preset} suite =="
  if cmake --preset "$preset" &&
     cmake --build --preset "$preset" -j"$jobs" &&
     ctest --preset "$preset" -j"$jobs"; then
    echo "== ${preset} suite passed =="
  else
    failed+=("$preset")
  fi
}

run_suite default
run_suite asan
run_suite tsan

# ---- Windows suite -----------------------------------------------------------
# The 32-bit Windows DLL, its tools and the unit tests, cross-built with
# mingw-w64 and run under Wine; the parity test compares tavinfo.exe with the
# native tavinfo of the default build.
echo "== win32 suite =="
if scripts/test-windows.sh; then
  echo "== win32 suite passed =="
else
  failed+=("win32")
fi
# ------------------------------------------------------------------------------

if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all suites passed"
