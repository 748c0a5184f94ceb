/*
 * Maps MPEG-4 code bytes to display names held in constant tables. Visual profile bytes and most
 * audio object type indications are found by a linear search that gives null for an unlisted code,
 * while the audio object type from a configuration indexes an array directly. The names are string
 * literals, so callers own nothing and the pointers stay valid for the whole run.
 */
#include "parsers/iso/mpeg4_profiles.h"

#include <cstddef>

namespace tav {
namespace {

// One code and its text, used by both searched tables. Rows may stand in any order, but of two
// rows with the same code only the first would be found.
struct ProfileRow {
  uint8_t code;
  const char16_t* name;
};

// Visual profile and level indications (the byte after 00 00 01 B0).  The
// texts, double blanks and spellings included, are the display texts.
constexpr ProfileRow kVisualProfiles[] = {
    {0x01, u"MPEG-4 Simple @ L1"},
    {0x02, u"MPEG-4 Simple @ L2"},
    {0x03, u"MPEG-4 Simple @ L3"},
    {0x08, u"MPEG-4 Simple @ L0"},
    {0x11, u"MPEG-4 Simple Scalable @ L1"},
    {0x12, u"MPEG-4 Simple Scalable @ L2"},
    {0x21, u"MPEG-4 Core @ L1"},
    {0x22, u"MPEG-4 Core @ L2"},
    {0x32, u"MPEG-4 Main @ L2"},
    {0x33, u"MPEG-4 Main @ L3"},
    {0x34, u"MPEG-4 Main @ L4"},
    {0x42, u"MPEG-4 N-bit @ L2"},
    {0x51, u"MPEG-4  Scalable Texture @ L1"},
    {0x61, u"MPEG-4 Simple Face Anim @ L1"},
    {0x62, u"MPEG-4  Simple Face Anim @ L2"},
    {0x63, u"MPEG-4  Simple FBA @ L1"},
    {0x64, u"MPEG-4 Simple FBA @ L2"},
    {0x71, u"MPEG-4 Basic Anim Text @ L1"},
    {0x72, u"MPEG-4 Basic Anim Text @ L2"},
    {0x81, u"MPEG-4 Hybrid @ L1"},
    {0x82, u"MPEG-4 Hybrid @ L2"},
    {0x91, u"MPEG-4 Adv RT Simple @ L1"},
    {0x92, u"MPEG-4 Adv RT Simple @ L2"},
    {0x93, u"MPEG-4 Adv RT Simple @ L3"},
    {0x94, u"MPEG-4 Adv RT Simple @ L4"},
    {0xA1, u"MPEG-4 Core Scalable @ L1"},
    {0xA2, u"MPEG-4 Core Scalable @ L2"},
    {0xA3, u"MPEG-4 Core Scalable @ L3"},
    {0xB1, u"MPEG-4 Adv Coding Efficieny @ L1"},
    {0xB2, u"MPEG-4 Adv Coding Efficieny @ L2"},
    {0xB3, u"MPEG-4 Adv Coding Efficieny @ L3"},
    {0xB4, u"MPEG-4 Adv Coding Efficieny @ L4"},
    {0xC1, u"MPEG-4 Adv Core Profile @ L1"},
    {0xC2, u"MPEG-4 Adv Core Profile @ L2"},
    {0xD1, u"MPEG-4 Adv Scalable Texture @ L1"},
    {0xD2, u"MPEG-4 Adv Scalable Texture @ L2"},
    {0xD3, u"MPEG-4 Adv Scalable Texture @ L3"},
    {0xE1, u"MPEG-4 Simple Studio @ L1"},
    {0xE2, u"MPEG-4 Simple Studio @ L2"},
    {0xE3, u"MPEG-4 Simple Studio @ L3"},
    {0xE4, u"MPEG-4 Simple Studio @ L4"},
    {0xE5, u"MPEG-4 Core Studio @ L1"},
    {0xE6, u"MPEG-4 Core Studio @ L2"},
    {0xE7, u"MPEG-4 Core Studio @ L3"},
    {0xE8, u"MPEG-4 Core Studio @ L4"},
    {0xF0, u"MPEG-4 Adv Simple@L0"},
    {0xF1, u"MPEG-4 Adv Simple@L1"},
    {0xF2, u"MPEG-4 Adv Simple@L2"},
    {0xF3, u"MPEG-4 Adv Simple@L3"},
    {0xF4, u"MPEG-4 Adv Simple@L4"},
    {0xF5, u"MPEG-4 Adv Simple@L5"},
    {0xF7, u"MPEG-4 Adv Simple@L3b"},
    {0xF8, u"MPEG-4 FGS @ L0"},
    {0xF9, u"MPEG-4 FGS @ L1"},
    {0xFA, u"MPEG-4 FGS @ L2"},
    {0xFB, u"MPEG-4 FGS @ L3"},
    {0xFC, u"MPEG-4 FGS @ L4"},
    {0xFD, u"MPEG-4 FGS @ L5"},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof(kVisualProfiles) / sizeof(kVisualProfiles[0]) == 58, "58 visual profiles");

// Audio object types (the top 5 bits of an AudioSpecificConfig), indexed by
// the type; the escape value 31 is not followed.
constexpr const char16_t* kUnknownAudioObject = u"MPEG-4 Unknown Profile";
// A 5-bit index runs from 0 to 31, so 32 entries cover every value without a range check. Position
// is the key: an entry moved or left out shifts the names after it, and a short list would end in
// null pointers. Unnamed types hold the placeholder text, so a lookup here never gives null.
constexpr const char16_t* kAudioObjectTypes[32] = {
    kUnknownAudioObject,              // 0
    u"MPEG-4 AAC main",               // 1
    u"MPEG-4 AAC LC",                 // 2
    u"MPEG-4 AAC SSR",                // 3
    u"MPEG-4 AAC LTP",                // 4
    u"MPEG-4 AAC HE",                 // 5
    u"MPEG-4 AAC Scalable",           // 6
    u"MPEG-4 TwinVQ",                 // 7
    u"MPEG-4 CELP",                   // 8
    u"MPEG-4 HVXC",                   // 9
    kUnknownAudioObject,              // 10
    kUnknownAudioObject,              // 11
    u"MPEG-4 TTSI",                   // 12
    u"MPEG-4 Main Synthetic",         // 13
    u"MPEG-4 Wavetable Syn",          // 14
    u"MPEG-4 General MIDI",           // 15
    u"MPEG-4 Algo Syn and Audio FX",  // 16
    u"MPEG-4 ER AAC LC",              // 17
    kUnknownAudioObject,              // 18
    u"MPEG-4 ER AAC LTP",             // 19
    u"MPEG-4 ER AAC Scalable",        // 20
    u"MPEG-4 ER TwinVQ",              // 21
    u"MPEG-4 ER BSAC",                // 22
    u"MPEG-4 ER ACC LD",              // 23 (sic)
    u"MPEG-4 ER CELP",                // 24
    u"MPEG-4 ER HVXC",                // 25
    u"MPEG-4 ER HILN",                // 26
    u"MPEG-4 ER Parametric",          // 27
    kUnknownAudioObject,              // 28
    kUnknownAudioObject,              // 29
    kUnknownAudioObject,              // 30
    kUnknownAudioObject,              // 31
};

// Object type indications of a decoder configuration other than 0 and 0x40.
constexpr ProfileRow kObjectTypeIndications[] = {
    {0x66, u"MPEG-2 AAC Main"},
    {0x67, u"MPEG-2 AAC LC"},
    {0x68, u"MPEG-2 AAC SSR"},
    {0x69, u"MPEG-2 Audio (13818-3)"},
    {0x6B, u"MPEG-1 Audio (11172-3)"},
    {0xE0, u"PCM16 (little endian)"},
    {0xE1, u"Vorbis"},
    {0xE3, u"G.711 aLaw"},
    {0xE4, u"G.711 uLaw"},
    {0xE5, u"G.723.1"},
    {0xE6, u"PCM16 (big endian)"},
};

// Mp4Parser starts its object type at 0, so this value also arrives when decoder-specific data
// comes before any decoder configuration.
constexpr uint8_t kObjectTypeUnset = 0x00;  // no decoder configuration was read
// Mp4Parser has its own constant of this value and skips its nameless-configuration fallback for
// it; the two must agree, or the "no GAConfig" text would replace the sample entry's name there.
constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;

// N is deduced from the array passed in, so the search bound follows each table's size.
template <size_t N>
const char16_t* FindRow(const ProfileRow (&rows)[N], uint8_t code) {
  for (const ProfileRow& row : rows)
    if (row.code == code) return row.name;
  // Null lets the caller keep a name it already has, as Mp4Parser does with the sample entry's
  // codec name.
  return nullptr;
}

}  // namespace

const char16_t* Mpeg4VisualProfileName(uint8_t profile_and_level) {
  // Only exact bytes match, with no fall back to a neighbouring level: 0xF5 and 0xF7 have names,
  // but 0xF6 gives null.
  return FindRow(kVisualProfiles, profile_and_level);
}

const char16_t* Mpeg4AudioProfileName(uint8_t object_type, const uint8_t* config, uint32_t length) {
  // Decided before the configuration is looked at, so config may be null here and its bytes make
  // no difference.
  if (object_type == kObjectTypeUnset) return u"AAC from .mov";
  if (object_type == kObjectTypeMpeg4Audio) {
    // An AudioSpecificConfig needs at least 13 bits for object type, rate index and channels, so a
    // single byte counts as no configuration, although only the first byte is used below. This
    // test also keeps a null config from being read.
    if (config == nullptr || length < 2) return u"MPEG-4 (no GAConfig)";
    // The top five bits are the type: 0x12 >> 3 is 2, "MPEG-4 AAC LC", and 0xF8 >> 3 is 31, the
    // placeholder.
    return kAudioObjectTypes[config[0] >> 3];
  }
  // The configuration plays no part for these types, which is why Mp4Parser can pass null and 0:
  // 0x6B alone gives "MPEG-1 Audio (11172-3)".
  return FindRow(kObjectTypeIndications, object_type);
}

}  // namespace tav
