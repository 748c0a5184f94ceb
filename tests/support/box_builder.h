// Builders of QuickTime / ISO base media boxes for the movie parser tests:
// just enough of each box's layout for the fields the parsers read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tav::test {

// size, type, content.
inline Bytes BoxOf(const std::string& type, const Bytes& content = {}) {
  return Bytes().U32BE(static_cast<uint32_t>(8 + content.size())).Text(type).Append(content);
}

// A box with a 64-bit size (size field 1).
inline Bytes LargeBoxOf(const std::string& type, const Bytes& content, uint64_t declared_size) {
  return Bytes().U32BE(1).Text(type).U64BE(declared_size).Append(content);
}

// version, flags, content.
inline Bytes FullBoxOf(const std::string& type, uint8_t version, const Bytes& content = {}) {
  return BoxOf(type, Bytes().U8(version).U24BE(0).Append(content));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.Append(part);
  return out;
}

inline Bytes Ftyp(const std::string& brand) {
  return BoxOf("ftyp", Bytes().Text(brand).U32BE(0x200).Text(brand).Text("isom"));
}

// Version 0 movie header: 100 bytes of content.
inline Bytes Mvhd(uint32_t time_scale, uint32_t duration) {
  return FullBoxOf("mvhd", 0, Bytes().U32BE(0).U32BE(0).U32BE(time_scale).U32BE(duration).Fill(80));
}

// Version 1 movie header: 64-bit times, 112 bytes of content.
inline Bytes MvhdV1(uint32_t time_scale, uint64_t duration) {
  return FullBoxOf("mvhd", 1, Bytes().U64BE(0).U64BE(0).U32BE(time_scale).U64BE(duration).Fill(80));
}

// Version 0 track header with a track id and a 16.16 width and height.
inline Bytes Tkhd(uint16_t width, uint16_t height, uint32_t id = 0) {
  return FullBoxOf("tkhd", 0,
                   Bytes()
                       .Fill(8)
                       .U32BE(id)
                       .Fill(60)
                       .U32BE(uint32_t{width} << 16)
                       .U32BE(uint32_t{height} << 16));
}

// An edit: its duration in the movie's time scale and its media time (-1:
// an empty edit).
struct Edit {
  uint64_t duration;
  int64_t media_time;
};

// "edts" with an edit list, version 0 (32-bit fields) or 1 (64-bit).
inline Bytes Edts(const std::vector<Edit>& edits, uint8_t version = 0) {
  Bytes list = Bytes().U32BE(static_cast<uint32_t>(edits.size()));
  for (const Edit& e : edits) {
    if (version == 1) {
      list.U64BE(e.duration).U64BE(static_cast<uint64_t>(e.media_time));
    } else {
      list.U32BE(static_cast<uint32_t>(e.duration)).U32BE(static_cast<uint32_t>(e.media_time));
    }
    list.U32BE(0x00010000);  // rate 1.0
  }
  return BoxOf("edts", FullBoxOf("elst", version, list));
}

inline Bytes Mdhd(uint32_t time_scale, uint32_t duration) {
  return FullBoxOf("mdhd", 0, Bytes().U32BE(0).U32BE(0).U32BE(time_scale).U32BE(duration).U32BE(0));
}

inline Bytes MdhdV1(uint32_t time_scale, uint64_t duration) {
  return FullBoxOf("mdhd", 1, Bytes().U64BE(0).U64BE(0).U32BE(time_scale).U64BE(duration).U32BE(0));
}

// QuickTime handler with a counted component name.
inline Bytes Hdlr(const std::string& handler, const std::string& name) {
  return FullBoxOf("hdlr", 0,
                   Bytes().Text("mhlr").Text(handler).Fill(12).U8(name.size()).Text(name));
}

inline Bytes Vmhd() {
  return FullBoxOf("vmhd", 0, Bytes().Fill(8));
}
inline Bytes Smhd() {
  return FullBoxOf("smhd", 0, Bytes().Fill(4));
}

// The 16 bytes every sample entry starts with.
inline Bytes EntryHead(const std::string& format, size_t body_size) {
  return Bytes().U32BE(static_cast<uint32_t>(16 + body_size)).Text(format).Fill(6).U16BE(1);
}

inline Bytes VideoEntry(const std::string& format, uint16_t width, uint16_t height,
                        const Bytes& children = {}) {
  Bytes body = Bytes().Fill(16).U16BE(width).U16BE(height).Fill(50).Append(children);
  return EntryHead(format, body.size()).Append(body);
}

// Sound description; the rate is the integer part of the 16.16 value.
inline Bytes SoundEntry(const std::string& format, uint16_t channels, uint16_t bits, uint32_t rate,
                        const Bytes& children = {}, uint16_t packet_size = 0) {
  Bytes body = Bytes()
                   .Fill(8)
                   .U16BE(channels)
                   .U16BE(bits)
                   .U16BE(0)
                   .U16BE(packet_size)
                   .U32BE(rate << 16)
                   .Append(children);
  return EntryHead(format, body.size()).Append(body);
}

// Version 2 sound description: the fixed fields hold 3 channels, 16 bits,
// compression id -2 and rate 1.0; the real rate (a 64-bit float), channel
// count and bits per channel follow.
inline Bytes SoundEntryV2(const std::string& format, uint32_t channels, uint32_t bits, double rate,
                          const Bytes& children = {}) {
  uint64_t rate_bits = 0;
  std::memcpy(&rate_bits, &rate, sizeof(rate));
  Bytes body = Bytes()
                   .U16BE(2)
                   .Fill(6)
                   .U16BE(3)
                   .U16BE(16)
                   .U16BE(0xFFFE)
                   .U16BE(0)
                   .U32BE(0x00010000)
                   .U32BE(72)
                   .U32BE(static_cast<uint32_t>(rate_bits >> 32))
                   .U32BE(static_cast<uint32_t>(rate_bits))
                   .U32BE(channels)
                   .U32BE(0x7F000000)
                   .U32BE(bits)
                   .U32BE(0)
                   .U32BE(0)
                   .U32BE(0)
                   .Append(children);
  return EntryHead(format, body.size()).Append(body);
}

// Sample descriptions; count defaults to the number of entries.
inline Bytes Stsd(const std::vector<Bytes>& entries, int64_t count = -1) {
  Bytes content = Bytes().U32BE(count < 0 ? entries.size() : static_cast<uint32_t>(count));
  for (const Bytes& e : entries) content.Append(e);
  return FullBoxOf("stsd", 0, content);
}

inline Bytes Stsz(uint32_t sample_count) {
  return FullBoxOf("stsz", 0, Bytes().U32BE(1).U32BE(sample_count));
}

// An MPEG-4 descriptor with a one-byte length.
inline Bytes Descriptor(uint8_t tag, const Bytes& content) {
  return Bytes().U8(tag).U8(static_cast<uint8_t>(content.size())).Append(content);
}

// Decoder configuration: object type, stream type, buffer size, maximum and
// average bit rate, then nested descriptors.
inline Bytes DecoderConfig(uint8_t object_type, uint32_t average_bit_rate,
                           const Bytes& nested = {}) {
  return Descriptor(4, Bytes()
                           .U8(object_type)
                           .U8(0x15)
                           .U24BE(0)
                           .U32BE(average_bit_rate)
                           .U32BE(average_bit_rate)
                           .Append(nested));
}

// An "esds" with an elementary stream descriptor around the given ones.
inline Bytes Esds(const Bytes& nested) {
  return FullBoxOf("esds", 0, Descriptor(3, Bytes().U16BE(1).U8(0).Append(nested)));
}

// A track: header, media header, optional QuickTime handler and media
// information header ("vmhd"/"smhd"), and a sample table.
struct TrackLayout {
  std::string handler;  // "vide", "soun", "text", ...; empty: no "hdlr"
  std::string name;     // handler name
  bool media_info_header = true;
  std::vector<Bytes> entries;
  uint32_t samples = 0;
  uint32_t time_scale = 1000;
  uint32_t duration = 0;
  uint16_t width = 0, height = 0;  // track header
  uint32_t id = 0;                 // track header
  Bytes edits;                     // an "edts" box, placed after the track header
  uint8_t media_header_version = 0;
  uint64_t duration64 = 0;   // the version 1 media header's duration
  Bytes sample_table_extra;  // boxes after the sample sizes ("stco", ...)
};

inline Bytes Track(const TrackLayout& t) {
  Bytes minf;
  if (t.media_info_header) {
    if (t.handler == "vide") minf.Append(Vmhd());
    if (t.handler == "soun") minf.Append(Smhd());
  }
  minf.Append(BoxOf("stbl", Concat({Stsd(t.entries), Stsz(t.samples), t.sample_table_extra})));
  Bytes mdia = t.media_header_version == 1 ? MdhdV1(t.time_scale, t.duration64)
                                           : Mdhd(t.time_scale, t.duration);
  if (!t.handler.empty()) mdia.Append(Hdlr(t.handler, t.name));
  mdia.Append(BoxOf("minf", minf));
  return BoxOf("trak", Concat({Tkhd(t.width, t.height, t.id), t.edits, BoxOf("mdia", mdia)}));
}

// ---- Movie fragments --------------------------------------------------------

// "trex": track id, sample description index 1, default duration, size 0,
// flags 0.
inline Bytes Trex(uint32_t id, uint32_t default_duration) {
  return FullBoxOf("trex", 0, Bytes().U32BE(id).U32BE(1).U32BE(default_duration).U32BE(0).U32BE(0));
}

// "mehd", version 0.
inline Bytes Mehd(uint32_t duration) {
  return FullBoxOf("mehd", 0, Bytes().U32BE(duration));
}

// A track fragment header; default_duration 0: none given.
inline Bytes Tfhd(uint32_t id, uint32_t default_duration = 0) {
  Bytes content = Bytes().U24BE(default_duration != 0 ? 0x020008 : 0x020000).U32BE(id);
  if (default_duration != 0) content.U32BE(default_duration);
  return BoxOf("tfhd", Bytes().U8(0).Append(content));
}

// "tfdt", version 1.
inline Bytes Tfdt(uint64_t time) {
  return FullBoxOf("tfdt", 1, Bytes().U64BE(time));
}

// A track run of count samples: with durations (each with a size too), or
// without any per-sample field.
inline Bytes Trun(uint32_t count, const std::vector<uint32_t>& durations = {}) {
  if (durations.empty()) return BoxOf("trun", Bytes().U32BE(0x000001).U32BE(count).U32BE(0));
  Bytes content = Bytes().U32BE(0x000301).U32BE(count).U32BE(0);
  for (uint32_t i = 0; i < count; ++i) content.U32BE(durations[i % durations.size()]).U32BE(100);
  return BoxOf("trun", content);
}

// Smooth Streaming's fragment time box, version 1.
inline Bytes Tfxd(uint64_t time, uint64_t duration) {
  return BoxOf("uuid", Bytes()
                           .U32BE(0x6D1D9B05)
                           .U32BE(0x42D544E6)
                           .U32BE(0x80E2141D)
                           .U32BE(0xAFF757B2)
                           .U8(1)
                           .U24BE(0)
                           .U64BE(time)
                           .U64BE(duration));
}

// A movie fragment: its header, then track fragments.
inline Bytes Moof(uint32_t sequence, std::initializer_list<Bytes> track_fragments) {
  return BoxOf("moof", Concat({FullBoxOf("mfhd", 0, Bytes().U32BE(sequence)),
                               BoxOf("traf", Concat(track_fragments))}));
}

// "sidx", version 0, with one reference per duration.
inline Bytes Sidx(uint32_t time_scale, const std::vector<uint32_t>& durations) {
  Bytes content = Bytes()
                      .U32BE(1)
                      .U32BE(time_scale)
                      .U32BE(0)
                      .U32BE(0)
                      .U16BE(0)
                      .U16BE(static_cast<uint16_t>(durations.size()));
  for (uint32_t d : durations) content.U32BE(1000).U32BE(d).U32BE(0x90000000);
  return FullBoxOf("sidx", 0, content);
}

inline Bytes Moov(std::initializer_list<Bytes> children) {
  return BoxOf("moov", Concat(children));
}

// A caller's source of any size whose bytes are zero except where placed.
class SparseSource final : public ByteSource {
 public:
  explicit SparseSource(uint64_t size) : size_(size) {}
  void Place(uint64_t offset, const std::vector<uint8_t>& bytes) { parts_[offset] = bytes; }

  uint64_t TAV_MEMBERCALL GetSize() override { return size_; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    if (position_ >= size_) return 0;
    const uint64_t n = std::min<uint64_t>(length, size_ - position_);
    auto* out = static_cast<uint8_t*>(dst);
    std::memset(out, 0, n);
    for (const auto& [offset, bytes] : parts_) {
      const uint64_t from = std::max(offset, position_);
      const uint64_t to = std::min(offset + bytes.size(), position_ + n);
      if (from < to)
        std::memcpy(out + (from - position_), bytes.data() + (from - offset), to - from);
    }
    position_ += n;
    *got = static_cast<uint32_t>(n);
    return 1;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                                       : static_cast<int64_t>(size_);
    if (base + offset < 0) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  uint64_t size_;
  uint64_t position_ = 0;
  std::map<uint64_t, std::vector<uint8_t>> parts_;
};

}  // namespace tav::test
