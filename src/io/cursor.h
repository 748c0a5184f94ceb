// A bounded window over the bytes of an object (a box, a chunk, a tag, an
// element) with one sticky error, for parsers that decode a structure field
// by field and keep what they decoded only when every field was there.
//
// The window runs from where the cursor starts to its limit.  Reads are
// named by their width and byte order.  ok() holds until a read comes back
// short, runs past the limit, or the reader under the cursor failed or lost
// its position (a failed seek); from then on it stays false, and every read
// gives 0 and touches nothing below.  A read that is cut short keeps the
// bytes it got and counts the missing ones as 0, as the reader does.  Skips
// stop at the limit: a declared length that runs past the window ends there.
//
// Two forms: over the reader of an open (reads at the reader's position,
// which the cursor moves), and over bytes in memory (positions from 0).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/byte_order.h"
#include "io/reader.h"
#include "io/width_reads.h"

namespace tav {

class Cursor : public WidthReads<Cursor> {
 public:
  // From the reader's position up to limit, an offset of the reader's.
  Cursor(Reader& reader, int64_t limit) : reader_(&reader), limit_(limit) {
    ok_ = !reader.lost() && !reader.failed();
  }
  // Over size bytes in memory.
  Cursor(const uint8_t* bytes, uint64_t size)
      : bytes_(bytes), limit_(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))) {}

  // No error so far, and the reader below neither failed nor lost its
  // position.
  bool ok() const { return ok_ && !lost(); }
  // Whether the reader under the window lost its position (a failed seek)
  // or its source failed: what was read may come from elsewhere, where a
  // read that only came back short at the end of the data read zeros.
  bool lost() const { return reader_ != nullptr && (reader_->lost() || reader_->failed()); }
  int64_t Tell() const { return reader_ != nullptr ? reader_->Tell() : position_; }
  int64_t limit() const { return limit_; }
  // Bytes before the limit.
  int64_t Left() const { return std::max<int64_t>(0, limit_ - Tell()); }
  // Whether there is more to read: no error, and bytes before the limit.
  bool More() const { return ok() && Tell() < limit_; }

  // A window inside this one, from here to limit (at most this one's), with
  // this one's error.
  Cursor Window(int64_t limit) const {
    Cursor inner = *this;
    inner.limit_ = std::min(limit, limit_);
    return inner;
  }
  // Moves to position, back or on, inside the window.
  void MoveTo(int64_t position) {
    if (!ok() || position == Tell()) return;
    position = std::max<int64_t>(0, std::min(position, limit_));
    if (reader_ != nullptr) {
      if (reader_->Skip(position - reader_->Tell()) == 0) ok_ = false;
    } else {
      position_ = position;
    }
  }

  Guid ReadGuid() {
    uint8_t b[16];
    Fill(b, 16);
    return LoadGuid(b);
  }
  // A variable-length number as EBML codes it (the length marker removed):
  // the leading byte's first set bit gives the length, 1 to 8 bytes, which
  // goes to *length when asked.  0, and the error, for a leading byte of 0.
  uint64_t VintEbml(int* length = nullptr) {
    const uint8_t first = U8();
    if (first == 0) {
      ok_ = false;
      return 0;
    }
    int n = 1;
    while ((first & (0x80 >> (n - 1))) == 0) ++n;
    if (length != nullptr) *length = n;
    uint64_t value = first & (0xFFu >> n);
    for (int i = 1; i < n; ++i) value = (value << 8) | U8();
    return ok_ ? value : 0;
  }
  // An EBML element identifier, its length marker kept: 1 to 4 bytes by the
  // leading byte's first set bit.  0, and the error, for a leading byte of 0
  // or one that starts a longer identifier.
  uint32_t IdEbml() {
    const uint8_t first = U8();
    if (first < 0x10) {
      ok_ = false;
      return 0;
    }
    uint32_t id = first;
    for (uint8_t marker = 0x80; (first & marker) == 0; marker >>= 1) id = (id << 8) | U8();
    return ok_ ? id : 0;
  }

  // In memory: the bytes from the position on, in place (Left() of them lie
  // in the window); null over a reader.
  const uint8_t* Here() const { return bytes_ != nullptr ? bytes_ + position_ : nullptr; }
  // In memory: the bytes left in the window, in place, and their count in
  // *count; null (and 0) over a reader, after the error or at the limit.
  const uint8_t* Rest(uint64_t* count) const {
    if (bytes_ == nullptr || !ok_ || position_ >= limit_) {
      *count = 0;
      return nullptr;
    }
    *count = static_cast<uint64_t>(limit_ - position_);
    return bytes_ + position_;
  }

  // Up to length bytes into dst; the count.  Fewer than length clear ok().
  uint32_t Read(void* dst, uint32_t length) {
    if (!ok() || length == 0) return 0;
    const int64_t left = Left();
    const uint32_t want = left < int64_t{length} ? static_cast<uint32_t>(left) : length;
    uint32_t got = 0;
    if (reader_ != nullptr) {
      got = want > 0 ? reader_->Read(dst, want) : 0;
      if (reader_->lost() || reader_->failed()) ok_ = false;
    } else {
      std::memcpy(dst, bytes_ + position_, want);
      position_ += want;
      got = want;
    }
    if (got < length) ok_ = false;
    return got;
  }

  // Moves count bytes on, or to the limit when fewer are left; a count of
  // 0 or less moves nothing.
  void Skip(int64_t count) {
    if (reader_ == nullptr) {  // in memory
      if (ok_ && count > 0 && position_ < limit_) position_ += std::min(count, limit_ - position_);
      return;
    }
    const int64_t n = std::min(count, Left());
    if (!ok() || n <= 0) return;
    if (reader_->Skip(n) == 0) ok_ = false;
  }

 private:
  friend class WidthReads<Cursor>;
  // length bytes into b: those that cannot be read count as 0.  Bytes in
  // memory that are all there are copied at once.
  void Fill(uint8_t* b, uint32_t length) {
    if (reader_ == nullptr && ok_ && limit_ - position_ >= int64_t{length}) {
      std::memcpy(b, bytes_ + position_, length);
      position_ += length;
      return;
    }
    FillCut(b, length);
  }
  void FillCut(uint8_t* b, uint32_t length) {
    const uint32_t got = Read(b, length);
    if (got < length) std::memset(b + got, 0, length - got);
  }

  Reader* reader_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  int64_t position_ = 0;  // in memory
  int64_t limit_;
  bool ok_ = true;
};

}  // namespace tav
