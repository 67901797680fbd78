// The headless match on the shipped data set and the real set-up: each
// period starts with the players far from their places in the shipped
// formation, its kick-off is taken and play runs; once on the pitch they never
// leave it while the ball is in play; their stamina falls over the match.
#include <cmath>

#include "match/pitch.h"
#include "match_fixture.h"
#include "teamai/formation.h"
#include "teamai/team.h"

namespace matchtest {
namespace {

using KickOffTest = MatchEnvironment;


float distanceToPlace(const PlayerRecord& p) {
  float place[3];
  EXPECT_TRUE(FORMATION_getShapeTarget(&p, place));
  const float* at = PLAYER_getPosition(&p);
  return std::hypot(at[0] - place[0], at[2] - place[2]);
}

TEST_F(KickOffTest, EachPeriodKicksOffAndPlayersStayOnThePitch) {
  CONFIG_setInt("HALF_SECONDS", 40);
  startMatch();
  float staminaBefore = 0.0f;
  for (const PlayerRecord& p : g_players) staminaBefore += p.stamina;
  for (int period = 0; period < 2; ++period) {
    SCOPED_TRACE(period);
    // Each starts where the line-up or the last period left him, far from his place.
    int farAway = 0;
    for (const PlayerRecord& p : g_players) farAway += distanceToPlace(p) > 480.0f ? 1 : 0;
    EXPECT_GE(farAway, 18);
    int ticks = 0;
    bool offPitch = false;
    bool kickedOff = false;
    while ((g_clock.flags & CLOCK_MATCH_STOPPED) == 0 && ticks < 5000) {
      play(1);
      ++ticks;
      // They walk on from the tunnel beside the touch line; once on, nobody
      // strays more than a few strides (160 units, about 3 m) past the lines
      // while the ball is in play, chasing it or taking a corner.
      if (ticks >= 1600 && g_matchState.phase == 9)
        for (const PlayerRecord& p : g_players) {
          const float* at = PLAYER_getPosition(&p);
          if (std::fabs(at[0]) > g_pitch.halfWidth + 160.0f || std::fabs(at[2]) > g_pitch.halfLength + 160.0f)
            offPitch = true;
        }
      // The kick-off is taken and play runs.
      if (g_matchState.phase == 9) kickedOff = true;
    }
    EXPECT_FALSE(offPitch);
    // The period ends 2 to 120 clock seconds past its 40, after the kick-off's
    // wait and set-up (short: the set-up puts every player on his place at
    // once) and before the whistle's sequence ends.
    EXPECT_GT(ticks, (40 + 2) * 50);
    EXPECT_LT(ticks, 1000 + (40 + 120) * 50);
    EXPECT_TRUE(kickedOff);
    // The next period, as the game flow starts it.
    g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
    MATCH_startPeriod();
  }
  float staminaAfter = 0.0f;
  for (const PlayerRecord& p : g_players) staminaAfter += p.stamina;
  EXPECT_LT(staminaAfter, staminaBefore);
}

}  // namespace
}  // namespace matchtest
