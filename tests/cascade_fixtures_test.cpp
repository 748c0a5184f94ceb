// The whole cascade over the real fixture files: each file opened by its own
// name, by a misleading name, by a name whose extension names no format,
// without an extension, and as a caller's source without a format hint.  The
// expected format codes follow from the slot order, the once-flags of the
// MPEG stream and MP3 slots, and the codes that stand outside the chain.
//
// Each case lists the parser that accepts it; a case whose outcome depends on
// a parser the library does not hold yet is skipped and names that parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "detect/extension.h"
#include "detect/parser_slots.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

using test::U16;

constexpr int64_t kNullHandle = -1;

// The outcome of one opening: the format code (property 1) and the slot whose
// parser produced it; kFilter stands for "no parser accepts" (null).
struct Expect {
  int64_t code;
  ParserSlot by;
};

constexpr Expect kNull{kNullHandle, ParserSlot::kFilter};
constexpr Expect kAsfAudio{TAV_FORMAT_WMA, ParserSlot::kAsf};
constexpr Expect kAsfVideo{TAV_FORMAT_ASF, ParserSlot::kAsf};
constexpr Expect kWav{TAV_FORMAT_WAV, ParserSlot::kAvi};
constexpr Expect kAvi{TAV_FORMAT_AVI, ParserSlot::kAvi};
constexpr Expect kRealMedia{TAV_FORMAT_REALMEDIA, ParserSlot::kRealMedia};
constexpr Expect kRealAudio{TAV_FORMAT_REALAUDIO, ParserSlot::kRealMedia};
constexpr Expect kMp4{TAV_FORMAT_MP4, ParserSlot::kMp4};
constexpr Expect kMp4AudioOnly{TAV_FORMAT_RAW_AUDIO, ParserSlot::kMp4};
constexpr Expect kMp4QtBrand{TAV_FORMAT_QUICKTIME, ParserSlot::kMp4};
constexpr Expect kQuickTime{TAV_FORMAT_QUICKTIME, ParserSlot::kQuickTime};
constexpr Expect kAiffAu{TAV_FORMAT_AIFF_AU, ParserSlot::kAiffAu};
constexpr Expect kMpegStream{TAV_FORMAT_MPEG_STREAM, ParserSlot::kMpegStream};
constexpr Expect kMatroska{TAV_FORMAT_MATROSKA, ParserSlot::kMatroska};
constexpr Expect kOgg{TAV_FORMAT_OGG, ParserSlot::kOgg};
constexpr Expect kMp3{TAV_FORMAT_MPEG_AUDIO, ParserSlot::kMp3};
constexpr Expect kFlv{TAV_FORMAT_FLV, ParserSlot::kFlv};
constexpr Expect kFlac{TAV_FORMAT_FLAC, ParserSlot::kFlac};
constexpr Expect kRawAudio{TAV_FORMAT_RAW_AUDIO, ParserSlot::kElementaryAudio};
constexpr Expect kDts{TAV_FORMAT_DTS, ParserSlot::kElementaryAudio};
constexpr Expect kCaf{TAV_FORMAT_CAF, ParserSlot::kCaf};
constexpr Expect kWavPack{TAV_FORMAT_WAVPACK, ParserSlot::kWavPack};
constexpr Expect kTta{TAV_FORMAT_TTA, ParserSlot::kTta};
constexpr Expect kMusepack{TAV_FORMAT_MUSEPACK, ParserSlot::kMusepack};
constexpr Expect kWave64{TAV_FORMAT_WAVE64, ParserSlot::kWave64};
constexpr Expect kDv{TAV_FORMAT_DV, ParserSlot::kDv};
constexpr Expect kSubRip{TAV_FORMAT_SUBRIP, ParserSlot::kSubtitle};
constexpr Expect kWebVtt{TAV_FORMAT_WEBVTT, ParserSlot::kSubtitle};
constexpr Expect kSsa{TAV_FORMAT_SSA, ParserSlot::kSubtitle};
constexpr Expect kHls{TAV_FORMAT_HLS, ParserSlot::kPlaylist};
constexpr Expect kDash{TAV_FORMAT_DASH, ParserSlot::kPlaylist};

struct Row {
  const char* file;       // under tests/data
  Expect own;             // opened by its own name
  Expect content;         // by the name ".bin", and as a caller's source with code 0
  const char* other_ext;  // a misleading extension
  Expect other;
};

// clang-format off
const Row kRows[] = {
    // WAV: the AVI/WAV slot; a WAV named .avi is accepted in the first pass.
    {"audio/wav_u8_mono_8k.wav", kWav, kWav, "avi", kWav},
    {"audio/wav_u8_stereo_11k.wav", kWav, kWav, "aiff", kWav},
    // The MP4 parser, asked first by the extension, refuses a file without
    // ISO boxes.
    {"audio/wav_s16_mono_16k.wav", kWav, kWav, "mp4", kWav},
    {"audio/wav_s16_stereo_44k.wav", kWav, kWav, "rm", kWav},
    {"audio/wav_s16_mono_8k_sox.wav", kWav, kWav, "mpg", kWav},
    {"riff/wav_mulaw_8k.wav", kWav, kWav, "aiff", kWav},
    {"riff/wav_alaw_8k.wav", kWav, kWav, "mov", kWav},
    {"riff/wav_adpcm_ima_22k_stereo.wav", kWav, kWav, "asf", kWav},
    {"riff/wav_adpcm_ms_22k_mono.wav", kWav, kWav, "rm", kWav},
    // Named .mp3, the MP3 parser is asked first and finds the MP3 frames.
    {"riff/wav_mp3_22k_mono.wav", kWav, kWav, "mp3", kMp3},
    {"riff/wav_float32_8k.wav", kWav, kWav, "mkv", kWav},
    {"riff/wav_s24_6ch_extensible.wav", kWav, kWav, "au", kWav},
    {"riff/wav_list_info.wav", kWav, kWav, "flv", kWav},
    // Chunks between "WAVE" and "fmt " are passed over.
    {"riff/wav_junk_bext.wav", kWav, kWav, "avi", kWav},
    // AVI.
    {"riff/avi_mpeg4_mp3.avi", kAvi, kAvi, "wav", kAvi},
    {"riff/avi_mpeg4_xvidtag.avi", kAvi, kAvi, "mpg", kAvi},
    {"riff/avi_libxvid_pcm.avi", kAvi, kAvi, "asf", kAvi},
    {"riff/avi_mjpeg_pcm.avi", kAvi, kAvi, "mov", kAvi},
    {"riff/avi_rawvideo_bgr24.avi", kAvi, kAvi, "rm", kAvi},
    {"riff/avi_h264.avi", kAvi, kAvi, "mkv", kAvi},
    {"riff/avi_msmpeg4v3_adpcm.avi", kAvi, kAvi, "aiff", kAvi},
    {"riff/avi_info_title.avi", kAvi, kAvi, "m4a", kAvi},
    // MPEG audio: the last slot.  Named .mpg, the stream parser refuses in
    // the first pass and is not asked again.
    {"audio/mp3_cbr128_44k_stereo.mp3", kMp3, kMp3, "mpg", kMp3},
    {"audio/mp3_vbr_xing_44k_stereo.mp3", kMp3, kMp3, "mpg", kMp3},
    {"audio/mp3_id3v2_id3v1.mp3", kMp3, kMp3, "mpg", kMp3},
    {"audio/mp3_mpeg2_22k_mono.mp3", kMp3, kMp3, "wav", kMp3},
    {"audio/mp3_mpeg25_8k_mono.mp3", kMp3, kMp3, "mkv", kMp3},
    {"audio/mp3_cbr64_noheader.mp3", kMp3, kMp3, "mpg", kMp3},
    {"audio/mp3_id3v23_utf16.mp3", kMp3, kMp3, "aiff", kMp3},
    {"mpeg/es_layer2_48k.mp2", kMp3, kMp3, "mkv", kMp3},
    // FLAC by its code, and by its "fLaC" signature in the content pass;
    // Ogg's code runs the content pass at once.
    {"audio/flac_44k_stereo.flac", kFlac, kFlac, "mp3", kFlac},
    {"audio/flac_picture_padding.flac", kFlac, kFlac, "ogg", kFlac},
    // Tags larger than the audio (a cover picture).
    {"audio/mp3_id3v24_cover_ffmpeg.mp3", kMp3, kMp3, "wav", kMp3},
    {"audio/mp3_id3v23_cover_id3v1_lame.mp3", kMp3, kMp3, "flac", kMp3},
    // RF64: the RIFF slot, before the MP3 scan that once took it for MPEG audio.
    {"riff/wav_rf64_s16_8k.wav", kWav, kWav, "avi", kWav},
    {"riff/avi_mpeg4_mp3_vbr.avi", kAvi, kAvi, "wav", kAvi},
    {"riff/avi_mjpeg_s24_extensible.avi", kAvi, kAvi, "mov", kAvi},
    // A program under a media name: refused whatever the name.
    {"nonmedia/elf_program.mp3", kNull, kNull, "mpg", kNull},
    // AIFF, AIFF-C and AU.
    {"audio/aiff_s16_stereo_sox.aiff", kAiffAu, kAiffAu, "rm", kAiffAu},
    {"audio/aiff_s8_mono_sox.aiff", kAiffAu, kAiffAu, "au", kAiffAu},
    {"audio/aiff_s16_stereo.aiff", kAiffAu, kAiffAu, "wav", kAiffAu},
    {"audio/aifc_none_sox.aifc", kAiffAu, kAiffAu, "mpg", kAiffAu},
    {"audio/aifc_sowt.aifc", kAiffAu, kAiffAu, "mov", kAiffAu},
    {"audio/aifc_ulaw.aifc", kAiffAu, kAiffAu, "rm", kAiffAu},
    {"audio/aifc_alaw.aifc", kAiffAu, kAiffAu, "asf", kAiffAu},
    {"audio/aifc_ima4.aifc", kAiffAu, kAiffAu, "mp3", kAiffAu},
    {"audio/aifc_fl32.aifc", kAiffAu, kAiffAu, "mkv", kAiffAu},
    {"audio/au_ulaw8_mono_sox.au", kAiffAu, kAiffAu, "aiff", kAiffAu},
    {"audio/au_s16_mono_sox.au", kAiffAu, kAiffAu, "rm", kAiffAu},
    {"audio/au_alaw_mono.au", kAiffAu, kAiffAu, "wav", kAiffAu},
    {"audio/au_s16_stereo.au", kAiffAu, kAiffAu, "mpg", kAiffAu},
    // The byte-swapped magic of the other AU family is not AU.
    {"audio/au_s16_stereo_le_sox.au", kNull, kNull, "aiff", kNull},
    // ASF: WMA audio-only files are format 3 whatever the name.
    {"asf/wma_wmav2.wma", kAsfAudio, kAsfAudio, "wmv", kAsfAudio},
    {"asf/wma_wmav1.wma", kAsfAudio, kAsfAudio, "mov", kAsfAudio},
    {"asf/wmv_wmv2_wmav2.wmv", kAsfVideo, kAsfVideo, "wma", kAsfVideo},
    {"asf/wmv_msmpeg4v3_wmav2.wmv", kAsfVideo, kAsfVideo, "mkv", kAsfVideo},
    {"asf/asf_two_video.asf", kAsfVideo, kAsfVideo, "avi", kAsfVideo},
    // ISO files: the MP4 slot comes first in the content pass and names a
    // "qt  " brand QuickTime; the QuickTime parser names whatever it reads
    // QuickTime; an MP4 file with audio only is format 4.
    {"iso/mov_h264_aac.mov", kQuickTime, kMp4QtBrand, "mp4", kMp4QtBrand},
    {"iso/mov_mjpeg_pcm_faststart.mov", kQuickTime, kMp4QtBrand, "rm", kMp4QtBrand},
    {"iso/mov_mpeg4_ima4.mov", kQuickTime, kMp4QtBrand, "avi", kMp4QtBrand},
    {"iso/mp4_h264_aac.mp4", kMp4, kMp4, "mov", kQuickTime},
    {"iso/mp4_mpeg4_aac_faststart.mp4", kMp4, kMp4, "mov", kQuickTime},
    {"iso/m4a_aac.m4a", kMp4AudioOnly, kMp4AudioOnly, "mov", kQuickTime},
    {"iso/3gp_h263_aac.3gp", kMp4, kMp4, "rm", kMp4},
    {"iso/3g2_mpeg4_aac.3g2", kMp4, kMp4, "mp4", kMp4},
    // Sample entries of today's encoders.
    {"iso/mp4_hvc1_ac3.mp4", kMp4, kMp4, "mov", kQuickTime},
    {"iso/mp4_hev1_eac3.mp4", kMp4, kMp4, "mkv", kMp4},
    {"iso/mp4_av1_opus.mp4", kMp4, kMp4, "mpg", kMp4},
    {"iso/mp4_vp9_flac.mp4", kMp4, kMp4, "avi", kMp4},
    {"iso/mp4_avc3_alac.mp4", kMp4, kMp4, "mov", kQuickTime},
    {"iso/mp4_h264_mp3.mp4", kMp4, kMp4, "mp3", kMp3},  // MP3 audio inside
    {"iso/mov_hvc1_alac.mov", kQuickTime, kMp4QtBrand, "mp4", kMp4QtBrand},
    {"iso/mov_hev1_ac3.mov", kQuickTime, kMp4QtBrand, "wav", kMp4QtBrand},
    {"iso/mov_h264_eac3.mov", kQuickTime, kMp4QtBrand, "m4a", kMp4QtBrand},
    {"iso/mov_h264_mp3.mov", kQuickTime, kMp4QtBrand, "rm", kMp4QtBrand},
    {"iso/mov_alac_96k_v2.mov", kQuickTime, kMp4AudioOnly, "mp4", kMp4AudioOnly},
    // MPEG streams.
    {"mpeg/mpg_mpeg1_mp2.mpg", kMpegStream, kMpegStream, "mkv", kMpegStream},
    {"mpeg/vob_mpeg2_ac3.vob", kMpegStream, kMpegStream, "m4a", kMpegStream},
    {"mpeg/vob_mpeg2_mp2.vob", kMpegStream, kMpegStream, "aiff", kMpegStream},
    {"mpeg/ts_mpeg2_mp2.ts", kMpegStream, kMpegStream, "mov", kMpegStream},
    {"mpeg/ts_mpeg2_ac3.ts", kMpegStream, kMpegStream, "rm", kMpegStream},
    {"mpeg/ts_h264_aac.ts", kMpegStream, kMpegStream, "mkv", kMpegStream},
    {"mpeg/m2ts_mpeg2_ac3.m2ts", kMpegStream, kMpegStream, "wav", kMpegStream},
    {"mpeg/ts_hevc_mp2.ts", kMpegStream, kMpegStream, "mov", kMpegStream},
    {"mpeg/m2ts_h264_ac3.m2ts", kMpegStream, kMpegStream, "mp4", kMpegStream},
    {"mpeg/m2ts_hevc_aac.m2ts", kMpegStream, kMpegStream, "avi", kMpegStream},
    {"mpeg/long_m2ts_h264_mp2.m2ts", kMpegStream, kMpegStream, "mkv", kMpegStream},
    {"mpeg/es_mpeg1.m1v", kMpegStream, kMpegStream, "flv", kMpegStream},
    {"mpeg/es_mpeg2.m2v", kMpegStream, kMpegStream, "asf", kMpegStream},
    // Matroska comes after the stream parser; .mka names no format.
    {"mkv/mkv_h264_aac.mkv", kMatroska, kMatroska, "mpg", kMatroska},
    {"mkv/mkv_mpeg4_mp3.mkv", kMatroska, kMatroska, "mp3", kMp3},  // MP3 audio inside
    {"mkv/mkv_msmpeg4v3_adpcm.mkv", kMatroska, kMatroska, "avi", kMatroska},
    {"mkv/mka_vorbis.mka", kMatroska, kMatroska, "mpg", kMatroska},
    {"mkv/mkv_h264_vorbis_srt_mkvmerge.mkv", kMatroska, kMatroska, "rm", kMatroska},
    {"mkv/mka_mp3_mkvmerge.mka", kMatroska, kMatroska, "mp3", kMp3},
    {"mkv/mkv_title_tags_mkvmerge.mkv", kMatroska, kMatroska, "mov", kMatroska},
    // Named .flac, the FLAC parser finds the "fLaC" marker in the codec's
    // private data and accepts the file.
    {"mkv/mka_flac_tags.mka", kMatroska, kMatroska, "flac", kFlac},
    {"mkv/mkv_mpeg4_aspect169.mkv", kMatroska, kMatroska, "wav", kMatroska},
    // ".webm" names no format: the content pass finds Matroska.
    {"mkv/webm_vp8_vorbis.webm", kMatroska, kMatroska, "mkv", kMatroska},
    {"mkv/mkv_streamed_unknown_sizes.mkv", kMatroska, kMatroska, "mp4", kMatroska},
    // Ogg: its own slot by the extension; in the content pass the filter lets
    // a stream the Ogg parser identifies through to it.
    {"ogg/vorbis_44k_stereo_tags.ogg", kOgg, kOgg, "mp4", kOgg},
    {"ogg/vorbis_oggenc_tags.ogg", kOgg, kOgg, "wav", kOgg},
    {"ogg/opus_48k_mono.opus", kOgg, kOgg, "mkv", kOgg},
    {"ogg/opus_opusenc_tags.opus", kOgg, kOgg, "flac", kOgg},
    {"ogg/flac_44k_mono.oga", kOgg, kOgg, "flac", kFlac},  // as above, in the first page
    {"ogg/speex_16k_mono.spx", kOgg, kOgg, "aiff", kOgg},
    {"ogg/theora_vorbis.ogv", kOgg, kOgg, "avi", kOgg},
    {"ogg/theora_wide_pixels.ogv", kOgg, kOgg, "mov", kOgg},
    // FLV by its code, and by "FLV" + version 1 in the content pass, before
    // the MP3 slot that would find MPEG audio in the tags.
    {"flv/flv_flv1_mp3.flv", kFlv, kFlv, "flac", kFlv},
    {"flv/flv_h264_aac.flv", kFlv, kFlv, "flac", kFlv},
    {"flv/flv_audio_adpcm.flv", kFlv, kFlv, "mp3", kFlv},
    {"flv/flv_h264_aac_48k_mono.flv", kFlv, kFlv, "mp4", kFlv},
    // RealMedia; files with audio only are format 5 whatever the name.
    {"real/rm_rv10_ac3.rm", kRealMedia, kRealMedia, "aiff", kRealMedia},
    {"real/rm_rv20_ac3.rm", kRealMedia, kRealMedia, "ra", kRealMedia},
    {"real/rm_rv10_ra144.rm", kRealMedia, kRealMedia, "mpg", kRealMedia},
    {"real/ra_ac3_audio.ra", kRealAudio, kRealAudio, "rm", kRealAudio},
    {"real/ra_ra144_audio.ra", kRealAudio, kRealAudio, "mov", kRealAudio},
    // Elementary audio: by its codes and, on its signature, in the content
    // pass before the MPEG scanners; .latm and .mlp name no format.
    {"elementary/aac_adts_44k_stereo.aac", kRawAudio, kRawAudio, "wav", kRawAudio},
    {"elementary/aac_adts_id3v2.aac", kRawAudio, kRawAudio, "mov", kRawAudio},
    {"elementary/aac_loas_48k_stereo.latm", kRawAudio, kRawAudio, "mkv", kRawAudio},
    {"elementary/ac3_44k_51.ac3", kRawAudio, kRawAudio, "dts", kRawAudio},
    {"elementary/eac3_48k_51.eac3", kRawAudio, kRawAudio, "avi", kRawAudio},
    {"elementary/dts_48k_51.dts", kDts, kDts, "ac3", kDts},
    {"elementary/truehd_48k_stereo.thd", kRawAudio, kRawAudio, "mp4", kRawAudio},
    {"elementary/mlp_48k_stereo.mlp", kRawAudio, kRawAudio, "aiff", kRawAudio},
    {"elementary/amr_nb_122.amr", kRawAudio, kRawAudio, "rm", kRawAudio},
    {"elementary/amr_wb_2385.awb", kRawAudio, kRawAudio, "flv", kRawAudio},
    // Audio-only containers and DV: by their codes and, on their signatures,
    // in the content pass before the MPEG scanners.
    {"lossless/caf_pcm_s16be_8k_stereo.caf", kCaf, kCaf, "wav", kCaf},
    {"lossless/caf_alac_22k_mono.caf", kCaf, kCaf, "mp3", kCaf},
    {"lossless/wv_wavpack_44k_stereo.wv", kWavPack, kWavPack, "mp3", kWavPack},
    {"other/wavpack_44k_mono.wv", kWavPack, kWavPack, "mpg", kWavPack},
    {"lossless/tta_22k_stereo.tta", kTta, kTta, "mp3", kTta},
    {"lossless/mpc_sv8_44k_stereo.mpc", kMusepack, kMusepack, "mp3", kMusepack},
    {"lossless/mpc_sv7_48k_stereo.mpc", kMusepack, kMusepack, "wav", kMusepack},
    {"lossless/w64_s24_8k_stereo.w64", kWave64, kWave64, "wav", kWave64},
    {"other/w64_s16_22k_mono.w64", kWave64, kWave64, "aiff", kWave64},
    {"dv/dv_pal_43_48k.dv", kDv, kDv, "avi", kDv},
    {"dv/dv_ntsc_169_48k.dv", kDv, kDv, "mpg", kDv},
    // Subtitles on their first characters, playlists unless those rule them
    // out.
    {"subtitle/srt_utf8.srt", kSubRip, kSubRip, "vtt", kSubRip},
    {"subtitle/srt_utf16le_bom.srt", kSubRip, kSubRip, "mov", kSubRip},
    {"subtitle/vtt_basic.vtt", kWebVtt, kWebVtt, "srt", kWebVtt},
    {"subtitle/ass_basic.ass", kSsa, kSsa, "mkv", kSsa},
    {"subtitle/ssa_v4_title.ssa", kSsa, kSsa, "m3u8", kSsa},
    {"playlist/hls_media_vod.m3u8", kHls, kHls, "mpd", kHls},
    {"playlist/hls_master.m3u8", kHls, kHls, "srt", kHls},
    {"playlist/dash_static.mpd", kDash, kDash, "mp4", kDash},
};
// clang-format on

enum class Mode { kOwnName, kOtherName, kUnknownExtension, kNoExtension, kStream };

struct Case {
  const Row* row;
  Mode mode;
};

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kOwnName:
      return "own_name";
    case Mode::kOtherName:
      return "other_name";
    case Mode::kUnknownExtension:
      return "bin_name";
    case Mode::kNoExtension:
      return "no_extension";
    case Mode::kStream:
      return "stream";
  }
  return "";
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row->file << " " << ModeName(c.mode);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Row& row : kRows)
    for (Mode m : {Mode::kOwnName, Mode::kOtherName, Mode::kUnknownExtension, Mode::kNoExtension,
                   Mode::kStream})
      cases.push_back({&row, m});
  return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.row->file) + "_" + ModeName(info.param.mode);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string FileName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}
std::string Stem(const std::string& path) {
  const std::string name = FileName(path);
  return name.substr(0, name.rfind('.'));
}
std::string Extension(const std::string& path) {
  return path.substr(path.rfind('.') + 1);
}

// The slot that the first pass tries for a format code, if any.
bool EntrySlot(int32_t code, ParserSlot* slot) {
  switch (code) {
    case TAV_FORMAT_WMA:
    case TAV_FORMAT_ASF:
    case TAV_FORMAT_DVR_MS:
      *slot = ParserSlot::kAsf;
      return true;
    case TAV_FORMAT_WAV:
    case TAV_FORMAT_AVI:
      *slot = ParserSlot::kAvi;
      return true;
    case TAV_FORMAT_REALAUDIO:
    case TAV_FORMAT_REALMEDIA:
      *slot = ParserSlot::kRealMedia;
      return true;
    case TAV_FORMAT_MP4:
      *slot = ParserSlot::kMp4;
      return true;
    case TAV_FORMAT_QUICKTIME:
      *slot = ParserSlot::kQuickTime;
      return true;
    case TAV_FORMAT_AIFF_AU:
      *slot = ParserSlot::kAiffAu;
      return true;
    case TAV_FORMAT_MPEG_STREAM:
      *slot = ParserSlot::kMpegStream;
      return true;
    case TAV_FORMAT_OGG:
    case TAV_FORMAT_OGM:
      *slot = ParserSlot::kOgg;
      return true;
    case TAV_FORMAT_MATROSKA:
      *slot = ParserSlot::kMatroska;
      return true;
    case TAV_FORMAT_MPEG_AUDIO:
      *slot = ParserSlot::kMp3;
      return true;
    case TAV_FORMAT_FLV:
      *slot = ParserSlot::kFlv;
      return true;
    case TAV_FORMAT_FLAC:
      *slot = ParserSlot::kFlac;
      return true;
    case TAV_FORMAT_CAF:
      *slot = ParserSlot::kCaf;
      return true;
    case TAV_FORMAT_WAVPACK:
      *slot = ParserSlot::kWavPack;
      return true;
    case TAV_FORMAT_TTA:
      *slot = ParserSlot::kTta;
      return true;
    case TAV_FORMAT_MUSEPACK:
      *slot = ParserSlot::kMusepack;
      return true;
    case TAV_FORMAT_WAVE64:
      *slot = ParserSlot::kWave64;
      return true;
    case TAV_FORMAT_DV:
      *slot = ParserSlot::kDv;
      return true;
    case TAV_FORMAT_RAW_AUDIO:
    case TAV_FORMAT_DTS:
      *slot = ParserSlot::kElementaryAudio;
      return true;
    case TAV_FORMAT_MXF:
      *slot = ParserSlot::kMxf;
      return true;
    case TAV_FORMAT_H264:
    case TAV_FORMAT_HEVC:
    case TAV_FORMAT_IVF:
    case TAV_FORMAT_OBU:
    case TAV_FORMAT_Y4M:
      *slot = ParserSlot::kElementaryVideo;
      return true;
    case TAV_FORMAT_SUBRIP:
    case TAV_FORMAT_WEBVTT:
    case TAV_FORMAT_SSA:
      *slot = ParserSlot::kSubtitle;
      return true;
    case TAV_FORMAT_HLS:
    case TAV_FORMAT_DASH:
      *slot = ParserSlot::kPlaylist;
      return true;
    default:
      return false;
  }
}

const char* SlotName(ParserSlot s) {
  switch (s) {
    case ParserSlot::kFilter:
      return "non-media filter";
    case ParserSlot::kAsf:
      return "ASF";
    case ParserSlot::kAvi:
      return "AVI/WAV";
    case ParserSlot::kRealMedia:
      return "RealMedia";
    case ParserSlot::kMp4:
      return "MP4";
    case ParserSlot::kQuickTime:
      return "QuickTime";
    case ParserSlot::kAiffAu:
      return "AIFF/AU";
    case ParserSlot::kOgg:
      return "Ogg";
    case ParserSlot::kMpegStream:
      return "MPEG stream";
    case ParserSlot::kMxf:
      return "MXF";
    case ParserSlot::kElementaryVideo:
      return "elementary video";
    case ParserSlot::kMatroska:
      return "Matroska";
    case ParserSlot::kMp3:
      return "MP3";
    case ParserSlot::kFlv:
      return "FLV";
    case ParserSlot::kFlac:
      return "FLAC";
    case ParserSlot::kElementaryAudio:
      return "elementary audio";
    case ParserSlot::kCaf:
      return "CAF";
    case ParserSlot::kWavPack:
      return "WavPack";
    case ParserSlot::kTta:
      return "TTA";
    case ParserSlot::kMusepack:
      return "Musepack";
    case ParserSlot::kWave64:
      return "Wave64";
    case ParserSlot::kDv:
      return "DV";
    case ParserSlot::kSubtitle:
      return "subtitles";
    case ParserSlot::kPlaylist:
      return "playlists";
  }
  return "";
}

constexpr ParserSlot kContentSlots[] = {
    ParserSlot::kSubtitle,
    ParserSlot::kPlaylist,
    ParserSlot::kAsf,
    ParserSlot::kAvi,
    ParserSlot::kRealMedia,
    ParserSlot::kMp4,
    ParserSlot::kQuickTime,
    ParserSlot::kAiffAu,
    ParserSlot::kOgg,
    ParserSlot::kFlac,
    ParserSlot::kFlv,
    ParserSlot::kCaf,
    ParserSlot::kWavPack,
    ParserSlot::kTta,
    ParserSlot::kMusepack,
    ParserSlot::kWave64,
    ParserSlot::kDv,
    ParserSlot::kMxf,
    ParserSlot::kElementaryAudio,
    ParserSlot::kElementaryVideo,
    ParserSlot::kMpegStream,
    ParserSlot::kMatroska,
    ParserSlot::kMp3,
};

// The parsers whose answers decide an opening with this format code: the
// first-pass parser, and when that one is not the accepting one, every
// content-pass parser up to the accepting one (all of them for a null).
std::vector<ParserSlot> Deciders(int32_t code, ParserSlot accepting) {
  std::vector<ParserSlot> slots;
  ParserSlot entry;
  if (EntrySlot(code, &entry)) {
    slots.push_back(entry);
    if (entry == accepting) return slots;
  }
  for (ParserSlot s : kContentSlots) {
    slots.push_back(s);
    if (s == accepting) break;
  }
  return slots;
}

// Names the parsers among slots that the library does not hold yet.
std::string MissingParsers(const std::vector<ParserSlot>& slots) {
  test::VectorSource empty({});
  Reader reader(&empty);
  std::string missing;
  for (ParserSlot s : slots) {
    if (MakeOwnParser(s, SlotArgs{&reader, 0, 0, nullptr}) != nullptr) continue;
    if (missing.find(SlotName(s)) != std::string::npos) continue;
    missing += missing.empty() ? "" : ", ";
    missing += SlotName(s);
  }
  return missing;
}

// The format code of the handle, or kNullHandle; closes the handle.
int64_t CodeOf(TAV_Handle handle) {
  if (handle == nullptr) return kNullHandle;
  int32_t type = 0;
  const void* data = nullptr;
  int32_t size = 0;
  int64_t code = -2;  // a handle without a format code
  if (TAV_GetProperty(handle, TAV_PROP_FORMAT_CODE, &type, &data, &size) == TAV_OK && size == 4)
    code = *static_cast<const uint32_t*>(data);
  TAV_Close(handle);
  return code;
}

int64_t OpenPath(const std::string& path) {
  return CodeOf(TAV_OpenFile(U16(path).c_str()));
}

int32_t CodeOfExtension(const std::string& ext) {
  uint32_t subtype = 0;
  return ClassifyExtension(U16(ext).c_str(), &subtype);
}

class WholeCascade : public testing::TestWithParam<Case> {};

TEST_P(WholeCascade, FormatCode) {
  const Row& row = *GetParam().row;
  const std::string path = test::DataPath(row.file);
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;

  int32_t entry_code = 0;
  Expect expect = row.content;
  switch (GetParam().mode) {
    case Mode::kOwnName:
      entry_code = CodeOfExtension(Extension(row.file));
      expect = row.own;
      break;
    case Mode::kOtherName:
      entry_code = CodeOfExtension(row.other_ext);
      expect = row.other;
      break;
    case Mode::kNoExtension:
      expect = kNull;  // refused before anything is read
      break;
    case Mode::kUnknownExtension:
    case Mode::kStream:
      break;
  }
  if (GetParam().mode != Mode::kNoExtension) {
    const std::string missing = MissingParsers(Deciders(entry_code, expect.by));
    if (!missing.empty()) GTEST_SKIP() << "not on main yet: needs the " << missing << " parser(s)";
  }

  int64_t code = kNullHandle;
  switch (GetParam().mode) {
    case Mode::kOwnName:
      code = OpenPath(path);
      break;
    case Mode::kOtherName:
      code = OpenPath(test::WriteTempFile(Stem(row.file) + "." + row.other_ext, bytes));
      break;
    case Mode::kUnknownExtension:
      code = OpenPath(test::WriteTempFile(Stem(row.file) + ".bin", bytes));
      break;
    case Mode::kNoExtension:
      code = OpenPath(test::WriteTempFile(Stem(row.file), bytes));
      break;
    case Mode::kStream: {
      test::VectorSource source(bytes);
      code = CodeOf(TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN));
      EXPECT_EQ(source.releases, 0u);
      break;
    }
  }
  EXPECT_EQ(code, expect.code) << "expected from the " << SlotName(expect.by)
                               << (expect.code == kNullHandle ? " (null)" : " slot");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WholeCascade, testing::ValuesIn(AllCases()), CaseName);

// Codes that return no handle at once: the file is never read, whatever it
// holds.  (Raw audio, 4, and DTS, 1027, have the elementary audio parser;
// DV, 1026, a parser of its own; H.264, 267, the elementary video parser.)
TEST(WholeCascadeEarlyNull, CodesReturnNullWithoutReading) {
  const int32_t codes[] = {TAV_FORMAT_VC1, TAV_FORMAT_TM, TAV_FORMAT_PRESENTATION, TAV_FORMAT_WTV,
                           TAV_FORMAT_SWF};
  for (const Row& row : kRows) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(row.file));
    for (int32_t code : codes) {
      SCOPED_TRACE(std::string(row.file) + " code " + std::to_string(code));
      test::VectorSource source(bytes);
      EXPECT_EQ(CodeOf(TAV_OpenStream(&source, code)), kNullHandle);
      EXPECT_EQ(source.reads, 0u);
    }
  }
  const char* extensions[] = {"vc1", "tm", "pptx", "wtv", "swf"};
  // An AIFF file, which the content pass would accept.
  const std::string aiff = "audio/aiff_s16_stereo.aiff";
  const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(aiff));
  for (const char* ext : extensions) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(OpenPath(test::WriteTempFile(Stem(aiff) + "." + ext, bytes)), kNullHandle);
  }
}

// The raw audio and DTS codes and their names try the elementary audio
// parser first; a file it refuses goes on to the content pass.
TEST(WholeCascadeElementaryAudio, ItsCodesFallBackToTheContentPass) {
  const std::string aiff = "audio/aiff_s16_stereo.aiff";
  const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(aiff));
  for (int32_t code : {TAV_FORMAT_RAW_AUDIO, TAV_FORMAT_DTS, TAV_FORMAT_H264, TAV_FORMAT_HEVC,
                       TAV_FORMAT_MXF, TAV_FORMAT_IVF, TAV_FORMAT_Y4M}) {
    SCOPED_TRACE(code);
    test::VectorSource source(bytes);
    EXPECT_EQ(CodeOf(TAV_OpenStream(&source, code)), TAV_FORMAT_AIFF_AU);
  }
  for (const char* ext : {"aac", "amr", "qcp", "dts", "ac3", "eac3", "thd", "awb"}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(OpenPath(test::WriteTempFile(Stem(aiff) + "." + ext, bytes)), TAV_FORMAT_AIFF_AU);
  }
}

// Programs and libraries of the system this runs on (ELF here, Mach-O
// elsewhere) hold byte runs that look like MPEG audio frames: under a media
// name, by their content and as a caller's source they are refused.
TEST(WholeCascadeExecutables, SystemProgramsAreRefusedWhateverTheirName) {
  const char* programs[] = {"/bin/true", "/bin/ls", "/usr/bin/env"};
  int tried = 0;
  for (const char* program : programs) {
    const std::vector<uint8_t> bytes = test::ReadFile(program);
    if (bytes.empty()) continue;
    ++tried;
    for (const char* ext : {"mp3", "mpg", "avi", "flac", "flv", "bin"}) {
      SCOPED_TRACE(std::string(program) + " as ." + ext);
      EXPECT_EQ(OpenPath(test::WriteTempFile(std::string("program.") + ext, bytes)), kNullHandle);
    }
    SCOPED_TRACE(program);
    test::VectorSource source(bytes);
    EXPECT_EQ(CodeOf(TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN)), kNullHandle);
  }
  if (tried == 0) GTEST_SKIP() << "no system program to read here";
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The row's own parser over the bytes, made as the content pass makes it.
int32_t ParseWithRow(const SlotRow& row, const std::vector<uint8_t>& bytes) {
  test::VectorSource source(bytes);
  Reader reader(&source);
  std::unique_ptr<MediaParser> parser = row.make(SlotArgs{&reader, 0, 0, nullptr});
  return parser->Parse();
}

// The first bytes that rule a format out, so that its parser is not made,
// are bytes that parser refuses: over every fixture and the signatures with
// a byte changed or cut short, nothing the check rules out is accepted by
// the parser itself.
TEST(WholeCascadeFirstBytes, WhatRulesAFormatOutIsWhatItsParserRefuses) {
  struct Family {
    ParserSlot slot;
    std::vector<std::string> signatures;
  };
  const Family families[] = {
      {ParserSlot::kAsf,
       {std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16)}},
      {ParserSlot::kAvi, {"RIFF", "RF64", "BW64"}},
      {ParserSlot::kRealMedia, {".RMF", ".ra\xFD"}},
      {ParserSlot::kAiffAu, {"FORM", ".snd", "dns."}},
      {ParserSlot::kOgg, {std::string("OggS\0", 5)}},
      {ParserSlot::kMatroska, {"\x1A\x45\xDF\xA3"}},
      {ParserSlot::kPlaylist, {"#EXTM3U", "<MPD"}},
      {ParserSlot::kElementaryAudio,
       {"#!AMR\n", "#!AMR-WB\n", "\xFF\xF1\x50\x80", "\x0B\x77", "\x56\xE0",
        std::string("\x7F\xFE\x80\x01", 4), std::string("\x00\x00\x00\x00\xF8\x72\x6F\xBA", 8)}},
      {ParserSlot::kCaf, {"caff"}},
      {ParserSlot::kWavPack, {"wvpk"}},
      {ParserSlot::kTta, {"TTA1"}},
      {ParserSlot::kMusepack, {"MPCK", "MP+\x07"}},
      {ParserSlot::kWave64,
       {std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16)}},
      {ParserSlot::kDv, {"\x1F\x07\x00\x3F"}},
      {ParserSlot::kMxf,
       {std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02", 14)}},
      {ParserSlot::kElementaryVideo,
       {"DKIF", "YUV4MPEG2 ", std::string("\x12\x00", 2), std::string("\x00\x00\x00\x01\x67", 5),
        std::string("\x00\x00\x01\x40\x01", 5)}},
  };
  // Heads: every fixture's; each signature followed by other bytes, with one
  // of its bytes changed; each signature cut short by a byte.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> heads;
  for (const std::string& f : test::FixtureFiles())
    heads.emplace_back(f, test::ReadFile(test::DataPath(f)));
  for (const Family& family : families) {
    for (const std::string& sig : family.signatures) {
      std::vector<uint8_t> b(sig.begin(), sig.end());
      b.resize(4096, 0x10);
      for (size_t i = 0; i < sig.size(); ++i) {
        std::vector<uint8_t> changed = b;
        changed[i] ^= 0x20;
        heads.emplace_back(std::string(RowOf(family.slot).name) + " signature changed", changed);
      }
      heads.emplace_back(std::string(RowOf(family.slot).name) + " signature cut",
                         std::vector<uint8_t>(sig.begin(), sig.end() - 1));
    }
  }
  for (const Family& family : families) {
    const SlotRow& row = RowOf(family.slot);
    SCOPED_TRACE(row.name);
    int ruled_out = 0, accepted = 0;
    for (const auto& [name, bytes] : heads) {
      SCOPED_TRACE(name);
      const bool may_be =
          TestSignature(row, bytes.data(), std::min<size_t>(bytes.size(), kSignatureBytes)) !=
          Verdict::kRulesOut;
      const bool ok = ParseWithRow(row, bytes) == kOk;
      EXPECT_TRUE(may_be || !ok) << "ruled out, yet the parser accepts it";
      ruled_out += may_be ? 0 : 1;
      accepted += ok ? 1 : 0;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(ruled_out, 50);
  }
  // The rows that never rule a head out.
  for (const SlotRow& row : kSlotRows) {
    if (std::any_of(std::begin(families), std::end(families),
                    [&row](const Family& f) { return f.slot == row.slot; }))
      continue;
    SCOPED_TRACE(row.name);
    for (const auto& [name, bytes] : heads)
      EXPECT_NE(TestSignature(row, bytes.data(), std::min<size_t>(bytes.size(), kSignatureBytes)),
                Verdict::kRulesOut)
          << name;
  }
}

}  // namespace
}  // namespace tav
