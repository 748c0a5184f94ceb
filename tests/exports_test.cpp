// The six exported functions, called the way a host calls them: through a
// real load of the shared library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "api/info_record.h"
#include "platform/platform.h"
#include "support/flac_builder.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::FlacFile;
using test::StreamInfo;
using test::VectorSource;

// The exported functions of one loaded copy of the library.
struct Api {
  // Stays null when the load fails. SetUp checks it apart from the function pointers, so the
  // message tells a library that cannot be loaded from one that lacks an entry point.
  platform::LibraryHandle library = nullptr;
  // decltype takes each pointer's type from the declaration in tav.h without evaluating the name,
  // so a changed signature carries over here and the calls still go through the loaded library.
  decltype(&TAV_OpenFile) open_file = nullptr;
  decltype(&TAV_OpenStream) open_stream = nullptr;
  decltype(&TAV_GetFileInfo) get_file_info = nullptr;
  decltype(&TAV_GetProperty) get_property = nullptr;
  decltype(&TAV_Close) close = nullptr;
  decltype(&TAV_GetInfo) get_info = nullptr;

  // Binds all six names before judging them, so one missing symbol leaves only its own pointer
  // null. When a symbol is missing the result is false, but library stays set.
  bool Load(const std::string& path) {
    library = platform::LoadLibraryAt(test::U16(path).c_str());
    if (library == nullptr) return false;
    Bind(open_file, "TAV_OpenFile");
    Bind(open_stream, "TAV_OpenStream");
    Bind(get_file_info, "TAV_GetFileInfo");
    Bind(get_property, "TAV_GetProperty");
    Bind(close, "TAV_Close");
    Bind(get_info, "TAV_GetInfo");
    return open_file && open_stream && get_file_info && get_property && close && get_info;
  }

  // F is deduced from the field passed in, so the cast always gives that field's type. Nothing
  // ties the name to the field: a name paired with the wrong field compiles and then calls through
  // the wrong signature.
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(platform::FindSymbol(library, name));
  }
};

// Loads the library on the first call and shares that one copy among the tests that use it. The
// result of Load is dropped here, so a failure shows only as null fields, which SetUp looks for.
const Api& Library() {
  static const Api api = [] {
    Api a;
    a.Load(TAV_SHARED_LIBRARY_PATH);
    return a;
  }();
  return api;
}

class ExportsTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test calls through a
  // null open_file.
  void SetUp() override {
    ASSERT_NE(Library().library, nullptr) << "cannot load " << TAV_SHARED_LIBRARY_PATH;
    ASSERT_NE(Library().open_file, nullptr) << "an entry point is missing";
  }
  const Api& api() const { return Library(); }

  // A path under the test directory.
  static fs::path TempPath(const std::string& relative) {
    // The anchor file is written only to learn which directory the helper uses; its content plays
    // no part.
    return fs::path(test::WriteTempFile("anchor", {})).parent_path() / relative;
  }

  // Writes a FLAC file under the test directory; returns its UTF-16 path.
  // A platform that cannot create so long a path may refuse when must_write
  // is false.
  static std::u16string WriteFlac(const std::string& relative, const StreamInfo& info = {},
                                  bool must_write = true) {
    const fs::path path = TempPath(relative);
    std::error_code ec;
    // An error here is not reported on its own: it surfaces as the failed fopen below, where
    // must_write decides whether it counts.
    fs::create_directories(path.parent_path(), ec);
    const test::Bytes bytes = FlacFile(info);
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (must_write) {
      EXPECT_NE(f, nullptr) << path.string();
    }
    if (f != nullptr) {
      std::fwrite(bytes.data().data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    // The path is returned even when no file could be written, so a caller can still check that
    // the library refuses it.
    return test::U16(path.string());
  }

  // A FLAC file whose whole path is exactly length characters.
  static std::u16string FlacAtPathOfLength(size_t length) {
    const std::string dir = fs::path(test::WriteTempFile("anchor", {})).parent_path().string();
    const std::string ext = ".flac";
    // An empty result tells the caller that the temporary directory leaves fewer than 20
    // characters for separator and name.
    if (dir.size() + 20 + ext.size() > length) return {};
    std::string relative;
    // The 1 is the separator after dir. With length 259 and a dir of 20 characters, 233 remain;
    // two components of 99 letters and a slash take 200, and the name gets 33 letters plus
    // ".flac": 20 + 1 + 200 + 33 + 5 = 259. Stopping at 120 or below keeps at least one letter for
    // the file name and every component well under common name limits.
    size_t remaining = length - dir.size() - 1 - ext.size();
    while (remaining > 120) {  // directory components of 100 characters
      relative += std::string(99, 'd') + "/";
      remaining -= 100;
    }
    relative += std::string(remaining, 'n') + ext;
    // From 260 characters on, the platform itself may refuse to create the file, so a failed write
    // is tolerated there.
    const std::u16string path = WriteFlac(relative, {}, length < 260);
    EXPECT_EQ(path.size(), length);
    return path;
  }

  uint32_t FormatCode(TAV_Handle h) const {
    TAV_FileInfo info{};
    EXPECT_EQ(api().get_file_info(h, &info), TAV_OK);
    return info.format_code;
  }
  // Gives 0 for a refused handle instead of failing, unlike FormatCode, so a caller can use 0 to
  // mean closed.
  uint32_t SampleRate(TAV_Handle h) const {
    TAV_FileInfo info{};
    if (api().get_file_info(h, &info) != TAV_OK) return 0;
    return info.audio_format.samples_per_sec;
  }
};

TEST_F(ExportsTest, PathOf259CharactersOpens260IsRefused) {
  const std::u16string p259 = FlacAtPathOfLength(259);
  const std::u16string p260 = FlacAtPathOfLength(260);
  // Checking the shorter path is enough: if a 259-character path fits the directory, a
  // 260-character one does too.
  if (p259.empty()) GTEST_SKIP() << "temporary directory too deep";
  TAV_Handle h = api().open_file(p259.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FormatCode(h), 271u);
  api().close(h);
  EXPECT_EQ(api().open_file(p260.c_str()), nullptr);
  TAV_InfoRecord record{};
  // The caller states its record's size before the call; CopyInfoRecord limits the copy by it.
  record.record_size = sizeof(record);
  EXPECT_EQ(api().get_info(p260.c_str(), &record), 0);
  EXPECT_EQ(api().open_file(nullptr), nullptr);
  EXPECT_EQ(api().get_info(nullptr, &record), 0);
}

// Writes through the fs::path itself instead of WriteFlac, which goes through a narrow string that
// need not hold these characters on every platform.
TEST_F(ExportsTest, NonAsciiPathsOpen) {
  // Directory and file names outside ASCII and outside the basic plane.
  const fs::path dir = TempPath("") / fs::u8path(u8"r\u00e9pertoire-\u65e5\u672c");
  fs::create_directories(dir);
  const fs::path path = dir / fs::u8path(u8"chanson \u00e9t\u00e9 \U0001F3B5.flac");
  {
    const test::Bytes bytes = FlacFile({});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data().data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::u16string wide = path.u16string();
  TAV_Handle h = api().open_file(wide.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FormatCode(h), 271u);
  api().close(h);
  fs::remove(path);
}

// Each file written holds the same FLAC bytes, so the differing results come from the names alone.
TEST_F(ExportsTest, PathsWithoutAUsableExtensionAreRefused) {
  struct Case {
    const char* relative;
    bool write;
    bool opens;
  };
  const Case cases[] = {
      {"named/track.flac", true, true},
      {"named/TRACK.FLAC", true, true},
      {"named/track", true, false},      // no extension
      {"dir.flac/track", true, false},   // a dot only in a directory name
      {"named/track.swf", true, false},  // a code that returns no parser at once
      // DV has a parser of its own, which refuses FLAC bytes: the content
      // pass finds them.
      {"named/track.dv", true, true},
      {"named/missing.flac", false, false},  // no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::u16string path =
        c.write ? WriteFlac(c.relative) : test::U16(TempPath(c.relative).string());
    TAV_Handle h = api().open_file(path.c_str());
    EXPECT_EQ(h != nullptr, c.opens);
    // Also reached with a null handle for the refused paths, which close must accept.
    api().close(h);
  }
}

// Three kinds of bad handle: null, an address the library never gave out, and one it gave out and
// has since closed. Each must be refused without touching the caller's outputs.
TEST_F(ExportsTest, UnknownClosedAndNullHandlesAreRefused) {
  int not_a_parser = 0;
  TAV_Handle h = api().open_file(WriteFlac("handles/a.flac").c_str());
  ASSERT_NE(h, nullptr);
  api().close(h);
  for (TAV_Handle bad :
       {static_cast<TAV_Handle>(nullptr), static_cast<TAV_Handle>(&not_a_parser), h}) {
    TAV_FileInfo info;
    // A fill pattern that no successful call would leave, so any write to record_size shows.
    std::memset(&info, 0x33, sizeof(info));
    EXPECT_EQ(api().get_file_info(bad, &info), TAV_E_FAIL);
    EXPECT_EQ(info.record_size, 0x33333333u) << "record untouched";
    int32_t type = -9, size = -9;
    // Points at a local variable so that an overwritten pointer can be told from an untouched one.
    const void* data = &type;
    EXPECT_EQ(api().get_property(bad, TAV_PROP_FORMAT_CODE, &type, &data, &size), TAV_E_FAIL);
    EXPECT_EQ(type, -9);
    EXPECT_EQ(size, -9);
    EXPECT_EQ(data, &type);
    api().close(bad);  // no effect, however often
    api().close(bad);
  }
}

TEST_F(ExportsTest, QueriesOfAnOpenHandle) {
  TAV_Handle h = api().open_file(WriteFlac("queries/a.flac").c_str());
  ASSERT_NE(h, nullptr);
  // A null record is accepted for an open handle, which makes this call a plain check that a
  // handle is alive.
  EXPECT_EQ(api().get_file_info(h, nullptr), TAV_OK);

  int32_t type = 0, size = 0;
  const void* data = nullptr;
  ASSERT_EQ(api().get_property(h, TAV_PROP_FORMAT_CODE, &type, &data, &size), TAV_OK);
  EXPECT_EQ(type, TAV_TYPE_UINT32);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<const uint32_t*>(data), 271u);
  ASSERT_EQ(api().get_property(h, TAV_PROP_AUDIO_FORMAT, &type, &data, &size), TAV_OK);
  EXPECT_EQ(type, TAV_TYPE_BLOB);
  EXPECT_EQ(size, 18);
  TAV_AudioFormatRecord record;
  std::memcpy(&record, data, sizeof(record));
  EXPECT_EQ(record.channels, 2);

  // Values set beforehand show that a property the file lacks leaves the outputs alone.
  type = size = 123;
  EXPECT_EQ(api().get_property(h, TAV_PROP_VIDEO_CODEC, &type, &data, &size), TAV_E_FAIL);
  EXPECT_EQ(type, 123);
  EXPECT_EQ(api().get_property(h, 19, &type, &data, &size), TAV_E_FAIL);
  api().close(h);
}

TEST_F(ExportsTest, ClosingInAnyOrderKeepsTheOthers) {
  // Distinct rates identify the handles, so an answer from the wrong parser is noticed.
  const uint32_t rates[] = {8000, 11025, 22050, 44100, 96000};
  std::vector<TAV_Handle> handles;
  std::vector<std::unique_ptr<VectorSource>> sources;
  for (uint32_t rate : rates) {
    sources.push_back(std::make_unique<VectorSource>(FlacFile({rate, 1, 16, rate})));
    handles.push_back(api().open_stream(sources.back().get(), TAV_FORMAT_FLAC));
    ASSERT_NE(handles.back(), nullptr);
  }
  std::vector<bool> open(handles.size(), true);
  // Starts in the middle, then takes the first and the last. After 2 and 0 are closed, the
  // expected answers are 0, 11025, 0, 44100 and 96000.
  for (size_t closing : {2, 0, 4, 1, 3}) {
    api().close(handles[closing]);
    open[closing] = false;
    for (size_t i = 0; i < handles.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "closed " << closing << ", asking " << i);
      EXPECT_EQ(SampleRate(handles[i]), open[i] ? rates[i] : 0u);
    }
  }
  for (const auto& s : sources) EXPECT_EQ(s->releases, 0u) << "the caller keeps its source";
}

TEST_F(ExportsTest, OpenStreamTakesTheCodeAsAHint) {
  EXPECT_EQ(api().open_stream(nullptr, TAV_FORMAT_FLAC), nullptr);
  struct Case {
    int32_t code;
    bool flac;
  };
  for (const Case& c : {Case{TAV_FORMAT_FLAC, true}, Case{0, true}, Case{7, true}, Case{-1, true},
                        Case{TAV_FORMAT_SWF, false}}) {
    SCOPED_TRACE(c.code);
    VectorSource src(FlacFile({}), u"stream.flac");
    TAV_Handle h = api().open_stream(&src, c.code);
    // Without the hint the content pass tries FLAC on its "fLaC" signature;
    // a code that returns null at once reads nothing.
    EXPECT_EQ(h != nullptr && FormatCode(h) == 271u, c.flac);
    api().close(h);
    // Holds for refused opens as well: the caller owns the source either way.
    EXPECT_EQ(src.releases, 0u);
  }
}

// The record claims the size of the whole padded struct, so a copy that trusted record_size would
// run into beyond and change its 0x77 bytes.
TEST_F(ExportsTest, GetInfoNeverWritesBeyondTheRecord) {
  struct Padded {
    TAV_InfoRecord record;
    uint8_t beyond[700];
  } padded;
  std::memset(&padded, 0x77, sizeof(padded));
  padded.record.record_size = sizeof(padded);  // more than the record holds
  const std::u16string path = WriteFlac("info/a.flac");
  const int32_t result = api().get_info(path.c_str(), &padded.record);
  // Either outcome is accepted, since the point is what gets written. Success replaces the claimed
  // size with 320.
  if (result == 0) {
    EXPECT_EQ(padded.record.record_size, sizeof(padded)) << "untouched on failure";
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(padded.record.record_size, 320u);
  }
  for (uint8_t b : padded.beyond) ASSERT_EQ(b, 0x77);
  EXPECT_EQ(api().get_info((path + u".missing").c_str(), &padded.record), 0);
}

TEST(InfoRecordCopy, CopiesWhatTheCallerAsksUpToTheRecord) {
  TAV_InfoRecord from;
  std::memset(&from, 0x11, sizeof(from));
  from.record_size = 320;
  struct Case {
    uint32_t asked;
    size_t copied;
  };
  for (const Case& c :
       {Case{320, 320}, Case{1000, 320}, Case{0xFFFFFFFFu, 320}, Case{12, 12}, Case{0, 0}}) {
    SCOPED_TRACE(c.asked);
    struct {
      TAV_InfoRecord record;
      uint8_t beyond[64];
    } to;
    std::memset(&to, 0x99, sizeof(to));
    to.record.record_size = c.asked;
    CopyInfoRecord(from, &to.record);
    EXPECT_EQ(to.record.record_size, 320u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&to);
    // Starts at 4 because the first four bytes are record_size, checked above. With 12 asked,
    // bytes 4 to 11 become 0x11 and the rest stay 0x99; with 0 asked, only the size is written.
    for (size_t i = 4; i < sizeof(to); ++i) ASSERT_EQ(bytes[i], i < c.copied ? 0x11 : 0x99) << i;
  }
  CopyInfoRecord(from, nullptr);
}

#if !defined(_WIN32)
// Compares whole sets, so an extra exported symbol fails as surely as a missing one.
TEST(SharedLibrary, ExportsExactlyTheSixFunctions) {
  const std::string command = std::string("nm -D --defined-only '") + TAV_SHARED_LIBRARY_PATH + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // nm prints address, type and name; the name is what follows the last space.
    const size_t space = s.rfind(' ');
    names.insert(space == std::string::npos ? s : s.substr(space + 1));
  }
  // A failing nm is reported as such, before its empty output could look like missing exports.
  ASSERT_EQ(::pclose(pipe), 0) << command;
  const std::set<std::string> expected = {"TAV_Close",       "TAV_GetFileInfo", "TAV_GetInfo",
                                          "TAV_GetProperty", "TAV_OpenFile",    "TAV_OpenStream"};
  EXPECT_EQ(names, expected);
}
#endif

// Two threads make the first calls of a freshly loaded copy of the library at
// the same moment: the registry is created once and keeps every handle.
TEST(SharedLibrary, RegistryFirstCreationFromTwoThreads) {
  const fs::path dir = fs::path(test::WriteTempFile("anchor", {})).parent_path();
  const fs::path original(TAV_SHARED_LIBRARY_PATH);
  // Under a new file name the loader maps a separate instance with its own statics, so calls made
  // by earlier tests cannot have created its registry.
  const fs::path copy = dir / ("fresh-" + original.filename().string());
  std::error_code ec;
  fs::copy_file(original, copy, fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  Api api;
  ASSERT_TRUE(api.Load(copy.string()));

  constexpr int kPerThread = 200;
  const test::Bytes flac = FlacFile({});
  std::atomic<bool> go{false};
  std::vector<TAV_Handle> handles[2];
  auto work = [&](int t) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) {
      // Destroyed at the end of each turn while its handle stays open, so the later queries must
      // be answered without the source.
      VectorSource src(flac);
      // Each thread appends only to its own list, so no lock is needed; the lists are read after
      // both joins.
      handles[t].push_back(api.open_stream(&src, TAV_FORMAT_FLAC));
    }
  };
  std::thread a(work, 0), b(work, 1);
  go = true;
  a.join();
  b.join();

  std::set<TAV_Handle> all;
  for (auto& list : handles) {
    for (TAV_Handle h : list) {
      ASSERT_NE(h, nullptr);
      all.insert(h);
      TAV_FileInfo info{};
      EXPECT_EQ(api.get_file_info(h, &info), TAV_OK);
    }
  }
  // A handle given out twice would collapse in the set and leave fewer than 400.
  EXPECT_EQ(all.size(), 2u * kPerThread);
  for (TAV_Handle h : all) api.close(h);
  // An open handle answers TAV_OK to a null record, so the failure here can only come from the
  // close.
  for (TAV_Handle h : all) EXPECT_EQ(api.get_file_info(h, nullptr), TAV_E_FAIL);
}

}  // namespace
}  // namespace tav
