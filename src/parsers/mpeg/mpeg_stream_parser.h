// MPEG-1/MPEG-2 program streams, MPEG-2 transport streams and MPEG video
// elementary streams.  The parser does not demultiplex: it walks the first
// MiB at most, hands the first video and audio payloads to the elementary
// stream probes and takes the duration from time stamps or GOP time codes
// near the start and the end.  An installed external analyser replaces the
// whole scan.
#pragma once

#include "io/reader.h"
#include "model/media_parser.h"
#include "parsers/mpeg/mpeg_analyser.h"
#include "parsers/mpeg/mpeg_stream_state.h"
#include "parsers/mpeg/transport_stream.h"

namespace tav {

// Accepts a file that begins with a pack header, a video sequence header, or
// a transport packet's sync byte (at 0, or at 4 after a source packet's time
// stamp); cannot tell on any other (the scan finds streams further in).
Verdict MpegStreamSignature(const uint8_t* head, size_t size);

class MpegStreamParser final : public MediaParser {
 public:
  // Loads the external analyser when it is installed.
  explicit MpegStreamParser(Reader* reader);
  int32_t Parse() override;

  // Read-only views for tests.
  const MpegStreamState& state() const { return state_; }
  bool analyser_complete() const { return analyser_.complete(); }

 private:
  void Scan(MpegScanContext& ctx);
  int32_t Finish(MpegScanContext& ctx, const TransportHead& head);

  MpegStreamState state_;
  AnalyserBinding analyser_;
};

}  // namespace tav
