#!/usr/bin/env bash
# tavinfo on what a media folder may hold besides media: a FIFO with no
# writer (named, and inside a folder it walks), devices, a symlink loop, and valid files under names
# with bytes that are not UTF-8 or with newlines.  Every run ends at once
# (bounded by timeout) with a clear line; valid files are described.
#   special_paths.sh TAVINFO SAMPLE_MP3 WORK_DIR
set -u
tool=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect NAME EXIT STDERR_PATTERN ARGS...
expect() {
  local name=$1 want=$2 pattern=$3
  shift 3
  local err status
  err=$(timeout 20 "$tool" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -eq 124 ]; then fail "$name: tavinfo did not return"; return; fi
  [ "$want" = any ] || [ "$status" -eq "$want" ] || fail "$name: exit $status, expected $want ($err)"
  if [ -n "$pattern" ] && ! grep -q -- "$pattern" <<<"$err"; then
    fail "$name: stderr '$err' lacks '$pattern'"
  fi
}

mkfifo clip.mp3 noext
mkdir folder.avi tree
mkfifo tree/inside.mp3
cp "$sample" tree/
ln -s loop_b.mp4 loop_a.mp4 && ln -s loop_a.mp4 loop_b.mp4
cp "$sample" "$(printf 'bytes\xff\xfe.mp3')"
cp "$sample" "$(printf 'new\nline.mp3')"

for mode in "" --stream --info; do
  expect "fifo $mode" 1 "not a regular file" $mode clip.mp3
  # A folder is walked: nothing in this one, and the FIFO in the other is
  # passed over or refused without waiting.
  expect "directory $mode" 0 "" $mode folder.avi
  expect "folder holding a FIFO $mode" any "" $mode tree
  expect "symlink loop $mode" 1 "cannot be opened" $mode loop_a.mp4
  expect "/dev/zero $mode" 1 "not a regular file" $mode /dev/zero
done
expect "fifo without extension" 1 "not a regular file" noext
expect "fifo without extension --stream" 1 "not a regular file" --stream noext
expect "/dev/urandom --stream" 1 "not a regular file" --stream /dev/urandom
for mode in "" --stream; do
  expect "name not UTF-8 $mode" 0 "" $mode "$(printf 'bytes\xff\xfe.mp3')"
  expect "name with a newline $mode" 0 "" $mode "$(printf 'new\nline.mp3')"
done

[ "$failures" -eq 0 ] && echo "special paths: all passed"
exit $((failures > 0))
