// 16-bit text as UTF-8: a surrogate pair becomes one four-byte character, a
// surrogate without its partner U+FFFD.
#pragma once

#include <cstddef>
#include <string>

namespace port {

// Reads up to the terminator or maxUnits units, whichever comes first (null:
// empty); a pair cut by that end counts as a lone surrogate.
std::string utf16ToUtf8(const char16_t* text, std::size_t maxUnits = static_cast<std::size_t>(-1));

}  // namespace port
