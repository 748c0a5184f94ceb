#include "parsers/dv/dv_parser.h"

#include <algorithm>

#include "model/audio_format.h"

namespace tav {
namespace {

constexpr uint32_t kBlockBytes = 80;
constexpr uint32_t kSequenceBytes = 150 * kBlockBytes;  // 12000
// The packs sought lie in the first two DIF sequences (even and odd).
constexpr uint32_t kHeadBytes = 2 * kSequenceBytes;

// Header block: its id, then the system flag (DSF) in the top bit of byte 3.
constexpr uint8_t kHeaderId[3] = {0x1F, 0x07, 0x00};
constexpr uint8_t kSystem625 = 0x80;

// Pack types and where each stands in the even and the odd DIF sequence.
constexpr uint8_t kAudioSource = 0x50;
constexpr uint8_t kVideoSource = 0x60;
constexpr uint8_t kVideoControl = 0x61;
constexpr uint32_t kAudioSourceAt[2] = {6 * kBlockBytes + 3 * 16 * kBlockBytes + 3,
                                        6 * kBlockBytes + 3};
constexpr uint32_t kVideoSourceAt[2] = {5 * kBlockBytes + 48, 3 * kBlockBytes + 3};
constexpr uint32_t kVideoControlAt[2] = {5 * kBlockBytes + 53, 3 * kBlockBytes + 8};

// Video signal types (the video source pack's STYPE).
constexpr uint8_t kStype25 = 0x00;
constexpr uint8_t kStype50 = 0x04;

constexpr uint32_t kAudioRates[3] = {48000, 44100, 32000};
constexpr uint32_t kScanBottomFieldFirst = 2;

// The pack of type t in either sequence, or null.
const uint8_t* FindPack(const uint8_t* head, uint8_t t, const uint32_t (&at)[2]) {
  for (uint32_t c = 0; c < 2; ++c) {
    const uint8_t* p = head + c * kSequenceBytes + at[c];
    if (p[0] == t) return p;
  }
  return nullptr;
}

bool IsHeaderBlock(const uint8_t* p) {
  return p[0] == kHeaderId[0] && p[1] == kHeaderId[1] && p[2] == kHeaderId[2] &&
         (p[3] & 0x7F) == 0x3F;
}

}  // namespace

Verdict DvSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  return StrictVerdict(IsHeaderBlock(head));
}

DvParser::DvParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_DV, 1, 0);
}

int32_t DvParser::Parse() {
  if (source_ == nullptr) return kFail;
  const uint8_t* head = nullptr;
  if (source_->View(0, kHeadBytes, &head) < kHeadBytes || !IsHeaderBlock(head)) return kFail;
  const bool system_625 = (head[3] & kSystem625) != 0;
  const uint8_t application = head[4] & 0x07;

  // 25 Mbit/s frames, or 50 Mbit/s ones of twice the sequences.
  const uint8_t* source_pack = FindPack(head, kVideoSource, kVideoSourceAt);
  const uint8_t stype = source_pack != nullptr ? source_pack[3] & 0x1F : kStype25;
  if (stype != kStype25 && stype != kStype50) return kFail;
  const uint32_t sequences = (system_625 ? 12 : 10) * (stype == kStype50 ? 2 : 1);
  const uint64_t frame_bytes = uint64_t{sequences} * kSequenceBytes;

  const int16_t width = 720;
  const int16_t height = system_625 ? 576 : 480;
  const double frame_rate = system_625 ? 25.0 : 30000.0 / 1001.0;
  store_.SetString(TAV_PROP_VIDEO_CODEC, stype == kStype50 ? u"DVCPRO50" : u"DV");
  store_.SetInt16(TAV_PROP_WIDTH, width);
  store_.SetInt16(TAV_PROP_HEIGHT, height);
  store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate);
  store_.SetUInt32(TAV_PROP_SCAN_TYPE, kScanBottomFieldFirst);
  // Display aspect: 16:9 as the control pack's display mode says it (full
  // or, under the consumer application, letterboxed), else 4:3.
  const uint8_t* control = FindPack(head, kVideoControl, kVideoControlAt);
  const uint8_t display = control != nullptr ? control[2] & 0x07 : 0;
  const bool wide = display == 0x02 || (application == 0 && display == 0x07);
  store_.SetDouble(TAV_PROP_ASPECT_RATIO, wide ? 16.0 / 9.0 : 4.0 / 3.0);

  const uint64_t size = source_->GetSize();
  const bool timed = size >= frame_bytes;
  uint32_t duration = 0;
  if (timed) {
    const uint64_t frames = std::min<uint64_t>(size / frame_bytes, UINT32_MAX);
    const uint64_t ms = system_625 ? frames * 40 : frames * 1001 / 30;
    duration = static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
    store_.SetUInt32(TAV_PROP_FRAME_COUNT, static_cast<uint32_t>(frames));
    store_.SetUInt32(TAV_PROP_DURATION, duration);
    store_.SetUInt32(TAV_PROP_VIDEO_DURATION, duration);
    if (size <= UINT64_MAX / 8000 && duration != 0)
      store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE,
                       static_cast<uint32_t>(
                           std::min<uint64_t>(frames * frame_bytes * 8000 / duration, UINT32_MAX)));
  }

  // The audio source pack: the rate and quantisation of the first channel
  // pair (each pair is a stereo stream of its own).
  const uint8_t* audio = FindPack(head, kAudioSource, kAudioSourceAt);
  if (audio != nullptr) {
    const uint8_t rate_index = (audio[4] >> 3) & 0x07;
    const uint8_t quantisation = audio[4] & 0x07;
    const uint8_t audio_stype = audio[3] & 0x1F;
    if (rate_index < 3 && quantisation <= 1 && audio_stype <= 3 && audio_stype != 1) {
      AudioFormatRecord format;
      format.format_tag = 1;
      format.channels = 2;
      format.samples_per_sec = kAudioRates[rate_index];
      format.bits_per_sample = quantisation == 0 ? 16 : 12;
      format.block_align = 4;
      format.avg_bytes_per_sec = format.samples_per_sec * 4;
      SetAudioFormat(store_, format);
      store_.SetString(TAV_PROP_AUDIO_CODEC, u"PCM");
      store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, format.avg_bytes_per_sec * 8);
      store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
      if (timed) store_.SetUInt32(TAV_PROP_AUDIO_DURATION, duration);
    }
  }
  return kOk;
}

}  // namespace tav
