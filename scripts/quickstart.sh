#!/usr/bin/env bash
# Quick start on Debian 12: installs what is missing, builds the library and
# tavinfo (default preset), and describes every bundled sample file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default
cmake --build --preset default -j"$jobs"

mapfile -t samples < <(find tests/data -mindepth 2 -type f \
  ! -path 'tests/data/probe/*' ! -path 'tests/data/golden/*' | sort)
echo
echo "== tavinfo on ${#samples[@]} bundled samples =="
status=0
build/tavinfo "${samples[@]}" || status=$?
# Status 1 only says that some sample was not recognised (its line names it).
if [ "$status" -gt 1 ]; then
  echo "tavinfo failed with status $status" >&2
  exit "$status"
fi
