#include "platform/unicode.h"

namespace tav::unicode {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

char32_t NextUtf16(const char16_t* text, size_t length, size_t& i) {
  char32_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;
  }
  return c;
}

namespace {

// UTF-16 to UTF-8, ASCII runs in one step; with file_name, lone low
// surrogates U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF of a name
// that was not UTF-8 and become those bytes again.
std::string EncodeUtf8(const char16_t* text, size_t length, bool file_name) {
  std::string out;
  out.reserve(length);  // one byte a unit for ASCII, the usual case
  for (size_t i = 0; i < length;) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      size_t end = i + 1;
      while (end < length && text[end] < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = end;
      continue;
    }
    if (file_name) {
      const bool paired = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!paired && unit >= 0xDC80 && unit <= 0xDCFF) {
        out.push_back(static_cast<char>(unit - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, NextUtf16(text, length, i));
  }
  return out;
}

// UTF-8 to UTF-16 into out; a byte that begins no valid sequence is handed
// to on_bad (with out), which appends what stands for it or returns false to
// stop the decoding, which then returns false.
template <typename OnBad>
bool DecodeUtf8Into(const unsigned char* s, size_t length, std::u16string& out, OnBad on_bad) {
  for (size_t i = 0; i < length;) {
    char32_t cp = 0;
    const size_t used = DecodeUtf8Sequence(s + i, length - i, &cp);
    if (used == 0) {
      if (!on_bad(s[i], out)) return false;
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += used;
  }
  return true;
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  return EncodeUtf8(text, length, false);
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  DecodeUtf8Into(reinterpret_cast<const unsigned char*>(text), length, out,
                 [](unsigned char, std::u16string& o) {
                   o.push_back(u'\uFFFD');
                   return true;
                 });
  return out;
}

size_t DecodeUtf8Sequence(const unsigned char* s, size_t length, char32_t* code_point) {
  if (length == 0) return 0;
  const unsigned char b = s[0];
  size_t extra;
  char32_t cp;
  if (b < 0x80) {
    extra = 0, cp = b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, cp = b & 0x07;
  } else {
    return 0;  // a continuation byte or no lead byte at all
  }
  if (length - 1 < extra) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *code_point = cp;
  return extra + 1;
}

bool DecodeUtf8(const unsigned char* s, size_t length, std::u16string* out) {
  return DecodeUtf8Into(s, length, *out, [](unsigned char, std::u16string&) { return false; });
}

std::u16string FileNameToUtf16(const char* bytes, size_t length) {
  std::u16string out;
  DecodeUtf8Into(reinterpret_cast<const unsigned char*>(bytes), length, out,
                 [](unsigned char byte, std::u16string& o) {
                   o.push_back(static_cast<char16_t>(0xDC00 + byte));  // byte >= 0x80 here
                   return true;
                 });
  return out;
}

std::string Utf16ToFileName(const char16_t* text, size_t length) {
  return EncodeUtf8(text, length, true);
}

}  // namespace tav::unicode
