// Containers that work inside memory handed to them: a pool list, a hash table
// of text keys, a free-list pool and a reader for trees of tagged chunks.
//
// The pool list, the hash table and the free list never leave memory and use
// native pointers. Chunk trees are file data patched in place: their links are
// 32-bit addresses, so a tree must lie below 4 GB (port::lowAlloc).
#pragma once

#include <cstddef>
#include <cstdint>

// --- Pool list ------------------------------------------------------------------
//
// One buffer: the header, then slots of a record followed by its two links. The
// links point at other slots' links or at the header's pair, which closes the
// ring. A free slot holds POOLLIST_FREE_MARK in both links.

struct PoolListLink {
  PoolListLink* next;
  PoolListLink* prev;
};

struct PoolList {
  PoolListLink ring;  // ring.next: the first record's links, ring.prev: the last's
  std::uint32_t size;  // buffer size in bytes
  std::uint16_t recordSize;
  std::uint16_t count;
};

constexpr std::uintptr_t POOLLIST_FREE_MARK = 0xABADCAFE;

// Bytes for n records of s bytes. The record is padded to the links' alignment.
std::size_t POOLLIST_size(std::uint32_t n, std::uint16_t s);
// An empty ring with every slot free; null when the buffer is too small for the
// header or not aligned for pointers. At most 65535 slots are used.
PoolList* POOLLIST_init(void* buffer, std::uint32_t size, std::uint16_t s);
void POOLLIST_reset(PoolList* pool);
// Marks every slot free without touching the ring or the count.
void POOLLIST_clearSlots(PoolList* pool);
// Copy the record into the free slot of lowest address and link it at the end,
// at the front, or before an existing record. False when no slot is free (or the
// existing record is not a live record of the pool).
bool POOLLIST_add(PoolList* pool, const void* record);
bool POOLLIST_addFront(PoolList* pool, const void* record);
bool POOLLIST_insertBefore(PoolList* pool, const void* record, void* existing);
// Unlinks the record and frees its slot; returns the record that followed it
// (null at the end, or when the record is not a live record of the pool).
void* POOLLIST_remove(PoolList* pool, void* record);
void* POOLLIST_first(PoolList* pool);
void* POOLLIST_next(PoolList* pool, void* record);
void* POOLLIST_nth(PoolList* pool, int n);
int POOLLIST_count(const PoolList* pool);

// --- Hash table -------------------------------------------------------------------

namespace System {

// A map from text keys to pointers in one block. Keys are known by their 32-bit
// hash alone (two keys of equal hash are the same key) and are not copied. The
// table holds at most as many keys as it has buckets; a full table refuses an
// insert.
struct HASHTABLE {
  struct Entry {
    std::uint32_t hash;
    void* value;
    Entry* next;  // in its bucket, or on the free list
    const char* key;
  };

  std::uint32_t mask;  // buckets - 1
  std::uint32_t seed;
  std::uint32_t allocated;  // the table owns its block
  Entry* entries;
  Entry** buckets;
  Entry* freeList;

  static constexpr std::uint32_t kSeed = 5381;

  // buckets = the smallest power of two not below n (at least 1); returns the
  // block size for it. 0 (and 0 buckets) when n is above 2^31.
  static std::size_t sizeFor(std::uint32_t n, std::uint32_t* buckets);
  // A table in a block of its own from MEM_alloc with the given flags; null when
  // the memory cannot be had.
  static HASHTABLE* create(std::uint32_t n, std::uint32_t flags);
  // Lays an empty table over a block; null when the block is too small, not
  // aligned for pointers, or buckets is not a power of two.
  static HASHTABLE* init(void* block, std::size_t bytes, std::uint32_t buckets);
  // h = seed; h = h * 33 + c for every byte of the key, its NUL included.
  static std::uint32_t hash(std::uint32_t seed, const char* key);

  void* find(const char* key) const;
  // Replaces the value of a present key; otherwise takes a free entry. False
  // when every entry is in use.
  bool insert(const char* key, void* value);
  bool remove(const char* key);
  // Frees the block when the table owns it, else clears the header.
  void destroy();

  // Walks the table bucket by bucket, each bucket from the front.
  struct Iterator {
    const HASHTABLE* table;
    std::uint32_t bucket;
    const Entry* entry;

    explicit Iterator(const HASHTABLE* t);
    // The next entry's value and key; null and a null key at the end.
    void* next(const char** key);
  };
};

}  // namespace System

template <class T>
constexpr T CLAMP(T v, T lo, T hi) {
  return v < lo ? lo : (hi < v ? hi : v);
}

// --- Free-list pool -----------------------------------------------------------------

// Each free item's first pointer-sized bytes hold the next free item.
struct FreeList {
  void* buffer;
  std::uint32_t itemSize;
  void* head;
};

// Chains bytes / itemSize items in address order, the last pointing at null.
// Items smaller than a pointer cannot be chained: the pool is then empty.
void FREELIST_init(FreeList* pool, void* buffer, std::uint32_t bytes, std::uint32_t itemSize);
// Takes the head item off the list; null when the pool is empty.
void* FREELIST_take(FreeList* pool);
// Puts an item back at the head of the list.
void FREELIST_give(FreeList* pool, void* item);

// --- Chunk trees ----------------------------------------------------------------------
//
// Nodes and entries are 16-byte little-endian records {id, flags, entry count or
// entry word, children or data}. A node's children field leads to its child
// nodes followed by its entries.

constexpr std::uint32_t CHUNK_RECORD_SIZE = 16;
constexpr std::uint32_t CHUNK_OFFSET = 2;           // the children/data field is relative to the record
constexpr std::uint32_t CHUNK_SORTED_ENTRIES = 8;   // entries sorted by id
constexpr std::uint32_t CHUNK_SORTED_NODES = 16;    // child nodes sorted by id
constexpr std::uint32_t CHUNK_NODE_COUNT_SHIFT = 5;  // flags >> 5: number of child nodes
constexpr int CHUNK_MAX_DEPTH = 64;

std::uint32_t CHUNK_id(const void* record);
std::uint32_t CHUNK_flags(const void* record);
std::uint32_t CHUNK_nodeCount(const void* node);
std::uint32_t CHUNK_entryCount(const void* node);

void* CHUNK_firstChild(void* node);
// The data an entry's fourth word leads to (relative or an address).
void* CHUNK_entryData(void* entry);
// The first child node (or entry) with the id; the end of the child nodes (or of
// the entries) when there is none.
void* CHUNK_findNode(void* node, std::uint32_t id);
void* CHUNK_findChild(void* node, std::uint32_t id);
// When doIt is set, turns every relative children and data field of the tree
// into an address and clears its flag. For trees the program built itself.
void CHUNK_relocate(void* node, bool doIt);
// The form for trees read from files: every node, its child and entry records
// and every relocated offset must lie inside [block, block + size), the tree may
// be at most CHUNK_MAX_DEPTH deep and visit at most size / 16 records, and the
// relocated tree is checked again before it is trusted. False on any fault; no
// byte outside the block is ever read or written.
bool CHUNK_relocateChecked(void* node, void* block, std::size_t size);
