/*
 * Reads what the library knows about an open handle into a Description and renders it as a text
 * block or one line of JSON. Describe copies the raw bytes of each property with its type; the
 * typed getters of PropertySet decode them on demand and return false when a property is absent or
 * of another type. The text side gathers optional parts and lets Join drop the empty ones, while
 * the JSON side appends to a single string and writes what was read. Info records skip Describe
 * and are rendered straight from their struct.
 */
#include "output/describe.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "output/names.h"
#include "output/text.h"

namespace tavinfo {
namespace {

// Copies the bytes instead of casting the pointer, as the vector promises no alignment for T.
// Bytes beyond sizeof(T) are ignored, and missing ones stay zero: two bytes 10 00 (hex) loaded as
// int32_t give 16 on a little-endian machine.
template <typename T>
T Load(const std::vector<uint8_t>& bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
  return value;
}

// A text property's UTF-16 units, as the library handed them out.
std::u16string WideText(const std::vector<uint8_t>& bytes) {
  // Rounds down to whole units, so 7 bytes give 3 units and the last byte is dropped.
  std::u16string text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * 2);
  return text;
}

// The fields of the audio format record, by name.
struct AudioField {
  const char* name;
  int64_t value;
};

// The order of this array is the order of the keys in the JSON. Widening each field to int64_t
// lets one loop print them whatever their own width.
std::array<AudioField, 7> AudioFields(const TAV_AudioFormatRecord& r) {
  return {{{"format_tag", r.format_tag},
           {"channels", r.channels},
           {"samples_per_sec", r.samples_per_sec},
           {"avg_bytes_per_sec", r.avg_bytes_per_sec},
           {"block_align", r.block_align},
           {"bits_per_sample", r.bits_per_sample},
           {"extra_size", r.extra_size}}};
}

void AppendAudioRecordJson(std::string& s, const TAV_AudioFormatRecord& r) {
  s += '{';
  bool first = true;
  for (const AudioField& f : AudioFields(r)) {
    if (!first) s += ',';
    first = false;
    AppendJsonString(s, f.name);
    s += ':';
    AppendInteger(s, f.value);
  }
  s += '}';
}

// The field need not be terminated: the scan stops at the first zero unit or after 128 units, so a
// completely filled field is returned whole.
std::u16string CodecField(const TAV_Char (&field)[128]) {
  size_t n = 0;
  while (n < 128 && field[n] != 0) ++n;
  return std::u16string(reinterpret_cast<const char16_t*>(field), n);
}

std::string CodecText(const TAV_Char (&field)[128]) {
  return Utf16ToUtf8(CodecField(field));
}

// The stored type chooses the JSON form: integers and doubles become numbers, wide strings become
// strings, and anything else becomes a string of hex digits. An integer type added to the library
// has to be added both here and in PropertySet::Int.
void AppendPropertyJson(std::string& s, const Property& p) {
  switch (p.type) {
    case TAV_TYPE_INT32:
      return AppendInteger(s, Load<int32_t>(p.bytes));
    case TAV_TYPE_INT16:
      return AppendInteger(s, Load<int16_t>(p.bytes));
    case TAV_TYPE_UINT32:
      return AppendInteger(s, Load<uint32_t>(p.bytes));
    case TAV_TYPE_DOUBLE:
      return AppendJsonNumber(s, Load<double>(p.bytes));
    case TAV_TYPE_INT64:
      return AppendInteger(s, Load<int64_t>(p.bytes));
    case TAV_TYPE_WIDE_STRING:
      // The length is passed in UTF-16 units, not bytes: 10 bytes are 5 units.
      return AppendJsonStringBytes(s, p.bytes.data(), p.bytes.size() / 2);
    case TAV_TYPE_BLOB:
      // A blob shorter than the record falls through to the hex form, since loading it would show
      // missing fields as zeros. In a longer one the bytes after the record are left out of the
      // JSON.
      if (p.id == TAV_PROP_AUDIO_FORMAT && p.bytes.size() >= sizeof(TAV_AudioFormatRecord))
        return AppendAudioRecordJson(s, Load<TAV_AudioFormatRecord>(p.bytes));
      return AppendJsonString(s, Hex(p.bytes.data(), p.bytes.size()).c_str());
    default:
      return AppendJsonString(s, Hex(p.bytes.data(), p.bytes.size()).c_str());
  }
}

// Writes the fields even when they are zero, so the object has the same keys for each file. That
// differs from the property list, where an absent property has no key.
void AppendFileInfoJson(std::string& s, const TAV_FileInfo& i) {
  s += '{';
  bool first = true;
  // Every value must be preceded by one call of this lambda, because it also places the comma. The
  // num and codec lambdas call it themselves; frame_rate and audio_format need the call written
  // out.
  auto name = [&](const char* key) {
    if (!first) s += ',';
    first = false;
    AppendJsonString(s, key);
    s += ':';
  };
  auto num = [&](const char* key, int64_t v) {
    name(key);
    AppendInteger(s, v);
  };
  auto codec = [&](const char* key, const TAV_Char(&field)[128]) {
    name(key);
    size_t n = 0;
    while (n < 128 && field[n] != 0) ++n;
    AppendJsonString(s, reinterpret_cast<const char16_t*>(field), n);
  };
  num("record_size", i.record_size);
  num("format_code", i.format_code);
  num("subtype_code", i.subtype_code);
  num("width", i.width);
  num("height", i.height);
  num("video_bit_depth", i.video_bit_depth);
  num("frame_count", i.frame_count);
  num("video_duration_ms", i.video_duration_ms);
  num("audio_duration_ms", i.audio_duration_ms);
  name("frame_rate");
  AppendJsonNumber(s, i.frame_rate);
  name("audio_format");
  AppendAudioRecordJson(s, i.audio_format);
  num("audio_only", i.audio_only);
  codec("video_codec", i.video_codec);
  codec("audio_codec", i.audio_codec);
  num("aspect_numerator", i.aspect_numerator);
  num("aspect_denominator", i.aspect_denominator);
  num("not_seekable", i.not_seekable);
  num("video_bit_rate_k", i.video_bit_rate_k);
  num("audio_bit_rate_k", i.audio_bit_rate_k);
  s += '}';
}

// A line of the text block: the label in a column, then the value.
void Line(std::string& out, const char* label, const std::string& value) {
  // Labels of up to 14 characters put the value at column 16: two spaces, then the padded label.
  // The buffer cuts a head longer than 31 characters.
  char head[32];
  std::snprintf(head, sizeof(head), "  %-14s", label);
  out += head + value + "\n";
}

// Joins the non-empty parts with ", ".
std::string Join(const std::vector<std::string>& parts) {
  // Callers rely on empty parts vanishing: they push a value without first asking whether it was
  // there, and no stray comma appears.
  std::string s;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += ", ";
    s += p;
  }
  return s;
}

// A known pair reads like "name (format 5, subtype 7: subtype name)"; without a subtype name the
// part after the colon is left out. If the format code itself is absent, 0 is looked up and
// printed.
std::string ContainerText(const Description& d) {
  int64_t format = 0, subtype = 0;
  d.Int(TAV_PROP_FORMAT_CODE, &format);
  const char* name = FormatName(format);
  std::string s = name != nullptr ? name : "unlisted format";
  s += " (format " + std::to_string(format);
  if (d.Int(TAV_PROP_SUBTYPE_CODE, &subtype)) {
    s += ", subtype " + std::to_string(subtype);
    if (const char* sub = SubtypeName(format, subtype)) s += std::string(": ") + sub;
  } else {
    s += ", no subtype";
  }
  return s + ")";
}

// An absent property gives an empty string, not a zero duration, so that Join or the caller leaves
// it out.
std::string DurationOf(const Description& d, int32_t id) {
  int64_t ms = 0;
  return d.Int(id, &ms) ? FormatDuration(ms) : std::string();
}

std::string BitRateOf(const Description& d, int32_t id) {
  int64_t bps = 0;
  return d.Int(id, &bps) ? FormatBitRate(static_cast<uint64_t>(bps)) : std::string();
}

// Builds the line from the properties of the whole file, not from a listed stream; StreamText does
// the same for one stream. The order of the push_back calls is the order shown.
std::string VideoText(const Description& d) {
  std::string codec;
  d.Text(TAV_PROP_VIDEO_CODEC, &codec);  // may stay empty
  std::vector<std::string> parts = {codec};
  int64_t w = 0, h = 0;
  if (d.Int(TAV_PROP_WIDTH, &w) || d.Int(TAV_PROP_HEIGHT, &h)) {
    // The || above stops at the width when there is one, so the height has not been read yet in
    // that case. One missing side prints as 0: a width of 640 alone gives "640x0".
    d.Int(TAV_PROP_HEIGHT, &h);
    parts.push_back(std::to_string(w) + "x" + std::to_string(h));
  }
  double fps = 0;
  if (d.Double(TAV_PROP_FRAME_RATE, &fps)) parts.push_back(FormatFixed(fps, 3) + " fps");
  double aspect = 0;
  // The property decides whether the aspect is shown and gives the decimal value, but the two
  // whole numbers come from the file info record.
  if (d.Double(TAV_PROP_ASPECT_RATIO, &aspect)) {
    parts.push_back("aspect " + std::to_string(d.info.aspect_numerator) + ":" +
                    std::to_string(d.info.aspect_denominator) + " (" + FormatFixed(aspect, 3) +
                    ")");
  }
  parts.push_back(BitRateOf(d, TAV_PROP_VIDEO_BIT_RATE));
  parts.push_back(DurationOf(d, TAV_PROP_VIDEO_DURATION));
  int64_t v = 0;
  if (d.Int(TAV_PROP_VIDEO_BIT_DEPTH, &v)) parts.push_back(std::to_string(v) + " bits/pixel");
  if (d.Int(TAV_PROP_FRAME_COUNT, &v)) parts.push_back(std::to_string(v) + " frames");
  if (d.Int(TAV_PROP_SCAN_TYPE, &v)) {
    const char* scan = ScanTypeName(v);
    // An unnamed scan type still shows up with its number, so nothing the library reported is
    // lost.
    parts.push_back(scan != nullptr ? scan : "scan type " + std::to_string(v));
  }
  return Join(parts);
}

std::string AudioText(const Description& d) {
  std::string codec;
  d.Text(TAV_PROP_AUDIO_CODEC, &codec);
  std::vector<std::string> parts = {codec};
  TAV_AudioFormatRecord r{};
  // Within the record a zero field counts as not known and is left out, unlike in the JSON, which
  // prints the zeros.
  if (d.AudioRecord(&r)) {
    if (r.channels != 0) {
      parts.push_back(std::to_string(r.channels) + (r.channels == 1 ? " channel" : " channels"));
    }
    if (r.samples_per_sec != 0) parts.push_back(std::to_string(r.samples_per_sec) + " Hz");
    if (r.bits_per_sample != 0) parts.push_back(std::to_string(r.bits_per_sample) + " bits");
    if (r.format_tag != 0) {
      char tag[32];
      // Padded to at least four hex digits: a tag of 85 prints as 0x0055.
      std::snprintf(tag, sizeof(tag), "format tag 0x%04x", r.format_tag);
      parts.push_back(tag);
    }
  }
  parts.push_back(BitRateOf(d, TAV_PROP_AUDIO_BIT_RATE));
  parts.push_back(DurationOf(d, TAV_PROP_AUDIO_DURATION));
  return Join(parts);
}

// An absent property and a zero one both give false. Where the difference matters, as for the
// seekable line, the caller asks Find first.
bool Flag(const Description& d, int32_t id) {
  int64_t v = 0;
  return d.Int(id, &v) && v != 0;
}

// The listed streams or chapters as an array of flat objects, each field
// keyed by its name (or its field number), a stream's kind by its name.
void AppendListJson(std::string& s, const std::vector<PropertySet>& entries,
                    const std::vector<ListField>& fields, bool named, bool streams) {
  s += '[';
  bool first_entry = true;
  for (const PropertySet& e : entries) {
    if (!first_entry) s += ',';
    first_entry = false;
    s += '{';
    bool first = true;
    for (const Property& p : e.properties) {
      if (!first) s += ',';
      first = false;
      const char* key = nullptr;
      if (named)
        for (const ListField& f : fields)
          if (f.field == p.id) key = f.name;
      // JSON keys must be strings, so a field without a name, or each field when named is false,
      // gets its number in quotes.
      if (key != nullptr) {
        AppendJsonString(s, key);
      } else {
        s += '"';
        AppendInteger(s, p.id);
        s += '"';
      }
      s += ':';
      int64_t kind = 0;
      // Field numbers mean something only within their own list, so the streams flag keeps a
      // chapter field that happens to have the kind's number from being printed as a stream kind.
      // A kind without a name falls back to the plain number below.
      const char* kind_name =
          named && streams && p.id == TAV_STREAM_KIND && e.Int(TAV_STREAM_KIND, &kind)
              ? StreamKindName(kind)
              : nullptr;
      if (kind_name != nullptr) {
        AppendJsonString(s, kind_name);
      } else {
        AppendPropertyJson(s, p);
      }
    }
    s += '}';
  }
  s += ']';
}

struct CodeName {
  int64_t code;
  const char* name;
};

// Colour code points people know by name; others print as their number.
constexpr CodeName kPrimaries[] = {{1, "BT.709"},  {4, "BT.470M"}, {5, "BT.601 PAL"}, {6, "BT.601"},
                                   {9, "BT.2020"}, {11, "DCI-P3"}, {12, "P3-D65"}};
// Different codes may share a name: 14 and 15 both print as BT.2020, so the text cannot be turned
// back into the code.
constexpr CodeName kTransfers[] = {
    {1, "BT.709"}, {4, "gamma 2.2"}, {5, "gamma 2.8"}, {6, "BT.601"}, {8, "linear"},
    {13, "sRGB"},  {14, "BT.2020"},  {15, "BT.2020"},  {16, "PQ"},    {18, "HLG"}};
constexpr CodeName kMatrices[] = {{0, "RGB"},    {1, "BT.709"},      {5, "BT.601"},
                                  {6, "BT.601"}, {9, "BT.2020 NCL"}, {10, "BT.2020 CL"},
                                  {14, "ICtCp"}};
// Taking the table by reference lets the compiler supply its length, so rows can be added without
// keeping a count. With kTransfers, 16 gives "PQ" and the unlisted 2 gives "2".
template <size_t N>
std::string CodeText(const CodeName (&table)[N], int64_t code) {
  for (const CodeName& row : table)
    if (row.code == code) return row.name;
  return std::to_string(code);
}

// Gives an empty string when the field is missing or not text, which makes the result fit for Join
// as it is.
std::string EntryText(const PropertySet& e, int32_t field) {
  std::string text;
  e.Text(field, &text);
  return text;
}

// What a stream's colour fields say: "BT.2020, PQ, BT.2020 NCL, limited".
std::string ColourText(const PropertySet& e) {
  int64_t v = 0;
  std::vector<std::string> parts;
  if (e.Int(TAV_STREAM_COLOR_PRIMARIES, &v)) parts.push_back(CodeText(kPrimaries, v));
  if (e.Int(TAV_STREAM_COLOR_TRANSFER, &v)) parts.push_back(CodeText(kTransfers, v));
  if (e.Int(TAV_STREAM_COLOR_MATRIX, &v)) parts.push_back(CodeText(kMatrices, v));
  if (e.Int(TAV_STREAM_COLOR_RANGE, &v))
    parts.push_back(v == 2   ? "full range"
                    : v == 1 ? "limited range"
                             : "range " + std::to_string(v));
  // Primaries 9, transfer 16, matrix 9 and range 1 give "colour BT.2020, PQ, BT.2020 NCL, limited
  // range". With no colour field at all the result stays empty, so the word "colour" never stands
  // alone.
  const std::string colour = Join(parts);
  return colour.empty() ? colour : "colour " + colour;
}

// One stream as a player's information panel shows it.
std::string StreamText(const PropertySet& e) {
  // v is reused for many fields below. The getters leave it untouched on failure, so it may be
  // used only after a call that returned true; otherwise it still holds the value of an earlier
  // field.
  int64_t kind = 0, v = 0;
  e.Int(TAV_STREAM_KIND, &kind);
  const char* kind_name = StreamKindName(kind);
  std::string codec = EntryText(e, TAV_STREAM_CODEC_ID);
  // The codec name is a fallback for a missing or empty codec id; the two are never shown
  // together.
  if (codec.empty()) codec = EntryText(e, TAV_STREAM_CODEC_NAME);
  const std::string profile = EntryText(e, TAV_STREAM_PROFILE);
  // A codec "abc" with profile "Main" becomes "abc (Main)", and a profile alone becomes "(Main)".
  // The parentheses around the second operand matter: without them two character pointers would be
  // added, which does not compile.
  if (!profile.empty()) codec += (codec.empty() ? "" : " ") + ("(" + profile + ")");
  std::vector<std::string> parts = {codec};
  double x = 0;
  if (kind == TAV_KIND_VIDEO || kind == TAV_KIND_ATTACHMENT) {
    int64_t w = 0, h = 0;
    // Both sides are required here, so a stream with only one of them shows no size.
    if (e.Int(TAV_STREAM_WIDTH, &w) && e.Int(TAV_STREAM_HEIGHT, &h))
      parts.push_back(std::to_string(w) + "x" + std::to_string(h));
  }
  if (kind == TAV_KIND_VIDEO) {
    if (e.Double(TAV_STREAM_DISPLAY_ASPECT, &x)) parts.push_back("aspect " + FormatFixed(x, 3));
    // A pixel aspect of exactly 1 means square pixels and is not worth a part of its own.
    if (e.Double(TAV_STREAM_PIXEL_ASPECT, &x) && x != 1.0)
      parts.push_back("pixel aspect " + FormatFixed(x, 3));
    // The variable mark is attached to the frame rate when there is one, as in "29.970 fps
    // (variable)", and stands by itself when the rate is missing. A constant rate is not pointed
    // out.
    if (e.Double(TAV_STREAM_FRAME_RATE, &x)) {
      parts.push_back(FormatFixed(x, 3) + " fps" +
                      (e.Int(TAV_STREAM_VARIABLE_RATE, &v) && v != 0 ? " (variable)" : ""));
    } else if (e.Int(TAV_STREAM_VARIABLE_RATE, &v) && v != 0) {
      parts.push_back("variable frame rate");
    }
    // The field order counts only when the scan type is not progressive. An order that is neither
    // top nor bottom first leaves plain "interlaced".
    if (e.Int(TAV_STREAM_SCAN_TYPE, &v)) {
      int64_t order = 0;
      e.Int(TAV_STREAM_FIELD_ORDER, &order);
      parts.push_back(v == TAV_SCAN_PROGRESSIVE         ? "progressive"
                      : order == TAV_FIELD_TOP_FIRST    ? "interlaced, top field first"
                      : order == TAV_FIELD_BOTTOM_FIRST ? "interlaced, bottom field first"
                                                        : "interlaced");
    }
    if (e.Int(TAV_STREAM_BIT_DEPTH, &v)) parts.push_back(std::to_string(v) + " bits");
    parts.push_back(EntryText(e, TAV_STREAM_CHROMA));
    if (e.Int(TAV_STREAM_ROTATION, &v) && v != 0)
      parts.push_back("rotated " + std::to_string(v) + " degrees");
    parts.push_back(ColourText(e));
    const std::string mastering = EntryText(e, TAV_STREAM_MASTERING_DISPLAY);
    if (!mastering.empty()) parts.push_back("mastering " + mastering);
    if (e.Int(TAV_STREAM_MAX_CLL, &v)) parts.push_back("MaxCLL " + std::to_string(v));
    if (e.Int(TAV_STREAM_MAX_FALL, &v)) parts.push_back("MaxFALL " + std::to_string(v));
  }
  if (kind == TAV_KIND_AUDIO) {
    if (e.Int(TAV_STREAM_SAMPLE_RATE, &v)) parts.push_back(std::to_string(v) + " Hz");
    int64_t channels = 0;
    const std::string layout = EntryText(e, TAV_STREAM_CHANNEL_LAYOUT);
    // The layout goes in brackets after the count, as in "6 channels (5.1)". Without a count it
    // becomes a part of its own, and Join drops it if it is empty too.
    if (e.Int(TAV_STREAM_CHANNELS, &channels)) {
      parts.push_back(std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                      (layout.empty() ? "" : " (" + layout + ")"));
    } else {
      parts.push_back(layout);
    }
    if (e.Int(TAV_STREAM_BITS_PER_SAMPLE, &v)) parts.push_back(std::to_string(v) + " bits");
  }
  // A subtitle format that is neither bitmap nor text adds an empty part, so it is dropped without
  // showing its number.
  if (kind == TAV_KIND_SUBTITLE && e.Int(TAV_STREAM_SUBTITLE_FORMAT, &v))
    parts.push_back(v == TAV_SUBTITLE_BITMAP ? "bitmap" : v == TAV_SUBTITLE_TEXT ? "text" : "");
  if (kind == TAV_KIND_ATTACHMENT) {
    parts.push_back(EntryText(e, TAV_STREAM_MIME_TYPE));
    if (e.Int(TAV_STREAM_PICTURE_TYPE, &v)) {
      const char* picture = PictureTypeName(v);
      parts.push_back(picture != nullptr ? picture : "picture type " + std::to_string(v));
    }
    parts.push_back(EntryText(e, TAV_STREAM_FILE_NAME));
    if (e.Int(TAV_STREAM_DATA_SIZE, &v)) parts.push_back(std::to_string(v) + " bytes");
  }
  // From here on the fields apply to streams of any kind. Flags and the start delay are shown only
  // when not zero, whereas a bit rate or duration of zero is still printed if the property exists.
  if (e.Int(TAV_STREAM_BIT_RATE, &v)) parts.push_back(FormatBitRate(static_cast<uint64_t>(v)));
  if (e.Int(TAV_STREAM_DURATION, &v)) parts.push_back(FormatDuration(v));
  if (e.Int(TAV_STREAM_START_DELAY, &v) && v != 0)
    parts.push_back("starts at " + FormatDuration(v));
  parts.push_back(EntryText(e, TAV_STREAM_LANGUAGE));
  const std::string title = EntryText(e, TAV_STREAM_TITLE);
  if (!title.empty()) parts.push_back("\"" + title + "\"");
  if (e.Int(TAV_STREAM_DEFAULT, &v) && v != 0) parts.push_back("default");
  if (e.Int(TAV_STREAM_FORCED, &v) && v != 0) parts.push_back("forced");
  if (e.Int(TAV_STREAM_TRACK_ID, &v)) parts.push_back("track " + std::to_string(v));
  const std::string what = kind_name != nullptr ? kind_name : "kind " + std::to_string(kind);
  const std::string rest = Join(parts);
  // The colon appears only if something follows it, so a stream with nothing but its kind is shown
  // as the bare kind.
  return rest.empty() ? what : what + ": " + rest;
}

std::string ChapterText(const PropertySet& e) {
  int64_t start = 0, end = 0;
  // A missing start is shown as "?", so a chapter with an end alone still reads as a span, and a
  // chapter with no fields at all prints as "?".
  std::string span = e.Int(TAV_CHAPTER_START, &start) ? FormatDuration(start) : "?";
  if (e.Int(TAV_CHAPTER_END, &end)) span += " - " + FormatDuration(end);
  const std::string title = EntryText(e, TAV_CHAPTER_TITLE);
  return Join({span, title.empty() ? "" : "\"" + title + "\"", EntryText(e, TAV_CHAPTER_LANGUAGE)});
}

}  // namespace

// Returns the first property with the id, or nullptr. The pointer leads into the properties
// vector, so it is no longer valid once that vector grows or the set is destroyed.
const Property* PropertySet::Find(int32_t id) const {
  for (const Property& p : properties)
    if (p.id == id) return &p;
  return nullptr;
}

// Accepts the four integer types and widens each by its own signedness: four FF bytes give -1 as
// INT32 but 4294967295 as UINT32. For an absent property or another type it returns false and
// leaves *value alone, which is why callers set their variables to 0 first.
bool PropertySet::Int(int32_t id, int64_t* value) const {
  const Property* p = Find(id);
  if (p == nullptr) return false;
  switch (p->type) {
    case TAV_TYPE_INT32:
      *value = Load<int32_t>(p->bytes);
      return true;
    case TAV_TYPE_INT16:
      *value = Load<int16_t>(p->bytes);
      return true;
    case TAV_TYPE_UINT32:
      *value = Load<uint32_t>(p->bytes);
      return true;
    case TAV_TYPE_INT64:
      *value = Load<int64_t>(p->bytes);
      return true;
    default:
      return false;
  }
}

bool Description::AudioRecord(TAV_AudioFormatRecord* record) const {
  const Property* p = Find(TAV_PROP_AUDIO_FORMAT);
  // The size may exceed the record, since a format can carry extra bytes behind it; those are not
  // copied. A shorter blob is refused rather than filled up with zeros.
  if (p == nullptr || p->type != TAV_TYPE_BLOB || p->bytes.size() < sizeof(*record)) return false;
  *record = Load<TAV_AudioFormatRecord>(p->bytes);
  return true;
}

bool PropertySet::Double(int32_t id, double* value) const {
  const Property* p = Find(id);
  // Integers are not converted: a property stored as an integer type gives false here and has to
  // be read with Int.
  if (p == nullptr || p->type != TAV_TYPE_DOUBLE) return false;
  *value = Load<double>(p->bytes);
  return true;
}

bool PropertySet::Text(int32_t id, std::u16string* text) const {
  const Property* p = Find(id);
  if (p == nullptr || p->type != TAV_TYPE_WIDE_STRING) return false;
  *text = WideText(p->bytes);
  return true;
}

// Goes through the UTF-16 overload, which is chosen by the type of the pointer, so both agree on
// which properties count as text.
bool PropertySet::Text(int32_t id, std::string* utf8) const {
  std::u16string text;
  if (!Text(id, &text)) return false;
  *utf8 = Utf16ToUtf8(text);
  return true;
}

const PropertySet* Description::FirstStream(int64_t kind) const {
  for (const PropertySet& stream : streams) {
    int64_t k = 0;
    // A stream whose kind cannot be read as an integer never matches, not even when 0 is asked
    // for. The result points into streams and lives no longer than the Description.
    if (stream.Int(TAV_STREAM_KIND, &k) && k == kind) return &stream;
  }
  return nullptr;
}

// The order of these ids is the order in which Describe stores the properties, and so the order of
// the keys in the JSON.
const std::vector<int32_t>& CatalogueIds() {
  return PropertyIds();
}

namespace {

// Copies the property id of the handle, kept under key; false when absent.
bool ReadProperty(TAV_Handle handle, int32_t id, int32_t key, std::vector<Property>* out) {
  // The id addresses the property in the library, where each stream and chapter has ids of its
  // own, while key is what the copy is stored under. So the width of stream 3 is found under
  // TAV_STREAM_WIDTH, just like that of stream 0.
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  // A null pointer counts as absent even when the call reports success, as there would be nothing
  // to copy from.
  if (TAV_GetProperty(handle, id, &type, &data, &size) != TAV_OK || data == nullptr) return false;
  {
    Property p;
    p.id = key;
    p.type = type;
    size_t bytes = 0;
    switch (type) {
      case TAV_TYPE_WIDE_STRING:
        // For wide strings the size counts UTF-16 units, for other types bytes: a size of 5 means
        // 10 bytes here. A negative size is treated as 0 in both cases, which gives a property
        // with no bytes.
        bytes = size > 0 ? static_cast<size_t>(size) * 2 : 0;
        break;
      case TAV_TYPE_BLOB:
      default:
        bytes = size > 0 ? static_cast<size_t>(size) : 0;
        break;
    }
    const auto* b = static_cast<const uint8_t*>(data);
    // Copying the bytes makes the Description independent of the library's memory and of the
    // handle.
    p.bytes.assign(b, b + bytes);
    out->push_back(std::move(p));
  }
  return true;
}

}  // namespace

// The catalogue properties have to be read first, because the stream and chapter counts that bound
// the loops below are taken from them.
Description Describe(TAV_Handle handle) {
  Description d;
  // The result of TAV_GetFileInfo is not looked at, so the record is cleared beforehand and fields
  // the call does not fill read as zero.
  std::memset(&d.info, 0, sizeof(d.info));
  TAV_GetFileInfo(handle, &d.info);
  for (int32_t id : CatalogueIds()) ReadProperty(handle, id, id, &d.properties);
  // The listed streams run while they have a kind, within the list's bound;
  // the chapters listed are the count within its bound.
  int64_t count = 0;
  if (d.Int(TAV_PROP_STREAM_COUNT, &count)) {
    for (int32_t i = 0; i < count && i < TAV_MAX_STREAMS; ++i) {
      PropertySet stream;
      // The kind is read first as the test for whether the entry exists, and the loop below skips
      // it so that it is not stored twice. With a count of 3 and no kind for stream 1, the list
      // ends after stream 0.
      if (!ReadProperty(handle, TAV_STREAM_PROP(i, TAV_STREAM_KIND), TAV_STREAM_KIND,
                        &stream.properties))
        break;
      for (const ListField& f : StreamFields())
        if (f.field != TAV_STREAM_KIND)
          ReadProperty(handle, TAV_STREAM_PROP(i, f.field), f.field, &stream.properties);
      d.streams.push_back(std::move(stream));
    }
  }
  count = 0;
  if (d.Int(TAV_PROP_CHAPTER_COUNT, &count)) {
    for (int32_t i = 0; i < count && i < TAV_MAX_CHAPTERS; ++i) {
      // Chapters have no field that must be there, so an entry is added for each index within the
      // count, even if none of its fields could be read.
      PropertySet chapter;
      for (const ListField& f : ChapterFields())
        ReadProperty(handle, TAV_CHAPTER_PROP(i, f.field), f.field, &chapter.properties);
      d.chapters.push_back(std::move(chapter));
    }
  }
  return d;
}

// Builds the text block from top to bottom; the order of the Line calls is the order on screen.
// Apart from the path and the container, a line appears only when there is something to say.
std::string DescriptionText(const std::string& path, const Description& d) {
  std::string out = path + "\n";
  Line(out, "container", ContainerText(d));
  const std::string duration = DurationOf(d, TAV_PROP_DURATION);
  if (!duration.empty()) Line(out, "duration", duration);
  // The flag alone does not decide: a codec or a width is also taken as a sign of video, so a file
  // whose flag is missing or zero still gets its line. Audio is judged in the same way.
  const bool video =
      Flag(d, TAV_PROP_HAS_VIDEO) || d.Find(TAV_PROP_VIDEO_CODEC) || d.Find(TAV_PROP_WIDTH);
  const bool audio =
      Flag(d, TAV_PROP_HAS_AUDIO) || d.Find(TAV_PROP_AUDIO_FORMAT) || d.Find(TAV_PROP_AUDIO_CODEC);
  if (video) Line(out, "video", VideoText(d));
  if (audio) Line(out, "audio", AudioText(d));
  // Listed streams of other kinds, such as subtitles, are enough to keep this line away.
  if (!video && !audio && d.streams.empty()) Line(out, "streams", "none found");

  struct Tag {
    int32_t id;
    const char* label;
  };
  // The table sets both the label and the order of the tag lines. A tag that exists but is empty
  // still gets a line with its label.
  const Tag tags[] = {{TAV_PROP_TITLE, "title"},
                      {TAV_PROP_AUTHOR, "artist"},
                      {TAV_PROP_ALBUM, "album"},
                      {TAV_PROP_GENRE, "genre"},
                      {TAV_PROP_ENCODER, "encoder"},
                      {TAV_PROP_VIDEO_HANDLER, "video handler"},
                      {TAV_PROP_AUDIO_HANDLER, "audio handler"},
                      {TAV_PROP_LANGUAGE, "language"},
                      {TAV_PROP_VARIANT_CODECS, "codecs"},
                      {TAV_PROP_DATE, "date"},
                      {TAV_PROP_CREATION_TIME, "created"},
                      {TAV_PROP_LOCATION, "location"},
                      {TAV_PROP_ALBUM_ARTIST, "album artist"},
                      {TAV_PROP_COMPOSER, "composer"},
                      {TAV_PROP_COMMENT, "comment"},
                      {TAV_PROP_PUBLISHER, "publisher"},
                      {TAV_PROP_ENCODED_BY, "encoded by"}};
  for (const Tag& t : tags) {
    std::string text;
    if (d.Text(t.id, &text)) Line(out, t.label, text);
  }
  // Track and disc as "3/12"; a total alone as "?/12".
  struct Numbered {
    int32_t number, total;
    const char* label;
  };
  const Numbered numbered[] = {{TAV_PROP_TRACK_NUMBER, TAV_PROP_TRACK_TOTAL, "track"},
                               {TAV_PROP_DISC_NUMBER, TAV_PROP_DISC_TOTAL, "disc"}};
  for (const Numbered& n : numbered) {
    int64_t number = 0, total = 0;
    // Both values are read before the test, so a total is found even when the number is missing.
    // Number 3 without a total prints as "3".
    const bool has_number = d.Int(n.number, &number), has_total = d.Int(n.total, &total);
    if (!has_number && !has_total) continue;
    Line(out, n.label,
         (has_number ? std::to_string(number) : "?") +
             (has_total ? "/" + std::to_string(total) : ""));
  }

  struct Marker {
    int32_t id;
    const char* text;
  };
  const Marker markers[] = {{TAV_PROP_CASIO_MARK, "CASIO camera"},
                            {TAV_PROP_AMBARELLA_MARK, "Ambarella encoder"},
                            {TAV_PROP_SANYO_MARK, "SANYO camera"},
                            {TAV_PROP_VIDEO_3D, "3D video"},
                            {TAV_PROP_MULTI_RATE, "multi-rate streams only"}};
  std::vector<std::string> found;
  for (const Marker& m : markers)
    if (Flag(d, m.id)) found.push_back(m.text);
  if (!found.empty()) Line(out, "markers", Join(found));

  int64_t v = 0;
  if (d.Int(TAV_PROP_MPEG4_VISUAL_PROFILE, &v)) {
    char text[32];
    // At least two hex digits are printed, so 3 becomes 0x03. The longest 64-bit value takes 18
    // characters and fits the buffer.
    std::snprintf(text, sizeof(text), "0x%02llx", static_cast<unsigned long long>(v));
    Line(out, "MPEG-4 profile", text);
  }
  if (d.Int(TAV_PROP_ASF_VIDEO_PROFILE, &v)) Line(out, "ASF profile", std::to_string(v));
  if (d.Int(TAV_PROP_ASF_OBJECT_FLAG, &v)) Line(out, "ASF flag", std::to_string(v));
  if (d.Int(TAV_PROP_CUE_COUNT, &v)) Line(out, "cues", std::to_string(v));
  if (d.Int(TAV_PROP_VARIANT_COUNT, &v)) Line(out, "variants", std::to_string(v));
  if (d.Int(TAV_PROP_VARIANT_BANDWIDTH, &v)) Line(out, "bandwidth", std::to_string(v) + " bit/s");
  int64_t a16 = 0, a32 = 0;
  const bool has16 = d.Int(TAV_PROP_ANALYSER_VALUE_16, &a16);
  const bool has32 = d.Int(TAV_PROP_ANALYSER_VALUE_32, &a32);
  if (has16 || has32) {
    Line(out, "analyser",
         Join({has16 ? "value 16 = " + std::to_string(a16) : "",
               has32 ? "value 32 = " + std::to_string(a32) : ""}));
  }
  if (d.Find(TAV_PROP_SEEKABLE) != nullptr)
    Line(out, "seekable", Flag(d, TAV_PROP_SEEKABLE) ? "yes" : "no");
  if (d.Int(TAV_PROP_FILE_SIZE, &v)) Line(out, "file size", std::to_string(v) + " bytes");

  // Every listed stream and chapter; a count beyond the list says so.
  int64_t count = 0;
  // The count is what the library reports, the list what Describe could read. A count of 3 with
  // one stream read prints "3, 1 listed"; when they agree, the lines below speak for themselves.
  if (d.Int(TAV_PROP_STREAM_COUNT, &count) && count > static_cast<int64_t>(d.streams.size()))
    Line(out, "streams",
         std::to_string(count) + ", " + std::to_string(d.streams.size()) + " listed");
  // The number in the label is also the library's stream index, counted from 0, because Describe
  // stops at the first gap instead of skipping it.
  for (size_t i = 0; i < d.streams.size(); ++i)
    Line(out, ("stream " + std::to_string(i)).c_str(), StreamText(d.streams[i]));
  if (d.Int(TAV_PROP_CHAPTER_COUNT, &count) && count > static_cast<int64_t>(d.chapters.size()))
    Line(out, "chapters",
         std::to_string(count) + ", " + std::to_string(d.chapters.size()) + " listed");
  for (size_t i = 0; i < d.chapters.size(); ++i)
    Line(out, ("chapter " + std::to_string(i)).c_str(), ChapterText(d.chapters[i]));
  return out;
}

// A null d means the file could not be described, and only then is error used. The keys setting
// chooses between names and numeric ids, and also whether the format and error keys appear.
std::string DescriptionJson(const std::u16string& path, const Description* d, JsonKeys keys,
                            const std::string& error) {
  // One string for the whole line, grown once for most descriptions.
  std::string s;
  s.reserve(2048);
  s += "{\"path\":";
  AppendJsonString(s, path.data(), path.size());
  const bool named = keys == JsonKeys::kNames;
  if (d == nullptr) {
    // With numeric keys the refusal has a fixed shape without a reason, so the error text is
    // dropped.
    if (!named) return s + ",\"ok\":false,\"properties\":{},\"file_info\":null}";
    s += ",\"ok\":false,\"format\":null,\"properties\":{},\"file_info\":null,\"error\":";
    AppendJsonString(s, error.data(), error.size());
    s += '}';
    return s;
  }
  s += ",\"ok\":true";
  if (named) {
    int64_t format = 0;
    // The format key is always written when names are used; it is null both for a missing code and
    // for one without a short name.
    const char* name = d->Int(TAV_PROP_FORMAT_CODE, &format) ? FormatShortName(format) : nullptr;
    s += ",\"format\":";
    if (name != nullptr) {
      AppendJsonString(s, name);
    } else {
      s += "null";
    }
  }
  s += ",\"properties\":{";
  bool first = true;
  for (const Property& p : d->properties) {
    if (!first) s += ',';
    first = false;
    // A property without a name keeps its number as the key, so it still appears among the named
    // ones.
    const char* key = named ? PropertyName(p.id) : nullptr;
    if (key != nullptr) {
      AppendJsonString(s, key);
    } else {
      s += '"';
      AppendInteger(s, p.id);
      s += '"';
    }
    s += ':';
    AppendPropertyJson(s, p);
  }
  s += "},\"file_info\":";
  AppendFileInfoJson(s, d->info);
  s += ",\"streams\":";
  AppendListJson(s, d->streams, StreamFields(), named, true);
  s += ",\"chapters\":";
  AppendListJson(s, d->chapters, ChapterFields(), named, false);
  s += '}';
  return s;
}

// Prints every line whatever the value, so an unknown size shows as "0x0" instead of being left
// out as in DescriptionText.
std::string InfoRecordText(const std::string& path, const TAV_InfoRecord& r) {
  std::string out = path + "\n";
  const char* name = FormatName(r.format_code);
  Line(out, "format", std::to_string(r.format_code) + " " + (name ? name : "unlisted format"));
  Line(out, "size", std::to_string(r.width) + "x" + std::to_string(r.height));
  Line(out, "frame rate", FormatFixed(r.frame_rate, 3) + " fps");
  Line(out, "aspect",
       std::to_string(r.aspect_numerator) + ":" + std::to_string(r.aspect_denominator));
  const char* scan = ScanTypeName(r.scan_type);
  Line(out, "scan type",
       std::to_string(r.scan_type) + (scan ? std::string(" (") + scan + ")" : ""));
  Line(out, "encoder", CodecText(r.encoder));
  Line(out, "3D video", r.video_3d ? "yes" : "no");
  Line(out, "video rate", FormatBitRate(r.video_bit_rate));
  Line(out, "audio rate", FormatBitRate(r.audio_bit_rate));
  Line(out, "video length", FormatDuration(r.video_duration_ms));
  Line(out, "audio length", FormatDuration(r.audio_duration_ms));
  return out;
}

// A null record gives "ok" false and a null info_record, so a reader finds the same three keys
// either way. The path is written in both cases to tell which file the line belongs to.
std::string InfoRecordJson(const std::u16string& path, const TAV_InfoRecord* r) {
  std::string s = "{\"path\":" + JsonString(path);
  if (r == nullptr) return s + ",\"ok\":false,\"info_record\":null}";
  s += ",\"ok\":true,\"info_record\":{";
  s += "\"record_size\":" + std::to_string(r->record_size);
  s += ",\"format_code\":" + std::to_string(r->format_code);
  s += ",\"width\":" + std::to_string(r->width);
  s += ",\"height\":" + std::to_string(r->height);
  s += ",\"frame_rate\":" + JsonNumber(r->frame_rate);
  s += ",\"aspect_numerator\":" + std::to_string(r->aspect_numerator);
  s += ",\"aspect_denominator\":" + std::to_string(r->aspect_denominator);
  s += ",\"scan_type\":" + std::to_string(r->scan_type);
  s += ",\"encoder\":" + JsonString(CodecField(r->encoder));
  s += ",\"video_3d\":" + std::to_string(r->video_3d);
  s += ",\"video_bit_rate\":" + std::to_string(r->video_bit_rate);
  s += ",\"audio_bit_rate\":" + std::to_string(r->audio_bit_rate);
  s += ",\"video_duration_ms\":" + std::to_string(r->video_duration_ms);
  s += ",\"audio_duration_ms\":" + std::to_string(r->audio_duration_ms);
  // The first brace closes info_record, the second the whole object.
  return s + "}}";
}

}  // namespace tavinfo
