/*
 * Keeps one-shot events in one unsorted list under a mutex and runs their callbacks with that
 * mutex released. In real time a detached thread sleeps until the earliest event is due. In manual
 * mode that thread parks, and whichever thread moves virtual time fires the events itself. Both
 * routes choose an event with the same search and run it through the same function, which also
 * counts running callbacks so that a cancel can wait for them. Where both locks are needed, the
 * advance lock is taken before the state mutex.
 */
#include "port/clock.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace port {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

std::uint64_t realMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

struct Pending {
  std::uint32_t id;
  std::uint64_t order;  // scheduling order, to fire events of one due time first-come first-served
  std::uint64_t due;    // milliseconds on the real or the virtual clock
  TimerCallback callback;
  void* user;
};

// The mutex guards the plain fields. The two atomics are stored only under it as well, but
// tickCount and clockIsManual read them without locking.
struct State {
  std::mutex mutex;
  std::condition_variable wake;  // the timer thread's wake-up
  std::condition_variable idle;  // a callback has returned
  std::vector<Pending> pending;
  std::uint32_t nextId = 1;
  std::uint64_t nextOrder = 0;
  bool threadStarted = false;
  pthread_t thread{};
  // Can exceed 1 in manual mode, where a callback may itself advance the clock and so fire another
  // event inside its own call.
  int callbacksRunning = 0;
  std::thread::id callbackThread;
  std::atomic<bool> manual{false};
  // Set on the first switch to manual mode. A later switch then resumes virtual time where it was
  // left instead of copying the real clock again.
  bool virtualStarted = false;
  std::atomic<std::uint64_t> virtualNow{0};
  std::recursive_mutex advance;  // one advancing thread at a time
};

// Lives for the process; the timer thread may still wait on it at exit.
State& state() {
  static State* s = new State;
  return *s;
}

// Needs a non-empty list. With events due at 50, 50 and 70 whose orders are 4, 2 and 1, it picks
// the second: due time decides first, then the lower order.
std::size_t earliest(const std::vector<Pending>& pending) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < pending.size(); ++i) {
    const Pending& a = pending[i];
    const Pending& b = pending[best];
    if (a.due < b.due || (a.due == b.due && a.order < b.order)) best = i;
  }
  return best;
}

// Takes pending[index] out and runs it with the lock released.
void fire(State& s, std::unique_lock<std::mutex>& lock, std::size_t index) {
  // Copied out because the erase, and any event the callback schedules, changes the vector. The
  // event has left the list before its callback runs, so cancelling its own id from inside the
  // callback returns false.
  Pending p = s.pending[index];
  s.pending.erase(s.pending.begin() + static_cast<std::ptrdiff_t>(index));
  ++s.callbacksRunning;
  s.callbackThread = std::this_thread::get_id();
  // The callback may call timerSetEvent or timerKillEvent, which lock this same non-recursive
  // mutex. Since the list can change meanwhile, an index found before fire is stale after it, and
  // the callers search again.
  lock.unlock();
  p.callback(p.id, p.user);
  lock.lock();
  if (--s.callbacksRunning == 0) s.callbackThread = std::thread::id();
  s.idle.notify_all();
}

void* timerThread(void*) {
  // Best effort: a high priority needs privileges.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -15);
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.manual.load(std::memory_order_relaxed) || s.pending.empty()) {
      s.wake.wait(lock);
      continue;
    }
    std::size_t i = earliest(s.pending);
    std::uint64_t due = s.pending[i].due;
    if (due > realMs()) {
      // Due times count milliseconds from the steady clock's own epoch, so they convert straight
      // to a time point. A notify or a spurious wake ends the wait early, which does no harm
      // because the loop looks for the earliest event afresh.
      s.wake.wait_until(lock, Clock::time_point(std::chrono::milliseconds(due)));
      continue;
    }
    fire(s, lock, i);
  }
  return nullptr;
}

std::uint64_t nowLocked(const State& s) {
  return s.manual.load(std::memory_order_relaxed) ? s.virtualNow.load(std::memory_order_relaxed) : realMs();
}

}  // namespace

std::uint32_t tickCount() {
  State& s = state();
  std::uint64_t ms =
      s.manual.load(std::memory_order_relaxed) ? s.virtualNow.load(std::memory_order_relaxed) : realMs();
  return static_cast<std::uint32_t>(ms);
}

bool timerGetCaps(std::uint32_t* minPeriodMs, std::uint32_t* maxPeriodMs) {
  if (minPeriodMs) *minPeriodMs = 1;
  if (maxPeriodMs) *maxPeriodMs = 1000000;
  return true;
}

// Resolutions the timer cannot give are refused with this code.
constexpr std::uint32_t kNoCanDo = 97;

std::uint32_t timerBeginPeriod(std::uint32_t ms) { return ms >= 1 ? 0 : kNoCanDo; }

std::uint32_t timerEndPeriod(std::uint32_t ms) { return ms >= 1 ? 0 : kNoCanDo; }

std::uint32_t timerSetEvent(std::uint32_t delayMs, std::uint32_t, TimerCallback callback, void* user) {
  if (!callback) return 0;
  if (delayMs == 0) delayMs = 1;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool manual = s.manual.load(std::memory_order_relaxed);
  if (!manual && !s.threadStarted) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The mutex is held here, so the new thread blocks on its first lock until the event below is
    // in the list. If the thread cannot start, nothing is queued and a later call tries again.
    int rc = pthread_create(&s.thread, &attr, timerThread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    s.threadStarted = true;
  }
  std::uint32_t id = s.nextId++;
  // Skips 0 when the counter wraps, because 0 is the failure result: after id 4294967295 the next
  // one is 1.
  if (s.nextId == 0) s.nextId = 1;
  s.pending.push_back(Pending{id, s.nextOrder++, nowLocked(s) + delayMs, callback, user});
  // The new event may be due before the one the thread is sleeping for, so the thread has to work
  // out its wait again.
  if (!manual) s.wake.notify_one();
  return id;
}

// Waits even when the id was not found, since an event being fired has already left the list. A
// caller on another thread must therefore not hold a lock that a running callback needs, or both
// would wait forever.
bool timerKillEvent(std::uint32_t id) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  bool found = false;
  for (std::size_t i = 0; i < s.pending.size(); ++i) {
    if (s.pending[i].id == id) {
      s.pending.erase(s.pending.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
      break;
    }
  }
  if (found && !s.manual.load(std::memory_order_relaxed)) s.wake.notify_one();
  // No callback may still be running once the event is gone, unless the
  // caller is that callback's own thread.
  s.idle.wait(lock, [&s] { return s.callbacksRunning == 0 || s.callbackThread == std::this_thread::get_id(); });
  return found;
}

// Due times are not converted between the real and the virtual clock. The notify makes the timer
// thread look at the mode again, to park or to resume.
void clockSetManual(bool on) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (on && !s.virtualStarted) {
    s.virtualNow.store(realMs(), std::memory_order_relaxed);
    s.virtualStarted = true;
  }
  s.manual.store(on, std::memory_order_relaxed);
  s.wake.notify_one();
}

bool clockIsManual() { return state().manual.load(std::memory_order_relaxed); }

bool clockFireNext() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> advancing(s.advance);
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.manual.load(std::memory_order_relaxed) || s.pending.empty()) return false;
  std::size_t i = earliest(s.pending);
  // After clockStall an event can be overdue. Virtual time then stays where it is, so it does not
  // run backwards.
  if (s.pending[i].due > s.virtualNow.load(std::memory_order_relaxed))
    s.virtualNow.store(s.pending[i].due, std::memory_order_relaxed);
  fire(s, lock, i);
  return true;
}

// From 100 with events due at 110 and 130, advancing by 20 sets the target to 120, fires the first
// with the clock at 110, leaves the second and ends at 120. The list is searched again after each
// callback, so an event scheduled by a callback also fires if it falls due by the target.
void clockAdvance(std::uint32_t ms) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> advancing(s.advance);
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.manual.load(std::memory_order_relaxed)) return;
  std::uint64_t target = s.virtualNow.load(std::memory_order_relaxed) + ms;
  for (;;) {
    if (!s.pending.empty()) {
      std::size_t i = earliest(s.pending);
      if (s.pending[i].due <= target) {
        if (s.pending[i].due > s.virtualNow.load(std::memory_order_relaxed))
          s.virtualNow.store(s.pending[i].due, std::memory_order_relaxed);
        fire(s, lock, i);
        continue;
      }
    }
    break;
  }
  // A callback may have advanced the clock past this target already, so the time is only raised.
  if (target > s.virtualNow.load(std::memory_order_relaxed)) s.virtualNow.store(target, std::memory_order_relaxed);
}

void clockStall(std::uint32_t ms) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.manual.load(std::memory_order_relaxed)) s.virtualNow.fetch_add(ms, std::memory_order_relaxed);
}

}  // namespace port
