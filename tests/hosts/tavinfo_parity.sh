#!/usr/bin/env bash
# Describes every sample file with the Windows tavinfo.exe (under the
# emulator) and with the native tavinfo, and requires the same --json lines
# apart from the path, the same --csv rows, and the same walk of the sample
# folder.  Any difference is a fault in one of the two platform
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

differences=0
# compare LABEL FILE_NAMES... : the lines of $native_out and $windows_out, one
# per name, with the ANSI-text samples' tag texts taken out by $ansi_strip.
compare() {
  local label=$1
  shift
  local names=("$@")
  if [ "${#native_out[@]}" -ne "${#names[@]}" ] || [ "${#windows_out[@]}" -ne "${#names[@]}" ]; then
    echo "$label: expected ${#names[@]} lines, native printed ${#native_out[@]}, Windows ${#windows_out[@]}"
    differences=$((differences + 1))
    return
  fi
  local i x y
  for i in "${!names[@]}"; do
    x=${native_out[$i]}
    y=${windows_out[$i]}
    if [ -n "${ansi_text[${names[$i]}]:-}" ]; then
      x=$(sed -E "$ansi_strip" <<<"$x")
      y=$(sed -E "$ansi_strip" <<<"$y")
    fi
    if [ "$x" != "$y" ]; then
      differences=$((differences + 1))
      printf '%s %s:\n  native:  %s\n  Windows: %s\n' "$label" "${names[$i]}" "$x" "$y"
    fi
  done
}

# --json, file by file.
strip() { sed -e 's/\r$//' -e 's/"path": *"[^"]*", *//'; }
mapfile -t native_out < <("$native" --json "${paths[@]}" 2>/dev/null | strip)
mapfile -t windows_out < <("$@" --json "${paths[@]}" 2>/dev/null | strip)
ansi_strip='s/"(title|author|genre|album)":"[^"]*",?//g'
compare --json "${samples[@]}"

# --csv with every field but the path, the tag texts last.
fields=ok,format,duration_ms,width,height,frame_rate,video_codec,video_bit_rate,audio_codec
fields+=,sample_rate,channels,bits_per_sample,audio_bit_rate,error,format_code,subtype_code
fields+=,video_duration_ms,audio_duration_ms,frame_count,aspect_ratio,encoder
fields+=,video_codec_id,audio_codec_id,stream_count,video_streams,audio_streams
fields+=,subtitle_streams,attachments,chapter_count,audio_languages,subtitle_languages
fields+=,bit_depth,rotation,channel_layout,track_number,track_total,disc_number,disc_total
fields+=,title,artist,album,genre
mapfile -t native_out < <("$native" --csv --fields "$fields" "${paths[@]}" 2>/dev/null | sed 1d)
mapfile -t windows_out < <("$@" --csv --fields "$fields" "${paths[@]}" 2>/dev/null | sed 1d)
ansi_strip='s/(,[^,]*){4}\r?$//'
compare --csv "${samples[@]}"

# The whole folder walked, every file opened: the same files in the same
# order.  Entries that are not media print no line (the summary counts them),
# so the names compared are those the native walk printed, and its summary
# must count every file of the folder.
mapfile -t walked < <(cd "$data" && find . -type f)
summary=$("$native" --json "$data" 2>&1 >/dev/null | tail -n 1)
if [[ "$summary" != *": ${#walked[@]} files: "* ]]; then
  echo "folder: the native walk did not count the ${#walked[@]} files: $summary"
  differences=$((differences + 1))
fi
mapfile -t native_raw < <("$native" --json "$data" 2>/dev/null)
printed=()
for line in "${native_raw[@]}"; do
  path=${line#\{\"path\":\"}
  path=${path%%\"*}
  printed+=("${path#"$data"/}")
done
mapfile -t native_out < <(printf '%s\n' "${native_raw[@]}" | strip)
mapfile -t windows_out < <("$@" --json "$data" 2>/dev/null | strip)
ansi_strip='s/"(title|author|genre|album)":"[^"]*",?//g'
compare folder "${printed[@]}"

echo "${#samples[@]} samples compared with --json and --csv, ${#walked[@]} files walked," \
     "$differences differences"
[ "$differences" -eq 0 ]
