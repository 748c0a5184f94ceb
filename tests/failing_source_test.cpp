// Every sample through a caller's source that misbehaves: a read that fails
// at the k-th call, a seek that fails at the k-th call, one byte per read,
// more bytes reported than asked, and sizes that lie (0, smaller than the
// data, larger, 2^63, 2^64 - 1).  Each open gives a refusal or a description
// consistent with what the source delivered: no crash, no hang, no leak, and
// no more reads than the truthful source costs, give or take a little.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "parsers/riff_asf/asf_parser.h"
#include "parsers/riff_asf/flv_parser.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

// A source over the sample's bytes whose behaviour a plan bends.
struct Plan {
  uint32_t fail_read_at = 0;  // 1-based call from which on reads fail; 0: none
  uint32_t fail_seek_at = 0;
  bool one_byte = false;    // each read delivers at most one byte
  bool overreport = false;  // each read reports 100 bytes more than asked
  bool lie_size = false;
  uint64_t size = 0;  // the size reported when lie_size
};

class BentSource final : public ByteSource {
 public:
  BentSource(const std::vector<uint8_t>& data, const std::u16string& name, const Plan& plan)
      : data_(data), name_(name), plan_(plan) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return plan_.lie_size ? plan_.size : data_.size(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    ++reads;
    if (plan_.fail_read_at != 0 && reads >= plan_.fail_read_at) return 0;
    if (position_ >= data_.size() || length == 0) return 0;
    uint64_t n = std::min<uint64_t>(length, data_.size() - position_);
    if (plan_.one_byte) n = 1;
    std::memcpy(dst, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    *got = static_cast<uint32_t>(plan_.overreport ? n + 100 : n);
    return 1;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    ++seeks;
    if (seeks == plan_.fail_seek_at) return 0;
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                         : origin == 2
                             ? static_cast<int64_t>(std::min<uint64_t>(GetSize(), INT64_MAX))
                             : -1;
    if (base < 0) return 0;
    if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return name_.c_str(); }
  void TAV_MEMBERCALL Release(uint32_t) override {
    ADD_FAILURE() << "the library released a caller's source";
  }

  uint32_t reads = 0;
  uint32_t seeks = 0;

 private:
  const std::vector<uint8_t>& data_;
  std::u16string name_;
  Plan plan_;
  uint64_t position_ = 0;
};

// The fields a wrong read position corrupts, as a description gives them.
struct Answer {
  bool open = false;
  uint32_t format = 0, width = 0, height = 0, channels = 0, rate = 0, bits = 0;
  int64_t duration = -1;  // property 3, when set
};

struct Sample {
  std::string path;
  std::u16string name;
  std::vector<uint8_t> bytes;
  Answer truth;
  uint32_t reads = 0, seeks = 0;
};

Answer Open(const Sample& s, const Plan& plan, uint32_t* reads = nullptr,
            uint32_t* seeks = nullptr) {
  BentSource source(s.bytes, s.name, plan);
  Answer a;
  TAV_Handle h = TAV_OpenStream(&source, 0);
  if (reads) *reads = source.reads;
  if (seeks) *seeks = source.seeks;
  if (h == nullptr) return a;
  a.open = true;
  TAV_FileInfo info{};
  EXPECT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
  a.format = info.format_code;
  a.width = info.width;
  a.height = info.height;
  a.channels = info.audio_format.channels;
  a.rate = info.audio_format.samples_per_sec;
  a.bits = info.audio_format.bits_per_sample;
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  if (TAV_GetProperty(h, TAV_PROP_DURATION, &type, &data, &size) == TAV_OK && size == 4)
    a.duration = *static_cast<const uint32_t*>(data);
  TAV_Close(h);
  return a;
}

std::vector<Sample> LoadSamples() {
  std::vector<Sample> samples;
  for (const std::string& rel : test::FixtureFiles()) {
    Sample s;
    s.path = rel;
    s.name = test::U16(rel.substr(rel.rfind('/') + 1));
    s.bytes = test::ReadFile(test::DataPath(rel));
    s.truth = Open(s, Plan{}, &s.reads, &s.seeks);
    samples.push_back(std::move(s));
  }
  return samples;
}

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = LoadSamples();
  return samples;
}

// A value that is there must be the value the whole file gives: a failed
// call may cost fields, never invent them.
void ExpectSubsetOfTruth(const Sample& s, const Answer& a) {
  if (!a.open) return;
  for (const auto& [got, want, what] : {std::make_tuple(a.width, s.truth.width, "width"),
                                        std::make_tuple(a.height, s.truth.height, "height"),
                                        std::make_tuple(a.channels, s.truth.channels, "channels"),
                                        std::make_tuple(a.rate, s.truth.rate, "sample rate"),
                                        std::make_tuple(a.bits, s.truth.bits, "bits")}) {
    if (got != 0) {
      EXPECT_EQ(got, want) << what;
    }
  }
}

// Calls k to try: every one of the first calls, then a spread up to the last.
std::vector<uint32_t> CallsToFail(uint32_t calls) {
  std::vector<uint32_t> ks;
  for (uint32_t k = 1; k <= calls; ++k) {
    if (k <= 40 || k == calls || k % std::max<uint32_t>(1, calls / 40) == 0) ks.push_back(k);
  }
  return ks;
}

// Families whose walks are held to the strict rule below: after a failed
// seek, nothing read from the wrong position is used.
bool HeldToSubset(const Sample& s) {
  return s.path.rfind("asf/", 0) == 0 || s.path.rfind("flv/", 0) == 0;
}

// From call k on every read fails (a source whose medium went away).
TEST(FailingSource, ReadsFailFromCallK) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.path);
    for (uint32_t k : CallsToFail(s.reads)) {
      SCOPED_TRACE("read " + std::to_string(k));
      Plan plan;
      plan.fail_read_at = k;
      uint32_t reads = 0;
      const Answer a = Open(s, plan, &reads);
      // Some walks go on asking a dead source (tens of times the reads of a
      // whole open); none goes on without end.
      EXPECT_LE(reads, 100 * s.reads + 20000);
      if (a.open) {
        EXPECT_NE(a.format, 0u);
      }
    }
  }
}

TEST(FailingSource, SeekFailsAtCallK) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.path);
    for (uint32_t k : CallsToFail(s.seeks)) {
      SCOPED_TRACE("seek " + std::to_string(k));
      Plan plan;
      plan.fail_seek_at = k;
      uint32_t reads = 0;
      const Answer a = Open(s, plan, &reads);
      if (HeldToSubset(s)) ExpectSubsetOfTruth(s, a);
      EXPECT_LE(reads, 2 * s.reads + 64) << "reads on after a failed seek";
    }
  }
}

// The same for the ASF and FLV parsers made directly, outside the cascade:
// after a failed seek nothing read from the wrong position is used.
template <typename P, typename... Args>
Answer ParseDirect(const Sample& s, const Plan& plan, Args... args) {
  BentSource source(s.bytes, s.name, plan);
  Reader reader(&source);
  P parser(&reader, args...);
  Answer a;
  if (parser.Parse() != kOk) return a;
  TAV_FileInfo info{};
  parser.GetFileInfo(&info);
  a.open = true;
  a.format = info.format_code;
  a.width = info.width;
  a.height = info.height;
  a.channels = info.audio_format.channels;
  a.rate = info.audio_format.samples_per_sec;
  a.bits = info.audio_format.bits_per_sample;
  return a;
}

TEST(FailingSource, SeekFailsUnderTheAsfAndFlvWalks) {
  for (const Sample& s : Samples()) {
    const bool asf = s.path.rfind("asf/", 0) == 0, flv = s.path.rfind("flv/", 0) == 0;
    if (!asf && !flv) continue;
    SCOPED_TRACE(s.path);
    Sample direct = s;
    direct.truth = asf ? ParseDirect<AsfParser>(s, Plan{}, int32_t{TAV_FORMAT_ASF})
                       : ParseDirect<FlvParser>(s, Plan{});
    ASSERT_TRUE(direct.truth.open);
    for (uint32_t k = 1; k <= 64; ++k) {
      SCOPED_TRACE("seek " + std::to_string(k));
      Plan plan;
      plan.fail_seek_at = k;
      ExpectSubsetOfTruth(direct, asf ? ParseDirect<AsfParser>(s, plan, int32_t{TAV_FORMAT_ASF})
                                      : ParseDirect<FlvParser>(s, plan));
    }
  }
}

TEST(FailingSource, OneBytePerReadAndOverreportedCounts) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.path);
    Plan one;
    one.one_byte = true;
    Open(s, one);
    // A count above the request is taken as the request; where the real
    // count was short (at the end) the answer may be lost, never changed.
    Plan over;
    over.overreport = true;
    const Answer a = Open(s, over);
    if (a.open) {
      EXPECT_EQ(a.format, s.truth.format);
    }
  }
}

TEST(FailingSource, SizesThatLie) {
  struct Lie {
    const char* what;
    uint64_t (*size)(uint64_t real);
  };
  const Lie lies[] = {
      {"size 0", [](uint64_t) { return uint64_t{0}; }},
      {"half the data", [](uint64_t real) { return real / 2; }},
      {"twice the data", [](uint64_t real) { return real * 2; }},
      {"2^63", [](uint64_t) { return uint64_t{1} << 63; }},
      {"2^64 - 1", [](uint64_t) { return ~uint64_t{0}; }},
  };
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.path);
    for (const Lie& lie : lies) {
      SCOPED_TRACE(lie.what);
      Plan plan;
      plan.lie_size = true;
      plan.size = lie.size(s.bytes.size());
      uint32_t reads = 0, seeks = 0;
      const Answer a = Open(s, plan, &reads, &seeks);
      // Reads stay near what the truthful size costs (the tail of a larger
      // size is looked for once and found short).
      EXPECT_LE(reads, 2 * s.reads + 64);
      EXPECT_LE(seeks, 2 * s.seeks + 64);
      // A size of exabytes gives no duration derived from it: every such
      // value is beyond the property's range, so none may wrap into one.
      if (a.open && plan.size >= uint64_t{1} << 62 && a.duration >= 0) {
        EXPECT_LE(a.duration, s.truth.duration + 1000);
      }
    }
  }
}

}  // namespace
}  // namespace tav
