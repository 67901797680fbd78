// The net library's core: the owner-tracking recursive lock every net-library
// object uses, the table of pollers and the service thread that runs a pass
// over them every 50 ms, and the library's tagged allocator.
//
// A lock is recursive for its owner. Other threads either fail at once
// (NETLIB_lockTry: the service thread's side, which skips its work for this
// pass and does it 50 ms later) or wait (NETLIB_lock: the callers' side).
// Every lock operation given no lock works on the library's global lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace Comm {

struct OwnerLock {
  std::atomic<std::uint32_t> owner;  // thread id of the holder, 0 when free
  std::atomic<std::uint32_t> depth;  // how often the holder has taken it
  std::atomic<std::int32_t> busy;    // 1 while held
  // What a blocked taker waits on; built by NETLIB_lockInit.
  alignas(std::mutex) unsigned char section[sizeof(std::mutex)];
};

}  // namespace Comm

// Allocation tag of the net library's records.
inline constexpr const char* NETLIB_ALLOC_TAG = "System::NET";
// A cleared block under the net library's tag, or null.
void* NETLIB_alloc(std::size_t size);
void NETLIB_free(void* block);

// Locks (null: the global lock, which exists for the whole process).
void NETLIB_lockInit(Comm::OwnerLock* lock);
void NETLIB_lockDestroy(Comm::OwnerLock* lock);
// 1 taken, 0 busy; never blocks.
int NETLIB_lockTry(Comm::OwnerLock* lock);
void NETLIB_lock(Comm::OwnerLock* lock);
void NETLIB_unlock(Comm::OwnerLock* lock);

// Holds a net-library lock for a scope.
class NetLibLockGuard {
 public:
  explicit NetLibLockGuard(Comm::OwnerLock* lock) : lock_(lock) { NETLIB_lock(lock_); }
  ~NetLibLockGuard() { NETLIB_unlock(lock_); }
  NetLibLockGuard(const NetLibLockGuard&) = delete;
  NetLibLockGuard& operator=(const NetLibLockGuard&) = delete;

 private:
  Comm::OwnerLock* lock_;
};

// Pollers: functions the service thread calls with their context every pass.
using NetLibPoller = void (*)(void* context);
constexpr int NETLIB_POLLER_SLOTS = 32;
constexpr int NETLIB_SERVICE_INTERVAL_MS = 50;

void NETLIB_startServiceThread();
void NETLIB_stopServiceThread();
// Appends the pair; ignored (-1) when either is null or the table is full,
// else the entry's index.
int NETLIB_addPoller(NetLibPoller function, void* context);
// Clears the first entry with both function and context (the next pass closes
// the gap); its index, or the count of entries when none matched.
int NETLIB_removePoller(NetLibPoller function, void* context);
// Returns once no poller pass is running.
void NETLIB_waitPollers();
// One pass over the pollers, as the service thread runs it (tests call it
// directly); skipped when the pollers' lock is busy.
void NETLIB_pollerPass();
// Entries in use (cleared ones included until a pass closes them up).
int NETLIB_pollerCount();
// -1 before the service thread ran, 1 while it runs, 0 after it left its loop.
int NETLIB_serviceAlive();

// Byte-wise compare: n < 0 up to a's terminator, else exactly n bytes; the
// difference of the first differing bytes, 0 when equal.
int NETLIB_compareText(const char* a, const char* b, int n);
