// Shared by the task tests: a match started on the shipped data set through
// the real set-up (both teams lined up, the first period before its
// kick-off), and a few ways to put a player where a test wants him.
#pragma once

#include <cstring>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/match_fixture.h"

namespace tasktest {

class TaskTest : public matchtest::MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
  }

  static PlayerRecord* outfield(int side = 0, int slot = 5) { return g_teams[side].players[slot]; }
  static PlayerRecord* keeper(int side = 0) { return g_teams[side].goalkeeper; }

  // Puts the player at (x, 0, z), standing, with his target there.
  static void placeAt(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    std::memcpy(p->actor->previousPosition, at, sizeof at);
    p->actor->SetMoveTarget(at, true);
  }

  // The ball at rest on the point.
  static void ballAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    std::memcpy(g_ball.position, at, sizeof at);
  }
};

}  // namespace tasktest
