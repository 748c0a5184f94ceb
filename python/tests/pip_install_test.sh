#!/usr/bin/env bash
# Installs the package offline into a new virtual environment (with the
# system's site packages, for Dask) the way a user would, bundling the
# library beside it, and describes a file through the installed copy.
#   pip_install_test.sh PYTHON3 PACKAGE_DIR LIBTAV SAMPLE
set -euo pipefail
python=$1 package=$2 libtav=$3 sample=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Build from a copy: setuptools writes build/ and egg-info beside the sources.
cp -r "$package" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
cp "$(readlink -f "$libtav")" "$work/src/tav/libtav.so.1"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/src"
cd "$work"
out=$(env -u TAV_LIBRARY "$work/venv/bin/python" -c '
import sys, tav
d = tav.describe(sys.argv[1])
print(tav.library_path.startswith(sys.prefix), d.format, d.audio_format.samples_per_sec)
' "$sample")
echo "installed package: $out"
[ "$out" = "True flac 44100" ] || { echo "FAIL: the installed package printed '$out'" >&2; exit 1; }
out=$("$work/venv/bin/python" -m tav "$sample")
case "$out" in '{"path":'*'"ok":true,"format":"flac"'*) ;; *) echo "FAIL: python -m tav: $out" >&2; exit 1 ;; esac
echo "pip install test passed"
