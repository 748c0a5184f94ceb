// QuickTime movies: the movie box with its tracks, handlers and sample
// descriptions, compressed movie boxes ("cmov") and the user-data marks of
// certain camera encoders.
#pragma once

#include <cstdint>

#include "parsers/iso/box_walk.h"

namespace tav {

// The display name of a QuickTime sample description's data format: a
// constant text, or the code's own characters written into buffer (which
// holds kCodecTextUnits units).
const char16_t* QtCodecName(uint32_t format, char16_t* buffer);

// Accepts a file that begins with a file-type box of QuickTime's major brand;
// cannot tell on any other.
Verdict QuickTimeSignature(const uint8_t* head, size_t size);

class QuickTimeParser final : public MovieBoxParser {
 public:
  explicit QuickTimeParser(Reader* reader);
  int32_t Parse() override;

  // Compressed movie boxes nest at most this deep; a deeper one is refused.
  static constexpr uint32_t kMaxCompressedDepth = 4;
  // An inflated movie box never takes more memory than this.
  static constexpr uint64_t kMaxInflatedBytes = 64u << 20;

 private:
  BoxResult OnBox(BoxLevel level, const Box& box) override;
  void OnSampleEntry(const Box& entry) override;
  const char16_t* EntryCodecName(uint32_t format, char16_t* buffer) override;

  BoxResult ExpandCompressedMovie(const Box& box);
  BoxResult ReadHandler(const Box& box);
  BoxResult MarkCamera(int32_t marker_property);
  void ReadVideoEntry(const Box& entry);
  void ReadSoundEntry(const Box& entry);
  int32_t Complete();

  int32_t camera_ = 0;         // stops video handler names from being stored
  int32_t panorama_ = 0;       // stops sample descriptions from setting the video size
  int32_t camera_format_ = 0;  // keeps format code 264
  uint32_t compressed_depth_ = 0;
};

}  // namespace tav
