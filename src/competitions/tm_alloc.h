// The competition manager's singletons: each allocated on first use under its
// class name as tag, and freed by destroy.
#pragma once

#include <new>

#include "platform/memory.h"

namespace TM {

// The object in slot, created under tag when there is none (null when the
// heap cannot give it). T befriends this function for its constructor.
template <class T>
T* createTagged(T*& slot, const char* tag) {
  if (!slot) {
    void* p = MEM_alloc(tag, sizeof(T), 0);
    if (p) slot = new (p) T();
  }
  return slot;
}

template <class T>
void destroyTagged(T*& slot) {
  if (!slot) return;
  slot->~T();
  MEM_free(slot);
  slot = nullptr;
}

}  // namespace TM
