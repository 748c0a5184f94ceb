#!/usr/bin/env bash
# tavinfo --catalog: the first scan and an unchanged re-scan of a tree of
# ENTRIES hard links to the bundled samples (in 100 folders), files per second
# of each and their ratio.  The re-scan opens no media file: it costs the
# walk, one stat and one catalogue lookup per entry.
#   bench/catalog_bench.sh [ENTRIES] [TAVINFO]      defaults: 100000, build/tavinfo
# The page cache is warm (the tree is walked once before the first scan), so
# this measures the describing and the catalogue, not the disk.
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
tool=${2:-$PWD/build/tavinfo}
[ -x "$tool" ] || { echo "build tavinfo first (cmake --preset default && cmake --build --preset default)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t samples < <(cd tests/data && "$tool" --csv --fields ok,path . 2>/dev/null | tr -d '\r' |
                       awk -F, 'NR > 1 && $1 == "true" { print substr($0, 6) }')
[ "${#samples[@]}" -gt 0 ] || { echo "no sample was described" >&2; exit 1; }
# The links are made by Python: a process per link would take minutes.
printf '%s\n' "${samples[@]}" | python3 -c '
import os, sys
entries, folders, tree = int(sys.argv[1]), 100, sys.argv[2]
samples = sys.stdin.read().split("\n")[:-1]
for f in range(folders):
    os.makedirs(os.path.join(tree, "d%03d" % f))
for i in range(entries):
    s = samples[i % len(samples)]
    name = os.path.join(tree, "d%03d" % (i % folders), "f%06d_%s" % (i, os.path.basename(s)))
    try:
        os.link(os.path.join("tests/data", s), name)
    except OSError:
        import shutil
        shutil.copyfile(os.path.join("tests/data", s), name)
' "$entries" "$work/tree"
"$tool" --json "$work/tree" > /dev/null 2>&1 || true   # warm the page cache

timed() {  # seconds of one run
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2> "$work/err" || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
first=$(timed "$tool" --catalog "$work/lib.sqlite" "$work/tree")
summary_first=$(tail -1 "$work/err")
best=""
for run in 1 2 3; do
  t=$(timed "$tool" --catalog "$work/lib.sqlite" "$work/tree")
  best=$(awk -v t="$t" -v best="${best:-$t}" 'BEGIN { print (t < best ? t : best) }')
done
summary_again=$(tail -1 "$work/err")
size=$(stat -c %s "$work/lib.sqlite")
printf '%d entries, %d cores, catalogue %.1f MB\n' "$entries" "$(nproc)" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')"
printf '%-22s %10s %10s\n' run seconds files/s
awk -v n="$entries" -v a="$first" -v b="$best" 'BEGIN {
  printf "%-22s %10.3f %10.0f\n", "first scan", a, n / a
  printf "%-22s %10.3f %10.0f\n", "unchanged re-scan", b, n / b
  printf "re-scan %.1fx the first scan\n", a / b }'
echo "first:   $summary_first"
echo "re-scan: $summary_again"
