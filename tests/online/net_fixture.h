// Shared set-up of the net library's tests: the heap the library allocates
// from, and a started library with its socket layer.
#pragma once

#include <gtest/gtest.h>

#include "online/netlib/socket.h"
#include "platform/memory.h"

inline void ensureNetHeap() {
  if (!HEAP_get(0)) {
    ASSERT_GT(MEM_initDefault(), 0);
  }
}

class NetLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureNetHeap();
    NETLIB_start();
  }
  void TearDown() override { NETLIB_stop(); }
};
