// A small ID3v2.3 tag for tests of containers that embed one: text frames
// in ISO-8859-1 (encoding byte 0).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tav::test {

inline Bytes Id3v23TextTag(const std::vector<std::pair<std::string, std::string>>& frames) {
  Bytes body;
  for (const auto& [id, text] : frames)
    body.Text(id).U32BE(static_cast<uint32_t>(1 + text.size())).U16BE(0).U8(0).Text(text);
  Bytes tag;
  tag.Text("ID3").U8(3).U8(0).U8(0);
  const auto n = static_cast<uint32_t>(body.size());
  for (int shift : {21, 14, 7, 0}) tag.U8((n >> shift) & 0x7F);  // synchsafe
  return tag.Append(body);
}

}  // namespace tav::test
