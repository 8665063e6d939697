// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

// The character a text starts with in valid UTF-8.
struct Utf8Character {
  std::size_t length = 0; // in bytes; 0 where the text starts with no valid sequence
  char32_t codePoint = 0;
};

// Valid UTF-8 is the shortest form of a code point up to U+10FFFF that is no surrogate:
// an overlong form, a surrogate, a stray or missing continuation byte, a sequence cut
// short by the text's end, or one past U+10FFFF has length 0. Names, box texts and the
// station's messages each add their own rules on which characters they take.
constexpr Utf8Character FirstUtf8Character(std::string_view text) {
  if (text.empty())
    return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80)
    return {1, lead};
  const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 0 || text.size() < length)
    return {};
  char32_t codePoint = lead & (0x7Fu >> length);
  for (std::size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80)
      return {};
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return {};
  return {length, codePoint};
}
