/*
 * Implements the shared test helpers: a chainable byte builder, an in-memory source that counts
 * the calls made on it, file and fixture access, and typed readers of parser properties. Tests
 * typically build or load bytes, hand them to a parser, then check what it stored. The property
 * readers look values up in the parser's store; a missing or mistyped value is recorded as a
 * non-fatal test failure and a fallback is returned, so the test runs on.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/platform.h"

namespace tav::test {

// Keeps the low 8 bits only. The wider writers rely on this and pass shifted values unmasked:
// U16BE(0x1234) stores 0x12, then 0x34.
Bytes& Bytes::U8(uint32_t v) {
  data_.push_back(static_cast<uint8_t>(v));
  return *this;
}
Bytes& Bytes::U16LE(uint32_t v) {
  return U8(v).U8(v >> 8);
}
Bytes& Bytes::U16BE(uint32_t v) {
  return U8(v >> 8).U8(v);
}
// The top 8 bits of v are dropped.
Bytes& Bytes::U24BE(uint32_t v) {
  return U8(v >> 16).U8(v >> 8).U8(v);
}
// Low half first: 0x11223344 is stored as 44 33 22 11.
Bytes& Bytes::U32LE(uint32_t v) {
  return U16LE(v).U16LE(v >> 16);
}
Bytes& Bytes::U32BE(uint32_t v) {
  return U16BE(v >> 16).U16BE(v);
}
Bytes& Bytes::U64LE(uint64_t v) {
  return U32LE(static_cast<uint32_t>(v)).U32LE(static_cast<uint32_t>(v >> 32));
}
Bytes& Bytes::U64BE(uint64_t v) {
  return U32BE(static_cast<uint32_t>(v >> 32)).U32BE(static_cast<uint32_t>(v));
}
Bytes& Bytes::Text(const std::string& s) {
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}
Bytes& Bytes::Fill(size_t n, uint8_t value) {
  data_.insert(data_.end(), n, value);
  return *this;
}
Bytes& Bytes::Append(const Bytes& other) {
  return Append(other.data_);
}
// The argument must not be this object's own data, because vector insert does not accept a range
// from the vector itself.
Bytes& Bytes::Append(const std::vector<uint8_t>& other) {
  data_.insert(data_.end(), other.begin(), other.end());
  return *this;
}
// Overwrites four bytes already written, for example a size known only after the content was
// built. It never grows the data: at() throws when o + i lies past the end.
Bytes& Bytes::PatchU32BE(size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.at(o + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
  return *this;
}
Bytes& Bytes::PatchU32LE(size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.at(o + i) = static_cast<uint8_t>(v >> (8 * i));
  return *this;
}

VectorSource::VectorSource(std::vector<uint8_t> data, std::u16string name)
    : data_(std::move(data)), name_(std::move(name)) {}

uint64_t VectorSource::GetSize() {
  return data_.size();
}

// Returns 1 when at least one byte was copied, else 0. The call is counted even when it fails, and
// at the end of the data *got is left untouched.
int32_t VectorSource::Read(void* dst, uint32_t length, uint32_t* got) {
  ++reads;
  if (position < 0 || static_cast<uint64_t>(position) >= data_.size()) return 0;
  const uint64_t remaining = data_.size() - static_cast<uint64_t>(position);
  // Near the end the read is short but succeeds: with 10 bytes, position 8 and length 4, n is 2.
  // The comparison is made in 64 bits, so the narrowing loses nothing.
  const uint32_t n = remaining < length ? static_cast<uint32_t>(remaining) : length;
  if (n > 0) std::memcpy(dst, data_.data() + position, n);
  position += n;
  *got = n;
  return n > 0 ? 1 : 0;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end: offset -4 in 10
// bytes gives 6. A refused seek is counted too but leaves the position as it was.
int32_t VectorSource::Seek(int64_t offset, int32_t origin) {
  ++seeks;
  int64_t target;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      target = position + offset;
      break;
    case 2:
      target = static_cast<int64_t>(data_.size()) + offset;
      break;
    default:
      return 0;
  }
  // Only targets before the start are refused. One past the end is accepted, and the next Read
  // then returns 0.
  if (target < 0) return 0;
  position = target;
  return 1;
}

// An empty name is reported as null. Otherwise the pointer refers to name_ and is valid only while
// this source lives.
const char16_t* VectorSource::GetName() {
  return name_.empty() ? nullptr : name_.c_str();
}

// Only counts; the object is not freed, so a test can still read the counters afterwards.
void VectorSource::Release(uint32_t) {
  ++releases;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string DataPath(const std::string& relative) {
  return std::string(TAV_TEST_DATA_DIR) + "/" + relative;
}

std::vector<std::string> FixtureFiles(const std::string& data_dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a data directory that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& family : fs::directory_iterator(data_dir, ec)) {
    const std::string name = family.path().filename().string();
    // Files directly in data_dir are skipped as well; only those inside family directories count.
    if (!family.is_directory() || name == "golden" || name == "probe") continue;
    for (const auto& entry : fs::recursive_directory_iterator(family.path(), ec))
      if (entry.is_regular_file())
        files.push_back(fs::relative(entry.path(), data_dir).generic_string());
  }
  // Directory iteration order is unspecified; sorting makes the list repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // Runs once per process, on the first call. The random suffix keeps test processes running at
  // the same time apart, while reusing a name within one process overwrites the earlier file.
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const fs::path made =
        fs::temp_directory_path() / ("tav-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(made);
    return made.string();
  }();
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream is flushed and closed on return, before the caller can use the path.
  return path;
}

std::u16string U16(const std::string& s) {
  return platform::AnsiToUtf16(s.data(), s.size());
}

std::string U8(const char16_t* s) {
  return platform::Utf16ToAnsi(s);
}

bool HasProp(const MediaParser& p, int32_t id) {
  return p.store().FindProperty(id) != nullptr;
}

int64_t IntProp(const MediaParser& p, int32_t id) {
  const PropertyValue* v = p.store().FindProperty(id);
  if (v == nullptr) {
    ADD_FAILURE() << "property " << id << " is absent";
    return -1;
  }
  // The stored type decides which payload member is valid to read. Unsigned values widen without a
  // sign: 0xFFFFFFFF comes back as 4294967295, not -1.
  switch (v->type) {
    case PropertyType::kInt32:
      return v->payload.i32;
    case PropertyType::kInt16:
      return v->payload.i16;
    case PropertyType::kUInt32:
      return v->payload.u32;
    case PropertyType::kInt64:
      return v->payload.i64;
    default:
      ADD_FAILURE() << "property " << id << " is not an integer";
      return -1;
  }
}

double DoubleProp(const MediaParser& p, int32_t id) {
  const PropertyValue* v = p.store().FindProperty(id);
  // No conversion is made: an integer property fails here too.
  if (v == nullptr || v->type != PropertyType::kDouble) {
    ADD_FAILURE() << "property " << id << " is absent or not a double";
    return -1;
  }
  return v->payload.f64;
}

std::string TextProp(const MediaParser& p, int32_t id) {
  const PropertyValue* v = p.store().FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString) {
    ADD_FAILURE() << "property " << id << " is absent or not a text";
    return {};
  }
  return U8(static_cast<const char16_t*>(v->payload.block));
}

// A null text means the property must be absent.
void ExpectTextOrAbsent(const MediaParser& p, int32_t id, const char* text) {
  EXPECT_EQ(HasProp(p, id), text != nullptr) << "property " << id;
  // Checking presence again avoids a second failure from TextProp when the property is missing.
  if (text != nullptr && HasProp(p, id)) {
    EXPECT_EQ(TextProp(p, id), text) << "property " << id;
  }
}

AudioFormatRecord AudioProp(const MediaParser& p) {
  const PropertyValue* v = p.store().FindProperty(TAV_PROP_AUDIO_FORMAT);
  // The size must be checked before decoding, since DecodeAudioFormat receives a bare pointer
  // without a length.
  if (v == nullptr || v->type != PropertyType::kBlob || v->size < 18) {
    ADD_FAILURE() << "audio format record is absent";
    return {};
  }
  return DecodeAudioFormat(static_cast<const uint8_t*>(v->payload.block));
}

}  // namespace tav::test
