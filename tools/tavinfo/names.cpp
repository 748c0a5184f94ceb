/*
 * Turns numeric format, subtype and scan type codes into English names for display. Format and
 * subtype names come from two constant tables searched from the top, scan types from a switch.
 * Each lookup returns a string literal, which the caller must not free, or nullptr for a code
 * without a name, so callers have to bring their own fallback text.
 */
#include "names.h"

#include "tav/tav.h"

namespace tavinfo {
namespace {

struct FormatRow {
  int64_t code;
  const char* name;
};

// A new format code needs a row here, or FormatName returns nullptr for it.
constexpr FormatRow kFormats[] = {
    {TAV_FORMAT_UNKNOWN, "unknown format"},
    {TAV_FORMAT_WAV, "WAV audio"},
    {TAV_FORMAT_MPEG_AUDIO, "MPEG audio"},
    {TAV_FORMAT_WMA, "Windows Media audio"},
    {TAV_FORMAT_RAW_AUDIO, "raw audio stream"},
    {TAV_FORMAT_REALAUDIO, "RealAudio"},
    {TAV_FORMAT_AIFF_AU, "AIFF/AU audio"},
    {TAV_FORMAT_OGG, "Ogg"},
    {TAV_FORMAT_AVI, "AVI"},
    {TAV_FORMAT_MPEG_STREAM, "MPEG stream"},
    {TAV_FORMAT_ASF, "ASF / Windows Media video"},
    {TAV_FORMAT_QUICKTIME, "QuickTime movie"},
    {TAV_FORMAT_GIF, "GIF image"},
    {TAV_FORMAT_DVR_MS, "dvr-ms recording"},
    {TAV_FORMAT_MP4, "MP4 / 3GP"},
    {TAV_FORMAT_REALMEDIA, "RealMedia"},
    {TAV_FORMAT_SAMI, "SAMI subtitles"},
    {TAV_FORMAT_H264, "H.264 elementary stream"},
    {TAV_FORMAT_VC1, "VC-1 elementary stream"},
    {TAV_FORMAT_OGM, "OGM"},
    {TAV_FORMAT_MATROSKA, "Matroska"},
    {TAV_FORMAT_FLAC, "FLAC"},
    {TAV_FORMAT_TM, "TM"},
    {TAV_FORMAT_PRESENTATION, "presentation document"},
    {TAV_FORMAT_WTV, "WTV recording"},
    {TAV_FORMAT_SWF, "SWF (Flash)"},
    {TAV_FORMAT_FLV, "FLV (Flash video)"},
    {TAV_FORMAT_DV, "DV"},
    {TAV_FORMAT_DTS, "DTS audio"},
};

// A subtype code has a meaning only together with its format: 1 is "other video" under AVI but
// "VP6" under FLV. That is why a row carries both codes.
struct SubtypeRow {
  int64_t format_code;
  int64_t subtype_code;
  const char* name;
};

// The same subtype may appear under several formats: TAV_SUBTYPE_MP4 is listed for TAV_FORMAT_MP4
// and again, as sound only, for TAV_FORMAT_RAW_AUDIO. If two rows had the same pair, the upper one
// would win.
constexpr SubtypeRow kSubtypes[] = {
    {TAV_FORMAT_AVI, 1, "other video"},
    {TAV_FORMAT_AVI, 2, "interleaved DV"},
    {TAV_FORMAT_AVI, 3, "DV"},
    {TAV_FORMAT_AVI, 4, "Motion JPEG"},
    {TAV_FORMAT_AVI, 5, "MPEG-4 visual"},
    {TAV_FORMAT_AVI, 6, "H.264"},
    {TAV_FORMAT_AVI, 8, "MPEG-2"},
    {TAV_FORMAT_AVI, 9, "MPEG-1"},
    {TAV_FORMAT_MPEG_STREAM, 100, "MPEG-1"},
    {TAV_FORMAT_MPEG_STREAM, 101, "MPEG-2"},
    {TAV_FORMAT_MPEG_STREAM, 103, "MPEG-2 transport with broadcast tables"},
    {TAV_FORMAT_ASF, 263, "MPEG-4 video (M4S2)"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_MP4, "MP4 family"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_3GPP2, "3GPP"},
    {TAV_FORMAT_MP4, 202, "3GPP2"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_H264, "AVC brand"},
    {TAV_FORMAT_MP4, 300, "M4A audio"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_MP4, "MP4 family, sound only"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AAC, "AAC"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR, "AMR"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_QCELP, "QCELP"},
    {TAV_FORMAT_H264, TAV_SUBTYPE_H264, "H.264 elementary stream"},
    {TAV_FORMAT_MPEG_AUDIO, 400, "Layer I"},
    {TAV_FORMAT_MPEG_AUDIO, 401, "Layer II"},
    {TAV_FORMAT_MPEG_AUDIO, 402, "Layer III"},
    {TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AIFF, "AIFF/AIFC"},
    {TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AU, "AU"},
    {TAV_FORMAT_FLV, 1, "VP6"},
};

}  // namespace

const char* FormatName(int64_t code) {
  for (const FormatRow& row : kFormats)
    if (row.code == code) return row.name;
  return nullptr;
}

const char* SubtypeName(int64_t format_code, int64_t subtype_code) {
  for (const SubtypeRow& row : kSubtypes)
    if (row.format_code == format_code && row.subtype_code == subtype_code) return row.name;
  return nullptr;
}

// Only code 1 tells the field order; 2 says no more than interlaced. Other codes, negative ones
// included, give nullptr.
const char* ScanTypeName(int64_t scan_type) {
  switch (scan_type) {
    case 0:
      return "progressive";
    case 1:
      return "interlaced, top field first";
    case 2:
      return "interlaced";
    default:
      return nullptr;
  }
}

}  // namespace tavinfo
