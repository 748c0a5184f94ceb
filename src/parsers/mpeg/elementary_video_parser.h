// Raw and elementary video streams: H.264 and HEVC in Annex B byte streams
// (the size, profile and bit depth of the first sequence parameter set, the
// frame rate of its timing information), IVF (the 32-byte "DKIF" header:
// VP8, VP9 or AV1, size, time base, frame count), AV1 low-overhead OBU
// streams (the sequence header's maximum frame size; temporal units counted
// when the head holds the whole stream) and YUV4MPEG2 (the header line: size,
// rate, aspect, interlacing, colour space; the frame count from the size
// when the frames are all alike).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts "DKIF", "YUV4MPEG2 ", a start code before an H.264 or HEVC
// parameter set, delimiter or SEI unit, or an AV1 temporal delimiter OBU;
// rules out anything else.
Verdict ElementaryVideoSignature(const uint8_t* head, size_t size);

class ElementaryVideoParser final : public MediaParser {
 public:
  ElementaryVideoParser(Reader* reader, int32_t format_code);
  int32_t Parse() override;

 private:
  int32_t ParseAnnexB(bool hevc);
  int32_t ParseIvf();
  int32_t ParseObu();
  int32_t ParseY4m();
  void SetVideo(const char16_t* codec, uint32_t width, uint32_t height);
  void SetDurationFromFrames(uint64_t frames, double rate);
};

}  // namespace tav
