#include "parsers/audio/mp3_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/fourcc.h"
#include "io/signatures.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "parsers/audio/mpeg_audio_header.h"
#include "parsers/audio/mpeg_frame_run.h"
#include "platform/platform.h"

namespace tav {
namespace {

constexpr uint32_t kId3v1FieldSize = 30;
// The audio is searched for frames in one buffer of this size.
constexpr uint32_t kAudioBufferSize = 512000;

// Subtype codes by layer.
constexpr uint32_t kSubtypeLayer1 = 400;
constexpr uint32_t kSubtypeLayer2 = 401;
constexpr uint32_t kSubtypeLayer3 = 402;

// Bytes per frame x sample rate / coefficient gives the bit rate.
uint32_t XingCoefficient(uint32_t h) {
  const uint32_t version = MpegAudioVersion(h);
  const uint32_t layer = MpegAudioLayer(h);
  if (version == kMpegVersion1 && layer == kMpegLayer1) return 48;
  if (version != kMpegVersion1 && layer == kMpegLayer3) return 72;
  return 144;
}

uint32_t SubtypeOf(uint32_t h) {
  switch (MpegAudioLayer(h)) {
    case kMpegLayer1:
      return kSubtypeLayer1;
    case kMpegLayer2:
      return kSubtypeLayer2;
    default:
      return kSubtypeLayer3;
  }
}

}  // namespace

Verdict Mp3Signature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  // A UTF-16LE byte-order mark before text (FF FE 31 00) reads as a frame
  // header too: such a head cannot tell.
  const bool utf16_text =
      head[0] == 0xFF && head[1] == 0xFE && head[3] == 0 &&
      (head[2] == '\r' || head[2] == '\n' || (head[2] >= 0x20 && head[2] < 0x7F));
  if (utf16_text) return Verdict::kCannotTell;
  const bool starts = std::memcmp(head, "ID3", 3) == 0 || FindMpegAudioSync(head, 4, nullptr) == 0;
  return starts ? Verdict::kAccepts : Verdict::kCannotTell;
}

Mp3Parser::Mp3Parser(Reader* reader, int32_t format_code)
    : MediaParser(reader), needs_evidence_(format_code != TAV_FORMAT_MPEG_AUDIO) {
  SetDefaults(TAV_FORMAT_MPEG_AUDIO, /*has_video=*/0, /*has_audio=*/1);
}

int32_t Mp3Parser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& reader = *source_;

  const bool tags_ok = SkipId3v2Tags();
  audio_start_ = static_cast<uint64_t>(reader.Tell());
  tags_end_ = audio_start_;
  // ID3v1 comes second so that its texts replace those of the ID3v2 frames.
  ReadId3v1Tag();
  reader.Seek(0, kSeekSet);
  if (!tags_ok) return kFail;

  bool ok = DescribeAudio();
  // An executable may carry what looks like MPEG audio; it is never one.
  if (IsExecutable(reader)) ok = false;
  return ok ? kOk : kFail;
}

// Skips every ID3v2 tag at the current position, reading the text frames of
// version 2.3 and later, and leaves the reader at the first byte after them.
// False when a tag's body cannot be read whole.
bool Mp3Parser::SkipId3v2Tags() {
  Reader& reader = *source_;
  for (;;) {
    const int64_t tag_start = reader.Tell();
    uint8_t bytes[kId3v2HeaderSize];
    Id3v2Header header;
    const uint32_t got = reader.Read(bytes, sizeof(bytes));
    if (got == 0 || !DecodeId3v2Header(bytes, got, &header)) {
      // These bytes belong to the audio.
      reader.Seek(tag_start, kSeekSet);
      return true;
    }
    has_id3v2_ = true;
    if (header.body_size != 0) {
      // A body longer than the rest of the source cannot be read whole; it is
      // refused before anything is allocated for it.
      const uint64_t size = reader.GetSize();
      const auto here = static_cast<uint64_t>(reader.Tell());
      if (size != 0 && (here > size || header.body_size > size - here)) return false;
      if (size == 0) {
        // A source of unknown size proves its body by delivering it.
        std::vector<uint8_t> body;
        if (!reader.ReadBlock(header.body_size, &body)) return false;
        ReadId3v2Frames(header, body.data(), body.size(), store_);
      } else {
        const int64_t body_start = reader.Tell();
        ReadId3v2Frames(header, reader, body_start, store_);
        if (!reader.Seek(body_start + static_cast<int64_t>(header.body_size), kSeekSet))
          return false;
      }
    }
    // A version 2.4 footer repeats the header after the body.
    if (header.has_footer()) reader.Skip(kId3v2HeaderSize);
  }
}

// "TAG", title (30 bytes), artist (30), album (30), year (4), comment (30),
// genre number (1) in the last 128 bytes.
void Mp3Parser::ReadId3v1Tag() {
  Reader& reader = *source_;
  uint8_t tag[kId3v1Size];
  bool read = reader.Seek(-static_cast<int64_t>(kId3v1Size), kSeekEnd) &&
              reader.Read(tag, sizeof(tag)) == sizeof(tag);
  if (!read && reader.GetSize() == 0 && reader.Seek(static_cast<int64_t>(audio_start_), kSeekSet)) {
    // A source that neither knows its size nor finds its own end: the end
    // is known only when the data ends within the bytes the audio search
    // views anyway.
    const uint8_t* bytes = nullptr;
    const uint32_t count =
        reader.View(static_cast<int64_t>(audio_start_), kAudioBufferSize, &bytes);
    read = count < kAudioBufferSize && count >= kId3v1Size;
    if (read) std::memcpy(tag, bytes + count - kId3v1Size, kId3v1Size);
  }
  if (!read || std::memcmp(tag, "TAG", 3) != 0) return;
  has_id3v1_ = true;
  const auto* text = reinterpret_cast<const char*>(tag);
  SetAnsiText(store_, TAV_PROP_TITLE, text + 3, kId3v1FieldSize);
  SetAnsiText(store_, TAV_PROP_AUTHOR, text + 33, kId3v1FieldSize);
  SetAnsiText(store_, TAV_PROP_ALBUM, text + 63, kId3v1FieldSize);
  if (const char16_t* genre = GenreName(tag[127])) store_.SetString(TAV_PROP_GENRE, genre);
  // The year, the comment and (ID3v1.1: a zero byte, then a nonzero one at
  // the comment's end) the track number fill only what ID3v2 left absent.
  const bool has_track = tag[125] == 0 && tag[126] != 0;
  SetTagText(TAV_PROP_DATE, text + 93, 4);
  SetTagText(TAV_PROP_COMMENT, text + 97, has_track ? 28 : kId3v1FieldSize);
  if (has_track) SetNumberTagIfAbsent(store_, TAV_PROP_TRACK_NUMBER, tag[126], 0);
}

// 8-bit text of an ID3v1 field (ended by a zero, trailing spaces dropped)
// as the property, unless present.
void Mp3Parser::SetTagText(int32_t id, const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  if (n == 0 || store_.Has(id)) return;
  SetTextIfAbsent(store_, id, platform::AnsiToUtf16(field, n));
}

// Loads the start of the audio, finds a run of frames and describes the
// stream from their header.
bool Mp3Parser::DescribeAudio() {
  Reader& reader = *source_;
  const auto start = static_cast<int64_t>(audio_start_);
  if (!reader.Seek(start, kSeekSet)) return false;
  // The frames are compared where the reader holds them.
  const uint8_t* audio = nullptr;
  const uint32_t count = reader.View(start, kAudioBufferSize, &audio);
  if (count == 0) return false;
  if (!FindHeaderPair(audio, count)) return false;
  const uint32_t h = frame_header_;
  if (MpegAudioVersion(h) == kMpegVersionReserved || MpegAudioLayer(h) == kMpegLayerReserved ||
      !CheckMpegFrameRun(audio, count, MpegAudioFrameLength(h)))
    return false;
  if (needs_evidence_ && !has_id3v2_) {
    // The audio ends with the bytes viewed when they reach the end of the
    // data (an ID3v1 tag aside): the size, or for a source that does not
    // know it, a view that came back short.  Otherwise it goes on past them.
    const uint64_t size = reader.GetSize();
    const bool ends =
        size != 0 ? static_cast<uint64_t>(start) + count >= size : count < kAudioBufferSize;
    uint32_t end = count;
    if (ends && has_id3v1_ && end >= kId3v1Size) end -= kId3v1Size;
    const auto first = static_cast<uint32_t>(audio_start_ - static_cast<uint64_t>(start));
    if (!HasMpegFrameEvidence(audio, end, first, ends)) return false;
  }
  reader.Seek(start + count, kSeekSet);  // where reading the bytes leaves the reader

  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, SubtypeOf(h));
  store_.SetString(TAV_PROP_AUDIO_CODEC, MpegAudioCodecName(h).c_str());
  store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, MpegAudioBitRateKbps(h) * 1000);
  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(MpegAudioChannels(h));
  format.samples_per_sec = MpegAudioSampleRate(h);
  format.bits_per_sample = 16;
  SetAudioFormat(store_, format);

  ReadVbrHeader(h);
  return true;
}

// Bit rate and duration from a Xing or VBRI header after the side
// information of the first frame, else from the header's bit rate and the
// size of the source.  A source that does not know its size (0) gives no
// value that needs the byte count of the audio.
void Mp3Parser::ReadVbrHeader(uint32_t h) {
  Reader& reader = *source_;
  // The bytes of the audio: the source without the ID3v2 tags in front (a
  // cover picture may be far larger than the audio) and an ID3v1 tag at the
  // end.
  const uint64_t source_size = reader.GetSize();
  const bool size_known = source_size != 0;
  uint64_t audio_bytes = source_size > tags_end_ ? source_size - tags_end_ : 0;
  if (has_id3v1_ && audio_bytes >= kId3v1Size) audio_bytes -= kId3v1Size;
  const uint32_t bit_rate_kbps = MpegAudioBitRateKbps(h);
  const int64_t tag_at = static_cast<int64_t>(audio_start_) + 4 + MpegSideInfoSize(h);
  uint8_t tag[4] = {};
  if (!reader.Seek(tag_at, kSeekSet) || !reader.ReadExact(tag, 4)) std::memset(tag, 0, sizeof(tag));

  if (LoadU32BE(tag) == Fourcc("Xing") || LoadU32BE(tag) == Fourcc("Info"))
    ReadEncoderDelay(tag_at, MpegAudioSampleRate(h));

  if (LoadU32BE(tag) == Fourcc("VBRI")) {
    // "VBRI", version (2), delay (2), quality (2), byte count (4), frame
    // count (4).  The sample rate is that of the frame header that carries
    // it, read back from the first frame start.
    uint8_t header[4] = {};
    uint32_t rate = 0;
    if (reader.Seek(static_cast<int64_t>(audio_start_), kSeekSet) && reader.ReadExact(header, 4))
      rate = MpegAudioSampleRate((uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8));
    if (rate == 0 || !reader.Seek(tag_at + 10, kSeekSet)) return;
    reader.U32BE();  // byte count, not used
    const uint32_t frames = reader.U32BE();
    // No frames give no duration to divide by: the header's bit rate stays.
    if (frames == 0) return;
    const uint32_t samples_per_frame = rate < 32000 ? 576 : 1152;
    const auto seconds = static_cast<float>(static_cast<double>(samples_per_frame) * frames / rate);
    if (size_known)
      store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE,
                       TruncateToUInt32(static_cast<double>(audio_bytes * 8) / seconds));
    store_.SetUInt32(TAV_PROP_DURATION, TruncateToUInt32(seconds * 1000.0));
    return;
  }

  if (LoadU32BE(tag) == Fourcc("Xing")) {
    // "Xing", flags; then the frame count (flag bit 0) and the byte count
    // (flag bit 1), each present only when flagged.
    const uint32_t flags = reader.U32BE();
    const uint32_t frames = (flags & 1) ? reader.U32BE() : 0;
    const uint32_t bytes = (flags & 2) ? reader.U32BE() : 0;
    if (frames == 0 || (bytes == 0 && !size_known)) return;
    const double total = bytes != 0 ? static_cast<double>(bytes) : static_cast<double>(audio_bytes);
    const uint32_t bit_rate =
        TruncateToUInt32(total / frames * MpegAudioSampleRate(h) / XingCoefficient(h));
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, bit_rate);
    if (bit_rate != 0 && bytes != 0)
      store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(uint64_t{bytes} * 8000 / bit_rate));
    return;
  }

  // Constant bit rate (also a first frame tagged "Info"): the audio bytes at
  // the header's bit rate, in milliseconds; none beyond the property's range
  // (a size that claims exabytes), and none rather than 0.
  if (!size_known || bit_rate_kbps == 0) return;
  const double ms = static_cast<double>(audio_bytes) * 8.0 / bit_rate_kbps;
  if (ms >= 1 && ms < 4294967296.0) store_.SetUInt32(TAV_PROP_DURATION, TruncateToUInt32(ms));
}

// The encoder's extension of a Xing or Info header: after "Xing"/"Info",
// the flags and the fields they announce (frame count, byte count, a
// 100-byte table, a quality), a 9-byte encoder version ("LAME3.100",
// "Lavc..."), then 12 bytes of gains and settings and the encoder delay in
// the first 12 bits of the next three.  The decoder adds 529 samples of its
// own; the stream starts that much later than its first frame, as players
// that skip the priming see it.
void Mp3Parser::ReadEncoderDelay(int64_t tag_at, uint32_t sample_rate) {
  Reader& reader = *source_;
  const int64_t resume = reader.Tell();
  ReadEncoderHeader(tag_at, sample_rate);
  reader.MoveTo(resume);
}

void Mp3Parser::ReadEncoderHeader(int64_t tag_at, uint32_t sample_rate) {
  Reader& reader = *source_;
  if (sample_rate == 0 || !reader.Seek(tag_at + 4, kSeekSet)) return;
  const uint32_t flags = reader.U32BE();
  const int64_t fields =
      4 * ((flags & 1) + ((flags >> 1) & 1) + ((flags >> 3) & 1)) + ((flags & 4) != 0 ? 100 : 0);
  uint8_t lame[24] = {};
  if (!reader.Seek(tag_at + 8 + fields, kSeekSet) || !reader.ReadExact(lame, sizeof lame)) return;
  const bool known = std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavc", 4) == 0 ||
                     std::memcmp(lame, "Lavf", 4) == 0 || std::memcmp(lame, "L3.99", 5) == 0;
  if (!known) return;
  const uint32_t delay = (uint32_t{lame[21]} << 4) | (lame[22] >> 4);
  const int64_t ms = (int64_t{delay} + 529) * 1000 / sample_rate;
  InsertStream(store_, 0, TAV_KIND_AUDIO).SetInt64(TAV_STREAM_START_DELAY, ms);
}

bool Mp3Parser::FindHeaderPair(const uint8_t* buffer, uint32_t count) {
  if (buffer == nullptr || count <= 4) return false;
  uint32_t pos = 0;
  bool first = true;
  do {
    uint32_t length = 0;
    const int32_t j = FindMpegAudioSync(buffer + pos, count - pos, &length);
    if (j < 0) return false;
    if (first) {
      audio_start_ += static_cast<uint32_t>(j);
      first = false;
    }
    pos += static_cast<uint32_t>(j);
    const uint32_t h = LoadU32BE(buffer + pos);
    if (h == frame_header_) return true;
    frame_header_ = h;
    pos += length;
  } while (pos < count && count - pos > 4);
  return false;
}

}  // namespace tav
