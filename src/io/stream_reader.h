// The position-tracking reader that parsers read through, the read-ahead
// buffered source, and the byte-order read helpers.
//
// The integer helpers never fail: a byte that cannot be read counts as 0.  A
// parser that must tell the end of the data from a zero value compares Tell()
// with GetSize() or uses the exact-read methods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/byte_source.h"
#include "io/region_cache.h"

namespace tav {

// Forwards every operation to the wrapped source and tracks the position.
class StreamReader final : public ByteSource {
 public:
  // Copies the inner source's name (at most 259 units) when it has one.
  explicit StreamReader(ByteSource* inner);
  // Over the read cache of an open: reads go to it, views come from it.
  explicit StreamReader(RegionCache* cache);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  uint64_t TAV_MEMBERCALL GetSize() override;
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  // Never null: an empty text when the inner source had no name.
  const char16_t* TAV_MEMBERCALL GetName() override { return name_; }
  void TAV_MEMBERCALL Release(uint32_t flags) override;

  int64_t Tell() const { return position_; }
  // True after a failed seek, until an absolute seek succeeds: reads return
  // nothing meanwhile, so that nothing is read from a wrong position.
  bool lost() const { return lost_; }
  ByteSource* inner() const { return inner_; }
  // Whether reads go through the read cache of an open.
  bool cached() const { return cache_ != nullptr; }

  // One read of exactly 1, 2 or 4 bytes, stored in file order; 1 when all
  // arrived, else 0.
  int32_t ReadExact1(void* dst);
  int32_t ReadExact2(void* dst);
  int32_t ReadExact4(void* dst);
  // Two exact 4-byte reads, little-endian; out unchanged on failure.
  int32_t ReadRawU64(uint64_t* out);
  // 4 + 2 + 2 + 8 bytes as stored; 1 when all four reads were complete.
  int32_t ReadRawGuid(uint8_t out[16]);
  // Relative seek (origin 1).
  int32_t Skip(int64_t count) { return Seek(count, kSeekCur); }
  // Exactly length bytes at the position straight from the head of the
  // open's cache, as Read would give them, when it holds them all; false,
  // with nothing done, otherwise.  The integer helpers below try this first.
  bool ReadHeld(void* dst, uint32_t length) {
    if (lost_ || cache_ == nullptr || !cache_->ReadFromHead(dst, length)) return false;
    position_ += length;
    return true;
  }

  // Up to length bytes at offset as one span of memory, for scans that
  // compare in place; the position does not move.  The count (short at the
  // end of the data, 0 when nothing is there) and *data, valid until the next
  // read or view of the reader (a seek leaves it).  Without a cache of the open, each span is read
  // from the source into a buffer of the reader's.
  uint32_t View(int64_t offset, uint32_t length, const uint8_t** data);
  // Like View, but the span ends where the cache's region holding offset
  // ends: what it holds is given without fetching more, and bytes are fetched
  // only when it holds none there (SpanCursor reads through this).
  uint32_t ViewHeld(int64_t offset, uint32_t length, const uint8_t** data);

 private:
  int32_t ReadExact(void* dst, uint32_t length);

  char16_t name_[kMaxPathUnits] = {};
  ByteSource* inner_;
  RegionCache* cache_ = nullptr;      // the open's cache, when inner_ is one
  std::vector<uint8_t> span_buffer_;  // spans of an uncached source
  int64_t position_ = 0;
  bool lost_ = false;
};

// The first offset in [from, last] at which a group of width bytes begins
// that find picks, or -1 when none does (or the data ends first).  The groups
// are compared in place in the reader's spans; a group that straddles two
// spans is seen whole.  find(p, n) gets n group starts p[0..n), each with
// width bytes behind it, and returns the index of the first match or -1.
// The reader's position does not move.
template <typename Find>
int64_t FindInSpans(StreamReader& reader, int64_t from, int64_t last, uint32_t width, Find find) {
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

// A read-ahead window over another source: many small reads become few large
// ones.  It must be the only user of its inner source, which stands at
// position 0 when the window is created.
class BufferedSource final : public ByteSource {
 public:
  BufferedSource(ByteSource* inner, uint32_t capacity) : inner_(inner), capacity_(capacity) {}
  BufferedSource(const BufferedSource&) = delete;
  BufferedSource& operator=(const BufferedSource&) = delete;

  uint64_t TAV_MEMBERCALL GetSize() override { return inner_->GetSize(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t flags) override;

  // Window state, for tests.
  uint32_t valid() const { return valid_; }
  uint32_t cursor() const { return cursor_; }
  int64_t inner_position() const { return inner_position_; }

 private:
  ByteSource* inner_;
  std::unique_ptr<uint8_t[]> window_;
  uint32_t valid_ = 0;
  uint32_t cursor_ = 0;
  int64_t inner_position_ = 0;
  uint32_t capacity_;
};

// A GUID in its standard binary layout: three little-endian integers and 8
// bytes as stored.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
inline bool operator!=(const Guid& a, const Guid& b) {
  return !(a == b);
}

uint8_t ReadU8(ByteSource& src);
uint16_t ReadU16LE(ByteSource& src);
uint32_t ReadU32LE(ByteSource& src);
uint16_t ReadU16BE(ByteSource& src);
uint32_t ReadU24BE(ByteSource& src);
uint32_t ReadU32BE(ByteSource& src);
uint64_t ReadU64LE(ByteSource& src);
void ReadGuid(ByteSource& src, Guid* out);
// Reads count UTF-16 units (little-endian); count <= 0 reads nothing.
void ReadU16LEArray(char16_t* dst, int32_t count, ByteSource& src);
// One Read; the number of bytes read (0 at the end).
uint32_t ReadBytes(void* dst, uint32_t length, ByteSource& src);
// Reads count bytes into out in blocks, so that a source of unknown size, or
// one shorter than it claims, never makes the buffer grow much beyond what it
// delivers.  False (out holding what arrived) when the bytes end early.
bool ReadBlock(ByteSource& src, uint32_t count, std::vector<uint8_t>* out);

// The same helpers on the reader of a parser: from the open's cache in one
// step when it holds the bytes, else exactly as above.
uint8_t ReadU8(StreamReader& src);
uint16_t ReadU16LE(StreamReader& src);
uint32_t ReadU32LE(StreamReader& src);
uint16_t ReadU16BE(StreamReader& src);
uint32_t ReadU24BE(StreamReader& src);
uint32_t ReadU32BE(StreamReader& src);
uint64_t ReadU64LE(StreamReader& src);
void ReadGuid(StreamReader& src, Guid* out);
void ReadU16LEArray(char16_t* dst, int32_t count, StreamReader& src);

// Loads from memory.
inline uint32_t LoadU32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t LoadU16BE(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t LoadU32LE(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t LoadU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace tav
