#include "parsers/audio/flac_parser.h"

#include <cstring>
#include <vector>

#include "codecs/channel_layout.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"

namespace tav {
namespace {

constexpr uint32_t kSearchBlock = 1024;
constexpr uint32_t kSearchBlocks = 128;  // the marker must start in the first 128 KiB
constexpr uint32_t kHeaderBytes = 64;    // marker, block header, STREAMINFO and more

// Metadata block headers: a last-block flag in the top bit, the block type in
// the low 7 bits, then a 24-bit big-endian length.
constexpr uint32_t kBlockHeaderBytes = 4;
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint8_t kBlockVorbisComment = 4;
constexpr uint8_t kBlockPicture = 6;
// Bytes of a PICTURE block read: its fields before the picture.
constexpr uint32_t kPictureFieldBytes = 4096;
constexpr uint8_t kBlockInvalid = 127;
// Real files carry a handful of metadata blocks; a walk of more headers than
// this is not a metadata chain.
constexpr uint32_t kMaxMetadataBlocks = 1024;

// Finds "fLaC" block by block; a marker straddling two blocks is not seen.
bool FindMarker(Reader& reader, int64_t* position) {
  uint8_t block[kSearchBlock];
  for (uint32_t n = 0; n < kSearchBlocks; ++n) {
    std::memset(block, 0, sizeof(block));
    if (reader.Read(block, sizeof(block)) < sizeof(block)) return false;
    for (uint32_t i = 0; i + 4 <= kSearchBlock; ++i) {
      if (std::memcmp(block + i, "fLaC", 4) == 0) {
        *position = static_cast<int64_t>(n) * kSearchBlock + i;
        return true;
      }
    }
  }
  return false;
}

// Walks the metadata blocks that follow STREAMINFO (from the block header at
// first_block) by their lengths, reads the first VORBIS_COMMENT block's
// tags and lists each PICTURE block from its fields.  Every other block
// (PADDING, SEEKTABLE, ...) and the pictures themselves are skipped by size; the walk ends at the
// last-block flag, at a block that does not lie inside the file, or at the end of the data.
void ReadMetadataBlocks(Reader& reader, int64_t first_block, PropertyStore& store,
                        uint32_t* channel_mask) {
  const uint64_t file_size = reader.GetSize();
  int64_t position = first_block;
  bool comments_read = false;
  for (uint32_t n = 0; n < kMaxMetadataBlocks; ++n) {
    uint8_t header[kBlockHeaderBytes];
    if (!reader.Seek(position, kSeekSet) || reader.Read(header, sizeof(header)) < sizeof(header))
      return;
    const uint8_t type = header[0] & 0x7F;
    const uint32_t length = LoadU32BE(header) & 0xFFFFFF;
    const int64_t content = position + kBlockHeaderBytes;
    if (type == kBlockInvalid) return;
    const auto at = static_cast<uint64_t>(content);
    if (file_size != 0 && (at > file_size || length > file_size - at)) return;
    if (type == kBlockVorbisComment && !comments_read) {
      std::vector<uint8_t> block;
      if (reader.ReadBlock(length, &block))
        ReadVorbisComments(store, block.data(), block.size(), channel_mask);
      comments_read = true;
    } else if (type == kBlockPicture) {
      // The picture's fields only; the picture is stepped over.
      std::vector<uint8_t> fields;
      reader.ReadBlock(length < kPictureFieldBytes ? length : kPictureFieldBytes, &fields);
      ListPictureBlock(store, fields.data(), fields.size(), length);
    }
    if (header[0] & kLastBlockFlag) return;
    position = content + length;
  }
}

}  // namespace

Verdict FlacSignature(const uint8_t* head, size_t size) {
  const bool marker = head != nullptr && size >= 4 && std::memcmp(head, "fLaC", 4) == 0;
  return marker ? Verdict::kAccepts : Verdict::kCannotTell;
}

FlacParser::FlacParser(Reader* reader) : MediaParser(reader) {
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_FLAC);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
}

int32_t FlacParser::Parse() {
  if (source_ == nullptr) return kFail;
  int64_t marker = 0;
  if (!FindMarker(*source_, &marker)) return kFail;

  uint8_t b[kHeaderBytes] = {};
  if (!source_->Seek(marker, kSeekSet) || source_->Read(b, sizeof(b)) < sizeof(b)) return kFail;

  // STREAMINFO from byte 18: sample rate (20 bits), channels - 1 (3 bits),
  // bits per sample - 1 (5 bits), total samples (36 bits; the low 32 count).
  const uint32_t sample_rate = LoadU32BE(b + 18) >> 12;
  const uint32_t channels = ((b[20] >> 1) & 7) + 1;
  const uint32_t bits_per_sample = ((b[20] & 1) * 16 + (b[21] >> 4)) + 1;
  const uint32_t total_samples = LoadU32BE(b + 22);
  // A sample rate of 0 gives no duration rather than a division by zero.
  const uint32_t duration_ms =
      sample_rate == 0 ? 0 : static_cast<uint32_t>(uint64_t{total_samples} * 1000 / sample_rate);

  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(channels);
  format.samples_per_sec = sample_rate;
  format.bits_per_sample = static_cast<uint16_t>(bits_per_sample);
  SetAudioFormat(store_, format);
  if (sample_rate != 0) {
    store_.SetUInt32(TAV_PROP_DURATION, duration_ms);
    store_.SetUInt32(TAV_PROP_AUDIO_DURATION, duration_ms);
  }

  // STREAMINFO's block header follows the marker; its length leads on.
  const uint32_t streaminfo_length = LoadU32BE(b + 4) & 0xFFFFFF;
  uint32_t comment_mask = 0;
  if ((b[4] & kLastBlockFlag) == 0)
    ReadMetadataBlocks(*source_, marker + 4 + kBlockHeaderBytes + streaminfo_length, store_,
                       &comment_mask);
  // The audio stream goes in front of the pictures the blocks listed; the
  // rest of its fields come from the properties above.  Its speakers are
  // those of the encoder's channel-mask comment when that has as many, else
  // FLAC's own order.
  const uint32_t mask =
      ChannelsInMask(comment_mask) == channels ? comment_mask : FlacChannelMask(channels);
  ListEntry audio = InsertStream(store_, 0, TAV_KIND_AUDIO);
  if (mask != 0) {
    audio.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    if (const char* name = ChannelLayoutName(mask))
      audio.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
  }
  return kOk;
}

}  // namespace tav
