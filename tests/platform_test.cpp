#include "platform/platform.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <locale.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "io/byte_source.h"
#include "support/test_support.h"

namespace tav {
namespace {

TEST(PlatformText, AnsiConversionStopsAtZeroAndLength) {
  EXPECT_EQ(platform::AnsiToUtf16("abc\0def", 7), u"abc");
  EXPECT_EQ(platform::AnsiToUtf16("abcdef", 3), u"abc");
  EXPECT_EQ(platform::AnsiToUtf16(nullptr, 4), u"");
}

TEST(PlatformText, AnsiConversionOfHighBytes) {
  // 0x80 is the euro sign in Windows-1252, and no valid UTF-8 on its own.
  EXPECT_EQ(platform::AnsiToUtf16("\x80", 1), u"\u20AC");
  EXPECT_EQ(platform::AnsiToUtf16("caf\xE9", 4), u"caf\u00E9");
#if !defined(_WIN32)
  // On POSIX, valid UTF-8 is taken as UTF-8; the Windows code page would read
  // the same bytes as two Latin characters.
  EXPECT_EQ(platform::AnsiToUtf16("caf\xC3\xA9", 5), u"caf\u00E9");
#endif
}

TEST(PlatformText, CaseRules) {
  EXPECT_EQ(platform::CompareNoCase(u"m2TS", u"M2ts"), 0);
  EXPECT_NE(platform::CompareNoCase(u"mts", u"m2ts"), 0);
  EXPECT_NE(platform::CompareNoCase(u"dvr-ms", u"dvr_ms"), 0);
  char16_t text[] = u"cook-1a";
  platform::UpperCase(text);
  EXPECT_EQ(std::u16string(text), u"COOK-1A");
}

TEST(PlatformText, WideRoundTripKeepsSurrogatePairs) {
  const char16_t text[] = u"a\U0001F600\u00E9";
  const std::wstring wide = platform::Utf16ToWide(text);
  EXPECT_EQ(platform::WideToUtf16(wide.c_str()), std::u16string(text));
}

TEST(PlatformLibraries, MissingLibraryIsNull) {
  EXPECT_EQ(platform::LoadLibraryByName(u"tav-no-such-library-here"), nullptr);
  EXPECT_EQ(platform::FindSymbol(nullptr, "x"), nullptr);
  const std::u16string dir = platform::ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.back() == u'/' || dir.back() == u'\\');
}

#if defined(_WIN32)
TEST(PlatformLibraries, LookupByNameRestoresTheErrorMode) {
  const UINT host_mode = SEM_NOGPFAULTERRORBOX;
  const UINT original = ::SetErrorMode(host_mode);
  EXPECT_EQ(platform::LoadLibraryByName(u"tav-no-such-library.dll"), nullptr);
  EXPECT_EQ(::SetErrorMode(original), host_mode);
}
#endif

TEST(PlatformLibraries, MissingLibraryIsRememberedForTheHoldTime) {
  using platform::MissingLibraryMemo;
  using platform::MonotonicMilliseconds;
  constexpr uint64_t kHold = MissingLibraryMemo::kHoldMilliseconds;
  struct Case {
    const char* name;
    bool noted;
    uint64_t noted_at;
    uint64_t asked_at;
    bool expected;
  };
  const Case cases[] = {
      {"nothing remembered", false, 0, 0, true},
      {"just failed", true, 100, 100, false},
      {"within the hold", true, 100, 100 + kHold - 1, false},
      {"hold over", true, 100, 100 + kHold, true},
      {"failed at clock zero", true, 0, kHold, true},
      {"clock reading older than the note", true, 5000, 4000, false},
  };
  for (const Case& c : cases) {
    MissingLibraryMemo memo;
    if (c.noted) memo.NoteMissing(c.noted_at);
    EXPECT_EQ(memo.ShouldLookUp(c.asked_at), c.expected) << c.name;
    memo.NoteFound();
    EXPECT_TRUE(memo.ShouldLookUp(c.asked_at)) << c.name << ": a found library clears it";
  }
  const uint64_t a = MonotonicMilliseconds();
  EXPECT_GE(MonotonicMilliseconds(), a) << "the clock never goes back";
}

TEST(PlatformLock, GuardsConcurrentUpdates) {
  platform::Lock lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      platform::LockGuard guard(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(PlatformFiles, NonAsciiPathAndSharedReaders) {
  namespace fs = std::filesystem;
  const std::u16string name = u"tav-\u00E9t\u00E9-\u65E5\u672C.bin";
  const fs::path path = fs::temp_directory_path() / fs::path(name);
  {
    std::ofstream out(path, std::ios::binary);
    out << "0123456789";
  }
  // Another reader holds the file open while the library reads it.
  std::ifstream other(path, std::ios::binary);
  ASSERT_TRUE(other.is_open());
  const std::u16string full = path.u16string();
  FileSource file;
  ASSERT_EQ(file.Open(full.c_str()), 1);
  EXPECT_EQ(file.GetSize(), 10u);
  char buf[16] = {};
  uint32_t got = 0;
  EXPECT_NE(file.Read(buf, sizeof(buf), &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::string(buf), "0123456789");
  file.Close();
  other.close();
  fs::remove(path);
}

// Only regular files open: a device ("NUL" on Windows) and a directory are
// refused at once.
TEST(PlatformFiles, DevicesAndDirectoriesAreRefused) {
#if defined(_WIN32)
  for (const char16_t* path : {u"NUL", u"CON", u"C:\\Windows"}) {
#else
  for (const char16_t* path : {u"/dev/null", u"/dev/zero", u"/"}) {
#endif
    const platform::FileHandle f = platform::OpenFileForReading(path);
    EXPECT_EQ(f, platform::kInvalidFile);
    platform::CloseFile(f);
  }
}

#if !defined(_WIN32)
// Every thread converts through the one UTF-8 locale of the process, and gets
// its own locale back afterwards.
TEST(PlatformText, ScopedUtf8LocaleIsOneObjectAndRestoresTheThread) {
  std::vector<locale_t> seen(8);
  std::vector<std::string> bytes(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      const locale_t before = ::uselocale(static_cast<locale_t>(0));
      {
        platform::ScopedUtf8Locale utf8;
        seen[t] = ::uselocale(static_cast<locale_t>(0));
        char out[8] = {};
        if (std::wcstombs(out, L"\u00E9", sizeof(out)) == 2) bytes[t] = out;
      }
      if (::uselocale(static_cast<locale_t>(0)) != before) seen[t] = static_cast<locale_t>(0);
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < seen.size(); ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_NE(seen[t], static_cast<locale_t>(0));
    EXPECT_EQ(bytes[t], "\xC3\xA9");
  }
}
#endif

}  // namespace
}  // namespace tav
