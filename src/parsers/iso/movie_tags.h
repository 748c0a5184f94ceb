// Tags of QuickTime and ISO movies: the items of an "ilst" list
// (moov/udta/meta/ilst) and the QuickTime user-data texts ("\xA9nam" and the
// like directly in moov/udta), decoded from their contents in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/property_store.h"

namespace tav {

// One "ilst" item of the given type; content is what follows the item's
// header: its "data" box (size, "data", a type indicator, a locale, the
// value).  Texts (type indicator 1) are UTF-8; "gnre" holds a 16-bit ID3 genre
// number counted from 1.  Fills the item's property if absent.
void ReadItemListEntry(PropertyStore& store, uint32_t item_type, const uint8_t* content,
                       size_t size);

// One QuickTime user-data text box of the given type: 16-bit text length,
// 16-bit language code, text (UTF-8 under a packed ISO language code, the
// 8-bit code page under an old Macintosh one).  Fills its property if absent.
void ReadUserDataText(PropertyStore& store, uint32_t type, const uint8_t* content, size_t size);

// A 3GPP location box ("loci": version and flags, language, a place name
// ended by a zero, a role, then longitude, latitude and altitude as 16.16
// values): the location as ISO 6709 text ("+48.8577+002.2950/" and the
// place name), if absent.
void ReadLocationBox(PropertyStore& store, const uint8_t* content, size_t size);

// The property a key of a QuickTime keyed item list ("keys" in moov/meta,
// "com.apple.quicktime.location.ISO6709") feeds among the file-level tags
// beyond title, artist, genre and album; 0 for none.
int32_t KeyedTagProperty(std::string_view key);

// Whether a user-data box of this type holds a tag text.
bool IsUserDataTag(uint32_t type);
// Whether an "ilst" item of this type feeds a property (a cover picture, say,
// does not, and is never read).
bool IsItemListTag(uint32_t type);

}  // namespace tav
