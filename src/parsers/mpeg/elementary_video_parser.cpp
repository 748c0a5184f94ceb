#include "parsers/mpeg/elementary_video_parser.h"

#include <cstdlib>
#include <cstring>

#include "io/bit_reader.h"
#include "io/byte_order.h"
#include "parsers/mpeg/parameter_sets.h"

namespace tav {
namespace {

// The head in which parameter sets, OBUs and the Y4M header line are looked
// for.
constexpr uint32_t kHeadBytes = 1u << 20;
constexpr uint32_t kIvfHeaderBytes = 32;
constexpr char kIvfMagic[] = "DKIF";
constexpr char kY4mMagic[] = "YUV4MPEG2 ";
constexpr size_t kY4mMagicBytes = sizeof(kY4mMagic) - 1;
constexpr uint32_t kMaxY4mLine = 1024;
constexpr uint32_t kMaxObus = 1u << 16;
constexpr uint32_t kMaxSide = 0x7FFF;

// AV1 OBU types.
constexpr uint8_t kObuSequenceHeader = 1;
constexpr uint8_t kObuTemporalDelimiter = 2;

enum class Stream : uint8_t { kNone, kH264, kHevc, kIvf, kObu, kY4m };

// The NAL unit after a start code of 3 or 4 bytes at the head: an HEVC
// parameter set (VPS 32, SPS 33, PPS 34), delimiter (35) or prefix SEI (39)
// with a zero layer and a temporal ID of 1; else an H.264 SPS (7), delimiter
// (9) or SEI (6).
Stream AnnexBKind(const uint8_t* b, size_t n) {
  size_t at = 0;
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1)
    at = 4;
  else if (n >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1)
    at = 3;
  else
    return Stream::kNone;
  if (at + 2 > n || (b[at] & 0x80) != 0) return Stream::kNone;
  const uint8_t hevc_type = (b[at] >> 1) & 0x3F;
  if ((b[at] & 0x01) == 0 && b[at + 1] == 0x01 &&
      (hevc_type == 32 || hevc_type == 33 || hevc_type == 34 || hevc_type == 35 || hevc_type == 39))
    return Stream::kHevc;
  const uint8_t avc_type = b[at] & 0x1F;
  if (avc_type == 7 || avc_type == 9 || avc_type == 6) return Stream::kH264;
  return Stream::kNone;
}

// A temporal delimiter OBU with its size field (0x12 0x00) opens a stream.
bool IsObuStart(const uint8_t* b, size_t n) {
  return n >= 2 && b[0] == 0x12 && b[1] == 0x00;
}

Stream KindOf(const uint8_t* b, size_t n) {
  if (n >= 4 && std::memcmp(b, kIvfMagic, 4) == 0) return Stream::kIvf;
  if (n >= kY4mMagicBytes && std::memcmp(b, kY4mMagic, kY4mMagicBytes) == 0) return Stream::kY4m;
  if (IsObuStart(b, n)) return Stream::kObu;
  return AnnexBKind(b, n);
}

struct IvfCodec {
  char fourcc[5];
  const char16_t* name;
};

constexpr IvfCodec kIvfCodecs[] = {
    {"VP80", u"VP8"},
    {"VP90", u"VP9"},
    {"AV01", u"AV1"},
};

// A little-endian base-128 number of at most 8 bytes; false when it runs
// past n.
bool ReadLeb128(const uint8_t* b, uint32_t n, uint32_t* at, uint64_t* value) {
  *value = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (*at >= n) return false;
    const uint8_t byte = b[(*at)++];
    *value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

struct Av1Sequence {
  uint32_t width = 0;
  uint32_t height = 0;
  double frame_rate = 0;
  uint32_t bit_depth = 8;
};

// The sequence header OBU's payload up to the maximum frame size; a header
// with a decoder model is read no further than its timing.
bool ReadAv1SequenceHeader(const uint8_t* b, uint32_t n, Av1Sequence* s) {
  BitReader r(b, n);
  const uint32_t profile = r.Bits(3);
  r.SkipBits(1);  // still_picture
  const bool reduced = r.Flag();
  bool decoder_model = false;
  if (reduced) {
    r.SkipBits(5);  // seq_level_idx
  } else {
    if (r.Flag()) {  // timing_info_present
      const uint32_t units = r.Bits(32);
      const uint32_t scale = r.Bits(32);
      if (units != 0 && scale != 0) s->frame_rate = static_cast<double>(scale) / units;
      if (r.Flag()) r.UnsignedExpGolomb();  // equal_picture_interval
      decoder_model = r.Flag();
      if (decoder_model) return false;  // its delays' widths: not read
    }
    const bool initial_delay = r.Flag();
    const uint32_t points = r.Bits(5) + 1;
    for (uint32_t i = 0; i < points && !r.failed(); ++i) {
      r.SkipBits(12);                    // operating_point_idc
      if (r.Bits(5) > 7) r.SkipBits(1);  // seq_level_idx, seq_tier
      if (initial_delay && r.Flag()) r.SkipBits(4);
    }
  }
  const uint32_t width_bits = r.Bits(4) + 1;
  const uint32_t height_bits = r.Bits(4) + 1;
  const uint64_t width = uint64_t{r.Bits(width_bits)} + 1;
  const uint64_t height = uint64_t{r.Bits(height_bits)} + 1;
  if (r.failed() || width > kMaxSide || height > kMaxSide) return false;
  s->width = static_cast<uint32_t>(width);
  s->height = static_cast<uint32_t>(height);
  s->bit_depth = profile == 2 ? 10 : 8;  // high_bitdepth is read no further
  return true;
}

// Bytes of a frame of the Y4M colour space (C tag) at width x height, 0 for
// one not known.
uint64_t Y4mFrameBytes(const char* colour, size_t length, uint64_t width, uint64_t height) {
  const uint64_t pixels = width * height;
  const auto starts = [&](const char* p) {
    const size_t k = std::strlen(p);
    return length >= k && std::memcmp(colour, p, k) == 0;
  };
  // Samples of 10 to 16 bits take two bytes each.
  const bool wide = length > 4 && colour[3] == 'p' && colour[4] != '8';
  const uint64_t unit = wide ? 2 : 1;
  if (length == 0 || starts("420") || starts("411")) return pixels * 3 / 2 * unit;
  if (starts("422")) return pixels * 2 * unit;
  if (starts("444alpha")) return pixels * 4;
  if (starts("444")) return pixels * 3 * unit;
  if (starts("mono")) return pixels * unit;
  return 0;
}

bool ParseRatio(const char* p, const char* end, uint64_t* num, uint64_t* den) {
  char* colon = nullptr;
  *num = std::strtoull(p, &colon, 10);
  if (colon == nullptr || colon >= end || *colon != ':') return false;
  char* rest = nullptr;
  *den = std::strtoull(colon + 1, &rest, 10);
  return rest != nullptr && rest <= end;
}

}  // namespace

Verdict ElementaryVideoSignature(const uint8_t* head, size_t size) {
  if (size < 4) return Verdict::kCannotTell;
  return StrictVerdict(KindOf(head, size) != Stream::kNone);
}

ElementaryVideoParser::ElementaryVideoParser(Reader* reader, int32_t format_code)
    : MediaParser(reader) {
  SetDefaults(format_code == TAV_FORMAT_H264 ? TAV_FORMAT_H264 : TAV_FORMAT_HEVC,
              /*has_video=*/1, /*has_audio=*/0);
}

int32_t ElementaryVideoParser::Parse() {
  if (source_ == nullptr) return kFail;
  const uint8_t* b = nullptr;
  const uint32_t n = source_->View(0, kHeadBytes, &b);
  if (b == nullptr || n < 4) return kFail;
  switch (KindOf(b, n)) {
    case Stream::kH264:
      return ParseAnnexB(false);
    case Stream::kHevc:
      return ParseAnnexB(true);
    case Stream::kIvf:
      return ParseIvf();
    case Stream::kObu:
      return ParseObu();
    case Stream::kY4m:
      return ParseY4m();
    case Stream::kNone:
      break;
  }
  return kFail;
}

void ElementaryVideoParser::SetVideo(const char16_t* codec, uint32_t width, uint32_t height) {
  store_.SetString(TAV_PROP_VIDEO_CODEC, codec);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
  if (width > 0 && width <= kMaxSide && height > 0 && height <= kMaxSide) {
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
  }
}

void ElementaryVideoParser::SetDurationFromFrames(uint64_t frames, double rate) {
  if (frames == 0 || frames > UINT32_MAX) return;
  store_.SetUInt32(TAV_PROP_FRAME_COUNT, static_cast<uint32_t>(frames));
  if (!(rate > 0)) return;
  const double ms = static_cast<double>(frames) * 1000.0 / rate;
  if (!(ms < 4294967295.0)) return;
  const auto value = static_cast<uint32_t>(ms + 0.5);
  store_.SetUInt32(TAV_PROP_DURATION, value);
  store_.SetUInt32(TAV_PROP_VIDEO_DURATION, value);
}

// H.264 and HEVC: the first sequence parameter set in the head.
int32_t ElementaryVideoParser::ParseAnnexB(bool hevc) {
  const uint8_t* b = nullptr;
  const uint32_t n = source_->View(0, kHeadBytes, &b);
  PictureSize size;
  if (!FindSequenceParameterSet(hevc ? VideoCoding::kHevc : VideoCoding::kH264, b, n, &size))
    return kFail;
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, hevc ? TAV_FORMAT_HEVC : TAV_FORMAT_H264);
  if (!hevc) store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_H264);
  SetVideo(hevc ? u"HEVC" : u"H.264", size.width, size.height);
  if (size.frame_rate > 0) store_.SetDouble(TAV_PROP_FRAME_RATE, size.frame_rate);
  return kOk;
}

// IVF: "DKIF", version, header size, codec, width, height, time base
// (rate, scale), frame count, all little-endian.
int32_t ElementaryVideoParser::ParseIvf() {
  const uint8_t* h = nullptr;
  if (source_->View(0, kIvfHeaderBytes, &h) < kIvfHeaderBytes) return kFail;
  const uint16_t header_size = LoadU16LE(h + 6);
  if (header_size < kIvfHeaderBytes) return kFail;
  const char16_t* codec = nullptr;
  for (const IvfCodec& c : kIvfCodecs)
    if (std::memcmp(h + 8, c.fourcc, 4) == 0) codec = c.name;
  if (codec == nullptr) return kFail;
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_IVF);
  SetVideo(codec, LoadU16LE(h + 12), LoadU16LE(h + 14));
  const uint32_t rate = LoadU32LE(h + 16);
  const uint32_t scale = LoadU32LE(h + 20);
  double frame_rate = 0;
  if (rate != 0 && scale != 0) {
    frame_rate = static_cast<double>(rate) / scale;
    if (frame_rate <= 1000) store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate);
  }
  SetDurationFromFrames(LoadU32LE(h + 24), frame_rate);
  return kOk;
}

// AV1 OBUs: the walk over the head's OBU headers finds the sequence header
// and, when it reaches the end of the file, counts the temporal units.
int32_t ElementaryVideoParser::ParseObu() {
  const uint8_t* b = nullptr;
  const uint32_t n = source_->View(0, kHeadBytes, &b);
  const uint64_t file_size = source_->GetSize();
  Av1Sequence sequence;
  bool have_sequence = false;
  uint64_t units = 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < kMaxObus && at < n; ++i) {
    const uint8_t header = b[at++];
    if ((header & 0x80) != 0 || (header & 0x02) == 0) return have_sequence ? kOk : kFail;
    const uint8_t type = (header >> 3) & 0x0F;
    if ((header & 0x04) != 0) ++at;  // extension header
    uint64_t size = 0;
    if (!ReadLeb128(b, n, &at, &size) || size > n - std::min(at, n)) break;
    if (type == kObuTemporalDelimiter) ++units;
    if (type == kObuSequenceHeader && !have_sequence)
      have_sequence = ReadAv1SequenceHeader(b + at, static_cast<uint32_t>(size), &sequence);
    at += static_cast<uint32_t>(size);
  }
  if (!have_sequence) return kFail;
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_OBU);
  SetVideo(u"AV1", sequence.width, sequence.height);
  if (sequence.frame_rate > 0 && sequence.frame_rate <= 1000)
    store_.SetDouble(TAV_PROP_FRAME_RATE, sequence.frame_rate);
  if (at == n && file_size == n) SetDurationFromFrames(units, sequence.frame_rate);
  return kOk;
}

// YUV4MPEG2: the header line's tagged fields, then frames of "FRAME", its
// own fields and the samples.
int32_t ElementaryVideoParser::ParseY4m() {
  const uint8_t* b = nullptr;
  const uint32_t n = source_->View(0, kHeadBytes, &b);
  const uint8_t* eol = static_cast<const uint8_t*>(std::memchr(b, '\n', std::min(n, kMaxY4mLine)));
  if (eol == nullptr) return kFail;
  const uint32_t line_end = static_cast<uint32_t>(eol - b);
  // A copy with an ending zero, for the number conversions.
  char line[kMaxY4mLine + 1];
  std::memcpy(line, b, line_end);
  line[line_end] = '\0';
  const char* end = line + line_end;
  uint64_t width = 0, height = 0, rate_num = 0, rate_den = 0, aspect_num = 0, aspect_den = 0;
  const char* colour = "";
  size_t colour_length = 0;
  for (const char* p = line + kY4mMagicBytes; p < end;) {
    const char* field_end = static_cast<const char*>(std::memchr(p, ' ', end - p));
    if (field_end == nullptr) field_end = end;
    switch (*p) {
      case 'W':
        width = std::strtoull(p + 1, nullptr, 10);
        break;
      case 'H':
        height = std::strtoull(p + 1, nullptr, 10);
        break;
      case 'F':
        if (!ParseRatio(p + 1, field_end, &rate_num, &rate_den)) rate_num = rate_den = 0;
        break;
      case 'A':
        if (!ParseRatio(p + 1, field_end, &aspect_num, &aspect_den)) aspect_num = aspect_den = 0;
        break;
      case 'C':
        colour = p + 1;
        colour_length = static_cast<size_t>(field_end - p - 1);
        break;
      default:
        break;
    }
    p = field_end + 1;
  }
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return kFail;
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_Y4M);
  SetVideo(u"Uncompressed", static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  double frame_rate = 0;
  if (rate_num != 0 && rate_den != 0) {
    frame_rate = static_cast<double>(rate_num) / static_cast<double>(rate_den);
    if (frame_rate <= 1000) store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate);
  }
  if (aspect_num != 0 && aspect_den != 0) {
    const double ratio =
        static_cast<double>(width * aspect_num) / static_cast<double>(height * aspect_den);
    if (ratio < 100) store_.SetDouble(TAV_PROP_ASPECT_RATIO, ratio);
  }
  // Frames: the first frame's own header line gives the size of each.
  const uint64_t frame_bytes = Y4mFrameBytes(colour, colour_length, width, height);
  const uint64_t file_size = source_->GetSize();
  const uint32_t first = line_end + 1;
  if (frame_bytes == 0 || first + 5 > n || std::memcmp(b + first, "FRAME", 5) != 0) return kOk;
  const uint8_t* frame_eol = static_cast<const uint8_t*>(
      std::memchr(b + first, '\n', std::min<uint32_t>(n - first, kMaxY4mLine)));
  if (frame_eol == nullptr || file_size <= first) return kOk;
  const uint64_t per_frame = static_cast<uint64_t>(frame_eol - (b + first)) + 1 + frame_bytes;
  SetDurationFromFrames((file_size - first) / per_frame, frame_rate);
  return kOk;
}

}  // namespace tav
