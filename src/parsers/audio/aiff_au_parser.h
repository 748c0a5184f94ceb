// AIFF and AIFF-C ("FORM" files) and Sun/NeXT AU (".snd" files in either byte
// order): the audio format record, the encoding name, a duration in whole
// seconds, the bit rate of the whole file, and the tags of the AIFF text
// chunks and the AU annotation.  Sample data is never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts ".snd" or its swapped form, or "FORM" with the form type "AIFF" or
// "AIFC"; rules out any other first four bytes; cannot tell on fewer, or on
// a "FORM" of another type (the parser looks for the common chunk whatever
// the type says).
Verdict AiffAuSignature(const uint8_t* head, size_t size);

class AiffAuParser final : public MediaParser {
 public:
  explicit AiffAuParser(Reader* reader);
  int32_t Parse() override;

 private:
  int32_t ParseAu(bool big_endian);
  int32_t ParseAiff();
  // Record, name and duration from the common chunk's fields; reads the
  // AIFF-C compression type and name when the chunk holds them.
  void DescribeCommonChunk(uint32_t chunk_size, uint16_t channels, uint64_t frames, uint16_t bits,
                           const uint8_t rate[10]);
  void ReadCommonChunk(uint32_t chunk_size);
  void ReadTagChunk(uint32_t id, uint32_t size);
};

// The sample rate held in a 10-byte big-endian IEEE 754 extended number, as
// an integer.  Only the sign, the exponent's low byte and the top 31 bits of
// the mantissa count: values below 2 give 1, exponents of 2^30 and beyond
// give the fixed values 800,000,000 and 67,108,864, negative values 0.
uint32_t ExtendedToInt(const uint8_t e[10]);

}  // namespace tav
