/*
 * Recognises HLS and DASH playlists by their text and reports duration, language, codecs and the
 * figures of the largest variant as properties. PlaylistSignature gives a first verdict on the
 * leading bytes; Parse then offers the text to ReadHls and, when that refuses, to ReadDash. Both
 * collect Variant records, choose with Largest and write the result through SetVariant. Each
 * reader refuses before it sets its first property, so ReadDash never starts from a store that
 * ReadHls has half filled. Durations are added up in millionths of a second and cut to
 * milliseconds only at the end.
 */
#include "parsers/text/playlist_parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parsers/text/text_head.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace tav {
namespace {

// Attributes kept of one XML element; an element with more is cut.
constexpr size_t kMaxAttributes = 64;
// Heads shorter than this cannot tell ("#EXTM3U" and a line end).
constexpr size_t kSignatureMinBytes = 8;
// Sums of durations in millionths of a second stop here (about 290,000
// years), so that no count of terms makes them wrap.
constexpr uint64_t kMaxTotalMicro = uint64_t{1} << 63;
// Digits of a number read from a playlist; longer numbers are refused.
constexpr size_t kMaxNumberDigits = 12;

// One variant: an HLS #EXT-X-STREAM-INF or a DASH Representation.
struct Variant {
  // Zero in this and the next three fields means not stated; SetVariant then leaves the matching
  // property alone.
  uint64_t bandwidth = 0;  // bit/s
  uint32_t width = 0;
  uint32_t height = 0;
  double frame_rate = 0;
  std::string codecs;  // as listed: "avc1.42c00d,mp4a.40.2"
  // Filled from DASH only; ReadHls takes the language from the #EXT-X-MEDIA lines instead.
  std::string language;
  enum class Kind { kOther, kVideo, kAudio } kind = Kind::kOther;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number without sign: its integer part and up to six decimals,
// in millionths; false when s holds none.
bool ParseMicro(const std::string& s, size_t from, uint64_t* micro, size_t* used = nullptr) {
  // Twelve integer digits at most keep whole * 1000000 below 10^18, well inside 64 bits. "29.97"
  // gives 29 * 1000000 + 900000 + 70000 = 29970000.
  size_t i = from, digits = 0;
  uint64_t whole = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (++digits > kMaxNumberDigits) return false;
    whole = whole * 10 + static_cast<uint64_t>(s[i++] - '0');
  }
  uint64_t fraction = 0, scale = 1000000;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      // Once scale has reached 1, six decimals are taken; further digits are stepped over so that
      // *used still covers the whole number and the caller finds the unit behind it.
      if (scale > 1) {
        scale /= 10;
        fraction += static_cast<uint64_t>(s[i] - '0') * scale;
      }
      ++i;
      ++digits;
    }
  }
  // A lone "." or a start at the end of s has no digit and is refused, while ".5" passes as
  // 500000. On refusal neither output is written.
  if (digits == 0) return false;
  *micro = whole * 1000000 + fraction;
  if (used != nullptr) *used = i - from;
  return true;
}

// Drops decimals and ignores whatever follows the number; text without a leading number gives 0,
// which Variant takes as not stated.
uint64_t ParseUnsigned(const std::string& s) {
  uint64_t micro = 0;
  return ParseMicro(s, 0, &micro) ? micro / 1000000 : 0;
}

// "WxH".
void ParseResolution(const std::string& s, Variant* v) {
  // Without the separator both sizes stay 0. "1280x720" splits at index 4 into 1280 and 720.
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return;
  v->width = static_cast<uint32_t>(ParseUnsigned(s.substr(0, x)));
  v->height = static_cast<uint32_t>(ParseUnsigned(s.substr(x + 1)));
}

// "25", "29.97" or "30000/1001".
double ParseFrameRate(const std::string& s) {
  uint64_t a = 0, b = 0;
  if (!ParseMicro(s, 0, &a)) return 0;
  const size_t slash = s.find('/');
  if (slash != std::string::npos) {
    // A denominator that is missing or zero makes the whole rate unknown (0) instead of dividing
    // by zero.
    if (!ParseMicro(s, slash + 1, &b) || b == 0) return 0;
    // Both numbers are in millionths, so the factor cancels: 30000000000 / 1001000000 is about
    // 29.97. A rate without a slash has to be divided by 1e6 below.
    return static_cast<double>(a) / static_cast<double>(b);
  }
  return static_cast<double>(a) / 1e6;
}

// An ISO 8601 duration of days, hours, minutes and seconds ("PT1H2M3.5S");
// false for years and months, whose length varies.
bool ParseIsoDuration(const std::string& s, uint64_t* ms) {
  if (s.empty() || s[0] != 'P') return false;
  uint64_t total = 0;  // millionths of a second
  // time records that 'T' was passed, which unit letters depend on: "M" before it would mean
  // months and is refused, after it minutes. any makes "P" or "PT" alone fail.
  bool time = false, any = false;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == 'T') {
      time = true;
      ++i;
      continue;
    }
    uint64_t value = 0;
    size_t used = 0;
    if (!ParseMicro(s, i, &value, &used)) return false;
    i += used;
    // A number at the very end has no unit letter, so its length is unknown.
    if (i >= s.size()) return false;
    const char unit = s[i++];
    uint64_t seconds = 0;
    if (unit == 'D' && !time) {
      seconds = 86400;
    } else if (unit == 'H' && time) {
      seconds = 3600;
    } else if (unit == 'M' && time) {
      seconds = 60;
    } else if (unit == 'S' && time) {
      seconds = 1;
    } else {
      return false;
    }
    // Tested against the largest factor whatever the unit, so value * seconds stays below 2^63. As
    // total is at most 2^63, their sum cannot wrap before std::min bounds it.
    if (value > kMaxTotalMicro / 86400) return false;
    total = std::min(total + value * seconds, kMaxTotalMicro);
    any = true;
  }
  *ms = total / 1000;
  // "PT1H2M3.5S" adds 3600, 120 and 3.5 seconds, which makes 3723500 ms.
  return any;
}

// An empty text leaves the property unset rather than storing an empty string.
void SetText(PropertyStore& store, int32_t id, const std::string& utf8) {
  if (utf8.empty()) return;
  store.SetString(id, unicode::Utf8ToUtf16(utf8.data(), utf8.size()).c_str());
}

// Display names of the codecs of an RFC 6381 list, by the sample entry code
// before the first dot (and the object type of "mp4a").
struct CodecName {
  // Compared over its full length and without regard to case, so "vp9" does not match "vp09" and
  // the order of the rows does not matter.
  const char* entry;
  const char16_t* name;
  // Decides which of the two codec properties, and which has-video or has-audio flag, the row
  // sets.
  bool video;
};
constexpr CodecName kCodecNames[] = {
    {"avc1", u"H.264", true},     {"avc3", u"H.264", true}, {"hvc1", u"HEVC", true},
    {"hev1", u"HEVC", true},      {"dvh1", u"HEVC", true},  {"dvhe", u"HEVC", true},
    {"av01", u"AV1", true},       {"vp09", u"VP9", true},   {"vp9", u"VP9", true},
    {"vp08", u"VP8", true},       {"vp8", u"VP8", true},    {"mp4v", u"MPEG-4 Visual", true},
    {"mp4a", u"AAC", false},      {"ac-3", u"AC-3", false}, {"ec-3", u"E-AC-3", false},
    {"opus", u"Opus", false},     {"flac", u"FLAC", false}, {"mp3", u"MP3", false},
    {"vorbis", u"Vorbis", false},
};

// Needs the whole codec string, not just the entry before the dot, because the object type stands
// behind it. Only SetCodecNames calls it, and only for "mp4a".
const char16_t* AacObjectName(const std::string& codec) {
  // mp4a.40.OT; mp4a.6B and mp4a.40.34 are MPEG audio layer 3.
  if (StartsWithNoCase(codec, "mp4a.40.2")) return codec.size() == 9 ? u"AAC LC" : u"AAC";
  if (StartsWithNoCase(codec, "mp4a.40.5")) return u"HE-AAC";
  if (StartsWithNoCase(codec, "mp4a.40.29")) return u"HE-AACv2";
  if (StartsWithNoCase(codec, "mp4a.40.34") || StartsWithNoCase(codec, "mp4a.6b") ||
      StartsWithNoCase(codec, "mp4a.69"))
    return u"MP3";
  return u"AAC";
}

// Names the first video and the first audio codec of the list.
void SetCodecNames(PropertyStore& store, const std::string& list) {
  bool video = false, audio = false;
  size_t from = 0;
  // An empty list makes one pass with an empty entry that matches no row. The last item ends at
  // list.size(), so from becomes size + 1 and the loop stops.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    const std::string codec = Trim(list.substr(from, comma - from));
    // Without a dot find returns npos and substr keeps the whole string, as for "opus" or "ac-3".
    const std::string entry = codec.substr(0, codec.find('.'));
    for (const CodecName& row : kCodecNames) {
      if (entry.size() != std::strlen(row.entry) || !StartsWithNoCase(entry, row.entry)) continue;
      // The flags keep the first match of each kind: "avc1.42c00d,mp4a.40.2" yields H.264 and AAC
      // LC, and a second video codec after them changes nothing. Entries found in no row are
      // passed over.
      if (row.video && !video) {
        store.SetString(TAV_PROP_VIDEO_CODEC, row.name);
        store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
        video = true;
      } else if (!row.video && !audio) {
        store.SetString(TAV_PROP_AUDIO_CODEC,
                        std::strcmp(row.entry, "mp4a") == 0 ? AacObjectName(codec) : row.name);
        store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
        audio = true;
      }
      break;
    }
    from = comma + 1;
  }
}

// The largest variant: by bandwidth, then by picture size.
const Variant* Largest(const std::vector<Variant>& variants, Variant::Kind kind) {
  // Stays null when no variant is of the wanted kind. The result points into the vector, so it
  // holds only while the vector is left unchanged.
  const Variant* best = nullptr;
  for (const Variant& v : variants) {
    if (v.kind != kind) continue;
    // Strict comparisons let the earlier variant win a full tie. The areas are multiplied in 64
    // bits because two 32-bit sizes can exceed 32 bits.
    if (best == nullptr || v.bandwidth > best->bandwidth ||
        (v.bandwidth == best->bandwidth &&
         uint64_t{v.width} * v.height > uint64_t{best->width} * best->height))
      best = &v;
  }
  return best;
}

// The codec list is a separate argument because ReadDash joins the audio codecs to those of the
// video variant.
void SetVariant(PropertyStore& store, const Variant& v, const std::string& codecs) {
  // The size properties are 16-bit signed, so a picture beyond 32767 either way is left out
  // altogether, along with its aspect ratio. The test for zero also protects the division.
  if (v.width != 0 && v.height != 0 && v.width <= 0x7FFF && v.height <= 0x7FFF) {
    store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(v.width));
    store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(v.height));
    store.SetDouble(TAV_PROP_ASPECT_RATIO, static_cast<double>(v.width) / v.height);
    store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  }
  if (v.frame_rate > 0) store.SetDouble(TAV_PROP_FRAME_RATE, v.frame_rate);
  if (v.bandwidth != 0)
    store.SetUInt32(TAV_PROP_VARIANT_BANDWIDTH,
                    static_cast<uint32_t>(v.bandwidth > UINT32_MAX ? UINT32_MAX : v.bandwidth));
  SetText(store, TAV_PROP_VARIANT_CODECS, codecs);
  SetCodecNames(store, codecs);
}

// ---- HLS ---------------------------------------------------------------------

// The value of an attribute of an HLS attribute list (KEY=VALUE,KEY="a,b"),
// quotes removed.
bool HlsAttribute(const std::string& list, const char* key, std::string* value) {
  const size_t key_size = std::strlen(key);
  size_t i = 0;
  while (i < list.size()) {
    const size_t eq = list.find('=', i);
    if (eq == std::string::npos) return false;
    // The whole key must match in length and text, so looking for "BANDWIDTH" passes over
    // "AVERAGE-BANDWIDTH".
    const bool match = eq - i == key_size && list.compare(i, key_size, key) == 0;
    size_t end = eq + 1;
    // A quoted value runs to its closing quote, since commas within it belong to the value, as in
    // CODECS="avc1.42c00d,mp4a.40.2". Values of other keys are walked the same way, or their
    // commas would be taken for separators.
    if (end < list.size() && list[end] == '"') {
      const size_t close = list.find('"', end + 1);
      if (close == std::string::npos) return false;
      if (match) *value = list.substr(end + 1, close - end - 1);
      end = close + 1;
    } else {
      end = list.find(',', end);
      if (end == std::string::npos) end = list.size();
      if (match) *value = list.substr(eq + 1, end - eq - 1);
    }
    if (match) return true;
    // end lies beyond the '=' in both branches, so each round advances and the loop ends even on
    // malformed lists.
    i = end < list.size() && list[end] == ',' ? end + 1 : end;
    while (i < list.size() && list[i] == ' ') ++i;
  }
  return false;
}

// Serves both playlist kinds: a master playlist lists variants, a media playlist lists segments.
// Nothing is stored until hls_tags has been checked after the loop.
bool ReadHls(const std::string& text, PropertyStore& store) {
  LineReader lines(text);
  std::string line;
  if (!lines.Next(&line) || Trim(line).compare(0, 7, "#EXTM3U") != 0) return false;
  uint64_t total_us = 0;
  uint32_t segments = 0;
  std::vector<Variant> variants;
  std::string language, default_language;
  bool hls_tags = false;  // a tag of HLS's own, beyond those of extended M3U
  while (lines.Next(&line)) {
    const std::string t = Trim(line);
    std::string value;
    if (t.compare(0, 6, "#EXT-X") == 0) hls_tags = true;
    if (t.compare(0, 8, "#EXTINF:") == 0) {
      // Summed in millionths so that small remainders are not lost: two segments of 1.0005 s make
      // 2001 ms, where cutting each one first would give 2000.
      uint64_t us = 0;
      if (ParseMicro(t, 8, &us)) {
        // Each term is below 10^18: the total stops at its bound, never wraps.
        total_us = std::min(total_us + us, kMaxTotalMicro);
        ++segments;
      }
    } else if (t.compare(0, 18, "#EXT-X-STREAM-INF:") == 0) {
      const std::string list = t.substr(18);
      Variant v;
      // Every stream variant counts as video, even one without a resolution, so that Largest below
      // finds a result whenever the list is not empty.
      v.kind = Variant::Kind::kVideo;
      if (HlsAttribute(list, "BANDWIDTH", &value)) v.bandwidth = ParseUnsigned(value);
      if (HlsAttribute(list, "RESOLUTION", &value)) ParseResolution(value, &v);
      if (HlsAttribute(list, "FRAME-RATE", &value)) v.frame_rate = ParseFrameRate(value);
      if (HlsAttribute(list, "CODECS", &value)) v.codecs = value;
      variants.push_back(v);
    } else if (t.compare(0, 13, "#EXT-X-MEDIA:") == 0) {
      const std::string list = t.substr(13);
      std::string type;
      // A rendition counts only when it is audio and names a language; subtitle tracks must not
      // decide the language property.
      if (!HlsAttribute(list, "LANGUAGE", &value) || !HlsAttribute(list, "TYPE", &type) ||
          type != "AUDIO")
        continue;
      // The first audio language is the fallback; the first one marked DEFAULT=YES takes
      // precedence when the property is set.
      if (language.empty()) language = value;
      std::string is_default;
      if (default_language.empty() && HlsAttribute(list, "DEFAULT", &is_default) &&
          is_default == "YES")
        default_language = value;
    }
  }
  // An extended M3U list of local files (#EXTM3U and #EXTINF alone) is no
  // HLS playlist.
  if (!hls_tags) return false;
  store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_HLS);
  SetText(store, TAV_PROP_LANGUAGE, default_language.empty() ? language : default_language);
  if (!variants.empty()) {
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_HLS_MASTER);
    store.SetUInt32(TAV_PROP_VARIANT_COUNT, static_cast<uint32_t>(variants.size()));
    // Cannot be null here: variants is not empty and all its entries are kVideo.
    const Variant* best = Largest(variants, Variant::Kind::kVideo);
    SetVariant(store, *best, best->codecs);
    return true;
  }
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_HLS_MEDIA);
  // Without a readable #EXTINF the duration stays unset instead of being reported as 0.
  if (segments != 0) {
    const uint64_t ms = total_us / 1000;
    store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(ms > UINT32_MAX ? UINT32_MAX : ms));
  }
  return true;
}

// ---- DASH ----------------------------------------------------------------------

// One element's start tag: its name and attributes.
struct Element {
  std::string name;  // without a namespace prefix
  std::vector<std::pair<std::string, std::string>> attributes;
  bool closing = false;  // </name>

  // Returns the first attribute of that name, or null. The pointer refers into this element and is
  // lost once NextTag reuses it.
  const std::string* Find(const char* key) const {
    for (const auto& a : attributes)
      if (a.first == key) return &a.second;
    return nullptr;
  }
};

// Reads the tag that begins at text[*at] == '<' and moves *at past it;
// false at the end of the text.  Declarations, comments and processing
// instructions come back with an empty name.
bool NextTag(const std::string& text, size_t* at, Element* e) {
  const size_t open = text.find('<', *at);
  if (open == std::string::npos) return false;
  // The caller reuses one Element for all tags, so what the previous tag left must go before any
  // early return.
  e->name.clear();
  e->attributes.clear();
  e->closing = false;
  if (text.compare(open, 4, "<!--") == 0) {
    // A comment ends only at "-->", so tags and '>' inside it are not taken for markup.
    const size_t end = text.find("-->", open + 4);
    *at = end == std::string::npos ? text.size() : end + 3;
    return true;
  }
  size_t i = open + 1;
  if (i < text.size() && (text[i] == '?' || text[i] == '!')) {
    const size_t end = text.find('>', i);
    *at = end == std::string::npos ? text.size() : end + 1;
    return true;
  }
  if (i < text.size() && text[i] == '/') {
    e->closing = true;
    ++i;
  }
  const size_t name_end = text.find_first_of(" \t\r\n/>", i);
  // A tag cut off by the end of the text comes back nameless with *at at the end; the next call
  // then finds no '<' and returns false.
  if (name_end == std::string::npos) {
    *at = text.size();
    return true;
  }
  e->name = text.substr(i, name_end - i);
  // Turns "mpd:Period" into "Period". Attribute keys keep their prefix, so "xml:lang" is not found
  // as "lang".
  const size_t colon = e->name.rfind(':');
  if (colon != std::string::npos) e->name.erase(0, colon + 1);
  i = name_end;
  while (i < text.size() && text[i] != '>') {
    const size_t eq = text.find('=', i);
    const size_t gt = text.find('>', i);
    // No '=' before the next '>' means that no attributes remain; this is also how the '/' of a
    // self-closing tag is skipped.
    if (eq == std::string::npos || (gt != std::string::npos && gt < eq)) {
      i = gt == std::string::npos ? text.size() : gt;
      break;
    }
    std::string key = Trim(text.substr(i, eq - i));
    size_t q = eq + 1;
    while (q < text.size() &&
           (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n'))
      ++q;
    // An unquoted value ends the reading of attributes; those already collected are kept.
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) {
      i = gt == std::string::npos ? text.size() : gt;
      break;
    }
    // The closing quote must be of the same sort as the opening one. Searching for it first lets a
    // value contain '>' without ending the tag.
    const size_t close = text.find(text[q], q + 1);
    if (close == std::string::npos) {
      i = text.size();
      break;
    }
    // Attributes past the limit are dropped but still stepped over, so the position after the tag
    // remains right.
    if (e->attributes.size() < kMaxAttributes)
      e->attributes.emplace_back(std::move(key), text.substr(q + 1, close - q - 1));
    i = close + 1;
  }
  *at = i < text.size() ? i + 1 : text.size();
  return true;
}

// The tests run in order, video first, so a stated width makes a representation video even if its
// content type says audio. Subtitles and the like end up as kOther.
Variant::Kind KindOf(const std::string* content_type, const std::string* mime, bool sized) {
  const auto is = [](const std::string* s, const char* what) {
    // Compares a prefix only, so "video/" covers "video/mp4" and every other video type.
    return s != nullptr && s->compare(0, std::strlen(what), what) == 0;
  };
  if (is(content_type, "video") || is(mime, "video/") || sized) return Variant::Kind::kVideo;
  if (is(content_type, "audio") || is(mime, "audio/")) return Variant::Kind::kAudio;
  return Variant::Kind::kOther;
}

bool ReadDash(const std::string& text, PropertyStore& store) {
  // Nothing but white space before the first tag.
  size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string::npos || text[at] != '<') return false;
  Element e;
  // The first element is the MPD.
  do {
    // Steps over the XML declaration and comments, which have no name. A closing tag ends the loop
    // as well and is refused below.
    if (!NextTag(text, &at, &e)) return false;
  } while (e.name.empty() && !e.closing);
  if (e.closing || e.name != "MPD") return false;
  store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_DASH);
  // This pointer and the duration's refer into e, so both must be used before the loop below reads
  // the next tag into it.
  const std::string* type = e.Find("type");
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, type != nullptr && *type == "dynamic"
                                             ? TAV_SUBTYPE_DASH_DYNAMIC
                                             : TAV_SUBTYPE_DASH_STATIC);
  uint64_t ms = 0;
  if (const std::string* d = e.Find("mediaPresentationDuration"); d && ParseIsoDuration(*d, &ms))
    store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(ms > UINT32_MAX ? UINT32_MAX : ms));

  std::vector<Variant> variants;
  Element set;  // the AdaptationSet the representations inherit from
  while (NextTag(text, &at, &e)) {
    if (e.name == "AdaptationSet") {
      if (e.closing) {
        // Clears the inherited attributes, so a representation outside any set does not pick up
        // those of the set before it.
        set = Element{};
      } else {
        set = e;
      }
      continue;
    }
    if (e.name != "Representation" || e.closing) continue;
    const auto attribute = [&](const char* key) {
      // The representation's own attribute wins over that of its set. With width="1280" on the set
      // alone, every representation in it gets 1280.
      const std::string* v = e.Find(key);
      return v != nullptr ? v : set.Find(key);
    };
    Variant v;
    const std::string* s = nullptr;
    if ((s = attribute("bandwidth"))) v.bandwidth = ParseUnsigned(*s);
    if ((s = attribute("width"))) v.width = static_cast<uint32_t>(ParseUnsigned(*s));
    if ((s = attribute("height"))) v.height = static_cast<uint32_t>(ParseUnsigned(*s));
    if ((s = attribute("frameRate"))) v.frame_rate = ParseFrameRate(*s);
    if ((s = attribute("codecs"))) v.codecs = *s;
    if ((s = attribute("lang"))) v.language = *s;
    // Runs after the width has been read, because a width other than 0 is one of the signs of
    // video.
    v.kind = KindOf(set.Find("contentType"), attribute("mimeType"), v.width != 0);
    variants.push_back(v);
  }

  const Variant* video = Largest(variants, Variant::Kind::kVideo);
  const Variant* audio = Largest(variants, Variant::Kind::kAudio);
  uint32_t count = 0;
  // Only one kind is counted, video before audio: three video and two audio representations give a
  // count of 3, not 5.
  const Variant::Kind counted = video != nullptr   ? Variant::Kind::kVideo
                                : audio != nullptr ? Variant::Kind::kAudio
                                                   : Variant::Kind::kOther;
  for (const Variant& v : variants) count += v.kind == counted ? 1 : 0;
  store.SetUInt32(TAV_PROP_VARIANT_COUNT, count);
  if (audio != nullptr) SetText(store, TAV_PROP_LANGUAGE, audio->language);
  if (video != nullptr) {
    // Video and audio are separate representations here, so their lists are joined, for example to
    // "avc1.64001f,mp4a.40.2", and SetCodecNames can then name both.
    std::string codecs = video->codecs;
    if (audio != nullptr && !audio->codecs.empty())
      codecs += (codecs.empty() ? "" : ",") + audio->codecs;
    SetVariant(store, *video, codecs);
  } else if (audio != nullptr) {
    SetVariant(store, *audio, audio->codecs);
  }
  // An MPD is accepted even when it lists no representation; the variant count is then 0.
  return true;
}

}  // namespace

// A match is accepted before the length is considered. Any other text starting with '<' stays
// undecided, because an XML declaration or a comment may precede the MPD element. Acceptance is
// not final: ReadHls still refuses an #EXTM3U list without #EXT-X tags.
Verdict PlaylistSignature(const uint8_t* head, size_t size) {
  const std::string s = AsciiPrefix(head, size);
  if (s.compare(0, 7, "#EXTM3U") == 0 || s.compare(0, 4, "<MPD") == 0) return Verdict::kAccepts;
  if (size < kSignatureMinBytes || (!s.empty() && s[0] == '<')) return Verdict::kCannotTell;
  return Verdict::kRulesOut;
}

// Passes HLS as the format and no video or audio to begin with; ReadDash replaces the format, and
// the has-video and has-audio flags are raised only when a variant shows such content.
PlaylistParser::PlaylistParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_HLS, /*has_video=*/0, /*has_audio=*/0);
}

// Fails without a source, when the text cannot be read, or when neither reader recognises it. The
// || tries ReadDash only after ReadHls has returned false.
int32_t PlaylistParser::Parse() {
  if (source_ == nullptr) return kFail;
  TextHead head;
  if (!ReadTextHead(*source_, &head)) return kFail;
  return ReadHls(head.utf8, store_) || ReadDash(head.utf8, store_) ? kOk : kFail;
}

}  // namespace tav
