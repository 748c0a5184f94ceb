/*
 * Turns the properties a parser has collected into what callers receive: a fixed record, or one
 * property by its id. Both read the same store, and the record is filled by copying payload bytes
 * without converting between types, so a property must be stored in a form whose leading bytes
 * suit its field. Helpers reduce aspect ratios to fractions and doubles to integers without an
 * out-of-range cast.
 */
#include "model/media_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace tav {
namespace {

// The first n bytes of a value's payload (or block), as the record copies
// them whatever the stored type.
// A text or blob shorter than n, or an inline value asked for more than its
// 16 bytes, fills the rest with zeros instead of reading past it.
void CopyPayload(const PropertyValue& v, void* dst, size_t n) {
  std::memset(dst, 0, n);
  if (v.type == PropertyType::kWideString || v.type == PropertyType::kBlob) {
    // A negative size counts as empty; cast directly, it would become a huge length.
    const size_t have = v.size < 0 ? 0 : static_cast<size_t>(v.size);
    if (v.payload.block != nullptr) std::memcpy(dst, v.payload.block, std::min(n, have));
    return;
  }
  std::memcpy(dst, v.payload.raw, std::min(n, sizeof(v.payload.raw)));
}

// A value of another type leaves the field as it was.
void CopyName(const PropertyValue& v, TAV_Char (&field)[128]) {
  if (v.type != PropertyType::kWideString) return;
  const auto* text = static_cast<const char16_t*>(v.payload.block);
  // The field holds 127 units and the terminator; longer names are cut, and
  // a cut that would split a surrogate pair drops its first half too.
  const size_t length = v.size < 0 ? 0 : static_cast<size_t>(v.size);
  size_t n = std::min<size_t>(length, 127);
  // Only a cut text needs this. With 200 units and a first half at index 126, 126 units are copied
  // and the terminator goes to index 126.
  if (n < length && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(field, text, n * sizeof(char16_t));
  field[n] = 0;
}

}  // namespace

void MediaParser::SetDefaults(uint32_t format_code, int32_t has_video, int32_t has_audio) {
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, format_code);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, has_video);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, has_audio);
}

// A property that is absent leaves its field untouched, so the caller's earlier contents stay
// there. A null record is accepted and returns kOk.
int32_t MediaParser::GetFileInfo(TAV_FileInfo* r) const {
  if (r == nullptr) return kOk;
  r->record_size = sizeof(TAV_FileInfo);
  const PropertyStore& s = store_;
  if (auto* v = s.FindProperty(TAV_PROP_FORMAT_CODE)) CopyPayload(*v, &r->format_code, 4);
  if (auto* v = s.FindProperty(TAV_PROP_SUBTYPE_CODE)) CopyPayload(*v, &r->subtype_code, 4);
  // Only the first two bytes are kept; on a little-endian machine a 32-bit 1920 survives, while
  // 70000 would become 4464.
  if (auto* v = s.FindProperty(TAV_PROP_WIDTH)) CopyPayload(*v, &r->width, 2);
  if (auto* v = s.FindProperty(TAV_PROP_HEIGHT)) CopyPayload(*v, &r->height, 2);
  if (auto* v = s.FindProperty(TAV_PROP_VIDEO_BIT_DEPTH)) CopyPayload(*v, &r->video_bit_depth, 2);
  if (auto* v = s.FindProperty(TAV_PROP_FRAME_COUNT)) CopyPayload(*v, &r->frame_count, 4);
  if (auto* v = s.FindProperty(TAV_PROP_VIDEO_DURATION)) CopyPayload(*v, &r->video_duration_ms, 4);
  if (auto* v = s.FindProperty(TAV_PROP_AUDIO_DURATION)) CopyPayload(*v, &r->audio_duration_ms, 4);
  if (auto* v = s.FindProperty(TAV_PROP_FRAME_RATE)) CopyPayload(*v, &r->frame_rate, 8);
  if (auto* v = s.FindProperty(TAV_PROP_AUDIO_FORMAT)) CopyPayload(*v, &r->audio_format, 18);
  // The record holds the opposite of the property, hence the local copy and the inversion.
  if (auto* v = s.FindProperty(TAV_PROP_HAS_VIDEO)) {
    int32_t has_video;
    CopyPayload(*v, &has_video, 4);
    r->audio_only = has_video == 0 ? 1 : 0;
  }
  if (auto* v = s.FindProperty(TAV_PROP_VIDEO_CODEC)) CopyName(*v, r->video_codec);
  if (auto* v = s.FindProperty(TAV_PROP_AUDIO_CODEC)) CopyName(*v, r->audio_codec);
  if (auto* v = s.FindProperty(TAV_PROP_ASPECT_RATIO)) {
    double ratio;
    CopyPayload(*v, &ratio, 8);
    AspectToFraction(ratio, &r->aspect_numerator, &r->aspect_denominator);
  }
  if (auto* v = s.FindProperty(TAV_PROP_SEEKABLE)) {
    int32_t seekable;
    CopyPayload(*v, &seekable, 4);
    r->not_seekable = seekable == 0 ? 1 : 0;
  }
  if (auto* v = s.FindProperty(TAV_PROP_VIDEO_BIT_RATE)) {
    uint32_t rate;
    CopyPayload(*v, &rate, 4);
    // The shift divides by 1024 and drops the remainder: 128000 becomes 125.
    r->video_bit_rate_k = rate >> 10;
  }
  if (auto* v = s.FindProperty(TAV_PROP_AUDIO_BIT_RATE)) {
    uint32_t rate;
    CopyPayload(*v, &rate, 4);
    r->audio_bit_rate_k = rate >> 10;
  }
  return kOk;
}

// Hands out a pointer into the store, not a copy, so the caller must not free it. Each output may
// be null; when the property is missing, none is written.
int32_t MediaParser::GetProperty(int32_t id, int32_t* type, const void** data,
                                 int32_t* size) const {
  const PropertyValue* v = store_.FindProperty(id);
  if (v == nullptr) return kFail;
  int32_t out_size = 0;
  const void* out_data = v->payload.raw;
  switch (v->type) {
    case PropertyType::kInt32:
    case PropertyType::kUInt32:
      out_size = 4;
      break;
    case PropertyType::kInt16:
      out_size = 2;
      break;
    case PropertyType::kDouble:
    case PropertyType::kInt64:
      out_size = 8;
      break;
    case PropertyType::kRaw16:
      out_size = 16;
      break;
    case PropertyType::kWideString:
    case PropertyType::kBlob:
      out_data = v->payload.block;
      // The size goes out as stored: for a string that is UTF-16 units, as CopyName counts them,
      // not bytes.
      out_size = v->size;
      break;
  }
  if (type != nullptr) *type = static_cast<int32_t>(v->type);
  if (data != nullptr) *data = out_data;
  if (size != nullptr) *size = out_size;
  return kOk;
}

void SetAnsiText(PropertyStore& store, int32_t id, const char* text, size_t length) {
  const std::u16string wide = platform::AnsiToUtf16(text, length);
  // Only a pointer is passed on, so a zero unit inside the converted text ends the stored string.
  store.SetString(id, wide.c_str());
}

// Ratios within 0.001 of 1.333 or 1.777 get their usual names, so 1.7778 gives 16:9. Others keep
// one decimal, cut and not rounded: 1.85 gives 18:10. NaN fails both comparisons and ends as 0:10.
void AspectToFraction(double x, int32_t* numerator, int32_t* denominator) {
  if (std::fabs(x - 1.333) < 0.001) {
    *numerator = 4, *denominator = 3;
  } else if (std::fabs(x - 1.777) < 0.001) {
    *numerator = 16, *denominator = 9;
  } else {
    *numerator = TruncateToInt32(x * 10), *denominator = 10;
  }
}

// Casting a double that does not fit is undefined in C++, so such values give 0. The negated test
// also catches NaN, for which both comparisons are false. The lower bound is exclusive, so -2^63
// itself gives 0.
int64_t TruncateToInt64(double value) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(value);
}

int32_t TruncateToInt32(double value) {
  // The bounds lie one beyond the int32 range because the cast drops the fraction: 2147483647.5
  // still fits as 2147483647.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<int32_t>(value);
}

uint32_t TruncateToUInt32(double value) {
  // Values between -1 and 0 pass and truncate to 0; -1 and below are refused with the same result.
  if (!(value > -1.0 && value < 4294967296.0)) return 0;
  return static_cast<uint32_t>(value);
}

}  // namespace tav
