// Handing the one-shot description to the caller of TAV_GetInfo.
#pragma once

#include "tav/tav.h"

namespace tav {

// Copies from the start of the record as many bytes as the caller's first
// field asks for, but never more than the record's 320 bytes; afterwards the
// caller's first field holds the record's own byte count.  A null destination
// is left alone.
void CopyInfoRecord(const TAV_InfoRecord& from, TAV_InfoRecord* to);

}  // namespace tav
