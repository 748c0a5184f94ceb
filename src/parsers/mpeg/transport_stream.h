// Transport stream recognition by structure and by fixed signatures: the
// packet stride (188, 192, 204 or 208 bytes), the broadcast program tables or
// the recorder marker packet, and two shortcuts that accept a file at once
// (source packets with a known marker byte, a known GUID in the first packet).
//
// Every operation on a reader puts it back where it found it.
#pragma once

#include <cstdint>
#include <memory>

#include "parsers/mpeg/mpeg_stream_state.h"

namespace tav {

// Only this many bytes at the start of a file are searched for a stride.
constexpr uint32_t kStrideWindow = 102400;
// The broadcast signature is looked for in this many bytes at the start.
constexpr uint32_t kSignatureWindow = 1048576;

constexpr uint8_t kTsSync = 0x47;
constexpr uint32_t kTsPacketSize = 188;
constexpr uint32_t kBroadcastTablePid = 0x1FFB;
constexpr uint32_t kNullPid = 0x1FFF;

// The stride at which eleven sync bytes follow one another from bytes[0], or
// 0 when none does.  Needs more than 2080 bytes.
int32_t FindPacketStride(const uint8_t* bytes, uint32_t count);

// The first offset c below count - 2080 from which FindPacketStride finds a
// stride (set in *stride), or -1 (and 0) when there is none.
int64_t FindStrideStart(const uint8_t* bytes, uint32_t count, int32_t* stride);

// A GUID written as its canonical text reads, byte by byte.
using PacketGuid = uint8_t[16];

// Whether the 16 bytes at offset 11 of a packet of at least 188 bytes are the
// GUID.
bool MatchPacketGuid(const uint8_t* bytes, uint32_t count, const PacketGuid& guid);

// Whether the packet bytes carry a broadcast table on PID 0x1FFB (or three
// packets there without a section start), or the recorder marker on the null
// PID; packets are stride bytes apart.
bool HasBroadcastSignature(const uint8_t* bytes, uint32_t count, int32_t stride);

// Looks for a stride in the first 100 KiB; runs once per state, later calls
// fail at once.  On success the state's packet size is set.
bool DetectPacketSize(Reader& reader, MpegStreamState& state);

// The first MiB of the stream (less in a shorter one), for the broadcast
// signature and the program tables: read once, and viewed again in the
// reader, which keeps the head, wherever it is needed.
struct TransportHead {
  uint32_t count = 0;  // bytes of it, 0 when none could be read
};

// Reads the head from the start (the reader's position does not move); its
// bytes in *bytes until the reader's next read or view.  False when nothing
// can be read.
bool LoadTransportHead(Reader& reader, TransportHead* head, const uint8_t** bytes);
// The head's bytes again, as LoadTransportHead gave them: their count
// (head.count unless the source fails now) and *bytes.
uint32_t ViewTransportHead(Reader& reader, const TransportHead& head, const uint8_t** bytes);

// Looks for the broadcast signature in the first MiB with the state's stride.
bool CheckBroadcastSignature(Reader& reader, const MpegStreamState& state);

// 192-byte source packets whose sync byte follows a 4-byte prefix and whose
// byte 33 is 0xEA.  On success marks the file as an MPEG-2 transport stream
// with video and audio.
bool CheckSourcePacketSignature(Reader& reader, PropertyStore& store);

// A first packet carrying one of the known GUIDs; the same marks on success.
bool CheckFirstPacketGuid(Reader& reader, PropertyStore& store);

}  // namespace tav
