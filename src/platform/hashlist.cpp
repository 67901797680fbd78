/*
 * Implements a chained hash table and a doubly linked list whose nodes come from fixed pools run
 * by a FreeList. A successful create (or attach, for the list) must come before any insert. Each
 * of these calls first destroys what was held, so even a failed one empties the container and
 * makes old node pointers useless. Inserts take a node from the free list and removals give it
 * back, so neither touches the heap. The containers never free the values and items stored in
 * them.
 */
#include "platform/hashlist.h"

#include <cstring>
#include <limits>

#include "platform/memory.h"

namespace System {

namespace {

// n & (n - 1) clears the lowest set bit, so a power of two gives zero: 8 & 7 is 0, while 12 & 11
// is 8. Zero would pass that test too, hence n > 0.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// --- Hash -------------------------------------------------------------------------------

bool Hash::create(std::uint32_t seed, int buckets, int capacity, const char* bucketTag, const char* poolTag,
                  std::uint32_t flags) {
  destroy();
  if (!isPowerOfTwo(buckets) || capacity <= 0) return false;
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  // MEM_alloc takes the sizes as signed 32-bit values, so the limits are checked by division
  // before anything is multiplied.
  if (static_cast<std::size_t>(buckets) > kMax / sizeof(Node*) || static_cast<std::size_t>(capacity) > kMax / sizeof(Node))
    return false;
  const auto bucketBytes = static_cast<std::int32_t>(sizeof(Node*) * static_cast<std::size_t>(buckets));
  const auto poolBytes = static_cast<std::int32_t>(sizeof(Node) * static_cast<std::size_t>(capacity));
  auto* b = static_cast<Node**>(MEM_alloc(bucketTag, bucketBytes, flags));
  auto* n = static_cast<Node*>(MEM_alloc(poolTag, poolBytes, flags));
  // The members are set only once both blocks exist, so a failed create leaves the table empty and
  // ready() false.
  if (!b || !n) {
    MEM_free(b);
    MEM_free(n);
    return false;
  }
  for (int i = 0; i < buckets; ++i) b[i] = nullptr;
  buckets_ = b;
  nodes_ = n;
  seed_ = seed;
  // With 64 buckets the mask is 63, and a first key word of 0x12345 lands in bucket 5.
  mask_ = static_cast<std::uint32_t>(buckets - 1);
  capacity_ = capacity;
  count_ = 0;
  FREELIST_init(&free_, nodes_, static_cast<std::uint32_t>(poolBytes), sizeof(Node));
  return true;
}

// seed_ is kept, so key() goes on hashing with the last seed until the next create.
void Hash::destroy() {
  if (buckets_) MEM_free(buckets_);
  if (nodes_) MEM_free(nodes_);
  buckets_ = nullptr;
  nodes_ = nullptr;
  free_ = FreeList{};
  capacity_ = count_ = 0;
  mask_ = 0;
}

// Equal keys are not looked for: a second insert takes a second node and hides the first until it
// is removed.
bool Hash::insert(FatHash key, void* value) {
  if (!buckets_) return false;
  auto* node = static_cast<Node*>(FREELIST_take(&free_));
  if (!node) return false;
  Node*& head = buckets_[key.first & mask_];
  node->key = key;
  node->value = value;
  node->next = head;
  head = node;
  ++count_;
  return true;
}

void* Hash::find(FatHash key) const {
  if (!buckets_) return nullptr;
  for (const Node* n = buckets_[key.first & mask_]; n; n = n->next)
    if (n->key.first == key.first && n->key.second == key.second) return n->value;
  return nullptr;
}

bool Hash::remove(FatHash key, const void* value) {
  if (!buckets_) return false;
  // at points to whatever leads to the current node, the bucket head or the previous node's next,
  // so one assignment unlinks either.
  for (Node** at = &buckets_[key.first & mask_]; *at; at = &(*at)->next) {
    Node* n = *at;
    if (n->key.first != key.first || n->key.second != key.second || (value && n->value != value)) continue;
    *at = n->next;
    FREELIST_give(&free_, n);
    --count_;
    return true;
  }
  return false;
}

const Hash::Node* Hash::first() const {
  if (!buckets_) return nullptr;
  for (std::uint32_t b = 0; b <= mask_; ++b)
    if (buckets_[b]) return buckets_[b];
  return nullptr;
}

const Hash::Node* Hash::next(const Node* node) const {
  if (!buckets_ || !node) return nullptr;
  if (node->next) return node->next;
  // The node's own key tells which bucket to go on from, so the node must still be in the table
  // with its key unchanged.
  for (std::uint32_t b = (node->key.first & mask_) + 1; b <= mask_; ++b)
    if (buckets_[b]) return buckets_[b];
  return nullptr;
}

// --- List -------------------------------------------------------------------------------

bool List::create(int capacity, const char* tag, std::uint32_t flags) {
  destroy();
  if (capacity <= 0 || static_cast<std::size_t>(capacity) > 0x7FFFFFFFu / sizeof(Link)) return false;
  const std::size_t bytes = bytesFor(capacity);
  auto* links = static_cast<Link*>(MEM_alloc(tag, static_cast<std::int32_t>(bytes), flags));
  if (!links) return false;
  links_ = links;
  owned_ = true;
  capacity_ = capacity;
  FREELIST_init(&free_, links_, static_cast<std::uint32_t>(bytes), sizeof(Link));
  return true;
}

bool List::attach(void* memory, std::size_t bytes) {
  destroy();
  if (!memory || reinterpret_cast<std::uintptr_t>(memory) % alignof(Link) != 0) return false;
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu;
  // Bytes short of a whole link stay unused: 100 bytes hold four links of 24 bytes.
  const std::size_t n = bytes / sizeof(Link);
  if (n == 0) return false;
  links_ = static_cast<Link*>(memory);
  owned_ = false;
  capacity_ = static_cast<int>(n);
  FREELIST_init(&free_, links_, static_cast<std::uint32_t>(n * sizeof(Link)), sizeof(Link));
  return true;
}

void List::destroy() {
  // Memory given to attach is only forgotten here; its owner frees it.
  if (links_ && owned_) MEM_free(links_);
  links_ = nullptr;
  owned_ = false;
  head_ = tail_ = nullptr;
  capacity_ = count_ = 0;
  free_ = FreeList{};
}

List::Link* List::take(void* item) {
  auto* link = static_cast<Link*>(FREELIST_take(&free_));
  if (!link) return nullptr;
  link->item = item;
  link->next = link->prev = nullptr;
  ++count_;
  return link;
}

List::Link* List::pushBack(void* item) { return insertBefore(nullptr, item); }

List::Link* List::insertBefore(Link* at, void* item) {
  Link* link = take(item);
  if (!link) return nullptr;
  if (!at) {
    link->prev = tail_;
    if (tail_)
      tail_->next = link;
    else
      head_ = link;
    tail_ = link;
    return link;
  }
  link->next = at;
  link->prev = at->prev;
  if (at->prev)
    at->prev->next = link;
  else
    head_ = link;
  at->prev = link;
  return link;
}

// The link must be in this list at the time, which is not checked. Afterwards it belongs to the
// free list, so read its next before removing it.
void List::remove(Link* link) {
  if (!link || !links_) return;
  if (link->prev)
    link->prev->next = link->next;
  else
    head_ = link->next;
  if (link->next)
    link->next->prev = link->prev;
  else
    tail_ = link->prev;
  FREELIST_give(&free_, link);
  --count_;
}

List::Link* List::find(const void* item) const {
  for (Link* l = head_; l; l = l->next)
    if (l->item == item) return l;
  return nullptr;
}

}  // namespace System
