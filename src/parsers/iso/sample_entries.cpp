/*
 * Looks up a sample entry's format code in one constant table that gives its kind and display
 * name; nothing here changes at run time.
 */
#include "parsers/iso/sample_entries.h"

#include "io/fourcc.h"

namespace tav {
namespace {

constexpr SampleEntryKind kVisual = SampleEntryKind::kVisual;
constexpr SampleEntryKind kSound = SampleEntryKind::kSound;

// Each format appears once, so row order does not affect the result; a second row for the same
// code would never be reached.
constexpr SampleEntryCodec kSampleEntryCodecs[] = {
    {Fourcc("hvc1"), kVisual, u"HEVC"},
    {Fourcc("hev1"), kVisual, u"HEVC"},
    {Fourcc("av01"), kVisual, u"AV1"},
    {Fourcc("vp09"), kVisual, u"VP9"},
    {Fourcc("avc3"), kVisual, u"H.264"},
    // Dolby Vision over HEVC (dvh1, dvhe) and over H.264 (dva1, dvav).
    {Fourcc("dvh1"), kVisual, u"Dolby Vision"},
    {Fourcc("dvhe"), kVisual, u"Dolby Vision"},
    {Fourcc("dva1"), kVisual, u"Dolby Vision"},
    {Fourcc("dvav"), kVisual, u"Dolby Vision"},
    {Fourcc("ac-3"), kSound, u"AC-3"},
    {Fourcc("ec-3"), kSound, u"E-AC-3"},
    {Fourcc("Opus"), kSound, u"Opus"},
    {Fourcc("fLaC"), kSound, u"FLAC"},
    {Fourcc("alac"), kSound, u"ALAC"},
    {Fourcc(".mp3"), kSound, u"MPEG Layer-3"},
};

}  // namespace

// The returned row has static storage: callers may keep the pointer and must not free it.
const SampleEntryCodec* FindSampleEntryCodec(uint32_t format) {
  for (const SampleEntryCodec& row : kSampleEntryCodecs) {
    // The whole code must match, case included: "Opus" is found, "opus" is not.
    if (row.format == format) return &row;
  }
  return nullptr;
}

}  // namespace tav
