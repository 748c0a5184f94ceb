#include "detect/stream_summary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/channel_layout.h"
#include "codecs/codec_ids.h"
#include "codecs/picture_header.h"
#include "model/stream_list.h"
#include "tav/tav.h"

namespace tav {
namespace {

bool Flag(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  return v != nullptr && v->type == PropertyType::kInt32 && v->payload.i32 == 1;
}

// A number of any integer width as the parsers store sizes and durations.
bool Number(const PropertyStore& store, int32_t id, int64_t* out) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr) return false;
  switch (v->type) {
    case PropertyType::kInt16:
      *out = static_cast<uint16_t>(v->payload.i16);
      return true;
    case PropertyType::kInt32:
      *out = v->payload.i32;
      return true;
    case PropertyType::kUInt32:
      *out = v->payload.u32;
      return true;
    case PropertyType::kInt64:
      *out = v->payload.i64;
      return true;
    default:
      return false;
  }
}

const char16_t* Text(const PropertyStore& store, int32_t id, size_t* units) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString || v->size <= 0) return nullptr;
  *units = static_cast<size_t>(v->size);
  return static_cast<const char16_t*>(v->payload.block);
}

uint32_t FormatCode(const PropertyStore& store) {
  const PropertyValue* v = store.FindProperty(TAV_PROP_FORMAT_CODE);
  return v != nullptr && v->type == PropertyType::kUInt32 ? v->payload.u32 : 0;
}

bool AudioRecord(const PropertyStore& store, TAV_AudioFormatRecord* record) {
  const PropertyValue* v = store.FindProperty(TAV_PROP_AUDIO_FORMAT);
  if (v == nullptr || v->type != PropertyType::kBlob ||
      v->size < static_cast<int32_t>(sizeof(TAV_AudioFormatRecord) - 2))
    return false;
  std::memset(record, 0, sizeof *record);
  std::memcpy(record, v->payload.block,
              std::min<size_t>(sizeof *record, static_cast<size_t>(v->size)));
  return true;
}

void CopyNumber(const PropertyStore& store, int32_t id, ListEntry& stream, int32_t field,
                bool as_int64) {
  int64_t n = 0;
  if (stream.Has(field) || !Number(store, id, &n) || n <= 0) return;
  if (as_int64)
    stream.SetInt64(field, n);
  else
    stream.SetUInt32(field, static_cast<uint32_t>(n));
}

void CopyCodec(const PropertyStore& store, int32_t id, ListEntry& stream) {
  size_t n = 0;
  const char16_t* text = Text(store, id, &n);
  if (text != nullptr && !stream.Has(TAV_STREAM_CODEC_NAME))
    stream.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(text, n));
}

// Fills what the first video stream lacks from the first-stream properties.
void CompleteVideo(const PropertyStore& store, ListEntry& s) {
  CopyCodec(store, TAV_PROP_VIDEO_CODEC, s);
  CopyNumber(store, TAV_PROP_WIDTH, s, TAV_STREAM_WIDTH, false);
  CopyNumber(store, TAV_PROP_HEIGHT, s, TAV_STREAM_HEIGHT, false);
  CopyNumber(store, TAV_PROP_VIDEO_DURATION, s, TAV_STREAM_DURATION, true);
  CopyNumber(store, TAV_PROP_VIDEO_BIT_RATE, s, TAV_STREAM_BIT_RATE, false);
  const PropertyValue* rate = store.FindProperty(TAV_PROP_FRAME_RATE);
  if (rate != nullptr && rate->type == PropertyType::kDouble && rate->payload.f64 > 0 &&
      !s.Has(TAV_STREAM_FRAME_RATE))
    s.SetDouble(TAV_STREAM_FRAME_RATE, rate->payload.f64);
  const PropertyValue* aspect = store.FindProperty(TAV_PROP_ASPECT_RATIO);
  if (aspect != nullptr && aspect->type == PropertyType::kDouble && aspect->payload.f64 > 0 &&
      !s.Has(TAV_STREAM_DISPLAY_ASPECT))
    s.SetDouble(TAV_STREAM_DISPLAY_ASPECT, aspect->payload.f64);
}

// Fills what the first audio stream lacks from the first-stream properties
// and the audio format record; a file without video gives its duration to
// the audio when the audio has none of its own.
void CompleteAudio(const PropertyStore& store, ListEntry& s, const TAV_AudioFormatRecord* record) {
  CopyCodec(store, TAV_PROP_AUDIO_CODEC, s);
  CopyNumber(store, TAV_PROP_AUDIO_DURATION, s, TAV_STREAM_DURATION, true);
  if (!Flag(store, TAV_PROP_HAS_VIDEO))
    CopyNumber(store, TAV_PROP_DURATION, s, TAV_STREAM_DURATION, true);
  CopyNumber(store, TAV_PROP_AUDIO_BIT_RATE, s, TAV_STREAM_BIT_RATE, false);
  if (record == nullptr) return;
  if (record->samples_per_sec > 0 && !s.Has(TAV_STREAM_SAMPLE_RATE))
    s.SetUInt32(TAV_STREAM_SAMPLE_RATE, record->samples_per_sec);
  if (record->channels > 0 && !s.Has(TAV_STREAM_CHANNELS))
    s.SetUInt32(TAV_STREAM_CHANNELS, record->channels);
}

// Whether a codec keeps every sample's bits, so that the record's bits per
// sample are the stream's (for lossy codecs they are only what a decoder
// would put out, and ffprobe gives none).
bool KeepsSampleBits(const PropertyValue* codec_id) {
  if (codec_id == nullptr || codec_id->type != PropertyType::kWideString) return false;
  const std::u16string_view id(static_cast<const char16_t*>(codec_id->payload.block),
                               static_cast<size_t>(codec_id->size));
  static constexpr std::u16string_view kLossless[] = {u"flac", u"alac",   u"wavpack",
                                                      u"tta",  u"truehd", u"mlp"};
  if (id.substr(0, 4) == u"pcm_") return true;
  for (std::u16string_view l : kLossless)
    if (id == l) return true;
  return false;
}

void CompleteSampleBits(ListEntry& s, const TAV_AudioFormatRecord* record) {
  if (record == nullptr || record->bits_per_sample == 0 || s.Has(TAV_STREAM_BITS_PER_SAMPLE) ||
      !KeepsSampleBits(s.Find(TAV_STREAM_CODEC_ID)))
    return;
  s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, record->bits_per_sample);
}

// The first listed stream of each kind: one pass over the list.
struct FirstStreams {
  int32_t listed = 0;
  int32_t video = -1, audio = -1, subtitle = -1;
};

FirstStreams FindFirstStreams(const PropertyStore& store) {
  FirstStreams f;
  for (; f.listed < TAV_MAX_STREAMS; ++f.listed) {
    const PropertyValue* kind = store.FindProperty(TAV_STREAM_PROP(f.listed, TAV_STREAM_KIND));
    if (kind == nullptr) break;
    int32_t* first = kind->payload.u32 == TAV_KIND_VIDEO      ? &f.video
                     : kind->payload.u32 == TAV_KIND_AUDIO    ? &f.audio
                     : kind->payload.u32 == TAV_KIND_SUBTITLE ? &f.subtitle
                                                              : nullptr;
    if (first != nullptr && *first < 0) *first = f.listed;
  }
  return f;
}

ListEntry Entry(PropertyStore& store, int32_t index) {
  return index >= 0 ? ListEntry(&store, TAV_STREAM_PROP(index, 0), index) : ListEntry();
}

// The subtitle codec of a subtitle file described alone.
const char* SubtitleCodec(uint32_t format_code) {
  switch (format_code) {
    case TAV_FORMAT_SUBRIP:
      return "subrip";
    case TAV_FORMAT_WEBVTT:
      return "webvtt";
    case TAV_FORMAT_SSA:
      return "ass";
    default:
      return nullptr;
  }
}

// Containers of one audio codec, whose parsers write no codec name.
struct ImpliedCodecRow {
  uint32_t format_code;
  const char* id;
  const char16_t* name;
};
constexpr ImpliedCodecRow kImpliedCodecRows[] = {
    {TAV_FORMAT_FLAC, "flac", u"FLAC"},
    {TAV_FORMAT_WAVPACK, "wavpack", u"WavPack"},
    {TAV_FORMAT_TTA, "tta", u"True Audio"},
};

const ImpliedCodecRow* ImpliedCodec(uint32_t format_code) {
  for (const ImpliedCodecRow& row : kImpliedCodecRows)
    if (row.format_code == format_code) return &row;
  return nullptr;
}

// The codec identifier of a listed stream from its codec name.
// record: the audio format record when stream is the first audio stream,
// else null.
void IdentifyCodec(ListEntry& stream, uint32_t format_code, const TAV_AudioFormatRecord* record) {
  if (stream.Has(TAV_STREAM_CODEC_ID)) return;
  const PropertyValue* kind = stream.Find(TAV_STREAM_KIND);
  const PropertyValue* name = stream.Find(TAV_STREAM_CODEC_NAME);
  if (name == nullptr && kind != nullptr && kind->payload.u32 == TAV_KIND_AUDIO) {
    if (const ImpliedCodecRow* row = ImpliedCodec(format_code)) {
      stream.SetText(TAV_STREAM_CODEC_ID, std::string_view(row->id));
      stream.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(row->name));
      return;
    }
  }
  const PropertyValue* mime = stream.Find(TAV_STREAM_MIME_TYPE);
  if (name == nullptr && mime != nullptr && mime->type == PropertyType::kWideString) {
    // A picture known only by its MIME type.
    std::string ascii;
    const auto* units = static_cast<const char16_t*>(mime->payload.block);
    for (int32_t i = 0; i < mime->size && i < 64; ++i)
      ascii.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
    if (const char* id = PictureCodecId(nullptr, 0, ascii))
      stream.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
    return;
  }
  if (name == nullptr || name->type != PropertyType::kWideString || name->size <= 0) return;
  uint32_t tag = 0;
  uint32_t bits = 0;
  if (kind != nullptr && kind->payload.u32 == TAV_KIND_AUDIO) {
    // The first audio stream's record gives the tag that refines PCM.
    if (record != nullptr) tag = record->format_tag;
    const PropertyValue* bps = stream.Find(TAV_STREAM_BITS_PER_SAMPLE);
    bits = bps != nullptr ? bps->payload.u32 : record != nullptr ? record->bits_per_sample : 0;
  }
  const char* id =
      CodecId(static_cast<const char16_t*>(name->payload.block), static_cast<size_t>(name->size),
              static_cast<int32_t>(format_code), tag, bits);
  if (id != nullptr) stream.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
}

}  // namespace

void CompleteStreamList(PropertyStore& store, uint64_t file_size) {
  if (file_size > 0 && file_size <= static_cast<uint64_t>(INT64_MAX) &&
      !store.Has(TAV_PROP_FILE_SIZE))
    store.SetInt64(TAV_PROP_FILE_SIZE, static_cast<int64_t>(file_size));
  const uint32_t format_code = FormatCode(store);
  FirstStreams first = FindFirstStreams(store);
  // A parser that listed only what its tags hold (cover pictures) gets its
  // video and audio streams from the summary too, in front of them.
  if (first.video < 0 && first.audio < 0 && first.subtitle < 0) {
    int32_t next = 0;
    if (Flag(store, TAV_PROP_HAS_VIDEO)) InsertStream(store, next++, TAV_KIND_VIDEO);
    if (Flag(store, TAV_PROP_HAS_AUDIO)) InsertStream(store, next++, TAV_KIND_AUDIO);
    if (!store.Has(TAV_PROP_STREAM_COUNT)) {
      if (const char* codec = SubtitleCodec(format_code)) {
        ListEntry s = AddStream(store, TAV_KIND_SUBTITLE);
        s.SetText(TAV_STREAM_CODEC_ID, std::string_view(codec));
        s.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, TAV_SUBTITLE_TEXT);
        size_t n = 0;
        if (const char16_t* language = Text(store, TAV_PROP_LANGUAGE, &n))
          s.SetText(TAV_STREAM_LANGUAGE, std::u16string_view(language, n));
      }
    }
    if (next > 0 || store.Has(TAV_PROP_STREAM_COUNT)) first = FindFirstStreams(store);
  }
  TAV_AudioFormatRecord record_value;
  const TAV_AudioFormatRecord* record =
      first.audio >= 0 && AudioRecord(store, &record_value) ? &record_value : nullptr;
  // The first video and audio streams are the ones properties 3 to 18
  // describe: what their parser left unsaid comes from there.
  ListEntry video = Entry(store, first.video);
  if (video.listed()) CompleteVideo(store, video);
  ListEntry audio = Entry(store, first.audio);
  if (audio.listed()) CompleteAudio(store, audio, record);
  for (int32_t i = 0; i < first.listed; ++i) {
    ListEntry stream = Entry(store, i);
    IdentifyCodec(stream, format_code, i == first.audio ? record : nullptr);
    // One or two channels with no layout named: mono and stereo, as
    // ffprobe shows them whatever the codec.
    const PropertyValue* kind = stream.Find(TAV_STREAM_KIND);
    if (kind->payload.u32 != TAV_KIND_AUDIO) continue;
    if (i == first.audio) CompleteSampleBits(stream, record);
    // (A value found in the store is copied before anything is stored: a
    // store that grows moves its values.)
    const PropertyValue* found = stream.Find(TAV_STREAM_CHANNELS);
    const uint32_t channels = found != nullptr ? found->payload.u32 : 0;
    if (channels == 0 || channels > 2 || stream.Has(TAV_STREAM_CHANNEL_MASK) ||
        stream.Has(TAV_STREAM_CHANNEL_LAYOUT))
      continue;
    const bool mono = channels == 1;
    stream.SetUInt32(TAV_STREAM_CHANNEL_MASK,
                     mono ? kSpeakerFrontCenter : kSpeakerFrontLeft | kSpeakerFrontRight);
    stream.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(mono ? "mono" : "stereo"));
  }
}

}  // namespace tav
