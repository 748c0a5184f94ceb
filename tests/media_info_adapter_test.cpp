// The MediaInfo adapter where this test program runs: without the library
// beside the executable (even though one may be installed on the system's
// search path), and the scan of MP4 user data, which needs no library.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "detect/cascade.h"
#include "detect/parser_slots.h"
#include "external/media_info_parser.h"
#include "io/fourcc.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::HasProp;
using test::IntProp;
using test::U16;

// A box: 32-bit size, type, payload.
Bytes Box(const char* type, const Bytes& payload) {
  Bytes b;
  b.U32BE(static_cast<uint32_t>(payload.size() + 8)).Text(type).Append(payload);
  return b;
}

Bytes Text(const std::string& s) {
  return Bytes().Text(s);
}

struct Scanned {
  test::VectorSource source;
  Reader reader;
  PropertyStore store;
  TAV_InfoRecord record{};
  explicit Scanned(const Bytes& file) : source(file.data()), reader(&source) {
    ScanMp4UserData(reader, store, record);
  }
  bool video_3d() const { return store.Has(TAV_PROP_VIDEO_3D); }
  bool sanyo() const { return store.Has(TAV_PROP_SANYO_MARK); }
};

const Bytes kFtyp = Box("ftyp", Text("isom").U32BE(512).Text("isomiso2avc1mp41"));
const Bytes kMvhd = Box("mvhd", Bytes().Fill(100));

TEST(Mp4UserDataScan, FindsTheMarks) {
  struct Case {
    const char* name;
    Bytes file;
    bool video_3d;
    bool sanyo;
  };
  const Case kCases[] = {
      {"user data inside the movie box",
       Bytes(kFtyp)
           .Append(Box("moov", Bytes(kMvhd).Append(Box("udta", Text("..meta..VIDEO_3D..")))))
           .Append(Box("mdat", Bytes().Fill(64))),
       true, false},
      {"top-level user data", Bytes(kFtyp).Append(Box("udta", Text("SANYO DIGITAL CAMERA"))), false,
       true},
      {"both marks", Bytes(kFtyp).Append(Box("udta", Text("VIDEO_3DSANYO"))), true, true},
      {"marks outside user data are not looked at",
       Bytes(kFtyp).Append(Box("mdat", Text("VIDEO_3D SANYO"))).Append(Box("moov", kMvhd)), false,
       false},
      {"only the first user-data box of the movie box ends its walk",
       Bytes(kFtyp).Append(Box("moov", Bytes(kMvhd)
                                           .Append(Box("udta", Text("nothing")))
                                           .Append(Box("trak", Text("VIDEO_3D"))))),
       false, false},
      {"a user-data box cut short scans what arrived",
       Bytes(kFtyp).U32BE(5000).Text("udta").Text("xxVIDEO_3D"), true, false},
      {"a mark cut by the end of the box is not found",
       Bytes(kFtyp).Append(Box("udta", Text("VIDEO_3"))).Append(Box("free", Text("D"))), false,
       false},
      // A 64-bit size (size field 1) is followed, so the movie box after a
      // large media box is still reached.
      {"64-bit box size before the movie box",
       Bytes(kFtyp).U32BE(1).Text("mdat").U64BE(16 + 40).Fill(40, 0x01).Append(
           Box("moov", Box("udta", Text("VIDEO_3D")))),
       true, false},
      // Size 0: the box runs to the end of the file.
      {"movie box running to the end",
       Bytes(kFtyp).U32BE(0).Text("moov").Append(Box("udta", Text("SANYO"))), false, true},
      {"media box running to the end hides nothing after it",
       Bytes(kFtyp).U32BE(0).Text("mdat").Append(Box("udta", Text("SANYO"))), false, false},
      // A size below the header cannot be walked over; the walk stops there.
      {"box smaller than its header",
       Bytes(kFtyp).U32BE(4).Text("free").Append(Box("udta", Text("VIDEO_3D"))), false, false},
      {"empty file", Bytes(), false, false},
      {"a few bytes", Bytes({0, 0, 0}), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scanned s(c.file);
    EXPECT_EQ(s.video_3d(), c.video_3d);
    EXPECT_EQ(s.record.video_3d, c.video_3d ? 1 : 0);
    EXPECT_EQ(s.sanyo(), c.sanyo);
    if (c.video_3d) {
      EXPECT_EQ(s.store.FindProperty(TAV_PROP_VIDEO_3D)->payload.i32, 1);
    }
    if (c.sanyo) {
      EXPECT_EQ(s.store.FindProperty(TAV_PROP_SANYO_MARK)->payload.i32, 1);
    }
  }
}

// A large user-data box is read in pieces; a mark split between two pieces is
// found all the same, wherever the split falls.
TEST(Mp4UserDataScan, MarkAcrossReadPieces) {
  constexpr size_t kPiece = 64 * 1024;
  for (size_t offset = kPiece - 8; offset <= kPiece + 1; ++offset) {
    SCOPED_TRACE(offset);
    Bytes payload = Bytes().Fill(offset, 'x').Text("VIDEO_3D").Fill(100, 'x');
    Scanned s(Bytes(kFtyp).Append(Box("moov", Box("udta", payload))));
    EXPECT_TRUE(s.video_3d());
  }
}

// A declared size far beyond the file costs no more than the file: the box
// is read piecewise up to the end of the data.
TEST(Mp4UserDataScan, HugeDeclaredSize) {
  Scanned s(Bytes(kFtyp).U32BE(1).Text("udta").U64BE(uint64_t{1} << 62).Text("SANYO"));
  EXPECT_TRUE(s.sanyo());
}

// ---- Without the library beside the executable ---------------------------------

bool LibraryBesideExecutable() {
  const std::string path = test::U8(platform::ExecutableDirectory().c_str()) +
                           test::U8(platform::MediaInfoLibraryName());
  return std::ifstream(path).good();
}

class MediaInfoAbsent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other parsers' tests rely on this: nothing may be put beside the
    // main test program.
    ASSERT_FALSE(LibraryBesideExecutable());
  }
  const std::string path_ =
      test::WriteTempFile("absent.mp4", Bytes(kFtyp).Append(Box("moov", kMvhd)));
};

TEST_F(MediaInfoAbsent, AdapterUnavailable) {
  // An installed library on the system's search path does not count.
  if (platform::LibraryHandle installed =
          platform::LoadLibraryByName(platform::MediaInfoLibraryName())) {
    platform::UnloadLibrary(installed);
  } else {
    std::cout << "note: no MediaInfo library on the search path either\n";
  }
  FileSource file;
  ASSERT_EQ(file.Open(U16(path_).c_str()), 1);
  Reader reader(&file);
  MediaInfoParser parser(&reader);
  EXPECT_FALSE(parser.available());
  EXPECT_FALSE(MediaInfoBinding::ForProcess().loaded());
  EXPECT_EQ(parser.Parse(), kFail);
  // The constructor's properties, and nothing else.
  EXPECT_EQ(IntProp(parser, TAV_PROP_SEEKABLE), 1);
  EXPECT_EQ(IntProp(parser, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(IntProp(parser, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_EQ(IntProp(parser, TAV_PROP_VIDEO_3D), 0);
  EXPECT_FALSE(HasProp(parser, TAV_PROP_FORMAT_CODE));
  EXPECT_EQ(parser.info_record().record_size, 320u);
  EXPECT_EQ(MakeMediaInfoParser(&reader), nullptr);
}

TEST_F(MediaInfoAbsent, OneShotDescriptionFails) {
  TAV_InfoRecord record;
  std::memset(&record, 0xA5, sizeof record);
  record.record_size = sizeof record;
  const TAV_InfoRecord before = record;
  EXPECT_EQ(TAV_GetInfo(U16(path_).c_str(), &record), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_EQ(TAV_GetInfo(U16(path_).c_str(), nullptr), 0);
}

// The H.264 elementary-stream code is MediaInfo's alone: without it, nothing.
TEST_F(MediaInfoAbsent, H264CodeGivesNothing) {
  FileSource file;
  ASSERT_EQ(file.Open(U16(path_).c_str()), 1);
  Reader reader(&file);
  EXPECT_EQ(OpenParser(&reader, TAV_FORMAT_H264, TAV_SUBTYPE_H264, U16(path_).c_str()), nullptr);
}

}  // namespace
}  // namespace tav
