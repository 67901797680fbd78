// Crowd excitement tables from untrusted files: whatever the size, the loader
// reads only whole records inside the image, at most the table's 50, and the
// envelopes it builds can be triggered and run without dividing by zero.
#include <cstdint>
#include <cstring>
#include <memory>

#include "present/crowd_excite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  ExciteEntry entries[EXCITE_MAX_ENTRIES];
  const int n = EXCITE_parseTable(copy.get(), size, entries, EXCITE_MAX_ENTRIES);
  if (n < 0 || n > EXCITE_MAX_ENTRIES || static_cast<std::size_t>(n) * EXCITE_RECORD_BYTES > size) __builtin_trap();
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    ExciteEntry& e = entries[i];
    e.active = 1;
    for (e.remaining = e.duration; e.remaining >= 0; --e.remaining) {
      const float v = EXCITE_entryValue(e);
      if (v != v) __builtin_trap();  // NaN: a phase divided by zero
      sum += v;
    }
  }
  return sum < 0.0f ? 1 : 0;
}
