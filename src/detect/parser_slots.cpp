#include "detect/parser_slots.h"

#include "detect/non_media_filter.h"
#include "parsers/audio/flac_parser.h"
#include "parsers/riff_asf/avi_parser.h"

namespace tav {

std::unique_ptr<MediaParser> MakeOwnParser(ParserSlot slot, const SlotArgs& a) {
  switch (slot) {
    case ParserSlot::kFilter:
      return std::make_unique<NonMediaFilter>(a.reader, 0, a.subtype_code);
    case ParserSlot::kAsf:
      return nullptr;
    case ParserSlot::kAvi:
      return std::make_unique<AviParser>(a.reader);
    case ParserSlot::kRealMedia:
      return nullptr;
    case ParserSlot::kMp4:
      return nullptr;
    case ParserSlot::kQuickTime:
      return nullptr;
    case ParserSlot::kAiffAu:
      return nullptr;
    case ParserSlot::kMpegStream:
      return nullptr;
    case ParserSlot::kMatroska:
      return nullptr;
    case ParserSlot::kMp3:
      return nullptr;
    case ParserSlot::kFlv:
      return nullptr;
    case ParserSlot::kFlac:
      return std::make_unique<FlacParser>(a.reader);
  }
  return nullptr;
}

std::unique_ptr<MediaParser> MakeMediaInfoParser(StreamReader* /*reader*/) { return nullptr; }

bool DescribeWithMediaInfo(StreamReader* /*reader*/, TAV_InfoRecord* /*record*/) { return false; }

}  // namespace tav
