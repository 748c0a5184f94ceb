// Advanced Systems Format: WMA (audio only), WMV and ASF with video, and
// recordings whose video stream is marked "DVR ".  The parser walks the header
// objects and the top-level objects after them, collects the streams and the
// codec list, and reports the video stream and the audio stream with the
// highest bit rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// The header object's GUID in the first 16 bytes; cannot tell on fewer.
Verdict AsfSignature(const uint8_t* head, size_t size);

class AsfParser final : public MediaParser {
 public:
  // format_code: the code the file is tried with (3, 258, 262, or 0 in the
  // content pass); it stands as property 1 until the streams decide.
  AsfParser(Reader* reader, int32_t format_code);
  int32_t Parse() override;
};

}  // namespace tav
