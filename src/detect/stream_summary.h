// The stream list of every description: what a parser listed, completed with
// codec identifiers, and for a parser that lists no streams one video and one
// audio stream made from the first-stream properties.
#pragma once

#include "model/property_store.h"

namespace tav {

// Run once on an accepted parser's store.  A listed stream without a codec
// identifier gets the one its codec name gives; a store without a stream list
// gets one from properties 3 to 18 and the audio format record (and, for a
// subtitle file, one subtitle stream); file_size (0: unknown) becomes the
// file-size property.
void CompleteStreamList(PropertyStore& store, uint64_t file_size);

}  // namespace tav
