/*
 * Converts names, numbers and byte runs into the text that the JSON, CSV and plain outputs are
 * made of. The Append functions write to the end of a caller's string, so a large document can
 * grow in one buffer, while JsonString and JsonNumber wrap them for a single value. JSON strings
 * pass through one UTF-16 escaper whatever form the text arrives in, except for plain ASCII, which
 * is copied directly. The CSV and raw name writers share the tests for surrogate halves, because
 * file names may hold halves without a partner.
 */
#include "output/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/unicode.h"

namespace tavinfo {

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  return tav::unicode::Utf16ToUtf8(text, length);
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return Utf16ToUtf8(text.data(), text.size());
}

std::u16string FileNameUtf16(const std::string& bytes) {
  return tav::unicode::FileNameToUtf16(bytes.data(), bytes.size());
}

std::string FileNameBytes(const std::u16string& path) {
  return tav::unicode::Utf16ToFileName(path.data(), path.size());
}

namespace {

// The escaper over any run of UTF-16 units: unit(i) gives the i-th of n.
template <typename Unit>
void AppendEscaped(std::string& out, size_t n, Unit unit) {
  // Writes the surrounding quotes as well, so empty text comes out as "" and callers add none of
  // their own.
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = unit(i);
    // Printable ASCII but quote and backslash: the common case, as it is.
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
      out += static_cast<char>(c);
      continue;
    }
    // Each continue here goes on to the next unit of the for loop, since a switch has no use for
    // it; only the default case reaches the surrogate and control checks below.
    switch (c) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\b':
        out += "\\b";
        continue;
      case u'\f':
        out += "\\f";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    // Zero stands in for the unit past the end, and as it is no low half, a high half at the very
    // end counts as unpaired.
    const char16_t next = i + 1 < n ? unit(i + 1) : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      // Joins the two halves, ten bits from each. D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600
      // in hex; the low half is then skipped, or it would be escaped again as a lone one.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(next) - 0xDC00);
      tav::unicode::AppendUtf8(out, cp);
      ++i;
    } else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || high || low) {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {
          '\\', 'u', kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
      out.append(escape, sizeof(escape));
    } else {
      tav::unicode::AppendUtf8(out, c);
    }
  }
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, const char16_t* text, size_t length) {
  AppendEscaped(out, length, [text](size_t i) { return text[i]; });
}

// Here count is in units, not bytes, so 2 * count bytes are read. They may lie at any address,
// which is why memcpy is used instead of a char16_t pointer; the units are taken in the machine's
// own byte order.
void AppendJsonStringBytes(std::string& out, const uint8_t* units, size_t count) {
  AppendEscaped(out, count, [units](size_t i) {
    char16_t unit;
    std::memcpy(&unit, units + 2 * i, sizeof(unit));
    return unit;
  });
}

void AppendJsonString(std::string& out, const char* utf8, size_t length) {
  // Keys and most names are printable ASCII that needs no escape.
  bool plain = true;
  // Stops at the first character that needs work. Bytes from 80 hex up fail the test whether char
  // is signed or not, so non-ASCII text takes the slower way through UTF-16.
  for (size_t i = 0; i < length && plain; ++i) {
    const char c = utf8[i];
    plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  }
  if (!plain) {
    const std::u16string wide = FileNameUtf16(std::string(utf8, length));
    AppendJsonString(out, wide.data(), wide.size());
    return;
  }
  out += '"';
  out.append(utf8, length);
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN, so both become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  // Without a format argument to_chars writes the shortest digits that read back as the same
  // double, with a point as separator in any locale. It adds no terminator, hence the append up to
  // result.ptr.
  const auto result = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, result.ptr);
}

void AppendInteger(std::string& out, int64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, result.ptr);
}

std::string JsonString(const std::u16string& text) {
  std::string out;
  AppendJsonString(out, text.data(), text.size());
  return out;
}

// Bytes that are not UTF-8 (a file name's, say) become lone surrogates, which
// the writer above escapes.
std::string JsonString(const std::string& utf8) {
  std::string out;
  AppendJsonString(out, utf8.data(), utf8.size());
  return out;
}

// Quotes only when a comma, quote or line break demands it, and doubles the quotes inside: a"b
// becomes "a""b".
std::string CsvField(const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

bool HalfOfPair(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Whether the unit at i is half of a surrogate pair without its partner.
bool LoneHalf(const std::u16string& text, size_t i) {
  // A high half looks ahead for its partner and a low half looks back. In D83D D83D DE00 only the
  // first unit is lone.
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF)
    return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
  return false;
}

}  // namespace

std::string CsvNameText(const std::u16string& name) {
  bool escape = false;
  for (size_t i = 0; i < name.size() && !escape; ++i) {
    // Escaping is needed if the name already holds a backslash followed by u, which would read
    // like an escape, or holds a lone half. Other names, a\b among them, stay as they are.
    escape = (name[i] == u'\\' && i + 1 < name.size() && name[i + 1] == u'u') ||
             (HalfOfPair(name[i]) && LoneHalf(name, i));
  }
  if (!escape) return Utf16ToUtf8(name);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c == u'\\') {
      out += "\\\\";
    } else if (HalfOfPair(c) && LoneHalf(name, i)) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else if (HalfOfPair(c)) {  // a whole pair
      out += Utf16ToUtf8(name.data() + i, 2);
      ++i;
    } else {
      tav::unicode::AppendUtf8(out, c);
    }
  }
  return out;
}

std::string RawNameBytes(const std::u16string& name) {
#if defined(_WIN32)
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (HalfOfPair(c) && LoneHalf(name, i)) {
      // Spreads the lone half over three bytes in the UTF-8 pattern, which strict UTF-8 forbids
      // for surrogates: D800 becomes ED A0 80, so the unit's value is kept.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (HalfOfPair(c)) {
      out += Utf16ToUtf8(name.data() + i, 2);
      ++i;
    } else {
      tav::unicode::AppendUtf8(out, c);
    }
  }
  return out;
#else
  return FileNameBytes(name);
#endif
}

std::string JsonNumber(double value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

std::string FormatDuration(int64_t ms) {
  const bool negative = ms < 0;
  // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing. 3723004 ms
  // gives 1:02:03.004 and -1500 gives -0:00:01.500; hours are neither padded nor wrapped into
  // days.
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%s%llu:%02u:%02u.%03u", negative ? "-" : "",
                static_cast<unsigned long long>(v / 3600000), static_cast<unsigned>(v / 60000 % 60),
                static_cast<unsigned>(v / 1000 % 60), static_cast<unsigned>(v % 1000));
  return buf;
}

std::string FormatBitRate(uint64_t bps) {
  char buf[48];
  // Below 1000 the exact integer is shown, so 999 gives "999 bit/s"; 1500 gives "1.5 kbit/s".
  // There is no larger unit.
  if (bps < 1000) {
    std::snprintf(buf, sizeof(buf), "%llu bit/s", static_cast<unsigned long long>(bps));
  } else {
    std::snprintf(buf, sizeof(buf), "%.1f kbit/s", static_cast<double>(bps) / 1000.0);
  }
  return buf;
}

std::string FormatFixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*f", decimals, value);
  return buf;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high four bits come first, so byte 0F gives "0f", always two digits.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace tavinfo
