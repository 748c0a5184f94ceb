// The stream lists of MPEG transport and program streams: every elementary
// stream of a transport stream's program map, with what its descriptors and
// stream type say, and every stream of a program stream whose PES packets
// the scan's bytes hold (video, MPEG audio and the sub-streams of private
// stream 1).  The streams that the first-stream properties describe get
// their values, so that the list and those properties agree.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "model/property_store.h"
#include "parsers/mpeg/mpeg_stream_state.h"

namespace tav {

// Lists the program map's streams; nothing when no map was read.  The
// first video and audio streams, which the first-stream properties stand
// for, read their own headers from the packets in bytes[0, count) (the
// stride apart) when those properties describe another stream or nothing.
void ListTransportStreams(PropertyStore& store, const MpegStreamState& state,
                          const uint8_t* bytes = nullptr, uint32_t count = 0);

// A stream of a program stream: its PES stream id and, for private stream 1,
// the sub-stream id the payload begins with (0 for other streams).
struct ProgramStreamId {
  uint8_t id = 0;
  uint8_t sub = 0;
};

constexpr uint32_t kMaxProgramStreamIds = 64;

struct ProgramStreamIds {
  uint32_t count = 0;
  ProgramStreamId ids[kMaxProgramStreamIds];
};

// The streams whose PES packets begin in bytes[0, count), in the order they
// are first met, walking pack headers and PES packets by their lengths.
void CollectProgramStreamIds(const uint8_t* bytes, uint32_t count, ProgramStreamIds* out);

// Lists the streams of the program stream whose packets lie in the first
// held_end bytes, which the scan has read; nothing when none is found.
void ListProgramStreams(Reader& reader, PropertyStore& store, const MpegStreamState& state,
                        int64_t held_end);

}  // namespace tav
