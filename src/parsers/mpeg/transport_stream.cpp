#include "parsers/mpeg/transport_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "io/byte_search.h"
#include "tav/tav.h"

namespace tav {
namespace {

constexpr int32_t kStrides[] = {188, 192, 204, 208};
constexpr uint32_t kStrideRun = 11;         // sync bytes in a row
constexpr uint32_t kMinStrideBytes = 2080;  // more than this is needed

// The stride search probes blocks of kProbeBytes (the largest stride) every
// kProbeStep bytes.  A run starting at c spans at least 10 x 188 bytes, so
// it covers the whole block that begins at the first multiple of kProbeStep
// at or after c; that block then holds one of the run's sync bytes, and that
// byte has another one a stride before or after it.  A block without such a
// pair owns no run, and the starts it owns need no look.
constexpr uint32_t kMinStride = 188;
constexpr uint32_t kProbeBytes = 208;
constexpr uint32_t kProbeStep = (kStrideRun - 1) * kMinStride - kProbeBytes;
static_assert(kProbeStep + kProbeBytes - 1 <= (kStrideRun - 1) * kMinStride,
              "a run must cover the probe block it is owned by");
static_assert(*std::min_element(std::begin(kStrides), std::end(kStrides)) == kMinStride &&
                  *std::max_element(std::begin(kStrides), std::end(kStrides)) == kProbeBytes,
              "the probe is sized by the strides");

// Whether some sync byte in b[from, to) has another at a stride before or
// after it (within b[0, n)).
bool HasSyncPair(const uint8_t* b, uint32_t n, uint32_t from, uint32_t to) {
  return FindCandidate(b + from, to - from, 0, kTsSync, [&](const uint8_t* p) {
           const auto x = static_cast<uint32_t>(p - b);
           for (const int32_t s : kStrides) {
             const auto stride = static_cast<uint32_t>(s);
             if (n - x > stride && b[x + stride] == kTsSync) return true;
             if (x >= stride && b[x - stride] == kTsSync) return true;
           }
           return false;
         }) >= 0;
}

constexpr uint32_t kSourcePacketSize = 192;
constexpr uint32_t kGuidOffset = 11;

// Known GUIDs of the first packet, in the order they are tried.
constexpr PacketGuid kPacketGuids[] = {
    {0x25, 0xE3, 0x95, 0x05, 0x39, 0x25, 0x43, 0x01, 0x92, 0x98, 0x6D, 0x88, 0x74, 0x8C, 0x54,
     0xF3},
    {0x6D, 0x6A, 0x84, 0xE3, 0x32, 0x66, 0x4F, 0x6F, 0xA9, 0x5D, 0xB9, 0x9C, 0x56, 0xEC, 0xAC,
     0xEA},
    {0xCD, 0x49, 0xAD, 0xBE, 0xA2, 0xB2, 0x49, 0xAF, 0xB7, 0x1E, 0xDC, 0xF7, 0xDE, 0x3F, 0x2D,
     0xB7},
    {0xE3, 0x20, 0xEB, 0x82, 0x13, 0x8B, 0x4A, 0x8B, 0x89, 0x38, 0x09, 0xF6, 0x2E, 0xE6, 0xBE,
     0x2A},
    {0xF9, 0x84, 0xE5, 0xE5, 0xAD, 0xD2, 0x44, 0x51, 0x93, 0x48, 0x7B, 0x19, 0x97, 0x10, 0x26,
     0xDC},
};

// Program tables of terrestrial and cable broadcasts (virtual channel tables,
// rating region table, ...).
bool IsBroadcastTableId(uint8_t id) {
  return id >= 0xC7 && id <= 0xCA;
}

constexpr char kRecorderMarker[] = "Morlune";

// Up to limit bytes from the start (fewer in a shorter stream) as a span of
// the reader; the count, 0 when nothing could be read.  The reader's
// position does not move.
uint32_t ViewHead(Reader& reader, uint32_t limit, const uint8_t** bytes) {
  const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(limit, DataEnd(reader.GetSize())));
  return reader.View(0, want, bytes);
}

void MarkTransportStream(PropertyStore& store) {
  store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MPEG_STREAM);
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, kMpegSubtypeMpeg2);
}

}  // namespace

int32_t FindPacketStride(const uint8_t* b, uint32_t n) {
  if (b == nullptr || n <= kMinStrideBytes || b[0] != kTsSync) return 0;
  for (const int32_t s : kStrides) {
    // Sync bytes at 0, s, ..., 10 s, with more than a stride after the last.
    const uint32_t stride = static_cast<uint32_t>(s);
    if (n <= kStrideRun * stride) continue;
    uint32_t k = 1;
    while (k < kStrideRun && b[k * stride] == kTsSync) ++k;
    if (k == kStrideRun) return s;
  }
  return 0;
}

bool MatchPacketGuid(const uint8_t* b, uint32_t n, const PacketGuid& guid) {
  if (b == nullptr || n < kTsPacketSize) return false;
  return std::memcmp(b + kGuidOffset, guid, sizeof(PacketGuid)) == 0;
}

bool HasBroadcastSignature(const uint8_t* b, uint32_t n, int32_t stride) {
  if (b == nullptr || stride < static_cast<int32_t>(kTsPacketSize)) return false;
  uint32_t count = 0;  // packets on the table PID without a section start
  uint32_t c = 0;
  while (n - c > kTsPacketSize) {
    const uint8_t* p = b + c;
    if (p[0] != kTsSync) {
      ++c;
      continue;
    }
    const uint32_t remaining = n - c;
    const bool error = (p[1] & 0x80) != 0;
    const bool start = (p[1] & 0x40) != 0;
    const uint32_t pid = (uint32_t{p[1] & 0x1Fu} << 8) | p[2];
    const uint32_t adaptation = (p[3] >> 4) & 3;
    if (error) {
      // damaged packet: ignored
    } else if (adaptation == 0 || !start) {
      if (pid == kBroadcastTablePid) ++count;
    } else if (pid == kBroadcastTablePid) {
      uint32_t section = 5;  // pointer field assumed 0
      bool counted = false;
      if (adaptation != 1) {
        const uint32_t length = p[4];  // adaptation field length
        if (remaining < length + 5) return false;
        if (length >= kTsPacketSize) {
          ++count;
          counted = true;
        } else {
          section = 5 + length;
          // The table identifier and the byte after it must lie in the data.
          if (remaining < section + 2) return false;
        }
      }
      if (!counted && IsBroadcastTableId(p[section]) && (p[section + 1] >> 4) == 0xF) return true;
    } else if (pid == kNullPid) {
      if (p[3] == 0x10 && p[4] == 0 && p[5] == 0xFE &&
          std::memcmp(p + 6, kRecorderMarker, sizeof(kRecorderMarker) - 1) == 0) {
        return true;
      }
    }
    c += static_cast<uint32_t>(stride);
    if (c > n) break;
  }
  return count >= 3;
}

int64_t FindStrideStart(const uint8_t* b, uint32_t n, int32_t* stride) {
  *stride = 0;
  if (b == nullptr || n <= kMinStrideBytes) return -1;
  const uint32_t end = n - kMinStrideBytes;  // starts before this one
  // Block k owns the starts in ((k - 1) * kProbeStep, k * kProbeStep]; the
  // blocks go in order, so the first start found is the first of all.
  for (uint32_t block = 0, lo = 0; lo < end && block < n; lo = block + 1, block += kProbeStep) {
    if (!HasSyncPair(b, n, block, std::min(n, block + kProbeBytes))) continue;
    // A stride can only begin at a sync byte: the others are passed over.
    const uint32_t hi = std::min(end, block + 1);
    const int64_t c = FindCandidate(b + lo, hi - lo, 0, kTsSync, [&](const uint8_t* p) {
      *stride = FindPacketStride(p, static_cast<uint32_t>(b + n - p));
      return *stride != 0;
    });
    if (c >= 0) return lo + c;
  }
  return -1;
}

bool DetectPacketSize(Reader& reader, MpegStreamState& state) {
  if (state.packet_size_tried) return false;
  state.packet_size_tried = true;
  const uint8_t* bytes = nullptr;
  // A stream that begins with packets of 188 or 192 bytes is scanned over
  // the signature window next: that much is asked for now, in one read,
  // instead of growing the head twice.  The stride is looked for in the
  // stride window either way.
  const uint8_t* start = nullptr;
  const bool packets =
      reader.View(0, 200, &start) == 200 &&
      ((start[0] == 0x47 && start[188] == 0x47) || (start[4] == 0x47 && start[196] == 0x47));
  const uint32_t n =
      std::min(ViewHead(reader, packets ? kSignatureWindow : kStrideWindow, &bytes), kStrideWindow);
  int32_t stride = 0;
  if (n == 0 || FindStrideStart(bytes, n, &stride) < 0) return false;
  state.packet_size = stride;
  return true;
}

bool LoadTransportHead(Reader& reader, TransportHead* head, const uint8_t** bytes) {
  head->count = ViewHead(reader, kSignatureWindow, bytes);
  return head->count > 0;
}

uint32_t ViewTransportHead(Reader& reader, const TransportHead& head, const uint8_t** bytes) {
  *bytes = nullptr;
  return head.count > 0 ? reader.View(0, head.count, bytes) : 0;
}

bool CheckBroadcastSignature(Reader& reader, const MpegStreamState& state) {
  const uint8_t* bytes = nullptr;
  const uint32_t n = ViewHead(reader, kSignatureWindow, &bytes);
  return n > 0 && HasBroadcastSignature(bytes, n, state.packet_size);
}

bool CheckSourcePacketSignature(Reader& reader, PropertyStore& store) {
  const int64_t position = reader.Tell();
  bool found = false;
  for (int packet = 0; packet < 2; ++packet) {
    uint8_t b[kSourcePacketSize];
    if (reader.ReadExact(b, sizeof(b)) && b[4] == kTsSync && b[33] == 0xEA) {
      found = true;
    }
  }
  if (found) MarkTransportStream(store);
  reader.Seek(position, kSeekSet);
  return found;
}

bool CheckFirstPacketGuid(Reader& reader, PropertyStore& store) {
  const int64_t position = reader.Tell();
  bool found = false;
  uint8_t b[kTsPacketSize];
  if (reader.ReadExact(b, sizeof(b))) {
    for (const PacketGuid& guid : kPacketGuids) {
      if (MatchPacketGuid(b, sizeof(b), guid)) {
        found = true;
        break;
      }
    }
  }
  if (found) MarkTransportStream(store);
  reader.Seek(position, kSeekSet);
  return found;
}

}  // namespace tav
