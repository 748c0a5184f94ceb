#include "io/region_cache.h"

#include <algorithm>
#include <cstring>

namespace tav {
namespace {

uint64_t RoundUp(uint64_t n, uint64_t step) {
  return (n + step - 1) / step * step;
}

}  // namespace

void RegionCache::Region::Reserve(uint32_t new_capacity, uint32_t keep) {
  if (new_capacity <= capacity) return;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[new_capacity]);
  if (keep > 0) std::memcpy(grown.get(), bytes.get(), keep);
  bytes = std::move(grown);
  capacity = new_capacity;
}

RegionCache::RegionCache(ByteSource* inner, bool size_is_end)
    : inner_(inner), size_is_end_(size_is_end) {}

uint64_t RegionCache::GetSize() {
  if (!size_known_) {
    size_ = inner_->GetSize();
    size_known_ = true;
  }
  return size_;
}

void RegionCache::Release(uint32_t flags) {
  if (flags & 1) delete this;
}

int32_t RegionCache::Seek(int64_t offset, int32_t origin) {
  // Relative seeks reach the source as it would have seen them: from where
  // it stands when that is the reader's position, else from the start.
  int64_t target = position_;
  int32_t result = 0;
  switch (origin) {
    case kSeekSet:
      target = offset;
      result = inner_->Seek(offset, kSeekSet);
      break;
    case kSeekCur:
      target =
          static_cast<int64_t>(static_cast<uint64_t>(position_) + static_cast<uint64_t>(offset));
      result = source_leads_ || source_position_ == position_ ? inner_->Seek(offset, kSeekCur)
                                                              : inner_->Seek(target, kSeekSet);
      break;
    case kSeekEnd:
      target = static_cast<int64_t>(GetSize() + static_cast<uint64_t>(offset));
      result = inner_->Seek(offset, kSeekEnd);
      if (result != 0 && GetSize() == 0) source_leads_ = true;
      break;
    default:
      // The source decides what an unknown origin means; the position stays.
      result = inner_->Seek(offset, origin);
      if (result != 0) source_leads_ = true;
      return result;
  }
  if (result == 0) return result;
  if (origin == kSeekSet) source_leads_ = false;
  position_ = target;
  source_position_ = source_leads_ ? -1 : target;
  return result;
}

const RegionCache::Region* RegionCache::Find(uint64_t p) const {
  if (head_.Holds(p)) return &head_;
  if (tail_.Holds(p)) return &tail_;
  if (window_.Holds(p)) return &window_;
  return nullptr;
}

bool RegionCache::KnownEmptyAt(uint64_t p) {
  const uint64_t size = GetSize();
  return p >= size && ((size_is_end_ && size > 0) || p >= end_seen_);
}

uint32_t RegionCache::FetchFromSource(uint64_t start, uint8_t* dst, uint32_t length) {
  const auto at = static_cast<int64_t>(start);
  if (source_position_ != at) {
    if (inner_->Seek(at, kSeekSet) == 0) {
      source_position_ = -1;
      return 0;
    }
    source_position_ = at;
  }
  uint32_t total = 0;
  while (total < length) {
    uint32_t n = 0;
    ++source_reads_;
    const int32_t result = inner_->Read(dst + total, length - total, &n);
    // A source may misreport; never count more than was asked for.
    if (n > length - total) n = length - total;
    if (result == 0 || n == 0) {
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

bool RegionCache::GrowHead(uint64_t end) {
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

bool RegionCache::GrowTail(uint64_t p) {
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

bool RegionCache::MoveWindow(uint64_t p, uint32_t want) {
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

bool RegionCache::Fetch(uint64_t p, uint32_t want) {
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

int32_t RegionCache::Read(void* dst, uint32_t length, uint32_t* got) {
  auto* out = static_cast<uint8_t*>(dst);
  uint32_t total = 0;
  if (position_ < 0 || source_leads_) {
    // A source that accepted a position before its start, or one whose
    // position only it knows, is read where it stands, uncached.
    uint32_t n = 0;
    const int32_t result = inner_->Read(dst, length, &n);
    ++source_reads_;
    if (n > length) n = length;
    source_position_ = -1;
    if (result != 0) position_ += n;
    *got = result != 0 ? n : 0;
    return result;
  }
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
    const bool in_head_reach = p < kHeadLimit && p - head_.length < kBlock;
    if (missing >= kBlock && !in_head_reach && !(p < GetSize() && GetSize() - p <= kTailLimit)) {
      // A large read elsewhere goes straight to the caller's buffer.
      if (KnownEmptyAt(p)) break;
      const uint32_t n = FetchFromSource(p, out + total, missing);
      if (n == 0) break;
      total += n;
      position_ += n;
      continue;
    }
    if (!Fetch(p, missing)) break;
  }
  *got = total;
  return total > 0 ? 1 : 0;
}

uint32_t RegionCache::View(uint64_t offset, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (length == 0) return 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Region* r = Find(offset);
    if (r == nullptr) {
      if (!Fetch(offset, length)) return 0;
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

uint32_t RegionCache::ViewHeld(uint64_t offset, uint32_t length, const uint8_t** data) {
  *data = nullptr;
  if (length == 0) return 0;
  const Region* r = Find(offset);
  // Fetched as a read of one byte there would fetch it.
  if (r == nullptr && (!Fetch(offset, 1) || (r = Find(offset)) == nullptr)) return 0;
  *data = r->bytes.get() + (offset - r->start);
  return std::min(length, static_cast<uint32_t>(r->end() - offset));
}

uint32_t RegionCache::Stitch(uint64_t offset, uint32_t length, const uint8_t** data) {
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
