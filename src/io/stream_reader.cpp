/*
 * Carries a parser's reads down to a byte source and turns the bytes into integers, GUIDs and
 * UTF-16 text. A read is tried on the head of the open's cache first and goes to the wrapped
 * source only when the head cannot serve it whole; both ways advance the same position. A failed
 * seek sets a flag that stops all reads until a non-relative seek succeeds. The buffered source
 * beneath keeps a window whose end coincides with where its inner source stands, and its seeks
 * rely on that.
 */
#include "io/stream_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tav {

// The name is cut at kMaxPathUnits - 1 units; name_ starts zeroed, so the copy is terminated
// whatever its length.
StreamReader::StreamReader(ByteSource* inner) : inner_(inner) {
  const char16_t* name = inner != nullptr ? inner->GetName() : nullptr;
  if (name == nullptr) return;
  for (uint32_t i = 0; i + 1 < kMaxPathUnits && name[i] != 0; ++i) name_[i] = name[i];
}

// inner_ and cache_ are the same object here, so a seek made through inner_ also places the reads
// made through cache_.
StreamReader::StreamReader(RegionCache* cache) : StreamReader(static_cast<ByteSource*>(cache)) {
  cache_ = cache;
}

StreamReader::~StreamReader() = default;

// Reads of a source may come up short, so the uncached path loops until the span is full or the
// source gives nothing more. The buffer is reused, so a second call overwrites the span of the
// first.
uint32_t StreamReader::View(int64_t offset, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (offset < 0) return 0;
  if (cache_ != nullptr) return cache_->View(static_cast<uint64_t>(offset), length, data);
  // Without a cache: the bytes are read into a buffer of the reader's, and
  // the source is put back where this reader stands.
  if (inner_->Seek(offset, kSeekSet) == 0) return 0;
  if (span_buffer_.size() < length) span_buffer_.resize(length);
  uint32_t total = 0;
  while (total < length) {
    uint32_t n = 0;
    if (inner_->Read(span_buffer_.data() + total, length - total, &n) == 0 || n == 0) break;
    // Limits a count larger than the request, so that total cannot pass length.
    total += std::min(n, length - total);
  }
  // The detour moved the source; without this the next Read would continue from the end of the
  // span while position_ still named the old place.
  inner_->Seek(position_, kSeekSet);
  *data = total > 0 ? span_buffer_.data() : nullptr;
  return total;
}

uint32_t StreamReader::ViewHeld(int64_t offset, uint32_t length, const uint8_t** data) {
  if (cache_ == nullptr || offset < 0) return View(offset, length, data);
  return cache_->ViewHeld(static_cast<uint64_t>(offset), length, data);
}

uint64_t StreamReader::GetSize() {
  return inner_->GetSize();
}

int32_t StreamReader::Read(void* dst, uint32_t length, uint32_t* got) {
  if (lost_) {
    // After a failed seek the source stands somewhere else than the parser
    // believes: nothing is read until an absolute seek succeeds.
    *got = 0;
    return 0;
  }
  // ReadHeld has already advanced position_, so this path must not add the length again.
  if (ReadHeld(dst, length)) {
    *got = length;
    return 1;
  }
  const int32_t result =
      cache_ != nullptr ? cache_->Read(dst, length, got) : inner_->Read(dst, length, got);
  // A caller's source may misreport; never count more than was asked for.
  if (*got > length) *got = length;
  if (result != 0) position_ += *got;
  return result;
}

int32_t StreamReader::Seek(int64_t offset, int32_t origin) {
  // Where the seek is meant to go, when that can be said.
  int64_t target = position_;
  bool known = true;
  switch (origin) {
    case kSeekSet:
      target = offset;
      break;
    case kSeekCur:
      // Tests for overflow before adding, since signed overflow is undefined. With a negative
      // offset, INT64_MIN - offset cannot itself overflow.
      known = offset < 0 ? position_ >= INT64_MIN - offset : position_ <= INT64_MAX - offset;
      if (known) target = position_ + offset;
      break;
    case kSeekEnd: {
      const uint64_t size = GetSize();
      // The size is unsigned; one above INT64_MAX cannot be turned into a position. Otherwise a
      // size of 1000 and an offset of -128 give target 872.
      known = size <= static_cast<uint64_t>(INT64_MAX) &&
              (offset < 0 || static_cast<int64_t>(size) <= INT64_MAX - offset);
      if (known) target = static_cast<int64_t>(size) + offset;
      break;
    }
    default:
      known = false;
      break;
  }
  // A relative seek from a lost position cannot reach a known one.
  const int32_t result = (lost_ && origin == kSeekCur) ? 0 : inner_->Seek(offset, origin);
  if (result == 0) {
    // A failed seek is a failed read: the parser goes on as if it stood where
    // it meant to, at the end of the data, until an absolute seek succeeds.
    lost_ = true;
    // From position 100, a failed skip of 50 leaves Tell() at 150 with lost_ set. Further relative
    // seeks fail too but still move the position.
    if (known && target >= 0) position_ = target;
    return 0;
  }
  lost_ = false;
  if (known) position_ = target;
  return result;
}

// Bit 0 of flags asks for deletion. The inner source is not released with the reader.
void StreamReader::Release(uint32_t flags) {
  if (flags & 1) delete this;
}

// A short read returns 0, yet the position has moved past the bytes that came and dst may hold
// them.
int32_t StreamReader::ReadExact(void* dst, uint32_t length) {
  uint32_t got = 0;
  return (Read(dst, length, &got) != 0 && got == length) ? 1 : 0;
}

int32_t StreamReader::ReadExact1(void* dst) {
  return ReadExact(dst, 1);
}
int32_t StreamReader::ReadExact2(void* dst) {
  return ReadExact(dst, 2);
}
int32_t StreamReader::ReadExact4(void* dst) {
  return ReadExact(dst, 4);
}

// The low half comes first: 01 00 00 00 02 00 00 00 gives 0x0000000200000001. If only the second
// half fails, the position has still moved past the first.
int32_t StreamReader::ReadRawU64(uint64_t* out) {
  uint8_t lo[4], hi[4];
  if (!ReadExact4(lo) || !ReadExact4(hi)) return 0;
  *out = (uint64_t{LoadU32LE(hi)} << 32) | LoadU32LE(lo);
  return 1;
}

int32_t StreamReader::ReadRawGuid(uint8_t out[16]) {
  if (!ReadExact4(out) || !ReadExact2(out + 4) || !ReadExact2(out + 6)) return 0;
  return ReadExact(out + 8, 8);
}

// Serves what the window holds, then refills it in whole capacities until the request is met or
// the source ends. With an empty window of 4096 bytes, a request for 5000 takes 4096 from the
// first full refill and 904 from the second, leaving the cursor at 904. A partial result returns 1
// with the short count; a request for 0 bytes returns 0.
int32_t BufferedSource::Read(void* dst, uint32_t length, uint32_t* got) {
  if (!window_) window_.reset(new uint8_t[capacity_]);  // bytes beyond valid are never read
  auto* out = static_cast<uint8_t*>(dst);
  const uint32_t avail = valid_ - cursor_;
  if (length <= avail) {
    std::memcpy(out, window_.get() + cursor_, length);
    cursor_ += length;
    *got = length;
    return length > 0 ? 1 : 0;
  }
  // The tail must be copied out before the loop, because a refill overwrites the window from its
  // start.
  std::memcpy(out, window_.get() + cursor_, avail);
  cursor_ = valid_;
  uint32_t total = avail;
  uint32_t missing = length - avail;
  while (missing > 0) {
    uint32_t n = 0;
    if (inner_->Read(window_.get(), capacity_, &n) == 0 || n == 0) break;
    valid_ = std::min(n, capacity_);
    cursor_ = 0;
    // Keeps inner_position_ at the end of the window, so that the window covers inner_position_ -
    // valid_ up to inner_position_.
    inner_position_ += valid_;
    const uint32_t take = std::min(missing, valid_);
    std::memcpy(out + total, window_.get(), take);
    cursor_ = take;
    total += take;
    missing -= take;
  }
  *got = total;
  return total > 0 ? 1 : 0;
}

// Moves only the cursor when the target lies in the window; otherwise seeks the inner source and
// empties the window.
int32_t BufferedSource::Seek(int64_t offset, int32_t origin) {
  const int64_t window_start = inner_position_ - valid_;
  int64_t target = offset;
  if (origin == kSeekEnd) {
    target = static_cast<int64_t>(GetSize()) + offset;
    origin = kSeekSet;
  }
  if (origin == kSeekSet) {
    // The end of the window counts as inside: the cursor then equals valid_ and the next read
    // refills from where the inner source already stands.
    if (window_start <= target && target <= inner_position_) {
      cursor_ = static_cast<uint32_t>(target - window_start);
      return 1;
    }
  }
  int64_t inner_offset = offset;
  if (origin == kSeekCur) {
    const int64_t ahead = static_cast<int64_t>(valid_) - cursor_;
    if ((offset >= 0 && offset <= ahead) || (offset < 0 && cursor_ + offset >= 0)) {
      cursor_ = static_cast<uint32_t>(cursor_ + offset);
      return 1;
    }
    // The inner source is ahead of the caller by the unread bytes. With 4096 valid and the cursor
    // at 96, a skip of 5000 moves it by 5000 - 4000 = 1000.
    inner_offset = offset - ahead;
  }
  const int64_t inner_arg = origin == kSeekSet ? target : inner_offset;
  // Returning before the window is emptied keeps it and the cursor usable after a failed seek.
  if (inner_->Seek(inner_arg, origin) == 0) return 0;
  if (origin == kSeekSet)
    inner_position_ = target;
  else if (origin == kSeekCur)
    inner_position_ += inner_offset;
  valid_ = 0;
  cursor_ = 0;
  return 1;
}

void BufferedSource::Release(uint32_t flags) {
  window_.reset();
  if (flags & 1) delete this;
}

uint8_t ReadU8(ByteSource& src) {
  uint8_t b = 0;
  uint32_t got = 0;
  if (src.Read(&b, 1, &got) == 0 || got != 1) return 0;
  return b;
}

uint16_t ReadU16LE(ByteSource& src) {
  // Separate statements fix the order of the two reads, which operands of one expression would
  // not. If only the first byte, 0x12, arrives, the result is 0x0012 here and 0x1200 in ReadU16BE.
  const uint16_t b0 = ReadU8(src);
  const uint16_t b1 = ReadU8(src);
  return static_cast<uint16_t>(b0 | (b1 << 8));
}

uint32_t ReadU32LE(ByteSource& src) {
  const uint32_t lo = ReadU16LE(src);
  const uint32_t hi = ReadU16LE(src);
  return lo | (hi << 16);
}

uint16_t ReadU16BE(ByteSource& src) {
  const uint16_t b0 = ReadU8(src);
  const uint16_t b1 = ReadU8(src);
  return static_cast<uint16_t>((b0 << 8) | b1);
}

uint32_t ReadU24BE(ByteSource& src) {
  const uint32_t b0 = ReadU8(src);
  const uint32_t b1 = ReadU8(src);
  const uint32_t b2 = ReadU8(src);
  return (b0 << 16) | (b1 << 8) | b2;
}

uint32_t ReadU32BE(ByteSource& src) {
  const uint32_t hi = ReadU16BE(src);
  const uint32_t lo = ReadU16BE(src);
  return (hi << 16) | lo;
}

uint64_t ReadU64LE(ByteSource& src) {
  const uint64_t lo = ReadU32LE(src);
  const uint64_t hi = ReadU32LE(src);
  return (hi << 32) | lo;
}

void ReadGuid(ByteSource& src, Guid* out) {
  out->data1 = ReadU32LE(src);
  out->data2 = ReadU16LE(src);
  out->data3 = ReadU16LE(src);
  for (uint8_t& b : out->data4) b = ReadU8(src);
}

uint8_t ReadU8(StreamReader& src) {
  uint8_t b[1];
  // The cast selects the byte-by-byte overload; without it the function would call itself. A
  // failed ReadHeld moves nothing, so the fallback starts at the same byte.
  return src.ReadHeld(b, 1) ? b[0] : ReadU8(static_cast<ByteSource&>(src));
}

uint16_t ReadU16LE(StreamReader& src) {
  uint8_t b[2];
  return src.ReadHeld(b, 2) ? LoadU16LE(b) : ReadU16LE(static_cast<ByteSource&>(src));
}

uint32_t ReadU32LE(StreamReader& src) {
  uint8_t b[4];
  return src.ReadHeld(b, 4) ? LoadU32LE(b) : ReadU32LE(static_cast<ByteSource&>(src));
}

uint16_t ReadU16BE(StreamReader& src) {
  uint8_t b[2];
  return src.ReadHeld(b, 2) ? LoadU16BE(b) : ReadU16BE(static_cast<ByteSource&>(src));
}

uint32_t ReadU24BE(StreamReader& src) {
  uint8_t b[3];
  if (!src.ReadHeld(b, 3)) return ReadU24BE(static_cast<ByteSource&>(src));
  return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
}

uint32_t ReadU32BE(StreamReader& src) {
  uint8_t b[4];
  return src.ReadHeld(b, 4) ? LoadU32BE(b) : ReadU32BE(static_cast<ByteSource&>(src));
}

uint64_t ReadU64LE(StreamReader& src) {
  uint8_t b[8];
  if (!src.ReadHeld(b, 8)) return ReadU64LE(static_cast<ByteSource&>(src));
  return uint64_t{LoadU32LE(b)} | uint64_t{LoadU32LE(b + 4)} << 32;
}

void ReadGuid(StreamReader& src, Guid* out) {
  uint8_t b[16];
  if (!src.ReadHeld(b, 16)) return ReadGuid(static_cast<ByteSource&>(src), out);
  out->data1 = LoadU32LE(b);
  out->data2 = LoadU16LE(b + 4);
  out->data3 = LoadU16LE(b + 6);
  std::memcpy(out->data4, b + 8, 8);
}

void ReadU16LEArray(char16_t* dst, int32_t count, StreamReader& src) {
  // Must precede the cast below, which would turn a negative count into a huge length.
  if (count <= 0) return;
  // The bytes land where their units go; each unit is read before it is
  // written, so the conversion can go in place.
  auto* bytes = reinterpret_cast<uint8_t*>(dst);
  if (!src.ReadHeld(bytes, static_cast<uint32_t>(count) * 2))
    return ReadU16LEArray(dst, count, static_cast<ByteSource&>(src));
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<char16_t>(LoadU16LE(bytes + 2 * i));
}

void ReadU16LEArray(char16_t* dst, int32_t count, ByteSource& src) {
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<char16_t>(ReadU16LE(src));
}

uint32_t ReadBytes(void* dst, uint32_t length, ByteSource& src) {
  uint32_t got = 0;
  if (src.Read(dst, length, &got) == 0) return 0;
  return got;
}

// A count of 150000 is asked for as 65536, 65536 and 18928 bytes if each read is full. A short
// read is no failure: the loop asks again from where it stopped.
bool ReadBlock(ByteSource& src, uint32_t count, std::vector<uint8_t>* out) {
  constexpr uint32_t kStep = 64 * 1024;
  out->clear();
  while (out->size() < count) {
    const size_t at = out->size();
    const uint32_t want = std::min<uint32_t>(kStep, count - static_cast<uint32_t>(at));
    out->resize(at + want);
    uint32_t got = 0;
    // A count above the request cannot be believed, so that read is treated as having delivered
    // nothing.
    if (src.Read(out->data() + at, want, &got) == 0 || got > want) got = 0;
    out->resize(at + got);
    if (got == 0) return false;
  }
  return true;
}

}  // namespace tav
