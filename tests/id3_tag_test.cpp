/*
 * Builds ID3v2 tags byte by byte and checks which texts the reader stores from them. Frame wraps a
 * content in a frame header, Tag puts the tag header before the frames, and Text fetches the
 * stored result from a PropertyStore. The tests cover both ways of writing frame sizes, the tag
 * and frame flags, text encodings, truncated input and header arithmetic. Each case uses a fresh
 * store, so a text left by one case cannot satisfy the next.
 */
#include "parsers/audio/id3_tag.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

using test::Bytes;

// Four bytes of 7 bits each.
Bytes& Synchsafe(Bytes& b, uint32_t n) {
  // The highest group comes first and bit 7 of each byte stays clear: 300 is 2 * 128 + 44, written
  // 00 00 02 2C.
  return b.U8((n >> 21) & 0x7F).U8((n >> 14) & 0x7F).U8((n >> 7) & 0x7F).U8(n & 0x7F);
}

Bytes Tag(uint8_t major, uint8_t flags, const Bytes& body) {
  Bytes tag;
  tag.Text("ID3").U8(major).U8(0).U8(flags);
  // The size counts the body alone, without the ten header bytes before it.
  Synchsafe(tag, static_cast<uint32_t>(body.size()));
  return tag.Append(body);
}

// A frame whose size is written synchsafe (version 2.4) or plain (2.3).
Bytes Frame(const std::string& id, const Bytes& content, bool synchsafe, uint8_t format_flags = 0) {
  Bytes frame;
  frame.Text(id);
  if (synchsafe) {
    Synchsafe(frame, static_cast<uint32_t>(content.size()));
  } else {
    frame.U32BE(static_cast<uint32_t>(content.size()));
  }
  // Of the two flag bytes only the second, the format flags, is varied. The size written above
  // leaves out this ten-byte frame header.
  return frame.U8(0).U8(format_flags).Append(content);
}

// Returns a marker text for a missing property, so a case can expect absence with the same
// comparison. A stored block is read as zero-terminated UTF-16.
std::u16string Text(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr) return u"(absent)";
  return static_cast<const char16_t*>(v->payload.block);
}

// A title long enough that its size differs between the two codings (200
// bytes: synchsafe 00 00 01 48, plain 00 00 00 C8).
const std::u16string kLongTitle(199, u't');
const std::string kLongTitle8(199, 't');

TEST(Id3Tag, FrameSizesByVersion) {
  struct Case {
    const char* name;
    uint8_t major;
    bool synchsafe_sizes;
    const char16_t* title;
    const char16_t* artist;
  };
  const Case kCases[] = {
      {"2.4 synchsafe", 4, true, kLongTitle.c_str(), u"Artist"},
      {"2.3 plain", 3, false, kLongTitle.c_str(), u"Artist"},
      // A size byte with its high bit set cannot be synchsafe: some writers
      // put plain sizes in 2.4 tags.
      {"2.4 with plain sizes", 4, false, kLongTitle.c_str(), u"Artist"},
      // Synchsafe sizes in a 2.3 tag read as too large likewise.
      {"2.3 with synchsafe sizes", 3, true, u"(absent)", u"(absent)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The title frame takes 210 bytes, the artist frame 17 and the padding 20. In the 2.3 case
    // with synchsafe sizes, 00 00 01 48 reads as 328, more than the 237 bytes after the title's
    // header, so neither frame is found.
    const Bytes body = Bytes()
                           .Append(Frame("TIT2", Bytes{3}.Text(kLongTitle8), c.synchsafe_sizes))
                           .Append(Frame("TPE1", Bytes{3}.Text("Artist"), c.synchsafe_sizes))
                           .Fill(20);
    const Bytes tag = Tag(c.major, 0, body);
    PropertyStore store;
    ASSERT_TRUE(ReadId3v2Tag(tag.data().data(), tag.size(), store));
    EXPECT_EQ(Text(store, TAV_PROP_TITLE), c.title);
    EXPECT_EQ(Text(store, TAV_PROP_AUTHOR), c.artist);
  }
}

TEST(Id3Tag, Version24FrameAndTagFlags) {
  struct Case {
    const char* name;
    uint8_t tag_flags;
    Bytes body;
    const char16_t* title;
  };
  // The data length of 6 counts the encoding byte and "Title". Undoing unsynchronisation drops one
  // 00 after each FF, so FF 00 FE becomes the byte-order mark FF FE. The extended header's size of
  // 6 includes its own four size bytes.
  const Case kCases[] = {
      {"data length indicator", 0, Frame("TIT2", Bytes{0, 0, 0, 6}.U8(3).Text("Title"), true, 0x01),
       u"Title"},
      {"unsynchronised frame", 0,
       Frame("TIT2", Bytes{1, 0xFF, 0x00, 0xFE}.U16LE('A').U16LE(0xFF).U8(0).U8(0), true, 0x02),
       u"A\u00FF"},
      {"unsynchronised tag", 0x80, Frame("TIT2", Bytes{1, 0xFF, 0x00, 0xFE}.U16LE('B'), true),
       u"B"},
      {"compressed frame skipped", 0, Frame("TIT2", Bytes{3}.Text("Title"), true, 0x08),
       u"(absent)"},
      {"extended header skipped", 0x40,
       Bytes{0, 0, 0, 6, 1, 0}.Append(Frame("TIT2", Bytes{3}.Text("Title"), true)), u"Title"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = Tag(4, c.tag_flags, c.body);
    PropertyStore store;
    ASSERT_TRUE(ReadId3v2Tag(tag.data().data(), tag.size(), store));
    EXPECT_EQ(Text(store, TAV_PROP_TITLE), c.title);
  }
}

TEST(Id3Tag, Utf8Texts) {
  struct Case {
    const char* name;
    Bytes content;
    const char16_t* text;
  };
  // The first byte of each content selects the encoding. A zero byte ends the first value, and a
  // lone E9 is no complete UTF-8 sequence, which forces the 8-bit reading.
  const Case kCases[] = {
      {"UTF-8", Bytes{3}.Text("Caf\xC3\xA9 \xF0\x9F\x8E\xB5"), u"Caf\u00E9 \U0001F3B5"},
      {"first of several values", Bytes{3}.Text("\xC3\x9Cn").U8(0).Text("Two"), u"\u00DCn"},
      // Latin-1 under encoding 3 is read as 8-bit text.
      {"not UTF-8", Bytes{3}.Text("Caf\xE9"), u"Caf\u00E9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PropertyStore store;
    ASSERT_TRUE(ReadId3Text(c.content.data().data(), static_cast<uint32_t>(c.content.size()),
                            TAV_PROP_TITLE, store));
    EXPECT_EQ(Text(store, TAV_PROP_TITLE), c.text);
  }
}

TEST(Id3Tag, WholeTagInMemory) {
  const Bytes tag = Tag(4, 0, Frame("TALB", Bytes{3}.Text("Album"), true));
  struct Case {
    const char* name;
    size_t size;  // bytes of the tag given
    bool read;
  };
  // The tag is 26 bytes: two ten-byte headers and a content of 6. One byte less must refuse the
  // whole tag and store nothing.
  const Case kCases[] = {
      {"whole tag", tag.size(), true},
      {"body cut short", tag.size() - 1, false},
      {"header only", kId3v2HeaderSize, false},
      {"less than a header", 9, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PropertyStore store;
    EXPECT_EQ(ReadId3v2Tag(tag.data().data(), c.size, store), c.read);
    EXPECT_EQ(store.FindProperty(TAV_PROP_ALBUM) != nullptr, c.read);
  }
  PropertyStore store;
  // At 23 bytes this is long enough for a header, so the refusal comes from the marker and not
  // from the length.
  const Bytes not_a_tag = Bytes().Text("TAG").Fill(20);
  EXPECT_FALSE(ReadId3v2Tag(not_a_tag.data().data(), not_a_tag.size(), store));
}

TEST(Id3Tag, HeaderSizes) {
  Id3v2Header header;
  // The size bytes 00 00 01 7F give 128 + 127 = 255, and flag 0x10 announces a ten-byte footer.
  const Bytes with_footer = Bytes().Text("ID3").U8(4).U8(0).U8(0x10).U8(0).U8(0).U8(1).U8(0x7F);
  ASSERT_TRUE(DecodeId3v2Header(with_footer.data().data(), with_footer.size(), &header));
  EXPECT_EQ(header.body_size, 255u);
  EXPECT_TRUE(header.has_footer());
  EXPECT_EQ(header.total_size(), 10u + 255u + 10u);
  // The footer flag means nothing before version 2.4.
  Bytes v23 = with_footer;
  // Byte 3 holds the major version. The flag byte stays 0x10, so only the version can change the
  // total.
  v23.data()[3] = 3;
  ASSERT_TRUE(DecodeId3v2Header(v23.data().data(), v23.size(), &header));
  EXPECT_EQ(header.total_size(), 10u + 255u);
}

}  // namespace
}  // namespace tav
