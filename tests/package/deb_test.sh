#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks them: the file list of each
# against the table below, the dependencies, and lintian (no errors).
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
version=$(sed -n 's/^#define TAV_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/tav/version.h")

# package | files (directories left out), in dpkg-deb's order after sorting
expect_libtav1="./usr/lib/libtav.so.1
./usr/lib/libtav.so.1.0.0
./usr/share/doc/libtav1/changelog.Debian.gz
./usr/share/doc/libtav1/copyright"
expect_libtav_dev="./usr/include/tav/tav.h
./usr/include/tav/tav_util.h
./usr/include/tav/version.h
./usr/lib/cmake/tav/tavConfig.cmake
./usr/lib/cmake/tav/tavConfigVersion.cmake
./usr/lib/cmake/tav/tavTargets-BUILDTYPE.cmake
./usr/lib/cmake/tav/tavTargets.cmake
./usr/lib/libtav.so
./usr/lib/pkgconfig/tav.pc
./usr/share/doc/libtav-dev/changelog.Debian.gz
./usr/share/doc/libtav-dev/copyright
./usr/share/doc/tav/LICENSE
./usr/share/doc/tav/README.md"
expect_tavinfo="./usr/bin/tavinfo
./usr/share/doc/tavinfo/changelog.Debian.gz
./usr/share/doc/tavinfo/copyright
./usr/share/doc/tavinfo/tavinfo-output.md
./usr/share/doc/tavinfo/tavinfo.schema.json"
if [ -e "$(dirname "$0")/../../docs/tavinfo.1" ]; then
  expect_tavinfo="./usr/bin/tavinfo
./usr/share/doc/tavinfo/changelog.Debian.gz
./usr/share/doc/tavinfo/copyright
./usr/share/doc/tavinfo/tavinfo-output.md
./usr/share/doc/tavinfo/tavinfo.schema.json
./usr/share/man/man1/tavinfo.1.gz"
fi

check() {
  local package=$1 expected=$2
  local deb
  deb=$(ls "$work"/${package}_"$version"-1_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "no package $package"
  local files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' |
          sed 's/tavTargets-[a-z]*\.cmake/tavTargets-BUILDTYPE.cmake/' | sort)
  [ "$files" = "$expected" ] || fail "$package holds:
$files
expected:
$expected"
  echo "$package: $(echo "$files" | wc -l) files as expected"
}
check libtav1 "$expect_libtav1"
check libtav-dev "$expect_libtav_dev"
check tavinfo "$expect_tavinfo"

dev_depends=$(dpkg-deb -f "$work"/libtav-dev_*.deb Depends)
[ "$dev_depends" = "libtav1 (= $version-1)" ] || fail "libtav-dev depends on '$dev_depends'"
dpkg-deb -f "$work"/libtav1_*.deb Depends | grep -q 'libc6' || fail "libtav1 lacks computed Depends"
dpkg-deb -f "$work"/tavinfo_*.deb Suggests | grep -q 'libmediainfo0v5' || fail "tavinfo suggests"

# lintian: errors fail the test; the warnings left are listed in the README.
lintian_out=$(lintian --fail-on error "$work"/*.deb 2>&1) || {
  echo "$lintian_out"
  fail "lintian reports errors"
}
echo "$lintian_out" | grep -v 'running with root privileges' || true
echo "deb test passed"
