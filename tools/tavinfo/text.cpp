/*
 * Converts text between UTF-16 and UTF-8 and formats values as strings: JSON strings and numbers,
 * durations, bit rates, fixed decimals and hex. The functions keep no state between calls and
 * return new strings. Formatted pieces are built in small stack buffers, then copied out.
 */
#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/unicode.h"

namespace tavinfo {

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  return tav::unicode::Utf16ToUtf8(text, length);
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return Utf16ToUtf8(text.data(), text.size());
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t used = tav::unicode::DecodeUtf8Sequence(s + i, text.size() - i, &cp);
    if (used == 0) {
      // Bytes that are not UTF-8 are taken as Latin-1, so every name opens.
      out.push_back(s[i]);
      // Skipping a single byte lets decoding resume right after it: 41 FF 42 becomes U+0041,
      // U+00FF, U+0042.
      ++i;
      continue;
    }
    tav::unicode::AppendUtf16(out, cp);
    i += used;
  }
  return out;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // Where char is signed, bytes from 0x80 up would be negative and wrongly pass the control
    // character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  // JSON has no literal for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Gives the shortest text that reads back as the same double, whatever the locale. It writes no
  // terminator, so the end comes from result.ptr.
  const auto result = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, result.ptr);
}

std::string FormatDuration(int64_t ms) {
  const bool negative = ms < 0;
  // Negating as unsigned keeps the lowest int64_t defined. For example, -3723004 ms gives
  // -1:02:03.004.
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%s%llu:%02u:%02u.%03u", negative ? "-" : "",
                static_cast<unsigned long long>(v / 3600000), static_cast<unsigned>(v / 60000 % 60),
                static_cast<unsigned>(v / 1000 % 60), static_cast<unsigned>(v % 1000));
  return buf;
}

std::string FormatBitRate(uint64_t bps) {
  char buf[48];
  if (bps < 1000) {
    std::snprintf(buf, sizeof(buf), "%llu bit/s", static_cast<unsigned long long>(bps));
  } else {
    // Thousands are decimal, not 1024: 128000 gives 128.0 kbit/s.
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
    // High nibble first, so 0x4f becomes 4f.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace tavinfo
