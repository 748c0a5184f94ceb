#include "parsers/mpeg/elementary_probes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codecs/aac_config.h"
#include "codecs/channel_layout.h"
#include "io/bit_reader.h"
#include "io/byte_search.h"
#include "io/cursor.h"
#include "model/audio_format.h"
#include "model/media_parser.h"
#include "parsers/audio/audio_sync_frames.h"
#include "parsers/audio/mpeg_audio_header.h"
#include "tav/tav.h"

namespace tav {
namespace {

// ---- Video sequence header tables --------------------------------------

// Frame rate by frame_rate_code 0-8; 9-15 are reserved.
constexpr double kFrameRates[] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
constexpr int32_t kFrameRateCodes = sizeof(kFrameRates) / sizeof(kFrameRates[0]);

// MPEG-1 pel aspect ratio (height / width of a pixel) by aspect code 0-14.
constexpr double kPelAspectRatios[] = {0,      1.0,    0.6735, 0.7031, 0.7615,
                                       0.8055, 0.8437, 0.8935, 0.9157, 0.9815,
                                       1.0255, 1.0695, 1.095,  1.1575, 1.2015};
constexpr uint32_t kPelAspectCodes = sizeof(kPelAspectRatios) / sizeof(kPelAspectRatios[0]);

// MPEG-2 display aspect ratio by aspect code 2-4; other codes mean square
// pixels (the picture's own ratio).
double DisplayAspectRatio(uint32_t code, uint32_t width, uint32_t height) {
  switch (code) {
    case 2:
      return 4.0 / 3.0;
    case 3:
      return 16.0 / 9.0;
    case 4:
      return 2.2;
    default:
      return height != 0 ? static_cast<double>(width) / height : 0.0;
  }
}

constexpr uint32_t kVariableBitRate = 0x3FFFF;  // bit_rate_value of VBR streams
constexpr uint32_t kBitRateUnit = 400;          // bit/s per bit_rate_value
constexpr int64_t kQuantiserMatrixBytes = 64;

// ---- MPEG audio ------------------------------------------------------------

constexpr uint32_t kAudioBlock = 1024;
constexpr int64_t kAudioBlockOverlap = 4;  // a header split between blocks is still seen

// ---- DVD linear PCM -------------------------------------------------------

constexpr uint16_t kLpcmBitsPerSample[] = {16, 20, 24, 0};  // by the top two bits
constexpr uint32_t kLpcmSampleRates[] = {48000, 96000, 0, 0};

// ---- End scan -------------------------------------------------------------

constexpr uint32_t kEndWindow = 65536;
constexpr uint32_t kEndWindowStep = 64512;  // windows overlap by 1024 bytes
constexpr int64_t kPesHeaderMin = 20;       // nearer the window's start no PES header is read
constexpr int64_t kGopHeaderMin = 8;

// A window of the end scan: a span of the reader, compared in place and read
// by a cursor over its bytes from any position, where the bytes past the
// window's end read as 0 (the scan looks a few bytes past its end).
class EndWindow {
 public:
  void Set(const uint8_t* bytes, int64_t count) {
    bytes_ = bytes;
    count_ = count;
  }
  uint8_t At(int64_t i) const { return From(i).U8(); }
  uint32_t U32LE(int64_t i) const { return From(i).U32LE(); }
  uint32_t U32BE(int64_t i) const { return From(i).U32BE(); }
  // The five bytes of a time stamp at i.
  int64_t TimeStamp(int64_t i) const {
    uint8_t b[5] = {};
    From(i).Read(b, 5);
    return DecodeTimeStamp(b);
  }

  // The next group start below i at which a start code (third byte 01) may
  // begin, or min - 1 when none is left: the groups passed over cannot be
  // one.  A code that is no start code (a target of 0) is looked for byte by
  // byte.  The zero bytes past the end hold no 01.
  int64_t StepBack(int64_t i, int64_t min, uint32_t code) const {
    if (((code >> 16) & 0xFF) != 0x01) return i - 1;
    if (i - 1 < min) return min - 1;
    const int64_t one = FindLastByte(bytes_, min + 2, std::min(i + 1, count_ - 1), 0x01);
    return one < 0 ? min - 1 : one - 2;
  }

 private:
  // The window's bytes from i on.
  Cursor From(int64_t i) const {
    const int64_t at = std::min(std::max<int64_t>(i, 0), count_);
    return Cursor(bytes_ + at, static_cast<uint64_t>(count_ - at));
  }

  const uint8_t* bytes_ = nullptr;
  int64_t count_ = 0;
};

bool ReadFive(Reader& reader, uint8_t out[5]) {
  return reader.ReadExact(out, 5);
}

// Looks for the start code in the groups of four bytes from the reader on,
// each one byte further than the one before, and leaves the reader after it.
// Stops (false) at the end of the data, at the scan limit, when limit bytes
// from start are passed (limit 0: no such bound), or at once when at_once is
// set, with the reader after the group it stopped at.  With remember_clear,
// the groups compared by a failed search are noted in the state, and groups
// noted earlier are passed over; the outcome and the final position are the
// same.
bool SearchStartCode(MpegScanContext& ctx, uint32_t code, int64_t start, uint32_t limit,
                     bool at_once, bool remember_clear = false) {
  Reader& r = ctx.reader;
  MpegStreamState& s = ctx.state;
  const int64_t first = r.Tell();
  if (r.U32LE() == code) return true;
  // The groups one byte further on each, compared in place: a group counts
  // when it ends before the scan limit and within limit bytes from start.
  int64_t last = static_cast<int64_t>(s.scan_limit) - 5;
  if (limit != 0) last = std::min<int64_t>(last, start + limit - 4);
  // Candidates by the code's last byte.
  const auto find = [code](const uint8_t* p, uint32_t n) {
    return FindCandidate(p, n, 3, static_cast<uint8_t>(code >> 24),
                         [code](const uint8_t* g) { return LoadU32LE(g) == code; });
  };
  int64_t at = -1;
  if (at_once) {
    // no search
  } else if (remember_clear && first + 1 < s.clear_to && last >= s.clear_from) {
    // Groups a failed search compared before are passed over.
    at = FindInSpans(r, first + 1, std::min(last, s.clear_from - 1), 4, find);
    if (at < 0) at = FindInSpans(r, std::max(first + 1, s.clear_to), last, 4, find);
  } else {
    at = FindInSpans(r, first + 1, last, 4, find);
  }
  uint8_t b[4];
  if (at >= 0) {
    r.Seek(at, kSeekSet);
    return r.ReadExact(b, 4) != 0;
  }
  // Not found: the reader stands after the first group that the search
  // stopped at, as a walk one byte at a time leaves it.
  const int64_t stop = at_once ? first : std::max(first + 1, last + 1);
  if (!at_once) {
    r.Seek(stop, kSeekSet);
    r.ReadExact(b, 4);
  }
  // The groups compared by the failed search are noted for the callers that
  // keep them.
  const int64_t compared_end = at_once ? first + 1 : stop;
  if (remember_clear && compared_end > first) {
    if (first <= s.clear_to && compared_end >= s.clear_from) {
      s.clear_from = std::min(s.clear_from, first);
      s.clear_to = std::max(s.clear_to, compared_end);
    } else {
      s.clear_from = first;
      s.clear_to = compared_end;
    }
  }
  return false;
}

// Reads the video PES header after the packet length.  Returns
// kVideoDescribed to go on, kVideoNotFound when it cannot be read and
// kVideoNoTimeStamp when it has none; *time_stamp is set when one was read.
int32_t ReadVideoPesHeader(MpegScanContext& ctx, bool* time_stamp) {
  Reader& r = ctx.reader;
  uint8_t b1 = 0;
  if (!r.ReadExact(&b1, 1)) return kVideoNotFound;
  if ((b1 & 0xC0) == 0x40) {
    r.Skip(2);  // MPEG-1 STD buffer fields
    return kVideoDescribed;
  }
  if ((b1 & 0xC0) != 0x80) return kVideoDescribed;
  uint8_t flags = 0, header_length = 0;
  if (!r.ReadExact(&flags, 1) || !r.ReadExact(&header_length, 1)) return kVideoNotFound;
  uint8_t pts[5], dts[5];
  MpegStreamState& s = ctx.state;
  // The first time stamp is the one of the first video PES that has one; a
  // later PES probed again (its video not yet described) leaves it alone.
  auto note = [&s](const uint8_t* b) {
    if (s.first_time_stamp_seen) return;
    s.first_time_stamp = DecodeTimeStamp(b);
    s.first_time_stamp_seen = true;
  };
  switch (flags & 0xC0) {
    case 0x80:  // PTS only
      if (!ReadFive(r, pts)) return kVideoNotFound;
      note(pts);
      header_length = static_cast<uint8_t>(header_length - 5);
      break;
    case 0xC0:  // PTS and DTS; the DTS is not kept
      if (!ReadFive(r, pts)) return kVideoNotFound;
      note(pts);
      if (!ReadFive(r, dts)) return kVideoNotFound;
      header_length = static_cast<uint8_t>(header_length - 10);
      break;
    default:
      return kVideoNoTimeStamp;
  }
  r.Skip(header_length);
  *time_stamp = true;
  return kVideoDescribed;
}

void SetMpegAudioFormat(PropertyStore& store, uint16_t channels, uint32_t rate,
                        uint16_t bits_per_sample) {
  AudioFormatRecord format;
  format.channels = channels;
  format.samples_per_sec = rate;
  format.bits_per_sample = bits_per_sample;
  SetAudioFormat(store, format);
}

// Codec name, bit rate and format record of the MPEG audio frame header h.
void DescribeMpegAudioHeader(PropertyStore& store, uint32_t h) {
  store.SetString(TAV_PROP_AUDIO_CODEC, MpegAudioCodecName(h).c_str());
  store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, MpegAudioBitRateKbps(h) * 1000);
  SetMpegAudioFormat(store, static_cast<uint16_t>(MpegAudioChannels(h)), MpegAudioSampleRate(h),
                     16);
}

// An ADTS frame header at b (four bytes): sync (12 bits), ID, layer 00,
// protection_absent; profile (2), sampling_frequency_index (4), private,
// channel_configuration (3), ...  Describes the stream as AAC.
bool DescribeAdtsHeader(PropertyStore& store, const uint8_t* b) {
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;
  const uint32_t rate = AacSampleRate((b[2] >> 2) & 0xF);
  const uint16_t channels = static_cast<uint16_t>(((b[2] & 1) << 2) | (b[3] >> 6));
  if (rate == 0 || channels == 0) return false;
  store.SetString(TAV_PROP_AUDIO_CODEC, u"AAC");
  SetMpegAudioFormat(store, channels, rate, 16);
  return true;
}

// Offset of the data after the PES header at b (00 00 01 id, length, header
// fields); 0 when b does not begin with a PES header that lies in the bytes.
uint32_t PesDataOffset(const uint8_t* b, uint32_t n) {
  if (n < 9 || b[0] != 0 || b[1] != 0 || b[2] != 1) return 0;
  const uint32_t offset = (b[6] & 0xC0) == 0x80 ? 9 + uint32_t{b[8]} : 6;
  return offset < n ? offset : 0;
}

}  // namespace

int64_t DecodeTimeStamp(const uint8_t b[5]) {
  return (int64_t{(b[0] >> 1) & 7} << 30) | (int64_t{LoadU16BE(b + 1) >> 1} << 15) |
         (LoadU16BE(b + 3) >> 1);
}

double MpegFrameRate(int32_t frame_rate_code) {
  if (frame_rate_code < 0 || frame_rate_code >= kFrameRateCodes) return 0.0;
  return kFrameRates[frame_rate_code];
}

uint32_t GopTimeCodeMs(uint32_t t, int32_t frame_rate_code) {
  const uint32_t hours = (t >> 26) & 0x1F;
  const uint32_t minutes = (t >> 20) & 0x3F;
  const uint32_t seconds = (t >> 13) & 0x3F;
  const uint32_t pictures = (t >> 7) & 0x3F;
  const uint32_t whole = ((hours * 60 + minutes) * 60 + seconds) * 1000;
  // Without a frame rate the pictures cannot be turned into time.
  const double rate = MpegFrameRate(frame_rate_code);
  const uint32_t picture_ms = rate > 0 ? TruncateToUInt32(pictures * 1000 / rate) : 0;
  return whole + picture_ms;
}

int32_t ProbeVideoSequence(MpegScanContext& ctx, uint32_t limit, bool with_pes_header,
                           bool with_extension_check) {
  Reader& r = ctx.reader;
  MpegStreamState& s = ctx.state;
  const int64_t start = r.Tell();
  bool time_stamp = false;

  if (with_pes_header && s.is_mpeg2()) {
    const int32_t pes = ReadVideoPesHeader(ctx, &time_stamp);
    if (pes != kVideoDescribed) return pes;
  }

  if (!SearchStartCode(ctx, kSequenceHeader, start, limit, false, true)) return kVideoNotFound;

  // Sequence header: width (12 bits), height (12), aspect code (4), frame rate
  // code (4); bit rate value (18), marker, VBV buffer size (10), constrained
  // flag, quantiser matrix flags.
  const uint32_t f = r.U32BE();
  const uint32_t g = r.U32BE();
  const uint32_t width = f >> 20;
  const uint32_t height = (f >> 8) & 0xFFF;
  const uint32_t aspect_code = (f >> 4) & 0xF;
  s.frame_rate_code = static_cast<int32_t>(f & 0xF);
  ctx.store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
  ctx.store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
  if (s.frame_rate_code < kFrameRateCodes)
    ctx.store.SetDouble(TAV_PROP_FRAME_RATE, kFrameRates[s.frame_rate_code]);
  const uint32_t bit_rate_value = g >> 14;
  if (bit_rate_value != kVariableBitRate)
    ctx.store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, bit_rate_value * kBitRateUnit);

  if (with_extension_check) {
    // A sequence extension right after the header (and its matrices) marks
    // MPEG-2 video.
    const int64_t p = r.Tell();
    if (g & 2) r.Skip(kQuantiserMatrixBytes);
    if (g & 1) r.Skip(kQuantiserMatrixBytes);
    if (r.U32LE() == kSequenceExtension) {
      s.subtype = kMpegSubtypeMpeg2;
    } else {
      r.Seek(p, kSeekSet);
    }
  }

  double aspect = 0.0;
  if (s.subtype == kMpegSubtypeMpeg1 && aspect_code < kPelAspectCodes) {
    aspect = kPelAspectRatios[aspect_code];
    if (aspect != 0 && height != 0) aspect = aspect * width / height;
  }
  if (s.is_mpeg2()) aspect = DisplayAspectRatio(aspect_code, width, height);
  if (aspect != 0) ctx.store.SetDouble(TAV_PROP_ASPECT_RATIO, aspect);

  // After a PES time stamp the GOP header must follow at once.
  if (!SearchStartCode(ctx, kGroupOfPictures, start, limit, time_stamp))
    return s.subtype != kMpegSubtypeMpeg1 ? kVideoDescribed : kVideoNotFound;
  s.first_time_code = GopTimeCodeMs(r.U32BE(), s.frame_rate_code);
  return kVideoDescribed;
}

bool ScanEndTimeStamps(MpegScanContext& ctx, uint32_t target) {
  Reader& r = ctx.reader;
  MpegStreamState& s = ctx.state;
  constexpr uint32_t kTimeStampDone = 1;
  constexpr uint32_t kTimeCodeDone = 2;
  uint32_t g = (s.subtype == kMpegSubtypeMpeg1 || s.elementary_video) ? kTimeStampDone : 0;

  EndWindow buf;
  const int64_t size = static_cast<int64_t>(std::min<uint64_t>(r.GetSize(), INT64_MAX));
  // A stream shorter than a window is one window from its start.
  int64_t w = std::max<int64_t>(0, size - kEndWindow);
  // Takes the window from w as a span of the reader; false when positioning
  // fails or the data ends before the window does: the size promised more
  // than the source holds, and stepping back through what is not there would
  // only cost reads.  The reader ends after it, as a read of the window
  // leaves it.
  auto load = [&](int64_t* i) {
    if (w < 0 || !r.Seek(w, kSeekSet)) return false;
    const auto want = static_cast<uint32_t>(std::min<int64_t>(kEndWindow, size - w));
    const uint8_t* span = nullptr;
    const uint32_t n = want > 0 ? r.View(w, want, &span) : 0;
    if (n == 0 || n < want) return false;
    buf.Set(span, n);
    r.Seek(w + n, kSeekSet);
    *i = n;
    return true;
  };
  int64_t i = 0;
  if (!load(&i)) return false;

  while (size - r.Tell() < static_cast<int64_t>(s.scan_limit)) {
    // Time stamp of the last target PES, unless only the time code is wanted.
    if (i >= kPesHeaderMin) {
      while (i >= kPesHeaderMin && buf.U32LE(i) != target && buf.U32LE(i) != kGroupOfPictures)
        i = buf.StepBack(i, kPesHeaderMin, target);
      if (i > kPesHeaderMin && buf.U32LE(i) == target && !(g & kTimeStampDone)) {
        const uint8_t f1 = buf.At(i + 6);
        i += 6;
        if ((f1 & 0xC0) == 0x40) i += 2;
        if ((f1 & 0xC0) == 0x80) {
          const uint8_t f2 = buf.At(i + 1);
          i += 3;
          if ((f2 & 0xC0) == 0xC0 || (f2 & 0xC0) == 0x80) {
            s.last_time_stamp = buf.TimeStamp(i);
            return true;
          }
        }
      }
    }
    // The last GOP time code.
    bool time_code_now = false;
    if (i >= kGopHeaderMin) {
      while (i >= kGopHeaderMin && buf.U32LE(i) != kGroupOfPictures)
        i = buf.StepBack(i, kGopHeaderMin, kGroupOfPictures);
      if (i >= kGopHeaderMin && !(g & kTimeCodeDone)) {
        s.last_time_code = GopTimeCodeMs(buf.U32BE(i + 4), s.frame_rate_code);
        g |= kTimeCodeDone;
        time_code_now = true;
      }
    }
    if (!time_code_now) i -= 12;
    if (g == (kTimeStampDone | kTimeCodeDone)) return true;
    if (i <= kPesHeaderMin) {
      w -= kEndWindowStep;
      if (!load(&i)) return false;
    }
  }
  return g != 0;
}

bool ProbeMpegAudio(MpegScanContext& ctx) {
  Reader& r = ctx.reader;
  // Zero bytes behind the block keep a header load inside the buffer.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kAudioBlock + 4]);
  if (!block) return false;
  while (r.Tell() < static_cast<int64_t>(ctx.state.scan_limit)) {
    std::memset(block.get(), 0, kAudioBlock + 4);
    const uint32_t count = r.Read(block.get(), kAudioBlock);
    if (count == 0) break;
    const int32_t j = FindMpegAudioSync(block.get(), count, nullptr);
    if (j < 0 || static_cast<uint32_t>(j) >= count) {
      // A block this short is the end of the data: moving back would repeat it.
      if (count <= kAudioBlockOverlap) break;
      r.Skip(-kAudioBlockOverlap);
      continue;
    }
    const uint32_t h = LoadU32BE(block.get() + j);
    if (MpegAudioVersion(h) == kMpegVersionReserved || MpegAudioLayer(h) == kMpegLayerReserved)
      continue;
    DescribeMpegAudioHeader(ctx.store, h);
    return true;
  }
  return false;
}

int32_t ClassifyPrivateStream(MpegScanContext& ctx, uint32_t start_code) {
  if (start_code != kPrivateStream1 && start_code != kPrivateStream2) return kPrivateUnknown;
  Reader& r = ctx.reader;
  uint8_t header_length = 0, id = 0;
  if (!r.Skip(2) || !r.ReadExact(&header_length, 1) || !r.Skip(header_length) ||
      !r.ReadExact(&id, 1))
    return kPrivateUnknown;
  if ((id & 0xE0) == 0x20) return kPrivateSubpicture;
  switch (id & 0xF8) {
    case 0x80:
      return kPrivateAc3;
    case 0x88:
      return kPrivateDts;
    case 0x90:
      return kPrivateSdds;
    case 0xA0:
      return kPrivateLpcm;
    default:
      return kPrivateUnknown;
  }
}

namespace {

// Speakers of the AC-3 audio coding modes 0 to 7 (1+1, 1/0, 2/0, 3/0, 2/1,
// 3/1, 2/2, 3/2), surround channels at the sides.
constexpr uint32_t kAc3ModeSpeakers[8] = {
    kSpeakerFrontLeft | kSpeakerFrontRight,
    kSpeakerFrontCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerBackCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerBackCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerSideLeft | kSpeakerSideRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerSideLeft |
        kSpeakerSideRight,
};

// The speakers of acmod with the low-frequency channel when lfe is set.
uint32_t Ac3ModeMask(uint32_t acmod, bool lfe) {
  return kAc3ModeSpeakers[acmod & 7] | (lfe ? kSpeakerLowFrequency : 0);
}

// Whether the AC-3 bit stream information after acmod (the bits of x below
// bit 13, x holding the four bytes after the CRC) turns the low-frequency
// channel on: centre, surround and Dolby Surround mix fields come first as
// the mode has them.
bool Ac3LfeOn(uint32_t x) {
  const uint32_t acmod = (x >> 13) & 7;
  uint32_t bit = 12;
  if ((acmod & 1) != 0 && acmod != 1) bit -= 2;  // cmixlev
  if ((acmod & 4) != 0) bit -= 2;                // surmixlev
  if (acmod == 2) bit -= 2;                      // dsurmod
  return ((x >> bit) & 1) != 0;
}

}  // namespace

uint32_t Ac3ChannelMask(const uint8_t* f) {
  const uint32_t bsid = f[5] >> 3;
  // E-AC-3 (bsid 11-16): fscod, numblkscod, acmod, lfeon in the fifth byte.
  if (bsid > 10) return Ac3ModeMask((f[4] >> 1) & 7, (f[4] & 1) != 0);
  return Ac3ModeMask((LoadU32BE(f + 4) >> 13) & 7, Ac3LfeOn(LoadU32BE(f + 4)));
}

bool ProbeAc3(MpegScanContext& ctx) {
  Reader& r = ctx.reader;
  uint8_t sync[2];
  if (!r.ReadExact(sync, 2)) return false;
  while (sync[0] != 0x0B || sync[1] != 0x77) {
    if (!r.Skip(-1) || !r.ReadExact(sync, 2)) return false;
    if (r.Tell() >= static_cast<int64_t>(ctx.state.scan_limit)) return false;
  }
  // After the CRC: fscod (2 bits), frmsizecod (6), bsid (5), bsmod (3),
  // acmod (3), ...
  uint8_t b[4];
  if (!r.Skip(2) || !r.ReadExact(b, 4)) return false;
  const uint32_t x = LoadU32BE(b);
  const uint32_t fscod = x >> 30;
  const uint32_t rate_index = (x >> 25) & 0x1F;
  if (rate_index >= kAc3BitRateCodes) return false;
  const uint32_t acmod = (x >> 13) & 7;
  // The full-band channels alone, without the low-frequency channel.
  SetMpegAudioFormat(ctx.store, Ac3FullBandChannels(acmod), Ac3SampleRate(fscod), 16);
  ctx.store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, Ac3BitRateKbps(rate_index) * 1000);
  ctx.store.SetString(TAV_PROP_AUDIO_CODEC, u"DOLBY_AC3");
  // The record counts the full-band channels only; the stream list counts
  // the low-frequency channel too.
  ctx.state.audio_decoded = true;
  ctx.state.audio_channel_mask = Ac3ModeMask(acmod, Ac3LfeOn(x));
  ctx.state.audio_channels = static_cast<uint16_t>(ChannelsInMask(ctx.state.audio_channel_mask));
  return true;
}

bool ProbeLpcm(MpegScanContext& ctx) {
  Reader& r = ctx.reader;
  // Frame count, first access unit pointer, emphasis/mute/frame number byte,
  // then quantisation (2 bits), sample rate (2), reserved, channels - 1 (3).
  uint8_t b = 0;
  if (!r.Skip(4) || !r.ReadExact(&b, 1)) return false;
  SetMpegAudioFormat(ctx.store, static_cast<uint16_t>((b & 7) + 1), kLpcmSampleRates[(b >> 4) & 3],
                     kLpcmBitsPerSample[b >> 6]);
  ctx.store.SetString(TAV_PROP_AUDIO_CODEC, u"LPCM");
  return true;
}

int32_t ProbeVideoPesHeader(MpegScanContext& ctx) {
  bool time_stamp = false;
  if (!ctx.state.is_mpeg2()) return kVideoNoTimeStamp;
  const int32_t pes = ReadVideoPesHeader(ctx, &time_stamp);
  if (pes != kVideoDescribed) return pes;
  return time_stamp ? kVideoDescribed : kVideoNoTimeStamp;
}

void SetProgramMapAc3(PropertyStore& store) {
  store.SetString(TAV_PROP_AUDIO_CODEC, u"DOLBY_AC3");
  AudioFormatRecord format;
  format.channels = 2;
  format.samples_per_sec = 48000;
  SetAudioFormat(store, format);
}

bool DescribeMpegAudioPayload(PropertyStore& store, const uint8_t* b, uint32_t n) {
  if (b == nullptr) return false;
  const uint32_t i = PesDataOffset(b, n);
  // The header's four bytes lie inside the bytes.
  const int32_t j = FindMpegAudioSync(b + i, n - i, nullptr);
  if (j < 0) return false;
  DescribeMpegAudioHeader(store, LoadU32BE(b + i + static_cast<uint32_t>(j)));
  return true;
}

bool DescribeAc3Payload(PropertyStore& store, const uint8_t* b, uint32_t n, uint32_t* channel_mask,
                        uint16_t* channels) {
  if (b == nullptr) return false;
  for (uint32_t i = PesDataOffset(b, n); i + 8 <= n; ++i) {
    SyncFrame f;
    if (!DecodeAc3Frame(b + i, n - i, &f)) continue;
    if (channel_mask != nullptr) *channel_mask = Ac3ChannelMask(b + i);
    if (channels != nullptr) *channels = f.channels;
    SetMpegAudioFormat(store, f.channels, f.sample_rate, 16);
    store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, f.bit_rate);
    store.SetString(TAV_PROP_AUDIO_CODEC, u"DOLBY_AC3");
    return true;
  }
  return false;
}

bool DescribeAdtsPayload(PropertyStore& store, const uint8_t* b, uint32_t n) {
  if (b == nullptr) return false;
  for (uint32_t i = PesDataOffset(b, n); i + 4 <= n; ++i) {
    if (DescribeAdtsHeader(store, b + i)) return true;
  }
  return false;
}

bool ProbeAdts(MpegScanContext& ctx) {
  Reader& r = ctx.reader;
  const int64_t p = r.Tell();
  // MPEG-2 PES header fields, then the first four bytes of the data.
  uint8_t fields[3];
  uint8_t header[4];
  const bool found = r.ReadExact(fields, 2) && r.ReadExact(fields + 2, 1) &&
                     (fields[0] & 0xC0) == 0x80 && r.Skip(fields[2]) && r.ReadExact(header, 4) &&
                     DescribeAdtsHeader(ctx.store, header);
  if (!found) r.Seek(p, kSeekSet);
  return found;
}

bool ProbeDts(MpegScanContext& ctx) {
  ctx.store.SetString(TAV_PROP_AUDIO_CODEC, u"DTS");
  return true;
}

}  // namespace tav
