/*
 * Keeps records in a singly linked list through a pointer inside each record, guarded by a lock
 * that several queues can share. The public calls take the lock and leave the searching to private
 * helpers, which expect it to be held and report a node's predecessor, since unlinking needs it.
 * Insertions and removals adjust an atomic count and raise QUEUE_CHANGED, the flag by which a
 * running walk notices that the list has moved under it. QUEUE_init or QUEUE_initShared must come
 * first, and a lock's owner must outlive the queues that borrow it.
 */
#include "platform/queue.h"

#include <cstring>

namespace {

// The next pointer is the first member of whatever record the node is.
void* nextOf(void* node) {
  void* next;
  // Copied as bytes because the record's real type is unknown here.
  std::memcpy(&next, node, sizeof next);
  return next;
}

void setNext(void* node, void* next) { std::memcpy(node, &next, sizeof next); }

// Called afresh for each comparison, so a queued node's key must not change in a way that breaks
// the ascending order.
QueueKey keyOf(const LockedQueue* queue, void* node) {
  return queue->keyFunction ? queue->keyFunction(node, queue->user) : reinterpret_cast<QueueKey>(node);
}

void markChanged(LockedQueue* queue) { queue->flags.fetch_or(QUEUE_CHANGED, std::memory_order_relaxed); }

bool changed(const LockedQueue* queue) { return queue->flags.load(std::memory_order_relaxed) & QUEUE_CHANGED; }

// Takes node out of the links; prev is its predecessor (null at the head).
void detach(LockedQueue* queue, void* prev, void* node) {
  // The count and the changed flag are left to the caller, which lets QUEUE_sort move nodes with
  // this.
  void* next = nextOf(node);
  if (prev)
    setNext(prev, next);
  else
    queue->head = next;
  // For a sole node prev is null, so head and tail both end up null.
  if (queue->tail == node) queue->tail = prev;
  setNext(node, nullptr);
}

void attachBack(LockedQueue* queue, void* node) {
  setNext(node, nullptr);
  if (queue->tail)
    setNext(queue->tail, node);
  else
    queue->head = node;
  queue->tail = node;
}

void* unlink(LockedQueue* queue, void* prev, void* node) {
  detach(queue, prev, node);
  queue->count.fetch_sub(1, std::memory_order_relaxed);
  markChanged(queue);
  return node;
}

// The node at position n (null past the end) and its predecessor.
void* walkTo(LockedQueue* queue, std::int32_t n, void** prev) {
  *prev = nullptr;
  if (n < 0) return nullptr;
  void* node = queue->head;
  for (; node && n > 0; --n) {
    *prev = node;
    node = nextOf(node);
  }
  return node;
}

// The node and its predecessor, or null when the node is not in the queue.
bool locate(LockedQueue* queue, void* node, void** prev) {
  *prev = nullptr;
  for (void* cur = queue->head; cur; cur = nextOf(cur)) {
    if (cur == node) return true;
    *prev = cur;
  }
  return false;
}

void* firstMatch(LockedQueue* queue, QueuePredicate predicate, void* user, void** prev) {
  *prev = nullptr;
  if (!predicate) return queue->head;
  for (void* cur = queue->head; cur; cur = nextOf(cur)) {
    if (predicate(cur, user)) return cur;
    *prev = cur;
  }
  return nullptr;
}

// The first node whose key is not below key, if its key is key.
void* keyed(LockedQueue* queue, QueueKey key, void** prev) {
  *prev = nullptr;
  // Works only on an ascending queue: with keys 3, 7, 9 a search for 5 stops at 7 and gives null
  // without looking at 9.
  void* cur = queue->head;
  while (cur && keyOf(queue, cur) < key) {
    *prev = cur;
    cur = nextOf(cur);
  }
  return cur && keyOf(queue, cur) == key ? cur : nullptr;
}

void initCommon(LockedQueue* queue, QueueKeyFunction keyFunction, void* user) {
  queue->count.store(0, std::memory_order_relaxed);
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->keyFunction = keyFunction;
  queue->user = user;
}

// Looks for a change before each visit. The node's link is read after the visitor returns and
// before that check, so the visitor may unlink its node but must not free it.
std::int32_t walk(LockedQueue* queue, void* node, QueueVisit function, void* user) {
  std::int32_t calls = 0;
  while (node && !changed(queue)) {
    ++calls;
    if (function(node, user) == 0) {
      // A zero result raises the flag too, so the callers have one test for an early stop.
      markChanged(queue);
      break;
    }
    node = nextOf(node);
  }
  return calls;
}

}  // namespace

void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyFunction, void* user) {
  initCommon(queue, keyFunction, user);
  LOCK_init(&queue->ownLock);
  queue->lock = &queue->ownLock;
  queue->flags.store(QUEUE_OWNS_LOCK, std::memory_order_relaxed);
}

void QUEUE_initShared(LockedQueue* queue, QueueKeyFunction keyFunction, void* user, LockedQueue* other) {
  initCommon(queue, keyFunction, user);
  // Taken from other's lock pointer and not its ownLock, so a queue that borrows a lock can lend
  // it on.
  queue->lock = other->lock;
  queue->flags.store(0, std::memory_order_relaxed);
}

void QUEUE_destroy(LockedQueue* queue) {
  // Clearing and testing the flag in one step makes a second call do nothing. Nodes still linked
  // are left alone.
  if (queue->flags.fetch_and(~QUEUE_OWNS_LOCK, std::memory_order_relaxed) & QUEUE_OWNS_LOCK)
    LOCK_destroy(&queue->ownLock);
}

void QUEUE_lock(LockedQueue* queue) { LOCK_enter(queue->lock); }

void QUEUE_unlock(LockedQueue* queue) { LOCK_leave(queue->lock); }

void QUEUE_pushFront(LockedQueue* queue, void* node) {
  if (!node) return;
  LockGuard guard(queue->lock);
  setNext(node, queue->head);
  queue->head = node;
  if (!queue->tail) queue->tail = node;
  queue->count.fetch_add(1, std::memory_order_relaxed);
  markChanged(queue);
}

void QUEUE_pushBack(LockedQueue* queue, void* node) {
  if (!node) return;
  LockGuard guard(queue->lock);
  attachBack(queue, node);
  queue->count.fetch_add(1, std::memory_order_relaxed);
  markChanged(queue);
}

void* QUEUE_popFront(LockedQueue* queue) {
  LockGuard guard(queue->lock);
  // Raised even when the queue is empty, so the attempt alone stops a running walk.
  markChanged(queue);
  return queue->head ? unlink(queue, nullptr, queue->head) : nullptr;
}

void* QUEUE_popBack(LockedQueue* queue) {
  LockGuard guard(queue->lock);
  markChanged(queue);
  if (!queue->tail) return nullptr;
  void* prev = nullptr;
  // There are no backward links, so finding the predecessor takes a walk from the head.
  locate(queue, queue->tail, &prev);
  return unlink(queue, prev, queue->tail);
}

void QUEUE_insertOrdered(LockedQueue* queue, void* node) {
  if (!node) return;
  LockGuard guard(queue->lock);
  QueueKey key = keyOf(queue, node);
  void* prev = nullptr;
  void* cur = queue->head;
  while (cur && keyOf(queue, cur) < key) {
    prev = cur;
    cur = nextOf(cur);
  }
  setNext(node, cur);
  if (prev)
    setNext(prev, node);
  else
    queue->head = node;
  // Reaching the end means the node has the highest key, or the queue was empty.
  if (!cur) queue->tail = node;
  queue->count.fetch_add(1, std::memory_order_relaxed);
  markChanged(queue);
}

int QUEUE_remove(LockedQueue* queue, void* node) {
  if (!node) return 0;
  LockGuard guard(queue->lock);
  void* prev;
  if (!locate(queue, node, &prev)) return 0;
  unlink(queue, prev, node);
  return 1;
}

// Read without the lock, so another thread may have changed it by the time the caller looks.
std::int32_t QUEUE_count(const LockedQueue* queue) { return queue->count.load(std::memory_order_relaxed); }

std::int32_t QUEUE_indexOf(LockedQueue* queue, void* node) {
  if (!node) return -1;
  LockGuard guard(queue->lock);
  std::int32_t index = 0;
  for (void* cur = queue->head; cur; cur = nextOf(cur), ++index)
    if (cur == node) return index;
  return -1;
}

void* QUEUE_nth(LockedQueue* queue, std::int32_t n) {
  LockGuard guard(queue->lock);
  void* prev;
  return walkTo(queue, n, &prev);
}

void* QUEUE_find(LockedQueue* queue, QueuePredicate predicate, void* user) {
  LockGuard guard(queue->lock);
  void* prev;
  return firstMatch(queue, predicate, user, &prev);
}

void* QUEUE_removeFirstMatch(LockedQueue* queue, QueuePredicate predicate, void* user) {
  LockGuard guard(queue->lock);
  void* prev;
  void* node = firstMatch(queue, predicate, user, &prev);
  return node ? unlink(queue, prev, node) : nullptr;
}

void* QUEUE_findKey(LockedQueue* queue, QueueKey key) {
  LockGuard guard(queue->lock);
  void* prev;
  return keyed(queue, key, &prev);
}

void* QUEUE_removeKey(LockedQueue* queue, QueueKey key) {
  LockGuard guard(queue->lock);
  void* prev;
  void* node = keyed(queue, key, &prev);
  return node ? unlink(queue, prev, node) : nullptr;
}

QueueKey QUEUE_headKey(LockedQueue* queue) {
  LockGuard guard(queue->lock);
  return queue->head ? keyOf(queue, queue->head) : QUEUE_NO_KEY;
}

void* QUEUE_removeNth(LockedQueue* queue, std::int32_t n) {
  LockGuard guard(queue->lock);
  void* prev;
  void* node = walkTo(queue, n, &prev);
  return node ? unlink(queue, prev, node) : nullptr;
}

void* QUEUE_removeAfter(LockedQueue* queue, void* node, std::int32_t count) {
  if (!node || count < 0) return nullptr;
  LockGuard guard(queue->lock);
  void* prev;
  if (!locate(queue, node, &prev)) return nullptr;
  // From here prev follows cur. In A, B, C, D with node A and count 1, the loop moves cur from B
  // to C, and C is unlinked with B as its predecessor.
  prev = node;
  void* cur = nextOf(node);
  for (std::int32_t i = 0; cur && i < count; ++i) {
    prev = cur;
    cur = nextOf(cur);
  }
  return cur ? unlink(queue, prev, cur) : nullptr;
}

std::int32_t QUEUE_forEach(LockedQueue* queue, QueueVisit function, void* user) {
  std::uint32_t remembered;
  void* node;
  {
    LockGuard guard(queue->lock);
    // The flag is cleared to see only changes made during this walk. The earlier value is put back
    // afterwards, so a walk started inside a visitor does not hide a change from the outer one.
    remembered = queue->flags.fetch_and(~QUEUE_CHANGED, std::memory_order_relaxed) & QUEUE_CHANGED;
    node = queue->head;
  }
  std::int32_t calls = walk(queue, node, function, user);
  LockGuard guard(queue->lock);
  // A change made by the last visit also gives the count and not -1.
  std::int32_t result = changed(queue) ? calls : -1;
  queue->flags.fetch_or(remembered, std::memory_order_relaxed);
  return result;
}

std::int32_t QUEUE_forEachLocked(LockedQueue* queue, QueueVisit function, void* user) {
  LockGuard guard(queue->lock);
  std::uint32_t remembered = queue->flags.fetch_and(~QUEUE_CHANGED, std::memory_order_relaxed) & QUEUE_CHANGED;
  std::int32_t calls = walk(queue, queue->head, function, user);
  std::int32_t result = changed(queue) ? calls : -1;
  queue->flags.fetch_or(remembered, std::memory_order_relaxed);
  return result;
}

void QUEUE_sort(LockedQueue* queue, QueueCompare compare) {
  if (!compare) return;
  LockGuard guard(queue->lock);
  std::int32_t total = queue->count.load(std::memory_order_relaxed);
  if (total <= 0 || !queue->head) return;
  // Each round moves the least of the first n nodes (the first of equals) to
  // the tail; after count rounds the queue is in ascending order.
  for (std::int32_t n = total; n >= 1; --n) {
    // The first n nodes are still unsorted and the moved ones follow them. From 3, 1, 2 the rounds
    // give 3, 2, 1, then 3, 1, 2, then 1, 2, 3.
    void* least = queue->head;
    void* leastPrev = nullptr;
    void* prev = queue->head;
    void* cur = nextOf(prev);
    for (std::int32_t i = 1; i < n && cur; ++i) {
      if (compare(cur, least) < 0) {
        least = cur;
        leastPrev = prev;
      }
      prev = cur;
      cur = nextOf(cur);
    }
    detach(queue, leastPrev, least);
    attachBack(queue, least);
  }
  markChanged(queue);
}
