// The registry of parsers: one constant row per parser, which the cascade
// reads (detect/cascade.cpp).  A parser joins the library by its row in
// kSlotRows (parser_slots.cpp): how it is made, its signature test, when the
// content pass tries it, whether it is tried once, whether MediaInfo goes
// first, the format codes that name it and its fuzz family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/media_parser.h"

namespace tav {

// The rows, in the order of the content pass: the non-media filter, cheap
// strict signatures, the parsers tried only on their signature, the scanners
// last.  Row i of kSlotRows is slot i.
enum class ParserSlot : uint8_t {
  kFilter,           // non-media filter
  kSubtitle,         // SubRip, WebVTT, SSA/ASS
  kPlaylist,         // HLS, DASH
  kAsf,              // WMA, WMV, ASF, dvr-ms
  kAvi,              // AVI and WAV
  kRealMedia,        // RealMedia and RealAudio
  kMp4,              // MP4, 3GP, 3G2, M4A
  kQuickTime,        // QuickTime movies
  kAiffAu,           // AIFF, AIFC, AU
  kOgg,              // Ogg and OGM
  kFlac,             // FLAC
  kFlv,              // FLV
  kCaf,              // Core Audio Format
  kWavPack,          // WavPack
  kTta,              // True Audio
  kMusepack,         // Musepack SV7 and SV8
  kWave64,           // Sony Wave64
  kDv,               // raw DV (DIF streams)
  kMxf,              // MXF
  kElementaryAudio,  // ADTS/LOAS AAC, AMR, AC-3, E-AC-3, DTS, TrueHD, MLP
  kElementaryVideo,  // H.264 and HEVC Annex B, IVF, AV1 OBUs, YUV4MPEG2
  kMpegStream,       // MPEG program/transport streams, elementary video
  kMatroska,         // Matroska
  kMp3,              // MPEG audio (the last row)
};
constexpr size_t kSlotCount = static_cast<size_t>(ParserSlot::kMp3) + 1;

// Bytes at the start of the source that the signature tests look at, read
// once per open.
constexpr uint32_t kSignatureBytes = 16;

// What a row's make function takes.
struct SlotArgs {
  Reader* reader;
  int32_t format_code;  // the current code: 0 in the content pass
  uint32_t subtype_code;
  const char16_t* path;  // null when opened from a caller's source
  // The row's signature test on the head of the source: a row it rules out
  // is not made.
  Verdict verdict = Verdict::kCannotTell;
};

using MakeParser = std::unique_ptr<MediaParser> (*)(const SlotArgs& args);

// When the content pass tries a row.
enum class ContentPass : uint8_t {
  kUnlessRuledOut,  // in its place, unless its signature rules the head out
  kOnSignature,     // only when its signature accepts the head
};

// When MediaInfo, where it is installed, stands in for the row's own parser.
enum class MediaInfoFirst : uint8_t {
  kNever,
  kAlways,     // under any code, the content pass's 0 included
  kUnderCode,  // only under the row's media_info_code
};

struct SlotRow {
  ParserSlot slot;
  const char* name;  // for people
  MakeParser make;
  SignatureTest signature;  // null: cannot tell on any head
  ContentPass content;
  bool tried_once;  // at most once per open, whichever pass comes first
  bool ends_open;   // its acceptance means "not media": the open gives null
  MediaInfoFirst media_info;
  int32_t media_info_code;
  int32_t codes[5];         // the format codes whose first pass is this row; 0 ends
  const char* fuzz_family;  // its line in fuzz/families.txt; null for none
};

extern const SlotRow kSlotRows[kSlotCount];

inline const SlotRow& RowOf(ParserSlot slot) {
  return kSlotRows[static_cast<size_t>(slot)];
}

// The row's signature test on the first size bytes of a source.
inline Verdict TestSignature(const SlotRow& row, const uint8_t* head, size_t size) {
  return row.signature != nullptr ? row.signature(head, size) : Verdict::kCannotTell;
}

// Whether MediaInfo goes before the row's own parser under this code.
inline bool PrefersMediaInfo(const SlotRow& row, int32_t code) {
  return row.media_info == MediaInfoFirst::kAlways ||
         (row.media_info == MediaInfoFirst::kUnderCode && code == row.media_info_code);
}

// How an open with a format code begins.
enum class FirstPass : uint8_t {
  kRow,             // the row the code names, then the content pass
  kContentPass,     // no row: the content pass at once
  kMediaInfoAlone,  // MediaInfo describes the source, or nothing does
  kNullAtOnce,      // no parser at all: null, nothing read
};

struct Entry {
  FirstPass first;
  ParserSlot slot;  // for kRow
};

Entry EntryFor(int32_t format_code);

// The row's own parser, or null when the verdict in args rules its format
// out (its parser would refuse at once).
std::unique_ptr<MediaParser> MakeOwnParser(ParserSlot slot, const SlotArgs& args);

// A MediaInfo adapter over the reader when it is available, else null.
std::unique_ptr<MediaParser> MakeMediaInfoParser(Reader* reader);

// Describes the source through MediaInfo alone: true and the adapter's record
// when MediaInfo is available and opens the source.
bool DescribeWithMediaInfo(Reader* reader, TAV_InfoRecord* record);

}  // namespace tav
