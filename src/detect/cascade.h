// Choosing the parser that describes a source.
#pragma once

#include <cstdint>
#include <memory>

#include "detect/parser_slots.h"
#include "model/media_parser.h"

namespace tav {

// Where the cascade gets its candidates.  The cascade reads the rows of
// kSlotRows (parser_slots.h) for the order and the rules; the library's own
// factory makes each row's parser, and other factories stand in to observe
// the cascade.
class CandidateFactory {
 public:
  // The slot's own parser, or null when none exists (the library's own
  // factory: when args.verdict rules its format out).
  virtual std::unique_ptr<MediaParser> MakeOwn(ParserSlot slot, const SlotArgs& args) = 0;
  // A MediaInfo adapter over the reader when it is available, else null.
  virtual std::unique_ptr<MediaParser> MakeMediaInfo(Reader* reader) = 0;

 protected:
  ~CandidateFactory() = default;
};

// Tries the parser the format code names, then the content pass; returns the
// accepted parser or null.  The reader stays the caller's.
std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path);
std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path, CandidateFactory& factory);

}  // namespace tav
