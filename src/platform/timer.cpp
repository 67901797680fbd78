#include "platform/timer.h"

#include <atomic>
#include <mutex>

#include "platform/exit.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "port/clock.h"

namespace {

constexpr auto R = std::memory_order_relaxed;
constexpr std::uint32_t kMsPerSecond16 = 1000u << 16;  // 0x3E80000
constexpr std::uint32_t kOneMs16 = 1u << 16;
constexpr std::uint32_t kPeriodMs = 1;
constexpr int kAttempts = 5;

// Timer state.
std::atomic<std::int32_t> g_frequency{0};
std::atomic<std::int32_t> g_active{0};
std::atomic<std::uint32_t> g_step{0};
std::atomic<std::uint32_t> g_fraction{0};
std::atomic<std::uint32_t> g_due{0};
std::atomic<std::uint32_t> g_eventId{0};
std::atomic<std::uint32_t> g_resolution{0};
std::atomic<std::int32_t> g_pauseCount{0};
std::atomic<std::uint32_t> g_resyncs{0};

ThreadRecord g_tickThread = {0, nullptr, 0};
EventRecord g_tickEvent = {0, nullptr};
std::atomic<bool> g_tickThreadRunning{false};
// Guards the tick event's lifetime against signals from other threads.
std::mutex g_tickEventMutex;

// Tick counters.
std::atomic<std::uint32_t> g_ticks{0};
std::atomic<std::uint32_t> g_taskTicks{0};
std::atomic<std::uint32_t> g_lastRead{0};
std::atomic<std::uint32_t> g_deadline{0};

std::atomic<TimerHook> g_hooks[TIMER_HOOK_SLOTS];
std::atomic<bool> g_hooksReady{false};

struct SyncTask {
  std::atomic<SyncTaskFunction> function{nullptr};
  std::atomic<std::int32_t> period{0};
  std::atomic<std::uint32_t> due{0};
  // Set while the task runs, and while an add is filling a free slot.
  std::atomic<bool> running{false};
};
SyncTask g_tasks[SYNCTASK_SLOTS];
std::atomic<std::int32_t> g_addsInProgress{0};
std::atomic<std::uint32_t> g_lastRun{0};

bool passed(std::uint32_t now, std::uint32_t mark) { return static_cast<std::int32_t>(now - mark) >= 0; }

void advanceDue(std::uint32_t& due, std::uint32_t& fraction, std::uint32_t step) {
  fraction += step;
  due += fraction >> 16;
  fraction &= 0xFFFF;
}

void tickBody() {
  g_ticks.fetch_add(1, R);
  g_taskTicks.fetch_add(1, R);
  for (auto& slot : g_hooks) {
    TimerHook hook = slot.load(R);
    if (hook) hook();
  }
}

void signalTick() {
  std::lock_guard<std::mutex> lock(g_tickEventMutex);
  if (g_tickThreadRunning.load(R)) EVENT_set(&g_tickEvent);
}

// One event of the chain: move the due time on, schedule the next event, and
// have the tick counted.
void timerCallback(std::uint32_t, void*) {
  std::uint32_t due = g_due.load(R);
  std::uint32_t fraction = g_fraction.load(R);
  std::uint32_t step = g_step.load(R);
  if (g_active.load(R)) {
    TimerEventStep next = TIMER_eventStep(due, fraction, step, port::tickCount());
    g_due.store(next.due, R);
    g_fraction.store(next.fraction, R);
    if (next.resynchronised) g_resyncs.fetch_add(1, R);
    std::uint32_t id = port::timerSetEvent(static_cast<std::uint32_t>(next.delay), g_resolution.load(R),
                                           timerCallback, nullptr);
    g_eventId.store(id, R);
    if (!id) {
      // No further ticks come.
      g_frequency.store(0, R);
      g_active.store(0, R);
      port::timerEndPeriod(kPeriodMs);
    }
  } else {
    advanceDue(due, fraction, step);
    g_due.store(due, R);
    g_fraction.store(fraction, R);
  }
  if (g_pauseCount.load(R) == 0) {
    if (port::clockIsManual()) {
      if (g_active.load(R)) tickBody();
    } else {
      signalTick();
    }
  }
}

void tickThreadMain() {
  {
    std::lock_guard<std::mutex> lock(g_tickEventMutex);
    if (!EVENT_create(&g_tickEvent)) return;
    g_tickThreadRunning.store(true, R);
  }
  for (;;) {
    EVENT_wait(&g_tickEvent);
    if (!g_active.load(R)) break;
    tickBody();
  }
  g_frequency.store(0, R);
  std::lock_guard<std::mutex> lock(g_tickEventMutex);
  EVENT_close(&g_tickEvent);
  g_tickThreadRunning.store(false, R);
}

// Starts the tick thread and waits until it waits on its event; false when
// it could not be created or ended before it got there.
bool startTickThread() {
  THREAD_closeHandle(&g_tickThread);
  if (!THREAD_create(&g_tickThread, tickThreadMain, nullptr, 0, THREAD_PRIORITY_HIGHEST)) return false;
  while (!g_tickThreadRunning.load(R) && !THREAD_isFinished(&g_tickThread)) THREAD_sleep(1);
  return g_tickThreadRunning.load(R);
}

bool onTickThread() { return g_tickThread.handle && THREAD_isCurrent(&g_tickThread); }

// One step of a busy wait: virtual time moves on by a tick in manual mode,
// the processor is yielded otherwise. False when nothing can ever pass (a
// stopped timer in manual mode).
bool waitStep() {
  if (!port::clockIsManual()) {
    THREAD_sleep(0);
    return true;
  }
  return TIMER_advance(1) > 0 || g_active.load(R);
}

}  // namespace

TimerEventStep TIMER_eventStep(std::uint32_t due, std::uint32_t fraction, std::uint32_t step, std::uint32_t now) {
  TimerEventStep r{};
  advanceDue(due, fraction, step);
  r.fraction = fraction;
  std::int32_t delay = static_cast<std::int32_t>(due - now - 1u);
  if (delay < 1) {
    if (delay < -1000) {
      due = now + 1;
      r.resynchronised = true;
    }
    delay = 1;
  }
  r.due = due;
  r.delay = delay;
  return r;
}

std::int32_t TIMER_init(std::int32_t frequency) {
  if (!g_hooksReady.exchange(true, R))
    for (auto& slot : g_hooks) slot.store(nullptr, R);
  bool manual = port::clockIsManual();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    TIMER_stop();
    if (frequency == 0) frequency = TIMER_DEFAULT_FREQUENCY;
    if (frequency < 1 || frequency > 10000)
      PRINT_error("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", static_cast<int>(frequency));
    std::uint32_t step = kMsPerSecond16 / static_cast<std::uint32_t>(frequency);
    g_step.store(step, R);
    g_fraction.store(0, R);
    g_ticks.store(0, R);

    std::uint32_t minPeriod = 0;
    std::uint32_t maxPeriod = 0;
    if (!port::timerGetCaps(&minPeriod, &maxPeriod)) PRINT_error("TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n");
    g_resolution.store(kPeriodMs, R);
    if (step < kOneMs16) PRINT_error("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");

    // In manual mode the tick body runs on the advancing thread: no tick thread.
    if (!manual && !startTickThread()) PRINT_error("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");

    std::uint32_t error = port::timerBeginPeriod(kPeriodMs);
    if (error) {
      TIMER_stop();
      PRINT_error("TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x%x.\n", static_cast<unsigned>(error));
    }
    EXIT_addHandler(TIMER_stop);
    g_frequency.store(frequency, R);
    g_active.store(frequency, R);

    // Start the chain; its first event is not a tick.
    std::int32_t saved = g_pauseCount.exchange(1, R);
    g_due.store(port::tickCount(), R);
    timerCallback(0, nullptr);
    g_pauseCount.store(saved, R);

    if (!manual) {
      // Wait for the first tick: 5 x frequency ms, but never less than five
      // ticks' time, so that slow frequencies get their first tick too.
      std::int64_t waitMs = 5 * static_cast<std::int64_t>(frequency);
      std::int64_t fiveTicks = 5000 / frequency;
      if (waitMs < fiveTicks) waitMs = fiveTicks;
      std::uint32_t start = g_ticks.load(R);
      for (std::int64_t ms = 0; ms < waitMs && g_ticks.load(R) == start; ++ms) THREAD_sleep(1);
      if (g_ticks.load(R) == start) TIMER_stop();
    }
    if (g_active.load(R)) return frequency;
  }
  PRINT_error("TIMER_init - FAILED TO INITIALIZE THE MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
}

void TIMER_stop() {
  if (g_active.load(R)) {
    g_frequency.store(0, R);
    g_active.store(0, R);
    // A callback already in flight may still schedule one event: kill until
    // the pending id stays put (each kill waits for the callback in flight).
    for (;;) {
      std::uint32_t id = g_eventId.load(R);
      port::timerKillEvent(id);
      if (g_eventId.load(R) == id) break;
    }
    port::timerEndPeriod(kPeriodMs);
  }
  // The tick thread may also be left from a chain that stopped itself.
  signalTick();
  if (!onTickThread()) {
    while (g_tickThreadRunning.load(R)) THREAD_sleep(1);
    THREAD_closeHandle(&g_tickThread);
  }
  g_fraction.store(0, R);
  g_pauseCount.store(0, R);
  g_resolution.store(0, R);
  g_eventId.store(0, R);
}

void TIMER_pause() { g_pauseCount.fetch_add(1, R); }

void TIMER_resume() {
  std::int32_t count = g_pauseCount.load(R);
  while (count > 0 && !g_pauseCount.compare_exchange_weak(count, count - 1, R)) {
  }
}

std::int32_t TIMER_frequency() { return g_frequency.load(R); }

std::uint32_t TIMER_ticks() { return g_ticks.load(R); }

std::uint32_t TIMER_taskTicks() { return g_taskTicks.load(R); }

std::uint32_t TIMER_ticksSinceLast() {
  std::uint32_t now = g_ticks.load(R);
  std::uint32_t since = now - g_lastRead.load(R);
  g_lastRead.store(now, R);
  return since;
}

void TIMER_reset() {
  g_ticks.store(0, R);
  g_lastRead.store(0, R);
  g_deadline.store(0, R);
}

std::uint32_t TIMER_setDeadline(std::int32_t n) {
  std::uint32_t deadline = g_ticks.load(R) + static_cast<std::uint32_t>(n);
  g_deadline.store(deadline, R);
  return deadline;
}

bool TIMER_deadlinePassed() { return passed(g_ticks.load(R), g_deadline.load(R)); }

void TIMER_waitTicks(std::int32_t n) {
  std::uint32_t start = g_ticks.load(R);
  while (static_cast<std::int32_t>(g_ticks.load(R) - start) < n) {
    SYNCTASK_run(0);
    if (!waitStep()) break;
  }
}

std::int32_t TIMER_waitDeadline() {
  while (!TIMER_deadlinePassed()) {
    SYNCTASK_run(0);
    if (!waitStep()) break;
  }
  return static_cast<std::int32_t>(g_ticks.load(R) - g_deadline.load(R));
}

void TIMER_addHook(TimerHook hook) {
  if (!hook) return;
  for (auto& slot : g_hooks)
    if (slot.load(R) == hook) return;
  for (auto& slot : g_hooks) {
    TimerHook empty = nullptr;
    if (slot.compare_exchange_strong(empty, hook, R)) return;
  }
}

int TIMER_removeHook(TimerHook hook) {
  if (!hook) return TIMER_HOOK_SLOTS;
  for (int i = 0; i < TIMER_HOOK_SLOTS; ++i) {
    TimerHook found = hook;
    if (g_hooks[i].compare_exchange_strong(found, nullptr, R)) return i;
  }
  return TIMER_HOOK_SLOTS;
}

std::uint32_t TIMER_resyncCount() { return g_resyncs.load(R); }

bool TIMER_setManual(bool on) {
  if (g_active.load(R) || g_tickThreadRunning.load(R)) return on == port::clockIsManual();
  port::clockSetManual(on);
  return true;
}

bool TIMER_isManual() { return port::clockIsManual(); }

std::int32_t TIMER_advance(std::int32_t ticks) {
  if (!port::clockIsManual()) return 0;
  std::int32_t counted = 0;
  std::int32_t uncounted = 0;
  while (counted < ticks && uncounted < ticks) {
    std::uint32_t before = g_taskTicks.load(R);
    if (!port::clockFireNext()) break;
    std::uint32_t made = g_taskTicks.load(R) - before;
    if (made)
      counted += static_cast<std::int32_t>(made);
    else
      ++uncounted;
  }
  return counted;
}

void SYNCTASK_add(SyncTaskFunction function, std::int32_t period, std::int32_t delay) {
  if (!function) return;
  std::int32_t others = g_addsInProgress.fetch_add(1, R);
  std::int32_t stored = period == -1 ? 0 : period == 0 ? 1 : period;
  std::uint32_t due = g_taskTicks.load(R) + static_cast<std::uint32_t>(delay);

  for (auto& task : g_tasks) {
    if (task.function.load(R) == function) {
      task.period.store(stored, R);
      task.due.store(due, R);
      g_addsInProgress.fetch_sub(1, R);
      return;
    }
  }
  // One free slot is left for each other add in progress, so that adds from
  // two threads at once do not pick the same slot; the claim through the
  // running flag settles any that still meet.
  std::int32_t skip = others;
  for (auto& task : g_tasks) {
    if (task.function.load(R)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    bool idle = false;
    if (!task.running.compare_exchange_strong(idle, true, R)) continue;  // running, or claimed
    if (task.function.load(R)) {
      task.running.store(false, R);
      continue;
    }
    task.period.store(stored, R);
    task.due.store(due, R);
    task.function.store(function, R);
    task.running.store(false, R);
    g_addsInProgress.fetch_sub(1, R);
    return;
  }
  g_addsInProgress.fetch_sub(1, R);
  PRINT_error("SYNCTASK_add - LIST FULL\n");
}

void SYNCTASK_remove(SyncTaskFunction function) {
  if (!function) return;
  for (auto& task : g_tasks) {
    SyncTaskFunction found = function;
    if (task.function.compare_exchange_strong(found, nullptr, R)) return;
  }
}

std::int32_t SYNCTASK_run(std::int32_t arg) {
  std::uint32_t now = g_taskTicks.load(R);
  g_lastRun.store(now, R);
  std::int32_t result = 0;
  for (auto& task : g_tasks) {
    SyncTaskFunction function = task.function.load(R);
    if (!function) continue;
    std::uint32_t due = task.due.load(R);
    if (!passed(now, due)) continue;
    bool idle = false;
    if (!task.running.compare_exchange_strong(idle, true, R)) continue;
    if (task.function.load(R) != function) {
      task.running.store(false, R);
      continue;
    }
    std::int32_t r = function(arg, static_cast<std::int32_t>(now - due));
    // A task that removed itself leaves its slot alone.
    if (task.function.load(R) == function)
      task.due.store(g_taskTicks.load(R) + static_cast<std::uint32_t>(task.period.load(R)), R);
    task.running.store(false, R);
    result |= r;
  }
  return result;
}

std::int32_t SYNCTASK_runFor(std::int32_t ticks) {
  std::uint32_t start = g_taskTicks.load(R);
  std::int32_t result = 0;
  while (static_cast<std::int32_t>(g_taskTicks.load(R) - start) < ticks) {
    result = SYNCTASK_run(0);
    if (result) break;
    if (!waitStep()) break;
  }
  return result;
}

void SYNCTASK_clear() {
  for (auto& task : g_tasks) task.function.store(nullptr, R);
}
