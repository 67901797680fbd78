/*
 * Makes records findable by key and presentable in sorted order while storing only pointers to
 * them. Table nodes and view slots come from pools that grow by blocks, and a block is freed only
 * with its table or view. Adding, replacing or removing in a view at most counts a change; a later
 * refresh splits the array by the filter and hands the kept part to the merge sort. Nothing here
 * takes a lock, so callers must keep two threads from changing one table or view at once.
 */
#include "online/lobby/keytable.h"

#include <cstring>

#include "platform/memory.h"

namespace {

// Memory comes back zeroed, and the creators rely on it for null lists, zero counts and an absent
// filter. A size of 0, or one near the limit of a signed 32-bit integer, gives null.
void* lobbyAlloc(std::size_t size) {
  if (size == 0 || size > 0x7FFFFFF0u) return nullptr;
  void* p = MEM_alloc(LOBBY_ALLOC_TAG, static_cast<std::int32_t>(size), 0);
  if (p) std::memset(p, 0, size);
  return p;
}
void lobbyFree(void* p) {
  if (p) MEM_free(p);
}

struct KeyNode {
  KeyNode* next;
  void* value;
  const char* text;
  std::int32_t integer;
};

struct NodeBlock {
  NodeBlock* next;
  KeyNode nodes[1];
};

struct SlotBlock {
  SlotBlock* next;
  int count;
  ListSlot slots[1];
};

// Frees a chain of blocks linked through their first field.
template <typename Block>
void freeChain(Block*& head) {
  while (head) {
    Block* b = head;
    head = b->next;
    lobbyFree(b);
  }
}

// Bytes a key compares and hashes by: printable ASCII without the blank.
bool keyByte(unsigned char c) { return c > 0x20 && c < 0x7F; }

}  // namespace

// The bucket count is fixed at creation, so more entries only lengthen the chains. lastBucket is
// where KEYTABLE_takeAny resumes its search.
struct KeyTable {
  std::int32_t count;
  std::int32_t lastBucket;
  KeyNode* freeList;
  std::int32_t bucketCount;
  KeyNode** buckets;
  NodeBlock* blocks;
  KeyTextCompare compare;
};

// Items 0 to visible-1 are those the last refresh kept, less any removed since; additions go at
// the end. itemCount plus freeSlots equals slots, so the items fit in the first half of the array.
struct ListView {
  std::int32_t base, percentage;
  std::int32_t changes, forced;
  std::int32_t freeSlots, visible, itemCount;
  ListFilter filter;
  void* filterUser1;
  void* filterUser2;
  ListComparator comparator;
  std::intptr_t comparatorValue;
  void* comparatorUser;
  KeyTable* table;
  ListSlot* freeList;
  SlotBlock* blocks;
  ListSlot** items;
  std::int32_t slots;  // allocated; the item array holds twice as many
};

// ---------------------------------------------------------------------------
// Keyed table.

KeyTable* KEYTABLE_create(int nodes, int buckets) {
  if (nodes < 1) nodes = 1;
  if (buckets < 16) buckets = 16;
  auto* t = static_cast<KeyTable*>(lobbyAlloc(sizeof(KeyTable)));
  if (!t) return nullptr;
  t->bucketCount = buckets;
  t->compare = KEYTABLE_compareText;
  t->buckets = static_cast<KeyNode**>(lobbyAlloc(sizeof(KeyNode*) * static_cast<std::size_t>(buckets)));
  if (!t->buckets || KEYTABLE_grow(t, nodes) < 0) {
    // This works on a half-built table, as the fields not yet set are null and freeing null does
    // nothing.
    KEYTABLE_free(t);
    return nullptr;
  }
  return t;
}

int KEYTABLE_grow(KeyTable* table, int n) {
  if (!table) return -1;
  if (n < 1) n = 1;
  if (n > (1 << 24)) return -1;
  auto* block = static_cast<NodeBlock*>(
      lobbyAlloc(sizeof(NodeBlock) + sizeof(KeyNode) * static_cast<std::size_t>(n - 1)));
  if (!block) return -1;
  block->next = table->blocks;
  table->blocks = block;
  for (int i = 0; i < n; ++i) {
    block->nodes[i].next = table->freeList;
    table->freeList = &block->nodes[i];
  }
  return n;
}

std::uint32_t KEYTABLE_hashText(const char* key, const KeyTable* table) {
  std::uint32_t h = 0;
  // Exactly the bytes the compare looks at count, so keys that compare equal
  // share a bucket.
  for (const char* p = key; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // The mask 0x5F clears the bit that separates lower from upper case, so Ab and a B both give
    // 65 x 131 + 66 = 8581, bucket 5 of 16. It also merges some unlike characters, which costs
    // only a shared bucket, since the compare tells them apart.
    if (keyByte(c)) h = h * 131 + (c & 0x5F);
  }
  std::uint32_t buckets = table && table->bucketCount > 0 ? static_cast<std::uint32_t>(table->bucketCount) : 16;
  return (h & 0x7FFFFFFF) % buckets;
}

// Walks both texts in step, drawing the next counting byte from each in upper case, or 0 at the
// end. Room 1 and room1 are equal, and so are an empty text and one of blanks alone. A null sorts
// before any text.
int KEYTABLE_compareText(const char* a, const char* b) {
  auto next = [](const char*& p) -> int {
    while (*p && !keyByte(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return 0;
    unsigned char c = static_cast<unsigned char>(*p++);
    return c >= 'a' && c <= 'z' ? c - 32 : c;
  };
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;;) {
    int x = next(a), y = next(b);
    if (x != y) return x - y;
    if (!x) return 0;
  }
}

namespace {

// Negating as unsigned gives even the most negative value a magnitude. 5 and -5 share bucket 5 of
// 16 and are told apart by the stored integer.
std::uint32_t intBucket(const KeyTable* t, std::int32_t key) {
  std::uint32_t magnitude = key < 0 ? 0u - static_cast<std::uint32_t>(key) : static_cast<std::uint32_t>(key);
  return magnitude % static_cast<std::uint32_t>(t->bucketCount);
}

int push(KeyTable* t, std::uint32_t bucket, const char* text, std::int32_t integer, void* value) {
  // An empty pool grows by about one and a half times the entries in use: 100 entries add 155
  // nodes.
  if (!t->freeList && KEYTABLE_grow(t, (t->count * 3 + 10) / 2) < 0) return -1;
  KeyNode* n = t->freeList;
  t->freeList = n->next;
  n->value = value;
  n->text = text;
  n->integer = integer;
  // New nodes go in front of the chain, so of duplicate keys the latest is found and removed
  // first, uncovering the one before.
  n->next = t->buckets[bucket];
  t->buckets[bucket] = n;
  ++t->count;
  return 1;
}

// The link that points at the first matching node of the bucket, or null.
template <typename Match>
KeyNode** findLink(KeyTable* t, std::uint32_t bucket, Match match) {
  // Returning the link rather than the node lets unlink patch the bucket head and a later node the
  // same way.
  for (KeyNode** link = &t->buckets[bucket]; *link; link = &(*link)->next)
    if (match(*link)) return link;
  return nullptr;
}

void* unlink(KeyTable* t, KeyNode** link) {
  if (!link) return nullptr;
  KeyNode* n = *link;
  *link = n->next;
  void* value = n->value;
  n->next = t->freeList;
  t->freeList = n;
  --t->count;
  return value;
}

KeyNode** textLink(KeyTable* t, const char* key) {
  return findLink(t, KEYTABLE_hashText(key, t), [&](KeyNode* n) { return n->text && t->compare(n->text, key) == 0; });
}
KeyNode** intLink(KeyTable* t, std::int32_t key) {
  // Text entries store integer 0, so without the test for a null text a lookup of 0 could return
  // one of them.
  return findLink(t, intBucket(t, key), [&](KeyNode* n) { return !n->text && n->integer == key; });
}

}  // namespace

// Only the pointer is stored, so the text must outlive the entry and stay unchanged: a changed key
// could be looked for in another bucket.
int KEYTABLE_addText(KeyTable* table, const char* key, void* value) {
  if (!table || !key) return -1;
  return push(table, KEYTABLE_hashText(key, table), key, 0, value);
}

int KEYTABLE_addInt(KeyTable* table, std::int32_t key, void* value) {
  if (!table) return -1;
  return push(table, intBucket(table, key), nullptr, key, value);
}

void* KEYTABLE_findText(KeyTable* table, const char* key) {
  if (!table || !key) return nullptr;
  KeyNode** link = textLink(table, key);
  return link ? (*link)->value : nullptr;
}

void* KEYTABLE_findInt(KeyTable* table, std::int32_t key) {
  if (!table) return nullptr;
  KeyNode** link = intLink(table, key);
  return link ? (*link)->value : nullptr;
}

void* KEYTABLE_removeText(KeyTable* table, const char* key) {
  if (!table || !key) return nullptr;
  return unlink(table, textLink(table, key));
}

void* KEYTABLE_removeInt(KeyTable* table, std::int32_t key) {
  if (!table) return nullptr;
  return unlink(table, intLink(table, key));
}

void* KEYTABLE_takeAny(KeyTable* table) {
  if (!table || table->count == 0) return nullptr;
  for (int i = 0; i < table->bucketCount; ++i) {
    // Resuming at the bucket last used spares repeated calls the empty ones before it: from 14 of
    // 16 the order is 14, 15, 0, 1 and so on, once round at most.
    int b = (table->lastBucket + i) % table->bucketCount;
    if (table->buckets[b]) {
      table->lastBucket = b;
      return unlink(table, &table->buckets[b]);
    }
  }
  return nullptr;
}

void KEYTABLE_free(KeyTable* table) {
  if (!table) return;
  freeChain(table->blocks);
  lobbyFree(table->buckets);
  lobbyFree(table);
}

int KEYTABLE_count(const KeyTable* table) { return table ? table->count : 0; }
int KEYTABLE_bucketCount(const KeyTable* table) { return table ? table->bucketCount : 0; }
int KEYTABLE_freeNodes(const KeyTable* table) {
  int n = 0;
  for (const KeyNode* f = table ? table->freeList : nullptr; f; f = f->next) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Sorted view.

namespace {

// Adds a block of n slots and an item array for twice the new slot count.
bool growView(ListView* v, int n) {
  if (n < 2) n = 2;
  if (n > (1 << 22) || v->slots > (1 << 24)) return false;
  int slots = v->slots + n;
  // Both allocations come before any change to the view, so a failure leaves it as it was.
  auto** items = static_cast<ListSlot**>(lobbyAlloc(sizeof(ListSlot*) * 2 * static_cast<std::size_t>(slots)));
  auto* block =
      static_cast<SlotBlock*>(lobbyAlloc(sizeof(SlotBlock) + sizeof(ListSlot) * static_cast<std::size_t>(n - 1)));
  if (!items || !block) {
    lobbyFree(items);
    lobbyFree(block);
    return false;
  }
  if (v->items) std::memcpy(items, v->items, sizeof(ListSlot*) * static_cast<std::size_t>(v->itemCount));
  lobbyFree(v->items);
  v->items = items;
  block->count = n;
  block->next = v->blocks;
  v->blocks = block;
  for (int i = n - 1; i >= 0; --i) {
    block->slots[i].nextFree = v->freeList;
    v->freeList = &block->slots[i];
  }
  v->freeSlots += n;
  v->slots = slots;
  return true;
}

// The percentage sizes the block from the items held, averaged with base if that is set: 200 items
// at 50 with base 20 give 400, then (400 + 20) / 2 = 210. Without a percentage it is base alone.
int nextBlockSize(const ListView* v) {
  int b;
  if (v->percentage > 0) {
    b = static_cast<int>(static_cast<std::int64_t>(v->itemCount) * 100 / v->percentage);
    if (v->base != 0) b = (b + v->base) / 2;
  } else {
    b = v->base;
  }
  return b < 2 ? 2 : b;
}

bool rejects(const ListView* v, const void* record) {
  return v->filter && v->filter(v->filterUser1, v->filterUser2, record) <= 0;
}

int indexOf(const ListView* v, const ListSlot* slot) {
  for (int i = 0; i < v->itemCount; ++i)
    if (v->items[i] == slot) return i;
  return -1;
}

struct OrderContext {
  const ListView* view;
};

int compareSlots(void* context, const void* a, const void* b) {
  const ListView* v = static_cast<OrderContext*>(context)->view;
  const ListSlot* x = *static_cast<ListSlot* const*>(a);
  const ListSlot* y = *static_cast<ListSlot* const*>(b);
  return v->comparator(v->comparatorUser, v->comparatorValue, x->record, y->record);
}

}  // namespace

ListView* LISTVIEW_create(int firstBlock, int base, int percentage) {
  auto* v = static_cast<ListView*>(lobbyAlloc(sizeof(ListView)));
  if (!v) return nullptr;
  if (!growView(v, firstBlock)) {
    lobbyFree(v);
    return nullptr;
  }
  v->base = base;
  v->percentage = percentage;
  return v;
}

// The new slot goes at the end, unsorted and outside the visible count until a refresh. If the
// filter rejects the record, no change is counted, since it already lies behind the kept items.
ListSlot* LISTVIEW_add(ListView* view, void* record) {
  if (!view) return nullptr;
  if (!view->freeList && !growView(view, nextBlockSize(view))) return nullptr;
  ListSlot* slot = view->freeList;
  view->freeList = slot->nextFree;
  --view->freeSlots;
  slot->record = record;
  view->items[view->itemCount++] = slot;
  if (!rejects(view, record)) ++view->changes;
  return slot;
}

void* LISTVIEW_replace(ListView* view, ListSlot* slot, void* record) {
  if (!view || !slot) return nullptr;
  void* old = slot->record;
  slot->record = record;
  if (!(rejects(view, old) && rejects(view, record))) ++view->changes;
  return old;
}

void* LISTVIEW_record(const ListView*, const ListSlot* slot) { return slot ? slot->record : nullptr; }

void* LISTVIEW_remove(ListView* view, ListSlot* slot) {
  if (!view || !slot) return nullptr;
  int i = indexOf(view, slot);
  if (i < 0) return nullptr;
  std::memmove(view->items + i, view->items + i + 1, sizeof(ListSlot*) * static_cast<std::size_t>(view->itemCount - i - 1));
  --view->itemCount;
  ++view->changes;
  // Removing index 1 with 3 visible leaves 2 visible; removing an item behind them leaves the
  // count alone.
  if (i < view->visible) --view->visible;
  // The record must be read before nextFree is written, as both share the union's storage.
  void* record = slot->record;
  slot->nextFree = view->freeList;
  view->freeList = slot;
  ++view->freeSlots;
  return record;
}

void* LISTVIEW_at(const ListView* view, int index) {
  if (!view || index < 0 || index >= view->itemCount) return nullptr;
  return view->items[index]->record;
}

void LISTVIEW_setFilter(ListView* view, ListFilter filter, void* user1, void* user2) {
  if (!view) return;
  view->filter = filter;
  view->filterUser1 = user1;
  view->filterUser2 = user2;
  if (view->itemCount) ++view->changes;
}

void LISTVIEW_setOrder(ListView* view, void* user, std::intptr_t value, ListComparator comparator) {
  if (!view) return;
  view->comparatorUser = user;
  view->comparatorValue = value;
  view->comparator = comparator;
  if (view->itemCount) ++view->changes;
}

int LISTVIEW_touch(ListView* view, int flag) {
  if (!view) return 0;
  if (flag) ++view->forced;
  return view->forced ? 1 : 0;
}

int LISTVIEW_refresh(ListView* view) {
  if (!view) return 0;
  if (!view->changes && !view->forced) return 0;
  if (!view->changes) {
    view->forced = 0;
    return 1;
  }
  // Kept items stay at the front in order; rejected ones gather in the
  // second half of the item array and follow them.
  int kept = 0, rejected = 0;
  // itemCount never exceeds slots, so the rejected items fit in the second half. A B C D with B
  // and D rejected becomes A C B D with 2 visible. kept never passes i, so writing to the front
  // overwrites no unread item.
  ListSlot** second = view->items + view->slots;
  for (int i = 0; i < view->itemCount; ++i) {
    ListSlot* s = view->items[i];
    if (rejects(view, s->record))
      second[rejected++] = s;
    else
      view->items[kept++] = s;
  }
  std::memcpy(view->items + kept, second, sizeof(ListSlot*) * static_cast<std::size_t>(rejected));
  view->visible = kept;
  if (view->comparator) {
    OrderContext context{view};
    SORT_mergeStable(&context, view->items, kept, sizeof(ListSlot*), compareSlots);
  }
  view->changes = 0;
  view->forced = 0;
  return 2;
}

void LISTVIEW_setTable(ListView* view, KeyTable* table) {
  if (view) view->table = table;
}
KeyTable* LISTVIEW_table(const ListView* view) { return view ? view->table : nullptr; }

void LISTVIEW_free(ListView* view) {
  if (!view) return;
  freeChain(view->blocks);
  lobbyFree(view->items);
  lobbyFree(view);
}

int LISTVIEW_count(const ListView* view) { return view ? view->itemCount : 0; }
int LISTVIEW_visible(const ListView* view) { return view ? view->visible : 0; }
int LISTVIEW_slotCount(const ListView* view) { return view ? view->slots : 0; }

// ---------------------------------------------------------------------------
// Stable merge sort.

namespace {

constexpr int STACK_POINTERS = 1024;

void swapBytes(unsigned char* a, unsigned char* b, int size) {
  for (int i = 0; i < size; ++i) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Insertion sort by adjacent swaps: the stable fallback when no memory can be had.
void insertionSort(void* context, unsigned char* e, int count, int size, SortCompare compare) {
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && compare(context, e + (j - 1) * size, e + j * size) > 0; --j)
      swapBytes(e + (j - 1) * size, e + j * size, size);
}


// a[k] points at the element that belongs at place k: follow each cycle of
// the permutation with one temporary element (on the stack up to 4,096 bytes).
void placeElements(unsigned char* e, unsigned char** a, int count, int size) {
  unsigned char small[4096];
  unsigned char* temp = size <= static_cast<int>(sizeof small) ? small
                                                                 : static_cast<unsigned char*>(lobbyAlloc(static_cast<std::size_t>(size)));
  auto place = [&](int k) { return static_cast<int>(static_cast<std::size_t>(a[k] - e) / static_cast<std::size_t>(size)); };
  if (!temp) {
    // No room for a temporary: swaps, chasing each element through the places already settled.
    for (int k = 0; k < count; ++k) {
      int want = place(k);
      while (want < k) want = place(want);
      if (want != k) swapBytes(e + static_cast<std::size_t>(k) * size, e + static_cast<std::size_t>(want) * size, size);
    }
    return;
  }
  auto at = [&](int k) { return e + static_cast<std::size_t>(k) * static_cast<std::size_t>(size); };
  for (int k = 0; k < count; ++k) {
    if (!a[k] || place(k) == k) continue;
    std::memcpy(temp, at(k), static_cast<std::size_t>(size));
    int j = k;
    for (;;) {
      // Each place pulls in the element it should hold until the cycle returns to its start, whose
      // element waits in temp. C A B with order 1, 2, 0 saves C, moves A, then B, and puts C last.
      // The nulls make the outer loop skip places already filled.
      int from = place(j);
      a[j] = nullptr;
      if (from == k) {
        std::memcpy(at(j), temp, static_cast<std::size_t>(size));
        break;
      }
      std::memcpy(at(j), at(from), static_cast<std::size_t>(size));
      j = from;
    }
  }
  if (temp != small) lobbyFree(temp);
}

}  // namespace

// Sorts an array of pointers, so the elements stay put during the merging and move only at the
// end. If a long list gets no memory for the pointers, the slower insertion sort gives the same
// order.
void SORT_mergeStable(void* context, void* elements, int count, int size, SortCompare compare) {
  if (count < 2 || size <= 0 || !elements || !compare) return;
  auto* e = static_cast<unsigned char*>(elements);
  unsigned char* onStack[2 * STACK_POINTERS];
  unsigned char** a = onStack;
  void* heap = nullptr;
  if (count >= STACK_POINTERS) {
    heap = lobbyAlloc(sizeof(unsigned char*) * 2 * static_cast<std::size_t>(count));
    if (!heap) {
      insertionSort(context, e, count, size, compare);
      return;
    }
    a = static_cast<unsigned char**>(heap);
  }
  unsigned char** b = a + count;
  for (int i = 0; i < count; ++i) a[i] = e + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
  // Natural merge: find runs, merge neighbours pass after pass.
  for (;;) {
    // One pass merges neighbouring pairs of runs and counts the merges. 3 1 2 5 4 becomes 1 2 3 5
    // 4 with a count of 2, then 1 2 3 4 5 with a count of 1, which ends the loop.
    int runs = 0;
    int out = 0;
    int i = 0;
    while (i < count) {
      int mid = i + 1;
      while (mid < count && compare(context, a[mid - 1], a[mid]) <= 0) ++mid;
      int end = mid;
      if (mid < count) {
        end = mid + 1;
        while (end < count && compare(context, a[end - 1], a[end]) <= 0) ++end;
      }
      ++runs;
      // On a tie the left element goes first, which makes the sort stable. A last run without a
      // partner is just copied across.
      int l = i, r = mid;
      while (l < mid && r < end) b[out++] = compare(context, a[l], a[r]) > 0 ? a[r++] : a[l++];
      while (l < mid) b[out++] = a[l++];
      while (r < end) b[out++] = a[r++];
      i = end;
    }
    // The result is in b, so the arrays trade roles before the test. a can end up as either half,
    // which is why heap keeps the address to free.
    unsigned char** t = a;
    a = b;
    b = t;
    if (runs <= 1) break;
  }
  placeElements(e, a, count, size);
  lobbyFree(heap);
}

// Neither text may be null. Unlike in the key compare, blanks count here, and bytes from 0x80 up
// are negative and so come before ASCII.
int TEXT_compareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return static_cast<signed char>(x) - static_cast<signed char>(y);
    if (!x) return 0;
  }
}
