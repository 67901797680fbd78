// Text conversions over arbitrary bytes: UTF-8 decoding and encoding, and the
// hex-escaped 8-bit form of 16-bit text. Besides staying in bounds, each pair
// of conversions must give back what it started from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/kstring.h"
#include "platform/memory.h"
#include "platform/wstr.h"

namespace {

using System::KovaString;
using System::KovaWString;

void check(bool ok) {
  if (!ok) std::abort();
}

template <class S>
bool same(const S& a, const S& b) {
  if (a.length() != b.length()) return false;
  for (int i = 0; i < a.length(); ++i)
    if (a.c_str()[i] != b.c_str()[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heapReady = MEM_initDefault() != 0;
  if (!heapReady || size > 65536) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);

  // Decoding any bytes (zeros included), then encoding and decoding again,
  // gives the same units: each unit encodes on its own.
  KovaString utf8;
  utf8.insert(utf8.begin(), bytes, bytes + size);
  KovaWString wide = utf8.toWide();
  check(wide.length() <= utf8.length());
  check(same(wide.toUtf8().toWide(), wide));

  // The bytes read as 16-bit units.
  std::vector<char16_t> units(size / 2 + 1, 0);
  for (std::size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
  KovaWString w;
  w.insert(w.begin(), units.data(), units.data() + size / 2);
  check(same(w.toUtf8().toWide(), w));

  // Escaped forms: text up to its first zero unit survives escaping and back.
  std::vector<char> escaped(6 * units.size() + 1);
  std::vector<char16_t> back(escaped.size());
  WSTR_hexEscape(escaped.data(), units.data());
  WSTR_fromEscaped(back.data(), escaped.data());
  check(WSTR_cmp(back.data(), units.data()) == 0);

  // Arbitrary 8-bit text decodes; its decoding re-escapes to the same units.
  std::vector<char> text(bytes, bytes + size);
  text.push_back(0);
  std::vector<char16_t> decoded(text.size());
  int n = WSTR_fromEscaped(decoded.data(), text.data());
  check(n <= static_cast<int>(size));
  std::vector<char> again(6 * decoded.size() + 1);
  WSTR_hexEscape(again.data(), decoded.data());
  std::vector<char16_t> twice(again.size());
  WSTR_fromEscaped(twice.data(), again.data());
  check(WSTR_cmp(twice.data(), decoded.data()) == 0);
  return 0;
}
