#include "parsers/mpeg/mpeg_stream_parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/byte_search.h"
#include "io/source_name.h"
#include "model/audio_format.h"
#include "parsers/mpeg/elementary_probes.h"
#include "parsers/mpeg/mpeg_stream_list.h"
#include "parsers/mpeg/parameter_sets.h"
#include "parsers/mpeg/program_map.h"
#include "parsers/mpeg/transport_stream.h"
#include "platform/platform.h"
#include "tav/tav.h"

namespace tav {
namespace {

constexpr uint32_t kTsPayload = 184;  // packet bytes after the 4-byte header
// Payload of the video PID searched for a sequence parameter set, and of
// the audio PID for a frame header.
constexpr uint32_t kVideoPayloadLimit = 262144;
constexpr uint32_t kAudioPayloadLimit = 4096;
constexpr uint32_t kMaxDurationMs = 86400000;  // time code differences of a day or more are void
constexpr int64_t kPtsTicksPerMs = 90;
// Video PES time stamps looked at for the frame rate.
constexpr uint32_t kTimeStampLimit = 256;
constexpr double kMaxFrameRate = 1000;

bool IsVideoStreamId(uint8_t id) {
  return id >= 0xE0 && id <= 0xEF;
}
bool IsAudioStreamId(uint8_t id) {
  return id >= 0xC0 && id <= 0xDF;
}

// The four bytes as they stand in the stream, read as a big-endian number.
uint32_t AsBigEndian(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}
uint8_t ByteOf(uint32_t w, int index) {
  return static_cast<uint8_t>(w >> (8 * index));
}

// Integer value of a stored property, 0 when absent.
int64_t StoredInt(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr) return 0;
  switch (v->type) {
    case PropertyType::kInt32:
      return v->payload.i32;
    case PropertyType::kInt16:
      return v->payload.i16;
    case PropertyType::kUInt32:
      return v->payload.u32;
    case PropertyType::kInt64:
      return v->payload.i64;
    default:
      return 0;
  }
}

enum class Next { kContinue, kEnd };

// The forward scan: transport packets, start codes and the PES packets they
// begin, up to the scan limit.
class StreamScan {
 public:
  explicit StreamScan(MpegScanContext& ctx) : ctx_(ctx), r_(ctx.reader), s_(ctx.state) {}

  void Run() {
    for (;;) {
      const int64_t begin = r_.Tell();
      if (Step(r_.U32LE(), begin) == Next::kEnd) return;
      if (s_.both_found() || AtLimit()) return;
      // Crafted lengths must not lead the scan back to where it has been.
      if (r_.Tell() <= begin) return;
    }
  }

 private:
  bool AtLimit() const { return r_.Tell() >= static_cast<int64_t>(s_.scan_limit); }

  // One iteration from the four bytes w just read at w_position (near the
  // end of the data fewer than four may have been there).
  Next Step(uint32_t w, int64_t w_position) {
    while (ByteOf(w, 0) == kTsSync) {
      const int64_t packet_start = w_position;
      const uint32_t h = AsBigEndian(w);
      const uint32_t pid = (h >> 8) & 0x1FFF;
      const uint32_t adaptation = (h >> 4) & 3;
      m_ = 0;
      // PIDs 2-15 are reserved: this is no packet, look for a start code
      // from its second byte on.
      if (pid >= 2 && pid <= 15) return Resync(w, ByteOf(w, 1) == 0);
      s_.transport_mode = true;
      s_.subtype = kMpegSubtypeMpeg2;
      if (adaptation == 2) {  // adaptation field only
        const uint8_t n = r_.U8();
        r_.Skip(n);
        m_ = n + 1;
        r_.Skip(183 - int64_t{n});
      } else if (pid < 16 || pid == kNullPid) {  // program association, conditional access, null
        r_.Skip(kTsPayload);
      } else {
        if (adaptation == 3) {
          const uint8_t n = r_.U8();
          r_.Skip(n);
          m_ = n + 1;
        }
        const uint32_t w2 = r_.U32LE();
        const uint8_t id = StartCodeId(w2);
        s_.current_pid = static_cast<uint16_t>(pid);
        if (IsStartCode(w2) && IsVideoStreamId(id)) {
          if (!s_.video_found()) return Dispatch(w2);
          r_.Skip(180 - m_);
        } else if (IsStartCode(w2) && IsAudioStreamId(id)) {
          if (!s_.audio_found()) return Dispatch(w2);
          r_.Skip(180 - m_);
        } else if (WalkSection() == Next::kEnd) {
          return Next::kEnd;
        }
      }
      if (r_.Tell() <= packet_start) return Next::kEnd;
      w_position = r_.Tell();
      w = r_.U32LE();
    }
    return Resync(w, ByteOf(w, 2) == 0);
  }

  // The payload of a packet taken as a table section, read to the end of
  // the packet; a program map lists the stream types, of which AC-3 audio is
  // noted.
  Next WalkSection() {
    r_.Skip(-4);
    const int64_t rest = int64_t{kTsPayload} - m_;
    if (rest <= 0) {  // an adaptation field longer than the packet
      r_.Skip(rest);
      return Next::kContinue;
    }
    uint8_t payload[kTsPayload] = {};
    const uint32_t got = r_.Read(payload, static_cast<uint32_t>(rest));
    if (got < rest) r_.Skip(rest - got);
    const uint8_t pointer = payload[0];
    if (pointer != 0 || payload[1] != kProgramMapTableId) return Next::kContinue;
    ProgramMap map;
    if (!ParseProgramMapSection(payload + 1, static_cast<uint32_t>(rest - 1), &map))
      return Next::kContinue;
    for (uint32_t i = 0; i < map.count; ++i) {
      if (IsAc3StreamType(map.streams[i].type)) {
        s_.found |= kAudioFound;
        SetProgramMapAc3(ctx_.store);
      }
    }
    if (!s_.program_map_found) {
      s_.program_map = map;
      s_.program_map_found = true;
    }
    return s_.both_found() ? Next::kEnd : Next::kContinue;
  }

  // Moves one byte at a time past groups whose third byte is 0 (zero
  // stuffing), stopping at the first other group.
  bool SkipZeros(uint32_t* w) {
    return NextGroupWhere(w, [](const uint8_t* p, uint32_t n) -> int64_t {
      for (uint32_t i = 0; i < n; ++i)
        if (p[i + 2] != 0) return i;
      return -1;
    });
  }

  // Moves one byte at a time to the next pack, sequence, video or audio
  // start.
  bool FindStart(uint32_t* w) {
    return NextGroupWhere(w, [](const uint8_t* p, uint32_t n) {
      // Each 01 byte may end a 00 00 01 prefix.
      return FindCandidate(p, n, 2, 0x01, [](const uint8_t* g) {
        return g[0] == 0 && g[1] == 0 &&
               (g[3] == 0xBA || g[3] == 0xB3 || g[3] == 0xE0 || g[3] == 0xC0);
      });
    });
  }

  // The first group that find picks, each group one byte further on than
  // the one before (the current group ends at the reader's position); the
  // reader then stands after it.  False at the scan limit or the end of the
  // data, with the reader where a byte-by-byte walk would have stopped: after
  // the first group that reaches the limit.
  template <typename Find>
  bool NextGroupWhere(uint32_t* w, Find find) {
    const int64_t from = r_.Tell() - 3;
    const int64_t last = int64_t{s_.scan_limit} - 5;  // a group must end before the limit
    const int64_t at = FindInSpans(r_, from, last, 4, find);
    uint8_t b[4];
    if (at < 0) {
      r_.Seek(std::max(from, last + 1), kSeekSet);
      r_.ReadExact(b, 4);
      return false;
    }
    if (!r_.Seek(at, kSeekSet) || !r_.ReadExact(b, 4)) return false;
    *w = LoadU32LE(b);
    return true;
  }

  Next Resync(uint32_t w, bool skip_zeros) {
    if (skip_zeros && !SkipZeros(&w)) return Next::kEnd;
    if (!IsStartCode(w) && !FindStart(&w)) return Next::kEnd;
    return Dispatch(w);
  }

  // Handles the item that the start code w begins; the reader stands after
  // the four start-code bytes.
  Next Dispatch(uint32_t w) {
    const uint8_t id = StartCodeId(w);
    if (w == kPackStart) return PackHeader();
    if (w == kEndCode) return r_.Skip(2) ? Next::kContinue : Next::kEnd;
    if (w == kSequenceHeader && s_.found == 0) return ElementaryVideo();

    uint8_t length_bytes[2];
    if (!r_.ReadExact(length_bytes, 2)) return Next::kEnd;
    const int64_t length = LoadU16BE(length_bytes);
    const int64_t q = r_.Tell();
    if (IsVideoStreamId(id) && !s_.video_found()) {
      s_.target_start_code = w;
      if (s_.subtype == kMpegSubtypeNone) s_.subtype = kMpegSubtypeMpeg2;
      // Video that the program map names as other than MPEG video has no
      // sequence header to look for: its PES header gives the time stamp.
      const uint8_t type = s_.video_stream_type();
      const int32_t r = type != 0 && !IsMpegVideoStreamType(type)
                            ? ProbeVideoPesHeader(ctx_)
                            : ProbeVideoSequence(ctx_, static_cast<uint32_t>(length), true, false);
      if (r == kVideoDescribed) {
        s_.found |= kVideoFound;
        s_.video_source = Source(id);
      }
      return SkipRestOfPes(length, q, s_.audio_found());
    }
    if (IsAudioStreamId(id) && !s_.audio_found()) {
      if (s_.target_start_code == 0) s_.target_start_code = w;
      if (ProbeAdts(ctx_)) {
        FoundAudio(Source(id), true);
        return SkipRestOfPes(length, q, false);
      }
      // Audio that the program map names as other than MPEG audio (AAC) is
      // described from the map's PID when the scan is done.
      const uint8_t type = s_.audio_stream_type();
      if (type != 0 && !IsMpegAudioStreamType(type)) return SkipRestOfPes(length, q, false);
      if (!ProbeMpegAudio(ctx_)) return Next::kEnd;
      FoundAudio(Source(id), true);
      return SkipRestOfPes(length, q, false);
    }
    if (w == kPrivateStream1 || w == kPrivateStream2) {
      bool described = false;
      const int32_t kind = ClassifyPrivateStream(ctx_, w);
      // The sub-stream id is the byte the classification read last.
      const uint8_t* sub = nullptr;
      const int32_t key = kind != kPrivateUnknown && r_.ViewHeld(r_.Tell() - 1, 1, &sub) == 1
                              ? kStreamIdSource | id | (int32_t{*sub} << 8)
                              : kStreamIdSource | id;
      switch (kind) {
        case kPrivateAc3:
          described = ProbeAc3(ctx_);
          break;
        case kPrivateDts:
          described = ProbeDts(ctx_);
          break;
        case kPrivateLpcm:
          described = ProbeLpcm(ctx_);
          break;
        default:
          break;
      }
      if (described) {
        // DTS is named without a look at its frames.
        FoundAudio(key, kind != kPrivateDts, kind == kPrivateAc3);
      }
      r_.Skip(length - (r_.Tell() - q));
      return Next::kContinue;
    }
    r_.Skip(length);
    return Next::kContinue;
  }

  // What the stream list knows a stream by: its PID in a transport stream,
  // else its stream id.
  int32_t Source(uint8_t id) const {
    return s_.transport_mode ? s_.current_pid : kStreamIdSource | id;
  }

  // decoded: the record was read from the stream's own header; with_mask:
  // the probe (AC-3) set the speaker mask.
  void FoundAudio(int32_t source, bool decoded, bool with_mask = false) {
    s_.found |= kAudioFound;
    s_.audio_source = source;
    s_.audio_decoded = decoded;
    if (!with_mask) s_.audio_channel_mask = s_.audio_channels = 0;
  }

  // After a probe: to the end of the PES, or in a transport stream to the end
  // of the packet whose payload began with the start code.
  Next SkipRestOfPes(int64_t length, int64_t q, bool end_in_transport) {
    const int64_t consumed = r_.Tell() - q;
    if (!s_.transport_mode) {
      r_.Skip(length - consumed);
      return Next::kContinue;
    }
    if (AtLimit() || end_in_transport) return Next::kEnd;
    r_.Skip(178 - m_ - consumed);
    return Next::kContinue;
  }

  // Pack header: MPEG-2 packs have 01 in the top bits of the byte after the
  // start code and end with stuffing bytes; MPEG-1 packs are 12 bytes.
  Next PackHeader() {
    const uint8_t b = r_.U8();
    if ((b & 0xC0) == 0x40) {
      s_.subtype = kMpegSubtypeMpeg2;
      if (!r_.Skip(8)) return Next::kEnd;
      const uint8_t stuffing = r_.U8() & 7;
      if (!r_.Skip(stuffing)) return Next::kEnd;
    } else {
      s_.subtype = kMpegSubtypeMpeg1;
      if (!r_.Skip(7)) return Next::kEnd;
    }
    return Next::kContinue;
  }

  // The data begins with a sequence header: elementary video.  The scan ends
  // after it.
  Next ElementaryVideo() {
    uint8_t length_bytes[2];
    if (!r_.ReadExact(length_bytes, 2)) return Next::kEnd;
    const int64_t length = LoadU16BE(length_bytes);
    s_.elementary_video = true;
    s_.subtype = kMpegSubtypeMpeg1;
    if (!r_.Skip(-6)) return Next::kEnd;
    const int64_t q = r_.Tell();
    if (ProbeVideoSequence(ctx_, static_cast<uint32_t>(length), false, true) == kVideoNotFound)
      return Next::kEnd;
    if (r_.Tell() - q < length) s_.found |= kVideoFound;
    r_.Skip(length - (r_.Tell() - q));
    return Next::kEnd;
  }

  MpegScanContext& ctx_;
  Reader& r_;
  MpegStreamState& s_;
  int64_t m_ = 0;  // adaptation field bytes of the packet being walked
};

// Video size from the sequence parameter set and audio not found by the scan,
// from the PIDs that the program map lists, in the packets of the head.
void DescribeProgramStreams(Reader& reader, const TransportHead& head, MpegStreamState& state,
                            PropertyStore& store) {
  if (!state.program_map_found) return;
  const uint8_t* bytes = nullptr;
  const uint32_t count = ViewTransportHead(reader, head, &bytes);
  const ProgramStream* video = state.program_map.First(StreamKind::kVideo);
  if (video != nullptr && StoredInt(store, TAV_PROP_WIDTH) == 0 &&
      (video->type == kStreamTypeH264 || video->type == kStreamTypeHevc)) {
    const VideoCoding coding =
        video->type == kStreamTypeH264 ? VideoCoding::kH264 : VideoCoding::kHevc;
    PictureSize size;
    // The parameter set is looked for while the payload is gathered: the
    // gathering stops at the first one.
    SequenceParameterSetSearch search(coding);
    if (SearchPayload(bytes, count, state.packet_size, video->pid, kVideoPayloadLimit,
                      [&](const std::vector<uint8_t>& payload, bool complete) {
                        return search.Continue(
                            payload.data(), static_cast<uint32_t>(payload.size()), complete, &size);
                      })) {
      store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(size.width));
      store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(size.height));
      state.video_sps = size;
      state.video_sps_found = true;
      state.video_source = video->pid;
    }
    // The frame rate from the parameter set's timing, else from the steps
    // between the video PID's time stamps.
    double rate = size.frame_rate;
    if (rate == 0)
      rate = FrameRateFromTimeStamps(
          GatherTimeStamps(bytes, count, state.packet_size, video->pid, kTimeStampLimit));
    if (rate > 0 && rate <= kMaxFrameRate) store.SetDouble(TAV_PROP_FRAME_RATE, rate);
  }
  const ProgramStream* audio = state.program_map.First(StreamKind::kAudio);
  if (audio == nullptr) return;
  if (IsAc3StreamType(audio->type)) {
    // Named by the program map (during the scan, or now): the first sync
    // frame of its PID tells rate, channels and bit rate.
    const std::vector<uint8_t> payload =
        GatherPayload(bytes, count, state.packet_size, audio->pid, kAudioPayloadLimit);
    if (DescribeAc3Payload(store, payload.data(), static_cast<uint32_t>(payload.size()),
                           &state.audio_channel_mask, &state.audio_channels)) {
      state.audio_source = audio->pid;
      state.audio_decoded = true;
    } else if (!state.audio_found()) {
      SetProgramMapAc3(store);
      state.audio_source = audio->pid;
      state.audio_decoded = false;
    }
    state.found |= kAudioFound;
    return;
  }
  if (state.audio_found()) return;
  bool described = false;
  {
    const std::vector<uint8_t> payload =
        GatherPayload(bytes, count, state.packet_size, audio->pid, kAudioPayloadLimit);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    if (IsMpegAudioStreamType(audio->type)) {
      described = DescribeMpegAudioPayload(store, payload.data(), n);
    } else if (audio->type == kStreamTypeAdtsAac) {
      described = DescribeAdtsPayload(store, payload.data(), n);
    } else if (audio->type == kStreamTypeLatmAac) {
      store.SetString(TAV_PROP_AUDIO_CODEC, u"AAC");
      described = true;
    }
  }
  if (described) {
    state.found |= kAudioFound;
    state.audio_source = audio->pid;
    state.audio_decoded = audio->type != kStreamTypeLatmAac;
    state.audio_channel_mask = state.audio_channels = 0;
  }
}

}  // namespace

Verdict MpegStreamSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 5) return Verdict::kCannotTell;
  const uint32_t code = LoadU32BE(head);
  const bool starts =
      code == 0x000001BA || code == 0x000001B3 || head[0] == 0x47 || head[4] == 0x47;
  return starts ? Verdict::kAccepts : Verdict::kCannotTell;
}

MpegStreamParser::MpegStreamParser(Reader* reader) : MediaParser(reader) {
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
  analyser_.LoadAnalyser();
}

int32_t MpegStreamParser::Parse() {
  if (source_ == nullptr) return kFail;
  // A source of unknown size is scanned up to the limit or the end of its
  // data, whichever comes first.
  state_.scan_limit =
      static_cast<uint32_t>(std::min<int64_t>(DataEnd(source_->GetSize()), kMpegScanLimit));
  // The scans read the open's reader, which holds the head and the tail:
  // small reads and the spans the searches compare cost no copy of a window.
  source_->Seek(0, kSeekSet);
  Reader& r = *source_;
  MpegScanContext ctx{r, store_, state_};

  if (analyser_.complete()) return analyser_.ProbeWithAnalyser(source_, ctx) ? kOk : kFail;
  if (CheckSourcePacketSignature(r, store_) || CheckFirstPacketGuid(r, store_)) return kOk;
  // Packets at a regular stride: the program map tells the scan which
  // streams the PES packets carry, whatever the packet size.
  TransportHead head;
  if (DetectPacketSize(r, state_)) {
    const uint8_t* bytes = nullptr;
    if (LoadTransportHead(r, &head, &bytes)) {
      state_.program_map_found =
          ReadProgramMap(bytes, head.count, state_.packet_size, &state_.program_map);
    }
  }
  if (state_.scan_limit > 0) StreamScan(ctx).Run();
  state_.scan_end = r.Tell();
  return Finish(ctx, head);
}

int32_t MpegStreamParser::Finish(MpegScanContext& ctx, const TransportHead& head) {
  if (state_.subtype != kMpegSubtypeNone) {
    const bool transport = state_.packet_size > 0;  // a stride was found
    if (transport) {
      state_.found |= kVideoFound;
      state_.subtype = kMpegSubtypeMpeg2;
      const uint8_t* bytes = nullptr;
      const uint32_t count = ViewTransportHead(*source_, head, &bytes);
      if (HasBroadcastSignature(bytes, count, state_.packet_size))
        state_.subtype = kMpegSubtypeBroadcast;
    }

    bool have_duration = false;
    if (ScanEndTimeStamps(ctx, state_.target_start_code)) {
      uint32_t by_time_code = state_.last_time_code - state_.first_time_code;
      if (by_time_code >= kMaxDurationMs) by_time_code = 0;
      const int64_t by_time_stamp =
          (state_.last_time_stamp - state_.first_time_stamp) / kPtsTicksPerMs;
      const int64_t duration =
          state_.is_mpeg2() && by_time_stamp > by_time_code ? by_time_stamp : int64_t{by_time_code};
      if (duration > 0 && duration <= INT64_C(0xFFFFFFFF)) {
        store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration));
        have_duration = true;
      }
    }
    if (!have_duration) {
      // Without usable times: the file size at the video bit rate.
      const uint64_t bit_rate = static_cast<uint64_t>(StoredInt(store_, TAV_PROP_VIDEO_BIT_RATE));
      // In 64 bits; a duration beyond the property's range is not set.
      const uint64_t size = source_->GetSize();
      if (bit_rate != 0 && size != 0 && size <= UINT64_MAX / 8000 &&
          size * 8000 / bit_rate <= UINT32_MAX) {
        store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(size * 8000 / bit_rate));
      }
    }

    if (transport) DescribeProgramStreams(*source_, head, state_, store_);

    store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MPEG_STREAM);
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, static_cast<uint32_t>(state_.subtype));
    if (state_.video_found()) {
      // Named by the program map's stream type where it names one.
      const char16_t* name = VideoStreamTypeName(state_.video_stream_type());
      if (name == nullptr) name = state_.is_mpeg2() ? u"MPEG-2" : u"MPEG-1";
      store_.SetString(TAV_PROP_VIDEO_CODEC, name);
      store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
    }
    if (state_.audio_found()) store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
    if (transport) {
      // Transport streams whose video was not described still get a size and
      // a frame count.
      if (StoredInt(store_, TAV_PROP_WIDTH) == 0) store_.SetInt16(TAV_PROP_WIDTH, 1);
      if (StoredInt(store_, TAV_PROP_HEIGHT) == 0) store_.SetInt16(TAV_PROP_HEIGHT, 1);
      if (StoredInt(store_, TAV_PROP_FRAME_COUNT) == 0)
        store_.SetUInt32(TAV_PROP_FRAME_COUNT, 1000);
    }
    if (state_.program_map_found) {
      const uint8_t* bytes = nullptr;
      const uint32_t count = transport ? ViewTransportHead(*source_, head, &bytes) : 0;
      ListTransportStreams(store_, state_, bytes, count);
    }
    else if (!state_.transport_mode && !state_.elementary_video)
      // An elementary video stream has no packets to list: its one stream
      // is the one the sequence header described.
      ListProgramStreams(*source_, store_, state_, state_.scan_end);
    if (state_.found != 0) return kOk;
  }

  // Nothing recognised: accepted only when the name says EVO.
  char16_t extension[kExtensionUnits];
  if (GetExtension(source_->GetName(), extension) &&
      platform::CompareNoCase(extension, u"EVO") == 0)
    return kOk;
  return kFail;
}

}  // namespace tav
