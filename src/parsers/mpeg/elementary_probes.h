// Probes that read just enough of an elementary stream to describe it: the
// MPEG video sequence header with the first time stamp and GOP time code, the
// MPEG audio frame header, the AC-3 sync frame, the DVD linear PCM header and
// the DTS sub-stream; and the backward scan of the file's end for the last
// time stamp and GOP time code.
//
// Each probe reads through the context's reader, stops at the state's scan
// limit, and leaves the reader wherever its reads ended.
#pragma once

#include <cstdint>

#include "parsers/mpeg/mpeg_stream_state.h"

namespace tav {

// The 33-bit PTS/DTS coding of a PES header (five bytes, marker bits
// ignored), in 90 kHz units.
int64_t DecodeTimeStamp(const uint8_t b[5]);

// Milliseconds of a GOP time code (the 32 bits after 00 00 01 B8).  The
// picture count contributes nothing when the frame rate code names no rate.
uint32_t GopTimeCodeMs(uint32_t bits, int32_t frame_rate_code);

// Frame rate of a sequence header's frame rate code; 0 for codes without one.
double MpegFrameRate(int32_t frame_rate_code);

// Results of ProbeVideoSequence.
constexpr int32_t kVideoNotFound = 0;     // no sequence header (or no usable GOP)
constexpr int32_t kVideoDescribed = 1;    // sequence header read
constexpr int32_t kVideoNoTimeStamp = 2;  // PES header without a time stamp

// Reads the video PES header (when with_pes_header and the stream is MPEG-2),
// then finds and reads the sequence header and the GOP header.  limit bounds
// the search from the starting position (0: only the scan limit bounds it).
int32_t ProbeVideoSequence(MpegScanContext& ctx, uint32_t limit, bool with_pes_header,
                           bool with_extension_check);

// Reads only the PES header of a video stream that the program map names
// as other than MPEG video, for its time stamp: kVideoDescribed when it had
// one.
int32_t ProbeVideoPesHeader(MpegScanContext& ctx);

// Searches the last windows of the file backwards for the last time stamp of
// the target PES and the last GOP time code.
bool ScanEndTimeStamps(MpegScanContext& ctx, uint32_t target_start_code);

// An audio PES whose data begins with an ADTS header carries AAC, whatever
// MPEG audio frame header its frames may seem to hold: described as AAC.
// The reader stands after the PES length; on failure it is put back.
bool ProbeAdts(MpegScanContext& ctx);

// Finds an MPEG audio frame header in the PES payload and describes it.
bool ProbeMpegAudio(MpegScanContext& ctx);

// Kinds of private stream payload.
constexpr int32_t kPrivateUnknown = -1;
constexpr int32_t kPrivateSubpicture = 0;
constexpr int32_t kPrivateAc3 = 1;
constexpr int32_t kPrivateDts = 2;
constexpr int32_t kPrivateSdds = 3;
constexpr int32_t kPrivateLpcm = 4;

// Reads the PES header of a private stream and classifies its sub-stream.
int32_t ClassifyPrivateStream(MpegScanContext& ctx, uint32_t start_code);

bool ProbeAc3(MpegScanContext& ctx);
// AC-3 named by a program map: a 2-channel 48 kHz record.
void SetProgramMapAc3(PropertyStore& store);
// The first MPEG audio frame header, or the first ADTS header of AAC, in the
// payload bytes of an audio PID (a PES header at their start is passed
// over); false when none is found.
bool DescribeMpegAudioPayload(PropertyStore& store, const uint8_t* bytes, uint32_t count);
bool DescribeAdtsPayload(PropertyStore& store, const uint8_t* bytes, uint32_t count);
// The first AC-3 or E-AC-3 sync frame in the payload bytes of an audio PID
// that a program map names as AC-3 (a PES header at their start is passed
// over): sample rate, channels (the low-frequency channel counted) and bit
// rate, named "DOLBY_AC3"; false when none is found.
// The frame's speaker mask and channels also go to *channel_mask and
// *channels when given.
bool DescribeAc3Payload(PropertyStore& store, const uint8_t* bytes, uint32_t count,
                        uint32_t* channel_mask = nullptr, uint16_t* channels = nullptr);
// The speaker mask of an AC-3 or E-AC-3 sync frame at frame (from its sync
// word 0B 77, at least 8 bytes): the coding mode's speakers and the
// low-frequency channel when it is on.
uint32_t Ac3ChannelMask(const uint8_t* frame);
bool ProbeLpcm(MpegScanContext& ctx);
bool ProbeDts(MpegScanContext& ctx);

}  // namespace tav
