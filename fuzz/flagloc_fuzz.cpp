// Crowd-flag location files from untrusted data: the reader takes at most the
// table's entries, only finite positions, and the placing that follows fills
// no more records than each side has.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "scene/modules/rmflags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  FlagLocation entries[FLAGS_MAX_LOCATIONS];
  const int n = FLAGS_parseLocations(copy.get(), size, entries);
  if (n < 0 || n > FLAGS_MAX_LOCATIONS) __builtin_trap();
  for (int i = 0; i < n; ++i)
    for (float v : entries[i].position)
      if (!std::isfinite(v)) __builtin_trap();
  static WvSmallFlags flags;
  CrtRand rand;
  int placed[2];
  FLAGS_place(entries, n, &rand, &flags, placed);
  if (placed[0] > FLAGS_SIDE_LIMIT[0] || placed[1] > FLAGS_SIDE_LIMIT[1]) __builtin_trap();
  return 0;
}
