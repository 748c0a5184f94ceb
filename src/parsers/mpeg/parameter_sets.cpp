#include "parsers/mpeg/parameter_sets.h"

#include <algorithm>

namespace tav {
namespace {

constexpr uint8_t kAvcSpsType = 7;
constexpr uint8_t kHevcSpsType = 33;
// A parameter set with its cropping or conformance window and its video
// usability information lies well inside this many bytes.
constexpr uint32_t kMaxParameterSetBytes = 1024;
constexpr uint32_t kMaxPictureSide = 16384;
constexpr double kMaxFrameRate = 1000;

// High profiles carry the chroma format, bit depths and scaling matrices.
bool HasChromaFields(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// Reads the list just to move past it. Once a delta brings next to 0, the remaining entries repeat
// last and take no bits: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, so nothing more is
// read.
void SkipScalingList(BitReader& r, uint32_t entries) {
  int32_t last = 8, next = 8;
  for (uint32_t j = 0; j < entries && !r.failed(); ++j) {
    if (next != 0) next = (last + r.SignedExpGolomb() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Width and height step of the cropping or conformance window by chroma
// format (4:0:0, 4:2:0, 4:2:2, 4:4:4).
uint32_t SubWidth(uint32_t chroma_format) {
  return chroma_format == 1 || chroma_format == 2 ? 2 : 1;
}
uint32_t SubHeight(uint32_t chroma_format) {
  return chroma_format == 1 ? 2 : 1;
}

// The size less the window; false when the window is not smaller.
bool Cropped(uint64_t width, uint64_t height, uint64_t crop_x, uint64_t crop_y, PictureSize* size) {
  // Tested before the subtraction, which would otherwise wrap around in unsigned arithmetic.
  if (crop_x >= width || crop_y >= height) return false;
  width -= crop_x;
  height -= crop_y;
  // The limit applies to the size after cropping, and a side of exactly 16384 still passes.
  if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
  size->width = static_cast<uint32_t>(width);
  size->height = static_cast<uint32_t>(height);
  return true;
}

// The video usability information of an H.264 parameter set up to its
// timing: aspect ratio, overscan, video signal type, chroma location, then
// num_units_in_tick and time_scale, of which a frame takes two ticks.  0
// when the timing is absent or cannot be read.
// The video signal type of the usability information, the same in H.264
// and HEVC: video format, full range, then the colour description when its
// flag is set.
void ReadVideoSignalType(BitReader& r, PictureSize* size) {
  r.SkipBits(3);  // video format
  const bool full_range = r.Flag();
  if (!r.Flag()) return;  // colour description
  const uint32_t primaries = r.Bits(8);
  const uint32_t transfer = r.Bits(8);
  const uint32_t matrix = r.Bits(8);
  if (r.failed()) return;
  size->has_colour = true;
  size->full_range = full_range;
  size->primaries = primaries;
  size->transfer = transfer;
  size->matrix = matrix;
}

double AvcVuiFrameRate(BitReader& r, PictureSize* size) {
  constexpr uint32_t kExtendedSar = 255;
  if (r.Flag() && r.Bits(8) == kExtendedSar) r.SkipBits(32);  // sar width, height
  if (r.Flag()) r.SkipBits(1);                                // overscan_appropriate
  if (r.Flag()) ReadVideoSignalType(r, size);
  if (r.Flag()) {  // chroma location
    r.UnsignedExpGolomb();
    r.UnsignedExpGolomb();
  }
  if (!r.Flag()) return 0;  // timing_info_present
  const uint32_t units_in_tick = r.Bits(32);
  const uint32_t time_scale = r.Bits(32);
  if (r.failed() || units_in_tick == 0 || time_scale == 0) return 0;
  const double rate = time_scale / (2.0 * units_in_tick);
  return rate <= kMaxFrameRate ? rate : 0;
}

bool ReadAvcSps(BitReader& r, PictureSize* size) {
  const uint32_t profile = r.Bits(8);
  size->profile = profile;
  size->constraints = r.Bits(8);
  r.SkipBits(8);          // level
  r.UnsignedExpGolomb();  // seq_parameter_set_id
  uint32_t chroma_format = 1;
  bool separate_planes = false;
  if (HasChromaFields(profile)) {
    chroma_format = r.UnsignedExpGolomb();
    if (chroma_format > 3) return false;
    size->chroma_format = chroma_format;
    if (chroma_format == 3) separate_planes = r.Flag();
    size->bit_depth = 8 + std::min<uint32_t>(r.UnsignedExpGolomb(), 8);  // luma
    r.UnsignedExpGolomb();                                               // chroma
    r.SkipBits(1);   // qpprime_y_zero_transform_bypass
    if (r.Flag()) {  // scaling matrices
      const uint32_t lists = chroma_format != 3 ? 8 : 12;
      for (uint32_t i = 0; i < lists && !r.failed(); ++i) {
        if (r.Flag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.UnsignedExpGolomb();  // log2_max_frame_num - 4
  const uint32_t poc_type = r.UnsignedExpGolomb();
  if (poc_type == 0) {
    r.UnsignedExpGolomb();
  } else if (poc_type == 1) {
    r.SkipBits(1);
    r.SignedExpGolomb();
    r.SignedExpGolomb();
    const uint32_t cycle = r.UnsignedExpGolomb();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) r.SignedExpGolomb();
  }
  r.UnsignedExpGolomb();  // max_num_ref_frames
  r.SkipBits(1);          // gaps_in_frame_num_allowed
  const uint64_t width_mbs = uint64_t{r.UnsignedExpGolomb()} + 1;
  const uint64_t height_units = uint64_t{r.UnsignedExpGolomb()} + 1;
  const bool frame_mbs_only = r.Flag();
  size->progressive = frame_mbs_only;
  if (!frame_mbs_only) r.SkipBits(1);  // mb_adaptive_frame_field
  r.SkipBits(1);                       // direct_8x8_inference
  uint64_t crop_x = 0, crop_y = 0;
  if (r.Flag()) {
    const bool plain = chroma_format == 0 || separate_planes;
    const uint64_t unit_x = plain ? 1 : SubWidth(chroma_format);
    const uint64_t unit_y = (plain ? 1 : SubHeight(chroma_format)) * (frame_mbs_only ? 1 : 2);
    const uint64_t left = r.UnsignedExpGolomb(), right = r.UnsignedExpGolomb();
    const uint64_t top = r.UnsignedExpGolomb(), bottom = r.UnsignedExpGolomb();
    crop_x = unit_x * (left + right);
    crop_y = unit_y * (top + bottom);
  }
  if (r.failed()) return false;
  if (!Cropped(width_mbs * 16, height_units * 16 * (frame_mbs_only ? 1 : 2), crop_x, crop_y, size))
    return false;
  if (r.Flag()) size->frame_rate = AvcVuiFrameRate(r, size);
  return true;
}

// HEVC scaling_list_data: for each size and matrix a prediction flag, then
// either a reference delta or the coefficients (a DC one for 16x16 and
// 32x32).
void SkipHevcScalingLists(BitReader& r) {
  for (uint32_t size_id = 0; size_id < 4 && !r.failed(); ++size_id) {
    for (uint32_t matrix = 0; matrix < 6 && !r.failed(); matrix += size_id == 3 ? 3 : 1) {
      if (!r.Flag()) {
        r.UnsignedExpGolomb();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const uint32_t coefficients = std::min<uint32_t>(64, 1u << (4 + (size_id << 1)));
      if (size_id > 1) r.SignedExpGolomb();  // scaling_list_dc_coef_minus8
      for (uint32_t i = 0; i < coefficients && !r.failed(); ++i) r.SignedExpGolomb();
    }
  }
}

// HEVC short-term reference picture sets of a parameter set: each is
// predicted from the one before it (a flag per picture of that set) or lists
// its negative and positive pictures.  false when a count is out of range.
bool SkipHevcShortTermSets(BitReader& r, uint32_t sets) {
  constexpr uint32_t kMaxPictures = 16;
  uint32_t previous = 0;  // pictures of the set before
  for (uint32_t i = 0; i < sets && !r.failed(); ++i) {
    uint32_t pictures = 0;
    if (i != 0 && r.Flag()) {  // inter_ref_pic_set_prediction
      r.SkipBits(1);           // delta_rps_sign
      r.UnsignedExpGolomb();   // abs_delta_rps_minus1
      for (uint32_t j = 0; j <= previous && !r.failed(); ++j) {
        const bool used = r.Flag();
        if (used || r.Flag()) ++pictures;  // used_by_curr_pic, else use_delta
      }
    } else {
      const uint32_t negative = r.UnsignedExpGolomb();
      const uint32_t positive = r.UnsignedExpGolomb();
      if (negative > kMaxPictures || positive > kMaxPictures) return false;
      for (uint32_t j = 0; j < negative + positive && !r.failed(); ++j) {
        r.UnsignedExpGolomb();  // delta_poc_minus1
        r.SkipBits(1);          // used_by_curr_pic
      }
      pictures = negative + positive;
    }
    if (pictures > kMaxPictures) return false;
    previous = pictures;
  }
  return !r.failed();
}

// The video usability information of an HEVC parameter set up to its
// timing: aspect ratio, overscan, video signal type, chroma location, three
// flags, the default display window, then num_units_in_tick and time_scale,
// of which a picture takes one tick.  0 when the timing is absent or cannot
// be read.
double HevcVuiFrameRate(BitReader& r, PictureSize* size) {
  constexpr uint32_t kExtendedSar = 255;
  if (r.Flag() && r.Bits(8) == kExtendedSar) r.SkipBits(32);  // sar width, height
  if (r.Flag()) r.SkipBits(1);                                // overscan_appropriate
  if (r.Flag()) ReadVideoSignalType(r, size);
  if (r.Flag()) {  // chroma location
    r.UnsignedExpGolomb();
    r.UnsignedExpGolomb();
  }
  r.SkipBits(3);   // neutral_chroma_indication, field_seq, frame_field_info_present
  if (r.Flag()) {  // default display window
    for (int i = 0; i < 4; ++i) r.UnsignedExpGolomb();
  }
  if (!r.Flag()) return 0;  // vui_timing_info_present
  const uint32_t units_in_tick = r.Bits(32);
  const uint32_t time_scale = r.Bits(32);
  if (r.failed() || units_in_tick == 0 || time_scale == 0) return 0;
  const double rate = static_cast<double>(time_scale) / units_in_tick;
  return rate <= kMaxFrameRate ? rate : 0;
}

// What an HEVC parameter set carries after the luma bit depth, up to its
// video usability information; the frame rate from that, when it is there
// and every field before it reads.
double HevcFrameRate(BitReader& r, uint32_t sub_layers, PictureSize* size) {
  constexpr uint32_t kMaxShortTermSets = 64;
  constexpr uint32_t kMaxLongTermPictures = 32;
  r.UnsignedExpGolomb();  // bit_depth_chroma_minus8
  const uint32_t poc_lsb_bits = r.UnsignedExpGolomb() + 4;
  if (poc_lsb_bits > 16) return 0;
  const bool ordering_for_each = r.Flag();  // sps_sub_layer_ordering_info_present
  for (uint32_t i = ordering_for_each ? 0 : sub_layers; i <= sub_layers && !r.failed(); ++i) {
    r.UnsignedExpGolomb();  // max_dec_pic_buffering_minus1
    r.UnsignedExpGolomb();  // max_num_reorder_pics
    r.UnsignedExpGolomb();  // max_latency_increase_plus1
  }
  for (int i = 0; i < 6; ++i) r.UnsignedExpGolomb();  // block sizes, transform depths
  if (r.Flag() && r.Flag()) SkipHevcScalingLists(r);  // scaling list enabled, data present
  r.SkipBits(2);                                      // amp, sample_adaptive_offset
  if (r.Flag()) {                                     // pcm
    r.SkipBits(4 + 4);                                // pcm sample bit depths
    r.UnsignedExpGolomb();
    r.UnsignedExpGolomb();
    r.SkipBits(1);  // pcm_loop_filter_disabled
  }
  const uint32_t short_term_sets = r.UnsignedExpGolomb();
  if (short_term_sets > kMaxShortTermSets || !SkipHevcShortTermSets(r, short_term_sets)) return 0;
  if (r.Flag()) {  // long_term_ref_pics_present
    const uint32_t pictures = r.UnsignedExpGolomb();
    if (pictures > kMaxLongTermPictures) return 0;
    for (uint32_t i = 0; i < pictures && !r.failed(); ++i) r.SkipBits(poc_lsb_bits + 1);
  }
  r.SkipBits(2);                          // sps_temporal_mvp, strong_intra_smoothing
  if (r.failed() || !r.Flag()) return 0;  // vui_parameters_present
  return HevcVuiFrameRate(r, size);
}

bool ReadHevcSps(BitReader& r, PictureSize* size) {
  r.SkipBits(4);                          // sps_video_parameter_set_id
  const uint32_t sub_layers = r.Bits(3);  // max_sub_layers - 1
  r.SkipBits(1);                          // temporal_id_nesting
  // profile_tier_level: the general profile and level (96 bits), then what
  // each sub-layer carries.
  r.SkipBits(3);  // profile space, tier
  size->profile = r.Bits(5);
  r.SkipBits(88);
  bool profile_present[8] = {}, level_present[8] = {};
  for (uint32_t i = 0; i < sub_layers; ++i) {
    profile_present[i] = r.Flag();
    level_present[i] = r.Flag();
  }
  if (sub_layers > 0) r.SkipBits(2 * (8 - sub_layers));
  for (uint32_t i = 0; i < sub_layers; ++i) {
    if (profile_present[i]) r.SkipBits(88);
    if (level_present[i]) r.SkipBits(8);
  }
  r.UnsignedExpGolomb();  // sps_seq_parameter_set_id
  const uint32_t chroma_format = r.UnsignedExpGolomb();
  if (chroma_format > 3) return false;
  size->chroma_format = chroma_format;
  bool separate_planes = false;
  if (chroma_format == 3) separate_planes = r.Flag();
  const uint64_t width = r.UnsignedExpGolomb();
  const uint64_t height = r.UnsignedExpGolomb();
  uint64_t crop_x = 0, crop_y = 0;
  if (r.Flag()) {  // conformance window
    const uint32_t format = separate_planes ? 0 : chroma_format;
    const uint64_t left = r.UnsignedExpGolomb(), right = r.UnsignedExpGolomb();
    const uint64_t top = r.UnsignedExpGolomb(), bottom = r.UnsignedExpGolomb();
    crop_x = SubWidth(format) * (left + right);
    crop_y = SubHeight(format) * (top + bottom);
  }
  size->bit_depth = 8 + std::min<uint32_t>(r.UnsignedExpGolomb(), 8);  // luma
  if (r.failed() || width == 0 || height == 0) return false;
  if (!Cropped(width, height, crop_x, crop_y, size)) return false;
  size->frame_rate = HevcFrameRate(r, sub_layers, size);
  return true;
}

bool IsSpsHeader(VideoCoding coding, const uint8_t* nal, uint32_t count) {
  // Two bytes are the whole HEVC header, so the caller can subtract the header length from count
  // without wrapping.
  if (count < 2 || (nal[0] & 0x80) != 0) return false;  // forbidden bit
  if (coding == VideoCoding::kH264) return (nal[0] & 0x1F) == kAvcSpsType;
  return ((nal[0] >> 1) & 0x3F) == kHevcSpsType;
}

struct ProfileRow {
  uint32_t profile;
  uint32_t constraint_mask;  // constraint flags that must be set; 0: none
  const char* name;
};
// In the order they are compared: a constrained or intra form first.
constexpr ProfileRow kAvcProfiles[] = {
    {66, 0x40, "Constrained Baseline"},
    {66, 0, "Baseline"},
    {77, 0, "Main"},
    {88, 0, "Extended"},
    {100, 0, "High"},
    {110, 0x10, "High 10 Intra"},
    {110, 0, "High 10"},
    {122, 0x10, "High 4:2:2 Intra"},
    {122, 0, "High 4:2:2"},
    {244, 0x10, "High 4:4:4 Intra"},
    {244, 0, "High 4:4:4 Predictive"},
    {44, 0, "CAVLC 4:4:4"},
};
constexpr ProfileRow kHevcProfiles[] = {
    {1, 0, "Main"},
    {2, 0, "Main 10"},
    {3, 0, "Main Still Picture"},
    {4, 0, "Rext"},
};
constexpr const char* kChromaFormats[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};

}  // namespace

const char* AvcProfileName(uint32_t profile, uint32_t constraints) {
  for (const ProfileRow& row : kAvcProfiles)
    if (row.profile == profile && (constraints & row.constraint_mask) == row.constraint_mask)
      return row.name;
  return nullptr;
}

const char* HevcProfileName(uint32_t profile) {
  for (const ProfileRow& row : kHevcProfiles)
    if (row.profile == profile) return row.name;
  return nullptr;
}

const char* ChromaFormatName(uint32_t chroma_format) {
  return chroma_format < 4 ? kChromaFormats[chroma_format] : nullptr;
}

std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* b, uint32_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (zeros >= 2 && b[i] == 3) {
      // The count restarts after a dropped byte, so 00 00 03 00 00 03 loses both 03 bytes and
      // becomes four zeros.
      zeros = 0;
      continue;
    }
    out.push_back(b[i]);
    zeros = b[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

bool ReadSequenceParameterSet(VideoCoding coding, const uint8_t* nal, uint32_t count,
                              PictureSize* size) {
  if (nal == nullptr || !IsSpsHeader(coding, nal, count)) return false;
  const uint32_t header = coding == VideoCoding::kH264 ? 1 : 2;
  const std::vector<uint8_t> rbsp =
      RemoveEmulationPrevention(nal + header, std::min(count - header, kMaxParameterSetBytes));
  BitReader r(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  // Decoded into a local, so a failed read leaves the caller's size as it was.
  PictureSize found;
  const bool ok = coding == VideoCoding::kH264 ? ReadAvcSps(r, &found) : ReadHevcSps(r, &found);
  if (ok) *size = found;
  return ok;
}

bool FindSequenceParameterSet(VideoCoding coding, const uint8_t* b, uint32_t n, PictureSize* size) {
  SequenceParameterSetSearch search(coding);
  return search.Continue(b, n, true, size);
}

bool SequenceParameterSetSearch::Continue(const uint8_t* b, uint32_t n, bool complete,
                                          PictureSize* size) {
  if (b == nullptr) return false;
  uint32_t i = next_;
  while (unit_ != 0 || i + 3 < n) {
    uint32_t start, end;
    if (unit_ != 0) {
      start = unit_;
      end = unit_end_;
    } else {
      if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) {
        ++i;
        continue;
      }
      start = i + 3;
      end = start;
    }
    // The unit ends at the next start code (00 00 00 or 00 00 01).
    while (end + 2 < n && !(b[end] == 0 && b[end + 1] == 0 && b[end + 2] <= 1)) ++end;
    if (end + 2 >= n) {
      if (!complete) {
        // Its end may be in bytes still to come.
        unit_ = start;
        unit_end_ = end;
        next_ = start - 3;
        return false;
      }
      end = n;
    }
    unit_ = 0;
    if (ReadSequenceParameterSet(coding_, b + start, end - start, size)) return true;
    i = (end > start ? end - 1 : start - 3) + 1;
  }
  next_ = i;
  return false;
}

}  // namespace tav
