#include "detect/cascade.h"

#include "tav/tav.h"

namespace tav {
namespace {

// The content pass, in order: cheap strict signatures first, the scanners
// last.  FLAC and FLV take part only when the source begins with their
// signature (ContentPassAdmits).
constexpr ParserSlot kContentPass[] = {
    ParserSlot::kFilter, ParserSlot::kAsf,       ParserSlot::kAvi,        ParserSlot::kRealMedia,
    ParserSlot::kMp4,    ParserSlot::kQuickTime, ParserSlot::kAiffAu,     ParserSlot::kOgg,
    ParserSlot::kFlac,   ParserSlot::kFlv,       ParserSlot::kMpegStream, ParserSlot::kMatroska,
    ParserSlot::kMp3,
};

// Bytes at the start of the source that the content pass looks at.
constexpr uint32_t kSignatureBytes = 16;

// Slots tried at most once per opening: the scanners, and the parsers that
// the content pass shares with the first pass only on their signature.
bool TriedOnce(ParserSlot slot) {
  return slot == ParserSlot::kMpegStream || slot == ParserSlot::kMp3 || slot == ParserSlot::kFlac ||
         slot == ParserSlot::kFlv;
}

enum class Entry { kSlot, kNoFirstPass, kNullAtOnce, kMediaInfoAlone };

struct EntryPoint {
  Entry entry;
  ParserSlot slot;
};

EntryPoint EntryFor(int32_t code) {
  switch (code) {
    case TAV_FORMAT_WMA:
    case TAV_FORMAT_ASF:
    case TAV_FORMAT_DVR_MS:
      return {Entry::kSlot, ParserSlot::kAsf};
    case TAV_FORMAT_WAV:
    case TAV_FORMAT_AVI:
      return {Entry::kSlot, ParserSlot::kAvi};
    case TAV_FORMAT_REALAUDIO:
    case TAV_FORMAT_REALMEDIA:
      return {Entry::kSlot, ParserSlot::kRealMedia};
    case TAV_FORMAT_MP4:
      return {Entry::kSlot, ParserSlot::kMp4};
    case TAV_FORMAT_QUICKTIME:
      return {Entry::kSlot, ParserSlot::kQuickTime};
    case TAV_FORMAT_AIFF_AU:
      return {Entry::kSlot, ParserSlot::kAiffAu};
    case TAV_FORMAT_MPEG_STREAM:
      return {Entry::kSlot, ParserSlot::kMpegStream};
    case TAV_FORMAT_OGG:
    case TAV_FORMAT_OGM:
      return {Entry::kSlot, ParserSlot::kOgg};
    case TAV_FORMAT_MATROSKA:
      return {Entry::kSlot, ParserSlot::kMatroska};
    case TAV_FORMAT_MPEG_AUDIO:
      return {Entry::kSlot, ParserSlot::kMp3};
    case TAV_FORMAT_FLV:
      return {Entry::kSlot, ParserSlot::kFlv};
    case TAV_FORMAT_FLAC:
      return {Entry::kSlot, ParserSlot::kFlac};
    case TAV_FORMAT_H264:
      return {Entry::kMediaInfoAlone, ParserSlot::kFilter};
    case TAV_FORMAT_RAW_AUDIO:
    case TAV_FORMAT_VC1:
    case TAV_FORMAT_TM:
    case TAV_FORMAT_PRESENTATION:
    case TAV_FORMAT_WTV:
    case TAV_FORMAT_SWF:
    case TAV_FORMAT_DV:
    case TAV_FORMAT_DTS:
      return {Entry::kNullAtOnce, ParserSlot::kFilter};
    default:
      return {Entry::kNoFirstPass, ParserSlot::kFilter};
  }
}

// Whether MediaInfo stands in for the slot's own parser under this code.
bool SlotPrefersMediaInfo(ParserSlot slot, int32_t code) {
  switch (slot) {
    case ParserSlot::kAvi:
      return code == TAV_FORMAT_AVI;
    case ParserSlot::kMp4:
    case ParserSlot::kQuickTime:
    case ParserSlot::kMpegStream:
    case ParserSlot::kMatroska:
      return true;
    default:
      return false;
  }
}

// The library's own candidates.
class SlotTable final : public CandidateFactory {
 public:
  std::unique_ptr<MediaParser> MakeOwn(ParserSlot slot, const SlotArgs& args) override {
    return MakeOwnParser(slot, args);
  }
  std::unique_ptr<MediaParser> MakeMediaInfo(Reader* reader) override {
    return MakeMediaInfoParser(reader);
  }
};

class Cascade {
 public:
  Cascade(Reader* reader, uint32_t subtype_code, const char16_t* path, CandidateFactory& factory)
      : reader_(reader), subtype_code_(subtype_code), path_(path), factory_(factory) {}

  // Tries one slot; the accepted parser, or null.  A recognised non-media
  // file sets rejected_.
  std::unique_ptr<MediaParser> Try(ParserSlot slot, int32_t code) {
    if (TriedOnce(slot)) {
      const uint32_t bit = 1u << static_cast<uint32_t>(slot);
      if ((tried_ & bit) != 0) return nullptr;
      tried_ |= bit;
    }
    try {
      reader_->Seek(0, kSeekSet);
      std::unique_ptr<MediaParser> parser;
      if (SlotPrefersMediaInfo(slot, code)) parser = factory_.MakeMediaInfo(reader_);
      if (!parser) parser = factory_.MakeOwn(slot, SlotArgs{reader_, code, subtype_code_, path_});
      if (!parser || parser->Parse() != kOk) return nullptr;
      if (slot == ParserSlot::kFilter) {
        rejected_ = true;
        return nullptr;
      }
      return parser;
    } catch (...) {
      // Memory exhaustion inside a candidate counts as its refusal.
      return nullptr;
    }
  }

  bool rejected() const { return rejected_; }
  Reader* reader() const { return reader_; }

 private:
  Reader* reader_;
  uint32_t subtype_code_;
  const char16_t* path_;
  CandidateFactory& factory_;
  uint32_t tried_ = 0;  // one bit per slot tried once
  bool rejected_ = false;
};

}  // namespace

std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path) {
  SlotTable table;
  return OpenParser(reader, format_code, subtype_code, path, table);
}

std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path, CandidateFactory& factory) {
  if (reader == nullptr) return nullptr;
  const EntryPoint entry = EntryFor(format_code);
  if (entry.entry == Entry::kNullAtOnce) return nullptr;
  if (entry.entry == Entry::kMediaInfoAlone) {
    try {
      std::unique_ptr<MediaParser> parser = factory.MakeMediaInfo(reader);
      if (parser && parser->Parse() == kOk) return parser;
    } catch (...) {
    }
    return nullptr;
  }

  Cascade cascade(reader, subtype_code, path, factory);
  if (format_code != TAV_FORMAT_UNKNOWN && entry.entry == Entry::kSlot) {
    if (auto parser = cascade.Try(entry.slot, format_code)) return parser;
  }
  uint8_t head[kSignatureBytes] = {};
  uint32_t head_size = 0;
  if (reader->Seek(0, kSeekSet)) head_size = reader->Read(head, sizeof(head));
  for (ParserSlot slot : kContentPass) {
    if (!ContentPassAdmits(slot, head, head_size)) continue;
    auto parser = cascade.Try(slot, TAV_FORMAT_UNKNOWN);
    if (cascade.rejected()) return nullptr;
    if (parser) return parser;
  }
  return nullptr;
}

}  // namespace tav
