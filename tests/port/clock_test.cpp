/*
 * Drives the port clock and its timer events, first with time moved by hand and then in real time.
 * Under the ManualClock fixture, tests schedule callbacks and move time with clockAdvance,
 * clockStall or clockFireNext. The callbacks leave their traces in g_fired and g_chain, which the
 * tests read back. The real-time test polls g_firedOn instead, atomic because another thread
 * writes it.
 */
#include "port/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Fired {
  // The tick is read inside the callback, so it tells when the event ran, which may be later than
  // it was due.
  std::string name;
  std::uint32_t at;
};
std::vector<Fired> g_fired;

void record(std::uint32_t, void* user) { g_fired.push_back({static_cast<const char*>(user), port::tickCount()}); }

// A fresh virtual clock for each test, real time again afterwards.
class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    port::clockSetManual(true);
    g_fired.clear();
    t0 = port::tickCount();
  }
  void TearDown() override {
    // Events still pending run here, before real time returns. Their user pointers must outlive
    // the test body, hence the static strings in the tests.
    while (port::clockFireNext()) {
    }
    port::clockSetManual(false);
  }
  std::uint32_t t0 = 0;
};

TEST_F(ManualClock, EventsFireInDueOrderAtTheirDueTimes) {
  static char a[] = "a", b[] = "b", c[] = "c";
  ASSERT_NE(port::timerSetEvent(5, 1, record, a), 0u);
  ASSERT_NE(port::timerSetEvent(3, 1, record, b), 0u);
  ASSERT_NE(port::timerSetEvent(3, 1, record, c), 0u);
  EXPECT_EQ(port::tickCount(), t0);  // nothing moves by itself

  // Passes t0 + 3 but stops short of t0 + 5, so a stays pending.
  port::clockAdvance(4);
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[0].name, "b");  // equal due times: first scheduled first
  EXPECT_EQ(g_fired[1].name, "c");
  EXPECT_EQ(g_fired[0].at, t0 + 3);
  EXPECT_EQ(port::tickCount(), t0 + 4);

  EXPECT_TRUE(port::clockFireNext());
  ASSERT_EQ(g_fired.size(), 3u);
  EXPECT_EQ(g_fired[2].name, "a");
  EXPECT_EQ(g_fired[2].at, t0 + 5);
  EXPECT_FALSE(port::clockFireNext());
}

TEST_F(ManualClock, KillAndStall) {
  static char a[] = "a", b[] = "b";
  std::uint32_t idA = port::timerSetEvent(10, 1, record, a);
  std::uint32_t idB = port::timerSetEvent(0, 1, record, b);  // a zero delay is 1 ms
  EXPECT_TRUE(port::timerKillEvent(idA));
  EXPECT_FALSE(port::timerKillEvent(idA));

  port::clockStall(50);  // a machine that stalls: nothing fires on the way
  EXPECT_TRUE(g_fired.empty());
  // The event was due at t0 + 1. Firing it late leaves the clock at t0 + 50 rather than turning it
  // back.
  EXPECT_TRUE(port::clockFireNext());
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].at, t0 + 50);  // late, at the time it got to run
  EXPECT_FALSE(port::timerKillEvent(idB));
  port::clockAdvance(100);
  EXPECT_EQ(g_fired.size(), 1u);
}

// A callback that schedules its successor, as a timer chain does.
std::atomic<int> g_chain{0};
void chain(std::uint32_t, void*) {
  // Calls one to four each schedule another; the fifth ends the chain.
  if (++g_chain < 5) port::timerSetEvent(2, 1, chain, nullptr);
}

TEST_F(ManualClock, CallbacksMayScheduleFromInsideAnAdvance) {
  g_chain = 0;
  port::timerSetEvent(2, 1, chain, nullptr);
  // Successors count from their predecessor's due time: calls at 2, 4, 6 and 8 ms fit into 9, and
  // the fifth waits for 10.
  port::clockAdvance(9);
  EXPECT_EQ(g_chain, 4);
  port::clockAdvance(1);
  EXPECT_EQ(g_chain, 5);
  EXPECT_FALSE(port::clockFireNext());
}

std::atomic<std::thread::id> g_firedOn;
void noteThread(std::uint32_t, void*) { g_firedOn = std::this_thread::get_id(); }

TEST(RealClock, EventsFireOnTheTimerThread) {
  ASSERT_FALSE(port::clockIsManual());
  std::uint32_t min = 0, max = 0;
  EXPECT_TRUE(port::timerGetCaps(&min, &max));
  EXPECT_EQ(min, 1u);
  EXPECT_EQ(port::timerBeginPeriod(1), 0u);

  // A default id belongs to no thread, so it stands for "not fired yet".
  g_firedOn = std::thread::id();
  std::uint32_t before = port::tickCount();
  ASSERT_NE(port::timerSetEvent(2, 1, noteThread, nullptr), 0u);
  while (g_firedOn.load() == std::thread::id()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(g_firedOn.load(), std::this_thread::get_id());
  // Subtracting unsigned ticks and then casting gives the right distance even if the counter wraps
  // in between.
  EXPECT_GE(static_cast<std::int32_t>(port::tickCount() - before), 2);

  // A killed event never fires.
  g_firedOn = std::thread::id();
  std::uint32_t id = port::timerSetEvent(30, 1, noteThread, nullptr);
  EXPECT_TRUE(port::timerKillEvent(id));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(g_firedOn.load(), std::thread::id());
  EXPECT_EQ(port::timerEndPeriod(1), 0u);
}

}  // namespace
