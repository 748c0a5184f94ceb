#!/usr/bin/env bash
# Regenerates the real media fixtures under tests/data/<family>/, their ffprobe
# descriptions under tests/data/probe/<family>/<file>.json and the table in
# tests/data/README.md.
#
# Every file comes from a synthetic source (ffmpeg's testsrc2 pattern, sine
# tones, sox's synth) with bit-exact flags, a single thread, no CPU-dependent
# code paths in ffmpeg and no metadata copied from the sources, so running the
# script again with the same tool versions gives byte-identical files.
#
# Needs ffmpeg, ffprobe, sox, lame, flac, mkvmerge, mkvpropedit, oggenc, opusenc, wavpack,
# mpcenc, jq and a C compiler (cc):
# scripts/install-fixture-tools.sh installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

for tool in ffmpeg ffprobe sox lame flac mkvmerge mkvpropedit oggenc opusenc wavpack mpcenc jq cc; do
    command -v "$tool" >/dev/null || {
        echo "missing $tool: run scripts/install-fixture-tools.sh" >&2
        exit 1
    }
done

families="audio riff asf iso mpeg mkv flv real ogg nonmedia other elementary subtitle playlist lossless dv"
for f in $families; do
    rm -rf "${f:?}" "probe/${f:?}"
    mkdir -p "$f" "probe/$f"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
manifest=$tmp/manifest.tsv
: >"$manifest"

# Records a made fixture with a short note on how it was made.
made() {
    printf '%s\t%s\n' "$1" "$2" >>"$manifest"
}

# ff <family/file> <how> <ffmpeg arguments...>
# Runs ffmpeg with the arguments, then the bit-exact output options, then the
# output name.
ff() {
    local out=$1 how=$2
    shift 2
    ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 "$@" \
        -map_metadata -1 -fflags +bitexact -flags +bitexact -threads 1 "$out"
    made "$out" "$how"
}

# Intermediate files (not fixtures), same flags as ff.
ff_tmp() {
    local out=$1
    shift
    ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 "$@" \
        -map_metadata -1 -fflags +bitexact -flags +bitexact -threads 1 "$out"
}

# Synthetic sources. video SIZE RATE DURATION [PIXFMT]; tone RATE DURATION;
# stereo RATE DURATION (a different tone on each side).
# The video pattern is blurred so that it compresses to a few KB a second.
video() {
    echo -f lavfi -i "testsrc2=size=$1:rate=$2:duration=$3,format=${4:-yuv420p},boxblur=8:2"
}
# Unblurred pattern for raw (uncompressed) pictures, any pixel format.
raw_video() {
    echo -f lavfi -i "testsrc2=size=$1:rate=$2:duration=$3,format=$4"
}
tone() {
    echo -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2"
}
stereo() {
    echo -f lavfi -i "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):sample_rate=$1:duration=$2"
}

# ---------------------------------------------------------------------------
# audio/: plain PCM WAV, MP3, FLAC, AIFF, AIFF-C, AU
# ---------------------------------------------------------------------------

ff audio/wav_u8_mono_8k.wav "ffmpeg, pcm_u8 8000 Hz mono 1 s" \
    $(tone 8000 1) -c:a pcm_u8
ff audio/wav_u8_stereo_11k.wav "ffmpeg, pcm_u8 11025 Hz stereo 1 s" \
    $(stereo 11025 1) -c:a pcm_u8
ff audio/wav_s16_mono_16k.wav "ffmpeg, pcm_s16le 16000 Hz mono 1 s" \
    $(tone 16000 1) -c:a pcm_s16le
ff audio/wav_s16_stereo_44k.wav "ffmpeg, pcm_s16le 44100 Hz stereo 0.25 s" \
    $(stereo 44100 0.25) -c:a pcm_s16le
sox -R -D -n -r 8000 -c 1 -b 16 -e signed audio/wav_s16_mono_8k_sox.wav synth 1 sine 440
made audio/wav_s16_mono_8k_sox.wav "sox synth, 16-bit signed 8000 Hz mono 1 s"

# MP3 from lame: the source is a 16-bit WAV made by ffmpeg.
ff_tmp "$tmp/s44.wav" $(stereo 44100 1) -c:a pcm_s16le
ff_tmp "$tmp/s44_15.wav" $(stereo 44100 1.5) -c:a pcm_s16le
ff_tmp "$tmp/m44.wav" $(tone 44100 1) -c:a pcm_s16le

lame --quiet --cbr -b 128 "$tmp/s44.wav" audio/mp3_cbr128_44k_stereo.mp3
made audio/mp3_cbr128_44k_stereo.mp3 "lame --cbr -b 128, 44100 Hz stereo 1 s (LAME Info header)"
lame --quiet -V 6 "$tmp/s44_15.wav" audio/mp3_vbr_xing_44k_stereo.mp3
made audio/mp3_vbr_xing_44k_stereo.mp3 "lame -V 6, 44100 Hz stereo 1.5 s (Xing header)"
lame --quiet --cbr -b 64 -m j --resample 44.1 --add-id3v2 --pad-id3v2 \
    --tt "Fixture Title" --ta "Fixture Artist" --tl "Fixture Album" \
    --ty 2001 --tn 3 --tg Rock --tc "fixture comment" \
    "$tmp/s44.wav" audio/mp3_id3v2_id3v1.mp3
made audio/mp3_id3v2_id3v1.mp3 "lame --add-id3v2 with title/artist/album/year/track/genre Rock; ID3v2.3 first, ID3v1 last; 64 kbit/s CBR 1 s"
lame --quiet --cbr -b 32 -m m --resample 22.05 "$tmp/m44.wav" audio/mp3_mpeg2_22k_mono.mp3
made audio/mp3_mpeg2_22k_mono.mp3 "lame -m m --resample 22.05 -b 32, MPEG-2 layer III 22050 Hz mono 1 s"
lame --quiet --cbr -b 16 -m m --resample 8 "$tmp/m44.wav" audio/mp3_mpeg25_8k_mono.mp3
made audio/mp3_mpeg25_8k_mono.mp3 "lame -m m --resample 8 -b 16, MPEG-2.5 layer III 8000 Hz mono 1 s"
ff audio/mp3_cbr64_noheader.mp3 "ffmpeg libmp3lame 64 kbit/s CBR, -write_xing 0 (no Xing/Info frame, no tags), 44100 Hz stereo 1 s" \
    $(stereo 44100 1) -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0
ff audio/mp3_id3v23_utf16.mp3 "ffmpeg libmp3lame 48 kbit/s 22050 Hz mono 1 s; ID3v2.3 (non-ASCII text as UTF-16 with BOM) + ID3v1" \
    $(tone 22050 1) -c:a libmp3lame -b:a 48k -write_xing 0 -id3v2_version 3 -write_id3v1 1 \
    -metadata title="Café Ünïcode" -metadata artist="Fixture Artist" \
    -metadata album="Fixture Album" -metadata genre="Jazz" -metadata date=1999

# FLAC from the flac encoder.
ff_tmp "$tmp/s44_05.wav" $(stereo 44100 0.5) -c:a pcm_s16le
ff_tmp "$tmp/cover.png" $(raw_video 32x32 1 1 rgb24) -frames:v 1 -c:v png
flac --silent --force -5 --no-seektable "$tmp/s44_05.wav" -o audio/flac_44k_stereo.flac
made audio/flac_44k_stereo.flac "flac -5, 16-bit 44100 Hz stereo 0.5 s (default padding block)"
flac --silent --force -5 --padding=16384 --picture="3||||$tmp/cover.png" \
    -T TITLE="Fixture Title" -T ARTIST="Fixture Artist" -T GENRE=Rock \
    "$tmp/s44_05.wav" -o audio/flac_picture_padding.flac
made audio/flac_picture_padding.flac "flac with tags, a 32x32 PNG PICTURE block and a 16384-byte PADDING block before the audio; 44100 Hz stereo 0.5 s"

# AIFF and AIFF-C. sox writes a COMT chunk before COMM.
sox -R -D -n -r 8000 -c 2 -b 16 -e signed audio/aiff_s16_stereo_sox.aiff synth 1 sine 440 sine 660
made audio/aiff_s16_stereo_sox.aiff "sox synth, AIFF 16-bit 8000 Hz stereo 1 s (COMT chunk before COMM)"
sox -R -D -n -r 8000 -c 1 -b 8 -e signed audio/aiff_s8_mono_sox.aiff synth 1 sine 440
made audio/aiff_s8_mono_sox.aiff "sox synth, AIFF 8-bit 8000 Hz mono 1 s (COMT chunk before COMM)"
ff audio/aiff_s16_stereo.aiff "ffmpeg, AIFF pcm_s16be 11025 Hz stereo 0.5 s" \
    $(stereo 11025 0.5) -c:a pcm_s16be
sox -R -D -n -r 8000 -c 1 -b 16 -e signed -t aifc audio/aifc_none_sox.aifc synth 1 sine 440
made audio/aifc_none_sox.aifc "sox synth, AIFF-C compression NONE 16-bit 8000 Hz mono 1 s"
ff audio/aifc_sowt.aifc "ffmpeg -f aiff -c:a pcm_s16le, AIFF-C sowt 11025 Hz stereo 0.5 s" \
    $(stereo 11025 0.5) -c:a pcm_s16le -f aiff
ff audio/aifc_ulaw.aifc "ffmpeg -f aiff -c:a pcm_mulaw, AIFF-C ulaw 8000 Hz mono 1 s" \
    $(tone 8000 1) -c:a pcm_mulaw -f aiff
ff audio/aifc_alaw.aifc "ffmpeg -f aiff -c:a pcm_alaw, AIFF-C alaw 8000 Hz mono 1 s" \
    $(tone 8000 1) -c:a pcm_alaw -f aiff
ff audio/aifc_ima4.aifc "ffmpeg -f aiff -c:a adpcm_ima_qt, AIFF-C ima4 22050 Hz stereo 1 s" \
    $(stereo 22050 1) -c:a adpcm_ima_qt -f aiff
ff audio/aifc_fl32.aifc "ffmpeg -f aiff -c:a pcm_f32be, AIFF-C fl32 8000 Hz mono 0.5 s" \
    $(tone 8000 0.5) -c:a pcm_f32be -f aiff

# AU.
sox -R -D -n -r 8000 -c 1 -b 8 -e u-law audio/au_ulaw8_mono_sox.au synth 2.5 sine 440
made audio/au_ulaw8_mono_sox.au "sox synth, AU big-endian 8-bit mu-law 8000 Hz mono 2.5 s"
sox -R -D -n -r 8000 -c 1 -b 16 -e signed audio/au_s16_mono_sox.au synth 1.5 sine 440
made audio/au_s16_mono_sox.au "sox synth, AU big-endian 16-bit linear 8000 Hz mono 1.5 s"
sox -R -D -n -r 8000 -c 2 -b 16 -e signed -L audio/au_s16_stereo_le_sox.au synth 1 sine 440 sine 660
made audio/au_s16_stereo_le_sox.au "sox synth -L, AU little-endian: the magic \".sd\" + 00 byte-reversed (00 \"ds.\"), not \"dns.\"; 16-bit linear 8000 Hz stereo 1 s"
ff audio/au_alaw_mono.au "ffmpeg, AU pcm_alaw 8000 Hz mono 2 s" \
    $(tone 8000 2) -c:a pcm_alaw
ff audio/au_s16_stereo.au "ffmpeg, AU pcm_s16be 8000 Hz stereo 0.5 s" \
    $(stereo 8000 0.5) -c:a pcm_s16be

# ---------------------------------------------------------------------------
# riff/: compressed and chunk-rich WAV, AVI
# ---------------------------------------------------------------------------

ff riff/wav_mulaw_8k.wav "ffmpeg, WAV pcm_mulaw (tag 7, fact chunk) 8000 Hz mono 1 s" \
    $(tone 8000 1) -c:a pcm_mulaw
ff riff/wav_alaw_8k.wav "ffmpeg, WAV pcm_alaw (tag 6, fact chunk) 8000 Hz mono 1 s" \
    $(tone 8000 1) -c:a pcm_alaw
ff riff/wav_adpcm_ima_22k_stereo.wav "ffmpeg, WAV adpcm_ima_wav (tag 0x11) 22050 Hz stereo 1 s" \
    $(stereo 22050 1) -c:a adpcm_ima_wav
ff riff/wav_adpcm_ms_22k_mono.wav "ffmpeg, WAV adpcm_ms (tag 2) 22050 Hz mono 1 s" \
    $(tone 22050 1) -c:a adpcm_ms
ff riff/wav_mp3_22k_mono.wav "ffmpeg, WAV with libmp3lame audio (tag 0x55) 22050 Hz mono 32 kbit/s 1 s" \
    $(tone 22050 1) -c:a libmp3lame -b:a 32k
ff riff/wav_float32_8k.wav "ffmpeg, WAV pcm_f32le (tag 3) 8000 Hz mono 0.5 s" \
    $(tone 8000 0.5) -c:a pcm_f32le
ff riff/wav_s24_6ch_extensible.wav "ffmpeg, WAVE_FORMAT_EXTENSIBLE pcm_s24le 8000 Hz 6 channels (5.1) 0.25 s" \
    -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.25" -c:a pcm_s24le -ac 6
ff riff/wav_list_info.wav "ffmpeg -metadata title/artist/genre, WAV pcm_s16le 8000 Hz mono 0.5 s with LIST/INFO after fmt" \
    $(tone 8000 0.5) -c:a pcm_s16le \
    -metadata title="Fixture Title" -metadata artist="Fixture Artist" -metadata genre=Rock
ff riff/wav_junk_bext.wav "ffmpeg -rf64 auto -write_bext 1, WAV pcm_s16le 8000 Hz mono 0.5 s: JUNK chunk before fmt, bext and LIST/INFO after" \
    $(tone 8000 0.5) -c:a pcm_s16le -rf64 auto -write_bext 1 -metadata title="Fixture Title"

ff riff/avi_mpeg4_mp3.avi "ffmpeg, AVI mpeg4 (FMP4) 160x120 10 fps 1 s + libmp3lame 22050 Hz mono 32 kbit/s" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v mpeg4 -q:v 8 -c:a libmp3lame -b:a 32k
ff riff/avi_mpeg4_xvidtag.avi "ffmpeg, AVI mpeg4 -vtag XVID 160x120 10 fps 1 s, no audio" \
    $(video 160x120 10 1) -c:v mpeg4 -q:v 8 -vtag XVID
ff riff/avi_libxvid_pcm.avi "ffmpeg, AVI libxvid (xvid) 160x120 10 fps 1 s + pcm_s16le 8000 Hz mono" \
    $(video 160x120 10 1) $(tone 8000 1) -c:v libxvid -q:v 8 -c:a pcm_s16le
ff riff/avi_mjpeg_pcm.avi "ffmpeg, AVI mjpeg 160x120 5 fps 1 s + pcm_u8 8000 Hz mono" \
    $(video 160x120 5 1 yuvj420p) $(tone 8000 1) -c:v mjpeg -q:v 12 -c:a pcm_u8
ff riff/avi_rawvideo_bgr24.avi "ffmpeg, AVI rawvideo bgr24 64x48 5 fps 3 frames (negative biHeight: top-down), no audio" \
    $(raw_video 64x48 5 0.6 bgr24) -c:v rawvideo
ff riff/avi_h264.avi "ffmpeg, AVI libx264 (H264) 160x120 10 fps 1 s, no audio" \
    $(video 160x120 10 1) -c:v libx264 -preset medium -crf 35
ff riff/avi_msmpeg4v3_adpcm.avi "ffmpeg, AVI msmpeg4v3 (DIV3) 160x120 10 fps 1 s + adpcm_ms 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v msmpeg4 -q:v 8 -c:a adpcm_ms
ff riff/avi_info_title.avi "ffmpeg -metadata title, AVI mpeg4 160x120 10 fps 1 s + pcm_s16le 8000 Hz mono, INFO list with INAM" \
    $(video 160x120 10 1) $(tone 8000 1) -c:v mpeg4 -q:v 8 -c:a pcm_s16le \
    -metadata title="Fixture AVI Title"

# ---------------------------------------------------------------------------
# asf/: WMA, WMV, ASF
# ---------------------------------------------------------------------------

ff asf/wma_wmav2.wma "ffmpeg, ASF wmav2 44100 Hz stereo 64 kbit/s 1 s with title/artist/album/genre" \
    $(stereo 44100 1) -c:a wmav2 -b:a 64k \
    -metadata title="Fixture Title" -metadata artist="Fixture Artist" \
    -metadata album="Fixture Album" -metadata genre=Rock
ff asf/wma_wmav1.wma "ffmpeg, ASF wmav1 22050 Hz mono 32 kbit/s 1 s" \
    $(tone 22050 1) -c:a wmav1 -b:a 32k
ff asf/wmv_wmv2_wmav2.wmv "ffmpeg, ASF wmv2 160x120 10 fps 1 s + wmav2 22050 Hz mono 32 kbit/s" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v wmv2 -b:v 64k -c:a wmav2 -b:a 32k
ff asf/wmv_msmpeg4v3_wmav2.wmv "ffmpeg, ASF msmpeg4v3 (MP43) 160x120 10 fps 1 s + wmav2 22050 Hz mono 32 kbit/s" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v msmpeg4 -b:v 64k -c:a wmav2 -b:a 32k
ff asf/asf_two_video.asf "ffmpeg, ASF with two video streams (wmv2 160x120 and wmv1 96x64, 10 fps 1 s) + wmav2 22050 Hz mono" \
    $(video 160x120 10 1) $(video 96x64 10 1) $(tone 22050 1) \
    -map 0:v -map 1:v -map 2:a -c:v:0 wmv2 -b:v:0 64k -c:v:1 wmv1 -b:v:1 32k \
    -c:a wmav2 -b:a 32k

# ---------------------------------------------------------------------------
# iso/: QuickTime, MP4, M4A, 3GP, 3G2
# ---------------------------------------------------------------------------

ff iso/mov_h264_aac.mov "ffmpeg, QuickTime libx264 160x120 10 fps 1 s + aac 22050 Hz mono; moov after mdat" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k
ff iso/mov_mjpeg_pcm_faststart.mov "ffmpeg -movflags +faststart, QuickTime mjpeg 160x120 5 fps 1 s + pcm_s16be (twos) 8000 Hz mono; moov before mdat" \
    $(video 160x120 5 1 yuvj420p) $(tone 8000 1) -c:v mjpeg -q:v 12 -c:a pcm_s16be -movflags +faststart
ff iso/mov_mpeg4_ima4.mov "ffmpeg, QuickTime mpeg4 part 2 160x120 10 fps 1 s + adpcm_ima_qt (ima4) 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v mpeg4 -q:v 8 -c:a adpcm_ima_qt
ff iso/mp4_h264_aac.mp4 "ffmpeg, MP4 libx264 160x120 10 fps 1 s + aac 22050 Hz mono; moov after mdat" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k
ff iso/mp4_mpeg4_aac_faststart.mp4 "ffmpeg -movflags +faststart, MP4 mpeg4 part 2 160x120 10 fps 1 s + aac 44100 Hz stereo; moov before mdat" \
    $(video 160x120 10 1) $(stereo 44100 1) -c:v mpeg4 -q:v 8 -c:a aac -b:a 64k -movflags +faststart
ff iso/m4a_aac.m4a "ffmpeg, M4A (ipod muxer, brand M4A) aac 44100 Hz stereo 64 kbit/s 1 s, with title/artist" \
    $(stereo 44100 1) -c:a aac -b:a 64k -metadata title="Fixture Title" -metadata artist="Fixture Artist"
ff iso/3gp_h263_aac.3gp "ffmpeg, 3GP h263 176x144 10 fps 1 s + aac 8000 Hz mono" \
    $(video 176x144 10 1) $(tone 8000 1) -c:v h263 -q:v 8 -c:a aac -b:a 12k
ff iso/3g2_mpeg4_aac.3g2 "ffmpeg, 3G2 mpeg4 part 2 176x144 10 fps 1 s + aac 8000 Hz mono" \
    $(video 176x144 10 1) $(tone 8000 1) -c:v mpeg4 -q:v 8 -c:a aac -b:a 12k

# Constant quality, but with a declared bit rate so that the sequence header
# carries a real value rather than the "variable" code.
mpeg_rate="-q:v 10 -b:v 100k -maxrate 400k -bufsize 400k"

# ---------------------------------------------------------------------------
# mpeg/: program streams, transport streams, elementary streams
# Several seconds long so that start and end time stamps are far apart.
# ---------------------------------------------------------------------------

ff mpeg/mpg_mpeg1_mp2.mpg "ffmpeg -f mpeg, MPEG-1 program stream: mpeg1video 176x144 25 fps 8 s + mp2 32000 Hz mono 32 kbit/s (longer than one 64 KiB window)" \
    $(video 176x144 25 8) $(tone 32000 8) -c:v mpeg1video $mpeg_rate -c:a mp2 -b:a 32k -f mpeg
ff mpeg/vob_mpeg2_ac3.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 3 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v mpeg2video $mpeg_rate -c:a ac3 -b:a 64k -f vob
ff mpeg/vob_mpeg2_mp2.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 3 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v mpeg2video $mpeg_rate -c:a mp2 -b:a 32k -f vob
ff mpeg/ts_mpeg2_mp2.ts "ffmpeg -f mpegts, 188-byte packets: mpeg2video 176x144 25 fps 3 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v mpeg2video $mpeg_rate -c:a mp2 -b:a 32k -f mpegts
ff mpeg/ts_mpeg2_ac3.ts "ffmpeg -f mpegts, 188-byte packets: mpeg2video 176x144 25 fps 3 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v mpeg2video $mpeg_rate -c:a ac3 -b:a 64k -f mpegts
ff mpeg/ts_h264_aac.ts "ffmpeg -f mpegts, 188-byte packets: libx264 176x144 25 fps 3 s + aac 48000 Hz mono 32 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v libx264 -crf 40 -c:a aac -b:a 32k -f mpegts
ff mpeg/m2ts_mpeg2_ac3.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1, 192-byte packets: mpeg2video 176x144 25 fps 3 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 176x144 25 3) $(tone 48000 3) -c:v mpeg2video $mpeg_rate -c:a ac3 -b:a 64k -f mpegts -mpegts_m2ts_mode 1
ff mpeg/es_mpeg1.m1v "ffmpeg -f mpeg1video, elementary MPEG-1 video 176x144 25 fps 3 s (GOP 12)" \
    $(video 176x144 25 3) -c:v mpeg1video $mpeg_rate -g 12 -f mpeg1video
ff mpeg/es_mpeg2.m2v "ffmpeg -f mpeg2video, elementary MPEG-2 video 176x144 25 fps 3 s (GOP 12)" \
    $(video 176x144 25 3) -c:v mpeg2video $mpeg_rate -g 12 -f mpeg2video
ff mpeg/es_layer2_48k.mp2 "ffmpeg -f mp2, elementary MPEG-1 layer II 48000 Hz stereo 64 kbit/s 2 s" \
    $(stereo 48000 2) -c:a mp2 -b:a 64k -f mp2

# ---------------------------------------------------------------------------
# mkv/: Matroska from ffmpeg and mkvmerge
# ---------------------------------------------------------------------------

ff mkv/mkv_h264_aac.mkv "ffmpeg, Matroska libx264 160x120 10 fps 1 s + aac 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k
ff mkv/mkv_mpeg4_mp3.mkv "ffmpeg, Matroska mpeg4 part 2 (V_MPEG4/ISO/ASP) 160x120 10 fps 1 s + libmp3lame 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v mpeg4 -q:v 8 -c:a libmp3lame -b:a 32k
ff mkv/mkv_msmpeg4v3_adpcm.mkv "ffmpeg, Matroska msmpeg4v3 (V_MS/VFW/FOURCC, DIV3) 160x120 10 fps 1 s + adpcm_ms (A_MS/ACM) 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v msmpeg4 -q:v 8 -c:a adpcm_ms
ff mkv/mka_vorbis.mka "ffmpeg, Matroska audio libvorbis 44100 Hz stereo 1 s" \
    $(stereo 44100 1) -c:a libvorbis -q:a 0

# mkvmerge input pieces: raw H.264, Vorbis in Ogg, an SRT subtitle file.
ff_tmp "$tmp/v.h264" $(video 160x120 10 1) -c:v libx264 -crf 35 -f h264
ff_tmp "$tmp/a.ogg" $(tone 22050 1) -c:a libvorbis -q:a 0
ff_tmp "$tmp/a.mp3" $(stereo 44100 1) -c:a libmp3lame -b:a 64k
cat >"$tmp/s.srt" <<'SRT'
1
00:00:00,000 --> 00:00:00,500
first fixture subtitle

2
00:00:00,500 --> 00:00:01,000
second fixture subtitle
SRT
mkvmerge --quiet --deterministic 1 --no-date --title "Fixture MKV" \
    -o mkv/mkv_h264_vorbis_srt_mkvmerge.mkv \
    --default-duration 0:10fps "$tmp/v.h264" "$tmp/a.ogg" \
    --language 0:eng "$tmp/s.srt"
made mkv/mkv_h264_vorbis_srt_mkvmerge.mkv "mkvmerge --deterministic: H.264 160x120 10 fps 1 s + vorbis 22050 Hz mono + SubRip subtitle track"
mkvmerge --quiet --deterministic 1 --no-date -o mkv/mka_mp3_mkvmerge.mka "$tmp/a.mp3"
made mkv/mka_mp3_mkvmerge.mka "mkvmerge --deterministic: Matroska audio mp3 44100 Hz stereo 64 kbit/s 1 s"

# ---------------------------------------------------------------------------
# flv/
# ---------------------------------------------------------------------------

ff flv/flv_flv1_mp3.flv "ffmpeg, FLV Sorenson H.263 (flv1) 160x120 10 fps 1 s + libmp3lame 22050 Hz mono, onMetaData" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v flv -b:v 64k -c:a libmp3lame -b:a 32k
ff flv/flv_h264_aac.flv "ffmpeg, FLV libx264 160x120 10 fps 1 s + aac 22050 Hz mono, onMetaData" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k
ff flv/flv_audio_adpcm.flv "ffmpeg, FLV audio only adpcm_swf 22050 Hz mono 1 s, onMetaData" \
    $(tone 22050 1) -c:a adpcm_swf

# ---------------------------------------------------------------------------
# real/: RealMedia from ffmpeg's rm muxer (always an .RMF file)
# ---------------------------------------------------------------------------

ff real/rm_rv10_ac3.rm "ffmpeg, RealMedia rv10 176x144 10 fps 1 s + ac3 44100 Hz mono 64 kbit/s" \
    $(video 176x144 10 1) $(tone 44100 1) -c:v rv10 -b:v 64k -c:a ac3 -b:a 64k
ff real/rm_rv20_ac3.rm "ffmpeg, RealMedia rv20 176x144 10 fps 1 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 176x144 10 1) $(tone 48000 1) -c:v rv20 -b:v 64k -c:a ac3 -b:a 64k
ff real/rm_rv10_ra144.rm "ffmpeg, RealMedia rv10 176x144 10 fps 1 s + real_144 (RealAudio 1.0, lpcJ) 8000 Hz mono" \
    $(video 176x144 10 1) $(tone 8000 1) -c:v rv10 -b:v 64k -c:a real_144
ff real/ra_ac3_audio.ra "ffmpeg, RealMedia (.RMF) audio only ac3 48000 Hz mono 64 kbit/s 1 s" \
    $(tone 48000 1) -c:a ac3 -b:a 64k -f rm
ff real/ra_ra144_audio.ra "ffmpeg, RealMedia (.RMF) audio only real_144 8000 Hz mono 2 s" \
    $(tone 8000 2) -c:a real_144 -f rm

# ---------------------------------------------------------------------------
# Added for the MediaInfo adapter: an H.264 elementary stream, and an MP4 whose
# movie user data carries the 3D mark (as the text of a comment tag)
# ---------------------------------------------------------------------------

ff mpeg/es_h264.264 "ffmpeg -f h264, elementary H.264 (Annex B) 160x120 10 fps 1 s" \
    $(video 160x120 10 1) -c:v libx264 -crf 35 -f h264
ff iso/mp4_udta_video3d.mp4 "ffmpeg, MP4 libx264 160x120 10 fps 1 s + aac 22050 Hz mono; moov/udta holds the text VIDEO_3D (comment tag)" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k -metadata comment=VIDEO_3D

# ---------------------------------------------------------------------------
# audio/: more MPEG audio (MP3 parser section)
# MPEG-2 variable bit rate (a Xing header after 17 bytes of side information),
# MPEG-1 Layer II, and an ID3v2.4 tag as ffmpeg writes it (every text in
# UTF-8, encoding byte 3).
# ---------------------------------------------------------------------------

ff_tmp "$tmp/s22.wav" $(stereo 22050 1.5) -c:a pcm_s16le
lame --quiet -V 6 "$tmp/s22.wav" audio/mp3_vbr_xing_mpeg2_22k_stereo.mp3
made audio/mp3_vbr_xing_mpeg2_22k_stereo.mp3 "lame -V 6, MPEG-2 layer III 22050 Hz stereo 1.5 s (Xing header)"
ff audio/mp2_layer2_48k_stereo.mp2 "ffmpeg mp2 (MPEG-1 layer II) 128 kbit/s 48000 Hz stereo 1 s" \
    $(stereo 48000 1) -c:a mp2 -b:a 128k -f mp2
ff_tmp "$tmp/id3v24.mp3" $(tone 44100 1) -c:a libmp3lame -b:a 64k -write_xing 0 -f mp3
ffmpeg -nostdin -hide_banner -v error -y -i "$tmp/id3v24.mp3" -c copy -map_metadata -1 \
    -metadata title="Plain Title" -metadata artist="Ünïcode Artist" -metadata genre="(17)" \
    -id3v2_version 4 -write_xing 0 -fflags +bitexact -flags +bitexact audio/mp3_id3v24_ffmpeg.mp3
made audio/mp3_id3v24_ffmpeg.mp3 "ffmpeg libmp3lame 64 kbit/s 44100 Hz mono 1 s; ID3v2.4 (texts in UTF-8) with title, artist and genre \"(17)\""

# ---------------------------------------------------------------------------
# mkv/ (added): Windows codecs stored through the VFW and ACM mappings
# ---------------------------------------------------------------------------

# ffmpeg has no native Matroska codec id for wmv2 and wmav2: it writes
# V_MS/VFW/FOURCC with a BITMAPINFOHEADER and A_MS/ACM with a WAVEFORMATEX.
ff mkv/mkv_wmv2_wmav2_vfw.mkv "ffmpeg, Matroska wmv2 (V_MS/VFW/FOURCC, WMV2) 160x120 10 fps 1 s + wmav2 (A_MS/ACM, tag 0x161) 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v wmv2 -b:v 64k -c:a wmav2 -b:a 32k

# ---------------------------------------------------------------------------
# mpeg/ (longer files and DVD private streams): each is larger than the 64 KiB
# window that the stream parser searches backwards from the end of a file, so
# durations come from the last time stamp or GOP time code; the DVD files
# carry audio in private stream 1 (AC-3 stereo, linear PCM, DTS).
# ---------------------------------------------------------------------------

ff mpeg/long_vob_mpeg2_ac3_stereo.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 8 s + ac3 48000 Hz stereo 96 kbit/s" \
    $(video 176x144 25 8) $(stereo 48000 8) -c:v mpeg2video $mpeg_rate -c:a ac3 -b:a 96k -f vob
ff mpeg/long_vob_mpeg2_mp2.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 8 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 176x144 25 8) $(tone 48000 8) -c:v mpeg2video $mpeg_rate -c:a mp2 -b:a 32k -f vob
ff mpeg/long_ts_mpeg2_mp2.ts "ffmpeg -f mpegts, 188-byte packets: mpeg2video 176x144 25 fps 8 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 176x144 25 8) $(tone 48000 8) -c:v mpeg2video $mpeg_rate -c:a mp2 -b:a 32k -f mpegts
ff mpeg/long_es_mpeg1.m1v "ffmpeg -f mpeg1video, elementary MPEG-1 video 176x144 25 fps 12 s (GOP 12)" \
    $(video 176x144 25 12) -c:v mpeg1video $mpeg_rate -g 12 -f mpeg1video
ff mpeg/long_es_mpeg2.m2v "ffmpeg -f mpeg2video, elementary MPEG-2 video 176x144 25 fps 12 s (GOP 12)" \
    $(video 176x144 25 12) -c:v mpeg2video $mpeg_rate -g 12 -f mpeg2video
ff mpeg/vob_mpeg2_lpcm.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 2 s + DVD linear PCM 48000 Hz mono 16 bit" \
    $(video 176x144 25 2) $(tone 48000 2) -c:v mpeg2video $mpeg_rate -c:a pcm_s16be -f vob
ff mpeg/vob_mpeg2_dts.vob "ffmpeg -f vob, MPEG-2 program stream: mpeg2video 176x144 25 fps 2 s + dca (DTS) 48000 Hz stereo 768 kbit/s" \
    $(video 176x144 25 2) $(stereo 48000 2) -c:v mpeg2video $mpeg_rate -c:a dca -strict -2 -b:a 768k -f vob

# ---------------------------------------------------------------------------
# mpeg/ (transport streams as camcorders and broadcasts write them): H.264 and
# HEVC video, 192-byte source packets (M2TS), AC-3, AAC and MP2 audio; sizes
# that are no multiple of 16 so that the parameter sets carry a cropping or
# conformance window; one 20 s M2TS (longer than the end scan's window) for
# the duration from the first time stamp.
# ---------------------------------------------------------------------------

x265_fixed="-x265-params pools=none:frame-threads=1:log-level=error"
ff mpeg/ts_hevc_mp2.ts "ffmpeg -f mpegts, 188-byte packets: libx265 (HEVC) 176x100 25 fps 3 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 176x100 25 3) $(tone 48000 3) -c:v libx265 -crf 40 $x265_fixed -c:a mp2 -b:a 32k -f mpegts
ff mpeg/m2ts_h264_ac3.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1, 192-byte packets: libx264 160x120 25 fps 3 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 160x120 25 3) $(tone 48000 3) -c:v libx264 -crf 40 -c:a ac3 -b:a 64k -f mpegts -mpegts_m2ts_mode 1
ff mpeg/m2ts_hevc_aac.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1, 192-byte packets: libx265 (HEVC) 176x100 25 fps 3 s + aac 48000 Hz mono 32 kbit/s (stream type 0x06 in the program map)" \
    $(video 176x100 25 3) $(tone 48000 3) -c:v libx265 -crf 40 $x265_fixed -c:a aac -b:a 32k -f mpegts -mpegts_m2ts_mode 1
ff mpeg/long_m2ts_h264_mp2.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1, 192-byte packets: libx264 128x96 25 fps 20 s + mp2 48000 Hz mono 32 kbit/s" \
    $(video 128x96 25 20) $(tone 48000 20) -c:v libx264 -crf 45 -c:a mp2 -b:a 32k -f mpegts -mpegts_m2ts_mode 1

# ---------------------------------------------------------------------------
# iso/ (sample entries of today's phones, cameras and encoders): HEVC (hvc1,
# hev1), AV1, VP9, H.264 with in-band parameter sets (avc3); AC-3, E-AC-3,
# Opus, FLAC, Apple Lossless and MP3 sound entries, in MP4 and QuickTime.
# ---------------------------------------------------------------------------

ff iso/mp4_hvc1_ac3.mp4 "ffmpeg, MP4 libx265 -tag:v hvc1 160x120 10 fps 1 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libx265 -crf 40 $x265_fixed -tag:v hvc1 -c:a ac3 -b:a 64k
ff iso/mp4_hev1_eac3.mp4 "ffmpeg, MP4 libx265 -tag:v hev1 160x120 10 fps 1 s + eac3 48000 Hz mono 64 kbit/s" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libx265 -crf 40 $x265_fixed -tag:v hev1 -c:a eac3 -b:a 64k
ff iso/mp4_av1_opus.mp4 "ffmpeg, MP4 libaom-av1 (av01) 160x120 10 fps 1 s + libopus 48000 Hz mono 32 kbit/s" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libaom-av1 -crf 50 -cpu-used 8 -row-mt 0 -c:a libopus -b:a 32k
ff iso/mp4_vp9_flac.mp4 "ffmpeg, MP4 libvpx-vp9 (vp09) 160x120 10 fps 1 s + flac (fLaC) 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libvpx-vp9 -crf 50 -b:v 0 -deadline realtime -cpu-used 8 -c:a flac -strict -2
ff iso/mp4_avc3_alac.mp4 "ffmpeg, MP4 libx264 -tag:v avc3 160x120 10 fps 1 s + alac 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -tag:v avc3 -c:a alac
ff iso/mp4_h264_mp3.mp4 "ffmpeg, MP4 libx264 160x120 10 fps 1 s + libmp3lame 22050 Hz mono 32 kbit/s (mp4a, object type 0x6B)" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a libmp3lame -b:a 32k
ff iso/mov_hvc1_alac.mov "ffmpeg, QuickTime libx265 -tag:v hvc1 160x120 10 fps 1 s + alac 44100 Hz mono" \
    $(video 160x120 10 1) $(tone 44100 1) -c:v libx265 -crf 40 $x265_fixed -tag:v hvc1 -c:a alac
ff iso/mov_hev1_ac3.mov "ffmpeg, QuickTime libx265 -tag:v hev1 160x120 10 fps 1 s + ac3 48000 Hz mono 64 kbit/s" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libx265 -crf 40 $x265_fixed -tag:v hev1 -c:a ac3 -b:a 64k
ff iso/mov_h264_eac3.mov "ffmpeg, QuickTime libx264 160x120 10 fps 1 s + eac3 48000 Hz mono 64 kbit/s" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libx264 -crf 35 -c:a eac3 -b:a 64k
ff iso/mov_h264_mp3.mov "ffmpeg, QuickTime libx264 160x120 10 fps 1 s + libmp3lame (.mp3) 22050 Hz mono 32 kbit/s" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libx264 -crf 35 -c:a libmp3lame -b:a 32k
ff iso/mov_alac_96k_v2.mov "ffmpeg, QuickTime alac 96000 Hz mono 24-bit 0.3 s, audio only (version 2 sound description)" \
    $(tone 96000 0.3) -c:a alac -sample_fmt s32p

# ---------------------------------------------------------------------------
# iso/ (the values of today's ISO files): channels of AAC, AC-3 and E-AC-3
# from their configurations (ffmpeg writes the template count 2 into every
# ISO sound entry); fragmented files (empty movie box, CMAF, a segment index,
# Smooth Streaming); cuts with an edit list; a video track shorter than the
# sound or subtitle track beside it.
# ---------------------------------------------------------------------------

ff iso/m4a_aac_51.m4a "ffmpeg -f ipod, M4A aac 48000 Hz 5.1 (6 channels) 0.5 s; the entry says 2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:a aac -b:a 96k -ac 6 -f ipod
ff iso/m4b_aac_mono.m4b "ffmpeg -f ipod, M4B aac 22050 Hz mono 0.5 s; the entry says 2" \
    $(tone 22050 0.5) -c:a aac -b:a 24k -f ipod
ff iso/m4r_aac_mono.m4r "ffmpeg -f ipod, M4R (ringtone) aac 44100 Hz mono 0.5 s; the entry says 2" \
    $(tone 44100 0.5) -c:a aac -b:a 32k -f ipod
ff iso/mp4_aac_pce.mp4 "ffmpeg -aac_pce 1, MP4 aac 44100 Hz 5.1 0.5 s: channel configuration 0 and a program config element; the entry says 2" \
    $(tone 44100 0.5) -c:a aac -b:a 96k -ac 6 -aac_pce 1
ff iso/mp4_ac3_51.mp4 "ffmpeg, MP4 ac3 48000 Hz 5.1 (acmod 7, lfeon 1) 192 kbit/s 0.5 s; the entry says 2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:a ac3 -b:a 192k -ac 6
ff iso/mp4_eac3_51.mp4 "ffmpeg, MP4 eac3 48000 Hz 5.1 (acmod 7, lfeon 1) 192 kbit/s 0.5 s; the entry says 2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:a eac3 -b:a 192k -ac 6
ff iso/f4v_h264_aac_longer.f4v "ffmpeg -f f4v, libx264 160x120 25 fps 1 s + aac 22050 Hz mono 1.5 s (sound longer than the video)" \
    $(video 160x120 25 1) $(tone 22050 1.5) -c:v libx264 -crf 40 -c:a aac -b:a 24k -f f4v
ff iso/mp4_frag_empty_moov.mp4 "ffmpeg -movflags frag_keyframe+empty_moov, libx264 160x120 25 fps 2 s (keyframe every 10) + aac 48000 Hz mono: durations only in the fragments" \
    $(video 160x120 25 2) $(tone 48000 2) -c:v libx264 -crf 40 -g 10 -c:a aac -b:a 24k \
    -movflags frag_keyframe+empty_moov
ff iso/mp4_cmaf.mp4 "ffmpeg -movflags cmaf, libx264 160x120 25 fps 2 s + aac 48000 Hz mono" \
    $(video 160x120 25 2) $(tone 48000 2) -c:v libx264 -crf 40 -g 25 -c:a aac -b:a 24k -movflags cmaf
ff iso/mp4_dash_sidx.mp4 "ffmpeg -movflags dash+global_sidx, libx264 160x120 25 fps 2 s + aac 48000 Hz mono: segment indexes before the fragments" \
    $(video 160x120 25 2) $(tone 48000 2) -c:v libx264 -crf 40 -g 25 -c:a aac -b:a 24k \
    -movflags dash+global_sidx
ff iso/ismv_h264_aac.ismv "ffmpeg -f ismv (Smooth Streaming), libx264 160x120 25 fps 2 s + aac 48000 Hz mono: media durations all ones, fragment time boxes" \
    $(video 160x120 25 2) $(tone 48000 2) -c:v libx264 -crf 40 -g 25 -c:a aac -b:a 24k -f ismv
ff_tmp "$tmp/cut_source.mp4" $(video 160x120 25 4) $(tone 22050 4) \
    -c:v libx264 -crf 40 -g 50 -c:a aac -b:a 24k
ff iso/mp4_cut_edit_list.mp4 "ffmpeg -ss 1.3 -c copy from a 4 s MP4 (libx264 160x120 25 fps, keyframe every 2 s, + aac 22050 Hz mono): the edit list presents 2.7 s of 4 s of media" \
    -ss 1.3 -i "$tmp/cut_source.mp4" -c copy
ff iso/mov_cut_edit_list.mov "ffmpeg -ss 1.3 -c copy from a 4 s MP4 into QuickTime: the edit list presents 2.7 s of 4 s of media" \
    -ss 1.3 -i "$tmp/cut_source.mp4" -c copy
ff iso/mp4_empty_edit.mp4 "ffmpeg -itsoffset 1, MP4 libx264 160x120 25 fps 1 s + aac 22050 Hz mono 1 s starting at 1 s: an empty edit of 1 s before the sound" \
    $(video 160x120 25 1) -itsoffset 1 $(tone 22050 1) -c:v libx264 -crf 40 -c:a aac -b:a 24k
printf '1\n00:00:00,000 --> 00:00:02,500\nA subtitle longer than the video\n' >"$tmp/long.srt"
ff iso/mp4_h264_subtitle_longer.mp4 "ffmpeg, MP4 libx264 160x120 25 fps 2 s + mov_text subtitle to 2.5 s (no sound)" \
    $(video 160x120 25 2) -i "$tmp/long.srt" -c:v libx264 -crf 40 -c:s mov_text
ff iso/mov_h264_aac_longer.mov "ffmpeg, QuickTime libx264 160x120 25 fps 1 s + aac 22050 Hz mono 2 s (sound longer than the video)" \
    $(video 160x120 25 1) $(tone 22050 2) -c:v libx264 -crf 40 -c:a aac -b:a 24k

# ---------------------------------------------------------------------------
# iso/ (every stream, chapter and tag): two sound tracks with languages and
# names, a subtitle track, chapters (a chpl list and a chapter text track), a
# phone clip turned 90 degrees with its place and time, 10-bit HEVC in
# BT.2020 PQ and HLG, interlaced 10-bit H.264, a varying frame rate, 5.1 and
# 7.1 layouts, and a cover with track and disc numbers.  Their probe files
# add ffprobe's chapters.
# ---------------------------------------------------------------------------

# ffi <family/file> <how> <ffmpeg arguments...>: as ff, but the metadata of
# the inputs is kept (chapter titles come from an input), and the probe file
# lists the chapters.
ffi() {
    local out=$1 how=$2
    shift 2
    ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 "$@" \
        -fflags +bitexact -flags +bitexact -threads 1 "$out"
    ffprobe -v error -show_format -show_streams -show_chapters -of json "$out" >"probe/$out.json"
    made "$out" "$how"
}
cat >"$tmp/chapters.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=400
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=400
END=1000
title=Second Part
META
printf '1\n00:00:00,000 --> 00:00:00,800\nEin Untertitel\n' >"$tmp/de.srt"
ffi iso/mp4_two_audio_sub_chapters.mp4 "ffmpeg, MP4 libx264 160x120 10 fps 1 s + aac 22050 Hz mono (eng, 'English') + aac 44100 Hz stereo (fre, 'Commentary', not default) + mov_text (ger) + 2 chapters (chpl and a chapter text track)" \
    $(video 160x120 10 1) $(tone 22050 1) $(stereo 44100 1) -i "$tmp/de.srt" -i "$tmp/chapters.txt" \
    -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 \
    -c:v libx264 -crf 40 -c:a aac -b:a 24k -c:s mov_text \
    -metadata:s:a:0 language=eng -metadata:s:a:0 title=English \
    -metadata:s:a:1 language=fre -metadata:s:a:1 title=Commentary -disposition:a:1 0 \
    -metadata:s:s:0 language=ger
ffi iso/m4b_chapters.m4b "ffmpeg -f ipod, M4B aac 22050 Hz mono 1 s + 2 chapters (chpl and a chapter text track), title" \
    $(tone 22050 1) -i "$tmp/chapters.txt" -map 0 -map_metadata 1 -map_chapters 1 \
    -c:a aac -b:a 24k -metadata title="Fixture Book" -f ipod
ff_tmp "$tmp/phone_src.mp4" $(video 160x120 10 1) -c:v libx264 -crf 40
ff iso/mp4_phone_rotate90.mp4 "ffmpeg -c copy -metadata:s:v rotate=270 (a matrix that turns the picture 90 degrees clockwise, as phones held upright write: ffprobe rotation -90, MediaInfo 90), location (3GPP loci box) and creation time; libx264 160x120 10 fps 1 s" \
    -i "$tmp/phone_src.mp4" -c copy -metadata:s:v:0 rotate=270 \
    -metadata location="+48.8577+002.2950/" -metadata creation_time="2026-05-01T10:20:30Z"
ff iso/mov_phone_rotate180.mov "ffmpeg -c copy -metadata:s:v rotate=180, QuickTime with location (udta ©xyz) and creation time; libx264 160x120 10 fps 1 s" \
    -i "$tmp/phone_src.mp4" -c copy -metadata:s:v:0 rotate=180 \
    -metadata location="-33.8568+151.2153/" -metadata creation_time="2025-12-31T23:59:59Z"
ff iso/mov_keyed_location.mov "ffmpeg -movflags use_metadata_tags, QuickTime keyed item list (keys, ilst) as phones write: com.apple.quicktime.location.ISO6709 and creationdate; libx264 160x120 10 fps 1 s" \
    -i "$tmp/phone_src.mp4" -c copy -movflags use_metadata_tags \
    -metadata "com.apple.quicktime.location.ISO6709=+37.3349-122.0090+010.000/" \
    -metadata "com.apple.quicktime.creationdate=2026-05-01T12:20:30+0200"
ff iso/mp4_hevc10_pq.mp4 "ffmpeg, MP4 libx265 Main 10 (hvc1) 160x120 10 fps 0.5 s, BT.2020 primaries and matrix, PQ transfer (colr nclx)" \
    $(video 160x120 10 0.5 yuv420p10le) -c:v libx265 -crf 40 $x265_fixed -tag:v hvc1 \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
ff iso/mov_hevc10_hlg.mov "ffmpeg, QuickTime libx265 Main 10 (hvc1) 160x120 10 fps 0.5 s, BT.2020, HLG transfer, full range" \
    $(video 160x120 10 0.5 yuv420p10le) -c:v libx265 -crf 40 $x265_fixed -tag:v hvc1 \
    -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -color_range pc
ff iso/mov_h264_10bit_interlaced.mov "ffmpeg, QuickTime libx264 High 10 interlaced (top field first, MBAFF) 160x120 25 fps 0.4 s" \
    $(video 160x120 25 0.4 yuv420p10le) -c:v libx264 -crf 40 -flags +ildct+ilme -x264opts tff=1 -field_order tt
ff iso/mp4_h264_vfr.mp4 "ffmpeg setpts -vsync vfr, MP4 libx264 160x120 10 frames: 5 frames 0.1 s apart, then 0.2 s apart (the time-to-sample table varies; MediaInfo VFR)" \
    $(video 160x120 10 1) -vf "setpts='if(lt(N,5),N*0.1,0.5+(N-5)*0.2)/TB'" -vsync vfr -c:v libx264 -crf 40
ff iso/mov_pcm_51_side.mov "ffmpeg, QuickTime pcm_s16le (sowt) 48000 Hz 5.1(side) 0.05 s (chan box, layout tag 121)" \
    $(tone 48000 0.05) -af "pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a pcm_s16le
ff iso/mp4_aac_71.mp4 "ffmpeg, MP4 aac 48000 Hz 7.1 (channel configuration 7) 0.2 s" \
    $(tone 48000 0.2) -af "pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0" -c:a aac -b:a 128k
ff_tmp "$tmp/cover.jpg" -f lavfi -i "color=c=red:s=32x32" -frames:v 1 -c:v mjpeg
ff iso/m4a_cover_numbers.m4a "ffmpeg -f ipod, M4A aac 8000 Hz mono 0.2 s + a 32x32 JPEG cover (covr); date, track 3/12, disc 1/2, album artist, composer, comment" \
    $(tone 8000 0.2) -i "$tmp/cover.jpg" -map 0 -map 1 -c:a aac -b:a 16k -c:v copy \
    -disposition:v attached_pic -metadata date=2024-05-01 -metadata track=3/12 -metadata disc=1/2 \
    -metadata album_artist="Fixture Album Artist" -metadata composer="Fixture Composer" \
    -metadata comment="Fixture Comment" -f ipod

# ---------------------------------------------------------------------------
# ogg/: Vorbis, Opus, FLAC, Speex and Theora in Ogg, with comment headers
# (oggenc and opusenc get a fixed stream serial number)
# ---------------------------------------------------------------------------

ff ogg/vorbis_44k_stereo_tags.ogg "ffmpeg libvorbis -q 0, 44100 Hz stereo 1 s; comment header with title/artist/album/genre" \
    $(stereo 44100 1) -c:a libvorbis -q:a 0 \
    -metadata title="Fixture Title" -metadata artist="Fixture Artist" \
    -metadata album="Fixture Album" -metadata genre=Rock
ff ogg/opus_48k_mono.opus "ffmpeg libopus 32 kbit/s, 48000 Hz mono 1 s (pre-skip 312); title" \
    $(tone 48000 1) -c:a libopus -b:a 32k -metadata title="Fixture Title"
ff ogg/flac_44k_mono.oga "ffmpeg flac in Ogg, 16-bit 44100 Hz mono 0.5 s; title" \
    $(tone 44100 0.5) -c:a flac -metadata title="Fixture Title"
ff ogg/speex_16k_mono.spx "ffmpeg libspeex, 16000 Hz mono 1 s (the last granule leaves out the encoder's 143-sample delay); title" \
    $(tone 16000 1) -c:a libspeex -metadata title="Fixture Title"
ff ogg/theora_vorbis.ogv "ffmpeg libtheora 160x120 10 fps 1 s + libvorbis 22050 Hz mono; title" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libtheora -q:v 3 -c:a libvorbis -q:a 0 \
    -metadata title="Fixture Title"
ff ogg/theora_wide_pixels.ogv "ffmpeg libtheora 160x120 with pixel aspect 4:3 (display 16:9), 10 fps 1 s, no audio" \
    $(video 160x120 10 1) -vf setsar=4/3 -c:v libtheora -q:v 3
ff_tmp "$tmp/m44_1.wav" $(tone 44100 1) -c:a pcm_s16le
oggenc --quiet --serial 1234 -q 0 -t "Oggenc Title" -a "Oggenc Artist" -l "Oggenc Album" -G Jazz \
    "$tmp/m44_1.wav" -o ogg/vorbis_oggenc_tags.ogg
made ogg/vorbis_oggenc_tags.ogg "oggenc -q 0, 44100 Hz mono 1 s; title/artist/album/genre"
opusenc --quiet --serial 1234 --title "Opusenc Title" --artist "Opusenc Artist" \
    --album "Opusenc Album" --genre Jazz "$tmp/m44_1.wav" ogg/opus_opusenc_tags.opus
made ogg/opus_opusenc_tags.opus "opusenc from 44100 Hz mono 1 s (input rate 44100 in the header, 48 kHz granules); title/artist/album/genre"

# ---------------------------------------------------------------------------
# mkv/ (added): segment title and tags, display aspect, WebM, unknown sizes
# ---------------------------------------------------------------------------

cat >"$tmp/global_tags.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag>
    <Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>ARTIST</Name><String>Fixture Artist</String></Simple>
    <Simple><Name>ALBUM</Name><String>Fixture Album</String></Simple>
  </Tag>
</Tags>
XML
cat >"$tmp/track_tags.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag>
    <Simple><Name>GENRE</Name><String>Track Genre</String></Simple>
  </Tag>
</Tags>
XML
mkvmerge --quiet --deterministic 1 --no-date --title "Fixture MKV Title" \
    --global-tags "$tmp/global_tags.xml" -o mkv/mkv_title_tags_mkvmerge.mkv \
    --default-duration 0:10fps "$tmp/v.h264" --tags 0:"$tmp/track_tags.xml" "$tmp/a.ogg"
made mkv/mkv_title_tags_mkvmerge.mkv "mkvmerge --title and --global-tags (artist, album); a track-level GENRE tag on the audio track; H.264 160x120 10 fps 1 s + vorbis 22050 Hz mono"
ff mkv/mka_flac_tags.mka "ffmpeg -metadata title/artist/album/genre, Matroska audio flac 24-bit (from the tone's doubles) 44100 Hz stereo 0.5 s (title in Info, the rest as tags)" \
    $(stereo 44100 0.5) -c:a flac \
    -metadata title="Fixture Title" -metadata artist="Fixture Artist" \
    -metadata album="Fixture Album" -metadata genre=Rock
ff mkv/mkv_mpeg4_aspect169.mkv "ffmpeg -aspect 16:9, Matroska mpeg4 160x120 (DisplayWidth/DisplayHeight) 10 fps 1 s + pcm_s16le 8000 Hz mono" \
    $(video 160x120 10 1) $(tone 8000 1) -c:v mpeg4 -q:v 8 -aspect 16:9 -c:a pcm_s16le
ff mkv/webm_vp8_vorbis.webm "ffmpeg, WebM libvpx VP8 160x120 10 fps 1 s + libvorbis 22050 Hz mono" \
    $(video 160x120 10 1) $(tone 22050 1) -c:v libvpx -b:v 64k -c:a libvorbis -q:a 0
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $(video 160x120 10 1) $(tone 22050 1) \
    -c:v mpeg4 -q:v 8 -c:a libvorbis -q:a 0 -map_metadata -1 -fflags +bitexact -flags +bitexact \
    -threads 1 -f matroska - >mkv/mkv_streamed_unknown_sizes.mkv
made mkv/mkv_streamed_unknown_sizes.mkv "ffmpeg to a pipe: Matroska whose Segment and Clusters have unknown sizes, no Duration; mpeg4 160x120 10 fps 1 s + libvorbis 22050 Hz mono"

# mkv/ (added): every track, chapter and attachment.  Their probe files also
# list the chapters.
probe_with_chapters() {
    ffprobe -v error -show_format -show_streams -show_chapters -of json "$1" >"probe/$1.json"
}
ff_tmp "$tmp/film.h264" $(video 160x120 10 1) -c:v libx264 -crf 35 -f h264
ff_tmp "$tmp/film_en.m4a" $(tone 48000 1) -c:a aac -b:a 32k
ff_tmp "$tmp/film_de.ac3" $(tone 48000 0.5) -af "pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
    -c:a ac3 -b:a 64k
cat >"$tmp/film.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 160
PlayResY: 120

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:00:00.50,Default,,0,0,0,,Bonjour
ASS
printf 'WEBVTT\n\n00:00.000 --> 00:00.500\nHola\n' >"$tmp/film.vtt"
printf '1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nWorld\n' \
    >"$tmp/film.srt"
cat >"$tmp/film_chapters.txt" <<'CHAPTERS'
CHAPTER01=00:00:00.000
CHAPTER01NAME=Opening
CHAPTER02=00:00:00.400
CHAPTER02NAME=Middle
CHAPTER03=00:00:00.800
CHAPTER03NAME=End credits
CHAPTERS
cat >"$tmp/film_tags.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag>
    <Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>DATE_RELEASED</Name><String>2021-06-15</String></Simple>
    <Simple><Name>COMMENT</Name><String>Fixture comment</String></Simple>
    <Simple><Name>COMPOSER</Name><String>Fixture Composer</String></Simple>
    <Simple><Name>ENCODED_BY</Name><String>Fixture Encoder</String></Simple>
  </Tag>
</Tags>
XML
ff_tmp "$tmp/cover.png" -f lavfi -i "color=c=red:s=32x24" -frames:v 1 -c:v png
mkvmerge --quiet --deterministic 1 --no-date --title "Two Languages" \
    --global-tags "$tmp/film_tags.xml" --chapter-language eng --chapters "$tmp/film_chapters.txt" \
    --attachment-mime-type image/png --attachment-name cover.png \
    --attachment-description "Front cover" --attach-file "$tmp/cover.png" \
    -o mkv/mkv_languages_subtitles_chapters.mkv --default-duration 0:10fps "$tmp/film.h264" \
    --language 0:eng --track-name 0:English --default-track 0:yes "$tmp/film_en.m4a" \
    --language 0:ger --track-name 0:Deutsch --default-track 0:no "$tmp/film_de.ac3" \
    --language 0:eng --track-name 0:"English SDH" "$tmp/film.srt" \
    --language 0:fre --forced-track 0:yes --default-track 0:no "$tmp/film.ass" \
    --language 0:spa "$tmp/film.vtt"
made mkv/mkv_languages_subtitles_chapters.mkv "mkvmerge: H.264 160x120 10 fps 1 s; aac 48000 Hz mono (eng, English, default) + ac3 5.1(side) 48000 Hz 0.5 s (ger, Deutsch, not default); SubRip (eng, English SDH), ASS (fre, forced), WebVTT (spa); three chapters; a PNG cover attachment; global tags DATE_RELEASED/COMMENT/COMPOSER/ENCODED_BY"
probe_with_chapters mkv/mkv_languages_subtitles_chapters.mkv

ff_tmp "$tmp/pq.hevc" $(video 160x120 10 0.5 yuv420p10le) -c:v libx265 -crf 40 \
    -x265-params "log-level=error:pools=none:frame-threads=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -f hevc
ff_tmp "$tmp/pq.opus" $(tone 48000 0.5) -c:a libopus -b:a 24k
mkvmerge --quiet --deterministic 1 --no-date -o mkv/mkv_hevc10_pq_rotated.mkv \
    --default-duration 0:10fps --colour-matrix-coefficients 0:9 --colour-bits-per-channel 0:10 \
    --chroma-subsample 0:1,1 --colour-range 0:1 --colour-transfer-characteristics 0:16 \
    --colour-primaries 0:9 --max-content-light 0:1000 --max-frame-light 0:400 \
    --chromaticity-coordinates 0:0.708,0.292,0.170,0.797,0.131,0.046 \
    --white-colour-coordinates 0:0.3127,0.3290 --max-luminance 0:1000 --min-luminance 0:0.0050 \
    --projection-type 0:0 --projection-pose-roll 0:-90 "$tmp/pq.hevc" "$tmp/pq.opus"
made mkv/mkv_hevc10_pq_rotated.mkv "mkvmerge: libx265 Main 10 160x120 10 fps 0.5 s with BT.2020 PQ colour, mastering display and light levels, a projection roll of -90 (turn 90 degrees clockwise to show) + libopus 48000 Hz mono (CodecDelay 6.5 ms)"
probe_with_chapters mkv/mkv_hevc10_pq_rotated.mkv

cat >"$tmp/ff_chapters.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=250
title=Intro
[CHAPTER]
TIMEBASE=1/1000
START=250
END=500
title=Outro
META
printf 'fixture notes\n' >"$tmp/notes.txt"
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $(video 160x120 10 0.5) $(tone 48000 0.5) \
    -i "$tmp/ff_chapters.txt" -map 0:v -map 1:a -map 1:a -map_chapters 2 \
    -c:v mpeg4 -q:v 8 -flags +ildct+ilme+bitexact -top 1 \
    -c:a:0 flac -ac:a:0 6 -c:a:1 libopus -b:a:1 48k -ac:a:1 8 \
    -metadata:s:a:0 language=fre -metadata:s:a:1 language=jpn -metadata:s:a:1 title="Surround 7.1" \
    -attach "$tmp/notes.txt" -metadata:s:t mimetype=text/plain -fflags +bitexact -threads 1 \
    mkv/mkv_interlaced_surround_ffmpeg.mkv
made mkv/mkv_interlaced_surround_ffmpeg.mkv "ffmpeg: mpeg4 interlaced top field first 160x120 10 fps 0.5 s + flac 6 channels (fre) + libopus 7.1 (jpn, titled) 48000 Hz; two chapters with ends; a text/plain attachment"
probe_with_chapters mkv/mkv_interlaced_surround_ffmpeg.mkv

# ogg/ (added): three logical streams with their own titles and languages
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $(video 160x120 10 0.5) $(tone 48000 0.5) \
    -map 0:v -map 1:a -map 1:a -c:v libtheora -q:v 3 -c:a:0 libvorbis -q:a 0 -ac:a:0 2 \
    -c:a:1 libopus -b:a:1 64k -ac:a:1 6 -metadata:s:a:0 language=eng \
    -metadata:s:a:0 title="Stereo mix" -metadata:s:a:1 language=ger -metadata:s:a:1 title=Surround \
    -map_metadata -1 -fflags +bitexact -flags +bitexact -threads 1 ogg/ogv_theora_vorbis_opus51.ogv
made ogg/ogv_theora_vorbis_opus51.ogv "ffmpeg: libtheora 160x120 10 fps 0.5 s + libvorbis 48000 Hz stereo (eng, Stereo mix) + libopus 5.1 (ger, Surround, mapping family 1)"
probe_with_chapters ogg/ogv_theora_vorbis_opus51.ogv

# ---------------------------------------------------------------------------
# The tags music players show (date, track and disc numbers with totals,
# album artist, composer, comment, label) and covers listed as attachments:
# ID3v2.4 and ID3v2.3 with APIC, FLAC with PICTURE blocks, Ogg Vorbis with a
# METADATA_BLOCK_PICTURE comment.
# ---------------------------------------------------------------------------

ff_tmp "$tmp/cover.jpg" -f lavfi -i "testsrc=size=48x32:rate=1" -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p
ff_tmp "$tmp/s44_03.wav" $(stereo 44100 0.3) -c:a pcm_s16le
player_tags=(-metadata title="Player Title" -metadata artist="Player Artist" -metadata album="Player Album"
             -metadata date=2021 -metadata track=3/12 -metadata disc=1/2 -metadata album_artist="Player Band"
             -metadata composer="Player Composer" -metadata comment="Player comment" -metadata publisher="Player Label")
ff audio/mp3_player_tags_v24.mp3 "ffmpeg libmp3lame 64 kbit/s 44100 Hz stereo 0.3 s; ID3v2.4: date, track 3/12, disc 1/2, album artist, composer, comment, publisher; a 48x32 JPEG cover (APIC, front)" \
    -i "$tmp/s44_03.wav" -i "$tmp/cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 64k -c:v copy \
    -disposition:v attached_pic -metadata:s:v comment="Cover (front)" "${player_tags[@]}"
ff audio/mp3_player_tags_v23.mp3 "the same as ID3v2.3 (-id3v2_version 3: TYER instead of TDRC), with an ID3v1 tag" \
    -i "$tmp/s44_03.wav" -i "$tmp/cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 64k -c:v copy \
    -disposition:v attached_pic -metadata:s:v comment="Cover (front)" "${player_tags[@]}" \
    -id3v2_version 3 -write_id3v1 1
flac --silent --force -5 --no-seektable --tag=TITLE="Player Title" --tag=DATE=2021 \
    --tag=TRACKNUMBER=3 --tag=TRACKTOTAL=12 --tag=DISCNUMBER=1 --tag=DISCTOTAL=2 \
    --tag=ALBUMARTIST="Player Band" --tag=COMPOSER="Player Composer" --tag=COMMENT="Player comment" \
    --picture="3||Front||$tmp/cover.jpg" --picture="4||Back||$tmp/cover.jpg" \
    "$tmp/s44_03.wav" -o audio/flac_player_tags.flac
made audio/flac_player_tags.flac "flac --tag DATE/TRACKNUMBER/TRACKTOTAL/DISCNUMBER/DISCTOTAL/ALBUMARTIST/COMPOSER/COMMENT, two PICTURE blocks (48x32 JPEG front and back); 44100 Hz stereo 0.3 s"
oggenc --quiet -q 0 -t "Player Title" -c DATE=2021 -c TRACKNUMBER=3/12 -c ALBUMARTIST="Player Band" \
    "$tmp/s44_03.wav" -o ogg/vorbis_player_tags.ogg
python3 - "$tmp/cover.jpg" >"$tmp/picture.b64" <<'PY'
import base64, struct, sys
data = open(sys.argv[1], "rb").read()
mime, desc = b"image/jpeg", b"Front"
block = (struct.pack(">II", 3, len(mime)) + mime + struct.pack(">I", len(desc)) + desc +
         struct.pack(">IIIII", 48, 32, 24, 0, len(data)) + data)
sys.stdout.write(base64.b64encode(block).decode())
PY
vorbiscomment -a -t "METADATA_BLOCK_PICTURE=$(cat "$tmp/picture.b64")" ogg/vorbis_player_tags.ogg
made ogg/vorbis_player_tags.ogg "oggenc -q 0 44100 Hz stereo 0.3 s; DATE, TRACKNUMBER 3/12, ALBUMARTIST and a METADATA_BLOCK_PICTURE comment (48x32 JPEG, front) added by vorbiscomment"

# ---------------------------------------------------------------------------
# Files of today: RF64, cover art, VBR MP3 in AVI, extensible formats in AVI,
# AAC at 48 kHz mono in FLV, a program under a media name
# ---------------------------------------------------------------------------

ff riff/wav_rf64_s16_8k.wav "ffmpeg -rf64 always, RF64 (ds64 chunk, 32-bit sizes 0xFFFFFFFF) pcm_s16le 8000 Hz mono 0.5 s" \
    $(tone 8000 0.5) -c:a pcm_s16le -rf64 always

# A noise picture compresses badly: a cover far larger than the 2 s of audio.
ff_tmp "$tmp/noise_cover.png" -f lavfi -i "color=c=gray:s=128x128,format=rgb24,noise=alls=100:all_seed=1" \
    -frames:v 1 -c:v png
ff_tmp "$tmp/s44_2.wav" $(stereo 44100 2) -c:a pcm_s16le
long_title="A Rather Long Fixture Title That Runs Past One Hundred And Twenty-Seven Bytes, So That Its Frame Size Needs Two Synchsafe Bytes"
ff audio/mp3_id3v24_cover_ffmpeg.mp3 "ffmpeg libmp3lame 64 kbit/s CBR (no Xing) 44100 Hz stereo 2 s; ID3v2.4 with a 127-character title (frame size in two synchsafe bytes), artist, album, genre and a 48 KB PNG cover (APIC)" \
    -i "$tmp/s44_2.wav" -i "$tmp/noise_cover.png" -map 0:a -map 1:v -c:a libmp3lame -b:a 64k \
    -c:v copy -disposition:v attached_pic -write_xing 0 -id3v2_version 4 \
    -metadata title="$long_title" -metadata artist="Fixture Artist" \
    -metadata album="Fixture Album" -metadata genre="Jazz"
lame --quiet --cbr -b 64 --resample 44.1 --ti "$tmp/noise_cover.png" \
    --tt "Fixture Title" --ta "Fixture Artist" --tl "Fixture Album" --tg Rock \
    "$tmp/s44_2.wav" audio/mp3_id3v23_cover_id3v1_lame.mp3
made audio/mp3_id3v23_cover_id3v1_lame.mp3 "lame --cbr -b 64 --ti (48 KB PNG cover), 44100 Hz stereo 2 s; ID3v2.3 with the picture first, ID3v1 last (LAME Info header)"

ff riff/avi_mpeg4_mp3_vbr.avi "ffmpeg, AVI mpeg4 (FMP4) 160x120 10 fps 1 s + libmp3lame -q:a 4 (variable bit rate: no byte rate, block alignment 1152) 44100 Hz mono" \
    $(video 160x120 10 1) $(tone 44100 1) -c:v mpeg4 -q:v 8 -c:a libmp3lame -q:a 4
ff riff/avi_mjpeg_s24_extensible.avi "ffmpeg, AVI mjpeg 160x120 5 fps 1 s + pcm_s24le (WAVE_FORMAT_EXTENSIBLE, sub-format PCM) 8000 Hz stereo" \
    $(video 160x120 5 1 yuvj420p) $(stereo 8000 1) -c:v mjpeg -q:v 12 -c:a pcm_s24le

ff flv/flv_h264_aac_48k_mono.flv "ffmpeg, FLV libx264 160x120 10 fps 1 s + aac 48000 Hz mono (the sound byte says 44100 Hz stereo), onMetaData" \
    $(video 160x120 10 1) $(tone 48000 1) -c:v libx264 -crf 35 -c:a aac -b:a 32k

# A small program, stripped and linked without the C library, under a media
# name.
cat >"$tmp/program.c" <<'C'
void _start(void) {
    for (;;) {
    }
}
C
cc -Os -s -static -nostdlib -fno-asynchronous-unwind-tables -Wl,--build-id=none \
    -o nonmedia/elf_program.mp3 "$tmp/program.c"
made nonmedia/elf_program.mp3 "cc -Os -s -static -nostdlib: an ELF executable named .mp3"

# ---------------------------------------------------------------------------
# Tags (title, artist, album, genre) in the formats whose own tag schemes the
# library reads: Vorbis comments in FLAC, "ilst" items in M4A, QuickTime
# user-data texts in MOV, RIFF INFO in WAV, AIFF text chunks (and an ID3 chunk),
# AU annotation lines.
# ---------------------------------------------------------------------------

tags=(-metadata title="Fixture Title" -metadata artist="Fixture Artist"
      -metadata album="Fixture Album" -metadata genre=Jazz)
ff_tmp "$tmp/m8.wav" $(tone 8000 0.2) -c:a pcm_s16le
flac --silent --force -5 --no-seektable --tag=TITLE="Café Ünïcode" --tag=ARTIST="Fixture Artist" \
    --tag=ALBUM="Fixture Album" --tag=GENRE=Jazz "$tmp/m8.wav" -o audio/flac_tags.flac
made audio/flac_tags.flac "flac --tag TITLE (UTF-8, non-ASCII)/ARTIST/ALBUM/GENRE, 16-bit 8000 Hz mono 0.2 s"
ff iso/m4a_tags.m4a "ffmpeg -metadata title (non-ASCII)/artist/album/genre, M4A aac 8000 Hz mono 0.2 s: moov/udta/meta/ilst" \
    $(tone 8000 0.2) -c:a aac -b:a 16k "${tags[@]}" -metadata title="Café Ünïcode"
ff iso/mov_tags.mov "ffmpeg -metadata title/artist/album/genre, QuickTime pcm_s16be 8000 Hz mono 0.2 s: moov/udta text boxes" \
    $(tone 8000 0.2) -c:a pcm_s16be "${tags[@]}"
ff riff/wav_info_tags.wav "ffmpeg -metadata title/artist/album/genre, WAV pcm_s16le 8000 Hz mono 0.2 s: LIST/INFO with INAM/IART/IPRD/IGNR" \
    $(tone 8000 0.2) -c:a pcm_s16le "${tags[@]}"
ff audio/aiff_tags.aiff "ffmpeg -metadata title/author + artist/album/genre -write_id3v2 1, AIFF pcm_s16be 8000 Hz mono 0.2 s: NAME and AUTH chunks, an ID3 chunk at the end" \
    $(tone 8000 0.2) -c:a pcm_s16be "${tags[@]}" -metadata author="Fixture Author" -write_id3v2 1
ff audio/au_tags.au "ffmpeg -metadata title/artist/album/genre, AU pcm_s16be 8000 Hz mono 0.2 s: annotation lines" \
    $(tone 8000 0.2) -c:a pcm_s16be "${tags[@]}"

# ---------------------------------------------------------------------------
# Values outside ISO files: AC-3 5.1 and E-AC-3 in transport streams, H.264
# at 29.97 fps and HEVC at 23.976 fps, GSM 6.10 in WAV (fact chunk),
# Matroska whose Tracks checksum holds 0xAE (from a chosen TrackUID); and
# other/: content that is not MPEG audio although it holds what looks like
# MPEG audio frame headers (refused by the library)
# ---------------------------------------------------------------------------

ff mpeg/m2ts_mpeg2_ac3_51.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1: mpeg2video 176x144 25 fps 1 s + ac3 5.1 (acmod 7, lfeon) 48000 Hz 192 kbit/s" \
    $(video 176x144 25 1) $(tone 48000 1) -ac 6 -c:v mpeg2video $mpeg_rate -c:a ac3 -b:a 192k \
    -f mpegts -mpegts_m2ts_mode 1
ff mpeg/ts_mpeg2_eac3.ts "ffmpeg -f mpegts: mpeg2video 176x144 25 fps 2 s + eac3 48000 Hz stereo 96 kbit/s (stream type 0x87)" \
    $(video 176x144 25 2) $(stereo 48000 2) -c:v mpeg2video $mpeg_rate -c:a eac3 -b:a 96k -f mpegts
ff mpeg/ts_h264_2997_mp2.ts "ffmpeg -f mpegts: libx264 160x120 30000/1001 fps 2 s (VUI timing) + mp2 48000 Hz mono 32 kbit/s" \
    $(video 160x120 30000/1001 2) $(tone 48000 2) -c:v libx264 -crf 40 -c:a mp2 -b:a 32k -f mpegts
ff mpeg/m2ts_hevc_23976_aac.m2ts "ffmpeg -f mpegts -mpegts_m2ts_mode 1: libx265 176x100 24000/1001 fps 2 s + aac 48000 Hz mono 32 kbit/s" \
    $(video 176x100 24000/1001 2) $(tone 48000 2) -c:v libx265 -crf 40 $x265_fixed -c:a aac -b:a 32k \
    -f mpegts -mpegts_m2ts_mode 1
ff riff/wav_gsm_8k.wav "ffmpeg, WAV libgsm_ms (GSM 6.10, tag 0x31, fact chunk) 8000 Hz mono 2 s" \
    $(tone 8000 2) -c:a libgsm_ms

# H.264 + two AAC tracks + SubRip, then a TrackUID for the first track that
# makes the CRC-32 of the Tracks element hold 0xAE followed by a byte that
# starts a long size.
ff_tmp "$tmp/uid_base.mkv" $(video 160x120 10 1) $(tone 22050 1) $(stereo 44100 1) -i "$tmp/s.srt" \
    -map 0 -map 1 -map 2 -map 3 -c:v libx264 -crf 35 -c:a aac -b:a 32k -c:s srt
cp "$tmp/uid_base.mkv" mkv/mkv_h264_aac_aac_srt_uid.mkv
mkvpropedit --quiet mkv/mkv_h264_aac_aac_srt_uid.mkv --edit track:1 --set track-uid=10852800063270981198
made mkv/mkv_h264_aac_aac_srt_uid.mkv "ffmpeg, Matroska libx264 160x120 10 fps 1 s + aac 22050 Hz mono + aac 44100 Hz stereo + SubRip; mkvpropedit track-uid=10852800063270981198 on track 1 (the Tracks CRC-32 then holds AE 0x, a long size)"

ff other/wavpack_44k_mono.wv "ffmpeg wavpack 44100 Hz mono 1 s (WavPack)" \
    $(tone 44100 1) -c:a wavpack
ff other/w64_s16_22k_mono.w64 "ffmpeg -f w64, Wave64 pcm_s16le 22050 Hz mono 2 s" \
    $(tone 22050 2) -c:a pcm_s16le -f w64
ff other/raw_s16be_16k_mono.raw "ffmpeg -f s16be, headerless PCM 16000 Hz mono 2 s" \
    $(tone 16000 2) -f s16be
sox -R -D -n -r 16000 -c 1 -b 8 other/8svx_16k_mono_sox.8svx synth 2 sine 440 vol 0.5
made other/8svx_16k_mono_sox.8svx "sox synth, IFF 8SVX 8-bit 16000 Hz mono 2 s (no parser of its own)"
ff other/nut_mpeg4_pcm.nut "ffmpeg -f nut, NUT mpeg4 160x120 10 fps 1 s + pcm_s16le 8000 Hz mono (no parser of its own)" \
    $(video 160x120 10 1) $(tone 8000 1) -c:v mpeg4 -q:v 8 -c:a pcm_s16le -f nut
ff other/dts_48k_stereo.dts "ffmpeg -f dts, DTS (dca) 48000 Hz stereo 0.5 s (not MPEG audio: the elementary audio parser describes it)" \
    $(stereo 48000 0.5) -c:a dca -strict -2 -f dts
ff other/mxf_opatom_pcm_48k.mxf "ffmpeg -f mxf_opatom, MXF OP-Atom pcm_s16le 48000 Hz mono 0.5 s (no parser of its own)" \
    $(tone 48000 0.5) -c:a pcm_s16le -f mxf_opatom

# ===========================================================================
# Formats beyond the fourteen families: elementary audio streams, subtitles
# alone, playlists.  Each family has its own folder.
# ===========================================================================

# ---------------------------------------------------------------------------
# elementary/: ADTS and LOAS AAC, AC-3, E-AC-3, DTS, TrueHD, MLP, AMR
# ---------------------------------------------------------------------------

surround() {  # surround RATE DURATION: one tone on all six channels of 5.1
    echo -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2" \
        -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"
}
ff elementary/aac_adts_44k_stereo.aac "ffmpeg aac 96 kbit/s, ADTS 44100 Hz stereo 1 s" \
    $(stereo 44100 1) -c:a aac -b:a 96k
ff elementary/aac_adts_48k_51.aac "ffmpeg aac 192 kbit/s, ADTS 48000 Hz 5.1 0.5 s (channel configuration 6)" \
    $(surround 48000 0.5) -c:a aac -b:a 192k
ff elementary/aac_adts_id3v2.aac "ffmpeg aac 32 kbit/s -write_id3v2 1 with a title, ADTS 22050 Hz mono 0.5 s behind an ID3v2 tag" \
    $(tone 22050 0.5) -c:a aac -b:a 32k -write_id3v2 1 -metadata title="Fixture Title"
ff elementary/aac_adts_pce_21.aac "ffmpeg aac 128 kbit/s, ADTS 48000 Hz 2.1 0.5 s (channel configuration 0: a program config element, LFE)" \
    $(tone 48000 0.5) -af "pan=2.1|c0=c0|c1=c0|c2=c0" -c:a aac -b:a 128k
ff elementary/aac_adts_pce_61.aac "ffmpeg aac 128 kbit/s, ADTS 48000 Hz 6.1 0.5 s (channel configuration 0: front, side and back elements)" \
    $(tone 48000 0.5) -af "pan=6.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0" -c:a aac -b:a 128k
ff elementary/aac_loas_48k_stereo.latm "ffmpeg aac 64 kbit/s -f latm, LOAS/LATM 48000 Hz stereo 1 s (no extension row: the content pass)" \
    $(stereo 48000 1) -c:a aac -b:a 64k -f latm
ff elementary/ac3_48k_stereo.ac3 "ffmpeg ac3 192 kbit/s, 48000 Hz stereo 1 s" \
    $(stereo 48000 1) -c:a ac3 -b:a 192k
ff elementary/ac3_44k_51.ac3 "ffmpeg ac3 384 kbit/s, 44100 Hz 5.1 0.5 s (44.1 kHz frames of two sizes; LFE counted)" \
    $(surround 44100 0.5) -c:a ac3 -b:a 384k
ff elementary/eac3_48k_51.eac3 "ffmpeg eac3 256 kbit/s, 48000 Hz 5.1 0.5 s" \
    $(surround 48000 0.5) -c:a eac3 -b:a 256k
ff elementary/dts_48k_51.dts "ffmpeg dca -strict -2, DTS core 48000 Hz 5.1 0.5 s (1411.2 kbit/s)" \
    $(surround 48000 0.5) -c:a dca -strict -2
ff elementary/dts_48k_stereo.dts "ffmpeg dca -strict -2 768 kbit/s, DTS core 48000 Hz stereo 1 s" \
    $(stereo 48000 1) -c:a dca -strict -2 -b:a 768k
ff elementary/truehd_48k_stereo.thd "ffmpeg truehd -strict -2, 48000 Hz stereo 0.5 s" \
    $(stereo 48000 0.5) -c:a truehd -strict -2
ff elementary/mlp_48k_stereo.mlp "ffmpeg mlp -strict -2, 48000 Hz stereo 0.5 s (no extension row: the content pass)" \
    $(stereo 48000 0.5) -c:a mlp -strict -2
# AMR: Debian's ffmpeg has no AMR encoder; the storage format is the magic
# and whole frames, written here (silent 12.2 and 23.85 kbit/s frames).
amr_frames() {  # amr_frames MAGIC HEADER-BYTE BODY-BYTES COUNT
    printf '%s\n' "$1"
    for _ in $(seq "$4"); do printf "\\x$2"; head -c "$3" /dev/zero; done
}
amr_frames '#!AMR' 3c 31 50 >elementary/amr_nb_122.amr
made elementary/amr_nb_122.amr "written by this script: \"#!AMR\" and 50 frames of type 7 (12.2 kbit/s), 8000 Hz mono 1 s"
amr_frames '#!AMR-WB' 44 60 25 >elementary/amr_wb_2385.awb
made elementary/amr_wb_2385.awb "written by this script: \"#!AMR-WB\" and 25 frames of type 8 (23.85 kbit/s), 16000 Hz mono 0.5 s"

# ---------------------------------------------------------------------------
# subtitle/: SubRip, WebVTT, SSA/ASS.  ffprobe gives no duration for them:
# their probe files also list the packets (cues), whose last end is the
# duration.
# ---------------------------------------------------------------------------

cat >"$tmp/cues.srt" <<'CUES'
1
00:00:00,500 --> 00:00:02,000
First cue

2
00:00:02,500 --> 00:00:04,250
Second cue, café

3
00:00:05,000 --> 00:01:07,125
Third cue
on two lines
CUES
probe_cues() {  # probe_cues FIXTURE: format, streams and packets
    ffprobe -v error -show_format -show_streams -show_packets -of json "$1" >"probe/$1.json"
}
ff subtitle/srt_utf8.srt "ffmpeg from a 3-cue SubRip file, UTF-8 without BOM" -i "$tmp/cues.srt"
probe_cues subtitle/srt_utf8.srt
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE subtitle/srt_utf8.srt; } >subtitle/srt_utf16le_bom.srt
made subtitle/srt_utf16le_bom.srt "iconv of srt_utf8.srt to UTF-16LE with a byte-order mark"
probe_cues subtitle/srt_utf16le_bom.srt
iconv -f UTF-8 -t CP1252 subtitle/srt_utf8.srt | sed 's/$/\r/' >subtitle/srt_cp1252_crlf.srt
made subtitle/srt_cp1252_crlf.srt "iconv of srt_utf8.srt to Windows-1252, CR LF line ends"
probe_cues subtitle/srt_cp1252_crlf.srt
ff subtitle/vtt_basic.vtt "ffmpeg from the 3-cue SubRip file, WebVTT" -i "$tmp/cues.srt"
probe_cues subtitle/vtt_basic.vtt
cat >subtitle/vtt_language_header.vtt <<'CUES'
WEBVTT
Kind: captions
Language: en

NOTE a comment block, not a cue

1
00:00:01.000 --> 00:00:03.500 align:start position:0%
Hello

00:01:02.250 --> 01:00:04.000
Last cue, one hour in
CUES
made subtitle/vtt_language_header.vtt "written by this script: WebVTT with Kind/Language header lines, a NOTE block, a cue identifier and cue settings; 2 cues to 1:00:04"
probe_cues subtitle/vtt_language_header.vtt
ff subtitle/ass_basic.ass "ffmpeg from the 3-cue SubRip file, ASS (ScriptType v4.00+)" -i "$tmp/cues.srt"
probe_cues subtitle/ass_basic.ass
cat >subtitle/ssa_v4_title.ssa <<'CUES'
[Script Info]
Title: Fixture Title
ScriptType: v4.00
PlayResX: 384
PlayResY: 288

[V4 Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding
Style: Default,Arial,16,16777215,65535,65535,0,0,0,1,1,0,2,10,10,10,0,0

[Events]
Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: Marked=0,0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,First cue
Comment: Marked=0,0:00:03.00,0:09:00.00,Default,,0000,0000,0000,,not shown
Dialogue: Marked=0,0:00:03.00,0:00:04.75,Default,,0000,0000,0000,,Second cue
CUES
made subtitle/ssa_v4_title.ssa "written by this script: SSA v4.00 with a Title line, 2 Dialogue lines and a Comment line"
probe_cues subtitle/ssa_v4_title.ssa

# ---------------------------------------------------------------------------
# playlist/: HLS media and master playlists, a DASH manifest.  Only the
# manifest is kept; ffprobe reads it beside its segments, made in a
# temporary folder.
# ---------------------------------------------------------------------------

mkdir -p "$tmp/hls" "$tmp/dash"
hls_video=$(video 160x120 25 4)
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $hls_video $(tone 48000 4) \
    -c:v mpeg2video -b:v 200k -c:a mp2 -b:a 64k -map_metadata -1 -fflags +bitexact \
    -flags +bitexact -threads 1 -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod \
    -hls_segment_filename "$tmp/hls/media_%d.ts" "$tmp/hls/media.m3u8"
cp "$tmp/hls/media.m3u8" playlist/hls_media_vod.m3u8
(cd "$tmp/hls" && ffprobe -v error -show_format -show_streams -of json media.m3u8) \
    >probe/playlist/hls_media_vod.m3u8.json
made playlist/hls_media_vod.m3u8 "ffmpeg -f hls -hls_time 1 -hls_playlist_type vod, mpeg2video 160x120 + mp2, 4 s in four segments (the manifest alone)"
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $hls_video $(tone 48000 4) \
    -filter_complex "[0:v]split=2[a][b];[b]scale=80:60[c]" -map "[a]" -map "[c]" -map 1:a -map 1:a \
    -c:v libx264 -preset ultrafast -b:v:0 300k -b:v:1 100k -c:a aac -b:a 64k -map_metadata -1 \
    -fflags +bitexact -flags +bitexact -threads 1 -f hls -hls_time 1 -hls_list_size 0 \
    -hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "v:0,a:0 v:1,a:1" \
    -hls_segment_filename "$tmp/hls/v%v_%d.ts" "$tmp/hls/v%v.m3u8"
cp "$tmp/hls/master.m3u8" playlist/hls_master.m3u8
(cd "$tmp/hls" && ffprobe -v error -show_format -show_streams -of json master.m3u8) \
    >probe/playlist/hls_master.m3u8.json
made playlist/hls_master.m3u8 "ffmpeg -f hls -master_pl_name, two variants (libx264 160x120 and 80x60, each with aac) with BANDWIDTH, RESOLUTION and CODECS (the manifest alone)"
ffmpeg -nostdin -hide_banner -v error -y -cpuflags 0 $hls_video $(tone 48000 4) \
    -filter_complex "[0:v]split=2[a][b];[b]scale=80:60[c]" -map "[a]" -map "[c]" -map 1:a \
    -c:v libx264 -preset ultrafast -b:v:0 300k -b:v:1 100k -c:a aac -b:a 64k -map_metadata -1 \
    -fflags +bitexact -flags +bitexact -threads 1 -f dash -seg_duration 1 "$tmp/dash/manifest.mpd"
cp "$tmp/dash/manifest.mpd" playlist/dash_static.mpd
(cd "$tmp/dash" && ffprobe -v error -show_format -show_streams -of json manifest.mpd) \
    >probe/playlist/dash_static.mpd.json
made playlist/dash_static.mpd "ffmpeg -f dash, two video representations (libx264 160x120 300 kbit/s, 80x60 100 kbit/s) and one aac, 4 s (the manifest alone)"

# ---------------------------------------------------------------------------
# lossless/: audio-only containers (CAF, WavPack, TTA, Musepack SV8, Wave64);
# dv/: raw DV (DIF) streams, 625/50 and 525/60, 4:3 and 16:9, cut to two
# frames (ffmpeg's DV muxer needs more audio than two frames carry)
# ---------------------------------------------------------------------------

ff lossless/caf_pcm_s16be_8k_stereo.caf "ffmpeg -f caf, lpcm (pcm_s16be) 8000 Hz stereo 0.5 s (data chunk by its size)" \
    $(stereo 8000 0.5) -c:a pcm_s16be -f caf
ff lossless/caf_alac_22k_mono.caf "ffmpeg -f caf, ALAC 22050 Hz mono 0.5 s (kuki cookie, pakt after the data: 3 packets of 4096 frames)" \
    $(tone 22050 0.5) -c:a alac -f caf
ff lossless/tta_22k_stereo.tta "ffmpeg -f tta, TTA 22050 Hz stereo 24 bit 0.5 s" \
    $(stereo 22050 0.5) -c:a tta
ff lossless/w64_s24_8k_stereo.w64 "ffmpeg -f w64, Wave64 pcm_s24le 8000 Hz stereo 0.5 s (extensible format chunk)" \
    $(stereo 8000 0.5) -c:a pcm_s24le -f w64
ff lossless/wv_ffmpeg_16k_stereo.wv "ffmpeg wavpack 16000 Hz stereo 0.5 s (32-bit float samples)" \
    $(stereo 16000 0.5) -c:a wavpack
ff_tmp "$tmp/s44.wav" $(stereo 44100 0.5) -c:a pcm_s16le
ff_tmp "$tmp/m22.wav" $(tone 22050 0.5) -c:a pcm_s16le
ff_tmp "$tmp/m48.wav" $(tone 48000 0.5) -c:a pcm_s16le
wavpack -q -y "$tmp/s44.wav" -o lossless/wv_wavpack_44k_stereo.wv
made lossless/wv_wavpack_44k_stereo.wv "wavpack (lossless) 44100 Hz stereo 16 bit 0.5 s"
wavpack -q -y -b128 "$tmp/m22.wav" -o lossless/wv_lossy_22k_mono.wv
made lossless/wv_lossy_22k_mono.wv "wavpack -b128 (hybrid lossy) 22050 Hz mono 16 bit 0.5 s"
mpcenc --silent --overwrite "$tmp/s44.wav" lossless/mpc_sv8_44k_stereo.mpc
made lossless/mpc_sv8_44k_stereo.mpc "mpcenc, Musepack SV8 44100 Hz stereo 0.5 s (ffprobe gives no duration; MediaInfo 500 ms)"
mpcenc --silent --overwrite "$tmp/m48.wav" lossless/mpc_sv8_48k_mono.mpc
made lossless/mpc_sv8_48k_mono.mpc "mpcenc, Musepack SV8 48000 Hz mono 0.5 s (ffprobe gives no duration; MediaInfo 500 ms)"
# Musepack SV7: mpcenc writes SV8 only, so the SV7 file is written here by its
# header layout: "MP+" and version 7, the frame count, the stream flags
# (mid/side, max band 0, profile 10, rate index 1: 48000 Hz), gain and
# gapless words left zero; then 100 frames, each a 20-bit length of 44 bits
# and 44 zero bits (two little-endian 32-bit words), and a closing word.
sv7_file() {
    printf 'MP+\x07\x64\x00\x00\x00\x00\x00\xa1\x40'
    head -c 16 /dev/zero
    for _ in $(seq 100); do printf '\x00\xc0\x02\x00\x00\x00\x00\x00'; done
    head -c 4 /dev/zero
}
sv7_file >lossless/mpc_sv7_48k_stereo.mpc
made lossless/mpc_sv7_48k_stereo.mpc "written by this script: Musepack SV7 header (48000 Hz, 100 frames of 1152 samples: 2.4 s) and silent frames"

# DV: 0.2 s made, the first two frames kept.
dv_cut() {
    local out=$1 frames=$2 frame_bytes=$3 how=$4
    shift 4
    ff_tmp "$tmp/dv.dv" "$@" -f dv
    head -c $((frames * frame_bytes)) "$tmp/dv.dv" >"$out"
    made "$out" "$how"
}
dv_cut dv/dv_pal_43_48k.dv 2 144000 "ffmpeg -target pal-dv -aspect 4:3, 720x576 25 fps + pcm 48000 Hz stereo, cut to 2 frames" \
    -f lavfi -i "testsrc=size=720x576:rate=25:duration=0.2" $(stereo 48000 0.2) -target pal-dv -aspect 4:3
dv_cut dv/dv_pal_169_32k.dv 2 144000 "ffmpeg -target pal-dv -aspect 16:9 -ar 32000, 720x576 25 fps + pcm 32000 Hz, cut to 2 frames" \
    -f lavfi -i "testsrc=size=720x576:rate=25:duration=0.2" -f lavfi -i "sine=sample_rate=32000:duration=0.2" \
    -target pal-dv -aspect 16:9 -ar 32000
dv_cut dv/dv_ntsc_169_48k.dv 2 120000 "ffmpeg -target ntsc-dv -aspect 16:9, 720x480 30000/1001 fps + pcm 48000 Hz stereo, cut to 2 frames" \
    -f lavfi -i "testsrc=size=720x480:rate=30000/1001:duration=0.2" $(stereo 48000 0.2) -target ntsc-dv -aspect 16:9

# ---------------------------------------------------------------------------
# mxf/: MXF OP1a and OP-Atom as ffmpeg writes them; video/: raw and
# elementary video (H.264 and HEVC Annex B, IVF, AV1 OBUs, YUV4MPEG2).
# 160x120 where the codec allows it (DNxHR at least 256x120), a few frames.
# ---------------------------------------------------------------------------

mkdir -p mxf video
pic() {  # pic SIZE FRAMES: the test pattern at 25 frame/s
    echo -f lavfi -i "testsrc=size=$1:rate=25" -frames:v "$2"
}
ff mxf/mxf_mpeg2_pcm.mxf "ffmpeg mpeg2video + pcm_s16le -f mxf, OP1a 160x120 25 fps 4:3, 48000 Hz mono (2 frames: the audio ends them)" \
    -f lavfi -i "testsrc=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.2" \
    -frames:v 5 -c:v mpeg2video -c:a pcm_s16le -f mxf
ff mxf/mxf_h264.mxf "ffmpeg libx264 -f mxf, OP1a 160x120 25 fps, 3 frames" \
    $(pic 160x120 3) -c:v libx264 -pix_fmt yuv420p -f mxf
ff mxf/mxf_prores.mxf "ffmpeg prores -f mxf, OP1a 160x120 25 fps, 1 frame" \
    $(pic 160x120 1) -c:v prores -f mxf
ff mxf/mxf_dnxhr_lb.mxf "ffmpeg dnxhd -profile:v dnxhr_lb -f mxf, OP1a 256x120 25 fps, 1 frame (VC-3)" \
    $(pic 256x120 1) -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf
ff mxf/mxf_opatom_dnxhr.mxf "ffmpeg dnxhd -profile:v dnxhr_lb -f mxf_opatom, OP-Atom 256x120 25 fps, 1 frame" \
    $(pic 256x120 1) -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom

ff video/h264_160x120.264 "ffmpeg libx264, Annex B 160x120 25 fps (VUI timing), 5 frames" \
    $(pic 160x120 5) -c:v libx264 -pix_fmt yuv420p
ff video/h264_crop_170x90.h264 "ffmpeg libx264, Annex B 170x90 (cropped from 176x96), 3 frames" \
    $(pic 170x90 3) -c:v libx264 -pix_fmt yuv444p
ff video/hevc_160x120.hevc "ffmpeg libx265, Annex B 160x120 25 fps, 5 frames" \
    $(pic 160x120 5) -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p
ff video/hevc_crop_170x90.h265 "ffmpeg libx265, Annex B 170x90 (conformance window), 3 frames" \
    $(pic 170x90 3) -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p
ff video/hevc_main10_2997.hevc "ffmpeg libx265 Main 10 with B-frames, Annex B 160x120 30000/1001 fps (VUI timing, several short-term picture sets), 8 frames" \
    -f lavfi -i "testsrc=size=160x120:rate=30000/1001" -frames:v 8 -c:v libx265 \
    -x265-params log-level=error:bframes=3:ref=3 -pix_fmt yuv420p10le
ff video/ivf_vp8.ivf "ffmpeg libvpx, IVF VP8 160x120 25 fps, 5 frames" \
    $(pic 160x120 5) -c:v libvpx
ff video/ivf_vp9.ivf "ffmpeg libvpx-vp9, IVF VP9 160x120 25 fps, 5 frames" \
    $(pic 160x120 5) -c:v libvpx-vp9
ff video/ivf_av1.ivf "ffmpeg libaom-av1 -cpu-used 8, IVF AV1 160x120 25 fps, 5 frames" \
    $(pic 160x120 5) -c:v libaom-av1 -cpu-used 8
ff video/av1_160x120.obu "ffmpeg libaom-av1 -cpu-used 8 -f obu, AV1 OBUs 160x120, 5 temporal units" \
    $(pic 160x120 5) -c:v libaom-av1 -cpu-used 8 -f obu
ff video/y4m_64x48.y4m "ffmpeg -f yuv4mpegpipe, 64x48 4:2:0 25 fps 1:1, 3 frames" \
    $(pic 64x48 3) -pix_fmt yuv420p
ff video/y4m_422_64x48_anamorphic.y4m "ffmpeg -f yuv4mpegpipe, 64x48 4:2:2 25 fps sample aspect 4:3, 2 frames" \
    $(pic 64x48 2) -pix_fmt yuv422p -vf setsar=4/3

# ---------------------------------------------------------------------------
# mpeg/ and asf/ stream lists: every stream of a program map (two audio
# languages, AC-3 5.1, E-AC-3 under private data with its descriptor), the
# parameter set's profile, bit depth, chroma, scan and colour, a program
# stream with two audio streams, an ASF file with two audio languages and the
# file's tags, an AVI with named streams and a 5.1 extensible one, a WAV with
# a broadcast extension.  Their probe files list streams and chapters.
# ---------------------------------------------------------------------------

probe_streams() {
    ffprobe -v error -show_format -show_streams -show_chapters -of json "$1" >"probe/$1.json"
}
ff mpeg/ts_two_audio_lang.ts "ffmpeg -f mpegts: mpeg2video 160x120 25 fps 1 s + mp2 48000 Hz mono (language eng) + ac3 5.1(side) 48000 Hz (language fre)" \
    $(video 160x120 25 1) $(tone 48000 1) $(tone 48000 1) -map 0 -map 1 -map 2 -c:v mpeg2video $mpeg_rate \
    -c:a:0 mp2 -b:a:0 32k -c:a:1 ac3 -ac:a:1 6 -b:a:1 192k \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -f mpegts
probe_streams mpeg/ts_two_audio_lang.ts
ff mpeg/ts_h264_10bit_pq_interlaced.ts "ffmpeg -f mpegts -mpegts_flags system_b: libx264 High 10 160x120 interlaced 25 fps 1 s, BT.2020 PQ colour description + eac3 stereo (private data, E-AC-3 descriptor)" \
    $(video 160x120 25 1 yuv420p10le) $(stereo 48000 1) -c:v libx264 -crf 40 -flags +ildct+ilme \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -c:a eac3 -b:a 96k \
    -f mpegts -mpegts_flags system_b
probe_streams mpeg/ts_h264_10bit_pq_interlaced.ts
ff mpeg/ts_hevc_main10_hlg.ts "ffmpeg -f mpegts: libx265 Main 10 176x100 25 fps 1 s, BT.2020 HLG colour description + aac 48000 Hz stereo" \
    $(video 176x100 25 1 yuv420p10le) $(stereo 48000 1) -c:v libx265 -crf 40 $x265_fixed \
    -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -c:a aac -b:a 64k -f mpegts
probe_streams mpeg/ts_hevc_main10_hlg.ts
ff mpeg/vob_ac3_and_mp2.vob "ffmpeg -f vob: mpeg2video 176x144 25 fps 1 s + ac3 stereo (sub-stream 0x80) + mp2 mono (stream 0xC0)" \
    $(video 176x144 25 1) $(stereo 48000 1) $(tone 48000 1) -map 0 -map 1 -map 2 -c:v mpeg2video $mpeg_rate \
    -c:a:0 ac3 -b:a:0 96k -c:a:1 mp2 -b:a:1 32k -f vob
probe_streams mpeg/vob_ac3_and_mp2.vob

ff asf/wmv_two_audio_tags.wmv "ffmpeg -f asf: wmv2 160x120 25 fps 0.5 s + wmav2 22050 Hz mono (language eng) + wmav2 44100 Hz stereo (language ger), date, track 3/12, disc 1/2, album artist, composer, comment, publisher, encoded-by" \
    $(video 160x120 25 0.5) $(tone 22050 0.5) $(stereo 44100 0.5) -map 0 -map 1 -map 2 -c:v wmv2 -c:a wmav2 -b:a 32k \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger -map_metadata -1 -metadata title="Two Audio" \
    -metadata date=2021 -metadata track=3/12 -metadata disc=1/2 -metadata album_artist="Album Artist" \
    -metadata composer="A Composer" -metadata comment="A comment" -metadata publisher="A Label" \
    -metadata encoded_by="An Encoder"
probe_streams asf/wmv_two_audio_tags.wmv

ff riff/avi_two_audio_named.avi "ffmpeg -f avi: mpeg4 64x48 25 fps 0.2 s + mp2 48000 Hz mono named 'Commentary' (strn) + pcm_s16le 5.1(side) 8000 Hz (WAVE_FORMAT_EXTENSIBLE) named 'Surround', ICRD 2021-03-04" \
    $(video 64x48 25 0.2) $(tone 48000 0.2) $(tone 8000 0.2) -map 0 -map 1 -map 2 -c:v mpeg4 \
    -c:a:0 mp2 -b:a:0 32k -c:a:1 pcm_s16le -ac:a:1 6 -channel_layout:a:1 "5.1(side)" \
    -metadata:s:a:0 title=Commentary -metadata:s:a:1 title=Surround -map_metadata -1 -metadata date=2021-03-04
probe_streams riff/avi_two_audio_named.avi
ff riff/wav_bext_51_side.wav "ffmpeg -write_bext 1: pcm_s16le 5.1(side) 8000 Hz 0.1 s (WAVE_FORMAT_EXTENSIBLE), bext description, originator, origination 2021-03-04 10:20:30, time reference 8000 samples" \
    $(tone 8000 0.1) -ac 6 -channel_layout "5.1(side)" -c:a pcm_s16le -write_bext 1 -map_metadata -1 \
    -metadata description="A bext description" -metadata originator="A Recorder" \
    -metadata origination_date=2021-03-04 -metadata origination_time=10:20:30 -metadata time_reference=8000
probe_streams riff/wav_bext_51_side.wav

# ---------------------------------------------------------------------------
# ffprobe descriptions and the README table
# ---------------------------------------------------------------------------

# A file that ffprobe cannot read gets {"error": "..."} instead.  Files whose
# family made their probe file already (subtitles, playlists) keep it.
while IFS=$'\t' read -r rel how; do
    [ -s "probe/$rel.json" ] && continue
    if ! ffprobe -v error -show_format -show_streams -of json "$rel" \
        >"probe/$rel.json" 2>"$tmp/probe.err"; then
        jq -n --arg e "$(tr '\n' ' ' <"$tmp/probe.err")" '{error: ("ffprobe: " + $e)}' \
            >"probe/$rel.json"
    fi
done <"$manifest"

{
    cat <<'HEAD'
# Real media fixtures

Small real files made by Debian's ffmpeg, sox, lame, flac, mkvmerge, oggenc, wavpack, mpcenc and
opusenc from synthetic sources (ffmpeg's `testsrc2` pattern, sine tones). Do not edit them by
hand: `tests/data/make_fixtures.sh` regenerates all of them (run
`scripts/install-fixture-tools.sh` once first). With the same tool versions the
output is byte-identical.

`probe/<family>/<file>.json` holds what `ffprobe -v error -show_format
-show_streams -of json` says about each file, for comparing durations, sizes,
codecs and bit rates. ffprobe's view is a cross-check, not the rule: where this
library's own rules say otherwise (durations from the RIFF size, whole-second AU
durations, frame counts, codec texts), the library's rules decide.

Tools used: TOOLS_LINE

Sizes are in bytes, durations in seconds (ffprobe's format duration), bit rates
in bit/s (ffprobe's format bit rate). Streams: codec name (codec tag where it
says more), then WxH@fps for video or Hz/channels for audio.

| File | How it was made | ffprobe container | Size | Duration | Bit rate | Streams |
| --- | --- | --- | ---: | ---: | ---: | --- |
HEAD
    while IFS=$'\t' read -r rel how; do
        jq -r --arg rel "$rel" --arg how "$how" --arg size "$(stat -c %s "$rel")" '
          def stream:
            if .codec_type == "video" then
              "video \(.codec_name)" +
              (if (.codec_tag_string // "" | test("^[[:alnum:]]{4}$")) then " [\(.codec_tag_string)]" else "" end) +
              " \(.width)x\(.height)@\(.avg_frame_rate // .r_frame_rate)"
            elif .codec_type == "audio" then
              "audio \(.codec_name)" +
              (if (.codec_tag_string // "" | test("^[[:alnum:]]{4}$")) then " [\(.codec_tag_string)]" else "" end) +
              " \(.sample_rate) Hz/\(.channels) ch" +
              (if .bits_per_sample and .bits_per_sample > 0 then "/\(.bits_per_sample) bit" else "" end)
            else "\(.codec_type) \(.codec_name)" end;
          if .error then
            "| `\($rel)` | \($how | gsub("\\|"; "\\|")) | (ffprobe cannot read it) | \($size) | - | - | - |"
          else
            "| `\($rel)` | \($how | gsub("\\|"; "\\|")) | \(.format.format_name) | \(.format.size) | \(.format.duration // "-") | \(.format.bit_rate // "-") | \([.streams[] | stream] | join("; ")) |"
          end
        ' "probe/$rel.json"
    done <"$manifest"
    cat <<'TAIL'

## Not made here

- WAV with a LIST/INFO chunk before "fmt ": none of these tools writes one
  (ffmpeg writes LIST after "fmt "; `riff/wav_junk_bext.wav` has a JUNK chunk
  before "fmt ").
- FLAC with an ID3v2 tag in front: neither flac nor ffmpeg writes one
  (`audio/flac_picture_padding.flac` has large metadata blocks before the audio).
- 3GP with AMR-NB audio: Debian's ffmpeg has no AMR-NB encoder; the 3GP and 3G2
  files carry AAC.
- HE-AAC (SBR, PS) in ISO files: Debian's ffmpeg has no HE-AAC encoder; the AAC
  config tests build an explicitly signalled SBR config.
- ".ra" RealAudio files with the 0xFD header (versions 3, 4, 5): ffmpeg's rm
  muxer always writes a ".RMF" file, even for audio only and the .ra extension.
- RealAudio codecs other than 14.4 ("lpcJ"): ffmpeg encodes none of "28_8",
  "cook", "sipr", "atrc", "raac", "racp"; the RealMedia tests build their
  headers instead (ffmpeg writes AC-3 as "dnet").
- BW64 WAV: ffmpeg writes RF64 only; BW64 differs in its first four bytes and
  is built by the RIFF tests.
- Mach-O executables: no tool here writes one; the signature tests build
  their first bytes.
- OpenDML AVI over 1 GB (an "odml" list, "AVIX" parts): too large to keep here;
  the AVI tests build its header layout.
- DV: a PAL DV frame alone is 144,000 bytes; the content rule that refuses
  WavPack, NUT, MXF and DTS here refuses it the same way.
TAIL
} >README.md

tools_line="ffmpeg $(ffmpeg -version | sed -n '1s/^ffmpeg version \([^ ]*\).*/\1/p'), sox $(sox --version | sed 's/.*v//'), $(lame --version | sed -n '1s/^LAME \(.*\) version \([^ ]*\).*/lame \2/p'), $(flac --version), $(mkvmerge --version | sed 's/^\(mkvmerge v[^ ]*\).*/\1/'), $(oggenc --version), $(opusenc --version | sed -n '1s/^\(opusenc opus-tools [^ ]*\).*/\1/p'), $(wavpack --version 2>&1 | sed -n '1s/^wavpack \([^ ]*\).*/wavpack \1/p'), mpcenc $(mpcenc --help 2>&1 | sed -n 's/.*MPC Encoder \([0-9.]*\).*/\1/p' | head -1)."
sed -i "s|TOOLS_LINE|$tools_line|" README.md

echo "made $(wc -l <"$manifest") fixtures"
