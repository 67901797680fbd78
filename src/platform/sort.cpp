/*
 * Sorts two parallel arrays by insertion over shrinking gaps; the last gap is 1, which completes
 * the order.
 */
#include "platform/sort.h"

namespace {
constexpr std::int32_t kGaps[] = {1, 4, 13, 40, 121, 364, 1093, 3280, 9841, 29524, 88573, 265720, 797161};
constexpr int kGapCount = sizeof kGaps / sizeof kGaps[0];
}  // namespace

void SORT_shellInts(std::int32_t count, std::int32_t* keys, std::int32_t* values) {
  if (count <= 1) return;
  // The largest gap below count, then every smaller one.
  int g = kGapCount - 1;
  while (g > 0 && kGaps[g] >= count) --g;
  for (; g >= 0; --g) {
    std::int32_t h = kGaps[g];
    for (std::int32_t j = h; j < count; ++j) {
      std::int32_t key = keys[j];
      std::int32_t value = values[j];
      std::int32_t i = j - h;
      // An equal key stops the shift. With gap 1, keys 5, 2, 7 become 7, 5, 2.
      while (i >= 0 && keys[i] < key) {
        keys[i + h] = keys[i];
        values[i + h] = values[i];
        i -= h;
      }
      keys[i + h] = key;
      values[i + h] = value;
    }
  }
}
