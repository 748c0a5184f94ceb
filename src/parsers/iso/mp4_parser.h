// ISO base media files: MP4, 3GP, 3G2 and the M4A audio family.  The file-type
// box gives the variant; sample entries and the elementary stream descriptor
// of MPEG-4 audio give the codecs.
#pragma once

#include <cstdint>

#include "parsers/iso/box_walk.h"

namespace tav {

// The display name of a sample entry's format: a constant text, or the
// code's own characters written into buffer (which holds kCodecTextUnits
// units).
const char16_t* Mp4CodecName(uint32_t format, char16_t* buffer);

// The length of an MPEG-4 descriptor: 1 to 4 bytes of 7 bits each, most
// significant first, a set top bit meaning that another byte follows.
uint32_t ReadDescriptorLength(Reader& reader);

// Accepts a file that begins with a file-type box whose major brand is not
// QuickTime's; cannot tell on any other (the walk finds boxes further in).
Verdict Mp4Signature(const uint8_t* head, size_t size);

class Mp4Parser final : public MovieBoxParser {
 public:
  // format_code and subtype_code are those the file was opened with (0 when
  // the format is not known).
  Mp4Parser(Reader* reader, uint32_t format_code, uint32_t subtype_code);
  int32_t Parse() override;

 private:
  BoxResult OnBox(BoxLevel level, const Box& box) override;
  void OnSampleEntry(const Box& entry) override;
  const char16_t* EntryCodecName(uint32_t format, char16_t* buffer) override;

  BoxResult ReadFileType(const Box& box);
  BoxResult MarkCamera();
  BoxResult CheckMakerTags(const Box& box);
  void ReadVideoEntry(const Box& entry);
  void ReadSoundEntry(const Box& entry);
  void ReadAudioDescriptor();
  int32_t Complete();

  uint32_t format_code_;
  uint32_t subtype_;
  uint32_t brand_ = 0;
  int32_t camera_format_ = 0;  // keeps format code 264 for brand "qt  "
  bool file_type_read_ = false;
};

}  // namespace tav
