// The stream list of every description: what a parser listed, completed with
// codec identifiers, and for a parser that lists no streams one video and one
// audio stream made from the first-stream properties.
#pragma once

#include "model/property_store.h"

namespace tav {

// Run once on an accepted parser's store.  A store without a video, audio
// or subtitle stream in its list gets a video and an audio stream in front
// (as the has-video and has-audio properties say), and a subtitle file one
// subtitle stream; the first video and the first audio stream get what their
// parser did not set from properties 3 to 18, 100 and the audio format
// record; a listed stream without a codec identifier gets the one its codec
// name gives; file_size (0: unknown) becomes the file-size property.
void CompleteStreamList(PropertyStore& store, uint64_t file_size);

}  // namespace tav
