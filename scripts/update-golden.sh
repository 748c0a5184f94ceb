#!/usr/bin/env bash
# Writes the expected `tavinfo --json` output (properties by name) of bundled
# samples into tests/data/golden/<family>/<sample>.json, which CTest compares
# on every run.
#   scripts/update-golden.sh audio/flac_44k_stereo.flac ...   add or refresh these
#   scripts/update-golden.sh                                   refresh every golden file
# Uses build/tavinfo (configure and build the default preset first).  Review
# each change by hand (git diff) and cross-check new values with ffprobe.
set -euo pipefail
cd "$(dirname "$0")/.."
tool="$PWD/build/tavinfo"
[ -x "$tool" ] || { echo "build tavinfo first: cmake --preset default && cmake --build build" >&2; exit 2; }

samples=("$@")
if [ "${#samples[@]}" -eq 0 ]; then
  while IFS= read -r g; do samples+=("${g%.json}"); done \
    < <(cd tests/data/golden && find . -name '*.json' | sed 's|^\./||' | sort)
fi

cd tests/data
for sample in "${samples[@]}"; do
  [ -f "$sample" ] || { echo "no such sample: tests/data/$sample" >&2; exit 2; }
  mkdir -p "golden/$(dirname "$sample")"
  "$tool" --json "$sample" > "golden/$sample.json" || true
  echo "golden/$sample.json"
done
