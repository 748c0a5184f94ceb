#!/usr/bin/env bash
# The race: builds the bench preset and describes every bundled sample,
# copied to N files, through this library, the MediaInfo library and
# ffmpeg's probe in the same process, alternating file by file; prints the
# figures per family and overall and the thread-scaling table.
#   scripts/bench.sh [--copies N] [--rounds R] [--threads 1,2,4,8,16] [--plot]
#   --copies N   copies of each sample (default 20)
#   --rounds R   passes over the whole set (default 3)
#   --threads L  thread counts of the scaling table (default 1,2,4,8 and all cores)
#   --plot       also write docs/bench-ratios.svg and docs/bench-threads.svg
#                (with --large: docs/bench-large.svg)
#   --large      instead: the large files (made once by bench/make_large_files.sh
#                into ~/.cache/tav-bench, or $TAV_BENCH_CACHE), cold and warm
#                through the three tools (tav_large); the start-up of
#                `tavinfo FILE` against `mediainfo FILE` and `ffprobe FILE`;
#                tavinfo -j 1, 4 and all cores over 20,000 hard-linked files
# The Google Benchmark programs of the same preset: build-bench/bench/tav_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

args=()
plot=0
large=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --plot) plot=1 ;;
    --large) large=1 ;;
    --copies|--rounds|--threads) args+=("$1" "${2:?$1 needs a value}"); shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh --bench
cmake --preset bench >/dev/null

if [ "$large" -eq 1 ]; then
  cmake --build --preset bench -j"$(nproc 2>/dev/null || echo 2)" --target tav_large tavinfo
  cache=${TAV_BENCH_CACHE:-$HOME/.cache/tav-bench}
  bench/make_large_files.sh "$cache"
  echo "## Large files, cold (page cache dropped, checked with mincore) and warm"
  build-bench/bench/tav_large --json build-bench/large.json "$cache/files"
  echo
  echo "## Start to exit of one description"
  python3 bench/startup.py build-bench/tavinfo tests/data/flv/flv_h264_aac.flv
  echo
  echo "## tavinfo over 20,000 hard-linked files"
  bench/tavinfo_jobs.sh 20000 "$PWD/build-bench/tavinfo" "1 4 all"
  if [ "$plot" -eq 1 ]; then
    py=/usr/bin/python3
    [ -x "$py" ] || py=python3
    "$py" scripts/plot-large.py build-bench/large.json docs/bench-large.svg
  fi
  exit 0
fi
cmake --build --preset bench -j"$(nproc 2>/dev/null || echo 2)" --target tav_race

json="build-bench/race.json"
build-bench/bench/tav_race "${args[@]}" --json "$json" tests/data
if [ "$plot" -eq 1 ]; then
  # Debian's matplotlib belongs to the system's interpreter.
  py=/usr/bin/python3
  [ -x "$py" ] || py=python3
  "$py" scripts/plot-bench.py "$json" docs
fi
