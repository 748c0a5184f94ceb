#include "detect/non_media_filter.h"

#include "io/signatures.h"
#include "parsers/riff_asf/ogg_parser.h"

namespace tav {

int32_t NonMediaFilter::Parse() {
  uint8_t head[1024] = {};
  if (source_->Read(head, sizeof(head)) == 0) return kFail;
  if (IsWindowsExecutable(*source_) == 1) return kOk;
  if (!HasNonMediaSignature(head, sizeof(head))) return kFail;
  // An Ogg stream is let through when the Ogg parser, later in the content
  // pass, will describe it.
  if (HasOggSignature(head, sizeof(head)) && OggIdentifiesStream(*source_)) return kFail;
  return kOk;
}

}  // namespace tav
