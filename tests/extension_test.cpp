// File-name extensions and the format and subtype codes they name.
#include "detect/extension.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tav {
namespace {

// One path with what both functions must give for it. The extension is expected without its dot
// and in its original case. has_extension is separate from the text because "clip." has an
// extension that is empty, while "clip" has none.
struct Case {
  const char16_t* path;
  int32_t has_extension;
  const char16_t* extension;
  int32_t format_code;
  uint32_t subtype_code;
};

// Feeds the output of GetExtension straight into ClassifyExtension, so each row checks the two
// together.
TEST(Extension, TakenFromTheLastComponentAndClassified) {
  const Case cases[] = {
      {u"clip.MP4", 1, u"MP4", 264, 200},
      {u"clip.mp4", 1, u"mp4", 264, 200},
      {u"clip.3G2", 1, u"3G2", 264, 201},
      {u"clip.m4a", 1, u"m4a", 264, 200},
      {u"song.mp2", 1, u"mp2", 257, 0},  // the MPEG stream row comes first
      {u"song.MP3", 1, u"MP3", 2, 0},
      {u"movie.asf", 1, u"asf", 258, 0},
      {u"a.b\\clip", 0, u"", 0, 0},  // a dot only in a directory name
      {u"a.b/clip", 0, u"", 0, 0},
      {u"C:\\media.d\\clip.mov", 1, u"mov", 259, 0},
      {u"/srv/x.y/clip.tar.mkv", 1, u"mkv", 270, 0},
      {u"clip.", 1, u"", 0, 0},  // ends in a dot: empty extension
      {u"clip", 0, u"", 0, 0},
      {u"dir.avi/", 0, u"", 0, 0},
      {u".hidden", 1, u"hidden", 0, 0},
      {u"video.m2ts", 1, u"m2ts", 257, 0},
      {u"video.M2T", 1, u"M2T", 257, 0},
      {u"video.mts", 1, u"mts", 257, 0},  // a camera clip: the MPEG stream rows
      {u"track.flac", 1, u"flac", 271, 0},
      {u"track.ogg", 1, u"ogg", 8, 0},
      {u"track.mka", 1, u"mka", 270, 0},
      {u"clip.WebM", 1, u"WebM", 270, 0},
      {u"book.m4b", 1, u"m4b", 264, 200},
      {u"frag.m4s", 1, u"m4s", 264, 200},
      {u"deck.pptx", 1, u"pptx", 273, 0},
      {u"show.DVR-MS", 1, u"DVR-MS", 262, 0},
      {u"show.dvr_ms", 1, u"dvr_ms", 0, 0},  // digits and '-' match exactly
      {u"raw.26l", 1, u"26l", 267, 203},
      {u"raw.AMR", 1, u"AMR", 4, 301},
      {u"sound.AiFc", 1, u"AiFc", 6, 600},
      {u"sound.au", 1, u"au", 6, 601},
      {u"x.swf", 1, u"swf", 1024, 0},
      {u"x.Flv", 1, u"Flv", 1025, 0},
      {u"x.dv", 1, u"dv", 1026, 0},
      {u"x.rmvb", 1, u"rmvb", 265, 0},
      {u"x.ra", 1, u"ra", 5, 0},
      {u"x.wtv", 1, u"wtv", 274, 0},
      {u"x.\u00C5VI", 1, u"\u00C5VI", 0, 0},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::U8(c.path));
    char16_t ext[kExtensionUnits];
    // A leftover '?' would show that the buffer was not written; even a path without an extension
    // must leave an empty string.
    ext[0] = u'?';
    EXPECT_EQ(GetExtension(c.path, ext), c.has_extension);
    EXPECT_EQ(std::u16string(ext), c.extension);
    // Reset for each row, because a row without a subtype leaves the variable as it was; 0 in the
    // table therefore means none written.
    uint32_t subtype = 0;
    EXPECT_EQ(ClassifyExtension(ext, &subtype), c.format_code);
    EXPECT_EQ(subtype, c.subtype_code);
  }
}

// The 77 survives "avi", which has no subtype, and gives way to 200 for "3gp". A null subtype
// pointer is allowed and does not change the format code.
TEST(Extension, SubtypeWrittenOnlyForRowsThatHaveOne) {
  uint32_t subtype = 77;
  EXPECT_EQ(ClassifyExtension(u"avi", &subtype), 256);
  EXPECT_EQ(subtype, 77u);
  EXPECT_EQ(ClassifyExtension(u"3gp", nullptr), 264);
  EXPECT_EQ(ClassifyExtension(u"3gp", &subtype), 264);
  EXPECT_EQ(subtype, 200u);
}

// The 400 letters must exceed the buffer for the cut to happen. The result keeps kExtensionUnits -
// 1 of them, leaving one unit for the terminator, and still counts as an extension.
TEST(Extension, LongExtensionIsCutToItsBuffer) {
  const std::u16string path = u"name." + std::u16string(400, u'e');
  char16_t ext[kExtensionUnits];
  EXPECT_EQ(GetExtension(path.c_str(), ext), 1);
  EXPECT_EQ(std::u16string(ext), std::u16string(kExtensionUnits - 1, u'e'));
  // A null path is answered like one without an extension.
  EXPECT_EQ(GetExtension(nullptr, ext), 0);
}

}  // namespace
}  // namespace tav
