// Raw DV streams: DIF frames one after another, each of 10 (525/60) or 12
// (625/50) DIF sequences of 150 blocks of 80 bytes.  The header block gives
// the system (525/60 or 625/50) and the application; the VAUX blocks carry
// the video source pack (the signal type: 25 or 50 Mbit/s) and the video
// source control pack (the display aspect); the AAUX blocks of the audio
// section carry the audio source pack (rate, quantisation, channel pairs).
// Duration and frame count come from the size over the frame size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// A header DIF block at the start; rules out any other head of four bytes.
Verdict DvSignature(const uint8_t* head, size_t size);

class DvParser final : public MediaParser {
 public:
  explicit DvParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
