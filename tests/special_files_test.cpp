// Opening by path what a media folder may hold besides media files: FIFOs,
// devices, directories, files of the process file system, sparse giants,
// symlink loops, names that are not UTF-8.  Each is refused at once or
// described from the bytes it holds; nothing blocks or reads gigabytes.
#include <gtest/gtest.h>

#include "platform/unicode.h"
#include "support/test_support.h"
#include "tav/tav.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace tav {
namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& bytes) {
  return unicode::FileNameToUtf16(bytes.data(), bytes.size());
}

TAV_Handle OpenPath(const std::string& bytes) {
  const std::u16string path = Wide(bytes);
  return TAV_OpenFile(reinterpret_cast<const TAV_Char*>(path.c_str()));
}

// Bytes this process has read through read() and pread() so far.
uint64_t BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A fresh directory for the special files of one test.
std::string ScratchDir(const std::string& name) {
  const fs::path dir =
      fs::path(test::WriteTempFile("special-" + name + ".keep", {})).parent_path() /
      ("special-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

TEST(SpecialFiles, FifoWithoutWriterIsRefusedAtOnce) {
  const std::string fifo = ScratchDir("fifo") + "/clip.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] { return OpenPath(fifo); });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The open waits for a writer: give it one so that the test ends.
    const int unblock = ::open(fifo.c_str(), O_RDWR);
    ADD_FAILURE() << "TAV_OpenFile blocked on a FIFO";
    TAV_Close(opened.get());
    ::close(unblock);
    return;
  }
  EXPECT_EQ(opened.get(), nullptr);
}

struct SpecialPath {
  const char* name;
  std::string path;
};

// Refused by type or by content, and without reading the endless ones.
TEST(SpecialFiles, DevicesDirectoriesAndProcessFilesAreRefused) {
  const std::string dir = ScratchDir("kinds");
  fs::create_directories(dir + "/folder.avi");
  fs::create_symlink(dir + "/loop_b.mp4", dir + "/loop_a.mp4");
  fs::create_symlink(dir + "/loop_a.mp4", dir + "/loop_b.mp4");
  fs::create_symlink("/dev/zero", dir + "/zero.wav");
  fs::create_symlink("/dev/urandom", dir + "/random.mpg");
  fs::create_symlink("/proc/self/status", dir + "/status.mp3");
  fs::create_symlink("/proc/self/maps", dir + "/maps.ts");
  const SpecialPath cases[] = {
      {"directory with a media extension", dir + "/folder.avi"},
      {"symlink loop", dir + "/loop_a.mp4"},
      {"/dev/zero", dir + "/zero.wav"},
      {"/dev/urandom", dir + "/random.mpg"},
      {"/proc file (size 0, text inside)", dir + "/status.mp3"},
      {"/proc file of the memory map", dir + "/maps.ts"},
      {"missing file", dir + "/missing.flac"},
      {"path past the length limit", dir + "/" + std::string(300, 'a') + ".mp3"},
  };
  for (const SpecialPath& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = BytesReadByProcess();
    TAV_Handle h = OpenPath(c.path);
    EXPECT_EQ(h, nullptr);
    TAV_Close(h);
    EXPECT_LT(BytesReadByProcess() - before, 1u << 20);
  }
}

// A sparse file of 8 GiB under every extension family: whatever the parsers
// make of it, they read a bounded part of it.
TEST(SpecialFiles, SparseGiantIsReadOnlyInPart) {
  const std::string dir = ScratchDir("sparse");
  const std::string giant = dir + "/giant.bin";
  {
    const int fd = ::open(giant.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{8} << 30) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse 8 GiB file on this file system";
  }
  for (const char* ext : {"mpg", "ts", "avi", "wav", "mp3", "mkv", "mp4", "asf", "flv", "flac",
                          "aiff", "au", "rm", "vob", "m2ts"}) {
    SCOPED_TRACE(ext);
    const std::string link = dir + "/giant." + ext;
    fs::create_symlink(giant, link);
    const uint64_t before = BytesReadByProcess();
    TAV_Handle h = OpenPath(link);
    TAV_Close(h);
    EXPECT_LT(BytesReadByProcess() - before, uint64_t{64} << 20);
  }
  fs::remove(giant);
}

// A valid file under names that hold newlines or bytes that are not UTF-8 is
// described like the same file under a plain name.
TEST(SpecialFiles, UnusualNamesOpenTheSameFile) {
  const std::vector<uint8_t> mp3 =
      test::ReadFile(test::DataPath("audio/mp3_cbr128_44k_stereo.mp3"));
  ASSERT_FALSE(mp3.empty());
  const std::string dir = ScratchDir("names");
  for (const std::string& name :
       {std::string("plain.mp3"), std::string("bytes\xFF\xFE.mp3"), std::string("new\nline.mp3"),
        std::string("lone\x80\xC3.mp3"), std::string("caf\xC3\xA9.mp3")}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(mp3.data()),
                static_cast<std::streamsize>(mp3.size()));
    }
    TAV_Handle h = OpenPath(path);
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info{};
    EXPECT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
    EXPECT_EQ(info.audio_format.samples_per_sec, 44100u);
    TAV_Close(h);
  }
}

// The handle does not hold the file: truncating it afterwards changes nothing
// the handle answers.
TEST(SpecialFiles, FileTruncatedWhileHandleIsOpen) {
  const std::vector<uint8_t> flac = test::ReadFile(test::DataPath("audio/flac_44k_stereo.flac"));
  ASSERT_FALSE(flac.empty());
  const std::string path = test::WriteTempFile("truncated-later.flac", flac);
  TAV_Handle h = OpenPath(path);
  ASSERT_NE(h, nullptr);
  TAV_FileInfo before{};
  ASSERT_EQ(TAV_GetFileInfo(h, &before), TAV_OK);
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  TAV_FileInfo after{};
  ASSERT_EQ(TAV_GetFileInfo(h, &after), TAV_OK);
  EXPECT_EQ(after.audio_duration_ms, before.audio_duration_ms);
  TAV_Close(h);
  EXPECT_EQ(OpenPath(path), nullptr);  // ten bytes no longer hold a stream
}

TEST(FileNameText, BytesThatAreNotUtf8TravelAsLoneSurrogates) {
  struct Case {
    std::string bytes;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"plain.mp3", u"plain.mp3"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xFF\xFE.mp3", u"\xDCFF\xDCFE.mp3"},
      {"a\x80z", u"a\xDC80z"},
      {"\xC3", u"\xDCC3"},                      // a lead byte cut short
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate is not UTF-8
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(unicode::FileNameToUtf16(c.bytes.data(), c.bytes.size()), c.utf16);
    EXPECT_EQ(unicode::Utf16ToFileName(c.utf16.data(), c.utf16.size()), c.bytes);
  }
  // Lone surrogates outside the escape range have no byte: they stay U+FFFD.
  const std::u16string other = u"\xD800x\xDC10";
  EXPECT_EQ(unicode::Utf16ToFileName(other.data(), other.size()), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tav
#endif
