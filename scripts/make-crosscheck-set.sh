#!/usr/bin/env bash
# Makes a folder of small files the way people make them today (ffmpeg, sox,
# lame, flac, mkvmerge with their usual options), for scripts/crosscheck.py:
#
#   scripts/make-crosscheck-set.sh /tmp/xset && scripts/crosscheck.py /tmp/xset
#
# Nothing here is committed as a fixture; the set is made afresh each time.
set -uo pipefail
out=${1:?usage: make-crosscheck-set.sh FOLDER}
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@" || echo "skipped: ${*: -1}" >&2; }
V="-f lavfi -i testsrc=size=320x240:rate=25:duration=2"
V30="-f lavfi -i testsrc=size=640x360:rate=30000/1001:duration=2"
A1="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
A48="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2"
A51="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2,aformat=channel_layouts=5.1"
A71="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2,aformat=channel_layouts=7.1"
AST="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2,aformat=channel_layouts=stereo"

# ISO files with AAC of every channel count
for c in mono stereo 5.1; do
  n=${c/./}
  ff $V -f lavfi -i "sine=sample_rate=48000:duration=2,aformat=channel_layouts=$c" \
     -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "mp4_h264_aac_$n.mp4"
  ff -f lavfi -i "sine=sample_rate=44100:duration=2,aformat=channel_layouts=$c" -c:a aac "m4a_aac_$n.m4a"
done
ff $A1 -ac 1 -c:a aac m4b_mono.m4b
ff $A1 -ac 1 -c:a aac -f ipod m4r_mono.m4r
ff $V -f lavfi -i "sine=sample_rate=22050:duration=2" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -shortest 3gp_mono.3gp
ff $V -f lavfi -i "sine=sample_rate=22050:duration=2" -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 1 -shortest -f 3g2 3g2_mono.3g2
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f f4v f4v_h264_aac.f4v
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f ismv ismv_h264_aac.ismv
ff $V $A51 -c:v libx264 -pix_fmt yuv420p -c:a ac3 -shortest mp4_ac3_51.mp4
ff $V $A51 -c:v libx264 -pix_fmt yuv420p -c:a eac3 -shortest mp4_eac3_51.mp4
ff -f lavfi -i "sine=sample_rate=8000:duration=2" -c:a libopencore_amrnb -ar 8000 -ac 1 -b:a 12.2k amr_nb.3gp
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags frag_keyframe+empty_moov mp4_frag.mp4
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -movflags +cmaf+frag_keyframe+empty_moov+default_base_moof cmaf.mp4
ff $V -c:v libx264 -pix_fmt yuv420p -f lavfi -i "sine=duration=4" -c:a aac -t 4 long_audio.mp4
ff $V -f lavfi -i "sine=duration=4" -c:v libx264 -pix_fmt yuv420p -c:a aac long_audio2.mov
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4 \
   -c:v libx264 -pix_fmt yuv420p -c:a aac src4.mp4
ff -ss 1.3 -i src4.mp4 -c copy mp4_cut.mp4
ff -ss 1.3 -i src4.mp4 -c copy mov_cut.mov
ff $V30 $A48 -c:v libx265 -pix_fmt yuv420p -c:a aac -shortest -tag:v hvc1 mp4_hevc.mp4
ff $V $A48 -c:v libaom-av1 -cpu-used 8 -c:a libopus -shortest mp4_av1_opus.mp4
ff $V $A48 -c:v libvpx-vp9 -deadline realtime -c:a libopus -shortest webm_vp9_opus.webm
ff $V $A48 -c:v prores -c:a pcm_s16le -shortest mov_prores_pcm.mov
ff $V $A48 -c:v mpeg4 -c:a libmp3lame -shortest mov_mpeg4_mp3.mov

# transport and program streams
for c in mono stereo 5.1; do
  n=${c/./}
  ff $V -f lavfi -i "sine=sample_rate=48000:duration=2,aformat=channel_layouts=$c" \
     -c:v libx264 -pix_fmt yuv420p -c:a ac3 -shortest "ts_h264_ac3_$n.ts"
done
ff $V $A51 -c:v libx264 -pix_fmt yuv420p -c:a eac3 -shortest ts_h264_eac3.ts
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a ac3 -shortest -mpegts_m2ts_mode 1 m2ts_h264_ac3.m2ts
ff $V30 $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest ts_h264_aac.ts
ff $V30 $AST -c:v libx265 -pix_fmt yuv420p -c:a aac -shortest ts_hevc_aac.ts
ff $V $AST -c:v mpeg2video -c:a mp2 -shortest ts_mpeg2_mp2.ts
ff $V $AST -c:v mpeg2video -c:a ac3 -shortest -f vob vob_mpeg2_ac3.vob
ff $V $AST -c:v mpeg1video -c:a mp2 -shortest -f mpeg mpeg1.mpg

# Matroska, AVI, FLV, ASF, Ogg
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest mkv_h264_aac.mkv
ff $V $A51 -c:v libx264 -pix_fmt yuv420p -c:a ac3 -shortest mkv_h264_ac3.mkv
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a libmp3lame -shortest avi_h264_mp3.avi
ff $V $AST -c:v mpeg4 -c:a ac3 -shortest avi_mpeg4_ac3.avi
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest flv_h264_aac.flv
ff $V $AST -c:v wmv2 -c:a wmav2 -shortest wmv2.wmv
ff $AST -c:a wmav2 wma2.wma
ff $AST -c:a libvorbis ogg_vorbis.ogg
ff $A48 -c:a libopus opus.opus
ff $AST -c:a flac ogg_flac.oga
ff $V -c:v libtheora theora.ogv

# plain audio
ff $AST -c:a pcm_s16le wav_s16.wav
ff $A51 -c:a pcm_s24le wav_51_s24.wav
ff $AST -c:a adpcm_ima_wav wav_ima.wav
ff $AST -ar 8000 -ac 1 -c:a gsm_ms wav_gsm.wav
ff $AST -ar 8000 -ac 1 -c:a pcm_mulaw wav_mulaw.wav
ff $AST -c:a pcm_f32le wav_float.wav
ff $AST -c:a libmp3lame -b:a 128k mp3_cbr.mp3
ff $AST -c:a libmp3lame -q:a 2 mp3_vbr.mp3
ff $A1 -ac 1 -ar 22050 -c:a libmp3lame mp3_mono22.mp3
ff $AST -c:a mp2 mp2.mp2
ff $AST -c:a flac flac.flac
ff $A51 -c:a flac flac_51.flac
ff $AST aiff.aiff
ff $AST au.au
if command -v sox >/dev/null; then
  sox -n -r 44100 -c 2 -b 16 sox.wav synth 2 sine 440
  sox -n -r 44100 -c 1 -b 16 sox.aiff synth 2 sine 440
  sox -n -r 8000 -c 1 sox_ulaw.au synth 2 sine 440
fi
if command -v lame >/dev/null && [ -f wav_s16.wav ]; then
  lame --quiet -V 4 wav_s16.wav lame_vbr.mp3
  lame --quiet -b 192 wav_s16.wav lame_cbr.mp3
fi
if command -v flac >/dev/null && [ -f wav_s16.wav ]; then
  flac --silent -f -o flac_tool.flac wav_s16.wav
fi
if command -v mkvmerge >/dev/null && [ -f mp4_h264_aac_stereo.mp4 ]; then
  mkvmerge -q -o mkvmerge.mkv mp4_h264_aac_stereo.mp4
fi

# elementary audio streams
ff $AST -c:a aac aac_adts_stereo.aac
ff $A51 -c:a aac aac_adts_51.aac
ff $A48 -af "pan=2.1|c0=c0|c1=c0|c2=c0" -c:a aac aac_adts_21.aac
ff $A48 -ac 1 -c:a aac -b:a 32k aac_adts_mono.aac
ff $AST -c:a aac -f latm aac_loas.latm
ff $AST -c:a ac3 ac3_stereo.ac3
ff $A51 -c:a ac3 ac3_51.ac3
ff $A48 -ac 1 -c:a ac3 ac3_mono.ac3
ff $A51 -c:a eac3 eac3_51.eac3
ff $A48 -c:a eac3 -ac 2 -f eac3 eac3_stereo.ec3
ff $A51 -c:a dca -strict -2 dts_51.dts
ff $AST -ar 48000 -c:a dca -strict -2 dts_stereo.dts
ff $AST -ar 48000 -c:a truehd -strict -2 truehd.thd
ff $AST -ar 48000 -c:a mlp -strict -2 mlp.mlp

# lossless and other audio containers
ff $AST -c:a pcm_s16be -f caf caf_pcm.caf
ff $AST -c:a alac -f caf caf_alac.caf
ff $A48 -ac 1 -c:a pcm_s24le -f caf caf_s24le.caf
ff $AST -c:a wavpack wavpack_ffmpeg.wv
ff $AST -c:a tta tta.tta
ff $AST -c:a pcm_s24le -f w64 w64_s24.w64
ff $A51 -c:a pcm_s16le -f w64 w64_51.w64
if command -v wavpack >/dev/null && [ -f wav_s16.wav ]; then
  wavpack -q -y wav_s16.wav -o wavpack_tool.wv
  wavpack -q -y -b128 wav_s16.wav -o wavpack_lossy.wv
fi
if command -v mpcenc >/dev/null && [ -f wav_s16.wav ]; then
  mpcenc --silent --overwrite wav_s16.wav musepack_sv8.mpc
fi

# DV, MXF, raw and elementary video
ff -f lavfi -i testsrc=size=720x576:rate=25:duration=1 $A48 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -shortest -f dv dv_pal.dv
ff -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 $A48 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest -f dv dv_ntsc.dv
ff $V $A48 -c:v mpeg2video -c:a pcm_s16le -ac 1 -shortest -f mxf mxf_mpeg2_pcm.mxf
ff -f lavfi -i testsrc=size=1280x720:rate=25:duration=1 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf mxf_dnxhr.mxf
ff -f lavfi -i testsrc=size=1280x720:rate=25:duration=1 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom mxf_opatom.mxf
ff $V -c:v prores -f mxf mxf_prores.mxf
ff $V30 -c:v libx265 -pix_fmt yuv420p -f hevc hevc_2997.hevc
ff $V -c:v libx265 -pix_fmt yuv420p10le -f hevc hevc_main10.h265
ff $V30 -c:v libx264 -pix_fmt yuv420p -f h264 h264_2997.h264
ff $V -c:v libvpx -f ivf ivf_vp8.ivf
ff $V -c:v libvpx-vp9 -deadline realtime -f ivf ivf_vp9.ivf
ff $V -c:v libaom-av1 -cpu-used 8 -f ivf ivf_av1.ivf
ff $V -c:v libaom-av1 -cpu-used 8 -f obu av1.obu
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -pix_fmt yuv420p y4m_420.y4m

# subtitles alone, and playlists beside their segments
printf '1\n00:00:01,000 --> 00:00:02,500\nOne\n\n2\n00:00:03,000 --> 00:00:04,250\nTwo\n' >srt_source.srt
ff -i srt_source.srt subs.srt
ff -i srt_source.srt subs.vtt
ff -i srt_source.srt subs.ass
ff -i srt_source.srt -c:s ssa subs.ssa
rm -f srt_source.srt
mkdir -p hls dash
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f hls -hls_time 1 -hls_playlist_type vod hls/media.m3u8
ff $V $AST -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f dash dash/manifest.mpd
rm -f src4.mp4
ls | wc -l
