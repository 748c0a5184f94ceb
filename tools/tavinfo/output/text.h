// Text helpers of the tool: UTF-8/UTF-16 conversion, JSON strings and
// numbers, durations and bit rates for people.
#pragma once

#include <cstdint>
#include <string>

namespace tavinfo {

std::string Utf16ToUtf8(const char16_t* text, size_t length);
std::string Utf16ToUtf8(const std::u16string& text);
// A POSIX file name (bytes) as UTF-16 and back: bytes that are not UTF-8 travel
// as the lone surrogates U+DC80-U+DCFF, as the library's POSIX layer expects.
std::u16string FileNameUtf16(const std::string& bytes);
// The tool's own UTF-8 text (names, messages) as UTF-16; bytes that are not
// UTF-8 travel as file names do.
inline std::u16string Utf8ToUtf16(const std::string& text) {
  return FileNameUtf16(text);
}
std::string FileNameBytes(const std::u16string& path);

// A JSON string literal, quotes included, in UTF-8.  Quote, backslash, every
// control character (U+0000-U+001F, U+007F) and the line and paragraph
// separators are escaped; so is each half of a surrogate pair that lacks its
// partner, as \udXXX, which JSON readers take back as the same code unit.
std::string JsonString(const std::u16string& text);
// The same for UTF-8 text (bytes that are not UTF-8 taken as the path
// conversion takes them).
std::string JsonString(const std::string& utf8);
// The same, appended to out: the writers build a whole line in one string.
void AppendJsonString(std::string& out, const char16_t* text, size_t length);
void AppendJsonString(std::string& out, const char* utf8, size_t length);
inline void AppendJsonString(std::string& out, const char* utf8) {
  AppendJsonString(out, utf8, std::char_traits<char>::length(utf8));
}
// count UTF-16 units in the machine's order, as a text property's bytes hold them.
void AppendJsonStringBytes(std::string& out, const uint8_t* units, size_t count);
// JsonNumber appended; an integer in decimal.
void AppendJsonNumber(std::string& out, double value);
void AppendInteger(std::string& out, int64_t value);
// One CSV field (RFC 4180): quoted when it holds a comma, quote, CR or LF,
// with quotes doubled.
std::string CsvField(const std::string& utf8);
// A file name as the text of a CSV cell, such that no two names share one.
// A well-formed name is its UTF-8; a name with a lone half of a surrogate
// pair (on POSIX, a byte that is not UTF-8) is written with JSON's escapes:
// each such unit as \udXXX and each backslash as \\.  So is a well-formed
// name that holds a backslash followed by 'u', which would otherwise read as
// an escape.
std::string CsvNameText(const std::u16string& name);
// The name's own bytes: on POSIX the bytes of the file name, on Windows its
// UTF-16 as UTF-8 with each lone surrogate encoded as a code point of its own
// (the bytes are not UTF-8 when the name is not well-formed).
std::string RawNameBytes(const std::u16string& name);
// The shortest text that reads back as the same double; "null" when the value
// is not finite (JSON has no NaN or infinity).
std::string JsonNumber(double value);

// Milliseconds as h:mm:ss.mmm (hours as many digits as needed).
std::string FormatDuration(int64_t ms);
// Bits per second as "n bit/s" or "n.n kbit/s".
std::string FormatBitRate(uint64_t bits_per_second);
// Fixed-point text with the given number of decimals.
std::string FormatFixed(double value, int decimals);
// Lower-case hex digits of the bytes.
std::string Hex(const uint8_t* bytes, size_t count);

}  // namespace tavinfo
