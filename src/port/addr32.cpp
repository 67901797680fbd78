/*
 * Obtains memory below 4 GB straight from mmap and narrows pointers to 32 bits, passing any that
 * do not fit to a replaceable fault handler.
 */
#include "port/addr32.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace port {
namespace {

void defaultFault(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

AddressFaultHandler g_fault = defaultFault;

constexpr std::uintptr_t kFourGb = std::uintptr_t{1} << 32;
constexpr std::uintptr_t kPage = 4096;

bool whollyLow(const void* p, std::size_t size) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  return a + size <= kFourGb;
}

}  // namespace

void* lowAlloc(std::size_t size) {
  if (size == 0 || size >= kFourGb) return nullptr;
  // Rounded up to whole pages, 5000 to 8192 for example; lowFree repeats this so that it unmaps
  // the same length.
  size = (size + kPage - 1) & ~(kPage - 1);
#if defined(__x86_64__) && defined(MAP_32BIT)
  // The kernel's own low window (the first 2 GB) first.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED) {
    if (whollyLow(p, size)) return p;
    munmap(p, size);
  }
#endif
  // Then explicit hints between 2 GB and 4 GB, 64 MB apart.
  for (std::uintptr_t hint = std::uintptr_t{1} << 31; hint + size <= kFourGb; hint += std::uintptr_t{64} << 20) {
    // MAP_FIXED_NOREPLACE fails on an occupied range instead of replacing it. Kernels that do not
    // know the flag treat the address as a mere hint, so the result is still checked.
    void* q = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (q == MAP_FAILED) continue;
    if (whollyLow(q, size)) return q;
    munmap(q, size);
  }
  return nullptr;
}

void lowFree(void* p, std::size_t size) {
  if (!p || size == 0) return;
  size = (size + kPage - 1) & ~(kPage - 1);
  munmap(p, size);
}

void setAddressFaultHandler(AddressFaultHandler handler) { g_fault = handler ? handler : defaultFault; }

// Null converts to 0, which is also the result when a fault handler returns.
std::uint32_t toAddr32(const void* p) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a > 0xFFFFFFFFu) {
    char text[96];
    std::snprintf(text, sizeof text, "ADDRESS %p DOES NOT FIT IN 32 BITS\n", p);
    g_fault(text);
    return 0;
  }
  return static_cast<std::uint32_t>(a);
}

}  // namespace port
