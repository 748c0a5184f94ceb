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
# Some samples are refused on purpose: tests/data/nonmedia/ holds files that
# are not media, tests/data/other/ formats the library has no parser for, and
# a few others (an AU file written byte-reversed, a bare H.264 stream) are
# refused by design. Their expected outputs (tests/data/golden/) say so: those
# "not recognised" lines are the expected ones, and any other is worth a look.
status=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
build/tavinfo "${samples[@]}" 2> >(tee "$errors" >&2) || status=$?
wait
if [ "$status" -gt 1 ]; then
  echo "tavinfo failed with status $status" >&2
  exit "$status"
fi
mapfile -t expected < <(grep -l '"ok":false' -r tests/data/golden --include='*.json' |
                        sed 's|^tests/data/golden/||; s|\.json$||' | sort)
refused=$(sed -n 's|^tavinfo: tests/data/\(.*\): not recognised as a media file$|\1|p' "$errors" | sort)
unexpected=$(comm -23 <(echo "$refused") <(printf '%s\n' "${expected[@]}") | sed '/^$/d')
echo
echo "== $(echo "$refused" | sed '/^$/d' | wc -l) refusals above, all expected: samples that are"
echo "   not media or have no parser of their own, as their expected outputs in"
echo "   tests/data/golden/ say =="
if [ -n "$unexpected" ]; then
  echo "== refused unexpectedly: ==" >&2
  echo "$unexpected" >&2
  exit 1
fi
