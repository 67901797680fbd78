// The shared UTF-8 decoder of the game's texts: one 16-bit code unit per
// call. Sequences longer than three bytes and stray continuation bytes give
// 0; a sequence cut short gives 0 and leaves the cursor on the byte that cut
// it. The end of the text counts as a 0 byte, so nothing past it is read.
#pragma once

#include <cstdint>

inline std::uint16_t UTF8_decode(const char** cursor, const char* end) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  auto at = [&](int k) -> unsigned { return p + k < e ? p[k] : 0u; };
  const unsigned first = at(0);
  if (p >= e) return 0;
  if (first < 0x80) {
    *cursor += 1;
    return static_cast<std::uint16_t>(first);
  }
  if ((first & 0xE0) == 0xC0) {
    if (!at(1)) {
      *cursor += 1;
      return 0;
    }
    *cursor += 2;
    return static_cast<std::uint16_t>(((first * 64) & 0x7FF) | (at(1) & 0x3F));
  }
  if ((first & 0xF0) == 0xE0) {
    for (int k = 1; k < 3; ++k)
      if (!at(k)) {
        *cursor += k;
        return 0;
      }
    *cursor += 3;
    return static_cast<std::uint16_t>(((first * 4096) & 0xFFFF) | ((at(1) * 64) & 0xFFF) | (at(2) & 0x3F));
  }
  *cursor += 1;
  return 0;
}
