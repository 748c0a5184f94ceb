// Subtitle files alone: SubRip (.srt: numbered cues with "start --> end"
// timings), WebVTT ("WEBVTT", header lines, cues) and SSA/ASS ([Script
// Info], styles, [Events] with Dialogue lines).  Read from the decoded head
// of the file (at most 1 MiB): the format, the number of cues, the end of
// the last cue as the duration, and the language and title where the file
// names them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a head whose first characters begin a subtitle file: "WEBVTT",
// "[Script Info]", or a SubRip cue number followed by its timing line;
// cannot tell any other head.
Verdict SubtitleSignature(const uint8_t* head, size_t size);

class SubtitleParser final : public MediaParser {
 public:
  explicit SubtitleParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
