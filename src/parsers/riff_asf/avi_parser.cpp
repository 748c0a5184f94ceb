#include "parsers/riff_asf/avi_parser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/channel_layout.h"
#include "codecs/codec_names.h"
#include "io/fourcc.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "parsers/riff_asf/wave_format.h"
#include "platform/platform.h"

namespace tav {
namespace {

// An INFO chunk larger than this fails the whole file.
constexpr uint64_t kInfoChunkLimit = 0x100000;
// An ID3 chunk of a WAVE file larger than this is not read.
constexpr uint32_t kMaxId3ChunkBytes = 16u << 20;
// The tag walk of a WAVE file gives up after this many top-level chunks.
constexpr uint32_t kMaxWaveChunks = 1024;
// The movie scan stops after about this many bytes of chunk data.
constexpr uint64_t kMoviScanLimit = 0x80000;
// Real files nest lists three or four deep (hdrl > strl > ...); deeper
// lists are skipped whole rather than walked.
constexpr int kMaxListDepth = 16;

constexpr uint16_t kWaveFormatMpeg = 0x0050;

// Subtype codes (property 2) by the kind of video.
constexpr uint32_t kKindOther = 1;
constexpr uint32_t kKindDvInterleaved = 2;
constexpr uint32_t kKindDv = 3;
constexpr uint32_t kKindMotionJpeg = 4;
constexpr uint32_t kKindMpeg4Visual = 5;
constexpr uint32_t kKindH264 = 6;
constexpr uint32_t kKindMpeg2 = 8;
constexpr uint32_t kKindMpeg1 = 9;

struct VideoKindRow {
  const char16_t* codec_text;  // compared ignoring case, in this order
  uint32_t kind;
};

constexpr VideoKindRow kVideoKinds[] = {
    {u"dvsd", kKindDv},          {u"dvhd", kKindDv},          {u"dvld", kKindDv},
    {u"DX50", kKindMpeg4Visual}, {u"DX40", kKindMpeg4Visual}, {u"divx", kKindMpeg4Visual},
    {u"div3", kKindMpeg4Visual}, {u"xvid", kKindMpeg4Visual}, {u"mpg4", kKindMpeg4Visual},
    {u"mp4v", kKindMpeg4Visual}, {u"mp42", kKindMpeg4Visual}, {u"mpg1", kKindMpeg1},
    {u"mpg2", kKindMpeg2},       {u"H264", kKindH264},        {u"MJPG", kKindMotionJpeg},
};

// 0 when the codec text names no known kind.
uint32_t VideoKindOf(const char16_t* codec_text) {
  for (const VideoKindRow& row : kVideoKinds)
    if (platform::CompareNoCase(codec_text, row.codec_text) == 0) return row.kind;
  return 0;
}

// Chunk data is followed by a pad byte when its size is odd.
uint64_t PaddedSize(uint32_t n) {
  return uint64_t{n} + (n & 1);
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Samples per second coded in bits 3-5 of a DV audio source pack.
uint32_t DvSampleRate(const uint8_t* pack) {
  switch ((LoadU32BE(pack) >> 3) & 7) {
    case 0:
      return 48000;
    case 1:
      return 44100;
    case 2:
      return 32000;
    default:
      return 0;
  }
}

bool StartsWith(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

}  // namespace

AviParser::AviParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_AVI, 0, 0);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, kKindOther);
}

Verdict RiffSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  const uint32_t id = LoadU32BE(head);
  return StrictVerdict(id == Fourcc("RIFF") || id == Fourcc("RF64") || id == Fourcc("BW64"));
}

int32_t AviParser::Parse() {
  if (source_ == nullptr) return kFail;
  source_->Seek(0, kSeekSet);
  const uint32_t id = source_->U32BE();
  // RF64 and BW64: WAVE files whose 32-bit sizes may stand at 0xFFFFFFFF,
  // the real ones in a "ds64" chunk.
  const bool sizes_64 = id == Fourcc("RF64") || id == Fourcc("BW64");
  if (id != Fourcc("RIFF") && !sizes_64) return kFail;
  const uint32_t riff_size = source_->U32LE();
  const uint32_t form_type = source_->U32BE();
  if (form_type == Fourcc("WAVE")) {
    const uint64_t size = sizes_64 ? ReadDs64(riff_size) : riff_size;
    return ParseWave(size, source_->Tell());
  }
  if (form_type == Fourcc("AVI ") && !sizes_64) return ParseAvi(riff_size);
  return kFail;
}

// "ds64": RIFF size, data size and sample count (64 bits each), then a
// table of further chunk sizes.  The 64-bit RIFF size stands in for a 32-bit
// one of 0xFFFFFFFF.  Without the chunk the reader goes back to the first
// chunk and the 32-bit size stays.
uint64_t AviParser::ReadDs64(uint32_t riff_size) {
  const int64_t first_chunk = source_->Tell();
  if (source_->U32BE() != Fourcc("ds64")) {
    source_->Seek(first_chunk, kSeekSet);
    return riff_size;
  }
  const uint32_t size = source_->U32LE();
  const int64_t end = source_->Tell() + static_cast<int64_t>(PaddedSize(size));
  const uint64_t riff_size_64 = source_->U64LE();
  SkipTo(end);
  return riff_size == 0xFFFFFFFF && size >= 8 ? riff_size_64 : riff_size;
}

int32_t AviParser::ParseWave(uint64_t riff_size, int64_t search_from) {
  WaveFormat wave;
  if (!WalkWave(riff_size, search_from, &wave)) return kFail;
  const AudioFormatRecord& format = wave.record;
  const uint16_t codec_tag = wave.codec_tag;
  store_.SetString(TAV_PROP_AUDIO_CODEC, WaveCodecText(codec_tag).c_str());
  store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, format.avg_bytes_per_sec * 8);
  SetAudioFormat(store_, format);

  // The duration of PCM and float audio comes from the RIFF size, not from
  // the data chunk.  In two steps, so that a 64-bit size times 1000 cannot
  // overflow.  Compressed audio (ADPCM, GSM, mu-law and A-law, ...) counts
  // its samples in a "fact" chunk: the byte rate of a compressed format is
  // only an average, often rounded.
  const uint64_t rate = format.avg_bytes_per_sec;
  uint32_t duration_ms =
      rate == 0 ? 0
                : static_cast<uint32_t>(riff_size / rate * 1000 + riff_size % rate * 1000 / rate);
  const bool pcm = codec_tag == kWaveFormatPcm || codec_tag == kWaveFormatIeeeFloat;
  if (!pcm && has_fact_ && format.samples_per_sec != 0) {
    const uint64_t ms = fact_samples_ * 1000 / format.samples_per_sec;
    duration_ms = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
  }
  store_.SetUInt32(TAV_PROP_DURATION, duration_ms);
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_WAV);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  ListWaveStream(wave, duration_ms);
  return kOk;
}

void AviParser::ListWaveStream(const WaveFormat& wave, uint32_t duration_ms) {
  const AudioFormatRecord& format = wave.record;
  ListEntry s = AddStream(store_, TAV_KIND_AUDIO);
  s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(WaveCodecText(wave.codec_tag)));
  if (format.samples_per_sec > 0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, format.samples_per_sec);
  if (format.channels > 0) s.SetUInt32(TAV_STREAM_CHANNELS, format.channels);
  if (format.bits_per_sample > 0) s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, format.bits_per_sample);
  if (format.avg_bytes_per_sec > 0) s.SetUInt32(TAV_STREAM_BIT_RATE, format.avg_bytes_per_sec * 8);
  if (duration_ms > 0) s.SetInt64(TAV_STREAM_DURATION, duration_ms);
  // Only an extensible record names its speakers.
  if (wave.channel_mask != 0) {
    s.SetUInt32(TAV_STREAM_CHANNEL_MASK, wave.channel_mask);
    if (const char* name = ChannelLayoutName(wave.channel_mask))
      s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
  }
  // The broadcast time reference: where the first sample lies on the day's
  // clock.
  if (time_reference_ > 0 && format.samples_per_sec > 0 && time_reference_ <= UINT64_MAX / 1000)
    s.SetInt64(TAV_STREAM_START_DELAY,
               static_cast<int64_t>(time_reference_ * 1000 / format.samples_per_sec));
}

// Description (256 bytes), originator (32), originator reference (32),
// origination date ("yyyy-mm-dd", 10) and time ("hh:mm:ss", 8), then the
// time reference (64 bits, samples).  The date becomes the date tag and,
// with the time, the creation time; the description the comment, the
// originator the encoded-by tag.
void AviParser::ReadBroadcastExtension(uint32_t size) {
  constexpr uint32_t kFixedBytes = 256 + 32 + 32 + 10 + 8 + 8;
  if (size < kFixedBytes) return;
  uint8_t b[kFixedBytes] = {};
  if (source_->Read(b, kFixedBytes) != kFixedBytes) return;
  time_reference_ = LoadU64LE(b + 338);
  auto text = [&](uint32_t at, uint32_t n) {
    return std::string_view(reinterpret_cast<const char*>(b + at), n);
  };
  SetTagIfAbsent(store_, TagScheme::kRiffInfo, Fourcc("ICMT"), text(0, 256), TextEncoding::kAnsi);
  SetTagIfAbsent(store_, TagScheme::kRiffInfo, Fourcc("ITCH"), text(256, 32), TextEncoding::kAnsi);
  const uint8_t* date = b + 320;
  const uint8_t* time = b + 330;
  auto digits = [](const uint8_t* p, std::initializer_list<int> at) {
    for (int i : at)
      if (!IsDigit(p[i])) return false;
    return true;
  };
  if (!digits(date, {0, 1, 2, 3, 5, 6, 8, 9})) return;
  const std::string day = {static_cast<char>(date[0]),
                           static_cast<char>(date[1]),
                           static_cast<char>(date[2]),
                           static_cast<char>(date[3]),
                           '-',
                           static_cast<char>(date[5]),
                           static_cast<char>(date[6]),
                           '-',
                           static_cast<char>(date[8]),
                           static_cast<char>(date[9])};
  SetTextIfAbsent(store_, TAV_PROP_DATE, std::u16string(day.begin(), day.end()));
  if (digits(time, {0, 1, 3, 4, 6, 7})) {
    const std::string at = day + "T" + std::string(reinterpret_cast<const char*>(time), 2) + ":" +
                           std::string(reinterpret_cast<const char*>(time + 3), 2) + ":" +
                           std::string(reinterpret_cast<const char*>(time + 6), 2) + "Z";
    SetTextIfAbsent(store_, TAV_PROP_CREATION_TIME, std::u16string(at.begin(), at.end()));
  }
}

// The top-level chunks of a WAVE file, walked once from the form type by
// their padded sizes, for the format chunk (the first "fmt " or "fmt_"),
// the sample count of the first "fact" chunk (0 and the RF64 placeholder
// 0xFFFFFFFF count nothing) and the tags of a "LIST" "INFO" chunk (read as
// the AVI walk reads it) and of an "id3 " chunk (a whole ID3v2 tag).  The
// title of INFO replaces an earlier one, as in AVI files; every other text
// fills only what is still absent, in the order of the chunks.
//
// Until the format chunk is found (from search_from on, past an RF64 "ds64"
// chunk), a chunk other than "fact" that ends beyond the RIFF size, a step
// that cannot be taken or a next identifier that cannot be read refuses the
// file; a "fact" chunk is stepped over by its plain size and may run past a
// RIFF size that a writer which cannot seek back left 0.  The tags never
// decide acceptance: they are read from the first kMaxWaveChunks chunks, up
// to the end of the data, a chunk that does not lie inside the file or an
// INFO chunk too large to read; once the format chunk is read the walk ends
// there.
bool AviParser::WalkWave(uint64_t riff_size, int64_t search_from, WaveFormat* wave) {
  const uint64_t file_size = source_->GetSize();
  const int64_t riff_end =
      riff_size > uint64_t{INT64_MAX} - 8 ? INT64_MAX : 8 + static_cast<int64_t>(riff_size);
  bool format_seen = false;
  bool tags = true;  // the tags are still read
  bool fact_seen = false;
  int64_t at = 12;
  for (uint32_t n = 0;; ++n) {
    if (n >= kMaxWaveChunks) tags = false;
    if (format_seen && !tags) return true;
    const bool searching = !format_seen && at >= search_from;
    uint8_t header[8] = {};
    if (!source_->Seek(at, kSeekSet)) {
      if (format_seen) return true;
      if (searching) return false;
      tags = false;
      at = search_from;
      continue;
    }
    const uint32_t got = source_->Read(header, sizeof(header));
    if (got < sizeof(header)) tags = false;
    if (searching && got < 4) return false;
    const uint32_t id = LoadU32BE(header);
    const uint32_t size = LoadU32LE(header + 4);
    const int64_t content = at + 8;
    const auto begin = static_cast<uint64_t>(content);
    if (file_size != 0 && (begin > file_size || size > file_size - begin)) tags = false;

    if (searching && (id == Fourcc("fmt ") || id == Fourcc("fmt_"))) {
      *wave = ReadWaveFormat(*source_, size);
      format_seen = true;
    } else if (tags && id == Fourcc("LIST") && size >= 4) {
      uint64_t consumed = 0;
      if (source_->U32BE() == Fourcc("INFO") && !WalkList(Fourcc("INFO"), size - 4, 1, &consumed))
        tags = false;
    } else if (tags && id == Fourcc("bext")) {
      ReadBroadcastExtension(size);
    } else if (tags && id == Fourcc("fact") && size >= 4 && !fact_seen) {
      fact_seen = true;
      // The sample count per channel of compressed audio.
      fact_samples_ = source_->U32LE();
      has_fact_ = fact_samples_ != 0 && fact_samples_ != 0xFFFFFFFF;
    } else if (tags && (id == Fourcc("id3 ") || id == Fourcc("ID3 ")) &&
               size <= kMaxId3ChunkBytes) {
      std::vector<uint8_t> tag;
      if (source_->ReadBlock(size, &tag)) ReadEmbeddedId3v2Tag(tag.data(), tag.size(), store_);
    }

    // The search starts where the "ds64" chunk ended.
    const bool fact = id == Fourcc("fact");
    if (at < search_from) {
      at = search_from;
      continue;
    }
    at = content + static_cast<int64_t>(searching && fact ? uint64_t{size} : PaddedSize(size));
    if (searching && !format_seen && !fact && at + 8 > riff_end) return false;
  }
}

int32_t AviParser::ParseAvi(uint32_t riff_size) {
  // The form type is part of the RIFF size.  A size below 4 wraps and the
  // walk runs to the end of the data.
  uint64_t consumed = 0;
  if (!WalkList(0, static_cast<uint32_t>(riff_size - 4), 0, &consumed)) return kFail;
  if (!has_video_ && !has_audio_) return kFail;
  if (has_video_ && (open_dml_ || HasExtendedPart(riff_size))) UseVideoStreamLength();
  ListAviStreams();

  // Video bit rate: the whole file's rate less the audio's.  An audio rate
  // above the whole file's cannot be right: then the video rate is not set
  // either, rather than wrapping below zero; nor is it without the file's
  // size (0: unknown) or from one beyond any file.
  const uint64_t file_size = source_->GetSize();
  if (has_video_ && duration_ms_ != 0 && file_size != 0 && file_size <= UINT64_MAX / 1000) {
    const uint64_t bytes_per_sec = file_size * 1000 / static_cast<uint32_t>(duration_ms_);
    const uint64_t bit_rate = bytes_per_sec * 8;
    if (bit_rate >= audio_bit_rate_ && bit_rate - audio_bit_rate_ <= UINT32_MAX)
      store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, static_cast<uint32_t>(bit_rate - audio_bit_rate_));
  }
  return kOk;
}

bool AviParser::HasExtendedPart(uint32_t riff_size) {
  const int64_t next = 8 + static_cast<int64_t>(PaddedSize(riff_size));
  uint8_t header[12];
  if (!source_->Seek(next, kSeekSet) || source_->Read(header, sizeof(header)) != 12) return false;
  return LoadU32BE(header) == Fourcc("RIFF") && LoadU32BE(header + 8) == Fourcc("AVIX");
}

// The main header's frame count and the OpenDML header's ("dmlh", which
// some writers leave a placeholder) cover what their writer knew; the video
// stream header's length counts every frame of the stream in all parts.
void AviParser::UseVideoStreamLength() {
  if (video_length_ == 0 || frame_rate_ <= 0.0) return;
  const int32_t old_duration = duration_ms_;
  total_frames_ = video_length_;
  store_.SetUInt32(TAV_PROP_FRAME_COUNT, total_frames_);
  duration_ms_ = FramesToMs();
  store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms_));
  store_.SetUInt32(TAV_PROP_VIDEO_DURATION, static_cast<uint32_t>(duration_ms_));
  // The audio took the video's duration.
  const PropertyValue* audio = store_.FindProperty(TAV_PROP_AUDIO_DURATION);
  if (audio != nullptr && audio->type == PropertyType::kUInt32 &&
      audio->payload.u32 == static_cast<uint32_t>(old_duration))
    store_.SetUInt32(TAV_PROP_AUDIO_DURATION, static_cast<uint32_t>(duration_ms_));
}

bool AviParser::WalkList(uint32_t list_type, uint64_t byte_count, int depth,
                         uint64_t* consumed_out) {
  uint64_t consumed = 0;
  int64_t last_position = 0;
  while (consumed < byte_count) {
    const uint64_t start = consumed;
    const uint32_t id = source_->U32BE();
    const uint64_t n = PaddedSize(source_->U32LE());
    const int64_t data_start = source_->Tell();
    const int64_t data_end = data_start + static_cast<int64_t>(n);

    if (id == Fourcc("LIST")) {
      const uint32_t type = source_->U32BE();
      // The list size counts the list type; a size below 4 wraps.
      const uint32_t content = static_cast<uint32_t>(n - 4);
      if (type == Fourcc("movi")) {
        consumed = start + 8 + n;
        if (video_kind_ == kKindMpeg4Visual) {
          if (!ScanMovi(content)) return false;
        } else {
          SkipTo(data_end);
        }
      } else if (depth >= kMaxListDepth) {
        consumed = start + 8 + n;
        SkipTo(data_end);
      } else {
        if (type == Fourcc("odml")) open_dml_ = true;
        uint64_t inner = 0;
        if (!WalkList(type, content, depth + 1, &inner)) return false;
        consumed = start + 12 + inner;
      }
    } else {
      consumed = start + 8 + n;
      if (list_type == Fourcc("INFO") && n != 0) {
        if (n > kInfoChunkLimit) return false;
        ReadInfoText(id, n);
      } else if (id == Fourcc("avih")) {
        ReadMainHeader();
      } else if (id == Fourcc("strh")) {
        ReadStreamHeader();
        ++stream_count_;
        if (streams_.size() < TAV_MAX_STREAMS) {
          streams_.emplace_back();
          streams_.back().header = stream_header_;
        }
        if (stream_header_.type == Fourcc("vids") && !video_length_seen_) {
          video_length_ = stream_header_.length;
          video_length_seen_ = true;
        }
      } else if (id == Fourcc("strf")) {
        switch (stream_header_.type) {
          case Fourcc("vids"):
            ReadVideoFormat();
            break;
          case Fourcc("auds"):
            ReadAudioFormat(n);
            break;
          case Fourcc("iavs"):
            ReadDvFormat();
            break;
          default:
            break;
        }
      } else if (id == Fourcc("dmlh")) {
        ReadOpenDmlHeader();
      } else if (id == Fourcc("strn") && list_type == Fourcc("strl")) {
        if (stream_count_ == streams_.size() && !streams_.empty()) {
          const std::string name = ReadShortText(n);
          streams_.back().name =
              platform::AnsiToUtf16(name.data(), static_cast<uint32_t>(name.size()));
        }
      } else if (id == Fourcc("IDIT")) {
        const std::string date = ReadShortText(n);
        SetTextIfAbsent(store_, TAV_PROP_DATE,
                        platform::AnsiToUtf16(date.data(), static_cast<uint32_t>(date.size())));
      }
      // Every chunk ends at its padded size, whatever its reader took: a
      // chunk shorter than its structure moves the reader back.
      SkipTo(data_end);
    }

    // No progress: the end of the data, or a seek that failed.
    const int64_t position = source_->Tell();
    if (position == last_position) break;
    last_position = position;
  }
  *consumed_out = consumed;
  return true;
}

bool AviParser::ScanMovi(uint64_t byte_count) {
  const int64_t begin = source_->Tell();
  uint64_t scanned = 0;
  while (byte_count != 0 && scanned <= kMoviScanLimit) {
    uint8_t id[4];
    for (uint8_t& b : id) b = source_->U8();
    const uint64_t n = PaddedSize(source_->U32LE());
    scanned += 8;

    if (id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3])) {
      // An OpenDML index chunk.
      source_->Skip(static_cast<int64_t>(n));
      scanned += n;
    } else if (IsDigit(id[0]) && IsDigit(id[1]) &&
               ((id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) ||
                (id[2] == 'w' && id[3] == 'b') || (id[2] == '_' && id[3] == '_'))) {
      // Stream data: look for the visual object sequence start code
      // 00 00 01 B0, followed by the profile-and-level byte.
      uint8_t w[4];
      for (uint8_t& b : w) b = source_->U8();
      uint64_t i = 4;
      bool found = false;
      for (;;) {
        if (w[0] == 0 && w[1] == 0 && w[2] == 1 && w[3] == 0xB0) {
          if (i < n) {
            store_.SetUInt32(TAV_PROP_MPEG4_VISUAL_PROFILE, source_->U8());
            ++i;
            found = true;
          }
          break;
        }
        // The search ends with the chunk, the scan's byte budget or the data.
        if (i >= n || scanned + i > kMoviScanLimit) break;
        uint8_t next;
        if (!source_->ReadExact(&next, 1)) break;
        w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = next;
        ++i;
      }
      scanned += i;
      if (found || scanned > kMoviScanLimit) break;
    } else {
      if (!source_->Skip(static_cast<int64_t>(n))) return false;
      scanned += n;
    }
    if (scanned >= byte_count) break;
  }
  return SkipTo(begin + static_cast<int64_t>(byte_count));
}

void AviParser::ReadInfoText(uint32_t id, uint64_t size) {
  if (TagProperty(TagScheme::kRiffInfo, id) == 0) return;
  // Never allocate more than the source can still deliver.  A source of
  // unknown size (0) is bounded by the INFO chunk limit alone.
  const uint64_t total = source_->GetSize();
  const uint64_t position = static_cast<uint64_t>(source_->Tell());
  uint64_t available = size;
  if (total != 0) available = total > position ? total - position : 0;
  const uint32_t length = static_cast<uint32_t>(size < available ? size : available);
  auto text = std::make_unique<char[]>(length + 1);
  const uint32_t got = source_->Read(text.get(), length);
  if (id != Fourcc("INAM")) {
    // Artist, album and genre fill only what is absent.
    SetTagIfAbsent(store_, TagScheme::kRiffInfo, id, std::string_view(text.get(), got),
                   TextEncoding::kAnsi);
    return;
  }
  std::u16string title = platform::AnsiToUtf16(text.get(), got);
  // The chunk's size bounds the text and its terminator.
  const uint64_t max_units = size > 0 ? size - 1 : 0;
  if (title.size() > max_units) title.resize(static_cast<size_t>(max_units));
  store_.SetString(TAV_PROP_TITLE, title.c_str());
}

void AviParser::ReadMainHeader() {
  uint8_t h[56] = {};
  source_->Read(h, sizeof(h));
  const uint32_t us_per_frame = LoadU32LE(h);
  total_frames_ = LoadU32LE(h + 16);
  store_.SetUInt32(TAV_PROP_FRAME_COUNT, total_frames_);
  if (us_per_frame != 0) {
    frame_rate_ = 1000000.0 / us_per_frame;
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
    duration_ms_ = FramesToMs();
  }
}

void AviParser::ReadStreamHeader() {
  uint8_t h[56] = {};
  source_->Read(h, sizeof(h));
  stream_header_.type = LoadU32BE(h);
  stream_header_.handler = LoadU32BE(h + 4);
  stream_header_.scale = LoadU32LE(h + 20);
  stream_header_.rate = LoadU32LE(h + 24);
  stream_header_.length = LoadU32LE(h + 32);
  stream_header_.frame_right = LoadU16LE(h + 52);
  stream_header_.frame_bottom = LoadU16LE(h + 54);
}

void AviParser::ReadOpenDmlHeader() {
  total_frames_ = source_->U32LE();  // the count over all RIFF parts
  if (frame_rate_ > 0.0 && duration_ms_ == 0) {
    duration_ms_ = FramesToMs();
    store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms_));
  }
}

void AviParser::ReadVideoFormat() {
  has_video_ = true;
  uint8_t bih[40] = {};  // BITMAPINFOHEADER
  source_->Read(bih, sizeof(bih));
  const int32_t width = static_cast<int32_t>(LoadU32LE(bih + 4));
  const int32_t height = static_cast<int32_t>(LoadU32LE(bih + 8));
  const uint8_t* compression = bih + 16;
  store_.SetInt16(TAV_PROP_VIDEO_BIT_DEPTH, static_cast<int16_t>(LoadU16LE(bih + 14)));

  char16_t codec[kCodecTextUnits];
  if (compression[0] == 0xFF || compression[1] == 0xFF || compression[2] == 0xFF ||
      compression[3] == 0xFF) {
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(stream_header_.frame_right));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(stream_header_.frame_bottom));
    FourccToText(stream_header_.handler, codec);
  } else {
    FourccToText(LoadU32BE(compression), codec);
    // A negative height describes a top-down picture of that many lines.
    const uint32_t lines =
        height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width & 0xFFFF));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(lines & 0xFFFF));
  }
  store_.SetString(TAV_PROP_VIDEO_CODEC, codec);
  if (stream_count_ == streams_.size() && !streams_.empty()) {
    AviStream& s = streams_.back();
    const PropertyValue* w = store_.FindProperty(TAV_PROP_WIDTH);
    const PropertyValue* h = store_.FindProperty(TAV_PROP_HEIGHT);
    s.width = w != nullptr ? static_cast<uint16_t>(w->payload.i16) : 0;
    s.height = h != nullptr ? static_cast<uint16_t>(h->payload.i16) : 0;
    s.codec = codec[0] != 0 ? codec : u"RGB";
  }

  if (stream_header_.scale != 0) {
    frame_rate_ = static_cast<double>(stream_header_.rate) / stream_header_.scale;
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
  }
  if (frame_rate_ > 0.0) {
    duration_ms_ = FramesToMs();
    store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms_));
    store_.SetUInt32(TAV_PROP_VIDEO_DURATION, static_cast<uint32_t>(duration_ms_));
  }

  if (const uint32_t kind = VideoKindOf(codec)) {
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, kind);
    video_kind_ = kind;
  } else if (codec[0] == 0) {
    store_.SetString(TAV_PROP_VIDEO_CODEC, u"RGB");
  }
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
}

void AviParser::ReadAudioFormat(uint64_t chunk_size) {
  has_audio_ = true;
  // WAVEFORMATEX.  A shorter chunk (the 16-byte PCMWAVEFORMAT that many
  // writers store for PCM) has no extra size: the fields it lacks stay 0
  // rather than taking the bytes of the next chunk's header.
  // WAVE_FORMAT_EXTENSIBLE adds valid bits, channel mask and sub-format.
  uint8_t wfx[kAudioFormatRecordSize + kWaveFormatExtensionSize] = {};
  const uint32_t length =
      chunk_size < sizeof(wfx) ? static_cast<uint32_t>(chunk_size) : uint32_t{sizeof(wfx)};
  source_->Read(wfx, length);
  AudioFormatRecord format = DecodeAudioFormat(wfx);
  const uint16_t codec_tag =
      format.format_tag != kWaveFormatExtensible
          ? format.format_tag
          : ExtensibleSubFormatTag(
                wfx + kAudioFormatRecordSize,
                length > kAudioFormatRecordSize ? length - kAudioFormatRecordSize : 0);
  if (stream_count_ == streams_.size() && !streams_.empty()) {
    AviStream& s = streams_.back();
    s.format = format;
    s.has_format = true;
    s.codec = AudioTagName(codec_tag);
    s.codec_tag = codec_tag;
    // Valid bits per sample, then the speaker mask.
    if (format.format_tag == kWaveFormatExtensible &&
        length >= kAudioFormatRecordSize + kWaveFormatExtensionSize)
      s.channel_mask = LoadU32LE(wfx + kAudioFormatRecordSize + 2);
  }
  if (format.channels == 5) format.channels = 6;
  const uint32_t frame_bytes = uint32_t{format.bits_per_sample} * format.channels / 8;
  if (format.block_align == 0) format.block_align = static_cast<uint16_t>(frame_bytes);
  // Samples per second times the block alignment is the byte rate only when
  // a block is one sample of every channel.  A compressed block (1152 for
  // MP3) covers many samples: the product would be far above any real rate,
  // and no rate is given then.
  const bool rate_known =
      format.avg_bytes_per_sec != 0 || (frame_bytes != 0 && format.block_align == frame_bytes);
  if (format.avg_bytes_per_sec == 0 && rate_known)
    format.avg_bytes_per_sec = format.samples_per_sec * format.block_align;

  store_.SetString(TAV_PROP_AUDIO_CODEC, AudioTagName(codec_tag));
  SetAudioFormat(store_, format);
  audio_bit_rate_ = format.avg_bytes_per_sec * 8;
  if (rate_known) store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, audio_bit_rate_);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);

  // Without a video duration, the whole file played at the audio's rate;
  // a source that does not know its size gives none.
  const uint64_t file_size = source_->GetSize();
  if (duration_ms_ <= 0 && file_size == 0) return;
  if (duration_ms_ <= 0 && format.avg_bytes_per_sec != 0) {
    const uint64_t ms = file_size * 1000 / format.avg_bytes_per_sec;
    duration_ms_ = static_cast<int32_t>(static_cast<uint32_t>(ms));
  }
  store_.SetUInt32(TAV_PROP_AUDIO_DURATION, static_cast<uint32_t>(duration_ms_));
  store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms_));
}

void AviParser::ReadDvFormat() {
  uint8_t dv[32] = {};  // DVINFO; the first four bytes are the audio source pack
  if (source_->Read(dv, sizeof(dv)) != 0 && dv[0] != 0xC0) {
    AudioFormatRecord format;
    format.samples_per_sec = DvSampleRate(dv);
    format.channels = 2;
    format.bits_per_sample = 16;
    format.block_align = 4;
    format.avg_bytes_per_sec = format.samples_per_sec * 4;
    SetAudioFormat(store_, format);
    store_.SetString(TAV_PROP_AUDIO_CODEC, u"PCM");
    audio_bit_rate_ = format.avg_bytes_per_sec * 8;
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, audio_bit_rate_);
  }
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, kKindDvInterleaved);
  video_kind_ = kKindDvInterleaved;
  has_video_ = true;

  if (stream_header_.scale != 0) {
    frame_rate_ = static_cast<double>(stream_header_.rate) / stream_header_.scale;
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate_);
    char16_t codec[kCodecTextUnits];
    store_.SetString(TAV_PROP_VIDEO_CODEC, FourccToText(stream_header_.handler, codec));
    // 25 frames per second is the 625-line system, anything else 525 lines.
    const bool pal = frame_rate_ > 24.0 && frame_rate_ < 26.0;
    if (StartsWith(codec, u"dvsd")) {
      store_.SetInt16(TAV_PROP_WIDTH, 720);
      store_.SetInt16(TAV_PROP_HEIGHT, pal ? 576 : 480);
    } else if (StartsWith(codec, u"dvhd")) {
      store_.SetInt16(TAV_PROP_WIDTH, 1440);
      store_.SetInt16(TAV_PROP_HEIGHT, pal ? 1152 : 960);
    }
    if (frame_rate_ > 0.0) {
      duration_ms_ = FramesToMs();
      store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms_));
      store_.SetUInt32(TAV_PROP_VIDEO_DURATION, static_cast<uint32_t>(duration_ms_));
    }
  }
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
}

std::string AviParser::ReadShortText(uint64_t size) {
  constexpr uint32_t kMaxTextBytes = 256;
  char text[kMaxTextBytes] = {};
  const uint32_t got =
      source_->Read(text, static_cast<uint32_t>(std::min<uint64_t>(size, kMaxTextBytes)));
  std::string s(text, got);
  s.resize(std::min(s.size(), s.find('\0')));
  // Writers end the date text with a line feed.
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

void AviParser::ListAviStreams() {
  for (const AviStream& e : streams_) {
    const uint32_t type = e.header.type;
    const bool video = type == Fourcc("vids") || type == Fourcc("iavs");
    const bool audio = type == Fourcc("auds");
    const uint32_t kind = video                    ? TAV_KIND_VIDEO
                          : audio                  ? TAV_KIND_AUDIO
                          : type == Fourcc("txts") ? TAV_KIND_SUBTITLE
                                                   : TAV_KIND_DATA;
    ListEntry s = AddStream(store_, kind);
    s.SetUInt32(TAV_STREAM_TRACK_ID, static_cast<uint32_t>(&e - streams_.data()));
    if (!e.name.empty()) s.SetText(TAV_STREAM_TITLE, std::u16string_view(e.name));
    if (type == Fourcc("iavs")) {
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view("dvvideo"));
    } else if (!e.codec.empty()) {
      s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(e.codec));
    }
    // MPEG audio of layers 1 and 2, whose tag's text names no layer: ffprobe
    // names it by what its frames hold, layer 2 as written everywhere.
    if (audio && e.codec_tag == kWaveFormatMpeg)
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view("mp2"));
    // The stream's length in its own units, scale / rate seconds each.
    const StreamHeader& h = e.header;
    if (h.rate != 0 && h.scale != 0 && h.length != 0) {
      const uint64_t ms = uint64_t{h.length} * h.scale / h.rate * 1000 +
                          uint64_t{h.length} * h.scale % h.rate * 1000 / h.rate;
      if (ms <= INT64_MAX) s.SetInt64(TAV_STREAM_DURATION, static_cast<int64_t>(ms));
    }
    if (video) {
      if (e.width > 0 && e.height > 0) {
        s.SetUInt32(TAV_STREAM_WIDTH, e.width);
        s.SetUInt32(TAV_STREAM_HEIGHT, e.height);
      }
      if (h.scale != 0 && h.rate != 0)
        s.SetDouble(TAV_STREAM_FRAME_RATE, static_cast<double>(h.rate) / h.scale);
    } else if (audio && e.has_format) {
      const AudioFormatRecord& f = e.format;
      if (f.samples_per_sec > 0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, f.samples_per_sec);
      if (f.channels > 0) s.SetUInt32(TAV_STREAM_CHANNELS, f.channels);
      if (f.bits_per_sample > 0) s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, f.bits_per_sample);
      if (f.avg_bytes_per_sec > 0) s.SetUInt32(TAV_STREAM_BIT_RATE, f.avg_bytes_per_sec * 8);
      if (e.channel_mask != 0) {
        s.SetUInt32(TAV_STREAM_CHANNEL_MASK, e.channel_mask);
        if (const char* name = ChannelLayoutName(e.channel_mask))
          s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
      }
    }
  }
  // Streams beyond the list are counted.
  for (uint32_t i = static_cast<uint32_t>(streams_.size()); i < stream_count_; ++i)
    AddStream(store_, TAV_KIND_DATA);
}

bool AviParser::SkipTo(int64_t position) {
  return source_->Skip(position - source_->Tell()) != 0;
}

int32_t AviParser::FramesToMs() const {
  // Out-of-range results (a tiny frame rate) give 0 rather than undefined
  // behaviour.
  return TruncateToInt32(total_frames_ / frame_rate_ * 1000.0);
}

}  // namespace tav
