// The menu player's small-object allocator: 32 size classes of 4 to 128
// bytes, each with a configured number of blocks carved from one arena into
// a free list. Larger requests, and requests of a class whose list is empty,
// go to the heap.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {

class SmallObjAllocator {
 public:
  static constexpr int kClasses = 32;
  static constexpr std::uint32_t kGranule = 4;
  static constexpr std::uint32_t kLargest = kClasses * kGranule;

  // Block counts per class (class c holds blocks of 4 x (c + 1) bytes).
  struct Table {
    std::uint32_t counts[kClasses];
  };
  // The table of the first front-end start, and of later starts.
  static const Table& firstStartTable();
  static const Table& laterStartTable();

  SmallObjAllocator() = default;
  SmallObjAllocator(const SmallObjAllocator&) = delete;
  SmallObjAllocator& operator=(const SmallObjAllocator&) = delete;
  ~SmallObjAllocator() { destroy(); }

  // Takes the arena (tag "GUI::smallobj") and carves it; false when it
  // cannot be had (requests then all go to the heap).
  bool create(const Table& table);
  void destroy();
  bool created() const { return arena_ != nullptr; }

  void* alloc(std::uint32_t size);
  // A block of the arena goes back to its class's list (the class found from
  // its offset); any other block to the heap. A pointer inside the arena but
  // not at a block boundary is refused with a message.
  void free(void* block);
  // The same; a size above 128 bytes goes to the heap at once.
  void freeSized(void* block, std::uint32_t size);

  // The class a size rounds to (-1 above 128 bytes) and its block size.
  static int classOf(std::uint32_t size);
  static std::uint32_t classSize(int cls) { return kGranule * static_cast<std::uint32_t>(cls + 1); }
  // The distance between a class's blocks in the arena: the class size
  // rounded up to 8 bytes, the alignment the player's records need here.
  static std::uint32_t classStride(int cls) { return (classSize(cls) + 7u) & ~7u; }

  bool inArena(const void* block) const;
  std::uint32_t freeBlocks(int cls) const;
  std::uint32_t arenaBytes() const { return arenaBytes_; }
  // Requests served by the heap since create.
  std::uint32_t heapRequests() const { return heapRequests_; }
  std::uint32_t refusedFrees() const { return refusedFrees_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The class whose blocks hold the arena offset; -1 when the offset is not
  // at the start of one of them.
  int classAt(std::uint32_t offset) const;
  void push(int cls, std::uint32_t offset);

  std::uint8_t* arena_ = nullptr;
  std::uint32_t arenaBytes_ = 0;
  std::uint32_t start_[kClasses] = {};  // arena offset of each class's blocks
  std::uint32_t count_[kClasses] = {};
  std::uint32_t head_[kClasses] = {};   // offset of the first free block or kNone
  std::uint32_t free_[kClasses] = {};
  std::uint32_t heapRequests_ = 0;
  std::uint32_t refusedFrees_ = 0;
};

}  // namespace GUI
