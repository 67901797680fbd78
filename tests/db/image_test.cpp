// The storage layer: page cache, handles, the item pool, database texts and
// the pre-cache arena.
#include <cstring>

#include "db/precache.h"
#include "db_fixture.h"

namespace {

using namespace dbtest;

// A file of n pages of 64 bytes; byte i holds i / 64 (its page number).
Bytes pagedFile(int pages) {
  Bytes b(static_cast<std::size_t>(pages) * 64);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i / 64);
  return b;
}

class PageCacheTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    file_ = pagedFile(8);
    stream_ = db::MemoryStream::create(file_.data(), static_cast<std::int32_t>(file_.size()));
    buffer_ = MEM_alloc("cache", 128, 0);
  }
  void TearDown() override {
    stream_->destroy();
    MEM_free(buffer_);
    DbTest::TearDown();
  }
  // The page the bytes at h came from.
  static int pageAt(db::PageCache& cache, std::uint32_t h) { return *cache.resolveImage(h); }

  Bytes file_;
  db::DiskStream* stream_ = nullptr;
  void* buffer_ = nullptr;
};

TEST_F(PageCacheTest, FirstMissReadsTheBufferAndTheLeastRecentlyUsedSlotIsEvicted) {
  db::PageCache cache(stream_, db::defaultAllocator(), buffer_, 128, 64);
  EXPECT_EQ(cache.slotCount(), 2);
  EXPECT_EQ(cache.pageCount(), 8);
  EXPECT_EQ(cache.pageShift(), 6);

  // A handle beyond the first read: pages 0 and 1 are mapped with stamp 0,
  // so slot 0 is the victim (every age equal, the first slot wins).
  EXPECT_EQ(pageAt(cache, 5 * 64 + 3), 5);
  EXPECT_EQ(cache.missCount(), 2u);
  EXPECT_EQ(cache.slotOffset(0), 5u * 64);
  EXPECT_EQ(cache.slotOffset(1), 64u);
  EXPECT_FALSE(cache.pagePresent(0));
  EXPECT_TRUE(cache.pagePresent(1));
  EXPECT_FALSE(cache.wholeImage());

  // Page 1 is used after page 5: page 5's slot is the least recently used.
  EXPECT_EQ(pageAt(cache, 64), 1);
  EXPECT_EQ(pageAt(cache, 7 * 64), 7);
  EXPECT_EQ(cache.missCount(), 3u);
  EXPECT_EQ(cache.slotOffset(0), 7u * 64);
  EXPECT_TRUE(cache.pagePresent(1));
  EXPECT_FALSE(cache.pagePresent(5));

  // Two pages used in turn never miss; a third evicts the one used longer ago.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(pageAt(cache, 7 * 64 + 1), 7);
    EXPECT_EQ(pageAt(cache, 64 + 1), 1);
  }
  EXPECT_EQ(cache.missCount(), 3u);
  EXPECT_EQ(pageAt(cache, 2 * 64), 2);
  EXPECT_FALSE(cache.pagePresent(7));
  EXPECT_TRUE(cache.pagePresent(1));
  EXPECT_EQ(cache.pageStamp(2), cache.useClock());
}

TEST_F(PageCacheTest, AFileNoLargerThanTheBufferBecomesWholeImage) {
  Bytes small = pagedFile(2);
  db::DiskStream* stream = db::MemoryStream::create(small.data(), 100);  // a last, partial page
  db::PageCache cache(stream, db::defaultAllocator(), buffer_, 128, 64);
  EXPECT_EQ(cache.pageCount(), 2);
  EXPECT_EQ(pageAt(cache, 70), 1);
  EXPECT_TRUE(cache.wholeImage());
  const std::uint32_t clock = cache.useClock();
  EXPECT_EQ(pageAt(cache, 3), 0);
  EXPECT_EQ(cache.missCount(), 1u);
  EXPECT_EQ(cache.useClock(), clock);  // whole-image resolution is a plain addition
  // An offset past the file resolves to nothing, as in paged mode: the buffer
  // behind the image holds nothing of it.
  EXPECT_NE(cache.resolveImage(99), nullptr);
  EXPECT_EQ(cache.resolveImage(100), nullptr);
  EXPECT_EQ(cache.resolveImage(5000), nullptr);
  // Bytes past the file read as zero and are reported.
  std::uint8_t b[8];
  EXPECT_FALSE(cache.copyImage(96, b, 8));
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[4], 0);
  stream->destroy();
}

TEST_F(PageCacheTest, CopiesCrossPagesAndAPageSizeMustBeAPowerOfTwo) {
  db::PageCache cache(stream_, db::defaultAllocator(), buffer_, 128, 64);
  std::uint8_t b[200];
  ASSERT_TRUE(cache.copyImage(60, b, 200));  // pages 0 to 4 through two slots
  for (int i = 0; i < 200; ++i) ASSERT_EQ(b[i], (60 + i) / 64) << i;
  EXPECT_FALSE(cache.copyImage(8 * 64 - 2, b, 4));
  EXPECT_EQ(b[1], 7);
  EXPECT_EQ(b[2], 0);

  EXPECT_FALSE(cache.setBuffer(buffer_, 128, 48));
  EXPECT_EQ(cache.slotCount(), 0);
  EXPECT_EQ(cache.resolveImage(0), nullptr);
  EXPECT_FALSE(cache.copyImage(0, b, 4));
  EXPECT_NE(alerts().find("not a power of two"), std::string::npos);
  EXPECT_TRUE(cache.setBuffer(buffer_, 128, 32));
  EXPECT_EQ(cache.slotCount(), 4);
  EXPECT_EQ(cache.pageCount(), 16);
  EXPECT_EQ(pageAt(cache, 100), 1);
}

TEST_F(DbTest, ImageTextsAcrossAndInsideAPage) {
  Bytes raw(160, 0);
  auto put = [&](std::size_t at, const char* text) {
    const auto n = static_cast<std::uint32_t>(std::strlen(text));
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::memcpy(raw.data() + at + 4, text, n);
  };
  put(58, "a text crossing");   // bytes 62..76 cross the page boundary at 64
  put(100, "inside");           // bytes 104..110 lie in page 96..111
  put(124, "ends at 128");      // ends exactly at a page's end
  openImage(raw, 64, 16, false);
  EXPECT_TRUE(db::String::fromImage(58) == "a text crossing");
  EXPECT_TRUE(db::String::fromImage(100) == "inside");
  EXPECT_TRUE(db::String::fromImage(124) == "ends at 128");
  EXPECT_TRUE(db::String::fromImage(0).empty());
  EXPECT_TRUE(db::String::fromImage(db::NO_RECORD).empty());
}

TEST_F(DbTest, HandlesReachTheScratchBufferAndLoadedTables) {
  db::Database* d = openImage(image(squadTables()));
  std::memcpy(d->scratch().data() + 16, "scratch", 7);
  for (db::Handle h : {db::Handle{0x08000010}, db::Handle{0x80000010}, db::Handle{0x88000010}}) {
    const std::uint8_t* p = db::resolve(h);
    ASSERT_NE(p, nullptr) << std::hex << h;
    EXPECT_EQ(std::memcmp(p, "scratch", 7), 0) << std::hex << h;
  }
  EXPECT_EQ(db::resolve(db::SCRATCH_BASE + 100000), nullptr);
  EXPECT_EQ(db::readWord(db::SCRATCH_BASE + 100000), 0u);

  db::Table* teams = db::Table::create("teams", d, 2, 16);
  ASSERT_NE(teams, nullptr);
  EXPECT_EQ(teams->number(), 0);
  // The string buffer starts with the table's name; bit 31 selects it.
  const db::Handle names = db::tableBaseHandle(0) | db::HANDLE_STRING_BIT;
  EXPECT_TRUE(db::String::fromImage(names) == "teams");
  EXPECT_EQ(db::readWord(db::tableBaseHandle(0) + 4), teams->definition());
  // A table number past the list and an offset past a buffer reach nothing.
  EXPECT_EQ(db::resolve(db::tableBaseHandle(3)), nullptr);
  EXPECT_EQ(db::readWord(db::tableBaseHandle(0) + 1000), 0u);
  EXPECT_EQ(db::resolve(db::NO_RECORD), nullptr);
}

TEST_F(DbTest, LoadedTableHandlesAreReadInTheCurrentDatabase) {
  db::Database* main = openImage(image(squadTables()));
  db::Table* teams = db::Table::create("teams", main, 1, 0);
  db::Database* other = openImage(image(squadTables()));
  db::Table* players = db::Table::create("players", other, 1, 0);
  ASSERT_TRUE(teams && players);
  const db::Handle name = db::tableBaseHandle(0) | db::HANDLE_STRING_BIT;
  db::makeCurrent(other);
  EXPECT_TRUE(db::String::fromImage(name) == "players");
  db::makeCurrent(main);
  EXPECT_TRUE(db::String::fromImage(name) == "teams");
  db::makeCurrent(other);
  teams->reset();
  EXPECT_EQ(db::currentDatabase(), main);  // every operation of a table selects its database
}

TEST_F(DbTest, ItemPoolServesItsClassesAndTheHeapTheRest) {
  db::ItemPool* pool = db::ItemPool::instance();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->blockCount(0) * 16 + pool->blockCount(10) * 176 + pool->blockCount(11) * 192 +
                pool->blockCount(31) * 512,
            2848);
  // No 32-byte blocks: a 17-byte request goes to the heap.
  void* small = db::allocItem(17);
  EXPECT_FALSE(pool->inArena(small));
  void* a = db::allocItem(176);
  void* b = db::allocItem(170);
  void* c = db::allocItem(176);
  EXPECT_TRUE(pool->inArena(a));
  EXPECT_TRUE(pool->inArena(b));
  EXPECT_FALSE(pool->inArena(c));
  EXPECT_EQ(pool->freeCount(10), 0);
  db::freeItem(b);
  EXPECT_EQ(pool->freeCount(10), 1);
  EXPECT_EQ(db::allocItem(161), b);
  for (void* p : {small, a, b, c}) db::freeItem(p);
  EXPECT_EQ(pool->freeCount(10), 2);
  // Blocks return to their own class, found from their place in the arena.
  void* blocks[5];
  for (void*& p : blocks) p = db::allocItem(500);
  EXPECT_EQ(pool->freeCount(31), 0);
  EXPECT_FALSE(pool->inArena(blocks[4]));
  for (void* p : blocks) db::freeItem(p);
  EXPECT_EQ(pool->freeCount(31), 4);
  EXPECT_EQ(pool->freeCount(11), 2);
  void* big = db::allocItem(513);
  EXPECT_FALSE(pool->inArena(big));
  db::freeItem(big);
  db::freeItem(nullptr);
}

TEST_F(DbTest, DatabaseTextsGrowCompareSignedAndCopyImageTexts) {
  db::String s("fifteen bytes!!");
  EXPECT_EQ(s.capacity(), 15);
  ASSERT_TRUE(s.append("+", 1));
  EXPECT_EQ(s.capacity(), 30);  // twice the old capacity
  ASSERT_TRUE(s.append(Bytes(40, 'x').data(), 40));
  EXPECT_EQ(s.capacity(), 60);
  ASSERT_TRUE(s.append(Bytes(100, 'y').data(), 100));
  EXPECT_EQ(s.capacity(), 156);  // the needed length when it is larger
  ASSERT_TRUE(s.reserve(400));
  EXPECT_EQ(s.capacity(), 400);
  EXPECT_EQ(s.c_str()[s.length()], 0);
  // Inserting a text's own bytes into itself.
  db::String t("abcdef");
  ASSERT_TRUE(t.insert(2, t.data() + 3, 3));
  EXPECT_TRUE(t == "abdefcdef");
  ASSERT_TRUE(t.insert(0, t.data(), t.length()));
  EXPECT_TRUE(t == "abdefcdefabdefcdef");

  EXPECT_LT(db::String("\x80").compare(db::String("a")), 0);  // bytes are signed
  EXPECT_LT(db::String("ab").compare(db::String("abc")), 0);
  EXPECT_GT(db::String("b").compare(db::String("abc")), 0);
  EXPECT_EQ(db::String("abc").compare(db::String("abc")), 0);
  db::String moved(std::move(s));
  EXPECT_EQ(moved.length(), 156);
  moved = t;
  EXPECT_TRUE(moved == t);
}

TEST_F(DbTest, PreCachedTextsFillTheArenaThenTheHeap) {
  using System::KovaBackEndPreCacheString;
  KovaBackEndPreCacheString::resetArena();
  {
    KovaBackEndPreCacheString a, b, empty;
    const std::string big(KovaBackEndPreCacheString::ARENA_SIZE - 20, 'x');
    ASSERT_TRUE(a.assign(big.c_str(), static_cast<int>(big.size())));
    EXPECT_TRUE(a.inArena());
    ASSERT_TRUE(b.assign("more than twenty bytes of text", 30));
    EXPECT_FALSE(b.inArena());
    EXPECT_STREQ(b.c_str(), "more than twenty bytes of text");
    ASSERT_TRUE(empty.assign("", 0));
    EXPECT_EQ(empty.length(), 0);
    EXPECT_FALSE(empty.inArena());
    const int used = KovaBackEndPreCacheString::arenaUsed();
    a.clear();
    EXPECT_EQ(KovaBackEndPreCacheString::arenaUsed(), used);  // arena storage is not freed one by one
  }
  KovaBackEndPreCacheString::resetArena();
  EXPECT_EQ(KovaBackEndPreCacheString::arenaUsed(), 0);
}

}  // namespace
