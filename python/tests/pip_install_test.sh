#!/usr/bin/env bash
# Installs the package offline into a new virtual environment (with the
# system's site packages, for Dask) the way a user would: pip builds the
# library with CMake as the package's build step and puts it beside the
# package. Then, with no environment variable, import tav, describe a file,
# python -m tav --help, --version and a file; nothing is left in the source.
#   pip_install_test.sh PYTHON3 PACKAGE_DIR SAMPLE
set -euo pipefail
python=$1 package=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
before=$(cd "$package" && find . -name __pycache__ -prune -o -print | sort)
"$python" -m venv --system-site-packages "$work/venv"
env -u TAV_LIBRARY TAV_BUILD_JOBS=4 "$work/venv/bin/pip" install --quiet --no-index \
  --no-build-isolation "$package" > "$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip install"; }
after=$(cd "$package" && find . -name __pycache__ -prune -o -print | sort)
[ "$before" = "$after" ] || fail "the install left files in the source: $(comm -13 <(echo "$before") <(echo "$after"))"
cd "$work"
py() { env -u TAV_LIBRARY -u PYTHONPATH "$work/venv/bin/python" "$@"; }
out=$(py -c '
import sys, tav, tav._batch
d = tav.describe(sys.argv[1])
reader = tav._batch.helper is not None and tav._batch.helper._name.startswith(sys.prefix)
print(tav.library_path.startswith(sys.prefix), reader, d.format, d.audio_format.samples_per_sec,
      tav.__version__)
' "$sample")
echo "installed package: $out"
case "$out" in "True True flac 44100 "[0-9]*.[0-9]*.[0-9]*) ;; *) fail "the installed package printed '$out'" ;; esac
out=$(py -m tav --help) || fail "python -m tav --help"
case "$out" in *"usage: python -m tav"*) ;; *) fail "python -m tav --help: $out" ;; esac
out=$(py -m tav --version) || fail "python -m tav --version"
case "$out" in "tav "[0-9]*) ;; *) fail "python -m tav --version: $out" ;; esac
out=$(py -m tav "$sample")
case "$out" in '{"path":'*'"ok":true,"format":"flac"'*) ;; *) fail "python -m tav: $out" ;; esac
echo "pip install test passed"
