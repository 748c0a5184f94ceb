// The programs of a transport stream as its tables list them: the program
// association table names the program map's PID, the program map lists each
// elementary stream with its stream type.  Also the payload of one PID's
// packets put back together, for the probes that read parameter sets and
// audio frame headers from memory.
//
// Everything here works on bytes already in memory: the packets of the
// first MiB, stride bytes apart (188, 192 with the 4-byte prefix of source
// packets, 204 with 16 parity bytes behind each packet).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tav {

// What a stream type stands for.
enum class StreamKind { kOther, kVideo, kAudio };

// Stream types of a program map.
// The table identifier of a program map section.
constexpr uint8_t kProgramMapTableId = 2;

constexpr uint8_t kStreamTypeMpeg1Video = 0x01;
constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
constexpr uint8_t kStreamTypeMpeg1Audio = 0x03;
constexpr uint8_t kStreamTypeMpeg2Audio = 0x04;
constexpr uint8_t kStreamTypeAdtsAac = 0x0F;
constexpr uint8_t kStreamTypeLatmAac = 0x11;
constexpr uint8_t kStreamTypeH264 = 0x1B;
constexpr uint8_t kStreamTypeHevc = 0x24;

StreamKind StreamTypeKind(uint8_t type);
// Display name of a video stream type; null when the type names none.
const char16_t* VideoStreamTypeName(uint8_t type);
bool IsMpegVideoStreamType(uint8_t type);
bool IsMpegAudioStreamType(uint8_t type);
// Stream types 0x80-0x8F: AC-3 and its relatives.
bool IsAc3StreamType(uint8_t type);

// What an elementary stream's descriptors in the program map say of it.
enum class StreamDescriptor : uint8_t {
  kNone,
  kAc3,       // AC-3 descriptor (0x6A) or registration "AC-3"
  kEac3,      // enhanced AC-3 descriptor (0x7A) or registration "EAC3"
  kDts,       // DTS descriptor (0x7B) or registration "DTS1"-"DTS3"
  kSubtitle,  // DVB subtitling descriptor (0x59)
  kTeletext,  // teletext descriptor (0x56)
};

struct ProgramStream {
  uint8_t type = 0;
  uint16_t pid = 0;
  char language[4] = {};  // of the first ISO 639 language descriptor, "" when none
  StreamDescriptor descriptor = StreamDescriptor::kNone;
};

constexpr uint32_t kMaxProgramStreams = 32;

struct ProgramMap {
  uint32_t count = 0;     // streams held, at most kMaxProgramStreams
  uint32_t declared = 0;  // streams the section lists
  ProgramStream streams[kMaxProgramStreams];

  // The first stream of the kind; null when there is none.
  const ProgramStream* First(StreamKind kind) const;
};

// Reads a program map section that begins with its table identifier (2) in
// section[0..count).  Entries that do not lie wholly inside the section or
// the bytes are not taken.  False when it is no program map section.
bool ParseProgramMapSection(const uint8_t* section, uint32_t count, ProgramMap* map);

// Finds the program association table, then the map of its first program,
// in the packets.  False when no program map was found.
bool ReadProgramMap(const uint8_t* bytes, uint32_t count, int32_t stride, ProgramMap* map);

// The payload of the PID's packets from its first unit start on, joined,
// at most limit bytes.  The PES header is part of it.
std::vector<uint8_t> GatherPayload(const uint8_t* bytes, uint32_t count, int32_t stride,
                                   uint16_t pid, uint32_t limit);
// The same gathering, handing the bytes gathered so far to look after each
// packet's part (complete false) and once more at the end (complete true),
// unless look found what it wanted (true) first: then gathering stops.
// Whether look found it.
bool SearchPayload(const uint8_t* bytes, uint32_t count, int32_t stride, uint16_t pid,
                   uint32_t limit,
                   const std::function<bool(const std::vector<uint8_t>&, bool complete)>& look);

// The presentation time stamps (90 kHz) of the PES headers that begin in
// the PID's packets, in stream order, at most limit of them.
std::vector<int64_t> GatherTimeStamps(const uint8_t* bytes, uint32_t count, int32_t stride,
                                      uint16_t pid, uint32_t limit);

// Frames per second from the steps between presentation time stamps of one
// frame each: 90 kHz over the median step between them in presentation
// order; 0 with fewer than three distinct stamps.
double FrameRateFromTimeStamps(std::vector<int64_t> stamps);

}  // namespace tav
