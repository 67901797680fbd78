// A match in play on the shipped data whose home players a test places and
// re-roles by hand: their position codes are put back afterwards.
#pragma once

#include "anim/actor.h"
#include "match/match_fixture.h"

namespace matchtest {

class HomeSideTest : public MatchEnvironment {
 protected:
  // Starts the match and plays until the ball is in play; keeps the home roles.
  void startInPlay() {
    startMatch();
    playUntilInPlay();
    for (int i = 0; i < g_teams[0].playerCount; ++i) roles_[i] = home(i)->role;
  }
  void TearDown() override {
    for (int i = 0; i < g_teams[0].playerCount; ++i) home(i)->role = roles_[i];
    MatchEnvironment::TearDown();
  }
  static PlayerRecord* home(int i) { return g_teams[0].players[i]; }
  // +1 when the home side attacks +z, else -1.
  static float ahead() { return g_teams[0].direction == 0 ? 1.0f : -1.0f; }
  // Stands the player at (x, z), standing still.
  static void place(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    p->actor->SetMoveTarget(at, true);
    p->actor->SetDesiredSpeed(0.0f);
  }

 private:
  std::int32_t roles_[TEAM_PLAYERS] = {};
};

}  // namespace matchtest
