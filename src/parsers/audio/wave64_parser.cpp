#include "parsers/audio/wave64_parser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/audio_format.h"
#include "parsers/audio/sampled_audio.h"
#include "parsers/riff_asf/wave_format.h"

namespace tav {
namespace {

constexpr uint32_t kGuidBytes = 16;
constexpr uint32_t kChunkHeaderBytes = 24;  // GUID and 64-bit size
constexpr uint32_t kFormHeaderBytes = 40;   // "riff" GUID, size, "wave" GUID
// Real files hold a handful of chunks; a walk of more is not a chunk chain.
constexpr uint32_t kMaxChunks = 64;

// The chunk GUIDs as stored: the RIFF identifier in the first four bytes,
// then a tail of its own for "riff", a common one for the others.
constexpr uint8_t kRiffGuid[kGuidBytes] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kChunkTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                    0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// Whether guid is the chunk GUID of the four-character identifier id.
bool IsChunk(const uint8_t* guid, const char (&id)[5]) {
  return std::memcmp(guid, id, 4) == 0 && std::memcmp(guid + 4, kChunkTail, 12) == 0;
}

}  // namespace

Verdict Wave64Signature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < kGuidBytes) return Verdict::kCannotTell;
  return StrictVerdict(std::memcmp(head, kRiffGuid, kGuidBytes) == 0);
}

Wave64Parser::Wave64Parser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_WAVE64, 0, 1);
}

int32_t Wave64Parser::Parse() {
  if (source_ == nullptr) return kFail;
  const uint64_t file_size = source_->GetSize();
  uint8_t h[kFormHeaderBytes];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  if (std::memcmp(h, kRiffGuid, kGuidBytes) != 0 || !IsChunk(h + kChunkHeaderBytes, "wave"))
    return kFail;

  // The chunks, by their sizes (header included), each inside the file.
  uint64_t at = kFormHeaderBytes;
  bool format_seen = false;
  WaveFormat wave;
  uint64_t data_bytes = 0;
  bool data_seen = false;
  uint64_t fact_samples = 0;
  for (uint32_t n = 0; n < kMaxChunks && !(format_seen && data_seen); ++n) {
    uint8_t c[kChunkHeaderBytes];
    if (!source_->Seek(static_cast<int64_t>(at), kSeekSet) || !source_->ReadExact(c, sizeof(c)))
      break;
    const uint64_t size = LoadU64LE(c + kGuidBytes);
    if (size < kChunkHeaderBytes || size > INT64_MAX - at) break;
    const uint64_t content = size - kChunkHeaderBytes;
    if (IsChunk(c, "fmt ") && !format_seen) {
      if (content < 16) return kFail;
      wave = ReadWaveFormat(*source_, content);
      format_seen = true;
    } else if (IsChunk(c, "fact") && content >= 8) {
      fact_samples = source_->U64LE();
    } else if (IsChunk(c, "data")) {
      // A data chunk cut short by the end of the file counts what is there.
      const uint64_t start = at + kChunkHeaderBytes;
      data_bytes = file_size != 0 && content > file_size - std::min(file_size, start)
                       ? file_size - std::min(file_size, start)
                       : content;
      data_seen = true;
    }
    at += (size + 7) & ~uint64_t{7};
  }
  if (!format_seen) return kFail;

  const AudioFormatRecord& r = wave.record;
  const std::u16string codec = WaveCodecText(wave.codec_tag);
  store_.SetString(TAV_PROP_AUDIO_CODEC, codec.c_str());
  store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, r.avg_bytes_per_sec * 8);
  SetAudioFormat(store_, r);
  // PCM and float count their samples by the data's size; compressed audio
  // by its "fact" chunk, else by the data's size at the average byte rate.
  const bool pcm = wave.codec_tag == kWaveFormatPcm || wave.codec_tag == kWaveFormatIeeeFloat;
  uint32_t ms = 0;
  bool known = false;
  if (pcm && r.block_align != 0 && data_seen) {
    ms = SamplesToMs(data_bytes / r.block_align, r.samples_per_sec);
    known = r.samples_per_sec != 0;
  } else if (fact_samples != 0) {
    ms = SamplesToMs(fact_samples, r.samples_per_sec);
    known = r.samples_per_sec != 0;
  } else if (data_seen && r.avg_bytes_per_sec != 0) {
    ms = SamplesToMs(data_bytes, r.avg_bytes_per_sec);
    known = true;
  }
  if (known) {
    store_.SetUInt32(TAV_PROP_DURATION, ms);
    store_.SetUInt32(TAV_PROP_AUDIO_DURATION, ms);
  }
  return kOk;
}

}  // namespace tav
