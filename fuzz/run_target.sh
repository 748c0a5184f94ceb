#!/usr/bin/env bash
# Runs one family's fuzz target over its corpus and its seeds.
#   run_target.sh FUZZER FAMILY SOURCE_DIR WORK MODE ARG
# MODE replay: every input of fuzz/corpus/FAMILY once.
# MODE smoke:  ARG seconds from seed 1 over the corpus and the seeds.
# MODE long:   ARG seconds from a random seed; new coverage is merged,
#              minimised, into fuzz/corpus/FAMILY.
# The seeds are the family's samples from tests/data, each behind the bytes
# the target reads first (zero: the first format code, truthful source).
set -u
fuzzer=$1 family=$2 src=$3 work=$4 mode=$5 arg=${6:-0}
corpus=$src/fuzz/corpus/$family
dict=$src/fuzz/dict/$family.dict
line=$(grep "^$family|" "$src/fuzz/families.txt") || { echo "no family $family" >&2; exit 2; }
globs=${line##*|}
prefix='\0'
[ "$family" = source ] && prefix='\0\0\0\0'

rm -rf "$work" && mkdir -p "$work/seeds" "$work/new" "$work/artifacts" "$corpus" || exit 2
n=0
(cd "$src/tests/data" && for f in $globs; do [ -f "$f" ] && echo "$f"; done) | sort -u |
  while read -r f; do
    { printf "$prefix"; cat "$src/tests/data/$f"; } >"$work/seeds/$(echo "$f" | tr / _)"
  done
# Inputs up to 64 KiB: the headers of every family, and a corpus that stays
# small.
max_len=65536
common=(-timeout=20 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" -dict="$dict"
        -print_final_stats=1)
case $mode in
  replay)
    files=("$corpus"/*)
    [ -e "${files[0]}" ] || { echo "$family: empty corpus"; exit 0; }
    exec "$fuzzer" "${common[@]}" -runs=0 "${files[@]}" ;;
  smoke)
    exec "$fuzzer" "${common[@]}" -seed=1 -max_total_time="$arg" -max_len="$max_len" \
      "$work/new" "$corpus" "$work/seeds" ;;
  long)
    "$fuzzer" "${common[@]}" -max_total_time="$arg" -max_len="$max_len" \
      "$work/new" "$corpus" "$work/seeds" >"$work/log" 2>&1
    status=$?
    # Keep what adds coverage, minimised, next to what was there.
    "$fuzzer" -merge=1 -rss_limit_mb=2048 "$corpus" "$work/new" >>"$work/log" 2>&1
    exit $status ;;
esac
echo "unknown mode $mode" >&2
exit 2
