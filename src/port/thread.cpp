#include "port/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace port {

namespace {

// A mutex with a condition variable timed on the monotonic clock. Plain
// pthread objects rather than the standard ones: a thread may be cancelled
// while it waits, and the waits below unwind through cleanup handlers.
struct Monitor {
  pthread_mutex_t mutex;
  pthread_cond_t cond;

  bool init() {
    if (pthread_mutex_init(&mutex, nullptr) != 0) return false;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
      pthread_mutex_destroy(&mutex);
      return false;
    }
    return true;
  }
  void destroy() {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
  }
};

void unlockMutex(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

timespec deadlineAfter(std::int64_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_nsec -= 1000000000L;
    ts.tv_sec += 1;
  }
  return ts;
}

// Waits with the monitor's mutex held until ready() holds; ms < 0 without
// limit, 0 not at all. Returns ready().
template <class Ready>
bool waitLocked(Monitor& m, Ready ready, std::int64_t ms) {
  if (ms < 0) {
    while (!ready()) pthread_cond_wait(&m.cond, &m.mutex);
  } else if (ms > 0) {
    timespec deadline = deadlineAfter(ms);
    while (!ready()) {
      if (pthread_cond_timedwait(&m.cond, &m.mutex, &deadline) == ETIMEDOUT) break;
    }
  }
  return ready();
}

}  // namespace

struct Thread {
  Monitor monitor;
  pthread_t handle{};
  ThreadEntry entry = nullptr;
  void* arg = nullptr;
  bool adopted = false;
  bool started = false;  // under the monitor
  bool resumed = false;  // under the monitor
  std::atomic<std::uint32_t> tid{0};
  std::atomic<int> refs{0};
  std::atomic<int> level{0};
  std::atomic<bool> finished{false};
};

struct Event {
  Monitor monitor;
  bool signalled = false;  // under the monitor
};

namespace {

void markFinished(Thread* t) {
  pthread_mutex_lock(&t->monitor.mutex);
  t->finished.store(true, std::memory_order_release);
  pthread_cond_broadcast(&t->monitor.cond);
  pthread_mutex_unlock(&t->monitor.mutex);
}

// Drops one reference. The last one of a thread we created also reclaims the
// system thread: joined when it has ended, detached when it is the caller.
void release(Thread* t) {
  if (t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!t->adopted) {
    if (pthread_equal(t->handle, pthread_self()))
      pthread_detach(t->handle);
    else
      pthread_join(t->handle, nullptr);
  }
  t->monitor.destroy();
  delete t;
}

// The calling thread's object. Threads we created clear it as they end;
// adopted threads finish and drop their own reference when their
// thread-local storage goes.
struct SelfHolder {
  Thread* thread = nullptr;
  ~SelfHolder() {
    Thread* t = thread;
    thread = nullptr;
    if (t && t->adopted) {
      markFinished(t);
      release(t);
    }
  }
};
thread_local SelfHolder t_self;

// Marks a created thread finished and drops its own reference on any way out
// of its function: return, threadExit or cancellation.
struct Finisher {
  Thread* t;
  ~Finisher() {
    t_self.thread = nullptr;
    markFinished(t);
    release(t);
  }
};

void* trampoline(void* p) {
  Thread* t = static_cast<Thread*>(p);
  t->tid.store(static_cast<std::uint32_t>(gettid()), std::memory_order_release);
  t_self.thread = t;
  Finisher finisher{t};
  pthread_mutex_lock(&t->monitor.mutex);
  t->started = true;
  pthread_cond_broadcast(&t->monitor.cond);
  pthread_cleanup_push(unlockMutex, &t->monitor.mutex);
  while (!t->resumed) pthread_cond_wait(&t->monitor.cond, &t->monitor.mutex);
  pthread_cleanup_pop(1);
  t->entry(t->arg);
  return nullptr;
}

}  // namespace

Thread* threadCreate(ThreadEntry entry, void* arg, std::size_t stackSize, std::uint32_t* id) {
  if (!entry) return nullptr;
  Thread* t = new (std::nothrow) Thread;
  if (!t) return nullptr;
  if (!t->monitor.init()) {
    delete t;
    return nullptr;
  }
  t->entry = entry;
  t->arg = arg;
  t->refs.store(2, std::memory_order_relaxed);  // the thread's own and the returned handle

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  std::size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (stackSize > defaultSize) {
    long page = sysconf(_SC_PAGESIZE);
    std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    pthread_attr_setstacksize(&attr, (stackSize + pageSize - 1) / pageSize * pageSize);
  }
  int rc = pthread_create(&t->handle, &attr, trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    t->monitor.destroy();
    delete t;
    return nullptr;
  }

  // Wait until it stands at its gate, so that its id is known.
  pthread_mutex_lock(&t->monitor.mutex);
  pthread_cleanup_push(unlockMutex, &t->monitor.mutex);
  waitLocked(t->monitor, [t] { return t->started; }, -1);
  pthread_cleanup_pop(1);
  if (id) *id = t->tid.load(std::memory_order_acquire);
  return t;
}

void threadResume(Thread* thread) {
  if (!thread) return;
  pthread_mutex_lock(&thread->monitor.mutex);
  thread->resumed = true;
  pthread_cond_broadcast(&thread->monitor.cond);
  pthread_mutex_unlock(&thread->monitor.mutex);
}

Thread* threadSelf() {
  if (t_self.thread) return t_self.thread;
  Thread* t = new (std::nothrow) Thread;
  if (!t) return nullptr;
  if (!t->monitor.init()) {
    delete t;
    return nullptr;
  }
  t->adopted = true;
  t->started = true;
  t->resumed = true;
  t->handle = pthread_self();
  t->tid.store(static_cast<std::uint32_t>(gettid()), std::memory_order_relaxed);
  t->refs.store(1, std::memory_order_relaxed);  // the thread's own, dropped as it ends
  t_self.thread = t;
  return t;
}

Thread* threadDuplicate(Thread* thread) {
  if (thread) thread->refs.fetch_add(1, std::memory_order_relaxed);
  return thread;
}

void threadClose(Thread* thread) {
  if (thread) release(thread);
}

std::uint32_t threadId(const Thread* thread) { return thread ? thread->tid.load(std::memory_order_acquire) : 0; }

std::uint32_t currentThreadId() { return static_cast<std::uint32_t>(gettid()); }

int niceForLevel(int level) {
  switch (level) {
    case 3: return -15;
    case 2: return -10;
    case 1: return -5;
    case -1: return 5;
    case -2: return 10;
    case -3: return 19;
    default: return 0;
  }
}

void threadSetPriority(Thread* thread, int level) {
  if (!thread) return;
  if (level < -3 || level > 3) level = 0;
  thread->level.store(level, std::memory_order_relaxed);
  if (thread->finished.load(std::memory_order_acquire)) return;
  std::uint32_t tid = thread->tid.load(std::memory_order_acquire);
  // Linux keeps a nice value per thread. Raising priority needs privileges;
  // without them the level is only recorded.
  if (tid) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceForLevel(level));
}

int threadPriority(const Thread* thread) { return thread ? thread->level.load(std::memory_order_relaxed) : 0; }

bool threadFinished(const Thread* thread) {
  return thread && thread->finished.load(std::memory_order_acquire);
}

bool threadWaitFinished(Thread* thread, std::int64_t ms) {
  if (!thread) return false;
  if (thread->finished.load(std::memory_order_acquire)) return true;
  bool done;
  pthread_mutex_lock(&thread->monitor.mutex);
  pthread_cleanup_push(unlockMutex, &thread->monitor.mutex);
  done = waitLocked(thread->monitor, [thread] { return thread->finished.load(std::memory_order_acquire); }, ms);
  pthread_cleanup_pop(1);
  return done;
}

void threadTerminate(Thread* thread) {
  if (!thread) return;
  if (thread == t_self.thread) threadExit();
  if (thread->finished.load(std::memory_order_acquire)) return;
  // A thread we created stays joinable until its last handle goes, so its
  // pthread_t is valid here even if it has just ended.
  pthread_cancel(thread->handle);
}

void threadExit() { pthread_exit(nullptr); }

void sleepMs(std::int64_t ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  timespec deadline = deadlineAfter(ms);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

Event* eventCreate() {
  Event* e = new (std::nothrow) Event;
  if (!e) return nullptr;
  if (!e->monitor.init()) {
    delete e;
    return nullptr;
  }
  return e;
}

void eventClose(Event* event) {
  if (!event) return;
  event->monitor.destroy();
  delete event;
}

void eventSet(Event* event) {
  if (!event) return;
  pthread_mutex_lock(&event->monitor.mutex);
  event->signalled = true;
  pthread_cond_signal(&event->monitor.cond);
  pthread_mutex_unlock(&event->monitor.mutex);
}

bool eventWait(Event* event, std::int64_t ms) {
  if (!event) return false;
  bool signalled;
  pthread_mutex_lock(&event->monitor.mutex);
  pthread_cleanup_push(unlockMutex, &event->monitor.mutex);
  signalled = waitLocked(event->monitor, [event] { return event->signalled; }, ms);
  event->signalled = false;
  pthread_cleanup_pop(1);
  return signalled;
}

}  // namespace port
