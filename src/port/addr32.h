// 32-bit addresses.
//
// Data images that the game patches in place (relocatable objects, movies,
// effect banks, compiled scenes) and the heap headers hold 32-bit addresses.
// The program stays 64-bit, and a 32-bit address is a real address: every heap
// is reserved below 4 GB and executables are linked non-PIE so static data lies
// low too. Pointers and 32-bit addresses are converted only through these
// helpers; a pointer that does not fit is reported at once, never truncated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {

// Reserves size bytes of zeroed read-write memory that lies wholly below 4 GB,
// or returns null when no such range is free.
void* lowAlloc(std::size_t size);
// Returns a block obtained from lowAlloc.
void lowFree(void* p, std::size_t size);

// Called with a message when a pointer does not fit in 32 bits. The platform
// installs its fatal-error path here; the default prints and aborts.
using AddressFaultHandler = void (*)(const char* message);
void setAddressFaultHandler(AddressFaultHandler handler);

// True when p (and p + size) can be written as a 32-bit address.
inline bool fitsAddr32(const void* p, std::size_t size = 0) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  return a <= 0xFFFFFFFFu && size <= 0xFFFFFFFFu - a;
}

// The 32-bit address of p; a pointer above 4 GB is a fault.
std::uint32_t toAddr32(const void* p);

template <class T = void>
inline T* fromAddr32(std::uint32_t a) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(a));
}

}  // namespace port
