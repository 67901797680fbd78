/*
 * Feeds streams of tagged chunks from memory and from files through a small ring and checks what
 * the readers get. A test builds chunks with addChunk, creates a stream in a caller-supplied
 * Block, queues items, and then takes and releases chunks until STRM_isDone. Sequence numbers and
 * a byte pattern inside the chunks show loss, reordering or damage. The data is mostly larger than
 * the ring, so progress depends on chunks being released. A stream must be closed before its Block
 * goes out of scope, because its records and its ring both live there.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "platform/asyncfile.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/wstr.h"

namespace {

using filetest::Bytes;
using filetest::TempFolder;

// Puts the first letter in the lowest byte, so a tag written in little-endian order reads as its
// text: "AUDI" gives 0x49445541. The array type of five accepts four letters and the terminator,
// and the casts to an unsigned byte prevent sign extension.
constexpr std::uint32_t tagOf(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
         std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
}
constexpr std::uint32_t kAudio = tagOf("AUDI");
constexpr std::uint32_t kVideo = tagOf("VIDE");
constexpr std::uint32_t kJunk = tagOf("JUNK");
// Marks the last chunk of an item, and is also passed to STRM_queueMemory as the tag at which the
// item ends.
constexpr std::uint32_t kEnd = tagOf("END!");

// A chunk of size bytes in all (header included) whose data starts with its
// sequence number and then bytes derived from it.
void addChunk(Bytes& out, std::uint32_t tag, std::uint32_t size, std::uint32_t sequence = 0) {
  // Kept as an offset, since the resize may move the buffer and make an earlier pointer stale.
  const std::size_t at = out.size();
  out.resize(at + size);
  BYTES_writeLE(&out[at], tag, 4);
  BYTES_writeLE(&out[at + 4], size, 4);
  // An end chunk of 8 bytes is header only; writing a sequence number into it would run past the
  // vector.
  if (size >= 12) BYTES_writeLE(&out[at + 8], sequence, 4);
  // The cast keeps the low byte, so sequence 3 at offset 12 gives 3 * 31 + 12 = 105. intact()
  // recomputes the same formula, so the two must change together.
  for (std::uint32_t i = 12; i < size; ++i) out[at + i] = static_cast<std::uint8_t>(sequence * 31 + i);
}

std::uint32_t tagOfChunk(const void* c) { return BYTES_readLE(c, 4); }
std::uint32_t sizeOfChunk(const void* c) { return BYTES_readLE(static_cast<const std::uint8_t*>(c) + 4, 4); }
// Valid for chunks of at least 12 bytes, so callers look at the tag first and leave out the end
// chunk.
std::uint32_t sequenceOfChunk(const void* c) { return BYTES_readLE(static_cast<const std::uint8_t*>(c) + 8, 4); }
bool intact(const void* c) {
  const auto* p = static_cast<const std::uint8_t*>(c);
  // The length comes from the chunk itself, so a wrong size in the header is likely to show up as
  // a pattern mismatch too.
  const std::uint32_t size = sizeOfChunk(c), sequence = sequenceOfChunk(c);
  for (std::uint32_t i = 12; i < size; ++i)
    if (p[i] != static_cast<std::uint8_t>(sequence * 31 + i)) return false;
  return true;
}

// A 64-aligned block for a stream.
struct Block {
  // std::aligned_alloc wants a multiple of the alignment, so 6145 bytes become 6208. The size
  // field keeps the exact number asked for, which lets a test offer a block that is one byte too
  // short.
  explicit Block(std::size_t n) : size(n), memory(std::aligned_alloc(64, (n + 63) / 64 * 64)) {}
  ~Block() { std::free(memory); }
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(memory); }
  std::size_t size;
  void* memory;
};

class StreamTest : public filetest::AsyncFilesTest {
 protected:

  // A stream with one item slot count, two filters and two readers over a ring
  // of exactly ring bytes.
  static StreamReader* make(Block& block, int readers = 2) {
    StreamReader* h = STRM_create(8, 2, readers, block.memory, block.size);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // The reader count must be the one given to make(), as the management size in front of the ring
  // is computed from it.
  static std::size_t blockFor(std::size_t ring, int readers = 2) { return STRM_size(8, 2, readers) + ring; }

};

TEST_F(StreamTest, ManagementSizeAndTheSmallestRing) {
  const std::size_t size = STRM_size(16, 2, 2);
  // With a block aligned to 64, a management size that is a multiple of 64 puts the start of the
  // ring on such a boundary as well.
  EXPECT_EQ(size % 64, 0u);
  // From the native records (the stream header with its lock, 320 bytes an
  // item, the filter and reader tables), rounded up to 64.
  if constexpr (sizeof(void*) == 8) {
    EXPECT_EQ(size, 5888u);
  }
  EXPECT_GT(STRM_size(17, 2, 2), size);
  {
    Block exact(size + STRM_MIN_RING);
    StreamReader* h = STRM_create(16, 2, 2, exact.memory, exact.size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(STRM_ringSize(h), 6144);
    // STRM_create hands back the first reader. Readers are numbered from 1, so number 3 of two
    // does not exist.
    EXPECT_EQ(STRM_readerNumber(h), 1);
    EXPECT_EQ(STRM_readerNumber(STRM_reader(h, 2)), 2);
    EXPECT_EQ(STRM_reader(h, 3), nullptr);
    EXPECT_EQ(STRM_state(h), STRM_IDLE);
    STRM_close(h);
  }
  Block shortBy1(size + STRM_MIN_RING - 1);
  EXPECT_EQ(STRM_create(16, 2, 2, shortBy1.memory, shortBy1.size), nullptr);

  struct Case {
    int items, filters, readers;
  } refused[] = {{1, 2, 2}, {257, 2, 2}, {16, 0, 1}, {16, 17, 1}, {16, 2, 0}, {16, 2, 3}};
  // Larger than the largest refused case needs, so a refusal comes from the counts and not from
  // lack of room.
  Block big(STRM_size(257, 17, 17) + 65536);
  for (const Case& c : refused)
    EXPECT_EQ(STRM_create(c.items, c.filters, c.readers, big.memory, big.size), nullptr)
        << c.items << " " << c.filters << " " << c.readers;
  EXPECT_EQ(STRM_create(16, 2, 2, nullptr, big.size), nullptr);

  StreamReader* h = STRM_create(256, 16, 16, big.memory, big.size);
  ASSERT_NE(h, nullptr);
  // The last filter is accepted below with mask 0 and refused here with mask 1, so there is always
  // a filter that matches.
  EXPECT_FALSE(STRM_setFilter(h, 16, 1, 0, 1));  // the last filter catches everything
  EXPECT_FALSE(STRM_setFilter(h, 17, 0, 0, 1));
  EXPECT_FALSE(STRM_setFilter(h, 1, 0xFF, 1, 17));
  EXPECT_TRUE(STRM_setFilter(h, 1, 0xFF, 1, STRM_DROP));
  EXPECT_TRUE(STRM_setFilter(h, 16, 0, 0, 16));
  STRM_close(h);
}

TEST_F(StreamTest, ChunkEndingAtTheRingEndAndOutOfOrderReleases) {
  Block block(blockFor(6144, 1));
  StreamReader* h = make(block, 1);
  // The ring follows directly after the management records, which lets the test compare chunk
  // addresses with ring positions.
  std::uint8_t* ring = block.bytes() + STRM_size(8, 2, 1);
  ASSERT_EQ(STRM_ringSize(h), 6144);
  // Two chunks fill the ring up to its reserve exactly.
  Bytes data;
  addChunk(data, kAudio, 3040, 1);
  addChunk(data, kAudio, 3040, 2);
  addChunk(data, kAudio, 200, 3);
  addChunk(data, kEnd, 8);
  // A length of 0 has the stream find the end itself by walking from chunk to chunk up to the end
  // tag.
  const std::uint32_t id = STRM_queueMemory(h, data.data(), 0, kEnd);
  ASSERT_NE(id, 0u);

  void* a = STRM_nextChunk(h);
  void* b = STRM_nextChunk(h);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, ring);
  // 3040 + 3040 = 6080, which leaves the last 64 of the 6144 bytes as the reserve.
  EXPECT_EQ(static_cast<std::uint8_t*>(b) + 3040, ring + 6144 - STRM_RING_RESERVE);
  EXPECT_EQ(sizeOfChunk(b), 3040u);  // whole, and without the reader byte
  EXPECT_TRUE(intact(a) && intact(b));
  // The third chunk is queued but has no room while both others are held, so the stream waits and
  // does not report that it is done.
  EXPECT_EQ(STRM_nextChunk(h), nullptr);
  EXPECT_EQ(STRM_state(h), STRM_WAITING);
  EXPECT_EQ(STRM_available(h), 6080);

  // The second released first: the ring cannot move past the first.
  STRM_releaseChunk(h, b);
  // The available count falls at once by the released 3040 bytes, although their space cannot be
  // reused yet.
  EXPECT_EQ(STRM_available(h), 3040);
  EXPECT_EQ(STRM_state(h), STRM_WAITING);
  EXPECT_EQ(STRM_nextChunk(h), nullptr);
  STRM_releaseChunk(h, b);  // twice: nothing changes
  EXPECT_EQ(STRM_available(h), 3040);

  // Releasing the first chunk frees both, as the second was given back earlier, and loading can go
  // on at the start of the ring.
  STRM_releaseChunk(h, a);
  // The wrap marker stands at the reserve; the next chunk is at the ring's start.
  EXPECT_EQ(BYTES_readLE(ring + 6080, 4), STRM_TAG_WRAP);
  // The marker has the form of a chunk header, a tag and a size, and its size is the 8 bytes it
  // takes up.
  EXPECT_EQ(BYTES_readLE(ring + 6084, 4), 8u);
  void* c = STRM_nextChunk(h);
  ASSERT_EQ(c, ring);
  EXPECT_EQ(sequenceOfChunk(c), 3u);
  EXPECT_TRUE(intact(c));
  EXPECT_EQ(STRM_currentItem(h), id);
  void* e = STRM_nextChunk(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tagOfChunk(e), kEnd);
  EXPECT_EQ(sizeOfChunk(e), 56u);  // 8 bytes at 200, stretched to the next 64-byte boundary
  EXPECT_EQ((static_cast<std::uint8_t*>(e) - ring + sizeOfChunk(e)) % 64, 0);
  STRM_releaseChunk(h, c);
  STRM_releaseChunk(h, e);
  EXPECT_TRUE(STRM_isDone(h));
  EXPECT_EQ(STRM_buffered(h), 0);
  EXPECT_EQ(STRM_itemState(h, id), STRM_ITEM_FREE);  // read and reclaimed
  STRM_close(h);
}

TEST_F(StreamTest, TwoReadersThroughTheWrapOfTheRing) {
  // A file item (from an offset) then a memory item: chunks of two kinds,
  // about a dozen times the ring in all.
  Bytes file(100, 0xAB);  // bytes before the stream
  // Sequence numbers run on from the file item into the memory item, so each list also checks that
  // the items are delivered in the order they were queued.
  std::vector<std::uint32_t> expected[2];
  std::uint32_t sequence = 0;
  for (int i = 0; i < 160; ++i) {
    const bool video = i % 3 == 1;
    addChunk(file, video ? kVideo : kAudio, 40 + (i * 197) % 900, ++sequence);
    expected[video ? 1 : 0].push_back(sequence);
  }
  // Taken before the trailing bytes are added, and without the 100 in front. Reading with a wrong
  // offset or length would hit the 0xAB or 0xCD filler and break the chunk chain.
  const auto fileBytes = static_cast<std::int32_t>(file.size() - 100);
  file.resize(file.size() + 50, 0xCD);  // bytes after it
  const std::string path = tmp_ / "stream.bin";
  ASSERT_TRUE(filetest::writeFile(path, file));
  Bytes memory;
  for (int i = 0; i < 40; ++i) {
    const bool video = i % 2 == 0;
    addChunk(memory, video ? kVideo : kAudio, 24 + (i * 53) % 700, ++sequence);
    expected[video ? 1 : 0].push_back(sequence);
  }
  addChunk(memory, kEnd, 8);

  Block block(blockFor(8192));
  StreamReader* h = make(block);
  // Video goes to reader 2. Audio does not match this filter and falls through to the last one,
  // which leads to reader 1.
  ASSERT_TRUE(STRM_setFilter(h, 1, 0xFFFFFFFF, kVideo, 2));
  STRM_setLowWater(h, 2048);
  const std::uint32_t fileId = STRM_queueFile(h, path.c_str(), 100, fileBytes);
  const std::uint32_t memoryId = STRM_queueMemory(h, memory.data(), static_cast<std::int32_t>(memory.size()), kEnd);
  ASSERT_NE(fileId, 0u);
  ASSERT_NE(memoryId, 0u);
  EXPECT_NE(fileId, memoryId);

  // Atomic because both consumer threads may set it.
  std::atomic<bool> failed{false};
  auto consume = [&](StreamReader* reader, std::vector<std::uint32_t>* seen) {
    // A stalled stream then fails the comparisons below and does not hang the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!STRM_isDone(reader) && std::chrono::steady_clock::now() < deadline) {
      void* c = STRM_nextChunk(reader);
      if (!c) {
        // Null does not mean the end here: the file data may still be on its way, or the other
        // reader may be holding ring space.
        std::this_thread::yield();
        continue;
      }
      // The end chunk has no sequence number, so it is released like the others but not recorded.
      if (tagOfChunk(c) != kEnd) {
        if (!intact(c)) failed = true;
        seen->push_back(sequenceOfChunk(c));
      }
      STRM_releaseChunk(reader, c);
    }
  };
  // Each thread fills its own vector, and they are compared only after the join, so no lock is
  // needed.
  std::vector<std::uint32_t> seen[2];
  std::thread second([&] { consume(STRM_reader(h, 2), &seen[1]); });
  consume(h, &seen[0]);
  second.join();

  EXPECT_FALSE(failed);
  EXPECT_EQ(seen[0], expected[0]);
  EXPECT_EQ(seen[1], expected[1]);
  EXPECT_TRUE(STRM_isDone(h));
  EXPECT_TRUE(STRM_isDone(STRM_reader(h, 2)));
  EXPECT_EQ(STRM_buffered(h), 0);
  EXPECT_EQ(STRM_itemState(h, fileId), STRM_ITEM_FREE);
  STRM_close(h);
}

TEST_F(StreamTest, ADroppedChunkKindStillAdvancesTheStream) {
  Bytes data;
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 1; i <= 80; ++i) {
    // Ten audio chunks stand among 70 chunks of 700 bytes, 49000 bytes or about eight times the
    // ring. Dropped chunks must therefore give their space back without any reader releasing them.
    if (i % 8 == 0) {
      addChunk(data, kAudio, 100, i);
      expected.push_back(i);
    } else {
      addChunk(data, i == 3 ? STRM_TAG_WRAP : kJunk, 700, i);  // a wrap tag in the data is not a marker
    }
  }
  addChunk(data, kEnd, 8);
  Block block(blockFor(6144, 1));
  StreamReader* h = make(block, 1);
  ASSERT_TRUE(STRM_setFilter(h, 1, 0xFFFFFFFF, kJunk, STRM_DROP));
  ASSERT_NE(STRM_queueMemory(h, data.data(), 0, kEnd), 0u);
  std::vector<std::uint32_t> seen;
  // The guard bounds the loop if the stream never reports that it is done.
  for (int guard = 0; guard < 1000 && !STRM_isDone(h); ++guard) {
    void* c = STRM_nextChunk(h);
    // A memory item needs no waiting for a disk, so null at this point can be treated as a stall.
    ASSERT_NE(c, nullptr) << "the stream stalled after " << seen.size() << " chunks";
    if (tagOfChunk(c) == kAudio) seen.push_back(sequenceOfChunk(c));
    STRM_releaseChunk(h, c);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(STRM_isDone(h));
  STRM_close(h);
}

TEST_F(StreamTest, CancellingItems) {
  Bytes first, second, third;
  // 30 chunks of 500 bytes are 15000 bytes for a 6144-byte ring, so this item stays active and the
  // two behind it stay queued.
  for (std::uint32_t i = 0; i < 30; ++i) addChunk(first, kAudio, 500, 100 + i);  // more than the ring
  addChunk(first, kEnd, 8);
  addChunk(second, kAudio, 100, 200);
  addChunk(second, kEnd, 8);
  addChunk(third, kAudio, 100, 300);
  addChunk(third, kEnd, 8);
  Block block(blockFor(6144, 1));
  StreamReader* h = make(block, 1);
  const std::uint32_t a = STRM_queueMemory(h, first.data(), 0, kEnd);
  const std::uint32_t b = STRM_queueMemory(h, second.data(), 0, kEnd);
  const std::uint32_t c = STRM_queueMemory(h, third.data(), 0, kEnd);
  for (std::uint32_t id : {a, b, c}) EXPECT_NE(id & ~0xFFu, 0u);
  EXPECT_EQ(STRM_itemState(h, a), STRM_ITEM_ACTIVE);
  EXPECT_EQ(STRM_itemState(h, b), STRM_ITEM_QUEUED);
  EXPECT_EQ(STRM_state(h), STRM_WAITING);
  EXPECT_EQ(STRM_currentItem(h), a);

  // An item that has not started has nothing in the ring, so it is free at once and a second
  // cancel finds nothing to do.
  EXPECT_TRUE(STRM_cancelItem(h, b));
  EXPECT_EQ(STRM_itemState(h, b), STRM_ITEM_FREE);
  EXPECT_FALSE(STRM_cancelItem(h, b));

  // A chunk already taken stays the reader's; the rest of the item goes.
  void* held = STRM_nextChunk(h);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(STRM_cancelItem(h, a));
  // The item cannot become free while the reader holds one of its chunks, but the next item
  // already takes its place as the active one.
  EXPECT_EQ(STRM_itemState(h, a), STRM_ITEM_CANCELLED);
  EXPECT_EQ(STRM_itemState(h, c), STRM_ITEM_ACTIVE);
  // Just the held chunk of 500 bytes still counts; the chunks loaded behind it are gone.
  EXPECT_EQ(STRM_available(h), 500);
  EXPECT_EQ(STRM_nextChunk(h), nullptr);
  EXPECT_EQ(STRM_state(h), STRM_WAITING);  // the held chunk keeps its ring space
  // Giving the chunk back lets the ring move on, and the data of the waiting item can be loaded.
  STRM_releaseChunk(h, held);
  EXPECT_EQ(STRM_currentItem(h), c);
  void* next = STRM_nextChunk(h);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(sequenceOfChunk(next), 300u);
  STRM_releaseChunk(h, next);
  next = STRM_nextChunk(h);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(tagOfChunk(next), kEnd);
  STRM_releaseChunk(h, next);
  EXPECT_TRUE(STRM_isDone(h));
  EXPECT_EQ(STRM_buffered(h), 0);

  // Cancelling everything leaves nothing buffered and the stream idle.
  const std::uint32_t d = STRM_queueMemory(h, first.data(), 0, kEnd);
  ASSERT_NE(d, 0u);
  EXPECT_GT(STRM_available(h), 0);
  // No chunk is held this time, so the item is free immediately and does not pass through a
  // lasting cancelled state.
  STRM_cancelAll(h);
  EXPECT_EQ(STRM_available(h), 0);
  EXPECT_EQ(STRM_nextChunk(h), nullptr);
  EXPECT_TRUE(STRM_isDone(h));
  EXPECT_EQ(STRM_itemState(h, d), STRM_ITEM_FREE);
  STRM_close(h);
}

TEST_F(StreamTest, ChunksThatCanNeverFitEndTheirItemInsteadOfStalling) {
  Bytes data;
  addChunk(data, kAudio, 1000, 1);
  addChunk(data, kAudio, 5500, 2);  // cannot be gathered in a 6144-byte ring after the first
  addChunk(data, kAudio, 100, 3);
  addChunk(data, kEnd, 8);
  Bytes zero;
  addChunk(zero, kAudio, 100, 4);
  // Appended as raw bytes, because addChunk with size 0 would write its header past the end of the
  // vector.
  zero.resize(zero.size() + 8, 0);  // a chunk of size 0
  addChunk(zero, kAudio, 100, 5);
  Bytes last;
  addChunk(last, kAudio, 64, 6);
  addChunk(last, kEnd, 8);
  Block block(blockFor(6144, 1));
  StreamReader* h = make(block, 1);
  const std::uint32_t a = STRM_queueMemory(h, data.data(), static_cast<std::int32_t>(data.size()), kEnd);
  ASSERT_NE(STRM_queueMemory(h, zero.data(), static_cast<std::int32_t>(zero.size()), kEnd), 0u);
  ASSERT_NE(STRM_queueMemory(h, last.data(), 0, kEnd), 0u);
  // The chunk of size 0 never leads on to the next header, so without a given length the item is
  // refused when it is queued.
  EXPECT_EQ(STRM_queueMemory(h, zero.data(), 0, kEnd), 0u);  // cannot be walked to its end

  std::vector<std::uint32_t> seen;
  for (int guard = 0; guard < 100 && !STRM_isDone(h); ++guard) {
    void* c = STRM_nextChunk(h);
    ASSERT_NE(c, nullptr) << "stalled after " << seen.size() << " chunks";
    if (tagOfChunk(c) == kAudio) seen.push_back(sequenceOfChunk(c));
    STRM_releaseChunk(h, c);
  }
  // Chunk 2 ends the first item, which loses chunk 3 as well. The chunk of size 0 ends the second
  // item after 4 and loses 5, and the third item arrives whole.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 4, 6}));
  EXPECT_TRUE(STRM_isDone(h));
  EXPECT_EQ(STRM_itemState(h, a), STRM_ITEM_FREE);
  STRM_close(h);
}

TEST_F(StreamTest, MissingFilesEndTheirItemAndCloseWaitsForTheRead) {
  Bytes data;
  // 200 chunks of 256 bytes are 51200 bytes, more than three times the ring, so the file cannot be
  // read to its end before the stream is closed.
  for (std::uint32_t i = 0; i < 200; ++i) addChunk(data, kAudio, 256, i);
  const std::string path = tmp_ / "long.bin";
  ASSERT_TRUE(filetest::writeFile(path, data));
  Block block(blockFor(16384));
  StreamReader* h = make(block);
  STRM_setPriorities(h, 120, 40);
  const std::uint32_t missing = STRM_queueFile(h, (tmp_ / "absent.bin").c_str(), 0, 1000);
  const std::uint32_t present = STRM_queueFile(h, path.c_str(), 0, static_cast<std::int32_t>(data.size()));
  // A missing file still gets an id; the failure shows later, when the item ends and the next one
  // becomes current.
  ASSERT_NE(missing, 0u);
  ASSERT_NE(present, 0u);
  STRM_setUrgent(h, true);
  // The first chunk of the file shows that the missing file was passed over.
  void* c = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(c = STRM_nextChunk(h)) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sequenceOfChunk(c), 0u);
  EXPECT_EQ(STRM_currentItem(h), present);
  EXPECT_NE(STRM_itemState(h, missing), STRM_ITEM_ACTIVE);
  // Closed while reading ahead: the read in flight finishes before the block goes.
  STRM_close(h);
  // The handle can still be queried because the Block holding the records lives until the end of
  // the test. The chunk taken above was not released, and closing does not require it.
  EXPECT_EQ(STRM_state(h), STRM_IDLE);
  EXPECT_EQ(STRM_nextChunk(h), nullptr);
}

}  // namespace
