// RIFF files: "WAVE" audio (format code 1) and "AVI " movies (format code
// 256).  For WAVE the format chunk gives the audio record; for AVI the chunk
// tree (header list, stream lists, OpenDML header, INFO list and, for MPEG-4
// visual video, the start of the movie data) gives video size, frame rate,
// frame count, durations, codec texts, the audio record and bit rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/audio_format.h"
#include "model/media_parser.h"
#include "parsers/riff_asf/wave_format.h"

namespace tav {

// "RIFF", "RF64" or "BW64" in the first four bytes; cannot tell on fewer.
Verdict RiffSignature(const uint8_t* head, size_t size);

class AviParser final : public MediaParser {
 public:
  explicit AviParser(Reader* reader);
  int32_t Parse() override;

 private:
  // The fields of an "strh" stream header that the format chunk uses.
  struct StreamHeader {
    uint32_t type = 0;     // "vids", "auds", "iavs", ...
    uint32_t handler = 0;  // four-character code of the stream's handler
    uint32_t scale = 0;    // rate / scale = frames (samples) per second
    uint32_t rate = 0;
    uint32_t length = 0;  // in units of scale / rate
    uint16_t frame_right = 0;
    uint16_t frame_bottom = 0;
  };

  // One "strl" list's stream, for the stream list: its header, what its
  // format chunk says and its "strn" name.
  struct AviStream {
    StreamHeader header;
    std::u16string codec;  // video compression (or handler), audio tag name
    uint32_t width = 0;
    uint32_t height = 0;
    AudioFormatRecord format;  // audio, as stored
    uint16_t codec_tag = 0;    // the tag, or an extensible record's sub-format's
    bool has_format = false;
    uint32_t channel_mask = 0;  // of an extensible record
    std::u16string name;
  };

  // The RIFF size of an RF64/BW64 file, from its "ds64" chunk.
  uint64_t ReadDs64(uint32_t riff_size);
  // A WAVE file; the search for its format chunk starts at search_from.
  int32_t ParseWave(uint64_t riff_size, int64_t search_from);
  int32_t ParseAvi(uint32_t riff_size);

  // Walks the chunks of a list of byte_count bytes (list_type 0: the top
  // level); consumed is the number of bytes the walk accounted for.  False
  // when an INFO chunk is too large, an inner walk fails or the movie scan
  // fails.
  bool WalkList(uint32_t list_type, uint64_t byte_count, int depth, uint64_t* consumed);
  // Looks for the MPEG-4 visual object sequence in the first chunks of the
  // "movi" list, then moves to the list's end.
  bool ScanMovi(uint64_t byte_count);
  // One INFO text: the title (the last one wins), or artist, album and
  // genre where still absent.
  void ReadInfoText(uint32_t id, uint64_t size);
  // The one walk over a WAVE file's chunks: the format chunk into wave, the
  // "fact" count and the tags.  False when the format chunk is not found.
  bool WalkWave(uint64_t riff_size, int64_t search_from, WaveFormat* wave);
  // A broadcast extension chunk ("bext") of size bytes: description,
  // originator, origination date and time as tags, the time reference.
  void ReadBroadcastExtension(uint32_t size);
  // The WAVE file's one audio stream.
  void ListWaveStream(const WaveFormat& wave, uint32_t duration_ms);

  void ReadMainHeader();
  void ReadStreamHeader();
  void ReadOpenDmlHeader();
  void ReadVideoFormat();
  void ReadAudioFormat(uint64_t chunk_size);
  void ReadDvFormat();
  // Moves to an absolute position by a relative seek.
  bool SkipTo(int64_t position);
  // Frame count over frame rate, in milliseconds.
  int32_t FramesToMs() const;
  // A "strn" or "IDIT" chunk's text of size bytes (at most a stream text).
  std::string ReadShortText(uint64_t size);
  // Every stream of the header list, in its order.
  void ListAviStreams();

  // Frames and duration from the video stream header's length, for OpenDML
  // files, whose main header counts only the first RIFF part.
  void UseVideoStreamLength();
  // Whether a second RIFF part ("AVIX") follows the first.
  bool HasExtendedPart(uint32_t riff_size);

  uint32_t total_frames_ = 0;  // from "avih", replaced by the OpenDML count
  uint32_t video_length_ = 0;  // "strh" length of the first video stream
  bool video_length_seen_ = false;
  bool open_dml_ = false;        // an "odml" list was walked
  uint64_t fact_samples_ = 0;    // "fact" chunk of a WAVE file
  uint64_t time_reference_ = 0;  // "bext": samples from midnight to the first sample
  bool has_fact_ = false;
  StreamHeader stream_header_;  // the latest "strh"
  bool has_video_ = false;
  bool has_audio_ = false;
  double frame_rate_ = 0.0;
  int32_t duration_ms_ = 0;
  uint32_t video_kind_ = 1;  // the last subtype code set for video
  uint32_t audio_bit_rate_ = 0;
  std::vector<AviStream> streams_;  // the first TAV_MAX_STREAMS
  uint32_t stream_count_ = 0;       // every "strh"
};

}  // namespace tav
