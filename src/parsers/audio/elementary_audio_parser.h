// Bare elementary audio streams: ADTS and LOAS AAC, AMR-NB and AMR-WB, AC-3
// and E-AC-3, DTS and DTS-HD (with a core), MLP and TrueHD.  An ID3v2 tag may
// stand in front.  The first frame header describes the stream; a walk over
// the frames in the head of the file gives the frame sizes, from which the
// bit rate and duration of the whole file are estimated (exact when the head
// holds every frame).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a head that begins with the AMR magic or the sync pattern of a
// first frame; cannot tell an ID3v2 tag (MPEG audio files begin with one
// too) or fewer than 8 bytes; rules out anything else.
Verdict ElementaryAudioSignature(const uint8_t* head, size_t size);

class ElementaryAudioParser final : public MediaParser {
 public:
  explicit ElementaryAudioParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
