#include "parsers/audio/elementary_audio_parser.h"

#include <cstring>

#include "codecs/channel_layout.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "parsers/audio/audio_sync_frames.h"
#include "parsers/audio/id3_tag.h"

namespace tav {
namespace {

// DTS speakers by channel count, as the codec's layouts name them: the
// surrounds are side speakers.
uint32_t DtsChannelMask(uint32_t channels) {
  switch (channels) {
    case 1:
      return 0x4;
    case 2:
      return 0x3;
    case 5:
      return 0x607;
    case 6:
      return 0x60F;
    default:
      return 0;
  }
}

// The frames are walked in one view of the file's head; beyond it the
// duration is estimated from the file's size.
constexpr uint32_t kHeadBytes = 512 * 1024;
// ID3v2 tags in front of the first frame.
constexpr uint32_t kMaxId3v2Tags = 4;
// Bytes after the tags that the first frame headers need; with fewer in the
// view, the frames are viewed again from the tags' end.
constexpr uint32_t kSyncHeadroom = 64;
// E-AC-3 dependent substreams that may follow an independent one.
constexpr uint32_t kMaxDependentSubstreams = 8;
// Heads shorter than this cannot tell (an AC-3 header needs 8 bytes).
constexpr size_t kSignatureMinBytes = 8;
// The format tag of AAC in LOAS/LATM frames, which names its codec apart from
// ADTS AAC.
constexpr uint16_t kLoasFormatTag = 0x1602;
// MLP and TrueHD: the major sync of the first access unit, after the unit's
// 4-byte header.
constexpr uint8_t kMajorSyncPrefix[] = {0xF8, 0x72, 0x6F};

bool Decode(SyncKind kind, const uint8_t* b, size_t n, SyncFrame* f) {
  switch (kind) {
    case SyncKind::kAdts:
      return DecodeAdtsFrame(b, n, f);
    case SyncKind::kLoas:
      return DecodeLoasFrame(b, n, f);
    case SyncKind::kAmrNb:
    case SyncKind::kAmrWb:
      return DecodeAmrFrame(kind, b, n, f);
    case SyncKind::kAc3:
    case SyncKind::kEac3:
      return DecodeAc3Frame(b, n, f) && f->kind == kind;
    case SyncKind::kDts:
      return DecodeDtsFrame(b, n, f);
    case SyncKind::kTrueHd:
    case SyncKind::kMlp:
      return DecodeMlpUnit(b, n, f) && (f->kind == kind || f->kind == SyncKind::kNone);
    case SyncKind::kNone:
      break;
  }
  return false;
}

// The first frame's header at b, by the sync patterns of each stream; the
// AMR magic is passed over (*magic holds its size).
bool DecodeFirst(const uint8_t* b, size_t n, SyncFrame* f, uint32_t* magic) {
  *magic = 0;
  const SyncKind amr = AmrMagicKind(b, n);
  if (amr != SyncKind::kNone) {
    *magic = amr == SyncKind::kAmrWb ? kAmrWbMagicBytes : kAmrNbMagicBytes;
    if (n > *magic) return DecodeAmrFrame(amr, b + *magic, n - *magic, f);
    // A file of the magic alone: no frames.
    *f = SyncFrame{};
    f->kind = amr;
    return true;
  }
  if (DecodeAdtsFrame(b, n, f) || DecodeLoasFrame(b, n, f) || DecodeAc3Frame(b, n, f) ||
      DecodeDtsFrame(b, n, f))
    return true;
  return DecodeMlpUnit(b, n, f) && f->kind != SyncKind::kNone;
}

const char16_t* AacName(uint32_t object_type) {
  switch (object_type) {
    case 1:
      return u"AAC Main";
    case 2:
      return u"AAC LC";
    case 3:
      return u"AAC SSR";
    case 4:
      return u"AAC LTP";
    case 5:
      return u"HE-AAC";
    case 29:
      return u"HE-AACv2";
    default:
      return u"AAC";
  }
}

struct Naming {
  int32_t format_code;
  uint32_t subtype_code;  // 0: none
  const char16_t* codec;
};

Naming NameOf(const SyncFrame& f) {
  switch (f.kind) {
    case SyncKind::kAdts:
    case SyncKind::kLoas:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AAC, AacName(f.object_type)};
    case SyncKind::kAmrNb:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR, u"AMR-NB"};
    case SyncKind::kAmrWb:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR, u"AMR-WB"};
    case SyncKind::kAc3:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AC3, u"AC-3"};
    case SyncKind::kEac3:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_EAC3, u"E-AC-3"};
    case SyncKind::kDts:
      return {TAV_FORMAT_DTS, 0, f.has_extension ? u"DTS-HD" : u"DTS"};
    case SyncKind::kTrueHd:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_TRUEHD, u"TrueHD"};
    case SyncKind::kMlp:
      return {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_TRUEHD, u"MLP"};
    case SyncKind::kNone:
      break;
  }
  return {TAV_FORMAT_RAW_AUDIO, 0, u""};
}

// What the walk over the frames in the head found.
struct Walk {
  uint64_t frames = 0;
  uint64_t bytes = 0;    // of the frames walked
  uint64_t samples = 0;  // per channel
  uint32_t end = 0;      // offset after the last whole frame
};

// Steps from frame to frame while each header decodes as the first one's
// kind and rate and the frame lies whole in b[0..n).  Every step moves on by
// at least one byte, so the walk ends within n steps.
Walk WalkFrames(const SyncFrame& first, const uint8_t* b, uint32_t n, uint32_t from) {
  Walk w;
  uint32_t pos = from;
  while (pos < n) {
    SyncFrame f;
    if (!Decode(first.kind, b + pos, n - pos, &f) || f.length == 0 || f.length > n - pos) break;
    if (f.sample_rate != 0 && f.sample_rate != first.sample_rate) break;
    ++w.frames;
    w.bytes += f.length;
    if (!f.extra_substream) w.samples += f.samples != 0 ? f.samples : first.samples;
    pos += f.length;
  }
  w.end = pos;
  return w;
}

}  // namespace

Verdict ElementaryAudioSignature(const uint8_t* head, size_t size) {
  if (head == nullptr) return Verdict::kCannotTell;
  if (AmrMagicKind(head, size) != SyncKind::kNone) return Verdict::kAccepts;
  if (size < kSignatureMinBytes || std::memcmp(head, "ID3", 3) == 0) return Verdict::kCannotTell;
  if (std::memcmp(head + 4, kMajorSyncPrefix, 3) == 0 && (head[7] & 0xFE) == 0xBA)
    return Verdict::kAccepts;
  SyncFrame f;
  uint32_t magic = 0;
  if (DecodeFirst(head, size, &f, &magic)) return Verdict::kAccepts;
  // A 14-bit DTS header is longer than the head.
  return HasDts14BitSync(head, size) ? Verdict::kCannotTell : Verdict::kRulesOut;
}

ElementaryAudioParser::ElementaryAudioParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_RAW_AUDIO, /*has_video=*/0, /*has_audio=*/1);
}

int32_t ElementaryAudioParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& reader = *source_;
  const uint64_t file_size = reader.GetSize();

  // ID3v2 tags, read where the view holds them whole.
  uint64_t start = 0;
  const uint8_t* b = nullptr;
  uint32_t n = reader.View(0, kHeadBytes, &b);
  for (uint32_t t = 0; t < kMaxId3v2Tags; ++t) {
    Id3v2Header tag;
    const uint64_t at = start;
    if (at >= n || !DecodeId3v2Header(b + at, n - at, &tag)) break;
    if (tag.total_size() <= n - at) ReadId3v2Tag(b + at, n - at, store_);
    start += tag.total_size();
  }
  if (file_size != 0 && start >= file_size) return kFail;
  uint32_t offset = static_cast<uint32_t>(start);
  if (start + kSyncHeadroom > n && start < file_size) {
    // Tags longer than the view: the frames are viewed from their end.
    n = reader.View(static_cast<int64_t>(start), kHeadBytes, &b);
    offset = 0;
  }
  if (b == nullptr || offset >= n) return kFail;

  // The first frame, and the one after it where the first ends, unless the
  // data ends there.
  SyncFrame first;
  uint32_t magic = 0;
  if (!DecodeFirst(b + offset, n - offset, &first, &magic)) return kFail;
  const uint32_t frames_at = offset + magic;
  const Walk walk = WalkFrames(first, b, n, frames_at);
  const uint64_t data_end = start + (n - offset);
  const bool whole = file_size != 0 ? data_end == file_size : n < kHeadBytes;
  const bool ends_at_walk = whole && walk.end == n;
  const bool is_amr = magic != 0;
  if (!is_amr && walk.frames < 2 && !ends_at_walk) return kFail;

  // LOAS frames may reuse the configuration of an earlier frame; the first
  // one carries it.
  const uint32_t rate = first.sample_rate;
  if (rate == 0 && !(is_amr && walk.frames == 0)) return kFail;

  // E-AC-3: the dependent substreams after the first frame add their
  // speakers to its channels (7.1 as a 5.1 frame and one of four more).
  if (first.kind == SyncKind::kEac3 && !first.extra_substream) {
    uint16_t speakers = first.speakers;
    uint32_t at = frames_at + first.length;
    SyncFrame next;
    for (uint32_t i = 0; i < kMaxDependentSubstreams && at < n; ++i) {
      if (!DecodeAc3Frame(b + at, n - at, &next) || !next.dependent) break;
      speakers = static_cast<uint16_t>(speakers | next.speakers);
      at += next.length;
    }
    first.channels = SpeakerChannels(speakers);
    first.speakers = speakers;
  }
  // The stream's speakers, where the frame names them.
  uint32_t mask = first.channel_mask;
  if (first.kind == SyncKind::kAc3 || first.kind == SyncKind::kEac3)
    mask = SpeakerMask(first.speakers);
  if (first.kind == SyncKind::kDts) mask = DtsChannelMask(first.channels);
  if (mask != 0 && ChannelsInMask(mask) == first.channels) {
    ListEntry audio = InsertStream(store_, 0, TAV_KIND_AUDIO);
    audio.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    if (const char* name = ChannelLayoutName(mask))
      audio.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
  }

  const Naming naming = NameOf(first);
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(naming.format_code));
  if (naming.subtype_code != 0) store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, naming.subtype_code);
  store_.SetString(TAV_PROP_AUDIO_CODEC, naming.codec);

  uint32_t bit_rate = 0;
  if (walk.samples != 0 && rate != 0)
    bit_rate = static_cast<uint32_t>(walk.bytes * 8 * rate / walk.samples);
  AudioFormatRecord format;
  if (first.kind == SyncKind::kLoas) format.format_tag = kLoasFormatTag;
  format.channels = first.channels;
  format.samples_per_sec = is_amr ? (first.kind == SyncKind::kAmrWb ? 16000 : 8000) : rate;
  format.bits_per_sample = first.bits_per_sample != 0 ? first.bits_per_sample : 16;
  format.avg_bytes_per_sec = bit_rate / 8;
  SetAudioFormat(store_, format);
  if (bit_rate != 0) store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, bit_rate);

  // Duration: the frames walked when they are the whole file; else the
  // file's audio bytes at the walk's bytes per sample.
  uint64_t duration_ms = 0;
  if (ends_at_walk && rate != 0) {
    duration_ms = walk.samples * 1000 / rate;
  } else if (file_size > start + magic && walk.bytes != 0 && rate != 0) {
    const double audio_bytes = static_cast<double>(file_size - start - magic);
    duration_ms = static_cast<uint64_t>(audio_bytes * static_cast<double>(walk.samples) /
                                        static_cast<double>(walk.bytes) * 1000.0 / rate);
  } else if (!whole) {
    return kOk;  // no size to estimate from
  }
  // A size beyond any real file (a source that lies about it) gives a value
  // outside the property's range: no duration rather than a clamped one.
  if (duration_ms > UINT32_MAX) return kOk;
  const auto ms = static_cast<uint32_t>(duration_ms);
  store_.SetUInt32(TAV_PROP_DURATION, ms);
  store_.SetUInt32(TAV_PROP_AUDIO_DURATION, ms);
  return kOk;
}

}  // namespace tav
