// A process with the heap and a replay recorder, no match: snapshots are made
// by hand or captured from the ball and the clock records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"

namespace replaytest {

inline Pres::Snapshot randomSnapshot(std::mt19937* gen) {
  Pres::Snapshot s;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
  for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<std::uint8_t>((*gen)() & 0xFF);
  return s;
}

inline int g_started = 0;
inline int g_stopped = 0;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() > 0;
    MATCHEVENT_clearAll();
    g_clock = ClockBlock{};
    g_ball.position[0] = g_ball.position[1] = g_ball.position[2] = 0.0f;
    g_ball.owner = nullptr;
    g_ball.netState = NET_FREE;
    g_started = g_stopped = 0;
    MATCHEVENT_register(124, 0, [](int, const void*) { ++g_started; });
    MATCHEVENT_register(125, 0, [](int, const void*) { ++g_stopped; });
  }
  void TearDown() override {
    REP_shutdown();
    MATCHEVENT_clearAll();
    g_clock = ClockBlock{};
    g_ball.position[0] = g_ball.position[1] = g_ball.position[2] = 0.0f;
    if (ownHeap_) {
      EXPECT_TRUE(MEM_checkHeap(0));
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }

  // One recorded tick at match tick t with the ball at x.
  static void tick(int t, float x = 0.0f) {
    g_clock.frameCounter = t;
    g_ball.position[0] = x;
    REP_recordTick();
  }

  bool ownHeap_ = false;
};

// The ring size that puts the wrap limit at limit bytes.
inline std::uint32_t bufferForLimit(std::int32_t limit) {
  return static_cast<std::uint32_t>(Pres::REP_HEADER_BYTES + limit + Pres::REP_RING_MARGIN);
}

}  // namespace replaytest
