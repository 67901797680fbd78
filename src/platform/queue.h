// Locked queues: singly linked queues guarded by a lock.
//
// A node is any record whose first member is the next pointer (a native
// pointer); the queue never allocates. Every operation takes the queue's lock
// except QUEUE_count. Nodes are ordered by a key function; without one a
// node's key is its own address.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"

// Keys are unsigned and as wide as an address, so the default key (the
// node's address) is exact; the all-ones key stands for "no node".
using QueueKey = std::uintptr_t;
constexpr QueueKey QUEUE_NO_KEY = ~QueueKey{0};

using QueueKeyFunction = QueueKey (*)(void* node, void* user);
using QueuePredicate = int (*)(void* node, void* user);
using QueueVisit = int (*)(void* node, void* user);
using QueueCompare = int (*)(void* a, void* b);

// Flag bits.
constexpr std::uint32_t QUEUE_CHANGED = 1;   // set by every insertion and removal
constexpr std::uint32_t QUEUE_OWNS_LOCK = 2;

struct LockedQueue {
  std::atomic<std::int32_t> count;
  std::atomic<std::uint32_t> flags;
  void* head;
  void* tail;
  QueueKeyFunction keyFunction;
  void* user;
  // The lock that guards the queue: ownLock, or another queue's.
  LockRecord* lock;
  LockRecord ownLock;
};

// keyFunction may be null (the node's address is its key).
void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyFunction, void* user);
// An empty queue guarded by the lock of other, which it does not own.
void QUEUE_initShared(LockedQueue* queue, QueueKeyFunction keyFunction, void* user, LockedQueue* other);
void QUEUE_destroy(LockedQueue* queue);

void QUEUE_lock(LockedQueue* queue);
void QUEUE_unlock(LockedQueue* queue);

void QUEUE_pushFront(LockedQueue* queue, void* node);
void QUEUE_pushBack(LockedQueue* queue, void* node);
void* QUEUE_popFront(LockedQueue* queue);
void* QUEUE_popBack(LockedQueue* queue);
// Inserts before the first node whose key is not below the node's own, so
// that among equal keys the newest comes first.
void QUEUE_insertOrdered(LockedQueue* queue, void* node);
// 1 when the node was in the queue and is now unlinked, else 0.
int QUEUE_remove(LockedQueue* queue, void* node);

std::int32_t QUEUE_count(const LockedQueue* queue);
std::int32_t QUEUE_indexOf(LockedQueue* queue, void* node);
void* QUEUE_nth(LockedQueue* queue, std::int32_t n);

// The first node for which predicate(node, user) is non-zero; a null predicate gives the head.
void* QUEUE_find(LockedQueue* queue, QueuePredicate predicate, void* user);
void* QUEUE_removeFirstMatch(LockedQueue* queue, QueuePredicate predicate, void* user);

// The first node whose key is not below key, when its key equals key.
void* QUEUE_findKey(LockedQueue* queue, QueueKey key);
void* QUEUE_removeKey(LockedQueue* queue, QueueKey key);
// The head's key, or QUEUE_NO_KEY when the queue is empty.
QueueKey QUEUE_headKey(LockedQueue* queue);

void* QUEUE_removeNth(LockedQueue* queue, std::int32_t n);
// Unlinks and returns the node count + 1 places after node (null when there
// is none, or node is not in the queue).
void* QUEUE_removeAfter(LockedQueue* queue, void* node, std::int32_t count);

// Calls function(node, user) for each node from the head. The walk runs
// without the lock and stops at the first zero result or as soon as the
// queue changes; returns the number of calls made then, or -1 when the whole
// queue was walked undisturbed. The nodes must stay alive during the walk.
std::int32_t QUEUE_forEach(LockedQueue* queue, QueueVisit function, void* user);
// The same, holding the lock for the whole walk.
std::int32_t QUEUE_forEachLocked(LockedQueue* queue, QueueVisit function, void* user);

// Sorts ascending by compare (negative: a before b); equal nodes keep their order.
void QUEUE_sort(LockedQueue* queue, QueueCompare compare);
