#include "io/reader.h"

#include <algorithm>
#include <cstring>

namespace tav {
namespace {

uint64_t RoundUp(uint64_t n, uint64_t step) {
  return (n + step - 1) / step * step;
}

}  // namespace

void Reader::Region::Reserve(uint32_t new_capacity, uint32_t keep) {
  if (new_capacity <= capacity) return;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[new_capacity]);
  if (keep > 0) std::memcpy(grown.get(), bytes.get(), keep);
  bytes = std::move(grown);
  capacity = new_capacity;
}

Reader::Reader(ByteSource* source, bool size_is_end) : source_(source), size_is_end_(size_is_end) {
  const char16_t* name = source != nullptr ? source->GetName() : nullptr;
  if (name == nullptr) return;
  for (uint32_t i = 0; i + 1 < kMaxPathUnits && name[i] != 0; ++i) name_[i] = name[i];
}

uint64_t Reader::GetSize() {
  if (!size_known_) {
    size_ = source_->GetSize();
    size_known_ = true;
    // A size no data can have: the source is not to be believed.
    if (size_ > static_cast<uint64_t>(INT64_MAX)) {
      size_ = 0;
      failed_ = true;
    }
  }
  return size_;
}

bool Reader::InsideData(uint64_t p, bool end_included) {
  const uint64_t size = GetSize();
  return size == 0 || p < size || (end_included && p == size);
}

int32_t Reader::Seek(int64_t offset, int32_t origin) {
  // Where the seek is meant to go, when that can be said.
  int64_t target = position_;
  bool known = true;
  switch (origin) {
    case kSeekSet:
      target = offset;
      break;
    case kSeekCur:
      known = offset < 0 ? position_ >= INT64_MIN - offset : position_ <= INT64_MAX - offset;
      if (known) target = position_ + offset;
      break;
    case kSeekEnd: {
      const uint64_t size = GetSize();
      known = size <= static_cast<uint64_t>(INT64_MAX) &&
              (offset < 0 || static_cast<int64_t>(size) <= INT64_MAX - offset);
      if (known) target = static_cast<int64_t>(size) + offset;
      break;
    }
    default:
      known = false;
      break;
  }
  // Nothing more is asked of a source that failed.
  if (failed_) {
    lost_ = true;
    if (known && target >= 0) position_ = target;
    return 0;
  }
  // Relative seeks reach the source as it would have seen them: from where
  // it stands when that is the reader's position, else from the start.  A
  // relative seek from a lost position cannot reach a known one.
  int32_t result = 0;
  bool asked = true;
  switch (origin) {
    case kSeekSet:
      result = source_->Seek(offset, kSeekSet);
      break;
    case kSeekCur:
      asked = !lost_ && (known || source_leads_ || source_position_ == position_);
      if (lost_) break;
      result = source_leads_ || source_position_ == position_ ? source_->Seek(offset, kSeekCur)
               : known                                        ? source_->Seek(target, kSeekSet)
                                                              : 0;
      break;
    case kSeekEnd:
      result = source_->Seek(offset, kSeekEnd);
      if (result != 0 && GetSize() == 0) source_leads_ = true;
      break;
    default:
      // The source decides what an unknown origin means.
      result = source_->Seek(offset, origin);
      break;
  }
  if (result == 0) {
    // A seek refused inside the data is the source's failure; one before the
    // start or beyond the end is the parser's, and a failed read: the parser
    // goes on as if it stood where it meant to, at the end of the data, until
    // an absolute seek succeeds.
    if (asked && known && target >= 0 && InsideData(static_cast<uint64_t>(target), true))
      failed_ = true;
    lost_ = true;
    if (known && target >= 0) position_ = target;
    return 0;
  }
  lost_ = false;
  if (origin == kSeekSet) source_leads_ = false;
  // A target only the source knows: it is read where it stands.
  if (!known) source_leads_ = true;
  position_ = target;
  source_position_ = source_leads_ ? -1 : target;
  return result;
}

uint32_t Reader::Read(void* dst, uint32_t length) {
  // After a failed seek the source stands somewhere else than the parser
  // believes: nothing is read until an absolute seek succeeds.
  if (lost_ || failed_) return 0;
  if (FromHead(dst, length)) return length;
  // No position beyond the 64-bit range.
  if (position_ >= 0 && length > static_cast<uint64_t>(INT64_MAX - position_))
    length = static_cast<uint32_t>(INT64_MAX - position_);
  return ReadOnce(static_cast<uint8_t*>(dst), length);
}

void Reader::FillSlow(uint8_t* b, uint32_t length) {
  uint32_t total = 0;
  while (total < length) {
    const uint32_t n = Read(b + total, length - total);
    if (n == 0) break;
    total += n;
  }
  if (total < length) std::memset(b + total, 0, length - total);
}

void Reader::U16LEArray(char16_t* dst, int32_t count) {
  if (count <= 0) return;
  // The bytes land where their units go; each unit is read before it is
  // written, so the conversion can go in place.
  auto* bytes = reinterpret_cast<uint8_t*>(dst);
  Fill(bytes, static_cast<uint32_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<char16_t>(LoadU16LE(bytes + 2 * i));
}

bool Reader::ReadExactU64LE(uint64_t* out) {
  uint8_t b[8];
  if (!ReadExact(b, 8)) return false;
  *out = LoadU64LE(b);
  return true;
}

bool Reader::ReadBlock(uint32_t count, std::vector<uint8_t>* out) {
  out->clear();
  // A plain file holds what its size says: the bytes up to its end come in
  // one read.  Any other source is read in steps that double while it
  // delivers, so that the buffer stays within twice what arrived.
  uint64_t step = kBlock;
  if (size_is_end_ && !lost_ && !failed_ && position_ >= 0 && GetSize() > 0) {
    const uint64_t size = GetSize();
    const auto p = static_cast<uint64_t>(position_);
    step = std::max<uint64_t>(1, p < size ? size - p : 0);
  }
  while (out->size() < count) {
    const size_t at = out->size();
    const auto want =
        static_cast<uint32_t>(std::min<uint64_t>(step, count - static_cast<uint32_t>(at)));
    out->resize(at + want);
    const uint32_t got = Read(out->data() + at, want);
    out->resize(at + got);
    if (got == 0) return false;
    step = std::min<uint64_t>(step * 2, uint64_t{1} << 30);
  }
  return true;
}

const Reader::Region* Reader::Find(uint64_t p) const {
  if (head_.Holds(p)) return &head_;
  if (tail_.Holds(p)) return &tail_;
  if (window_.Holds(p)) return &window_;
  return nullptr;
}

bool Reader::KnownEmptyAt(uint64_t p) {
  const uint64_t size = GetSize();
  return p >= size && ((size_is_end_ && size > 0) || p >= end_seen_);
}

uint32_t Reader::FetchFromSource(uint64_t start, uint8_t* dst, uint32_t length) {
  if (failed_) return 0;
  const auto at = static_cast<int64_t>(start);
  if (source_position_ != at) {
    if (source_->Seek(at, kSeekSet) == 0) {
      source_position_ = -1;
      if (InsideData(start, true)) failed_ = true;
      return 0;
    }
    source_position_ = at;
  }
  uint32_t total = 0;
  while (total < length) {
    uint32_t n = 0;
    ++source_reads_;
    const int32_t result = source_->Read(dst + total, length - total, &n);
    // A source may misreport; never count more than was asked for.
    if (n > length - total) n = length - total;
    if (result == 0 || n == 0) {
      // Failure before the end the size gives is the source's; nothing (or
      // too little) from a source that does not know its size is its end.
      if (result == 0 && GetSize() > 0 && start + total < GetSize()) failed_ = true;
      end_seen_ = std::min(end_seen_, start + total);
      break;
    }
    total += n;
    source_position_ += n;
    source_bytes_ += n;
    // A file is short only at its end: no second call to learn that.
    if (size_is_end_ && start + total >= GetSize()) break;
  }
  return total;
}

bool Reader::GrowHead(uint64_t end) {
  uint64_t target = std::max<uint64_t>(RoundUp(end, kBlock), uint64_t{head_.length} * 4);
  target = std::min<uint64_t>(std::max<uint64_t>(target, kBlock), kHeadLimit);
  const uint64_t size = GetSize();
  if (size > 0) target = std::min(target, size);
  if (tail_.length > 0) target = std::min(target, tail_.start);
  if (target <= head_.length) return false;
  const auto grown = static_cast<uint32_t>(target);
  // The first block of a file that goes on has room for the head's first
  // growth (fourfold), which then costs no copy of what was read.
  uint64_t room = grown;
  if (head_.capacity == 0 && size > grown)
    room = std::min<uint64_t>(std::min<uint64_t>(size, uint64_t{kBlock} * 4), kHeadLimit);
  head_.Reserve(static_cast<uint32_t>(std::max<uint64_t>(room, grown)), head_.length);
  const uint32_t n =
      FetchFromSource(head_.length, head_.bytes.get() + head_.length, grown - head_.length);
  head_.length += n;
  return n > 0;
}

bool Reader::GrowTail(uint64_t p) {
  const uint64_t size = GetSize();
  const uint64_t floor =
      std::max<uint64_t>(head_.length, size - std::min<uint64_t>(size, kTailLimit));
  uint64_t start;
  if (tail_.length == 0) {
    start = std::min<uint64_t>(p, size - std::min<uint64_t>(size, kBlock));
  } else {
    const uint64_t step = uint64_t{tail_.length} * 3;
    start = std::min<uint64_t>(p, tail_.start - std::min(tail_.start, step));
  }
  start = std::max(start, floor);
  const uint64_t end = tail_.length > 0 ? tail_.start : size;
  // Where the source once delivered nothing the size only promised data: no
  // tail is built there (each byte read would otherwise cost a tail's buffer).
  if (start >= end || p < start || start >= end_seen_) return false;
  const auto fresh = static_cast<uint32_t>(end - start);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[fresh + tail_.length]);
  const uint32_t n = FetchFromSource(start, bytes.get(), fresh);
  if (n < fresh) {
    // The source failed inside the new part: keep what arrived as the
    // window, so that nothing is asked twice, and the tail as it was.
    if (n == 0) return false;
    window_.bytes = std::move(bytes);
    window_.start = start;
    window_.length = n;
    window_.capacity = fresh + tail_.length;
    return true;
  }
  if (tail_.length > 0) std::memcpy(bytes.get() + fresh, tail_.bytes.get(), tail_.length);
  tail_.bytes = std::move(bytes);
  tail_.start = start;
  tail_.length += fresh;
  tail_.capacity = tail_.length;
  return true;
}

bool Reader::MoveWindow(uint64_t p, uint32_t want) {
  // Bytes already held from p on move to the front and are not fetched again.
  uint32_t keep = 0;
  if (window_.length > 0 && p >= window_.start && p <= window_.end()) {
    keep = static_cast<uint32_t>(window_.end() - p);
    if (keep > 0)
      std::memmove(window_.bytes.get(), window_.bytes.get() + (p - window_.start), keep);
  }
  // However much is wanted, the window holds at most what the head may.
  uint64_t end = p + std::min(std::max(want, kBlock), kHeadLimit);
  const uint64_t size = GetSize();
  if (p < size) end = std::min(end, size);
  if (tail_.length > 0 && p < tail_.start) end = std::min(end, tail_.start);
  if (end <= p + keep) {
    window_.start = p;
    window_.length = keep;
    return keep > 0;
  }
  const auto capacity = static_cast<uint32_t>(end - p);
  window_.Reserve(std::max(capacity, kBlock), keep);
  const uint32_t n = FetchFromSource(p + keep, window_.bytes.get() + keep, capacity - keep);
  window_.start = p;
  window_.length = keep + n;
  return window_.length > 0;
}

bool Reader::Fetch(uint64_t p, uint32_t want) {
  if (KnownEmptyAt(p)) return false;
  // Reading on from the head's end grows the head.
  if (p >= head_.length && p - head_.length < kBlock && p < kHeadLimit &&
      (tail_.length == 0 || p < tail_.start)) {
    if (GrowHead(p + want) && head_.Holds(p)) return true;
    // The source delivered nothing at the head's end: p itself is asked
    // below, as a read there would have asked it.
    if (p == head_.length) return false;
  }
  const uint64_t size = GetSize();
  if (p < size && size - p <= kTailLimit && p >= head_.length && GrowTail(p)) return Find(p);
  return MoveWindow(p, want);
}

uint32_t Reader::ReadOnce(uint8_t* out, uint32_t length) {
  if (position_ < 0 || source_leads_) {
    // A source that accepted a position before its start, or one whose
    // position only it knows, is read where it stands, unheld.
    uint32_t n = 0;
    const int32_t result = source_->Read(out, length, &n);
    ++source_reads_;
    if (n > length) n = length;
    source_position_ = -1;
    if (result == 0) return 0;
    position_ += n;
    return n;
  }
  uint32_t total = 0;
  while (total < length) {
    const auto p = static_cast<uint64_t>(position_);
    if (const Region* r = Find(p)) {
      const uint32_t offset = static_cast<uint32_t>(p - r->start);
      const uint32_t n = std::min(length - total, r->length - offset);
      std::memcpy(out + total, r->bytes.get() + offset, n);
      total += n;
      position_ += n;
      continue;
    }
    const uint32_t missing = length - total;
    // A read the head can take whole grows the head in one call.
    const bool head_takes_it =
        p < kHeadLimit && p - head_.length < kBlock && missing <= kHeadLimit - p;
    if (missing >= kBlock && !head_takes_it && !(p < GetSize() && GetSize() - p <= kTailLimit)) {
      // A large read elsewhere goes straight to the caller's buffer, as one
      // call of the source.
      if (KnownEmptyAt(p)) break;
      const uint32_t n = FetchFromSource(p, out + total, missing);
      if (n == 0 || failed_) break;
      total += n;
      position_ += n;
      continue;
    }
    // Bytes of a fetch that failed part way are not delivered either.
    if (!Fetch(p, missing) || failed_) break;
  }
  return total;
}

uint32_t Reader::View(int64_t at, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (at < 0 || length == 0 || failed_) return 0;
  const auto offset = static_cast<uint64_t>(at);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Region* r = Find(offset);
    if (r == nullptr) {
      if (!Fetch(offset, length) || failed_) return 0;
      continue;
    }
    const uint32_t have = static_cast<uint32_t>(r->length - (offset - r->start));
    // A span that reaches where the source once came back short ends there,
    // whatever the size promises: searches over spans would otherwise ask
    // the source again at every step.
    const bool ends = KnownEmptyAt(r->end()) || r->end() >= end_seen_;
    if (have < length && attempt < 2 && !ends) {
      // Extend the region in place so that the span stays in one piece.
      const bool grew = r == &head_     ? GrowHead(offset + length)
                        : r == &window_ ? MoveWindow(offset, length)
                                        : false;
      if (failed_) return 0;
      if (grew) continue;
    }
    if (have >= length || ends) {
      *data = r->bytes.get() + (offset - r->start);
      return std::min(length, have);
    }
    return Stitch(offset, length, data);
  }
  return 0;
}

uint32_t Reader::ViewHeld(int64_t at, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (at < 0 || length == 0 || failed_) return 0;
  const auto offset = static_cast<uint64_t>(at);
  const Region* r = Find(offset);
  // Fetched as a read of one byte there would fetch it.
  if (r == nullptr && (!Fetch(offset, 1) || failed_ || (r = Find(offset)) == nullptr)) return 0;
  *data = r->bytes.get() + (offset - r->start);
  return std::min(length, static_cast<uint32_t>(r->end() - offset));
}

uint32_t Reader::Stitch(uint64_t offset, uint32_t length, const uint8_t** data) {
  // A span that runs from one region into the next is copied into one piece.
  if (scratch_capacity_ < length) {
    scratch_.reset(new uint8_t[length]);
    scratch_capacity_ = length;
  }
  uint32_t copied = 0;
  while (copied < length) {
    const uint64_t p = offset + copied;
    const Region* r = Find(p);
    if (r == nullptr) {
      if (!Fetch(p, length - copied)) break;
      if (failed_) return 0;
      continue;
    }
    const uint32_t n = std::min(length - copied, static_cast<uint32_t>(r->end() - p));
    std::memcpy(scratch_.get() + copied, r->bytes.get() + (p - r->start), n);
    copied += n;
  }
  *data = copied > 0 ? scratch_.get() : nullptr;
  return copied;
}

}  // namespace tav
