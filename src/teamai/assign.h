// Linear assignment: gives n rows (players) to n columns (jobs) at the least
// total cost, by shortest augmenting paths on a dense integer matrix, with a
// work limit on the row-reduction phase.
#pragma once

#include <cstdint>

// The largest matrix side the solver takes; its working arrays are fixed.
constexpr int ASSIGN_MAX_SIZE = 50;

// cost: n x n row-major costs (row i = the costs of row i for columns 0..n-1).
// Returns true when the row-reduction phase finished within budget steps;
// rowsol[i] is then the column of row i in an assignment of least total cost.
// False when the budget ran out (rowsol is still a permutation, but not
// necessarily the cheapest one) or when n is outside 1..ASSIGN_MAX_SIZE or an
// argument is null (rowsol untouched).
bool ASSIGN_solve(const std::int32_t* cost, int n, std::int32_t* rowsol, std::int32_t budget);

// The solver on an array of n row pointers; colsol receives the row of each
// column. Same results as ASSIGN_solve.
bool ASSIGN_solveCore(int n, const std::int32_t* const* rows, std::int32_t* rowsol, std::int32_t* colsol,
                      std::int32_t budget);
