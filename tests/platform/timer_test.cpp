#include "platform/timer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/exit.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "port/clock.h"

namespace {

// ---- The arithmetic of one event, with the clock reading given. ----

TEST(TimerEventStep, HundredHertzAdvancesTenMillisecondsAnEvent) {
  TimerEventStep s = TIMER_eventStep(1000, 0, 655360, 1000);
  EXPECT_EQ(s.due, 1010u);
  EXPECT_EQ(s.fraction, 0u);
  EXPECT_EQ(s.delay, 9);  // one millisecond early, for the timer's latency
  EXPECT_FALSE(s.resynchronised);
  s = TIMER_eventStep(s.due, s.fraction, 655360, 1009);
  EXPECT_EQ(s.due, 1020u);
  EXPECT_EQ(s.delay, 10);
}

TEST(TimerEventStep, ThreeHundredHertzCarriesTheFraction) {
  const std::uint32_t step = 65536000u / 300;
  EXPECT_EQ(step, 218453u);
  std::uint32_t due = 0, fraction = 0;
  const std::uint32_t advances[] = {3, 3, 3, 4};
  const std::uint32_t fractions[] = {21845, 43690, 65535, 21844};
  for (int i = 0; i < 4; ++i) {
    TimerEventStep s = TIMER_eventStep(due, fraction, step, due);
    EXPECT_EQ(s.due - due, advances[i]) << i;
    EXPECT_EQ(s.fraction, fractions[i]) << i;
    due = s.due;
    fraction = s.fraction;
  }
  // Over a long run the rate stays within 0.001 % of 300 a second.
  for (int i = 4; i < 300000; ++i) {
    TimerEventStep s = TIMER_eventStep(due, fraction, step, due);
    due = s.due;
    fraction = s.fraction;
  }
  double rate = 300000.0 / (due / 1000.0);
  EXPECT_NEAR(rate, 300.0, 300.0 * 0.00001);
}

// Feeds the step its own schedule: each event runs exactly when it was asked to.
struct Chain {
  int events = 0;
  int oneMs = 0;  // events scheduled 1 ms apart
  int resyncs = 0;
};
Chain runBehind(std::uint32_t due, std::uint32_t now, int events) {
  Chain r;
  std::uint32_t fraction = 0;
  for (; r.events < events; ++r.events) {
    TimerEventStep s = TIMER_eventStep(due, fraction, 655360, now);
    due = s.due;
    fraction = s.fraction;
    if (s.resynchronised) ++r.resyncs;
    if (s.delay == 1) ++r.oneMs;
    now += static_cast<std::uint32_t>(s.delay);
  }
  return r;
}

TEST(TimerEventStep, CatchesUpBySecondsFractionsAndResynchronisesBeyond) {
  // 500 ms behind: 1 ms events, each worth a tick, until the due time is
  // ahead again: about 500 / 9 of them, then the 10 ms rhythm.
  Chain late = runBehind(1000, 1500, 200);
  EXPECT_EQ(late.resyncs, 0);
  EXPECT_GE(late.oneMs, 54);
  EXPECT_LE(late.oneMs, 57);

  // 1500 ms behind: the lost time is dropped at once.
  TimerEventStep s = TIMER_eventStep(1000, 0, 655360, 2500);
  EXPECT_TRUE(s.resynchronised);
  EXPECT_EQ(s.due, 2501u);
  EXPECT_EQ(s.delay, 1);
  s = TIMER_eventStep(s.due, s.fraction, 655360, 2501);
  EXPECT_EQ(s.delay, 9);
  Chain dropped = runBehind(1000, 2500, 50);
  EXPECT_EQ(dropped.resyncs, 1);
  EXPECT_EQ(dropped.oneMs, 1);

  // The limit: a delay of -1000 ms is caught up, -1001 is not.
  EXPECT_FALSE(TIMER_eventStep(1000, 0, 655360, 2009).resynchronised);
  EXPECT_TRUE(TIMER_eventStep(1000, 0, 655360, 2010).resynchronised);
}

TEST(TimerEventStep, WrapsWithTheClock) {
  TimerEventStep s = TIMER_eventStep(0xFFFFFFFAu, 0, 655360, 0xFFFFFFFAu);
  EXPECT_EQ(s.due, 4u);
  EXPECT_EQ(s.delay, 9);
  s = TIMER_eventStep(0xFFFFFFFAu, 0, 655360, 2);  // 8 ms behind across the wrap
  EXPECT_EQ(s.delay, 1);
  EXPECT_FALSE(s.resynchronised);
}

// ---- The timer in manual mode: exact counts, no sleeping. ----

std::vector<std::string> g_log;
std::vector<std::uint32_t> g_tickTimes;
void hookA() { g_log.push_back("A"); }
void hookB() { g_log.push_back("B"); }
void hookTime() { g_tickTimes.push_back(port::tickCount()); }

class ManualTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_stop();
    TIMER_reset();  // TIMER_init clears only the tick count
    ASSERT_TRUE(TIMER_setManual(true));
    SYNCTASK_clear();
    g_log.clear();
    g_tickTimes.clear();
  }
  void TearDown() override {
    for (TimerHook h : {hookA, hookB, hookTime}) TIMER_removeHook(h);
    TIMER_stop();
    SYNCTASK_clear();
    TIMER_setManual(false);
  }
};

TEST_F(ManualTimer, CountsExactlyTheTicksAskedFor) {
  EXPECT_EQ(TIMER_init(0), 100);
  EXPECT_EQ(TIMER_frequency(), 100);
  EXPECT_EQ(TIMER_ticks(), 0u);
  EXPECT_FALSE(TIMER_setManual(false));  // not while running
  std::uint32_t task0 = TIMER_taskTicks();
  std::uint32_t t0 = port::tickCount();

  TIMER_addHook(hookA);
  TIMER_addHook(hookB);
  TIMER_addHook(hookA);  // already there
  EXPECT_EQ(TIMER_advance(5), 5);
  EXPECT_EQ(TIMER_ticks(), 5u);
  EXPECT_EQ(TIMER_taskTicks() - task0, 5u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "A", "B", "A", "B", "A", "B", "A", "B"}));
  // The first tick comes 9 ms after the start, then one every 10 ms.
  EXPECT_EQ(port::tickCount() - t0, 49u);

  EXPECT_EQ(TIMER_ticksSinceLast(), 5u);
  EXPECT_EQ(TIMER_ticksSinceLast(), 0u);
  TIMER_advance(2);
  EXPECT_EQ(TIMER_ticksSinceLast(), 2u);

  TIMER_reset();
  EXPECT_EQ(TIMER_ticks(), 0u);
  EXPECT_EQ(TIMER_taskTicks() - task0, 7u);  // never reset
  TIMER_advance(1);
  EXPECT_EQ(TIMER_ticksSinceLast(), 1u);
}

TEST_F(ManualTimer, ThreeHundredHertzTicksThreeThreeFourMillisecondsApart) {
  EXPECT_EQ(TIMER_init(300), 300);
  TIMER_addHook(hookTime);  // after the first init, which empties the table
  std::uint32_t t0 = port::tickCount();
  EXPECT_EQ(TIMER_advance(7), 7);
  ASSERT_EQ(g_tickTimes.size(), 7u);
  // Due times t0+3, 6, 9, 13, 16, 19, 23, ...; each event is asked 1 ms early.
  const std::uint32_t at[] = {2, 5, 8, 12, 15, 18, 22};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g_tickTimes[i] - t0, at[i]) << i;

  // 300 ticks take a second of virtual time, give or take a millisecond.
  std::uint32_t before = port::tickCount();
  EXPECT_EQ(TIMER_advance(300), 300);
  std::uint32_t elapsed = port::tickCount() - before;
  EXPECT_GE(elapsed, 999u);
  EXPECT_LE(elapsed, 1001u);
}

TEST_F(ManualTimer, HooksHaveEightSlots) {
  TIMER_init(100);
  static int calls[9];
  for (int& c : calls) c = 0;
  TimerHook hooks[9] = {[] { ++calls[0]; }, [] { ++calls[1]; }, [] { ++calls[2]; }, [] { ++calls[3]; },
                        [] { ++calls[4]; }, [] { ++calls[5]; }, [] { ++calls[6]; }, [] { ++calls[7]; },
                        [] { ++calls[8]; }};
  for (TimerHook h : hooks) TIMER_addHook(h);
  TIMER_advance(1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(calls[i], 1) << i;
  EXPECT_EQ(calls[8], 0);  // the table was full: dropped
  EXPECT_EQ(TIMER_removeHook(hooks[8]), TIMER_HOOK_SLOTS);
  EXPECT_EQ(TIMER_removeHook(hooks[3]), 3);
  EXPECT_EQ(TIMER_removeHook(hooks[3]), TIMER_HOOK_SLOTS);
  TIMER_addHook(hooks[8]);  // takes the freed slot 3
  EXPECT_EQ(TIMER_removeHook(hooks[8]), 3);
  for (TimerHook h : hooks) TIMER_removeHook(h);
}

TEST_F(ManualTimer, PausedTicksCountNothing) {
  TIMER_init(100);
  TIMER_pause();
  TIMER_pause();
  std::uint32_t t0 = port::tickCount();
  EXPECT_EQ(TIMER_advance(5), 0);  // five events went by uncounted
  EXPECT_EQ(TIMER_ticks(), 0u);
  EXPECT_EQ(port::tickCount() - t0, 49u);
  TIMER_resume();
  EXPECT_EQ(TIMER_advance(3), 0);  // still paused once
  TIMER_resume();
  TIMER_resume();  // never below 0
  EXPECT_EQ(TIMER_advance(3), 3);
  TIMER_pause();
  EXPECT_EQ(TIMER_advance(1), 0);
  TIMER_stop();  // clears the pause count
  TIMER_init(100);
  EXPECT_EQ(TIMER_advance(1), 1);
}

// Tick intervals in ms, from the recorded tick times.
std::vector<std::uint32_t> intervals() {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 1; i < g_tickTimes.size(); ++i) out.push_back(g_tickTimes[i] - g_tickTimes[i - 1]);
  return out;
}

TEST_F(ManualTimer, HalfASecondLateIsCaughtUpInOneMillisecondSteps) {
  TIMER_init(100);
  std::uint32_t t0 = port::tickCount();
  TIMER_advance(1);
  std::uint32_t resyncs = TIMER_resyncCount();
  TIMER_addHook(hookTime);
  port::clockStall(500);
  EXPECT_EQ(TIMER_advance(100), 100);
  std::vector<std::uint32_t> gaps = intervals();
  // A run of 1 ms ticks, then the 10 ms rhythm again.
  std::size_t burst = 0;
  while (burst < gaps.size() && gaps[burst] == 1) ++burst;
  EXPECT_GE(burst, 50u);
  EXPECT_LE(burst, 57u);
  ASSERT_LT(burst + 3, gaps.size());
  for (std::size_t i = burst + 1; i < gaps.size(); ++i) EXPECT_EQ(gaps[i], 10u) << i;
  EXPECT_EQ(TIMER_resyncCount(), resyncs);
  // No time was lost: the 101st tick comes when it would have on time.
  EXPECT_EQ(TIMER_ticks(), 101u);
  EXPECT_EQ(g_tickTimes.back() - t0, 1009u);
}

TEST_F(ManualTimer, OverASecondLateDropsTheLostTime) {
  TIMER_init(100);
  TIMER_advance(1);
  std::uint32_t resyncs = TIMER_resyncCount();
  TIMER_addHook(hookTime);
  port::clockStall(1500);
  EXPECT_EQ(TIMER_advance(10), 10);
  EXPECT_EQ(TIMER_resyncCount(), resyncs + 1);
  std::vector<std::uint32_t> gaps = intervals();
  ASSERT_EQ(gaps.size(), 9u);
  EXPECT_EQ(gaps[0], 1u);
  for (std::size_t i = 2; i < gaps.size(); ++i) EXPECT_EQ(gaps[i], 10u) << i;
}

TEST_F(ManualTimer, WaitsAdvanceVirtualTimeAndRunTheTasks) {
  TIMER_init(100);
  static int runs;
  runs = 0;
  SYNCTASK_add([](std::int32_t, std::int32_t) -> std::int32_t { return ++runs, 0; }, -1, 0);
  TIMER_waitTicks(7);
  EXPECT_EQ(TIMER_ticks(), 7u);
  EXPECT_EQ(runs, 7);

  std::uint32_t deadline = TIMER_setDeadline(3);
  EXPECT_EQ(deadline, 10u);
  EXPECT_FALSE(TIMER_deadlinePassed());
  EXPECT_EQ(TIMER_waitDeadline(), 0);
  EXPECT_TRUE(TIMER_deadlinePassed());
  EXPECT_EQ(TIMER_ticks(), 10u);

  // Comparisons are differences: a deadline "before" zero has passed.
  TIMER_reset();
  EXPECT_EQ(TIMER_setDeadline(-5), 0xFFFFFFFBu);
  EXPECT_TRUE(TIMER_deadlinePassed());
  EXPECT_EQ(TIMER_waitDeadline(), 5);

  // A stopped timer in manual mode can never count: the wait gives up.
  TIMER_stop();
  TIMER_waitTicks(3);
  EXPECT_EQ(TIMER_ticks(), 0u);
}

void stopFromHook() { TIMER_stop(); }

TEST_F(ManualTimer, AHookMayStopTheTimer) {
  TIMER_init(100);
  TIMER_advance(2);
  TIMER_addHook(stopFromHook);
  EXPECT_EQ(TIMER_advance(5), 1);
  EXPECT_EQ(TIMER_frequency(), 0);
  EXPECT_EQ(TIMER_advance(5), 0);
  TIMER_removeHook(stopFromHook);
  EXPECT_EQ(TIMER_init(100), 100);
  EXPECT_EQ(TIMER_advance(5), 5);
}

TEST_F(ManualTimer, StopIsAnExitHandler) {
  TIMER_init(100);
  EXIT_runHandlers();
  EXPECT_EQ(TIMER_frequency(), 0);
  EXPECT_EQ(TIMER_advance(3), 0);
}

// ---- Periodic tasks. ----

struct Calls {
  int count = 0;
  std::vector<std::int32_t> overdue;
  std::int32_t result = 0;
};
Calls g_every, g_tick, g_five, g_long;

std::int32_t everyRun(std::int32_t arg, std::int32_t overdue) {
  EXPECT_EQ(arg, 0);
  ++g_every.count;
  g_every.overdue.push_back(overdue);
  return g_every.result;
}
std::int32_t everyTick(std::int32_t, std::int32_t overdue) {
  ++g_tick.count;
  g_tick.overdue.push_back(overdue);
  return g_tick.result;
}
std::int32_t everyFive(std::int32_t, std::int32_t overdue) {
  ++g_five.count;
  g_five.overdue.push_back(overdue);
  return g_five.result;
}
// Takes 20 ticks of (virtual) time over a period of 5.
std::int32_t slowTask(std::int32_t, std::int32_t overdue) {
  ++g_long.count;
  g_long.overdue.push_back(overdue);
  TIMER_advance(20);
  return 0;
}

int g_others;
int g_otherCalls[32];
template <int N>
std::int32_t otherTask(std::int32_t, std::int32_t) {
  ++g_others;
  ++g_otherCalls[N];
  return 0;
}
template <int... I>
std::array<SyncTaskFunction, sizeof...(I)> otherTasks(std::integer_sequence<int, I...>) {
  return {otherTask<I>...};
}

class SyncTasks : public ManualTimer {
 protected:
  void SetUp() override {
    ManualTimer::SetUp();
    g_every = g_tick = g_five = g_long = Calls{};
    TIMER_init(100);
  }
};

TEST_F(SyncTasks, PeriodMinusOneRunsEveryRunAndZeroOncePerTick) {
  SYNCTASK_add(everyRun, -1, 0);
  SYNCTASK_add(everyTick, 0, 0);
  for (int i = 0; i < 3; ++i) SYNCTASK_run(0);
  EXPECT_EQ(g_every.count, 3);
  EXPECT_EQ(g_tick.count, 1);
  TIMER_advance(1);
  SYNCTASK_run(0);
  SYNCTASK_run(0);
  EXPECT_EQ(g_every.count, 5);
  EXPECT_EQ(g_tick.count, 2);
  TIMER_advance(3);
  SYNCTASK_run(0);
  EXPECT_EQ(g_tick.count, 3);
  EXPECT_EQ(g_tick.overdue.back(), 2);  // due one tick after its last run, three ticks ago
}

TEST_F(SyncTasks, DelayPeriodAndTheOverdueArgument) {
  SYNCTASK_add(everyFive, 5, 2);
  struct Step {
    int advance;
    int count;    // calls so far
    int overdue;  // of the latest call
  };
  const Step steps[] = {{0, 0, -1}, {1, 0, -1}, {1, 1, 0}, {4, 1, 0}, {1, 2, 0}, {9, 3, 4}, {4, 3, 4}, {1, 4, 0}};
  for (const auto& s : steps) {
    TIMER_advance(s.advance);
    SYNCTASK_run(0);
    EXPECT_EQ(g_five.count, s.count) << "after " << TIMER_taskTicks();
    if (s.count) {
      EXPECT_EQ(g_five.overdue.back(), s.overdue);
    }
  }
}

TEST_F(SyncTasks, AddingAgainReArmsTheSameSlot) {
  SYNCTASK_add(everyFive, 5, 0);
  SYNCTASK_add(everyFive, 2, 3);  // new period and delay, no second slot
  SYNCTASK_run(0);
  EXPECT_EQ(g_five.count, 0);
  TIMER_advance(3);
  EXPECT_EQ(SYNCTASK_run(0), 0);
  EXPECT_EQ(g_five.count, 1);  // one call per run: one slot
  TIMER_advance(2);
  SYNCTASK_run(0);
  EXPECT_EQ(g_five.count, 2);

  // 15 more distinct tasks fit beside it; re-adding any of them takes nothing.
  g_others = 0;
  auto fill = otherTasks(std::make_integer_sequence<int, 15>());
  for (SyncTaskFunction f : fill) SYNCTASK_add(f, -1, 0);
  for (SyncTaskFunction f : fill) SYNCTASK_add(f, -1, 0);
  SYNCTASK_add(everyFive, 5, 0);
  SYNCTASK_run(0);
  EXPECT_EQ(g_others, 15);
  SYNCTASK_remove(fill[4]);
  SYNCTASK_add(everyRun, -1, 0);  // the freed slot
  SYNCTASK_run(0);
  EXPECT_EQ(g_others, 29);
  EXPECT_EQ(g_every.count, 1);
}

TEST_F(SyncTasks, ASlowTaskIsDueAFullPeriodAfterItReturned) {
  SYNCTASK_add(slowTask, 5, 0);
  SYNCTASK_run(0);
  EXPECT_EQ(g_long.count, 1);
  TIMER_advance(4);
  SYNCTASK_run(0);
  EXPECT_EQ(g_long.count, 1);
  TIMER_advance(1);
  SYNCTASK_run(0);
  EXPECT_EQ(g_long.count, 2);
  EXPECT_EQ(g_long.overdue.back(), 0);
}

// Adds from several threads at once never share a slot or lose a task.
struct Adder {
  const SyncTaskFunction* tasks;
  int count;
  std::atomic<bool>* go;
};
void addTasks(void* p) {
  auto* a = static_cast<Adder*>(p);
  while (!a->go->load()) THREAD_sleep(0);
  for (int i = 0; i < a->count; ++i) SYNCTASK_add(a->tasks[i], -1, 0);
}

TEST_F(SyncTasks, ConcurrentAddsTakeOneSlotEach) {
  auto tasks = otherTasks(std::make_integer_sequence<int, 12>());
  for (int round = 0; round < 20; ++round) {
    SYNCTASK_clear();
    g_others = 0;
    for (int& c : g_otherCalls) c = 0;
    std::atomic<bool> go{false};
    ThreadRecord threads[4] = {};
    Adder adders[4];
    for (int t = 0; t < 4; ++t) {
      adders[t] = Adder{tasks.data() + 3 * t, 3, &go};
      ASSERT_TRUE(THREAD_createWithArg(&threads[t], addTasks, &adders[t], nullptr, 0, 0));
    }
    go = true;
    for (auto& t : threads) {
      EXPECT_TRUE(THREAD_waitFinished(&t, 0));
      THREAD_closeHandle(&t);
    }
    SYNCTASK_run(0);
    EXPECT_EQ(g_others, 12);
    for (int n = 0; n < 12; ++n) ASSERT_EQ(g_otherCalls[n], 1) << n;
  }
}

std::int32_t reentrant(std::int32_t, std::int32_t);
std::int32_t replacement(std::int32_t, std::int32_t) { return ++g_tick.count, 4; }
// Runs SYNCTASK_run from inside itself, then swaps itself for another task.
std::int32_t reentrant(std::int32_t, std::int32_t) {
  ++g_every.count;
  SYNCTASK_run(0);  // a busy wait inside a task: it is not entered again
  SYNCTASK_remove(reentrant);
  SYNCTASK_add(replacement, -1, 0);
  return 1;
}

TEST_F(SyncTasks, TasksMayChangeTheTableAndAreNeverEnteredTwice) {
  SYNCTASK_add(reentrant, -1, 0);
  EXPECT_EQ(SYNCTASK_run(0), 1 | 4);  // the replacement took a later slot and ran too
  EXPECT_EQ(g_every.count, 1);
  EXPECT_EQ(g_tick.count, 1);
  EXPECT_EQ(SYNCTASK_run(0), 4);
  EXPECT_EQ(g_every.count, 1);
  EXPECT_EQ(g_tick.count, 2);
  SYNCTASK_clear();
  EXPECT_EQ(SYNCTASK_run(0), 0);
}

TEST_F(SyncTasks, RunForStopsAtTheFirstNonZeroResult) {
  SYNCTASK_add(everyFive, 5, 3);
  g_five.result = 8;
  std::uint32_t start = TIMER_taskTicks();
  EXPECT_EQ(SYNCTASK_runFor(10), 8);
  EXPECT_EQ(TIMER_taskTicks() - start, 3u);
  SYNCTASK_remove(everyFive);
  start = TIMER_taskTicks();
  EXPECT_EQ(SYNCTASK_runFor(10), 0);
  EXPECT_EQ(TIMER_taskTicks() - start, 10u);
}

// ---- Fatal conditions. ----

void routeConsoleToStderr() {
  unsetenv("PRINT_CHANNEL");
  setenv("PRINT_DEVICE", "debugger,-console", 1);
  PRINT_reset();
  PRINT_init();
}

TEST(TimerDeathTest, TheSeventeenthTaskIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [] {
    routeConsoleToStderr();
    SYNCTASK_clear();
    for (SyncTaskFunction f : otherTasks(std::make_integer_sequence<int, 17>())) SYNCTASK_add(f, 1, 0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), "ERROR: SYNCTASK_add - LIST FULL\n");
}

TEST(TimerDeathTest, FrequenciesOutOfRange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<int, const char*> cases[] = {
      {-5, "ERROR: TIMER_init - BAD TIMER FREQUENCY SPECIFIED -5\n"},
      {10001, "ERROR: TIMER_init - BAD TIMER FREQUENCY SPECIFIED 10001\n"},
      {1001, "ERROR: TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          routeConsoleToStderr();
          TIMER_setManual(true);
          TIMER_init(c.first);
        },
        testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), c.second);
  }
}

// ---- The real timer: one loose check over about a second. ----

std::atomic<int> g_realTicks{0};
std::atomic<bool> g_hookOnMain{false};
void countReal() {
  ++g_realTicks;
  if (THREAD_isCurrent(nullptr)) g_hookOnMain = true;
}

TEST(RealTimer, RoughlyAHundredTicksASecondOnTheTickThread) {
  THREAD_initMain();
  TIMER_stop();
  ASSERT_TRUE(TIMER_setManual(false));
  EXPECT_EQ(TIMER_init(100), 100);
  EXPECT_GE(TIMER_ticks(), 1u);  // init waited for the first tick
  TIMER_addHook(countReal);
  std::uint32_t start = TIMER_ticks();
  THREAD_sleep(1000);
  std::uint32_t counted = TIMER_ticks() - start;
  EXPECT_GE(counted, 50u);
  EXPECT_LE(counted, 150u);
  EXPECT_GE(g_realTicks.load(), 40);
  EXPECT_FALSE(g_hookOnMain);

  TIMER_stop();
  EXPECT_EQ(TIMER_frequency(), 0);
  std::uint32_t after = TIMER_ticks();
  THREAD_sleep(50);
  EXPECT_EQ(TIMER_ticks(), after);  // no more ticks come
  TIMER_removeHook(countReal);

  // A slow rate still gets its first tick within the start-up wait.
  EXPECT_EQ(TIMER_init(10), 10);
  TIMER_stop();
}

}  // namespace
