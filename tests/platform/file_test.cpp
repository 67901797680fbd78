/*
 * Runs the blocking file calls end to end, from opening, reading and saving to archives, packed
 * files and folder searches, on files built in a temporary folder. The fixture starts the memory
 * manager and then the file system, and takes them down in reverse with a heap check in between.
 * Tests that look at memory switch on a hook that copies allocations into a locked list, then
 * query that list by tag. Others count the ops queued between two markers, or hold a read back
 * until a periodic task cancels it. Failures that end the program are checked in child processes.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "platform/exit.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/timer.h"

namespace {

using filetest::Bytes;
using filetest::TempFolder;

struct Allocation {
  std::string tag;
  std::int32_t length;
  std::uint32_t flags;
};
// Held by the hook, the reset and the query, so a test can read the list while another thread
// allocates.
std::mutex g_allocLock;
std::vector<Allocation> g_allocs;

// Copies what it needs out of the record. A null tag becomes an empty string, because building a
// std::string from a null pointer is undefined.
void noteAlloc(const MemHookRecord* r) {
  std::lock_guard<std::mutex> hold(g_allocLock);
  g_allocs.push_back({r->tag ? r->tag : "", r->length, r->flags});
}

class FileTest : public ::testing::Test {
 protected:
  // The order matters: memory comes up before the file system. A failed ASSERT ends the setup
  // there, and the test body is then skipped.
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    FILESYS_init(0, 0);
    ASSERT_TRUE(FILESYS_initialised());
    ASSERT_FALSE(tmp_.path().empty());
  }
  // Hooks go first, so the shutdown is not recorded. The heap is checked after the file system has
  // stopped but before the memory manager goes, the one moment when the heap still exists and its
  // main user is finished. Both functions then leave the exit handlers, so that a later exit does
  // not run them a second time.
  void TearDown() override {
    MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
    FILESYS_shutdown();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }

  // Blocks allocated with the given tag since the hook went in, leaving out
  // the copies of the path that queued ops keep (tagged with the path too).
  static std::vector<Allocation> allocationsTagged(const std::string& tag) {
    std::lock_guard<std::mutex> hold(g_allocLock);
    std::vector<Allocation> out;
    // A path of n characters takes n + 1 bytes with its terminator, and blocks of that length are
    // dropped. A file whose loaded block had exactly that length would vanish from the result too,
    // so test files need sizes well away from it.
    for (const auto& a : g_allocs)
      if (a.tag == tag && a.length != static_cast<std::int32_t>(tag.size() + 1)) out.push_back(a);
    return out;
  }
  // Empties the list before the hook goes in, so a test sees just the blocks allocated after this
  // call and can index them in order.
  static void watchAllocations() {
    std::lock_guard<std::mutex> hold(g_allocLock);
    g_allocs.clear();
    MEM_setHooks(nullptr, noteAlloc, nullptr, nullptr);
  }

  // Built with the fixture object and destroyed after TearDown, so it outlasts the file system
  // that works in it.
  TempFolder tmp_;
};

TEST_F(FileTest, BasicCallsRoundTrip) {
  std::string path = tmp_ / "basic.bin";
  std::int32_t h = 0;
  EXPECT_FALSE(FILE_open(path.c_str(), FILEIO_READONLY, 100, &h));
  EXPECT_EQ(h, 0);
  ASSERT_TRUE(FILE_open(path.c_str(), FILEIO_CREATE | FILEIO_TRUNCATE, 100, &h));
  Bytes data = filetest::pattern(30000);
  EXPECT_EQ(FILE_write(h, 0, data.data(), 30000), 30000);
  EXPECT_EQ(FILE_getsize(h), 30000);
  Bytes back(30000);
  EXPECT_EQ(FILE_read(h, 0, back.data(), 40000 - 10000), 30000);
  EXPECT_EQ(back, data);
  // From 29000 to the end at 30000 there are 1000 bytes, so the read comes back short instead of
  // failing. No other read may go between this one and the cut below, which depends on the pointer
  // left here.
  EXPECT_EQ(FILE_read(h, 29000, back.data(), 5000), 1000);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 29000, 1000));
  // Cut at the file pointer (the end of that read, 30000) and go to 100.
  EXPECT_TRUE(FILE_seekcut(h, 100));
  EXPECT_EQ(FILE_close(h), 1);
  // The first close gave the handle up, so closing it again reports 0.
  EXPECT_EQ(FILE_close(h), 0);

  EXPECT_EQ(FILE_exists(path.c_str()), 1);
  EXPECT_TRUE(FILE_delete(path.c_str()));
  EXPECT_EQ(FILE_exists(path.c_str(), 50), 0);
  EXPECT_FALSE(FILE_delete(path.c_str()));
}

// Ops of one device are numbered in order: markers around a call count its ops.
std::int32_t opsUsedBy(const std::function<void()>& call) {
  FileOpId before = FILE_queuemarker(0, 100, nullptr);
  FILESYS_waitop(before);
  FILESYS_completeop(before);
  call();
  FileOpId after = FILE_queuemarker(0, 100, nullptr);
  FILESYS_waitop(after);
  FILESYS_completeop(after);
  // The op number sits above the low five bits of an id. If the markers are numbered 7 and 10, the
  // result is 10 - 7 - 1 = 2, for ops 8 and 9. The count holds as long as nothing else queues to
  // this device during the call.
  return ((after >> 5) - (before >> 5)) - 1;
}

TEST_F(FileTest, ReadsMoveAtMostEightKilobytesPerOp) {
  Bytes data = filetest::pattern(20000);
  std::string path = tmp_.make("chunks.bin", data);
  std::int32_t h = 0;
  ASSERT_TRUE(FILE_open(path.c_str(), FILEIO_READONLY, 100, &h));
  Bytes out(20000);
  struct Case {
    std::int32_t position;
    std::int32_t length;
    std::int32_t ops;
    std::int32_t bytes;
  };
  // A read of 8193 bytes splits into 8192 + 1, and 20000 into 8192 + 8192 + 3616. A length of 0
  // queues no op at all. From 3616 there are 16384 bytes left, exactly two chunks, so neither
  // chunk comes back short to show that the end was reached.
  const Case cases[] = {
      {0, 8192, 1, 8192},  {0, 8193, 2, 8193},      {0, 1, 1, 1},
      {0, 0, 0, 0},        {100, 16384, 2, 16384},  {0, 20000, 3, 20000},
      // Two full chunks reach the end: a third asks for the rest and gets 0.
      {3616, 20000, 3, 16384},
      {3616, 16385, 3, 16384},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so bytes left by the one before cannot make a failed read look right.
    std::fill(out.begin(), out.end(), 0);
    std::int32_t got = -1;
    EXPECT_EQ(opsUsedBy([&] { got = FILE_read(h, c.position, out.data(), c.length); }), c.ops)
        << c.position << "+" << c.length;
    EXPECT_EQ(got, c.bytes) << c.position << "+" << c.length;
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + c.position, static_cast<std::size_t>(got)));
  }
  FILE_close(h);
}

TEST_F(FileTest, LoadatReadsTheWholeFileOrAtMostTheMaximum) {
  Bytes data = filetest::pattern(10000);
  std::string path = tmp_.make("at.bin", data);
  struct Case {
    std::int32_t maximum;
    std::int32_t bytes;
  };
  // Zero and negative maximums both mean no limit, and a maximum above the file size changes
  // nothing.
  for (const Case& c : {Case{0, 10000}, Case{-1, 10000}, Case{3000, 3000}, Case{10000, 10000}, Case{50000, 10000}}) {
    // The buffer is 2000 bytes longer than the file and filled with 0xAA, so the byte just after
    // the expected end shows whether a load wrote too far.
    Bytes out(12000, 0xAA);
    EXPECT_EQ(FILE_loadat(path.c_str(), out.data(), c.maximum), c.bytes) << c.maximum;
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), static_cast<std::size_t>(c.bytes)));
    EXPECT_EQ(out[static_cast<std::size_t>(c.bytes)], 0xAA) << c.maximum;
  }
  Bytes out(10);
  EXPECT_EQ(FILE_loadat((tmp_ / "missing").c_str(), out.data(), 10), 0);
}

TEST_F(FileTest, LoadAllocatesWithThePathAsTagAndRoundsRawLoads) {
  Bytes data = filetest::pattern(3000);
  std::string path = tmp_.make("load.bin", data);
  watchAllocations();

  std::int32_t size = -1;
  // The raw load reports the true size, 3000, although its block is larger. The caller must not
  // take the reported size for the size of the block.
  auto* raw = static_cast<std::uint8_t*>(FILE_load(path.c_str(), FILE_LOAD_RAW | FILE_LOAD_CACHE, true, &size));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(size, 3000);
  EXPECT_EQ(0, std::memcmp(raw, data.data(), 3000));
  auto* plain = static_cast<std::uint8_t*>(FILE_load(path.c_str(), FILE_LOAD_FROM_TOP, true, &size));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(size, 3000);
  EXPECT_NE(MEM_blockFlags(plain) & MEM_FROM_TOP, 0u);
  EXPECT_EQ(MEM_blockFlags(raw) & MEM_FROM_TOP, 0u);

  // The list keeps allocation order, so the raw load is entry 0 and the plain one entry 1. The raw
  // block grew from 3000 to 4096 bytes, while the plain one is exact. The raw and cache bits steer
  // the load itself and must not reach the allocator as block flags.
  auto blocks = allocationsTagged(path);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].length, 4096);
  EXPECT_EQ(blocks[0].flags & (FILE_LOAD_RAW | FILE_LOAD_CACHE), 0u);
  EXPECT_EQ(blocks[1].length, 3000);
  MEM_free(raw);
  MEM_free(plain);

  // An empty file loads as an empty block.
  std::string empty = tmp_.make("empty.bin", Bytes{});
  // A non-null result sets an empty file apart from a missing one, and the caller has to free it
  // like any other block.
  void* nothing = FILE_load(empty.c_str(), 0, true, &size);
  EXPECT_NE(nothing, nullptr);
  EXPECT_EQ(size, 0);
  MEM_free(nothing);
}

TEST_F(FileTest, QuietFailuresReturnNothingAndPrintNothing) {
  std::string missing = tmp_ / "missing.bin";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FILE_size(missing.c_str(), false), 0);
  // Starts at 5 so that the 0 checked below must have been written by the failing load.
  std::int32_t size = 5;
  EXPECT_EQ(FILE_load(missing.c_str(), 0, false, &size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FILE_loadheader(missing.c_str(), 0), nullptr);
  EXPECT_EQ(FILE_unpacksize(missing.c_str(), false), 0);
  EXPECT_EQ(FILE_loadpack(missing.c_str(), 0, false), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  std::string path = tmp_.make("size.bin", Bytes(777));
  EXPECT_EQ(FILE_size(path.c_str(), true), 777);
}

TEST_F(FileTest, LoadheaderReadsOnlyTheDirectory) {
  // One member whose name makes the directory end at exactly 2,704 bytes.
  std::string exactName(FILE_HEADER_BYTES - 16 - 9, 'n');
  Bytes exact = filetest::makeBig({{exactName, filetest::pattern(5000)}});
  std::string exactPath = tmp_.make("exact.big", exact);
  // Many members: a directory longer than the first read.
  std::vector<filetest::BigMember> many;
  // The names alone come to 10 x 8 + 90 x 9 + 200 x 10 = 2890 characters, already more than the
  // 2704 bytes of the first read.
  for (int i = 0; i < 300; ++i) many.push_back({"member-" + std::to_string(i), Bytes(3, static_cast<std::uint8_t>(i))});
  Bytes long_ = filetest::makeBig(many);
  std::string longPath = tmp_.make("long.big", long_);
  // Bytes 12 to 15 hold the directory length with the highest byte first: 0, 0, 0x20, 0x10 would
  // give 8208. The top byte is widened to unsigned before its shift, since a value of 128 or more
  // shifted by 24 does not fit a signed int.
  std::uint32_t longHeader = static_cast<std::uint32_t>(long_[12]) << 24 | long_[13] << 16 | long_[14] << 8 | long_[15];
  ASSERT_GT(longHeader, static_cast<std::uint32_t>(FILE_HEADER_BYTES));

  watchAllocations();
  auto* header = static_cast<std::uint8_t*>(FILE_loadheader(exactPath.c_str(), 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(0, std::memcmp(header, exact.data(), FILE_HEADER_BYTES));
  auto exactBlocks = allocationsTagged(exactPath);
  ASSERT_EQ(exactBlocks.size(), 1u);  // no second block, no second read
  EXPECT_EQ(exactBlocks[0].length, FILE_HEADER_BYTES);
  MEM_free(header);

  header = static_cast<std::uint8_t*>(FILE_loadheader(longPath.c_str(), 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(0, std::memcmp(header, long_.data(), longHeader));
  // The first block serves the opening read, and the second is sized from the directory length
  // found there.
  auto longBlocks = allocationsTagged(longPath);
  ASSERT_EQ(longBlocks.size(), 2u);
  EXPECT_EQ(longBlocks[1].length, static_cast<std::int32_t>(longHeader));
  MEM_free(header);

  // Not an archive; an archive whose directory runs past the file's end.
  std::string plain = tmp_.make("plain.bin", filetest::pattern(4000));
  EXPECT_EQ(FILE_loadheader(plain.c_str(), 0), nullptr);
  // 3000 bytes still fill the first read of 2704, so the missing part shows up only when the rest
  // of the directory is wanted.
  Bytes cut(long_.begin(), long_.begin() + 3000);
  std::string cutPath = tmp_.make("cut.big", cut);
  EXPECT_EQ(FILE_loadheader(cutPath.c_str(), 0), nullptr);
  EXPECT_TRUE(MEM_checkHeap(0));
}

TEST_F(FileTest, SaveLoadManyAndUnpackedFiles) {
  Bytes data = filetest::pattern(12345);
  std::string path = tmp_ / "saved.bin";
  EXPECT_TRUE(FILE_save(path.c_str(), data.data(), 12345));
  EXPECT_EQ(filetest::readFile(path), data);
  EXPECT_TRUE(FILE_save(path.c_str(), data.data(), 10));  // replaces the file
  EXPECT_EQ(filetest::readFile(path).size(), 10u);
  // Saving does not create missing folders.
  EXPECT_FALSE(FILE_save((tmp_ / "no/such/folder/x").c_str(), data.data(), 10));

  std::string a = tmp_.make("a.bin", Bytes(5, 1)), b = tmp_.make("b.bin", Bytes(6, 2));
  const char* paths[] = {a.c_str(), b.c_str()};
  void* blocks[2] = {};
  EXPECT_TRUE(FILE_loadmany(2, paths, blocks, 0));
  ASSERT_NE(blocks[0], nullptr);
  ASSERT_NE(blocks[1], nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(blocks[1])[5], 2);
  MEM_free(blocks[0]);
  MEM_free(blocks[1]);
  std::string missing = tmp_ / "missing";
  const char* some[] = {a.c_str(), missing.c_str()};
  // One failure makes the whole call return false, but the block that did load still belongs to
  // the caller, who frees it below. The array still holds the old pointers from the call before,
  // so the null in entry 1 shows that the failed entry was overwritten.
  EXPECT_FALSE(FILE_loadmany(2, some, blocks, 0));
  EXPECT_EQ(blocks[1], nullptr);
  MEM_free(blocks[0]);

  // A file that is not packed comes back as it is, from the other end of the heap.
  EXPECT_EQ(FILE_unpacksize(a.c_str()), 0);
  auto* unpacked = static_cast<std::uint8_t*>(FILE_loadpack(a.c_str(), 0));
  ASSERT_NE(unpacked, nullptr);
  EXPECT_EQ(0, std::memcmp(unpacked, Bytes(5, 1).data(), 5));
  EXPECT_NE(MEM_blockFlags(unpacked) & MEM_FROM_TOP, 0u);
  MEM_free(unpacked);
  Bytes out(10, 0);
  // As with a plain load into a buffer, 0 means no limit and 4 cuts the 6 bytes short.
  EXPECT_EQ(FILE_loadpackat(b.c_str(), out.data(), 0), 6);
  EXPECT_EQ(FILE_loadpackat(b.c_str(), out.data(), 4), 4);
}

TEST_F(FileTest, PackedFilesAreUnpacked) {
  Bytes plain(40000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i % 251) ^ (i / 1000));
  Bytes block = filetest::packed(plain);
  // Guards the premise of the test: the data has to have really shrunk.
  ASSERT_LT(block.size(), plain.size());
  std::string path = tmp_.make("packed.bin", block);
  std::string big = tmp_.make("packs.big", filetest::makeBig({{"inner.pak", block}}));
  std::int32_t archive = 0;
  // Members can be named as archive|member only while the archive is open, so it stays open until
  // the end.
  ASSERT_TRUE(FILE_openarchive(big.c_str(), 0, 100, &archive));

  EXPECT_EQ(FILE_unpacksize(path.c_str()), 40000);
  // Taken after the archive is opened, so memory held for the archive is part of the baseline. The
  // archive must not be closed before the last comparison with it.
  const std::int32_t freeBefore = MEM_totalFree(0);
  for (const std::string& from : {path, big + "|inner.pak"}) {
    auto* unpacked = static_cast<std::uint8_t*>(FILE_loadpack(from.c_str(), 0));
    ASSERT_NE(unpacked, nullptr) << from;
    EXPECT_EQ(0, std::memcmp(unpacked, plain.data(), plain.size())) << from;
    EXPECT_EQ(MEM_blockFlags(unpacked) & MEM_FROM_TOP, 0u);  // the caller's flags
    MEM_free(unpacked);
  }
  EXPECT_EQ(MEM_totalFree(0), freeBefore);  // the packed copies went back

  Bytes out(50000, 0xEE);
  EXPECT_EQ(FILE_loadpackat(path.c_str(), out.data(), 0), 40000);
  EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), plain.size()));
  // Refilled because the full unpack above overwrote byte 123. The limit counts unpacked bytes,
  // not packed ones.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(FILE_loadpackat(path.c_str(), out.data(), 123), 123);
  EXPECT_EQ(out[123], 0xEE);

  // A damaged block gives nothing, and nothing stays allocated.
  Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(block.size() / 2));
  std::string damaged = tmp_.make("damaged.bin", cut);
  EXPECT_EQ(FILE_loadpack(damaged.c_str(), 0, false), nullptr);
  EXPECT_EQ(MEM_totalFree(0), freeBefore);
  EXPECT_TRUE(FILE_closearchive(archive));
}

TEST_F(FileTest, ArchiveMembersThroughTheSynchronousCalls) {
  Bytes member = filetest::pattern(20000, 9);
  std::string big = tmp_.make("data.big", filetest::makeBig({{"cfg\\game.ini", member}}));
  std::int32_t id = 0;
  ASSERT_TRUE(FILE_openarchive(big.c_str(), 0, 100, &id));
  EXPECT_EQ(id, -1);
  // Differs in case from the stored cfg\game.ini, so the lookup of member names has to ignore it.
  std::string path = big + "|CFG\\GAME.INI";
  EXPECT_EQ(FILE_exists(path.c_str()), 1);
  EXPECT_EQ(FILE_size(path.c_str(), true), 20000);
  std::int32_t size = 0;
  void* loaded = FILE_load(path.c_str(), FILE_LOAD_CACHE, true, &size);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(size, 20000);
  EXPECT_EQ(0, std::memcmp(loaded, member.data(), 20000));
  MEM_free(loaded);
  EXPECT_TRUE(FILE_closearchive(id));
  EXPECT_FALSE(FILE_closearchive(id));
  EXPECT_EQ(FILE_exists(path.c_str()), 0);
  // The id still held -1 from the closed archive, so the 0 below was written by the failed open.
  EXPECT_FALSE(FILE_openarchive((tmp_ / "none.big").c_str(), 0, 100, &id));
  EXPECT_EQ(id, 0);
}

std::atomic<int> g_taskRuns{0};

// A periodic task that cancels the held op once it has run three times.
FileOpId g_heldOp = 0;
std::int32_t cancelAfterThreeRuns(std::int32_t, std::int32_t) {
  // fetch_add returns the old value, so the third run sees 2 + 1 = 3. Testing for equality makes
  // the cancel happen once, even if the task runs on.
  if (g_taskRuns.fetch_add(1) + 1 == 3) FILESYS_cancelop(g_heldOp);
  return 0;
}

std::int32_t waitForHeldOp(int, void*) {
  // Inside an atomic section at priority 50 the device serves nothing above
  // 50, so this read at 99 stays pending: only the periodic task ends the wait.
  std::uint8_t buffer[16];
  g_heldOp = FILE_queueread(-1, 0, buffer, sizeof buffer, 99, nullptr);
  // The status is kept before the op is completed, and the wait must end before the function
  // returns, because the read's target is a local buffer.
  const int status = FILESYS_waitop(g_heldOp);
  FILESYS_completeop(g_heldOp);
  return status;
}

TEST_F(FileTest, PeriodicTasksRunWhileTheMainThreadWaits) {
  std::string path = tmp_.make("held.bin", filetest::pattern(100));
  std::int32_t handle = 0;
  ASSERT_TRUE(FILE_open(path.c_str(), FILEIO_READONLY, 100, &handle));
  // The held read names handle -1 directly, so the file opened here has to have got exactly that
  // handle.
  ASSERT_EQ(handle, -1);
  g_taskRuns = 0;
  SYNCTASK_add(cancelAfterThreeRuns, -1, 0);
  // The section passes on the callback's result, here the status of the cancelled wait.
  EXPECT_EQ(FILESYS_atomic(waitForHeldOp, 0, 50, nullptr), FILESYS_CANCELLED);
  SYNCTASK_remove(cancelAfterThreeRuns);
  EXPECT_GE(g_taskRuns.load(), 3);
  FILE_close(handle);
}

TEST_F(FileTest, SeveralThreadsLoadAndSaveAtOnce) {
  std::vector<std::string> paths;
  std::vector<Bytes> contents;
  for (int i = 0; i < 4; ++i) {
    // Sizes run from 30000 to 42288 and seeds differ, so a thread that got another file's data
    // would notice.
    contents.push_back(filetest::pattern(30000 + 4096 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i)));
    paths.push_back(tmp_.make(("t" + std::to_string(i)).c_str(), contents.back()));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Shifts the choice by thread: in round 1 thread 0 loads file 1 and thread 3 loads file 0.
        // Over ten rounds every thread loads all four files.
        int which = (t + round) % 4;
        std::int32_t size = 0;
        void* block = FILE_load(paths[static_cast<std::size_t>(which)].c_str(), 0, false, &size);
        const Bytes& want = contents[static_cast<std::size_t>(which)];
        if (!block || size != static_cast<std::int32_t>(want.size()) || std::memcmp(block, want.data(), want.size()))
          ++failures;
        MEM_free(block);
        // Named after the thread, not after the file it loaded, so no two threads write to one
        // path.
        std::string own = paths[static_cast<std::size_t>(t)] + ".copy";
        if (!FILE_save(own.c_str(), want.data(), 5000)) ++failures;
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before it returns and
  // before the count is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(FileTest, FindListsAFolder) {
  ASSERT_EQ(mkdir((tmp_ / "Saves").c_str(), 0755), 0);
  filetest::writeFile(tmp_ / "Saves/Profile1.sav", Bytes(100));
  filetest::writeFile(tmp_ / "Saves/profile2.SAV", Bytes(200));
  filetest::writeFile(tmp_ / "Saves/notes.txt", Bytes(1));
  FileFind find;
  std::vector<std::string> names;
  std::uint32_t total = 0;
  // The first call already delivers a result, so the body runs before the first FILE_findNext.
  // Folder and extension are both spelled differently from the disk.
  for (bool more = FILE_findFirst((tmp_.path() + "\\saves\\*.sav").c_str(), &find); more; more = FILE_findNext(&find)) {
    names.emplace_back(find.name);
    total += find.size;
    EXPECT_EQ(find.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
  FILE_findClose(&find);
  EXPECT_EQ(find.handle, FILE_FIND_NONE);
  EXPECT_EQ(names, (std::vector<std::string>{"Profile1.sav", "profile2.SAV"}));
  EXPECT_EQ(total, 300u);
  EXPECT_FALSE(FILE_findFirst((tmp_.path() + "\\saves\\*.none").c_str(), &find));
  EXPECT_EQ(find.handle, FILE_FIND_NONE);
  // After a failed search the same block can still be passed on: the next call finds nothing, and
  // closing leaves it unused.
  EXPECT_FALSE(FILE_findNext(&find));
  FILE_findClose(&find);
}

using FileDeathTest = FileTest;

TEST_F(FileDeathTest, ReportedFailuresAreFatal) {
  // In this style the child starts the program again and runs this test from the top, with its own
  // setup. The folder may then differ from the parent's, so the patterns fix just the file name.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string missing = tmp_ / "gone.bin";
  std::string empty = tmp_.make("empty.bin", Bytes{});
  EXPECT_FATAL(FILE_size(missing.c_str(), true), "ERROR: FILE_size - unable to open file .*gone\\.bin\n");
  EXPECT_FATAL(FILE_load(missing.c_str(), 0, true), "ERROR: FILE_load - unable to open file .*gone\\.bin\n");
  // The empty file does exist, so this failure comes from the request for memory and not from the
  // open.
  EXPECT_FATAL(FILE_load(empty.c_str(), 0x3E, true), "ERROR: FILE_load - unable to reserve memory for file .*empty");
  EXPECT_FATAL(FILE_unpacksize(missing.c_str()), "ERROR: FILE_unpacksize - unable to open file .*gone\\.bin\n");
  EXPECT_FATAL(FILE_loadpack(missing.c_str(), 0), "ERROR: FILE_loadpack - unable to unpack file .*gone\\.bin\n");
  std::uint8_t out[4];
  EXPECT_FATAL(FILE_loadpackat(empty.c_str(), out, 4), "ERROR: FILE_loadpackat - unable to unpack file .*empty");
  Bytes block = filetest::packed(Bytes(5000, 1));
  // Six bytes of the packed block are too few to unpack, yet the file opens, so this takes another
  // way to the same message as the missing file.
  std::string damaged = tmp_.make("damaged.bin", Bytes(block.begin(), block.begin() + 6));
  EXPECT_FATAL(FILE_loadpack(damaged.c_str(), 0), "ERROR: FILE_loadpack - unable to unpack file .*damaged\\.bin\n");
}

}  // namespace
