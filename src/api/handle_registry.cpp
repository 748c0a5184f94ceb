#include "api/handle_registry.h"

#include <new>
#include <utility>

namespace tav {

HandleRegistry& HandleRegistry::Instance() {
  // Built in static storage on first use and never destroyed: handles may be
  // used until the process ends, even from other static destructors.
  alignas(HandleRegistry) static unsigned char storage[sizeof(HandleRegistry)];
  static HandleRegistry* const registry = ::new (storage) HandleRegistry();
  return *registry;
}

HandleRegistry::HandleRegistry(Token capacity, Token max_generation)
    : capacity_(capacity < kMaxSlots ? capacity : kMaxSlots),
      max_generation_(max_generation < kMaxGeneration ? max_generation : kMaxGeneration) {}

unsigned HandleRegistry::HomeShard() {
  // Threads are dealt the shards in turn as they first open a file.
  static std::atomic<unsigned> next{0};
  thread_local const unsigned home = next.fetch_add(1, std::memory_order_relaxed) % kShards;
  return home;
}

HandleRegistry::Slot* HandleRegistry::Find(Shard& shard, Token token) {
  const size_t index = IndexOf(token & kSlotMask);
  if (index >= shard.slots.size()) return nullptr;
  Slot& slot = shard.slots[index];
  if (!slot.parser || slot.generation != token >> kSlotBits) return nullptr;
  return &slot;
}

HandleRegistry::Token HandleRegistry::AddTo(unsigned index, Parser& parser) {
  Shard& shard = shards_[index];
  platform::LockGuard guard(shard.lock);
  uint32_t slot_index;
  if (!shard.free.empty()) {
    slot_index = shard.free.front();
    shard.free.pop_front();
  } else {
    const Token number = Token{shard.slots.size()} * kShards + index + 1;
    if (number > kMaxSlots) return 0;
    try {
      shard.slots.emplace_back();
    } catch (const std::bad_alloc&) {
      return 0;
    }
    slot_index = static_cast<uint32_t>(shard.slots.size() - 1);
  }
  Slot& slot = shard.slots[slot_index];
  slot.parser = std::move(parser);
  shard.live.fetch_add(1, std::memory_order_relaxed);
  return (slot.generation << kSlotBits) | (Token{slot_index} * kShards + index + 1);
}

HandleRegistry::Token HandleRegistry::Add(std::unique_ptr<MediaParser> parser) {
  if (!parser) return 0;
  Parser shared;
  try {
    shared = std::move(parser);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const auto add = [&]() -> Token {
    // The thread's own shard, or the next one that can take the handle.
    const unsigned home = HomeShard();
    for (unsigned k = 0; k < kShards; ++k) {
      const Token token = AddTo((home + k) % kShards, shared);
      if (token != 0) return token;
    }
    return 0;
  };
  const Token capacity = capacity_.load(std::memory_order_relaxed);
  if (capacity >= kMaxSlots) return add();  // the slots are the only bound
  platform::LockGuard guard(cap_lock_);
  return live() < capacity ? add() : 0;
}

HandleRegistry::Parser HandleRegistry::Acquire(Token token) {
  const Token number = token & kSlotMask;
  if (number == 0) return Parser();
  Shard& shard = shards_[ShardOf(number)];
  platform::LockGuard guard(shard.lock);
  Slot* slot = Find(shard, token);
  return slot != nullptr ? slot->parser : Parser();
}

bool HandleRegistry::Take(Token token) {
  const Token number = token & kSlotMask;
  if (number == 0) return false;
  Shard& shard = shards_[ShardOf(number)];
  Parser closed;  // destroyed after the lock is left, unless a query holds it
  {
    platform::LockGuard guard(shard.lock);
    Slot* slot = Find(shard, token);
    if (slot == nullptr) return false;
    closed = std::move(slot->parser);
    slot->parser.reset();
    shard.live.fetch_sub(1, std::memory_order_relaxed);
    // The slot's next parser gets the next generation; a slot whose
    // generations are used up is never handed out again.
    if (slot->generation < max_generation_) {
      ++slot->generation;
      const auto index = static_cast<uint32_t>(slot - shard.slots.data());
      try {
        shard.free.push_back(index);
      } catch (const std::bad_alloc&) {
        // The slot stays empty for good; the shard grows instead.
      }
    }
  }
  return true;
}

int32_t HandleRegistry::Contains(Token token) {
  const Token number = token & kSlotMask;
  if (number == 0) return 0;
  Shard& shard = shards_[ShardOf(number)];
  platform::LockGuard guard(shard.lock);
  return Find(shard, token) != nullptr ? 1 : 0;
}

size_t HandleRegistry::live() {
  size_t total = 0;
  for (const Shard& shard : shards_) total += shard.live.load(std::memory_order_relaxed);
  return total;
}

void HandleRegistry::SetCapacity(Token capacity) {
  capacity_.store(capacity < kMaxSlots ? capacity : kMaxSlots, std::memory_order_relaxed);
}

}  // namespace tav
