// Heaps and tagged allocation.
//
// All dynamic memory of the game comes from its own heaps. Heap 0 "RAM" is one
// large block reserved below 4 GB at start-up; further heaps are laid over
// blocks of it. Every block has a 16-byte header whose links are 32-bit
// addresses (see port/addr32.h), and free blocks are kept on an address-ordered
// list threaded through their own data.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MEM_HEAP_SLOTS = 64;

// Allocation flags (the low 16 bits are kept in the block header).
constexpr std::uint32_t MEM_SLOT_MASK = 0x3F;
constexpr std::uint32_t MEM_FROM_TOP = 0x100;
constexpr std::uint32_t MEM_LARGEST = 0x200;
constexpr std::uint32_t MEM_ALT_ALIGN = 0x400;
constexpr std::uint32_t MEM_USER_WORD = 0x800;
constexpr std::uint32_t MEM_SECOND_OPTION = 0x1000;
constexpr std::uint32_t MEM_GUARD = 0x2000;
constexpr std::uint32_t MEM_FREE_BLOCK = 0x4000;
constexpr std::uint32_t MEM_SENTINEL = 0x8000;

constexpr int MEM_HEADER_SIZE = 16;

struct HeapDescriptor;

// What the allocation hooks are told.
struct MemHookRecord {
  const char* tag;
  void* header;
  std::int32_t span;
  std::int32_t alignment;
  std::int32_t offset;
  std::uint32_t flags;
  void* data;
  std::int32_t length;
};
using MemHook = void (*)(const MemHookRecord* record);

// The flags word used whenever an allocation passes flags 0.
std::uint32_t MEM_defaultFlags();
void MEM_setDefaultFlags(std::uint32_t flags);

void* MEM_allocTagged(const char* tag, std::int32_t length, std::int32_t alignment, std::int32_t offset,
                      std::uint32_t flags);
void* MEM_alloc(const char* tag, std::int32_t length, std::uint32_t flags);
void* MEM_allocGlobal(const char* tag, std::int32_t length, std::uint32_t flags);
void* MEM_allocUntagged(std::int32_t length);
bool MEM_free(void* p);
// Changes a block's length in place (-1: as much as fits); null for a null
// block or a length below -1.
void* MEM_resize(void* p, std::int32_t newLength);

// Lays a heap over memory (which must lie wholly below 4 GB and be 8-byte
// aligned) and installs it in slot & 63; returns the span of its first free
// block, or 0 (slot untouched) when the arguments or the memory do not serve.
std::int32_t HEAP_create(int slot, const char* name, void* memory, std::int32_t size, std::int32_t alignment,
                         std::int32_t altAlignment, std::int32_t extra, bool guardOption, bool secondOption,
                         bool locked);
bool HEAP_destroy(int slot);
int HEAP_findFreeSlot();
HeapDescriptor* HEAP_get(int slot);

// Creates heap 0 "RAM" of size bytes (reserved below 4 GB); 0 when the memory
// cannot be had or heap 0 is already up. Registers MEM_teardown as an exit handler.
std::int32_t MEM_init(std::int32_t size);
std::int32_t MEM_initDefault();
void MEM_teardown();
void MEM_freeAll(int slot);
void MEM_setHooks(MemHook beforeAlloc, MemHook afterAlloc, MemHook beforeFree, MemHook afterFree);

std::int32_t MEM_blockSize(const void* p);
std::uint32_t MEM_blockFlags(const void* p);
void* MEM_blockEnd(void* p);
const char* MEM_blockName(const void* p);
std::uint32_t MEM_blockUserWord(const void* p);
bool MEM_setBlockUserWord(void* p, std::uint32_t value);

std::int32_t MEM_largestFree(int slot);
std::int32_t MEM_totalFree(int slot);
bool MEM_checkHeap(int slot);
bool MEM_checkAllHeaps();
void MEM_dumpHeap(int slot);
void MEM_dumpDefaultHeap();

// True when [p, p + length) can be read (and written, when writable is set).
bool MEM_isReadable(const void* p, std::size_t length, bool writable);
