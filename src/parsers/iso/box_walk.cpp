#include "parsers/iso/box_walk.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "io/fourcc.h"
#include "parsers/iso/movie_tags.h"
#include "parsers/iso/mpeg4_profiles.h"

namespace tav {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();
constexpr int64_t kNoPosition = -1;

// Contents read by fixed layout.
constexpr uint32_t kMovieHeaderBytes = 100;     // of the 100 bytes of a version 0 "mvhd"
constexpr uint32_t kVisualEntryTailBytes = 50;  // resolutions, data size, frame count,
                                                // compressor name, depth, colour table id
constexpr uint32_t kVisualObjectSequenceStart = 0x000001B0;  // 00 00 01 B0

// position + distance, held below the largest position.
int64_t Advance(int64_t position, uint64_t distance) {
  if (position < 0) position = 0;
  const uint64_t room = static_cast<uint64_t>(kMaxPosition - position);
  return distance >= room ? kMaxPosition : position + static_cast<int64_t>(distance);
}

// Reads a box header at the reader's position.  enclosing_end is where a box
// of size 0 ends.
Box ReadBoxHeader(Reader& reader, int64_t enclosing_end) {
  Box box;
  box.start = reader.Tell();
  const uint32_t size = reader.U32BE();
  box.type = reader.U32BE();
  if (size == 1) {
    const uint64_t high = reader.U32BE();
    box.size = (high << 32) | reader.U32BE();
    box.header_size = 16;
  } else if (size == 0) {
    box.size = enclosing_end > box.start ? static_cast<uint64_t>(enclosing_end - box.start) : 0;
  } else {
    box.size = size;
  }
  return box;
}

// Milliseconds of a duration in time-scale units, low 32 bits.  Computed as
// quotient and remainder so that 64-bit durations cannot overflow.
uint32_t ToMilliseconds(uint64_t duration, uint32_t time_scale) {
  const uint64_t whole = duration / time_scale;
  const uint64_t rest = duration % time_scale;
  return static_cast<uint32_t>(whole * 1000 + rest * 1000 / time_scale);
}

}  // namespace

int64_t Box::End() const {
  return Advance(start, size);
}

std::unique_ptr<uint8_t[]> AllocateBytes(uint64_t size) {
  if (size > std::numeric_limits<size_t>::max()) return nullptr;
  try {
    return std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

MovieBoxParser::MovieBoxParser(Reader* reader, DurationTargets targets)
    : MediaParser(reader), reader_(reader), duration_targets_(targets) {}

bool MovieBoxParser::WalkFile() {
  int64_t last = kNoPosition;
  for (;;) {
    const int64_t file_end = DataEnd(reader_->GetSize());
    if (reader_->Tell() >= file_end) break;
    const Box box = ReadBoxHeader(*reader_, file_end);
    if (!box.Walkable()) break;  // nothing after a broken size can be found
    if (box.type == Fourcc("moov")) {
      movie_read_ = true;
      return WalkLevel(BoxLevel::kMovie, box.ContentSize());
    }
    switch (OnBox(BoxLevel::kFile, box)) {
      case BoxResult::kSkipped:
        if (!GoToEnd(box)) return false;
        break;
      case BoxResult::kHandled:
        break;
      case BoxResult::kFailed:
        return false;
    }
    const int64_t position = reader_->Tell();
    if (position == last) break;
    last = position;
  }
  return true;
}

bool MovieBoxParser::WalkLevel(BoxLevel level, uint64_t content_size) {
  const int64_t end = Advance(reader_->Tell(), content_size);
  if (reader_->Tell() >= end) return true;
  int64_t last = kNoPosition;
  do {
    const Box box = ReadBoxHeader(*reader_, end);
    if (!box.Walkable()) {
      // A size too small for the box's own header (a user-data list ending in
      // a 32-bit zero, say) ends the level; the walk goes on after its box.
      reader_->Skip(end - reader_->Tell());
      return true;
    }
    switch (OnBox(level, box)) {
      case BoxResult::kSkipped:
        GoToEnd(box);  // a refused skip leaves the position; the loop goes on from there
        break;
      case BoxResult::kHandled:
        break;
      case BoxResult::kFailed:
        return false;
    }
    const int64_t position = reader_->Tell();
    if (position == last) return false;  // no progress
    last = position;
  } while (last < end);
  return true;
}

BoxResult MovieBoxParser::OnBox(BoxLevel level, const Box& box) {
  switch (level) {
    case BoxLevel::kMovie:
      switch (box.type) {
        case Fourcc("mvhd"):
          return ReadMovieHeader(box);
        case Fourcc("trak"):
          return WalkChild(BoxLevel::kTrack, box);
        case Fourcc("udta"):
          return WalkChild(BoxLevel::kUserData, box);
      }
      break;
    case BoxLevel::kTrack:
      switch (box.type) {
        case Fourcc("tkhd"):
          return ReadTrackHeader(box);
        case Fourcc("mdia"):
          return WalkMedia(box);
      }
      break;
    case BoxLevel::kMedia:
      switch (box.type) {
        case Fourcc("mdhd"):
          return ReadMediaHeader(box);
        case Fourcc("minf"):
          return WalkChild(BoxLevel::kMediaInformation, box);
      }
      break;
    case BoxLevel::kMediaInformation:
      if (box.type == Fourcc("stbl")) return WalkChild(BoxLevel::kSampleTable, box);
      break;
    case BoxLevel::kSampleTable:
      switch (box.type) {
        case Fourcc("stsd"):
          return ReadSampleDescriptions(box);
        case Fourcc("stsz"):
          return ReadSampleSizes(box);
      }
      break;
    case BoxLevel::kUserData:
      if (box.type == Fourcc("meta")) return WalkMeta(box);
      if (IsUserDataTag(box.type)) return ReadTagBox(level, box);
      break;
    case BoxLevel::kMeta:
      if (box.type == Fourcc("ilst")) return WalkTagLevel(BoxLevel::kItemList, box);
      break;
    case BoxLevel::kItemList:
      if (IsItemListTag(box.type)) return ReadTagBox(level, box);
      break;
    case BoxLevel::kFile:
      break;
  }
  return BoxResult::kSkipped;
}

bool MovieBoxParser::GoToEnd(const Box& box) {
  return reader_->Skip(box.End() - reader_->Tell()) != 0;
}

uint64_t MovieBoxParser::BytesBefore(int64_t limit) {
  const int64_t position = reader_->Tell();
  const int64_t end = DataEnd(reader_->GetSize());
  if (position < 0 || position >= limit || position >= end) return 0;
  const uint64_t to_limit = static_cast<uint64_t>(limit - position);
  const uint64_t to_end = static_cast<uint64_t>(end - position);
  return to_limit < to_end ? to_limit : to_end;
}

uint32_t MovieBoxParser::BytesToRead(uint64_t wanted, int64_t limit) {
  const uint64_t held = BytesBefore(limit);
  if (wanted > held) wanted = held;
  return wanted > kMaxBoxBytesRead ? kMaxBoxBytesRead : static_cast<uint32_t>(wanted);
}

BoxResult MovieBoxParser::WalkChild(BoxLevel level, const Box& box) {
  return WalkLevel(level, box.ContentSize()) ? BoxResult::kHandled : BoxResult::kFailed;
}

// "mvhd": version and flags, creation and modification times, time scale and
// duration (32-bit times in version 0, 64-bit in version 1), then rates,
// matrix and next track id.
BoxResult MovieBoxParser::ReadMovieHeader(const Box& box) {
  uint8_t header[kMovieHeaderBytes] = {};
  if (reader_->Read(header, sizeof(header)) < sizeof(header)) return BoxResult::kFailed;
  if (header[0] == 1) {
    UpdateDuration((uint64_t{LoadU32BE(header + 24)} << 32) | LoadU32BE(header + 28),
                   LoadU32BE(header + 20));
  } else {
    UpdateDuration(LoadU32BE(header + 16), LoadU32BE(header + 12));
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "tkhd": the copy keeps the version 0 layout; the track width and height are
// 16.16 values at offsets 76 and 80.
BoxResult MovieBoxParser::ReadTrackHeader(const Box& box) {
  std::memset(track_header_, 0, sizeof(track_header_));
  if (reader_->Read(track_header_, sizeof(track_header_)) < sizeof(track_header_))
    return BoxResult::kFailed;
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A media box, then the frame rate of a video track from its sample count and
// the longest duration met so far.
BoxResult MovieBoxParser::WalkMedia(const Box& box) {
  if (!WalkLevel(BoxLevel::kMedia, box.ContentSize())) return BoxResult::kFailed;
  // Without any duration yet the frame rate is unknown and property 9 is left
  // as it was.
  if (track_kind_ == kTrackVideo && duration_ms_ != 0) {
    frame_rate_ = sample_count_ * 1000.0 / duration_ms_;
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
  }
  sample_count_ = 0;
  track_kind_ = kTrackNone;
  return BoxResult::kHandled;
}

// "mdhd": version and flags, creation and modification times, time scale and
// duration (32-bit times in version 0, 64-bit in version 1), language.
BoxResult MovieBoxParser::ReadMediaHeader(const Box& box) {
  const uint8_t version = reader_->U8();
  reader_->Skip(3);
  uint32_t time_scale = 0;
  uint64_t duration = 0;
  if (version == 1) {
    reader_->Skip(16);
    time_scale = reader_->U32BE();
    duration = uint64_t{reader_->U32BE()} << 32;
    duration |= reader_->U32BE();
  } else {
    reader_->Skip(8);
    time_scale = reader_->U32BE();
    duration = reader_->U32BE();
  }
  UpdateDuration(duration, time_scale);
  GoToEnd(box);
  return BoxResult::kHandled;
}

// Keeps the longest duration; a time scale of 0 changes nothing.
void MovieBoxParser::UpdateDuration(uint64_t duration, uint32_t time_scale) {
  if (time_scale == 0) return;
  const uint32_t ms = ToMilliseconds(duration, time_scale);
  if (ms > duration_ms_) duration_ms_ = ms;
  store_.SetUInt32(TAV_PROP_DURATION, duration_ms_);
  if (duration_targets_ == DurationTargets::kFileAndTracks) {
    store_.SetUInt32(TAV_PROP_VIDEO_DURATION, duration_ms_);
    store_.SetUInt32(TAV_PROP_AUDIO_DURATION, duration_ms_);
  }
}

// "meta": in ISO files a full box (version and flags, then the children); in
// QuickTime movies the children follow the header at once.  The tags never
// decide whether the file is accepted: whatever a broken tag box does, the
// walk goes on after the "meta" box.
BoxResult MovieBoxParser::WalkMeta(const Box& box) {
  if (box.ContentSize() < 4) return BoxResult::kSkipped;
  const bool full_box = reader_->U32BE() == 0;
  if (!full_box) reader_->Skip(-4);
  WalkLevel(BoxLevel::kMeta, box.ContentSize() - (full_box ? 4 : 0));
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A list of tag boxes, walked like the other levels but never failing.
BoxResult MovieBoxParser::WalkTagLevel(BoxLevel level, const Box& box) {
  WalkLevel(level, box.ContentSize());
  GoToEnd(box);
  return BoxResult::kHandled;
}

// An "ilst" item or a QuickTime user-data text, read whole (as far as the box
// and the source hold it, and at most kMaxBoxBytesRead).
BoxResult MovieBoxParser::ReadTagBox(BoxLevel level, const Box& box) {
  const uint32_t wanted = BytesToRead(box.ContentSize(), box.End());
  std::unique_ptr<uint8_t[]> bytes = AllocateBytes(wanted);
  if (!bytes) return BoxResult::kSkipped;
  const uint32_t got = reader_->Read(bytes.get(), wanted);
  if (level == BoxLevel::kItemList) {
    ReadItemListEntry(store_, box.type, bytes.get(), got);
  } else {
    ReadUserDataText(store_, box.type, bytes.get(), got);
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "stsd": version and flags, entry count, then the entries, each with its
// size, data format, 6 reserved bytes and a data reference index.  The loop
// ends at the count, or when the next entry would not start inside the box
// after the current one.
BoxResult MovieBoxParser::ReadSampleDescriptions(const Box& box) {
  reader_->Skip(4);
  const uint32_t count = reader_->U32BE();
  const int64_t end = box.End();
  for (uint32_t i = 0; i < count; ++i) {
    Box entry;
    entry.start = reader_->Tell();
    if (entry.start >= end) break;
    entry.size = reader_->U32BE();
    entry.type = reader_->U32BE();
    reader_->Skip(8);
    OnSampleEntry(entry);
    const int64_t next = entry.End();
    if (next <= entry.start || next >= end) break;
    reader_->Skip(next - reader_->Tell());
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "stsz": version and flags, constant sample size, sample count.
BoxResult MovieBoxParser::ReadSampleSizes(const Box& box) {
  reader_->Skip(8);
  sample_count_ = reader_->U32BE();
  GoToEnd(box);
  return BoxResult::kHandled;
}

void MovieBoxParser::ReadVisualSize(uint16_t* width, uint16_t* height) {
  // version, revision level, vendor, temporal and spatial quality
  reader_->Skip(16);
  *width = reader_->U16BE();
  *height = reader_->U16BE();
}

void MovieBoxParser::ReadSoundVersion2(uint16_t* channels, uint16_t* bits_per_sample,
                                       uint32_t* rate) {
  reader_->U32BE();  // size of the structure
  const uint64_t rate_bits = (uint64_t{reader_->U32BE()} << 32) | reader_->U32BE();
  double sample_rate = 0;
  std::memcpy(&sample_rate, &rate_bits, sizeof(sample_rate));
  const uint32_t channel_count = reader_->U32BE();
  reader_->U32BE();  // always 0x7F000000
  const uint32_t bits = reader_->U32BE();
  reader_->Skip(12);  // format flags, bytes per packet, frames per packet
  // A NaN fails both comparisons.
  if (sample_rate >= 1 && sample_rate < 4294967296.0) *rate = static_cast<uint32_t>(sample_rate);
  if (channel_count >= 1 && channel_count <= 0xFFFF)
    *channels = static_cast<uint16_t>(channel_count);
  if (bits >= 1 && bits <= 0xFFFF) *bits_per_sample = static_cast<uint16_t>(bits);
}

void MovieBoxParser::ScanVisualProfile(const Box& entry) {
  reader_->Skip(kVisualEntryTailBytes);
  const uint32_t size = reader_->U32BE();
  const uint32_t type = reader_->U32BE();
  if (type != Fourcc("esds") || size <= 12) return;
  // The rest of the box, as far as the entry and the source hold it.
  const uint32_t wanted = BytesToRead(size - 8, entry.End());
  std::unique_ptr<uint8_t[]> bytes = AllocateBytes(wanted);
  if (!bytes) return;
  const uint32_t got = reader_->Read(bytes.get(), wanted);
  for (uint32_t j = 0; j + 5 <= got; ++j) {
    if (LoadU32BE(bytes.get() + j) != kVisualObjectSequenceStart) continue;
    const uint8_t profile = bytes[j + 4];
    store_.SetUInt32(TAV_PROP_MPEG4_VISUAL_PROFILE, profile);
    if (const char16_t* name = Mpeg4VisualProfileName(profile))
      store_.SetString(TAV_PROP_VIDEO_CODEC, name);
    return;
  }
}

void MovieBoxParser::SetWholeFileBitRate() {
  // The bytes of the whole file over its duration: none without either.
  if (duration_ms_ == 0 || reader_->GetSize() == 0) return;
  const uint64_t bits_per_ms = reader_->GetSize() * 8 / duration_ms_;
  store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, static_cast<uint32_t>(bits_per_ms) * 1000u);
}

}  // namespace tav
