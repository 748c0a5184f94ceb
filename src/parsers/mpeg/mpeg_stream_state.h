// What the MPEG stream scan knows while it runs: the fields that the scan
// loop, the elementary stream probes, the transport stream recognitions and
// the external analyser binding share.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "model/property_store.h"
#include "parsers/mpeg/parameter_sets.h"
#include "parsers/mpeg/program_map.h"

namespace tav {

// Subtype codes of the MPEG stream family.
constexpr int32_t kMpegSubtypeNone = 0;
constexpr int32_t kMpegSubtypeMpeg1 = 100;      // MPEG-1 stream or elementary MPEG-1 video
constexpr int32_t kMpegSubtypeMpeg2 = 101;      // MPEG-2 program/transport stream or video
constexpr int32_t kMpegSubtypeBroadcast = 103;  // transport stream with broadcast tables

// Forward scans stop at this position (or at the end of a shorter file).
constexpr uint32_t kMpegScanLimit = 1048576;

// Found flags.
constexpr uint32_t kVideoFound = 1;
constexpr uint32_t kAudioFound = 2;

// Start codes 00 00 01 id as read little-endian from the stream.
constexpr uint32_t StartCode(uint8_t id) {
  return 0x010000u | (uint32_t{id} << 24);
}
constexpr uint32_t kPackStart = StartCode(0xBA);
constexpr uint32_t kEndCode = StartCode(0xB9);
constexpr uint32_t kSequenceHeader = StartCode(0xB3);
constexpr uint32_t kSequenceExtension = StartCode(0xB5);
constexpr uint32_t kGroupOfPictures = StartCode(0xB8);
constexpr uint32_t kPrivateStream1 = StartCode(0xBD);
constexpr uint32_t kPrivateStream2 = StartCode(0xBF);

// Whether the four bytes (read little-endian) are 00 00 01 followed by any id.
constexpr bool IsStartCode(uint32_t w) {
  return (w & 0xFFFFFFu) == 0x010000u;
}
constexpr uint8_t StartCodeId(uint32_t w) {
  return static_cast<uint8_t>(w >> 24);
}

constexpr int32_t kStreamIdSource = 0x10000;

struct MpegStreamState {
  int32_t subtype = kMpegSubtypeNone;
  uint32_t found = 0;  // kVideoFound | kAudioFound
  uint32_t scan_limit = kMpegScanLimit;
  uint32_t first_time_code = 0;        // GOP time code at the start, ms
  uint32_t last_time_code = 0;         // GOP time code near the end, ms
  int64_t first_time_stamp = 0;        // first video presentation time stamp, 90 kHz
  bool first_time_stamp_seen = false;  // later video PES headers leave it alone
  int64_t last_time_stamp = 0;         // last presentation time stamp near the end, 90 kHz
  int32_t frame_rate_code = 0;         // of the video sequence header
  uint32_t target_start_code = 0;      // the PES whose time stamps the end scan looks for
  bool elementary_video = false;       // the data began with a sequence header
  bool transport_mode = false;         // a transport packet has been walked
  bool packet_size_tried = false;      // packet stride detection has run
  int32_t packet_size = -1;            // transport packet stride, -1 until found
  // The streams that the program map lists, read from the packets before the
  // scan (any stride) or by the walk of 188-byte packets.
  ProgramMap program_map;
  bool program_map_found = false;
  // The streams the first-stream properties describe, for the stream list:
  // the PID of a transport packet, or kStreamIdSource with the PES stream id
  // (and the sub-stream id of private stream 1 in bits 8-15) when the PES
  // packet was met outside a packet walk; -1 when none.
  int32_t video_source = -1;
  int32_t audio_source = -1;
  uint16_t current_pid = 0;  // of the transport packet being walked
  // The audio record was read from a frame header (not a stand-in of the
  // program map), and that header's channels with the low-frequency channel
  // counted and its speaker mask (0 unknown).
  bool audio_decoded = false;
  uint16_t audio_channels = 0;
  uint32_t audio_channel_mask = 0;
  // The video PID's sequence parameter set.
  PictureSize video_sps;
  bool video_sps_found = false;
  int64_t scan_end = 0;        // where the forward scan stopped
  int32_t analyser_value = 7;  // the external analyser's answer to query 16
  // Four-byte groups at positions [clear_from, clear_to) are known not to be
  // a sequence header start code: a failed search compared them.  In a
  // transport stream every video PES start begins a new search, often over
  // the same bytes; later searches pass over these at once.
  int64_t clear_from = 0;
  int64_t clear_to = 0;

  bool video_found() const { return (found & kVideoFound) != 0; }
  bool audio_found() const { return (found & kAudioFound) != 0; }
  bool both_found() const { return found == (kVideoFound | kAudioFound); }
  // Stream types of the program map's first video and audio streams; 0 when
  // no map was read.
  uint8_t video_stream_type() const { return StreamTypeOf(StreamKind::kVideo); }
  uint8_t audio_stream_type() const { return StreamTypeOf(StreamKind::kAudio); }
  uint8_t StreamTypeOf(StreamKind kind) const {
    const ProgramStream* e = program_map_found ? program_map.First(kind) : nullptr;
    return e != nullptr ? e->type : 0;
  }
  bool is_mpeg2() const { return subtype == kMpegSubtypeMpeg2 || subtype == kMpegSubtypeBroadcast; }
};

// The reader, store and state that the probes work on.
struct MpegScanContext {
  Reader& reader;
  PropertyStore& store;
  MpegStreamState& state;
};

}  // namespace tav
