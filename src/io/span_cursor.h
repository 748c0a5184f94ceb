// A cursor over the bytes of a reader that decodes small values in memory:
// it holds one span of the reader's (ViewHeld) and asks for the next only
// when it passes the end of the one it holds, so that a walk through
// variable-length numbers and identifiers costs no call per byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/reader.h"

namespace tav {

// The cursor has a position of its own; the reader's does not move.  While a
// cursor is in use, the reader is read through it alone (any other read,
// seek or view of the reader may end the span the cursor holds).  Reading
// past the end of the data gives 0 bytes and leaves the position, as the
// byte helpers of a reader do.
class SpanCursor {
 public:
  explicit SpanCursor(Reader& reader, int64_t position = 0)
      : reader_(reader), position_(position) {}
  SpanCursor(const SpanCursor&) = delete;
  SpanCursor& operator=(const SpanCursor&) = delete;

  Reader& reader() const { return reader_; }
  int64_t Tell() const { return position_; }
  void MoveTo(int64_t position) { position_ = position; }

  uint8_t U8() {
    if (!Holds(position_) && !Load()) return 0;
    return span_[position_++ - start_];
  }
  uint16_t U16BE() {
    const uint16_t hi = U8();
    return static_cast<uint16_t>((hi << 8) | U8());
  }
  uint32_t U32BE() {
    const uint32_t hi = U16BE();
    return (hi << 16) | U16BE();
  }

  // Up to length bytes into dst; the count, short only at the end of the
  // data.
  uint32_t Read(uint8_t* dst, uint32_t length) {
    uint32_t total = 0;
    while (total < length && (Holds(position_) || Load())) {
      const auto offset = static_cast<uint32_t>(position_ - start_);
      const uint32_t n = std::min(length - total, length_ - offset);
      std::memcpy(dst + total, span_ + offset, n);
      total += n;
      position_ += n;
    }
    return total;
  }

  // The first offset in [Tell(), last] at which a group of width bytes
  // begins that find picks (FindInSpans), or -1; the position does not move.
  template <typename Find>
  int64_t Search(int64_t last, uint32_t width, Find find) {
    length_ = 0;  // the search's spans replace the one held
    return FindInSpans(reader_, position_, last, width, find);
  }

 private:
  static constexpr uint32_t kSpan = 65536;

  bool Holds(int64_t p) const { return p >= start_ && p - start_ < int64_t{length_}; }
  bool Load() {
    start_ = position_;
    length_ = position_ >= 0 ? reader_.ViewHeld(position_, kSpan, &span_) : 0;
    return length_ > 0;
  }

  Reader& reader_;
  int64_t position_;
  const uint8_t* span_ = nullptr;
  int64_t start_ = 0;
  uint32_t length_ = 0;
};

}  // namespace tav
