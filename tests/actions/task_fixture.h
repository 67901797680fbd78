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

  // Puts the player at (x, 0, z), standing, with his target there (a clip
  // he plays, such as a turn toward the ball after the kick-off set-up, ends).
  static void placeAt(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->ReturnToMoveGroup();
    p->actor->SetPosition(at);
    std::memcpy(p->actor->previousPosition, at, sizeof at);
    p->actor->SetMoveTarget(at, true);
  }

  // Every player but the one kept stands far up the half the keeper's side
  // attacks, out of the way.
  static void clearAway(const PlayerRecord* kept, float ownGoalZ) {
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i) {
        PlayerRecord* p = g_teams[s].players[i];
        if (p && p != kept) placeAt(p, -2000.0f + 180.0f * i + 60.0f * s, -ownGoalZ * 0.6f);
      }
  }

  // The ball at rest on the point.
  static void ballAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    std::memcpy(g_ball.position, at, sizeof at);
  }
};

}  // namespace tasktest
