/*
 * Asynchronous file requests are tested from start to release: a load, loadat or read returns a
 * handle, the device thread does the work, and a release waits for the end and hands over the
 * data. A handle reports 0 while running, 1 when finished and -1 once it is unknown or cancelled.
 * Where a test needs a request to stay pending, it starts it inside FILESYS_atomic, which holds
 * the device back. Blocks from whole-file loads belong to the caller after release, so the tests
 * free them and compare the heap.
 */
#include "platform/asyncfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "platform/exit.h"
#include "platform/file.h"
#include "platform/fileio.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/timer.h"

namespace {

using filetest::Bytes;
using filetest::TempFolder;

class AsyncFileTest : public filetest::AsyncFilesTest {
 protected:

  // Releases a whole-file load and returns its bytes (the block goes back to the heap).
  static Bytes takeAll(std::int32_t handle, int* result = nullptr) {
    // Both outputs start empty, so a refused handle yields an empty result. The bytes are copied
    // before the block is freed, and the free is also reached with a null pointer.
    void* data = nullptr;
    std::int32_t size = 0;
    int r = ASYNCFILE_release(handle, &data, &size);
    if (result) *result = r;
    Bytes out;
    if (data && size > 0) out.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    MEM_free(data);
    return out;
  }

};

TEST_F(AsyncFileTest, HandlesCarrySlotAndSequence) {
  // The fixture has already started the module, and starting it twice is fatal, so it is shut down
  // first. Two slots are few enough to force reuse.
  ASYNCFILE_shutdown();
  ASYNCFILE_init(2, 0);
  std::string path = tmp_.make("h.bin", Bytes(10, 1));
  std::int32_t a = ASYNCFILE_load(path.c_str(), 0);
  // A handle is the sequence number times 256 plus the slot: 1 * 256 + 0 here, 2 * 256 + 1 = 513
  // for the next, and 3 * 256 + 0 = 768 when slot 0 is used again.
  EXPECT_EQ(a, 256);
  std::int32_t b = ASYNCFILE_load(path.c_str(), 0);
  EXPECT_EQ(b, 512 + 1);
  EXPECT_EQ(takeAll(a), Bytes(10, 1));
  std::int32_t c = ASYNCFILE_load(path.c_str(), 0);  // slot 0 again
  EXPECT_EQ(c, 768);
  takeAll(b);
  takeAll(c);
  // Released handles are unknown from then on.
  int result = 0;
  // Handle 256 names slot 0, which has been used since by 768. The differing sequence part is what
  // makes the old handle recognisable as stale.
  EXPECT_TRUE(takeAll(a, &result).empty());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ASYNCFILE_status(a), -1);
  EXPECT_EQ(ASYNCFILE_status(5), -1);
  EXPECT_EQ(ASYNCFILE_cancel(a), -1);
}

// Ops of device 0 are numbered in order: markers around a request count its ops.
std::int32_t opsOfLoad(const char* path, Bytes* out) {
  // The marker is waited for and completed, so it is off the queue before the load begins.
  FileOpId before = FILE_queuemarker(0, 100, nullptr);
  FILESYS_waitop(before);
  FILESYS_completeop(before);
  std::int32_t h = ASYNCFILE_load(path, 0);
  void* data = nullptr;
  std::int32_t size = 0;
  // Release waits for the load, its close included, so the second marker is numbered after the
  // last op of the request.
  EXPECT_EQ(ASYNCFILE_release(h, &data, &size), 1);
  out->assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  MEM_free(data);
  FileOpId after = FILE_queuemarker(0, 100, nullptr);
  FILESYS_waitop(after);
  FILESYS_completeop(after);
  // The op number sits above the low five bits. If the first marker is n and the load takes 4 ops,
  // the second is n + 5, and the difference less one is 4. Other work on device 0 in between would
  // spoil the count.
  return ((after >> 5) - (before >> 5)) - 1;
}

TEST_F(AsyncFileTest, LoadsReadInChunksUntilAShortRead) {
  struct Case {
    std::size_t size;
    std::int32_t ops;  // open, size, the reads, close
  };
  // Reads are 8192 bytes long and stop at the first short one. A file of 8192 bytes therefore
  // needs a second read that returns nothing, and 16385 needs three: 8192, 8192 and 1. Even an
  // empty file costs one read.
  for (const Case& c : {Case{0, 4}, Case{100, 4}, Case{8192, 5}, Case{10000, 5}, Case{16384, 6}, Case{16385, 6}}) {
    Bytes data = filetest::pattern(c.size, static_cast<std::uint32_t>(c.size));
    std::string path = tmp_.make("f" + std::to_string(c.size), data);
    Bytes got;
    EXPECT_EQ(opsOfLoad(path.c_str(), &got), c.ops) << c.size;
    EXPECT_EQ(got, data) << c.size;
  }
}

TEST_F(AsyncFileTest, AMissingFileFinishesWithNothing) {
  std::int32_t h = ASYNCFILE_load((tmp_ / "missing").c_str(), 0);
  while (ASYNCFILE_status(h) == 0) std::this_thread::yield();
  // A missing file counts as finished, not as failed; the caller learns of it from the null block
  // and size 0.
  EXPECT_EQ(ASYNCFILE_status(h), 1);
  // Both outputs start with wrong values, so the checks show that release really writes them.
  void* data = reinterpret_cast<void*>(1);
  std::int32_t size = -1;
  EXPECT_EQ(ASYNCFILE_release(h, &data, &size), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(AsyncFileTest, LoadatAndReadFillTheCallersBuffer) {
  Bytes data = filetest::pattern(30000);
  std::string path = tmp_.make("at.bin", data);
  Bytes buffer(40000, 0xEE);
  // The limit is smaller than the file, so loading stops at 20000 and the filler byte right behind
  // must survive.
  std::int32_t h = ASYNCFILE_loadat(path.c_str(), buffer.data(), 20000);
  void* start = nullptr;
  std::int32_t size = 0;
  EXPECT_EQ(ASYNCFILE_release(h, &start, &size), 1);
  EXPECT_EQ(start, buffer.data());
  EXPECT_EQ(size, 20000);
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data(), 20000));
  EXPECT_EQ(buffer[20000], 0xEE);

  h = ASYNCFILE_loadat(path.c_str(), buffer.data(), 40000);  // the file is shorter
  EXPECT_EQ(ASYNCFILE_release(h, &start, &size), 1);
  EXPECT_EQ(size, 30000);

  std::int32_t file = 0;
  ASSERT_TRUE(FILE_open(path.c_str(), FILEIO_READONLY, 100, &file));
  // Clears the earlier contents, so that the comparison below cannot pass on bytes left from the
  // previous load.
  std::fill(buffer.begin(), buffer.end(), 0);
  // From 25000 there are 5000 bytes left of the 30000, so the request for 10000 ends short and
  // reports 5000.
  h = ASYNCFILE_read(file, 25000, buffer.data(), 10000);
  EXPECT_EQ(ASYNCFILE_release(h, &start, &size), 1);
  EXPECT_EQ(size, 5000);
  EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + 25000, 5000));
  // A read works on the caller's file and leaves it open, so closing it stays the caller's job.
  EXPECT_EQ(FILE_getsize(file), 30000);  // still open
  EXPECT_EQ(FILE_close(file), 1);
}

// The thread id is a plain field. It is written before calls is raised, so a reader that has seen
// calls change may read it.
struct Finish {
  std::atomic<int> calls{0};
  std::atomic<std::int32_t> handle{0};
  std::thread::id thread;
};
Finish g_finish;

// The order matters: calls goes up last, because the waiting test takes it as the sign that the
// other two fields are ready.
void noteFinish(std::int32_t handle) {
  g_finish.thread = std::this_thread::get_id();
  g_finish.handle = handle;
  g_finish.calls.fetch_add(1);
}

TEST_F(AsyncFileTest, FinishCallbacksRunOnTheDeviceOrAtOnceWhenLate) {
  std::string path = tmp_.make("cb.bin", filetest::pattern(20000));
  g_finish.calls = 0;
  std::int32_t h = 0;
  std::pair<std::string*, std::int32_t*> request(&path, &h);
  // Installed while the open is held back: called by the device thread.
  FILESYS_atomic(
      [](int, void* arg) -> std::int32_t {
        // This runs while the device is held, so the load cannot finish before the callback is
        // installed and status must still be 0.
        auto* p = static_cast<std::pair<std::string*, std::int32_t*>*>(arg);
        *p->second = ASYNCFILE_load(p->first->c_str(), 0);
        ASYNCFILE_setcallback(*p->second, noteFinish);
        EXPECT_EQ(ASYNCFILE_status(*p->second), 0);
        return 0;
      },
      0, 50, &request);
  while (g_finish.calls.load() == 0) std::this_thread::yield();
  EXPECT_EQ(g_finish.handle.load(), h);
  EXPECT_NE(g_finish.thread, std::this_thread::get_id());
  takeAll(h);

  // Installed after the request finished: called at once, here.
  g_finish.calls = 0;
  // calls was reset before this load, so the count of 1 below belongs to the late callback.
  h = ASYNCFILE_load(path.c_str(), 0);
  while (ASYNCFILE_status(h) == 0) std::this_thread::yield();
  ASYNCFILE_setcallback(h, noteFinish);
  EXPECT_EQ(g_finish.calls.load(), 1);
  EXPECT_EQ(g_finish.thread, std::this_thread::get_id());
  // A finish callback does not release the request; the data is still there to be taken.
  EXPECT_EQ(takeAll(h).size(), 20000u);
}

TEST_F(AsyncFileTest, CancelFreesTheRequestAndItsBlock) {
  std::string path = tmp_.make("cancel.bin", filetest::pattern(50000));
  // Measured before the first request and compared at the very end, so a block lost in one of the
  // cancel cases shows up.
  const std::int32_t freeBefore = MEM_totalFree(0);

  // Cancelled while its open is still queued: it ends at once, here.
  std::int32_t h = 0;
  std::pair<std::string*, std::int32_t*> request(&path, &h);
  FILESYS_atomic(
      [](int, void* arg) -> std::int32_t {
        auto* p = static_cast<std::pair<std::string*, std::int32_t*>*>(arg);
        *p->second = ASYNCFILE_load(p->first->c_str(), 0);
        // The open has not started, so no running op has to be waited for and the handle is
        // unknown straight away. A second cancel finds nothing.
        EXPECT_EQ(ASYNCFILE_cancel(*p->second), 1);
        EXPECT_EQ(ASYNCFILE_status(*p->second), -1);
        EXPECT_EQ(ASYNCFILE_cancel(*p->second), -1);
        return 0;
      },
      0, 50, &request);
  int result = 0;
  EXPECT_TRUE(takeAll(h, &result).empty());
  EXPECT_EQ(result, -1);

  // Cancelled after it finished: freed at once, block and all.
  h = ASYNCFILE_load(path.c_str(), 0);
  while (ASYNCFILE_status(h) == 0) std::this_thread::yield();
  EXPECT_EQ(ASYNCFILE_cancel(h), 1);
  EXPECT_EQ(ASYNCFILE_status(h), -1);

  // Cancelled while running, then released: -1 and nothing handed over.
  for (int i = 0; i < 20; ++i) {
    // Twenty rounds let the cancel land at different points of the load. Wherever it lands,
    // release must report -1 and give no block.
    h = ASYNCFILE_load(path.c_str(), 0);
    EXPECT_EQ(ASYNCFILE_cancel(h), 1);
    void* data = reinterpret_cast<void*>(1);
    std::int32_t size = -1;
    EXPECT_EQ(ASYNCFILE_release(h, &data, &size), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
  }
  // Every request came back to the pool and every block to the heap.
  std::vector<std::int32_t> all;
  // Takes as many requests as the pool has. A single one lost by a cancel would make this loop run
  // out, which is fatal.
  for (int i = 0; i < ASYNCFILE_DEFAULT_REQUESTS; ++i) all.push_back(ASYNCFILE_load(path.c_str(), 0));
  for (std::int32_t each : all) EXPECT_EQ(takeAll(each).size(), 50000u);
  EXPECT_EQ(MEM_totalFree(0), freeBefore);
}

TEST_F(AsyncFileTest, ShutdownCancelsWhatIsRunning) {
  std::string path = tmp_.make("many.bin", filetest::pattern(100000));
  // The handles are dropped on purpose, leaving shutdown to deal with requests that nobody will
  // release.
  for (int i = 0; i < 10; ++i) ASYNCFILE_load(path.c_str(), 0);
  ASYNCFILE_shutdown();
  ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
  // A full load after the restart shows that nothing of the old requests is in the way.
  EXPECT_EQ(takeAll(ASYNCFILE_load(path.c_str(), 0)).size(), 100000u);
}

TEST_F(AsyncFileTest, SeveralThreadsLoadAtOnce) {
  std::vector<Bytes> contents;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    contents.push_back(filetest::pattern(9000 * static_cast<std::size_t>(i + 1), static_cast<std::uint32_t>(i)));
    paths.push_back(tmp_.make("m" + std::to_string(i), contents.back()));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Threads start at different files and walk round the five, so different sizes are in
        // flight together.
        std::size_t which = static_cast<std::size_t>(t + round) % 5;
        std::int32_t h = ASYNCFILE_load(paths[which].c_str(), 0);
        void* data = nullptr;
        std::int32_t size = 0;
        // The size is compared before the contents, so memcmp does not run past a block that came
        // back short.
        if (ASYNCFILE_release(h, &data, &size) != 1 || size != static_cast<std::int32_t>(contents[which].size()) ||
            std::memcmp(data, contents[which].data(), contents[which].size()) != 0)
          ++failures;
        MEM_free(data);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

using AsyncFileDeathTest = AsyncFileTest;

// Set once the device is really held; the load must not start before that, or it could finish too
// early.
std::atomic<bool> g_holding{false};
std::atomic<std::int32_t> g_waited{0};

// Runs as a periodic task from inside the waiting release, and so makes the second call on the
// same thread.
std::int32_t releaseAgain(std::int32_t, std::int32_t) {
  ASYNCFILE_release(g_waited, nullptr, nullptr);
  return 0;
}

TEST_F(AsyncFileDeathTest, MisuseIsFatal) {
  // In this style the child process starts the test program afresh, which suits a process that
  // already has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = tmp_.make("d.bin", Bytes(10));
  EXPECT_FATAL(ASYNCFILE_init(5, 0), "ERROR: ASYNCFILE_init - already initialized\n");
  // The shutdown is needed to get past the check for a second start, so that the limit of 256 is
  // what fails. 256 is also the number of slots a handle can name.
  EXPECT_FATAL(
      {
        ASYNCFILE_shutdown();
        ASYNCFILE_init(257, 0);
      },
      "ERROR: ASYNCFILE_init - too many async requests specified \\(max 256\\)\n");
  // The loop runs once more than the pool has requests, and nothing is released in between.
  EXPECT_FATAL(
      {
        for (int i = 0; i <= ASYNCFILE_DEFAULT_REQUESTS; ++i) ASYNCFILE_load(path.c_str(), 0);
      },
      "ERROR: ASYNCFILE_load - out of async request blocks\n");
  EXPECT_FATAL(
      {
        for (int i = 0; i <= ASYNCFILE_DEFAULT_REQUESTS; ++i) ASYNCFILE_loadat(path.c_str(), nullptr, 0);
      },
      "ERROR: ASYNCFILE_loadat - out of async request blocks\n");
  // 300 would be slot 44 with sequence 1, a handle this test has not been given.
  EXPECT_FATAL(ASYNCFILE_setcallback(300, noteFinish), "ERROR: ASYNCFILE_setcallback - unknown request handle\n");
  EXPECT_FATAL(
      {
        std::int32_t h = ASYNCFILE_load(path.c_str(), 0);
        ASYNCFILE_setcallback(h, noteFinish);
        ASYNCFILE_setcallback(h, noteFinish);
      },
      "ERROR: ASYNCFILE_setcallback - callback already installed\n");
  // A second release while the first still waits: the device is held, so
  // the main thread's release waits and runs the periodic tasks, one of which
  // releases the same request again.
  EXPECT_FATAL(
      {
        std::thread holder([] {
          // The hold has its own thread because it does not return; the child process ends with
          // the fatal error while it is still spinning.
          FILESYS_atomic(
              [](int, void*) -> std::int32_t {
                g_holding = true;
                for (;;) std::this_thread::yield();
                return 0;
              },
              0, 50, nullptr);
        });
        holder.detach();
        while (!g_holding) std::this_thread::yield();
        g_waited = ASYNCFILE_load(path.c_str(), 0);
        SYNCTASK_add(releaseAgain, -1, 0);
        ASYNCFILE_release(g_waited, nullptr, nullptr);
      },
      "ERROR: ASYNCFILE_release - release called more than once for this request\n");
}

}  // namespace
