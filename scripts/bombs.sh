#!/usr/bin/env bash
# Benchmark, not a test: peak RSS and wall time of tavinfo (both open paths)
# on every hostile-numbers file (a sample with one count or size patched to
# its largest value), next to the same for the unpatched sample.  Uses the
# default build (built when missing).
#   scripts/bombs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/tavinfo ] || [ ! -x build/tests/tav_write_bombs ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j8 --target tavinfo tav_write_bombs >/dev/null
fi
dir=build/bombs
rm -rf "$dir" && mkdir -p "$dir"
measure() {  # prints "peak_kB seconds"
  /usr/bin/time -f '%M %e' -o "$dir/.time" build/tavinfo "$@" >/dev/null 2>&1 || true
  tail -n 1 "$dir/.time"
}
printf '%-28s %-7s %10s %8s %14s %10s\n' bomb mode "rss_kB" "s" "sample_rss_kB" "sample_s"
max_rss=0 max_s=0
while read -r bomb sample; do
  for mode in path stream; do
    args=()
    [ "$mode" = stream ] && args=(--stream)
    read -r rss s < <(measure "${args[@]}" "$bomb")
    read -r base_rss base_s < <(measure "${args[@]}" "tests/data/$sample")
    printf '%-28s %-7s %10s %8s %14s %10s\n' "$(basename "$bomb")" "$mode" "$rss" "$s" "$base_rss" "$base_s"
    [ "$rss" -gt "$max_rss" ] && max_rss=$rss
    max_s=$(awk -v a="$max_s" -v b="$s" 'BEGIN { print (b > a) ? b : a }')
  done
done < <(build/tests/tav_write_bombs "$dir")
echo "bombs: peak RSS at most ${max_rss} kB, time at most ${max_s} s per tavinfo process"
