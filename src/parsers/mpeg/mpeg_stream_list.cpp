#include "parsers/mpeg/mpeg_stream_list.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "codecs/channel_layout.h"
#include "codecs/codec_ids.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "parsers/mpeg/elementary_probes.h"
#include "parsers/mpeg/parameter_sets.h"
#include "parsers/mpeg/program_map.h"
#include "tav/tav.h"

namespace tav {
namespace {

// What a program map's stream type (with, for private data, the descriptor
// that names its coding) is listed as.
struct TransportTypeRow {
  uint8_t type;
  StreamDescriptor descriptor;  // compared for private data (0x06) only
  uint32_t kind;
  const char* codec_id;  // null: no codec is named
  const char16_t* codec_name;
  uint32_t subtitle_format;  // 0: none
};

constexpr uint8_t kStreamTypePrivateData = 0x06;

constexpr TransportTypeRow kTransportTypes[] = {
    {0x01, StreamDescriptor::kNone, TAV_KIND_VIDEO, "mpeg1video", u"MPEG-1", 0},
    {0x02, StreamDescriptor::kNone, TAV_KIND_VIDEO, "mpeg2video", u"MPEG-2", 0},
    {0x03, StreamDescriptor::kNone, TAV_KIND_AUDIO, "mp2", u"MPEG Audio", 0},
    {0x04, StreamDescriptor::kNone, TAV_KIND_AUDIO, "mp2", u"MPEG Audio", 0},
    {0x0F, StreamDescriptor::kNone, TAV_KIND_AUDIO, "aac", u"AAC", 0},
    {0x10, StreamDescriptor::kNone, TAV_KIND_VIDEO, "mpeg4", u"MPEG-4", 0},
    {0x11, StreamDescriptor::kNone, TAV_KIND_AUDIO, "aac_latm", u"AAC LATM", 0},
    {0x1B, StreamDescriptor::kNone, TAV_KIND_VIDEO, "h264", u"H.264", 0},
    {0x24, StreamDescriptor::kNone, TAV_KIND_VIDEO, "hevc", u"HEVC", 0},
    {0x80, StreamDescriptor::kNone, TAV_KIND_AUDIO, "pcm_bluray", u"LPCM", 0},
    {0x81, StreamDescriptor::kNone, TAV_KIND_AUDIO, "ac3", u"AC-3", 0},
    {0x82, StreamDescriptor::kNone, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {0x83, StreamDescriptor::kNone, TAV_KIND_AUDIO, "truehd", u"TrueHD", 0},
    {0x84, StreamDescriptor::kNone, TAV_KIND_AUDIO, "eac3", u"E-AC-3", 0},
    {0x85, StreamDescriptor::kNone, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {0x86, StreamDescriptor::kNone, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {0x87, StreamDescriptor::kNone, TAV_KIND_AUDIO, "eac3", u"E-AC-3", 0},
    {0x90, StreamDescriptor::kNone, TAV_KIND_SUBTITLE, "hdmv_pgs_subtitle", u"PGS",
     TAV_SUBTITLE_BITMAP},
    {0x92, StreamDescriptor::kNone, TAV_KIND_SUBTITLE, "hdmv_text_subtitle", u"HDMV Text",
     TAV_SUBTITLE_TEXT},
    {0xA1, StreamDescriptor::kNone, TAV_KIND_AUDIO, "eac3", u"E-AC-3", 0},
    {0xA2, StreamDescriptor::kNone, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {0xEA, StreamDescriptor::kNone, TAV_KIND_VIDEO, "vc1", u"VC-1", 0},
    {kStreamTypePrivateData, StreamDescriptor::kAc3, TAV_KIND_AUDIO, "ac3", u"AC-3", 0},
    {kStreamTypePrivateData, StreamDescriptor::kEac3, TAV_KIND_AUDIO, "eac3", u"E-AC-3", 0},
    {kStreamTypePrivateData, StreamDescriptor::kDts, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {kStreamTypePrivateData, StreamDescriptor::kSubtitle, TAV_KIND_SUBTITLE, "dvb_subtitle",
     u"DVB Subtitle", TAV_SUBTITLE_BITMAP},
    {kStreamTypePrivateData, StreamDescriptor::kTeletext, TAV_KIND_SUBTITLE, "dvb_teletext",
     u"Teletext", 0},
};

// Audio in PES packets of a stream type that names none, as the scan
// described it; the codec comes from its frame header.
constexpr TransportTypeRow kScannedAudio = {
    0, StreamDescriptor::kNone, TAV_KIND_AUDIO, nullptr, nullptr, 0};

const TransportTypeRow* FindTransportType(const ProgramStream& e) {
  for (const TransportTypeRow& row : kTransportTypes) {
    if (row.type != e.type) continue;
    if (e.type == kStreamTypePrivateData && row.descriptor != e.descriptor) continue;
    return &row;
  }
  return nullptr;
}

// A stored number of any integer width; 0 when absent.
int64_t Stored(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr) return 0;
  switch (v->type) {
    case PropertyType::kInt16:
      return static_cast<uint16_t>(v->payload.i16);
    case PropertyType::kInt32:
      return v->payload.i32;
    case PropertyType::kUInt32:
      return v->payload.u32;
    case PropertyType::kInt64:
      return v->payload.i64;
    default:
      return 0;
  }
}

double StoredDouble(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  return v != nullptr && v->type == PropertyType::kDouble ? v->payload.f64 : 0;
}

std::u16string_view StoredText(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString || v->size <= 0) return {};
  return std::u16string_view(static_cast<const char16_t*>(v->payload.block),
                             static_cast<size_t>(v->size));
}

bool StoredRecord(const PropertyStore& store, AudioFormatRecord* record) {
  const PropertyValue* v = store.FindProperty(TAV_PROP_AUDIO_FORMAT);
  if (v == nullptr || v->type != PropertyType::kBlob ||
      v->size < static_cast<int32_t>(kAudioFormatRecordSize))
    return false;
  *record = DecodeAudioFormat(static_cast<const uint8_t*>(v->payload.block));
  return true;
}

// The first-stream video properties on the stream they describe.  A size
// of 1 x 1 is the stand-in of a transport stream whose video was not read.
void CopyVideo(const PropertyStore& store, ListEntry& s) {
  const int64_t width = Stored(store, TAV_PROP_WIDTH), height = Stored(store, TAV_PROP_HEIGHT);
  if (width > 1 && height > 1) {
    s.SetUInt32(TAV_STREAM_WIDTH, static_cast<uint32_t>(width));
    s.SetUInt32(TAV_STREAM_HEIGHT, static_cast<uint32_t>(height));
  }
  const double rate = StoredDouble(store, TAV_PROP_FRAME_RATE);
  if (rate > 0) s.SetDouble(TAV_STREAM_FRAME_RATE, rate);
  const double aspect = StoredDouble(store, TAV_PROP_ASPECT_RATIO);
  if (aspect > 0) s.SetDouble(TAV_STREAM_DISPLAY_ASPECT, aspect);
  const int64_t bit_rate = Stored(store, TAV_PROP_VIDEO_BIT_RATE);
  if (bit_rate > 0 && bit_rate <= UINT32_MAX)
    s.SetUInt32(TAV_STREAM_BIT_RATE, static_cast<uint32_t>(bit_rate));
}

// What the video's sequence parameter set adds.
void CopyParameterSet(const PictureSize& sps, uint8_t type, ListEntry& s) {
  const char* profile =
      type == 0x1B ? AvcProfileName(sps.profile, sps.constraints) : HevcProfileName(sps.profile);
  if (profile != nullptr) s.SetText(TAV_STREAM_PROFILE, std::string_view(profile));
  s.SetUInt32(TAV_STREAM_BIT_DEPTH, sps.bit_depth);
  if (const char* chroma = ChromaFormatName(sps.chroma_format))
    s.SetText(TAV_STREAM_CHROMA, std::string_view(chroma));
  if (type == 0x1B)
    s.SetUInt32(TAV_STREAM_SCAN_TYPE, sps.progressive ? TAV_SCAN_PROGRESSIVE : TAV_SCAN_INTERLACED);
  if (sps.has_colour) {
    s.SetUInt32(TAV_STREAM_COLOR_PRIMARIES, sps.primaries);
    s.SetUInt32(TAV_STREAM_COLOR_TRANSFER, sps.transfer);
    s.SetUInt32(TAV_STREAM_COLOR_MATRIX, sps.matrix);
    s.SetUInt32(TAV_STREAM_COLOR_RANGE, sps.full_range ? 2 : 1);
  }
}

void SetLayout(ListEntry& s, uint32_t mask) {
  if (mask == 0) return;
  s.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
  if (const char* name = ChannelLayoutName(mask))
    s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
}

// The audio record and bit rate on the stream they describe; channels and
// layout from the frame header's mask where the probe read one.
void CopyAudio(const PropertyStore& store, const MpegStreamState& state, ListEntry& s) {
  AudioFormatRecord record;
  if (!StoredRecord(store, &record)) return;
  if (record.samples_per_sec > 0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, record.samples_per_sec);
  const uint32_t channels = state.audio_channels != 0 ? state.audio_channels : record.channels;
  if (channels > 0) s.SetUInt32(TAV_STREAM_CHANNELS, channels);
  SetLayout(
      s, state.audio_channel_mask != 0 ? state.audio_channel_mask : DefaultChannelMask(channels));
  const int64_t bit_rate = Stored(store, TAV_PROP_AUDIO_BIT_RATE);
  if (bit_rate > 0 && bit_rate <= UINT32_MAX)
    s.SetUInt32(TAV_STREAM_BIT_RATE, static_cast<uint32_t>(bit_rate));
}

// The codec identifier of the first audio's codec text (MPEG audio names
// its layer there); null when the table has none.
const char* AudioCodecFromText(const PropertyStore& store) {
  const std::u16string_view name = StoredText(store, TAV_PROP_AUDIO_CODEC);
  return name.empty() ? nullptr : CodecId(name.data(), name.size(), TAV_FORMAT_MPEG_STREAM, 0, 0);
}

// Private stream 1 sub-streams and the other stream ids of a program stream.
struct ProgramStreamRow {
  uint8_t id_from, id_to;    // PES stream id range
  uint8_t sub_from, sub_to;  // sub-stream id range (private stream 1), else 0
  uint32_t kind;
  const char* codec_id;
  const char16_t* codec_name;
  uint32_t subtitle_format;
};

constexpr uint8_t kPrivateStream1Id = 0xBD;

constexpr ProgramStreamRow kProgramStreamRows[] = {
    {0xE0, 0xEF, 0, 0, TAV_KIND_VIDEO, nullptr, nullptr, 0},
    {0xC0, 0xDF, 0, 0, TAV_KIND_AUDIO, "mp2", u"MPEG Audio", 0},
    {kPrivateStream1Id, kPrivateStream1Id, 0x20, 0x3F, TAV_KIND_SUBTITLE, "dvd_subtitle",
     u"DVD Subtitle", TAV_SUBTITLE_BITMAP},
    {kPrivateStream1Id, kPrivateStream1Id, 0x80, 0x87, TAV_KIND_AUDIO, "ac3", u"AC-3", 0},
    {kPrivateStream1Id, kPrivateStream1Id, 0x88, 0x8F, TAV_KIND_AUDIO, "dts", u"DTS", 0},
    {kPrivateStream1Id, kPrivateStream1Id, 0xA0, 0xA7, TAV_KIND_AUDIO, "pcm_dvd", u"LPCM", 0},
};

const ProgramStreamRow* FindProgramStreamRow(const ProgramStreamId& p) {
  for (const ProgramStreamRow& row : kProgramStreamRows) {
    if (p.id < row.id_from || p.id > row.id_to) continue;
    if (row.sub_to != 0 && (p.sub < row.sub_from || p.sub > row.sub_to)) continue;
    return &row;
  }
  return nullptr;
}

void NoteStream(ProgramStreamIds* out, uint8_t id, uint8_t sub) {
  for (uint32_t i = 0; i < out->count; ++i)
    if (out->ids[i].id == id && out->ids[i].sub == sub) return;
  if (out->count < kMaxProgramStreamIds) out->ids[out->count++] = ProgramStreamId{id, sub};
}

// The offset of the first data byte of the PES packet at b[0..n) (its
// header in the MPEG-2 or the MPEG-1 form), or 0 when it is not in the bytes.
uint32_t PesData(const uint8_t* b, uint32_t n) {
  if (n < 9) return 0;
  if ((b[6] & 0xC0) == 0x80) return 9u + b[8] < n ? 9u + b[8] : 0;
  uint32_t i = 6;
  while (i < n && i < 6 + 16 && b[i] == 0xFF) ++i;  // stuffing
  if (i < n && (b[i] & 0xC0) == 0x40) i += 2;       // buffer size
  if (i >= n) return 0;
  if ((b[i] & 0xF0) == 0x20)
    i += 5;  // presentation time stamp
  else if ((b[i] & 0xF0) == 0x30)
    i += 10;  // and decoding time stamp
  else
    i += 1;  // 0x0F: none
  return i < n ? i : 0;
}

// Payload of one PID looked at for a header of its own.
constexpr uint32_t kOwnAudioPayload = 4096;
constexpr uint32_t kOwnVideoPayload = 65536;

// The picture size of an MPEG video sequence header (00 00 01 B3, then 12
// bits of width and 12 of height) in the PID's first payload.
void ReadOwnSequenceHeader(const uint8_t* bytes, uint32_t count, int32_t stride, uint16_t pid,
                           ListEntry& s) {
  if (bytes == nullptr || stride <= 0) return;
  const std::vector<uint8_t> p = GatherPayload(bytes, count, stride, pid, kOwnVideoPayload);
  for (size_t i = 0; i + 7 <= p.size(); ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xB3) continue;
    const uint32_t width = (uint32_t{p[i + 4]} << 4) | (p[i + 5] >> 4);
    const uint32_t height = (uint32_t{p[i + 5] & 0x0Fu} << 8) | p[i + 6];
    if (width == 0 || height == 0) return;
    s.SetUInt32(TAV_STREAM_WIDTH, width);
    s.SetUInt32(TAV_STREAM_HEIGHT, height);
    return;
  }
}

// The sample rate, channels and (AC-3) speakers of the first frame header in
// the PID's first payload, read into a store of its own so that the
// first-stream properties stay as they are.
void ReadOwnAudioHeader(const uint8_t* bytes, uint32_t count, const MpegStreamState& state,
                        const ProgramStream& e, const TransportTypeRow* row, ListEntry& s) {
  if (bytes == nullptr || state.packet_size <= 0 || row->codec_id == nullptr) return;
  const std::vector<uint8_t> p =
      GatherPayload(bytes, count, state.packet_size, e.pid, kOwnAudioPayload);
  const uint32_t n = static_cast<uint32_t>(p.size());
  const std::string_view id = row->codec_id;
  PropertyStore own;
  uint32_t mask = 0;
  uint16_t channels = 0;
  bool found = false;
  if (id == "mp2") {
    found = DescribeMpegAudioPayload(own, p.data(), n);
  } else if (id == "aac") {
    found = DescribeAdtsPayload(own, p.data(), n);
  } else if (id == "ac3" || id == "eac3") {
    found = DescribeAc3Payload(own, p.data(), n, &mask, &channels);
  }
  AudioFormatRecord record;
  if (!found || !StoredRecord(own, &record) || record.samples_per_sec == 0) return;
  s.SetUInt32(TAV_STREAM_SAMPLE_RATE, record.samples_per_sec);
  const uint32_t all = channels != 0 ? channels : record.channels;
  if (all > 0) s.SetUInt32(TAV_STREAM_CHANNELS, all);
  SetLayout(s, mask != 0 ? mask : DefaultChannelMask(all));
  if (id == "mp2") {
    if (const char* layer_id = AudioCodecFromText(own))
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view(layer_id));
  }
}

}  // namespace

void ListTransportStreams(PropertyStore& store, const MpegStreamState& state, const uint8_t* bytes,
                          uint32_t count) {
  if (!state.program_map_found) return;
  const ProgramMap& map = state.program_map;
  // The streams that the first-stream properties describe.
  const ProgramStream* first_video = map.First(StreamKind::kVideo);
  const ProgramStream* first_audio = map.First(StreamKind::kAudio);
  const int32_t video_pid = state.video_source >= 0 && state.video_source < kStreamIdSource
                                ? state.video_source
                            : first_video != nullptr ? first_video->pid
                                                     : -1;
  int32_t audio_pid = first_audio != nullptr ? first_audio->pid : -1;
  if (state.audio_source >= 0 && state.audio_source < kStreamIdSource) {
    audio_pid = state.audio_source;
  } else if (audio_pid < 0) {
    // Met by its PES stream id, not its packets: the first stream whose
    // type names no coding.
    for (uint32_t i = 0; i < map.count && audio_pid < 0; ++i)
      if (FindTransportType(map.streams[i]) == nullptr) audio_pid = map.streams[i].pid;
  }
  bool video_done = false, audio_done = false;
  for (uint32_t i = 0; i < map.count; ++i) {
    const ProgramStream& e = map.streams[i];
    const TransportTypeRow* row = FindTransportType(e);
    if (row == nullptr) {
      // A stream type that names no coding (private data without a
      // descriptor): the audio the scan found in this PID's PES packets.
      if (e.pid == audio_pid && state.audio_found() && state.audio_decoded) row = &kScannedAudio;
    }
    ListEntry s = AddStream(store, row != nullptr ? row->kind : uint32_t{TAV_KIND_DATA});
    s.SetUInt32(TAV_STREAM_TRACK_ID, e.pid);
    if (e.language[0] != 0) s.SetText(TAV_STREAM_LANGUAGE, std::string_view(e.language));
    if (row == nullptr) continue;
    const char* codec_id = row->codec_id;
    std::u16string_view codec_name =
        row->codec_name != nullptr ? std::u16string_view(row->codec_name) : std::u16string_view();
    if (row->kind == TAV_KIND_VIDEO && e.pid == video_pid && state.video_found()) {
      CopyVideo(store, s);
      if (state.video_sps_found) CopyParameterSet(state.video_sps, e.type, s);
    }
    if (row->kind == TAV_KIND_AUDIO && e.pid == audio_pid && state.audio_found()) {
      if (state.audio_decoded) {
        CopyAudio(store, state, s);
        // MPEG audio: the frame header names the layer.
        if (IsMpegAudioStreamType(e.type) || row == &kScannedAudio) {
          if (const char* id = AudioCodecFromText(store)) codec_id = id;
          codec_name = StoredText(store, TAV_PROP_AUDIO_CODEC);
        }
      }
    }
    if (codec_id != nullptr) s.SetText(TAV_STREAM_CODEC_ID, std::string_view(codec_id));
    if (!codec_name.empty()) s.SetText(TAV_STREAM_CODEC_NAME, codec_name);
    if (row->subtitle_format != 0) s.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, row->subtitle_format);
    // The first video and audio streams stand for the first-stream
    // properties; where those describe another stream (or stand in for an
    // unread one) the stream's own first header is read.
    if (row->kind == TAV_KIND_VIDEO && !video_done) {
      video_done = true;
      if (!s.Has(TAV_STREAM_WIDTH) && IsMpegVideoStreamType(e.type))
        ReadOwnSequenceHeader(bytes, count, state.packet_size, e.pid, s);
    } else if (row->kind == TAV_KIND_AUDIO && !audio_done) {
      audio_done = true;
      if (!s.Has(TAV_STREAM_SAMPLE_RATE)) ReadOwnAudioHeader(bytes, count, state, e, row, s);
    }
  }
  // Streams the map lists beyond those it holds are counted.
  for (uint32_t i = map.count; i < map.declared; ++i) AddStream(store, TAV_KIND_DATA);
}

void CollectProgramStreamIds(const uint8_t* b, uint32_t n, ProgramStreamIds* out) {
  out->count = 0;
  if (b == nullptr) return;
  uint32_t pos = 0;
  while (n >= 6 && pos <= n - 6) {
    if (b[pos] != 0 || b[pos + 1] != 0 || b[pos + 2] != 1) {
      ++pos;
      continue;
    }
    const uint8_t id = b[pos + 3];
    if (id == 0xBA) {  // pack header: MPEG-2 with its stuffing, or MPEG-1
      if ((b[pos + 4] & 0xC0) == 0x40) {
        if (n - pos < 14) return;
        pos += 14 + (b[pos + 13] & 7);
      } else {
        pos += 12;
      }
      continue;
    }
    if (id < 0xBB) {  // no packet with a length (end code, elementary start codes)
      pos += 4;
      continue;
    }
    const uint32_t length = (uint32_t{b[pos + 4]} << 8) | b[pos + 5];
    if ((id >= 0xC0 && id <= 0xEF)) {
      NoteStream(out, id, 0);
    } else if (id == kPrivateStream1Id) {
      const uint32_t data = PesData(b + pos, std::min(n - pos, 6 + length));
      if (data != 0) NoteStream(out, id, b[pos + data]);
    }
    // A packet without a length (unbounded video) is walked into; the next
    // start code is looked for in it.
    pos += length != 0 ? 6 + length : 4;
  }
}

void ListProgramStreams(Reader& reader, PropertyStore& store, const MpegStreamState& state,
                        int64_t held_end) {
  // The bytes the scan read (and at least the first block, which the reader
  // holds once any of it is read), up to the scan limit.
  const int64_t size = DataEnd(reader.GetSize());
  const int64_t end = std::min<int64_t>(
      std::min<int64_t>(std::max<int64_t>(held_end, Reader::kBlock), size), state.scan_limit);
  if (end <= 0) return;
  const uint8_t* bytes = nullptr;
  const uint32_t count = reader.View(0, static_cast<uint32_t>(end), &bytes);
  ProgramStreamIds ids;
  CollectProgramStreamIds(bytes, count, &ids);
  bool video_copied = false;
  for (uint32_t i = 0; i < ids.count; ++i) {
    const ProgramStreamId& p = ids.ids[i];
    const ProgramStreamRow* row = FindProgramStreamRow(p);
    if (row == nullptr) continue;
    ListEntry s = AddStream(store, row->kind);
    const int32_t key = kStreamIdSource | p.id | (int32_t{p.sub} << 8);
    // ffprobe's identifiers: 0x1E0 for video stream 0xE0, the sub-stream id
    // for private stream 1.
    s.SetUInt32(TAV_STREAM_TRACK_ID, p.id == kPrivateStream1Id ? p.sub : 0x100u | p.id);
    const char* codec_id = row->codec_id;
    std::u16string_view codec_name =
        row->codec_name != nullptr ? std::u16string_view(row->codec_name) : std::u16string_view();
    if (row->kind == TAV_KIND_VIDEO) {
      // The first video is the one the sequence header described.
      if (!video_copied && state.video_found()) {
        video_copied = true;
        CopyVideo(store, s);
        codec_name = StoredText(store, TAV_PROP_VIDEO_CODEC);
        codec_id = state.is_mpeg2() ? "mpeg2video" : "mpeg1video";
      }
    } else if (row->kind == TAV_KIND_AUDIO && key == state.audio_source && state.audio_found()) {
      if (state.audio_decoded) CopyAudio(store, state, s);
      if (p.id != kPrivateStream1Id) {
        if (const char* id = AudioCodecFromText(store)) codec_id = id;
        codec_name = StoredText(store, TAV_PROP_AUDIO_CODEC);
      }
    }
    if (codec_id != nullptr) s.SetText(TAV_STREAM_CODEC_ID, std::string_view(codec_id));
    if (!codec_name.empty()) s.SetText(TAV_STREAM_CODEC_NAME, codec_name);
    if (row->subtitle_format != 0) s.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, row->subtitle_format);
  }
}

}  // namespace tav
