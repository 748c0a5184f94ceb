#include "sources/block_cache.h"

#include <algorithm>
#include <cstring>

#include "sources/file_stream.h"

namespace tavinfo {

BlockCache::BlockCache(RangeFetcher* fetcher, uint64_t size, uint32_t block_size, uint32_t blocks)
    : fetcher_(fetcher),
      size_(size),
      block_size_(std::max<uint32_t>(block_size, 1)),
      capacity_(std::max<uint32_t>(blocks, 1)) {}

uint64_t BlockCache::BlockCount() const {
  return size_ / block_size_ + (size_ % block_size_ != 0 ? 1 : 0);
}

const BlockCache::Block* BlockCache::Find(uint64_t index) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->index != index) continue;
    if (it != blocks_.begin()) blocks_.splice(blocks_.begin(), blocks_, it);
    return &blocks_.front();
  }
  return nullptr;
}

// Stores one block as the most recently used, dropping the least recently
// used beyond the capacity.
void BlockCache::Keep(uint64_t index, const uint8_t* data, size_t length) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->index == index) {
      blocks_.erase(it);
      break;
    }
  }
  Block block;
  block.index = index;
  block.bytes.assign(data, data + length);
  blocks_.push_front(std::move(block));
  while (blocks_.size() > capacity_) blocks_.pop_back();
}

void BlockCache::Seed(uint64_t offset, const uint8_t* data, size_t length) {
  if (offset % block_size_ != 0 || offset >= size_) return;
  length = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  for (size_t at = 0; at < length; at += block_size_) {
    const size_t n = std::min<size_t>(block_size_, length - at);
    const uint64_t position = offset + at;
    // A cut block in the middle of the file would be taken for the file's end.
    if (n < block_size_ && position + n < size_) break;
    Keep(position / block_size_, data + at, n);
  }
  next_sequential_ = (offset + length) / block_size_;
}

// Fetches the bytes from position on that a read of length bytes misses.  A
// small read asks for whole blocks: the missing ones it covers, and on a
// sequential miss some beyond.  A read of a block or more is the reader's own
// buffer and asks for exactly the bytes it lacks.  Keeps the whole blocks of
// the answer (the last ones, if there are more than the cache holds) and
// leaves the answer in run, starting at *run_start.
bool BlockCache::FetchRun(uint64_t position, uint64_t length, std::vector<uint8_t>* run,
                          uint64_t* run_start) {
  const uint64_t first = position / block_size_;
  const uint64_t read_end = std::min(position + length, size_);
  uint64_t begin_byte, end_byte;
  if (length >= block_size_) {
    begin_byte = position;
    end_byte = read_end;
    // Blocks held at the end of the read are not asked for again.
    while (end_byte > begin_byte) {
      const uint64_t last = (end_byte - 1) / block_size_;
      if (last * block_size_ < begin_byte || Find(last) == nullptr) break;
      end_byte = last * block_size_;
    }
  } else {
    const uint64_t last_needed = (read_end - 1) / block_size_;
    uint64_t end = first + 1;
    while (end <= last_needed && Find(end) == nullptr) ++end;
    if (end > last_needed) {
      if (first == next_sequential_) {
        ahead_ = ahead_ == 0 ? 1 : std::min(ahead_ * 2, std::max<uint32_t>(capacity_ / 2, 1));
      } else {
        ahead_ = 0;
      }
      end = std::min(end + ahead_, BlockCount());
    }
    begin_byte = first * block_size_;
    end_byte = std::min(end * block_size_, size_);
  }
  // A read is less than 4 GiB long, and so is its run but for the blocks at
  // its ends.
  if (end_byte - begin_byte > UINT32_MAX) return false;
  const uint32_t bytes = static_cast<uint32_t>(end_byte - begin_byte);
  run->resize(bytes);
  if (!fetcher_->Fetch(begin_byte, bytes, run->data())) return false;
  *run_start = begin_byte;
  // The whole blocks inside the answer; the file's last block may be cut.
  const uint64_t whole_from = (begin_byte + block_size_ - 1) / block_size_;
  const uint64_t whole_to = end_byte == size_ ? BlockCount() : end_byte / block_size_;
  const uint64_t kept_from =
      std::max(whole_from, whole_to - std::min<uint64_t>(whole_to, capacity_));
  for (uint64_t index = kept_from; index < whole_to; ++index) {
    const uint64_t at = index * block_size_ - begin_byte;
    Keep(index, run->data() + at, static_cast<size_t>(std::min<uint64_t>(block_size_, bytes - at)));
  }
  // Only a fetch that ended on a block boundary can be read on from.
  next_sequential_ = end_byte % block_size_ == 0 ? end_byte / block_size_ : UINT64_MAX;
  return true;
}

uint32_t BlockCache::Read(uint64_t offset, uint8_t* dst, uint32_t length) {
  if (offset >= size_ || length == 0) return 0;
  length = static_cast<uint32_t>(std::min<uint64_t>(length, size_ - offset));
  uint32_t done = 0;
  std::vector<uint8_t> run;
  while (done < length) {
    const uint64_t position = offset + done;
    const uint64_t index = position / block_size_;
    const uint8_t* from = nullptr;
    uint64_t from_start = 0;
    uint64_t available = 0;
    if (const Block* block = Find(index)) {
      from = block->bytes.data();
      from_start = index * block_size_;
      available = block->bytes.size();
    } else {
      // The run may be longer than the cache keeps: copy from it directly.
      if (failed_ || !FetchRun(position, length - done, &run, &from_start)) {
        failed_ = true;
        break;
      }
      from = run.data();
      available = run.size();
    }
    const uint64_t within = position - from_start;
    if (within >= available) break;  // a cut last block
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available - within, length - done));
    std::memcpy(dst + done, from + within, n);
    done += n;
  }
  return done;
}

int32_t CachedSource::Read(void* dst, uint32_t length, uint32_t* got) {
  const uint32_t n = cache_->Read(position_, static_cast<uint8_t*>(dst), length);
  position_ += n;
  *got = n;
  return n > 0 ? 1 : 0;
}

int32_t CachedSource::Seek(int64_t offset, int32_t origin) {
  return SeekPosition(&position_, cache_->size(), offset, origin);
}

}  // namespace tavinfo
