#include "platform/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

TEST(SortShellInts, SortsDescendingAndCarriesTheValues) {
  std::int32_t keys[] = {3, 9, 1};
  std::int32_t values[] = {30, 90, 10};
  SORT_shellInts(3, keys, values);
  EXPECT_EQ(std::vector<std::int32_t>(keys, keys + 3), (std::vector<std::int32_t>{9, 3, 1}));
  EXPECT_EQ(std::vector<std::int32_t>(values, values + 3), (std::vector<std::int32_t>{90, 30, 10}));
}

// Equal keys show the gaps used: at count 5 the gap 4 runs before the gap 1
// and carries the first 1 to the end.
TEST(SortShellInts, TheFirstGapIsTheLargestBelowTheCount) {
  std::int32_t keys[] = {1, 1, 1, 1, 2};
  std::int32_t values[] = {0, 1, 2, 3, 4};
  SORT_shellInts(5, keys, values);
  EXPECT_EQ(std::vector<std::int32_t>(keys, keys + 5), (std::vector<std::int32_t>{2, 1, 1, 1, 1}));
  EXPECT_EQ(std::vector<std::int32_t>(values, values + 5), (std::vector<std::int32_t>{4, 1, 2, 3, 0}));
}

TEST(SortShellInts, CountsBelowTwoLeaveTheArraysAlone) {
  std::int32_t keys[] = {1, 5};
  std::int32_t values[] = {10, 50};
  SORT_shellInts(1, keys, values);
  SORT_shellInts(0, keys, values);
  SORT_shellInts(-3, keys, values);
  SORT_shellInts(0, nullptr, nullptr);
  EXPECT_EQ(keys[0], 1);
  EXPECT_EQ(keys[1], 5);
  EXPECT_EQ(values[1], 50);
}

// Sizes around the gaps, with duplicates and negative keys: the keys come out
// in descending (signed) order and every value stays with its key.
TEST(SortShellInts, AnyInputAcrossTheGapSizes) {
  std::mt19937 random(12345);
  for (int n : {2, 3, 4, 5, 13, 14, 40, 41, 122, 1000, 3281, 20000}) {
    for (int range : {3, 1 << 30}) {
      std::uniform_int_distribution<std::int32_t> draw(-range, range);
      std::vector<std::int32_t> keys(n), values(n);
      for (int i = 0; i < n; ++i) {
        keys[i] = draw(random);
        values[i] = i;  // the value names the key's original position
      }
      std::vector<std::int32_t> original = keys;
      SORT_shellInts(n, keys.data(), values.data());
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), std::greater<>())) << n;
      std::vector<bool> used(n, false);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(keys[i], original[values[i]]) << n << " at " << i;
        ASSERT_FALSE(used[values[i]]);
        used[values[i]] = true;
      }
    }
  }
}

}  // namespace
