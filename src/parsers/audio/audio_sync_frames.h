// Frame headers of the elementary audio streams that files carry bare: ADTS
// and LOAS (AAC), AMR-NB and AMR-WB, AC-3 and E-AC-3, DTS (with a DTS-HD
// extension substream after the core), and the access units of MLP and
// TrueHD.  Each decoder reads one frame header held in memory and says how
// long the frame is, so that a walk can step from frame to frame.  A decoder
// given fewer bytes than its header needs refuses them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

enum class SyncKind { kNone, kAdts, kLoas, kAmrNb, kAmrWb, kAc3, kEac3, kDts, kTrueHd, kMlp };

// What one frame header says.
struct SyncFrame {
  SyncKind kind = SyncKind::kNone;
  uint32_t length = 0;       // bytes of the whole frame, header included
  uint32_t sample_rate = 0;  // samples per second
  uint32_t samples = 0;      // samples per channel the frame holds
  uint16_t channels = 0;     // low-frequency channel included; 0: not given here
  uint16_t bits_per_sample = 0;
  uint32_t bit_rate = 0;       // bit/s the header names; 0 when it names none
  uint32_t object_type = 0;    // AAC: the audio object type (2: LC)
  bool has_extension = false;  // DTS: an extension substream follows the core
  // E-AC-3: a dependent substream, or an independent one of another
  // program; its samples are those of the independent frame before it.
  bool extra_substream = false;
  bool dependent = false;  // E-AC-3: a dependent substream
  // AC-3 and E-AC-3: the speaker locations the frame's channels take, in
  // the bits of an E-AC-3 channel map (L the highest, LFE the lowest).
  uint16_t speakers = 0;
  // The speakers as a WAVE_FORMAT_EXTENSIBLE mask, where the header names
  // them (AAC channel configurations and program config elements, AC-3 and
  // E-AC-3 speaker locations, DTS by its channel count); 0 otherwise.
  uint32_t channel_mask = 0;
};

// The WAVE_FORMAT_EXTENSIBLE mask of E-AC-3 speaker locations (side
// surrounds for Ls/Rs, back surrounds for Lrs/Rrs, as the codec's layouts
// name them); locations that mask has no bit for are left out.
uint32_t SpeakerMask(uint16_t speakers);

// Channels of a set of speaker locations (some locations are pairs).
uint16_t SpeakerChannels(uint16_t speakers);

// "#!AMR\n" and "#!AMR-WB\n" at the start of an AMR file.
constexpr size_t kAmrNbMagicBytes = 6;
constexpr size_t kAmrWbMagicBytes = 9;
// The kind an AMR file's magic names, or kNone.
SyncKind AmrMagicKind(const uint8_t* b, size_t n);

// ADTS: sync (12 bits), ID, layer 00, protection_absent; profile (2),
// sampling_frequency_index (4), private, channel_configuration (3), original,
// home; copyright bits (2), aac_frame_length (13), buffer fullness (11),
// raw data blocks - 1 (2).
bool DecodeAdtsFrame(const uint8_t* b, size_t n, SyncFrame* f);

// LOAS AudioSyncStream: sync 0x2B7 (11 bits), audioMuxLengthBytes (13), then
// the AudioMuxElement whose StreamMuxConfig carries the AudioSpecificConfig.
// A frame that reuses the previous configuration decodes with sample_rate 0.
bool DecodeLoasFrame(const uint8_t* b, size_t n, SyncFrame* f);

// One AMR storage frame: the frame header byte (padding, FT (4), Q,
// padding) and the speech bits its frame type sizes; 20 ms each.
bool DecodeAmrFrame(SyncKind kind, const uint8_t* b, size_t n, SyncFrame* f);

// AC-3 sync frame (bsid up to 10) or E-AC-3 frame (bsid 11-16): 0B 77, then
// the sync information and bit stream information of either.
bool DecodeAc3Frame(const uint8_t* b, size_t n, SyncFrame* f);

// AC-3 tables shared with the MPEG stream probes: the sampling rate by fscod
// (0 for the reserved code 3), the bit rate in kbit/s by frmsizecod / 2 (19
// entries), and the full-band channels by acmod (0: two mono channels).
uint32_t Ac3SampleRate(uint32_t fscod);
uint16_t Ac3FullBandChannels(uint32_t acmod);
constexpr uint32_t kAc3BitRateCodes = 19;
uint32_t Ac3BitRateKbps(uint32_t rate_index);

// DTS core frame: sync 7F FE 80 01 (or its byte-swapped form FE 7F 01 80,
// or either 14-bit form, 14 bits in each 16-bit word),
// then frame type, deficit samples (5), CRC flag, blocks - 1 (7), frame
// bytes - 1 (14), channel arrangement (6), sampling frequency (4), rate (5),
// flags, extension fields and the low-frequency flag (2).  The length counts
// an extension substream (sync 64 58 20 25) that follows the core.
bool DecodeDtsFrame(const uint8_t* b, size_t n, SyncFrame* f);

// Whether b begins with the sync of a 14-bit DTS stream (1F FF E8 00 07 Fx,
// or FF 1F 00 E8 Fx 07 little-endian), whose header needs 20 bytes.
bool HasDts14BitSync(const uint8_t* b, size_t n);

// MLP or TrueHD access unit: check nibble and length in 16-bit words (12
// bits), input timing (16), and on units that begin a major sync F8 72 6F BA
// (TrueHD) or BB (MLP) with the rate and channel assignment.  A unit without
// a major sync decodes with sample_rate 0; only its length is known.
bool DecodeMlpUnit(const uint8_t* b, size_t n, SyncFrame* f);

}  // namespace tav
