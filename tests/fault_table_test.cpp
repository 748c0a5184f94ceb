// The differential fault table: every sample is described through a
// caller's source that tells the truth, then through the same source bent one
// way at a time.  A bent open may be refused; when it succeeds, it must not
// describe anything the truthful source does not.  Where a seek or a read
// said failure, a success is the whole truthful description (every property
// and the file information record): the parse had all it needed before the
// failure.  Where the size is unknown (0) or lies (2^63 - 1 and above), the
// values that need the byte count may be missing, and every value given must
// be the truthful one.
//
// The whole table (k from 1 to 40) runs in the sanitizer build; the normal
// build runs it for a spread of k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

enum class Fault { kNone, kSeekAt, kReadAt, kReadsFrom, kSize };

struct Bend {
  Fault fault = Fault::kNone;
  uint32_t k = 0;     // the 1-based call that fails (seeks or reads)
  uint64_t size = 0;  // the size reported, for kSize
};

// A caller's source over the sample's bytes with the semantics of a file:
// any position from 0 on, reads beyond the end deliver nothing.
class FaultSource final : public ByteSource {
 public:
  FaultSource(const std::vector<uint8_t>& data, const std::u16string& name, const Bend& bend)
      : data_(data), name_(name), bend_(bend) {}

  uint64_t TAV_MEMBERCALL GetSize() override {
    return bend_.fault == Fault::kSize ? bend_.size : data_.size();
  }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    ++reads;
    *got = 0;
    if ((bend_.fault == Fault::kReadAt && reads == bend_.k) ||
        (bend_.fault == Fault::kReadsFrom && reads >= bend_.k))
      return 0;
    if (position_ >= data_.size() || length == 0) return 0;
    const uint64_t n = std::min<uint64_t>(length, data_.size() - position_);
    std::memcpy(dst, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    *got = static_cast<uint32_t>(n);
    return 1;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    ++seeks;
    if (bend_.fault == Fault::kSeekAt && seeks == bend_.k) return 0;
    const uint64_t size = std::min<uint64_t>(GetSize(), INT64_MAX);
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                         : origin == 2 ? static_cast<int64_t>(size)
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
  const std::u16string& name_;
  Bend bend_;
  uint64_t position_ = 0;
};

// Every identifier of the property catalogue.
std::vector<int32_t> Catalogue() {
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 30; ++id)
    if (id != 19) ids.push_back(id);
  for (int32_t id = 100; id <= 104; ++id) ids.push_back(id);
  for (int32_t id = 200; id <= 202; ++id) ids.push_back(id);
  return ids;
}

struct Value {
  int32_t type = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Value& o) const { return type == o.type && bytes == o.bytes; }
};

// What an open gives: refusal, or the record and every property.
struct Description {
  bool open = false;
  TAV_FileInfo info{};
  std::map<int32_t, Value> values;
};

Description Describe(const std::vector<uint8_t>& bytes, const std::u16string& name,
                     const Bend& bend, uint32_t* reads = nullptr, uint32_t* seeks = nullptr) {
  FaultSource source(bytes, name, bend);
  Description d;
  std::memset(&d.info, 0, sizeof(d.info));
  TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN);
  if (reads != nullptr) *reads = source.reads;
  if (seeks != nullptr) *seeks = source.seeks;
  if (h == nullptr) return d;
  d.open = true;
  EXPECT_EQ(TAV_GetFileInfo(h, &d.info), TAV_OK);
  static const std::vector<int32_t> ids = Catalogue();
  for (int32_t id : ids) {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK) continue;
    const size_t n = type == TAV_TYPE_WIDE_STRING ? static_cast<size_t>(size) * sizeof(TAV_Char)
                                                  : static_cast<size_t>(size);
    const auto* p = static_cast<const uint8_t*>(data);
    d.values[id] = Value{type, std::vector<uint8_t>(p, p + n)};
  }
  TAV_Close(h);
  return d;
}

std::string Text(const Value& v) {
  std::ostringstream out;
  const uint8_t* p = v.bytes.data();
  switch (v.type) {
    case TAV_TYPE_INT32: {
      int32_t x = 0;
      std::memcpy(&x, p, 4);
      out << x;
      break;
    }
    case TAV_TYPE_UINT32: {
      uint32_t x = 0;
      std::memcpy(&x, p, 4);
      out << x;
      break;
    }
    case TAV_TYPE_INT16: {
      int16_t x = 0;
      std::memcpy(&x, p, 2);
      out << x;
      break;
    }
    case TAV_TYPE_INT64: {
      int64_t x = 0;
      std::memcpy(&x, p, 8);
      out << x;
      break;
    }
    case TAV_TYPE_DOUBLE: {
      double x = 0;
      std::memcpy(&x, p, 8);
      out << x;
      break;
    }
    case TAV_TYPE_WIDE_STRING: {
      std::u16string s(v.bytes.size() / 2, u'\0');
      std::memcpy(&s[0], p, s.size() * 2);
      out << '"' << test::U8(s.c_str()) << '"';
      break;
    }
    default:
      out << std::hex;
      for (uint8_t b : v.bytes) out << (b < 16 ? "0" : "") << int{b};
  }
  return out.str();
}

// How a bent description departs from the truthful one; empty when it does
// not.  With whole false, values the bent open lacks are no departure.
std::string Departure(const Description& truth, const Description& got, bool whole) {
  if (!got.open) return {};
  if (!truth.open) return "described, where the truthful source is refused";
  std::ostringstream out;
  for (const auto& [id, value] : got.values) {
    const auto it = truth.values.find(id);
    if (it == truth.values.end())
      out << " property " << id << " invented (" << Text(value) << ");";
    else if (!(it->second == value))
      out << " property " << id << " " << Text(value) << " for " << Text(it->second) << ";";
  }
  if (whole) {
    for (const auto& [id, value] : truth.values)
      if (got.values.count(id) == 0) out << " property " << id << " lost;";
    if (out.tellp() == 0 && std::memcmp(&truth.info, &got.info, sizeof(got.info)) != 0)
      out << " the file information record differs;";
  }
  return out.str();
}

struct Sample {
  std::string path;
  std::u16string name;
  std::vector<uint8_t> bytes;
  Description truth;
  uint32_t reads = 0, seeks = 0;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = [] {
    std::vector<Sample> all;
    for (const std::string& rel : test::FixtureFiles()) {
      Sample s;
      s.path = rel;
      s.name = test::U16(rel.substr(rel.rfind('/') + 1));
      s.bytes = test::ReadFile(test::DataPath(rel));
      all.push_back(std::move(s));
    }
    for (Sample& s : all) s.truth = Describe(s.bytes, s.name, Bend{}, &s.reads, &s.seeks);
    return all;
  }();
  return samples;
}

struct Row {
  const char* name;
  Fault fault;
  uint64_t size;
};

const Row kRows[] = {
    {"SeekFailsAtCallK", Fault::kSeekAt, 0},
    {"ReadFailsAtCallK", Fault::kReadAt, 0},
    {"ReadsFailFromCallK", Fault::kReadsFrom, 0},
    {"SizeZero", Fault::kSize, 0},
    {"SizeTwoTo63Minus1", Fault::kSize, uint64_t{INT64_MAX}},
    {"SizeTwoTo63", Fault::kSize, uint64_t{1} << 63},
    {"SizeTwoTo64Minus1", Fault::kSize, ~uint64_t{0}},
};

// The calls k to fail: 1 to 40 in the sanitizer build, a spread of them in
// the normal one; only calls the truthful open makes (a later one is never
// reached).
std::vector<uint32_t> CallsToFail(uint32_t calls) {
#ifdef TAV_FAULT_TABLE_FULL
  constexpr uint32_t kSpread[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
#else
  constexpr uint32_t kSpread[] = {1, 2, 3, 5, 8, 13, 21, 34};
#endif
  std::vector<uint32_t> ks;
  for (uint32_t k : kSpread)
    if (k <= calls) ks.push_back(k);
  return ks;
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class FaultTable : public testing::TestWithParam<Row> {};

TEST_P(FaultTable, SuccessesGiveTheTruthfulDescription) {
  const Row& row = GetParam();
  uint32_t cases = 0, refused = 0, same = 0, fewer = 0, departed = 0;
  for (const Sample& s : Samples()) {
    std::vector<Bend> bends;
    if (row.fault == Fault::kSize) {
      bends.push_back(Bend{row.fault, 0, row.size});
    } else {
      for (uint32_t k : CallsToFail(row.fault == Fault::kSeekAt ? s.seeks : s.reads))
        bends.push_back(Bend{row.fault, k, 0});
    }
    for (const Bend& bend : bends) {
      const Description got = Describe(s.bytes, s.name, bend);
      const std::string departure = Departure(s.truth, got, row.fault != Fault::kSize);
      ++cases;
      if (!got.open) {
        ++refused;
      } else if (departure.empty()) {
        ++(got.values.size() == s.truth.values.size() ? same : fewer);
      } else {
        ++departed;
        ADD_FAILURE() << s.path << " " << row.name << " k=" << bend.k << ":" << departure;
      }
    }
  }
  std::printf(
      "%s: %u cases, %u refused, %u as through the truthful source, %u with fewer values, %u "
      "departed\n",
      row.name, cases, refused, same, fewer, departed);
}

INSTANTIATE_TEST_SUITE_P(Bent, FaultTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// Walks of a source of unknown size end where its data ends: every sample,
// cut part way, costs about the calls it costs with its size known, however
// the walk takes the zeros beyond the cut.
TEST(FaultTable, CutSamplesOfUnknownSizeEndAtTheirData) {
  for (const Sample& s : Samples()) {
    for (const size_t percent : {10, 45, 80}) {
      SCOPED_TRACE(s.path + " cut at " + std::to_string(percent) + "%");
      const std::vector<uint8_t> cut(s.bytes.begin(),
                                     s.bytes.begin() + s.bytes.size() * percent / 100);
      uint32_t known_reads = 0, known_seeks = 0, reads = 0, seeks = 0;
      Describe(cut, s.name, Bend{}, &known_reads, &known_seeks);
      Describe(cut, s.name, Bend{Fault::kSize, 0, 0}, &reads, &seeks);
      EXPECT_LE(reads, 2 * known_reads + 64);
      EXPECT_LE(seeks, 2 * known_seeks + 64);
    }
  }
}

}  // namespace
}  // namespace tav
