// Builders for MPEG system and video structures: pack headers, PES packets,
// sequence and GOP headers, transport packets and program tables.
#pragma once

#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace tav::test {

// The 33-bit time stamp of a PES header, with the 4-bit prefix (2: PTS only,
// 3: PTS of a PTS+DTS pair, 1: the DTS) and marker bits.
inline Bytes TimeStamp(uint64_t t, uint8_t prefix = 2) {
  return Bytes()
      .U8((prefix << 4) | ((t >> 29) & 0x0E) | 1)
      .U8(t >> 22)
      .U8(((t >> 14) & 0xFE) | 1)
      .U8(t >> 7)
      .U8(((t << 1) & 0xFE) | 1);
}

// 00 00 01 B3, size, aspect code, frame rate code, bit rate value (units of
// 400 bit/s), marker, VBV size; the two low bits of g_low are the quantiser
// matrix flags that the parser reads.
inline Bytes SequenceHeader(uint32_t width, uint32_t height, uint32_t aspect, uint32_t frame_rate,
                            uint32_t bit_rate_value, uint32_t g_low = 0) {
  return Bytes()
      .U32BE(0x000001B3)
      .U32BE((width << 20) | (height << 8) | (aspect << 4) | frame_rate)
      .U32BE((bit_rate_value << 14) | (1u << 13) | (20u << 3) | (g_low & 3));
}

// A sequence extension (main profile, 4:2:0, progressive).
inline Bytes SequenceExtension() {
  return Bytes().U32BE(0x000001B5).U8(0x14).U8(0x8A).U8(0x00).U8(0x01).U8(0x00).U8(0x00);
}

// A GOP header with its time code.
inline Bytes Gop(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t pictures) {
  return Bytes()
      .U32BE(0x000001B8)
      .U32BE((hours << 26) | (minutes << 20) | (1u << 19) | (seconds << 13) | (pictures << 7) |
             (1u << 6));
}

// A picture start code and a few bytes of picture data.
inline Bytes Picture() {
  return Bytes().U32BE(0x00000100).U8(0x00).U8(0x0F).Fill(24, 0x55);
}

inline Bytes Mpeg1Pack() {
  return Bytes()
      .U32BE(0x000001BA)
      .U8(0x21)
      .U8(0x00)
      .U8(0x01)
      .U8(0x00)
      .U8(0x01)
      .U8(0x80)
      .U8(0x00)
      .U8(0x01);
}

inline Bytes Mpeg2Pack(uint8_t stuffing = 0) {
  Bytes b;
  b.U32BE(0x000001BA)
      .U8(0x44)
      .U8(0x00)
      .U8(0x04)
      .U8(0x00)
      .U8(0x04)
      .U8(0x01)
      .U8(0x01)
      .U8(0x89)
      .U8(0xC3)
      .U8(0xF8 | stuffing);
  return b.Fill(stuffing, 0xFF);
}

// An MPEG-2 PES packet: start code, length, flags, header data (a PTS when
// pts >= 0), payload.
inline Bytes Pes(uint8_t id, const Bytes& payload, int64_t pts = -1) {
  Bytes header;
  header.U8(0x81).U8(pts >= 0 ? 0x80 : 0x00).U8(pts >= 0 ? 5 : 0);
  if (pts >= 0) header.Append(TimeStamp(static_cast<uint64_t>(pts)));
  Bytes b;
  b.U32BE(0x00000100 | id).U16BE(static_cast<uint32_t>(header.size() + payload.size()));
  return b.Append(header).Append(payload);
}

// An MPEG-1 PES packet without time stamp.
inline Bytes Mpeg1Pes(uint8_t id, const Bytes& payload) {
  Bytes b;
  b.U32BE(0x00000100 | id).U16BE(static_cast<uint32_t>(payload.size() + 1)).U8(0x0F);
  return b.Append(payload);
}

// A padding PES of the given total size (at least 6).
inline Bytes Padding(size_t total) {
  Bytes b;
  b.U32BE(0x000001BE).U16BE(static_cast<uint32_t>(total - 6)).Fill(total - 6, 0xFF);
  return b;
}

// A 188-byte transport packet.  adaptation < 0: payload only; otherwise an
// adaptation field of that many bytes (after its length byte) precedes the
// payload.  The payload is cut or padded with 0xFF.
inline Bytes TsPacket(uint32_t pid, bool unit_start, const Bytes& payload, int adaptation = -1,
                      uint8_t counter = 0) {
  Bytes b;
  const uint32_t control = adaptation < 0 ? 1 : 3;
  b.U8(0x47)
      .U8((unit_start ? 0x40 : 0) | ((pid >> 8) & 0x1F))
      .U8(pid & 0xFF)
      .U8((control << 4) | (counter & 0xF));
  if (adaptation >= 0) b.U8(static_cast<uint32_t>(adaptation)).Fill(adaptation, 0xFF);
  for (size_t i = 0; b.size() < 188; ++i) b.U8(i < payload.size() ? payload.data()[i] : 0xFF);
  return b;
}

// A program association section (pointer field first) naming one program
// map on pmt_pid.
inline Bytes PatSection(uint32_t pmt_pid) {
  return Bytes()
      .U8(0)
      .U8(0x00)
      .U16BE(0xB000 | 13)
      .U16BE(1)
      .U8(0xC1)
      .U8(0)
      .U8(0)
      .U16BE(1)
      .U16BE(0xE000 | pmt_pid)
      .U32BE(0);
}

struct PmtStream {
  uint8_t type;
  uint32_t pid;
};

// A program map section (pointer field first) with the streams, no
// descriptors.
inline Bytes PmtSection(const std::vector<PmtStream>& streams, uint32_t pcr_pid = 0x100) {
  const uint32_t length = 13 + 5 * static_cast<uint32_t>(streams.size());
  Bytes b;
  b.U8(0)
      .U8(0x02)
      .U16BE(0xB000 | length)
      .U16BE(1)
      .U8(0xC1)
      .U8(0)
      .U8(0)
      .U16BE(0xE000 | pcr_pid)
      .U16BE(0xF000);
  for (const PmtStream& s : streams) b.U8(s.type).U16BE(0xE000 | s.pid).U16BE(0xF000);
  return b.U32BE(0);
}

}  // namespace tav::test
