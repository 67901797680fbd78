/*
 * Checks the locked, singly linked queue against small arrays of nodes whose ids show the order.
 * Operations run through the QUEUE functions, while the tests also read head, tail, links and
 * flags directly to see that they stay consistent. The changed bit gets special attention, because
 * a walk uses it to notice that the queue was altered under it. The caller owns the nodes: the
 * queue links them through their own next field, so a node can be in one queue at a time.
 */
#include "platform/queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The queue receives nodes as void* and is told no offset for the link, so next has to stay the
// first field.
struct Node {
  Node* next;
  std::uint32_t key;
  int id;
};

// The key is unsigned and stays so when widened to QueueKey, which is why 0xFFFFFFF0 sorts last
// and not first.
QueueKey keyOfNode(void* node, void*) { return static_cast<Node*>(node)->key; }

// Lists the queue from the head, relying on QUEUE_nth to return null at the first position past
// the end.
std::vector<int> ids(LockedQueue* q) {
  std::vector<int> out;
  for (std::int32_t i = 0;; ++i) {
    auto* n = static_cast<Node*>(QUEUE_nth(q, i));
    if (!n) break;
    out.push_back(n->id);
  }
  return out;
}

bool changedBit(const LockedQueue& q) { return q.flags.load() & QUEUE_CHANGED; }
// Clears the one bit and keeps the others, such as QUEUE_OWNS_LOCK, which the queue still needs
// when it is destroyed.
void clearChanged(LockedQueue& q) { q.flags.fetch_and(~QUEUE_CHANGED); }

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each id equals the array index, so a list from ids() can be read as indices into nodes.
    for (int i = 0; i < 8; ++i) nodes[i] = Node{nullptr, 0, i};
    QUEUE_init(&q, keyOfNode, nullptr);
  }
  void TearDown() override { QUEUE_destroy(&q); }
  // Appends to whatever is queued already. A test that wants a fresh list must drain the queue
  // first, since pushing a node that is still linked would corrupt the chain.
  void fill(std::initializer_list<int> order) {
    for (int i : order) QUEUE_pushBack(&q, &nodes[i]);
  }
  LockedQueue q;
  Node nodes[8];
};

TEST_F(QueueTest, PushesAndPopsAtBothEnds) {
  // A new queue has its own lock and is not marked changed.
  EXPECT_EQ(q.flags.load(), QUEUE_OWNS_LOCK);
  QUEUE_pushBack(&q, &nodes[1]);
  QUEUE_pushFront(&q, &nodes[0]);
  QUEUE_pushBack(&q, &nodes[2]);
  QUEUE_pushBack(&q, nullptr);  // ignored
  QUEUE_pushFront(&q, nullptr);
  EXPECT_EQ(QUEUE_count(&q), 3);
  EXPECT_EQ(ids(&q), (std::vector<int>{0, 1, 2}));

  EXPECT_EQ(QUEUE_popBack(&q), &nodes[2]);
  EXPECT_EQ(nodes[2].next, nullptr);
  // Links run forward only, so removing the last node has to set tail back to the node before it.
  EXPECT_EQ(q.tail, &nodes[1]);
  EXPECT_EQ(QUEUE_popFront(&q), &nodes[0]);
  EXPECT_EQ(nodes[0].next, nullptr);
  EXPECT_EQ(QUEUE_popFront(&q), &nodes[1]);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(QUEUE_count(&q), 0);

  // Pops of an empty queue return null and still mark the queue changed.
  clearChanged(q);
  EXPECT_EQ(QUEUE_popFront(&q), nullptr);
  EXPECT_TRUE(changedBit(q));
  clearChanged(q);
  EXPECT_EQ(QUEUE_popBack(&q), nullptr);
  EXPECT_TRUE(changedBit(q));

  // A queue emptied from the back takes new nodes at both ends again.
  QUEUE_pushBack(&q, &nodes[3]);
  QUEUE_pushFront(&q, &nodes[4]);
  EXPECT_EQ(ids(&q), (std::vector<int>{4, 3}));
}

TEST_F(QueueTest, OrderedInsertPutsTheNewestOfEqualKeysFirst) {
  nodes[0].key = 5;
  nodes[1].key = 5;
  nodes[2].key = 3;
  nodes[3].key = 9;
  nodes[4].key = 0xFFFFFFF0u;  // unsigned comparison
  for (int i : {0, 1, 2, 3, 4}) QUEUE_insertOrdered(&q, &nodes[i]);
  // Node 1 goes in front of node 0, which has the same key 5; key 3 becomes the head and 9 the
  // tail. Compared as signed, 0xFFFFFFF0 would be -16 and node 4 would come first.
  EXPECT_EQ(ids(&q), (std::vector<int>{2, 1, 0, 3, 4}));
  EXPECT_EQ(q.tail, &nodes[4]);
  EXPECT_EQ(QUEUE_headKey(&q), 3u);
}

TEST(Queue, WithoutAKeyFunctionANodeIsKeyedByItsAddress) {
  Node n[3] = {};
  LockedQueue q;
  QUEUE_init(&q, nullptr, nullptr);
  // Array elements have rising addresses, so inserting 2, 0, 1 must give the order 0, 1, 2.
  QUEUE_insertOrdered(&q, &n[2]);
  QUEUE_insertOrdered(&q, &n[0]);
  QUEUE_insertOrdered(&q, &n[1]);
  EXPECT_EQ(QUEUE_nth(&q, 0), &n[0]);
  EXPECT_EQ(QUEUE_nth(&q, 2), &n[2]);
  EXPECT_EQ(QUEUE_headKey(&q), reinterpret_cast<QueueKey>(&n[0]));
  EXPECT_EQ(QUEUE_findKey(&q, reinterpret_cast<QueueKey>(&n[1])), &n[1]);
  QUEUE_destroy(&q);
}

TEST_F(QueueTest, RemoveUnlinksOnlyMembers) {
  fill({0, 1, 2});
  clearChanged(q);
  // A removal that finds nothing leaves the changed bit clear, unlike a pop of an empty queue,
  // which sets it.
  EXPECT_EQ(QUEUE_remove(&q, &nodes[5]), 0);
  EXPECT_EQ(QUEUE_remove(&q, nullptr), 0);
  EXPECT_EQ(QUEUE_count(&q), 3);
  EXPECT_FALSE(changedBit(q));

  EXPECT_EQ(QUEUE_remove(&q, &nodes[2]), 1);  // the tail
  EXPECT_TRUE(changedBit(q));
  EXPECT_EQ(q.tail, &nodes[1]);
  EXPECT_EQ(QUEUE_remove(&q, &nodes[2]), 0);
  // A push right after the tail was removed shows that tail was moved back; otherwise node 3 would
  // hang from the unlinked node 2 and be lost.
  QUEUE_pushBack(&q, &nodes[3]);
  EXPECT_EQ(ids(&q), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(QUEUE_count(&q), 3);
}

TEST_F(QueueTest, PositionsAndRemovalByPosition) {
  fill({0, 1, 2, 3, 4});
  EXPECT_EQ(QUEUE_indexOf(&q, &nodes[3]), 3);
  EXPECT_EQ(QUEUE_indexOf(&q, &nodes[6]), -1);
  EXPECT_EQ(QUEUE_indexOf(&q, nullptr), -1);
  EXPECT_EQ(QUEUE_nth(&q, 0), &nodes[0]);
  EXPECT_EQ(QUEUE_nth(&q, 5), nullptr);
  EXPECT_EQ(QUEUE_nth(&q, -1), nullptr);

  EXPECT_EQ(QUEUE_removeNth(&q, 4), &nodes[4]);
  EXPECT_EQ(q.tail, &nodes[3]);
  EXPECT_EQ(QUEUE_removeNth(&q, 9), nullptr);
  EXPECT_EQ(ids(&q), (std::vector<int>{0, 1, 2, 3}));

  struct Case {
    int after;
    // The number of nodes to pass over behind the start before one is removed. {0, 2, 3} starts at
    // node 0, passes 1 and 2 and removes 3, while {3, 1, -1} passes 4 and finds nothing left. Node
    // 6 is not queued, and a negative count removes nothing.
    int count;
    int removed;  // -1: none
  };
  // Each case runs on a fresh 0..4.
  const Case cases[] = {{0, 0, 1}, {0, 2, 3}, {1, 2, 4}, {3, 1, -1}, {4, 0, -1}, {6, 0, -1}, {0, -1, -1}};
  for (const auto& c : cases) {
    while (QUEUE_popFront(&q)) {
    }
    fill({0, 1, 2, 3, 4});
    void* got = QUEUE_removeAfter(&q, &nodes[c.after], c.count);
    EXPECT_EQ(got, c.removed < 0 ? nullptr : &nodes[c.removed]) << c.after << "+" << c.count;
    EXPECT_EQ(QUEUE_count(&q), c.removed < 0 ? 5 : 4);
  }
  // The last case removed nothing, so the full list is still queued with node 4 at its end.
  EXPECT_EQ(q.tail, &nodes[4]);
  while (QUEUE_popFront(&q)) {
  }
  fill({0, 1, 2});
  EXPECT_EQ(QUEUE_removeAfter(&q, &nodes[0], 1), &nodes[2]);
  EXPECT_EQ(q.tail, &nodes[1]);  // the tail moved back
}

int isOdd(void* node, void*) { return static_cast<Node*>(node)->id % 2; }
// The user pointer carries the id to look for, so the caller's int must outlive the search.
int hasId(void* node, void* user) { return static_cast<Node*>(node)->id == *static_cast<int*>(user); }

TEST_F(QueueTest, PredicatesAndKeys) {
  nodes[0].key = 2;
  nodes[1].key = 4;
  nodes[2].key = 4;
  nodes[3].key = 7;
  // The keys 2, 4, 4, 7 are pushed in ascending order. The key search depends on this, as it gives
  // up at the first key that is not below the wanted one.
  fill({0, 1, 2, 3});

  int want = 2;
  EXPECT_EQ(QUEUE_find(&q, isOdd, nullptr), &nodes[1]);
  EXPECT_EQ(QUEUE_find(&q, hasId, &want), &nodes[2]);
  EXPECT_EQ(QUEUE_find(&q, nullptr, nullptr), &nodes[0]);  // no predicate: the head
  want = 6;
  EXPECT_EQ(QUEUE_find(&q, hasId, &want), nullptr);
  EXPECT_EQ(QUEUE_removeFirstMatch(&q, hasId, &want), nullptr);

  // Of two nodes with key 4 the one nearer the head is found, and the removals below take them in
  // the same order.
  EXPECT_EQ(QUEUE_findKey(&q, 4), &nodes[1]);
  EXPECT_EQ(QUEUE_findKey(&q, 5), nullptr);  // the first key not below is 7
  EXPECT_EQ(QUEUE_findKey(&q, 8), nullptr);
  EXPECT_EQ(QUEUE_findKey(&q, 1), nullptr);
  EXPECT_EQ(QUEUE_removeKey(&q, 4), &nodes[1]);
  EXPECT_EQ(QUEUE_removeKey(&q, 4), &nodes[2]);
  EXPECT_EQ(QUEUE_removeKey(&q, 4), nullptr);
  EXPECT_EQ(QUEUE_removeKey(&q, 7), &nodes[3]);
  EXPECT_EQ(q.tail, &nodes[0]);

  EXPECT_EQ(QUEUE_removeFirstMatch(&q, nullptr, nullptr), &nodes[0]);
  EXPECT_EQ(QUEUE_headKey(&q), QUEUE_NO_KEY);
}

// Tells visit what to do and records what it saw. The value -1 matches no node, so a default Visit
// walks to the end without interfering.
struct Visit {
  std::vector<int> seen;
  int stopAt = -1;              // id whose call returns 0
  LockedQueue* pushInto = nullptr;
  Node* pushNode = nullptr;
  int pushAt = -1;              // id whose call pushes pushNode
};

int visit(void* node, void* user) {
  auto* v = static_cast<Visit*>(user);
  int id = static_cast<Node*>(node)->id;
  // Recorded before the push or the stop, so seen includes the call that ends the walk.
  v->seen.push_back(id);
  if (id == v->pushAt) QUEUE_pushBack(v->pushInto, v->pushNode);
  return id == v->stopAt ? 0 : 1;
}

TEST_F(QueueTest, ForEachReportsAnUndisturbedWalkAsMinusOne) {
  using Walk = std::int32_t (*)(LockedQueue*, QueueVisit, void*);
  // Both forms of the walk must keep the same contract, so they run through the same steps.
  for (Walk walk : {QUEUE_forEach, QUEUE_forEachLocked}) {
    while (QUEUE_popFront(&q)) {
    }
    fill({0, 1, 2, 3});

    clearChanged(q);
    Visit all;
    EXPECT_EQ(walk(&q, visit, &all), -1);
    EXPECT_EQ(all.seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(changedBit(q));

    // A change from before the walk does not stop it and is kept.
    QUEUE_popBack(&q);
    QUEUE_pushBack(&q, &nodes[3]);
    Visit kept;
    EXPECT_EQ(walk(&q, visit, &kept), -1);
    EXPECT_EQ(kept.seen.size(), 4u);
    EXPECT_TRUE(changedBit(q));

    // A zero result stops the walk and leaves the queue marked changed.
    clearChanged(q);
    Visit stop;
    stop.stopAt = 1;
    // The result counts the calls made, including the one that stopped the walk: ids 0 and 1 give
    // 2.
    EXPECT_EQ(walk(&q, visit, &stop), 2);
    EXPECT_EQ(stop.seen, (std::vector<int>{0, 1}));
    EXPECT_TRUE(changedBit(q));

    // An insertion during the walk stops it after the call that made it.
    clearChanged(q);
    Visit push;
    push.pushInto = &q;
    push.pushNode = &nodes[5];
    push.pushAt = 2;
    EXPECT_EQ(walk(&q, visit, &push), 3);
    EXPECT_EQ(push.seen, (std::vector<int>{0, 1, 2}));
    // Node 3 was not visited but is still queued, so the four nodes and the pushed one make 5.
    EXPECT_EQ(QUEUE_count(&q), 5);
    QUEUE_remove(&q, &nodes[5]);

    // An empty queue is walked undisturbed.
    while (QUEUE_popFront(&q)) {
    }
    clearChanged(q);
    Visit none;
    EXPECT_EQ(walk(&q, visit, &none), -1);
    EXPECT_TRUE(none.seen.empty());
  }
}

int byKey(void* a, void* b) {
  // The keys are compared and not subtracted, because an unsigned difference cannot show which key
  // is smaller.
  std::uint32_t ka = static_cast<Node*>(a)->key, kb = static_cast<Node*>(b)->key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST_F(QueueTest, SortIsAscendingAndKeepsEqualNodesInOrder) {
  const std::uint32_t keys[8] = {4, 1, 4, 0, 9, 1, 4, 2};
  for (int i = 0; i < 8; ++i) nodes[i].key = keys[i];
  fill({0, 1, 2, 3, 4, 5, 6, 7});
  QUEUE_sort(&q, byKey);
  // Key 0 is node 3, key 1 nodes 1 and 5, key 2 node 7, key 4 nodes 0, 2 and 6, and key 9 node 4.
  // Nodes with equal keys keep the order in which they were pushed.
  EXPECT_EQ(ids(&q), (std::vector<int>{3, 1, 5, 7, 0, 2, 6, 4}));
  EXPECT_EQ(q.tail, &nodes[4]);
  // Node 4 had a successor before the sort. Its link must be cleared, or a walk would run on past
  // the tail.
  EXPECT_EQ(nodes[4].next, nullptr);
  EXPECT_EQ(QUEUE_count(&q), 8);

  // Sorted input stays; one node and none are no work.
  QUEUE_sort(&q, byKey);
  EXPECT_EQ(ids(&q), (std::vector<int>{3, 1, 5, 7, 0, 2, 6, 4}));
  while (QUEUE_count(&q) > 1) QUEUE_popFront(&q);
  QUEUE_sort(&q, byKey);
  EXPECT_EQ(ids(&q), (std::vector<int>{4}));
  QUEUE_popFront(&q);
  QUEUE_sort(&q, byKey);
  EXPECT_EQ(QUEUE_count(&q), 0);
}

TEST(Queue, ASharedQueueUsesTheOtherQueuesLockAndLeavesItAlone) {
  LockedQueue first, second;
  QUEUE_init(&first, nullptr, nullptr);
  // Zeroed so that a later write by a destroy can be seen: the tag must still be 0 after second is
  // destroyed and be stamped once first is.
  first.ownLock.tag = 0;
  QUEUE_initShared(&second, nullptr, nullptr, &first);
  EXPECT_EQ(second.lock, first.lock);
  EXPECT_EQ(second.flags.load() & QUEUE_OWNS_LOCK, 0u);

  // The lock is recursive: held across several operations on both queues.
  Node n[2] = {};
  // Both queues point to one lock, so this also holds first, and each push below takes the lock
  // again on the same thread.
  QUEUE_lock(&second);
  QUEUE_pushBack(&first, &n[0]);
  QUEUE_pushBack(&second, &n[1]);
  QUEUE_unlock(&second);
  EXPECT_EQ(QUEUE_count(&first), 1);
  EXPECT_EQ(QUEUE_count(&second), 1);

  // The sharing queue goes first, because its lock lives inside the other one.
  QUEUE_destroy(&second);
  EXPECT_EQ(first.ownLock.tag, 0u);  // not its lock to destroy
  EXPECT_EQ(QUEUE_popFront(&first), &n[0]);
  QUEUE_destroy(&first);
  EXPECT_EQ(std::memcmp(&first.ownLock.tag, "Ftum", 4), 0);
}

}  // namespace
