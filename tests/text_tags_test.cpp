// The shared tag mapping: keys of every scheme, the text rules of
// SetTagIfAbsent, and the Vorbis comment block reader.
#include "model/text_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "io/fourcc.h"
#include "platform/unicode.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// Gives the stored text as UTF-8 so that rows can compare it with plain literals. A missing
// property and one of another type both come back as "<absent>", which keeps them apart from a
// stored empty text. The length comes from size, which counts UTF-16 units, not bytes.
std::string StoredText(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString) return "<absent>";
  return unicode::Utf16ToUtf8(static_cast<const char16_t*>(v->payload.block),
                              static_cast<size_t>(v->size));
}

// Looks up keys by their text, where 0 means that the key feeds no property. The rows also fix how
// each scheme treats case: Vorbis comment, Matroska and AU annotation keys match in upper or lower
// case, while MP4, RIFF INFO and ID3v2 keys match only as spelled, so "INAM" is the title and
// "inam" is nothing.
TEST(TagProperty, KeysOfEveryScheme) {
  struct Row {
    TagScheme scheme;
    std::string key;
    int32_t property;
  };
  // Some MP4 keys are written as two literals because a \x escape takes in every hex digit after
  // it. "\xA9" must end before the A of "ART" or the a of "alb"; "\xA9nam" can stay whole because
  // n is not a hex digit.
  const Row rows[] = {
      {TagScheme::kVorbisComment, "TITLE", TAV_PROP_TITLE},
      {TagScheme::kVorbisComment, "artist", TAV_PROP_AUTHOR},
      {TagScheme::kVorbisComment, "Genre", TAV_PROP_GENRE},
      {TagScheme::kVorbisComment, "ALBUM", TAV_PROP_ALBUM},
      {TagScheme::kVorbisComment, "ALBUMARTIST", TAV_PROP_ALBUM_ARTIST},
      {TagScheme::kVorbisComment, "tracknumber", TAV_PROP_TRACK_NUMBER},
      {TagScheme::kMatroska, "DATE_RELEASED", TAV_PROP_DATE},
      {TagScheme::kRiffInfo, "ICRD", TAV_PROP_DATE},
      {TagScheme::kId3v2Frame, "TPOS", TAV_PROP_DISC_NUMBER},
      {TagScheme::kMp4Item, "\xA9xyz", TAV_PROP_LOCATION},
      {TagScheme::kVorbisComment, "TITL", 0},
      {TagScheme::kMatroska, "title", TAV_PROP_TITLE},
      {TagScheme::kMatroska, "ARTIST", TAV_PROP_AUTHOR},
      {TagScheme::kMp4Item, "\xA9nam", TAV_PROP_TITLE},
      {TagScheme::kMp4Item,
       "\xA9"
       "ART",
       TAV_PROP_AUTHOR},
      {TagScheme::kMp4Item, "\xA9gen", TAV_PROP_GENRE},
      {TagScheme::kMp4Item, "gnre", TAV_PROP_GENRE},
      {TagScheme::kMp4Item,
       "\xA9"
       "alb",
       TAV_PROP_ALBUM},
      {TagScheme::kMp4Item, "\xA9NAM", 0},  // item types are case-sensitive
      {TagScheme::kMp4Item, "TITLE", 0},
      {TagScheme::kRiffInfo, "INAM", TAV_PROP_TITLE},
      {TagScheme::kRiffInfo, "IART", TAV_PROP_AUTHOR},
      {TagScheme::kRiffInfo, "IGNR", TAV_PROP_GENRE},
      {TagScheme::kRiffInfo, "IPRD", TAV_PROP_ALBUM},
      {TagScheme::kRiffInfo, "inam", 0},
      {TagScheme::kAiff, "NAME", TAV_PROP_TITLE},
      {TagScheme::kAiff, "AUTH", TAV_PROP_AUTHOR},
      {TagScheme::kAiff, "ANNO", TAV_PROP_COMMENT},
      {TagScheme::kAiff, "COMT", 0},
      {TagScheme::kAuAnnotation, "title", TAV_PROP_TITLE},
      {TagScheme::kAuAnnotation, "ARTIST", TAV_PROP_AUTHOR},
      {TagScheme::kAuAnnotation, "album", TAV_PROP_ALBUM},
      {TagScheme::kAuAnnotation, "genre", TAV_PROP_GENRE},
      {TagScheme::kAuAnnotation, "", 0},
      {TagScheme::kId3v2Frame, "TIT2", TAV_PROP_TITLE},
      {TagScheme::kId3v2Frame, "TPE1", TAV_PROP_AUTHOR},
      {TagScheme::kId3v2Frame, "TCON", TAV_PROP_GENRE},
      {TagScheme::kId3v2Frame, "TALB", TAV_PROP_ALBUM},
      {TagScheme::kId3v2Frame, "tit2", 0},  // frame identifiers are case-sensitive
      {TagScheme::kId3v2Frame, "TIT1", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(TagProperty(r.scheme, r.key), r.property) << r.key;
}

// A four-character code read from the file names the key its bytes spell,
// most significant first; a code whose bytes run the other way feeds nothing.
TEST(TagProperty, FourCharacterCodes) {
  struct Row {
    TagScheme scheme;
    uint32_t code;
    int32_t property;
  };
  // Reading 0xA9616C62 from the top byte down gives A9 61 6C 62, the same key as the text "\xA9"
  // "alb". "TRAI" is "IART" with its bytes reversed and must not match.
  const Row rows[] = {
      {TagScheme::kRiffInfo, Fourcc("IART"), TAV_PROP_AUTHOR},
      {TagScheme::kRiffInfo, 0x54524149u, 0},  // "TRAI"
      {TagScheme::kAiff, Fourcc("NAME"), TAV_PROP_TITLE},
      {TagScheme::kMp4Item, 0xA9616C62u, TAV_PROP_ALBUM},  // 0xA9 "alb"
      {TagScheme::kId3v2Frame, Fourcc("TCON"), TAV_PROP_GENRE},
      {TagScheme::kId3v2Frame, 0, 0},  // padding
  };
  for (const Row& r : rows) EXPECT_EQ(TagProperty(r.scheme, r.code), r.property) << r.code;

  // The result says whether a value was stored. The first IPRD stores the album, the second finds
  // it present, and ISFT has no property to go to even though the store has room.
  PropertyStore store;
  EXPECT_TRUE(
      SetTagIfAbsent(store, TagScheme::kRiffInfo, Fourcc("IPRD"), "Album", TextEncoding::kAnsi));
  EXPECT_FALSE(
      SetTagIfAbsent(store, TagScheme::kRiffInfo, Fourcc("IPRD"), "Other", TextEncoding::kAnsi));
  EXPECT_FALSE(
      SetTagIfAbsent(store, TagScheme::kRiffInfo, Fourcc("ISFT"), "Encoder", TextEncoding::kAnsi));
  EXPECT_EQ(StoredText(store, TAV_PROP_ALBUM), "Album");
  EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), "<absent>");
}

TEST(SetTagIfAbsent, FillsOnlyWhatIsAbsent) {
  PropertyStore store;
  // A value set directly, not through a tag, also counts as present, so the later TITLE must leave
  // it alone.
  store.SetString(TAV_PROP_TITLE, u"from the format's rules");
  EXPECT_FALSE(
      SetTagIfAbsent(store, TagScheme::kVorbisComment, "TITLE", "tag", TextEncoding::kUtf8));
  EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), "from the format's rules");
  EXPECT_TRUE(
      SetTagIfAbsent(store, TagScheme::kVorbisComment, "ARTIST", "first", TextEncoding::kUtf8));
  EXPECT_FALSE(
      SetTagIfAbsent(store, TagScheme::kVorbisComment, "ARTIST", "second", TextEncoding::kUtf8));
  EXPECT_EQ(StoredText(store, TAV_PROP_AUTHOR), "first");
  // No lyrics were stored before, so this false comes from the unmapped key and not from an
  // earlier value.
  EXPECT_FALSE(
      SetTagIfAbsent(store, TagScheme::kVorbisComment, "LYRICS", "x", TextEncoding::kUtf8));
}

TEST(SetTagIfAbsent, TextRules) {
  struct Row {
    const char* name;
    std::string text;
    TextEncoding encoding;
    std::string stored;  // "<absent>" when nothing is set
  };
  // Each ill-formed byte becomes U+FFFD (EF BF BD): FF can never occur in UTF-8, and C3 opens a
  // two-byte sequence that the end cuts short. Texts with a zero inside are built with an explicit
  // length, since the constructor from a plain literal would stop at the zero itself. A text that
  // is empty up to its first zero stores nothing.
  const Row rows[] = {
      {"utf-8", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5", TextEncoding::kUtf8,
       "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"ill-formed utf-8",
       "a\xFF"
       "b\xC3",
       TextEncoding::kUtf8,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"ends at a zero", std::string("abc\0def", 7), TextEncoding::kUtf8, "abc"},
      {"empty", "", TextEncoding::kUtf8, "<absent>"},
      {"zero first", std::string("\0x", 2), TextEncoding::kAnsi, "<absent>"},
      {"ansi", "Title", TextEncoding::kAnsi, "Title"},
  };
  for (const Row& r : rows) {
    // Each row needs a fresh store, or the first title would block all later ones.
    PropertyStore store;
    SetTagIfAbsent(store, TagScheme::kVorbisComment, "TITLE", r.text, r.encoding);
    EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), r.stored) << r.name;
  }
}

TEST(SetTagIfAbsent, LongTextsAreCutOutsideASurrogatePair) {
  // 32766 letters, then characters outside the basic plane: the pair that
  // would straddle the limit is dropped whole.
  std::string text(kTagTextUnits - 1, 'a');
  // Each of these characters takes two UTF-16 units. With 32766 letters in place only one unit is
  // left below the limit, so keeping it would store half a pair; the expected size is therefore
  // one less than the limit.
  for (int i = 0; i < 10; ++i) text += "\xF0\x9F\x8E\xB5";
  PropertyStore store;
  ASSERT_TRUE(SetTagIfAbsent(store, TagScheme::kVorbisComment, "TITLE", text, TextEncoding::kUtf8));
  EXPECT_EQ(store.FindProperty(TAV_PROP_TITLE)->size, static_cast<int32_t>(kTagTextUnits - 1));

  // Three-byte characters far beyond the limit keep exactly the limit.
  std::string wide;
  // U+20AC is three bytes in UTF-8 but one unit in UTF-16, so this shows that the limit counts
  // units of the converted text. A cut after that many input bytes would keep only about a third
  // of the characters.
  for (size_t i = 0; i < kTagTextUnits + 5000; ++i) wide += "\xE2\x82\xAC";
  PropertyStore store2;
  ASSERT_TRUE(
      SetTagIfAbsent(store2, TagScheme::kVorbisComment, "TITLE", wide, TextEncoding::kUtf8));
  const PropertyValue* v = store2.FindProperty(TAV_PROP_TITLE);
  EXPECT_EQ(v->size, static_cast<int32_t>(kTagTextUnits));
  EXPECT_EQ(static_cast<const char16_t*>(v->payload.block)[kTagTextUnits - 1], u'\x20AC');
}

// Lays out a comment block: vendor length and text, comment count, then a length and text for each
// comment, with lengths and count as 32-bit little-endian. The tests below patch these fields by
// offset, so a change of layout moves their offsets too.
Bytes VorbisBlock(const std::string& vendor, const std::vector<std::string>& comments) {
  Bytes b;
  b.U32LE(static_cast<uint32_t>(vendor.size())).Text(vendor);
  b.U32LE(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) b.U32LE(static_cast<uint32_t>(c.size())).Text(c);
  return b;
}

TEST(ReadVorbisComments, ReadsTheKnownKeys) {
  // An entry without "=" or with an empty key is passed over and the block still counts as
  // complete. The second title comes too late to replace "Song".
  const Bytes b = VorbisBlock("reference libFLAC 1.4.2",
                              {"title=Song", "ARTIST=Band", "DATE=2020", "Album=Record",
                               "GENRE=Jazz", "nokey", "=empty key", "TITLE=second title"});
  PropertyStore store;
  EXPECT_TRUE(ReadVorbisComments(store, b.data().data(), b.size()));
  EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), "Song");
  EXPECT_EQ(StoredText(store, TAV_PROP_AUTHOR), "Band");
  EXPECT_EQ(StoredText(store, TAV_PROP_ALBUM), "Record");
  EXPECT_EQ(StoredText(store, TAV_PROP_GENRE), "Jazz");
}

// The result tells whether the whole block could be read. Tags found before the damage stay
// stored, so a false result can come with a title.
TEST(ReadVorbisComments, NeverLeavesTheBlock) {
  struct Row {
    const char* name;
    Bytes block;
    bool complete;
    std::string title;
  };
  const Bytes good = VorbisBlock("v", {"TITLE=kept"});
  // A second comment whose length runs past the block.
  Bytes long_comment = VorbisBlock("v", {"TITLE=kept", "ARTIST=x"});
  // "ARTIST=x" is 8 bytes and its length field 4, so that field starts 12 bytes before the end.
  long_comment.PatchU32LE(long_comment.size() - 12, 0x7FFFFFFF);
  // A count far beyond what the block holds.
  Bytes big_count = good;
  // The count follows the 4-byte vendor length and the single byte "v", hence offset 5. The one
  // real comment is read before the data runs out.
  big_count.PatchU32LE(5, 0xFFFFFFFF);
  const Row rows[] = {
      {"whole", good, true, "kept"},
      {"comment length beyond the block", long_comment, false, "kept"},
      {"count beyond the block", big_count, false, "kept"},
      {"vendor length beyond the block", Bytes().U32LE(0xFFFFFFF0).Text("TITLE=x"), false,
       "<absent>"},
      {"no count", Bytes().U32LE(0), false, "<absent>"},
      {"empty", Bytes(), false, "<absent>"},
  };
  // The empty row passes size 0 with a pointer that may be null, so the reader must check the size
  // before it reads.
  for (const Row& r : rows) {
    PropertyStore store;
    EXPECT_EQ(ReadVorbisComments(store, r.block.data().data(), r.block.size()), r.complete)
        << r.name;
    EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), r.title) << r.name;
  }
}

TEST(ReadVorbisComments, HundredThousandComments) {
  // The title sits in the middle and the artist in the very last entry, so a reader that stops
  // early on a large count would miss one or both.
  std::vector<std::string> comments(100000, "COMMENT=filler");
  comments[50000] = "TITLE=deep";
  comments.back() = "ARTIST=last";
  const Bytes b = VorbisBlock("v", comments);
  PropertyStore store;
  EXPECT_TRUE(ReadVorbisComments(store, b.data().data(), b.size()));
  EXPECT_EQ(StoredText(store, TAV_PROP_TITLE), "deep");
  EXPECT_EQ(StoredText(store, TAV_PROP_AUTHOR), "last");
}

// Track and disc numbers are stored as numbers, with the total after a
// slash; a later tag fills only what is still absent.
TEST(TagNumbers, TrackAndDiscNumbersAndTotals) {
  struct Row {
    const char* key;
    const char* first;
    const char* second;  // a later tag of the same file, or null
    uint32_t number;     // 0: absent
    uint32_t total;
  };
  // Spaces and leading zeros are dropped, a missing total stays absent, and a number too large is
  // held at 1000000000. Number and total are filled separately: after "4", a later "5/9" leaves
  // the number at 4 but still supplies the total 9.
  const Row rows[] = {
      {"TRACKNUMBER", "3", nullptr, 3, 0},
      {"TRACKNUMBER", " 03 / 12 ", nullptr, 3, 12},
      {"TRACKNUMBER", "7/", nullptr, 7, 0},
      {"TRACKNUMBER", "x", nullptr, 0, 0},
      {"TRACKNUMBER", "99999999999999", nullptr, 1000000000, 0},
      {"TRACKNUMBER", "4", "5/9", 4, 9},
      {"TRACKTOTAL", "10", nullptr, 0, 10},
  };
  for (const Row& row : rows) {
    PropertyStore store;
    SetTagIfAbsent(store, TagScheme::kVorbisComment, row.key, row.first, TextEncoding::kUtf8);
    if (row.second != nullptr)
      SetTagIfAbsent(store, TagScheme::kVorbisComment, row.key, row.second, TextEncoding::kUtf8);
    const PropertyValue* n = store.FindProperty(TAV_PROP_TRACK_NUMBER);
    const PropertyValue* t = store.FindProperty(TAV_PROP_TRACK_TOTAL);
    // An absent property is read as 0 to match the rows.
    EXPECT_EQ(n != nullptr ? n->payload.u32 : 0u, row.number) << row.key << " " << row.first;
    EXPECT_EQ(t != nullptr ? t->payload.u32 : 0u, row.total) << row.key << " " << row.first;
    if (n != nullptr) {
      EXPECT_EQ(n->type, PropertyType::kUInt32);
    }
  }
}

}  // namespace
}  // namespace tav
