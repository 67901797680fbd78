// The computer carrier's options on the shipped data and the real set-up,
// the pure pieces of the option scoring, the shot strike, the save roll and
// the assisted lob, and scripted placements for the pass lane, the linked
// entry, the first-time clearance's draws, the keeper-rush veto and crosses.
#include <gtest/gtest.h>

#include <cmath>

#include "match/link_tactics.h"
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
#include "teamai/cpuai_execute.h"
#include "teamai/passassist.h"
#include "platform/mathutil.h"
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

// Placement helpers of the scripted option fixtures below: z at the distance
// d from the goal the player's side attacks.
float fromGoal(const PlayerRecord* p, float d) {
  const float g = CPUAI_attackedGoalZ(p);
  return g > 0.0f ? g - d : g + d;
}

void stand(PlayerRecord* p, float x, float z) {
  const float at[3] = {x, 0.0f, z};
  p->actor->SetPosition(at);
  p->actor->SetMoveTarget(at, true);
}

// A carrier 50 yards out and a team-mate 15 yards ahead of him and a little
// wide, the tables built for the carrier: the pass candidate to the team-mate
// with a 400-unit marker gap and an open lane.
PassCandidate forwardPass(PlayerRecord* p, PlayerRecord* r) {
  stand(p, 0.0f, fromGoal(p, 2400.0f));
  stand(r, 300.0f, fromGoal(p, 1700.0f));
  CPUAI_selectDecisionTables(p, p->team->side);
  CPUAI_buildDecisionTables(p);
  PassCandidate k{};
  k.player = r;
  k.targetX = 300.0f;
  k.targetZ = fromGoal(p, 1700.0f);
  k.markerDistance = 400.0f;
  k.targetDistance = 760.0f;
  k.clearance = 1.0f / 12.0f;
  k.reachTime = 30.0f;
  return k;
}

// A ground-pass candidate whose lane is open only 1/40 turn is refused
// without a locked target and scored with one; a wide-open lane scores either
// way.
TEST_F(CpuOptionsTest, ANarrowLaneIsRefusedUnlessTheTargetIsLocked) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[6];
  PlayerRecord* r = g_teams[0].players[9];
  PassCandidate k = forwardPass(p, r);
  const std::int32_t refused = -CPUAI_currentOptionTable()->maxOptionValue;
  struct Case {
    float clearance;
    bool locked;
    bool scored;
  };
  const Case cases[] = {{1.0f / 40.0f, false, false}, {1.0f / 40.0f, true, true}, {1.0f / 12.0f, false, true},
                        {1.0f / 12.0f, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clearance " << c.clearance << " locked " << c.locked);
    k.clearance = c.clearance;
    const std::int32_t score = CPUAI_scorePass(&k, p, c.locked ? r : nullptr);
    if (c.scored)
      EXPECT_GT(score, refused);
    else
      EXPECT_EQ(score, refused);
  }
}

// On the shipped tuning a ground pass back to the ball's last owner outside
// the attacking third loses more than the top score, so no other term makes up
// for it; in the attacking third he is a receiver like any other.
TEST_F(CpuOptionsTest, APassBackToTheLastOwnerLosesMoreThanTheTopScore) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[6];
  PlayerRecord* r = g_teams[0].players[9];
  PassCandidate k = forwardPass(p, r);
  const std::int32_t max = CPUAI_currentOptionTable()->maxOptionValue;
  ASSERT_LT(g_pitch.halfLength - 2000.0f, g_pitch.halfLength / 3.0f);
  stand(r, 300.0f, fromGoal(p, 2000.0f));
  k.targetZ = fromGoal(p, 2000.0f);
  CPUAI_buildDecisionTables(p);
  g_ball.lastOwner = g_teams[0].players[5];
  const std::int32_t open = CPUAI_scorePass(&k, p, nullptr);
  g_ball.lastOwner = r;
  const std::int32_t back = CPUAI_scorePass(&k, p, nullptr);
  EXPECT_GT(open, 0);
  EXPECT_LT(back, open - max);
  k = forwardPass(p, r);  // 1,700 from goal: in the attacking third
  ASSERT_GE(g_pitch.halfLength - 1700.0f, g_pitch.halfLength / 3.0f);
  const std::int32_t inThird = CPUAI_scorePass(&k, p, nullptr);
  EXPECT_GT(inThird, 0);
  g_ball.lastOwner = r;
  EXPECT_EQ(CPUAI_scorePass(&k, p, nullptr), inThird);
  g_ball.lastOwner = g_teams[0].players[5];
  EXPECT_EQ(CPUAI_scorePass(&k, p, nullptr), inThird);
}

// Scoring a ground pass selects the receiver's linked entry while the linked
// instructions apply, and the score stays what it was.
TEST_F(CpuOptionsTest, ScoringAPassMarksTheReceiversLinkedEntry) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[6];
  PlayerRecord* r = g_teams[0].players[9];
  const PassCandidate k = forwardPass(p, r);
  ASSERT_TRUE(TRELIS_TacticsTable::add(p->playerId));
  ASSERT_TRUE(TRELIS_TacticsTable::add(r->playerId));
  const auto selected = [](std::int32_t id) {
    for (int i = 0; i < TRELIS_TacticsTable::count(); ++i)
      if (TRELIS_TacticsTable::entry(i)->playerId == id) return TRELIS_TacticsTable::entry(i)->selected != 0;
    return false;
  };
  ASSERT_TRUE(TRELIS_TacticsTable::select(p->playerId));
  const std::int32_t enabled = CONFIG_getInt("QEL_TACTICS_ENABLED");
  const std::int32_t off = CPUAI_scorePass(&k, p, nullptr);
  EXPECT_TRUE(selected(p->playerId)) << "selected while switched off";
  EXPECT_FALSE(selected(r->playerId));
  CONFIG_setInt("QEL_TACTICS_ENABLED", 1);
  EXPECT_EQ(CPUAI_scorePass(&k, p, nullptr), off);
  EXPECT_TRUE(selected(r->playerId));
  EXPECT_FALSE(selected(p->playerId));
  CONFIG_setInt("QEL_TACTICS_ENABLED", enabled);
}

// The first-time clearance's target takes exactly two draws of the match's
// generator, whatever the carrier's surroundings.
TEST_F(CpuOptionsTest, TheFirstTimeClearanceTakesTwoDraws) {
  startMatch();
  playUntilInPlay();
  for (int i : {1, 4, 8}) {
    PlayerRecord* p = g_teams[0].players[i];
    SCOPED_TRACE(i);
    MATH_seedSimRandom(21);
    float target[3];
    CPUAI_firstTimeClearanceTarget(p, target);
    const std::uint32_t after = MATH_simRandom();
    MATH_seedSimRandom(21);
    (void)MATH_simRandom();
    (void)MATH_simRandom();
    EXPECT_EQ(after, MATH_simRandom());
  }
}

// A keeper coming off his line 400 away holds a computer shot back on about
// 31 rolls in 101 when the ball is 600 or more from goal, never at 599.
TEST_F(CpuOptionsTest, TheKeeperRushVetoNeedsSixHundredFromGoal) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[9];
  PlayerRecord* keeper = p->team->opponent->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  const std::int32_t task = keeper->taskId;
  struct Case {
    float fromGoal;
    int lo, hi;  // vetoes in 202 tries
  };
  const Case cases[] = {{599.0f, 0, 0}, {600.0f, 40, 85}, {900.0f, 40, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromGoal);
    stand(p, 0.0f, fromGoal(p, c.fromGoal));
    const float ball[3] = {0.0f, 0.0f, fromGoal(p, c.fromGoal)};
    BALL_place(ball, false);
    stand(keeper, 0.0f, fromGoal(p, c.fromGoal - 400.0f));
    CPUAI_buildDecisionTables(p);
    ASSERT_NEAR(CPUAI_decisionTables()->opponents[0].distance, 400.0f, 1.0f);
    keeper->taskId = 23;
    MATH_seedSimRandom(3);
    int vetoes = 0;
    for (int i = 0; i < 202; ++i) vetoes += CPUAI_keeperRushVeto(p) ? 1 : 0;
    keeper->taskId = task;
    EXPECT_GE(vetoes, c.lo);
    EXPECT_LE(vetoes, c.hi);
  }
}

// From the wing near the goal line a carrier gets one cross a team-mate in the
// penalty area nearer the keeper than he is; with nobody there the hold-up
// option stands in.
TEST_F(CpuOptionsTest, OneCrossPerTeamMateInTheBoxOrTheHoldUp) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[7];
  TeamRecord& own = *p->team;
  TeamRecord& other = *own.opponent;
  const float wide = 1300.0f;  // wide of the penalty area, 200 inside the touch line
  stand(p, wide, fromGoal(p, 500.0f));
  const float ball[3] = {wide, 0.0f, fromGoal(p, 490.0f)};
  BALL_place(ball, false);
  stand(other.players[0], 0.0f, fromGoal(p, 30.0f));
  // Two defenders goal-side of the carrier keep it from being a breakaway.
  for (int i = 1; i < other.playerCount; ++i)
    stand(other.players[i], i < 3 ? wide - 100.0f * i : -2000.0f, fromGoal(p, i < 3 ? 300.0f : 3000.0f));
  auto layout = [&](int inBox) {
    int placed = 0;
    for (int i = 1; i < own.playerCount; ++i) {
      PlayerRecord* m = own.players[i];
      if (m == p) continue;
      if (placed < inBox)
        stand(m, -300.0f + 300.0f * placed, fromGoal(p, 400.0f));
      else
        stand(m, -1500.0f + 100.0f * i, 0.0f);
      ++placed;
    }
  };
  const std::int32_t max = [&] {
    CPUAI_selectDecisionTables(p, 0);
    return CPUAI_currentOptionTable()->maxOptionValue;
  }();
  CpuOption slots[TEAM_PLAYERS];
  layout(3);
  CPUAI_buildDecisionTables(p);
  ASSERT_FALSE(CPUAI_decisionTables()->breakaway);
  ASSERT_EQ(CPUAI_evaluateCrosses(p, slots), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(slots[i].kind, CPUOPT_CROSS);
    ASSERT_NE(slots[i].receiver, nullptr);
    EXPECT_EQ(slots[i].receiver->team, &own);
    EXPECT_LT(slots[i].score, max / 2);
  }
  EXPECT_NE(slots[0].receiver, slots[1].receiver);
  EXPECT_NE(slots[1].receiver, slots[2].receiver);
  layout(0);
  CPUAI_buildDecisionTables(p);
  ASSERT_EQ(CPUAI_evaluateCrosses(p, slots), 1);
  EXPECT_EQ(slots[0].kind, CPUOPT_DRIBBLE);
  EXPECT_EQ(slots[0].variant, 3);
  EXPECT_EQ(slots[0].score, max / 2 * 2 / 3);
}

// Each option kind carried out for a carrier on the ball near the attacked
// goal: a dribble pushes the computer's stick, every kick leaves its order in
// the receiving task (a ground pass or through ball by its kind, a long ball,
// cross or clearance lofted to a point, the shot as a shot), and every pass names
// its receiver as the side's intended one.
TEST_F(CpuOptionsTest, EveryOptionKindIsCarriedOut) {
  startMatch();
  playUntilInPlay();
  PlayerRecord* p = g_teams[0].players[9];
  PlayerRecord* mate = g_teams[0].players[10];
  struct Case {
    std::int32_t kind;
    std::int32_t plan;  // 0: no kick order, the stick moves
    bool namesReceiver;
  };
  const Case cases[] = {{CPUOPT_DRIBBLE, 0, false},
                        {CPUOPT_PASS, PLAN_KICK_BY_TYPE, true},
                        {CPUOPT_THROUGH_BALL, PLAN_KICK_BY_TYPE, true},
                        {CPUOPT_LONG_BALL, PLAN_PASS_TO_POINT, true},
                        {CPUOPT_CROSS, PLAN_PASS_TO_POINT, true},
                        {CPUOPT_CLEARANCE, PLAN_PASS_TO_POINT, false},
                        {CPUOPT_SHOT, PLAN_SHOT, false}};
  // The other team-mates far behind: the ground pass's lead-pass search keeps its receiver.
  for (int i = 1; i < g_teams[0].playerCount; ++i)
    if (g_teams[0].players[i] != p && g_teams[0].players[i] != mate)
      stand(g_teams[0].players[i], -1500.0f + 300.0f * static_cast<float>(i % 10), fromGoal(p, 4000.0f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    stand(p, 600.0f, fromGoal(p, 900.0f));
    stand(mate, -200.0f, fromGoal(p, 500.0f));
    const float at[3] = {600.0f, 0.0f, fromGoal(p, 880.0f)};
    BALL_place(at, false);
    RECEIVE_start(p, 0);
    ASSERT_EQ(p->taskId, 35);
    CPUAI_selectDecisionTables(p, 0);
    CPUAI_buildDecisionTables(p);
    ai::passTarget(*p->team) = nullptr;
    CpuOption o{};
    o.kind = c.kind;
    o.receiver = mate;
    o.targetX = c.kind == CPUOPT_DRIBBLE ? 0.25f : -200.0f;
    o.targetZ = fromGoal(p, 500.0f);
    o.travelTicks = 30;
    o.variant = c.kind == CPUOPT_LONG_BALL ? 1 : 0;
    o.distance = 400.0f;
    const std::int32_t pushes = CPUAI_stickChanges();
    EXPECT_EQ(CPUAI_executeOption(p, &o), 1);
    const ReceiveState& s = *RECEIVE_state(p);
    if (c.plan == 0) {
      EXPECT_EQ(CPUAI_stickChanges(), pushes + 1);
      EXPECT_FLOAT_EQ(CPUAI_stickHeading(), 0.25f);
    } else {
      ASSERT_EQ(s.planSet, 1);
      EXPECT_EQ(s.planKind, c.plan);
    }
    EXPECT_EQ(ai::passTarget(*p->team), c.namesReceiver ? mate : nullptr);
  }
}

}  // namespace
}  // namespace matchtest
