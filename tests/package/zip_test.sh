#!/usr/bin/env bash
# Builds the Windows SDK archive with CPack and uses it as a Windows host
# would: a C program compiled against the archive's header and mingw import
# library runs under the emulator with the archive's DLL beside it; the module
# definition lists exactly the six entry points.
#   zip_test.sh BUILD_DIR CC SAMPLE EMULATOR...
set -euo pipefail
build=$1 cc=$2 sample=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$work/cpack" >/dev/null)
zip=$(ls "$work"/cpack/tav-*-win32.zip)
mkdir "$work/sdk"
(cd "$work/sdk" && cmake -E tar xf "$zip")
for f in bin/tav.dll bin/tavinfo.exe lib/libtav.dll.a lib/tav.lib lib/tav.def include/tav/tav.h include/tav/tav_util.h \
         include/tav/version.h share/doc/tav/README.md share/doc/tav/LICENSE; do
  [ -e "$work/sdk/$f" ] || fail "not in the archive: $f"
done
echo "archive: $(cd "$work/sdk" && find . -type f | sort | tr '\n' ' ')"

names=$(awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}' "$work/sdk/lib/tav.def" | sort | tr '\n' ' ')
[ "$names" = "TAV_Close TAV_GetFileInfo TAV_GetInfo TAV_GetProperty TAV_OpenFile TAV_OpenStream " ] ||
  fail "tav.def lists: $names"
# The import library for the usual toolchain names the same DLL and entry points.
imports=$(nm "$work/sdk/lib/tav.lib" 2>/dev/null | awk '$2 == "I" && $3 ~ /^__imp__TAV_/ {print $3}' | sort | tr '\n' ' ')
[ "$imports" = "__imp__TAV_Close __imp__TAV_GetFileInfo __imp__TAV_GetInfo __imp__TAV_GetProperty __imp__TAV_OpenFile __imp__TAV_OpenStream " ] ||
  fail "tav.lib imports: $imports"

mkdir "$work/host"
"$cc" -o "$work/host/consumer.exe" "$here/consumer/consumer.c" -I"$work/sdk/include" \
      "$work/sdk/lib/libtav.dll.a"
cp "$work/sdk/bin/tav.dll" "$work/host/"
out=$("$@" "$work/host/consumer.exe" "$sample" | tr -d '\r')
echo "consumer: $out"
[[ "$out" =~ ^tav\ [0-9.]+\ format\ 271\ rate\ 44100\ channels\ 2 ]] || fail "consumer printed '$out'"
echo "zip test passed"
