#include "parsers/text/subtitle_parser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "parsers/text/text_head.h"
#include "platform/unicode.h"

namespace tav {
namespace {

// SubRip: the first cue's timing line comes within this many non-empty lines
// (a cue number, perhaps a blank line before it).
constexpr int kSubRipFirstCueLines = 3;
// Fields of an SSA/ASS event line that are looked for; the Text field, last,
// may hold commas.
constexpr size_t kMaxEventFields = 32;

bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Cues {
  uint32_t count = 0;
  int64_t end_ms = 0;    // the latest end
  bool numbered = true;  // each cue so far came after its number, counted from 1
  uint64_t last_number = 0;
  // A cue ending at end, after the line before its timing line.
  void Add(int64_t end, const std::string& before = std::string()) {
    ++count;
    end_ms = std::max(end_ms, end);
    numbered = numbered && AllDigits(before) && std::stoull(before) == count;
  }
};

// "start --> end" at the start of a line, followed by nothing, white space
// or cue settings; the end time in *end_ms.
bool ParseTimingLine(const std::string& line, int64_t* end_ms) {
  int64_t start = 0;
  size_t used = 0;
  if (!ParseClockTime(line, 0, &start, &used)) return false;
  size_t i = used;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.compare(i, 3, "-->") != 0) return false;
  i += 3;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (!ParseClockTime(line, i, end_ms, &used)) return false;
  i += used;
  return i == line.size() || line[i] == ' ' || line[i] == '\t';
}

bool IsWebVttStart(const std::string& line) {
  return line.compare(0, 6, "WEBVTT") == 0 &&
         (line.size() == 6 || line[6] == ' ' || line[6] == '\t');
}

// The value after "Key:" when the line begins with the key (case ignored).
bool KeyValue(const std::string& line, const char* key, std::string* value) {
  const std::string k = std::string(key) + ":";
  if (!StartsWithNoCase(line, k.c_str())) return false;
  *value = Trim(line.substr(k.size()));
  return true;
}

void SetText(PropertyStore& store, int32_t id, const std::string& utf8) {
  if (utf8.empty()) return;
  store.SetString(id, unicode::Utf8ToUtf16(utf8.data(), utf8.size()).c_str());
}

class SubtitleReader {
 public:
  SubtitleReader(const std::string& text, PropertyStore& store) : text_(text), store_(store) {}

  // Each reads the whole head; false when it is not that format after all.
  bool SubRip();
  bool WebVtt();
  bool SubStation();

  // The cues of the tail of a file longer than the head: the latest end
  // among them, and the last cue's number.
  void Tail(const std::string& tail);

  // The format, the cue count and the latest end.  A file longer than the
  // head whose cues are numbered from 1 in order has the count of its last
  // number; one whose cues are not is given the cues per byte of its head
  // and tail over the file's size.
  void Finish(bool cut, uint64_t file_size, uint32_t head_bytes) {
    uint64_t count = cues_.count;
    if (cut && cues_.numbered && cues_.count != 0 && cues_.last_number > count) {
      count = cues_.last_number;
    } else if (cut && !cues_.numbered && head_bytes != 0 && file_size > head_bytes) {
      const double read = static_cast<double>(head_bytes) + (tail_read_ ? kTextTailBytes : 0);
      count = static_cast<uint64_t>(static_cast<double>(cues_.count + tail_count_) *
                                        static_cast<double>(file_size) / read +
                                    0.5);
    }
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(format_));
    store_.SetUInt32(TAV_PROP_CUE_COUNT,
                     static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
    store_.SetUInt32(TAV_PROP_DURATION,
                     static_cast<uint32_t>(std::min<int64_t>(cues_.end_ms, UINT32_MAX)));
  }

 private:
  // The end time of a Dialogue line's fields, by the Format line's order.
  bool DialogueEnd(const std::string& value, int64_t* end) const;

  const std::string& text_;
  PropertyStore& store_;
  Cues cues_;
  uint32_t tail_count_ = 0;  // cues in the tail
  bool tail_read_ = false;
  int32_t format_ = TAV_FORMAT_SUBRIP;
  size_t start_field_ = 1, end_field_ = 2, field_count_ = 10;  // the ASS default order
};

void SubtitleReader::Tail(const std::string& tail) {
  tail_read_ = true;
  LineReader lines(tail);
  std::string line, before;
  while (lines.Next(&line)) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    int64_t end = 0;
    std::string value;
    if (format_ == TAV_FORMAT_SSA) {
      if (KeyValue(t, "Dialogue", &value) && DialogueEnd(value, &end)) {
        cues_.end_ms = std::max(cues_.end_ms, end);
        ++tail_count_;
      }
    } else if (ParseTimingLine(t, &end)) {
      cues_.end_ms = std::max(cues_.end_ms, end);
      ++tail_count_;
      cues_.last_number = AllDigits(before) ? std::stoull(before) : 0;
    }
    before = t;
  }
}

bool SubtitleReader::DialogueEnd(const std::string& value, int64_t* end) const {
  // The fields before Text, split at their commas.
  size_t from = 0;
  std::string end_text;
  bool has_start = false;
  for (size_t i = 0; i + 1 < field_count_ && i <= std::max(start_field_, end_field_); ++i) {
    const size_t comma = value.find(',', from);
    const std::string field = value.substr(from, comma - from);
    int64_t ms = 0;
    size_t used = 0;
    if (i == start_field_) has_start = ParseClockTime(Trim(field), 0, &ms, &used);
    if (i == end_field_) end_text = Trim(field);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  size_t used = 0;
  return has_start && ParseClockTime(end_text, 0, end, &used);
}

bool SubtitleReader::SubRip() {
  LineReader lines(text_);
  std::string line, before;
  int non_empty = 0;
  while (lines.Next(&line)) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    int64_t end = 0;
    if (ParseTimingLine(t, &end)) {
      cues_.Add(end, before);
    } else if (cues_.count == 0 && (++non_empty >= kSubRipFirstCueLines || !AllDigits(t))) {
      return false;  // no cue where the first one belongs
    }
    before = t;
  }
  if (cues_.count == 0) return false;
  format_ = TAV_FORMAT_SUBRIP;
  return true;
}

bool SubtitleReader::WebVtt() {
  LineReader lines(text_);
  std::string line;
  if (!lines.Next(&line) || !IsWebVttStart(line)) return false;
  // Header lines up to the first blank line ("Kind: captions", "Language: en").
  while (lines.Next(&line) && !Trim(line).empty()) {
    std::string value;
    if (KeyValue(line, "Language", &value)) SetText(store_, TAV_PROP_LANGUAGE, value);
  }
  std::string before;
  while (lines.Next(&line)) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    int64_t end = 0;
    if (ParseTimingLine(t, &end)) cues_.Add(end, before);
    before = t;
  }
  format_ = TAV_FORMAT_WEBVTT;
  return true;
}

bool SubtitleReader::SubStation() {
  LineReader lines(text_);
  std::string line;
  if (!lines.Next(&line) || !StartsWithNoCase(Trim(line), "[Script Info]")) return false;
  enum class Section { kScriptInfo, kEvents, kOther } section = Section::kScriptInfo;
  uint32_t subtype = 0;
  cues_.numbered = false;
  while (lines.Next(&line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (StartsWithNoCase(t, "[Events]")) {
        section = Section::kEvents;
      } else {
        section = Section::kOther;
        if (subtype == 0 && StartsWithNoCase(t, "[V4+ Styles]")) subtype = TAV_SUBTYPE_ASS;
        if (subtype == 0 && StartsWithNoCase(t, "[V4 Styles]")) subtype = TAV_SUBTYPE_SSA;
      }
      continue;
    }
    std::string value;
    if (section == Section::kScriptInfo) {
      if (KeyValue(t, "ScriptType", &value)) {
        subtype = StartsWithNoCase(value, "v4.00+") ? TAV_SUBTYPE_ASS : TAV_SUBTYPE_SSA;
      } else if (KeyValue(t, "Title", &value)) {
        SetText(store_, TAV_PROP_TITLE, value);
      } else if (KeyValue(t, "Language", &value)) {
        SetText(store_, TAV_PROP_LANGUAGE, value);
      }
      continue;
    }
    if (section != Section::kEvents) continue;
    if (KeyValue(t, "Format", &value)) {
      // The order of the event fields: "Layer, Start, End, Style, ...".
      std::vector<std::string> names;
      size_t from = 0;
      while (names.size() < kMaxEventFields) {
        const size_t comma = value.find(',', from);
        names.push_back(Trim(value.substr(from, comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      field_count_ = names.size();
      for (size_t i = 0; i < names.size(); ++i) {
        if (StartsWithNoCase(names[i], "Start") && names[i].size() == 5) start_field_ = i;
        if (StartsWithNoCase(names[i], "End") && names[i].size() == 3) end_field_ = i;
      }
    } else if (KeyValue(t, "Dialogue", &value)) {
      int64_t end = 0;
      if (DialogueEnd(value, &end)) cues_.Add(end);
    }
  }
  cues_.numbered = false;
  if (subtype != 0) store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, subtype);
  format_ = TAV_FORMAT_SSA;
  return true;
}

// The first characters of a subtitle file.
bool SubtitleHead(const std::string& s) {
  if (s.compare(0, 6, "WEBVTT") == 0 || StartsWithNoCase(s, "[Script Info]")) return true;
  // A cue number, its line end, and the first digit of the timing line (or
  // the timing line at once).
  size_t i = 0;
  while (i < s.size() && i < 9 && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return false;
  if (i < s.size() && s[i] == ':') return true;
  if (i < s.size() && s[i] == '\r') ++i;
  return i + 1 < s.size() && s[i] == '\n' && s[i + 1] >= '0' && s[i + 1] <= '9';
}

}  // namespace

Verdict SubtitleSignature(const uint8_t* head, size_t size) {
  return SubtitleHead(AsciiPrefix(head, size)) ? Verdict::kAccepts : Verdict::kCannotTell;
}

SubtitleParser::SubtitleParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_SUBRIP, /*has_video=*/0, /*has_audio=*/0);
}

int32_t SubtitleParser::Parse() {
  if (source_ == nullptr) return kFail;
  TextHead head;
  if (!ReadTextHead(*source_, &head)) return kFail;
  SubtitleReader reader(head.utf8, store_);
  if (!reader.WebVtt() && !reader.SubStation() && !reader.SubRip()) return kFail;
  // A file longer than the head: its last cues, in its tail.
  std::string tail;
  if (head.cut && ReadTextTail(*source_, head, &tail)) reader.Tail(tail);
  reader.Finish(head.cut, source_->GetSize(), head.bytes);
  return kOk;
}

}  // namespace tav
