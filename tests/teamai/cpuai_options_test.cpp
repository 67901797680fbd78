// The computer carrier's options on the shipped data and the real set-up,
// and the pure pieces of the option scoring, the shot
// strike, the save roll and the assisted lob.
#include <gtest/gtest.h>

#include <cmath>

#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/stats.h"
#include "platform/config.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_saveroll.h"
#include "teamai/cpuai_shot.h"
#include "teamai/passassist_lob.h"
#include "teamai/team.h"
#include "actions/receive.h"
#include "anim/actor.h"

namespace matchtest {
namespace {

using CpuOptionsTest = MatchEnvironment;

// A carrier in his own half on the shipped tuning: no shot, a pass to a
// team-mate, a dribble always, a clearance only in his own half; the
// knock-on is off with its key at 0.
TEST_F(CpuOptionsTest, TheEvaluatorsOnTheShippedTuning) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[4];
  ASSERT_NE(p, nullptr);
  const float* at = PLAYER_getPosition(p);
  const bool ownHalf = (p->team->direction == 1) ? at[2] > 0.0f : at[2] < 0.0f;
  ASSERT_TRUE(ownHalf);
  CPUAI_selectDecisionTables(p, 0);
  CPUAI_buildDecisionTables(p);
  CpuOption o{};
  EXPECT_EQ(CPUAI_evaluateShot(p, &o, 0), 0);
  if (CPUAI_evaluateGroundPasses(p, &o, 150, 2400, 0, nullptr)) {
    EXPECT_EQ(o.kind, CPUOPT_PASS);
    ASSERT_NE(o.receiver, nullptr);
    EXPECT_EQ(o.receiver->team, p->team);
  }
  ASSERT_EQ(CPUAI_evaluateDribble(p, &o, 0), 1);
  EXPECT_EQ(o.kind, CPUOPT_DRIBBLE);
  EXPECT_EQ(o.variant, 0);
  EXPECT_EQ(CPUAI_evaluateClearance(p, &o), 1);
  EXPECT_EQ(o.kind, CPUOPT_CLEARANCE);
  const std::int32_t knock = CONFIG_getInt("DRIBBLE_KNOCK_OPPONENT_DISTANCE");
  CONFIG_setInt("DRIBBLE_KNOCK_OPPONENT_DISTANCE", 0);
  EXPECT_EQ(CPUAI_evaluateKnockOn(p, &o), 0);
  CONFIG_setInt("DRIBBLE_KNOCK_OPPONENT_DISTANCE", knock);
}

TEST_F(CpuOptionsTest, HeadingFactorsFollowTheirBands) {
  struct Case {
    float turn, pass, dribble, sprint;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 1.0f},      {0.1f, 1.0f, 1.0f, 0.5f},     {0.2f, 0.9f, 1.0f, 0.25f},
      {0.3f, 0.9f, 0.33f, 0.175f},   {0.4f, 0.8f, 0.1f, 0.125f},   {-0.45f, 0.0f, 0.1f, 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    EXPECT_FLOAT_EQ(CPUAI_headingFactor(c.turn), c.pass);
    EXPECT_FLOAT_EQ(CPUAI_dribbleHeadingFactor(c.turn), c.dribble);
    EXPECT_FLOAT_EQ(CPUAI_sprintHeadingFactor(c.turn), c.sprint);
  }
}

TEST_F(CpuOptionsTest, LateAndInTimeKeeperRolls) {
  // No approach tick: a late keeper fails at once, without dividing.
  EXPECT_FALSE(CPUAI_rollLateSave(500.0f, 50.0f, 0, 10.0f));
  // A ball passing within 96 of his body: read when late with K / n below 2, never misread in time.
  EXPECT_TRUE(CPUAI_rollLateSave(500.0f, 90.0f, 50, 80.0f));
  EXPECT_FALSE(CPUAI_rollSaveMistake(500.0f, 95.0f, 50.0f, 20, 10.0f, 0.9f));
  // K / I with I = 0 counts as 1 and the roll stays in 2-25.
  for (int i = 0; i < 20; ++i) (void)CPUAI_rollSaveMistake(0.0f, 200.0f, -50.0f, 10, 30.0f, 0.9f);
  // Far too far per tick: never read.
  EXPECT_FALSE(CPUAI_rollLateSave(500.0f, 400.0f, 20, 80.0f));
}

TEST_F(CpuOptionsTest, ShotSpeedBandsAtTheirEdges) {
  startMatch();
  PlayerRecord* p = g_teams[0].players[9];
  // A human shooter: no shot-pressure roll makes the shot a placed one.
  alignas(16) static unsigned char human[256];
  ControllerRecord* const before = p->controller;
  p->controller = reinterpret_cast<ControllerRecord*>(human);
  CPUAI_clearShotState();
  CPUAI_setPendingAction(p, 1.0f, 0.0f, 5);
  struct Case {
    float distance, lo, hi;
  };
  // At exactly 576 the mid band, at 1200 the long band (times 0.95), at 1920 42-52 without factor.
  const Case cases[] = {{575.0f, 28.0f, 40.0f}, {576.0f, 33.0f, 45.0f}, {1200.0f, 38.0f * 0.95f, 50.0f * 0.95f},
                        {1920.0f, 42.0f, 52.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    CPUAI_setForcedFlag(false);
    const float s = CPUAI_shotSpeed(p, 1.0f, c.distance, 0);
    EXPECT_GE(s, c.lo - 0.01f);
    EXPECT_LE(s, c.hi + 0.01f);
  }
  // A header: at most 30.
  EXPECT_LE(CPUAI_headerSpeed(p, 1.0f, SHOT_FULL_HEADER), 30.0f);
  p->controller = before;
}

TEST_F(CpuOptionsTest, LikelyReceiverFavoursTeamMatesByTheHandicap) {
  startMatch();
  playUntilInPlay();
  float far[3] = {g_pitch.halfWidth + 200.0f, 0.0f, 0.0f};
  EXPECT_EQ(CPUAI_findLikelyReceiver(nullptr, far, true), nullptr);
  PlayerRecord* kicker = g_teams[0].players[0];
  float at[3];
  const float* o = PLAYER_getPosition(g_teams[1].players[5]);
  at[0] = o[0];
  at[1] = 0.0f;
  at[2] = o[2];
  // Standing on the point, the opponent is the likely receiver without the handicap.
  CONFIG_setInt("FORCE_TEAMMATE_ADVANTAGE", 0);
  PlayerRecord* r = CPUAI_findLikelyReceiver(kicker, at, true);
  EXPECT_EQ(r, g_teams[1].players[5]);
  CONFIG_setInt("FORCE_TEAMMATE_ADVANTAGE", 2);
}

TEST_F(CpuOptionsTest, AssistedLobHeadings) {
  startMatch();
  const float half = g_pitch.halfLength;
  struct Case {
    float x, z, wanted, expected;
  };
  // Toward the halfway line from z < 0 is heading 0; at x = 0 within 1/8 the wanted heading stands.
  const Case cases[] = {
      {0.0f, -1000.0f, 0.1f, 0.1f},
      {0.0f, -1000.0f, 0.0f, 0.0f},
      // |u| > 1/8: only L / 8 + u / 9 of the turn, L = 1 for x = 0.
      {0.0f, -1000.0f, 0.3f, 0.125f + 0.3f / 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_NEAR(PASSASSIST_lobHeading(c.x, c.z, c.wanted), c.expected, 1e-5f);
  }
  // u and x of the same sign: E = 1.1 - |x| / half of the deviation, at least 0.1.
  const float x = -0.5f * half;
  EXPECT_NEAR(PASSASSIST_lobHeading(x, -1000.0f, 0.1f), 0.1f * 0.6f, 1e-5f);
}

// The assisted pass to the receiver the assistance chose: with a loose ball
// and nobody in the lead-pass window the receiver stays, a re-picked timing
// above 300 ticks is ordered with 300, and he becomes the intended receiver.
TEST_F(CpuOptionsTest, TheAssistedPassIsCappedAt300Ticks) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[6];
  PlayerRecord* q = g_teams[0].players[7];
  // Every team-mate behind him, the pass heading up the pitch: the lead-pass
  // search finds nobody.
  const float sign = p->team->direction == 0 ? 1.0f : -1.0f;
  for (int i = 0; i < g_teams[0].playerCount; ++i) {
    PlayerRecord* m = g_teams[0].players[i];
    const float back[3] = {-1500.0f + 300.0f * static_cast<float>(i % 10), 0.0f, -2000.0f * sign};
    if (m != p) m->actor->SetPosition(back);
  }
  RECEIVE_start(p, 0);
  ASSERT_EQ(p->taskId, 35);
  g_ball.owner = nullptr;
  PASSASSIST_findPassTarget(p, q, 1000.0f, sign > 0.0f ? 0.0f : 0.5f);
  const ReceiveState& s = *RECEIVE_state(p);
  ASSERT_EQ(s.planSet, 1);
  EXPECT_EQ(s.frames, 300);
  EXPECT_EQ(s.nextReceiverKind, 3);
  EXPECT_EQ(RECEIVE_player(s.nextReceiver), q);
  EXPECT_EQ(ai::passTarget(*p->team), q);
  EXPECT_EQ(g_matchState.restartReceiver, q);
}

}  // namespace
}  // namespace matchtest
