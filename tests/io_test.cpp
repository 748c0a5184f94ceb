#include <gtest/gtest.h>

#include "io/stream_reader.h"
#include "support/test_support.h"

namespace tav {
namespace {
TEST(ReadHelpers, ByteOrder) {
  test::VectorSource src({0x0A, 0x0B, 0x0C, 0x0D});
  EXPECT_EQ(ReadU32BE(src), 0x0A0B0C0Du);
}
}  // namespace
}  // namespace tav
