// Turns MediaInfo's text fields into this library's vocabulary: a format code
// numbered as the extension classification numbers them, a subtype code, the
// usual properties and the fields of the InfoRecord.  MediaInfo's own format
// names are matched by substring, and recordings of some camera makers are
// recognised by their encoder texts.
#pragma once

#include <cstdint>
#include <string>

#include "external/media_info_binding.h"
#include "model/property_store.h"
#include "tav/tav.h"

namespace tav {

// One field query: the text of the named field of the first stream of the
// kind, empty when MediaInfo has no such field.
class MediaInfoFields {
 public:
  virtual std::u16string Get(MediaInfoStream kind, const char16_t* name) = 0;
  // The same of the stream of the kind with that number (0 the first).
  virtual std::u16string GetAt(MediaInfoStream kind, size_t number, const char16_t* name) {
    return number == 0 ? Get(kind, name) : std::u16string();
  }

 protected:
  ~MediaInfoFields() = default;
};

// Reads the fields in a fixed order (later steps may overwrite earlier
// results), writes the properties and the record, and returns the format code
// decided: 264 for an MP4-family file with video, whose user data the caller
// then scans, and 4 for one with audio alone.  The record keeps the code from
// before that last adjustment.
int32_t MapMediaInfoFields(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record);

// Lists every video, audio, text and image stream MediaInfo reports, in that
// order (covers as attachments): codec, profile, track id, language, title,
// flags, duration, bit rate, delay, sizes, aspects, frame rate and its mode,
// scan, bit depth, chroma, rotation, colour, mastering display and light
// levels, rate, channels and layout, subtitle format.  At most 64 streams of
// each kind are asked for; the count keeps MediaInfo's number.
void MapMediaInfoStreams(MediaInfoFields& fields, PropertyStore& store);

// The leading decimal integer of the text as "%d" reads it (leading blanks
// and a sign allowed, saturated to the 32-bit range); 0 when there is none.
int32_t LeadingInt(const std::u16string& text);
// The leading decimal number of the text with a period as the separator,
// whatever the locale; 0 when there is none or it is not finite.
double LeadingDecimal(const std::u16string& text);

}  // namespace tav
