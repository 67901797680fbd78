#include "anim/vexl_alloc.h"

#include <atomic>
#include <cstdlib>

namespace VEXL {

namespace {

void* standardAlloc(std::uint32_t size, const char*) { return std::malloc(size ? size : 1); }
void standardFree(void* block, std::uint32_t) { std::free(block); }

// Set once at start-up from the main thread; atomic so that a late reader on
// another thread never sees a torn pointer.
std::atomic<AllocFunction> g_alloc{standardAlloc};
std::atomic<FreeFunction> g_free{standardFree};

}  // namespace

void SetAllocFunction(AllocFunction function) {
  g_alloc.store(function ? function : standardAlloc, std::memory_order_relaxed);
}

void SetFreeFunction(FreeFunction function) {
  g_free.store(function ? function : standardFree, std::memory_order_relaxed);
}

void* Alloc(std::uint32_t size, const char* tag) { return g_alloc.load(std::memory_order_relaxed)(size, tag); }

void Free(void* block, std::uint32_t size) {
  if (block) g_free.load(std::memory_order_relaxed)(block, size);
}

}  // namespace VEXL
