// Compiled string tables come from files: lookups over arbitrary bytes must
// stay inside the table and return only texts that end inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wstr.h"

namespace {

void lookAll(const std::uint8_t* table, std::size_t size, int extraId) {
  const int ids[] = {0, 1, 2, 3, 0xFFFF, -1, extraId};
  for (int id : ids) {
    const char16_t* text = STRTAB_lookup(table, size, id);
    if (!text) continue;
    // Reading the whole text checks that its terminator lies inside the table.
    volatile int length = WSTR_len(text);
    (void)length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy so reads past the end are caught, once on an even and
  // once on an odd address.
  std::vector<std::uint8_t> even(data, data + size);
  int extraId = size >= 2 ? static_cast<int>(BYTES_readLE(data + size - 2, 2)) : 7;
  lookAll(even.data(), even.size(), extraId);

  std::vector<std::uint8_t> odd(size + 1);
  if (size) std::memcpy(odd.data() + 1, data, size);
  lookAll(odd.data() + 1, size, extraId);

  // Every language block in turn.
  if (size >= STRTAB_HEADER_SIZE) {
    int blocks = static_cast<int>(BYTES_readLE(even.data() + 12, 2));
    for (int b = 0; b < blocks && b < 8; ++b) {
      STRTAB_setLanguage(even.data(), even.size(), nullptr, b);
      lookAll(even.data(), even.size(), extraId);
    }
  }
  return 0;
}
