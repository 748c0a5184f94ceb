/*
 * Converts an audio format record to and from its fixed 18-byte little-endian form and files the
 * encoded bytes in a property store; encoding and decoding use the same offsets, so the two must
 * change together.
 */
#include "model/audio_format.h"

#include <memory>

#include "io/reader.h"

namespace tav {
namespace {

// Shifts put the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

void EncodeAudioFormat(const AudioFormatRecord& r, uint8_t out[kAudioFormatRecordSize]) {
  // Fields are written one by one because the struct, aligned to 4, normally occupies 20 bytes,
  // not 18.
  Put16(out + 0, r.format_tag);
  Put16(out + 2, r.channels);
  Put32(out + 4, r.samples_per_sec);
  Put32(out + 8, r.avg_bytes_per_sec);
  Put16(out + 12, r.block_align);
  Put16(out + 14, r.bits_per_sample);
  Put16(out + 16, r.extra_size);
}

AudioFormatRecord DecodeAudioFormat(const uint8_t in[kAudioFormatRecordSize]) {
  AudioFormatRecord r;
  r.format_tag = LoadU16LE(in + 0);
  r.channels = LoadU16LE(in + 2);
  r.samples_per_sec = LoadU32LE(in + 4);
  r.avg_bytes_per_sec = LoadU32LE(in + 8);
  r.block_align = LoadU16LE(in + 12);
  r.bits_per_sample = LoadU16LE(in + 14);
  r.extra_size = LoadU16LE(in + 16);
  return r;
}

void SetAudioFormat(PropertyStore& store, const AudioFormatRecord& record) {
  auto block = std::make_unique<uint8_t[]>(kAudioFormatRecordSize);
  EncodeAudioFormat(record, block.get());
  store.SetBlob(TAV_PROP_AUDIO_FORMAT, std::move(block), kAudioFormatRecordSize);
}

}  // namespace tav
