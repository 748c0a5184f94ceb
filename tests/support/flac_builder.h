// FLAC streams for tests: the "fLaC" marker and a STREAMINFO block with the
// fields the library reads, as the encoder lays them out.
#pragma once

#include <cstdint>

#include "support/test_support.h"

namespace tav::test {

struct StreamInfo {
  uint32_t sample_rate = 44100;
  uint32_t channels = 2;
  uint32_t bits_per_sample = 16;
  uint64_t total_samples = 441000;  // 36 bits
};

// The marker, a last-block STREAMINFO header and the 34-byte block: 42 bytes.
inline Bytes FlacMarkerAndStreamInfo(const StreamInfo& s) {
  Bytes b;
  b.Text("fLaC").U8(0x80).U24BE(34);            // last metadata block, type 0, 34 bytes
  b.U16BE(4096).U16BE(4096).U24BE(0).U24BE(0);  // block and frame sizes
  // 20 bits sample rate | 3 bits channels - 1 | 5 bits bits-per-sample - 1 |
  // 36 bits total samples.
  const uint64_t packed =
      (uint64_t{s.sample_rate & 0xFFFFF} << 44) | (uint64_t{(s.channels - 1) & 7} << 41) |
      (uint64_t{(s.bits_per_sample - 1) & 31} << 36) | (s.total_samples & 0xFFFFFFFFFull);
  b.U64BE(packed);
  b.Fill(16, 0x5D);  // MD5 signature
  return b;
}

// A whole file: prefix bytes, the marker with its block, then audio frames
// (filler) up to size bytes.
inline Bytes FlacFile(const StreamInfo& s, size_t prefix = 0, size_t size = 4096) {
  Bytes b;
  b.Fill(prefix, 0x49);
  b.Append(FlacMarkerAndStreamInfo(s));
  if (b.size() < size) b.Fill(size - b.size(), 0xF8);
  return b;
}

}  // namespace tav::test
