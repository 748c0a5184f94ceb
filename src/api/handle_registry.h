// The process-wide set of live handles.  Every call that takes a handle asks
// it first, so that a stale or foreign value is refused instead of used.
//
// A handle is a token, not the parser's address: the slot of the parser in
// the table and the slot's generation, which grows each time the slot is
// emptied.  A closed handle therefore stays refused after its slot holds a
// newer parser, and no value is handed out twice while the process lives (a
// slot whose generation is used up is retired).  A query holds a reference to
// the parser, taken under the lock, until it returns, so a close on another
// thread never frees a parser under a running query.
//
// The table is split into shards, each with its own lock, and a thread adds
// its handles to the shard it was given on its first open: threads that each
// describe their own files never wait for one another, while a handle passed
// to another thread is found through the shard its token names.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "model/media_parser.h"
#include "platform/platform.h"

namespace tav {

class HandleRegistry {
 public:
  using Token = uintptr_t;
  using Parser = std::shared_ptr<MediaParser>;

  // Token layout: the slot number (from 1) in the low bits, the generation in
  // the rest.  On 32-bit builds a million live handles of 4,096 generations
  // each, on 64-bit builds 16 million of 2^40.
  static constexpr unsigned kSlotBits = sizeof(Token) >= 8 ? 24 : 20;
  static constexpr Token kSlotMask = (Token{1} << kSlotBits) - 1;
  static constexpr Token kMaxSlots = kSlotMask;
  static constexpr Token kMaxGeneration = ~Token{0} >> kSlotBits;
  // Slot numbers run through the shards in turn: slot n lies in shard
  // (n - 1) % kShards.
  static constexpr unsigned kShards = sizeof(Token) >= 8 ? 64 : 16;

  // The one registry, created on first use (thread-safe) and never destroyed.
  static HandleRegistry& Instance();

  explicit HandleRegistry(Token capacity = kMaxSlots, Token max_generation = kMaxGeneration);
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // Stores the parser; its token, or 0 when the table is full or cannot grow
  // (the parser is then destroyed).
  Token Add(std::unique_ptr<MediaParser> parser);
  // The live parser of the token, kept alive while the result is held; empty
  // for an unknown, stale or foreign token.
  Parser Acquire(Token token);
  // Removes the handle; true only for the one call that found it, so that two
  // racing closes cannot both destroy the parser.  The parser is destroyed
  // outside the lock, by this call or by the last query still holding it.
  bool Take(Token token);
  // 1 when the handle is live.
  int32_t Contains(Token token);

  // Live handles.
  size_t live();
  // Caps the number of live handles (for tests: a full table).
  void SetCapacity(Token capacity);

 private:
  struct Slot {
    Parser parser;
    Token generation = 0;
  };
  // One lock and its part of the table, on cache lines of its own.
  struct alignas(64) Shard {
    platform::Lock lock;
    std::vector<Slot> slots;      // slot i holds number i * kShards + shard + 1
    std::deque<uint32_t> free;    // emptied slots, the longest empty first
    std::atomic<size_t> live{0};  // changed under the lock
  };

  // The shard of a token's slot number (from 1), and the slot within it.
  static unsigned ShardOf(Token number) { return static_cast<unsigned>((number - 1) % kShards); }
  static size_t IndexOf(Token number) { return static_cast<size_t>((number - 1) / kShards); }
  // The slot of a live token in its shard, or null; under the shard's lock.
  Slot* Find(Shard& shard, Token token);
  // Stores the parser in the shard; its token, or 0 when the shard is full.
  Token AddTo(unsigned index, Parser& parser);
  // The shard this thread adds to.
  static unsigned HomeShard();

  Shard shards_[kShards];
  // Under a cap (tests), opens take this lock so that racing ones cannot
  // pass it together; without one, an open touches its own shard alone.
  platform::Lock cap_lock_;
  std::atomic<Token> capacity_;
  Token max_generation_;
};

}  // namespace tav
