#include "parsers/mpeg/program_map.h"

#include <algorithm>
#include <cstring>

#include "parsers/mpeg/transport_stream.h"

namespace tav {
namespace {

constexpr uint16_t kAssociationPid = 0;
constexpr uint16_t kFirstStreamPid = 0x10;
constexpr uint8_t kAssociationTableId = 0;
constexpr uint32_t kCrcBytes = 4;

struct StreamTypeEntry {
  uint8_t type;
  StreamKind kind;
  const char16_t* name;  // video names only
};

constexpr StreamTypeEntry kStreamTypes[] = {
    {kStreamTypeMpeg1Video, StreamKind::kVideo, u"MPEG-1"},
    {kStreamTypeMpeg2Video, StreamKind::kVideo, u"MPEG-2"},
    {kStreamTypeMpeg1Audio, StreamKind::kAudio, nullptr},
    {kStreamTypeMpeg2Audio, StreamKind::kAudio, nullptr},
    {kStreamTypeAdtsAac, StreamKind::kAudio, nullptr},
    {0x10, StreamKind::kVideo, u"MPEG-4"},
    {kStreamTypeLatmAac, StreamKind::kAudio, nullptr},
    {kStreamTypeH264, StreamKind::kVideo, u"H.264"},
    {kStreamTypeHevc, StreamKind::kVideo, u"HEVC"},
    {0xEA, StreamKind::kVideo, u"VC-1"},
};

const StreamTypeEntry* FindStreamType(uint8_t type) {
  for (const StreamTypeEntry& e : kStreamTypes) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

// One transport packet of 188 bytes at p.
struct Packet {
  bool error;
  bool unit_start;
  uint16_t pid;
  const uint8_t* payload;  // null when the packet carries none
  uint32_t payload_size;
};

Packet ReadPacket(const uint8_t* p) {
  Packet k;
  k.error = (p[1] & 0x80) != 0;
  k.unit_start = (p[1] & 0x40) != 0;
  k.pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
  k.payload = nullptr;
  k.payload_size = 0;
  const uint32_t adaptation = (p[3] >> 4) & 3;
  uint32_t offset = 4;
  if (adaptation == 3) offset = 5 + uint32_t{p[4]};
  if ((adaptation & 1) != 0 && offset < kTsPacketSize) {
    k.payload = p + offset;
    k.payload_size = kTsPacketSize - offset;
  }
  return k;
}

// Whether the sync bytes at c and at the next two strides (those inside the
// data) line up.
bool SyncRun(const uint8_t* b, uint32_t n, uint32_t c, uint32_t step) {
  for (uint32_t k = 1; k <= 2; ++k) {
    const uint64_t at = c + uint64_t{k} * step;
    if (at >= n) return true;
    if (b[at] != kTsSync) return false;
  }
  return true;
}

// Calls visit(packet) for each packet: a sync byte with a whole packet after
// it, the next one stride bytes further on.  Out of step, bytes are passed
// over one at a time until a sync byte has two more at the next strides (or
// the data's end), so that a sync-like byte in a prefix or in parity bytes
// does not set the step.  visit returns false to stop.
template <typename Visit>
void ForEachPacket(const uint8_t* b, uint32_t n, int32_t stride, Visit visit) {
  if (b == nullptr || stride < static_cast<int32_t>(kTsPacketSize)) return;
  const uint32_t step = static_cast<uint32_t>(stride);
  bool in_step = false;
  uint32_t c = 0;
  while (c < n && n - c >= kTsPacketSize) {
    if (b[c] != kTsSync) {
      in_step = false;
      ++c;
      continue;
    }
    if (!in_step && !SyncRun(b, n, c, step)) {
      ++c;
      continue;
    }
    in_step = true;
    const Packet k = ReadPacket(b + c);
    if (!k.error && !visit(k)) return;
    c += step;
  }
}

// The section that a unit-start payload begins after its pointer field;
// false when it does not lie inside the payload.
bool SectionOf(const Packet& k, const uint8_t** section, uint32_t* size) {
  if (k.payload == nullptr || k.payload_size < 2) return false;
  const uint32_t pointer = k.payload[0];
  if (1 + pointer >= k.payload_size) return false;
  *section = k.payload + 1 + pointer;
  *size = k.payload_size - 1 - pointer;
  return true;
}

// The 12-bit section length after the table identifier.
uint32_t SectionLength(const uint8_t* s) {
  return (uint32_t{s[1] & 0x0Fu} << 8) | s[2];
}

// The PID of the first program's map in an association section; 0 when
// there is none.
uint16_t FirstProgramMapPid(const uint8_t* s, uint32_t n) {
  if (n < 8 || s[0] != kAssociationTableId) return 0;
  const uint32_t end = std::min(3 + SectionLength(s), n);
  for (uint32_t pos = 8; end >= kCrcBytes && pos + 4 <= end - kCrcBytes; pos += 4) {
    const uint16_t program = static_cast<uint16_t>((s[pos] << 8) | s[pos + 1]);
    const uint16_t pid = static_cast<uint16_t>(((s[pos + 2] & 0x1F) << 8) | s[pos + 3]);
    if (program != 0) return pid;  // program 0 names the network table
  }
  return 0;
}

// Descriptor tags of an elementary stream's information.
constexpr uint8_t kRegistrationTag = 0x05;
constexpr uint8_t kLanguageTag = 0x0A;
constexpr uint8_t kTeletextTag = 0x56;
constexpr uint8_t kSubtitlingTag = 0x59;
constexpr uint8_t kAc3Tag = 0x6A;
constexpr uint8_t kEac3Tag = 0x7A;
constexpr uint8_t kDtsTag = 0x7B;

struct RegistrationRow {
  char format[5];
  StreamDescriptor descriptor;
};
constexpr RegistrationRow kRegistrations[] = {
    {"AC-3", StreamDescriptor::kAc3}, {"EAC3", StreamDescriptor::kEac3},
    {"DTS1", StreamDescriptor::kDts}, {"DTS2", StreamDescriptor::kDts},
    {"DTS3", StreamDescriptor::kDts},
};

bool IsLanguageCode(const uint8_t* p) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

// The descriptors d[0..n) of one elementary stream: the first language and
// the first descriptor that names the coding.
void ReadStreamDescriptors(const uint8_t* d, uint32_t n, ProgramStream* e) {
  for (uint32_t pos = 0; pos + 2 <= n;) {
    const uint8_t tag = d[pos];
    const uint32_t length = d[pos + 1];
    if (pos + 2 + length > n) return;
    const uint8_t* body = d + pos + 2;
    StreamDescriptor found = StreamDescriptor::kNone;
    switch (tag) {
      case kLanguageTag:
        if (length >= 3 && e->language[0] == 0 && IsLanguageCode(body)) {
          for (int i = 0; i < 3; ++i) e->language[i] = static_cast<char>(body[i]);
        }
        break;
      case kRegistrationTag:
        for (const RegistrationRow& row : kRegistrations)
          if (length >= 4 && std::memcmp(body, row.format, 4) == 0) found = row.descriptor;
        break;
      case kAc3Tag:
        found = StreamDescriptor::kAc3;
        break;
      case kEac3Tag:
        found = StreamDescriptor::kEac3;
        break;
      case kDtsTag:
        found = StreamDescriptor::kDts;
        break;
      case kSubtitlingTag:
      case kTeletextTag:
        found = tag == kSubtitlingTag ? StreamDescriptor::kSubtitle : StreamDescriptor::kTeletext;
        // Each entry of the loop carries its language first.
        if (length >= 3 && e->language[0] == 0 && IsLanguageCode(body)) {
          for (int i = 0; i < 3; ++i) e->language[i] = static_cast<char>(body[i]);
        }
        break;
      default:
        break;
    }
    if (found != StreamDescriptor::kNone && e->descriptor == StreamDescriptor::kNone)
      e->descriptor = found;
    pos += 2 + length;
  }
}

}  // namespace

StreamKind StreamTypeKind(uint8_t type) {
  if (IsAc3StreamType(type)) return StreamKind::kAudio;
  const StreamTypeEntry* e = FindStreamType(type);
  return e != nullptr ? e->kind : StreamKind::kOther;
}

const char16_t* VideoStreamTypeName(uint8_t type) {
  const StreamTypeEntry* e = FindStreamType(type);
  return e != nullptr ? e->name : nullptr;
}

bool IsMpegVideoStreamType(uint8_t type) {
  return type == kStreamTypeMpeg1Video || type == kStreamTypeMpeg2Video;
}

bool IsMpegAudioStreamType(uint8_t type) {
  return type == kStreamTypeMpeg1Audio || type == kStreamTypeMpeg2Audio;
}

bool IsAc3StreamType(uint8_t type) {
  return type >= 0x80 && type <= 0x8F;
}

const ProgramStream* ProgramMap::First(StreamKind kind) const {
  for (uint32_t i = 0; i < count; ++i) {
    if (StreamTypeKind(streams[i].type) == kind) return &streams[i];
  }
  return nullptr;
}

bool ParseProgramMapSection(const uint8_t* s, uint32_t n, ProgramMap* map) {
  // Table identifier, section length, program number, version, section
  // numbers, PCR PID, program information length: 12 bytes.
  if (s == nullptr || n < 12 || s[0] != kProgramMapTableId) return false;
  const uint32_t length = SectionLength(s);
  if (length < 13) return false;
  const uint32_t end = std::min(3 + length - kCrcBytes, n);
  const uint32_t info_length = (uint32_t{s[10] & 0x0Fu} << 8) | s[11];
  map->count = 0;
  map->declared = 0;
  for (uint32_t pos = 12 + info_length; pos + 5 <= end;) {
    const uint32_t es_info_length = (uint32_t{s[pos + 3] & 0x0Fu} << 8) | s[pos + 4];
    ++map->declared;
    if (map->count < kMaxProgramStreams) {
      ProgramStream& e = map->streams[map->count++];
      e = ProgramStream();
      e.type = s[pos];
      e.pid = static_cast<uint16_t>(((s[pos + 1] & 0x1F) << 8) | s[pos + 2]);
      if (pos + 5 < end)
        ReadStreamDescriptors(s + pos + 5, std::min<uint32_t>(es_info_length, end - pos - 5), &e);
    }
    pos += 5 + es_info_length;
  }
  return true;
}

bool ReadProgramMap(const uint8_t* b, uint32_t n, int32_t stride, ProgramMap* map) {
  uint16_t map_pid = 0;  // from the association table; 0 until it is seen
  bool found = false;
  ForEachPacket(b, n, stride, [&](const Packet& k) {
    const uint8_t* s = nullptr;
    uint32_t size = 0;
    if (!k.unit_start || !SectionOf(k, &s, &size)) return true;
    if (k.pid == kAssociationPid) {
      if (map_pid == 0) map_pid = FirstProgramMapPid(s, size);
      return true;
    }
    // Without an association table any PID of the stream range may carry
    // the map.
    const bool candidate = map_pid != 0 ? k.pid == map_pid : k.pid >= kFirstStreamPid;
    if (candidate && ParseProgramMapSection(s, size, map)) found = true;
    return !found;
  });
  return found;
}

std::vector<uint8_t> GatherPayload(const uint8_t* b, uint32_t n, int32_t stride, uint16_t pid,
                                   uint32_t limit) {
  std::vector<uint8_t> out;
  bool started = false;
  ForEachPacket(b, n, stride, [&](const Packet& k) {
    if (k.pid != pid || k.payload == nullptr) return true;
    if (!started && !k.unit_start) return true;
    started = true;
    const uint32_t take =
        std::min<uint32_t>(k.payload_size, limit - static_cast<uint32_t>(out.size()));
    out.insert(out.end(), k.payload, k.payload + take);
    return out.size() < limit;
  });
  return out;
}

bool SearchPayload(const uint8_t* b, uint32_t n, int32_t stride, uint16_t pid, uint32_t limit,
                   const std::function<bool(const std::vector<uint8_t>&, bool complete)>& look) {
  std::vector<uint8_t> out;
  bool started = false, found = false;
  ForEachPacket(b, n, stride, [&](const Packet& k) {
    if (k.pid != pid || k.payload == nullptr) return true;
    if (!started && !k.unit_start) return true;
    started = true;
    const uint32_t take =
        std::min<uint32_t>(k.payload_size, limit - static_cast<uint32_t>(out.size()));
    out.insert(out.end(), k.payload, k.payload + take);
    found = look(out, false);
    return !found && out.size() < limit;
  });
  return found || look(out, true);
}

std::vector<int64_t> GatherTimeStamps(const uint8_t* b, uint32_t n, int32_t stride, uint16_t pid,
                                      uint32_t limit) {
  std::vector<int64_t> out;
  ForEachPacket(b, n, stride, [&](const Packet& k) {
    if (k.pid != pid || !k.unit_start || k.payload == nullptr) return true;
    // 00 00 01, stream id, length (2), flags (2), header length, then the
    // time stamp when the flags say one is there.
    const uint8_t* p = k.payload;
    if (k.payload_size >= 14 && p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[6] & 0xC0) == 0x80 &&
        (p[7] & 0x80) != 0) {
      const uint8_t* t = p + 9;
      out.push_back((int64_t{(t[0] >> 1) & 7} << 30) | (int64_t{t[1]} << 22) |
                    (int64_t{t[2] >> 1} << 15) | (int64_t{t[3]} << 7) | (t[4] >> 1));
    }
    return out.size() < limit;
  });
  return out;
}

double FrameRateFromTimeStamps(std::vector<int64_t> stamps) {
  constexpr double kTicksPerSecond = 90000;
  std::sort(stamps.begin(), stamps.end());
  stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
  if (stamps.size() < 3) return 0;
  std::vector<int64_t> steps;
  for (size_t i = 1; i < stamps.size(); ++i) steps.push_back(stamps[i] - stamps[i - 1]);
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const int64_t step = steps[steps.size() / 2];
  return step > 0 ? kTicksPerSecond / static_cast<double>(step) : 0;
}

}  // namespace tav
