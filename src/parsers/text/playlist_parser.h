// Streaming playlists, the manifest alone: HLS (.m3u8: "#EXTM3U"; a media
// playlist's #EXTINF segment durations, a master playlist's
// #EXT-X-STREAM-INF variants) and DASH (.mpd: the MPD element's
// mediaPresentationDuration, its AdaptationSets and Representations).  Read
// from the decoded head of the file (at most 1 MiB); nothing the manifest
// names is ever fetched.  The duration, the number of variants, and the
// largest variant's size, bandwidth and codecs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a head that begins with "#EXTM3U" or an MPD element; cannot tell
// other XML (an XML declaration or a comment before the MPD), nor fewer than
// 8 bytes; rules out any other head.
Verdict PlaylistSignature(const uint8_t* head, size_t size);

class PlaylistParser final : public MediaParser {
 public:
  explicit PlaylistParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
