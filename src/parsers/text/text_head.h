// The head of a text file (subtitles, playlists), decoded for parsing: UTF-8
// or UTF-16 after a byte-order mark, UTF-8 without one when every sequence is
// well formed, else the ANSI code page.  The text is at most the first MiB of
// the file, so no file makes it larger, and a NUL byte outside UTF-16 marks
// the file as binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/reader.h"

namespace tav {

// Bytes of a text file read at most from its head, and from its tail when
// the head does not hold it all.
constexpr uint32_t kTextHeadBytes = 1u << 20;
constexpr uint32_t kTextTailBytes = 64u << 10;

enum class TextEncoding { kUtf8, kUtf16Le, kUtf16Be, kAnsi };

struct TextHead {
  std::string utf8;  // the decoded text
  bool cut = false;  // the file goes on beyond the head
  TextEncoding encoding = TextEncoding::kUtf8;
  uint32_t bytes = 0;  // of the file the head holds
};

// Views the head of the source and decodes it; false when nothing could be
// read or the bytes are not text.
bool ReadTextHead(Reader& reader, TextHead* out);

// The last kTextTailBytes of a file whose head was cut, decoded as the head
// was, from the first line that begins in them; false when the size is not
// known, the bytes cannot be read or they are not text.
bool ReadTextTail(Reader& reader, const TextHead& head, std::string* utf8);

// Decodes bytes as ReadTextHead does; false for binary bytes.  *encoding,
// when given, tells how they were read.
bool DecodeText(const uint8_t* bytes, size_t size, std::string* utf8,
                TextEncoding* encoding = nullptr);

// The first characters of a head of raw bytes, as ASCII: a byte-order mark
// passed over, the zero bytes of UTF-16 dropped, leading white space skipped.
// For the content pass's signature tests on a few bytes.
std::string AsciiPrefix(const uint8_t* head, size_t size);

// One line of text at a time, without its CR LF or LF; a line longer than
// the text ends it.
class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}
  bool Next(std::string* line);

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// ASCII helpers of the text parsers.
bool StartsWithNoCase(const std::string& s, const char* prefix);
std::string Trim(const std::string& s);

// "[[H:]MM:]SS(.|,)fff": milliseconds, the characters used in *used; false
// when s does not begin with a time.  Each field holds at most the digits
// its place allows (hours up to 5 digits).
bool ParseClockTime(const std::string& s, size_t from, int64_t* ms, size_t* used);

}  // namespace tav
