#!/usr/bin/env bash
# How tavinfo scales with -j: describes COPIES copies of the bundled samples
# (hard links in a temporary folder, so every file is a real open) with 1, 2,
# 4, 8 ... threads and prints files per second for each.
#   bench/tavinfo_jobs.sh [COPIES] [TAVINFO] [JOBS]
# defaults: 4000, build/tavinfo, "1 2 4 8 16"; "all" in JOBS is every core.
# The page cache is warm after the first run, so this measures the describing,
# not the disk.  Take the figures on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
copies=${1:-4000}
tool=${2:-$PWD/build/tavinfo}
job_list=${3:-1 2 4 8 16}
[ -x "$tool" ] || { echo "build tavinfo first (cmake --preset default && cmake --build --preset default)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t samples < <(cd tests/data && "$tool" --csv --fields ok,path . 2>/dev/null | tr -d '\r' |
                       awk -F, 'NR > 1 && $1 == "true" { print substr($0, 6) }')
[ "${#samples[@]}" -gt 0 ] || { echo "no sample was described" >&2; exit 1; }
for ((i = 0; i < copies; i++)); do
  s=${samples[$((i % ${#samples[@]}))]}
  name=$work/$(printf 'f%05d' "$i")_${s##*/}
  ln "tests/data/$s" "$name" 2>/dev/null || cp "tests/data/$s" "$name"
done
"$tool" --json -j 1 "$work" > /dev/null 2>&1 || true   # warm the page cache

cores=$(nproc)
printf '%d files, %d cores\n%6s %10s %10s %8s\n' "$copies" "$cores" jobs seconds files/s speedup
base=""
for jobs in $job_list; do
  [ "$jobs" = all ] && jobs=$cores
  [ "$jobs" -le $((cores * 2)) ] || break
  best=""
  for run in 1 2 3; do
    start=$EPOCHREALTIME
    "$tool" --json -j "$jobs" "$work" > /dev/null 2>&1 || true
    t=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
    best=$(awk -v t="$t" -v best="${best:-$t}" 'BEGIN { print (t < best ? t : best) }')
  done
  [ -n "$base" ] || base=$best
  awk -v j="$jobs" -v t="$best" -v n="$copies" -v b="$base" \
      'BEGIN { printf "%6d %10.3f %10.0f %7.2fx\n", j, t, n / t, b / t }'
done
