// The per-player update: the stamina model, the level of detail, the look
// targets, the injury walk and a move group the bank lacks, the restart reset
// and the switch of a human's control.
#include <cmath>

#include "actions/playeranim.h"
#include "actions/task_fixture.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/controller.h"
#include "match/stats.h"

namespace tasktest {
namespace {

using PlayerAnimTest = TaskTest;

// Every event kind against the model, with a 300-second first period.
TEST_F(PlayerAnimTest, StaminaEventsFollowTheTableWithinTheirLimits) {
  g_periods[0].playLength = 300;
  const float drain = 0.02f / 300.0f;
  struct Case {
    std::int32_t kind;
    float stamina, energy, recovery;
    float wantStamina, wantEnergy;
  } cases[] = {
      {0, 0.5f, 0.5f, 0.0004f, 0.5f, 0.5002f},                                          // recovery
      {0, 0.9f, 0.9999f, 0.5f, 0.9f, 1.0f},                                             // energy at most 1
      {1, 1.0f, 0.5f, 0.0f, 1.0f - drain * 0.5f, 0.5f * (1.0f - 0.0015f)},              // drain, then the run
      {2, 1.0f, 0.5f, 0.0f, 1.0f - drain * 0.5f, 0.5f * (1.0f - 0.002f)},
      {3, 1.0f, 0.4f, 0.0f, 1.0f - drain * 0.6f, 0.4f * 0.85f},
      {4, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f - 0.003f},                                       // no drain at full energy
      {6, 0.8f, 0.7f, 0.0f, 0.1f, 0.0f},                                                // exhausted
      {7, 0.5f, 0.8f, 0.0f, 0.4f - 0.4f * drain * 0.2f, 0.4f},                          // winded
      {7, 0.15f, 0.8f, 0.0f, 0.1f, 0.4f},                                               // never below 0.1
      {8, 0.5f, 0.8f, 0.0f, 0.5f - 0.08f / 300.0f, 0.8f},                               // a clock second
      {9, 0.5f, 0.8f, 0.0f, 0.5f, 0.8f},                                                // no such kind
  };
  PlayerRecord* p = outfield();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stamina " << c.stamina);
    p->stamina = c.stamina;
    p->energy = c.energy;
    p->recoveryRate = c.recovery;
    EXPECT_NEAR(PLAYERANIM_staminaEvent(p, c.kind), c.wantStamina, 1e-6f);
    EXPECT_NEAR(p->stamina, c.wantStamina, 1e-6f);
    EXPECT_NEAR(p->energy, c.wantEnergy, 1e-6f);
    EXPECT_EQ(p->statistics->stamina, p->stamina);
  }
}

// The end of a period gives 0.5 energy after either half and 0.25 after the
// extra periods; a first period of no length drains nothing.
TEST_F(PlayerAnimTest, PeriodEndEnergyAndAPeriodWithoutLengthDrainsNothing) {
  PlayerRecord* p = outfield();
  for (const auto& [index, gain] : {std::pair{0, 0.5f}, {1, 0.5f}, {2, 0.25f}, {4, 0.25f}}) {
    g_clock.periodIndex = index;
    p->energy = 0.25f;
    PLAYERANIM_staminaEvent(p, STAMINA_PERIOD_END);
    EXPECT_FLOAT_EQ(p->energy, 0.25f + gain) << index;
  }
  g_periods[0].playLength = 0;
  for (std::int32_t kind : {1, 3, 8}) {
    p->stamina = 0.7f;
    p->energy = 0.2f;
    PLAYERANIM_staminaEvent(p, kind);
    EXPECT_FLOAT_EQ(p->stamina, 0.7f) << kind;
    EXPECT_FALSE(std::isnan(p->energy));
  }
}

// Full detail up to 480 from the ball, low detail beyond, except in a task
// that asks for full detail always (the keeper's default task).
TEST_F(PlayerAnimTest, DetailStaysFullUpToExactly480FromTheBall) {
  ballAt(0.0f, 0.0f);
  PlayerRecord* p = outfield();
  PlayerRecord* k = keeper();
  PLAYER_setTask(k, TASK_BASE, false, false, 0, 0);  // 15 for him
  for (const auto& [x, low] : {std::pair{480.0f, 0}, {481.0f, 1}, {100.0f, 0}}) {
    placeAt(p, x, 0.0f);
    placeAt(k, x, 0.0f);
    PLAYERANIM_updateDetail(p);
    PLAYERANIM_updateDetail(k);
    EXPECT_EQ(p->actor->lowDetail, low) << x;
    EXPECT_EQ(k->actor->lowDetail, 0) << x;
  }
}

// In play a player looks where his look mode says; modes 3 and 4 a quarter
// turn to either side of his heading, and not near the lines. In a shoot-out
// period nobody looks at anything.
TEST_F(PlayerAnimTest, LookTargetsByModeAndNoneInAShootOut) {
  g_matchState.phase = 9;
  PlayerRecord* p = outfield();
  placeAt(p, 0.0f, 0.0f);
  p->actor->SetHeading(0.0f);
  float out[3];
  struct Case {
    std::int32_t mode;
    float x, z;
  } cases[] = {{3, 480.0f, 0.0f}, {4, -480.0f, 0.0f}};
  for (const Case& c : cases) {
    p->lookMode = c.mode;
    p->lookCountdown = 20;
    ASSERT_TRUE(PLAYERANIM_chooseLookTarget(p, out)) << c.mode;
    EXPECT_NEAR(out[0], c.x, 0.01f);
    EXPECT_NEAR(out[2], c.z, 0.01f);
    EXPECT_EQ(out[1], 80.0f);  // raised to eye level
  }
  placeAt(p, g_pitch.halfWidth - 700.0f, 0.0f);
  p->lookCountdown = 20;
  EXPECT_FALSE(PLAYERANIM_chooseLookTarget(p, out));
  EXPECT_EQ(p->lookCountdown, 0);
  // Mode 5 without a look-target player falls back to the ball.
  placeAt(p, 0.0f, 0.0f);
  ballAt(100.0f, 200.0f);
  p->lookMode = 5;
  p->lookCountdown = 20;
  ASSERT_TRUE(PLAYERANIM_chooseLookTarget(p, out));
  EXPECT_EQ(out[0], 100.0f);
  EXPECT_EQ(out[2], 200.0f);

  g_clock.periodKind = PERIOD_SHOOT_OUT;
  for (PlayerRecord& q : g_players) {
    q.lookMode = 1;
    q.lookCountdown = 20;
    EXPECT_FALSE(PLAYERANIM_chooseLookTarget(&q, out)) << MATCH_playerIndex(&q);
  }
}

// An injured player walking goes to the injury walk of his injury type and
// back to the walk once he is fit; a move group the bank lacks starts nothing.
TEST_F(PlayerAnimTest, InjuryWalksAndAMissingMoveGroupSkipsItsStep) {
  PlayerRecord* p = outfield();
  Animation::KOVAActor* a = p->actor;
  const float away[3] = {2000.0f, 0.0f, 0.0f};
  a->SetMoveTarget(away, true);  // on his way, so no idle starts
  a->SetDesiredSpeed(3.0f);
  ASSERT_TRUE(PLAYERANIM_playMoveGroup(a, "PLAYER_WALK_MG", 0.0f, 0.0f));
  p->flags |= PLAYER_INJURED;
  p->statistics->injuryType = 1;
  PLAYERANIM_updateIdle(p);
  EXPECT_TRUE(PLAYERANIM_isPlaying(a, "PLAYER_INJURY_UPPER_MG"));
  p->flags &= ~PLAYER_INJURED;
  PLAYERANIM_updateIdle(p);
  EXPECT_TRUE(PLAYERANIM_isPlaying(a, "PLAYER_WALK_MG"));

  const Animation::SequenceInstance* root = a->root;
  EXPECT_FALSE(PLAYERANIM_playMoveGroup(a, "NO_SUCH_MG", 3.0f, 4.0f));
  EXPECT_EQ(a->root, root);
  EXPECT_FALSE(PLAYERANIM_isPlaying(a, "NO_SUCH_MG"));
}

// The restart reset: where he is put, what it clears and refills, and task 0;
// a full reset also ends an injury and gives back his sprint speed.
TEST_F(PlayerAnimTest, TheRestartResetPlacesClearsAndRefills) {
  PlayerRecord* p = outfield();
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  p->energy = 0.2f;
  p->flags |= PLAYER_INJURED | PLAYER_NOT_A_TEAMMATE_CHOICE | PLAYER_WALKING_TO_RESTART;
  p->injuryKind = 2;
  p->injuryTimer = 33;
  p->nextKickFrame = 99;
  p->lookTarget[0] = outfield(1, 3);
  p->timedCallbackFrame = 50;
  g_clock.periodIndex = 1;  // no stamina from the statistics past the first period
  p->stamina = 0.6f;
  PLAYER_applySpeeds(p);
  ASSERT_EQ(p->actor->GetMaxSpeed(), 4.0f);
  const float at[3] = {300.0f, 20.0f, -700.0f};
  PLAYER_resetForRestart(p, at, 0, false);
  EXPECT_EQ(PLAYER_getPosition(p)[0], 300.0f);
  EXPECT_EQ(PLAYER_getPosition(p)[1], 0.0f);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
  EXPECT_EQ(p->energy, 1.0f);
  EXPECT_EQ(p->stamina, 0.6f);
  EXPECT_EQ(p->flags & (PLAYER_NOT_A_TEAMMATE_CHOICE | PLAYER_WALKING_TO_RESTART), 0u);
  EXPECT_NE(p->flags & PLAYER_TASK_SWITCHED, 0u);
  EXPECT_NE(p->flags & PLAYER_INJURED, 0u);  // only a full reset ends an injury
  EXPECT_EQ(p->injuryTimer, 0);
  EXPECT_EQ(p->nextKickFrame, -1000);
  EXPECT_EQ(p->timedCallbackFrame, -1);
  EXPECT_EQ(p->lookTarget[0], nullptr);
  PLAYER_resetForRestart(p, nullptr, 0, true);
  EXPECT_EQ(p->flags & PLAYER_INJURED, 0u);
  EXPECT_EQ(p->injuryKind, 0);
  EXPECT_EQ(p->actor->GetMaxSpeed(), PLAYER_getSprintSpeed(p));
  EXPECT_GT(p->actor->GetMaxSpeed(), 4.0f);
  // Without a position he goes to his formation target of the restart kind.
  float place[3];
  MATCH_teamQueries().getTargetPosition(0, p, place);
  EXPECT_EQ(PLAYER_getPosition(p)[0], place[0]);
  EXPECT_EQ(PLAYER_getPosition(p)[2], place[2]);
}

// Outside play a human's control goes to the team-mate without a controller
// nearest the centre spot (keepers never); without one there is none.
TEST_F(PlayerAnimTest, ASwitchOutsidePlayGoesToTheFreeTeamMateNearestTheCentre) {
  TeamRecord& t = g_teams[0];
  for (int i = 0; i < t.playerCount; ++i) placeAt(t.players[i], 100.0f * static_cast<float>(i + 1), -1000.0f);
  PlayerRecord* human = t.players[2];
  ControllerRecord* c = CONTROLLER_get(0);
  human->controller = c;
  c->player = human;
  t.humanCount = 1;
  placeAt(t.players[7], 50.0f, -60.0f);
  placeAt(t.goalkeeper, 0.0f, -10.0f);
  EXPECT_EQ(PLAYERANIM_findSwitchTarget(human, false), 1);
  EXPECT_EQ(human->controller, c);  // asked only
  EXPECT_EQ(PLAYERANIM_findSwitchTarget(human, true), 1);
  EXPECT_EQ(t.players[7]->controller, c);
  EXPECT_EQ(c->player, t.players[7]);
  EXPECT_EQ(human->controller, nullptr);
  for (int i = 0; i < t.playerCount; ++i)
    if (t.players[i] != t.players[7] && t.players[i] != t.goalkeeper) t.players[i]->controller = CONTROLLER_get(1);
  EXPECT_EQ(PLAYERANIM_findSwitchTarget(t.players[7], true), 2);
  for (PlayerRecord& p : g_players) p.controller = nullptr;
  c->player = nullptr;
}

// While the ball is dead, a player of the other side keeps his target out of
// the circle around the restart spot (192 at a throw-in, plus 32 while a
// restart is set up), pushed out to 48 beyond it; the phase side is left alone.
TEST_F(PlayerAnimTest, ADeadBallKeepsTheOtherSideAwayFromTheRestartSpot) {
  PlayerRecord* p = g_teams[1].players[6];
  g_matchState.phase = 1;
  g_matchState.phaseSide = 0;
  g_matchState.flags |= MATCH_DEAD_BALL;
  for (const auto& [setUp, radius] : {std::pair{false, 192.0f}, {true, 224.0f}}) {
    g_matchState.flags = setUp ? g_matchState.flags | MATCH_RESTART_SET_UP : g_matchState.flags & ~MATCH_RESTART_SET_UP;
    placeAt(p, 0.0f, 600.0f);
    const float inside[3] = {0.0f, 0.0f, 100.0f};
    p->actor->SetMoveTarget(inside, true);
    PLAYERANIM_keepAwayFromRestart(p);
    EXPECT_FLOAT_EQ(p->actor->GetMoveTarget()[2], radius + 48.0f) << setUp;
  }
  PlayerRecord* own = g_teams[0].players[6];
  placeAt(own, 0.0f, -600.0f);
  const float inside[3] = {0.0f, 0.0f, -100.0f};
  own->actor->SetMoveTarget(inside, true);
  PLAYERANIM_keepAwayFromRestart(own);
  EXPECT_EQ(own->actor->GetMoveTarget()[2], -100.0f);
  g_matchState.flags &= ~MATCH_DEAD_BALL;  // a live ball: nothing
  PLAYERANIM_keepAwayFromRestart(p);
  p->actor->SetMoveTarget(inside, true);
  PLAYERANIM_keepAwayFromRestart(p);
  EXPECT_EQ(p->actor->GetMoveTarget()[2], -100.0f);
}

TEST_F(PlayerAnimTest, TurnsAreClassifiedByEighthsAndSide) {
  PlayerRecord* p = outfield();
  p->actor->SetHeading(0.0f);
  const struct {
    float heading;
    std::int32_t want;
  } cases[] = {{0.1f, 0}, {-0.12f, 0}, {0.2f, 2}, {-0.2f, 3}, {0.4f, 1}, {-0.45f, 1}};
  for (const auto& c : cases) EXPECT_EQ(PLAYERANIM_classifyTurn(p, nullptr, &c.heading), c.want) << c.heading;
}

}  // namespace
}  // namespace tasktest
