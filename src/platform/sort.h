// In-place sorts.
#pragma once

#include <cstdint>

// Sorts keys[0..count) into descending order (signed comparison), applying
// the same moves to the parallel array values. A shell sort over the gaps
// 1, 4, 13, 40, ... (each 3h + 1): not stable.
void SORT_shellInts(std::int32_t count, std::int32_t* keys, std::int32_t* values);
