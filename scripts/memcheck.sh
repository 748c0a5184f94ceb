#!/usr/bin/env bash
# Runs tavinfo under valgrind's memcheck on every sample under tests/data,
# through both open paths (by path and --stream): any memory error or definite
# leak fails.  Uses the default build (built when missing).
#   scripts/memcheck.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
if [ ! -x build/tavinfo ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j8 --target tavinfo >/dev/null
fi
logs=build/memcheck
rm -rf "$logs" && mkdir -p "$logs"
export LOGS=$PWD/$logs TOOL=$PWD/build/tavinfo
one() {
  local file=$1 mode=$2 args=()
  [ "$mode" = stream ] && args=(--stream)
  local log=$LOGS/$(echo "$file.$mode" | tr '/ ' '__').log
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --log-file="$log" "$TOOL" "${args[@]}" "$file" >/dev/null 2>&1
  if [ $? -eq 99 ]; then echo "FAIL $mode $file (see $log)"; else echo "ok $mode $file"; fi
}
export -f one
find tests/data -mindepth 2 -type f -not -path 'tests/data/golden/*' -not -path 'tests/data/probe/*' |
  sort | while read -r f; do printf '%s\0path\0%s\0stream\0' "$f" "$f"; done |
  xargs -0 -n 2 -P "$jobs" bash -c 'one "$0" "$1"' >"$logs/summary"
runs=$(wc -l <"$logs/summary")
failed=$(grep -c '^FAIL' "$logs/summary" || true)
grep '^FAIL' "$logs/summary" || true
echo "memcheck: $runs runs of tavinfo, $failed with errors or definite leaks"
[ "$failed" -eq 0 ]
