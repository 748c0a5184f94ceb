// The box walk that QuickTime movies and ISO base media files (MP4, 3GP, M4A)
// share: box headers, the loop over the children of one container, the
// top-level loop that reads the first movie box, and the boxes that both
// formats read alike (movie, track and media headers, edit lists, sample
// descriptions and sample sizes, the details of sound sample entries).  A
// fragmented movie (one with a movie-extends box) is followed into the movie
// fragments that the start and the end of the file hold.  Each format's
// parser derives from MovieBoxParser and handles only the boxes it reads
// differently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codec_names.h"
#include "model/audio_format.h"
#include "model/media_parser.h"
#include "model/stream_list.h"
#include "parsers/iso/stream_boxes.h"

namespace tav {

// One box as the walk met it.  Size 1 (a 64-bit size follows the type) and
// size 0 (the box runs to the end of its enclosing box, or of the file) are
// resolved into size.
struct Box {
  uint32_t type = 0;
  int64_t start = 0;         // position of the size field
  uint64_t size = 0;         // the whole box, header included
  uint32_t header_size = 8;  // 16 with a 64-bit size

  // A box smaller than its own header cannot be walked.
  bool Walkable() const { return size >= header_size; }
  uint64_t ContentSize() const { return Walkable() ? size - header_size : 0; }
  // start + size, held below the largest position.
  int64_t End() const;
};

// The major brand of a file-type box ("ftyp") that begins the first size
// bytes of a file, or 0 when they do not begin with one.
uint32_t LeadingFileTypeBrand(const uint8_t* head, size_t size);

// The containers of the movie tree.  kFile stands for the top level.
enum class BoxLevel {
  kFile,
  kMovie,             // "moov"
  kTrack,             // "trak"
  kEdits,             // "edts"
  kMedia,             // "mdia"
  kMediaInformation,  // "minf"
  kSampleTable,       // "stbl"
  kUserData,          // "udta"
  kMeta,              // "meta" in "udta"
  kItemList,          // "ilst" in "meta"
  kMovieExtends,      // "mvex"
  kFragment,          // "moof"
  kTrackFragment,     // "traf"
};

// What a handler made of a child box.
enum class BoxResult {
  kSkipped,  // not handled here: the walk skips its content
  kHandled,  // read; the reader stands where the next box begins
  kFailed,   // the level fails, and with it the parse
};

// Allocates a zero-filled buffer for bytes taken from a file; null when
// memory is short.
std::unique_ptr<uint8_t[]> AllocateBytes(uint64_t size);

// The video handler name that recordings of a camera encoder are reported
// with, when their user data holds its mark ("AMBA" or "QVMI").
constexpr char16_t kCameraEncoderName[] = u"mbarella avc";

// Boxes and descriptors read whole into memory ("esds", "TAGS") are read up
// to this many bytes.
constexpr uint32_t kMaxBoxBytesRead = 1u << 20;

// What the child boxes of a sound sample entry say about its stream: the
// elementary stream descriptor ("esds", also inside a QuickTime "wave" box)
// and the AC-3 and E-AC-3 configurations ("dac3", "dec3").  0: not given.
struct SoundDetails {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t bit_rate = 0;           // the descriptor's average, or the AC-3 frames' nominal rate
  uint8_t object_type = 0;         // the descriptor's object type indication
  bool descriptor_read = false;    // an "esds" gave a decoder configuration
  uint32_t audio_object_type = 0;  // of the AAC audio configuration
  uint32_t channel_configuration = 99;  // of the AAC audio configuration; 99: none
  SoundLayout layout;                   // "chan", "alac", "dOps", "dfLa", "dac3", "dec3"
};

// The channels and rate of an AC-3 configuration ("dac3" content: sampling
// rate code, stream id, mode, coding mode, LFE flag, bit rate code) and of an
// E-AC-3 configuration ("dec3": data rate, substream count, then the first
// independent substream's fields and the locations of its dependent
// substreams' channels).  False when the bytes are too few.
bool DecodeAc3Config(const uint8_t* bytes, uint32_t size, SoundDetails* out);
bool DecodeEac3Config(const uint8_t* bytes, uint32_t size, SoundDetails* out);

// What an elementary stream descriptor's decoder configuration says about
// AAC audio: the average bit rate, and the channels and rate of its audio
// configuration.  bytes: the "esds" content after version and flags.
void DecodeAudioDescriptor(const uint8_t* bytes, uint32_t size, SoundDetails* out);

class MovieBoxParser : public MediaParser {
 protected:
  // Which properties the duration update sets besides the file duration.
  enum class DurationTargets { kFileOnly, kFileAndTracks };
  // Track kinds, set while one media box is walked.
  static constexpr int32_t kTrackNone = -1;
  static constexpr int32_t kTrackSound = 0;
  static constexpr int32_t kTrackVideo = 1;
  static constexpr uint32_t kTrackHeaderBytes = 84;
  // QuickTime sound description version whose real rate and channel count
  // follow the fixed fields.
  static constexpr uint16_t kSoundVersion2 = 2;

  MovieBoxParser(Reader* reader, DurationTargets targets);

  // The top level: skips boxes up to the first "moov", walks it and stops
  // there; boxes after it are never visited.  False when the walk failed.
  bool WalkFile();
  // The children of a container whose content is content_size bytes; the
  // reader stands just after the container's header.  False on failure.
  bool WalkLevel(BoxLevel level, uint64_t content_size);

  // Handles one child box at a level, the reader just after its header.  The
  // base handles the boxes both formats read alike and skips the rest.
  virtual BoxResult OnBox(BoxLevel level, const Box& box);
  // Handles one sample description entry (type is its data format), the
  // reader just after its data reference index.
  virtual void OnSampleEntry(const Box& entry) = 0;
  // The display name of a sample entry format, as the format's parser names
  // its codecs (buffer holds kCodecTextUnits units).
  virtual const char16_t* EntryCodecName(uint32_t format, char16_t* buffer) = 0;

  // Goes to the end of the box; the seek's result.
  bool GoToEnd(const Box& box);
  // Width and height of a visual sample entry, read from just after its data
  // reference index; the reader then stands after the height.
  void ReadVisualSize(uint16_t* width, uint16_t* height);
  // The fields of a version 2 sound description that follow its 16.16 rate
  // (whose place holds fixed values there): the rate as a 64-bit float, the
  // channel count and the bits per channel (0 for compressed sound).  Each
  // replaces the value given when it is usable.  The reader then stands at
  // the entry's child boxes.
  void ReadSoundVersion2(uint16_t* channels, uint16_t* bits_per_sample, uint32_t* rate);
  // The MPEG-4 visual profile in an "esds" box that is the first child of a
  // visual sample entry, the reader just after the entry's height: property
  // 200, and property 12 when the profile has a name.
  void ScanVisualProfile(const Box& entry);
  // Property 17: the bit rate of the whole file, when the duration is known
  // and the rate fits in 32 bits.
  void SetWholeFileBitRate();
  // The child boxes of a sound sample entry, from the reader's position to
  // the end of the entry (into a QuickTime "wave" box as well).
  SoundDetails ReadSoundDetails(const Box& entry);
  // Property 18 for a sound entry: the rate the details give; else, for
  // compressed sound, the track's sample bytes over its media duration once
  // its sample table is read; else (uncompressed sound) bits per sample times the
  // sample rate.
  void SetSoundBitRate(const SoundDetails& details, bool uncompressed, uint32_t pcm_bit_rate);
  // MPEG-1/2 audio in an "mp4a" entry has no audio configuration: once the
  // track's first chunk is known, the channel mode of the frame header there
  // gives the channels of format (stored again as property 10).
  void AwaitMpegAudioHeader(const AudioFormatRecord& format);
  // Bytes of the source from the position up to limit, and never past its
  // end (0 when the position is at or beyond either).
  uint64_t BytesBefore(int64_t limit);
  // How many of wanted bytes a read into memory takes: no more than lie
  // before limit and in the source, and at most kMaxBoxBytesRead.
  uint32_t BytesToRead(uint64_t wanted, int64_t limit);

  // The sound record a derived parser made of a track's first sound entry,
  // for its stream: channels, rate and bits as the legacy properties say.
  void NoteSoundEntry(const AudioFormatRecord& format, const SoundDetails& details);
  // The handler type of the track being walked ("vide", "soun", "text").
  void NoteHandler(uint32_t handler);

  Reader* reader_;  // replaced while an inflated movie box is walked
  // Set by a derived parser whose sample entry reader named the entry's
  // codec in property 12 or 13: the stream takes that name.
  bool entry_named_ = false;
  int32_t has_video_ = 0;
  int32_t has_audio_ = 0;
  int32_t track_kind_ = kTrackNone;
  double frame_rate_ = 0.0;
  uint32_t duration_ms_ = 0;  // the longest of the movie and track durations
  uint32_t sample_count_ = 0;
  uint8_t track_header_[kTrackHeaderBytes] = {};
  char16_t code_text_[kCodecTextUnits] = {};
  bool movie_read_ = false;  // the top level met a "moov" box

 private:
  // One track of the movie, as far as its boxes were read.
  struct TrackTimes {
    uint32_t id = 0;
    int32_t kind = kTrackNone;
    uint32_t time_scale = 0;        // of the media header
    uint64_t media_duration = 0;    // of the media header; 0 when not known
    uint64_t edit_duration = 0;     // the edit list's segments, in the movie's time scale
    uint64_t sample_bytes = 0;      // the sample size table's total
    bool bit_rate_pending = false;  // compressed sound without a rate in its entry
    bool header_pending = false;    // MPEG audio whose channels its first frame gives
    AudioFormatRecord format;       // the sound entry's record, while header_pending
    int64_t first_chunk = -1;       // offset of the first chunk ("stco", "co64")
    // From the movie fragments: the default sample duration ("trex"), the
    // time of the first fragment seen and the end of the latest, and the
    // samples and ticks counted.
    uint32_t default_duration = 0;
    bool timed = false;  // first_time and end hold fragment times
    int64_t first_time = 0;
    int64_t end = 0;
    bool contiguous = true;  // every fragment so far was seen, in order
    uint64_t fragment_samples = 0;
    uint64_t fragment_ticks = 0;
    // The first fragment seen (its samples often start late or run long) and
    // how many were seen.
    uint64_t first_fragment_samples = 0;
    uint64_t first_fragment_ticks = 0;
    uint64_t fragments = 0;
    // The stream the track lists, and what its boxes said for it.
    ListEntry stream;
    bool stream_made = false;
    bool entry_described = false;  // the first sample entry was read for the stream
    bool text_entry = false;       // a timed text entry ("text", "tx3g")
    uint32_t handler = 0;
    uint32_t flags = 0;     // of the track header
    int32_t rotation = -1;  // clockwise degrees; -1: not a quarter turn
    uint16_t language = 0x7FFF;
    std::string title;
    bool edited = false;      // an edit list was read
    uint64_t empty_edit = 0;  // empty edits before the first media, in the movie's time scale
    int64_t media_time = 0;   // the first edit's media time, in the track's time scale
    double track_frame_rate = 0;
    bool variable_rate = false;
    bool durations_read = false;  // the time-to-sample table was read
    // Where the sample table's boxes are (-1: none), for a chapter track.
    int64_t stts_at = -1, stsz_at = -1, stsc_at = -1, stco_at = -1;
    bool co64 = false;
    AudioFormatRecord sound;  // the first sound entry's record as noted
    bool sound_noted = false;
    SoundDetails sound_details;
  };
  // The fragment walk reads at most this many tracks.
  static constexpr size_t kMaxTracks = 64;

  BoxResult WalkChild(BoxLevel level, const Box& box);
  BoxResult WalkOptional(BoxLevel level, const Box& box);
  BoxResult ReadMovieHeader(const Box& box);
  BoxResult WalkTrack(const Box& box);
  BoxResult ReadTrackHeader(const Box& box);
  BoxResult ReadEditList(const Box& box);
  BoxResult WalkMedia(const Box& box);
  BoxResult ReadMediaHeader(const Box& box);
  BoxResult ReadSampleDescriptions(const Box& box);
  BoxResult ReadSampleSizes(const Box& box);
  BoxResult ReadChunkOffsets(const Box& box);
  void FinishMpegAudioHeader();
  BoxResult WalkMeta(const Box& box);
  BoxResult WalkTagLevel(BoxLevel level, const Box& box);
  BoxResult ReadTagBox(BoxLevel level, const Box& box);
  BoxResult ReadCoverItem(const Box& box);
  BoxResult ReadNumberItem(const Box& box);
  BoxResult ReadChapterList(const Box& box);
  BoxResult ReadKeys(const Box& box);
  BoxResult ReadFreeformItem(const Box& box);
  BoxResult ReadKeyedItem(const Box& box, int32_t property);
  BoxResult ReadTrackReferences(const Box& box);
  BoxResult WalkTrackUserData(const Box& box);
  BoxResult ReadTimeToSample(const Box& box);
  BoxResult NoteTableBox(const Box& box, int64_t* at);
  BoxResult ReadBaseHandler(const Box& box);
  // The stream of the track being walked, made at its first sample entry or
  // at its end: of the kind its handler names, else of kind_hint.
  ListEntry& TrackStream(uint32_t kind_hint);
  void DescribeEntry(const Box& entry);
  void DescribeVisualEntry(const Box& entry, ListEntry& s);
  void DescribeSoundEntry(const Box& entry, ListEntry& s);
  void FinishTrackStream();
  void FinishMovie();
  bool ReadChapterTrack(const TrackTimes& track);
  bool ReadTableBox(int64_t box_at, uint32_t skip, uint32_t entry_size, uint32_t limit,
                    std::vector<uint8_t>* entries, uint32_t* count);
  void UpdateDuration(uint64_t duration, uint32_t time_scale);
  void FinishSoundBitRate();

  // Movie fragments.
  void WalkFragments(int64_t from, int64_t file_end);
  bool WalkTopLevelFrom(int64_t from, int64_t until, int64_t file_end);
  int64_t FindFragmentFrom(int64_t from, int64_t file_end);
  BoxResult ReadMovieExtendsHeader(const Box& box);
  BoxResult ReadTrackExtends(const Box& box);
  BoxResult WalkTrackFragment(const Box& box);
  BoxResult ReadTrackFragmentHeader(const Box& box);
  BoxResult ReadDecodeTime(const Box& box);
  BoxResult ReadTrackRun(const Box& box);
  BoxResult ReadFragmentTimeBox(const Box& box);
  BoxResult ReadSegmentIndex(const Box& box);
  TrackTimes* FindTrack(uint32_t id);
  void FinishFragments();

  DurationTargets duration_targets_;
  uint32_t movie_time_scale_ = 0;
  TrackTimes track_;  // the track being walked
  std::vector<TrackTimes> tracks_;
  bool fragmented_ = false;         // the movie has a movie-extends box
  uint64_t fragment_duration_ = 0;  // "mehd", in the movie's time scale
  uint32_t segment_ms_ = 0;         // the longest "sidx" span
  // The track fragment being walked.
  TrackTimes* fragment_track_ = nullptr;
  uint32_t fragment_default_duration_ = 0;
  bool fragment_timed_ = false;
  int64_t fragment_time_ = 0;
  uint64_t fragment_ticks_ = 0;
  uint64_t fragment_samples_ = 0;
  // The movie's chapters: those of a "chpl" list, the chapter tracks named
  // by track references, and whether the movie's end was handled.
  std::vector<ListedChapter> chapter_list_;
  std::vector<uint32_t> chapter_tracks_;
  bool movie_finished_ = false;
  // The properties of the keys of the "meta" box being walked, and whether
  // it is the movie's own (whose unkeyed items are not read).
  std::vector<int32_t> keys_;
  bool movie_meta_ = false;
};

}  // namespace tav
