#include "parsers/iso/stream_boxes.h"

#include <cstdio>
#include <utility>

#include "codecs/channel_layout.h"
#include "io/bit_reader.h"
#include "io/byte_order.h"
#include "io/fourcc.h"
#include "parsers/mpeg/parameter_sets.h"
#include "platform/civil_time.h"
#include "tav/tav.h"

namespace tav {
namespace {

struct EntryCodecRow {
  uint32_t format;
  uint32_t kind;
  const char* id;  // null: the entry alone does not tell
};

// Sample entry formats by the codec identifier they give.
constexpr uint32_t kV = TAV_KIND_VIDEO;
constexpr uint32_t kA = TAV_KIND_AUDIO;
constexpr uint32_t kS = TAV_KIND_SUBTITLE;

constexpr EntryCodecRow kEntryCodecRows[] = {
    {Fourcc("avc1"), kV, "h264"},         {Fourcc("avc3"), kV, "h264"},
    {Fourcc("dva1"), kV, "h264"},         {Fourcc("dvav"), kV, "h264"},
    {Fourcc("hvc1"), kV, "hevc"},         {Fourcc("hev1"), kV, "hevc"},
    {Fourcc("dvh1"), kV, "hevc"},         {Fourcc("dvhe"), kV, "hevc"},
    {Fourcc("av01"), kV, "av1"},          {Fourcc("vp09"), kV, "vp9"},
    {Fourcc("vp08"), kV, "vp8"},          {Fourcc("mp4v"), kV, "mpeg4"},
    {Fourcc("jpeg"), kV, "mjpeg"},        {Fourcc("mjpa"), kV, "mjpeg"},
    {Fourcc("mjpb"), kV, "mjpeg"},        {Fourcc("png "), kV, "png"},
    {Fourcc("s263"), kV, "h263"},         {Fourcc("h263"), kV, "h263"},
    {Fourcc("apch"), kV, "prores"},       {Fourcc("apcn"), kV, "prores"},
    {Fourcc("apcs"), kV, "prores"},       {Fourcc("apco"), kV, "prores"},
    {Fourcc("ap4h"), kV, "prores"},       {Fourcc("ap4x"), kV, "prores"},
    {Fourcc("SVQ1"), kV, "svq1"},         {Fourcc("SVQ3"), kV, "svq3"},
    {Fourcc("cvid"), kV, "cinepak"},      {Fourcc("rle "), kV, "qtrle"},
    {Fourcc("rpza"), kV, "rpza"},         {Fourcc("smc "), kV, "smc"},
    {Fourcc("dvc "), kV, "dvvideo"},      {Fourcc("dvcp"), kV, "dvvideo"},
    {Fourcc("dv5n"), kV, "dvvideo"},      {Fourcc("dv5p"), kV, "dvvideo"},
    {Fourcc("mp4a"), kA, "aac"},          {Fourcc("ac-3"), kA, "ac3"},
    {Fourcc("ec-3"), kA, "eac3"},         {Fourcc("Opus"), kA, "opus"},
    {Fourcc("fLaC"), kA, "flac"},         {Fourcc("alac"), kA, "alac"},
    {Fourcc(".mp3"), kA, "mp3"},          {Fourcc("samr"), kA, "amr_nb"},
    {Fourcc("sawb"), kA, "amr_wb"},       {Fourcc("twos"), kA, "pcm_s16be"},
    {Fourcc("sowt"), kA, "pcm_s16le"},    {Fourcc("in24"), kA, "pcm_s24be"},
    {Fourcc("in32"), kA, "pcm_s32be"},    {Fourcc("fl32"), kA, "pcm_f32be"},
    {Fourcc("fl64"), kA, "pcm_f64be"},    {Fourcc("raw "), kA, "pcm_u8"},
    {Fourcc("ulaw"), kA, "pcm_mulaw"},    {Fourcc("alaw"), kA, "pcm_alaw"},
    {Fourcc("ima4"), kA, "adpcm_ima_qt"}, {Fourcc("MAC3"), kA, "mace3"},
    {Fourcc("MAC6"), kA, "mace6"},        {Fourcc("QDM2"), kA, "qdm2"},
    {Fourcc("QDMC"), kA, "qdmc"},         {Fourcc("Qclp"), kA, "qcelp"},
    {Fourcc("dtsc"), kA, "dts"},          {Fourcc("dtsh"), kA, "dts"},
    {Fourcc("dtsl"), kA, "dts"},          {Fourcc("mlpa"), kA, "truehd"},
    {Fourcc("ac-4"), kA, "ac4"},          {Fourcc("lpcm"), kA, nullptr},
    {Fourcc("NONE"), kA, nullptr},        {Fourcc("tx3g"), kS, "mov_text"},
    {Fourcc("text"), kS, "mov_text"},     {Fourcc("wvtt"), kS, "webvtt"},
    {Fourcc("c608"), kS, "eia_608"},      {Fourcc("stpp"), kS, "ttml"},
};

struct ObjectTypeRow {
  uint8_t object_type;
  const char* id;
};

// Object type indications of elementary stream descriptors.
constexpr ObjectTypeRow kObjectTypeRows[] = {
    {0x20, "mpeg4"},      {0x21, "h264"},       {0x23, "hevc"},       {0x40, "aac"},
    {0x60, "mpeg2video"}, {0x61, "mpeg2video"}, {0x62, "mpeg2video"}, {0x63, "mpeg2video"},
    {0x64, "mpeg2video"}, {0x65, "mpeg2video"}, {0x66, "aac"},        {0x67, "aac"},
    {0x68, "aac"},        {0x69, "mp3"},        {0x6A, "mpeg1video"}, {0x6B, "mp3"},
    {0x6C, "mjpeg"},      {0x6D, "png"},        {0xA5, "ac3"},        {0xA6, "eac3"},
    {0xA9, "dts"},        {0xAD, "opus"},       {0xDD, "vorbis"},
};

// Old Macintosh language codes 0 to 28, as three-letter codes.
constexpr const char* kMacLanguages[] = {
    "eng", "fra", "ger", "ita", "dut", "sve", "spa", "dan", "por", "nor",
    "heb", "jpn", "ara", "fin", "gre", "ice", "mlt", "tur", "hr",  "chi",
    "urd", "hin", "tha", "kor", "lit", "pol", "hun", "est", "lav",
};
constexpr uint16_t kUnspecifiedLanguage = 0x7FFF;
constexpr uint16_t kFirstPackedLanguage = 0x400;

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint64_t kMacEpochOffset = 2082844800u;
constexpr uint64_t kLastMovieTime = kMacEpochOffset + 253402300799u;  // 9999-12-31T23:59:59Z

// Chromaticities of a mastering display box are in units of 0.00002,
// luminances in units of 0.0001 cd/m2.
constexpr double kChromaticityUnit = 0.00002;
constexpr double kLuminanceUnit = 0.0001;

// Layout tags of a "chan" box (the layout in the high 16 bits, the channel
// count in the low 16) and the speaker masks they stand for.
constexpr uint32_t kLayoutUseDescriptions = 0;
constexpr uint32_t kLayoutUseBitmap = 1u << 16;
struct LayoutTagRow {
  uint32_t layout;  // the high 16 bits
  uint32_t mask;
};
constexpr LayoutTagRow kLayoutTags[] = {
    {100, 0x4},   {101, 0x3},   {102, 0x3},   {113, 0x7},   {114, 0x7},
    {115, 0x107}, {116, 0x107}, {117, 0x607}, {118, 0x607}, {119, 0x607},
    {120, 0x607}, {121, 0x60F}, {122, 0x60F}, {123, 0x60F}, {124, 0x60F},
    {125, 0x70F}, {126, 0x6CF}, {127, 0x6CF}, {128, 0x63F},
};
// Channel labels 1 to 18 are the speakers of the mask in the same order.
constexpr uint32_t kLastMaskLabel = 18;
constexpr size_t kChannelDescriptionBytes = 20;

// Speaker masks by AAC channel configuration 1 to 12 (0: none); 7 is 7.1
// with side and back pairs, as decoders lay it out.
constexpr uint32_t kAacMasks[13] = {0,     0x4, 0x3, 0x7, 0x107, 0x37, 0x3F,
                                    0x63F, 0,   0,   0,   0x13F, 0x63F};
// AC-3 masks by coding mode, without the LFE channel.
constexpr uint32_t kAc3Masks[8] = {0x3, 0x4, 0x3, 0x7, 0x103, 0x107, 0x603, 0x607};
// Apple Lossless masks by channel count 1 to 8.
constexpr uint32_t kAlacMasks[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0xFF};
// Opus (mapping family 1, the Vorbis order) masks by channel count 1 to 8.
constexpr uint32_t kOpusMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
// E-AC-3 dependent substream channel locations (9 bits, most significant
// first) as speakers: centre pair, back pair, back centre, top centre; the
// others have no speaker in the mask.
constexpr uint32_t kEac3LocationMasks[9] = {0xC0, 0x30, 0x100, 0x800, 0, 0, 0x5000, 0x2000, 0};

const char* AvcEntryProfile(uint32_t profile, uint8_t constraints) {
  switch (profile) {
    case 66:
      return (constraints & 0x40) ? "Constrained Baseline" : "Baseline";
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
      return "High";
    case 110:
      return (constraints & 0x10) ? "High 10 Intra" : "High 10";
    case 122:
      return (constraints & 0x10) ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244:
      return (constraints & 0x10) ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44:
      return "CAVLC 4:4:4";
    default:
      return nullptr;
  }
}

const char* HevcEntryProfile(uint32_t profile) {
  switch (profile) {
    case 1:
      return "Main";
    case 2:
      return "Main 10";
    case 3:
      return "Main Still Picture";
    case 4:
      return "Rext";
    default:
      return nullptr;
  }
}

// "avcC": version, profile, constraint flags, level, length size, then the
// sequence parameter sets (count in the low 5 bits), each with a 16-bit
// length.
void DecodeAvcConfig(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 6) return;
  const uint32_t profile = p[1];
  if (const char* name = AvcEntryProfile(profile, p[2])) out->profile = name;
  out->bit_depth = 8;
  if ((p[5] & 0x1F) == 0 || size < 8) return;
  const uint32_t length = LoadU16BE(p + 6);
  if (length > size - 8) return;
  PictureSize sps;
  if (!ReadSequenceParameterSet(VideoCoding::kH264, p + 8, length, &sps)) return;
  out->sps_read = true;
  out->bit_depth = sps.bit_depth;
  out->chroma_format = sps.chroma_format;
  out->frame_mbs_only = sps.progressive;
}

// "hvcC": version, profile space, tier and profile, 4 bytes of profile
// compatibility, 6 of constraints, level, segmentation, parallelism, then
// the chroma format and the bit depths in the low bits of bytes 16 and 17.
void DecodeHevcConfig(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 18) return;
  if (const char* name = HevcEntryProfile(p[1] & 0x1F)) out->profile = name;
  out->chroma_format = p[16] & 0x3;
  out->bit_depth = 8 + (p[17] & 0x7);
}

// "av1C": marker and version, profile and level, then tier, high bit depth,
// twelve bit, monochrome and the chroma subsampling in x and y.
void DecodeAv1Config(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 3) return;
  static constexpr const char* kProfiles[] = {"Main", "High", "Professional"};
  const uint32_t profile = p[1] >> 5;
  if (profile < 3) out->profile = kProfiles[profile];
  const bool high = (p[2] & 0x40) != 0;
  const bool twelve = (p[2] & 0x20) != 0;
  out->bit_depth = high ? (twelve ? 12 : 10) : 8;
  const bool mono = (p[2] & 0x10) != 0;
  const bool sub_x = (p[2] & 0x08) != 0;
  const bool sub_y = (p[2] & 0x04) != 0;
  out->chroma_format = mono ? 0 : (sub_x && sub_y) ? 1 : sub_x ? 2 : 3;
}

// "vpcC" (version 1): version and flags, profile, level, bit depth (4 bits),
// chroma subsampling (3) and full range (1), then the colour code points.
void DecodeVpConfig(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 10 || p[0] != 1) return;
  static constexpr const char* kProfiles[] = {"Profile 0", "Profile 1", "Profile 2", "Profile 3"};
  if (p[4] < 4) out->profile = kProfiles[p[4]];
  out->bit_depth = p[6] >> 4;
  const uint32_t subsampling = (p[6] >> 1) & 0x7;
  out->chroma_format = subsampling <= 1 ? 1 : subsampling == 2 ? 2 : subsampling == 3 ? 3 : 4;
  if (out->colour) return;  // a "colr" box says it too
  out->colour = true;
  out->primaries = p[7];
  out->transfer = p[8];
  out->matrix = p[9];
  out->range = (p[6] & 1) ? 2 : 1;
}

// "colr": colour type, then for "nclx" (ISO) and "nclc" (QuickTime) the
// primaries, transfer and matrix as 16-bit code points; "nclx" adds the full
// range flag.
void DecodeColour(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 10) return;
  const uint32_t type = LoadU32BE(p);
  if (type != Fourcc("nclx") && type != Fourcc("nclc")) return;
  out->colour = true;
  out->primaries = LoadU16BE(p + 4);
  out->transfer = LoadU16BE(p + 6);
  out->matrix = LoadU16BE(p + 8);
  out->range = 0;
  if (type == Fourcc("nclx") && size >= 11) out->range = (p[10] & 0x80) ? 2 : 1;
}

// "mdcv": the display primaries as x, y pairs in the order green, blue, red,
// the white point, then the largest and smallest luminance.
void DecodeMasteringDisplay(const uint8_t* p, size_t size, VisualDetails* out) {
  if (size < 24) return;
  static constexpr int kRgbFromFile[3] = {2, 0, 1};  // file slot of red, green, blue
  for (int c = 0; c < 3; ++c) {
    const uint8_t* xy = p + 4 * kRgbFromFile[c];
    out->display_xy[2 * c] = LoadU16BE(xy) * kChromaticityUnit;
    out->display_xy[2 * c + 1] = LoadU16BE(xy + 2) * kChromaticityUnit;
  }
  out->display_xy[6] = LoadU16BE(p + 12) * kChromaticityUnit;
  out->display_xy[7] = LoadU16BE(p + 14) * kChromaticityUnit;
  out->max_luminance = LoadU32BE(p + 16) * kLuminanceUnit;
  out->min_luminance = LoadU32BE(p + 20) * kLuminanceUnit;
  out->mastering = true;
}

}  // namespace

const char* SampleEntryCodecId(uint32_t format) {
  for (const EntryCodecRow& row : kEntryCodecRows)
    if (row.format == format) return row.id;
  return nullptr;
}

uint32_t SampleEntryStreamKind(uint32_t format) {
  for (const EntryCodecRow& row : kEntryCodecRows)
    if (row.format == format) return row.kind;
  return 0;
}

uint32_t HandlerStreamKind(uint32_t handler) {
  switch (handler) {
    case Fourcc("vide"):
      return TAV_KIND_VIDEO;
    case Fourcc("soun"):
      return TAV_KIND_AUDIO;
    case Fourcc("sbtl"):
    case Fourcc("subt"):
    case Fourcc("text"):
    case Fourcc("clcp"):
      return TAV_KIND_SUBTITLE;
    case 0:
      return 0;
    default:
      return TAV_KIND_DATA;
  }
}

bool IsUncompressedSoundFormat(uint32_t format) {
  switch (format) {
    case Fourcc("twos"):
    case Fourcc("sowt"):
    case Fourcc("raw "):
    case Fourcc("NONE"):
    case Fourcc("in24"):
    case Fourcc("in32"):
    case Fourcc("fl32"):
    case Fourcc("fl64"):
    case Fourcc("lpcm"):
      return true;
    default:
      return false;
  }
}

const char* AacProfileName(uint32_t object_type) {
  switch (object_type) {
    case 1:
      return "Main";
    case 2:
      return "LC";
    case 3:
      return "SSR";
    case 4:
      return "LTP";
    case 5:
      return "HE-AAC";
    case 23:
      return "LD";
    case 29:
      return "HE-AACv2";
    case 39:
      return "ELD";
    default:
      return nullptr;
  }
}

const char* ObjectTypeCodecId(uint8_t object_type) {
  for (const ObjectTypeRow& row : kObjectTypeRows)
    if (row.object_type == object_type) return row.id;
  return nullptr;
}

int32_t MatrixRotation(const uint8_t matrix[36]) {
  // Signed 16.16 values, widened so that negating the smallest one holds.
  const int64_t a = static_cast<int32_t>(LoadU32BE(matrix));
  const int64_t b = static_cast<int32_t>(LoadU32BE(matrix + 4));
  const int64_t c = static_cast<int32_t>(LoadU32BE(matrix + 12));
  const int64_t d = static_cast<int32_t>(LoadU32BE(matrix + 16));
  // A turn: (a, b) is (cos, sin) of the clockwise angle on a screen whose y
  // runs down, and (c, d) is (-sin, cos).  Only quarter turns are named.
  if (c != -b || d != a) return -1;
  if (a > 0 && b == 0) return 0;
  if (a == 0 && b > 0) return 90;
  if (a < 0 && b == 0) return 180;
  if (a == 0 && b < 0) return 270;
  return -1;
}

std::string MediaLanguage(uint16_t code) {
  if (code == kUnspecifiedLanguage) return {};
  if (code < kFirstPackedLanguage) {
    if (code < sizeof(kMacLanguages) / sizeof(kMacLanguages[0])) return kMacLanguages[code];
    return {};
  }
  std::string text(3, ' ');
  for (int i = 0; i < 3; ++i) {
    const uint32_t letter = (code >> (10 - 5 * i)) & 0x1F;
    if (letter == 0 || letter > 26) return {};
    text[static_cast<size_t>(i)] = static_cast<char>(0x60 + letter);
  }
  return text;
}

std::string MovieTimeText(uint64_t seconds_since_1904) {
  if (seconds_since_1904 == 0 || seconds_since_1904 > kLastMovieTime) return {};
  return Iso8601Utc(static_cast<int64_t>(seconds_since_1904) -
                    static_cast<int64_t>(kMacEpochOffset));
}

void DecodeVisualChild(uint32_t type, const uint8_t* p, size_t size, VisualDetails* out) {
  switch (type) {
    case Fourcc("avcC"):
      DecodeAvcConfig(p, size, out);
      break;
    case Fourcc("hvcC"):
      DecodeHevcConfig(p, size, out);
      break;
    case Fourcc("av1C"):
      DecodeAv1Config(p, size, out);
      break;
    case Fourcc("vpcC"):
      DecodeVpConfig(p, size, out);
      break;
    case Fourcc("colr"):
      DecodeColour(p, size, out);
      break;
    case Fourcc("pasp"):
      if (size >= 8) {
        out->pixel_h = LoadU32BE(p);
        out->pixel_v = LoadU32BE(p + 4);
      }
      break;
    case Fourcc("btrt"):
      if (size >= 12) out->bit_rate = LoadU32BE(p + 8);
      break;
    case Fourcc("mdcv"):
      DecodeMasteringDisplay(p, size, out);
      break;
    case Fourcc("clli"):
      if (size >= 4) {
        out->max_cll = LoadU16BE(p);
        out->max_fall = LoadU16BE(p + 2);
        out->light_level = true;
      }
      break;
    case Fourcc("fiel"):
      // Field count, then how two fields are laid out: 1 and 9 top first,
      // 6 and 14 bottom first.
      if (size >= 2 && (p[0] == 1 || p[0] == 2)) {
        out->fields = p[0];
        if (p[0] == 2 && (p[1] == 1 || p[1] == 9)) out->field_order = TAV_FIELD_TOP_FIRST;
        if (p[0] == 2 && (p[1] == 6 || p[1] == 14)) out->field_order = TAV_FIELD_BOTTOM_FIRST;
      }
      break;
    default:
      break;
  }
}

uint32_t AacConfigurationMask(uint32_t configuration) {
  return configuration < 13 ? kAacMasks[configuration] : 0;
}

uint32_t Ac3Mask(uint32_t coding_mode, bool lfe) {
  return coding_mode < 8 ? kAc3Masks[coding_mode] | (lfe ? kSpeakerLowFrequency : 0) : 0;
}

uint32_t AlacMask(uint32_t channels) {
  return channels < 9 ? kAlacMasks[channels] : 0;
}

uint32_t OpusMask(uint32_t channels, uint32_t family) {
  if (family == 0) return channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0;
  if (family == 1 && channels < 9) return kOpusMasks[channels];
  return 0;
}

void DecodeSoundChild(uint32_t type, const uint8_t* p, size_t size, SoundLayout* out) {
  switch (type) {
    case Fourcc("chan"): {
      // Version and flags, layout tag, bitmap, description count, then per
      // description a label, flags and three coordinates.
      if (size < 16) return;
      const uint32_t tag = LoadU32BE(p + 4);
      uint32_t mask = 0;
      if (tag == kLayoutUseBitmap) {
        mask = LoadU32BE(p + 8);
      } else if (tag == kLayoutUseDescriptions) {
        const uint32_t count = LoadU32BE(p + 12);
        if (count == 0 || count > (size - 16) / kChannelDescriptionBytes) return;
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t label = LoadU32BE(p + 16 + i * kChannelDescriptionBytes);
          if (label == 0 || label > kLastMaskLabel) return;  // no speaker of the mask
          mask |= 1u << (label - 1);
        }
      } else {
        for (const LayoutTagRow& row : kLayoutTags)
          if (row.layout == tag >> 16) mask = row.mask;
        out->chan_channels = tag & 0xFFFF;
      }
      if (mask != 0) {
        out->mask = mask;
        out->chan_given = true;
      }
      return;
    }
    case Fourcc("alac"):
      // Version and flags, then the configuration: frame length, version,
      // bit depth, three tuning values, channel count.
      if (size < 14) return;
      out->bits = p[9];
      if (!out->chan_given) out->mask = AlacMask(p[13]);
      return;
    case Fourcc("dOps"):
      // Version, output channels, pre-skip, input rate, gain, mapping family.
      if (size < 11) return;
      out->pre_skip = LoadU16BE(p + 2);
      if (!out->chan_given) out->mask = OpusMask(p[1], p[10]);
      return;
    case Fourcc("dfLa"):
      // Version and flags, then metadata blocks; the first is STREAMINFO:
      // block and frame sizes, 20 bits rate, 3 bits channels less one, 5 bits
      // bits per sample less one.
      if (size < 4 + 4 + 18 || (p[4] & 0x7F) != 0) return;
      out->bits = ((p[8 + 12] & 0x1) << 4 | p[8 + 13] >> 4) + 1;
      return;
    case Fourcc("dac3"): {
      if (size < 3 || out->chan_given) return;
      BitReader bits(p, size);
      bits.SkipBits(2 + 5 + 3);  // rate code, stream id, mode
      const uint32_t coding_mode = bits.Bits(3);
      out->mask = Ac3Mask(coding_mode, bits.Flag());
      return;
    }
    case Fourcc("dec3"): {
      if (size < 5 || out->chan_given) return;
      BitReader bits(p, size);
      bits.SkipBits(13 + 3 + 2 + 5 + 1 + 1 + 3);  // up to the first substream's mode
      const uint32_t coding_mode = bits.Bits(3);
      uint32_t mask = Ac3Mask(coding_mode, bits.Flag());
      bits.SkipBits(3);
      if (bits.Bits(4) != 0) {
        const uint32_t locations = bits.Bits(9);
        for (uint32_t i = 0; i < 9; ++i)
          if ((locations >> (8 - i)) & 1) mask |= kEac3LocationMasks[i];
      }
      if (!bits.failed()) out->mask = mask;
      return;
    }
    default:
      return;
  }
}

std::vector<ListedChapter> DecodeChapterList(const uint8_t* p, size_t size) {
  std::vector<ListedChapter> chapters;
  if (size < 5) return chapters;
  size_t at = p[0] == 1 ? 8 : 4;  // version, flags, reserved
  if (at >= size) return chapters;
  const uint32_t count = p[at++];
  for (uint32_t i = 0; i < count && size - at >= 9; ++i) {
    ListedChapter chapter;
    const uint64_t start = LoadU64BE(p + at);
    chapter.start_ms = static_cast<int64_t>(start / 10000);  // below 2^60
    const size_t length = p[at + 8];
    at += 9;
    if (length > size - at) break;
    chapter.title.assign(reinterpret_cast<const char*>(p + at), length);
    at += length;
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

}  // namespace tav
