// MPEG audio files (MP1, MP2, MP3): ID3v2 tags at the start, an ID3v1 tag in
// the last 128 bytes, and the stream described from the first pair of
// matching frame headers, with a Xing or VBRI header for variable bit rates.
//
// A frame header is four bytes that other content holds by chance (PCM
// samples, compressed audio of other formats, container data).  Outside a
// file named as MPEG audio (any format code other than MPEG audio: the
// content pass, a caller's source with another hint), the stream must also
// show evidence of being one: an ID3v2 tag, a Xing, Info or VBRI header
// followed by a frame, or three frames in a row of one version, layer and
// sample rate, each where the previous frame's length puts it (fewer when
// the data ends there).
#pragma once

#include <cstdint>

#include "model/media_parser.h"
#include "tav/tav.h"

namespace tav {

// Accepts a file that begins with an ID3v2 tag or an MPEG audio frame
// header; cannot tell on any other (the scan finds frames further in).
Verdict Mp3Signature(const uint8_t* head, size_t size);

class Mp3Parser final : public MediaParser {
 public:
  // format_code: the code the cascade tries the parser under; any other
  // than MPEG audio asks for evidence.
  explicit Mp3Parser(Reader* reader, int32_t format_code = TAV_FORMAT_MPEG_AUDIO);
  int32_t Parse() override;

  // Finds two frame starts in a row with identical headers in buffer[0..count).
  // The first frame start found advances the audio start; on success the
  // frame header holds the matching header.
  bool FindHeaderPair(const uint8_t* buffer, uint32_t count);
  uint32_t frame_header() const { return frame_header_; }
  uint64_t audio_start() const { return audio_start_; }

 private:
  bool SkipId3v2Tags();
  void ReadId3v1Tag();
  void SetTagText(int32_t id, const char* field, size_t size);
  bool DescribeAudio();
  void ReadVbrHeader(uint32_t h);
  void ReadEncoderDelay(int64_t tag_at, uint32_t sample_rate);
  void ReadEncoderHeader(int64_t tag_at, uint32_t sample_rate);

  uint32_t frame_header_ = 0;
  uint64_t audio_start_ = 0;
  uint64_t tags_end_ = 0;  // the first byte after the ID3v2 tags
  bool has_id3v1_ = false;
  bool has_id3v2_ = false;
  bool needs_evidence_;
};

}  // namespace tav
