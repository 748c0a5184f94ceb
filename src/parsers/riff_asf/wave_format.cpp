#include "parsers/riff_asf/wave_format.h"

#include "codecs/codec_names.h"

namespace tav {

WaveFormat ReadWaveFormat(Reader& reader, uint64_t chunk_size) {
  WaveFormat format;
  AudioFormatRecord& r = format.record;
  r.format_tag = reader.U16LE();
  r.channels = reader.U16LE();
  r.samples_per_sec = reader.U32LE();
  r.avg_bytes_per_sec = reader.U32LE();
  r.block_align = reader.U16LE();
  r.bits_per_sample = reader.U16LE();
  // The codec is named by the sub-format of an extensible record; the record
  // itself keeps the tag as stored.
  format.codec_tag = r.format_tag;
  if (r.format_tag == kWaveFormatExtensible &&
      chunk_size >= kAudioFormatRecordSize + kWaveFormatExtensionSize) {
    uint8_t extension[2 + kWaveFormatExtensionSize] = {};  // extra size first
    reader.Read(extension, sizeof(extension));
    format.codec_tag = ExtensibleSubFormatTag(extension + 2, kWaveFormatExtensionSize);
    // Valid bits per sample, then the speaker mask.
    format.channel_mask = LoadU32LE(extension + 4);
  }
  return format;
}

// "Unknown Audio Codec(0x%x)": lower-case hexadecimal without leading zeros.
std::u16string WaveCodecText(uint16_t tag) {
  const char16_t* name = AudioTagName(tag);
  if (*name != 0) return name;
  std::u16string digits;
  uint32_t t = tag;
  do {
    digits.insert(digits.begin(), u"0123456789abcdef"[t & 0xF]);
    t >>= 4;
  } while (t != 0);
  return u"Unknown Audio Codec(0x" + digits + u")";
}

}  // namespace tav
