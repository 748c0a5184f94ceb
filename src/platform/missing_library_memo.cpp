#include "platform/platform.h"

namespace tav::platform {

bool MissingLibraryMemo::ShouldLookUp(uint64_t now_ms) const {
  const uint64_t stamp = missing_since_.load(std::memory_order_relaxed);
  if (stamp == 0) return true;
  const uint64_t missing_at = stamp - 1;
  // A clock reading before the stamp (another thread's later note) counts as
  // within the hold time.
  return now_ms >= missing_at && now_ms - missing_at >= kHoldMilliseconds;
}

void MissingLibraryMemo::NoteMissing(uint64_t now_ms) {
  missing_since_.store(now_ms + 1, std::memory_order_relaxed);
}

void MissingLibraryMemo::NoteFound() {
  missing_since_.store(0, std::memory_order_relaxed);
}

}  // namespace tav::platform
