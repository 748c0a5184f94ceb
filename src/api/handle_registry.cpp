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

HandleRegistry::Slot* HandleRegistry::Find(Token token) {
  const Token number = token & kSlotMask;
  if (number == 0 || number > slots_.size()) return nullptr;
  Slot& slot = slots_[number - 1];
  if (!slot.parser || slot.generation != token >> kSlotBits) return nullptr;
  return &slot;
}

HandleRegistry::Token HandleRegistry::Add(std::unique_ptr<MediaParser> parser) {
  if (!parser) return 0;
  Parser shared;
  try {
    shared = std::move(parser);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  platform::LockGuard guard(lock_);
  if (live_ >= capacity_) return 0;
  uint32_t index;
  if (!free_.empty()) {
    index = free_.front();
    free_.pop_front();
  } else {
    if (slots_.size() >= kMaxSlots) return 0;
    try {
      slots_.emplace_back();
    } catch (const std::bad_alloc&) {
      return 0;
    }
    index = static_cast<uint32_t>(slots_.size() - 1);
  }
  Slot& slot = slots_[index];
  slot.parser = std::move(shared);
  ++live_;
  return (slot.generation << kSlotBits) | (Token{index} + 1);
}

HandleRegistry::Parser HandleRegistry::Acquire(Token token) {
  platform::LockGuard guard(lock_);
  Slot* slot = Find(token);
  return slot != nullptr ? slot->parser : Parser();
}

bool HandleRegistry::Take(Token token) {
  Parser closed;  // destroyed after the lock is left, unless a query holds it
  {
    platform::LockGuard guard(lock_);
    Slot* slot = Find(token);
    if (slot == nullptr) return false;
    closed = std::move(slot->parser);
    slot->parser.reset();
    --live_;
    // The slot's next parser gets the next generation; a slot whose
    // generations are used up is never handed out again.
    if (slot->generation < max_generation_) {
      ++slot->generation;
      const auto index = static_cast<uint32_t>(slot - slots_.data());
      try {
        free_.push_back(index);
      } catch (const std::bad_alloc&) {
        // The slot stays empty for good; the table grows instead.
      }
    }
  }
  return true;
}

int32_t HandleRegistry::Contains(Token token) {
  platform::LockGuard guard(lock_);
  return Find(token) != nullptr ? 1 : 0;
}

size_t HandleRegistry::live() {
  platform::LockGuard guard(lock_);
  return live_;
}

void HandleRegistry::SetCapacity(Token capacity) {
  platform::LockGuard guard(lock_);
  capacity_ = capacity < kMaxSlots ? capacity : kMaxSlots;
}

}  // namespace tav
