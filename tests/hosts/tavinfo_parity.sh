#!/usr/bin/env bash
# Describes every sample file with the Windows tavinfo.exe (under the
# emulator) and with the native tavinfo, and requires the same --json lines
# apart from the path.  Any difference is a fault in one of the two platform
# layers, or one of the known differences below.
#   tavinfo_parity.sh NATIVE_TAVINFO DATA_DIR EMULATOR... WINDOWS_TAVINFO
set -uo pipefail
native=$1
data=$2
shift 2

# Known differences, each with its reason.  8-bit texts from files are read in
# the system's ANSI code page: on POSIX that is UTF-8 when the bytes are valid
# UTF-8 (else Windows-1252), on Windows the code page itself (1252 here).
# ffmpeg writes its ID3v1 tag in UTF-8, so the title (property 101) of this
# sample reads "Café" natively and "CafÃ©" on Windows.
declare -A ansi_text=(["audio/mp3_id3v23_utf16.mp3"]=1)

mapfile -t samples < <(cd "$data" && find . -type f ! -path './probe/*' ! -path './golden/*' \
                        ! -name '*.md' ! -name '*.sh' ! -name '*.json' | sed 's|^\./||' | LC_ALL=C sort)
paths=()
for s in "${samples[@]}"; do paths+=("$data/$s"); done

strip() { sed -e 's/\r$//' -e 's/"path": *"[^"]*", *//'; }
mapfile -t a < <("$native" --json "${paths[@]}" 2>/dev/null | strip)
mapfile -t b < <("$@" --json "${paths[@]}" 2>/dev/null | strip)

if [ "${#a[@]}" -ne "${#samples[@]}" ] || [ "${#b[@]}" -ne "${#samples[@]}" ]; then
  echo "expected ${#samples[@]} lines, native printed ${#a[@]}, Windows ${#b[@]}"
  exit 1
fi

differences=0
for i in "${!samples[@]}"; do
  x=${a[$i]}
  y=${b[$i]}
  if [ -n "${ansi_text[${samples[$i]}]:-}" ]; then
    # Compare all but the tag texts converted from the ANSI code page.
    x=$(sed -E 's/"(title|author|genre|album)":"[^"]*",?//g' <<<"$x")
    y=$(sed -E 's/"(title|author|genre|album)":"[^"]*",?//g' <<<"$y")
  fi
  if [ "$x" != "$y" ]; then
    differences=$((differences + 1))
    printf '%s:\n  native:  %s\n  Windows: %s\n' "${samples[$i]}" "$x" "$y"
  fi
done
echo "${#samples[@]} samples compared, $differences differences"
[ "$differences" -eq 0 ]
