// The database's sort of a permutation of record positions: an exchange sort
// below 16 elements (equal elements keep their order), else a quicksort whose
// pivot is the element at 82139 mod n. The comparator takes two positions and
// answers below, equal to or above zero.
#pragma once

#include <cstdint>
#include <utility>

namespace DB::PELUX {

template <class Compare>
void sortRange(std::int32_t* perm, std::int32_t n, const Compare& cmp) {
  for (;;) {
    if (n < 2) return;
    if (n < 16) {
      for (std::int32_t end = n; end > 1; --end)
        for (std::int32_t i = 1; i < end; ++i)
          if (cmp(perm[i], perm[i - 1]) < 0) std::swap(perm[i], perm[i - 1]);
      return;
    }
    std::swap(perm[0], perm[82139 % n]);
    std::int32_t scan = 1, end = n - 1;
    bool less = false, greater = false;
    while (scan <= end) {
      const int c = cmp(perm[scan], perm[0]);
      if (c < 0) {
        less = true;
        ++scan;
      } else {
        if (c > 0) greater = true;
        std::swap(perm[scan], perm[end]);
        --end;
      }
    }
    std::swap(perm[0], perm[scan - 1]);
    // Parts sort independently: the smaller one by recursion, the larger in this loop.
    std::int32_t* left = perm;
    const std::int32_t leftCount = less ? scan - 1 : 0;
    std::int32_t* right = perm + scan;
    const std::int32_t rightCount = greater ? n - scan : 0;
    if (leftCount < rightCount) {
      sortRange(left, leftCount, cmp);
      perm = right;
      n = rightCount;
    } else {
      sortRange(right, rightCount, cmp);
      perm = left;
      n = leftCount;
    }
  }
}

}  // namespace DB::PELUX
