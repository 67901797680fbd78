// Allocation for the table database: the allocator interface that the
// databases share, and the small-object item pool.
//
// Database texts longer than 15 bytes, page and slot tables, conditions,
// predicate copies and the lists of a deletion pass come from the current
// database's allocator (a tagged allocation "DB::PELUX Database" with the
// allocator's flags word). Database objects and result lists come from the item
// pool: one arena of fixed blocks in 32 size classes, class i holding blocks of
// (i + 1) * 16 bytes, and a tagged heap allocation for anything the arena
// cannot serve.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace DB::PELUX {

class Allocator {
 public:
  static constexpr const char* TAG = "DB::PELUX Database";

  virtual ~Allocator() = default;
  // A block of the given size (null when the heap refuses it).
  virtual void* alloc(std::int32_t bytes);
  // Returns any block of this allocator (or a tagged one) to its heap; null does nothing.
  virtual void free(void* block);
  // Called once at exit; the flags word returns to its start value.
  virtual void destroy();

  // A block with another tag and the same flags word (the loaders' buffers).
  void* allocTagged(const char* tag, std::int32_t bytes);
  void setFlags(std::uint32_t flags) { flags_ = flags; }
  std::uint32_t flags() const { return flags_; }

 private:
  std::uint32_t flags_ = 0x100;  // from the top of the heap
};

// The one allocator that serves both databases.
Allocator* defaultAllocator();

// Through the current database's allocator (the shared one when no database is current).
void* alloc(std::int32_t bytes);
void free(void* block);

// Sets the shared allocator's flags word: 0 while the start-up and the match
// databases are set up, 256 (the top of the heap) at other times.
void setAllocationFlags(std::uint32_t flags);
std::uint32_t allocationFlags();

// An object built in a block of the current database's allocator; null when
// the block cannot be had.
template <class T, class... Args>
T* makeObject(Args&&... args) {
  void* p = alloc(static_cast<std::int32_t>(sizeof(T)));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void destroyObject(T* object) {
  if (!object) return;
  object->~T();
  free(object);
}

class ItemPool {
 public:
  static constexpr int CLASSES = 32;
  static constexpr int LARGEST_BLOCK = 512;
  static constexpr const char* POOL_TAG = "DB::PELUX smallobjectpool";
  static constexpr const char* RAW_TAG = "DB::PELUX item raw";
  static constexpr std::uint32_t RAW_FLAGS = 0x100;

  // Creates the process's pool at start-up (nothing when it exists); null when
  // the heap cannot hold it.
  static ItemPool* create();
  // The pool, created on first use.
  static ItemPool* instance();
  static bool exists();
  // Frees the arena and the pool (blocks still out become invalid).
  static void destroy();

  // A block of at least n bytes: a free block of the class of n raised to a
  // multiple of 16 when the class has one, else a tagged heap allocation.
  void* allocate(std::int32_t bytes);
  // A block of the arena returns to its class; any other goes to its heap.
  void release(void* block);

  int blockCount(int sizeClass) const;
  int freeCount(int sizeClass) const;
  bool inArena(const void* block) const;

 private:
  ItemPool() = default;
  struct FreeBlock {
    FreeBlock* next;
  };
  std::int32_t count_[CLASSES] = {};
  FreeBlock* free_[CLASSES] = {};
  std::int32_t end_[CLASSES] = {};  // end offset of each class's region in the arena
  unsigned char* arena_ = nullptr;
  std::int32_t arenaSize_ = 0;
};

// Through the item pool (creating it on first use).
void* allocItem(std::int32_t bytes);
void freeItem(void* block);

template <class T, class... Args>
T* makeItem(Args&&... args) {
  void* p = allocItem(static_cast<std::int32_t>(sizeof(T)));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void destroyItem(T* object) {
  if (!object) return;
  object->~T();
  freeItem(object);
}

}  // namespace DB::PELUX
