// What every front-end test needs before its handlers run: heap 0 and the
// configuration store, both kept for the whole test program (the shipped
// database of some suites lives on that heap).
#pragma once

#include "platform/config.h"
#include "platform/memory.h"

namespace fetest {

// False when the heap cannot be set up.
inline bool heapAndConfig() {
  if (!HEAP_get(0) && MEM_initDefault() <= 0) return false;
  static const bool made = CONFIG_create();
  (void)made;
  return true;
}

}  // namespace fetest
