// RealMedia files (".RMF" chunk files) and the older RealAudio files that
// begin with ".ra" and the byte 0xFD: duration, title and author, and the
// stream headers of RealAudio and RealVideo streams.  Packets are never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"
#include "model/stream_list.h"

namespace tav {

// ".RMF" or the RealAudio signature in the first four bytes; cannot tell on
// fewer.
Verdict RealMediaSignature(const uint8_t* head, size_t size);

class RealMediaParser final : public MediaParser {
 public:
  explicit RealMediaParser(Reader* reader);
  int32_t Parse() override;

  // Describes the RealAudio header (".ra" + 0xFD) found in count bytes held
  // in memory: the audio format record (property 10) and the codec name
  // (property 13).  Fails, setting nothing, when fewer than 48 bytes follow
  // the signature.  codec, when given, gets the codec id (0 when the header
  // has none).
  bool ReadRealAudioHeader(const uint8_t* bytes, uint32_t count, uint32_t* codec = nullptr);

 private:
  bool ReadRealAudioFile();
  int32_t ReadContentDescription();
  int32_t ReadMediaProperties();
  void DescribeRealVideo(const uint8_t* data, uint32_t size, uint32_t bit_rate, uint32_t duration);
  // The stream list's entry of one MDPR.
  void ListCommon(ListEntry& s, uint32_t stream_number, uint32_t bit_rate, uint32_t duration);
  void ListRealAudio(ListEntry& s, uint32_t codec);
  void ListRealVideo(ListEntry& s, const uint8_t* header);
  int32_t Finish();

  int32_t has_video_ = 0;
  int32_t has_audio_ = 0;
  int32_t multirate_video_ = 0;
  int32_t multirate_audio_ = 0;
};

// The audio format tag of a RealAudio codec id (four characters, compared
// without regard to the case of ASCII letters); 0 when the id is unknown.
uint16_t RealAudioCodecTag(const uint8_t id[4]);

}  // namespace tav
