// Shared set-up of the net library's tests: the heap the library allocates
// from, and a started library with its socket layer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// Calls f until it returns something other than the waiting value, for at most 3 s.
template <typename F>
auto pollFor(F f, decltype(f()) waiting) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  auto r = f();
  while (r == waiting && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r = f();
  }
  return r;
}
