// UTF-8 and UTF-16 coding, the same on every platform.
#pragma once

#include <cstddef>
#include <string>

namespace tav::unicode {

void AppendUtf8(std::string& out, char32_t code_point);
void AppendUtf16(std::u16string& out, char32_t code_point);

// The code point of UTF-16 text[i..length) at i, advancing i past it; a lone
// half of a surrogate pair gives U+FFFD.
char32_t NextUtf16(const char16_t* text, size_t length, size_t& i);

std::string Utf16ToUtf8(const char16_t* text, size_t length);
// UTF-8 text[0..length) as UTF-16; each byte that does not begin a
// well-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* text, size_t length);

// Decodes the UTF-8 sequence at s[0..length): its byte count (1 to 4) and
// *code_point, or 0 when it is not well-formed (overlong forms, surrogates and
// values above U+10FFFF included).
size_t DecodeUtf8Sequence(const unsigned char* s, size_t length, char32_t* code_point);

// Appends strict UTF-8 s[0..length) to *out as UTF-16; false, with *out
// holding what came before the fault, when any sequence is not well-formed.
bool DecodeUtf8(const unsigned char* s, size_t length, std::u16string* out);

// File names on POSIX are bytes, mostly but not always UTF-8.  Bytes that are
// not part of a well-formed UTF-8 sequence travel through UTF-16 as the lone
// low surrogates U+DC80-U+DCFF (the byte plus 0xDC00), and come back as the
// same bytes; well-formed names are converted as usual.
std::u16string FileNameToUtf16(const char* bytes, size_t length);
std::string Utf16ToFileName(const char16_t* text, size_t length);

}  // namespace tav::unicode
