// The read cache of one open: every parser that the cascade tries reads the
// file through it, so that the head of the file, its tail and the blocks in
// between are each fetched from the source once, however many candidates
// read them again.
//
// Regions:
//   head    bytes from 0, fetched in one block and grown on demand (by
//           fourfold steps, up to kHeadLimit) while reading goes on past it;
//   tail    bytes up to the end of the data as the source's size gives it,
//           fetched once and grown backwards on demand up to kTailLimit;
//   window  one block anywhere else, moved along as reading goes on.
//
// What a reader above sees is what it would see reading the source itself:
// every seek is passed on to the source with its result; a read delivers the
// bytes the source delivered at that position (short at the end of the data,
// nothing at positions beyond it), and bytes the cache does not hold are asked
// of the source at the position they belong to, so a source that failed there
// once is asked again.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "io/byte_source.h"

namespace tav {

class RegionCache final : public ByteSource {
 public:
  static constexpr uint32_t kBlock = 65536;
  // The largest scan from the start or towards the end (1 MiB), with room for
  // the packet or header that begins just before its limit.
  static constexpr uint32_t kHeadLimit = (1u << 20) + kBlock;
  static constexpr uint32_t kTailLimit = (1u << 20) + kBlock;

  // size_is_end: the source is a plain file, whose data ends at its size, so
  // a read at or beyond the size needs no call.
  RegionCache(ByteSource* inner, bool size_is_end);
  RegionCache(const RegionCache&) = delete;
  RegionCache& operator=(const RegionCache&) = delete;

  // The source's size, asked once.
  uint64_t TAV_MEMBERCALL GetSize() override;
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  // Passed on to the source; the position follows a successful seek as a
  // position-tracking reader's would.
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return inner_->GetName(); }
  void TAV_MEMBERCALL Release(uint32_t flags) override;

  // The fast road of Read, for bytes that lie in the head: false (nothing
  // done) when they do not.
  bool ReadFromHead(void* dst, uint32_t length) {
    if (position_ < 0 || source_leads_ || length == 0) return false;
    const auto p = static_cast<uint64_t>(position_);
    if (p >= head_.length || length > head_.length - p) return false;
    const uint8_t* from = head_.bytes.get() + p;
    if (length <= 8) {
      auto* out = static_cast<uint8_t*>(dst);
      for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
    } else {
      std::memcpy(dst, from, length);
    }
    position_ += length;
    return true;
  }

  // Up to length bytes at offset as one span of memory, without moving the
  // position: the count (short only at the end of the data, 0 when nothing is
  // there) and *data.  A span that crosses from one region into another is
  // copied into one piece.  It stays valid until the next Read or View (a
  // Seek moves no bytes).
  uint32_t View(uint64_t offset, uint32_t length, const uint8_t** data);

  // The bytes at offset that one region holds, up to length, without moving
  // the position: the count and *data.  Only when no region holds offset are
  // bytes fetched, as a read of a byte there would fetch them, so that
  // reading a span at a time costs the source what reading byte by byte
  // would.  0 when the source has nothing there.  Valid as long as a View's
  // span.
  uint32_t ViewHeld(uint64_t offset, uint32_t length, const uint8_t** data);

  // Calls of the source's Read, and the bytes they delivered.
  uint32_t source_reads() const { return source_reads_; }
  uint64_t source_bytes() const { return source_bytes_; }

 private:
  struct Region {
    uint64_t start = 0;
    uint32_t length = 0;
    uint32_t capacity = 0;
    std::unique_ptr<uint8_t[]> bytes;
    bool Holds(uint64_t p) const { return p >= start && p - start < length; }
    uint64_t end() const { return start + length; }
    // Room for capacity bytes, keeping the first keep bytes.
    void Reserve(uint32_t new_capacity, uint32_t keep);
  };

  // The region holding p, or null.
  const Region* Find(uint64_t p) const;
  // Makes bytes at p available (want of them if it can); false when the
  // source has nothing there.
  bool Fetch(uint64_t p, uint32_t want);
  bool GrowHead(uint64_t end);
  bool GrowTail(uint64_t p);
  bool MoveWindow(uint64_t p, uint32_t want);
  uint32_t Stitch(uint64_t offset, uint32_t length, const uint8_t** data);
  // Reads length bytes at start from the source into dst: repeated reads
  // until all are in or one delivers nothing.  The count delivered.
  uint32_t FetchFromSource(uint64_t start, uint8_t* dst, uint32_t length);
  // Whether the data is known to end at or before p.
  bool KnownEmptyAt(uint64_t p);

  ByteSource* inner_;
  const bool size_is_end_;
  bool size_known_ = false;
  uint64_t size_ = 0;
  int64_t position_ = 0;         // the reader's position
  int64_t source_position_ = 0;  // where the source stands; -1 when unknown
  // After a seek whose target only the source knows (from the end of a
  // source without a size, an origin of its own): reads go to the source
  // where it stands, uncached, until a seek from the start.
  bool source_leads_ = false;
  uint64_t end_seen_ = UINT64_MAX;  // where a read of the source delivered nothing
  Region head_;
  Region tail_;
  Region window_;
  std::unique_ptr<uint8_t[]> scratch_;
  uint32_t scratch_capacity_ = 0;
  uint32_t source_reads_ = 0;
  uint64_t source_bytes_ = 0;
};

}  // namespace tav
