// Locks: recursive critical sections for the threads of one process.
#pragma once

#include <cstdint>
#include <mutex>

// The tag word of a destroyed lock reads "Ftum" (little-endian).
constexpr std::uint32_t LOCK_DESTROYED_TAG = 0x6D757446;

// A lock record may live in raw memory (a heap descriptor, say): LOCK_init
// builds the critical section in place and LOCK_destroy takes it down.
struct LockRecord {
  std::uint32_t tag;
  alignas(std::recursive_mutex) unsigned char cs[sizeof(std::recursive_mutex)];
};

void LOCK_init(LockRecord* lock);
void LOCK_destroy(LockRecord* lock);
void LOCK_enter(LockRecord* lock);
void LOCK_leave(LockRecord* lock);

// Holds a lock for a scope.
class LockGuard {
 public:
  explicit LockGuard(LockRecord* lock) : lock_(lock) { if (lock_) LOCK_enter(lock_); }
  ~LockGuard() { if (lock_) LOCK_leave(lock_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  LockRecord* lock_;
};
