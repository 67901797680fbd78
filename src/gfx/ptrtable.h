// A table of live objects of the graphics library: each object sits in the
// first free entry found when it was added; a full table doubles. The
// entries come from the library's memory hooks under the table's tag.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/objload.h"

namespace VEXL {

template <class T>
struct PointerTable {
  T** entries = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t live = 0;
  const char* tag;

  explicit PointerTable(const char* t) : tag(t) {}

  // Room for wanted entries; false when there is no memory.
  bool Reserve(std::uint32_t wanted) {
    if (wanted <= capacity) return true;
    auto** grown = static_cast<T**>(Alloc(sizeof(T*) * wanted, tag));
    if (!grown) return false;
    std::memset(static_cast<void*>(grown), 0, sizeof(T*) * wanted);
    if (capacity) std::memcpy(static_cast<void*>(grown), entries, sizeof(T*) * capacity);
    Free(entries, sizeof(T*) * capacity);
    entries = grown;
    capacity = wanted;
    return true;
  }
  // The entry it took; -1 when there is no memory.
  std::int64_t Add(T* object) {
    std::uint32_t at = 0;
    while (at < capacity && entries[at]) ++at;
    if (at == capacity && !Reserve(capacity ? capacity * 2 : 16)) return -1;
    entries[at] = object;
    ++live;
    return at;
  }
  void Remove(const T* object) {
    for (std::uint32_t i = 0; i < capacity; ++i)
      if (entries[i] == object) {
        entries[i] = nullptr;
        --live;
        return;
      }
  }
  T* At(std::uint32_t i) const { return i < capacity ? entries[i] : nullptr; }
  void FreeAll() {
    Free(entries, sizeof(T*) * capacity);
    entries = nullptr;
    capacity = live = 0;
  }
};

}  // namespace VEXL
