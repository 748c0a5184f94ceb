// Hostile numbers: samples with one count or size patched to its largest
// value (header bombs).  Shared by the table test and by the bombs benchmark
// (tav_write_bombs, scripts/bombs.sh).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tav::test {

// Builds damaged media files in memory from the sample files under the data directory. A table of
// patches drives one loop: read the sample, find the marker, overwrite a few bytes at an offset
// from it, and store the result under a new name. The file is read again for each patch, so damage
// never adds up across results. A patch that cannot be applied is dropped without an error, so the
// result keeps the table's order but can be shorter than the table.
struct Bomb {
  std::string name;    // file name, with the sample's extension
  std::string sample;  // the unpatched sample under tests/data
  std::vector<uint8_t> bytes;
};

// A patch: the bytes at (the first occurrence of marker) + offset become value.
struct BombPatch {
  const char* name;
  const char* sample;
  std::string marker;  // empty: the start of the file
  // The marker's own length counts: in "stsz", 4 bytes of type, 4 of version and flags and 4 of
  // sample size put the count at 12.
  int64_t offset;      // from the marker; negative: the box size before a type
  // Bytes in file order, so each table row handles endianness itself. They replace as many
  // existing bytes, and the file length stays the same.
  std::vector<uint8_t> value;
};

inline std::vector<Bomb> MakeBombs(const std::string& data_dir = TAV_TEST_DATA_DIR) {
  // All ones reads the same in either byte order, so it serves big-endian boxes and little-endian
  // RIFF chunks alike.
  const std::vector<uint8_t> ff4 = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> ff2 = {0xFF, 0xFF};
  // Some formats limit the largest value. ID3v2 sizes carry 7 bits per byte, hence 0x7F. In
  // Matroska a first byte of 0x01 announces an 8-byte size, and all ones would mean "unknown",
  // hence the final 0xFE. A box size of 1 makes the 8 bytes after the type the size.
  const BombPatch patches[] = {
      {"mp4_stsz_count", "iso/mp4_h264_aac.mp4", "stsz", 12, ff4},
      {"mp4_stsz_size", "iso/mp4_h264_aac.mp4", "stsz", 8, ff4},
      {"mp4_stts_count", "iso/mp4_h264_aac.mp4", "stts", 8, ff4},
      {"mp4_stco_count", "iso/mp4_h264_aac.mp4", "stco", 8, ff4},
      {"mp4_stsc_count", "iso/mp4_h264_aac.mp4", "stsc", 8, ff4},
      {"mp4_stsd_count", "iso/mp4_h264_aac.mp4", "stsd", 8, ff4},
      {"mp4_moov_size", "iso/mp4_h264_aac.mp4", "moov", -4, ff4},
      {"mov_stsz_count", "iso/mov_h264_aac.mov", "stsz", 12, ff4},
      {"mov_moov_size64", "iso/mov_h264_aac.mov", "moov", -4, {0, 0, 0, 1}},
      {"mkv_segment_2p56",
       "mkv/mkv_h264_aac.mkv",
       "\x18\x53\x80\x67",
       4,
       {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"mkv_ebml_2p56",
       "mkv/mkv_h264_aac.mkv",
       "\x1a\x45\xdf\xa3",
       4,
       {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"asf_header_count", "asf/wmv_wmv2_wmav2.wmv", "", 24, ff4},
      {"asf_header_size",
       "asf/wmv_wmv2_wmav2.wmv",
       "",
       16,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"asf_codec_count", "asf/wmv_wmv2_wmav2.wmv",
       "\x40\x52\xd1\x86\x1d\x31\xd0\x11\xa3\xa4\x00\xa0\xc9\x03\x48\xf6", 40, ff4},
      {"flac_block_length", "audio/flac_44k_stereo.flac", "fLaC", 5, {0xFF, 0xFF, 0xFF}},
      {"riff_size", "riff/wav_s24_6ch_extensible.wav", "RIFF", 4, ff4},
      {"wav_fmt_size", "riff/wav_s24_6ch_extensible.wav", "fmt ", 4, ff4},
      {"wav_data_size", "riff/wav_s24_6ch_extensible.wav", "data", 4, ff4},
      {"avi_list_size", "riff/avi_h264.avi", "LIST", 4, ff4},
      {"avi_avih_streams", "riff/avi_h264.avi", "avih", 32, ff4},
      {"avi_strh_length", "riff/avi_h264.avi", "strh", 40, ff4},
      {"avi_strf_size", "riff/avi_h264.avi", "strf", 4, ff4},
      {"id3v2_size", "audio/mp3_id3v23_utf16.mp3", "ID3", 6, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"id3v2_frame_size", "audio/mp3_id3v23_utf16.mp3", "TIT2", 4, ff4},
      {"rm_header_count", "real/rm_rv10_ra144.rm", ".RMF", 14, ff4},
      {"rm_prop_streams", "real/rm_rv10_ra144.rm", "PROP", 46, ff2},
      {"rm_mdpr_size", "real/rm_rv10_ra144.rm", "MDPR", 4, ff4},
      {"rm_cont_size", "real/rm_rv10_ra144.rm", "CONT", 4, ff4},
      {"aiff_comm_frames", "audio/aiff_s16_stereo.aiff", "COMM", 10, ff4},
      {"aiff_comm_size", "audio/aiff_s16_stereo.aiff", "COMM", 4, ff4},
      {"au_offset", "audio/au_s16_stereo.au", "", 4, ff4},
      {"au_data_size", "audio/au_s16_stereo.au", "", 8, ff4},
      {"flv_data_offset", "flv/flv_h264_aac.flv", "FLV", 5, ff4},
      {"flv_tag_size", "flv/flv_h264_aac.flv", "FLV", 14, {0xFF, 0xFF, 0xFF}},
  };
  std::vector<Bomb> bombs;
  for (const BombPatch& p : patches) {
    std::vector<uint8_t> bytes = ReadFile(data_dir + "/" + p.sample);
    // ReadFile also returns nothing for a missing file, so an absent sample only shortens the
    // list.
    if (bytes.empty()) continue;
    int64_t at = 0;
    if (!p.marker.empty()) {
      const auto it = std::search(bytes.begin(), bytes.end(), p.marker.begin(), p.marker.end());
      if (it == bytes.end()) continue;
      at = it - bytes.begin();
    }
    at += p.offset;
    // The sign test must come first: a marker at 2 with offset -4 gives -2, which as size_t plus 4
    // wraps to 2 and would pass the range test.
    if (at < 0 || static_cast<size_t>(at) + p.value.size() > bytes.size()) continue;
    std::copy(p.value.begin(), p.value.end(), bytes.begin() + at);
    const std::string sample = p.sample;
    // "mp4_stsz_count" with an .mp4 sample becomes "mp4_stsz_count.mp4". Each sample path needs a
    // dot, as substr throws when rfind finds none.
    bombs.push_back({std::string(p.name) + sample.substr(sample.rfind('.')), sample, bytes});
  }
  return bombs;
}

}  // namespace tav::test
