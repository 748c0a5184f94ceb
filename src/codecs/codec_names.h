// Display names of codecs: audio format tags (WAVEFORMATEX) and
// four-character codes (BITMAPINFOHEADER compression, sample descriptions).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Buffer size that FourccName and FourccToText may fill, terminator included.
constexpr uint32_t kCodecTextUnits = 23;

// The name of an audio format tag (only the low 16 bits count); an unknown
// tag gives the empty text, never null.
const char16_t* AudioTagName(uint32_t tag);

// WAVE_FORMAT_EXTENSIBLE: a format tag whose real format is named by the
// sub-format GUID of the record's extension.
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Bytes of that extension after the extra-size field: valid bits per sample
// (16 bits), channel mask (32 bits), sub-format GUID (16 bytes).
constexpr size_t kWaveFormatExtensionSize = 22;

// The format tag that names the real format of a record with tag
// kWaveFormatExtensible: the first two bytes of the sub-format GUID when it
// has the form tttt0000-0000-0010-8000-00AA00389B71 (the GUID of a format
// tag), else kWaveFormatExtensible itself.  extension holds the bytes after
// the extra-size field; fewer than kWaveFormatExtensionSize name nothing.
uint16_t ExtensibleSubFormatTag(const uint8_t* extension, size_t size);

// The name of a four-character code.  code is the big-endian reading of the
// four bytes as they stand in the file (Fourcc("avc1")).  Unknown codes fall
// back to "Uncompressed RGB", "RLE RGB" or the code's own characters.
// buffer holds at least kCodecTextUnits units; returns buffer.
char16_t* FourccName(uint32_t code, char16_t* buffer);

// The code's own characters converted from the ANSI code page (at most 9
// units and the terminator); a zero byte ends the text.  Returns buffer.
char16_t* FourccToText(uint32_t code, char16_t* buffer);

}  // namespace tav
