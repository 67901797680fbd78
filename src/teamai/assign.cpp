// Shortest augmenting path assignment for dense square matrices: column
// reduction, reduction transfer, two passes of augmenting row reduction (the
// only phase the budget limits), then one Dijkstra search per row still free.
//
// Prices and distances are kept in 64 bits so that no sum of 32-bit costs and
// price changes can overflow.
#include "teamai/assign.h"

#include <cstdint>
#include <limits>

namespace {

using Wide = std::int64_t;
constexpr Wide kBig = std::numeric_limits<Wide>::max() / 4;

}  // namespace

bool ASSIGN_solveCore(int n, const std::int32_t* const* c, std::int32_t* rowsol, std::int32_t* colsol,
                      std::int32_t budget) {
  if (n < 1 || n > ASSIGN_MAX_SIZE || !c || !rowsol || !colsol) return false;
  for (int i = 0; i < n; ++i)
    if (!c[i]) return false;

  bool result = true;
  Wide v[ASSIGN_MAX_SIZE];
  int matches[ASSIGN_MAX_SIZE] = {};
  int freeRows[ASSIGN_MAX_SIZE];
  int collist[ASSIGN_MAX_SIZE];
  Wide d[ASSIGN_MAX_SIZE];
  int pred[ASSIGN_MAX_SIZE];

  // Rows left without a column by the reduction keep -1 until a later phase
  // gives them one.
  for (int i = 0; i < n; ++i) rowsol[i] = -1;

  // 1. Column reduction, last column first; the lowest row wins a tie.
  for (int j = n - 1; j >= 0; --j) {
    Wide min = c[0][j];
    int imin = 0;
    for (int i = 1; i < n; ++i) {
      if (c[i][j] < min) {
        min = c[i][j];
        imin = i;
      }
    }
    v[j] = min;
    if (++matches[imin] == 1) {
      rowsol[imin] = j;
      colsol[j] = imin;
    } else {
      colsol[j] = -1;
    }
  }

  // 2. Reduction transfer from rows with exactly one column; rows with none
  // are free. A single column has nothing to transfer against.
  int numFree = 0;
  for (int i = 0; i < n; ++i) {
    if (matches[i] == 0) {
      freeRows[numFree++] = i;
    } else if (matches[i] == 1 && n > 1) {
      const int j1 = rowsol[i];
      Wide min = kBig;
      for (int j = 0; j < n; ++j)
        if (j != j1 && Wide{c[i][j]} - v[j] < min) min = Wide{c[i][j]} - v[j];
      v[j1] -= min;
    }
  }

  // 3. Augmenting row reduction: two passes, every step counted against the
  // budget. The new free list is written over the front of the old one.
  std::int64_t steps = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int k = 0;
    const int prevNumFree = numFree;
    numFree = 0;
    while (k < prevNumFree && steps < budget) {
      const int i = freeRows[k++];
      ++steps;
      Wide umin = Wide{c[i][0]} - v[0];
      int j1 = 0;
      int j2 = 0;
      Wide usubmin = kBig;
      for (int j = 1; j < n; ++j) {
        const Wide h = Wide{c[i][j]} - v[j];
        if (h < usubmin) {
          if (h >= umin) {
            usubmin = h;
            j2 = j;
          } else {
            usubmin = umin;
            umin = h;
            j2 = j1;
            j1 = j;
          }
        }
      }
      int i0 = colsol[j1];
      if (umin < usubmin) {
        v[j1] -= usubmin - umin;
      } else if (i0 >= 0) {
        j1 = j2;
        i0 = colsol[j2];
      }
      rowsol[i] = j1;
      colsol[j1] = i;
      if (i0 >= 0) {
        if (umin < usubmin)
          freeRows[--k] = i0;  // worked on next
        else
          freeRows[numFree++] = i0;
      }
    }
    if (steps >= budget) {
      // Out of budget: rows of the old list that were not reached are still
      // free and stay on the list, so the search below completes a valid
      // assignment whatever the flag says.
      while (k < prevNumFree) freeRows[numFree++] = freeRows[k++];
      result = false;
      break;
    }
  }

  // 4. One shortest augmenting path per remaining free row.
  for (int f = 0; f < numFree; ++f) {
    const int freeRow = freeRows[f];
    for (int j = 0; j < n; ++j) {
      d[j] = Wide{c[freeRow][j]} - v[j];
      pred[j] = freeRow;
      collist[j] = j;
    }
    int low = 0;  // columns before low are scanned
    int up = 0;   // columns from low to up - 1 are collected at distance min
    int last = -1;
    int endOfPath = -1;
    Wide min = 0;
    bool found = false;
    while (!found) {
      if (up == low) {
        if (low >= n) return false;  // no free column: cannot happen with consistent lists
        last = low - 1;
        min = d[collist[up++]];
        for (int k = up; k < n; ++k) {
          const int j = collist[k];
          const Wide h = d[j];
          if (h <= min) {
            if (h < min) {
              up = low;
              min = h;
            }
            collist[k] = collist[up];
            collist[up++] = j;
          }
        }
        for (int k = low; k < up; ++k) {
          if (colsol[collist[k]] < 0) {
            endOfPath = collist[k];
            found = true;
            break;
          }
        }
      }
      if (!found) {
        const int j1 = collist[low++];
        const int i = colsol[j1];
        const Wide h = Wide{c[i][j1]} - v[j1] - min;
        for (int k = up; k < n; ++k) {
          const int j = collist[k];
          const Wide r = Wide{c[i][j]} - v[j] - h;
          if (r < d[j]) {
            pred[j] = i;
            if (r == min) {
              if (colsol[j] < 0) {
                endOfPath = j;
                found = true;
                break;
              }
              collist[k] = collist[up];
              collist[up++] = j;
            }
            d[j] = r;
          }
        }
      }
    }
    for (int k = 0; k <= last; ++k) {
      const int j1 = collist[k];
      v[j1] += d[j1] - min;
    }
    // Walk back along the path; each row takes the path's column.
    for (int guard = 0; guard <= n; ++guard) {
      const int i = pred[endOfPath];
      colsol[endOfPath] = i;
      const int j1 = endOfPath;
      endOfPath = rowsol[i];
      rowsol[i] = j1;
      if (i == freeRow) break;
    }
  }
  return result;
}

bool ASSIGN_solve(const std::int32_t* cost, int n, std::int32_t* rowsol, std::int32_t budget) {
  if (!cost || !rowsol || n < 1 || n > ASSIGN_MAX_SIZE) return false;
  const std::int32_t* rows[ASSIGN_MAX_SIZE];
  for (int i = 0; i < n; ++i) rows[i] = cost + static_cast<std::ptrdiff_t>(i) * n;
  std::int32_t colsol[ASSIGN_MAX_SIZE];
  return ASSIGN_solveCore(n, rows, rowsol, colsol, budget);
}
