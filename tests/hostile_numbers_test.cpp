// Samples with one count or size at its largest value: each is answered from
// the bytes present (a refusal or a description), with reads and allocations
// bounded by the file, never by the number.  Under the address sanitizer an
// allocation sized by such a number fails the run.
#include <gtest/gtest.h>

#include <cstring>

#include "support/bombs.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

TEST(HostileNumbers, EveryBombIsAnsweredWithinTheBytesPresent) {
  const std::vector<test::Bomb> bombs = test::MakeBombs();
  ASSERT_GE(bombs.size(), 30u);
  for (const test::Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    for (const bool named : {false, true}) {
      test::VectorSource source(bomb.bytes, named ? test::U16(bomb.name) : std::u16string());
      TAV_Handle h = TAV_OpenStream(&source, 0);
      // Reads in proportion to the bytes, whatever the number claims.
      EXPECT_LE(source.reads, 2000u + bomb.bytes.size() / 16);
      if (h == nullptr) continue;
      TAV_FileInfo info;
      std::memset(&info, 0, sizeof(info));
      EXPECT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
      for (int32_t id = 1; id <= 210; ++id) {
        int32_t type = 0, size = 0;
        const void* data = nullptr;
        if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK) continue;
        // A block handed out is no larger than the file it came from.
        EXPECT_LE(static_cast<size_t>(size), bomb.bytes.size() + 1024) << "property " << id;
      }
      TAV_Close(h);
    }
  }
}

}  // namespace
}  // namespace tav
