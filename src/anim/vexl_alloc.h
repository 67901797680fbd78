// The graphics library's pair of allocation functions.
//
// Every general-heap block of the animation library (its system object, the
// pool block, the records of prepared banks) and of the object loader goes
// through this pair. Until a program installs its own functions the pair is
// the standard library's allocate and free (tag and size ignored). Installing a
// null function puts the standard one back.
#pragma once

#include <cstdint>

namespace VEXL {

using AllocFunction = void* (*)(std::uint32_t size, const char* tag);
using FreeFunction = void (*)(void* block, std::uint32_t size);

void SetAllocFunction(AllocFunction function);
void SetFreeFunction(FreeFunction function);

// A block of size bytes through the installed function, or null.
void* Alloc(std::uint32_t size, const char* tag);
// Gives a block of size bytes back through the installed function; null does nothing.
void Free(void* block, std::uint32_t size);

}  // namespace VEXL
