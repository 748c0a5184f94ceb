// The MediaInfo adapter over the stand-in library that sits beside this test
// program: the binding, availability, the parse frame, the one-shot
// description and the cascade's use of the adapter, all deterministic.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <langinfo.h>
#endif

#include <atomic>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "detect/parser_slots.h"
#include "external/media_info_parser.h"
#include "platform/platform.h"
#include "stand_in_state.h"
#include "support/test_support.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::HasProp;
using test::IntProp;
using test::TextProp;
using test::U16;
using test::U8;

// The result must end in a separator, because LibraryBesideExecutable appends the file name to it
// directly.
std::string ExecutableDir() {
  return U8(platform::ExecutableDirectory().c_str());
}

std::string LibraryBesideExecutable() {
  return ExecutableDir() + U8(platform::MediaInfoLibraryName());
}

// The stand-in's state, reached through its extra export.
StandInState* State() {
  // The lookup runs once, on the first call, and its result is kept for the whole process. A
  // missing export gives nullptr, which StandIn::SetUp checks before anything dereferences it. The
  // library handle is not released here, so the pointer stays usable.
  static StandInState* state = [] {
    platform::LibraryHandle library =
        platform::LoadLibraryAt(U16(LibraryBesideExecutable()).c_str());
    void* entry = platform::FindSymbol(library, "StandIn_State");
    return entry == nullptr ? nullptr : reinterpret_cast<StandInStateFunction>(entry)();
  }();
  return state;
}

// A fresh directory under the system's temporary directory.
fs::path FreshDirectory(const std::string& name) {
  // The counter keeps directories of one process apart even when two calls pass the same name. It
  // is a plain int, so call this from the test's main thread only.
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path() / ("tav-mi-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(counter++) + "-" + name);
  // Process ids repeat (under Wine especially): clear what an earlier run left.
  std::error_code ignored;
  // The error-code overload keeps a failed removal from throwing. The create call below has no
  // such argument, so a directory that cannot be made ends the test with an exception.
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// Gives a directory the trailing separator that the binding's directory argument carries
// elsewhere, as with platform::ExecutableDirectory() in ConcurrentFirstLoads.
std::u16string WithSeparator(const fs::path& dir) {
  return U16(dir.string() + "/");
}

// Builds one MP4 box: a big-endian 32-bit size, a four-character type and the payload. The size
// counts its own 8 header bytes, so the ftyp box below, with 8 bytes of payload, is written as 16.
// The type must be exactly four characters or the size is wrong.
Bytes Box(const char* type, const Bytes& payload) {
  return Bytes().U32BE(static_cast<uint32_t>(payload.size() + 8)).Text(type).Append(payload);
}

// An MP4-like file whose movie box holds user data with both marks.
const Bytes kMarkedMp4 = Bytes(Box("ftyp", Bytes().Text("isom").U32BE(0)))
                             .Append(Box("moov", Box("udta", Bytes().Text("VIDEO_3D SANYO"))));

class StandIn : public ::testing::Test {
 protected:
  // The fatal assertion leaves SetUp before Reset could follow a null pointer, and GoogleTest then
  // skips the test body.
  void SetUp() override {
    ASSERT_NE(State(), nullptr) << "the stand-in library is not beside " << ExecutableDir();
    State()->Reset();
  }
  // Hands out the state without taking its mutex. That is sound only while no other thread is
  // inside the library, so tests read it after joining their threads.
  StandInState& state() { return *State(); }
  // Fills the table that MediaInfo_Get searches, without locking, so call it before any thread
  // starts. A bare name answers for stream 0 of the kind. A later stream needs its number in the
  // name: "Format#1" answers a query for "Format" of stream 1.
  void Set(MediaInfoStream kind, const wchar_t* name, const wchar_t* value) {
    state().fields[{static_cast<int>(kind), name}] = value;
  }
};

constexpr MediaInfoStream G = MediaInfoStream::kGeneral;
constexpr MediaInfoStream V = MediaInfoStream::kVideo;
constexpr MediaInfoStream A = MediaInfoStream::kAudio;

// ---- Binding -------------------------------------------------------------------

uint64_t fake_now_ms = 0;
// Time for a binding under test. It moves only when a test changes fake_now_ms, so the hold period
// can be checked to the millisecond without sleeping.
uint64_t FakeClock() {
  return fake_now_ms;
}

// The directory is empty at first, so the load at 5000 fails, and the library is copied in
// afterwards. The binding must still report it absent at 5000 + hold - 1 and find it at 5000 +
// hold, which pins the exact end of the hold.
TEST_F(StandIn, BindingRetriesAfterAFailedLoad) {
  const fs::path dir = FreshDirectory("retry");
  fake_now_ms = 5000;
  MediaInfoBinding binding(WithSeparator(dir), {}, FakeClock);
  EXPECT_FALSE(binding.EnsureLoaded());
  EXPECT_FALSE(binding.loaded());
  EXPECT_EQ(binding.loads(), 0);

  fs::copy_file(LibraryBesideExecutable(), dir / U8(platform::MediaInfoLibraryName()));
  // The failed lookup is remembered for a while, then made again.
  fake_now_ms += platform::MissingLibraryMemo::kHoldMilliseconds - 1;
  EXPECT_FALSE(binding.EnsureLoaded());
  fake_now_ms += 1;
  EXPECT_TRUE(binding.EnsureLoaded());
  EXPECT_TRUE(binding.loaded());
  // A call after success must not load again, so the count below stays at 1.
  EXPECT_TRUE(binding.EnsureLoaded());
  EXPECT_EQ(binding.loads(), 1);
}

// The incomplete build leaves out only MediaInfoList_Count_Get_Files. Binding is all or nothing:
// one missing entry point makes the whole library unusable, so no caller can meet a half-filled
// set of functions.
TEST_F(StandIn, LibraryWithoutOneNameCountsAsAbsent) {
  const fs::path dir = FreshDirectory("incomplete");
  fs::copy_file(TAV_INCOMPLETE_MEDIAINFO_PATH, dir / U8(platform::MediaInfoLibraryName()));
  MediaInfoBinding binding(WithSeparator(dir));
  EXPECT_FALSE(binding.EnsureLoaded());
  EXPECT_FALSE(binding.loaded());
  // And it stays absent, however often it is asked.
  EXPECT_FALSE(binding.EnsureLoaded());
}

TEST_F(StandIn, BindingWithoutDirectoryNeverSearches) {
  MediaInfoBinding binding(u"");
  EXPECT_FALSE(binding.EnsureLoaded());
}

// Threads that bind at the same moment bind once, and each can use the
// binding as soon as its own call returns.
TEST_F(StandIn, ConcurrentFirstLoads) {
  // A binding of its own, not the one from ForProcess(), so its load count starts at zero whatever
  // ran earlier in the process.
  MediaInfoBinding binding(platform::ExecutableDirectory());
  constexpr int kThreads = 8;
  // A start barrier: each thread adds itself and spins until all eight have arrived, so that the
  // first EnsureLoaded calls overlap. The number of threads started must equal kThreads, or the
  // spin does not end.
  std::atomic<int> ready{0};
  std::atomic<int> usable{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // A failing thread just returns without counting itself. The main thread sees the shortfall
      // in usable after the joins.
      if (!binding.EnsureLoaded()) return;
      void* handle = binding.NewHandle();
      if (handle == nullptr) return;
      binding.DeleteHandle(handle);
      usable.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(usable.load(), kThreads);
  EXPECT_EQ(binding.loads(), 1);
}

TEST_F(StandIn, ConcurrentFirstAdapters) {
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<int> accepted{0};
  // Set before the threads start, because writing the table takes no lock. The clips hold only
  // filler bytes, so the format can come from nowhere but this entry.
  Set(G, L"Format", L"Matroska");
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      test::VectorSource source(Bytes().Fill(16), u"clip" + U16(std::to_string(i)) + u".mkv");
      Reader reader(&source);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      MediaInfoParser parser(&reader);
      // "Matroska" in the table must come out as format code 270, so a thread counts only if its
      // own adapter loaded, opened and read a field correctly.
      if (parser.available() && parser.Parse() == kOk &&
          IntProp(parser, TAV_PROP_FORMAT_CODE) == 270) {
        accepted.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), kThreads);
  // The adapters share the process-wide binding. It loads once and stays loaded, so the count is 1
  // whether this test runs first or after others.
  EXPECT_EQ(MediaInfoBinding::ForProcess().loads(), 1);
}

// ---- Availability and the parse frame --------------------------------------------

TEST_F(StandIn, NamedSourceGetsAHandleWithLegacyFields) {
  {
    test::VectorSource source(Bytes().Fill(16), u"clip.mp4");
    Reader reader(&source);
    // Construction alone makes the analysis handle and sets the "Legacy" option, before any Parse.
    // The handle lives as long as the parser, so the delete is counted only once this scope ends.
    MediaInfoParser parser(&reader);
    EXPECT_TRUE(parser.available());
    EXPECT_EQ(state().news, 1);
    ASSERT_EQ(state().options.size(), 1u);
    EXPECT_EQ(state().options[0].first, L"Legacy");
    EXPECT_EQ(state().options[0].second, L"1");
    EXPECT_EQ(state().deletes, 0);
  }
  EXPECT_EQ(state().deletes, 1);
}

TEST_F(StandIn, UnavailableWithoutNameOrHandle) {
  {
    SCOPED_TRACE("source without a name");
    test::VectorSource source(Bytes().Fill(16));
    Reader reader(&source);
    MediaInfoParser parser(&reader);
    EXPECT_FALSE(parser.available());
    EXPECT_EQ(parser.Parse(), kFail);
    EXPECT_EQ(state().news, 0);
    // The factory gives nullptr where the constructor gives an object that is merely unavailable.
    EXPECT_EQ(MakeMediaInfoParser(&reader), nullptr);
  }
  {
    SCOPED_TRACE("no analysis handle");
    state().new_returns_null = true;
    test::VectorSource source(Bytes().Fill(16), u"clip.mp4");
    Reader reader(&source);
    {
      // The inner scope destroys the parser before the counters are read, so the zero deletes
      // below also cover its destructor: a null handle must not be passed to MediaInfo_Delete.
      MediaInfoParser parser(&reader);
      EXPECT_FALSE(parser.available());
      EXPECT_EQ(parser.Parse(), kFail);
    }
    EXPECT_EQ(state().opens, 0);
    EXPECT_EQ(state().deletes, 0);
  }
}

// An open result of 0 means failure. The adapter still has to close, and must ask for no field.
// The basic properties keep their default values, while the format code is not present at all.
TEST_F(StandIn, OpenFailureClosesAndKeepsTheDefaults) {
  state().open_result = 0;
  test::VectorSource source(Bytes().Fill(16), u"clip.mp4");
  Reader reader(&source);
  MediaInfoParser parser(&reader);
  EXPECT_EQ(parser.Parse(), kFail);
  EXPECT_EQ(state().opens, 1);
  EXPECT_EQ(state().closes, 1);
  EXPECT_TRUE(state().queries.empty());
  EXPECT_EQ(IntProp(parser, TAV_PROP_SEEKABLE), 1);
  EXPECT_EQ(IntProp(parser, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(IntProp(parser, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_EQ(IntProp(parser, TAV_PROP_VIDEO_3D), 0);
  EXPECT_FALSE(HasProp(parser, TAV_PROP_FORMAT_CODE));
}

// Whatever MediaInfo calls the format, a file it opened is accepted.
TEST_F(StandIn, UnknownFormatIsAccepted) {
  Set(G, L"Format", L"Flash Video");
  test::VectorSource source(Bytes().Fill(16), u"clip.flv");
  Reader reader(&source);
  MediaInfoParser parser(&reader);
  EXPECT_EQ(parser.Parse(), kOk);
  // An unknown name gives a format code that is present with value 0, unlike a failed open, which
  // leaves the property out.
  EXPECT_EQ(IntProp(parser, TAV_PROP_FORMAT_CODE), 0);
  EXPECT_FALSE(HasProp(parser, TAV_PROP_SUBTYPE_CODE));
  EXPECT_EQ(state().closes, 1);
  EXPECT_EQ(state().deletes, 0);
}

// Every stream MediaInfo reports is listed with its fields, video first,
// then audio, text and images; the first video and audio stream agree with
// the file's own properties.
TEST_F(StandIn, ListsEveryStreamItReports) {
  const MediaInfoStream T = MediaInfoStream::kText;
  const MediaInfoStream I = MediaInfoStream::kImage;
  Set(G, L"Format", L"Matroska");
  Set(V, L"StreamCount", L"1");
  Set(V, L"Format", L"HEVC");
  Set(V, L"Codec", L"V_MPEGH/ISO/HEVC");
  Set(V, L"Format_Profile", L"Main 10");
  Set(V, L"Width", L"3840");
  Set(V, L"Height", L"2160");
  Set(V, L"FrameRate", L"23.976");
  Set(V, L"FrameRate_Mode", L"VFR");
  Set(V, L"BitDepth", L"10");
  Set(V, L"ChromaSubsampling", L"4:2:0");
  // Negative angles are brought into the 0 to 359 range: -90 + 360 gives the 270 expected below.
  Set(V, L"Rotation", L"-90.000");
  Set(V, L"colour_primaries", L"BT.2020");
  Set(V, L"transfer_characteristics", L"PQ");
  Set(V, L"matrix_coefficients", L"BT.2020 non-constant");
  Set(V, L"colour_range", L"Limited");
  // The number must be read from the front of the text and the unit ignored, giving 1000.
  Set(V, L"MaxCLL", L"1000 cd/m2");
  Set(V, L"ScanType", L"Interlaced");
  Set(V, L"ScanOrder", L"BFF");
  Set(A, L"StreamCount", L"2");
  Set(A, L"Format", L"AC-3");
  Set(A, L"Codec", L"AC3");
  Set(A, L"Channel(s)", L"6");
  // The channel mask is built from these names: L 0x1, R 0x2, C 0x4 and LFE 0x8 make 0xf, and the
  // side pair Ls 0x200 and Rs 0x400 make 0x600, together 0x60f.
  Set(A, L"ChannelLayout", L"L R C LFE Ls Rs");
  Set(A, L"SamplingRate", L"48000");
  Set(A, L"Language", L"en");
  Set(A, L"Default", L"Yes");
  Set(A, L"Format#1", L"Opus");
  Set(A, L"Channel(s)#1", L"8");
  Set(A, L"ChannelLayout#1", L"L R C LFE Ls Rs");  // six names for eight channels
  Set(A, L"Language#1", L"ja");
  Set(A, L"Title#1", L"Commentary");
  Set(A, L"Delay#1", L"7");
  Set(T, L"StreamCount", L"1");
  Set(T, L"Format", L"PGS");
  Set(T, L"Forced", L"Yes");
  Set(I, L"StreamCount", L"1");
  Set(I, L"Format", L"JPEG");
  Set(I, L"Width", L"600");
  Set(I, L"StreamSize", L"41234");
  test::VectorSource source(Bytes().Fill(16), u"film.mkv");
  Reader reader(&source);
  MediaInfoParser parser(&reader);
  ASSERT_EQ(parser.Parse(), kOk);
  // Stream indexes run across all kinds in listing order: 0 is the video, 1 and 2 the audio, 3 the
  // text and 4 the image, so 1 + 2 + 1 + 1 gives the count of 5.
  auto at = [](int i, int field) { return TAV_STREAM_PROP(i, field); };
  EXPECT_EQ(IntProp(parser, TAV_PROP_STREAM_COUNT), 5);
  struct Int {
    int32_t id;
    int64_t value;
  };
  const Int kInts[] = {
      {at(0, TAV_STREAM_KIND), TAV_KIND_VIDEO},
      {at(0, TAV_STREAM_WIDTH), 3840},
      {at(0, TAV_STREAM_BIT_DEPTH), 10},
      {at(0, TAV_STREAM_ROTATION), 270},
      {at(0, TAV_STREAM_VARIABLE_RATE), 1},
      {at(0, TAV_STREAM_SCAN_TYPE), TAV_SCAN_INTERLACED},
      {at(0, TAV_STREAM_FIELD_ORDER), TAV_FIELD_BOTTOM_FIRST},
      {at(0, TAV_STREAM_COLOR_PRIMARIES), 9},
      {at(0, TAV_STREAM_COLOR_TRANSFER), 16},
      {at(0, TAV_STREAM_COLOR_MATRIX), 9},
      {at(0, TAV_STREAM_COLOR_RANGE), 1},
      {at(0, TAV_STREAM_MAX_CLL), 1000},
      {at(1, TAV_STREAM_KIND), TAV_KIND_AUDIO},
      {at(1, TAV_STREAM_CHANNELS), 6},
      {at(1, TAV_STREAM_CHANNEL_MASK), 0x60f},
      {at(1, TAV_STREAM_SAMPLE_RATE), 48000},
      {at(1, TAV_STREAM_DEFAULT), 1},
      {at(2, TAV_STREAM_CHANNELS), 8},
      {at(2, TAV_STREAM_START_DELAY), 7},
      {at(3, TAV_STREAM_KIND), TAV_KIND_SUBTITLE},
      {at(3, TAV_STREAM_SUBTITLE_FORMAT), TAV_SUBTITLE_BITMAP},
      {at(3, TAV_STREAM_FORCED), 1},
      {at(4, TAV_STREAM_KIND), TAV_KIND_ATTACHMENT},
      {at(4, TAV_STREAM_WIDTH), 600},
      {at(4, TAV_STREAM_DATA_SIZE), 41234},
  };
  for (const Int& c : kInts) EXPECT_EQ(IntProp(parser, c.id), c.value) << std::hex << c.id;
  struct Text {
    int32_t id;
    const char* value;
  };
  const Text kTexts[] = {
      {at(0, TAV_STREAM_CODEC_NAME), "HEVC"},
      {at(0, TAV_STREAM_PROFILE), "Main 10"},
      {at(0, TAV_STREAM_CHROMA), "4:2:0"},
      {at(1, TAV_STREAM_CODEC_NAME), "AC-3"},
      {at(1, TAV_STREAM_CHANNEL_LAYOUT), "5.1(side)"},
      {at(1, TAV_STREAM_LANGUAGE), "en"},
      {at(2, TAV_STREAM_CODEC_NAME), "Opus"},
      {at(2, TAV_STREAM_CHANNEL_LAYOUT), "7.1"},  // the count's layout
      {at(2, TAV_STREAM_LANGUAGE), "ja"},
      {at(2, TAV_STREAM_TITLE), "Commentary"},
      {at(3, TAV_STREAM_CODEC_ID), "hdmv_pgs_subtitle"},
      {at(4, TAV_STREAM_CODEC_ID), "mjpeg"},
      {at(4, TAV_STREAM_MIME_TYPE), "image/jpeg"},
  };
  for (const Text& c : kTexts) EXPECT_EQ(TextProp(parser, c.id), c.value) << std::hex << c.id;
  // The image was given a width but no height. A field without an answer must be left out, not
  // reported as zero. Index 5 is one past the last stream.
  EXPECT_FALSE(HasProp(parser, at(4, TAV_STREAM_HEIGHT)));
  EXPECT_FALSE(HasProp(parser, at(5, TAV_STREAM_KIND)));
}

// A report of more streams than are asked about keeps the count and lists
// no more than the bound, without asking for each.
TEST_F(StandIn, AHugeStreamCountIsCountedNotAskedFor) {
  // The count of 2000000000 still fits a signed 32-bit integer. Only streams 0 to 63 may be
  // listed, and the query log must stay below 64 * 20 = 1280 entries, which fails if the work
  // grows with the reported count.
  Set(G, L"Format", L"Matroska");
  Set(A, L"StreamCount", L"2000000000");
  test::VectorSource source(Bytes().Fill(16), u"many.mka");
  Reader reader(&source);
  MediaInfoParser parser(&reader);
  ASSERT_EQ(parser.Parse(), kOk);
  EXPECT_EQ(IntProp(parser, TAV_PROP_STREAM_COUNT), 2000000000);
  EXPECT_TRUE(HasProp(parser, TAV_STREAM_PROP(63, TAV_STREAM_KIND)));
  EXPECT_FALSE(HasProp(parser, TAV_STREAM_PROP(64, TAV_STREAM_KIND)));
  EXPECT_LT(state().queries.size(), 64u * 20u);
}

// Paths and field texts cross as the library's 32-bit wide text; the path is
// converted as UTF-8 by the calling thread even in a "C" host.
TEST_F(StandIn, TextCrossesAsWideText) {
  // The host must start in the "C" locale, or a UTF-8 code set seen during Open would not show
  // that the adapter arranged it.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
#if !defined(_WIN32)
  // Copied into a string because a later nl_langinfo call may overwrite the buffer it returned.
  const std::string before = nl_langinfo(CODESET);
#endif
  Set(V, L"Codec", L"H.264 \U0001F3A5");
  const std::u16string name = u"/tmp/caf\u00e9 \U0001F3A5.mp4";
  test::VectorSource source(Bytes().Fill(16), name);
  Reader reader(&source);
  MediaInfoParser parser(&reader);
  ASSERT_EQ(parser.Parse(), kOk);
  ASSERT_EQ(state().opened_paths.size(), 1u);
  EXPECT_EQ(state().opened_paths[0], L"/tmp/caf\u00e9 \U0001F3A5.mp4");
#if defined(_WIN32)
  EXPECT_EQ(state().open_codesets[0], "wide");  // no locale is involved
#else
  // The code set was recorded inside MediaInfo_Open, so it shows the calling thread's setting at
  // that moment. The checks after it require the earlier setting to be back once Parse returns.
  EXPECT_EQ(state().open_codesets[0], "UTF-8");
  EXPECT_EQ(nl_langinfo(CODESET), before);
#endif
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  const PropertyValue* codec = parser.store().FindProperty(TAV_PROP_VIDEO_CODEC);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(codec->payload.block)),
            u"H.264 \U0001F3A5");
}

// Every row parses the same bytes, which carry both marks, so a different outcome can come only
// from the field table. The marks must appear for code 264 and stay unreported for codes 4 and
// 259. The CASIO application text moves QuickTime from 259 to 264.
TEST_F(StandIn, UserDataScannedForMp4WithVideoOnly) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::pair<MediaInfoStream, const wchar_t*>, const wchar_t*>> fields;
    int32_t code;
    bool scanned;
  };
  const Case kCases[] = {
      {"MP4 with video", {{{G, L"Format"}, L"MPEG-4"}, {{V, L"StreamCount"}, L"1"}}, 264, true},
      {"MP4 with audio alone",
       {{{G, L"Format"}, L"MPEG-4"}, {{A, L"StreamCount"}, L"1"}},
       4,
       false},
      {"QuickTime", {{{G, L"Format"}, L"QuickTime"}, {{V, L"StreamCount"}, L"1"}}, 259, false},
      {"QuickTime from a CASIO camera",
       {{{G, L"Format"}, L"QuickTime"}, {{G, L"Encoded_Application"}, L"CASIO"}},
       264,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this reset the video StreamCount of the first row would still be there for the
    // audio-only row.
    state().Reset();
    for (const auto& f : c.fields) Set(f.first.first, f.first.second, f.second);
    test::VectorSource source(kMarkedMp4.data(), u"clip.mp4");
    Reader reader(&source);
    MediaInfoParser parser(&reader);
    ASSERT_EQ(parser.Parse(), kOk);
    EXPECT_EQ(IntProp(parser, TAV_PROP_FORMAT_CODE), c.code);
    EXPECT_EQ(IntProp(parser, TAV_PROP_VIDEO_3D), c.scanned ? 1 : 0);
    EXPECT_EQ(parser.info_record().video_3d, c.scanned ? 1 : 0);
    // The 3D property exists in every row and changes value, whereas the SANYO mark is present
    // only when the user data was scanned.
    EXPECT_EQ(HasProp(parser, TAV_PROP_SANYO_MARK), c.scanned);
  }
}

// ---- One-shot description ------------------------------------------------------------

class StandInOneShot : public StandIn {
 protected:
  // The base must run first, since its Reset clears the table and would wipe these fields.
  void SetUp() override {
    StandIn::SetUp();
    Set(G, L"Format", L"MPEG-4");
    Set(V, L"StreamCount", L"1");
    Set(V, L"Width", L"640");
    Set(G, L"Encoded_Library", L"stand-in");
  }
  // A real file, written while the fixture is constructed and so before SetUp. TAV_GetInfo takes a
  // path and opens the file itself, and the user data marks are read from these bytes.
  const std::u16string path_ = U16(test::WriteTempFile("one-shot.mp4", kMarkedMp4));
};

TEST_F(StandInOneShot, CopiesTheWholeRecord) {
  TAV_InfoRecord record{};
  record.record_size = sizeof record;
  EXPECT_EQ(TAV_GetInfo(path_.c_str(), &record), 1);
  EXPECT_EQ(record.record_size, 320u);
  EXPECT_EQ(record.format_code, 264);
  EXPECT_EQ(record.width, 640);
  EXPECT_EQ(U8(record.encoder), "stand-in");
  EXPECT_EQ(record.video_3d, 1);
  EXPECT_EQ(record.scan_type, 2u);
  // The one-shot call keeps nothing open: its single handle is made, closed and deleted before it
  // returns.
  EXPECT_EQ(state().news, 1);
  EXPECT_EQ(state().closes, 1);
  EXPECT_EQ(state().deletes, 1);
}

// The caller's byte count says how much to copy, never more than the record.
TEST_F(StandInOneShot, ByteCounts) {
  TAV_InfoRecord whole{};
  whole.record_size = sizeof whole;
  ASSERT_EQ(TAV_GetInfo(path_.c_str(), &whole), 1);

  struct Case {
    uint32_t count;
    size_t copied;
  };
  // The count is capped at the record's 320 bytes, so 1000 copies 320. It is also raised to at
  // least 4, so 2 and 0 still get the whole size field, which is why that field reads 320 in each
  // case.
  const Case kCases[] = {{1000, 320}, {320, 320}, {8, 8}, {2, 4}, {0, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    // Larger than the record on purpose: with a count of 1000, bytes 320 to 399 must keep the 0xA5
    // filling, which would expose a copy that trusted the caller's count.
    uint8_t buffer[400];
    std::memset(buffer, 0xA5, sizeof buffer);
    // The first four bytes serve both ways: the caller's byte count going in, and the record's
    // full size coming out.
    std::memcpy(buffer, &c.count, 4);
    EXPECT_EQ(TAV_GetInfo(path_.c_str(), reinterpret_cast<TAV_InfoRecord*>(buffer)), 1);
    uint32_t size_field;
    std::memcpy(&size_field, buffer, 4);
    EXPECT_EQ(size_field, 320u);
    EXPECT_EQ(std::memcmp(buffer, &whole, c.copied), 0);
    for (size_t i = c.copied; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
  }
  // A null record is allowed: the call still reports success and has nowhere to copy to.
  EXPECT_EQ(TAV_GetInfo(path_.c_str(), nullptr), 1);
}

TEST_F(StandInOneShot, Failures) {
  TAV_InfoRecord record;
  // A recognisable filling, so the comparison at the end can show that neither failure wrote to
  // the caller's record.
  std::memset(&record, 0x5A, sizeof record);
  record.record_size = sizeof record;
  const TAV_InfoRecord before = record;

  state().open_result = 0;
  EXPECT_EQ(TAV_GetInfo(path_.c_str(), &record), 0);
  EXPECT_EQ(state().closes, 1);
  EXPECT_EQ(state().deletes, 1);

  // Reset puts the open result back to 1, so only the missing file can make the next call fail.
  // That failure comes before any analysis handle is made.
  state().Reset();
  EXPECT_EQ(TAV_GetInfo(u"/nonexistent/dir/clip.mp4", &record), 0);
  EXPECT_EQ(state().news, 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// ---- The cascade ----------------------------------------------------------------------

// Content that no parser of the library's own recognises.
const Bytes kText = Bytes().Text("plain text, not a media file at all\n");

// The files hold plain text, so opening one can succeed only through MediaInfo, and the encoder
// text from the table proves who answered.
TEST_F(StandIn, CascadeAsksMediaInfoForItsSlots) {
  Set(G, L"Format", L"Flash Video");
  Set(G, L"Encoded_Library", L"stand-in");
  for (const char* extension : {"mp4", "m4a", "3gp", "mov", "mpg", "ts", "mkv", "avi", "h264"}) {
    SCOPED_TRACE(extension);
    // Only the counter is cleared. A full Reset would also drop the two fields that each pass of
    // the loop needs.
    state().news = 0;
    const std::string path = test::WriteTempFile(std::string("clip.") + extension, kText);
    TAV_Handle handle = TAV_OpenFile(U16(path).c_str());
    ASSERT_NE(handle, nullptr);
    const void* data = nullptr;
    int32_t type = 0;
    int32_t size = 0;
    ASSERT_EQ(TAV_GetProperty(handle, TAV_PROP_ENCODER, &type, &data, &size), 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), u"stand-in");
    EXPECT_EQ(state().news, 1);  // the first slot tried was MediaInfo's
    TAV_Close(handle);
  }
}

// With MediaInfo refusing everything, the number of adapters made shows which
// slots asked it: the AVI slot only under the AVI code, the stream slot once,
// the H.264 code alone with no content pass.
TEST_F(StandIn, CascadeSlotsThatAskMediaInfo) {
  // Each adapter made for a named file calls MediaInfo_New once, even when its open is then
  // refused, so news counts the slots that asked.
  state().open_result = 0;
  struct Case {
    const char* extension;
    int asks;
  };
  // The totals add a first pass chosen by extension to a content pass of four. "avi" gives 1 + 4 =
  // 5 and "xyz" 0 + 4 = 4, while "mpg" gives 1 + 3 = 4 because its slot has already been tried.
  const Case kCases[] = {
      {"avi", 5},  // S2 first, then S4, S5, S7, S8 of the content pass
      {"wav", 4},  // S2 under the WAV code asks nobody
      {"mp4", 5},  {"mov", 5},
      {"mkv", 5},  {"mpg", 4},  // the stream slot is not tried again in the content pass
      {"h264", 5},              // under its code, then the content pass's four
      {"xyz", 4},               // no first pass
      {"swf", 0},               // refused at once
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extension);
    state().news = 0;
    const std::string path = test::WriteTempFile(std::string("refused.") + c.extension, kText);
    EXPECT_EQ(TAV_OpenFile(U16(path).c_str()), nullptr);
    EXPECT_EQ(state().news, c.asks);
  }
}

TEST_F(StandIn, CallerSourcesNeedAName) {
  Set(G, L"Format", L"MPEG-4");
  {
    test::VectorSource unnamed(kText.data());
    // Naming the format does not help here: without a name the adapter is unavailable, and no
    // other parser accepts plain text.
    EXPECT_EQ(TAV_OpenStream(&unnamed, TAV_FORMAT_MP4), nullptr);
    EXPECT_EQ(state().news, 0);
  }
  {
    test::VectorSource named(kText.data(), U16(test::WriteTempFile("named.mp4", kText)));
    TAV_Handle handle = TAV_OpenStream(&named, TAV_FORMAT_MP4);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(state().news, 1);
    TAV_FileInfo info{};
    // Success is 0 here, as with TAV_GetProperty, while TAV_GetInfo returns 1 for success.
    EXPECT_EQ(TAV_GetFileInfo(handle, &info), 0);
    // The table names no streams at all, and "MPEG-4" then gives 264. The code 4 seen earlier came
    // with an audio stream and no video.
    EXPECT_EQ(info.format_code, 264u);
    TAV_Close(handle);
  }
}

}  // namespace
}  // namespace tav
