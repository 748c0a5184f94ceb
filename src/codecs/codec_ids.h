// Short, stable codec identifiers (lower case, as ffprobe names codecs) for
// the codec texts the parsers write, so that a catalogue groups one codec
// under one key whatever container it came in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

struct CodecIdRow {
  const char* text;     // the codec text, compared ASCII case-insensitively
  int32_t format_code;  // 0: any container; else only this one (checked first)
  uint32_t format_tag;  // 0: any; else only with this audio format tag
  const char* id;       // the identifier; "pcm" is refined by PcmCodecId
};

// The rows in the order they are compared, and their count.
const CodecIdRow* CodecIdRows(size_t* count);

// The identifier of a video or audio codec text (UTF-16, n units) in a file
// of format_code; format_tag and bits are the audio record's format tag and
// bits per sample (0 unknown).  Null when the text names no codec of the table.
const char* CodecId(const char16_t* text, size_t n, int32_t format_code, uint32_t format_tag,
                    uint32_t bits);

}  // namespace tav
