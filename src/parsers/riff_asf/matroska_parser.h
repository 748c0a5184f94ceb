// Matroska.  After the EBML signature the parser reads the file twice over.
// The codec names of the video and audio tracks: the Tracks element found
// through the first SeekHead, and each track entry's elements found by
// scanning for their identifier bytes inside the entry.  Everything else: the
// segment's Info, Tracks and Tags elements, found among its first children or
// through its SeekHeads, decoded as an element tree into the duration, the
// video size, frame rate and aspect ratio, the audio format record and the
// tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// The EBML header's identifier in the first four bytes; cannot tell on fewer.
Verdict MatroskaSignature(const uint8_t* head, size_t size);

class MatroskaParser final : public MediaParser {
 public:
  explicit MatroskaParser(Reader* reader);
  int32_t Parse() override;
};

// Scratch text size for codec identifiers and names, terminator included.
constexpr size_t kMatroskaTextUnits = 1024;

// Writes the display name of a codec identifier into name (name_units units,
// terminator included): the table's text when the identifier is known
// (compared ignoring case), else the identifier itself.  True when known.
bool MatroskaCodecName(const char16_t* codec_id, char16_t* name, size_t name_units);

}  // namespace tav
