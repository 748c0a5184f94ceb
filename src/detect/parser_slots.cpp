#include "detect/parser_slots.h"

#include "detect/non_media_filter.h"
#include "external/media_info_parser.h"
#include "parsers/audio/aiff_au_parser.h"
#include "parsers/audio/flac_parser.h"
#include "parsers/audio/mp3_parser.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/quicktime_parser.h"
#include "parsers/iso/realmedia_parser.h"
#include "parsers/mpeg/mpeg_stream_parser.h"
#include "parsers/riff_asf/asf_parser.h"
#include "parsers/riff_asf/avi_parser.h"
#include "parsers/riff_asf/flv_parser.h"
#include "parsers/riff_asf/matroska_parser.h"
#include "parsers/riff_asf/ogg_parser.h"

namespace tav {

namespace {

// Whether the first bytes of the open's reader rule out the slot's format:
// its parser would refuse them at once, so it is not made.  Only bytes the
// reader holds or fetches as the parser's first read would are looked at;
// fewer bytes than a signature rule nothing out.
bool RuledOut(ParserSlot slot, Reader* reader) {
  if (reader == nullptr) return false;
  bool (*may_be)(const uint8_t*, size_t) = nullptr;
  switch (slot) {
    case ParserSlot::kAsf:
      may_be = MayBeAsf;
      break;
    case ParserSlot::kAvi:
      may_be = MayBeRiff;
      break;
    case ParserSlot::kRealMedia:
      may_be = MayBeRealMedia;
      break;
    case ParserSlot::kAiffAu:
      may_be = MayBeAiffAu;
      break;
    case ParserSlot::kOgg:
      may_be = MayBeOgg;
      break;
    case ParserSlot::kMatroska:
      may_be = MayBeMatroska;
      break;
    default:
      return false;
  }
  const uint8_t* head = nullptr;
  const uint32_t n = reader->View(0, 16, &head);
  return !may_be(head, n);
}

}  // namespace

std::unique_ptr<MediaParser> MakeOwnParser(ParserSlot slot, const SlotArgs& a) {
  if (RuledOut(slot, a.reader)) return nullptr;
  switch (slot) {
    case ParserSlot::kFilter:
      return std::make_unique<NonMediaFilter>(a.reader, 0, a.subtype_code);
    case ParserSlot::kAsf:
      return std::make_unique<AsfParser>(a.reader, a.format_code);
    case ParserSlot::kAvi:
      return std::make_unique<AviParser>(a.reader);
    case ParserSlot::kRealMedia:
      return std::make_unique<RealMediaParser>(a.reader);
    case ParserSlot::kMp4:
      return std::make_unique<Mp4Parser>(a.reader, a.format_code, a.subtype_code, a.path);
    case ParserSlot::kQuickTime:
      return std::make_unique<QuickTimeParser>(a.reader);
    case ParserSlot::kAiffAu:
      return std::make_unique<AiffAuParser>(a.reader);
    case ParserSlot::kOgg:
      return std::make_unique<OggParser>(a.reader, a.format_code);
    case ParserSlot::kMpegStream:
      return std::make_unique<MpegStreamParser>(a.reader);
    case ParserSlot::kMatroska:
      return std::make_unique<MatroskaParser>(a.reader);
    case ParserSlot::kMp3:
      return std::make_unique<Mp3Parser>(a.reader, a.format_code);
    case ParserSlot::kFlv:
      return std::make_unique<FlvParser>(a.reader);
    case ParserSlot::kFlac:
      return std::make_unique<FlacParser>(a.reader);
  }
  return nullptr;
}

bool ContentPassAdmits(ParserSlot slot, const uint8_t* head, size_t size) {
  switch (slot) {
    case ParserSlot::kFlac:
      return HasFlacSignature(head, size);
    case ParserSlot::kFlv:
      return HasFlvSignature(head, size);
    default:
      return true;
  }
}

std::unique_ptr<MediaParser> MakeMediaInfoParser(Reader* reader) {
  if (!MediaInfoParser::MayDescribe(reader)) return nullptr;
  auto parser = std::make_unique<MediaInfoParser>(reader);
  if (!parser->available()) return nullptr;
  return parser;
}

bool DescribeWithMediaInfo(Reader* reader, TAV_InfoRecord* record) {
  MediaInfoParser parser(reader);
  if (!parser.available() || parser.Parse() != kOk) return false;
  if (record != nullptr) *record = parser.info_record();
  return true;
}

}  // namespace tav
