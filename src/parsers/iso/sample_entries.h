// Sample entry formats of today's ISO base media and QuickTime files that
// both movie parsers know by the same name: HEVC, AV1, VP9, H.264 with
// in-band parameter sets, Dolby Vision; AC-3, E-AC-3, Opus, FLAC, Apple
// Lossless and MP3.
#pragma once

#include <cstdint>

namespace tav {

enum class SampleEntryKind { kVisual, kSound };

struct SampleEntryCodec {
  uint32_t format;  // the four characters, big-endian (Fourcc("hvc1"))
  SampleEntryKind kind;
  const char16_t* name;
};

// The row of the format; null when it is not one of these.
const SampleEntryCodec* FindSampleEntryCodec(uint32_t format);

}  // namespace tav
