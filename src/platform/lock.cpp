/*
 * Builds a recursive mutex inside the record's raw bytes, so enter and leave are valid only
 * between init and destroy.
 */
#include "platform/lock.h"

#include <new>

namespace {
std::recursive_mutex* mutexOf(LockRecord* lock) { return std::launder(reinterpret_cast<std::recursive_mutex*>(lock->cs)); }
}  // namespace

// Leaves the tag as it was.
void LOCK_init(LockRecord* lock) { new (lock->cs) std::recursive_mutex(); }

void LOCK_destroy(LockRecord* lock) {
  mutexOf(lock)->~recursive_mutex();
  lock->tag = LOCK_DESTROYED_TAG;
}

void LOCK_enter(LockRecord* lock) { mutexOf(lock)->lock(); }

void LOCK_leave(LockRecord* lock) { mutexOf(lock)->unlock(); }
