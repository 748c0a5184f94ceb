/*
 * Turns one file's row into table columns, as CSV cells or JSON values. The table kFields pairs a
 * column name with a getter, and a field index is simply a position in that table. A caller
 * resolves names with FindField or takes DefaultFields, then passes the same index list to
 * CsvHeader and CsvRow or to JsonRow, so that heading and cells line up. A getter reads the row's
 * description, which is null for a refused file, and answers with a tagged value; only then does
 * CsvValue or JsonValue choose the spelling. What a file lacks thus becomes an empty CSV cell or a
 * JSON null.
 */
#include "output/fields.h"

#include <sys/stat.h>

#include <cstdio>

#include "codecs/codec_ids.h"
#include "output/names.h"
#include "output/text.h"
#include "platform/civil_time.h"
#include "tav/tav.h"

namespace tavinfo {
namespace {

using Value = FieldValue;

// A truth value shares the integer member, and the kind alone makes the writers print true or
// false instead of 1 or 0.
Value Bool(bool b) {
  Value v;
  v.kind = Value::Kind::kBool;
  v.integer = b ? 1 : 0;
  return v;
}

Value Integer(int64_t i) {
  Value v;
  v.kind = Value::Kind::kInt;
  v.integer = i;
  return v;
}

Value Text(std::u16string text) {
  Value v;
  v.kind = Value::Kind::kText;
  v.text = std::move(text);
  return v;
}

// Null stands both for a refused file and for a described one without this property, so a real 0
// still prints as 0.
Value IntProperty(const Row& r, int32_t id) {
  int64_t i = 0;
  return r.d != nullptr && r.d->Int(id, &i) ? Integer(i) : Value();
}

// Double writes straight into the value, but the kind becomes kReal only on success. The writers
// look at the kind first, so a failed lookup stays null whatever the number holds.
Value RealProperty(const Row& r, int32_t id) {
  Value v;
  if (r.d != nullptr && r.d->Double(id, &v.real)) v.kind = Value::Kind::kReal;
  return v;
}

Value TextProperty(const Row& r, int32_t id) {
  std::u16string text;
  return r.d != nullptr && r.d->Text(id, &text) ? Text(std::move(text)) : Value();
}

// A field of the audio format record; 0 there means the parser did not know.
template <typename Get>
Value AudioField(const Row& r, Get get) {
  // The getter picks one member, so the same test serves every column of the record. A record with
  // 2 channels and 0 bits per sample gives 2 for channels and null for bits_per_sample.
  TAV_AudioFormatRecord record{};
  if (r.d == nullptr || !r.d->AudioRecord(&record) || get(record) == 0) return Value();
  return Integer(get(record));
}

// A field of the first listed stream of a kind.
const PropertySet* FirstStream(const Row& r, int64_t kind) {
  // The null result merges two cases, a refused file and a file without a stream of this kind, and
  // the callers below test only for null.
  return r.d != nullptr ? r.d->FirstStream(kind) : nullptr;
}

// Looks at the first stream of the kind alone: when that one lacks the field, the answer is null
// even if a later stream has it.
Value StreamInt(const Row& r, int64_t kind, int32_t field) {
  const PropertySet* s = FirstStream(r, kind);
  int64_t i = 0;
  return s != nullptr && s->Int(field, &i) ? Integer(i) : Value();
}

Value StreamText(const Row& r, int64_t kind, int32_t field) {
  const PropertySet* s = FirstStream(r, kind);
  std::u16string text;
  return s != nullptr && s->Text(field, &text) ? Text(std::move(text)) : Value();
}

// How many listed streams are of a kind.
Value StreamsOf(const Row& r, int64_t kind) {
  // A refused file gives null, while a described file without such streams gives 0, so the two can
  // be told apart in the output.
  if (r.d == nullptr) return Value();
  int64_t n = 0;
  for (const PropertySet& s : r.d->streams) {
    int64_t k = 0;
    // The lookup must succeed before k counts, otherwise its starting 0 could pass for a kind.
    if (s.Int(TAV_STREAM_KIND, &k) && k == kind) ++n;
  }
  return Integer(n);
}

// The languages of the listed streams of a kind, each once, in stream order,
// comma-separated; null when none has one.
Value LanguagesOf(const Row& r, int64_t kind) {
  // Streams in the order eng, ger, eng give "eng,ger". The comparison is exact, so two spellings
  // of one language stay two entries.
  if (r.d == nullptr) return Value();
  std::vector<std::u16string> seen;
  std::u16string list;
  for (const PropertySet& s : r.d->streams) {
    int64_t k = 0;
    std::u16string language;
    if (!s.Int(TAV_STREAM_KIND, &k) || k != kind || !s.Text(TAV_STREAM_LANGUAGE, &language))
      continue;
    bool known = false;
    // A linear search through what was already taken keeps the stream order, which a sorted set
    // would lose.
    for (const std::u16string& l : seen) known = known || l == language;
    if (known) continue;
    seen.push_back(language);
    list += (list.empty() ? u"" : u",") + language;
  }
  return list.empty() ? Value() : Text(std::move(list));
}

// The codec identifier of the first video or audio stream as the file's
// video or audio codec text names it; where the text names none, the first
// listed stream's of that kind.
Value CodecIdOf(const Row& r, int32_t id) {
  // Worked out first because it is the answer in three cases: no description, no codec text, and a
  // text that CodecId does not recognise. With no description it is itself null.
  const Value listed = StreamText(r, id == TAV_PROP_AUDIO_CODEC ? TAV_KIND_AUDIO : TAV_KIND_VIDEO,
                                  TAV_STREAM_CODEC_ID);
  std::u16string text;
  int64_t format = 0;
  if (r.d == nullptr || !r.d->Text(id, &text)) return listed;
  // The result is not checked, since a missing format code does not stop the lookup by text.
  r.d->Int(TAV_PROP_FORMAT_CODE, &format);
  TAV_AudioFormatRecord record{};
  // The record describes audio, so its tag and sample size are passed only for the audio codec;
  // for video, or without a whole record, both go in as 0.
  const bool audio = id == TAV_PROP_AUDIO_CODEC && r.d->AudioRecord(&record);
  const char* codec =
      tav::CodecId(text.data(), text.size(), static_cast<int32_t>(format),
                   audio ? record.format_tag : 0, audio ? record.bits_per_sample : 0);
  return codec != nullptr ? Text(Utf8ToUtf16(codec)) : listed;
}

// The size and modification time (ns since 1970, UTC) of a local file, asked
// of the system when a row needs them; false for a URL or a path it refuses.
bool FileStatus(const Row& r, int64_t* size, int64_t* modified_ns) {
  // A URL is turned away before the system is asked. Comparing from position 0 is also fine for a
  // path shorter than the prefix, which then simply differs.
  if (r.path.compare(0, 7, u"http://") == 0 || r.path.compare(0, 8, u"https://") == 0) return false;
#if defined(_WIN32)
  // Here the time comes in whole seconds, so the nanosecond value is a multiple of 1000000000. The
  // cast to wchar_t works because that type has 16 bits on Windows, like the path's units.
  struct _stat64 st;
  if (_wstat64(reinterpret_cast<const wchar_t*>(r.path.c_str()), &st) != 0) return false;
  *modified_ns = static_cast<int64_t>(st.st_mtime) * 1000000000;
#else
  // The path is turned back into the bytes of the file name, as stat takes bytes and not UTF-16.
  // This branch keeps the sub-second part of the time.
  struct stat st;
  if (stat(RawNameBytes(r.path).c_str(), &st) != 0) return false;
  *modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

// Each file column asks the system anew, so a row with both file_size and modified makes two
// calls, and a file being written may change between them.
Value FileSize(const Row& r) {
  int64_t size = 0, ns = 0;
  return FileStatus(r, &size, &ns) ? Integer(size) : Value();
}

Value ModifiedNs(const Row& r) {
  int64_t size = 0, ns = 0;
  return FileStatus(r, &size, &ns) ? Integer(ns) : Value();
}

// ISO 8601 in UTC to the nanosecond: 2026-12-31T23:59:59.123456789Z.
Value Modified(const Row& r) {
  int64_t size = 0, ns = 0;
  if (!FileStatus(r, &size, &ns)) return Value();
  int64_t seconds = ns / 1000000000, fraction = ns % 1000000000;
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder. For ns =
  // -1 the pair 0 and -1 becomes -1 second and 999999999, printed as
  // 1969-12-31T23:59:59.999999999Z.
  if (fraction < 0) fraction += 1000000000, seconds -= 1;
  const tav::CivilTime t = tav::CivilFromUnixSeconds(seconds);
  const int64_t year = t.year, month = t.month, day = t.day, rest = t.second_of_day;
  // A four-digit year makes 30 characters, which leaves room for the terminator and a longer year.
  // The casts match %lld, as int64_t is not long long on every platform.
  char text[48];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                static_cast<long long>(fraction));
  return Text(Utf8ToUtf16(text));
}

// The getter is a plain function pointer, so a lambda in the table must not capture anything; all
// it needs has to come from the row.
struct Field {
  const char* name;
  Value (*get)(const Row&);
};

// The first eighteen are the default columns, in their order.
constexpr size_t kDefaultCount = 18;
// The order carries meaning: inserting or moving an entry among the first kDefaultCount changes
// the default columns. Names are also JSON keys and go unquoted into the CSV header, so they must
// hold no comma or quote and stay unique, as FindField stops at the first match.
const Field kFields[] = {
    {"path",
     [](const Row& r) {
       Value v = Text(r.path);
       // The text is the same, but the separate kind lets CsvValue apply the caller's choice of
       // name form, which ordinary texts ignore.
       v.kind = Value::Kind::kName;
       return v;
     }},
    {"ok", [](const Row& r) { return Bool(r.d != nullptr); }},
    {"format",
     [](const Row& r) {
       int64_t code = 0;
       // Null when there is no format code and also when FormatShortName has no name for it;
       // format_code still shows the number then.
       const char* name = r.d != nullptr && r.d->Int(TAV_PROP_FORMAT_CODE, &code)
                              ? FormatShortName(code)
                              : nullptr;
       return name != nullptr ? Text(Utf8ToUtf16(name)) : Value();
     }},
    {"duration_ms", [](const Row& r) { return IntProperty(r, TAV_PROP_DURATION); }},
    {"width", [](const Row& r) { return IntProperty(r, TAV_PROP_WIDTH); }},
    {"height", [](const Row& r) { return IntProperty(r, TAV_PROP_HEIGHT); }},
    {"frame_rate", [](const Row& r) { return RealProperty(r, TAV_PROP_FRAME_RATE); }},
    {"video_codec", [](const Row& r) { return TextProperty(r, TAV_PROP_VIDEO_CODEC); }},
    {"video_bit_rate", [](const Row& r) { return IntProperty(r, TAV_PROP_VIDEO_BIT_RATE); }},
    {"audio_codec", [](const Row& r) { return TextProperty(r, TAV_PROP_AUDIO_CODEC); }},
    {"sample_rate",
     [](const Row& r) {
       return AudioField(r, [](const TAV_AudioFormatRecord& a) { return a.samples_per_sec; });
     }},
    {"channels",
     [](const Row& r) {
       return AudioField(r, [](const TAV_AudioFormatRecord& a) { return a.channels; });
     }},
    {"bits_per_sample",
     [](const Row& r) {
       return AudioField(r, [](const TAV_AudioFormatRecord& a) { return a.bits_per_sample; });
     }},
    {"audio_bit_rate", [](const Row& r) { return IntProperty(r, TAV_PROP_AUDIO_BIT_RATE); }},
    {"title", [](const Row& r) { return TextProperty(r, TAV_PROP_TITLE); }},
    {"artist", [](const Row& r) { return TextProperty(r, TAV_PROP_AUTHOR); }},
    {"album", [](const Row& r) { return TextProperty(r, TAV_PROP_ALBUM); }},
    {"genre", [](const Row& r) { return TextProperty(r, TAV_PROP_GENRE); }},
    // More, by request.
    {"error", [](const Row& r) { return r.d == nullptr ? Text(Utf8ToUtf16(r.error)) : Value(); }},
    {"format_code", [](const Row& r) { return IntProperty(r, TAV_PROP_FORMAT_CODE); }},
    {"subtype_code", [](const Row& r) { return IntProperty(r, TAV_PROP_SUBTYPE_CODE); }},
    {"video_duration_ms", [](const Row& r) { return IntProperty(r, TAV_PROP_VIDEO_DURATION); }},
    {"audio_duration_ms", [](const Row& r) { return IntProperty(r, TAV_PROP_AUDIO_DURATION); }},
    {"frame_count", [](const Row& r) { return IntProperty(r, TAV_PROP_FRAME_COUNT); }},
    {"aspect_ratio", [](const Row& r) { return RealProperty(r, TAV_PROP_ASPECT_RATIO); }},
    {"encoder", [](const Row& r) { return TextProperty(r, TAV_PROP_ENCODER); }},
    {"video_codec_id", [](const Row& r) { return CodecIdOf(r, TAV_PROP_VIDEO_CODEC); }},
    {"audio_codec_id", [](const Row& r) { return CodecIdOf(r, TAV_PROP_AUDIO_CODEC); }},
    {"file_size", FileSize},
    {"modified", Modified},
    {"modified_ns", ModifiedNs},
    // The lists: counts, languages and the first video and audio stream.
    {"stream_count", [](const Row& r) { return IntProperty(r, TAV_PROP_STREAM_COUNT); }},
    {"video_streams", [](const Row& r) { return StreamsOf(r, TAV_KIND_VIDEO); }},
    {"audio_streams", [](const Row& r) { return StreamsOf(r, TAV_KIND_AUDIO); }},
    {"subtitle_streams", [](const Row& r) { return StreamsOf(r, TAV_KIND_SUBTITLE); }},
    {"attachments", [](const Row& r) { return StreamsOf(r, TAV_KIND_ATTACHMENT); }},
    {"chapter_count", [](const Row& r) { return IntProperty(r, TAV_PROP_CHAPTER_COUNT); }},
    {"audio_languages", [](const Row& r) { return LanguagesOf(r, TAV_KIND_AUDIO); }},
    {"subtitle_languages", [](const Row& r) { return LanguagesOf(r, TAV_KIND_SUBTITLE); }},
    {"bit_depth", [](const Row& r) { return StreamInt(r, TAV_KIND_VIDEO, TAV_STREAM_BIT_DEPTH); }},
    {"rotation", [](const Row& r) { return StreamInt(r, TAV_KIND_VIDEO, TAV_STREAM_ROTATION); }},
    {"channel_layout",
     [](const Row& r) { return StreamText(r, TAV_KIND_AUDIO, TAV_STREAM_CHANNEL_LAYOUT); }},
    // The file-level tags.
    {"date", [](const Row& r) { return TextProperty(r, TAV_PROP_DATE); }},
    {"creation_time", [](const Row& r) { return TextProperty(r, TAV_PROP_CREATION_TIME); }},
    {"location", [](const Row& r) { return TextProperty(r, TAV_PROP_LOCATION); }},
    {"track_number", [](const Row& r) { return IntProperty(r, TAV_PROP_TRACK_NUMBER); }},
    {"track_total", [](const Row& r) { return IntProperty(r, TAV_PROP_TRACK_TOTAL); }},
    {"disc_number", [](const Row& r) { return IntProperty(r, TAV_PROP_DISC_NUMBER); }},
    {"disc_total", [](const Row& r) { return IntProperty(r, TAV_PROP_DISC_TOTAL); }},
    {"album_artist", [](const Row& r) { return TextProperty(r, TAV_PROP_ALBUM_ARTIST); }},
    {"composer", [](const Row& r) { return TextProperty(r, TAV_PROP_COMPOSER); }},
    {"comment", [](const Row& r) { return TextProperty(r, TAV_PROP_COMMENT); }},
    {"publisher", [](const Row& r) { return TextProperty(r, TAV_PROP_PUBLISHER); }},
    {"encoded_by", [](const Row& r) { return TextProperty(r, TAV_PROP_ENCODED_BY); }},
};

std::string CsvValue(const Value& v, CsvNames names) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return std::string();
    case Value::Kind::kBool:
      return v.integer != 0 ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.integer);
    case Value::Kind::kReal: {
      const std::string number = JsonNumber(v.real);
      // CSV has no null literal, so a number that JsonNumber can only write as null becomes an
      // empty cell, just like a missing value.
      return number == "null" ? std::string() : number;
    }
    case Value::Kind::kText:
      return CsvField(Utf16ToUtf8(v.text));
    case Value::Kind::kName:
      // With kRaw the cell carries the name's own bytes, which need not be UTF-8; otherwise
      // CsvNameText supplies the text. Both pass through CsvField like any other text.
      return CsvField(names == CsvNames::kRaw ? RawNameBytes(v.text) : CsvNameText(v.text));
  }
  return std::string();
}

std::string JsonValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return v.integer != 0 ? "true" : "false";
    case Value::Kind::kInt:
      return std::to_string(v.integer);
    case Value::Kind::kReal:
      return JsonNumber(v.real);
    case Value::Kind::kText:
    // JSON makes no difference between a name and a text, so the CsvNames choice has no
    // counterpart here.
    case Value::Kind::kName:
      return JsonString(v.text);
  }
  return "null";
}

}  // namespace

// The match is exact and case-sensitive. On failure the index is left untouched, so the caller
// must test the result before using it.
bool FindField(const std::string& name, size_t* index) {
  for (size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i) {
    if (name == kFields[i].name) {
      *index = i;
      return true;
    }
  }
  return false;
}

// The index is not checked against the table; it must come from FindField or DefaultFields.
FieldValue FieldOf(size_t index, const Row& row) {
  return kFields[index].get(row);
}

std::string FieldNames() {
  std::string names;
  for (const Field& f : kFields) names += (names.empty() ? "" : ",") + std::string(f.name);
  return names;
}

const std::vector<size_t>& DefaultFields() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<size_t> fields = [] {
    std::vector<size_t> v;
    for (size_t i = 0; i < kDefaultCount; ++i) v.push_back(i);
    return v;
  }();
  return fields;
}

// The list may be in any order and may repeat a field. An empty one gives just the line ending.
std::string CsvHeader(const std::vector<size_t>& fields) {
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i)
    s += (i > 0 ? "," : "") + std::string(kFields[fields[i]].name);
  return s + "\r\n";
}

// Needs the same list as CsvHeader to keep cells under their names. A null value still gets its
// comma, so the number of cells never varies: three fields with a null in the middle give "a,,c".
std::string CsvRow(const std::vector<size_t>& fields, const Row& row, CsvNames names) {
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) s += ",";
    s += CsvValue(kFields[fields[i]].get(row), names);
  }
  return s + "\r\n";
}

// Unlike CsvRow this adds no line ending, which is left to the caller. Null values keep their key,
// so objects made from one list all have the same keys; a field listed twice would repeat its key.
std::string JsonRow(const std::vector<size_t>& fields, const Row& row) {
  std::string s = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) s += ",";
    const Field& f = kFields[fields[i]];
    s += JsonString(std::string(f.name)) + ":" + JsonValue(f.get(row));
  }
  return s + "}";
}

}  // namespace tavinfo
