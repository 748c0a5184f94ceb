#include "model/property_store.h"

#include <algorithm>
#include <cstring>

namespace tav {
namespace {

// Room for the properties of most parsers in the first block.
constexpr size_t kInitialEntries = 16;

}  // namespace

// With 1, 3 and 7 stored, 9 is appended, 3 is reused and 5 goes in before 7. The reference holds
// only until the next insertion.
PropertyValue& PropertyStore::Replace(int32_t id, PropertyType type) {
  if (values_.capacity() == 0) values_.reserve(kInitialEntries);
  Entry* entry;
  if (values_.empty() || values_.back().id < id) {
    // Parsers mostly set properties in the order of their identifiers.
    entry = &values_.emplace_back();
    entry->id = id;
  } else {
    auto it = std::lower_bound(values_.begin(), values_.end(), id,
                               [](const Entry& e, int32_t key) { return e.id < key; });
    // lower_bound gives the first entry not below id, so this test is what keeps identifiers
    // unique.
    if (it == values_.end() || it->id != id) it = values_.insert(it, Entry{id, {}});
    entry = &*it;
  }
  PropertyValue& value = entry->value;
  value.owned.reset();  // the earlier value's block, if any
  value.type = type;
  value.size = 0;
  std::memset(&value.payload, 0, sizeof(value.payload));  // all 16 bytes, not just one member
  return value;
}

void PropertyStore::SetInt32(int32_t id, int32_t value) {
  Replace(id, PropertyType::kInt32).payload.i32 = value;
}

void PropertyStore::SetInt16(int32_t id, int16_t value) {
  Replace(id, PropertyType::kInt16).payload.i16 = value;
}

void PropertyStore::SetUInt32(int32_t id, uint32_t value) {
  Replace(id, PropertyType::kUInt32).payload.u32 = value;
}

void PropertyStore::SetDouble(int32_t id, double value) {
  Replace(id, PropertyType::kDouble).payload.f64 = value;
}

void PropertyStore::SetInt64(int32_t id, int64_t value) {
  Replace(id, PropertyType::kInt64).payload.i64 = value;
}

void PropertyStore::SetString(int32_t id, const char16_t* text) {
  size_t length = 0;
  if (text != nullptr)
    while (text[length] != 0) ++length;
  // Build the copy before the old value goes, so text may point into it.
  auto copy = std::make_unique<uint8_t[]>((length + 1) * sizeof(char16_t));
  // make_unique zero-fills the block, so the terminator is already there: "abc" takes 8 bytes, of
  // which 6 are copied.
  if (length > 0) std::memcpy(copy.get(), text, length * sizeof(char16_t));
  PropertyValue& value = Replace(id, PropertyType::kWideString);
  value.size = static_cast<int32_t>(length);
  // The address is taken first because the move on the next line leaves copy null.
  value.payload.block = copy.get();
  value.owned = std::move(copy);
}

void PropertyStore::SetBlob(int32_t id, std::unique_ptr<uint8_t[]> block, uint32_t size) {
  PropertyValue& value = Replace(id, PropertyType::kBlob);
  // A null block is stored with size 0, yet the property still counts as present.
  value.size = block ? static_cast<int32_t>(size) : 0;
  value.payload.block = block.get();
  value.owned = std::move(block);
}

void PropertyStore::Absorb(PropertyStore&& other) {
  for (auto& [id, value] : other.values_) {
    PropertyValue& to = Replace(id, value.type);
    to.size = value.size;
    to.payload = value.payload;
    to.owned = std::move(value.owned);  // the block stays where the payload points
  }
  other.values_.clear();
}

const PropertyValue* PropertyStore::FindProperty(int32_t id) const {
  const auto it = std::lower_bound(values_.begin(), values_.end(), id,
                                   [](const Entry& e, int32_t key) { return e.id < key; });
  return it == values_.end() || it->id != id ? nullptr : &it->value;
}

void PropertyStore::ShiftIds(int32_t first, int32_t last, int32_t delta, int32_t limit) {
  // The identifiers in (last, last + delta] are free, so the shifted ones
  // keep their place in the order: only values moved beyond limit go.
  auto it = std::lower_bound(values_.begin(), values_.end(), first,
                             [](const Entry& e, int32_t id) { return e.id < id; });
  auto kept = it;
  for (; it != values_.end() && it->id <= last; ++it) {
    if (static_cast<int64_t>(it->id) + delta > limit) continue;
    it->id += delta;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  if (kept != it) values_.erase(kept, it);
}

}  // namespace tav
