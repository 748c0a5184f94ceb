// The stream and chapter lists of a description.  Each listed stream or
// chapter is a run of fields in the property store under
// TAV_STREAM_PROP(index, field) and TAV_CHAPTER_PROP(index, field); the counts
// (properties 420 and 421) are kept apart from the lists, so a file that
// declares more than the lists hold keeps its true count while the store
// stays bounded.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/property_store.h"
#include "tav/tav.h"

namespace tav {

// One listed stream or chapter.  An empty reference (past a list's bound)
// takes every Set and stores nothing, so a parser writes its fields the same
// way whether or not the entry is listed.
class ListEntry {
 public:
  ListEntry() = default;
  ListEntry(PropertyStore* store, int32_t base, int32_t index)
      : store_(store), base_(base), index_(index) {}

  bool listed() const { return store_ != nullptr; }
  int32_t index() const { return index_; }  // -1 when not listed

  void SetUInt32(int32_t field, uint32_t value);
  void SetInt32(int32_t field, int32_t value);
  void SetInt64(int32_t field, int64_t value);
  void SetDouble(int32_t field, double value);
  // UTF-8 text (ill-formed sequences become U+FFFD), ended at its first zero
  // and cut to kTagTextUnits units; an empty text is not stored.
  void SetText(int32_t field, std::string_view utf8);
  // Text of the ANSI code page, with the same rules.
  void SetAnsiText(int32_t field, std::string_view text);
  // UTF-16 text, with the same rules.
  void SetText(int32_t field, std::u16string_view text);

  bool Has(int32_t field) const;
  const PropertyValue* Find(int32_t field) const;

 private:
  PropertyStore* store_ = nullptr;
  int32_t base_ = 0;
  int32_t index_ = -1;
};

// Appends a stream of kind (TAV_KIND_*) and counts it.  Beyond TAV_MAX_STREAMS
// listed streams, and for attachments beyond TAV_MAX_ATTACHMENTS, the count
// still grows but the reference is empty.
ListEntry AddStream(PropertyStore& store, uint32_t kind);
// Inserts a stream of kind at index (0 <= index <= listed), moving the
// streams from index on one place back (the last one leaves the list when it
// is full), and counts it.
ListEntry InsertStream(PropertyStore& store, int32_t index, uint32_t kind);
// Appends a chapter; beyond TAV_MAX_CHAPTERS the reference is empty.
ListEntry AddChapter(PropertyStore& store);

// A listed stream or chapter by index; empty when not listed.
ListEntry StreamAt(PropertyStore& store, int32_t index);
ListEntry ChapterAt(PropertyStore& store, int32_t index);

// The counts as stored (0 when absent) and the number of entries listed.
uint32_t StreamCount(const PropertyStore& store);
uint32_t ChapterCount(const PropertyStore& store);
int32_t ListedStreams(const PropertyStore& store);
int32_t ListedChapters(const PropertyStore& store);

// Stores a mastering display's colour volume as the text
// "R(x,y) G(x,y) B(x,y) WP(x,y) L(max,min)": chromaticities of the red,
// green and blue primaries and the white point (CIE 1931, 0 to 1, in that
// order in xy), luminances in cd/m2, four decimals each.
void SetMasteringDisplay(ListEntry& stream, const double xy[8], double max_luminance,
                         double min_luminance);

// The first listed stream of kind, or an empty reference.
ListEntry FirstStreamOf(PropertyStore& store, uint32_t kind);

}  // namespace tav
