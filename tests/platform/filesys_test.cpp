/*
 * Checks the queued file system from the outside: ops are queued, waited for and retired through
 * the public calls, against real files in a temporary folder. An op's id stays valid from queueing
 * until FILESYS_completeop hands back its result, so status and error have to be read before that.
 * Most tests use the fixture's run helper for this sequence. Where an op must stay pending,
 * holdingDevice lowers the served-priority limit of a device around a body of code. Handles of
 * files and archives are negative, and 0 means failure. Callbacks arrive on device threads, so
 * what they record is guarded by a mutex or published through an atomic counter.
 */
#include "platform/filesys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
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

namespace {

using filetest::Bytes;
using filetest::TempFolder;

// Each test has heap 0 and a fresh file system, both taken down at its end.
class FilesysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    FILESYS_init(0, 0);
    ASSERT_TRUE(FILESYS_initialised());
    ASSERT_FALSE(tmp_.path().empty());
  }
  // Takes things down in the reverse order of SetUp, then takes both functions out of the exit
  // handlers so that no registration is left over for the next test.
  void TearDown() override {
    FILESYS_shutdown();
    MEM_teardown();
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }

  // Queue, wait, complete: the result of one op (status in *status).
  static std::int32_t run(FileOpId id, int* status = nullptr) {
    // An id of 0 means that nothing was queued. This is EXPECT and not ASSERT because the fatal
    // form needs a function returning void.
    EXPECT_NE(id, 0);
    // The status has to come from the wait: once FILESYS_completeop has run, the id is unknown and
    // only the result is left.
    int s = FILESYS_waitop(id);
    if (status) *status = s;
    return FILESYS_completeop(id);
  }

  // Returns the handle even when the open failed, so a caller that depends on it still compares it
  // with the expected negative number.
  std::int32_t openArchive(const std::string& path) {
    int status = 0;
    std::int32_t id = run(FILE_queueopenarchive(path.c_str(), 0, 100, nullptr), &status);
    EXPECT_EQ(status, FILESYS_DONE) << path;
    return id;
  }

  // As a member it is destroyed after TearDown, so the folder object outlives the file system that
  // works in it.
  TempFolder tmp_;
};

// Runs body inside FILESYS_atomic on a device with the served-priority limit
// at `limit`, so ops queued with a greater number stay pending meanwhile.
void holdingDevice(int device, int limit, const std::function<void()>& body) {
  // The inner function captures nothing, so it converts to a plain function pointer; body travels
  // as the address in the user argument. FILESYS_atomic calls it before returning, which keeps
  // that address valid and lets bodies set local variables of the test.
  FILESYS_atomic(
      [](int, void* arguments) -> std::int32_t {
        (*static_cast<const std::function<void()>*>(arguments))();
        return 0;
      },
      device, limit, const_cast<std::function<void()>*>(&body));
}

// Guards g_order, which the threads of several devices append to.
std::mutex g_orderLock;
std::vector<std::intptr_t> g_order;

// Retires the op itself, so tests using this callback must not complete the id again. The op's
// user value is recorded last: once an entry is seen, its op is already retired.
void recordOrder(FileOpId id, int, void* user) {
  FILESYS_completeop(id);
  std::lock_guard<std::mutex> hold(g_orderLock);
  g_order.push_back(reinterpret_cast<std::intptr_t>(user));
}

// Callbacks run after their op shows as completed: wait for them to be seen.
std::vector<std::intptr_t> orderOnceSeen(std::size_t count) {
  // Has no time limit: count must not exceed the number of callbacks that will really run, or the
  // loop never ends.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_orderLock);
      // The copy is made while the lock is held, so the caller can go through it freely.
      if (g_order.size() >= count) return g_order;
    }
    std::this_thread::yield();
  }
}

TEST_F(FilesysTest, PendingOpsAreServedByPriorityThenInQueueOrder) {
  // The list is global; entries left by an earlier test would count towards the ten awaited below.
  g_order.clear();
  std::vector<FileOpId> ids;
  for (int device : {0, 7}) {
    holdingDevice(device, 50, [&] {
      // All five numbers are above the limit of 50, so nothing is served until the body ends.
      // Smaller numbers go first and equal ones in queue order: the 99s (indexes 2 and 4), the
      // 100s (0 and 1), then 120 (3).
      const int priorities[] = {100, 100, 99, 120, 99};
      for (std::intptr_t i = 0; i < 5; ++i) {
        // The user value names both op and device: index 2 gives 2 on device 0 and 72 on device 7.
        FileOpId id = FILE_queuemarker(device, priorities[i], reinterpret_cast<void*>(i + 10 * device));
        // The low five bits of an id hold the device.
        EXPECT_EQ(id & 31, device);
        FILESYS_callbackop(id, recordOrder);
        ids.push_back(id);
      }
      EXPECT_EQ(FILESYS_opstatus(ids.back()), FILESYS_PENDING);
    });
  }
  std::vector<std::intptr_t> device0, device7;
  // The two devices may interleave in any way, so the entries are split by device and only the
  // order within each one is compared.
  for (auto u : orderOnceSeen(10)) (u >= 70 ? device7 : device0).push_back(u);
  EXPECT_EQ(device0, (std::vector<std::intptr_t>{2, 4, 0, 1, 3}));
  EXPECT_EQ(device7, (std::vector<std::intptr_t>{72, 74, 70, 71, 73}));
}

TEST_F(FilesysTest, IdsCarryDeviceAndSequence) {
  FileOpId a = FILE_queuemarker(3, 100, nullptr);
  FileOpId b = FILE_queuemarker(3, 100, nullptr);
  // Shifts bind tighter than the bitwise or: the sequence number sits above the five device bits
  // and starts at 1 in a fresh file system. The ids are 3 + 32 = 35 and 3 + 64 = 67.
  EXPECT_EQ(a, 3 | 1 << 5);
  EXPECT_EQ(b, 3 | 2 << 5);
  // Gives the device for as long as the op is known, and -1 once it has been completed.
  EXPECT_EQ(FILESYS_opknown(b), 3);
  EXPECT_EQ(run(a), 0);
  EXPECT_EQ(run(b), 0);
  EXPECT_EQ(FILESYS_opknown(b), -1);
  EXPECT_EQ(FILESYS_opstatus(b), FILESYS_UNKNOWN);
}

TEST_F(FilesysTest, WaitAndStatusOfUnknownOps) {
  EXPECT_EQ(FILESYS_waitop(0), FILESYS_UNKNOWN);
  EXPECT_EQ(FILESYS_opstatus(0), FILESYS_UNKNOWN);
  EXPECT_EQ(FILESYS_waitop(9 | 5 << 5), FILESYS_UNKNOWN);  // device 9 never started
  FileOpId id = FILE_queuemarker(0, 100, nullptr);
  // Adding 32 raises the sequence number by one and leaves the device bits alone.
  EXPECT_EQ(FILESYS_waitop(id + 32), FILESYS_UNKNOWN);  // running device, no such op
  EXPECT_EQ(FILESYS_waitop(id), FILESYS_DONE);
  // Waiting does not retire an op; it keeps its status until FILESYS_completeop.
  EXPECT_EQ(FILESYS_opstatus(id), FILESYS_DONE);
  FILESYS_completeop(id);
}

// What a callback saw, passed to it as the op's user pointer. The initial status and result are
// not values the tests expect, so a callback that never ran cannot pass for one that did.
struct CallbackSeen {
  std::atomic<int> calls{0};
  std::atomic<int> status{99};
  // Plain fields, written by the callback before it raises calls. A test on another thread may
  // read them only after it has seen calls change.
  std::thread::id thread;
  std::int32_t result = -7;
};

void noteAndComplete(FileOpId id, int status, void* user) {
  auto* seen = static_cast<CallbackSeen*>(user);
  seen->thread = std::this_thread::get_id();
  seen->status = status;
  seen->result = FILESYS_completeop(id);
  // Has to stay last: the atomic increment publishes the fields written above to a thread that is
  // polling calls.
  seen->calls.fetch_add(1);
}

TEST_F(FilesysTest, CallbackOnACompletedOpRunsAtOnceOnTheCaller) {
  std::string path = tmp_.make("late.bin", Bytes(10));
  CallbackSeen seen;
  FileOpId id = FILE_queueexists(path.c_str(), 100, &seen);
  EXPECT_EQ(FILESYS_waitop(id), FILESYS_DONE);
  // The op has already finished, so the callback runs inside this call and the checks below need
  // no polling.
  FILESYS_callbackop(id, noteAndComplete);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.status.load(), FILESYS_DONE);
  // The exists op gives 1 for the file made above. The callback has retired the op, which is why
  // its id is unknown on the next line.
  EXPECT_EQ(seen.result, 1);
  EXPECT_EQ(FILESYS_opstatus(id), FILESYS_UNKNOWN);
}

TEST_F(FilesysTest, CallbackOfAPendingOpRunsOnTheDeviceThread) {
  CallbackSeen seen;
  FileOpId id = 0;
  // Holding the device makes sure that the callback is attached before the op can finish;
  // otherwise it might run on this thread, as in the test above.
  holdingDevice(0, 50, [&] {
    id = FILE_queuemarker(0, 100, &seen);
    FILESYS_callbackop(id, noteAndComplete);
  });
  while (seen.calls.load() == 0) std::this_thread::yield();
  // Safe to compare only after the loop has seen calls change. That loop also keeps seen alive
  // until the callback is done with it.
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.status.load(), FILESYS_DONE);
}

TEST_F(FilesysTest, CancellingAPendingReadReportsAtOnceAndMovesNothing) {
  Bytes data = filetest::pattern(100);
  std::string path = tmp_.make("cancel.bin", data);
  std::int32_t handle = run(FILE_queueopen(path.c_str(), FILEIO_READONLY, 100, nullptr));
  ASSERT_LT(handle, 0);

  CallbackSeen seen;
  Bytes buffer(100, 0);
  FileOpId id = 0;
  holdingDevice(0, 50, [&] {
    id = FILE_queueread(handle, 0, buffer.data(), 100, 100, &seen);
    // Unlike noteAndComplete, this callback leaves the op unretired, because its status, a second
    // cancel and its result are still checked afterwards.
    FILESYS_callbackop(id, [](FileOpId, int status, void* user) {
      auto* s = static_cast<CallbackSeen*>(user);
      s->thread = std::this_thread::get_id();
      s->status = status;
      s->calls.fetch_add(1);
    });
    // Cancelling a pending op runs its callback before returning, on the cancelling thread, even
    // though the device is still held.
    FILESYS_cancelop(id);
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.status.load(), FILESYS_CANCELLED);
    EXPECT_EQ(FILESYS_opstatus(id), FILESYS_CANCELLED);
    FILESYS_cancelop(id);  // already completed: nothing more happens
    EXPECT_EQ(seen.calls.load(), 1);
  });
  EXPECT_EQ(FILESYS_completeop(id), 0);  // the read never ran
  EXPECT_EQ(buffer, Bytes(100, 0));

  // Types that are never cancelled run to the end.
  FileOpId close = 0;
  // The cancel leaves a pending close as it is, so it still runs once the device is released and
  // gives 1.
  holdingDevice(0, 50, [&] {
    close = FILE_queueclose(handle, 100, nullptr);
    FILESYS_cancelop(close);
    EXPECT_EQ(FILESYS_opstatus(close), FILESYS_PENDING);
  });
  int status = 0;
  EXPECT_EQ(run(close, &status), 1);
  EXPECT_EQ(status, FILESYS_DONE);
}

// Tries to cancel opens while they are running. Whatever the timing, an attempt must end in one of
// two ways: cancelled with result 0, or done with a handle that the caller closes. An entry of the
// file table lost on the way shows up at the end, when the whole table has to be filled.
TEST_F(FilesysTest, ACancelledOpenNeverLeavesAHandleOpen) {
  // Make opens slow: the path differs in case from a file in a crowded folder.
  for (int i = 0; i < 3000; ++i) filetest::writeFile(tmp_ / ("f" + std::to_string(i)), Bytes{});
  std::string path = tmp_.make("Target.bin", Bytes(10));
  std::string asked = tmp_.path() + "\\TARGET.BIN";

  int cancelledWhileRunning = 0;
  // Stops after three hits or 200 attempts, whichever comes first, as the timing cannot be forced.
  for (int attempt = 0; attempt < 200 && cancelledWhileRunning < 3; ++attempt) {
    FileOpId id = FILE_queueopen(asked.c_str(), FILEIO_READONLY, 100, nullptr);
    // Once the op is no longer pending it is running (or already done).
    while (FILESYS_reprioritise(id, 100) != 0) {
    }
    // Three things can happen here: the open is still running and gets cancelled, it runs to its
    // end anyway, or it had finished already and the cancel does nothing. The status below tells
    // which handling is due.
    FILESYS_cancelop(id);
    int status = FILESYS_waitop(id);
    std::int32_t handle = FILESYS_completeop(id);
    if (status == FILESYS_CANCELLED) {
      EXPECT_EQ(handle, 0);
      ++cancelledWhileRunning;
    } else {
      ASSERT_EQ(status, FILESYS_DONE);
      ASSERT_LT(handle, 0);
      // Without this close the attempts that succeeded would fill the table themselves and hide
      // what the test is after.
      run(FILE_queueclose(handle, 100, nullptr));
    }
  }
  // Every entry of the table is free again.
  std::vector<std::int32_t> handles;
  // Opens as many files as the table has entries, all at the same time. A single entry still taken
  // by a cancelled open would make the last of these fail.
  for (int i = 0; i < FILEIO_DEFAULT_FILES; ++i) {
    handles.push_back(run(FILE_queueopen(path.c_str(), FILEIO_READONLY, 100, nullptr)));
    ASSERT_LT(handles.back(), 0) << i;
  }
  for (std::int32_t h : handles) run(FILE_queueclose(h, 100, nullptr));
  // Catching an open while it runs depends on the machine's timing; when no
  // attempt did, the run says so instead of failing.
  if (cancelledWhileRunning == 0) GTEST_SKIP() << "no open was cancelled while it ran";
}

TEST_F(FilesysTest, BasicOpsThroughTheQueue) {
  std::string path = tmp_ / "ops.bin";
  int status = 0;
  std::int32_t h = run(FILE_queueopen(path.c_str(), FILEIO_CREATE | FILEIO_TRUNCATE, 100, nullptr), &status);
  ASSERT_EQ(status, FILESYS_DONE);
  // Handles are given out from -1 downwards, so the first file opened in a fresh file system is
  // -1.
  ASSERT_EQ(h, -1);

  Bytes data = filetest::pattern(20000);
  EXPECT_EQ(run(FILE_queuewrite(h, 0, data.data(), 20000, 100, nullptr)), 20000);
  EXPECT_EQ(run(FILE_queuesize(h, 100, nullptr)), 20000);
  Bytes back(5000);
  // Only 20000 - 15000 = 5000 of the 8000 bytes asked for exist. A read cut short by the end of
  // the file is still DONE, and the result tells how much arrived.
  EXPECT_EQ(run(FILE_queueread(h, 15000, back.data(), 8000, 100, nullptr), &status), 5000);
  EXPECT_EQ(status, FILESYS_DONE);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 15000, 5000));
  EXPECT_EQ(run(FILE_queueseek(h, 0, 100, nullptr)), 1);  // cut at the pointer (20000), move to 0
  EXPECT_EQ(run(FILE_queueclose(h, 100, nullptr)), 1);
  // The seek above cut the file at 20000, its full length, so no data is lost.
  EXPECT_EQ(filetest::readFile(path), data);

  EXPECT_EQ(run(FILE_queueexists(path.c_str(), 100, nullptr)), 1);
  EXPECT_EQ(run(FILE_queuedelete(path.c_str(), 100, nullptr)), 1);
  // A missing file is a valid answer for exists: result 0 with DONE. The delete below also gives 0
  // but with FAILED, so only the status tells the two apart.
  EXPECT_EQ(run(FILE_queueexists(path.c_str(), 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_DONE);
  EXPECT_EQ(run(FILE_queuedelete(path.c_str(), 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);

  // A failed open records the system's error; a read on a closed handle fails.
  FileOpId id = FILE_queueopen(path.c_str(), FILEIO_READONLY, 100, nullptr);
  EXPECT_EQ(FILESYS_waitop(id), FILESYS_FAILED);
  // The error has to be fetched while the op is still known, before FILESYS_completeop.
  EXPECT_EQ(FILESYS_operror(id), ENOENT);
  EXPECT_EQ(FILESYS_completeop(id), 0);
  // h was closed above; its number no longer refers to an open file, so both read and size fail
  // with result 0.
  EXPECT_EQ(run(FILE_queueread(h, 0, back.data(), 10, 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);
  EXPECT_EQ(run(FILE_queuesize(h, 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);
}

// An empty file opens but cannot be mapped, so each attempt fails after the file itself was
// opened. With one attempt more than the table has entries, a file left open each time would use
// the table up, and the plain open at the end would fail too.
TEST_F(FilesysTest, AFailedMappingClosesTheFileAgain) {
  std::string empty = tmp_.make("empty.bin", Bytes{});
  for (int i = 0; i < FILEIO_DEFAULT_FILES + 1; ++i) {
    int status = 0;
    EXPECT_EQ(run(FILE_queueopen(empty.c_str(), FILEIO_READONLY | FILEIO_MAPPED, 100, nullptr), &status), 0);
    EXPECT_EQ(status, FILESYS_FAILED);
  }
  EXPECT_LT(run(FILE_queueopen(empty.c_str(), FILEIO_READONLY, 100, nullptr)), 0);
}

// The limit itself is still served: with 100, ops at 99 and 100 run while the one at 101 waits.
TEST_F(FilesysTest, ServedPriorityLimitHoldsBackOnlyGreaterNumbers) {
  std::int32_t result = FILESYS_atomic(
      [](int priority, void*) -> std::int32_t {
        EXPECT_EQ(priority, 100);
        FileOpId held = FILE_queuemarker(0, 101, nullptr);
        FileOpId served = FILE_queuemarker(0, 99, nullptr);
        // Waiting for held in its place would never return, as it cannot run until this function
        // has ended.
        EXPECT_EQ(FILESYS_waitop(served), FILESYS_DONE);
        FileOpId same = FILE_queuemarker(0, 100, nullptr);
        EXPECT_EQ(FILESYS_waitop(same), FILESYS_DONE);
        EXPECT_EQ(FILESYS_opstatus(held), FILESYS_PENDING);
        FILESYS_completeop(served);
        FILESYS_completeop(same);
        // The function's return value comes back from FILESYS_atomic, which carries the id of the
        // held op out to the wait below.
        return held;
      },
      0, 100, nullptr);
  EXPECT_EQ(FILESYS_waitop(result), FILESYS_DONE);
  FILESYS_completeop(result);
}

TEST_F(FilesysTest, ReprioritiseMovesOnlyPendingOps) {
  g_order.clear();
  FileOpId a = 0, b = 0;
  holdingDevice(0, 50, [&] {
    a = FILE_queuemarker(0, 100, reinterpret_cast<void*>(1));
    b = FILE_queuemarker(0, 100, reinterpret_cast<void*>(2));
    // 60 puts b ahead of a but is still above the limit of 50, so b stays pending. A successful
    // change returns the op's id.
    EXPECT_EQ(FILESYS_reprioritise(b, 60), b);
    FILESYS_callbackop(a, recordOrder);
    FILESYS_callbackop(b, recordOrder);
  });
  EXPECT_EQ(orderOnceSeen(2), (std::vector<std::intptr_t>{2, 1}));
  // The callback has retired a by now, and for an op that is not pending the answer is 0.
  EXPECT_EQ(FILESYS_reprioritise(a, 10), 0);
}

// Members are addressed as archive path, bar, member name. The two parts are matched differently:
// the archive part has to be spelled exactly as it was opened, while the member name ignores case
// but keeps slash and backslash apart.
TEST_F(FilesysTest, ArchiveMembersOpenLikeFiles) {
  Bytes one = filetest::pattern(3000, 1), two = filetest::pattern(20000, 2);
  std::string big = tmp_.make("Pack.big", filetest::makeBig({{"dir\\one.txt", one}, {"two.bin", two}}));
  std::string other = tmp_.make("Other.big", filetest::makeBig({{"third", Bytes(5, 3)}}));
  std::int32_t first = openArchive(big);
  std::int32_t second = openArchive(other);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, -2);
  ASSERT_NE(FILESYS_archiveaddress(first), nullptr);

  // Opens, measures, reads and closes one path. It returns false only when the open fails, and
  // then leaves out untouched.
  auto readAll = [&](const std::string& path, Bytes* out) {
    int status = 0;
    std::int32_t h = run(FILE_queueopen(path.c_str(), FILEIO_READONLY, 100, nullptr), &status);
    if (status != FILESYS_DONE) return false;
    // A member gets a memory handle, and the same size, read and close ops work on it as on a
    // file.
    EXPECT_TRUE(FILEIO_ismemory(h));
    std::int32_t size = run(FILE_queuesize(h, 100, nullptr));
    out->assign(static_cast<std::size_t>(size), 0);
    EXPECT_EQ(run(FILE_queueread(h, 0, out->data(), size, 100, nullptr)), size);
    run(FILE_queueclose(h, 100, nullptr));
    return true;
  };
  Bytes got;
  ASSERT_TRUE(readAll(big + "|DIR\\ONE.TXT", &got));
  EXPECT_EQ(got, one);
  ASSERT_TRUE(readAll(big + "|two.bin", &got));
  EXPECT_EQ(got, two);
  // A name that is not on disk is looked for in every open archive, and so is
  // a member path without its archive part.
  ASSERT_TRUE(readAll("third", &got));
  // The name was given without a bar and is found in the second archive.
  EXPECT_EQ(got, Bytes(5, 3));
  ASSERT_TRUE(readAll("|two.bin", &got));
  EXPECT_EQ(got, two);
  EXPECT_FALSE(readAll("|absent.bin", &got));
  // The archive part must name the archive exactly; the member must be in it.
  EXPECT_FALSE(readAll(other + "|two.bin", &got));
  EXPECT_FALSE(readAll(tmp_.path() + "/pack.big|two.bin", &got));
  EXPECT_FALSE(readAll(big + "|dir/one.txt", &got));
  EXPECT_EQ(run(FILE_queueexists((big + "|two.bin").c_str(), 100, nullptr)), 1);
  std::int32_t size = 0;
  // Gives the size directly, without opening a handle or queueing an op by hand.
  EXPECT_TRUE(FILESYS_existsize((big + "|two.bin").c_str(), &size));
  EXPECT_EQ(size, 20000);

  // Opened for writing, a member path fails without a look at the archives.
  int status = 0;
  // The flags lack FILEIO_READONLY, which makes this an open for writing.
  EXPECT_EQ(run(FILE_queueopen((big + "|two.bin").c_str(), 0, 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);

  EXPECT_EQ(run(FILE_queueclosearchive(first, 100, nullptr)), 1);
  // Not passed through run, which expects a queued op: closing an archive that is no longer open
  // queues nothing and returns 0.
  EXPECT_EQ(FILE_queueclosearchive(first, 100, nullptr), 0);
  EXPECT_FALSE(readAll(big + "|two.bin", &got));
  // Closing the first archive leaves the members of the second within reach.
  ASSERT_TRUE(readAll("third", &got));
}

TEST_F(FilesysTest, ArchivesInsideArchives) {
  Bytes inner = filetest::makeBig({{"deep.txt", Bytes(7, 7)}});
  std::string outer = tmp_.make("outer.big", filetest::makeBig({{"inner.big", inner}}));
  openArchive(outer);
  // The inner archive is opened by its member path, and that whole path becomes its name. In the
  // longer path below, the text before the last bar therefore names the inner archive and deep.txt
  // is the member.
  std::int32_t nested = openArchive(outer + "|inner.big");
  EXPECT_EQ(nested, -2);
  std::int32_t h = run(FILE_queueopen((outer + "|inner.big|deep.txt").c_str(), FILEIO_READONLY, 100, nullptr));
  ASSERT_LT(h, 0);
  EXPECT_EQ(run(FILE_queuesize(h, 100, nullptr)), 7);
  run(FILE_queueclose(h, 100, nullptr));

  // Not an archive, or missing: the open fails and nothing is kept.
  std::string plain = tmp_.make("plain.bin", Bytes(40, 1));
  int status = 0;
  EXPECT_EQ(run(FILE_queueopenarchive((tmp_ / "missing.big").c_str(), 0, 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);
  std::int32_t notBig = openArchive(plain);  // it maps; its members are just never found
  EXPECT_EQ(run(FILE_queueexists((plain + "|x").c_str(), 100, nullptr)), 0);
  EXPECT_EQ(run(FILE_queueclosearchive(notBig, 100, nullptr)), 1);
}

// Only the entry of "b" is damaged. Its open has to fail as a whole instead of giving a handle
// with a shortened size, while "a" in the same archive still opens.
TEST_F(FilesysTest, ADamagedDirectoryNeverOpensBytesOutsideTheArchive) {
  Bytes big = filetest::makeBig({{"a", Bytes(10, 1)}, {"b", Bytes(10, 2)}});
  // Entry "b" claims 1000 bytes where 10 are.
  filetest::putBe32(big, 16 + 8 + 2 + 4, 1000);
  std::string path = tmp_.make("bad.big", big);
  openArchive(path);
  int status = 0;
  EXPECT_EQ(run(FILE_queueopen((path + "|b").c_str(), FILEIO_READONLY, 100, nullptr), &status), 0);
  EXPECT_EQ(status, FILESYS_FAILED);
  std::int32_t h = run(FILE_queueopen((path + "|a").c_str(), FILEIO_READONLY, 100, nullptr));
  EXPECT_LT(h, 0);
  run(FILE_queueclose(h, 100, nullptr));
}

TEST_F(FilesysTest, SeveralCallersOnSeveralDevices) {
  Bytes data = filetest::pattern(50000);
  std::string path = tmp_.make("shared.bin", data);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Threads 1, 3 and 5 each queue markers on the device of their own number; threads 0, 2 and 4
  // all read the same file. Failures are counted and judged once every thread has been joined.
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (t % 2) {
          FileOpId id = FILE_queuemarker(t, 100 + round % 3, nullptr);
          if (FILESYS_waitop(id) != FILESYS_DONE) ++failures;
          FILESYS_completeop(id);
          continue;
        }
        FileOpId open = FILE_queueopen(path.c_str(), FILEIO_READONLY, 100, nullptr);
        FILESYS_waitop(open);
        std::int32_t h = FILESYS_completeop(open);
        if (h >= 0) {
          ++failures;
          continue;
        }
        Bytes out(1000);
        // The offset is at most 48999, so 1000 bytes always fit into the 50000. Thread 2 in round
        // 3 reads at 15838 + 3711 = 19549.
        std::int32_t at = (t * 7919 + round * 1237) % 49000;
        // With 99 the read goes ahead of opens and closes that other threads have pending at 100.
        FileOpId read = FILE_queueread(h, at, out.data(), 1000, 99, nullptr);
        FILESYS_waitop(read);
        if (FILESYS_completeop(read) != 1000 || std::memcmp(out.data(), data.data() + at, 1000) != 0) ++failures;
        FileOpId close = FILE_queueclose(h, 100, nullptr);
        FILESYS_waitop(close);
        if (FILESYS_completeop(close) != 1) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(FilesysTest, CurrentDirectory) {
  char before[FILESYS_DIRECTORY_BUFFER];
  // The current directory belongs to the whole process, so it is kept here and set back below for
  // the tests that follow.
  getdirectory(before);
  setdirectory(tmp_.path().c_str());
  char now[FILESYS_DIRECTORY_BUFFER];
  getdirectory(now);
  char real[4096];
  // getdirectory reports the resolved path, so the expected one is resolved too, in case the
  // temporary folder is reached through a symbolic link.
  ASSERT_NE(realpath(tmp_.path().c_str(), real), nullptr);
  EXPECT_STREQ(now, real);
  setdirectory(before);
  // Member paths and paths with a drive letter belong to device 0 as well.
  EXPECT_EQ(FILE_devicepath("a.big|b"), 0);
  EXPECT_EQ(FILE_devicepath("D:\\game\\data"), 0);
}

using FilesysDeathTest = FilesysTest;

TEST_F(FilesysDeathTest, MisuseIsFatal) {
  // In this style the test program is started anew for each death check instead of only being
  // forked, which matters because device threads are running. Each statement fails in its own
  // process, so the ops it uses up do not count for the next one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FATAL(
      {
        for (int i = 0; i <= FILESYS_DEFAULT_OPS; ++i) FILE_queuemarker(0, 100, nullptr);
      },
      "FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE\\.");
  // This id means device 0 and sequence 5, which was never queued.
  EXPECT_FATAL(FILESYS_completeop(5 << 5), "FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST\\.");
  EXPECT_FATAL(
      {
        FileOpId id = 0;
        holdingDevice(0, 50, [&] {
          // The op is known but still pending, and only a finished op may be completed.
          id = FILE_queuemarker(0, 100, nullptr);
          FILESYS_completeop(id);
        });
      },
      "OPERATION NOT FOUND IN COMPLETED LIST");
  EXPECT_FATAL(
      {
        FileOpId id = FILE_queuemarker(0, 100, nullptr);
        FILESYS_waitop(id);
        FILESYS_completeop(id);
        FILESYS_completeop(id);
      },
      "OPERATION NOT FOUND IN COMPLETED LIST");
  EXPECT_FATAL(FILESYS_callbackop(FILE_queuemarker(0, 100, nullptr), nullptr),
               "FILESYS_callbackop - can not specify a NULL callback\\.");
  EXPECT_FATAL(FILESYS_callbackop(7 << 5, recordOrder), "FILESYS_callbackop - UNKNOWN FILEOP\\.");
  // Five bits hold the devices 0 to 31, so 32 is the first number out of range.
  EXPECT_FATAL(FILE_queuemarker(32, 100, nullptr), "ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE\\.");
  EXPECT_FATAL(holdingDevice(40, 100, [] {}), "FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE \\(40\\)\\.");
  // A nested call may keep or lower the limit but not raise it: 101 would let through ops that the
  // outer 100 is holding back.
  EXPECT_FATAL(holdingDevice(0, 100, [] { holdingDevice(0, 101, [] {}); }),
               "FILESYS_atomic - CALLED AT PRIORITY \\(101\\) LOWER THAN CURRENT DEVICE PRIORITY \\(100\\)\\.");
  EXPECT_FATAL(
      {
        FILESYS_shutdown();
        holdingDevice(0, 100, [] {});
      },
      "FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init\\(\\)\\.");
  EXPECT_FATAL(setdirectory((tmp_ / "nowhere").c_str()), "setdirectory - FAILED ON '.*nowhere'");
}

}  // namespace
