// MXF files (operational patterns OP1a and OP-Atom, and the other generalised
// patterns alike): the header partition pack, the primer pack that maps the
// local tags of the header metadata to their universal labels, and the
// metadata sets in KLV triplets after it (preface, packages, tracks with
// their sequences, the essence descriptors).  The codec is named by the
// essence-container label and the picture coding label, the duration by the
// descriptors' container duration or the tracks' sequences at their edit
// rate.  Only the header metadata is read: from the header partition when it
// is complete, else from the footer partition when that one carries it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a head that begins with a header partition pack key; rules out
// anything else (a run-in before the key is not looked for).
Verdict MxfSignature(const uint8_t* head, size_t size);

class MxfParser final : public MediaParser {
 public:
  explicit MxfParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
