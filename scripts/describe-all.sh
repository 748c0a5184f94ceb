#!/usr/bin/env bash
# Describes every sample and every fuzz corpus input with a built tavinfo:
# by path, and through the stream open with no hint and with each format
# code as the hint.  The output (one JSON line per input and mode, sorted) is
# what a change that should not alter behaviour must leave byte-identical:
#
#   scripts/describe-all.sh build/tavinfo > before.txt
#   ... change, rebuild ...
#   scripts/describe-all.sh build/tavinfo > after.txt && cmp before.txt after.txt
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/tavinfo}
hints=(0 1 2 3 4 5 6 8 256 257 258 259 262 264 265 267 269 270 271 1025)

list=$(mktemp)
trap 'rm -f "$list"' EXIT
{ find tests/data -type f ! -name '*.sh' ! -name '*.md' ! -path '*/golden/*' ! -path '*/probe/*'
  find fuzz/corpus -type f; } | LC_ALL=C sort > "$list"

describe() {
  # $1: label; the rest: tavinfo options
  local label=$1; shift
  xargs -d '\n' -n 2000 "$tool" --json --no-progress -j 8 "$@" < "$list" 2>/dev/null |
    sed "s/^/$label /" || true
}

describe path --all
for h in "${hints[@]}"; do
  describe "hint$h" --stream --hint "$h"
done
