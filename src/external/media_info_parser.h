// Describes a file by asking the MediaInfo library instead of reading the
// file itself.  The library opens the file by the source's name, so only a
// named source can be described; when the library is absent the adapter is
// unavailable and its user falls back to the library's own parser.
#pragma once

#include <cstdint>

#include "external/media_info_binding.h"
#include "model/media_parser.h"
#include "tav/tav.h"

namespace tav {

class MediaInfoParser final : public MediaParser {
 public:
  // Over the process-wide binding.
  explicit MediaInfoParser(Reader* source);
  // Over a binding of the caller's (for tests).
  MediaInfoParser(Reader* source, MediaInfoBinding& binding);
  ~MediaInfoParser() override;

  // True when the library is loaded, the source has a name and the library
  // handed out an analysis handle.  Users test it right after construction.
  bool available() const { return available_; }
  // Whether a parser over the process-wide binding could be available: the
  // source has a name and the library is loaded (or is found now).  Checked
  // first, it spares building a parser while the library is absent.
  static bool MayDescribe(Reader* source);

  // Lets MediaInfo open and analyse the file, maps its fields and, for an
  // MP4-family file with video, scans the user data for the camera marks.
  // kOk whenever MediaInfo could open the file, whatever format it reports.
  int32_t Parse() override;

  // The record that the one-shot description copies out.
  const TAV_InfoRecord& info_record() const { return record_; }

 private:
  MediaInfoBinding& binding_;
  bool available_ = false;
  void* handle_ = nullptr;  // MediaInfo's analysis handle, or null
  TAV_InfoRecord record_;
};

// Walks the top-level boxes of an MP4-family file from the source's position
// and scans the user-data boxes (top level, or the first inside the movie
// box) for the texts "VIDEO_3D" (property 28 and the record's 3D flag) and
// "SANYO" (property 30).
void ScanMp4UserData(Reader& source, PropertyStore& store, TAV_InfoRecord& record);

}  // namespace tav
