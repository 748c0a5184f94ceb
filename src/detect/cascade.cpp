#include "detect/cascade.h"

#include <cstring>

#include "detect/stream_summary.h"
#include "tav/tav.h"

namespace tav {
namespace {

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

static_assert(kSlotCount <= 32, "one bit of tried_ per row");

class Cascade {
 public:
  Cascade(Reader* reader, uint32_t subtype_code, const char16_t* path, CandidateFactory& factory)
      : reader_(reader), subtype_code_(subtype_code), path_(path), factory_(factory) {
    // The head, read once: every row's signature test looks at it.
    const uint8_t* head = nullptr;
    head_size_ = reader_->View(0, kSignatureBytes, &head);
    if (head_size_ > 0) std::memcpy(head_, head, head_size_);
  }

  // Tries one row; the accepted parser, or null.  A recognised non-media
  // file sets rejected_, a source that failed under the candidate failed_.
  std::unique_ptr<MediaParser> Try(const SlotRow& row, int32_t code) {
    if (reader_->failed()) {
      failed_ = true;
      return nullptr;
    }
    if (row.tried_once) {
      const uint32_t bit = 1u << static_cast<uint32_t>(row.slot);
      if ((tried_ & bit) != 0) return nullptr;
      tried_ |= bit;
    }
    try {
      reader_->Seek(0, kSeekSet);
      std::unique_ptr<MediaParser> parser;
      if (PrefersMediaInfo(row, code)) parser = factory_.MakeMediaInfo(reader_);
      if (!parser)
        parser = factory_.MakeOwn(row.slot,
                                  SlotArgs{reader_, code, subtype_code_, path_, VerdictOf(row)});
      const bool accepted = parser && parser->Parse() == kOk;
      // Bytes that could not be read describe nothing: the open is refused.
      if (reader_->failed()) {
        failed_ = true;
        return nullptr;
      }
      if (!accepted) return nullptr;
      if (row.ends_open) {
        rejected_ = true;
        return nullptr;
      }
      return parser;
    } catch (...) {
      // Memory exhaustion inside a candidate counts as its refusal.
      return nullptr;
    }
  }

  // The row's signature test on the head.
  Verdict VerdictOf(const SlotRow& row) const { return TestSignature(row, head_, head_size_); }

  bool rejected() const { return rejected_; }
  // Whether the source failed: no other candidate is tried.
  bool failed() const { return failed_ || reader_->failed(); }
  Reader* reader() const { return reader_; }

 private:
  Reader* reader_;
  uint32_t subtype_code_;
  const char16_t* path_;
  CandidateFactory& factory_;
  uint8_t head_[kSignatureBytes] = {};
  uint32_t head_size_ = 0;
  uint32_t tried_ = 0;  // one bit per row tried once
  bool rejected_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path) {
  SlotTable table;
  return OpenParser(reader, format_code, subtype_code, path, table);
}

namespace {

// Formats whose signatures tell them apart from MPEG audio, whose frame
// syncs their bytes may hold by chance.  Under the MPEG-audio code, content
// that one of them accepts is MPEG audio only on the evidence the content
// pass asks for; other content keeps the first pass's rules.
constexpr ParserSlot kNotMpegAudio[] = {
    ParserSlot::kCaf,      ParserSlot::kWavPack,         ParserSlot::kTta,
    ParserSlot::kMusepack, ParserSlot::kWave64,          ParserSlot::kDv,
    ParserSlot::kMxf,      ParserSlot::kElementaryAudio, ParserSlot::kElementaryVideo,
};

bool IsOtherFormat(const Cascade& cascade) {
  for (ParserSlot slot : kNotMpegAudio)
    if (cascade.VerdictOf(RowOf(slot)) == Verdict::kAccepts) return true;
  return false;
}

std::unique_ptr<MediaParser> Choose(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                    const char16_t* path, CandidateFactory& factory) {
  // A source whose size no data can have is refused before anything is read.
  reader->GetSize();
  if (reader->failed()) return nullptr;
  const Entry entry = EntryFor(format_code);
  if (entry.first == FirstPass::kNullAtOnce) return nullptr;
  if (entry.first == FirstPass::kMediaInfoAlone) {
    try {
      std::unique_ptr<MediaParser> parser = factory.MakeMediaInfo(reader);
      if (parser && parser->Parse() == kOk && !reader->failed()) return parser;
    } catch (...) {
    }
    return nullptr;
  }

  Cascade cascade(reader, subtype_code, path, factory);
  if (entry.first == FirstPass::kRow) {
    int32_t code = format_code;
    if (entry.slot == ParserSlot::kMp3 && IsOtherFormat(cascade)) code = TAV_FORMAT_UNKNOWN;
    if (auto parser = cascade.Try(RowOf(entry.slot), code)) return parser;
  }
  if (cascade.failed()) return nullptr;
  for (const SlotRow& row : kSlotRows) {
    if (row.content == ContentPass::kOnSignature && cascade.VerdictOf(row) != Verdict::kAccepts)
      continue;
    auto parser = cascade.Try(row, TAV_FORMAT_UNKNOWN);
    if (cascade.rejected() || cascade.failed()) return nullptr;
    if (parser) return parser;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<MediaParser> OpenParser(Reader* reader, int32_t format_code, uint32_t subtype_code,
                                        const char16_t* path, CandidateFactory& factory) {
  if (reader == nullptr) return nullptr;
  std::unique_ptr<MediaParser> parser = Choose(reader, format_code, subtype_code, path, factory);
  if (!parser) return nullptr;
  try {
    CompleteStreamList(parser->store(), reader->GetSize());
  } catch (...) {
    return nullptr;  // memory exhaustion while listing: refused like a candidate's
  }
  return parser;
}

}  // namespace tav
