/*
 * Carves caller-supplied memory into heaps, kept in numbered slots. Headers form two linked
 * structures: a chain of blocks in address order between two sentinels, and a circular,
 * address-ordered list of the free ones that starts and ends at a head in the descriptor.
 * Allocation takes a block off the free list and puts back the part it does not use; release
 * merges the block with free neighbours, so two free blocks do not lie side by side. A block's
 * flags carry its slot number, which is how release and resize find the heap from a bare pointer.
 * The checks and the dump walk the same links but test each address first.
 */
#include "platform/memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/checksum.h"
#include "platform/exit.h"
#include "platform/lock.h"
#include "platform/print.h"
#include "port/addr32.h"

// The descriptor of a heap lives in the data area of the heap's LOW sentinel;
// its native size is that sentinel's length.
struct HeapDescriptor {
  char name[8];
  unsigned char* first;  // LOW sentinel header
  unsigned char* high;   // HIGH sentinel header
  // Free-list head: a block header (magic "SB", flags 0, length 0x7FFFFFFF)
  // followed by the up link (lowest free block) and the down link (highest).
  alignas(8) unsigned char head[24];
  // Default placement step, also used to round the start of a remainder split off behind a block.
  // A power of two, as HEAP_create checks.
  std::int32_t alignment;
  // Placement step for requests that carry MEM_ALT_ALIGN and give no alignment of their own; the
  // heap's first data address is rounded to it as well.
  std::int32_t altAlignment;
  // Bytes reserved behind each block's data, before extraOf widens them for a guard or user word.
  std::int32_t extra;
  // Slot number combined with the option bits; the sentinels and the first free block start with
  // the same bits.
  std::uint32_t heapFlags;
  // Nonzero only once the lock has been initialized, so HEAP_destroy knows whether there is one to
  // destroy.
  std::uint8_t locked;
  LockRecord lock;
  // Memory that MEM_teardown must return. It stays null for a heap laid over memory that someone
  // else owns.
  void* backing;
  std::size_t backingSize;
};

namespace {

using Byte = unsigned char;
using Addr = std::uintptr_t;

// Block header layout (16 bytes), then the two free-list links of a free block.
constexpr int kMagic = 0;
constexpr int kFlags = 2;
// Means two things: a block in use stores its requested length without header or padding, a free
// block stores its whole span including the header.
constexpr int kLength = 4;
constexpr int kNext = 8;
constexpr int kPrev = 12;
// The two links occupy the first 8 data bytes, so they exist only while the block is free; the
// user's data overwrites them afterwards.
constexpr int kUp = 16;
constexpr int kDown = 20;
constexpr int kHeader = MEM_HEADER_SIZE;
constexpr int kFreeNode = kHeader + 8;  // header plus the two links
constexpr std::int32_t kHeadLength = 0x7FFFFFFF;
// With the heap's alignment added, the surplus a free block needs before it is split. At alignment
// 16 more than 63 bytes must be left over, so after rounding the remainder still has room for a
// header and its two links.
constexpr std::int64_t kSplitSlack = 47;
constexpr std::int64_t kResizeSplitUnits = 48;  // 768 bytes in 16-byte units
constexpr int kLineSize = 512;

static_assert(sizeof(HeapDescriptor) < 0x7FFFFFFF);

// One descriptor may stand in several slots; MEM_teardown drops such duplicates before destroying
// anything.
std::atomic<HeapDescriptor*> g_heaps[MEM_HEAP_SLOTS];
// Used when a caller passes flags of 0. The slot bits in it also choose the heap for those calls.
std::atomic<std::uint32_t> g_defaultFlags{0};
std::atomic<MemHook> g_beforeAlloc{nullptr};
std::atomic<MemHook> g_afterAlloc{nullptr};
std::atomic<MemHook> g_beforeFree{nullptr};
std::atomic<MemHook> g_afterFree{nullptr};

// Headers may sit at any byte address (an offset placement moves them), so
// every field goes through memcpy.
std::uint16_t load16(const Byte* a) {
  std::uint16_t v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
std::uint32_t load32(const Byte* a) {
  std::uint32_t v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
void store16(Byte* a, std::uint16_t v) { std::memcpy(a, &v, sizeof v); }
void store32(Byte* a, std::uint32_t v) { std::memcpy(a, &v, sizeof v); }

bool hasMagic(const Byte* h, const char* m) {
  return h[kMagic] == static_cast<Byte>(m[0]) && h[kMagic + 1] == static_cast<Byte>(m[1]);
}
void setMagic(Byte* h, const char* m) {
  h[kMagic] = static_cast<Byte>(m[0]);
  h[kMagic + 1] = static_cast<Byte>(m[1]);
}
std::uint16_t flagsOf(const Byte* h) { return load16(h + kFlags); }
void setFlags(Byte* h, std::uint32_t f) { store16(h + kFlags, static_cast<std::uint16_t>(f)); }
std::int32_t lengthOf(const Byte* h) { return static_cast<std::int32_t>(load32(h + kLength)); }
void setLength(Byte* h, std::int64_t n) { store32(h + kLength, static_cast<std::uint32_t>(n)); }

// Links are stored as 32-bit addresses, 0 meaning none. In an intact heap only the outer ends of
// the block chain hold 0; the free list is a closed circle.
Byte* link(const Byte* h, int field) { return port::fromAddr32<Byte>(load32(h + field)); }
void setLink(Byte* h, int field, const Byte* to) { store32(h + field, to ? port::toAddr32(to) : 0u); }
Byte* next(const Byte* h) { return link(h, kNext); }
Byte* prev(const Byte* h) { return link(h, kPrev); }
Byte* up(const Byte* h) { return link(h, kUp); }
Byte* down(const Byte* h) { return link(h, kDown); }

Addr addr(const void* p) { return reinterpret_cast<Addr>(p); }
Byte* bytes(Addr a) { return reinterpret_cast<Byte*>(a); }
// Both roundings work by masking and need a power of two: 0x1074 at alignment 16 goes up to 0x1080
// or down to 0x1070.
Addr roundUp(Addr a, Addr alignment) { return (a + alignment - 1) & ~(alignment - 1); }
Addr roundDown(Addr a, Addr alignment) { return a & ~(alignment - 1); }
bool isPowerOfTwo(std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

bool isFree(const Byte* h) { return (flagsOf(h) & MEM_FREE_BLOCK) != 0; }
bool isSentinel(const Byte* h) { return (flagsOf(h) & MEM_SENTINEL) != 0; }
// Bytes from this header to the next one; 0 for the HIGH sentinel.
std::int64_t spanOf(const Byte* h) {
  const Byte* n = next(h);
  return n ? static_cast<std::int64_t>(addr(n) - addr(h)) : 0;
}

// The acquire load pairs with the release store in HEAP_create, so a caller that sees the pointer
// also sees the finished descriptor.
HeapDescriptor* heapAt(int slot) {
  if (slot < 0 || slot >= MEM_HEAP_SLOTS) return nullptr;
  return g_heaps[slot].load(std::memory_order_acquire);
}

// Null for a heap created without locking; the guards are then built on a null lock.
LockRecord* lockOf(HeapDescriptor* d) { return d->locked ? &d->lock : nullptr; }

// Bytes kept after a block's data: the heap's extra bytes, widened so that a
// guard word (4 bytes) or a user word (4 bytes after the guard's place) always
// lies inside the block's own reservation.
std::int64_t extraOf(const HeapDescriptor* d, std::uint32_t flags) {
  std::int64_t e = d->extra;
  if (flags & MEM_USER_WORD) e = std::max<std::int64_t>(e, 8);
  if (flags & MEM_GUARD) e = std::max<std::int64_t>(e, 4);
  return e;
}

// Data bytes a block reserves: its length plus the extra bytes, at least 8 so
// that the block can later carry the two free-list links.
std::int64_t dataSize(const HeapDescriptor* d, std::int64_t length, std::uint32_t flags) {
  return std::max<std::int64_t>(8, length + extraOf(d, flags));
}

// The smallest span a block in use can be cut down to, header included. Length 100 with no extra
// bytes at alignment 16 gives 116, rounded to 128. Not for free blocks, whose length already
// counts the header.
std::int64_t minimalExtent(const HeapDescriptor* d, const Byte* h) {
  std::int64_t n = dataSize(d, lengthOf(h), flagsOf(h)) + kHeader;
  return static_cast<std::int64_t>(roundUp(static_cast<Addr>(n), static_cast<Addr>(d->alignment)));
}

// Needs no case for the first or last block, because the head stands at both ends of the circle.
void unlinkFree(Byte* b) {
  Byte* u = up(b);
  Byte* dn = down(b);
  setLink(dn, kUp, u);
  setLink(u, kDown, dn);
}

// Takes a free block off the list; its header no longer starts a free block.
void takeFree(Byte* b) {
  unlinkFree(b);
  setFlags(b, flagsOf(b) & ~MEM_FREE_BLOCK);
  setMagic(b, "OB");
}

// Marks b free (its next link must be set) and links it into the
// address-ordered list, walking from whichever end is nearer.
void insertFree(HeapDescriptor* d, Byte* b) {
  // Length becomes the span up to the next header, which is why the chain must be updated before
  // this call.
  setLength(b, spanOf(b));
  setMagic(b, "FB");
  setFlags(b, flagsOf(b) | MEM_FREE_BLOCK);
  Byte* head = d->head;
  Byte* lowest = up(head);
  Byte* highest = down(head);
  // Each address is halved before adding so the sum cannot overflow. With free blocks at 0x1000
  // and 0x9000 the middle is 0x5000, and a block at 0x8000 is searched for from the top. In an
  // empty list both ends are the head and both loops stop at once.
  Addr middle = addr(lowest) / 2 + addr(highest) / 2;
  if (addr(b) > middle) {
    Byte* below = highest;
    while (below != head && addr(below) > addr(b)) below = down(below);
    Byte* above = up(below);
    setLink(b, kDown, below);
    setLink(b, kUp, above);
    setLink(below, kUp, b);
    setLink(above, kDown, b);
  } else {
    Byte* above = lowest;
    while (above != head && addr(above) < addr(b)) above = up(above);
    Byte* below = down(above);
    setLink(b, kUp, above);
    setLink(b, kDown, below);
    setLink(above, kDown, b);
    setLink(below, kUp, b);
  }
}

// Replaces old by h in the block chain between before and after.
void chainBetween(Byte* h, Byte* before, Byte* after) {
  setLink(h, kPrev, before);
  if (before) setLink(before, kNext, h);
  setLink(h, kNext, after);
  if (after) setLink(after, kPrev, h);
}

// Loads the pointer once, so the test and the call see the same hook even if MEM_setHooks runs in
// between.
void callHook(const std::atomic<MemHook>& hook, const MemHookRecord& record) {
  if (MemHook h = hook.load(std::memory_order_relaxed)) h(&record);
}

// Returns a block to the free list, merged with its free neighbours. The caller holds the heap's
// lock if it has one, so the free hooks run under that lock, unlike the allocation hooks.
void releaseLocked(HeapDescriptor* d, Byte* h) {
  Byte* p = h + kHeader;
  MemHookRecord record{};
  record.data = p;
  // The record is filled before merging, while the header and span are still intact, and the same
  // record later goes to the after-free hook. With no before-free hook set, the after-free hook
  // gets only the data pointer.
  if (g_beforeFree.load(std::memory_order_relaxed)) {
    record = MemHookRecord{nullptr, h, static_cast<std::int32_t>(spanOf(h)), 0, 0, flagsOf(h), p, lengthOf(h)};
    callHook(g_beforeFree, record);
  }

  // The sentinels are not marked free, so a neighbour exists on both sides and merging stops at
  // the heap's ends. One look each way is enough because free blocks are not left adjacent.
  Byte* start = h;
  Byte* before = prev(h);
  if (isFree(before)) {
    takeFree(before);
    start = before;
    before = prev(start);
  }
  Byte* after = next(h);
  if (isFree(after)) {
    takeFree(after);
    after = next(after);
  }
  std::uint32_t flags = flagsOf(start);

  // A block in use in front keeps only its minimal extent: the alignment slack
  // a placement left behind it comes back with this release. The start only
  // ever moves down.
  Byte* result = start;
  // If the block in front starts at 0x1000 with a minimal extent of 128 and the free space starts
  // at 0x10C0, the free block is made to start at 0x1080 and gains 64 bytes.
  if (!isFree(before) && !isSentinel(before)) {
    Addr end = addr(before) + static_cast<Addr>(minimalExtent(d, before));
    if (end < addr(start)) result = bytes(end);
  }
  // Must come before the new header is written: when the start moved down by less than 24 bytes,
  // the new header or its links cover this spot, and marking it later would damage them.
  if (result != h) setMagic(h, "OB");
  setFlags(result, flags);
  chainBetween(result, before, after);
  insertFree(d, result);

  callHook(g_afterFree, record);
}

}  // namespace

std::uint32_t MEM_defaultFlags() { return g_defaultFlags.load(std::memory_order_relaxed); }

void MEM_setDefaultFlags(std::uint32_t flags) { g_defaultFlags.store(flags, std::memory_order_relaxed); }

// Places a block so that data address plus offset is a multiple of the alignment. Returns null for
// bad arguments, an empty slot or no fitting free block. An alignment of 0 selects one of the
// heap's two own steps.
void* MEM_allocTagged(const char* tag, std::int32_t length, std::int32_t alignment, std::int32_t offset,
                      std::uint32_t flags) {
  if (length < 0) return nullptr;
  if (alignment != 0 && !isPowerOfTwo(alignment)) return nullptr;
  if (offset < 0 || offset > length) return nullptr;
  // Only a value of exactly 0 is replaced. Any other flags must carry the slot number themselves,
  // and bits without one select slot 0.
  if (flags == 0) flags = MEM_defaultFlags();
  HeapDescriptor* d = heapAt(static_cast<int>(flags & MEM_SLOT_MASK));
  if (!d) return nullptr;

  // Runs before the lock is taken and also for requests that then find no space; the
  // after-allocation hook runs only on success.
  callHook(g_beforeAlloc, MemHookRecord{tag, nullptr, 0, alignment, offset, flags, nullptr, length});

  Byte* h = nullptr;
  Byte* p = nullptr;
  std::int64_t placedSpan = 0;
  {
    LockGuard guard(lockOf(d));
    std::int64_t step = alignment ? alignment : ((flags & MEM_ALT_ALIGN) ? d->altAlignment : d->alignment);
    std::int64_t s = dataSize(d, length, flags);
    // Worst case for any start address: data, the most padding that alignment can cost, and the
    // header. Length 100 at step 16 with no extra bytes needs 100 + 15 + 16 = 131.
    std::int64_t need = s + (step - 1) + kHeader;
    bool fromTop = (flags & MEM_FROM_TOP) != 0;
    Byte* head = d->head;
    // Walk direction: downward from the highest free block for placements from the top, otherwise
    // upward from the lowest. Among equally large blocks the first one met wins.
    auto onward = [fromTop](const Byte* b) { return fromTop ? down(b) : up(b); };

    Byte* f = head;
    if (flags & MEM_LARGEST) {
      Byte* best = head;
      std::int64_t bestSize = -1;
      for (Byte* b = onward(head); b != head; b = onward(b)) {
        std::int64_t size = static_cast<std::int64_t>(lengthOf(b)) - kHeader;
        if (size > bestSize) {
          best = b;
          bestSize = size;
        }
      }
      if (best != head && bestSize >= need) f = best;
    } else {
      for (Byte* b = onward(head); b != head; b = onward(b)) {
        if (lengthOf(b) >= need) {
          f = b;
          break;
        }
      }
    }
    if (f == head) return nullptr;

    // Everything needed from the old header is read before the new one is written, because the new
    // header can overlap it when padding is small.
    std::int64_t span = lengthOf(f);
    Byte* before = prev(f);
    Byte* after = next(f);
    takeFree(f);
    std::uint32_t freeFlags = flagsOf(f);

    Addr fa = addr(f);
    Addr a = static_cast<Addr>(step);
    // For a free block at 0x1000 of span 208, data size 100, step 16 and offset 0: from the bottom
    // the data starts at 0x1010, from the top at 0x106C rounded down to 0x1060. Counting the
    // padding in need keeps the header at or above the free block's start in both cases.
    Addr pa = fromTop ? roundDown(fa + static_cast<Addr>(span - s + offset), a) - static_cast<Addr>(offset)
                      : roundUp(fa + kHeader + static_cast<Addr>(offset), a) - static_cast<Addr>(offset);
    p = bytes(pa);
    h = p - kHeader;
    bool split = span - need > d->alignment + kSplitSlack;
    if (fromTop && split) {
      // The low part stays free: [f, h).
      chainBetween(h, f, after);
      insertFree(d, f);
    } else if (split) {
      // In the same example data ends at 0x1074, so the remainder starts at 0x1080 and keeps 80
      // bytes.
      Byte* rest = bytes(roundUp(pa + static_cast<Addr>(s), static_cast<Addr>(d->alignment)));
      chainBetween(h, before, rest);
      setFlags(rest, freeFlags);
      chainBetween(rest, h, after);
      insertFree(d, rest);
    } else {
      // No split: the whole free block is used up. Padding in front of the header joins the span
      // of the block before, and bytes behind the data join this one's.
      chainBetween(h, before, after);
    }

    setMagic(h, "MB");
    setFlags(h, flags);
    setLength(h, length);
    // Both words follow the data directly and may be unaligned. With length 100 the guard is at
    // 100 and the user word at 104, whether or not a guard is present.
    if (flags & MEM_GUARD) std::memcpy(p + length, "BEND", 4);
    if (flags & MEM_USER_WORD) store32(p + length + 4, 0);
    placedSpan = spanOf(h);
  }

  callHook(g_afterAlloc, MemHookRecord{tag, h, static_cast<std::int32_t>(placedSpan), alignment, offset, flags, p, length});
  return p;
}

void* MEM_alloc(const char* tag, std::int32_t length, std::uint32_t flags) {
  return MEM_allocTagged(tag, length, 0, 0, flags);
}

void* MEM_allocGlobal(const char* tag, std::int32_t length, std::uint32_t flags) {
  return MEM_allocTagged(tag, length, 0, 0, flags);
}

void* MEM_allocUntagged(std::int32_t length) { return MEM_allocTagged(nullptr, length, 0, 0, 0); }

// Expects the exact address an allocation returned, because the header is read from the 16 bytes
// in front of it. Null counts as success; a block whose slot holds no heap gives false.
bool MEM_free(void* ptr) {
  if (!ptr) return true;
  Byte* h = static_cast<Byte*>(ptr) - kHeader;
  HeapDescriptor* d = heapAt(flagsOf(h) & MEM_SLOT_MASK);
  if (!d) return false;
  LockGuard guard(lockOf(d));
  releaseLocked(d, h);
  return true;
}

// Changes a block's length in place and returns the same address; the data does not move. A
// request too large for the space is cut to what fits and still succeeds, so callers must read
// MEM_blockSize for the real length. A length of -1 asks for as much as possible.
void* MEM_resize(void* ptr, std::int32_t newLength) {
  if (!ptr || newLength < -1) return nullptr;
  Byte* p = static_cast<Byte*>(ptr);
  Byte* h = p - kHeader;
  HeapDescriptor* d = heapAt(flagsOf(h) & MEM_SLOT_MASK);
  if (!d) return nullptr;
  LockGuard guard(lockOf(d));

  Byte* after = next(h);
  // Absorbs a free block behind first, even when shrinking, so that a tail given back below
  // becomes one free block with it.
  if (isFree(after)) {
    takeFree(after);
    after = next(after);
    chainBetween(h, prev(h), after);
  }
  std::uint32_t flags = flagsOf(h);
  std::int64_t extra = extraOf(d, flags);
  std::int64_t space = static_cast<std::int64_t>(addr(after) - addr(p));
  std::int64_t n = newLength == -1 ? 0x40000000 : newLength;
  // With 240 bytes up to the next header and 4 extra bytes for a guard, a request for 300 becomes
  // 236.
  if (dataSize(d, n, flags) > space) n = space - extra;

  // Carries the guard and user word to the new end. It must run before the length changes, since
  // the old length locates them, and the two places can overlap.
  if (extra > 0) std::memmove(p + n, p + lengthOf(h), static_cast<std::size_t>(extra));
  setLength(h, n);

  Addr tail = roundUp(addr(p) + static_cast<Addr>(dataSize(d, n, flags)), static_cast<Addr>(d->alignment));
  // Signed on purpose: rounding can carry the tail past the next header, and the negative result
  // then means no split.
  std::int64_t remaining = static_cast<std::int64_t>(addr(after)) - static_cast<std::int64_t>(tail);
  // A tail is given back only from 49 units, 784 bytes, upward. A smaller one stays in this
  // block's span, where releasing this block or the one behind it can recover it.
  if (remaining / 16 > kResizeSplitUnits) {
    Byte* rest = bytes(tail);
    setFlags(rest, flags);
    chainBetween(rest, h, after);
    insertFree(d, rest);
  }
  return p;
}

// Lays out a heap as LOW sentinel with the descriptor in its data, one free block, then the HIGH
// sentinel. Returns that free block's span, or 0 when an argument or the size does not fit. The
// memory stays the caller's and must outlive the heap.
std::int32_t HEAP_create(int slot, const char* name, void* memory, std::int32_t size, std::int32_t alignment,
                         std::int32_t altAlignment, std::int32_t extra, bool guardOption, bool secondOption,
                         bool locked) {
  slot &= static_cast<int>(MEM_SLOT_MASK);
  if (!memory || size <= 0 || extra < 0 || !isPowerOfTwo(alignment) || !isPowerOfTwo(altAlignment)) return 0;
  // Every header holds 32-bit addresses: the whole heap must lie below 4 GB.
  if (!port::fitsAddr32(memory, static_cast<std::size_t>(size))) return 0;
  Addr m = addr(memory);
  if (m % alignof(HeapDescriptor) != 0) return 0;

  constexpr Addr descriptorSize = sizeof(HeapDescriptor);
  // Puts the first data address, not the header, on the alternative alignment, so the first bottom
  // placement at that alignment needs no padding.
  Addr firstData = roundUp(m + kHeader + descriptorSize + 48 + static_cast<Addr>(extra), static_cast<Addr>(altAlignment));
  Addr firstHeader = firstData - kHeader;
  std::int64_t highAt = static_cast<std::int64_t>(m) + size - extra - 48;
  // There must be room for at least one free header with its links between the sentinels.
  if (highAt < static_cast<std::int64_t>(firstHeader) + kFreeNode) return 0;

  std::uint32_t options = (guardOption ? MEM_GUARD : 0) | (secondOption ? MEM_SECOND_OPTION : 0);
  std::uint32_t heapFlags = static_cast<std::uint32_t>(slot) | options;
  Byte* low = bytes(m);
  Byte* high = bytes(static_cast<Addr>(highAt));
  Byte* f = bytes(firstHeader);

  setMagic(low, "SB");
  setFlags(low, heapFlags | MEM_SENTINEL);
  setLength(low, static_cast<std::int64_t>(descriptorSize));
  setLink(low, kPrev, nullptr);
  setMagic(high, "SB");
  setFlags(high, heapFlags | MEM_SENTINEL | MEM_FROM_TOP);
  setLength(high, 0);
  setLink(high, kNext, nullptr);
  setFlags(f, heapFlags);
  chainBetween(f, low, high);

  // Clears the descriptor, which leaves the lock off and the backing null. The name is cut to 7
  // characters, so its last byte remains the terminating zero.
  auto* d = new (low + kHeader) HeapDescriptor{};
  if (name) {
    std::size_t n = strnlen(name, sizeof d->name - 1);
    std::memcpy(d->name, name, n);
  }
  d->first = low;
  d->high = high;
  setMagic(d->head, "SB");
  setFlags(d->head, 0);
  setLength(d->head, kHeadLength);
  // An empty list is the head linked to itself. This has to be in place before insertFree walks
  // it.
  setLink(d->head, kUp, d->head);
  setLink(d->head, kDown, d->head);
  d->alignment = alignment;
  d->altAlignment = altAlignment;
  d->extra = extra;
  d->heapFlags = heapFlags;
  if (locked) {
    LOCK_init(&d->lock);
    d->locked = 1;
  }
  insertFree(d, f);
  // Published last, when the free list is complete.
  g_heaps[slot].store(d, std::memory_order_release);
  return lengthOf(f);
}

// Withdraws the heap and clears its descriptor without freeing the memory. The exchange lets only
// one of two competing calls get the descriptor. No other thread may still be using the heap,
// since its lock is destroyed here.
bool HEAP_destroy(int slot) {
  if (slot < 0 || slot >= MEM_HEAP_SLOTS) return false;
  HeapDescriptor* d = g_heaps[slot].exchange(nullptr, std::memory_order_acq_rel);
  if (!d) return false;
  if (d->locked) LOCK_destroy(&d->lock);
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  return true;
}

// Slots 0 and 1 are not offered. MEM_HEAP_SLOTS as the result means none is empty; the slot found
// is not reserved.
int HEAP_findFreeSlot() {
  for (int i = 2; i < MEM_HEAP_SLOTS; ++i)
    if (!heapAt(i)) return i;
  return MEM_HEAP_SLOTS;
}

HeapDescriptor* HEAP_get(int slot) { return heapAt(slot); }

std::int32_t MEM_init(std::int32_t size) {
  EXIT_addHandler(MEM_teardown);
  // A second start would orphan the running heap and its memory.
  if (size <= 0 || heapAt(0)) return 0;
  void* memory = port::lowAlloc(static_cast<std::size_t>(size));
  if (!memory) return 0;
  std::int32_t span = HEAP_create(0, "RAM", memory, size, 16, 128, 0, false, false, true);
  if (span == 0) {
    port::lowFree(memory, static_cast<std::size_t>(size));
    return 0;
  }
  // Recording the memory here makes the heap its owner, so teardown returns it.
  HeapDescriptor* d = heapAt(0);
  d->backing = memory;
  d->backingSize = static_cast<std::size_t>(size);
  return span;
}

std::int32_t MEM_initDefault() { return MEM_init(64 << 20); }

void MEM_teardown() {
  // Clears later slots that repeat an earlier slot's descriptor; otherwise the second loop would
  // destroy the same heap twice.
  for (int i = 1; i < MEM_HEAP_SLOTS; ++i) {
    HeapDescriptor* d = heapAt(i);
    if (!d) continue;
    for (int j = 0; j < i; ++j) {
      if (heapAt(j) == d) {
        g_heaps[i].store(nullptr, std::memory_order_release);
        break;
      }
    }
  }
  // Heaps laid over blocks of heap 0 go first; slot 0 last.
  for (int i = MEM_HEAP_SLOTS - 1; i >= 0; --i) {
    HeapDescriptor* d = heapAt(i);
    if (!d) continue;
    // Read before HEAP_destroy, which zeroes the descriptor.
    void* backing = d->backing;
    std::size_t backingSize = d->backingSize;
    HEAP_destroy(i);
    if (backing) port::lowFree(backing, backingSize);
  }
}

// Releases each block in use under a single hold of the lock, with the free hooks called for each.
// Pointers into the heap are invalid afterwards, but the heap stays ready for use.
void MEM_freeAll(int slot) {
  HeapDescriptor* d = heapAt(slot);
  if (!d) return;
  LockGuard guard(lockOf(d));
  Byte* b = next(d->first);
  while (b && b != d->high) {
    Byte* after = next(b);
    // A free block behind this one is absorbed by the release; its successor
    // is never free, and releases leave headers that follow them in place.
    if (isFree(after)) after = next(after);
    if (hasMagic(b, "MB")) releaseLocked(d, b);
    b = after;
  }
}

void MEM_setHooks(MemHook beforeAlloc, MemHook afterAlloc, MemHook beforeFree, MemHook afterFree) {
  g_beforeAlloc.store(beforeAlloc, std::memory_order_relaxed);
  g_afterAlloc.store(afterAlloc, std::memory_order_relaxed);
  g_beforeFree.store(beforeFree, std::memory_order_relaxed);
  g_afterFree.store(afterFree, std::memory_order_relaxed);
}

std::int32_t MEM_blockSize(const void* p) {
  return p ? lengthOf(static_cast<const Byte*>(p) - kHeader) : 0;
}

std::uint32_t MEM_blockFlags(const void* p) { return p ? flagsOf(static_cast<const Byte*>(p) - kHeader) : 0; }

// The first byte after the data, where the guard sits if the block has one.
void* MEM_blockEnd(void* p) { return p ? static_cast<Byte*>(p) + MEM_blockSize(p) : nullptr; }

const char* MEM_blockName(const void*) { return nullptr; }

std::uint32_t MEM_blockUserWord(const void* p) {
  if (!(MEM_blockFlags(p) & MEM_USER_WORD)) return 0;
  return load32(static_cast<const Byte*>(p) + MEM_blockSize(p) + 4);
}

// A null pointer reads as flags 0, so it returns false just like a block without a user word.
bool MEM_setBlockUserWord(void* p, std::uint32_t value) {
  if (!(MEM_blockFlags(p) & MEM_USER_WORD)) return false;
  store32(static_cast<Byte*>(p) + MEM_blockSize(p) + 4, value);
  return true;
}

// Slot 0 means the default heap's slot here. The result includes the 16-byte header, so a request
// of exactly this size does not fit.
std::int32_t MEM_largestFree(int slot) {
  if (slot == 0) slot = static_cast<int>(MEM_defaultFlags() & MEM_SLOT_MASK);
  HeapDescriptor* d = heapAt(slot);
  if (!d) return 0;
  Byte* head = d->head;
  std::int32_t best = 0;
  for (Byte* b = up(head); b != head; b = up(b)) best = std::max(best, lengthOf(b));
  return best;
}

// Leaves the headers out, unlike MEM_largestFree: free blocks of 80 and 208 bytes give 64 + 192 =
// 256, while the largest is reported as 208.
std::int32_t MEM_totalFree(int slot) {
  if (slot == 0) slot = static_cast<int>(MEM_defaultFlags() & MEM_SLOT_MASK);
  HeapDescriptor* d = heapAt(slot);
  if (!d) return 0;
  Byte* head = d->head;
  std::int64_t total = 0;
  for (Byte* b = up(head); b != head; b = up(b)) total += lengthOf(b) - kHeader;
  return static_cast<std::int32_t>(total);
}

// ---------------------------------------------------------------------------
// Structure checks and the dump. Every address met is first tested to lie
// inside the heap, so a damaged heap is reported instead of followed.

namespace {

// True when n bytes from b end no later than the HIGH sentinel's header. Testing a against hi
// first keeps the unsigned difference from wrapping.
bool inside(const HeapDescriptor* d, const Byte* b, std::int64_t n) {
  Addr a = addr(b);
  Addr lo = addr(d->first);
  Addr hi = addr(d->high) + kHeader;
  return n >= 0 && a >= lo && a <= hi && static_cast<Addr>(n) <= hi - a;
}

// A free-list neighbour: a whole free node inside the heap, readable, and
// marked free or head.
bool listNeighbourOk(const HeapDescriptor* d, const Byte* b) {
  return inside(d, b, kFreeNode) && MEM_isReadable(b, kFreeNode, false) && (hasMagic(b, "FB") || hasMagic(b, "SB"));
}

// Checks one block by its magic: sentinel flag, free flag and list neighbours, or guard word. Any
// other magic in the chain counts as damage, including the mark left on headers that were merged
// away.
bool contentOk(const HeapDescriptor* d, const Byte* b) {
  std::uint16_t flags = flagsOf(b);
  if (hasMagic(b, "SB")) return (flags & MEM_SENTINEL) != 0;
  if (hasMagic(b, "FB"))
    return (flags & MEM_FREE_BLOCK) && inside(d, b, kFreeNode) && listNeighbourOk(d, up(b)) &&
           listNeighbourOk(d, down(b));
  if (hasMagic(b, "MB")) {
    if (!(flags & MEM_GUARD)) return true;
    const Byte* guard = b + kHeader + static_cast<std::int64_t>(lengthOf(b));
    return lengthOf(b) >= 0 && inside(d, guard, 4) && std::memcmp(guard, "BEND", 4) == 0;
  }
  return false;
}

// Each neighbour must lie inside the heap and point back to this block. For sentinels only the
// flag is tested, because their outer links are empty.
bool linksOk(const HeapDescriptor* d, const Byte* b) {
  std::uint16_t flags = flagsOf(b);
  if (hasMagic(b, "SB")) return (flags & MEM_SENTINEL) != 0;
  if (hasMagic(b, "FB")) {
    if (!(flags & MEM_FREE_BLOCK) || !inside(d, b, kFreeNode)) return false;
    const Byte* u = up(b);
    const Byte* dn = down(b);
    return inside(d, u, kFreeNode) && inside(d, dn, kFreeNode) && down(u) == b && up(dn) == b;
  }
  if (hasMagic(b, "MB")) {
    const Byte* n = next(b);
    const Byte* p = prev(b);
    return inside(d, n, kHeader) && inside(d, p, kHeader) && prev(n) == b && next(p) == b;
  }
  return false;
}

// Follows one direction of the free list from the head over free blocks; true
// when it comes back to the head.
bool freeLoopOk(const HeapDescriptor* d, int field) {
  const Byte* head = d->head;
  // An upper bound on how many free nodes of 24 bytes fit in the heap, so a circle that misses the
  // head still ends: 2400 bytes allow a limit of 101.
  std::int64_t limit = static_cast<std::int64_t>(addr(d->high) - addr(d->first)) / kFreeNode + 1;
  const Byte* b = link(head, field);
  for (std::int64_t steps = 0; b != head; ++steps) {
    if (steps > limit || !inside(d, b, kFreeNode) || !hasMagic(b, "FB")) return false;
    b = link(b, field);
  }
  return true;
}

bool checkLocked(const HeapDescriptor* d) {
  const Byte* b = d->first;
  for (;;) {
    if (!inside(d, b, kHeader) || !contentOk(d, b) || !linksOk(d, b)) return false;
    if (b == d->high) break;
    const Byte* n = next(b);
    // Addresses must rise strictly, so the walk ends even when links are damaged; a null link
    // fails here too.
    if (addr(n) <= addr(b)) return false;
    b = n;
  }
  if (!hasMagic(d->head, "SB")) return false;
  return freeLoopOk(d, kUp) && freeLoopOk(d, kDown);
}

void printDashes() {
  char line[88];
  std::memset(line, '-', 86);
  line[86] = '\n';
  line[87] = 0;
  PRINT_alert("%s", line);
}

// A user word shown as text: its four bytes up to the first NUL, anything
// unprintable as '.'.
void userWordText(std::uint32_t word, char* out) {
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<unsigned char>(word >> (8 * i));
    if (c == 0) break;
    out[n++] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  out[n] = 0;
}

}  // namespace

// An empty slot counts as intact, which lets MEM_checkAllHeaps run over the whole table.
bool MEM_checkHeap(int slot) {
  HeapDescriptor* d = heapAt(slot);
  if (!d) return true;
  LockGuard guard(lockOf(d));
  return checkLocked(d);
}

bool MEM_checkAllHeaps() {
  for (int i = 0; i < MEM_HEAP_SLOTS; ++i)
    if (!MEM_checkHeap(i)) return false;
  return true;
}

// Prints one line per block, sentinels included, with its data address, stored length, span, flags
// and checksum. The status covers the block's own content, not whether its chain neighbours point
// back.
void MEM_dumpHeap(int slot) {
  PRINT_alert("%s", "Name                                Address        Size      Actual Type  CRC Sentinel\n");
  printDashes();
  HeapDescriptor* d = heapAt(slot);
  if (!d) {
    PRINT_alert("%s", "Not initialized\n");
    return;
  }
  static const char* const kFormat = "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s\n";
  long totalFree = 0;
  const Byte* b = d->first;
  while (inside(d, b, kHeader)) {
    char line[kLineSize];
    const Byte* p = b + kHeader;
    std::uint16_t flags = flagsOf(b);
    const Byte* n = next(b);
    // A next link that is null or does not rise gives a span of 0, which ends the loop below.
    std::int64_t span = (n && addr(n) > addr(b)) ? static_cast<std::int64_t>(addr(n) - addr(b)) : 0;
    const char* status = contentOk(d, b) ? "ok" : "BAD";
    if (flags & MEM_FREE_BLOCK) {
      std::uint16_t crc = 0;
      // Starts behind the two links, so changes in the free list do not alter the checksum of a
      // free block's contents.
      if (span >= kFreeNode && inside(d, b, span)) crc = CRC_crc16(b + kFreeNode, static_cast<std::size_t>(span - kFreeNode), CRC_SEED);
      std::snprintf(line, sizeof line, kFormat, "   SPACE ", static_cast<unsigned long>(addr(p)),
                    static_cast<unsigned long>(span), static_cast<unsigned long>(span), flags, crc, status, "");
      // Sums spans with their headers, so the printed total exceeds MEM_totalFree by 16 bytes per
      // free block.
      totalFree += static_cast<long>(span);
    } else {
      std::int32_t length = lengthOf(b);
      std::uint16_t crc = 0;
      if (length > 0 && !(flags & MEM_SENTINEL) && inside(d, p, length))
        crc = CRC_crc16(p, static_cast<std::size_t>(length), CRC_SEED);
      char word[5] = "";
      if ((flags & MEM_USER_WORD) && length >= 0 && inside(d, p + length + 4, 4)) userWordText(load32(p + length + 4), word);
      std::snprintf(line, sizeof line, kFormat, "", static_cast<unsigned long>(addr(p)),
                    static_cast<unsigned long>(static_cast<std::uint32_t>(length)), static_cast<unsigned long>(span),
                    flags, crc, status, word);
    }
    PRINT_alert("%s", line);
    if (b == d->high || span == 0) break;
    b = n;
  }
  PRINT_alert("\nTOTAL FREE MEMORY: %ld ($%08lx)\n", totalFree, static_cast<unsigned long>(totalFree));
  printDashes();
}

void MEM_dumpDefaultHeap() { MEM_dumpHeap(static_cast<int>(MEM_defaultFlags() & MEM_SLOT_MASK)); }

// ---------------------------------------------------------------------------
// Readability of address ranges.

namespace {

// Walks the process's mappings: true when [a, end) is covered without a gap by
// mappings that can be read (and written, when asked).
bool mappingsAllow(Addr a, Addr end, bool writable) {
  std::FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  // The end of the stretch proven so far; it relies on the mappings being listed in ascending
  // order. For 0x1800 to 0x3000 with readable mappings 0x1000-0x2000 and 0x2000-0x4000 it goes
  // from 0x1800 to 0x2000 to 0x4000. A gap or a missing permission ends the search with false.
  Addr covered = a;
  bool ok = false;
  while (getline(&line, &capacity, f) > 0) {
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
    if (hi <= covered) continue;
    if (lo > covered) break;
    if (perms[0] != 'r' || (writable && perms[1] != 'w')) break;
    covered = hi;
    if (covered >= end) {
      ok = true;
      break;
    }
  }
  std::free(line);
  std::fclose(f);
  return ok;
}

// Reads one byte of every page of [a, end) through the kernel, which reports
// a fault instead of raising it. -1 when the call is not available here.
int pagesReadable(Addr a, Addr end) {
  static const Addr page = static_cast<Addr>(sysconf(_SC_PAGESIZE));
  constexpr int kBatch = 64;
  char sink[kBatch];
  Addr at = a;
  while (at < end) {
    iovec remote[kBatch];
    int count = 0;
    for (; count < kBatch && at < end; ++count) {
      remote[count].iov_base = reinterpret_cast<void*>(at);
      remote[count].iov_len = 1;
      // The first probe may lie inside a page, the rest are at page starts: with 4096-byte pages,
      // 0x1800 to 0x3001 reads at 0x1800, 0x2000 and 0x3000. One byte per page is enough because
      // protection applies to whole pages.
      at = roundDown(at, page) + page;
    }
    iovec local{sink, static_cast<std::size_t>(count)};
    ssize_t got = process_vm_readv(getpid(), &local, 1, remote, static_cast<unsigned long>(count), 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) return -1;
    // Each probe is one byte long, so a short count means some page could not be read.
    if (got != count) return 0;
  }
  return 1;
}

}  // namespace

// Null and ranges that wrap around the address space give false; an empty range at any other
// address gives true.
bool MEM_isReadable(const void* p, std::size_t length, bool writable) {
  if (!p) return false;
  Addr a = addr(p);
  if (length > ~Addr{0} - a) return false;
  if (length == 0) return true;
  Addr end = a + length;
  // The kernel read says nothing about write access, so writable ranges go straight to the mapping
  // list, which also serves when that call is unavailable.
  if (!writable) {
    int r = pagesReadable(a, end);
    if (r >= 0) return r == 1;
  }
  return mappingsAllow(a, end, writable);
}
