// Display names of codecs: audio format tags (WAVEFORMATEX) and
// four-character codes (BITMAPINFOHEADER compression, sample descriptions).
#pragma once

#include <cstdint>

namespace tav {

// Buffer size that FourccName and FourccToText may fill, terminator included.
constexpr uint32_t kCodecTextUnits = 23;

// The name of an audio format tag (only the low 16 bits count); an unknown
// tag gives the empty text, never null.
const char16_t* AudioTagName(uint32_t tag);

// The name of a four-character code.  code is the big-endian reading of the
// four bytes as they stand in the file (Fourcc("avc1")).  Unknown codes fall
// back to "Uncompressed RGB", "RLE RGB" or the code's own characters.
// buffer holds at least kCodecTextUnits units; returns buffer.
char16_t* FourccName(uint32_t code, char16_t* buffer);

// The code's own characters converted from the ANSI code page (at most 9
// units and the terminator); a zero byte ends the text.  Returns buffer.
char16_t* FourccToText(uint32_t code, char16_t* buffer);

}  // namespace tav
