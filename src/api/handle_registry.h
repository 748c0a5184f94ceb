// The process-wide set of live handles.  Every call that takes a handle asks
// it first, so that a stale or foreign value is refused instead of used.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace tav {

class HandleRegistry {
 public:
  // The one registry, created on first use (thread-safe) and never destroyed.
  static HandleRegistry& Instance();

  // 1 when stored, 0 when the table could not grow.
  int32_t Add(void* handle);
  // Removes the first equal entry, if any; always 0.
  int32_t Remove(void* handle);
  // Removes the handle; true only for the one call that found it, so that
  // two racing closes cannot both destroy the parser.
  bool Take(void* handle);
  // 1 when the handle is live.
  int32_t Contains(void* handle);

  // Live entries, in registration order (for tests).
  std::vector<void*> Snapshot();

 private:
  HandleRegistry() = default;

  platform::Lock lock_;
  std::vector<void*> table_;         // registration order
  std::unordered_set<void*> index_;  // constant-time membership
};

}  // namespace tav
