#!/usr/bin/env bash
# Fuzzes every family's target for SECONDS each (default 600), JOBS targets at
# a time (default 4), at low priority, and merges the new coverage, minimised
# and cut to 4 KiB inputs, into fuzz/corpus/<family>/.  Figures per target go to build-fuzz/fuzz-runs/
# and a summary line per target to stdout.  Findings (crashes, leaks,
# timeouts) are left in build-fuzz/fuzz-runs/<family>/artifacts/.
#   scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${2:-4}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8 >/dev/null
runs=$PWD/build-fuzz/fuzz-runs
mkdir -p "$runs"
families=$(grep -E '^[a-z0-9_]+\|' fuzz/families.txt | cut -d'|' -f1)
printf '%s\n' $families |
  xargs -P "$jobs" -I{} nice -n 10 bash fuzz/run_target.sh "$PWD/build-fuzz/fuzz/tav_fuzz_{}" {} \
    "$PWD" "$runs/{}" long "$seconds" || true
# Keep the corpus small: each family's inputs, merged again with inputs cut
# to 4 KiB, keep what still adds coverage (a few hundred small files).
for f in $families; do
  [ -d "fuzz/corpus/$f" ] || continue
  rm -rf "$runs/$f/compact" && mkdir -p "$runs/$f/compact"
  nice -n 10 "build-fuzz/fuzz/tav_fuzz_$f" -merge=1 -max_len=4096 -rss_limit_mb=2048 \
    "$runs/$f/compact" "fuzz/corpus/$f" >>"$runs/$f/log" 2>&1 &&
    rm -rf "fuzz/corpus/$f" && mv "$runs/$f/compact" "fuzz/corpus/$f"
done
status=0
for f in $families; do
  log=$runs/$f/log
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | head -1)
  # Edges of the corpus as kept: the last merge's count.
  cov=$(grep -o '[0-9]* new coverage edges' "$log" | tail -1 | grep -o '^[0-9]*')
  found=$(ls "$runs/$f/artifacts" 2>/dev/null | wc -l)
  size=$(ls "fuzz/corpus/$f" | wc -l)
  echo "$f: ${execs:-0} runs, coverage ${cov:-0} edges, corpus $size files, $found findings"
  [ "$found" -eq 0 ] || status=1
done
exit $status
