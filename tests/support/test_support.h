// Shared helpers for the tests: a byte builder, in-memory sources and
// readers of stored properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/reader.h"
#include "model/audio_format.h"
#include "model/media_parser.h"
#include "tav/tav.h"

namespace tav::test {

// Builds byte strings field by field.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::initializer_list<uint8_t> bytes) : data_(bytes) {}

  Bytes& U8(uint32_t v);
  Bytes& U16LE(uint32_t v);
  Bytes& U16BE(uint32_t v);
  Bytes& U24BE(uint32_t v);
  Bytes& U32LE(uint32_t v);
  Bytes& U32BE(uint32_t v);
  Bytes& U64LE(uint64_t v);
  Bytes& U64BE(uint64_t v);
  // The characters of s, without a terminator.
  Bytes& Text(const std::string& s);
  // n copies of the byte value.
  Bytes& Fill(size_t n, uint8_t value = 0);
  Bytes& Append(const Bytes& other);
  Bytes& Append(const std::vector<uint8_t>& other);
  // Overwrites 4 bytes at offset (for patching sizes after the fact).
  Bytes& PatchU32BE(size_t offset, uint32_t v);
  Bytes& PatchU32LE(size_t offset, uint32_t v);

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }
  operator const std::vector<uint8_t>&() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// A caller-style byte source over a vector, with an optional name and a
// count of the operations called on it.
class VectorSource final : public ByteSource {
 public:
  explicit VectorSource(std::vector<uint8_t> data, std::u16string name = {});

  uint64_t TAV_MEMBERCALL GetSize() override;
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override;
  void TAV_MEMBERCALL Release(uint32_t flags) override;

  uint32_t reads = 0;
  uint32_t seeks = 0;
  uint32_t releases = 0;
  int64_t position = 0;

 private:
  std::vector<uint8_t> data_;
  std::u16string name_;
};

// Reads a file into memory; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);
// Path of a fixture under tests/data.
std::string DataPath(const std::string& relative);
// Every sample file under tests/data/<family>/ (not the probe views or golden
// outputs), relative to tests/data, sorted.
std::vector<std::string> FixtureFiles(const std::string& data_dir = TAV_TEST_DATA_DIR);
// Writes bytes to a fresh temporary file with the given name; returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// UTF-8 to UTF-16 for test literals and paths (ASCII/UTF-8 only).
std::u16string U16(const std::string& s);
std::string U8(const char16_t* s);

// Runs a parser of type P over the bytes, constructed with the reader and the
// extra arguments; returns the parser and its Parse result.
template <typename P, typename... Args>
std::unique_ptr<P> RunParser(const std::vector<uint8_t>& bytes, int32_t* result, Args... args) {
  VectorSource source(bytes);
  Reader reader(&source);
  auto parser = std::make_unique<P>(&reader, args...);
  *result = parser->Parse();
  return parser;
}

// Readers of stored values; they fail the test when the property is absent or
// of another type.
bool HasProp(const MediaParser& p, int32_t id);
int64_t IntProp(const MediaParser& p, int32_t id);  // types 1, 2, 3, 5
double DoubleProp(const MediaParser& p, int32_t id);
std::string TextProp(const MediaParser& p, int32_t id);  // as UTF-8
// Expects the property to hold the text, or to be absent when text is null.
void ExpectTextOrAbsent(const MediaParser& p, int32_t id, const char* text);
AudioFormatRecord AudioProp(const MediaParser& p);

}  // namespace tav::test
