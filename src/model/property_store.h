// The typed property store: one owned value per property identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/tav.h"

namespace tav {

enum class PropertyType : int32_t {
  kInt32 = TAV_TYPE_INT32,
  kInt16 = TAV_TYPE_INT16,
  kUInt32 = TAV_TYPE_UINT32,
  kDouble = TAV_TYPE_DOUBLE,
  kInt64 = TAV_TYPE_INT64,
  kRaw16 = TAV_TYPE_RAW16,
  kWideString = TAV_TYPE_WIDE_STRING,
  kBlob = TAV_TYPE_BLOB,
};

// One stored value.  Types 1-6 live in the inline payload; a text or a blob
// lives in an owned block that the payload's pointer addresses.
struct PropertyValue {
  PropertyType type;
  int32_t size;  // units of text (terminator not counted) or bytes of a blob
  union {
    int32_t i32;
    int16_t i16;
    uint32_t u32;
    double f64;
    int64_t i64;
    uint8_t raw[16];
    const void* block;
  } payload;
  std::unique_ptr<uint8_t[]> owned;  // the block of types 7 and 8
};

class PropertyStore {
 public:
  void SetInt32(int32_t id, int32_t value);
  void SetInt16(int32_t id, int16_t value);
  void SetUInt32(int32_t id, uint32_t value);
  void SetDouble(int32_t id, double value);
  void SetInt64(int32_t id, int64_t value);
  // Copies the zero-terminated text; a null text is stored as empty.
  void SetString(int32_t id, const char16_t* text);
  // Takes ownership of the block; the stored pointer is the block itself.
  void SetBlob(int32_t id, std::unique_ptr<uint8_t[]> block, uint32_t size);

  // The value under id, or null; it stays where it is until the next Set.
  // Never creates an entry.
  const PropertyValue* FindProperty(int32_t id) const;

  // Convenience readers for parsers that read back what they wrote.
  bool Has(int32_t id) const { return FindProperty(id) != nullptr; }

  // Moves every value of other into this store, replacing those under the
  // same identifiers: a parser that decodes an object into values of its own
  // keeps them this way once the object is known to be whole.
  void Absorb(PropertyStore&& other);

  // Adds delta to every identifier in [first, last]; values moved beyond
  // limit are dropped.  The identifiers in (last, limit] must be free: this
  // makes room in a list of entries laid out by index.
  void ShiftIds(int32_t first, int32_t last, int32_t delta, int32_t limit);

 private:
  PropertyValue& Replace(int32_t id, PropertyType type);

  struct Entry {
    int32_t id;
    PropertyValue value;
  };
  // In the order of their identifiers: a parser sets a few dozen at most, so
  // a search of one block beats a tree of nodes allocated one by one.
  std::vector<Entry> values_;
};

}  // namespace tav
