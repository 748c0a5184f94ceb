#include "api/handle_registry.h"

#include <algorithm>
#include <new>

namespace tav {

HandleRegistry& HandleRegistry::Instance() {
  // Built in static storage on first use and never destroyed: handles may be
  // used until the process ends, even from other static destructors.
  alignas(HandleRegistry) static unsigned char storage[sizeof(HandleRegistry)];
  static HandleRegistry* const registry = ::new (storage) HandleRegistry();
  return *registry;
}

int32_t HandleRegistry::Add(void* handle) {
  platform::LockGuard guard(lock_);
  try {
    table_.push_back(handle);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  try {
    index_.insert(handle);
  } catch (const std::bad_alloc&) {
    table_.pop_back();
    return 0;
  }
  return 1;
}

int32_t HandleRegistry::Remove(void* handle) {
  Take(handle);
  return 0;
}

bool HandleRegistry::Take(void* handle) {
  platform::LockGuard guard(lock_);
  const auto it = std::find(table_.begin(), table_.end(), handle);
  if (it == table_.end()) return false;
  table_.erase(it);      // later entries move down one place
  index_.erase(handle);  // a live parser is registered once
  return true;
}

int32_t HandleRegistry::Contains(void* handle) {
  platform::LockGuard guard(lock_);
  return index_.count(handle) != 0 ? 1 : 0;
}

std::vector<void*> HandleRegistry::Snapshot() {
  platform::LockGuard guard(lock_);
  return table_;
}

}  // namespace tav
