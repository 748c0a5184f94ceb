/*
 * Turns the raw bytes of a text file into UTF-8 and supplies the line, prefix and clock-time
 * helpers that text parsers apply to the result. ReadTextHead comes first: it views the start of
 * the file, has DecodeText settle the encoding, and records that encoding and whether the file
 * goes on. ReadTextTail depends on that record, since the end of a file carries no byte order mark
 * of its own. AsciiPrefix stands apart, working on undecoded bytes so that a signature check needs
 * no Reader.
 */
#include "parsers/text/text_head.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace tav {
namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// UTF-16 units from bytes[0..size) in the byte order given, as UTF-8.
std::string Utf16Bytes(const uint8_t* bytes, size_t size, bool big_endian) {
  // An odd last byte is half a unit and is dropped: 7 bytes give 3 units.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    units[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  }
  return unicode::Utf16ToUtf8(units.data(), units.size());
}

}  // namespace

// A byte order mark decides first; without one, text that is not valid UTF-8 is taken as ANSI.
// Empty input or a NUL character gives false, and after a NUL in UTF-16 *utf8 still holds the
// decoded text, so callers must go by the result.
bool DecodeText(const uint8_t* bytes, size_t size, std::string* utf8, TextEncoding* encoding) {
  TextEncoding unused;
  if (encoding == nullptr) encoding = &unused;
  utf8->clear();
  if (bytes == nullptr || size == 0) return false;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    *encoding = TextEncoding::kUtf16Le;
    *utf8 = Utf16Bytes(bytes + 2, size - 2, false);
  } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    *encoding = TextEncoding::kUtf16Be;
    *utf8 = Utf16Bytes(bytes + 2, size - 2, true);
  } else {
    size_t skip = 0;
    if (size >= 3 && std::memcmp(bytes, kUtf8Mark, 3) == 0) skip = 3;
    const auto* text = reinterpret_cast<const char*>(bytes + skip);
    const size_t length = size - skip;
    // Checked before the encoding is chosen, so UTF-16 without a mark is refused here once it
    // holds an ASCII character, whose other byte is zero.
    if (std::memchr(text, 0, length) != nullptr) return false;
    std::u16string check;
    // A head cut inside a sequence still reads as UTF-8: the last three bytes
    // are not held against it.
    const size_t whole = length > 3 ? length - 3 : 0;
    if (skip != 0 || unicode::DecodeUtf8(bytes + skip, whole, &check)) {
      *encoding = TextEncoding::kUtf8;
      utf8->assign(text, length);
    } else {
      *encoding = TextEncoding::kAnsi;
      const std::u16string wide = platform::AnsiToUtf16(text, length);
      *utf8 = unicode::Utf16ToUtf8(wide.data(), wide.size());
    }
    return true;
  }
  return utf8->find('\0') == std::string::npos;
}

bool ReadTextHead(Reader& reader, TextHead* out) {
  const uint8_t* bytes = nullptr;
  const uint32_t n = reader.View(0, kTextHeadBytes, &bytes);
  if (n == 0 || bytes == nullptr) return false;
  const uint64_t size = reader.GetSize();
  // A size of 0 is taken as unknown; then a view that fills the whole request counts as cut.
  out->cut = size != 0 ? size > n : n == kTextHeadBytes;
  // Raw bytes, any mark included, not the length of utf8, so that they compare with the file's
  // size.
  out->bytes = n;
  return DecodeText(bytes, n, &out->utf8, &out->encoding);
}

bool ReadTextTail(Reader& reader, const TextHead& head, std::string* utf8) {
  utf8->clear();
  const uint64_t size = reader.GetSize();
  if (!head.cut || size <= kTextTailBytes) return false;
  uint64_t start = size - kTextTailBytes;
  const bool utf16 =
      head.encoding == TextEncoding::kUtf16Le || head.encoding == TextEncoding::kUtf16Be;
  if (utf16 && (start & 1) != 0) ++start;  // the units begin after a 2-byte mark
  const uint8_t* bytes = nullptr;
  const uint32_t n = reader.View(static_cast<int64_t>(start), kTextTailBytes, &bytes);
  if (n == 0 || bytes == nullptr) return false;
  std::string text;
  switch (head.encoding) {
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be:
      text = Utf16Bytes(bytes, n, head.encoding == TextEncoding::kUtf16Be);
      break;
    case TextEncoding::kUtf8:
      text.assign(reinterpret_cast<const char*>(bytes), n);
      break;
    case TextEncoding::kAnsi: {
      const std::u16string wide = platform::AnsiToUtf16(reinterpret_cast<const char*>(bytes), n);
      text = unicode::Utf16ToUtf8(wide.data(), wide.size());
      break;
    }
  }
  if (text.find('\0') != std::string::npos) return false;
  // The first line began before the tail.
  const size_t line = text.find('\n');
  if (line == std::string::npos) return false;
  // Dropping the partial line also drops a UTF-8 sequence split by the start of the tail.
  utf8->assign(text, line + 1, std::string::npos);
  return true;
}

// UTF-16 is reduced by skipping its zero bytes, which serves both byte orders: FF FE 57 00 45 00
// gives "WE". Characters beyond ASCII leave stray bytes, so the result suits only comparison with
// ASCII text.
std::string AsciiPrefix(const uint8_t* head, size_t size) {
  std::string out;
  if (head == nullptr) return out;
  size_t i = 0;
  bool utf16 = false;
  if (size >= 3 && std::memcmp(head, kUtf8Mark, 3) == 0) {
    i = 3;
  } else if (size >= 2 &&
             ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    i = 2;
    utf16 = true;
  }
  for (; i < size; ++i) {
    const char c = static_cast<char>(head[i]);
    if (c == 0 && utf16) continue;
    // Only leading white space goes; later line ends stay, as a caller may look for one after a
    // cue number.
    if (out.empty() && IsSpace(c)) continue;
    out.push_back(c);
  }
  return out;
}

// A last line without a line feed is still returned, while a final line feed adds no empty line
// after it.
bool LineReader::Next(std::string* line) {
  if (at_ >= text_.size()) return false;
  size_t end = text_.find('\n', at_);
  if (end == std::string::npos) end = text_.size();
  size_t stop = end;
  if (stop > at_ && text_[stop - 1] == '\r') --stop;
  line->assign(text_, at_, stop - at_);
  at_ = end + 1;
  return true;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (platform::AsciiLower(static_cast<char16_t>(s[i])) !=
        platform::AsciiLower(static_cast<char16_t>(prefix[i])))
      return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsSpace(s[a])) ++a;
  while (b > a && IsSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Takes two or three fields and a required fraction after '.' or ','. "01:02:03,5" gives 3723500
// ms with 10 characters used. Both outputs are written only on success.
bool ParseClockTime(const std::string& s, size_t from, int64_t* ms, size_t* used) {
  constexpr int kMaxFields = 3;
  constexpr size_t kMaxFieldDigits = 5;
  int64_t fields[kMaxFields] = {};
  int count = 0;
  size_t i = from;
  for (;;) {
    size_t digits = 0;
    int64_t v = 0;
    // The cap keeps a field within 99999; a sixth digit is left unread and fails the separator
    // test below.
    while (i < s.size() && IsDigit(s[i]) && digits < kMaxFieldDigits) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return false;
    fields[count++] = v;
    if (i < s.size() && s[i] == ':' && count < kMaxFields) {
      ++i;
      continue;
    }
    break;
  }
  if (count < 2 || i >= s.size() || (s[i] != '.' && s[i] != ',')) return false;
  ++i;
  int64_t fraction = 0;
  int64_t scale = 1000;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i]) && digits < 3) {
    // The scale shrinks before use, so ",5" is 500 ms and ",05" is 50 ms.
    scale /= 10;
    fraction += (s[i] - '0') * scale;
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  while (i < s.size() && IsDigit(s[i])) ++i;  // finer than milliseconds
  int64_t seconds = 0;
  // For 1, 2, 3 the sum runs 1, 62, 3723; with two fields the first is minutes.
  for (int k = 0; k < count; ++k) seconds = seconds * 60 + fields[k];
  *ms = seconds * 1000 + fraction;
  *used = i - from;
  return true;
}

}  // namespace tav
