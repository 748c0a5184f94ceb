#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed library
# (soname, link, exactly the six exports) and builds a program outside the
# tree twice, through the CMake package and through pkg-config, then runs both
# on a sample file.
#   install_test.sh BUILD_DIR SAMPLE EXPECTED_OUTPUT_REGEX
set -euo pipefail
build=$1 sample=$2 expected=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/libtav.so.1.0.0 include/tav/tav.h include/tav/tav_util.h include/tav/version.h bin/tavinfo \
         lib/cmake/tav/tavConfig.cmake lib/cmake/tav/tavConfigVersion.cmake \
         lib/pkgconfig/tav.pc share/doc/tav/README.md share/doc/tav/LICENSE; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$prefix/lib/libtav.so.1")" = libtav.so.1.0.0 ] || fail "libtav.so.1 link"
[ "$(readlink "$prefix/lib/libtav.so")" = libtav.so.1 ] || fail "libtav.so link"
soname=$(objdump -p "$prefix/lib/libtav.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libtav.so.1 ] || fail "soname is '$soname'"
exports=$(nm -D --defined-only "$prefix/lib/libtav.so.1.0.0" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
[ "$exports" = "TAV_Close TAV_GetFileInfo TAV_GetInfo TAV_GetProperty TAV_OpenFile TAV_OpenStream " ] ||
  fail "exports are: $exports"
if [ -d "$here/../../docs" ] && [ -e "$here/../../docs/tavinfo.1" ]; then
  [ -e "$prefix/share/man/man1/tavinfo.1.gz" ] || fail "manual page not installed"
fi

# Through find_package(tav) and tav::tav.
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
out=$("$work/cmake-build/consumer" "$sample")
echo "cmake consumer: $out"
[[ "$out" =~ $expected ]] || fail "cmake consumer printed '$out'"

# Through pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion tav)" = "$(sed -n 's/^#define TAV_VERSION_STRING "\(.*\)"$/\1/p' \
      "$prefix/include/tav/version.h")" ] || fail "pkg-config version differs from the header"
# shellcheck disable=SC2046
cc -o "$work/pc-consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs tav) \
   -Wl,-rpath,"$prefix/lib"
out=$("$work/pc-consumer" "$sample")
echo "pkg-config consumer: $out"
[[ "$out" =~ $expected ]] || fail "pkg-config consumer printed '$out'"
echo "install test passed"
