// Handles through the exported functions: a stale handle never reaches a newer
// parser, and a close racing with queries on other threads never frees the
// parser under them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/flac_builder.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

TAV_Handle OpenFlac(uint32_t sample_rate) {
  test::StreamInfo info;
  info.sample_rate = sample_rate;
  test::VectorSource source(test::FlacFile(info));
  return TAV_OpenStream(&source, TAV_FORMAT_FLAC);
}

uint32_t SampleRate(TAV_Handle h) {
  TAV_FileInfo info{};
  if (TAV_GetFileInfo(h, &info) != TAV_OK) return 0;
  return info.audio_format.samples_per_sec;
}

// A host that closes a handle twice, with an open in between: the second
// close leaves the newer handle alone, and a query with the stale value is
// refused instead of reading the newer file.
TEST(HandleLifetime, DoubleCloseAfterAnotherOpenLeavesTheNewerHandle) {
  for (int round = 0; round < 1000; ++round) {
    TAV_Handle old_handle = OpenFlac(44100);
    ASSERT_NE(old_handle, nullptr);
    TAV_Close(old_handle);
    TAV_Handle newer = OpenFlac(22050);
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(newer, old_handle);
    EXPECT_EQ(SampleRate(old_handle), 0u);
    TAV_Close(old_handle);
    ASSERT_EQ(SampleRate(newer), 22050u) << "round " << round;
    TAV_Close(newer);
  }
}

// Three threads query one handle while a fourth closes it: each query either
// answers in full or is refused, and none reads a freed parser.
TEST(HandleLifetime, CloseDuringQueriesOnOtherThreads) {
  for (int round = 0; round < 200; ++round) {
    TAV_Handle h = OpenFlac(48000);
    ASSERT_NE(h, nullptr);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          const uint32_t rate = SampleRate(h);
          if (rate != 0 && rate != 48000) ++bad;
          int32_t type = 0, size = 0;
          const void* data = nullptr;
          if (TAV_GetProperty(h, TAV_PROP_FORMAT_CODE, &type, &data, &size) == TAV_OK && size != 4)
            ++bad;
        }
      });
    }
    go = true;
    TAV_Close(h);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(SampleRate(h), 0u);
  }
}

}  // namespace
}  // namespace tav
