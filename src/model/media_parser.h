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
