/*
 * Exercises the base pieces of the net library one at a time: a lock its owner may take
 * repeatedly, the table of pollers, the thread that calls them, and text comparison.
 * countingPoller is the callback throughout; its context is a Counter, which records the calls and
 * can request one removal in the middle of a pass. The table outlives the single test, so whatever
 * a test registers has to be removed again. PollerTable runs the passes itself, while the service
 * test leaves them to the library's thread.
 */
#include "online/netlib/netlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net_fixture.h"

namespace {

int tryFromOtherThread(Comm::OwnerLock* lock) {
  int result = -1;
  std::thread([&] {
    // The lock belongs to a thread, so the thread that took it must also give it back before it
    // ends.
    result = NETLIB_lockTry(lock);
    if (result) NETLIB_unlock(lock);
  }).join();
  return result;
}

TEST(NetLibLock, TakenTwiceItIsFreeOnlyAfterTheSecondUnlockAndOtherThreadsTryInVain) {
  Comm::OwnerLock lock;
  NETLIB_lockInit(&lock);
  ASSERT_EQ(NETLIB_lockTry(&lock), 1);
  NETLIB_lock(&lock);  // the owner takes it again without blocking
  EXPECT_EQ(lock.depth.load(), 2u);
  EXPECT_EQ(tryFromOtherThread(&lock), 0);
  NETLIB_unlock(&lock);
  EXPECT_EQ(tryFromOtherThread(&lock), 0) << "one unlock of two must keep it held";
  NETLIB_unlock(&lock);
  EXPECT_EQ(lock.owner.load(), 0u);
  EXPECT_EQ(tryFromOtherThread(&lock), 1);
  NETLIB_lockDestroy(&lock);
}

TEST(NetLibLock, ABlockingTakerWaitsForTheHolderAndANullLockIsTheGlobalOne) {
  NETLIB_lock(nullptr);
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    NETLIB_lock(nullptr);
    taken = true;
    NETLIB_unlock(nullptr);
  });
  // The pause gives the waiter time to reach the lock. A slow start cannot make the check below
  // fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  // The unlock must come before the join, or both threads would wait for each other for ever.
  NETLIB_unlock(nullptr);
  waiter.join();
  EXPECT_TRUE(taken.load());
}

// Pollers that count their calls; one of them removes another during a pass.
struct Counter {
  int calls = 0;
  NetLibPoller removeFunction = nullptr;
  void* removeContext = nullptr;
};
void countingPoller(void* context) {
  auto* c = static_cast<Counter*>(context);
  ++c->calls;
  if (c->removeFunction) {
    NETLIB_removePoller(c->removeFunction, c->removeContext);
    // Cleared so that the removal is asked for only once, not in each later pass.
    c->removeFunction = nullptr;
  }
}

class PollerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    NETLIB_pollerPass();  // closes up entries earlier tests cleared
    ASSERT_EQ(NETLIB_pollerCount(), 0);
  }
  void TearDown() override {
    // The counters die with the fixture, so no entry may still point at them. Removing one that
    // was never added is harmless.
    for (Counter& c : counters_) NETLIB_removePoller(countingPoller, &c);
    NETLIB_pollerPass();
  }
  // One more than the table holds, so the refused registration has a context of its own.
  Counter counters_[NETLIB_POLLER_SLOTS + 1];
};

TEST_F(PollerTable, APollerRemovedDuringAPassIsNotCalledAndItsSlotIsFilledByTheLast) {
  Counter& a = counters_[0];
  Counter& b = counters_[1];
  Counter& c = counters_[2];
  ASSERT_EQ(NETLIB_addPoller(countingPoller, &a), 0);
  ASSERT_EQ(NETLIB_addPoller(countingPoller, &b), 1);
  ASSERT_EQ(NETLIB_addPoller(countingPoller, &c), 2);
  a.removeFunction = countingPoller;
  a.removeContext = &b;
  // a in slot 0 removes b from slot 1, then c moves from slot 2 to slot 1 and is called there.
  NETLIB_pollerPass();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);
  EXPECT_EQ(c.calls, 1) << "the last entry moved into the gap and is still called once";
  EXPECT_EQ(NETLIB_pollerCount(), 2);
  // c now stands in b's old slot.
  EXPECT_EQ(NETLIB_removePoller(countingPoller, &c), 1);
  // The count is still 2 because c's cleared slot is closed up only by the next pass.
  EXPECT_EQ(NETLIB_removePoller(countingPoller, &b), 2) << "absent: the count of entries";
  NETLIB_pollerPass();
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(c.calls, 1);
}

TEST_F(PollerTable, NullPartsAreIgnoredAndThe33rdRegistrationIsRefused) {
  EXPECT_EQ(NETLIB_addPoller(nullptr, &counters_[0]), -1);
  EXPECT_EQ(NETLIB_addPoller(countingPoller, nullptr), -1);
  for (int i = 0; i < NETLIB_POLLER_SLOTS; ++i) ASSERT_EQ(NETLIB_addPoller(countingPoller, &counters_[i]), i);
  EXPECT_EQ(NETLIB_addPoller(countingPoller, &counters_[NETLIB_POLLER_SLOTS]), -1);
  NETLIB_pollerPass();
  EXPECT_EQ(counters_[NETLIB_POLLER_SLOTS - 1].calls, 1);
  EXPECT_EQ(counters_[NETLIB_POLLER_SLOTS].calls, 0);
}

TEST(NetLibService, TheThreadRunsPassesEvery50MsUntilStopped) {
  NETLIB_startServiceThread();
  Counter c;
  ASSERT_GE(NETLIB_addPoller(countingPoller, &c), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (c.calls < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(c.calls, 3);
  EXPECT_EQ(NETLIB_serviceAlive(), 1);
  NETLIB_removePoller(countingPoller, &c);
  // A call may already be under way when the poller is removed, so the count is read only after
  // this wait.
  NETLIB_waitPollers();
  int after = c.calls;
  NETLIB_stopServiceThread();
  EXPECT_EQ(NETLIB_serviceAlive(), 0);
  EXPECT_EQ(c.calls, after) << "a removed poller is not called again";
}

TEST(NetLibText, CompareGoesToTheTerminatorOrExactlyNBytes) {
  EXPECT_EQ(NETLIB_compareText("abc", "abc", -1), 0);
  EXPECT_LT(NETLIB_compareText("abc", "abd", -1), 0);
  // As unsigned bytes 0xF0 is 240 and 0x10 is 16; as signed ones the first would be -16 and the
  // order would turn round.
  EXPECT_GT(NETLIB_compareText("ab\xF0", "ab\x10", -1), 0) << "bytes compare unsigned";
  EXPECT_EQ(NETLIB_compareText("abX", "abY", 2), 0);
  EXPECT_NE(NETLIB_compareText("a\0b", "a\0c", 3), 0) << "with a count, terminators do not stop it";
}

}  // namespace
