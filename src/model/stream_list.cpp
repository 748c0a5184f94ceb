/*
 * Keeps bounded lists of streams and chapters as runs of numbered properties, next to counts that
 * go on growing once a list is full. Adding, inserting or looking up an entry gives a ListEntry,
 * which holds the store and the entry's first identifier and turns each field into a property of
 * that store. Streams are listed by the presence of their kind, chapters by their count alone. All
 * state is in the PropertyStore, which must therefore outlive the references into it.
 */
#include "model/stream_list.h"

#include <cstdio>
#include <string>

#include "model/text_tags.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace tav {
namespace {

// How many entries are listed: the stored count, bounded by the list.
int32_t Listed(const PropertyStore& store, int32_t count_id, int32_t bound) {
  const PropertyValue* v = store.FindProperty(count_id);
  if (v == nullptr || v->type != PropertyType::kUInt32) return 0;
  // Compared unsigned, so a huge count cannot turn negative: 3,000,000,000 gives bound.
  return v->payload.u32 < static_cast<uint32_t>(bound) ? static_cast<int32_t>(v->payload.u32)
                                                       : bound;
}

uint32_t Count(const PropertyStore& store, int32_t count_id) {
  const PropertyValue* v = store.FindProperty(count_id);
  return v != nullptr && v->type == PropertyType::kUInt32 ? v->payload.u32 : 0;
}

// Counts one more entry; the index it is listed under, or -1 past the bound.
int32_t CountOne(PropertyStore& store, int32_t count_id, int32_t bound) {
  const uint32_t count = Count(store, count_id);
  // The count stops at UINT32_MAX instead of wrapping to 0, which would hand out index 0 again.
  if (count < UINT32_MAX) store.SetUInt32(count_id, count + 1);
  return count < static_cast<uint32_t>(bound) ? static_cast<int32_t>(count) : -1;
}

int32_t ListedAttachments(const PropertyStore& store) {
  int32_t n = 0;
  const int32_t listed = ListedStreams(store);
  for (int32_t i = 0; i < listed; ++i) {
    const PropertyValue* kind = store.FindProperty(TAV_STREAM_PROP(i, TAV_STREAM_KIND));
    if (kind != nullptr && kind->payload.u32 == TAV_KIND_ATTACHMENT) ++n;
  }
  return n;
}

}  // namespace

void ListEntry::SetUInt32(int32_t field, uint32_t value) {
  // An empty reference has no store, so this test, repeated in each setter, is what lets callers
  // write fields without checking listed().
  if (store_ != nullptr) store_->SetUInt32(base_ + field, value);
}

void ListEntry::SetInt32(int32_t field, int32_t value) {
  if (store_ != nullptr) store_->SetInt32(base_ + field, value);
}

void ListEntry::SetInt64(int32_t field, int64_t value) {
  if (store_ != nullptr) store_->SetInt64(base_ + field, value);
}

void ListEntry::SetDouble(int32_t field, double value) {
  if (store_ != nullptr) store_->SetDouble(base_ + field, value);
}

void ListEntry::SetText(int32_t field, std::u16string_view text) {
  if (store_ == nullptr) return;
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string_view::npos) text = text.substr(0, zero);
  text = KeptTagText(text);
  // Returns before the store is touched, so an empty text leaves an earlier value of the field in
  // place.
  if (text.empty()) return;
  // The view need not end in a zero, but SetString looks for one; the temporary string supplies it
  // and lives until the copy is made.
  store_->SetString(base_ + field, std::u16string(text).c_str());
}

void ListEntry::SetText(int32_t field, std::string_view utf8) {
  if (store_ == nullptr) return;
  const size_t zero = utf8.find('\0');
  if (zero != std::string_view::npos) utf8 = utf8.substr(0, zero);
  // Bounds the conversion work for long input. A UTF-16 unit takes at most 3 bytes of UTF-8, so 4
  // bytes per unit leave more than the final cut keeps, and a sequence split here falls beyond it.
  if (utf8.size() > kTagTextUnits * 4) utf8 = utf8.substr(0, kTagTextUnits * 4);
  SetText(field, std::u16string_view(unicode::Utf8ToUtf16(utf8.data(), utf8.size())));
}

void ListEntry::SetAnsiText(int32_t field, std::string_view text) {
  if (store_ == nullptr) return;
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > kTagTextUnits * 4) text = text.substr(0, kTagTextUnits * 4);
  SetText(field, std::u16string_view(platform::AnsiToUtf16(text.data(), text.size())));
}

const PropertyValue* ListEntry::Find(int32_t field) const {
  return store_ != nullptr ? store_->FindProperty(base_ + field) : nullptr;
}

bool ListEntry::Has(int32_t field) const {
  return Find(field) != nullptr;
}

// Decides the index from the entries present, not from the count. With 5 streams listed and 2
// attachments cut, the count is 7; the next video stream gets index 5 and the count becomes 8.
ListEntry AddStream(PropertyStore& store, uint32_t kind) {
  // An attachment past its own bound is counted but not listed, and takes
  // no place in the list.
  const bool listable =
      kind != TAV_KIND_ATTACHMENT || ListedAttachments(store) < TAV_MAX_ATTACHMENTS;
  if (!listable) {
    const uint32_t count = Count(store, TAV_PROP_STREAM_COUNT);
    if (count < UINT32_MAX) store.SetUInt32(TAV_PROP_STREAM_COUNT, count + 1);
    return ListEntry();
  }
  // Attachments cut from the list leave the count ahead of the listed
  // entries, so the index is the number listed, not the count.
  const int32_t listed = ListedStreams(store);
  const uint32_t count = Count(store, TAV_PROP_STREAM_COUNT);
  // Counted before the test for a full list, so a stream that finds no place still shows in the
  // count.
  if (count < UINT32_MAX) store.SetUInt32(TAV_PROP_STREAM_COUNT, count + 1);
  if (listed >= TAV_MAX_STREAMS) return ListEntry();
  ListEntry entry(&store, TAV_STREAM_PROP(listed, 0), listed);
  // The kind is what makes the entry listed: without it ListedStreams would stop here and the next
  // AddStream would give out the same index.
  entry.SetUInt32(TAV_STREAM_KIND, kind);
  return entry;
}

// An index outside the present list appends instead. A ListEntry obtained earlier keeps its
// identifiers, so after an insertion at or before its index it refers to whichever stream now
// stands there; fetch it again with StreamAt.
ListEntry InsertStream(PropertyStore& store, int32_t index, uint32_t kind) {
  const int32_t listed = ListedStreams(store);
  if (index < 0 || index >= listed || index >= TAV_MAX_STREAMS) return AddStream(store, kind);
  const uint32_t count = StreamCount(store);
  if (count < UINT32_MAX) store.SetUInt32(TAV_PROP_STREAM_COUNT, count + 1);
  // Moves the fields of streams index to listed - 1 up by the identifier distance between two
  // entries. With 3 listed and index 1, streams 1 and 2 become 2 and 3. In a full list the last
  // stream's fields pass the limit and are dropped. Nothing stays behind at index, so the new
  // stream starts with its kind alone.
  store.ShiftIds(TAV_STREAM_PROP(index, 0), TAV_STREAM_PROP(listed, 0) - 1,
                 TAV_STREAM_PROP(1, 0) - TAV_STREAM_PROP(0, 0),
                 TAV_STREAM_PROP(TAV_MAX_STREAMS, 0) - 1);
  ListEntry entry(&store, TAV_STREAM_PROP(index, 0), index);
  entry.SetUInt32(TAV_STREAM_KIND, kind);
  return entry;
}

ListEntry AddChapter(PropertyStore& store) {
  // No chapter is cut from the middle of the list, so here the old count serves as the index. The
  // chapter is listed from this moment, even if no field is ever set.
  const int32_t index = CountOne(store, TAV_PROP_CHAPTER_COUNT, TAV_MAX_CHAPTERS);
  if (index < 0) return ListEntry();
  return ListEntry(&store, TAV_CHAPTER_PROP(index, 0), index);
}

ListEntry StreamAt(PropertyStore& store, int32_t index) {
  if (index < 0 || index >= ListedStreams(store)) return ListEntry();
  return ListEntry(&store, TAV_STREAM_PROP(index, 0), index);
}

ListEntry ChapterAt(PropertyStore& store, int32_t index) {
  if (index < 0 || index >= ListedChapters(store)) return ListEntry();
  return ListEntry(&store, TAV_CHAPTER_PROP(index, 0), index);
}

uint32_t StreamCount(const PropertyStore& store) {
  return Count(store, TAV_PROP_STREAM_COUNT);
}
uint32_t ChapterCount(const PropertyStore& store) {
  return Count(store, TAV_PROP_CHAPTER_COUNT);
}

// Stops at the first index without a kind, so the listed streams form one unbroken run from 0.
// Each call searches the store once per stream.
int32_t ListedStreams(const PropertyStore& store) {
  // Listed streams are those with a kind: the count runs ahead of them when
  // attachments were cut.
  int32_t n = 0;
  while (n < TAV_MAX_STREAMS && store.Has(TAV_STREAM_PROP(n, TAV_STREAM_KIND))) ++n;
  return n;
}

int32_t ListedChapters(const PropertyStore& store) {
  return Listed(store, TAV_PROP_CHAPTER_COUNT, TAV_MAX_CHAPTERS);
}

void SetMasteringDisplay(ListEntry& stream, const double xy[8], double max_luminance,
                         double min_luminance) {
  char text[160];
  // Values too long for the buffer are cut, still with a terminating zero. A red primary of 0.708,
  // 0.292 gives "R(0.7080,0.2920)".
  std::snprintf(text, sizeof text,
                "R(%.4f,%.4f) G(%.4f,%.4f) B(%.4f,%.4f) WP(%.4f,%.4f) L(%.4f,%.4f)", xy[0], xy[1],
                xy[2], xy[3], xy[4], xy[5], xy[6], xy[7], max_luminance, min_luminance);
  stream.SetText(TAV_STREAM_MASTERING_DISPLAY, std::string_view(text));
}

ListEntry FirstStreamOf(PropertyStore& store, uint32_t kind) {
  const int32_t listed = ListedStreams(store);
  // Scans upwards, so the lowest index wins when several streams share the kind.
  for (int32_t i = 0; i < listed; ++i) {
    const PropertyValue* k = store.FindProperty(TAV_STREAM_PROP(i, TAV_STREAM_KIND));
    if (k != nullptr && k->payload.u32 == kind) return ListEntry(&store, TAV_STREAM_PROP(i, 0), i);
  }
  return ListEntry();
}

}  // namespace tav
