#!/usr/bin/env bash
# Makes the large files of `scripts/bench.sh --large` once, with ffmpeg, into
# a cache folder outside the repository (default ~/.cache/tav-bench; a file
# already there is kept).  Long files are a short encoded clip repeated by
# stream copy, so making them costs little more than writing them.
#   bench/make_large_files.sh [DIR]
set -euo pipefail
dir=${1:-${TAV_BENCH_CACHE:-$HOME/.cache/tav-bench}}
mkdir -p "$dir/clips" "$dir/files"
clips=$dir/clips
out=$dir/files

# About 5 GB in all.  The disk is shared: what is still to be made, and 5 GiB
# more, must be free before anything is written.
need_kb=$(((5 + 5) * 1024 * 1024))
free_kb=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
used_kb=$(du -sk "$out" | awk '{ print $1 }')
if [ $((free_kb + used_kb)) -lt "$need_kb" ]; then
  echo "make_large_files: $dir has $((free_kb / 1024)) MiB free; about 10 GiB are wanted" \
       "(the files, and 5 GiB left for others)" >&2
  exit 1
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# once NAME COMMAND...: runs the command (its output file last) unless NAME is there.
once() {
  local name=$1; shift
  [ -s "$out/$name" ] && return 0
  echo "making $name" >&2
  "$@" "$out/.$name.part.${name##*.}" && mv "$out/.$name.part.${name##*.}" "$out/$name"
}

video="testsrc2=size=640x360:rate=25"
tone="sine=frequency=440:sample_rate=44100"
# Ten seconds of H.264 and AAC, of MPEG-4 part 2 and MP3, of WMV2 and WMA2.
[ -s "$clips/h264_aac.mp4" ] || ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 10 -ac 2 \
  -c:v libx264 -preset veryfast -b:v 900k -g 50 -c:a aac -b:a 128k "$clips/h264_aac.mp4"
[ -s "$clips/mpeg4_mp3.avi" ] || ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 10 -ac 2 \
  -c:v mpeg4 -b:v 2200k -g 50 -c:a libmp3lame -b:a 128k "$clips/mpeg4_mp3.avi"
[ -s "$clips/wmv2_wmav2.wmv" ] || ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 10 -ac 2 \
  -c:v wmv2 -b:v 900k -g 50 -c:a wmav2 -b:a 128k "$clips/wmv2_wmav2.wmv"
# A 3 MB cover: noise does not compress.
[ -s "$clips/cover.jpg" ] || ff -f lavfi -i "nullsrc=size=1600x1600,geq=random(1)*255:random(1)*255:random(1)*255" \
  -frames:v 1 -q:v 3 "$clips/cover.jpg"
[ -s "$clips/tone_10min.mp3" ] || ff -f lavfi -i "$tone" -t 600 -ac 2 -c:a libmp3lame -b:a 128k \
  "$clips/tone_10min.mp3"

# loop CLIP SECONDS: the clip repeated by stream copy for that long.
loop() { local clip=$1 seconds=$2; shift 2; ff -stream_loop -1 -i "$clip" -t "$seconds" -c copy "$@"; }

once mp4_60min_index_front.mp4 loop "$clips/h264_aac.mp4" 3600 -movflags +faststart
once mp4_60min_index_end.mp4 loop "$clips/h264_aac.mp4" 3600
once mkv_60min.mkv loop "$clips/h264_aac.mp4" 3600
once ts_60min.ts loop "$clips/h264_aac.mp4" 3600 -f mpegts
once m2ts_60min.m2ts loop "$clips/h264_aac.mp4" 3600 -f mpegts -mpegts_m2ts_mode 1
once avi_1gb.avi loop "$clips/mpeg4_mp3.avi" 3600
once mov_60min.mov loop "$clips/h264_aac.mp4" 3600
once flv_35min.flv loop "$clips/h264_aac.mp4" 2100 -f flv
once wmv_30min.wmv loop "$clips/wmv2_wmav2.wmv" 1800
once wav_60min.wav ff -f lavfi -i "$tone" -t 3600 -ac 2 -c:a pcm_s16le
once ogg_60min.ogg ff -f lavfi -i "$tone" -t 3600 -ac 2 -c:a libvorbis -q:a 0
once mp3_2h_cover.mp3 ff -stream_loop -1 -i "$clips/tone_10min.mp3" -i "$clips/cover.jpg" \
  -t 7200 -map 0:a -map 1:v -c copy -id3v2_version 3 -disposition:v attached_pic
once flac_30min_picture.flac ff -f lavfi -i "$tone" -i "$clips/cover.jpg" -t 1800 -ac 2 \
  -map 0:a -map 1:v -c:a flac -c:v copy -disposition:v attached_pic
sync
ls -la "$out" >&2
