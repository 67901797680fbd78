// A hash table keyed by name-hash pairs and a doubly linked list, both with
// their nodes in fixed pools taken from the platform heap.
//
// System::Hash keys are the pairs FAT_hash gives (two words); a text is hashed
// with the table's own seed. Nodes go to the head of their bucket (first word
// masked by the bucket count), so of two nodes with the same key the later is
// found. System::List holds item pointers in links from a pool; the pool is
// either taken from the heap or laid over memory the caller provides.
//
// Both never leave memory and use native pointers. When a pool is empty an
// insert returns false (or null); nothing is written past the pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/big.h"
#include "platform/containers.h"

namespace System {

class Hash {
 public:
  struct Node {
    FatHash key;
    void* value;
    Node* next;
  };

  Hash() = default;
  ~Hash() { destroy(); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // Takes the buckets (a power of two) and a pool of capacity nodes from the
  // heap, under the given tags. False (and nothing held) when the arguments do
  // not serve or the memory cannot be had.
  bool create(std::uint32_t seed, int buckets, int capacity, const char* bucketTag, const char* poolTag,
              std::uint32_t flags = 0);
  void destroy();
  bool ready() const { return buckets_ != nullptr; }

  FatHash key(const char* text) const { return FAT_hash(text, seed_); }
  // Adds a node at the head of its bucket; false when the pool is empty.
  bool insert(FatHash key, void* value);
  void* find(FatHash key) const;
  // Removes the first node of the key whose value is value (any value when
  // value is null); false when there is none.
  bool remove(FatHash key, const void* value = nullptr);

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  std::uint32_t seed() const { return seed_; }

  // Every node, bucket by bucket, each bucket from its head. To remove nodes
  // while walking, take the next node before removing the current one.
  const Node* first() const;
  const Node* next(const Node* node) const;

 private:
  std::uint32_t seed_ = 0;
  std::uint32_t mask_ = 0;
  int capacity_ = 0;
  int count_ = 0;
  Node** buckets_ = nullptr;
  Node* nodes_ = nullptr;
  FreeList free_{};
};

class List {
 public:
  struct Link {
    Link* next;
    Link* prev;
    void* item;
  };

  List() = default;
  ~List() { destroy(); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Bytes of link pool for capacity links.
  static std::size_t bytesFor(int capacity) { return capacity > 0 ? sizeof(Link) * static_cast<std::size_t>(capacity) : 0; }

  // Takes a pool of capacity links from the heap under the tag.
  bool create(int capacity, const char* tag, std::uint32_t flags = 0);
  // Lays the pool over the caller's memory (aligned for pointers), as many
  // links as fit in bytes; the memory stays the caller's.
  bool attach(void* memory, std::size_t bytes);
  // Forgets every link and lets a heap pool go.
  void destroy();
  bool ready() const { return links_ != nullptr; }

  Link* first() const { return head_; }
  Link* last() const { return tail_; }
  static Link* next(const Link* link) { return link ? link->next : nullptr; }

  // Null when the pool is empty.
  Link* pushBack(void* item);
  // Before at; at the end when at is null.
  Link* insertBefore(Link* at, void* item);
  void remove(Link* link);
  Link* find(const void* item) const;

  int count() const { return count_; }
  int capacity() const { return capacity_; }

 private:
  Link* take(void* item);

  Link* head_ = nullptr;
  Link* tail_ = nullptr;
  Link* links_ = nullptr;
  bool owned_ = false;
  int capacity_ = 0;
  int count_ = 0;
  FreeList free_{};
};

}  // namespace System
