/*
 * Containers that keep their bookkeeping inside the memory block they manage: a pool of records
 * joined in a ring, a chained hash table, a free-list pool, and trees of fixed-size little-endian
 * records. Only the hash table can allocate its own block; the others work in memory the caller
 * supplies. The pools and the table must be initialised before use, because free slots are found
 * through marks or links written into the block. Chunk trees may hold offsets relative to the
 * record containing them; relocation turns these into 32-bit addresses and clears a flag, and the
 * lookups accept either form. No locks are taken, so callers must serialise access.
 */
#include "platform/containers.h"

#include <cstring>

#include "platform/memory.h"
#include "port/addr32.h"

// --- Pool list ------------------------------------------------------------------

namespace {

// Stored in both links of a free slot. Whether a slot is live is judged by its next link alone, so
// a linked slot must never hold this value there.
PoolListLink* const kFreeMark = reinterpret_cast<PoolListLink*>(POOLLIST_FREE_MARK);

constexpr std::size_t kLinkAlign = alignof(PoolListLink);

// The record's bytes padded so the links that follow stay aligned.
std::size_t recordSpan(std::uint16_t s) { return (std::size_t{s} + kLinkAlign - 1) & ~(kLinkAlign - 1); }

// A slot is the padded record followed by its link. With a link alignment of 8, a 10-byte record
// spans (10 + 7) & ~7 = 16 bytes, and the link starts at offset 16.
std::size_t slotStride(std::uint16_t s) { return recordSpan(s) + sizeof(PoolListLink); }

unsigned char* slotsOf(PoolList* pool) { return reinterpret_cast<unsigned char*>(pool) + sizeof(PoolList); }

// The capacity is derived from the buffer size each time, not stored. A tail too short for a whole
// slot is left unused, as are slots beyond the 65,535th.
std::size_t slotCount(const PoolList* pool) {
  if (pool->size < sizeof(PoolList)) return 0;
  std::size_t n = (pool->size - sizeof(PoolList)) / slotStride(pool->recordSize);
  return n > 0xFFFF ? 0xFFFF : n;
}

PoolListLink* linkOfSlot(PoolList* pool, std::size_t i) {
  return reinterpret_cast<PoolListLink*>(slotsOf(pool) + i * slotStride(pool->recordSize) +
                                         recordSpan(pool->recordSize));
}

// The ring's own link sits in the pool header and has no record in front of it, so reaching it
// means the end of the list and gives null.
void* recordOfLink(PoolList* pool, PoolListLink* link) {
  if (link == &pool->ring) return nullptr;
  return reinterpret_cast<unsigned char*>(link) - recordSpan(pool->recordSize);
}

// The links of a live record of this pool, or null for anything else.
PoolListLink* liveLink(PoolList* pool, const void* record) {
  auto p = static_cast<const unsigned char*>(record);
  const unsigned char* base = slotsOf(pool);
  if (p < base) return nullptr;
  std::size_t off = static_cast<std::size_t>(p - base);
  std::size_t stride = slotStride(pool->recordSize);
  // A pointer into the middle of a slot or past the last one is refused before any link is read
  // through it.
  if (off % stride != 0 || off / stride >= slotCount(pool)) return nullptr;
  PoolListLink* link = linkOfSlot(pool, off / stride);
  if (link->next == kFreeMark) return nullptr;
  return link;
}

// Touches the slots only; the ring and the count are the caller's concern.
void markAllFree(PoolList* pool) {
  std::size_t n = slotCount(pool);
  for (std::size_t i = 0; i < n; ++i) {
    PoolListLink* link = linkOfSlot(pool, i);
    link->next = kFreeMark;
    link->prev = kFreeMark;
  }
}

// Takes the free slot of lowest address and copies the record into it.
PoolListLink* takeSlot(PoolList* pool, const void* record) {
  // A linear scan, so the cost of adding grows with the slots in use. The slot returned still
  // carries the free mark until linkBefore overwrites it.
  std::size_t n = slotCount(pool);
  for (std::size_t i = 0; i < n; ++i) {
    PoolListLink* link = linkOfSlot(pool, i);
    if (link->next != kFreeMark) continue;
    std::memcpy(recordOfLink(pool, link), record, pool->recordSize);
    return link;
  }
  return nullptr;
}

// Passing the ring itself as the position appends, since the ring's prev is the last record;
// passing ring.next puts the link at the front. at->prev must be used to reach the old neighbour
// before it is overwritten.
void linkBefore(PoolList* pool, PoolListLink* link, PoolListLink* at) {
  link->next = at;
  link->prev = at->prev;
  at->prev->next = link;
  at->prev = link;
  ++pool->count;
}

}  // namespace

// The counterpart of slotCount: a buffer of this size yields n slots, up to the 65,535 limit.
std::size_t POOLLIST_size(std::uint32_t n, std::uint16_t s) { return n * slotStride(s) + sizeof(PoolList); }

PoolList* POOLLIST_init(void* buffer, std::uint32_t size, std::uint16_t s) {
  // A misaligned buffer is refused because the header and links are accessed in place.
  if (!buffer || size < sizeof(PoolList) || reinterpret_cast<std::uintptr_t>(buffer) % alignof(PoolList) != 0)
    return nullptr;
  auto* pool = static_cast<PoolList*>(buffer);
  pool->size = size;
  // Must be set before the reset, which locates every slot's link from the record size.
  pool->recordSize = s;
  POOLLIST_reset(pool);
  return pool;
}

void POOLLIST_reset(PoolList* pool) {
  // A ring pointing at itself is the empty list, so linking and unlinking need no special case for
  // the first or last record.
  pool->ring.next = &pool->ring;
  pool->ring.prev = &pool->ring;
  pool->count = 0;
  markAllFree(pool);
}

void POOLLIST_clearSlots(PoolList* pool) { markAllFree(pool); }

// The record is copied, so the caller's original may go away afterwards; adding equal records
// gives each its own slot. False when no slot is free.
bool POOLLIST_add(PoolList* pool, const void* record) {
  PoolListLink* link = takeSlot(pool, record);
  if (!link) return false;
  linkBefore(pool, link, &pool->ring);
  return true;
}

bool POOLLIST_addFront(PoolList* pool, const void* record) {
  PoolListLink* link = takeSlot(pool, record);
  if (!link) return false;
  linkBefore(pool, link, pool->ring.next);
  return true;
}

// The new record goes in front of the existing one, which must be a live record of this pool; a
// removed or foreign pointer gives false.
bool POOLLIST_insertBefore(PoolList* pool, const void* record, void* existing) {
  PoolListLink* at = liveLink(pool, existing);
  if (!at) return false;
  PoolListLink* link = takeSlot(pool, record);
  if (!link) return false;
  linkBefore(pool, link, at);
  return true;
}

// Returns the record that followed the removed one, or null after the last, so a caller can remove
// while walking. Null is also the answer for a record that is not live.
void* POOLLIST_remove(PoolList* pool, void* record) {
  PoolListLink* link = liveLink(pool, record);
  if (!link) return nullptr;
  // Kept now because the free mark is about to replace link->next.
  PoolListLink* following = link->next;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = kFreeMark;
  link->prev = kFreeMark;
  --pool->count;
  return recordOfLink(pool, following);
}

void* POOLLIST_first(PoolList* pool) { return recordOfLink(pool, pool->ring.next); }

void* POOLLIST_next(PoolList* pool, void* record) {
  PoolListLink* link = liveLink(pool, record);
  return link ? recordOfLink(pool, link->next) : nullptr;
}

// Counts from 0 at the front. The walk stops at the ring, so an n at or beyond the count gives
// null, as does an empty list.
void* POOLLIST_nth(PoolList* pool, int n) {
  if (n < 0) return nullptr;
  PoolListLink* link = pool->ring.next;
  while (n-- > 0 && link != &pool->ring) link = link->next;
  return recordOfLink(pool, link);
}

int POOLLIST_count(const PoolList* pool) { return pool->count; }

// --- Hash table -------------------------------------------------------------------

namespace System {

std::size_t HASHTABLE::sizeFor(std::uint32_t n, std::uint32_t* buckets) {
  // 2^31 is the largest power of two in 32 bits; with a greater n the doubling below would shift
  // to 0 and never end.
  if (n > 0x80000000u) {
    *buckets = 0;
    return 0;
  }
  // Rounds up to a power of two, as masking requires: 1600 gives 2048, and 0 gives 1.
  std::uint32_t b = 1;
  while (b < n) b <<= 1;
  *buckets = b;
  return sizeof(HASHTABLE) + std::size_t{b} * (sizeof(Entry) + sizeof(Entry*));
}

HASHTABLE* HASHTABLE::create(std::uint32_t n, std::uint32_t flags) {
  std::uint32_t b;
  std::size_t size = sizeFor(n, &b);
  // The allocator takes a signed 32-bit size, so anything larger is refused rather than narrowed
  // by the cast.
  if (size == 0 || size > 0x7FFFFFFF) return nullptr;
  void* block = MEM_alloc("System::HASHTABLE", static_cast<std::int32_t>(size), flags);
  if (!block) return nullptr;
  HASHTABLE* table = init(block, size, b);
  if (!table) {
    MEM_free(block);
    return nullptr;
  }
  // Set after init, which clears it; destroy frees the block only when this is set.
  table->allocated = 1;
  return table;
}

HASHTABLE* HASHTABLE::init(void* block, std::size_t bytes, std::uint32_t buckets) {
  // The bucket count must be a power of two, otherwise count - 1 would not work as a mask and some
  // buckets could not be reached.
  if (!block || buckets == 0 || (buckets & (buckets - 1)) != 0 || buckets > 0x80000000u) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(block) % alignof(HASHTABLE) != 0) return nullptr;
  std::uint32_t b;
  if (bytes < sizeFor(buckets, &b)) return nullptr;
  // Clears all the bytes given, including any beyond the table, so nothing worth keeping may
  // already lie in the block.
  std::memset(block, 0, bytes);
  auto* table = static_cast<HASHTABLE*>(block);
  table->mask = buckets - 1;
  table->seed = kSeed;
  table->allocated = 0;
  table->entries = reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(block) + sizeof(HASHTABLE));
  table->buckets = reinterpret_cast<Entry**>(table->entries + buckets);
  // There are as many entries as buckets, all threaded into the free list at the start; this fixes
  // how many keys the table can hold.
  for (std::uint32_t i = 0; i < buckets; ++i) {
    table->entries[i] = Entry{0, nullptr, i + 1 < buckets ? &table->entries[i + 1] : nullptr, nullptr};
    table->buckets[i] = nullptr;
  }
  table->freeList = &table->entries[0];
  return table;
}

// The closing NUL is hashed too, so an empty key gives seed * 33 and "A" gives (seed * 33 + 65) *
// 33. Overflow wraps modulo 2^32.
std::uint32_t HASHTABLE::hash(std::uint32_t seed, const char* key) {
  std::uint32_t h = seed;
  auto p = reinterpret_cast<const unsigned char*>(key);
  for (;;) {
    unsigned c = *p++;
    h = h * 33 + c;
    if (c == 0) return h;
  }
}

// Compares full hashes and never the key texts. A key stored with a null value cannot be told from
// a missing one here.
void* HASHTABLE::find(const char* key) const {
  std::uint32_t h = hash(seed, key);
  for (const Entry* e = buckets[h & mask]; e; e = e->next)
    if (e->hash == h) return e->value;
  return nullptr;
}

bool HASHTABLE::insert(const char* key, void* value) {
  std::uint32_t h = hash(seed, key);
  Entry** head = &buckets[h & mask];
  for (Entry* e = *head; e; e = e->next) {
    if (e->hash == h) {
      // Only the value changes; the entry keeps the key pointer it was first given. This needs no
      // free entry, so replacing works on a full table as well.
      e->value = value;
      return true;
    }
  }
  Entry* e = freeList;
  if (!e) return false;
  freeList = e->next;
  e->hash = h;
  // The pointer is kept, not the text, so the key's storage must outlive the entry.
  e->key = key;
  e->value = value;
  // New entries go to the front of their chain, so a walk already inside this bucket will not meet
  // them.
  e->next = *head;
  *head = e;
  return true;
}

bool HASHTABLE::remove(const char* key) {
  std::uint32_t h = hash(seed, key);
  // Follows the address of the pointer leading to each entry, so unlinking the first of a chain
  // and one further along are the same store.
  for (Entry** link = &buckets[h & mask]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->hash != h) continue;
    *link = e->next;
    e->key = nullptr;
    e->value = nullptr;
    e->next = freeList;
    freeList = e;
    return true;
  }
  return false;
}

void HASHTABLE::destroy() {
  if (allocated) {
    MEM_free(this);
    return;
  }
  // A table in a caller's block gives nothing back; its header is zeroed, leaving no bucket array,
  // so it must be initialised again before further use.
  std::memset(static_cast<void*>(this), 0, sizeof(HASHTABLE));
}

HASHTABLE::Iterator::Iterator(const HASHTABLE* t) : table(t), bucket(0), entry(t->buckets[0]) {}

// The end is told by a null key, since a null value may be a stored one.
void* HASHTABLE::Iterator::next(const char** key) {
  while (!entry && bucket < table->mask) entry = table->buckets[++bucket];
  if (!entry) {
    *key = nullptr;
    return nullptr;
  }
  const Entry* e = entry;
  // Stepping on before returning means that removing the key just returned does not disturb the
  // walk, although removal reuses that entry's next field.
  entry = e->next;
  *key = e->key;
  return e->value;
}

}  // namespace System

// --- Free-list pool -----------------------------------------------------------------

void FREELIST_init(FreeList* pool, void* buffer, std::uint32_t bytes, std::uint32_t itemSize) {
  pool->buffer = buffer;
  pool->itemSize = itemSize;
  pool->head = nullptr;
  // A free item holds the link to the next one in its own first bytes, so items smaller than a
  // pointer leave the pool empty.
  if (!buffer || itemSize < sizeof(void*)) return;
  // Whole items only: 100 bytes at 24 each give 4 items and leave 4 bytes unused.
  std::uint32_t n = bytes / itemSize;
  auto base = static_cast<unsigned char*>(buffer);
  for (std::uint32_t i = 0; i < n; ++i) {
    void* next = i + 1 < n ? base + std::size_t{i + 1} * itemSize : nullptr;
    // Copied by bytes because the item size need not keep items aligned for a pointer.
    std::memcpy(base + std::size_t{i} * itemSize, &next, sizeof next);
  }
  if (n > 0) pool->head = base;
}

void* FREELIST_take(FreeList* pool) {
  void* item = pool->head;
  if (!item) return nullptr;
  void* next;
  std::memcpy(&next, item, sizeof next);
  pool->head = next;
  return item;
}

// The item becomes the next one taken, and its first bytes are overwritten by the link. It must
// come from this pool and not already be free.
void FREELIST_give(FreeList* pool, void* item) {
  std::memcpy(item, &pool->head, sizeof pool->head);
  pool->head = item;
}

// --- Chunk trees ----------------------------------------------------------------------

namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: 78 56
// 34 12 reads as 0x12345678.
std::uint32_t readLE32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void writeLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

unsigned char* bytesOf(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* bytesOf(const void* p) { return static_cast<const unsigned char*>(p); }

// The address a relative field of the record at p leads to, in 32-bit arithmetic.
std::uint32_t relativeTarget(const unsigned char* p) { return port::toAddr32(p) + readLE32(p + 12); }

// The first of count records at base with the key, or base + count records.
unsigned char* searchRecords(unsigned char* base, std::uint32_t count, std::uint32_t id, bool sorted) {
  if (!sorted) {
    for (std::uint32_t i = 0; i < count; ++i)
      if (readLE32(base + std::size_t{i} * CHUNK_RECORD_SIZE) == id) return base + std::size_t{i} * CHUNK_RECORD_SIZE;
    return base + std::size_t{count} * CHUNK_RECORD_SIZE;
  }
  // The binary search relies on ids ascending as unsigned numbers.
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    std::uint32_t key = readLE32(base + std::size_t{mid} * CHUNK_RECORD_SIZE);
    // Steps back to the first of equal ids, to agree with the linear search. For ids 2, 4, 4, 4, 9
    // and a search for 4, the middle is index 2 and the result index 1.
    if (key == id) {
      while (mid > 0 && readLE32(base + std::size_t{mid - 1} * CHUNK_RECORD_SIZE) == id) --mid;
      return base + std::size_t{mid} * CHUNK_RECORD_SIZE;
    }
    if (key < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return base + std::size_t{count} * CHUNK_RECORD_SIZE;
}

// Entry records follow directly after the child nodes. Clearing the flag together with the patch
// keeps a second pass from adding the record's address again.
void relocateEntries(unsigned char* first, std::uint32_t nodes, std::uint32_t entries) {
  for (std::uint32_t j = 0; j < entries; ++j) {
    unsigned char* e = first + (std::size_t{nodes} + j) * CHUNK_RECORD_SIZE;
    std::uint32_t flags = readLE32(e + 4);
    if (!(flags & CHUNK_OFFSET)) continue;
    writeLE32(e + 12, relativeTarget(e));
    writeLE32(e + 4, flags & ~CHUNK_OFFSET);
  }
}

// Works depth first and takes counts and offsets as they stand, so the tree must be known to be
// well formed. A node that is already absolute still has its children visited.
void relocateNode(unsigned char* node) {
  std::uint32_t flags = readLE32(node + 4);
  if (flags & CHUNK_OFFSET) {
    writeLE32(node + 12, relativeTarget(node));
    flags &= ~CHUNK_OFFSET;
    writeLE32(node + 4, flags);
  }
  auto* first = port::fromAddr32<unsigned char>(readLE32(node + 12));
  std::uint32_t nodes = flags >> CHUNK_NODE_COUNT_SHIFT;
  for (std::uint32_t i = 0; i < nodes; ++i) relocateNode(first + std::size_t{i} * CHUNK_RECORD_SIZE);
  relocateEntries(first, nodes, readLE32(node + 8));
}

// The bounds of a tree read from a file, and how many more records it may visit.
struct Block {
  std::uint64_t lo;  // 32-bit address of the first byte
  std::uint64_t hi;  // one past the last byte
  // Starts at the number of records the block could hold, so children that are shared or lead back
  // to an ancestor cannot keep the walk going.
  std::uint64_t budget;

  bool holds(std::uint64_t addr, std::uint64_t length) const {
    // Compares against the room left instead of adding address and length, so a large length
    // cannot wrap past the check.
    return addr >= lo && addr <= hi && length <= hi - addr;
  }
};

bool holdsRecord(const Block& b, const unsigned char* p) {
  return b.holds(reinterpret_cast<std::uintptr_t>(p), CHUNK_RECORD_SIZE);
}

// Where a node's children lead, when its child and entry records fit the block.
bool checkedChildren(Block& b, unsigned char* node, std::uint32_t flags, std::uint32_t* target) {
  std::uint32_t t = (flags & CHUNK_OFFSET) ? relativeTarget(node) : readLE32(node + 12);
  // Summed in 64 bits so that a huge entry count cannot wrap to a small total.
  std::uint64_t records = std::uint64_t{flags >> CHUNK_NODE_COUNT_SHIFT} + readLE32(node + 8);
  // This also guarantees that the callers can subtract the entry count without going below zero.
  if (records > b.budget) return false;
  // With no records behind it the field is never followed, so it may hold anything.
  if (records != 0 && !b.holds(t, records * CHUNK_RECORD_SIZE)) return false;
  *target = t;
  return true;
}

// The root has depth 0. On false, the records patched so far stay patched, so the tree is to be
// given up.
bool relocateChecked(Block& b, unsigned char* node, int depth) {
  if (depth > CHUNK_MAX_DEPTH || b.budget == 0 || !holdsRecord(b, node)) return false;
  --b.budget;
  std::uint32_t flags = readLE32(node + 4);
  std::uint32_t target;
  if (!checkedChildren(b, node, flags, &target)) return false;
  std::uint32_t nodes = flags >> CHUNK_NODE_COUNT_SHIFT;
  std::uint32_t entries = readLE32(node + 8);
  // Entries are paid for together here; each child node pays for itself when visited.
  b.budget -= entries;
  if (flags & CHUNK_OFFSET) {
    writeLE32(node + 12, target);
    writeLE32(node + 4, flags & ~CHUNK_OFFSET);
  }
  auto* first = port::fromAddr32<unsigned char>(target);
  for (std::uint32_t i = 0; i < nodes; ++i)
    if (!relocateChecked(b, first + std::size_t{i} * CHUNK_RECORD_SIZE, depth + 1)) return false;
  for (std::uint32_t j = 0; j < entries; ++j) {
    unsigned char* e = first + (std::size_t{nodes} + j) * CHUNK_RECORD_SIZE;
    std::uint32_t ef = readLE32(e + 4);
    if (!(ef & CHUNK_OFFSET)) continue;
    std::uint32_t data = relativeTarget(e);
    // The data must begin inside the block; a target equal to the end address is refused.
    if (!b.holds(data, 1)) return false;
    writeLE32(e + 12, data);
    writeLE32(e + 4, ef & ~CHUNK_OFFSET);
  }
  return true;
}

// Fields patched late may overlap records checked early, so the finished tree is
// walked once more as CHUNK_firstChild and the searches will see it.
bool verifyTree(Block& b, unsigned char* node, int depth) {
  // Applies the same limits as the relocating pass but writes nothing, so what it checks is the
  // final state.
  if (depth > CHUNK_MAX_DEPTH || b.budget == 0 || !holdsRecord(b, node)) return false;
  --b.budget;
  std::uint32_t flags = readLE32(node + 4);
  std::uint32_t target;
  if (!checkedChildren(b, node, flags, &target)) return false;
  b.budget -= readLE32(node + 8);
  std::uint32_t nodes = flags >> CHUNK_NODE_COUNT_SHIFT;
  auto* first = port::fromAddr32<unsigned char>(target);
  for (std::uint32_t i = 0; i < nodes; ++i)
    if (!verifyTree(b, first + std::size_t{i} * CHUNK_RECORD_SIZE, depth + 1)) return false;
  return true;
}

}  // namespace

std::uint32_t CHUNK_id(const void* record) { return readLE32(bytesOf(record)); }
std::uint32_t CHUNK_flags(const void* record) { return readLE32(bytesOf(record) + 4); }
std::uint32_t CHUNK_nodeCount(const void* node) { return CHUNK_flags(node) >> CHUNK_NODE_COUNT_SHIFT; }
std::uint32_t CHUNK_entryCount(const void* node) { return readLE32(bytesOf(node) + 8); }

// Resolves a relative field on the fly, so it gives the same address before and after relocation.
void* CHUNK_firstChild(void* node) {
  const unsigned char* p = bytesOf(node);
  if (CHUNK_flags(p) & CHUNK_OFFSET) return port::fromAddr32(relativeTarget(p));
  return port::fromAddr32(readLE32(p + 12));
}

void* CHUNK_entryData(void* entry) { return CHUNK_firstChild(entry); }

// A miss returns the address just past the child nodes, where the entries begin, and not null;
// callers must test for that end address before using the result.
void* CHUNK_findNode(void* node, std::uint32_t id) {
  auto* first = bytesOf(CHUNK_firstChild(node));
  return searchRecords(first, CHUNK_nodeCount(node), id, (CHUNK_flags(node) & CHUNK_SORTED_NODES) != 0);
}

// Entries are searched from behind the last child node. A miss gives the address after the last
// entry, again not null.
void* CHUNK_findChild(void* node, std::uint32_t id) {
  auto* entries = bytesOf(CHUNK_firstChild(node)) + std::size_t{CHUNK_nodeCount(node)} * CHUNK_RECORD_SIZE;
  return searchRecords(entries, CHUNK_entryCount(node), id, (CHUNK_flags(node) & CHUNK_SORTED_ENTRIES) != 0);
}

void CHUNK_relocate(void* node, bool doIt) {
  if (doIt) relocateNode(bytesOf(node));
}

bool CHUNK_relocateChecked(void* node, void* block, std::size_t size) {
  // Record fields hold 32-bit addresses, so a block outside that range cannot be relocated in
  // place.
  if (!node || !block || !port::fitsAddr32(block, size)) return false;
  auto lo = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
  Block b{lo, lo + size, size / CHUNK_RECORD_SIZE};
  if (!relocateChecked(b, bytesOf(node), 0)) return false;
  // A fresh budget, as the first pass has spent its own.
  Block check{lo, lo + size, size / CHUNK_RECORD_SIZE};
  return verifyTree(check, bytesOf(node), 0);
}
