// The base of every parser: it owns the property store and answers the two
// queries of an open handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/reader.h"
#include "model/property_store.h"
#include "tav/tav.h"

namespace tav {

constexpr int32_t kOk = TAV_OK;
constexpr int32_t kFail = TAV_E_FAIL;

// What the first bytes of a source say about one parser's format: they begin
// as its files do, they rule it out (its parser would refuse them at once), or
// they cannot tell (too few of them, or a format that a scan finds further
// in).
enum class Verdict : uint8_t { kAccepts, kRulesOut, kCannotTell };

// A signature test: the verdict of a source's first size bytes.
using SignatureTest = Verdict (*)(const uint8_t* head, size_t size);

// The verdict of a strict signature, once enough bytes are there to see it.
constexpr Verdict StrictVerdict(bool matches) {
  return matches ? Verdict::kAccepts : Verdict::kRulesOut;
}

class MediaParser {
 public:
  explicit MediaParser(Reader* source) : source_(source) {}
  virtual ~MediaParser() = default;
  MediaParser(const MediaParser&) = delete;
  MediaParser& operator=(const MediaParser&) = delete;

  // Reads the source and fills the store: 0 when the file is accepted.
  virtual int32_t Parse() = 0;

  // Writes the record size and every field whose property is present.
  int32_t GetFileInfo(TAV_FileInfo* record) const;
  // Hands out one property; kFail when absent (outputs untouched).
  int32_t GetProperty(int32_t id, int32_t* type, const void** data, int32_t* size) const;

  PropertyStore& store() { return store_; }
  const PropertyStore& store() const { return store_; }

 protected:
  // The defaults most constructors set: format code, seekable, has video,
  // has audio.
  void SetDefaults(uint32_t format_code, int32_t has_video, int32_t has_audio);

  PropertyStore store_;
  Reader* source_;  // valid only while Parse runs
};

// Stores 8-bit text from the file (ANSI code page) as a wide string.
// Conversion stops at a zero byte or after length bytes.
void SetAnsiText(PropertyStore& store, int32_t id, const char* text, size_t length);

// Display aspect numerator and denominator from a width/height ratio.
void AspectToFraction(double ratio, int32_t* numerator, int32_t* denominator);

// Converts a double to an integer type, truncating toward zero.  NaN and
// values outside the type's range give 0 instead of undefined behaviour.
int64_t TruncateToInt64(double value);
int32_t TruncateToInt32(double value);
uint32_t TruncateToUInt32(double value);

}  // namespace tav
