// The base tasks and the timed holds: the hand-over of task 1, a switched-off
// side, the phase rules of task 4, the restart-position rules, the stick of a
// human at rest, the run's hold at the offside line, and the holds of tasks
// 6, 8 and 29.
#include <cmath>

#include "actions/basetasks.h"
#include "actions/playeranim.h"
#include "actions/task_fixture.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/controller.h"
#include "teamai/formation.h"

namespace tasktest {
namespace {

using BaseTaskTest = TaskTest;

// A computer run held at the offside line waits there while his budget lasts,
// but keeps the target he was sent to: once the budget is spent he goes on to
// it, beyond the line. (The hold once overwrote the run's target with the line,
// so the run ended on the line and never went beyond.)
TEST_F(BaseTaskTest, ARunHeldAtTheOffsideLineKeepsItsTargetBeyondIt) {
  g_matchState.phase = 9;
  const float s = g_teams[0].direction == 0 ? 1.0f : -1.0f;  // toward the goal side 0 attacks
  ballAt(0.0f, 0.0f);
  g_ball.owner = nullptr;
  g_teams[0].ballTouchPlayer = nullptr;
  g_matchState.lastTouchPlayer = nullptr;
  PlayerRecord* last = g_teams[1].players[4];
  placeAt(last, -200.0f, 800.0f * s);
  g_teams[1].lastDefender = last;
  ASSERT_EQ(MATCH_teamQueries().offsideLine(0), 800.0f * s);
  PlayerRecord* p = outfield();
  placeAt(p, 300.0f, 780.0f * s);
  PLAYER_setTask(p, 2, false, false, 0, 0);
  const float beyond[3] = {300.0f, 0.0f, 1200.0f * s};
  std::memcpy(p->runTarget, beyond, sizeof beyond);
  p->runState = 3;
  p->runBudget = 2;
  BASETASK_supportRun(p);
  ASSERT_EQ(p->taskId, 2);
  EXPECT_EQ(p->runBudget, 1);
  EXPECT_EQ(p->actor->GetMoveTarget()[2], 800.0f * s) << "he waits on the line";
  EXPECT_EQ(p->runTarget[0], beyond[0]);
  EXPECT_EQ(p->runTarget[2], beyond[2]) << "the run's own target is kept";
  p->runBudget = 0;
  BASETASK_supportRun(p);
  ASSERT_EQ(p->taskId, 2);
  EXPECT_EQ(p->actor->GetMoveTarget()[0], beyond[0]);
  EXPECT_EQ(p->actor->GetMoveTarget()[2], beyond[2]) << "with the budget spent he goes on beyond the line";
}

// Task 1 faces the ball for 50 ticks, then hands over to task 0 and runs it
// at once (outside play: his walk to his restart place).
TEST_F(BaseTaskTest, TaskOneHandsOverToTaskZeroAtFrame50) {
  PlayerRecord* p = outfield();
  PLAYER_setTask(p, 1, false, false, 0, 0);
  placeAt(p, 500.0f, -300.0f);
  p->taskFrame = 49;
  BASETASK_faceBall(p);
  EXPECT_EQ(p->taskId, 1);
  p->taskFrame = 50;
  BASETASK_faceBall(p);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
  float place[3];
  ASSERT_TRUE(MATCH_teamQueries().restartTarget(p, place));
  EXPECT_EQ(p->actor->GetMoveTarget()[0], place[0]);
  EXPECT_EQ(p->actor->GetMoveTarget()[2], place[2]);
}

// STUPID_TEAM 3 switches both sides off: no outfield player walks to his
// place and, in play, every one stays in task 0 where he stands (the keepers
// run their own tasks, and so does the kick-off pair the restart set-up
// hands the kick-off tasks).
TEST_F(BaseTaskTest, AStupidTeamOnBothSidesFreezesEveryPlayerInTaskZero) {
  CONFIG_setInt("STUPID_TEAM", 3);
  float before[MATCH_PLAYERS][3];
  for (int i = 0; i < MATCH_PLAYERS; ++i) std::memcpy(before[i], PLAYER_getPosition(&g_players[i]), sizeof before[i]);
  play(300);
  ASSERT_EQ(g_matchState.phase, 9);
  PlayerRecord* pairs[2][2] = {};
  for (int side = 0; side < MATCH_SIDES; ++side)
    FORMATION_findKickoffPair(&g_teams[side], &pairs[side][0], &pairs[side][1]);
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    const PlayerRecord& p = g_players[i];
    if (p.role == 0) continue;
    EXPECT_EQ(p.taskId, TASK_DEFAULT) << i;
    bool kickOffPair = false;
    for (auto& pair : pairs) kickOffPair = kickOffPair || pair[0] == &p || pair[1] == &p;
    if (kickOffPair) continue;
    EXPECT_LT(Animation::DistanceXZ(PLAYER_getPosition(&p), before[i]), 1.0f) << i;
  }
  // One side switched off: the other walks.
  CONFIG_setInt("STUPID_TEAM", 1);
  play(100);
  EXPECT_EQ(g_teams[0].players[5]->taskId, TASK_DEFAULT);
  EXPECT_EQ(g_teams[1].players[5]->taskId, TASK_BASE);
  EXPECT_GT(Animation::DistanceXZ(PLAYER_getPosition(g_teams[1].players[5]), before[TEAM_PLAYERS + 5]), 100.0f);
}

// In a shoot-out kick a player farther than 1440 from the halfway line is put
// on it; in a free kick an opponent within 480 of the spot is put 528 away.
TEST_F(BaseTaskTest, TaskFourKeepsPlayersClearOfPenaltiesAndFreeKicks) {
  PlayerRecord* p = outfield();
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  g_matchState.phase = 6;
  for (const auto& [z, moved] : {std::pair{1441.0f, true}, {1440.0f, false}, {-1441.0f, true}}) {
    placeAt(p, 300.0f, z);
    BASETASK_play(p);
    EXPECT_EQ(PLAYER_getPosition(p)[2], moved ? 0.0f : z) << z;
    EXPECT_EQ(PLAYER_getPosition(p)[0], 300.0f);
  }
  g_matchState.phase = 5;
  g_matchState.phaseSide = 1;
  placeAt(p, 100.0f, 0.0f);  // 100 from the spot (the centre spot here)
  BASETASK_play(p);
  EXPECT_NEAR(Animation::DistanceXZ(PLAYER_getPosition(p), g_pitch.centreSpot), 528.0f, 0.5f);
  g_matchState.phaseSide = 0;  // his own side's free kick: he stays
  placeAt(p, 100.0f, 0.0f);
  BASETASK_play(p);
  EXPECT_EQ(PLAYER_getPosition(p)[0], 100.0f);
}

// Who is held at his restart place and who is free, by phase; the restart
// spot is the centre spot.
TEST_F(BaseTaskTest, TheRestartPositionRulesByPhase) {
  PlayerRecord* p = outfield();  // home; direction given below
  g_teams[0].direction = 0;      // defends negative z, attacks positive z
  const float penaltyZ = g_pitch.halfLength - 500.0f;
  struct Case {
    std::int32_t phase;
    bool dead;
    std::int32_t phaseSide;
    float x, z;
    bool free;
  } cases[] = {
      {0, false, 1, 0.0f, 600.0f, false},     // kick-off: in the half he attacks
      {0, false, 1, 0.0f, -600.0f, true},
      {0, true, 1, 0.0f, -200.0f, false},     // dead ball, inside the circle
      {1, true, 1, 0.0f, -100.0f, false},     // throw-in of the other side, too near
      {1, true, 0, 0.0f, -100.0f, true},      // his side's throw-in
      {1, false, 1, 0.0f, -100.0f, true},     // the ball is live
      {1, true, 1, 0.0f, -300.0f, true},      // clear by 192
      {3, true, 1, 0.0f, penaltyZ, false},    // goal kick: in the area at the spot's end (z 0 counts as positive)
      {3, true, 1, 0.0f, -penaltyZ, true},    // the other end
      {3, true, 1, 1200.0f, penaltyZ, true},  // beside the area
      {5, true, 1, 0.0f, -300.0f, false},     // free kick of the other side, too near
      {5, true, 0, 0.0f, -300.0f, true},
      {5, true, 1, 0.0f, -600.0f, true},
      {9, true, 1, 0.0f, 0.0f, true},         // above 6: always free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " z " << c.z);
    g_matchState.phase = c.phase;
    g_matchState.phaseSide = c.phaseSide;
    g_matchState.flags = c.dead ? (g_matchState.flags | MATCH_DEAD_BALL) : (g_matchState.flags & ~MATCH_DEAD_BALL);
    placeAt(p, c.x, c.z);
    p->taskFrame = 10;
    float target[3] = {7.0f, 0.0f, 7.0f};
    EXPECT_EQ(BASETASK_keepRestartPosition(p, target), c.free);
    EXPECT_EQ((p->flags & PLAYER_WALKING_TO_RESTART) != 0, !c.free);
    EXPECT_EQ(p->taskFrame, c.free ? 0 : 10);
    if (!c.free) {
      EXPECT_NE(target[0], 7.0f);  // his restart place
    }
  }
  // A hold ends after 750 ticks.
  g_matchState.phase = 0;
  placeAt(p, 0.0f, 600.0f);
  p->taskFrame = 751;
  float target[3];
  EXPECT_TRUE(BASETASK_keepRestartPosition(p, target));
}

// A human whose stick rests keeps his place: he faces the ball, aims 160
// ahead along his facing and stops.
TEST_F(BaseTaskTest, AHumanAtRestFacesTheBallAndAimsAhead) {
  PlayerRecord* p = outfield();
  ControllerRecord* c = CONTROLLER_get(0);
  p->controller = c;
  c->player = p;
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  placeAt(p, -400.0f, -800.0f);
  p->actor->SetHeading(0.25f);
  p->actor->Update(0.0f, true);
  BASETASK_play(p);
  EXPECT_FLOAT_EQ(p->actor->GetFacingTarget(), PLAYER_getHeadingToBall(p));
  EXPECT_NEAR(Animation::DistanceXZ(p->actor->GetMoveTarget(), PLAYER_getPosition(p)), 160.0f, 0.01f);
  EXPECT_EQ(p->actor->GetDesiredSpeed(), 0.0f);
  p->controller = nullptr;
  c->player = nullptr;
}

// The still hold counts its parameter down (the team's tick lowers it),
// stands, and ends at 0; the ground task ends after 200 ticks and the player
// stays injured; holding the ball ends at once without the ball.
TEST_F(BaseTaskTest, TimedHoldsEndWhenTheirTimeIsUp) {
  PlayerRecord* p = outfield();
  g_matchState.phase = 9;
  PLAYER_setTask(p, TASK_HOLD, true, false, 3, 0);
  EXPECT_EQ(p->injuryTimer, 3);
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(p->taskId, TASK_HOLD) << tick;
    EXPECT_EQ(p->actor->GetDesiredSpeed(), 0.0f);
    p->injuryTimer -= 1;
    HOLD_taskTimed(p);
  }
  EXPECT_EQ(p->taskId, TASK_DEFAULT);

  p->flags |= PLAYER_INJURED;
  PLAYER_setTask(p, TASK_ON_THE_GROUND, true, false, 2, 0);
  p->taskFrame = 200;
  INJURY_taskOnGround(p);
  EXPECT_EQ(p->taskId, TASK_ON_THE_GROUND);
  p->taskFrame = 201;
  INJURY_taskOnGround(p);
  INJURY_taskOnGround(p);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
  EXPECT_NE(p->flags & PLAYER_INJURED, 0u);

  PLAYER_setTask(p, TASK_HOLD_THEN_RECEIVE, true, false, 0, 0);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
}

}  // namespace
}  // namespace tasktest
