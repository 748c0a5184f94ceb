// The 18-byte audio format record (WAVEFORMATEX layout) stored as property 10.
#pragma once

#include <cstdint>

#include "model/property_store.h"

namespace tav {

struct AudioFormatRecord {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t extra_size = 0;
};

constexpr uint32_t kAudioFormatRecordSize = 18;

// Serialises the record little-endian into 18 bytes.
void EncodeAudioFormat(const AudioFormatRecord& record, uint8_t out[kAudioFormatRecordSize]);
// Reads the record from 18 little-endian bytes.
AudioFormatRecord DecodeAudioFormat(const uint8_t in[kAudioFormatRecordSize]);
// Stores the record as property 10 (a blob of 18 bytes owned by the store).
void SetAudioFormat(PropertyStore& store, const AudioFormatRecord& record);

}  // namespace tav
