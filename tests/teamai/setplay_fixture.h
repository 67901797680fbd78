// The set plays in a match set up on the shipped data: the fixture the set-play
// tests share (the set-play files of the shipped archive, a match in play,
// restarts set up as the rules set them up).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/rules.h"
#include "platform/big.h"
#include "actions/restarttasks.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_state.h"

namespace matchtest {

constexpr float W = 1800.0f, L = 2760.0f;

class SetPlayTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    ai_ = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/ai.big");
    ASSERT_FALSE(ai_.empty());
    const void* files[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      std::uint32_t offset = 0, size = 0;
      ASSERT_NE(BIG_findEntry(ai_.data(), ai_.size(), k == 0 ? "setplays.bin" : "setplays.big", 0, &offset, &size),
                nullptr);
      files[k] = ai_.data() + offset;
      sizes[k] = size;
    }
    SETPLAY_setLibraryFiles(files[0], sizes[0], files[1], sizes[1]);
    startMatch();
    // The director's opening sequence ends by letting the rules set up the
    // kick-off; the scripted restarts below start once the match is in play.
    playUntilInPlay();
  }
  void TearDown() override {
    MatchEnvironment::TearDown();
    SETPLAY_setLibraryFiles(nullptr, 0, nullptr, 0);
    RESTART_setLinkQuery(nullptr);
  }

  static void spotAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    std::memcpy(g_ball.restartSpot, at, sizeof at);
    BALL_place(at, false);
    g_ball.owner = nullptr;
  }

  // A free kick or corner for the side at the spot, set up as the rules set it up.
  // z is measured toward the goal the side attacks.
  void restartAt(int phase, int side, float x, float z) {
    const float end = g_teams[side].direction == 0 ? 1.0f : -1.0f;
    spotAt(x, z * end);
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
    MATCH_setPhase(phase, side);
  }

  // The taker stands at the ball already (the rules' placement, which the
  // scripted restarts skip).
  static void onRunUpSpot(PlayerRecord* taker) {
    const SetPlayState& s = SETPLAY_state(taker);
    taker->actor->SetPosition(s.runUp);
  }

  // Ticks until the ball is played (its launch counter moves), at most the limit.
  int playUntilKicked(int limit) {
    const std::int32_t launches = g_ball.launchCount;
    for (int i = 0; i < limit; ++i) {
      play(1);
      if (g_ball.launchCount != launches) return i + 1;
    }
    return -1;
  }

  std::vector<std::uint8_t> ai_;
};

}  // namespace matchtest
