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

 protected:
  ~MediaInfoFields() = default;
};

// Reads the fields in a fixed order (later steps may overwrite earlier
// results), writes the properties and the record, and returns the format code
// decided: 264 for an MP4-family file with video, whose user data the caller
// then scans, and 4 for one with audio alone.  The record keeps the code from
// before that last adjustment.
int32_t MapMediaInfoFields(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record);

// The leading decimal integer of the text as "%d" reads it (leading blanks
// and a sign allowed, saturated to the 32-bit range); 0 when there is none.
int32_t LeadingInt(const std::u16string& text);
// The leading decimal number of the text with a period as the separator,
// whatever the locale; 0 when there is none or it is not finite.
double LeadingDecimal(const std::u16string& text);

}  // namespace tav
