/*
 * Copies a record into a caller's possibly shorter one, reading the caller's size first because
 * the copy overwrites it.
 */
#include "api/info_record.h"

#include <cstring>

namespace tav {

void CopyInfoRecord(const TAV_InfoRecord& from, TAV_InfoRecord* to) {
  if (to == nullptr) return;
  uint32_t count = to->record_size;
  if (count > sizeof(TAV_InfoRecord)) count = sizeof(TAV_InfoRecord);
  std::memcpy(to, &from, count);
  to->record_size = from.record_size;
}

}  // namespace tav
