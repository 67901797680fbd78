/*
 * Checks fixed-capacity containers and relocatable record trees against exact layouts, return
 * values and refusals. Most tests lay the container out in a local buffer, so they can compare
 * addresses and raw bytes; one hash table test starts the memory heap first and tears it down at
 * the end. The tree tests share a fixture that writes records as 32-bit words into a low block,
 * then searches them, relocates them and inspects the words again. Refusal cases matter as much as
 * successes: a full or malformed input has to be turned down, and several tests compare memory
 * before and after to see what was touched.
 */
#include "platform/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/memory.h"
#include "port/addr32.h"

namespace {

// --- Pool list ------------------------------------------------------------------

std::vector<int> contents(PoolList* pool) {
  // Follows the links from the first record until next gives null, so the result shows list order,
  // not slot order. The payload sits at the start of a record, hence the direct cast.
  std::vector<int> out;
  for (void* r = POOLLIST_first(pool); r; r = POOLLIST_next(pool, r)) out.push_back(*static_cast<int*>(r));
  return out;
}

TEST(PoolList, SizeComesFromTheNativeLayout) {
  // The expectation is built from sizeof, so it holds for whatever pointer width the links have.
  const std::size_t slot = 8 + sizeof(PoolListLink);
  EXPECT_EQ(POOLLIST_size(22, 8), 22 * slot + sizeof(PoolList));
  EXPECT_EQ(POOLLIST_size(0, 8), sizeof(PoolList));
  // A record is padded so that its links stay aligned.
  EXPECT_EQ(POOLLIST_size(3, 5), POOLLIST_size(3, 8));
}

TEST(PoolList, AddsLinksAndWalks) {
  alignas(8) unsigned char buffer[512];
  // The size passed is exactly four slots, not the whole buffer, so the fifth add below meets a
  // full pool.
  PoolList* pool = POOLLIST_init(buffer, static_cast<std::uint32_t>(POOLLIST_size(4, sizeof(int))), sizeof(int));
  ASSERT_NE(pool, nullptr);
  int v[] = {1, 2, 0, 5};
  EXPECT_TRUE(POOLLIST_add(pool, &v[0]));
  EXPECT_TRUE(POOLLIST_add(pool, &v[1]));
  EXPECT_TRUE(POOLLIST_addFront(pool, &v[2]));
  EXPECT_EQ(contents(pool), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(POOLLIST_count(pool), 3);

  // Positions count from zero: with three records, 2 is the last, while 3 and -1 give null.
  void* two = POOLLIST_nth(pool, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(*static_cast<int*>(two), 2);
  EXPECT_EQ(POOLLIST_nth(pool, 3), nullptr);
  EXPECT_EQ(POOLLIST_nth(pool, -1), nullptr);

  // Records stay put when links change, so the pointer from nth is still good here and names the
  // record that 5 goes in front of.
  EXPECT_TRUE(POOLLIST_insertBefore(pool, &v[3], two));
  EXPECT_EQ(contents(pool), (std::vector<int>{0, 1, 5, 2}));

  // Full: nothing changes.
  std::vector<unsigned char> before(buffer, buffer + sizeof buffer);
  int extra = 9;
  EXPECT_FALSE(POOLLIST_add(pool, &extra));
  EXPECT_FALSE(POOLLIST_addFront(pool, &extra));
  EXPECT_FALSE(POOLLIST_insertBefore(pool, &extra, two));
  // Comparing the raw buffer covers header, links and payloads at once, so a refused insert that
  // altered a link would show up.
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + sizeof buffer), before);
}

TEST(PoolList, RemoveReturnsTheFollowerAndFreesTheSlot) {
  alignas(8) unsigned char buffer[512];
  PoolList* pool = POOLLIST_init(buffer, sizeof buffer, sizeof(int));
  int values[] = {10, 20, 30};
  for (int& v : values) ASSERT_TRUE(POOLLIST_add(pool, &v));
  // The three records fill the slots in address order, which makes these pointers the first,
  // second and third slot.
  void* first = POOLLIST_nth(pool, 0);
  void* second = POOLLIST_nth(pool, 1);
  void* last = POOLLIST_nth(pool, 2);

  // Remove hands back the record that followed the removed one, which lets a caller continue a
  // walk while deleting.
  EXPECT_EQ(POOLLIST_remove(pool, last), nullptr);  // the end
  EXPECT_EQ(POOLLIST_remove(pool, first), second);
  EXPECT_EQ(contents(pool), (std::vector<int>{20}));
  EXPECT_EQ(POOLLIST_count(pool), 1);
  // A record already removed is not a record of the pool any more.
  EXPECT_EQ(POOLLIST_remove(pool, first), nullptr);
  // A stale record pointer ends a walk instead of following old links. This holds only until the
  // slot is reused, as happens below.
  EXPECT_EQ(POOLLIST_next(pool, first), nullptr);
  EXPECT_EQ(POOLLIST_count(pool), 1);

  // The free slot of lowest address is taken first.
  int again = 40;
  ASSERT_TRUE(POOLLIST_add(pool, &again));
  // Slots 0 and 2 are free and slot 0 is taken, yet the new record is second in the list: position
  // comes from the links, not from the address.
  EXPECT_EQ(POOLLIST_nth(pool, 1), first);
  EXPECT_EQ(contents(pool), (std::vector<int>{20, 40}));
}

TEST(PoolList, ResetAndBadBuffers) {
  alignas(8) unsigned char buffer[256];
  // A 12-byte record is padded to 16, which is the figure used in the capacity check below.
  PoolList* pool = POOLLIST_init(buffer, sizeof buffer, 12);
  char rec[12] = "abcdefghijk";
  while (POOLLIST_add(pool, rec)) {
  }
  int full = POOLLIST_count(pool);
  // The integer division drops a tail too short for a whole slot.
  EXPECT_EQ(static_cast<std::size_t>(full), (sizeof buffer - sizeof(PoolList)) / (16 + sizeof(PoolListLink)));
  POOLLIST_reset(pool);
  EXPECT_EQ(POOLLIST_count(pool), 0);
  EXPECT_EQ(POOLLIST_first(pool), nullptr);
  int added = 0;
  while (POOLLIST_add(pool, rec)) ++added;
  EXPECT_EQ(added, full);

  EXPECT_EQ(POOLLIST_init(buffer + 1, 100, 4), nullptr);  // misaligned
  EXPECT_EQ(POOLLIST_init(buffer, sizeof(PoolList) - 1, 4), nullptr);
  // A buffer of exactly the header size is accepted and gives a valid pool with no capacity, while
  // one byte less is refused.
  PoolList* empty = POOLLIST_init(buffer, sizeof(PoolList), 4);  // room for no slot
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(POOLLIST_add(empty, rec));
}

// --- Hash table -------------------------------------------------------------------

using System::HASHTABLE;

TEST(HashTable, SizeFor) {
  // Each bucket is paid for with one entry and one head pointer, so the bucket count is also the
  // capacity.
  const std::size_t perBucket = sizeof(HASHTABLE::Entry) + sizeof(HASHTABLE::Entry*);
  struct Case {
    std::uint32_t n, buckets;
  };
  // The bucket count is the request rounded up to a power of two, with 0 treated as 1: 3 gives 4
  // and 257 gives 512.
  for (auto c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{200, 256}, Case{256, 256}, Case{257, 512},
                 Case{0x80000000u, 0x80000000u}}) {
    std::uint32_t b = 0;
    EXPECT_EQ(HASHTABLE::sizeFor(c.n, &b), sizeof(HASHTABLE) + c.buckets * perBucket) << c.n;
    EXPECT_EQ(b, c.buckets) << c.n;
  }
  // Starting from 7 shows that the failing call really writes 0. The request would round up to
  // 2^32, which a 32-bit count can't hold.
  std::uint32_t b = 7;
  EXPECT_EQ(HASHTABLE::sizeFor(0x80000001u, &b), 0u);
  EXPECT_EQ(b, 0u);
}

TEST(HashTable, Hash) {
  // The hash multiplies by 33 before each byte is added and once more at the end, so an empty key
  // still gives 5381 * 33 = 177573.
  EXPECT_EQ(HASHTABLE::hash(5381, ""), 177573u);
  EXPECT_EQ(HASHTABLE::hash(5381, "a"), (5381u * 33 + 'a') * 33);
  // Read as a signed char the byte would be -1 and the result would differ from 255 * 33 = 8415.
  EXPECT_EQ(HASHTABLE::hash(0, "\xff"), 255u * 33);  // bytes are unsigned
}

struct Arena {
  alignas(16) unsigned char bytes[4096];
};

TEST(HashTable, InsertFindReplaceRemove) {
  Arena arena;
  std::uint32_t b;
  // Two buckets also mean two entries, so alpha and beta fill the table.
  std::size_t size = HASHTABLE::sizeFor(2, &b);
  HASHTABLE* t = HASHTABLE::init(arena.bytes, size, b);
  ASSERT_NE(t, nullptr);
  int one = 1, two = 2, three = 3;

  EXPECT_EQ(t->find("alpha"), nullptr);
  EXPECT_TRUE(t->insert("alpha", &one));
  EXPECT_TRUE(t->insert("beta", &two));
  EXPECT_EQ(t->find("alpha"), &one);
  EXPECT_EQ(t->find("beta"), &two);
  // Replacing takes no entry: the full table still accepts it.
  EXPECT_TRUE(t->insert("alpha", &three));
  EXPECT_EQ(t->find("alpha"), &three);
  // Full: refused, nothing else changes.
  EXPECT_FALSE(t->insert("gamma", &one));
  EXPECT_EQ(t->find("gamma"), nullptr);
  EXPECT_EQ(t->find("beta"), &two);

  EXPECT_TRUE(t->remove("alpha"));
  EXPECT_FALSE(t->remove("alpha"));
  EXPECT_EQ(t->find("alpha"), nullptr);
  // Works only because the removal gave its entry back; the same insert was refused above.
  EXPECT_TRUE(t->insert("gamma", &one));
  EXPECT_EQ(t->find("gamma"), &one);
  EXPECT_EQ(t->find("beta"), &two);
  t->destroy();  // not owned: the header is cleared
  EXPECT_EQ(t->entries, nullptr);
}

TEST(HashTable, KeysAreKnownByTheirHashAlone) {
  // The two keys collide by arithmetic: 69 * 33 + 122 and 70 * 33 + 89 are both 2399, whatever the
  // seed.
  ASSERT_EQ(HASHTABLE::hash(5381, "Ez"), HASHTABLE::hash(5381, "FY"));
  Arena arena;
  std::uint32_t b;
  std::size_t size = HASHTABLE::sizeFor(8, &b);
  HASHTABLE* t = HASHTABLE::init(arena.bytes, size, b);
  ASSERT_NE(t, nullptr);
  int v = 1, w = 2;
  EXPECT_TRUE(t->insert("Ez", &v));
  EXPECT_EQ(t->find("FY"), &v);
  // Counts as a replacement, not a second entry: colliding keys share one value, and removing
  // either removes both.
  EXPECT_TRUE(t->insert("FY", &w));
  EXPECT_EQ(t->find("Ez"), &w);
  EXPECT_TRUE(t->remove("FY"));
  EXPECT_EQ(t->find("Ez"), nullptr);
}

TEST(HashTable, IteratesBucketByBucketNewestFirst) {
  Arena arena;
  std::uint32_t b;
  std::size_t size = HASHTABLE::sizeFor(16, &b);
  HASHTABLE* t = HASHTABLE::init(arena.bytes, size, b);
  ASSERT_NE(t, nullptr);
  // A non-null start value shows that next clears the key when nothing is left.
  const char* key = "x";
  HASHTABLE::Iterator empty(t);
  EXPECT_EQ(empty.next(&key), nullptr);
  EXPECT_EQ(key, nullptr);

  std::vector<std::string> names;
  // The names are complete before the first insert, because the table keeps the key pointers and a
  // growing vector could move the strings.
  for (int i = 0; i < 16; ++i) names.push_back("key" + std::to_string(i));
  int values[16];
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(t->insert(names[i].c_str(), &values[i]));

  HASHTABLE::Iterator it(t);
  std::vector<int> order;
  while (void* v = it.next(&key)) {
    // Value i was stored under name i, so the pointer's distance from the array start tells which
    // key this is. The ints themselves are never read.
    int i = static_cast<int>(static_cast<int*>(v) - values);
    // Compares pointers, not text: the iterator must return the caller's own key pointer.
    EXPECT_EQ(key, names[i].c_str());
    order.push_back(i);
  }
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(order.size(), 16u);
  // Together with the size check, this shows that each entry came up exactly once.
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 16u);
  for (std::size_t k = 1; k < order.size(); ++k) {
    // The mask is the bucket count less one, here 15, so the AND gives the bucket index. Indexes
    // may repeat along the walk but must not fall.
    std::uint32_t prev = HASHTABLE::hash(5381, names[order[k - 1]].c_str()) & t->mask;
    std::uint32_t cur = HASHTABLE::hash(5381, names[order[k]].c_str()) & t->mask;
    EXPECT_LE(prev, cur);
    if (prev == cur) {
      EXPECT_GT(order[k - 1], order[k]);  // the front of a bucket was inserted last
    }
  }
}

TEST(HashTable, InitRefusesBadBlocks) {
  Arena arena;
  std::uint32_t b;
  std::size_t size = HASHTABLE::sizeFor(4, &b);
  // Each call spoils one argument: a block one byte short, a count that is no power of two and so
  // can't serve as a mask, a zero count, and a misaligned start.
  EXPECT_EQ(HASHTABLE::init(arena.bytes, size - 1, b), nullptr);
  EXPECT_EQ(HASHTABLE::init(arena.bytes, size, 3), nullptr);
  EXPECT_EQ(HASHTABLE::init(arena.bytes, size, 0), nullptr);
  EXPECT_EQ(HASHTABLE::init(arena.bytes + 4, size, b), nullptr);
}

TEST(HashTable, CreateAndDestroyOnTheHeap) {
  ASSERT_GT(MEM_initDefault(), 0);
  // Taken before the table exists, so the later comparisons show that destroy returns the whole
  // block and that failed creates keep nothing.
  const std::int32_t freeBefore = MEM_totalFree(0);
  HASHTABLE* t = HASHTABLE::create(200, 0);
  ASSERT_NE(t, nullptr);
  std::uint32_t b;
  const std::size_t size = HASHTABLE::sizeFor(200, &b);
  // 200 is rounded up to 256 buckets, giving mask 255 and room for the 256 keys inserted below.
  EXPECT_EQ(t->mask, 255u);
  EXPECT_EQ(t->allocated, 1u);
  EXPECT_GE(static_cast<std::size_t>(MEM_blockSize(t)), size);
  EXPECT_LT(MEM_totalFree(0), freeBefore);

  std::vector<std::string> keys;
  // Filled before the first insert, since both the key text and the stored value point into this
  // vector.
  for (int i = 0; i < 256; ++i) keys.push_back("k" + std::to_string(i));
  for (auto& k : keys) ASSERT_TRUE(t->insert(k.c_str(), &k));
  EXPECT_FALSE(t->insert("one too many", nullptr));
  for (auto& k : keys) ASSERT_EQ(t->find(k.c_str()), &k);

  t->destroy();  // owned: the block goes back to the heap
  EXPECT_EQ(MEM_totalFree(0), freeBefore);

  // More than the heap holds, or more than one block can be.
  EXPECT_EQ(HASHTABLE::create(4000000, 0), nullptr);
  EXPECT_EQ(HASHTABLE::create(0x80000000u, 0), nullptr);
  EXPECT_EQ(MEM_totalFree(0), freeBefore);
  MEM_teardown();
  // The teardown has just been run by hand, so it is also taken off the exit handlers.
  EXIT_removeHandler(MEM_teardown);
}

TEST(Clamp, Limits) {
  // The arguments are value, low, high; a value outside the range becomes the nearer bound.
  EXPECT_EQ(CLAMP(5, 0, 10), 5);
  EXPECT_EQ(CLAMP(-5, 0, 10), 0);
  EXPECT_EQ(CLAMP(15, 0, 10), 10);
  EXPECT_EQ(CLAMP(0.5f, 1.0f, 2.0f), 1.0f);
}

// --- Free list ------------------------------------------------------------------

TEST(FreeList, ChainsItemsInAddressOrder) {
  alignas(8) unsigned char buffer[100];
  FreeList pool;
  FREELIST_init(&pool, buffer, sizeof buffer, 16);
  std::vector<void*> chain;
  // A free item keeps the pointer to the next one in its own first bytes. The memcpy loads it
  // without an alignment or aliasing assumption, and a null ends the chain.
  for (void* p = pool.head; p; std::memcpy(&p, p, sizeof p)) chain.push_back(p);
  // 100 / 16 gives 6 whole items; the last 4 bytes stay unused.
  ASSERT_EQ(chain.size(), 6u);
  for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], buffer + 16 * i);
  EXPECT_EQ(pool.buffer, buffer);
  EXPECT_EQ(pool.itemSize, 16u);

  FREELIST_init(&pool, buffer, 15, 16);  // no whole item
  EXPECT_EQ(pool.head, nullptr);
  FREELIST_init(&pool, buffer, sizeof buffer, 4);  // too small to hold a link
  EXPECT_EQ(pool.head, nullptr);
}

// --- Chunk trees --------------------------------------------------------------------

// A low block with the tree written into it as little-endian words.
class ChunkTree : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = 4096;
  void SetUp() override {
    // Links are 32-bit words that hold real addresses after relocation, so the block must lie
    // where port::toAddr32 can express it.
    block_ = static_cast<unsigned char*>(port::lowAlloc(kSize));
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override { port::lowFree(block_, kSize); }

  void put(std::size_t at, std::uint32_t v) {
    // Writing byte by byte, lowest first, gives the same layout on any host and needs no
    // alignment.
    for (int i = 0; i < 4; ++i) block_[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  std::uint32_t get(std::size_t at) const {
    // The top byte is widened to unsigned first, because shifting a promoted int by 24 could reach
    // the sign bit.
    return block_[at] | block_[at + 1] << 8 | block_[at + 2] << 16 | std::uint32_t{block_[at + 3]} << 24;
  }
  // Writes one 16-byte record. The flags word also carries the child node count from bit 5 up,
  // while count is the number of entries. The last word is the children link in a node and the
  // data link or plain value in an entry.
  void record(std::size_t at, std::uint32_t id, std::uint32_t flags, std::uint32_t count, std::uint32_t field) {
    put(at, id);
    put(at + 4, flags);
    put(at + 8, count);
    put(at + 12, field);
  }

  // Root at 0: child nodes 5, 5, 9 (sorted) at 16, entries 3, 7 (sorted) at 64.
  // Node 9 has one entry at 96 whose data lies at 112. All links are relative.
  void buildTree() {
    // Entries follow straight after the child nodes: three 16-byte nodes from 16 end at 64, where
    // entry 3 begins.
    record(0, 1, 3u << 5 | CHUNK_OFFSET | CHUNK_SORTED_NODES | CHUNK_SORTED_ENTRIES, 2, 16);
    record(16, 5, CHUNK_OFFSET, 0, 0);
    record(32, 5, CHUNK_OFFSET, 0, 0);
    // A relative link counts from its own record, not from the root, hence the subtraction.
    record(48, 9, CHUNK_OFFSET, 1, 96 - 48);
    record(64, 3, 0, 0, 0xAAAA);
    record(80, 7, CHUNK_OFFSET, 0, 112 - 80);
    record(96, 42, CHUNK_OFFSET, 0, 16);
    std::memcpy(block_ + 112, "DATA", 4);
  }

  unsigned char* block_ = nullptr;
};

TEST_F(ChunkTree, FindsNodesAndEntries) {
  buildTree();
  EXPECT_EQ(CHUNK_firstChild(block_), block_ + 16);
  EXPECT_EQ(CHUNK_findNode(block_, 5), block_ + 16);  // the first of equal ids
  EXPECT_EQ(CHUNK_findNode(block_, 9), block_ + 48);
  // Not found is one past the last node, 16 + 3 * 16 = 64, which here is a real entry. A caller
  // must compare with the end and not test for null.
  EXPECT_EQ(CHUNK_findNode(block_, 6), block_ + 64);  // absent: the end of the nodes
  EXPECT_EQ(CHUNK_findChild(block_, 7), block_ + 80);
  EXPECT_EQ(CHUNK_findChild(block_, 3), block_ + 64);
  EXPECT_EQ(CHUNK_findChild(block_, 4), block_ + 96);  // absent: the end of the entries
  EXPECT_EQ(CHUNK_entryData(block_ + 80), block_ + 112);

  // Unsorted children are scanned in order.
  record(16, 9, CHUNK_OFFSET, 0, 0);
  record(48, 5, CHUNK_OFFSET, 1, 96 - 48);
  // Drops both sorted flags along with the reordering; a binary search over ids 9, 5, 5 could
  // miss.
  put(4, 3u << 5 | CHUNK_OFFSET);
  EXPECT_EQ(CHUNK_findNode(block_, 5), block_ + 32);
  EXPECT_EQ(CHUNK_findNode(block_, 9), block_ + 16);
  put(64, 8);  // entries 8, 7 unsorted
  EXPECT_EQ(CHUNK_findChild(block_, 7), block_ + 80);
}

TEST_F(ChunkTree, BinarySearchFindsTheFirstOfEqualIds) {
  // The middle of the nine ids falls inside the run of 2s, so a search that stops at its first hit
  // would return the wrong node.
  const std::uint32_t ids[] = {1, 2, 2, 2, 2, 2, 2, 3, 0xFFFFFFFF};
  const std::size_t n = sizeof ids / sizeof ids[0];
  // CHUNK_OFFSET is not set, so the link is already an absolute address.
  record(0, 0, n << 5 | CHUNK_SORTED_NODES, 0, port::toAddr32(block_ + 16));
  for (std::size_t i = 0; i < n; ++i) record(16 + 16 * i, ids[i], 0, 0, 0);
  EXPECT_EQ(CHUNK_findNode(block_, 2), block_ + 32);
  EXPECT_EQ(CHUNK_findNode(block_, 1), block_ + 16);
  // A signed comparison would take this id for -1 and expect it before 1.
  EXPECT_EQ(CHUNK_findNode(block_, 0xFFFFFFFF), block_ + 16 + 16 * (n - 1));  // compared unsigned
  EXPECT_EQ(CHUNK_findNode(block_, 0), block_ + 16 + 16 * n);
}

TEST_F(ChunkTree, RelocateTurnsOffsetsIntoAddresses) {
  buildTree();
  std::vector<unsigned char> original(block_, block_ + 128);
  // With false the links are left alone, so every byte must match.
  CHUNK_relocate(block_, false);
  EXPECT_EQ(std::vector<unsigned char>(block_, block_ + 128), original);

  CHUNK_relocate(block_, true);
  // Clearing the flag as the link is patched is what makes a second pass harmless: nothing is left
  // marked as relative.
  EXPECT_EQ(get(4) & CHUNK_OFFSET, 0u);
  EXPECT_EQ(get(12), port::toAddr32(block_ + 16));
  EXPECT_EQ(get(48 + 12), port::toAddr32(block_ + 96));
  EXPECT_EQ(get(80 + 12), port::toAddr32(block_ + 112));
  EXPECT_EQ(get(96 + 12), port::toAddr32(block_ + 112));
  EXPECT_EQ(get(64 + 12), 0xAAAAu);  // an entry without the flag keeps its word
  for (std::size_t r : {0, 16, 32, 48, 80, 96}) EXPECT_EQ(get(r + 4) & CHUNK_OFFSET, 0u) << r;
  EXPECT_EQ(CHUNK_findNode(block_, 9), block_ + 48);
  EXPECT_EQ(CHUNK_entryData(block_ + 96), block_ + 112);

  // Relocating again changes nothing.
  std::vector<unsigned char> once(block_, block_ + 128);
  CHUNK_relocate(block_, true);
  EXPECT_EQ(std::vector<unsigned char>(block_, block_ + 128), once);
}

TEST_F(ChunkTree, CheckedRelocationMatchesOnAGoodTree) {
  buildTree();
  CHUNK_relocate(block_, true);
  // The unchecked relocation supplies the reference. The tree is then rebuilt in the same block,
  // so that the absolute addresses agree.
  std::vector<unsigned char> expected(block_, block_ + kSize);
  std::memset(block_, 0, kSize);
  buildTree();
  EXPECT_TRUE(CHUNK_relocateChecked(block_, block_, 128));
  EXPECT_EQ(std::vector<unsigned char>(block_, block_ + kSize), expected);
  EXPECT_TRUE(CHUNK_relocateChecked(block_, block_, 128));  // already relocated
  EXPECT_EQ(std::vector<unsigned char>(block_, block_ + kSize), expected);

  // An empty node's children field is never followed, whatever it holds.
  std::memset(block_, 0, 16);
  EXPECT_TRUE(CHUNK_relocateChecked(block_, block_, 16));
}

TEST_F(ChunkTree, CheckedRelocationRefusesHostileTrees) {
  // The tree is given [64, 64 + 128) of the block; the bytes around it must stay.
  const std::size_t base = 64, size = 128;
  // Cases give positions relative to the tree's own start, which is 64 bytes into the block.
  auto local = [&](std::size_t at, std::uint32_t id, std::uint32_t flags, std::uint32_t count,
                   std::uint32_t field) { record(base + at, id, flags, count, field); };
  auto addr = [&](std::size_t at) { return port::toAddr32(block_ + base + at); };
  struct Case {
    const char* what;
    std::function<void()> build;
  };
  // Some cases fail by arithmetic: children at 120 need 16 bytes but only 8 remain, and eight
  // entries from 16 end at 144, past 128. Adding 0xFFFFFFF0 in 32 bits steps back 16. The cycles
  // stay within range throughout, so bounds checks alone would not refuse them.
  const std::vector<Case> cases = {
      {"children past the end", [&] { local(0, 1, 1u << 5 | CHUNK_OFFSET, 0, 120); }},
      {"children before the start", [&] { local(0, 1, 1u << 5, 0, addr(0) - 16); }},
      {"offset wrapping below", [&] { local(0, 1, 1u << 5 | CHUNK_OFFSET, 0, 0xFFFFFFF0u); }},
      {"too many child nodes", [&] { local(0, 1, 0x7FFFFFFu << 5 | CHUNK_OFFSET, 0, 16); }},
      {"too many entries", [&] { local(0, 1, CHUNK_OFFSET, 0xFFFFFFFFu, 16); }},
      {"entries crossing the end", [&] { local(0, 1, CHUNK_OFFSET, 8, 16); }},
      {"entry data outside", [&] {
         local(0, 1, CHUNK_OFFSET, 1, 16);
         local(16, 2, CHUNK_OFFSET, 0, 200);
       }},
      {"entry data before", [&] {
         local(0, 1, CHUNK_OFFSET, 1, 16);
         local(16, 2, CHUNK_OFFSET, 0, 0xFFFFFF00u);
       }},
      {"a cycle", [&] { local(0, 1, 1u << 5 | CHUNK_OFFSET, 0, 0); }},
      {"a doubling cycle", [&] {
         // Both children lead back to the same pair, so a plain walk would double its visits at
         // each level and never end.
         local(0, 1, 2u << 5, 0, addr(16));
         local(16, 1, 2u << 5, 0, addr(16));
         local(32, 1, 2u << 5, 0, addr(16));
       }},
      {"a grandchild outside", [&] {
         local(0, 1, 1u << 5 | CHUNK_OFFSET, 0, 16);
         // 16 + 112 is 128, exactly the end of the range, so not one byte of the grandchild fits.
         local(16, 2, 1u << 5 | CHUNK_OFFSET, 0, 112);
       }},
  };
  for (const auto& c : cases) {
    // A non-zero fill makes a stray write outside the range visible.
    std::memset(block_, 0x5A, kSize);
    c.build();
    std::vector<unsigned char> before(block_, block_ + kSize);
    EXPECT_FALSE(CHUNK_relocateChecked(block_ + base, block_ + base, size)) << c.what;
    // Only the bytes outside the range are compared; a refused tree may already be partly patched.
    EXPECT_TRUE(std::equal(block_, block_ + base, before.begin())) << c.what;
    EXPECT_TRUE(std::equal(block_ + base + size, block_ + kSize, before.begin() + base + size)) << c.what;
  }
  // The root itself must lie inside.
  EXPECT_FALSE(CHUNK_relocateChecked(block_ + base + size - 8, block_ + base, size));
  EXPECT_FALSE(CHUNK_relocateChecked(block_, block_ + base, size));
}

TEST_F(ChunkTree, CheckedRelocationRechecksPatchedFields) {
  // Top at 0 with one child node C at 16 and one entry E at 32. C's child G sits
  // at 40, so G's flags word is E's data word. G passes as an empty leaf; then
  // E's data offset becomes an address, and G's flags claim millions of children.
  record(0, 9, 1u << 5 | CHUNK_OFFSET, 1, 16);
  record(16, 5, 1u << 5, 0, port::toAddr32(block_ + 40));
  // G reads this 8 as its flags word, and 8 >> 5 is 0 child nodes, so G looks like a leaf until
  // the field is patched.
  record(32, 7, CHUNK_OFFSET, 0, 8);  // data at 40, written to the word at 44
  put(48, 0);                         // G's entry count
  put(52, 0);
  ASSERT_EQ(CHUNK_nodeCount(block_ + 40), 0u);
  // Passing each node once is not enough: patching E rewrites a node that was already accepted, so
  // the result has to be checked again afterwards.
  EXPECT_FALSE(CHUNK_relocateChecked(block_, block_, 64));
  // The word now holds an address, and its bits from 5 up read as the count. It also shows that E
  // was patched even though the call returned false.
  EXPECT_GT(CHUNK_nodeCount(block_ + 40), 1000u);  // what a trusting walk would have followed
}

}  // namespace
