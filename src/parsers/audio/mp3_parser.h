// MPEG audio files (MP1, MP2, MP3): ID3v2 tags at the start, an ID3v1 tag in
// the last 128 bytes, and the stream described from the first pair of
// matching frame headers, with a Xing or VBRI header for variable bit rates.
#pragma once

#include <cstdint>

#include "model/media_parser.h"

namespace tav {

class Mp3Parser final : public MediaParser {
 public:
  explicit Mp3Parser(Reader* reader);
  int32_t Parse() override;

  // Finds two frame starts in a row with identical headers in buffer[0..count).
  // The first frame start found advances the audio start; on success the
  // frame header holds the matching header.
  bool FindHeaderPair(const uint8_t* buffer, uint32_t count);
  // Checks that frame starts keep following from offset frame_length on (at
  // most 32 are examined); fails at the first stretch without one, unless
  // that stretch is short enough to be the rest of the last frame (and an
  // ID3v1 tag) at the end of the buffer.
  static bool CheckFrameRun(const uint8_t* buffer, uint32_t count, uint32_t frame_length);

  uint32_t frame_header() const { return frame_header_; }
  uint64_t audio_start() const { return audio_start_; }

 private:
  bool SkipId3v2Tags();
  void ReadId3v1Tag();
  bool DescribeAudio();
  void ReadVbrHeader(uint32_t h);

  uint32_t frame_header_ = 0;
  uint64_t audio_start_ = 0;
  uint64_t tags_end_ = 0;  // the first byte after the ID3v2 tags
  bool has_id3v1_ = false;
};

}  // namespace tav
