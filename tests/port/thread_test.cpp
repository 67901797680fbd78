/*
 * Checks threads that are created suspended and events that reset themselves. A thread waits at
 * its gate, where it can be given a priority or cancelled, runs once resumed, and is waited for
 * through a handle that can be duplicated. The thread bodies report through atomics in a Probe on
 * the test's stack, so a test may return only after the thread's last write to it.
 */
#include "port/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>

namespace {

// The initial 99 lies outside both the levels and the nice values, so an untouched field cannot
// pass for a result.
struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<int> level{99};
  std::atomic<int> nice{99};
  std::atomic<bool> unwound{false};
  port::Event* event = nullptr;
};

// The flag ran is stored last. A test that polls it may let the Probe go out of scope as soon as
// it turns true.
void recordAndReturn(void* p) {
  auto* probe = static_cast<Probe*>(p);
  errno = 0;
  probe->nice = getpriority(PRIO_PROCESS, 0);  // this thread's nice value
  probe->level = port::threadPriority(port::threadSelf());
  probe->ran = true;
}

// Sets the flag when its scope is left, by a return or by unwinding.
struct SetOnUnwind {
  std::atomic<bool>* flag;
  ~SetOnUnwind() { *flag = true; }
};

void waitForever(void* p) {
  auto* probe = static_cast<Probe*>(p);
  // Placed before ran is stored, so a test that has seen ran knows there is a guard to unwind.
  SetOnUnwind guard{&probe->unwound};
  probe->ran = true;
  port::eventWait(probe->event, -1);
}

TEST(PortThread, HeldAtTheGateUntilResumedWithItsPriorityAlreadySet) {
  Probe probe;
  std::uint32_t id = 0;
  port::Thread* t = port::threadCreate(recordAndReturn, &probe, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(port::threadId(t), id);
  EXPECT_NE(id, port::currentThreadId());

  // Gives a thread that ignored its gate time to run and be caught.
  port::sleepMs(20);
  EXPECT_FALSE(probe.ran);  // still at its gate
  EXPECT_FALSE(port::threadFinished(t));

  int base = getpriority(PRIO_PROCESS, 0);
  port::threadSetPriority(t, -2);
  EXPECT_EQ(port::threadPriority(t), -2);
  port::threadResume(t);
  EXPECT_TRUE(port::threadWaitFinished(t, -1));
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.level, -2);
  // Lowering is always allowed; from a base above 10 it would be a raise.
  EXPECT_EQ(probe.nice, base > port::niceForLevel(-2) ? base : port::niceForLevel(-2));
  port::threadClose(t);
}

TEST(PortThread, LevelsOutsideTheRangeAreNormal) {
  // Each pair is the level set and the level read back. Values outside -3 to 3 become 0, not the
  // nearest bound: 7 gives 0, not 3.
  const int cases[][2] = {{-3, -3}, {0, 0}, {3, 3}, {7, 0}, {-4, 0}};
  Probe probe;
  port::Thread* t = port::threadCreate(recordAndReturn, &probe, 0, nullptr);
  ASSERT_NE(t, nullptr);
  for (const auto& c : cases) {
    port::threadSetPriority(t, c[0]);
    EXPECT_EQ(port::threadPriority(t), c[1]) << c[0];
  }
  // Leave it at normal before it runs (a raise back may be refused).
  port::threadResume(t);
  EXPECT_TRUE(port::threadWaitFinished(t, -1));
  port::threadClose(t);
}

TEST(PortThread, TerminateCancelsAWaitAndUnwindsTheStack) {
  Probe probe;
  probe.event = port::eventCreate();
  ASSERT_NE(probe.event, nullptr);
  port::Thread* t = port::threadCreate(waitForever, &probe, 1 << 20, nullptr);
  ASSERT_NE(t, nullptr);
  port::threadResume(t);
  while (!probe.ran) port::sleepMs(1);
  // Shows that the thread is really blocked, so its end below comes from the cancel.
  EXPECT_FALSE(port::threadWaitFinished(t, 10));
  port::threadTerminate(t);
  EXPECT_TRUE(port::threadWaitFinished(t, 10000));
  EXPECT_TRUE(probe.unwound);
  port::threadClose(t);
  // Closed only after the thread has finished, since the thread waits on it.
  port::eventClose(probe.event);
}

TEST(PortThread, TerminateBeforeResumeEndsTheThreadAtItsGate) {
  Probe probe;
  port::Thread* t = port::threadCreate(recordAndReturn, &probe, 0, nullptr);
  ASSERT_NE(t, nullptr);
  port::threadTerminate(t);
  EXPECT_TRUE(port::threadWaitFinished(t, 10000));
  EXPECT_FALSE(probe.ran);
  port::threadClose(t);
}

TEST(PortThread, HandlesOutliveTheThreadAndTheThreadOutlivesItsHandles) {
  Probe probe;
  port::Thread* t = port::threadCreate(recordAndReturn, &probe, 0, nullptr);
  ASSERT_NE(t, nullptr);
  port::Thread* dup = port::threadDuplicate(t);
  port::threadClose(t);  // the thread still runs on its own reference
  port::threadResume(dup);
  EXPECT_TRUE(port::threadWaitFinished(dup, -1));
  EXPECT_TRUE(port::threadFinished(dup));
  port::threadClose(dup);

  // The last handle closed while the thread runs: the thread goes on and
  // reclaims itself.
  Probe second;
  port::Thread* u = port::threadCreate(recordAndReturn, &second, 0, nullptr);
  ASSERT_NE(u, nullptr);
  port::threadResume(u);
  // No handle is left to wait on, so polling ran is how the test learns that the body is done with
  // its Probe.
  port::threadClose(u);
  while (!second.ran) port::sleepMs(1);
}

TEST(PortThread, SelfIsAdoptedForForeignThreads) {
  port::Thread* self = port::threadSelf();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(port::threadSelf(), self);
  EXPECT_EQ(port::threadId(self), port::currentThreadId());
  EXPECT_FALSE(port::threadFinished(self));
  // The timeout of 0 matters: a thread waiting for its own end without a limit would never return.
  EXPECT_FALSE(port::threadWaitFinished(self, 0));
}

// A timeout of 0 polls, a positive one is in milliseconds, and -1 waits without limit.
TEST(PortEvent, AutoResetAndTimedWaits) {
  port::Event* e = port::eventCreate();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(port::eventWait(e, 0));  // starts unsignalled
  EXPECT_FALSE(port::eventWait(e, 5));
  port::eventSet(e);
  port::eventSet(e);                    // two sets before a wait are one signal
  EXPECT_TRUE(port::eventWait(e, 0));
  EXPECT_FALSE(port::eventWait(e, 0));  // reset by the wait
  port::eventSet(e);
  EXPECT_TRUE(port::eventWait(e, -1));
  port::eventClose(e);
}

void setLater(void* p) {
  port::sleepMs(5);
  port::eventSet(static_cast<port::Event*>(p));
}

TEST(PortEvent, WakesAWaiterOnAnotherThread) {
  port::Event* e = port::eventCreate();
  ASSERT_NE(e, nullptr);
  port::Thread* t = port::threadCreate(setLater, e, 0, nullptr);
  ASSERT_NE(t, nullptr);
  port::threadResume(t);
  // Either order passes, because a signal set before the wait stays until a wait takes it. The
  // long timeout only keeps a failure from hanging the run.
  EXPECT_TRUE(port::eventWait(e, 60000));
  EXPECT_TRUE(port::threadWaitFinished(t, -1));
  port::threadClose(t);
  port::eventClose(e);
}

}  // namespace
