/*
 * Links speaker masks, layout names and channel counts through one table: a search by mask gives
 * the name, and a search by speaker count gives the default mask. FLAC has its own array because
 * its defaults differ, as with 3 channels: 0x7 there, 0xB from the table.
 */
#include "codecs/channel_layout.h"

namespace tav {
namespace {

struct LayoutRow {
  uint32_t mask;
  const char* name;
};

// In ffprobe's order, so the first row of a count is its default layout.
constexpr LayoutRow kLayoutRows[] = {
    {0x4, "mono"},
    {0x3, "stereo"},
    {0xB, "2.1"},
    {0x7, "3.0"},
    {0x103, "3.0(back)"},
    {0x107, "4.0"},
    {0x33, "quad"},
    {0x603, "quad(side)"},
    {0xF, "3.1"},
    {0x37, "5.0"},
    {0x607, "5.0(side)"},
    {0x10F, "4.1"},
    {0x3F, "5.1"},
    {0x60F, "5.1(side)"},
    {0x707, "6.0"},
    {0x6C3, "6.0(front)"},
    {0x137, "hexagonal"},
    {0x70F, "6.1"},
    {0x13F, "6.1(back)"},
    {0x6CB, "6.1(front)"},
    {0x637, "7.0"},
    {0x6C7, "7.0(front)"},
    {0x63F, "7.1"},
    {0x6CF, "7.1(wide)"},
    {0xFF, "7.1(wide-side)"},
    {0x737, "octagonal"},
};

}  // namespace

const char* ChannelLayoutName(uint32_t mask) {
  for (const LayoutRow& row : kLayoutRows)
    if (row.mask == mask) return row.name;
  return nullptr;
}

uint32_t ChannelsInMask(uint32_t mask) {
  uint32_t n = 0;
  // Each pass clears the lowest set bit, so 0xB goes to 0xA, 0x8 and 0, which counts 3.
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

uint32_t FlacChannelMask(uint32_t channels) {
  constexpr uint32_t kFlacMasks[8] = {0x4, 0x3, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};
  return channels >= 1 && channels <= 8 ? kFlacMasks[channels - 1] : 0;
}

uint32_t DefaultChannelMask(uint32_t channels) {
  for (const LayoutRow& row : kLayoutRows)
    if (ChannelsInMask(row.mask) == channels) return row.mask;
  // No row has this many speakers, as for 0 or 9.
  return 0;
}

}  // namespace tav
