// The picture size in the sequence parameter set of H.264 and HEVC video:
// the NAL unit found in Annex B bytes (start codes 00 00 01), its
// emulation-prevention bytes removed, its fields read with an exp-Golomb bit
// reader.
#pragma once

#include <cstdint>
#include <vector>

namespace tav {

// Reads bits most significant first.  Reading past the end gives zero bits
// and sets the failed flag, which stays set.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, uint32_t count) : bytes_(bytes), count_(count) {}

  uint32_t Bits(uint32_t n);  // n <= 32
  bool Flag() { return Bits(1) != 0; }
  void SkipBits(uint32_t n);
  // Unsigned exp-Golomb code ue(v); a code longer than 32 bits fails.
  uint32_t UnsignedExpGolomb();
  // Signed exp-Golomb code se(v): 1, -1, 2, -2, ... for codes 1, 2, 3, 4.
  int32_t SignedExpGolomb();

  bool failed() const { return failed_; }

 private:
  const uint8_t* bytes_;
  uint32_t count_;
  uint64_t position_ = 0;  // in bits
  bool failed_ = false;
};

// The NAL unit's bytes with every 00 00 03 turned into 00 00.
std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* bytes, uint32_t count);

enum class VideoCoding { kH264, kHevc };

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size in a sequence parameter set (the NAL unit from its header on);
// false when it cannot be read or gives no size.
bool ReadSequenceParameterSet(VideoCoding coding, const uint8_t* nal, uint32_t count,
                              PictureSize* size);

// The size in the first readable sequence parameter set of the Annex B bytes.
bool FindSequenceParameterSet(VideoCoding coding, const uint8_t* bytes, uint32_t count,
                              PictureSize* size);

}  // namespace tav
