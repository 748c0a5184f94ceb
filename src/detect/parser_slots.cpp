#include "detect/parser_slots.h"

#include "detect/non_media_filter.h"
#include "external/media_info_parser.h"
#include "parsers/audio/aiff_au_parser.h"
#include "parsers/audio/caf_parser.h"
#include "parsers/audio/elementary_audio_parser.h"
#include "parsers/audio/flac_parser.h"
#include "parsers/audio/mp3_parser.h"
#include "parsers/audio/musepack_parser.h"
#include "parsers/audio/tta_parser.h"
#include "parsers/audio/wave64_parser.h"
#include "parsers/audio/wavpack_parser.h"
#include "parsers/dv/dv_parser.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/quicktime_parser.h"
#include "parsers/iso/realmedia_parser.h"
#include "parsers/mpeg/elementary_video_parser.h"
#include "parsers/mpeg/mpeg_stream_parser.h"
#include "parsers/mxf/mxf_parser.h"
#include "parsers/riff_asf/asf_parser.h"
#include "parsers/riff_asf/avi_parser.h"
#include "parsers/riff_asf/flv_parser.h"
#include "parsers/riff_asf/matroska_parser.h"
#include "parsers/riff_asf/ogg_parser.h"
#include "parsers/text/playlist_parser.h"
#include "parsers/text/subtitle_parser.h"

namespace tav {
namespace {

// The constructors' shapes: the reader alone, or the reader and the code.
template <typename P>
std::unique_ptr<MediaParser> Make(const SlotArgs& a) {
  return std::make_unique<P>(a.reader);
}
template <typename P>
std::unique_ptr<MediaParser> MakeWithCode(const SlotArgs& a) {
  return std::make_unique<P>(a.reader, a.format_code);
}
std::unique_ptr<MediaParser> MakeFilter(const SlotArgs& a) {
  return std::make_unique<NonMediaFilter>(a.reader, 0, a.subtype_code);
}
std::unique_ptr<MediaParser> MakeMp4(const SlotArgs& a) {
  return std::make_unique<Mp4Parser>(a.reader, a.format_code, a.subtype_code);
}

// Short names for the columns of the table below.
constexpr ContentPass kInPlace = ContentPass::kUnlessRuledOut;
constexpr ContentPass kOnSignature = ContentPass::kOnSignature;
constexpr bool kOnce = true;
constexpr bool kEachPass = false;
constexpr bool kRefuses = true;  // acceptance ends the open with null
constexpr bool kDescribes = false;
constexpr MediaInfoFirst kOwnOnly = MediaInfoFirst::kNever;
constexpr MediaInfoFirst kMediaInfo = MediaInfoFirst::kAlways;
constexpr MediaInfoFirst kMediaInfoUnder = MediaInfoFirst::kUnderCode;

}  // namespace

// In the order of the content pass.  Each row: slot, name, make, signature;
// content pass, tried once or in each pass, what its acceptance means,
// MediaInfo first (and under which code); the codes that name it, fuzz family.
// clang-format off
constexpr SlotRow kSlotRows[kSlotCount] = {
    {ParserSlot::kFilter, "non-media filter", MakeFilter, nullptr,
     kInPlace, kEachPass, kRefuses, kOwnOnly, 0,
     {}, nullptr},
    // Text: subtitles on their first characters, playlists unless those rule
    // them out (a DASH manifest's XML declaration cannot tell); first, so
    // that no analyser standing in for a later row reads a manifest and what
    // it names.
    {ParserSlot::kSubtitle, "subtitles", Make<SubtitleParser>, SubtitleSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_SUBRIP, TAV_FORMAT_WEBVTT, TAV_FORMAT_SSA}, "subtitle"},
    {ParserSlot::kPlaylist, "playlists", Make<PlaylistParser>, PlaylistSignature,
     kInPlace, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_HLS, TAV_FORMAT_DASH}, "playlist"},
        {ParserSlot::kAsf, "ASF", MakeWithCode<AsfParser>, AsfSignature,
     kInPlace, kEachPass, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_WMA, TAV_FORMAT_ASF, TAV_FORMAT_DVR_MS}, "asf"},
    {ParserSlot::kAvi, "AVI/WAV", Make<AviParser>, RiffSignature,
     kInPlace, kEachPass, kDescribes, kMediaInfoUnder, TAV_FORMAT_AVI,
     {TAV_FORMAT_WAV, TAV_FORMAT_AVI}, "riff"},
    {ParserSlot::kRealMedia, "RealMedia", Make<RealMediaParser>, RealMediaSignature,
     kInPlace, kEachPass, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_REALAUDIO, TAV_FORMAT_REALMEDIA}, "realmedia"},
    {ParserSlot::kMp4, "MP4", MakeMp4, Mp4Signature,
     kInPlace, kEachPass, kDescribes, kMediaInfo, 0,
     {TAV_FORMAT_MP4}, "iso"},
    {ParserSlot::kQuickTime, "QuickTime", Make<QuickTimeParser>, QuickTimeSignature,
     kInPlace, kEachPass, kDescribes, kMediaInfo, 0,
     {TAV_FORMAT_QUICKTIME}, "iso"},
    {ParserSlot::kAiffAu, "AIFF/AU", Make<AiffAuParser>, AiffAuSignature,
     kInPlace, kEachPass, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_AIFF_AU}, "aiff_au"},
    {ParserSlot::kOgg, "Ogg", MakeWithCode<OggParser>, OggSignature,
     kInPlace, kEachPass, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_OGG, TAV_FORMAT_OGM}, "ogg"},
    {ParserSlot::kFlac, "FLAC", Make<FlacParser>, FlacSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_FLAC}, "flac"},
    {ParserSlot::kFlv, "FLV", Make<FlvParser>, FlvSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_FLV}, "flv"},
    {ParserSlot::kCaf, "CAF", Make<CafParser>, CafSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_CAF}, "caf"},
    {ParserSlot::kWavPack, "WavPack", Make<WavPackParser>, WavPackSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_WAVPACK}, "wavpack"},
    {ParserSlot::kTta, "TTA", Make<TtaParser>, TtaSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_TTA}, "tta"},
    {ParserSlot::kMusepack, "Musepack", Make<MusepackParser>, MusepackSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_MUSEPACK}, "musepack"},
    {ParserSlot::kWave64, "Wave64", Make<Wave64Parser>, Wave64Signature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_WAVE64}, "wave64"},
    {ParserSlot::kDv, "DV", Make<DvParser>, DvSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_DV}, "dv"},
    // Before the scanners, so that an MXF file's MPEG-2 essence is not taken
    // for a program stream.
    {ParserSlot::kMxf, "MXF", Make<MxfParser>, MxfSignature,
     kOnSignature, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_MXF}, "mxf"},
    // Before the scanners, so that MPEG audio does not claim these streams.
    {ParserSlot::kElementaryAudio, "elementary audio", Make<ElementaryAudioParser>, ElementaryAudioSignature,
     kInPlace, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_RAW_AUDIO, TAV_FORMAT_DTS}, "elementary"},
    // MediaInfo, where it is installed, keeps describing .264 files.
    {ParserSlot::kElementaryVideo, "elementary video", MakeWithCode<ElementaryVideoParser>, ElementaryVideoSignature,
     kOnSignature, kOnce, kDescribes, kMediaInfoUnder, TAV_FORMAT_H264,
     {TAV_FORMAT_H264, TAV_FORMAT_HEVC, TAV_FORMAT_IVF, TAV_FORMAT_OBU, TAV_FORMAT_Y4M}, "video"},
    {ParserSlot::kMpegStream, "MPEG stream", Make<MpegStreamParser>, MpegStreamSignature,
     kInPlace, kOnce, kDescribes, kMediaInfo, 0,
     {TAV_FORMAT_MPEG_STREAM}, "mpeg"},
    {ParserSlot::kMatroska, "Matroska", Make<MatroskaParser>, MatroskaSignature,
     kInPlace, kEachPass, kDescribes, kMediaInfo, 0,
     {TAV_FORMAT_MATROSKA}, "matroska"},
    {ParserSlot::kMp3, "MP3", MakeWithCode<Mp3Parser>, Mp3Signature,
     kInPlace, kOnce, kDescribes, kOwnOnly, 0,
     {TAV_FORMAT_MPEG_AUDIO}, "mp3"},
};
// clang-format on

namespace {

constexpr bool RowsFollowTheirSlots() {
  for (size_t i = 0; i < kSlotCount; ++i)
    if (static_cast<size_t>(kSlotRows[i].slot) != i) return false;
  return true;
}
static_assert(RowsFollowTheirSlots(), "row i of kSlotRows is slot i");

// Format codes that name no row.
struct CodeWithoutRow {
  int32_t code;
  FirstPass first;
};

// Codes of no row: no parser at all.
constexpr CodeWithoutRow kCodesWithoutRow[] = {
    {TAV_FORMAT_VC1, FirstPass::kNullAtOnce},          {TAV_FORMAT_TM, FirstPass::kNullAtOnce},
    {TAV_FORMAT_PRESENTATION, FirstPass::kNullAtOnce}, {TAV_FORMAT_WTV, FirstPass::kNullAtOnce},
    {TAV_FORMAT_SWF, FirstPass::kNullAtOnce},
};

}  // namespace

Entry EntryFor(int32_t code) {
  if (code == TAV_FORMAT_UNKNOWN) return {FirstPass::kContentPass, ParserSlot::kFilter};
  for (const SlotRow& row : kSlotRows)
    for (int32_t c : row.codes)
      if (c == code) return {FirstPass::kRow, row.slot};
  for (const CodeWithoutRow& c : kCodesWithoutRow)
    if (c.code == code) return {c.first, ParserSlot::kFilter};
  return {FirstPass::kContentPass, ParserSlot::kFilter};
}

std::unique_ptr<MediaParser> MakeOwnParser(ParserSlot slot, const SlotArgs& args) {
  if (args.verdict == Verdict::kRulesOut) return nullptr;
  return RowOf(slot).make(args);
}

std::unique_ptr<MediaParser> MakeMediaInfoParser(Reader* reader) {
  if (!MediaInfoParser::MayDescribe(reader)) return nullptr;
  auto parser = std::make_unique<MediaInfoParser>(reader);
  if (!parser->available()) return nullptr;
  return parser;
}

bool DescribeWithMediaInfo(Reader* reader, TAV_InfoRecord* record) {
  MediaInfoParser parser(reader);
  if (!parser.available() || parser.Parse() != kOk || reader->failed()) return false;
  if (record != nullptr) *record = parser.info_record();
  return true;
}

}  // namespace tav
