#include "parsers/audio/mpeg_frame_run.h"

#include <cstring>

#include "io/byte_order.h"
#include "io/fourcc.h"
#include "parsers/audio/mpeg_audio_header.h"

namespace tav {
namespace {

// Frame starts examined after the first frame.
constexpr uint32_t kFrameRunBudget = 32;
// Frames in a row that show a stream to be MPEG audio when nothing else does.
constexpr int kEvidenceFrames = 3;

}  // namespace

uint32_t MpegSideInfoSize(uint32_t h) {
  const bool mono = MpegAudioChannelMode(h) == kMpegSingleChannel;
  if (MpegAudioVersion(h) == kMpegVersion1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

bool HasMpegFrameEvidence(const uint8_t* buffer, uint32_t end, uint32_t first, bool ends) {
  if (buffer == nullptr || first >= end || end - first < 4) return false;
  const uint32_t h0 = LoadU32BE(buffer + first);
  // The next frame starts at pos: a header like the first one's, or the end
  // of the audio when it ends there.
  auto frame_at = [&](uint64_t pos) {
    if (pos + 4 > end) return ends && pos >= end;
    const uint32_t h = LoadU32BE(buffer + pos);
    return IsMpegAudioHeader(h) && MpegAudioVersion(h) == MpegAudioVersion(h0) &&
           MpegAudioLayer(h) == MpegAudioLayer(h0) &&
           MpegAudioSampleRateIndex(h) == MpegAudioSampleRateIndex(h0);
  };
  const uint32_t length0 = MpegAudioFrameBytes(h0);
  if (length0 == 0) return false;

  // A Xing, Info or VBRI header in the first frame, and a frame after it.
  const uint64_t tag_at = uint64_t{first} + 4 + MpegSideInfoSize(h0);
  const uint64_t vbri_at = uint64_t{first} + 4 + 32;
  const bool xing = tag_at + 4 <= end && (LoadU32BE(buffer + tag_at) == Fourcc("Xing") ||
                                          LoadU32BE(buffer + tag_at) == Fourcc("Info"));
  const bool vbri = vbri_at + 4 <= end && LoadU32BE(buffer + vbri_at) == Fourcc("VBRI");
  if ((xing || vbri) && frame_at(uint64_t{first} + length0)) return true;

  // Three frames in a row, each where the previous one's length puts it.
  uint64_t pos = first;
  for (int frames = 0; frames < kEvidenceFrames; ++frames) {
    if (!frame_at(pos)) return false;
    if (pos + 4 > end) return true;  // the audio ends here
    const uint32_t length = MpegAudioFrameBytes(LoadU32BE(buffer + pos));
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

bool CheckMpegFrameRun(const uint8_t* buffer, uint32_t count, uint32_t frame_length) {
  if (buffer == nullptr) return false;
  const bool ends_in_id3v1 =
      count >= kId3v1Size && std::memcmp(buffer + count - kId3v1Size, "TAG", 3) == 0;
  uint32_t pos = frame_length;
  for (uint32_t budget = kFrameRunBudget; budget > 0 && pos < count; --budget) {
    if (count - pos <= 4) return true;
    const int32_t j = FindMpegAudioSync(buffer + pos, count - pos, nullptr);
    if (j < 0) {
      // No frame start in the rest of a short stream: what is left may be the
      // body of its last frame (the steps below can land just past that
      // frame's start), followed by an ID3v1 tag.
      uint32_t rest = count - pos;
      if (ends_in_id3v1 && rest >= kId3v1Size) rest -= kId3v1Size;
      return rest <= frame_length;
    }
    // Step over a frame, or move onto the frame start just found.
    pos += j == 0 ? frame_length : static_cast<uint32_t>(j);
    // An ID3v1 tag right after the frame at pos ends the buffer.
    if (ends_in_id3v1 && uint64_t{pos} + frame_length + kId3v1Size == count) pos = count;
  }
  return true;
}

}  // namespace tav
