// The parsers behind each place of the cascade.  A parser joins the library
// by adding its construction to MakeOwnParser, in parser_slots.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/media_parser.h"

namespace tav {

enum class ParserSlot {
  kFilter,      // non-media filter
  kAsf,         // WMA, WMV, ASF, dvr-ms
  kAvi,         // AVI and WAV
  kRealMedia,   // RealMedia and RealAudio
  kMp4,         // MP4, 3GP, 3G2, M4A
  kQuickTime,   // QuickTime movies
  kAiffAu,      // AIFF, AIFC, AU
  kOgg,         // Ogg and OGM
  kMpegStream,  // MPEG program/transport streams, elementary video
  kMatroska,    // Matroska
  kMp3,         // MPEG audio
  kFlv,         // in the content pass only on its signature
  kFlac,        // in the content pass only on its signature
};

// What a slot's constructor may take.
struct SlotArgs {
  Reader* reader;
  int32_t format_code;  // the current code: 0 in the content pass
  uint32_t subtype_code;
  const char16_t* path;  // null when opened from a caller's source
};

// The library's own parser for the slot, or null when none exists or when
// the source's first bytes rule its format out (ASF, RIFF, RealMedia,
// AIFF/AU, Ogg, Matroska: their parsers would refuse them at once).
std::unique_ptr<MediaParser> MakeOwnParser(ParserSlot slot, const SlotArgs& args);

// Whether the content pass tries the slot on a source that begins with
// head[0..size): the chain's slots always, the others only on their own
// signature.
bool ContentPassAdmits(ParserSlot slot, const uint8_t* head, size_t size);

// A MediaInfo adapter over the reader when it is available, else null.
std::unique_ptr<MediaParser> MakeMediaInfoParser(Reader* reader);

// Describes the source through MediaInfo alone: true and the adapter's record
// when MediaInfo is available and opens the source.
bool DescribeWithMediaInfo(Reader* reader, TAV_InfoRecord* record);

}  // namespace tav
