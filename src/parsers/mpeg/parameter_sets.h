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
};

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
