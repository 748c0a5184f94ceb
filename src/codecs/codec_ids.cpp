/*
 * Turns a codec text, with the container code, audio format tag and sample size, into a short
 * identifier by walking one ordered table. The first row whose container, tag and text all fit
 * decides, so a restricted row has to stand before the general row of the same text. The ids "pcm"
 * and "pcm_f" are only markers: they are replaced by a name that carries sample size and byte
 * order. The results are string literals, so callers never free them.
 */
#include "codecs/codec_ids.h"

#include <cstring>

#include "tav/tav.h"

namespace tav {
namespace {

// Container-specific rows first: the same text means another codec there.
constexpr CodecIdRow kCodecIdRows[] = {
    {"H263", TAV_FORMAT_FLV, 0, "flv1"},  // Sorenson's variant, as FLV names it
    {"ADPCM", TAV_FORMAT_FLV, 0, "adpcm_swf"},
    {"LPCM", TAV_FORMAT_MPEG_STREAM, 0, "pcm_dvd"},
    // AAC in LOAS/LATM frames (the format tag of an LOAS stream).
    {"AAC", 0, 0x1602, "aac_latm"},
    {"AAC LC", 0, 0x1602, "aac_latm"},
    {"AAC Main", 0, 0x1602, "aac_latm"},
    {"AAC LTP", 0, 0x1602, "aac_latm"},
    {"HE-AAC", 0, 0x1602, "aac_latm"},
    {"HE-AACv2", 0, 0x1602, "aac_latm"},
    // Video.
    {"AV1", 0, 0, "av1"},
    {"H.264", 0, 0, "h264"},
    {"H264", 0, 0, "h264"},
    {"AVC", 0, 0, "h264"},
    {"AVC1", 0, 0, "h264"},
    {"HEVC", 0, 0, "hevc"},
    {"H.265", 0, 0, "hevc"},
    {"H265", 0, 0, "hevc"},
    {"H.263", 0, 0, "h263"},
    {"H263", 0, 0, "h263"},
    {"MPEG-1", 0, 0, "mpeg1video"},
    {"MPEG-2", 0, 0, "mpeg2video"},
    {"MPEG-4", 0, 0, "mpeg4"},
    {"MPEG-4 Visual", 0, 0, "mpeg4"},
    {"MPEG-4 Simple @ L1", 0, 0, "mpeg4"},
    {"FMP4", 0, 0, "mpeg4"},
    {"XVID", 0, 0, "mpeg4"},
    {"DIVX", 0, 0, "mpeg4"},
    {"DX50", 0, 0, "mpeg4"},
    {"MP43", 0, 0, "msmpeg4v3"},
    {"DIV3", 0, 0, "msmpeg4v3"},
    {"msmpeg4v3", 0, 0, "msmpeg4v3"},
    {"MJPG", 0, 0, "mjpeg"},
    {"jpeg", 0, 0, "mjpeg"},
    {"RGB", 0, 0, "rawvideo"},
    {"RV10", 0, 0, "rv10"},
    {"RV20", 0, 0, "rv20"},
    {"RV30", 0, 0, "rv30"},
    {"RV40", 0, 0, "rv40"},
    {"Theora", 0, 0, "theora"},
    {"VP8", 0, 0, "vp8"},
    {"V_VP8", 0, 0, "vp8"},
    {"VP9", 0, 0, "vp9"},
    {"V_VP9", 0, 0, "vp9"},
    {"V_MPEGH/ISO/HEVC", 0, 0, "hevc"},
    {"V_AV1", 0, 0, "av1"},
    {"wmv1", 0, 0, "wmv1"},
    {"Windows Media Video V7", 0, 0, "wmv1"},
    {"wmv2", 0, 0, "wmv2"},
    {"Windows Media Video V8", 0, 0, "wmv2"},
    {"wmv3", 0, 0, "wmv3"},
    {"Windows Media Video 9", 0, 0, "wmv3"},
    {"VC-1", 0, 0, "vc1"},
    {"WVC1", 0, 0, "vc1"},
    {"DV", 0, 0, "dvvideo"},
    {"DVCPRO50", 0, 0, "dvvideo"},
    {"VC-3", 0, 0, "dnxhd"},  // DNxHD and DNxHR
    {"ProRes", 0, 0, "prores"},
    {"JPEG 2000", 0, 0, "jpeg2000"},
    {"Uncompressed", 0, 0, "rawvideo"},
    // Audio.
    {"AAC", 0, 0, "aac"},
    {"MPEG-4 AAC LC", 0, 0, "aac"},
    {"MPEG4 AAC", 0, 0, "aac"},
    {"AAC LC", 0, 0, "aac"},
    {"AAC Main", 0, 0, "aac"},
    {"AAC SSR", 0, 0, "aac"},
    {"AAC LTP", 0, 0, "aac"},
    {"HE-AAC", 0, 0, "aac"},
    {"HE-AACv2", 0, 0, "aac"},
    {"AMR-NB", 0, 0, "amr_nb"},
    {"AMR", 0, 0, "amr_nb"},
    {"AMR-WB", 0, 0, "amr_wb"},
    {"QCELP", 0, 0, "qcelp"},
    {"AC-3", 0, 0, "ac3"},
    {"AC3", 0, 0, "ac3"},
    {"DOLBY_AC3", 0, 0, "ac3"},
    {"E-AC-3", 0, 0, "eac3"},
    {"EAC3", 0, 0, "eac3"},
    {"ALAC", 0, 0, "alac"},
    {"DTS", 0, 0, "dts"},
    {"DTS-HD", 0, 0, "dts"},
    {"TrueHD", 0, 0, "truehd"},
    {"MLP", 0, 0, "mlp"},
    {"FLAC", 0, 0, "flac"},
    {"Free Lossless", 0, 0, "flac"},
    {"GSM610", 0, 0, "gsm_ms"},
    {"IMA 4:1", 0, 0, "adpcm_ima_qt"},
    {"ADPCM", 0, 0x0011, "adpcm_ima_wav"},
    {"ADPCM", 0, 0, "adpcm_ms"},
    {"MPEG-1 layer 2", 0, 0, "mp2"},
    {"MPEG-2 layer 2", 0, 0, "mp2"},
    {"MPEG Layer-3", 0, 0, "mp3"},
    {"MPEG-1 Layer-3", 0, 0, "mp3"},
    {"MPEG-1 layer 3", 0, 0, "mp3"},
    {"MPEG-2 layer 3", 0, 0, "mp3"},
    {"MPEG-2.5 layer 3", 0, 0, "mp3"},
    {"MPEG-2 Audio (13818-3)", 0, 0, "mp3"},
    {"MP3", 0, 0, "mp3"},
    {"Opus", 0, 0, "opus"},
    {"WavPack", 0, 0, "wavpack"},
    {"TTA", 0, 0, "tta"},
    {"Musepack SV7", 0, 0, "musepack7"},
    {"Musepack SV8", 0, 0, "musepack8"},
    {"Speex", 0, 0, "speex"},
    {"Vorbis", 0, 0, "vorbis"},
    {"A_OPUS", 0, 0, "opus"},
    {"A_EAC3", 0, 0, "eac3"},
    {"A_TRUEHD", 0, 0, "truehd"},
    {"A_ALAC", 0, 0, "alac"},
    {"wmav1", 0, 0, "wmav1"},
    {"Windows Media Audio", 0, 0, "wmav2"},
    {"Windows Media Audio V8", 0, 0, "wmav2"},
    {"wmav2", 0, 0, "wmav2"},
    {"8-bit ISDN A-law", 0, 0, "pcm_alaw"},
    {"aLaw", 0, 0, "pcm_alaw"},
    {"8-bit ISDN u-law", 0, 0, "pcm_mulaw"},
    {"uLaw", 0, 0, "pcm_mulaw"},
    {"A-law", 0, 0, "pcm_alaw"},
    {"16-bit big endian", 0, 0, "pcm_s16be"},
    {"16-bit little endian", 0, 0, "pcm_s16le"},
    {"16-bit linear PCM", 0, 0, "pcm_s16be"},
    {"IEEE float", 0, 0, "pcm_f"},
    {"PCM", 0, 0, "pcm"},
    {"PCM(8 bits)", 0, 0, "pcm"},
    {"PCM(16 bits)", 0, 0, "pcm"},
    {"not compressed", 0, 0, "pcm"},
    {"LPCM", 0, 0, "pcm"},
};

// Folds ASCII A to Z only. The cast drops the high byte, so units above 0x7F have to be ruled out
// before the call: U+0161 would otherwise come back as 'a'.
char Lower(char16_t c) {
  return static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
}

// Compares a zero-terminated table text with n counted units that need no terminator.
bool SameText(const char* a, const char16_t* b, size_t n) {
  size_t i = 0;
  for (; i < n && a[i] != 0; ++i) {
    if (b[i] > 0x7F) return false;
    if (Lower(static_cast<char16_t>(a[i])) != Lower(b[i])) return false;
  }
  // Both texts must end together, so that a prefix is no match: "AAC" with n = 3 stops at the
  // space of "AAC LC" and fails, and "AAC LC" with n = 6 runs into the end of "AAC" at i = 3.
  return i == n && a[i] == 0;
}

// Linear PCM by its sample size and the container's byte order: AIFF and AU
// store big-endian samples (8-bit ones signed), the others little-endian (8-bit
// ones unsigned); CAF stores either, its little-endian samples under a WAVE
// tag (PCM, IEEE float) and its big-endian ones under none.  float: the
// "pcm_f" rows.
const char* PcmCodecId(bool float_samples, int32_t format_code, uint32_t format_tag,
                       uint32_t bits) {
  // A 16-bit CAF stream is thus "pcm_s16be" with tag 0 and "pcm_s16le" with any other tag.
  const bool big =
      format_code == TAV_FORMAT_AIFF_AU || (format_code == TAV_FORMAT_CAF && format_tag == 0);
  // Float samples always get a name: every size but 64, an unknown 0 included, counts as 32 bits.
  if (float_samples) {
    if (bits == 64) return big ? "pcm_f64be" : "pcm_f64le";
    return big ? "pcm_f32be" : "pcm_f32le";
  }
  switch (bits) {
    case 8:
      return big ? "pcm_s8" : "pcm_u8";
    case 16:
      return big ? "pcm_s16be" : "pcm_s16le";
    case 24:
      return big ? "pcm_s24be" : "pcm_s24le";
    case 32:
      return big ? "pcm_s32be" : "pcm_s32le";
    default:
      // Integer sizes outside these four, such as 0 or 20, have no identifier, and CodecId hands
      // this null to its caller without trying later rows.
      return nullptr;
  }
}

}  // namespace

// Writes through count unchecked, so it must not be null. The rows are static and stay valid for
// the whole run.
const CodecIdRow* CodecIdRows(size_t* count) {
  *count = sizeof(kCodecIdRows) / sizeof(kCodecIdRows[0]);
  return kCodecIdRows;
}

const char* CodecId(const char16_t* text, size_t n, int32_t format_code, uint32_t format_tag,
                    uint32_t bits) {
  if (text == nullptr) return nullptr;
  // The first characters are compared before the rest of the texts.
  const char first = n > 0 && text[0] <= 0x7F ? Lower(text[0]) : 0;
  // Row order settles shared texts. "ADPCM" gives "adpcm_swf" in FLV whatever its tag; elsewhere
  // tag 0x0011 gives "adpcm_ima_wav" and any other tag falls through to "adpcm_ms".
  for (const CodecIdRow& row : kCodecIdRows) {
    if (row.format_code != 0 && row.format_code != format_code) continue;
    if (row.format_tag != 0 && row.format_tag != format_tag) continue;
    // A cheap filter that must not change the result. A first unit above 0x7F left first at 0,
    // which begins no row's text, so all rows are skipped. For n = 0 the filter is bypassed and
    // SameText refuses each row, as none has an empty text.
    if (n > 0 && Lower(static_cast<unsigned char>(row.text[0])) != first) continue;
    if (!SameText(row.text, text, n)) continue;
    // Only these two marker ids depend on the sample size. A row with a finished id, such as
    // "16-bit linear PCM" with "pcm_s16be", is returned as it stands, whatever bits says.
    if (std::strcmp(row.id, "pcm") == 0) return PcmCodecId(false, format_code, format_tag, bits);
    if (std::strcmp(row.id, "pcm_f") == 0) return PcmCodecId(true, format_code, format_tag, bits);
    return row.id;
  }
  return nullptr;
}

}  // namespace tav
