// The picture size in the sequence parameter set of H.264 and HEVC video:
// the NAL unit found in Annex B bytes (start codes 00 00 01), its
// emulation-prevention bytes removed, its fields read with an exp-Golomb bit
// reader.
#pragma once

#include <cstdint>
#include <vector>

#include "io/bit_reader.h"

namespace tav {

// The NAL unit's bytes with every 00 00 03 turned into 00 00.
std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* bytes, uint32_t count);

enum class VideoCoding { kH264, kHevc };

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  // Frames per second from the timing of the parameter set's video
  // usability information; 0 when it carries none.
  double frame_rate = 0;
  // profile_idc (H.264) or general_profile_idc (HEVC), and the luma bit
  // depth.
  uint32_t profile = 0;
  uint32_t bit_depth = 8;
  // The constraint flags after an H.264 profile_idc (constraint_set0 in the
  // top bit), which name the constrained and intra profiles.
  uint32_t constraints = 0;
  // chroma_format_idc: 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4.
  uint32_t chroma_format = 1;
  // H.264: frames only (no field or frame/field pictures).
  bool progressive = true;
  // The colour description of the usability information's video signal type:
  // colour primaries, transfer characteristics, matrix coefficients (ISO/IEC
  // 23091-2 code points) and the full-range flag; has_colour false when it
  // carries none.
  bool has_colour = false;
  bool full_range = false;
  uint32_t primaries = 2;
  uint32_t transfer = 2;
  uint32_t matrix = 2;
};

// The profile name of an H.264 profile_idc and constraint flags, or of an
// HEVC general_profile_idc; null for a profile without a common name.
const char* AvcProfileName(uint32_t profile, uint32_t constraints);
const char* HevcProfileName(uint32_t profile);
// "4:2:0" and the like for a chroma_format_idc; null beyond 3.
const char* ChromaFormatName(uint32_t chroma_format);

// The size and the VUI frame rate in a sequence parameter set
// (the NAL unit from its header on);
// false when it cannot be read or gives no size.
bool ReadSequenceParameterSet(VideoCoding coding, const uint8_t* nal, uint32_t count,
                              PictureSize* size);

// The size in the first readable sequence parameter set of the Annex B bytes.
bool FindSequenceParameterSet(VideoCoding coding, const uint8_t* bytes, uint32_t count,
                              PictureSize* size);

// The same search over bytes that grow while it runs (a payload gathered
// packet by packet): each call goes on where the last one stopped, and a
// unit whose end is not yet in the bytes waits for more unless they are
// complete.  The first call that finds a set gives what one search over
// the complete bytes would.
class SequenceParameterSetSearch {
 public:
  explicit SequenceParameterSetSearch(VideoCoding coding) : coding_(coding) {}
  bool Continue(const uint8_t* bytes, uint32_t count, bool complete, PictureSize* size);

 private:
  VideoCoding coding_;
  uint32_t next_ = 0;      // the next place a start code may begin
  uint32_t unit_ = 0;      // the start of a unit whose end is looked for; 0: none
  uint32_t unit_end_ = 0;  // how far its end has been looked for
};

}  // namespace tav
