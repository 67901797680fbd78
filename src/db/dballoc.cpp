/*
 * Serves two kinds of memory to the table database: general blocks through an Allocator chosen by
 * the current database, and small items from one arena cut into fixed blocks. Both fall back on
 * the MEM heap. The pool is built on first use and shared through g_pool; a block taken from a
 * free list goes back to it by its address alone, so no header is stored with it.
 */
#include "db/dballoc.h"

#include <cstdint>

#include "db/image.h"
#include "platform/memory.h"
#include "platform/calllog.h"

namespace DB::PELUX {

namespace {

Allocator g_allocator;
ItemPool* g_pool = nullptr;

// Blocks per size class: 4 of 16 bytes, 2 of 176, 2 of 192, 4 of 512.
constexpr std::int32_t kClassCounts[ItemPool::CLASSES] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};

// Class 0 holds 16 bytes, class 10 holds 176 and class 31 holds 512, so the counts above add up to
// an arena of 64 + 352 + 384 + 2048 = 2848 bytes.
constexpr std::int32_t classBytes(int c) { return (c + 1) * 16; }

}  // namespace

void* Allocator::alloc(std::int32_t bytes) { return allocTagged(TAG, bytes); }

void Allocator::free(void* block) {
  if (block) MEM_free(block);
}

void Allocator::destroy() { flags_ = 0x100; }

void* Allocator::allocTagged(const char* tag, std::int32_t bytes) {
  if (bytes < 0) return nullptr;
  return MEM_allocTagged(tag, bytes, 0, 0, flags_);
}

Allocator* defaultAllocator() { return &g_allocator; }

void* alloc(std::int32_t bytes) {
  Database* db = currentDatabase();
  Allocator* a = db && db->allocator() ? db->allocator() : &g_allocator;
  return a->alloc(bytes);
}

// The allocator is looked up again here, so a block from a database with its own allocator must be
// freed while a database with that same allocator is current.
void free(void* block) {
  if (!block) return;
  Database* db = currentDatabase();
  Allocator* a = db && db->allocator() ? db->allocator() : &g_allocator;
  a->free(block);
}

void setAllocationFlags(std::uint32_t flags) {
  calllog::recordf("DB::setAllocFlags %u", flags);
  g_allocator.setFlags(flags);
}
std::uint32_t allocationFlags() { return g_allocator.flags(); }

// ---- item pool ----

ItemPool* ItemPool::create() {
  calllog::record("DB::ItemPool::create");
  return instance();
}

ItemPool* ItemPool::instance() {
  if (g_pool) return g_pool;
  void* self = MEM_alloc(POOL_TAG, static_cast<std::int32_t>(sizeof(ItemPool)), RAW_FLAGS);
  if (!self) return nullptr;
  auto* pool = new (self) ItemPool();
  std::int32_t total = 0;
  for (int c = 0; c < CLASSES; ++c) {
    pool->count_[c] = kClassCounts[c];
    total += kClassCounts[c] * classBytes(c);
    // A class without blocks repeats the end of the class before it: the ends run 64 for classes 0
    // to 9, then 416, then 800 up to class 30, then 2848. release() relies on this.
    pool->end_[c] = total;
  }
  pool->arena_ = static_cast<unsigned char*>(MEM_allocTagged(RAW_TAG, total, 16, 0, RAW_FLAGS));
  // g_pool is still null here, so after a refusal the next call tries again, and allocItem()
  // meanwhile uses the heap.
  if (!pool->arena_) {
    pool->~ItemPool();
    MEM_free(self);
    return nullptr;
  }
  pool->arenaSize_ = total;
  std::int32_t start = 0;
  for (int c = 0; c < CLASSES; ++c) {
    // Each class's blocks are threaded onto its free list in address order.
    FreeBlock** link = &pool->free_[c];
    for (std::int32_t i = 0; i < pool->count_[c]; ++i) {
      auto* b = reinterpret_cast<FreeBlock*>(pool->arena_ + start + i * classBytes(c));
      *link = b;
      link = &b->next;
    }
    *link = nullptr;
    start = pool->end_[c];
  }
  g_pool = pool;
  return pool;
}

bool ItemPool::exists() { return g_pool != nullptr; }

void ItemPool::destroy() {
  if (!g_pool) return;
  ItemPool* pool = g_pool;
  g_pool = nullptr;
  if (pool->arena_) MEM_free(pool->arena_);
  pool->~ItemPool();
  MEM_free(pool);
}

void* ItemPool::allocate(std::int32_t bytes) {
  if (bytes <= 0) bytes = 1;
  if (bytes > LARGEST_BLOCK) return MEM_alloc(RAW_TAG, bytes, RAW_FLAGS);
  // Rounds up to a multiple of 16: 170 becomes 176 and gives class 10, while 176 stays in that
  // class.
  const std::int32_t raised = (bytes + 15) & ~15;
  const int c = raised / 16 - 1;
  if (FreeBlock* b = free_[c]) {
    free_[c] = b->next;
    return b;
  }
  // An exhausted class is not served from a larger one. The heap block lies outside the arena,
  // which is how release() tells it apart.
  return MEM_alloc(RAW_TAG, raised, RAW_FLAGS);
}

bool ItemPool::inArena(const void* block) const {
  auto a = reinterpret_cast<std::uintptr_t>(block);
  auto s = reinterpret_cast<std::uintptr_t>(arena_);
  return arena_ && a >= s && a < s + static_cast<std::uintptr_t>(arenaSize_);
}

void ItemPool::release(void* block) {
  if (!block) return;
  if (!inArena(block)) {
    MEM_free(block);
    return;
  }
  // Offset 64 stops at class 10, because end_[9] is 64 and not above it; the empty classes 1 to 9
  // are passed over.
  const auto offset = static_cast<std::int32_t>(static_cast<unsigned char*>(block) - arena_);
  // The highest class whose region starts at or below the block.
  int c = CLASSES - 1;
  while (c > 0 && end_[c - 1] > offset) --c;
  auto* b = static_cast<FreeBlock*>(block);
  b->next = free_[c];
  free_[c] = b;
}

int ItemPool::blockCount(int sizeClass) const {
  return sizeClass >= 0 && sizeClass < CLASSES ? count_[sizeClass] : 0;
}

int ItemPool::freeCount(int sizeClass) const {
  if (sizeClass < 0 || sizeClass >= CLASSES) return 0;
  int n = 0;
  for (const FreeBlock* b = free_[sizeClass]; b; b = b->next) ++n;
  return n;
}

void* allocItem(std::int32_t bytes) {
  ItemPool* pool = ItemPool::instance();
  if (!pool) return bytes > 0 ? MEM_alloc(ItemPool::RAW_TAG, bytes, ItemPool::RAW_FLAGS) : nullptr;
  return pool->allocate(bytes);
}

void freeItem(void* block) {
  if (!block) return;
  // Tests g_pool directly instead of calling instance(), so freeing does not create a pool.
  if (g_pool)
    g_pool->release(block);
  else
    MEM_free(block);
}

}  // namespace DB::PELUX
