/*
 * Runs real threads against the thread, event, lock and queue wrappers. The thread tests hand each
 * worker a struct owned by the test; the worker records what it saw there, and the test waits for
 * the worker to be done before the struct goes away. Events hold a worker at a known point, so
 * that its priority can be changed or its termination checked while it is still alive. The last
 * test puts all the wrappers together, with tallies that show whether each queued node came out
 * exactly once.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/lock.h"
#include "platform/queue.h"

namespace {

std::vector<int> g_bracketCalls;
int recordBracket(int entering) {
  g_bracketCalls.push_back(entering);
  return 0;
}

// The starting values differ from what the test expects, so a field that the worker failed to
// write makes its check fail. The two pointers are filled in before the thread is created.
struct Seen {
  std::atomic<bool> ran{false};
  std::atomic<int> level{99};
  std::atomic<bool> current{false};
  std::atomic<bool> currentIsMain{true};
  ThreadRecord* record = nullptr;
  EventRecord* gate = nullptr;
};

void observe(void* p) {
  auto* seen = static_cast<Seen*>(p);
  seen->level = THREAD_getPriority(THREAD_CURRENT);
  seen->current = THREAD_isCurrent(seen->record);
  seen->currentIsMain = THREAD_isCurrent(nullptr);
  // With a gate the worker stays alive here until the test sets it; ran is stored last, so it also
  // shows that the wait ended.
  if (seen->gate) EVENT_wait(seen->gate);
  seen->ran = true;
}

std::atomic<int> g_plainRuns{0};
void plain() { ++g_plainRuns; }

TEST(Thread, CreatedSuspendedTakesItsLevelAndRunsOnceResumed) {
  THREAD_initMain();
  // The bracket is shared state, so the one in place is kept and put back at the end.
  ThreadCallBracket previous = THREAD_setCallBracket(recordBracket);
  g_bracketCalls.clear();

  ThreadRecord record = {};
  Seen seen;
  seen.record = &record;
  ASSERT_TRUE(THREAD_createWithArg(&record, observe, &seen, nullptr, 0, THREAD_PRIORITY_BELOW_NORMAL));
  // Creation itself makes both calls, 1 and then 0, before it returns.
  EXPECT_EQ(g_bracketCalls, (std::vector<int>{1, 0}));
  EXPECT_NE(record.handle, nullptr);
  EXPECT_NE(record.id, 0u);
  EXPECT_FALSE(THREAD_isCurrent(&record));
  EXPECT_TRUE(THREAD_isCurrent(THREAD_CURRENT));
  EXPECT_TRUE(THREAD_isCurrent(nullptr));  // the main thread

  // The tests use a timeout of 0 to wait until the thread ends, while the 2 in the next test runs
  // out.
  EXPECT_TRUE(THREAD_waitFinished(&record, 0));
  EXPECT_TRUE(THREAD_isFinished(&record));
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.level, THREAD_PRIORITY_BELOW_NORMAL);  // set before it ran
  EXPECT_TRUE(seen.current);
  EXPECT_FALSE(seen.currentIsMain);
  EXPECT_EQ(THREAD_getPriority(&record), THREAD_PRIORITY_BELOW_NORMAL);
  THREAD_closeHandle(&record);
  EXPECT_EQ(record.handle, nullptr);

  g_plainRuns = 0;
  ASSERT_TRUE(THREAD_create(&record, plain, nullptr, 256 * 1024, THREAD_PRIORITY_NORMAL));
  EXPECT_TRUE(THREAD_waitFinished(&record, 0));
  EXPECT_EQ(g_plainRuns, 1);
  THREAD_closeHandle(&record);

  EXPECT_EQ(THREAD_setCallBracket(previous), recordBracket);
  EXPECT_EQ(THREAD_callBracket(1), 0);  // null installed the bracket that does nothing
}

TEST(Thread, PriorityLevelsAndRecordsWithoutAHandle) {
  EventRecord gate;
  ASSERT_TRUE(EVENT_create(&gate));
  ThreadRecord record = {};
  Seen seen;
  seen.record = &record;
  // The gate keeps the thread alive while the loop below changes its priority.
  seen.gate = &gate;
  ASSERT_TRUE(THREAD_createWithArg(&record, observe, &seen, nullptr, 0, THREAD_PRIORITY_LOWEST));

  // Any value outside -3..3 is the normal priority.
  const int cases[][2] = {{-3, -3}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 0}, {-4, 0}};
  // Each pair is the level asked for and the level read back: 7 and -4 both come back as 0.
  for (const auto& c : cases) {
    EXPECT_TRUE(THREAD_setPriority(&record, c[0]));
    EXPECT_EQ(THREAD_getPriority(&record), c[1]) << c[0];
  }
  EXPECT_FALSE(THREAD_waitFinished(&record, 2));  // parked on its gate
  EVENT_set(&gate);
  EXPECT_TRUE(THREAD_waitFinished(&record, 0));
  THREAD_closeHandle(&record);
  EVENT_close(&gate);

  // A zeroed record has no handle; each call must report false or 0 for it.
  ThreadRecord none = {};
  EXPECT_FALSE(THREAD_setPriority(&none, 1));
  EXPECT_EQ(THREAD_getPriority(&none), 0);
  EXPECT_FALSE(THREAD_isFinished(&none));
  EXPECT_FALSE(THREAD_waitFinished(&none, 1));
  THREAD_terminate(&none);  // nothing to end
  EXPECT_FALSE(THREAD_create(nullptr, plain, nullptr, 0, 0));
}

struct Ending {
  std::atomic<bool> started{false};
  std::atomic<bool> unwound{false};
  std::atomic<bool> pastTheEnd{false};
  EventRecord* never = nullptr;
  int how = 0;  // 0 waits forever, 1 THREAD_exit, 2 terminates itself
};

// The flag is set only if the stack is unwound, so it shows that an ended thread still ran its
// destructors.
struct OnUnwind {
  std::atomic<bool>* flag;
  ~OnUnwind() { *flag = true; }
};

void endSomehow(void* p) {
  auto* e = static_cast<Ending*>(p);
  // Built before started is set, so a test that has seen started knows the guard exists.
  OnUnwind guard{&e->unwound};
  e->started = true;
  if (e->how == 0) EVENT_wait(e->never);
  if (e->how == 1) THREAD_exit();
  if (e->how == 2) THREAD_terminate(THREAD_CURRENT);
  e->pastTheEnd = true;
}

TEST(Thread, TerminateExitAndSelfTermination) {
  EventRecord never;
  ASSERT_TRUE(EVENT_create(&never));
  for (int how : {0, 1, 2}) {
    // Lives for one round only, so both branches below wait for the worker's unwinding before it
    // goes out of scope.
    Ending e;
    e.never = &never;
    e.how = how;
    ThreadRecord record = {};
    ASSERT_TRUE(THREAD_createWithArg(&record, endSomehow, &e, nullptr, 0, 0));
    while (!e.started) THREAD_sleep(1);
    if (how == 0) {
      // Terminating also closes the handle, which leaves nothing to wait on; the loop below polls
      // the unwound flag instead.
      THREAD_terminate(&record);
      EXPECT_EQ(record.handle, nullptr);  // closed as well
      while (!e.unwound) THREAD_sleep(1);
    } else {
      EXPECT_TRUE(THREAD_waitFinished(&record, 0));
      EXPECT_TRUE(e.unwound);
      THREAD_closeHandle(&record);
    }
    EXPECT_FALSE(e.pastTheEnd) << how;
  }
  EVENT_close(&never);
}

// A successful poll or wait uses up the signal, so each set satisfies just one of them.
TEST(Event, AutoResetPollAndTimedWait) {
  EventRecord e;
  ASSERT_TRUE(EVENT_create(&e));
  EXPECT_FALSE(EVENT_poll(&e));
  EXPECT_FALSE(EVENT_waitTicks(&e, 1));  // 10 ms at the default rate
  EVENT_set(&e);
  EXPECT_TRUE(EVENT_poll(&e));
  EXPECT_FALSE(EVENT_poll(&e));
  EVENT_set(&e);
  EXPECT_TRUE(EVENT_waitTicks(&e, 1));
  EVENT_set(&e);
  EVENT_wait(&e);
  EXPECT_FALSE(EVENT_poll(&e));
  EVENT_close(&e);
  EXPECT_EQ(e.handle, nullptr);
  EXPECT_FALSE(EVENT_poll(&e));  // a closed event is never signalled
}

TEST(Lock, DestroyStampsTheTagAndLocksAreRecursive) {
  LockRecord lock;
  lock.tag = 0x12345678;
  LOCK_init(&lock);
  EXPECT_EQ(lock.tag, 0x12345678u);  // creating leaves the tag alone
  LOCK_enter(&lock);
  // A lock that was not recursive would block here for good; each enter needs its own leave.
  LOCK_enter(&lock);
  LOCK_leave(&lock);
  LOCK_leave(&lock);
  LOCK_destroy(&lock);
  EXPECT_EQ(std::memcmp(&lock.tag, "Ftum", 4), 0);
}

// Producers push numbered nodes and signal; consumers pop, tally under a lock
// and wait on the event when the queue runs dry. Every node must be consumed
// exactly once.
constexpr int kProducers = 4;
constexpr int kConsumers = 3;
constexpr int kPerProducer = 2000;
constexpr int kTotal = kProducers * kPerProducer;

struct Item {
  Item* next;
  int number;
};

// The items array owns the nodes, so nothing is allocated or freed while the threads run.
struct Shared {
  LockedQueue queue;
  EventRecord work;
  LockRecord tallyLock;
  long long sum = 0;       // under tallyLock
  int consumed = 0;        // under tallyLock
  std::vector<int> times;  // under tallyLock: how often each number was seen
  std::atomic<int> done{0};
  Item items[kTotal];
};

// Gives each producer its own range of numbers: the one with index 2 fills 4000 to 5999.
struct Producer {
  Shared* shared;
  int first;
};

void produce(void* p) {
  auto* producer = static_cast<Producer*>(p);
  Shared* s = producer->shared;
  for (int i = 0; i < kPerProducer; ++i) {
    Item* item = &s->items[producer->first + i];
    // Written before the push, because a consumer may pop the node as soon as it is linked.
    item->number = producer->first + i;
    // Odd numbers go to the back and even ones to the front, so both ends are used; the tallies
    // don't depend on order.
    if (i % 2)
      QUEUE_pushBack(&s->queue, item);
    else
      QUEUE_pushFront(&s->queue, item);
    EVENT_set(&s->work);
  }
}

void consume(void* p) {
  auto* s = static_cast<Shared*>(p);
  for (;;) {
    void* node = QUEUE_popFront(&s->queue);
    if (!node) {
      // An empty queue isn't enough to stop: a producer may still push, or another consumer may
      // still be tallying its node.
      if (s->done.load() == kTotal) return;
      // Auto-reset: one set may wake only one of several waiters, so wait briefly.
      EVENT_waitTicks(&s->work, 1);
      continue;
    }
    auto* item = static_cast<Item*>(node);
    LockGuard guard(&s->tallyLock);
    {
      LockGuard again(&s->tallyLock);  // recursive
      s->sum += item->number;
      ++s->times[item->number];
      ++s->consumed;
    }
    // Raised after the tally, so a count of kTotal means that all the sums are written.
    s->done.fetch_add(1);
  }
}

TEST(ThreadsTogether, ProducersAndConsumersShareALockedQueue) {
  auto* s = new Shared;
  QUEUE_init(&s->queue, nullptr, nullptr);
  ASSERT_TRUE(EVENT_create(&s->work));
  LOCK_init(&s->tallyLock);
  // Sized before any thread starts, so consumers only change elements and the vector never
  // reallocates under them.
  s->times.assign(kTotal, 0);

  ThreadRecord consumers[kConsumers] = {};
  for (auto& c : consumers) ASSERT_TRUE(THREAD_createWithArg(&c, consume, s, nullptr, 0, 0));
  ThreadRecord producers[kProducers] = {};
  Producer args[kProducers];
  for (int i = 0; i < kProducers; ++i) {
    args[i] = Producer{s, i * kPerProducer};
    ASSERT_TRUE(THREAD_createWithArg(&producers[i], produce, &args[i], nullptr, 0, i % 2));
  }
  // Producers end by themselves; the consumers then drain the queue and leave once done reaches
  // 8000.
  for (auto& p : producers) {
    EXPECT_TRUE(THREAD_waitFinished(&p, 0));
    THREAD_closeHandle(&p);
  }
  for (auto& c : consumers) {
    EXPECT_TRUE(THREAD_waitFinished(&c, 0));
    THREAD_closeHandle(&c);
  }

  EXPECT_EQ(s->consumed, kTotal);
  // The numbers 0 to 7999 add up to 31,996,000. A lost and a doubled number could cancel out in a
  // sum, so the next line checks each count.
  EXPECT_EQ(s->sum, static_cast<long long>(kTotal) * (kTotal - 1) / 2);
  for (int n = 0; n < kTotal; ++n) ASSERT_EQ(s->times[n], 1) << n;
  EXPECT_EQ(QUEUE_count(&s->queue), 0);
  EXPECT_EQ(s->queue.head, nullptr);
  EXPECT_EQ(s->queue.tail, nullptr);

  LOCK_destroy(&s->tallyLock);
  EVENT_close(&s->work);
  QUEUE_destroy(&s->queue);
  delete s;
}

}  // namespace
