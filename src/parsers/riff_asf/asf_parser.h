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

// False when the first bytes of a source (size of them) rule the format out:
// all 16 are there and are not the header object's GUID.
bool MayBeAsf(const uint8_t* head, size_t size);

class AsfParser final : public MediaParser {
 public:
  // format_code: the code the file is tried with (3, 258, 262, or 0 in the
  // content pass); it stands as property 1 until the streams decide.
  AsfParser(Reader* reader, int32_t format_code);
  int32_t Parse() override;
};

}  // namespace tav
