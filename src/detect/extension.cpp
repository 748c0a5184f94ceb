/*
 * Maps a file-name extension to a format code and subtype, and a format code to its names, by
 * walking two constant tables in order. An extension lookup first tests a per-row mask of first
 * letters, then compares the names in the rows that pass. The masks are computed from the
 * extension table at compile time, so the two cannot drift apart as rows are added or moved.
 * Nothing here is written at run time, and the row pointers handed out point into the static
 * tables, so they stay valid and need no freeing.
 */
#include "detect/extension.h"

#include "platform/platform.h"
#include "tav/tav.h"

namespace tav {
namespace {

// Short names are part of the machine-readable output: never rename a row.
constexpr FormatName kFormatNames[] = {
    {TAV_FORMAT_UNKNOWN, "unknown", "unknown format"},
    {TAV_FORMAT_WAV, "wav", "WAV audio"},
    {TAV_FORMAT_MPEG_AUDIO, "mpeg-audio", "MPEG audio"},
    {TAV_FORMAT_WMA, "wma", "Windows Media audio"},
    {TAV_FORMAT_RAW_AUDIO, "raw-audio", "raw audio stream"},
    {TAV_FORMAT_REALAUDIO, "realaudio", "RealAudio"},
    {TAV_FORMAT_AIFF_AU, "aiff-au", "AIFF/AU audio"},
    {TAV_FORMAT_OGG, "ogg", "Ogg"},
    {TAV_FORMAT_AVI, "avi", "AVI"},
    {TAV_FORMAT_MPEG_STREAM, "mpeg-ps", "MPEG stream"},
    {TAV_FORMAT_ASF, "asf", "ASF / Windows Media video"},
    {TAV_FORMAT_QUICKTIME, "quicktime", "QuickTime movie"},
    {TAV_FORMAT_GIF, "gif", "GIF image"},
    {TAV_FORMAT_DVR_MS, "dvr-ms", "dvr-ms recording"},
    {TAV_FORMAT_MP4, "mp4", "MP4 / 3GP"},
    {TAV_FORMAT_REALMEDIA, "realmedia", "RealMedia"},
    {TAV_FORMAT_SAMI, "sami", "SAMI subtitles"},
    {TAV_FORMAT_H264, "h264", "H.264 elementary stream"},
    {TAV_FORMAT_VC1, "vc1", "VC-1 elementary stream"},
    {TAV_FORMAT_OGM, "ogm", "OGM"},
    {TAV_FORMAT_MATROSKA, "matroska", "Matroska"},
    {TAV_FORMAT_FLAC, "flac", "FLAC"},
    {TAV_FORMAT_TM, "tm", "TM"},
    {TAV_FORMAT_PRESENTATION, "presentation", "presentation document"},
    {TAV_FORMAT_WTV, "wtv", "WTV recording"},
    {TAV_FORMAT_SWF, "swf", "SWF (Flash)"},
    {TAV_FORMAT_FLV, "flv", "FLV (Flash video)"},
    {TAV_FORMAT_DV, "dv", "DV"},
    {TAV_FORMAT_DTS, "dts", "DTS audio"},
    {TAV_FORMAT_SUBRIP, "srt", "SubRip subtitles"},
    {TAV_FORMAT_WEBVTT, "webvtt", "WebVTT subtitles"},
    {TAV_FORMAT_SSA, "ass", "SSA/ASS subtitles"},
    {TAV_FORMAT_HLS, "hls", "HLS playlist"},
    {TAV_FORMAT_DASH, "dash", "DASH manifest"},
    {TAV_FORMAT_CAF, "caf", "Core Audio Format"},
    {TAV_FORMAT_WAVPACK, "wavpack", "WavPack"},
    {TAV_FORMAT_TTA, "tta", "True Audio"},
    {TAV_FORMAT_MUSEPACK, "musepack", "Musepack"},
    {TAV_FORMAT_WAVE64, "w64", "Sony Wave64"},
    {TAV_FORMAT_MXF, "mxf", "MXF"},
    {TAV_FORMAT_HEVC, "hevc", "HEVC elementary stream"},
    {TAV_FORMAT_IVF, "ivf", "IVF"},
    {TAV_FORMAT_OBU, "obu", "AV1 OBU stream"},
    {TAV_FORMAT_Y4M, "y4m", "YUV4MPEG2"},
};

// Compared in order; the first match decides ("MP2" is an MPEG stream because
// its row comes before MPEG audio's).  The rows after WTV name the formats of
// the elementary audio, subtitle and playlist parsers, then the names today's
// tools give files of the older families (WebM, audiobooks, fragments, camera
// clips), then the formats of the MXF and elementary video parsers.
constexpr ExtensionRow kExtensionTable[] = {
    {{u"mp4", u"3gp", u"m4v", u"m4a"}, TAV_FORMAT_MP4, TAV_SUBTYPE_MP4},
    {{u"3g2"}, TAV_FORMAT_MP4, TAV_SUBTYPE_3GPP2},
    {{u"264", u"jsv", u"26L", u"h264", u"avc", u"jvt"}, TAV_FORMAT_H264, TAV_SUBTYPE_H264},
    {{u"aac"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AAC},
    {{u"amr"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR},
    {{u"qcp"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_QCELP},
    {{u"AVI", u"AV", u"DIVX", u"XVID", u"X264"}, TAV_FORMAT_AVI, 0},
    {{u"MPG", u"MPEG", u"DAT", u"VOB", u"M1V", u"M2V"}, TAV_FORMAT_MPEG_STREAM, 0},
    {{u"M2P", u"MP2", u"MPA", u"MPE", u"MPV", u"trp"}, TAV_FORMAT_MPEG_STREAM, 0},
    {{u"ts", u"m2ts", u"tp", u"EVO", u"m2t"}, TAV_FORMAT_MPEG_STREAM, 0},
    {{u"WMV", u"ASF", u"ASX"}, TAV_FORMAT_ASF, 0},
    {{u"GIF"}, TAV_FORMAT_GIF, 0},
    {{u"MOV", u"QT"}, TAV_FORMAT_QUICKTIME, 0},
    {{u"DV"}, TAV_FORMAT_DV, 0},
    {{u"AIF", u"AIFF", u"AIFC"}, TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AIFF},
    {{u"AU"}, TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AU},
    {{u"MP3", u"MP1"}, TAV_FORMAT_MPEG_AUDIO, 0},
    {{u"WAV"}, TAV_FORMAT_WAV, 0},
    {{u"WMA"}, TAV_FORMAT_WMA, 0},
    {{u"dvr-ms"}, TAV_FORMAT_DVR_MS, 0},
    {{u"RA", u"RMA"}, TAV_FORMAT_REALAUDIO, 0},
    {{u"RM", u"RAM", u"RMF", u"RMVB"}, TAV_FORMAT_REALMEDIA, 0},
    {{u"SAMI", u"SMI"}, TAV_FORMAT_SAMI, 0},
    {{u"VC1", u"RCV"}, TAV_FORMAT_VC1, 0},
    {{u"SWF"}, TAV_FORMAT_SWF, 0},
    {{u"FLV"}, TAV_FORMAT_FLV, 0},
    {{u"OGG", u"OGS", u"OGA", u"OGV", u"OPUS", u"SPX"}, TAV_FORMAT_OGG, 0},
    {{u"OGM"}, TAV_FORMAT_OGM, 0},
    {{u"MKV", u"MKS"}, TAV_FORMAT_MATROSKA, 0},
    {{u"FLAC"}, TAV_FORMAT_FLAC, 0},
    {{u"DTS", u"DTSHD", u"CPT"}, TAV_FORMAT_DTS, 0},
    {{u"TM"}, TAV_FORMAT_TM, 0},
    {{u"PPT", u"PPTM", u"PPTX", u"PPS", u"PPSM", u"PPSX"}, TAV_FORMAT_PRESENTATION, 0},
    {{u"WTV"}, TAV_FORMAT_WTV, 0},
    {{u"ac3"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AC3},
    {{u"eac3", u"ec3"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_EAC3},
    {{u"thd"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_TRUEHD},
    {{u"awb"}, TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR},
    {{u"srt"}, TAV_FORMAT_SUBRIP, 0},
    {{u"vtt"}, TAV_FORMAT_WEBVTT, 0},
    {{u"ass"}, TAV_FORMAT_SSA, TAV_SUBTYPE_ASS},
    {{u"ssa"}, TAV_FORMAT_SSA, TAV_SUBTYPE_SSA},
    {{u"m3u8"}, TAV_FORMAT_HLS, 0},
    {{u"mpd"}, TAV_FORMAT_DASH, 0},
    {{u"webm", u"mka", u"mk3d"}, TAV_FORMAT_MATROSKA, 0},
    {{u"m4b", u"m4r", u"f4v", u"f4a", u"3gpp"}, TAV_FORMAT_MP4, TAV_SUBTYPE_MP4},
    {{u"ismv", u"isma", u"m4s"}, TAV_FORMAT_MP4, TAV_SUBTYPE_MP4},
    {{u"mts"}, TAV_FORMAT_MPEG_STREAM, 0},
    {{u"caf"}, TAV_FORMAT_CAF, 0},
    {{u"wv"}, TAV_FORMAT_WAVPACK, 0},
    {{u"tta"}, TAV_FORMAT_TTA, 0},
    {{u"mpc"}, TAV_FORMAT_MUSEPACK, 0},
    {{u"w64"}, TAV_FORMAT_WAVE64, 0},
    {{u"mxf"}, TAV_FORMAT_MXF, 0},
    {{u"hevc", u"h265", u"265"}, TAV_FORMAT_HEVC, 0},
    {{u"ivf"}, TAV_FORMAT_IVF, 0},
    {{u"obu"}, TAV_FORMAT_OBU, 0},
    {{u"y4m"}, TAV_FORMAT_Y4M, 0},
};

// One bit for a letter or digit, one for everything else.
constexpr uint64_t FirstLetterBit(char16_t c) {
  // Case is folded first because the table mixes cases: "mp4" and "MPG" both give bit 12 for their
  // M.
  c = platform::AsciiLower(c);
  if (c >= u'a' && c <= u'z') return uint64_t{1} << (c - u'a');
  // Digits follow the 26 letters, in bits 26 to 35: the 2 of "264" gives bit 28, the 3 of "3gp"
  // bit 29.
  if (c >= u'0' && c <= u'9') return uint64_t{1} << (26 + (c - u'0'));
  // Shared by punctuation, non-ASCII characters and the terminator of an empty extension. No name
  // in the table starts with such a character, so an extension passed with its leading dot matches
  // no row.
  return uint64_t{1} << 63;
}

// For each row, the first letters of its names: most rows are passed over
// on one test.
struct RowLetters {
  // Index r here is row r of kExtensionTable; the size is taken from the table so that both grow
  // together.
  uint64_t v[sizeof(kExtensionTable) / sizeof(kExtensionTable[0])];
};

constexpr RowLetters MakeRowLetters() {
  // Must start at zero, since the loop ORs each name's bit into the row's mask.
  RowLetters letters{};
  // A row gets one bit for each distinct first letter. The first row (mp4, 3gp, m4v, m4a) ends
  // with bits 12 and 29; unused name entries are null and add nothing.
  for (size_t r = 0; r < sizeof(kExtensionTable) / sizeof(kExtensionTable[0]); ++r)
    for (const char16_t* name : kExtensionTable[r].names)
      if (name != nullptr) letters.v[r] |= FirstLetterBit(name[0]);
  return letters;
}

constexpr RowLetters kRowLetters = MakeRowLetters();

}  // namespace

// The parameter is wider than the stored codes, so a value beyond 32 bits is compared whole and
// cannot be cut down to a known code. TAV_FORMAT_UNKNOWN has a row of its own and so gives names,
// not null.
const FormatName* FindFormatName(int64_t code) {
  for (const FormatName& row : kFormatNames)
    if (row.code == code) return &row;
  return nullptr;
}

// The count is written unconditionally, so the pointer must not be null.
const ExtensionRow* ExtensionRows(size_t* count) {
  *count = sizeof(kExtensionTable) / sizeof(kExtensionTable[0]);
  return kExtensionTable;
}

// On no match, or on a matching row without a subtype, *subtype keeps its old value, so a caller
// that reads it afterwards must set it beforehand.
int32_t ClassifyExtension(const char16_t* extension, uint32_t* subtype) {
  if (extension == nullptr) return TAV_FORMAT_UNKNOWN;
  const uint64_t first = FirstLetterBit(extension[0]);
  const char16_t lower_first = platform::AsciiLower(extension[0]);
  for (size_t r = 0; r < sizeof(kExtensionTable) / sizeof(kExtensionTable[0]); ++r) {
    // The mask can let through a row that does not match, but cannot drop one that would, because
    // a matching name has the same folded first letter. For "mkv" (bit 12) the first row is still
    // examined, while the "3g2" row (bit 29) is skipped.
    if ((kRowLetters.v[r] & first) == 0) continue;
    const ExtensionRow& row = kExtensionTable[r];
    for (const char16_t* name : row.names) {
      // Names fill the array from the front, so the first null ends the row.
      if (name == nullptr) break;
      // A row may pass the mask through another of its names: for "3gp", "mp4" is turned down here
      // on its first letter, without the full comparison.
      if (platform::AsciiLower(name[0]) != lower_first ||
          platform::CompareNoCase(extension, name) != 0)
        continue;
      if (row.subtype_code != 0 && subtype != nullptr) *subtype = row.subtype_code;
      return row.format_code;
    }
  }
  // EntryFor sends this code straight to the content pass, so an unrecognised extension does not
  // prevent the source from being examined.
  return TAV_FORMAT_UNKNOWN;
}

}  // namespace tav
