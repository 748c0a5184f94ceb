// Reading a remote file through a few aligned blocks, so that a parser's many
// small reads (box headers, chunk headers, a few bytes of a sample) become a
// few range requests, and the byte source the library reads over them.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "tav/tav.h"

namespace tavinfo {

// Fetches byte ranges of one remote file.
class RangeFetcher {
 public:
  virtual ~RangeFetcher() = default;
  // Fills dst with exactly the length bytes at offset (the range lies inside
  // the file); false when they could not all be had.
  virtual bool Fetch(uint64_t offset, uint32_t length, uint8_t* dst) = 0;
};

// The blocks of one file that were fetched last.  A small read that misses
// fetches the run of missing blocks it covers in one request, and small reads
// that keep running on past the last fetch widen the next one (up to half the
// cache), so a scan in small steps costs a few growing requests, not one per
// block.  A read of a block or more (a reader's own buffer) fetches exactly
// the bytes it lacks.  Once a fetch fails, every later read that needs the
// network fails too.
class BlockCache {
 public:
  static constexpr uint32_t kBlockSize = 32 * 1024;
  static constexpr uint32_t kBlocks = 16;

  // size: the file's size in bytes; block_size and blocks: at least 1.
  BlockCache(RangeFetcher* fetcher, uint64_t size, uint32_t block_size = kBlockSize,
             uint32_t blocks = kBlocks);

  // Keeps bytes already had from the file (the body of the first response);
  // offset must be block-aligned.  Only whole blocks, or the file's last
  // block, are kept.
  void Seed(uint64_t offset, const uint8_t* data, size_t length);

  // Copies up to length bytes at offset into dst and returns their count,
  // which is short only at the end of the file or after a failed fetch.
  uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t length);

  bool failed() const { return failed_; }
  uint64_t size() const { return size_; }

 private:
  struct Block {
    uint64_t index = 0;
    std::vector<uint8_t> bytes;
  };

  const Block* Find(uint64_t index);
  void Keep(uint64_t index, const uint8_t* data, size_t length);
  bool FetchRun(uint64_t position, uint64_t length, std::vector<uint8_t>* run, uint64_t* run_start);
  uint64_t BlockCount() const;

  RangeFetcher* fetcher_;
  uint64_t size_;
  uint32_t block_size_;
  uint32_t capacity_;
  std::list<Block> blocks_;                // most recently used first
  uint64_t next_sequential_ = UINT64_MAX;  // the block after the last fetch
  uint32_t ahead_ = 0;                     // blocks fetched beyond the request on a sequential miss
  bool failed_ = false;
};

// The byte source that the library reads: positions and seeks like a file,
// reads through the cache.  It has no name, so nothing tries to open it as a
// local path.
class CachedSource final : public tav::ByteSource {
 public:
  explicit CachedSource(BlockCache* cache) : cache_(cache) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return cache_->size(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // The library never releases a caller's source; the tool owns this one.
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  BlockCache* cache_;
  uint64_t position_ = 0;
};

}  // namespace tavinfo
