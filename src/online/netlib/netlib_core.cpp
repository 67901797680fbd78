/*
 * Implements the recursive owner lock, the poller table with the thread that walks it, and small
 * allocation and compare helpers. A lock pairs a busy flag, which decides who holds it, with a
 * mutex that blocked takers sleep on; the holder keeps both until its last unlock. Poller table
 * changes and passes share one such lock, so a change from another thread waits for the running
 * pass, while a poller, being on the owning thread, may change the table itself.
 */
#include "online/netlib/netlib.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/thread.h"
#include "port/thread.h"

namespace {

std::mutex& sectionOf(Comm::OwnerLock* lock) { return *std::launder(reinterpret_cast<std::mutex*>(lock->section)); }

// The global lock and the pollers' lock live for the whole process, so a lock
// operation before the start or after the stop still has a lock to work on.
struct ProcessLocks {
  Comm::OwnerLock global;
  Comm::OwnerLock pollers;
  ProcessLocks() {
    NETLIB_lockInit(&global);
    NETLIB_lockInit(&pollers);
  }
};
ProcessLocks& processLocks() {
  static ProcessLocks locks;
  return locks;
}

Comm::OwnerLock* resolve(Comm::OwnerLock* lock) { return lock ? lock : &processLocks().global; }

struct PollerEntry {
  NetLibPoller function;
  void* context;
};
PollerEntry g_pollers[NETLIB_POLLER_SLOTS];
int g_pollerCount = 0;

std::atomic<int> g_run{0};
std::atomic<int> g_alive{0};

void serviceThread() {
  g_alive.store(1);
  while (g_run.load()) {
    NETLIB_pollerPass();
    THREAD_sleep(NETLIB_SERVICE_INTERVAL_MS);
  }
  g_alive.store(0);
}

}  // namespace

void* NETLIB_alloc(std::size_t size) {
  if (size > 0x7FFFFFF0u) return nullptr;
  void* p = MEM_alloc(NETLIB_ALLOC_TAG, static_cast<std::int32_t>(size), 0);
  if (p) std::memset(p, 0, size);
  return p;
}

void NETLIB_free(void* block) {
  if (block) MEM_free(block);
}

void NETLIB_lockInit(Comm::OwnerLock* lock) {
  if (!lock) return;  // the global lock is built once, at first use
  lock->owner.store(0);
  lock->depth.store(0);
  lock->busy.store(0);
  new (lock->section) std::mutex;
}

void NETLIB_lockDestroy(Comm::OwnerLock* lock) {
  if (!lock) return;
  lock->busy.store(0);
  sectionOf(lock).~mutex();
}

int NETLIB_lockTry(Comm::OwnerLock* lock) {
  lock = resolve(lock);
  std::uint32_t me = port::currentThreadId();
  if (lock->owner.load() == me) {
    lock->depth.fetch_add(1);
    return 1;
  }
  if (lock->busy.exchange(1) == 1) return 0;
  sectionOf(lock).lock();
  lock->owner.store(me);
  lock->depth.fetch_add(1);
  return 1;
}

void NETLIB_lock(Comm::OwnerLock* lock) {
  lock = resolve(lock);
  for (;;) {
    if (NETLIB_lockTry(lock)) return;
    // Sleeps here until the holder leaves the section. Another thread may have claimed busy in
    // NETLIB_lockTry meanwhile; then the section is given back, as that thread needs it to finish
    // taking the lock, and the loop starts over.
    sectionOf(lock).lock();
    if (lock->busy.exchange(1) == 0) {
      lock->owner.store(port::currentThreadId());
      lock->depth.fetch_add(1);
      return;  // the section stays entered until the unlock
    }
    sectionOf(lock).unlock();
  }
}

void NETLIB_unlock(Comm::OwnerLock* lock) {
  lock = resolve(lock);
  if (lock->owner.load() != port::currentThreadId()) return;  // not ours to release
  if (lock->depth.load() < 2) {
    // The fields are cleared before the section opens; done later, the clearing could wipe out
    // what the next holder has stored.
    lock->owner.store(0);
    lock->depth.store(0);
    lock->busy.store(0);
    sectionOf(lock).unlock();
  } else {
    lock->depth.fetch_sub(1);
  }
}

void NETLIB_startServiceThread() {
  if (g_run.load()) return;  // already running
  Comm::OwnerLock* pollers = &processLocks().pollers;
  NETLIB_lock(pollers);
  // The table starts empty, so a poller added before this call is dropped.
  g_pollerCount = 0;
  std::memset(g_pollers, 0, sizeof g_pollers);
  NETLIB_unlock(pollers);
  // Set before the thread exists, so that this store cannot overwrite the thread's own 1.
  g_alive.store(-1);
  g_run.store(1);
  ThreadRecord record{};
  // The priority is raised where the system allows it; a refusal is ignored.
  if (!THREAD_create(&record, serviceThread, nullptr, 0, THREAD_PRIORITY_HIGHEST)) {
    g_run.store(0);
    g_alive.store(0);
    return;
  }
  THREAD_closeHandle(&record);
}

void NETLIB_stopServiceThread() {
  g_run.store(0);
  while (g_alive.load() > 0) THREAD_sleep(1);
}

int NETLIB_addPoller(NetLibPoller function, void* context) {
  if (!function || !context) return -1;
  NetLibLockGuard guard(&processLocks().pollers);
  if (g_pollerCount >= NETLIB_POLLER_SLOTS) return -1;
  g_pollers[g_pollerCount] = PollerEntry{function, context};
  return g_pollerCount++;
}

int NETLIB_removePoller(NetLibPoller function, void* context) {
  NetLibLockGuard guard(&processLocks().pollers);
  for (int i = 0; i < g_pollerCount; ++i) {
    if (g_pollers[i].function == function && g_pollers[i].context == context) {
      // Cleared rather than closed up, because the call may come from a poller inside
      // NETLIB_pollerPass, whose index must stay right. A pair added twice needs two removals.
      g_pollers[i] = PollerEntry{nullptr, nullptr};
      return i;
    }
  }
  return g_pollerCount;
}

void NETLIB_waitPollers() {
  Comm::OwnerLock* pollers = &processLocks().pollers;
  // Taking the lock is the wait; on the thread running the pass it succeeds at once.
  NETLIB_lock(pollers);
  NETLIB_unlock(pollers);
}

void NETLIB_pollerPass() {
  Comm::OwnerLock* pollers = &processLocks().pollers;
  if (!NETLIB_lockTry(pollers)) return;
  for (int j = 0; j < g_pollerCount;) {
    PollerEntry e = g_pollers[j];
    if (e.function && e.context) {
      e.function(e.context);  // may add or remove entries
      ++j;
    } else {
      // The last entry fills the gap and j stays, so the moved entry is looked at next: with A, a
      // gap and C, C moves to index 1 and runs there. An index returned by NETLIB_addPoller can
      // therefore go stale.
      g_pollers[j] = g_pollers[g_pollerCount - 1];
      g_pollers[g_pollerCount - 1] = PollerEntry{nullptr, nullptr};
      --g_pollerCount;
    }
  }
  NETLIB_unlock(pollers);
}

int NETLIB_pollerCount() {
  NetLibLockGuard guard(&processLocks().pollers);
  return g_pollerCount;
}

int NETLIB_serviceAlive() { return g_alive.load(); }

int NETLIB_compareText(const char* a, const char* b, int n) {
  if (n < 0) {
    for (;; ++a, ++b) {
      int d = static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
      if (d || !*a) return d;
    }
  }
  // There is no stop at a terminator here, so both blocks must hold n bytes unless a difference
  // comes first.
  for (int i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d) return d;
  }
  return 0;
}
