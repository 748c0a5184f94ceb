// The parser cascade: which candidates run, in which order, with which
// format code; the once-flags; the codes outside the chain; and the filter
// that refuses files that are certainly not media.
#include "detect/cascade.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <string>

#include "detect/non_media_filter.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::VectorSource;

// Runs OpenParser with a factory whose candidates do no parsing but log their turn, so the order
// of attempts can be compared as one string such as "S@257 F P A V R". Each cascade test puts
// bytes in a VectorSource, lays a Reader over it, sets what the factory accepts or lacks, and
// checks the log, the returned parser, or both. The candidates keep a reference to the factory and
// a pointer to the reader, so both have to outlive the returned parser. The later tests leave the
// fakes aside: they feed real bytes to the non-media filter and then to OpenParser with the
// library's own table.
const char* Letter(ParserSlot slot) {
  switch (slot) {
    case ParserSlot::kFilter:
      return "F";
    case ParserSlot::kAsf:
      return "A";
    case ParserSlot::kAvi:
      return "V";
    case ParserSlot::kRealMedia:
      return "R";
    case ParserSlot::kMp4:
      return "4";
    case ParserSlot::kQuickTime:
      return "Q";
    case ParserSlot::kAiffAu:
      return "I";
    case ParserSlot::kOgg:
      return "O";
    case ParserSlot::kMpegStream:
      return "S";
    case ParserSlot::kMatroska:
      return "K";
    case ParserSlot::kMp3:
      return "3";
    case ParserSlot::kFlv:
      return "L";
    case ParserSlot::kFlac:
      return "C";
    case ParserSlot::kElementaryAudio:
      return "E";
    case ParserSlot::kCaf:
      return "f";
    case ParserSlot::kWavPack:
      return "w";
    case ParserSlot::kTta:
      return "t";
    case ParserSlot::kMusepack:
      return "m";
    case ParserSlot::kWave64:
      return "6";
    case ParserSlot::kDv:
      return "d";
    case ParserSlot::kMxf:
      return "X";
    case ParserSlot::kElementaryVideo:
      return "Y";
    case ParserSlot::kSubtitle:
      return "T";
    case ParserSlot::kPlaylist:
      return "P";
  }
  // The switch has no default, so a slot it does not list comes out as "?", which no expected log
  // contains.
  return "?";
}

// Candidates that write what they are into a shared log when they parse.
// Each candidate is named by its slot's letter, "@code" when it was given a
// nonzero format code, and "#pos" when it found the reader away from 0.
class FakeFactory final : public CandidateFactory {
 public:
  // When false, MakeMediaInfo returns null, as if MediaInfo were not installed; the request is
  // still counted.
  bool mediainfo_available = false;
  // Counted from 0 over both passes together, MediaInfo attempts included; -1 matches no attempt,
  // so every candidate refuses.
  int accept_at = -1;               // index of the parse attempt that accepts
  int throw_at = -1;                // index of the parse attempt that runs out of memory
  std::vector<ParserSlot> missing;  // slots without a parser
  std::vector<std::string> log;
  // Counts requests, not parsers: a slot listed in missing raises it too.
  int own_made = 0;
  int mediainfo_asked = 0;
  // One entry for each MakeOwn call in call order, including calls answered with null. MediaInfo
  // requests leave no entry, so an index here equals a log index only when no slot is missing and
  // MediaInfo is not available.
  std::vector<SlotArgs> args_seen;

  std::unique_ptr<MediaParser> MakeOwn(ParserSlot slot, const SlotArgs& args) override {
    // Count and arguments are recorded before the check for missing slots, so a test can tell a
    // slot that was asked and had no parser from one that was never asked.
    ++own_made;
    args_seen.push_back(args);
    for (ParserSlot m : missing)
      if (slot == m) return nullptr;
    std::string tag = Letter(slot);
    // Code 0 adds nothing, so "A@3 ... A" shows the same slot run first with the code and later,
    // in the content pass, without it.
    if (args.format_code != 0) tag += "@" + std::to_string(args.format_code);
    return std::make_unique<Candidate>(args.reader, tag, *this);
  }

  std::unique_ptr<MediaParser> MakeMediaInfo(Reader* reader) override {
    // Raised before the availability check, so a test can see that MediaInfo was asked even when
    // it gave no parser and nothing was logged.
    ++mediainfo_asked;
    if (!mediainfo_available) return nullptr;
    return std::make_unique<Candidate>(reader, "mi", *this);
  }

  // Joins the entries with single spaces and none at the ends; the expected strings have to follow
  // the same form exactly.
  std::string Joined() const {
    std::string s;
    for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
    return s;
  }

 private:
  class Candidate final : public MediaParser {
   public:
    Candidate(Reader* reader, std::string tag, FakeFactory& factory)
        : MediaParser(reader), tag_(std::move(tag)), factory_(factory) {
      // OpenParser hands back a plain MediaParser, so the tag is stored as the encoder property,
      // where a test can read it to learn which candidate won.
      store_.SetString(TAV_PROP_ENCODER, test::U16(tag_).c_str());
    }
    int32_t Parse() override {
      // The log's length before this entry is added is the number of this attempt. Slots without a
      // parser never get here and so take no number: with the RealMedia slot missing, the MP4
      // candidate moves from attempt 5 to attempt 4.
      const int index = static_cast<int>(factory_.log.size());
      std::string entry = tag_;
      // The position is taken before this candidate reads anything. None of the expected logs has
      // a "#", so a candidate started away from 0 fails the comparison.
      if (source_->Tell() != 0) entry += "#" + std::to_string(source_->Tell());
      factory_.log.push_back(entry);
      // Without a rewind after this read, the next entry would end in "#3".
      uint8_t scratch[3];
      source_->Read(scratch, sizeof(scratch));  // the next candidate must start at 0 again
      // Thrown after the entry was logged, so a candidate that runs out of memory still shows in
      // the log and keeps its number.
      if (index == factory_.throw_at) throw std::bad_alloc();
      return index == factory_.accept_at ? kOk : kFail;
    }

   private:
    std::string tag_;
    FakeFactory& factory_;
  };
};

// One call of OpenParser and its outcome. A null winner covers two outcomes that only the log
// tells apart: every candidate refused, or the filter accepted, in which case the log ends at "F".
struct CascadeCase {
  const char* name;
  int32_t code;
  bool mediainfo;
  int accept_at;
  const char* expected_log;
  const char* winner;  // tag of the returned parser, or null
};

// Covers the first pass chosen by the format code, followed by the content pass with code 0. A
// slot with a once-flag is left out of the second: 257 gives "S@257" and then a chain without S,
// and 2 does the same for the MP3 parser. A slot without one comes back, as in "A@3 F P A".
TEST(Cascade, OrderOnceFlagsAndMediaInfoStandIns) {
  // The test data carries no signature, so the FLAC, FLV and subtitle slots do not show up in this
  // chain.
  const char* kChain = "F P A V R 4 Q I O E S K 3";
  // MediaInfo takes the places of 4, Q, S and K; the other letters stay where they are. Its
  // entries are all "mi", so which slot was skipped has to be read from the count: after "mi" for
  // 257 only one "mi" is left between E and 3.
  const char* kChainMi = "F P A V R mi mi I O E mi mi 3";
  // To set accept_at, count the entries of the log from 0. In "F P A V R 4 Q" the Q is number 6,
  // and the closing 3 of the full chain is number 12. A first-pass attempt takes number 0, so
  // after "Q@259" the filter is number 1.
  const CascadeCase cases[] = {
      {"code 0: the content pass alone", 0, false, -1, kChain, nullptr},
      {"code 0 with MediaInfo in slots S4, S5, S7, S8", 0, true, -1, kChainMi, nullptr},
      {"256 with MediaInfo: MediaInfo first, AVI parser in the content pass", 256, true, -1,
       "mi F P A V R mi mi I O E mi mi 3", nullptr},
      {"256 without MediaInfo: the AVI parser accepts at once", 256, false, 0, "V@256", "V@256"},
      {"1: AVI slot, MediaInfo not asked", 1, true, -1, "V@1 F P A V R mi mi I O E mi mi 3",
       nullptr},
      {"257: the stream parser is tried once", 257, false, -1, "S@257 F P A V R 4 Q I O E K 3",
       nullptr},
      {"257 with MediaInfo: its slot is passed over in the content pass", 257, true, -1,
       "mi F P A V R mi mi I O E mi 3", nullptr},
      {"2: the MP3 parser is tried once", 2, false, -1, "3@2 F P A V R 4 Q I O E S K", nullptr},
      {"271: FLAC alone, then a content pass without it", 271, false, -1,
       "C@271 F P A V R 4 Q I O E S K 3", nullptr},
      {"1025: FLV alone, then the content pass", 1025, false, -1,
       "L@1025 F P A V R 4 Q I O E S K 3", nullptr},
      {"3: ASF slot with the code, again with 0", 3, false, -1, "A@3 F P A V R 4 Q I O E S K 3",
       nullptr},
      {"258", 258, false, -1, "A@258 F P A V R 4 Q I O E S K 3", nullptr},
      {"262", 262, false, -1, "A@262 F P A V R 4 Q I O E S K 3", nullptr},
      {"5", 5, false, -1, "R@5 F P A V R 4 Q I O E S K 3", nullptr},
      {"265", 265, false, -1, "R@265 F P A V R 4 Q I O E S K 3", nullptr},
      {"264", 264, false, -1, "4@264 F P A V R 4 Q I O E S K 3", nullptr},
      {"264 with MediaInfo", 264, true, -1, "mi F P A V R mi mi I O E mi mi 3", nullptr},
      {"259", 259, false, -1, "Q@259 F P A V R 4 Q I O E S K 3", nullptr},
      {"6", 6, false, -1, "I@6 F P A V R 4 Q I O E S K 3", nullptr},
      {"270", 270, false, -1, "K@270 F P A V R 4 Q I O E S K 3", nullptr},
      {"8: the Ogg slot, again with 0", 8, false, -1, "O@8 F P A V R 4 Q I O E S K 3", nullptr},
      {"269: OGM through the Ogg slot", 269, true, -1, "O@269 F P A V R mi mi I O E mi mi 3",
       nullptr},
      {"the filter recognises the file: null, nothing after it", 0, false, 0, "F", nullptr},
      {"the filter after a refused first pass", 259, false, 1, "Q@259 F", nullptr},
      {"the content pass stops at its first acceptance", 0, false, 6, "F P A V R 4 Q", "Q"},
      {"MP3 parser as the last resort", 0, false, 12, kChain, "3"},
      {"a first-pass MediaInfo acceptance", 270, true, 0, "mi", "mi"},
  };
  for (const CascadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSource src(Bytes().Fill(64, 0x11));
    Reader reader(&src);
    // Starts the reader away from 0: if the cascade did not rewind before its first candidate, the
    // first entry would carry "#5".
    reader.Seek(5, kSeekSet);
    FakeFactory factory;
    factory.mediainfo_available = c.mediainfo;
    factory.accept_at = c.accept_at;
    auto parser = OpenParser(&reader, c.code, 0, nullptr, factory);
    EXPECT_EQ(factory.Joined(), c.expected_log);
    if (c.winner == nullptr) {
      EXPECT_EQ(parser, nullptr);
    } else {
      // An ASSERT, since the next line dereferences the parser.
      ASSERT_NE(parser, nullptr);
      EXPECT_EQ(test::TextProp(*parser, TAV_PROP_ENCODER), c.winner);
    }
  }
}

// FLAC, FLV and the elementary audio streams take part in the content pass
// only on their signatures,
// after the strict signature slots and before the scanners, and never twice.
TEST(Cascade, ContentPassTriesFlacAndFlvOnTheirSignatures) {
  struct Case {
    const char* name;
    Bytes head;
    int32_t code;
    const char* expected_log;
  };
  // The signature decides whether a slot joins, not where: C and L stand between O and E, T
  // between F and P. It has to be at offset 0, and for FLV the version byte has to be 1, so "FLV"
  // with 2 gives the plain chain. The AMR, ID3 and AC-3 heads also give the plain chain, as E is
  // already part of it. A first pass under 4 or 1027 uses up E, under 1100 T, under 1103 P.
  const Case cases[] = {
      {"fLaC", Bytes().Text("fLaC"), 0, "F P A V R 4 Q I O C E S K 3"},
      {"FLV version 1", Bytes().Text("FLV").U8(1), 0, "F P A V R 4 Q I O L E S K 3"},
      {"FLV version 2", Bytes().Text("FLV").U8(2), 0, "F P A V R 4 Q I O E S K 3"},
      {"fLaC further in", Bytes().U8(0).Text("fLaC"), 0, "F P A V R 4 Q I O E S K 3"},
      {"271 first: not again", Bytes().Text("fLaC"), 271, "C@271 F P A V R 4 Q I O E S K 3"},
      {"1025 first: not again", Bytes().Text("FLV").U8(1), 1025,
       "L@1025 F P A V R 4 Q I O E S K 3"},
      {"a hint for another slot", Bytes().Text("fLaC"), 6, "I@6 F P A V R 4 Q I O C E S K 3"},
      {"AMR magic", Bytes().Text("#!AMR\n"), 0, "F P A V R 4 Q I O E S K 3"},
      {"an ID3v2 tag: elementary audio before MPEG audio", Bytes().Text("ID3").U8(4), 0,
       "F P A V R 4 Q I O E S K 3"},
      {"AC-3 sync frame", Bytes().U8(0x0B).U8(0x77).U16BE(0).U8(0x1C).U8(0x40).U8(0xE1), 0,
       "F P A V R 4 Q I O E S K 3"},
      {"4 first: not again", Bytes().Text("#!AMR\n"), 4, "E@4 F P A V R 4 Q I O S K 3"},
      {"1027 first, no signature", Bytes(), 1027, "E@1027 F P A V R 4 Q I O S K 3"},
      {"WebVTT", Bytes().Text("WEBVTT\n\n"), 0, "F T P A V R 4 Q I O E S K 3"},
      {"a SubRip cue", Bytes().Text("1\r\n00:00:01,000"), 0, "F T P A V R 4 Q I O E S K 3"},
      {"1100 first: not again", Bytes().Text("WEBVTT\n\n"), 1100,
       "T@1100 F P A V R 4 Q I O E S K 3"},
      {"1103 first: not again", Bytes().Text("#EXTM3U\n"), 1103, "P@1103 F A V R 4 Q I O E S K 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fill appends to the object it is called on, so the constant row is copied first. The 60
    // bytes after the head keep even the row with an empty head from being an empty file.
    VectorSource src(Bytes(c.head).Fill(60, 0x11));
    Reader reader(&src);
    FakeFactory factory;
    factory.accept_at = -1;
    EXPECT_EQ(OpenParser(&reader, c.code, 0, nullptr, factory), nullptr);
    EXPECT_EQ(factory.Joined(), c.expected_log);
  }
}

// These codes choose no first slot, so the log starts at "F" with no "@" entry before it. Negative
// codes and both ends of the int range are included because a caller may pass any value.
TEST(Cascade, CodesWithoutFirstPassRunTheContentPassAtOnce) {
  for (int32_t code : {7, 260, 261, 263, 266, 275, 1023, 1028, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    VectorSource src(Bytes().Fill(16));
    Reader reader(&src);
    FakeFactory factory;
    EXPECT_EQ(OpenParser(&reader, code, 0, nullptr, factory), nullptr);
    EXPECT_EQ(factory.Joined(), "F P A V R 4 Q I O E S K 3");
  }
}

// For these codes OpenParser has to return null before it asks for a parser or touches the source.
// The data starts with a FLAC signature and MediaInfo is available, so a content pass run by
// mistake would have candidates to try.
TEST(Cascade, CodesWithoutAnyParserReadNothing) {
  for (int32_t code : {268, 272, 273, 274, 1024}) {
    SCOPED_TRACE(code);
    // Runs the overload with the fake factory and the one with the library's table. In the second
    // the factory is not passed, so its counters stay 0 in any case and only the source's counters
    // say something.
    for (bool fake : {true, false}) {
      VectorSource src(Bytes().Text("fLaC").Fill(4000));
      Reader reader(&src);
      FakeFactory factory;
      factory.mediainfo_available = true;
      auto parser = fake ? OpenParser(&reader, code, 0, nullptr, factory)
                         : OpenParser(&reader, code, 0, nullptr);
      EXPECT_EQ(parser, nullptr);
      EXPECT_EQ(factory.own_made + factory.mediainfo_asked, 0);
      EXPECT_EQ(src.reads, 0u);
      EXPECT_EQ(src.seeks, 0u);
    }
  }
}

// Under 267 MediaInfo goes first where it is installed; without it, or when
// it refuses, the elementary video parser reads the stream.
TEST(Cascade, H264CodeAsksMediaInfoFirst) {
  struct Case {
    bool available;
    int accept_at;
    const char* log;
    bool accepted;
  };
  // accept_at is 0 in both rows because a MediaInfo request answered with null logs nothing: the
  // elementary video candidate is then the first attempt.
  for (const Case& c : {Case{false, 0, "Y@267", true}, Case{true, 0, "mi", true}}) {
    VectorSource src(Bytes().Fill(64));
    Reader reader(&src);
    reader.Seek(5, kSeekSet);
    FakeFactory factory;
    factory.mediainfo_available = c.available;
    factory.accept_at = c.accept_at;
    auto parser = OpenParser(&reader, 267, 203, nullptr, factory);
    EXPECT_EQ(parser != nullptr, c.accepted);
    EXPECT_EQ(factory.Joined(), c.log);
    // One request in both rows: the null answer counts, and an acceptance ends the cascade before
    // a second request.
    EXPECT_EQ(factory.mediainfo_asked, 1);
  }
}

// A null from the factory and a bad_alloc from Parse both have to let the cascade go on to the
// next slot. With R absent the attempts run F 0, P 1, A 2, V 3, 4 4, Q 5, I 6, O 7, E 8, S 9, K
// 10, so A throws and K accepts.
TEST(Cascade, MissingOrFailingCandidatesCountAsRefusals) {
  VectorSource src(Bytes().Fill(64));
  Reader reader(&src);
  FakeFactory factory;
  factory.missing = {ParserSlot::kRealMedia};
  factory.throw_at = 2;  // the ASF candidate runs out of memory
  factory.accept_at = 10;
  auto parser = OpenParser(&reader, 0, 0, nullptr, factory);
  EXPECT_EQ(factory.Joined(), "F P A V 4 Q I O E S K");
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(test::TextProp(*parser, TAV_PROP_ENCODER), "K");
}

// The format code is meant for the first pass alone and becomes 0 in the content pass, while
// subtype and path are handed on unchanged in both.
TEST(Cascade, SlotArgumentsInBothPasses) {
  VectorSource src(Bytes().Fill(64));
  Reader reader(&src);
  FakeFactory factory;
  const char16_t* path = u"clip.3g2";
  OpenParser(&reader, 264, 201, path, factory);
  // One first-pass call and the 13 slots of the content pass. Entry 0 is "4@264", entries 1 to 5
  // are F P A V R, and entry 6 is the MP4 slot again.
  ASSERT_EQ(factory.args_seen.size(), 14u);
  const SlotArgs& first = factory.args_seen[0];
  EXPECT_EQ(first.reader, &reader);
  EXPECT_EQ(first.format_code, 264);
  EXPECT_EQ(first.subtype_code, 201u);
  EXPECT_EQ(first.path, path);
  const SlotArgs& again = factory.args_seen[6];  // the MP4 row in the content pass
  EXPECT_EQ(again.format_code, 0);
  EXPECT_EQ(again.subtype_code, 201u);
  EXPECT_EQ(again.path, path);
}

// ---- Non-media filter -------------------------------------------------------

// A minimal Windows executable header: "MZ", the offset of "PE\0\0" at 60.
Bytes Executable(uint32_t pe_offset, bool with_pe = true) {
  Bytes b;
  // "MZ" and 58 bytes make 60, so the offset field takes bytes 60 to 63.
  b.Text("MZ").Fill(58).U32LE(pe_offset);
  // b holds 64 bytes here, so with_pe needs a pe_offset of at least 64, or the unsigned
  // subtraction wraps. For 128 it fills 64 bytes and "PE" lands at 128.
  if (with_pe) b.Fill(pe_offset - b.size()).Text("PE").U16LE(0);
  // Without the PE part the file is 128 bytes long, so an offset of 128 points exactly at its end
  // and one of 200 beyond it.
  return b.Fill(64);
}

TEST(NonMediaFilter, RecognisesSignatures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    bool recognised;
  };
  // Signatures are tied to their place and length: "JFIF" and "Exif" count at offset 6, "Rar"
  // needs three bytes and "MSCF" all four. Short files still match, down to two bytes for a
  // bitmap. "MZ" alone is not enough: the offset at 60 has to exist and lead to "PE", so a 42-byte
  // file, an offset past the end and 0xFFFFFFF0, which is -16 as a signed number, are all refused.
  const Case cases[] = {
      {"bitmap", Bytes().Text("BM").Fill(60), true},
      {"JFIF", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}.Text("JFIF").Fill(20), true},
      {"Exif", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}.Text("Exif").Fill(20), true},
      {"JFIF in the wrong place", Bytes().Text("JFIF").Fill(20), false},
      {"ZIP", Bytes().Text("PK").U8(3).U8(4).Fill(30), true},
      {"cabinet", Bytes().Text("MSCF").Fill(30), true},
      {"almost a cabinet", Bytes().Text("MSCE").Fill(30), false},
      {"RAR", Bytes().Text("Rar!").Fill(30), true},
      {"RAR, any fourth byte", Bytes().Text("Rar").U8(0).Fill(30), true},
      {"Ogg", Bytes().Text("OggS").Fill(30), true},
      {"a 10-byte Ogg", Bytes().Text("Ogg").Fill(7), true},
      {"a 2-byte bitmap", Bytes().Text("BM"), true},
      {"RIFF", Bytes().Text("RIFF").U32LE(100).Text("AVI ").Fill(30), false},
      {"empty", {}, false},
      {"executable", Executable(128), true},
      {"MZ without PE", Executable(128, false), false},
      {"MZ with its offset beyond the end", Executable(0x10000, false), false},
      {"MZ with a negative offset", Executable(0xFFFFFFF0u, false), false},
      {"MZ shorter than 64 bytes", Bytes().Text("MZ").Fill(40), false},
      {"ELF 64-bit little-endian", Bytes{0x7F}.Text("ELF").U8(2).U8(1).U8(1).Fill(57), true},
      {"ELF 32-bit big-endian", Bytes{0x7F}.Text("ELF").U8(1).U8(2).U8(1).Fill(45), true},
      {"Mach-O 32-bit big-endian", Bytes().U32BE(0xFEEDFACE).Fill(28), true},
      {"Mach-O 32-bit little-endian", Bytes().U32LE(0xFEEDFACE).Fill(28), true},
      {"Mach-O 64-bit big-endian", Bytes().U32BE(0xFEEDFACF).Fill(28), true},
      {"Mach-O 64-bit little-endian", Bytes().U32LE(0xFEEDFACF).Fill(28), true},
      {"fat binary", Bytes().U32BE(0xCAFEBABE).U32BE(2).Fill(40), true},
      {"fat binary, 64-bit offsets", Bytes().U32BE(0xCAFEBABF).U32BE(2).Fill(40), true},
      {"ELF without its 7F byte", Bytes().Text("ELF").Fill(30), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    test::RunParser<NonMediaFilter>(c.head, &result, 0, 0u);
    // For the filter, kOk means that the file is recognised as something other than media.
    EXPECT_EQ(result, c.recognised ? kOk : kFail);
  }
}

TEST(NonMediaFilter, ExecutableCheckRestoresThePosition) {
  for (bool exe : {true, false}) {
    VectorSource src(exe ? Executable(200) : Executable(200, false));
    Reader reader(&src);
    // A nonzero start, so that a check which simply rewound to 0 would be noticed.
    reader.Seek(17, kSeekSet);
    EXPECT_EQ(IsWindowsExecutable(reader), exe ? 1 : 0);
    EXPECT_EQ(reader.Tell(), 17);
    // The source is checked as well as the reader, so it is not enough for the reader to report
    // the old position.
    EXPECT_EQ(src.position, 17);
  }
}

// Without a factory argument OpenParser uses the library's own parsers. Code 0 starts with the
// content pass, 259 first gives the QuickTime slot its turn, and both have to end in null.
TEST(NonMediaFilter, EndsTheCascadeThroughTheLibrarysTable) {
  // A JPEG named .mov: the QuickTime slot refuses, the filter recognises it.
  for (int32_t code : {0, 259}) {
    VectorSource src(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}.Text("JFIF").Fill(2000));
    Reader reader(&src);
    EXPECT_EQ(OpenParser(&reader, code, 0, nullptr), nullptr);
  }
}

}  // namespace
}  // namespace tav
