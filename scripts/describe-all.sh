#!/usr/bin/env bash
# Describes every sample and every fuzz corpus input with a built tavinfo:
# by path, and through the stream open with no hint and with each format
# code as the hint.  The output (one JSON line per input and mode, sorted) is
# what a change that should not alter behaviour must leave byte-identical:
#
#   scripts/describe-all.sh build/tavinfo > before.txt
#   ... change, rebuild ...
#   scripts/describe-all.sh build/tavinfo > after.txt && cmp before.txt after.txt
#
# With --legacy (or TAV_DESCRIBE_LEGACY=1) each line loses what the stream and
# chapter lists added: the "streams" and "chapters" arrays and the file-level
# tags, counts and file size (properties 400-421).  The rest of the line is left
# byte for byte, so a tool from before the lists and one from after them can be
# compared:
#
#   scripts/describe-all.sh old/tavinfo > before.txt
#   scripts/describe-all.sh --legacy build/tavinfo > after.txt && cmp before.txt after.txt
set -euo pipefail
cd "$(dirname "$0")/.."
legacy=${TAV_DESCRIBE_LEGACY:-0}
if [[ ${1:-} == --legacy ]]; then
  legacy=1
  shift
fi
tool=${1:-build/tavinfo}
hints=(0 1 2 3 4 5 6 8 256 257 258 259 262 264 265 267 269 270 271 1025)

list=$(mktemp)
trap 'rm -f "$list"' EXIT
{ find tests/data -type f ! -name '*.sh' ! -name '*.md' ! -path '*/golden/*' ! -path '*/probe/*'
  find fuzz/corpus -type f; } | LC_ALL=C sort > "$list"

# Drops the keys of the lists from JSON lines on stdin.  Every string is
# consumed whole from its opening quote, so a key is only ever matched outside
# a string; the lists' entries are flat objects (no array inside).
legacy_filter() {
  python3 -c '
import re, sys
S = r"\"(?:[^\"\\]|\\.)*\""
tags = ("date|creation_time|location|track_number|track_total|disc_number|disc_total|"
        "album_artist|composer|comment|publisher|encoded_by|file_size|stream_count|chapter_count|"
        "40[0-9]|41[0-2]|42[01]")
drop = re.compile(
    r"(,\"(?:" + tags + r")\":(?:" + S + r"|[-+0-9.eE]+|null|true|false))"
    r"|(,\"(?:streams|chapters)\":\[(?:" + S + r"|[^\]\"])*\])"
    r"|" + S)
def keep(m):
    return "" if m.group(1) or m.group(2) else m.group(0)
out = sys.stdout
for line in sys.stdin:
    out.write(drop.sub(keep, line))
'
}

describe() {
  # $1: label; the rest: tavinfo options
  local label=$1; shift
  if [[ $legacy == 1 ]]; then
    xargs -d '\n' -n 2000 "$tool" --json --no-progress -j 8 "$@" < "$list" 2>/dev/null |
      legacy_filter | sed "s/^/$label /" || true
  else
    xargs -d '\n' -n 2000 "$tool" --json --no-progress -j 8 "$@" < "$list" 2>/dev/null |
      sed "s/^/$label /" || true
  fi
}

describe path --all
for h in "${hints[@]}"; do
  describe "hint$h" --stream --hint "$h"
done
