#include "parsers/iso/box_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "codecs/aac_config.h"
#include "io/bit_reader.h"
#include "io/fourcc.h"
#include "parsers/audio/mpeg_audio_header.h"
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

// A duration field of all ones (in its 32 or 64 bits) means "not known".
constexpr uint64_t kUnknown32 = 0xFFFFFFFFu;
constexpr uint64_t kUnknown64 = ~uint64_t{0};

// Edit lists with more entries than this are not read (their durations are
// not used).
constexpr uint32_t kMaxEdits = 4096;

// The movie fragments read: those whose boxes begin within this many bytes
// after the movie box, and those in the last this many bytes of the file.
constexpr int64_t kFragmentReach = 1 << 20;
// Smallest first bytes of a movie fragment: its header, then a whole
// fragment header ("mfhd", 16 bytes).
constexpr uint32_t kFragmentStartBytes = 24;

// Track fragment header flags ("tfhd").
constexpr uint32_t kBaseDataOffsetPresent = 0x01;
constexpr uint32_t kDescriptionIndexPresent = 0x02;
constexpr uint32_t kDefaultDurationPresent = 0x08;
// Track run flags ("trun").
constexpr uint32_t kDataOffsetPresent = 0x01;
constexpr uint32_t kFirstSampleFlagsPresent = 0x04;
constexpr uint32_t kSampleDurationPresent = 0x100;
constexpr uint32_t kSampleFieldFlags = 0xF00;  // duration, size, flags, composition offset

// The fragment time box of Smooth Streaming files: a "uuid" box with this
// identifier, version and flags, then the fragment's absolute time and
// duration (64-bit in version 1).
constexpr uint8_t kFragmentTimeUuid[16] = {0x6D, 0x1D, 0x9B, 0x05, 0x42, 0xD5, 0x44, 0xE6,
                                           0x80, 0xE2, 0x14, 0x1D, 0xAF, 0xF7, 0x57, 0xB2};

// Elementary stream descriptor tags.
constexpr uint8_t kElementaryStreamTag = 3;
constexpr uint8_t kDecoderConfigTag = 4;
constexpr uint8_t kDecoderSpecificTag = 5;
// Object type indications whose decoder-specific information is an AAC
// audio configuration: MPEG-4 audio, MPEG-2 AAC main, LC and SSR.
constexpr uint8_t kAacObjectTypes[] = {0x40, 0x66, 0x67, 0x68};

// Sample sizes, run durations and segment durations are read up to this
// many per table.
constexpr uint64_t kMaxFieldsSummed = 1u << 18;

// Sound entry children are looked at up to this many per level.
constexpr uint32_t kMaxSoundChildren = 16;
// The AC-3 and E-AC-3 configuration boxes are read up to this many bytes.
constexpr uint32_t kMaxAc3ConfigBytes = 64;

// AC-3 channels by audio coding mode (without the LFE channel), sampling
// rates by sampling rate code, and nominal bit rates (kbit/s) by bit rate code.
constexpr uint16_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kAc3Rates[3] = {48000, 44100, 32000};
constexpr uint16_t kAc3BitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
// E-AC-3 dependent substream channel locations (9 bits, most significant
// first): each bit a pair of channels, or one.
constexpr uint16_t kEac3LocationChannels[9] = {2, 2, 1, 1, 2, 2, 2, 1, 1};

// a + b, held at the largest value.
uint64_t AddHeld(uint64_t a, uint64_t b) {
  return b > kUnknown64 - a ? kUnknown64 : a + b;
}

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

// A version 0 (32-bit) or version 1 (64-bit) duration, 0 when all ones.
uint64_t KnownDuration(uint64_t duration, uint8_t version) {
  return duration == (version == 1 ? kUnknown64 : kUnknown32) ? 0 : duration;
}

// The total of count 32-bit big-endian fields stride bytes apart, the first
// at offset, as far as the data holds them before limit.  At most
// kMaxFieldsSummed are read; a longer table's total is scaled up from them.
uint64_t SumFields(Reader& reader, int64_t offset, uint64_t count, uint32_t stride, int64_t limit) {
  constexpr uint32_t kSpan = 65536;
  const uint64_t wanted = std::min<uint64_t>(count, kMaxFieldsSummed);
  uint64_t total = 0;
  uint64_t read = 0;
  const uint32_t per_span = kSpan / stride;
  while (read < wanted && offset >= 0 && limit - offset >= 4) {
    const uint64_t room = (static_cast<uint64_t>(limit - offset) - 4) / stride + 1;
    const uint64_t fields = std::min<uint64_t>({wanted - read, room, per_span});
    const uint8_t* p = nullptr;
    const uint32_t n = reader.View(offset, static_cast<uint32_t>((fields - 1) * stride + 4), &p);
    if (n < 4) break;
    const uint64_t held = (n - 4) / stride + 1;
    for (uint64_t i = 0; i < held; ++i) total = AddHeld(total, LoadU32BE(p + i * stride));
    read += held;
    offset += static_cast<int64_t>(held * stride);
  }
  if (read == 0 || read == count || read < wanted) return total;
  const long double scaled = static_cast<long double>(total) * count / read;
  return scaled >= static_cast<long double>(kUnknown64) ? kUnknown64
                                                        : static_cast<uint64_t>(scaled);
}

bool IsAacObjectType(uint8_t object_type) {
  for (uint8_t t : kAacObjectTypes)
    if (t == object_type) return true;
  return false;
}

}  // namespace

bool DecodeAc3Config(const uint8_t* bytes, uint32_t size, SoundDetails* out) {
  if (size < 3) return false;
  BitReader bits(bytes, size);
  const uint32_t rate_code = bits.Bits(2);
  bits.SkipBits(5 + 3);  // stream id, mode
  const uint32_t coding_mode = bits.Bits(3);
  const uint32_t lfe = bits.Bits(1);
  const uint32_t bit_rate_code = bits.Bits(5);
  out->channels = static_cast<uint16_t>(kAc3Channels[coding_mode] + lfe);
  if (rate_code < 3) out->rate = kAc3Rates[rate_code];
  if (bit_rate_code < 19) out->bit_rate = uint32_t{kAc3BitRates[bit_rate_code]} * 1000;
  return true;
}

bool DecodeEac3Config(const uint8_t* bytes, uint32_t size, SoundDetails* out) {
  if (size < 5) return false;
  BitReader bits(bytes, size);
  const uint32_t data_rate = bits.Bits(13);  // kbit/s
  bits.SkipBits(3);                          // independent substreams, less one
  const uint32_t rate_code = bits.Bits(2);
  bits.SkipBits(5 + 1 + 1 + 3);  // stream id, reserved, associated service, mode
  const uint32_t coding_mode = bits.Bits(3);
  const uint32_t lfe = bits.Bits(1);
  bits.SkipBits(3);  // reserved
  const uint32_t dependents = bits.Bits(4);
  uint32_t channels = kAc3Channels[coding_mode] + lfe;
  if (dependents != 0) {
    const uint32_t locations = bits.Bits(9);
    for (uint32_t i = 0; i < 9; ++i)
      if ((locations >> (8 - i)) & 1) channels += kEac3LocationChannels[i];
  }
  if (bits.failed()) return false;
  out->channels = static_cast<uint16_t>(channels);
  if (rate_code < 3) out->rate = kAc3Rates[rate_code];
  if (data_rate != 0) out->bit_rate = data_rate * 1000;
  return true;
}

void DecodeAudioDescriptor(const uint8_t* bytes, uint32_t size, SoundDetails* out) {
  uint32_t at = 0;
  uint8_t object_type = 0;
  while (at < size) {
    const uint8_t tag = bytes[at++];
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i) {
      const uint8_t b = bytes[at++];
      length = (length << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    if (tag == kElementaryStreamTag) {
      // stream id, flags; then a stream it depends on, a URL, an OCR stream
      if (size - at < 3) return;
      const uint8_t flags = bytes[at + 2];
      at += 3;
      if (flags & 0x80) at += 2;
      if ((flags & 0x40) && at < size) at += 1u + bytes[at];
      if (flags & 0x20) at += 2;
    } else if (tag == kDecoderConfigTag) {
      // object type, stream type, buffer size, maximum and average bit rate
      if (size - at < 13) return;
      object_type = bytes[at];
      out->object_type = object_type;
      const uint32_t average = LoadU32BE(bytes + at + 9);
      if (average != 0) out->bit_rate = average;
      at += 13;
    } else if (tag == kDecoderSpecificTag) {
      AacAudioConfig config;
      const uint32_t held = std::min(length, size - at);
      if (IsAacObjectType(object_type) && DecodeAacAudioConfig(bytes + at, held, &config)) {
        out->rate = config.sample_rate;
        if (config.channels != 0 && config.channels <= 0xFFFF)
          out->channels = static_cast<uint16_t>(config.channels);
      }
      return;
    } else {
      return;
    }
  }
}

uint32_t LeadingFileTypeBrand(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 12 || LoadU32BE(head + 4) != Fourcc("ftyp")) return 0;
  return LoadU32BE(head + 8);
}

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
      if (!WalkLevel(BoxLevel::kMovie, box.ContentSize())) return false;
      if (fragmented_) WalkFragments(box.End(), file_end);
      return true;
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
          return WalkTrack(box);
        case Fourcc("udta"):
          return WalkChild(BoxLevel::kUserData, box);
        case Fourcc("mvex"):
          fragmented_ = true;
          return WalkOptional(BoxLevel::kMovieExtends, box);
      }
      break;
    case BoxLevel::kTrack:
      switch (box.type) {
        case Fourcc("tkhd"):
          return ReadTrackHeader(box);
        case Fourcc("edts"):
          return WalkOptional(BoxLevel::kEdits, box);
        case Fourcc("mdia"):
          return WalkMedia(box);
      }
      break;
    case BoxLevel::kEdits:
      if (box.type == Fourcc("elst")) return ReadEditList(box);
      break;
    case BoxLevel::kMovieExtends:
      if (box.type == Fourcc("mehd")) return ReadMovieExtendsHeader(box);
      if (box.type == Fourcc("trex")) return ReadTrackExtends(box);
      break;
    case BoxLevel::kFragment:
      if (box.type == Fourcc("traf")) return WalkTrackFragment(box);
      break;
    case BoxLevel::kTrackFragment:
      switch (box.type) {
        case Fourcc("tfhd"):
          return ReadTrackFragmentHeader(box);
        case Fourcc("tfdt"):
          return ReadDecodeTime(box);
        case Fourcc("trun"):
          return ReadTrackRun(box);
        case Fourcc("uuid"):
          return ReadFragmentTimeBox(box);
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
        case Fourcc("stco"):
        case Fourcc("co64"):
          return ReadChunkOffsets(box);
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

// A container whose content only adds to the description (edit lists, the
// movie-extends box): whatever its children do, the walk goes on after it.
BoxResult MovieBoxParser::WalkOptional(BoxLevel level, const Box& box) {
  WalkLevel(level, box.ContentSize());
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "mvhd": version and flags, creation and modification times, time scale and
// duration (32-bit times in version 0, 64-bit in version 1), then rates,
// matrix and next track id.
BoxResult MovieBoxParser::ReadMovieHeader(const Box& box) {
  uint8_t header[kMovieHeaderBytes] = {};
  if (reader_->Read(header, sizeof(header)) < sizeof(header)) return BoxResult::kFailed;
  const uint8_t version = header[0];
  uint64_t duration = 0;
  if (version == 1) {
    movie_time_scale_ = LoadU32BE(header + 20);
    duration = (uint64_t{LoadU32BE(header + 24)} << 32) | LoadU32BE(header + 28);
  } else {
    movie_time_scale_ = LoadU32BE(header + 12);
    duration = LoadU32BE(header + 16);
  }
  UpdateDuration(KnownDuration(duration, version), movie_time_scale_);
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A track: its header, edit list and media.  Its presented duration is the
// edit list's (empty edits included) when it has one, else the media's.
BoxResult MovieBoxParser::WalkTrack(const Box& box) {
  track_ = TrackTimes{};
  if (!WalkLevel(BoxLevel::kTrack, box.ContentSize())) return BoxResult::kFailed;
  if (track_.edit_duration != 0 && movie_time_scale_ != 0) {
    UpdateDuration(track_.edit_duration, movie_time_scale_);
  } else {
    UpdateDuration(track_.media_duration, track_.time_scale);
  }
  FinishSoundBitRate();
  FinishMpegAudioHeader();
  // Kept for the movie fragments that may follow.
  if (TrackTimes* known = FindTrack(track_.id)) {
    track_.default_duration = known->default_duration;  // its "trex" came first
    *known = track_;
  } else if (tracks_.size() < kMaxTracks) {
    tracks_.push_back(track_);
  }
  return BoxResult::kHandled;
}

// "elst": version and flags, entry count, then per entry the segment
// duration (in the movie's time scale) and the media time (32-bit each in
// version 0, 64-bit in version 1) and the rate.
BoxResult MovieBoxParser::ReadEditList(const Box& box) {
  const uint8_t version = reader_->U8();
  reader_->Skip(3);
  const uint32_t count = reader_->U32BE();
  const uint32_t entry_size = version == 1 ? 20 : 12;
  if (count <= kMaxEdits && uint64_t{count} * entry_size <= BytesBefore(box.End())) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t duration = reader_->U32BE();
      if (version == 1) duration = (duration << 32) | reader_->U32BE();
      reader_->Skip(entry_size - (version == 1 ? 8 : 4));
      total = AddHeld(total, KnownDuration(duration, version));
    }
    track_.edit_duration = total == kUnknown64 ? 0 : total;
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
  track_.id = LoadU32BE(track_header_ + (track_header_[0] == 1 ? 20 : 12));
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A media box, then the frame rate of a video track: its sample count over
// its own media duration (a longer sound or text track does not slow it
// down).  A track without a media duration takes the longest duration met
// so far; without any duration yet the frame rate is unknown and property 9
// is left as it was.
BoxResult MovieBoxParser::WalkMedia(const Box& box) {
  if (!WalkLevel(BoxLevel::kMedia, box.ContentSize())) return BoxResult::kFailed;
  if (track_kind_ == kTrackVideo) {
    if (track_.media_duration != 0 && track_.time_scale != 0) {
      frame_rate_ = static_cast<double>(sample_count_) * track_.time_scale /
                    static_cast<double>(track_.media_duration);
      store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
    } else if (duration_ms_ != 0) {
      frame_rate_ = sample_count_ * 1000.0 / duration_ms_;
      store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
    }
  }
  track_.kind = track_kind_;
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
  // The track's duration counts when the track ends (an edit list may stand
  // for it).
  track_.time_scale = time_scale;
  track_.media_duration = KnownDuration(duration, version);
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

// "stsz": version and flags, constant sample size, sample count, then (when
// the size is 0) the size of each sample.  The sizes are added up only for a
// sound track whose bit rate they give.
BoxResult MovieBoxParser::ReadSampleSizes(const Box& box) {
  reader_->Skip(4);
  const uint32_t constant_size = reader_->U32BE();
  sample_count_ = reader_->U32BE();
  if (track_.bit_rate_pending) {
    track_.sample_bytes = constant_size != 0
                              ? uint64_t{constant_size} * sample_count_
                              : SumFields(*reader_, reader_->Tell(), sample_count_, 4, box.End());
  }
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

// "stco" (32-bit offsets) and "co64" (64-bit): version and flags, entry
// count, the offsets.  Only the first is read, for MPEG audio that awaits
// its frame header.
BoxResult MovieBoxParser::ReadChunkOffsets(const Box& box) {
  if (track_.header_pending) {
    reader_->Skip(4);
    if (reader_->U32BE() != 0) {
      uint64_t offset = reader_->U32BE();
      if (box.type == Fourcc("co64")) offset = (offset << 32) | reader_->U32BE();
      if (offset <= static_cast<uint64_t>(kMaxPosition))
        track_.first_chunk = static_cast<int64_t>(offset);
    }
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

void MovieBoxParser::AwaitMpegAudioHeader(const AudioFormatRecord& format) {
  track_.header_pending = true;
  track_.format = format;
}

// The frame header at the first chunk: a sync, a version, layer and rate
// that are not reserved; channel mode 3 is one channel, the others two.
void MovieBoxParser::FinishMpegAudioHeader() {
  if (!track_.header_pending || track_.first_chunk < 0) return;
  const uint8_t* p = nullptr;
  if (reader_->View(track_.first_chunk, 4, &p) < 4) return;
  const uint32_t h = LoadU32BE(p);
  if ((h >> 21) != 0x7FF || MpegAudioVersion(h) == kMpegVersionReserved ||
      MpegAudioLayer(h) == kMpegLayerReserved || MpegAudioSampleRateIndex(h) == 3)
    return;
  AudioFormatRecord format = track_.format;
  format.channels = MpegAudioChannelMode(h) == kMpegSingleChannel ? 1 : 2;
  format.block_align =
      static_cast<uint16_t>(uint32_t{format.channels} * format.bits_per_sample / 8);
  format.avg_bytes_per_sec = format.block_align * format.samples_per_sec;
  SetAudioFormat(store_, format);
}

// (size × 8 ÷ duration) × 1000 in 64 bits: a rate beyond 32 bits is left
// unset rather than wrapped.
void MovieBoxParser::SetWholeFileBitRate() {
  // The bytes of the whole file over its duration: none without either.
  if (duration_ms_ == 0 || reader_->GetSize() == 0) return;
  constexpr uint64_t kMaxBitsPerMs = std::numeric_limits<uint32_t>::max() / 1000u;
  const uint64_t size = reader_->GetSize();
  const uint64_t whole = size / duration_ms_;
  if (whole > kMaxBitsPerMs / 8) return;
  const uint64_t bits_per_ms = whole * 8 + size % duration_ms_ * 8 / duration_ms_;
  if (bits_per_ms > kMaxBitsPerMs) return;
  store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, static_cast<uint32_t>(bits_per_ms * 1000u));
}

SoundDetails MovieBoxParser::ReadSoundDetails(const Box& entry) {
  SoundDetails details;
  const int64_t end = entry.End();
  int64_t wave_end = -1;  // inside a "wave" box: where it ends
  for (uint32_t i = 0; i < 2 * kMaxSoundChildren; ++i) {
    if (wave_end >= 0 && reader_->Tell() + 8 > wave_end) {
      reader_->Skip(wave_end - reader_->Tell());
      wave_end = -1;
    }
    if (reader_->Tell() + 8 > end || BytesBefore(end) < 8) break;
    const Box child = ReadBoxHeader(*reader_, end);
    if (!child.Walkable() || child.End() > end) break;
    if (child.type == Fourcc("wave") && wave_end < 0) {
      wave_end = child.End();
      continue;
    }
    if (child.type == Fourcc("esds") || child.type == Fourcc("dac3") ||
        child.type == Fourcc("dec3")) {
      const uint32_t wanted = BytesToRead(child.ContentSize(), child.End());
      if (child.type != Fourcc("esds") && wanted > kMaxAc3ConfigBytes) break;
      std::unique_ptr<uint8_t[]> bytes = AllocateBytes(wanted);
      if (!bytes) break;
      const uint32_t got = reader_->Read(bytes.get(), wanted);
      if (child.type == Fourcc("esds")) {
        if (got > 4) DecodeAudioDescriptor(bytes.get() + 4, got - 4, &details);
      } else if (child.type == Fourcc("dac3")) {
        DecodeAc3Config(bytes.get(), got, &details);
      } else {
        DecodeEac3Config(bytes.get(), got, &details);
      }
    }
    if (!GoToEnd(child)) break;
  }
  return details;
}

void MovieBoxParser::SetSoundBitRate(const SoundDetails& details, bool uncompressed,
                                     uint32_t pcm_bit_rate) {
  track_.bit_rate_pending = false;
  if (details.bit_rate != 0) {
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, details.bit_rate);
  } else if (uncompressed) {
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, pcm_bit_rate);
  } else {
    track_.bit_rate_pending = true;
  }
}

// The sample bytes over the media's duration (which the samples fill, an
// encoder delay that the edit list hides included), as the track's audio bit
// rate.
void MovieBoxParser::FinishSoundBitRate() {
  if (!track_.bit_rate_pending || track_.sample_bytes == 0) return;
  const uint64_t duration = track_.media_duration;
  const uint32_t time_scale = track_.time_scale;
  if (duration == 0 || time_scale == 0) return;
  const long double rate = static_cast<long double>(track_.sample_bytes) * 8 * time_scale /
                           static_cast<long double>(duration);
  if (rate >= 1 && rate <= std::numeric_limits<uint32_t>::max())
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, static_cast<uint32_t>(rate));
}

// ---- Movie fragments --------------------------------------------------------

// The fragments after the movie box: the top-level boxes that begin within
// reach of it, then, when the file goes on beyond that, those from the
// first movie fragment in the last stretch of the file to its end.
void MovieBoxParser::WalkFragments(int64_t from, int64_t file_end) {
  const int64_t reach = Advance(from, kFragmentReach);
  if (WalkTopLevelFrom(from, reach, file_end)) {
    const int64_t stopped = reader_->Tell();
    const int64_t tail = std::max(stopped, file_end - kFragmentReach);
    const int64_t start = FindFragmentFrom(tail, file_end);
    if (start >= 0) {
      if (start > stopped) {
        for (TrackTimes& t : tracks_) t.contiguous = false;  // fragments in between were not seen
      }
      WalkTopLevelFrom(start, file_end, file_end);
    }
  }
  FinishFragments();
}

// Walks top-level boxes from from while they begin before until: movie
// fragments and segment indexes are read, the rest skipped.  True when the
// walk stopped at until with more of the file after it.
bool MovieBoxParser::WalkTopLevelFrom(int64_t from, int64_t until, int64_t file_end) {
  if (reader_->Seek(from, kSeekSet) == 0) return false;
  int64_t last = kNoPosition;
  while (reader_->Tell() < file_end) {
    if (reader_->Tell() >= until) return true;
    const Box box = ReadBoxHeader(*reader_, file_end);
    if (!box.Walkable()) return false;
    if (box.type == Fourcc("moof")) {
      WalkLevel(BoxLevel::kFragment, box.ContentSize());  // a broken fragment adds nothing more
      if (!GoToEnd(box)) return false;
    } else if (box.type == Fourcc("sidx")) {
      ReadSegmentIndex(box);
    } else if (box.type == Fourcc("mfra") || box.type == Fourcc("moov")) {
      return false;  // the random access index closes the file
    } else if (!GoToEnd(box)) {
      return false;
    }
    const int64_t position = reader_->Tell();
    if (position == last || position < box.start) return false;
    last = position;
  }
  return false;
}

// The first movie fragment that begins at or after from: its size, "moof",
// then a whole fragment header.  -1 when there is none.
int64_t MovieBoxParser::FindFragmentFrom(int64_t from, int64_t file_end) {
  if (file_end - from < kFragmentStartBytes) return -1;
  const uint64_t room = static_cast<uint64_t>(file_end - from);
  return FindInSpans(*reader_, from, file_end - kFragmentStartBytes, kFragmentStartBytes,
                     [room](const uint8_t* p, uint32_t n) -> int64_t {
                       for (uint32_t i = 0; i < n; ++i) {
                         const uint8_t* b = p + i;
                         if (LoadU32BE(b + 4) != Fourcc("moof") ||
                             LoadU32BE(b + 12) != Fourcc("mfhd") || LoadU32BE(b + 8) != 16)
                           continue;
                         const uint32_t size = LoadU32BE(b);
                         if (size >= kFragmentStartBytes && size <= room) return i;
                       }
                       return -1;
                     });
}

// "mehd": version and flags, the duration of the whole fragmented movie in
// the movie's time scale (64-bit in version 1).
BoxResult MovieBoxParser::ReadMovieExtendsHeader(const Box& box) {
  const uint8_t version = reader_->U8();
  reader_->Skip(3);
  uint64_t duration = reader_->U32BE();
  if (version == 1) duration = (duration << 32) | reader_->U32BE();
  fragment_duration_ = KnownDuration(duration, version);
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "trex": version and flags, track id, default sample description index,
// default sample duration, size and flags.
BoxResult MovieBoxParser::ReadTrackExtends(const Box& box) {
  reader_->Skip(4);
  const uint32_t id = reader_->U32BE();
  reader_->Skip(4);
  const uint32_t duration = reader_->U32BE();
  TrackTimes* track = FindTrack(id);
  if (track == nullptr && tracks_.size() < kMaxTracks) {
    tracks_.emplace_back();
    track = &tracks_.back();
    track->id = id;
  }
  if (track != nullptr) track->default_duration = duration;
  GoToEnd(box);
  return BoxResult::kHandled;
}

MovieBoxParser::TrackTimes* MovieBoxParser::FindTrack(uint32_t id) {
  for (TrackTimes& t : tracks_)
    if (t.id == id) return &t;
  return nullptr;
}

// A track fragment: its header, decode time and runs; then its samples and
// ticks join its track's, and its end (from its own time, or from where the
// track's previous fragment ended) the track's end.
BoxResult MovieBoxParser::WalkTrackFragment(const Box& box) {
  fragment_track_ = nullptr;
  fragment_default_duration_ = 0;
  fragment_timed_ = false;
  fragment_time_ = 0;
  fragment_ticks_ = 0;
  fragment_samples_ = 0;
  const bool walked = WalkLevel(BoxLevel::kTrackFragment, box.ContentSize());
  GoToEnd(box);
  TrackTimes* track = fragment_track_;
  fragment_track_ = nullptr;
  if (!walked || track == nullptr) return BoxResult::kHandled;  // a broken fragment adds nothing
  if (track->fragments++ == 0) {
    track->first_fragment_samples = fragment_samples_;
    track->first_fragment_ticks = fragment_ticks_;
  }
  track->fragment_samples = AddHeld(track->fragment_samples, fragment_samples_);
  track->fragment_ticks = AddHeld(track->fragment_ticks, fragment_ticks_);
  bool placed = fragment_timed_;
  int64_t start = fragment_time_;
  if (!placed && track->contiguous) {
    placed = true;
    start = track->timed ? track->end : 0;
  }
  if (!placed) return BoxResult::kHandled;
  if (!track->timed) {
    track->timed = true;
    track->first_time = start;
    track->end = start;
  }
  const uint64_t ticks = std::min<uint64_t>(fragment_ticks_, static_cast<uint64_t>(kMaxPosition));
  const int64_t end = start > kMaxPosition - static_cast<int64_t>(ticks)
                          ? kMaxPosition
                          : start + static_cast<int64_t>(ticks);
  if (end > track->end) track->end = end;
  return BoxResult::kHandled;
}

// "tfhd": version and flags, track id, then the fields the flags name.
BoxResult MovieBoxParser::ReadTrackFragmentHeader(const Box& box) {
  const uint32_t flags = reader_->U32BE() & 0xFFFFFF;
  fragment_track_ = FindTrack(reader_->U32BE());
  if (flags & kBaseDataOffsetPresent) reader_->Skip(8);
  if (flags & kDescriptionIndexPresent) reader_->Skip(4);
  if (flags & kDefaultDurationPresent) {
    fragment_default_duration_ = reader_->U32BE();
  } else if (fragment_track_ != nullptr) {
    fragment_default_duration_ = fragment_track_->default_duration;
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "tfdt": version and flags, the decode time of the fragment's first sample
// in the track's time scale (64-bit in version 1).
BoxResult MovieBoxParser::ReadDecodeTime(const Box& box) {
  const uint8_t version = reader_->U8();
  reader_->Skip(3);
  uint64_t time = reader_->U32BE();
  if (version == 1) time = (time << 32) | reader_->U32BE();
  if (time <= static_cast<uint64_t>(kMaxPosition)) {
    fragment_timed_ = true;
    fragment_time_ = static_cast<int64_t>(time);
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "trun": version and flags, sample count, the optional data offset and
// first sample flags, then per sample the fields the flags name (duration
// first).  Samples without their own duration take the fragment's default.
BoxResult MovieBoxParser::ReadTrackRun(const Box& box) {
  const uint32_t flags = reader_->U32BE() & 0xFFFFFF;
  const uint32_t count = reader_->U32BE();
  if (flags & kDataOffsetPresent) reader_->Skip(4);
  if (flags & kFirstSampleFlagsPresent) reader_->Skip(4);
  uint32_t record = 0;
  for (uint32_t bit = 0x100; bit <= 0x800; bit <<= 1)
    if (flags & kSampleFieldFlags & bit) record += 4;
  uint64_t samples = count;
  if (record != 0) samples = std::min<uint64_t>(samples, BytesBefore(box.End()) / record);
  const uint64_t ticks = (flags & kSampleDurationPresent)
                             ? SumFields(*reader_, reader_->Tell(), samples, record, box.End())
                             : samples * fragment_default_duration_;
  fragment_ticks_ = AddHeld(fragment_ticks_, ticks);
  fragment_samples_ = AddHeld(fragment_samples_, samples);
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A "uuid" box in a track fragment: the fragment time box of Smooth
// Streaming files gives the fragment's time when no "tfdt" did.
BoxResult MovieBoxParser::ReadFragmentTimeBox(const Box& box) {
  uint8_t head[20] = {};
  if (reader_->Read(head, sizeof(head)) == sizeof(head) &&
      std::memcmp(head, kFragmentTimeUuid, sizeof(kFragmentTimeUuid)) == 0 && !fragment_timed_) {
    const uint8_t version = head[16];
    uint64_t time = reader_->U32BE();
    if (version == 1) time = (time << 32) | reader_->U32BE();
    // Written as a signed time by some muxers (an encoder delay before 0).
    fragment_timed_ = true;
    fragment_time_ = static_cast<int64_t>(time);
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "sidx": version and flags, reference id, time scale, earliest presentation
// time and first offset (64-bit in version 1), reserved, reference count,
// then per reference its type and size, its duration and its access point.
BoxResult MovieBoxParser::ReadSegmentIndex(const Box& box) {
  const uint8_t version = reader_->U8();
  reader_->Skip(3 + 4);
  const uint32_t time_scale = reader_->U32BE();
  reader_->Skip(version == 1 ? 16 : 8);
  reader_->Skip(2);
  const uint32_t count = reader_->U16BE();
  const uint64_t total = SumFields(*reader_, reader_->Tell() + 4, count, 12, box.End());
  if (time_scale != 0) segment_ms_ = std::max(segment_ms_, ToMilliseconds(total, time_scale));
  GoToEnd(box);
  return BoxResult::kHandled;
}

// The fragmented movie's duration: "mehd"'s, else the longest span of a
// track's fragments, else the longest segment index; the frame rate of the
// last video track whose fragments were seen.
void MovieBoxParser::FinishFragments() {
  uint32_t ms = 0;
  if (fragment_duration_ != 0 && movie_time_scale_ != 0) {
    ms = ToMilliseconds(fragment_duration_, movie_time_scale_);
  } else {
    for (const TrackTimes& t : tracks_) {
      if (t.timed && t.time_scale != 0 && t.end > t.first_time)
        ms =
            std::max(ms, ToMilliseconds(static_cast<uint64_t>(t.end - t.first_time), t.time_scale));
    }
    if (ms == 0) ms = segment_ms_;
  }
  if (ms != 0) UpdateDuration(ms, 1000);
  // The frame rate leaves the first fragment out when others were seen: the
  // durations of its first samples carry the start-up delay of the stream.
  for (const TrackTimes& t : tracks_) {
    if (t.kind != kTrackVideo || t.time_scale == 0) continue;
    uint64_t samples = t.fragment_samples;
    uint64_t ticks = t.fragment_ticks;
    if (t.fragments > 1 && ticks > t.first_fragment_ticks && samples > t.first_fragment_samples &&
        ticks != kUnknown64 && samples != kUnknown64) {
      samples -= t.first_fragment_samples;
      ticks -= t.first_fragment_ticks;
    }
    if (ticks == 0) continue;
    frame_rate_ = static_cast<double>(samples) * t.time_scale / static_cast<double>(ticks);
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
  }
}

}  // namespace tav
