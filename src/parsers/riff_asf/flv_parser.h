// Flash video: the file header and every tag header.  The first audio tag
// gives the audio format, the first video tag with a known codec gives the
// codec and, where its picture header tells, the picture size; the first
// "onMetaData" script tag gives duration, size, video data rate and frame
// rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a file that begins with "FLV" and the version byte 1; cannot tell
// on any other.
Verdict FlvSignature(const uint8_t* head, size_t size);

class FlvParser final : public MediaParser {
 public:
  explicit FlvParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
