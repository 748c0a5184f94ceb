// The property store: replacement, ownership and the typed answers of
// GetProperty.
#include "model/property_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/media_parser.h"
#include "support/test_support.h"

namespace tav {
namespace {

// A parser that only holds what the test writes into its store.
class StoreOnly final : public MediaParser {
 public:
  // The tests fill the store directly, so the parser gets a null source and Parse has nothing to
  // do.
  StoreOnly() : MediaParser(nullptr) {}
  int32_t Parse() override { return kOk; }
};

// Takes the length from size instead of looking for a terminator, so a wrong stored size shows up
// in the comparison. The value must be a text, since the block is read as UTF-16 without checking
// its type.
std::u16string Text(const PropertyValue* v) {
  return std::u16string(static_cast<const char16_t*>(v->payload.block),
                        static_cast<size_t>(v->size));
}

TEST(PropertyStore, ReplacingATextLeavesOnlyTheLastCopy) {
  PropertyStore store;
  store.SetString(TAV_PROP_VIDEO_CODEC, u"first");
  store.SetString(TAV_PROP_VIDEO_CODEC, u"second value");
  const PropertyValue* v = store.FindProperty(TAV_PROP_VIDEO_CODEC);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, PropertyType::kWideString);
  // Counted in UTF-16 units without the terminator: 12 characters, not 24 bytes.
  EXPECT_EQ(v->size, 12);
  EXPECT_EQ(Text(v), u"second value");

  // Setting a text from the stored copy itself: the new copy is made before
  // the old one goes.
  store.SetString(TAV_PROP_VIDEO_CODEC, static_cast<const char16_t*>(v->payload.block));
  // Looked up afresh, because the block that v pointed to was replaced by the call above.
  EXPECT_EQ(Text(store.FindProperty(TAV_PROP_VIDEO_CODEC)), u"second value");
}

// One identifier passes through three types, and each setter has to replace type, size and payload
// together. The text "x264" has size 4, the same number as the bytes of a uint32, so only the type
// tells those two apart.
TEST(PropertyStore, TypeChangesWithTheLastSetter) {
  StoreOnly parser;
  PropertyStore& store = parser.store();
  store.SetUInt32(TAV_PROP_ENCODER, 7);
  store.SetString(TAV_PROP_ENCODER, u"x264");
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  ASSERT_EQ(parser.GetProperty(TAV_PROP_ENCODER, &type, &data, &size), kOk);
  EXPECT_EQ(type, TAV_TYPE_WIDE_STRING);
  EXPECT_EQ(size, 4);
  // Built from the pointer alone, so this also needs the stored text to end in a zero.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), u"x264");

  // The pointer from the previous answer belongs to the replaced text, so the property is asked
  // for again before data is read. 2.5 is exact in binary, which allows a plain equality test.
  store.SetDouble(TAV_PROP_ENCODER, 2.5);
  ASSERT_EQ(parser.GetProperty(TAV_PROP_ENCODER, &type, &data, &size), kOk);
  EXPECT_EQ(type, TAV_TYPE_DOUBLE);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(*static_cast<const double*>(data), 2.5);
}

// A null text is stored like an empty one, as a present property with a real block, so callers can
// read it as a zero-terminated string without a null check.
TEST(PropertyStore, EmptyAndNullTextsHoldJustTheTerminator) {
  PropertyStore store;
  store.SetString(TAV_PROP_TITLE, u"");
  store.SetString(TAV_PROP_AUTHOR, nullptr);
  for (int32_t id : {TAV_PROP_TITLE, TAV_PROP_AUTHOR}) {
    const PropertyValue* v = store.FindProperty(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, PropertyType::kWideString);
    EXPECT_EQ(v->size, 0);
    ASSERT_NE(v->payload.block, nullptr);
    EXPECT_EQ(*static_cast<const char16_t*>(v->payload.block), u'\0');
  }
}

TEST(PropertyStore, BlobIsTheVeryBlockPassedIn) {
  StoreOnly parser;
  auto block = std::make_unique<uint8_t[]>(18);
  // Noted before the move, which leaves block null. The same address coming back proves that the
  // store took over the allocation instead of copying it.
  const uint8_t* raw = block.get();
  parser.store().SetBlob(TAV_PROP_AUDIO_FORMAT, std::move(block), 18);
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  ASSERT_EQ(parser.GetProperty(TAV_PROP_AUDIO_FORMAT, &type, &data, &size), kOk);
  EXPECT_EQ(type, TAV_TYPE_BLOB);
  EXPECT_EQ(size, 18);
  EXPECT_EQ(data, raw);
}

// The size in an answer is in bytes for numbers but in characters for text, so "H.264" gives 5.
TEST(PropertyStore, AnswersByStoredType) {
  StoreOnly parser;
  PropertyStore& s = parser.store();
  s.SetInt32(TAV_PROP_SEEKABLE, -3);
  s.SetInt16(TAV_PROP_WIDTH, -2);
  s.SetUInt32(TAV_PROP_FORMAT_CODE, 0xFFFFFFF0u);
  s.SetDouble(TAV_PROP_FRAME_RATE, 29.97);
  // Bit 40 lies beyond 32 bits; a value cut to its low half would read back as 0.
  s.SetInt64(TAV_PROP_VIDEO_DURATION, int64_t{1} << 40);
  s.SetString(TAV_PROP_VIDEO_CODEC, u"H.264");
  struct Case {
    int32_t id;
    int32_t type;
    int32_t size;
  };
  const Case cases[] = {
      {TAV_PROP_SEEKABLE, TAV_TYPE_INT32, 4},       {TAV_PROP_WIDTH, TAV_TYPE_INT16, 2},
      {TAV_PROP_FORMAT_CODE, TAV_TYPE_UINT32, 4},   {TAV_PROP_FRAME_RATE, TAV_TYPE_DOUBLE, 8},
      {TAV_PROP_VIDEO_DURATION, TAV_TYPE_INT64, 8}, {TAV_PROP_VIDEO_CODEC, TAV_TYPE_WIDE_STRING, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    ASSERT_EQ(parser.GetProperty(c.id, &type, &data, &size), kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    EXPECT_NE(data, nullptr);
  }
  int32_t v32 = 0;
  int16_t v16 = 0;
  int64_t v64 = 0;
  const void* data = nullptr;
  int32_t type = 0, size = 0;
  parser.GetProperty(TAV_PROP_SEEKABLE, &type, &data, &size);
  // The answer is an untyped pointer into stored data, so exactly the reported number of bytes is
  // copied into a variable of the matching type. The negative values show that the sign survives.
  std::memcpy(&v32, data, 4);
  EXPECT_EQ(v32, -3);
  parser.GetProperty(TAV_PROP_WIDTH, &type, &data, &size);
  std::memcpy(&v16, data, 2);
  EXPECT_EQ(v16, -2);
  parser.GetProperty(TAV_PROP_VIDEO_DURATION, &type, &data, &size);
  std::memcpy(&v64, data, 8);
  EXPECT_EQ(v64, int64_t{1} << 40);
}

// The lookup is made twice because a find that inserted an empty entry would return null the first
// time and an entry the second.
TEST(PropertyStore, AbsentIdentifierIsNeitherFoundNorAdded) {
  StoreOnly parser;
  EXPECT_EQ(parser.store().FindProperty(TAV_PROP_ASPECT_RATIO), nullptr);
  EXPECT_EQ(parser.store().FindProperty(TAV_PROP_ASPECT_RATIO), nullptr);
  // Recognisable starting values, so that any write by a failing GetProperty shows.
  int32_t type = 55, size = 66;
  const void* data = &type;
  EXPECT_EQ(parser.GetProperty(TAV_PROP_ASPECT_RATIO, &type, &data, &size), kFail);
  EXPECT_EQ(type, 55);
  EXPECT_EQ(size, 66);
  EXPECT_EQ(data, &type) << "outputs untouched";
  EXPECT_EQ(parser.GetProperty(19, &type, &data, &size), kFail);

  // Looking up created nothing the record could pick up.
  TAV_FileInfo info;
  // Each byte is set to 0x5A, so a 32-bit field that GetFileInfo leaves alone reads 0x5A5A5A5A. A
  // zero there would mean that the failed lookups had left an entry behind.
  std::memset(&info, 0x5A, sizeof(info));
  parser.GetFileInfo(&info);
  EXPECT_EQ(info.aspect_numerator, 0x5A5A5A5A);
}

}  // namespace
}  // namespace tav
