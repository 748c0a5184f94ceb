#include "parsers/iso/box_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "codecs/aac_config.h"
#include "codecs/channel_layout.h"
#include "io/bit_reader.h"
#include "io/fourcc.h"
#include "model/text_tags.h"
#include "parsers/audio/mpeg_audio_header.h"
#include "parsers/iso/movie_tags.h"
#include "parsers/iso/mpeg4_profiles.h"
#include "platform/unicode.h"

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

// Boxes read into memory for the stream list: child boxes of sample entries
// and track names up to this many bytes, a chapter list up to the largest
// one 255 chapters need, and at most this many "data" boxes of a cover item.
constexpr uint32_t kMaxEntryChildBytes = 4096;
constexpr uint32_t kMaxEntryChildren = 32;
constexpr uint32_t kMaxTrackNameBytes = 1024;
constexpr uint32_t kMaxChapterListBytes = 8 + 1 + 255 * (9 + 255);
constexpr uint32_t kMaxCoverBoxes = 4096;
constexpr uint32_t kMaxChapterTracks = 16;
constexpr uint32_t kMaxChapterTitleBytes = 1024;
// Keys of a keyed item list read, and the bytes of each key.
constexpr uint32_t kMaxKeys = 256;
constexpr uint32_t kMaxKeyBytes = 256;
// Time-to-sample entries looked at for a varying frame rate.
constexpr uint32_t kMaxRateEntries = 4096;
// Media times of an edit list: -1 is an empty edit.
constexpr int64_t kEmptyEdit = -1;

// "ilst" data types of cover pictures and their MIME types and codecs.
struct CoverTypeRow {
  uint32_t data_type;
  const char* mime;
  const char* codec;
};
constexpr CoverTypeRow kCoverTypes[] = {
    {13, "image/jpeg", "mjpeg"},
    {14, "image/png", "png"},
    {27, "image/bmp", "bmp"},
};
constexpr uint32_t kPictureCoverFront = 3;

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
      out->descriptor_read = true;
      const uint32_t average = LoadU32BE(bytes + at + 9);
      if (average != 0) out->bit_rate = average;
      at += 13;
    } else if (tag == kDecoderSpecificTag) {
      AacAudioConfig config;
      const uint32_t held = std::min(length, size - at);
      if (IsAacObjectType(object_type) && DecodeAacAudioConfig(bytes + at, held, &config)) {
        out->rate = config.sample_rate;
        out->audio_object_type = config.object_type;
        out->channel_configuration = config.channel_configuration;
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
      FinishMovie();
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
        case Fourcc("meta"):
          // The movie's own item list: only its keyed items are read.
          movie_meta_ = true;
          return WalkMeta(box);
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
        case Fourcc("tref"):
          return ReadTrackReferences(box);
        case Fourcc("udta"):
          return WalkTrackUserData(box);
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
        case Fourcc("hdlr"):
          return ReadBaseHandler(box);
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
          track_.stsz_at = box.start;
          return ReadSampleSizes(box);
        case Fourcc("stco"):
        case Fourcc("co64"):
          track_.stco_at = box.start;
          track_.co64 = box.type == Fourcc("co64");
          return ReadChunkOffsets(box);
        case Fourcc("stts"):
          return ReadTimeToSample(box);
        case Fourcc("stsc"):
          return NoteTableBox(box, &track_.stsc_at);
      }
      break;
    case BoxLevel::kUserData:
      if (box.type == Fourcc("meta")) return WalkMeta(box);
      if (box.type == Fourcc("chpl")) return ReadChapterList(box);
      if (IsUserDataTag(box.type) || box.type == Fourcc("loci")) return ReadTagBox(level, box);
      break;
    case BoxLevel::kMeta:
      if (box.type == Fourcc("keys")) return ReadKeys(box);
      if (box.type == Fourcc("ilst")) return WalkTagLevel(BoxLevel::kItemList, box);
      break;
    case BoxLevel::kItemList:
      if (box.type >= 1 && box.type <= keys_.size()) return ReadKeyedItem(box, keys_[box.type - 1]);
      if (movie_meta_) break;
      if (box.type == Fourcc("covr")) return ReadCoverItem(box);
      if (box.type == Fourcc("----")) return ReadFreeformItem(box);
      if (box.type == Fourcc("trkn") || box.type == Fourcc("disk")) return ReadNumberItem(box);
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
  const std::string created =
      MovieTimeText(version == 1 ? LoadU64BE(header + 4) : LoadU32BE(header + 4));
  if (!created.empty())
    SetTextIfAbsent(store_, TAV_PROP_CREATION_TIME, std::u16string(created.begin(), created.end()));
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
  FinishTrackStream();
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
    bool media_met = false;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t duration = reader_->U32BE();
      if (version == 1) duration = (duration << 32) | reader_->U32BE();
      // The media time: 32 or 64 bits, signed (-1 an empty edit).
      int64_t media_time = static_cast<int32_t>(reader_->U32BE());
      if (version == 1)
        media_time =
            static_cast<int64_t>((static_cast<uint64_t>(media_time) << 32) | reader_->U32BE());
      reader_->Skip(4);  // rate
      total = AddHeld(total, KnownDuration(duration, version));
      // Empty edits before the first media delay the track; the first
      // media's time is where its presentation begins (an encoder's priming).
      if (!media_met && media_time == kEmptyEdit) {
        track_.empty_edit = AddHeld(track_.empty_edit, KnownDuration(duration, version));
      } else if (!media_met) {
        media_met = true;
        track_.media_time = media_time;
      }
    }
    track_.edit_duration = total == kUnknown64 ? 0 : total;
    track_.edited = true;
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
  const bool long_times = track_header_[0] == 1;
  track_.id = LoadU32BE(track_header_ + (long_times ? 20 : 12));
  track_.flags = LoadU32BE(track_header_) & 0xFFFFFF;
  // The matrix: at 40 in version 0, at 52 in version 1 (past the copy).
  uint8_t matrix[36] = {};
  if (!long_times) {
    std::memcpy(matrix, track_header_ + 40, sizeof matrix);
    track_.rotation = MatrixRotation(matrix);
  } else {
    std::memcpy(matrix, track_header_ + 52, kTrackHeaderBytes - 52);
    const uint32_t rest = sizeof matrix - (kTrackHeaderBytes - 52);
    if (reader_->Read(matrix + (kTrackHeaderBytes - 52), rest) == rest)
      track_.rotation = MatrixRotation(matrix);
  }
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
  if (track_.media_duration != 0 && track_.time_scale != 0 && sample_count_ != 0)
    track_.track_frame_rate = static_cast<double>(sample_count_) * track_.time_scale /
                              static_cast<double>(track_.media_duration);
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
  const uint16_t language = reader_->U16BE();
  if (box.ContentSize() >= (version == 1 ? 34u : 22u)) track_.language = language & 0x7FFF;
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
  keys_.clear();
  if (box.ContentSize() < 4) {
    movie_meta_ = false;
    return BoxResult::kSkipped;
  }
  const bool full_box = reader_->U32BE() == 0;
  if (!full_box) reader_->Skip(-4);
  WalkLevel(BoxLevel::kMeta, box.ContentSize() - (full_box ? 4 : 0));
  keys_.clear();
  movie_meta_ = false;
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
  } else if (box.type == Fourcc("loci")) {
    ReadLocationBox(store_, bytes.get(), got);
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
    entry_named_ = false;
    OnSampleEntry(entry);
    if (i == 0 && !track_.entry_described) DescribeEntry(entry);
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
  if (track_.stream_made) {
    track_.stream.SetUInt32(TAV_STREAM_CHANNELS, format.channels);
    const uint32_t mask = DefaultChannelMask(format.channels);
    track_.stream.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    if (const char* name = ChannelLayoutName(mask))
      track_.stream.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
  }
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
        DecodeSoundChild(child.type, bytes.get(), got, &details.layout);
      } else {
        DecodeEac3Config(bytes.get(), got, &details);
        DecodeSoundChild(child.type, bytes.get(), got, &details.layout);
      }
    } else if (child.type == Fourcc("chan") || child.type == Fourcc("alac") ||
               child.type == Fourcc("dOps") || child.type == Fourcc("dfLa")) {
      // The layout and the lossless configurations, for the stream list.
      const uint32_t wanted = BytesToRead(child.ContentSize(), child.End());
      if (wanted <= kMaxEntryChildBytes) {
        uint8_t bytes[kMaxEntryChildBytes];
        const uint32_t got = reader_->Read(bytes, wanted);
        DecodeSoundChild(child.type, bytes, got, &details.layout);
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

// ---- The stream and chapter lists -------------------------------------------

void MovieBoxParser::NoteSoundEntry(const AudioFormatRecord& format, const SoundDetails& details) {
  if (track_.sound_noted) return;
  track_.sound_noted = true;
  track_.sound = format;
  track_.sound_details = details;
}

void MovieBoxParser::NoteHandler(uint32_t handler) {
  if (track_.handler == 0) track_.handler = handler;
}

// "hdlr" in a media box: version and flags, a component type (QuickTime's,
// 0 in ISO files), the handler type.
BoxResult MovieBoxParser::ReadBaseHandler(const Box& box) {
  reader_->Skip(8);
  NoteHandler(reader_->U32BE());
  GoToEnd(box);
  return BoxResult::kHandled;
}

ListEntry& MovieBoxParser::TrackStream(uint32_t kind_hint) {
  if (!track_.stream_made) {
    track_.stream_made = true;
    uint32_t kind = HandlerStreamKind(track_.handler);
    // A sound or video entry under a handler of another kind (or none)
    // keeps the entry's kind.
    if (kind == 0 || (kind == TAV_KIND_DATA && kind_hint != 0)) kind = kind_hint;
    track_.stream = AddStream(store_, kind != 0 ? kind : uint32_t{TAV_KIND_DATA});
  }
  return track_.stream;
}

// "tref": child boxes each listing track ids; "chap" names chapter tracks.
BoxResult MovieBoxParser::ReadTrackReferences(const Box& box) {
  const int64_t end = box.End();
  for (uint32_t i = 0; i < kMaxEntryChildren && BytesBefore(end) >= 8; ++i) {
    const Box child = ReadBoxHeader(*reader_, end);
    if (!child.Walkable() || child.End() > end) break;
    if (child.type == Fourcc("chap")) {
      for (uint64_t n = child.ContentSize() / 4; n > 0; --n) {
        const uint32_t id = reader_->U32BE();
        if (id != 0 && chapter_tracks_.size() < kMaxChapterTracks &&
            std::find(chapter_tracks_.begin(), chapter_tracks_.end(), id) == chapter_tracks_.end())
          chapter_tracks_.push_back(id);
        if (chapter_tracks_.size() >= kMaxChapterTracks) break;
      }
    }
    if (!GoToEnd(child)) break;
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// A track's user data: its "name" box holds the track's title (the bare
// text).
BoxResult MovieBoxParser::WalkTrackUserData(const Box& box) {
  const int64_t end = box.End();
  for (uint32_t i = 0; i < kMaxEntryChildren && BytesBefore(end) >= 8; ++i) {
    const Box child = ReadBoxHeader(*reader_, end);
    if (!child.Walkable() || child.End() > end) break;
    if (child.type == Fourcc("name") && track_.title.empty()) {
      char text[kMaxTrackNameBytes];
      const uint32_t wanted =
          BytesToRead(std::min<uint64_t>(child.ContentSize(), sizeof text), end);
      const uint32_t got = reader_->Read(text, wanted);
      track_.title.assign(text, got);
    }
    if (!GoToEnd(child)) break;
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "stts": version and flags, entry count, then per entry a sample count and
// a sample duration.  The frame rate varies when the durations differ (a
// last entry of one sample, the end of the stream, does not count).
BoxResult MovieBoxParser::ReadTimeToSample(const Box& box) {
  track_.stts_at = box.start;
  reader_->Skip(4);
  const uint32_t count = reader_->U32BE();
  const uint8_t* p = nullptr;
  const uint32_t entries = std::min(count, kMaxRateEntries);
  const uint32_t held = entries == 0 ? 0 : reader_->View(reader_->Tell(), entries * 8, &p) / 8;
  if (held == entries) {
    track_.durations_read = true;
    uint32_t first = 0;
    for (uint32_t i = 0; i < held; ++i) {
      const uint32_t samples = LoadU32BE(p + 8 * i);
      const uint32_t delta = LoadU32BE(p + 8 * i + 4);
      if (i + 1 == count && samples == 1 && i > 0) break;
      if (i == 0) first = delta;
      if (delta != first) track_.variable_rate = true;
    }
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

BoxResult MovieBoxParser::NoteTableBox(const Box& box, int64_t* at) {
  *at = box.start;
  return BoxResult::kSkipped;
}

void MovieBoxParser::DescribeEntry(const Box& entry) {
  track_.entry_described = true;
  uint32_t hint = SampleEntryStreamKind(entry.type);
  if (hint == 0 && track_kind_ == kTrackVideo) hint = TAV_KIND_VIDEO;
  if (hint == 0 && track_kind_ == kTrackSound) hint = TAV_KIND_AUDIO;
  ListEntry& s = TrackStream(hint);
  // Copied: every Set may move the store's values.
  const PropertyValue* kind_value = s.Find(TAV_STREAM_KIND);
  if (kind_value == nullptr) return;
  const uint32_t kind = kind_value->payload.u32;
  if (const char* id = SampleEntryCodecId(entry.type))
    s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
  const PropertyValue* named = nullptr;
  if (entry_named_ && kind == TAV_KIND_VIDEO) named = store_.FindProperty(TAV_PROP_VIDEO_CODEC);
  if (entry_named_ && kind == TAV_KIND_AUDIO) named = store_.FindProperty(TAV_PROP_AUDIO_CODEC);
  if (named != nullptr && named->type == PropertyType::kWideString && named->size > 0) {
    const std::u16string name(static_cast<const char16_t*>(named->payload.block),
                              static_cast<size_t>(named->size));
    s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(name));
  } else {
    char16_t buffer[kCodecTextUnits] = {};
    const char16_t* name = EntryCodecName(entry.type, buffer);
    if (name != nullptr && name[0] != 0)
      s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(name));
  }
  switch (kind) {
    case TAV_KIND_VIDEO:
      DescribeVisualEntry(entry, s);
      break;
    case TAV_KIND_AUDIO:
      DescribeSoundEntry(entry, s);
      break;
    case TAV_KIND_SUBTITLE:
      track_.text_entry = entry.type == Fourcc("text") || entry.type == Fourcc("tx3g");
      break;
    default:
      break;
  }
}

// Visual sample entry: after the data reference index 16 bytes, width and
// height, 50 bytes, then the child boxes.
void MovieBoxParser::DescribeVisualEntry(const Box& entry, ListEntry& s) {
  if (reader_->Seek(Advance(entry.start, 32), kSeekSet) == 0) return;
  const uint32_t width = reader_->U16BE();
  const uint32_t height = reader_->U16BE();
  VisualDetails v;
  const int64_t end = entry.End();
  if (reader_->Seek(Advance(entry.start, 86), kSeekSet) != 0) {
    for (uint32_t i = 0; i < kMaxEntryChildren && BytesBefore(end) >= 8; ++i) {
      const Box child = ReadBoxHeader(*reader_, end);
      if (!child.Walkable() || child.End() > end) break;
      if (child.ContentSize() <= kMaxEntryChildBytes) {
        uint8_t bytes[kMaxEntryChildBytes];
        const uint32_t got = reader_->Read(bytes, static_cast<uint32_t>(child.ContentSize()));
        if (child.type == Fourcc("esds")) {
          SoundDetails descriptor;
          if (got > 4) DecodeAudioDescriptor(bytes + 4, got - 4, &descriptor);
          if (const char* id = ObjectTypeCodecId(descriptor.object_type))
            s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
        } else {
          DecodeVisualChild(child.type, bytes, got, &v);
        }
      }
      if (!GoToEnd(child)) break;
    }
  }
  if (width != 0) s.SetUInt32(TAV_STREAM_WIDTH, width);
  if (height != 0) s.SetUInt32(TAV_STREAM_HEIGHT, height);
  if (!v.profile.empty()) s.SetText(TAV_STREAM_PROFILE, std::string_view(v.profile));
  if (v.bit_depth != 0) s.SetUInt32(TAV_STREAM_BIT_DEPTH, v.bit_depth);
  static constexpr const char* kChroma[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  if (v.chroma_format < 4) s.SetText(TAV_STREAM_CHROMA, std::string_view(kChroma[v.chroma_format]));
  if (v.colour) {
    // 2 is "unspecified", 0 reserved (but for the identity matrix).
    if (v.primaries != 2 && v.primaries != 0) s.SetUInt32(TAV_STREAM_COLOR_PRIMARIES, v.primaries);
    if (v.transfer != 2 && v.transfer != 0) s.SetUInt32(TAV_STREAM_COLOR_TRANSFER, v.transfer);
    if (v.matrix != 2) s.SetUInt32(TAV_STREAM_COLOR_MATRIX, v.matrix);
    if (v.range != 0) s.SetUInt32(TAV_STREAM_COLOR_RANGE, v.range);
  }
  double pixel_aspect = 1.0;
  if (v.pixel_h != 0 && v.pixel_v != 0) {
    pixel_aspect = static_cast<double>(v.pixel_h) / v.pixel_v;
    s.SetDouble(TAV_STREAM_PIXEL_ASPECT, pixel_aspect);
  }
  if (width != 0 && height != 0)
    s.SetDouble(TAV_STREAM_DISPLAY_ASPECT, width * pixel_aspect / height);
  if (v.bit_rate != 0) s.SetUInt32(TAV_STREAM_BIT_RATE, v.bit_rate);
  if (v.mastering) SetMasteringDisplay(s, v.display_xy, v.max_luminance, v.min_luminance);
  if (v.light_level) {
    s.SetUInt32(TAV_STREAM_MAX_CLL, v.max_cll);
    s.SetUInt32(TAV_STREAM_MAX_FALL, v.max_fall);
  }
  if (v.fields == 1 || (v.fields == 0 && v.sps_read && v.frame_mbs_only)) {
    s.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_PROGRESSIVE);
  } else if (v.fields == 2 || (v.fields == 0 && v.sps_read)) {
    // Two fields, or H.264 whose pictures may be coded as fields.
    s.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_INTERLACED);
    if (v.field_order != 0) s.SetUInt32(TAV_STREAM_FIELD_ORDER, v.field_order);
  }
}

// Sound sample entry: the record the format's parser made of it, or (for an
// entry it does not read) version, revision, vendor, channels, sample size,
// compression id, packet size and 16.16 rate, then per version more fields
// and the child boxes.
void MovieBoxParser::DescribeSoundEntry(const Box& entry, ListEntry& s) {
  AudioFormatRecord format = track_.sound;
  SoundDetails details = track_.sound_details;
  if (!track_.sound_noted) {
    if (reader_->Seek(Advance(entry.start, 16), kSeekSet) == 0) return;
    const uint16_t version = reader_->U16BE();
    reader_->Skip(6);
    uint16_t channels = reader_->U16BE();
    uint16_t bits = reader_->U16BE();
    reader_->Skip(4);
    uint32_t rate = reader_->U32BE() >> 16;
    if (version == kSoundVersion2) {
      ReadSoundVersion2(&channels, &bits, &rate);
    } else if (version == 1) {
      reader_->Skip(16);
    }
    details = ReadSoundDetails(entry);
    if (details.channels != 0) channels = details.channels;
    if (details.rate != 0) rate = details.rate;
    format.channels = channels;
    format.bits_per_sample = bits;
    format.samples_per_sec = rate;
  }
  const uint32_t channels = format.channels;
  if (format.samples_per_sec != 0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, format.samples_per_sec);
  if (channels != 0) s.SetUInt32(TAV_STREAM_CHANNELS, channels);
  uint32_t mask = details.layout.mask;
  if (mask == 0 && details.channel_configuration != 99) {
    mask = AacConfigurationMask(details.channel_configuration);  // none for a program config
  } else if (mask == 0) {
    mask = DefaultChannelMask(channels);
  }
  if (mask != 0 && ChannelsInMask(mask) == channels) {
    s.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    if (const char* layout = ChannelLayoutName(mask))
      s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(layout));
  }
  const bool uncompressed = IsUncompressedSoundFormat(entry.type);
  uint32_t bits = details.layout.bits;
  if (bits == 0 && uncompressed) bits = format.bits_per_sample;
  if (bits != 0) s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, bits);
  if (entry.type == Fourcc("twos") && bits == 8)
    s.SetText(TAV_STREAM_CODEC_ID, std::string_view("pcm_s8"));
  if (entry.type == Fourcc("mp4a") && details.descriptor_read) {
    if (const char* id = ObjectTypeCodecId(details.object_type))
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
  }
  if (const char* profile = AacProfileName(details.audio_object_type))
    s.SetText(TAV_STREAM_PROFILE, std::string_view(profile));
  if (details.bit_rate != 0) {
    s.SetUInt32(TAV_STREAM_BIT_RATE, details.bit_rate);
  } else if (uncompressed && bits != 0) {
    const uint64_t rate = uint64_t{bits} * format.samples_per_sec * channels;
    if (rate <= std::numeric_limits<uint32_t>::max())
      s.SetUInt32(TAV_STREAM_BIT_RATE, static_cast<uint32_t>(rate));
  }
  track_.sound_details = details;
}

// The track's own fields once all its boxes were read.
void MovieBoxParser::FinishTrackStream() {
  uint32_t hint = 0;
  if (track_kind_ == kTrackVideo) hint = TAV_KIND_VIDEO;
  if (track_kind_ == kTrackSound) hint = TAV_KIND_AUDIO;
  ListEntry& s = TrackStream(hint);
  const PropertyValue* kind_value = s.Find(TAV_STREAM_KIND);
  const uint32_t kind = kind_value != nullptr ? kind_value->payload.u32 : 0;
  if (track_.id != 0) s.SetUInt32(TAV_STREAM_TRACK_ID, track_.id);
  s.SetInt32(TAV_STREAM_DEFAULT, (track_.flags & 1) != 0 ? 1 : 0);
  const std::string language = MediaLanguage(track_.language);
  if (!language.empty()) s.SetText(TAV_STREAM_LANGUAGE, std::string_view(language));
  if (!track_.title.empty()) s.SetText(TAV_STREAM_TITLE, std::string_view(track_.title));
  // The presented media: the edit list's segments less its empty edits, or
  // the media's duration.
  uint64_t ms = 0;
  if (track_.edit_duration > track_.empty_edit && movie_time_scale_ != 0) {
    ms = ToMilliseconds(track_.edit_duration - track_.empty_edit, movie_time_scale_);
  } else if (track_.media_duration != 0 && track_.time_scale != 0) {
    ms = ToMilliseconds(track_.media_duration, track_.time_scale);
  }
  if (ms != 0) s.SetInt64(TAV_STREAM_DURATION, static_cast<int64_t>(ms));
  if (kind == TAV_KIND_VIDEO) {
    if (track_.rotation >= 0) s.SetInt32(TAV_STREAM_ROTATION, track_.rotation);
    if (track_.track_frame_rate > 0) s.SetDouble(TAV_STREAM_FRAME_RATE, track_.track_frame_rate);
    if (track_.durations_read) s.SetInt32(TAV_STREAM_VARIABLE_RATE, track_.variable_rate ? 1 : 0);
  }
  if (kind == TAV_KIND_SUBTITLE &&
      std::find(chapter_tracks_.begin(), chapter_tracks_.end(), track_.id) == chapter_tracks_.end())
    s.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, TAV_SUBTITLE_TEXT);
  // The start: empty edits delay it; a sound track's first media time is
  // the encoder's priming, presented before the start.
  if (track_.edited && movie_time_scale_ != 0) {
    long double delay = static_cast<long double>(track_.empty_edit) * 1000 / movie_time_scale_;
    if (kind == TAV_KIND_AUDIO && track_.time_scale != 0 && track_.media_time > 0)
      delay -= static_cast<long double>(track_.media_time) * 1000 / track_.time_scale;
    // Toward zero; a delay beyond a few thousand years is no delay a file
    // can mean (and would not convert).
    constexpr long double kLongestDelayMs = 1e14L;
    if (delay > -kLongestDelayMs && delay < kLongestDelayMs) {
      const int64_t whole = static_cast<int64_t>(delay);
      if (whole != 0) s.SetInt64(TAV_STREAM_START_DELAY, whole);
    }
  }
  // Compressed sound without a rate in its entry: its sample bytes over its
  // media duration.
  if (kind == TAV_KIND_AUDIO && !s.Has(TAV_STREAM_BIT_RATE) && track_.sample_bytes != 0 &&
      track_.media_duration != 0 && track_.time_scale != 0) {
    const long double rate = static_cast<long double>(track_.sample_bytes) * 8 * track_.time_scale /
                             static_cast<long double>(track_.media_duration);
    if (rate >= 1 && rate <= std::numeric_limits<uint32_t>::max())
      s.SetUInt32(TAV_STREAM_BIT_RATE, static_cast<uint32_t>(rate));
  }
}

// "keys" in a "meta" box: version and flags, a count, then per key its
// size, a namespace and the key's characters.  The items of the "ilst" that
// follows are typed by their key's number (from 1).
BoxResult MovieBoxParser::ReadKeys(const Box& box) {
  keys_.clear();
  reader_->Skip(4);
  const uint32_t count = std::min(reader_->U32BE(), kMaxKeys);
  for (uint32_t k = 0; k < count && BytesBefore(box.End()) >= 8; ++k) {
    const int64_t at = reader_->Tell();
    const uint32_t size = reader_->U32BE();
    reader_->Skip(4);  // namespace
    char key[kMaxKeyBytes];
    const uint32_t length = size >= 8 ? std::min<uint32_t>(size - 8, sizeof key) : 0;
    const uint32_t got = reader_->Read(key, BytesToRead(length, box.End()));
    keys_.push_back(KeyedTagProperty(std::string_view(key, got)));
    if (size < 8 || reader_->Seek(Advance(at, size), kSeekSet) == 0) break;
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// An item of a keyed "ilst": its "data" box (size, type, type indicator 1
// for UTF-8, locale, the value) feeds the key's property.
BoxResult MovieBoxParser::ReadKeyedItem(const Box& box, int32_t property) {
  uint8_t bytes[kMaxTrackNameBytes];
  const uint32_t got = reader_->Read(
      bytes, BytesToRead(std::min<uint64_t>(box.ContentSize(), sizeof bytes), box.End()));
  if (property != 0 && got >= 16 && LoadU32BE(bytes + 4) == Fourcc("data") &&
      LoadU32BE(bytes + 8) == 1) {
    const uint32_t size = std::min<uint32_t>(LoadU32BE(bytes), got);
    if (size > 16) {
      const char* text = reinterpret_cast<const char*>(bytes + 16);
      SetTextIfAbsent(store_, property, unicode::Utf8ToUtf16(text, size - 16));
    }
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "----": a named item ("mean", "name", then "data").  iTunes' gapless
// information "iTunSMPB" (hexadecimal fields: 0, the encoder's priming, the
// padding, the sample count) gives the first sound stream's priming where
// its edit list did not.
BoxResult MovieBoxParser::ReadFreeformItem(const Box& box) {
  uint8_t bytes[kMaxTrackNameBytes];
  const uint32_t got = reader_->Read(
      bytes, BytesToRead(std::min<uint64_t>(box.ContentSize(), sizeof bytes), box.End()));
  std::string_view name, value;
  for (uint32_t at = 0; got - at >= 8;) {
    const uint32_t size = LoadU32BE(bytes + at);
    if (size < 8 || size > got - at) break;
    const uint32_t type = LoadU32BE(bytes + at + 4);
    const char* content = reinterpret_cast<const char*>(bytes + at + 8);
    if (type == Fourcc("name") && size >= 12) name = std::string_view(content + 4, size - 12);
    if (type == Fourcc("data") && size >= 16) value = std::string_view(content + 8, size - 16);
    at += size;
  }
  ListEntry sound = FirstStreamOf(store_, TAV_KIND_AUDIO);
  const PropertyValue* rate = sound.Find(TAV_STREAM_SAMPLE_RATE);
  if (name == "iTunSMPB" && rate != nullptr && rate->payload.u32 != 0 &&
      !sound.Has(TAV_STREAM_START_DELAY)) {
    const uint32_t sample_rate = rate->payload.u32;
    // The second field.
    size_t at = value.find_first_not_of(' ');
    at = at == std::string_view::npos ? at : value.find(' ', at);
    at = at == std::string_view::npos ? at : value.find_first_not_of(' ', at);
    uint64_t priming = 0;
    size_t digits = 0;
    for (; at != std::string_view::npos && at < value.size() && digits < 8; ++at, ++digits) {
      const char c = value[at];
      const int nibble = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : -1;
      if (nibble < 0) break;
      priming = priming * 16 + static_cast<uint64_t>(nibble);
    }
    const int64_t ms = static_cast<int64_t>(priming * 1000 / sample_rate);
    if (digits != 0 && ms != 0) sound.SetInt64(TAV_STREAM_START_DELAY, -ms);
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "chpl": the Nero chapter list of the movie's user data, kept until the
// movie's end says whether a chapter track stands for it.
BoxResult MovieBoxParser::ReadChapterList(const Box& box) {
  if (chapter_list_.empty()) {
    const uint32_t wanted =
        BytesToRead(std::min<uint64_t>(box.ContentSize(), kMaxChapterListBytes), box.End());
    std::unique_ptr<uint8_t[]> bytes = AllocateBytes(wanted);
    if (bytes) {
      const uint32_t got = reader_->Read(bytes.get(), wanted);
      chapter_list_ = DecodeChapterList(bytes.get(), got);
    }
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "trkn" and "disk": a "data" box whose value is 2 reserved bytes, the
// number and the total (16 bits each).
BoxResult MovieBoxParser::ReadNumberItem(const Box& box) {
  uint8_t bytes[22] = {};
  const uint32_t got = reader_->Read(bytes, BytesToRead(sizeof bytes, box.End()));
  if (got >= 22 && LoadU32BE(bytes + 4) == Fourcc("data") && LoadU32BE(bytes) >= 22) {
    SetNumberTagIfAbsent(store_,
                         box.type == Fourcc("trkn") ? TAV_PROP_TRACK_NUMBER : TAV_PROP_DISC_NUMBER,
                         LoadU16BE(bytes + 18), LoadU16BE(bytes + 20));
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "covr": one "data" box per picture (size, "data", the type, a locale, the
// picture).  Each is listed as a cover from its header alone: the picture
// bytes are stepped over.
BoxResult MovieBoxParser::ReadCoverItem(const Box& box) {
  const int64_t end = box.End();
  for (uint32_t i = 0; i < kMaxCoverBoxes && BytesBefore(end) >= 16; ++i) {
    const Box child = ReadBoxHeader(*reader_, end);
    if (!child.Walkable() || child.End() > end) break;
    if (child.type == Fourcc("data") && child.ContentSize() >= 8) {
      const uint32_t data_type = reader_->U32BE() & 0xFFFFFF;
      ListEntry s = AddStream(store_, TAV_KIND_ATTACHMENT);
      for (const CoverTypeRow& row : kCoverTypes) {
        if (row.data_type != data_type) continue;
        s.SetText(TAV_STREAM_MIME_TYPE, std::string_view(row.mime));
        s.SetText(TAV_STREAM_CODEC_ID, std::string_view(row.codec));
      }
      s.SetInt64(TAV_STREAM_DATA_SIZE, static_cast<int64_t>(child.ContentSize() - 8));
      s.SetUInt32(TAV_STREAM_PICTURE_TYPE, kPictureCoverFront);
    }
    if (!GoToEnd(child)) break;
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

// The movie's end: chapter tracks become data streams, and the chapters
// are listed from a chapter track, else from the chapter list; each ends
// where the next begins, the last at the movie's end.
void MovieBoxParser::FinishMovie() {
  if (movie_finished_) return;
  movie_finished_ = true;
  bool listed = false;
  for (const TrackTimes& t : tracks_) {
    if (std::find(chapter_tracks_.begin(), chapter_tracks_.end(), t.id) == chapter_tracks_.end() ||
        !t.stream_made)
      continue;
    ListEntry s = t.stream;
    s.SetUInt32(TAV_STREAM_KIND, TAV_KIND_DATA);
    s.SetText(TAV_STREAM_CODEC_ID, std::string_view("bin_data"));
    if (!listed && t.text_entry) listed = ReadChapterTrack(t);
  }
  if (listed) return;
  for (size_t i = 0; i < chapter_list_.size(); ++i) {
    ListEntry c = AddChapter(store_);
    c.SetInt64(TAV_CHAPTER_START, chapter_list_[i].start_ms);
    int64_t end = i + 1 < chapter_list_.size() ? chapter_list_[i + 1].start_ms : duration_ms_;
    if (end >= chapter_list_[i].start_ms) c.SetInt64(TAV_CHAPTER_END, end);
    c.SetText(TAV_CHAPTER_TITLE, std::string_view(chapter_list_[i].title));
  }
}

// The entries of a sample table box ("stts", "stsc", "stco", "co64",
// "stsz") at box_at: after its header, version and flags, skip bytes, an
// entry count, then entries of entry_size bytes, of which at most limit are
// read.  The count is the box's own.
bool MovieBoxParser::ReadTableBox(int64_t box_at, uint32_t skip, uint32_t entry_size,
                                  uint32_t limit, std::vector<uint8_t>* entries, uint32_t* count) {
  if (box_at < 0 || reader_->Seek(box_at, kSeekSet) == 0) return false;
  const Box box = ReadBoxHeader(*reader_, DataEnd(reader_->GetSize()));
  if (!box.Walkable()) return false;
  reader_->Skip(4 + skip);
  *count = reader_->U32BE();
  const uint64_t wanted = uint64_t{std::min(*count, limit)} * entry_size;
  if (wanted > BytesBefore(box.End())) return false;
  entries->resize(static_cast<size_t>(wanted));
  return wanted == 0 || reader_->Read(entries->data(), static_cast<uint32_t>(wanted)) == wanted;
}

// A QuickTime chapter track: each sample is one chapter, its text a 16-bit
// length and the title (UTF-8, or UTF-16 after a byte-order mark), its time
// from the time-to-sample table.  The first TAV_MAX_CHAPTERS samples are
// read, each by its first bytes; the count is the track's sample count.
bool MovieBoxParser::ReadChapterTrack(const TrackTimes& track) {
  if (track.time_scale == 0) return false;
  constexpr uint32_t kListed = TAV_MAX_CHAPTERS;
  std::vector<uint8_t> times, chunks, offsets, sizes;
  uint32_t time_count = 0, chunk_count = 0, offset_count = 0, sample_count = 0;
  const uint32_t offset_bytes = track.co64 ? 8 : 4;
  if (!ReadTableBox(track.stts_at, 0, 8, kListed, &times, &time_count) ||
      !ReadTableBox(track.stsc_at, 0, 12, kListed, &chunks, &chunk_count) ||
      !ReadTableBox(track.stco_at, 0, offset_bytes, kListed, &offsets, &offset_count))
    return false;
  // "stsz": the constant size before the count; sizes follow only without one.
  if (track.stsz_at < 0 || reader_->Seek(Advance(track.stsz_at, 12), kSeekSet) == 0) return false;
  const uint32_t constant_size = reader_->U32BE();
  if (!ReadTableBox(track.stsz_at, 4, constant_size == 0 ? 4 : 0, kListed, &sizes, &sample_count))
    return false;
  if (sample_count == 0) return false;
  const uint32_t listed = std::min(sample_count, kListed);
  const uint32_t time_entries = static_cast<uint32_t>(times.size() / 8);
  const uint32_t chunk_entries = static_cast<uint32_t>(chunks.size() / 12);
  const uint32_t offset_entries = static_cast<uint32_t>(offsets.size() / offset_bytes);
  uint64_t time = 0;
  uint32_t time_entry = 0, time_used = 0;
  uint32_t chunk = 0, chunk_entry = 0, in_chunk = 0;  // chunk index from 0
  uint64_t offset = 0;
  for (uint32_t i = 0; i < listed; ++i) {
    // The sample's duration.
    while (time_entry < time_entries && time_used >= LoadU32BE(times.data() + 8 * time_entry)) {
      ++time_entry;
      time_used = 0;
    }
    const uint32_t delta =
        time_entry < time_entries ? LoadU32BE(times.data() + 8 * time_entry + 4) : 0;
    ++time_used;
    // Its chunk and its place there.
    if (i == 0 || in_chunk == 0) {
      while (chunk_entry + 1 < chunk_entries &&
             LoadU32BE(chunks.data() + 12 * (chunk_entry + 1)) <= chunk + 1)
        ++chunk_entry;
      if (chunk >= offset_entries) break;
      const uint8_t* o = offsets.data() + offset_bytes * chunk;
      offset = track.co64 ? LoadU64BE(o) : LoadU32BE(o);
    }
    const uint32_t per_chunk =
        chunk_entry < chunk_entries ? LoadU32BE(chunks.data() + 12 * chunk_entry + 4) : 0;
    if (per_chunk == 0) break;
    const uint32_t size = constant_size != 0 ? constant_size : LoadU32BE(sizes.data() + 4 * i);
    // Its text.
    ListEntry c = AddChapter(store_);
    c.SetInt64(TAV_CHAPTER_START, static_cast<int64_t>(ToMilliseconds(time, track.time_scale)));
    time += delta;
    c.SetInt64(TAV_CHAPTER_END, static_cast<int64_t>(ToMilliseconds(time, track.time_scale)));
    uint8_t text[2 + kMaxChapterTitleBytes];
    const uint32_t wanted = std::min<uint32_t>(size, sizeof text);
    if (offset <= static_cast<uint64_t>(kMaxPosition) &&
        reader_->Seek(static_cast<int64_t>(offset), kSeekSet) != 0) {
      const uint32_t got = reader_->Read(text, wanted);
      if (got >= 2) {
        const uint32_t length = std::min<uint32_t>(LoadU16BE(text), got - 2);
        const uint8_t* t = text + 2;
        if (length >= 2 && t[0] == 0xFE && t[1] == 0xFF) {
          std::u16string wide;
          for (uint32_t k = 2; k + 1 < length; k += 2)
            wide.push_back(static_cast<char16_t>(LoadU16BE(t + k)));
          c.SetText(TAV_CHAPTER_TITLE, std::u16string_view(wide));
        } else {
          c.SetText(TAV_CHAPTER_TITLE, std::string_view(reinterpret_cast<const char*>(t), length));
        }
      }
    }
    offset += size;
    if (++in_chunk >= per_chunk) {
      in_chunk = 0;
      ++chunk;
    }
  }
  // The track's own count where it lists more.
  if (ChapterCount(store_) < sample_count) store_.SetUInt32(TAV_PROP_CHAPTER_COUNT, sample_count);
  return ChapterCount(store_) != 0;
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
    if (t.stream_made) {
      ListEntry stream = t.stream;
      stream.SetDouble(TAV_STREAM_FRAME_RATE, frame_rate_);
    }
  }
  // Each track's own span of fragments, where its movie box gave none.
  for (const TrackTimes& t : tracks_) {
    if (!t.stream_made || !t.timed || t.time_scale == 0 || t.end <= t.first_time) continue;
    ListEntry stream = t.stream;
    if (!stream.Has(TAV_STREAM_DURATION))
      stream.SetInt64(TAV_STREAM_DURATION,
                      ToMilliseconds(static_cast<uint64_t>(t.end - t.first_time), t.time_scale));
  }
}

}  // namespace tav
