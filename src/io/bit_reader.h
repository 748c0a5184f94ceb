// Bit fields read most significant bit first, and the exp-Golomb codes of
// video parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Reads bits most significant first.  Reading past the end gives zero bits
// and sets the failed flag, which stays set.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), bit_count_(uint64_t{size} * 8) {}

  // n <= 32
  uint32_t Bits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t bit = 0;
      if (position_ < bit_count_) {
        bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
        ++position_;
      } else {
        failed_ = true;
      }
      v = (v << 1) | bit;
    }
    return v;
  }

  bool Flag() { return Bits(1) != 0; }

  void SkipBits(uint32_t n) {
    position_ += n;
    if (position_ > bit_count_) {
      position_ = bit_count_;
      failed_ = true;
    }
  }

  // Unsigned exp-Golomb code ue(v); a code longer than 32 bits fails.
  uint32_t UnsignedExpGolomb() {
    uint32_t zeros = 0;
    while (!Flag()) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }

  // Signed exp-Golomb code se(v): 1, -1, 2, -2, ... for codes 1, 2, 3, 4.
  int32_t SignedExpGolomb() {
    const uint32_t k = UnsignedExpGolomb();
    const int64_t magnitude = (int64_t{k} + 1) / 2;
    return static_cast<int32_t>(k % 2 != 0 ? magnitude : -magnitude);
  }

  bool failed() const { return failed_; }

 private:
  const uint8_t* bytes_;
  uint64_t bit_count_;
  uint64_t position_ = 0;  // in bits
  bool failed_ = false;
};

}  // namespace tav
