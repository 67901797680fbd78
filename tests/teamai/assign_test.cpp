/*
 * Checks the square assignment solver, which gives each row its own column at the least total
 * cost. ASSIGN_solve takes one row-major array, while ASSIGN_solveCore takes a pointer per row and
 * also fills the inverse map. Expected totals come from two references written here: full
 * enumeration up to size 7 and a potentials method for larger sizes. Every answer is tested as a
 * permutation before its cost is summed, because the sum uses the answer as column indices. Other
 * cases pin tie-breaking, refused arguments and what the result flag means when the step budget
 * runs out.
 */
#include "teamai/assign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Matrix = std::vector<std::int32_t>;

// Sums in 64 bits because two costs near the 32-bit limits would already overflow. Entries of
// rowsol must lie in 0..n-1, since they index the matrix unchecked.
std::int64_t totalCost(const Matrix& c, int n, const std::int32_t* rowsol) {
  std::int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += c[static_cast<std::size_t>(i * n + rowsol[i])];
  return sum;
}

bool isPermutation(const std::int32_t* rowsol, int n) {
  std::vector<int> seen(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    // The range tests come first so that seen is never indexed out of bounds. The post-increment
    // yields the old count, so a column's second use fails; n distinct columns in range must cover
    // them all.
    if (rowsol[i] < 0 || rowsol[i] >= n || seen[static_cast<std::size_t>(rowsol[i])]++) return false;
  }
  return true;
}

// Least total cost by trying every permutation (small n only).
std::int64_t bruteForce(const Matrix& c, int n) {
  std::vector<int> p(static_cast<std::size_t>(n));
  // Enumeration has to start from ascending order: next_permutation returns false on wrapping
  // round to it, so a later start would skip the orders before it.
  std::iota(p.begin(), p.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    std::int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += c[static_cast<std::size_t>(i * n + p[static_cast<std::size_t>(i)])];
    best = std::min(best, sum);
  } while (std::next_permutation(p.begin(), p.end()));
  return best;
}

// Least total cost by the textbook potentials method (independent of the
// solver's phases), for matrices too large to enumerate.
std::int64_t hungarian(const Matrix& c, int n) {
  // A quarter of the maximum leaves headroom for adding and subtracting potentials without
  // overflow.
  const std::int64_t inf = std::numeric_limits<std::int64_t>::max() / 4;
  std::vector<std::int64_t> u(static_cast<std::size_t>(n + 1)), v(static_cast<std::size_t>(n + 1));
  // Rows and columns count from 1 here. p[j] is the row holding column j, 0 meaning free, and
  // way[j] is the column from which j was reached.
  std::vector<int> p(static_cast<std::size_t>(n + 1)), way(static_cast<std::size_t>(n + 1));
  auto at = [&](int i, int j) { return std::int64_t{c[static_cast<std::size_t>((i - 1) * n + (j - 1))]}; };
  for (int i = 1; i <= n; ++i) {
    // The new row is parked on the imaginary column 0, and the search grows from there until it
    // reaches a column that no row holds.
    p[0] = i;
    int j0 = 0;
    std::vector<std::int64_t> minv(static_cast<std::size_t>(n + 1), inf);
    std::vector<char> used(static_cast<std::size_t>(n + 1), 0);
    do {
      used[static_cast<std::size_t>(j0)] = 1;
      const int i0 = p[static_cast<std::size_t>(j0)];
      std::int64_t delta = inf;
      int j1 = 0;
      for (int j = 1; j <= n; ++j) {
        if (used[static_cast<std::size_t>(j)]) continue;
        const std::int64_t cur = at(i0, j) - u[static_cast<std::size_t>(i0)] - v[static_cast<std::size_t>(j)];
        if (cur < minv[static_cast<std::size_t>(j)]) {
          minv[static_cast<std::size_t>(j)] = cur;
          way[static_cast<std::size_t>(j)] = j0;
        }
        if (minv[static_cast<std::size_t>(j)] < delta) {
          delta = minv[static_cast<std::size_t>(j)];
          j1 = j;
        }
      }
      for (int j = 0; j <= n; ++j) {
        if (used[static_cast<std::size_t>(j)]) {
          // Raising the row and lowering its column by the same delta keeps matched pairs at
          // reduced cost zero, while the nearest unreached column drops to zero and can be entered
          // next.
          u[static_cast<std::size_t>(p[static_cast<std::size_t>(j)])] += delta;
          v[static_cast<std::size_t>(j)] -= delta;
        } else {
          minv[static_cast<std::size_t>(j)] -= delta;
        }
      }
      j0 = j1;
    } while (p[static_cast<std::size_t>(j0)] != 0);
    do {
      const int j1 = way[static_cast<std::size_t>(j0)];
      // Walks the path backwards, moving each row one column along. It ends at column 0, whose
      // parked row i thereby gets a real column.
      p[static_cast<std::size_t>(j0)] = p[static_cast<std::size_t>(j1)];
      j0 = j1;
    } while (j0);
  }
  std::int64_t sum = 0;
  for (int j = 1; j <= n; ++j) sum += at(p[static_cast<std::size_t>(j)], j);
  return sum;
}

Matrix randomMatrix(std::mt19937& rng, int n, std::int32_t lo, std::int32_t hi) {
  // Both bounds are inclusive, so 0 to 3 yields four values and many ties.
  std::uniform_int_distribution<std::int32_t> dist(lo, hi);
  Matrix c(static_cast<std::size_t>(n * n));
  for (auto& x : c) x = dist(rng);
  return c;
}

TEST(AssignTest, SmallCasesFromTheColumnReduction) {
  struct Case {
    const char* name;
    int n;
    Matrix cost;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"single", 1, {7}, {0}},
      {"single negative", 1, {std::numeric_limits<std::int32_t>::min()}, {0}},
      // Unique row minima in different columns: solved by the reduction alone.
      {"distinct minima", 3, {9, 1, 9, /**/ 9, 9, 1, /**/ 1, 9, 9}, {1, 2, 0}},
      {"distinct minima 4", 4, {5, 5, 0, 5, /**/ 0, 5, 5, 5, /**/ 5, 5, 5, 0, /**/ 5, 0, 5, 5}, {2, 0, 3, 1}},
  };
  for (const Case& tc : cases) {
    // 99 is no valid column for these sizes, so an entry the solver leaves unwritten cannot match.
    std::vector<std::int32_t> rowsol(static_cast<std::size_t>(tc.n), 99);
    EXPECT_TRUE(ASSIGN_solve(tc.cost.data(), tc.n, rowsol.data(), 5000)) << tc.name;
    EXPECT_EQ(rowsol, tc.expected) << tc.name;
  }
}

TEST(AssignTest, EqualCostsGiveAPermutationAndTheLastColumnToRowZero) {
  for (int n : {2, 3, 4, 5, 10, 50}) {
    Matrix c(static_cast<std::size_t>(n * n), 3);
    std::vector<std::int32_t> rowsol(static_cast<std::size_t>(n));
    EXPECT_TRUE(ASSIGN_solve(c.data(), n, rowsol.data(), 100000)) << n;
    EXPECT_TRUE(isPermutation(rowsol.data(), n)) << n;
    // With all costs equal any permutation is optimal, so this pins the solver's own tie-break:
    // for n = 4, row 0 gets column 3.
    EXPECT_EQ(rowsol[0], n - 1) << n;
    // The row reduction's free rows keep displacing each other from the same
    // second-best column, so a budget of n is enough only for tiny matrices;
    // the search after it still finishes the permutation.
    std::fill(rowsol.begin(), rowsol.end(), -1);
    EXPECT_EQ(ASSIGN_solve(c.data(), n, rowsol.data(), n), n <= 3) << n;
    EXPECT_TRUE(isPermutation(rowsol.data(), n)) << n;
    EXPECT_EQ(rowsol[0], n - 1) << n;
  }
}

// The same matrix succeeds with a budget of 5000 in the small cases, so the false here comes from
// the budget alone.
TEST(AssignTest, BudgetZeroIsFalseEvenWhenTheReductionSolvedIt) {
  const Matrix c = {9, 1, 9, /**/ 9, 9, 1, /**/ 1, 9, 9};
  std::int32_t rowsol[3];
  EXPECT_FALSE(ASSIGN_solve(c.data(), 3, rowsol, 0));
  EXPECT_FALSE(ASSIGN_solve(c.data(), 3, rowsol, -5));
}

TEST(AssignTest, RefusesSizesOutsideTheWorkingArraysAndNullArguments) {
  // Both buffers really hold size 51, so the refusal is tested without handing over short arrays.
  Matrix c(51 * 51, 1);
  std::vector<std::int32_t> rowsol(51, 77);
  EXPECT_FALSE(ASSIGN_solve(c.data(), 51, rowsol.data(), 5000));
  EXPECT_FALSE(ASSIGN_solve(c.data(), 0, rowsol.data(), 5000));
  EXPECT_FALSE(ASSIGN_solve(c.data(), -3, rowsol.data(), 5000));
  EXPECT_FALSE(ASSIGN_solve(nullptr, 3, rowsol.data(), 5000));
  EXPECT_FALSE(ASSIGN_solve(c.data(), 3, nullptr, 5000));
  EXPECT_EQ(rowsol[0], 77);  // untouched
  // The second row pointer is null, which the core must refuse as well.
  const std::int32_t* rows[2] = {c.data(), nullptr};
  std::int32_t colsol[2];
  EXPECT_FALSE(ASSIGN_solveCore(2, rows, rowsol.data(), colsol, 5000));
}

// Random matrices of every size against an exhaustive search (small n) or an
// independent method (large n); includes negative and extreme costs.
TEST(AssignTest, FindsTheLeastTotalCost) {
  std::mt19937 rng(12345);
  struct Range {
    std::int32_t lo, hi;
  };
  // The narrow range forces ties; the full 32-bit range exposes overflow in cost differences.
  const Range ranges[] = {{0, 3}, {0, 100}, {-1000, 1000},
                          {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}};
  for (const Range& r : ranges) {
    // Seven rows mean 5040 permutations per matrix, still cheap to enumerate.
    for (int n = 1; n <= 7; ++n) {
      for (int round = 0; round < 30; ++round) {
        const Matrix c = randomMatrix(rng, n, r.lo, r.hi);
        std::int32_t rowsol[ASSIGN_MAX_SIZE];
        ASSERT_TRUE(ASSIGN_solve(c.data(), n, rowsol, 100000));
        ASSERT_TRUE(isPermutation(rowsol, n));
        ASSERT_EQ(totalCost(c, n, rowsol), bruteForce(c, n)) << "n " << n << " range " << r.lo;
      }
    }
    for (int n : {10, 22, 37, 50}) {
      for (int round = 0; round < 5; ++round) {
        const Matrix c = randomMatrix(rng, n, r.lo, r.hi);
        std::int32_t rowsol[ASSIGN_MAX_SIZE];
        std::int32_t colsol[ASSIGN_MAX_SIZE];
        std::vector<const std::int32_t*> rows;
        for (int i = 0; i < n; ++i) rows.push_back(c.data() + i * n);
        ASSERT_TRUE(ASSIGN_solveCore(n, rows.data(), rowsol, colsol, 100000));
        ASSERT_TRUE(isPermutation(rowsol, n));
        // colsol must be the exact inverse: if row 2 has column 5, column 5 names row 2.
        for (int i = 0; i < n; ++i) ASSERT_EQ(colsol[rowsol[i]], i);
        ASSERT_EQ(totalCost(c, n, rowsol), hungarian(c, n)) << "n " << n << " range " << r.lo;
      }
    }
  }
}

// A small budget may run out in the row reduction; the flag then says so, and
// the rows are still given distinct columns (never left unset).
TEST(AssignTest, SmallBudgetsReportRunningOutAndStillGiveAPermutation) {
  std::mt19937 rng(777);
  int falses = 0;
  for (int round = 0; round < 200; ++round) {
    const int n = 10;
    const Matrix c = randomMatrix(rng, n, 0, 20);
    for (std::int32_t budget : {1, 3, 10, 50}) {
      std::int32_t rowsol[ASSIGN_MAX_SIZE];
      // -7 fails the permutation test, so a row left unset is caught.
      std::fill(rowsol, rowsol + n, -7);
      const bool ok = ASSIGN_solve(c.data(), n, rowsol, budget);
      ASSERT_TRUE(isPermutation(rowsol, n));
      // A true result promises the optimum; after false only the permutation is checked.
      if (ok) ASSERT_EQ(totalCost(c, n, rowsol), hungarian(c, n));
      else ++falses;
    }
  }
  // Without at least one exhausted budget, the false path would go untested.
  EXPECT_GT(falses, 0);
}

}  // namespace
