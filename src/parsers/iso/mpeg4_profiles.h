// Display names of MPEG-4 profiles: the visual profile-and-level byte that
// follows a visual-object-sequence start code, and the audio profile given by
// an elementary stream descriptor.
#pragma once

#include <cstdint>

namespace tav {

// The name of a visual profile-and-level indication, or null when the byte
// has none.
const char16_t* Mpeg4VisualProfileName(uint8_t profile_and_level);

// The audio profile name for a decoder configuration: object type indication
// 0 names AAC carried as in QuickTime, 0x40 names the audio object type from
// the first byte of the audio configuration (config, length bytes), and the
// MPEG-2/other object types name themselves.  Null when the object type has
// no name (the sample entry's name stands).
const char16_t* Mpeg4AudioProfileName(uint8_t object_type, const uint8_t* config, uint32_t length);

}  // namespace tav
