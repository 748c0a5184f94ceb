#include "codecs/codec_names.h"

#include <string>

#include "platform/platform.h"

namespace tav {

const char16_t* AudioTagName(uint32_t /*tag*/) { return u""; }

char16_t* FourccName(uint32_t code, char16_t* buffer) { return FourccToText(code, buffer); }

char16_t* FourccToText(uint32_t code, char16_t* buffer) {
  // The four bytes in file order, then zero bytes, in a 10-byte scratch area.
  char scratch[10] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                      static_cast<char>(code >> 8), static_cast<char>(code)};
  const std::u16string text = platform::AnsiToUtf16(scratch, sizeof(scratch));
  size_t n = 0;
  for (; n < text.size() && n < 9; ++n) buffer[n] = text[n];
  buffer[n] = 0;
  return buffer;
}

}  // namespace tav
