// The box walk that QuickTime movies and ISO base media files (MP4, 3GP, M4A)
// share: box headers, the loop over the children of one container, the
// top-level loop that reads the first movie box, and the boxes that both
// formats read alike (movie, track and media headers, sample descriptions and
// sample sizes).  Each format's parser derives from MovieBoxParser and
// handles only the boxes it reads differently.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/codec_names.h"
#include "model/media_parser.h"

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

// The containers of the movie tree.  kFile stands for the top level.
enum class BoxLevel {
  kFile,
  kMovie,             // "moov"
  kTrack,             // "trak"
  kMedia,             // "mdia"
  kMediaInformation,  // "minf"
  kSampleTable,       // "stbl"
  kUserData,          // "udta"
  kMeta,              // "meta" in "udta"
  kItemList,          // "ilst" in "meta"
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
  // Property 17: the bit rate of the whole file, when the duration is known.
  void SetWholeFileBitRate();
  // Bytes of the source from the position up to limit, and never past its
  // end (0 when the position is at or beyond either).
  uint64_t BytesBefore(int64_t limit);
  // How many of wanted bytes a read into memory takes: no more than lie
  // before limit and in the source, and at most kMaxBoxBytesRead.
  uint32_t BytesToRead(uint64_t wanted, int64_t limit);

  Reader* reader_;  // replaced while an inflated movie box is walked
  int32_t has_video_ = 0;
  int32_t has_audio_ = 0;
  int32_t track_kind_ = kTrackNone;
  double frame_rate_ = 0.0;
  uint32_t duration_ms_ = 0;  // the longest of the movie and media durations
  uint32_t sample_count_ = 0;
  uint8_t track_header_[kTrackHeaderBytes] = {};
  char16_t code_text_[kCodecTextUnits] = {};
  bool movie_read_ = false;  // the top level met a "moov" box

 private:
  BoxResult WalkChild(BoxLevel level, const Box& box);
  BoxResult ReadMovieHeader(const Box& box);
  BoxResult ReadTrackHeader(const Box& box);
  BoxResult WalkMedia(const Box& box);
  BoxResult ReadMediaHeader(const Box& box);
  BoxResult ReadSampleDescriptions(const Box& box);
  BoxResult ReadSampleSizes(const Box& box);
  BoxResult WalkMeta(const Box& box);
  BoxResult WalkTagLevel(BoxLevel level, const Box& box);
  BoxResult ReadTagBox(BoxLevel level, const Box& box);
  void UpdateDuration(uint64_t duration, uint32_t time_scale);

  DurationTargets duration_targets_;
};

}  // namespace tav
