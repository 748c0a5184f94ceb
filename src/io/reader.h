// The reader of one open: every parser the cascade tries reads the source
// through it, and it is the only reader there is (tests and fuzz targets use
// it as an open does).  The source below is the one virtual interface: a
// file, bytes in memory, a caller's source, a URL.
//
// What the reader holds, each region fetched from the source once however
// many candidates read it again:
//   head    bytes from 0, fetched in one block and grown on demand (by
//           fourfold steps, up to kHeadLimit) while reading goes on past it;
//   tail    bytes up to the end of the data as the source's size gives it,
//           fetched once and grown backwards on demand up to kTailLimit;
//   window  one block anywhere else, moved along as reading goes on.
//
// What a parser sees is what it would see reading the source itself, at the
// position the reader keeps: a read delivers the bytes the source delivered
// there (short at the end of the data, nothing beyond it), and bytes not held
// are asked of the source at the position they belong to, so a source that
// failed there once is asked again.  Every seek is passed on to the source.
//
// Three rules are written here once:
//   - zero on short: the width-named reads (U8 ... U64LE, ReadGuid) never
//     fail; a byte that cannot be read counts as 0.  A parser that must tell
//     the end of the data from a zero value compares Tell() with GetSize() or
//     uses ReadExact.
//   - a failed seek is a failed read: after a seek the source refused, the
//     reader stands where the seek meant to go and reads nothing until an
//     absolute seek succeeds (lost()).
//   - a failing source fails the open: when the source refuses a seek to a
//     position inside its data, says failure for a read before the end of its
//     data (a read that is only short is the end), or gives a size beyond the
//     64-bit position range, the reader's error is set for good (failed()):
//     from then on nothing is read or asked of the source, and the cascade
//     refuses the open instead of describing bytes that could not be read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/byte_order.h"
#include "io/byte_source.h"
#include "io/width_reads.h"

namespace tav {

class Reader : public WidthReads<Reader> {
 public:
  static constexpr uint32_t kBlock = 65536;
  // The largest scan from the start or towards the end (1 MiB), with room for
  // the packet or header that begins just before its limit.
  static constexpr uint32_t kHeadLimit = (1u << 20) + kBlock;
  static constexpr uint32_t kTailLimit = (1u << 20) + kBlock;

  // size_is_end: the source is a plain file, whose data ends at its size, so
  // a read at or beyond the size needs no call.  Copies the source's name (at
  // most 259 units) when it has one.
  explicit Reader(ByteSource* source, bool size_is_end = false);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The source's size, asked once; 0 (and failed()) for a size beyond the
  // 64-bit position range.
  uint64_t GetSize();
  // Whether the source failed (see above); it stays so.
  bool failed() const { return failed_; }
  // Never null: an empty text when the source has no name.
  const char16_t* GetName() const { return name_; }
  ByteSource* source() const { return source_; }

  int64_t Tell() const { return position_; }
  // 1 when the source accepted the seek, else 0 (and lost() holds).
  int32_t Seek(int64_t offset, int32_t origin);
  int32_t Skip(int64_t count) { return Seek(count, kSeekCur); }
  // Stands at position as an absolute seek would, without asking the source
  // (it is asked where bytes must be fetched): for walks that move back and
  // forth in held bytes.  A lost or failed reader, or one whose source leads,
  // seeks.
  void MoveTo(int64_t position) {
    if (lost_ || failed_ || source_leads_ || position < 0) {
      Seek(position, kSeekSet);
      return;
    }
    position_ = position;
  }
  // True after a failed seek, until an absolute seek succeeds: reads return
  // nothing meanwhile, so that nothing is read from a wrong position.
  bool lost() const { return lost_; }

  // Up to length bytes at the position; the count (short at the end of the
  // data, 0 when nothing is there or lost()).
  uint32_t Read(void* dst, uint32_t length);
  // Exactly length bytes: true when all arrived.
  bool ReadExact(void* dst, uint32_t length) { return Read(dst, length) == length; }
  // Reads count bytes into out in blocks, so that a source of unknown size, or
  // one shorter than it claims, never makes the buffer grow much beyond what it
  // delivers.  False (out holding what arrived) when the bytes end early.
  bool ReadBlock(uint32_t count, std::vector<uint8_t>* out);

  // Width-named reads (U8 to U64BE, from WidthReads): zero on short.  The GUID:
  void ReadGuid(Guid* out) {
    uint8_t b[16];
    Fill(b, 16);
    *out = LoadGuid(b);
  }
  // count UTF-16 units (little-endian); count <= 0 reads nothing.
  void U16LEArray(char16_t* dst, int32_t count);

  // Exact reads that leave out unchanged when the bytes are not all there.
  bool ReadExactU64LE(uint64_t* out);
  bool ReadExactGuid(uint8_t out[16]) { return ReadExact(out, 16); }

  // Up to length bytes at offset as one span of memory, for scans that
  // compare in place; the position does not move.  The count (short only at
  // the end of the data, 0 when nothing is there) and *data.  A span that
  // crosses from one region into another is copied into one piece.  It stays
  // valid until the next read or view (a seek moves no bytes).
  uint32_t View(int64_t offset, uint32_t length, const uint8_t** data);
  // The bytes at offset that one region holds, up to length, without moving
  // the position.  Only when no region holds offset are bytes fetched, as a
  // read of a byte there would fetch them, so that reading a span at a time
  // costs the source what reading byte by byte would.  Valid as long as a
  // View's span.
  uint32_t ViewHeld(int64_t offset, uint32_t length, const uint8_t** data);

  // Calls of the source's Read, and the bytes they delivered.
  uint32_t source_reads() const { return source_reads_; }
  uint64_t source_bytes() const { return source_bytes_; }

 private:
  friend class WidthReads<Reader>;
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

  // length bytes into b, those that cannot be read as 0: from the head in
  // one step when it holds them all (the common case, inline), else read on
  // until the bytes end.
  void Fill(uint8_t* b, uint32_t length) {
    if (FromHead(b, length)) return;
    FillSlow(b, length);
  }
  bool FromHead(void* dst, uint32_t length) {
    if (lost_ || failed_ || position_ < 0 || source_leads_ || length == 0) return false;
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
  void FillSlow(uint8_t* b, uint32_t length);
  // One pass of Read: what the regions and the source give at the position.
  uint32_t ReadOnce(uint8_t* out, uint32_t length);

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
  // Whether a source that refused a seek to p, or failed a read at p, failed
  // inside its data (p before its end, or a source that does not know it).
  bool InsideData(uint64_t p, bool end_included);

  ByteSource* source_;
  const bool size_is_end_;
  char16_t name_[kMaxPathUnits] = {};
  bool size_known_ = false;
  uint64_t size_ = 0;
  int64_t position_ = 0;  // where the parser stands
  bool lost_ = false;
  bool failed_ = false;
  int64_t source_position_ = 0;  // where the source stands; -1 when unknown
  // After a seek whose target only the source knows (from the end of a
  // source without a size, an origin of its own): reads go to the source
  // where it stands, unheld, until a seek from the start.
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

// The first offset in [from, last] at which a group of width bytes begins
// that find picks, or -1 when none does (or the data ends first).  The groups
// are compared in place in the reader's spans; a group that straddles two
// spans is seen whole.  find(p, n) gets n group starts p[0..n), each with
// width bytes behind it, and returns the index of the first match or -1.
// The reader's position does not move.
template <typename Find>
int64_t FindInSpans(Reader& reader, int64_t from, int64_t last, uint32_t width, Find find) {
  constexpr uint32_t kSpan = 65536;
  if (from < 0 || width == 0) return -1;
  while (from <= last) {
    const uint64_t want = std::min<uint64_t>(kSpan, static_cast<uint64_t>(last - from) + width);
    const uint8_t* p = nullptr;
    const uint32_t n = reader.View(from, static_cast<uint32_t>(want), &p);
    if (n < width) return -1;
    const uint32_t groups = n - width + 1;
    const int64_t i = find(p, groups);
    if (i >= 0) return from + i;
    from += groups;
  }
  return -1;
}

}  // namespace tav
