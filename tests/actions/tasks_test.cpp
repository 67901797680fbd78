// The task switch: the remaps, the injury hold, forced restarts, the clean
// state of a new task, and the way back to the default task.
#include "actions/task_fixture.h"
#include "match/playerhelpers.h"

namespace tasktest {
namespace {

using TaskSwitchTest = TaskTest;

// Requests 3, 28 and 32 mean task 4, and task 4 of a keeper means his default
// task 15; the positioning byte follows the requested task's flags.
TEST_F(TaskSwitchTest, RemapsGiveTheTaskAndThePositioningByteOfTheRequest) {
  struct Case {
    bool keeper;
    std::int32_t requested, task;
    std::uint8_t positioning;  // 2: left as it was
  } cases[] = {
      {true, 3, 15, 1},   {true, 28, 15, 1}, {true, 32, 15, 1}, {true, 4, 15, 1},  {false, 3, 4, 1},
      {false, 28, 4, 1},  {false, 32, 4, 1}, {false, 12, 12, 0}, {false, 35, 35, 2}, {false, 6, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    PlayerRecord* p = c.keeper ? keeper() : outfield();
    PLAYER_setTask(p, 1, false, false, 0, 0);
    p->positioningBytes[1] = 7;
    PLAYER_setTask(p, c.requested, false, false, 11, 22);
    EXPECT_EQ(p->taskId, c.task);
    EXPECT_EQ(p->previousTask, 1);
    EXPECT_EQ(p->positioningBytes[1], c.positioning == 2 ? 7 : c.positioning);
    EXPECT_EQ(p->taskParameter[0], 11);
    EXPECT_EQ(p->task, TASK_entry(c.task).function);
    // Player flags 0x400 and 0x800 are the table's bits 0x1 and 0x2 (no task has 0x2).
    EXPECT_EQ((p->flags & PLAYER_TASK_TABLE_1) != 0, (TASK_entry(c.task).flags & 1) != 0);
    EXPECT_EQ(p->flags & PLAYER_NO_BODY_COLLISIONS, 0u);
  }
}

// While the countdown of a hold runs in play, the only way out of task 8 is
// task 7 and there is none out of task 7; outside play both let go.
TEST_F(TaskSwitchTest, AnInjuryHoldInPlayLetsOnlyTheKnockDownIn) {
  PlayerRecord* p = outfield();
  g_matchState.phase = 9;
  PLAYER_setTask(p, TASK_HOLD, false, false, 30, 0);
  p->injuryTimer = 30;
  for (std::int32_t t : {0, 4, 9, 35}) {
    PLAYER_setTask(p, t, true, true, 0, 0);
    EXPECT_EQ(p->taskId, TASK_HOLD) << t;
  }
  PLAYER_setTask(p, TASK_KNOCK_DOWN, false, false, 0, 0);
  EXPECT_EQ(p->taskId, TASK_KNOCK_DOWN);
  p->injuryTimer = 30;
  PLAYER_setTask(p, TASK_HOLD, false, false, 0, 0);
  EXPECT_EQ(p->taskId, TASK_KNOCK_DOWN);
  g_matchState.phase = 12;
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  EXPECT_EQ(p->taskId, TASK_BASE);
}

// The task he runs is restarted only when forced: clean task words, the new
// parameters, and run at once when asked.
TEST_F(TaskSwitchTest, AForcedSwitchRestartsTheTaskAndRunsIt) {
  PlayerRecord* p = outfield();
  PLAYER_setTask(p, TASK_HOLD, true, false, 40, 0);
  ASSERT_EQ(p->taskState, 1);  // the hold started at once: its countdown is the parameter
  ASSERT_EQ(p->injuryTimer, 40);
  p->injuryTimer = 5;
  p->taskFrame = 17;
  p->flags &= ~PLAYER_TASK_SWITCHED;
  PLAYER_setTask(p, TASK_HOLD, true, false, 90, 0);
  EXPECT_EQ(p->injuryTimer, 5);
  EXPECT_EQ(p->taskFrame, 17);
  EXPECT_EQ(p->flags & PLAYER_TASK_SWITCHED, 0u);
  PLAYER_setTask(p, TASK_HOLD, true, true, 90, 0);
  EXPECT_EQ(p->injuryTimer, 90);
  EXPECT_EQ(p->taskFrame, 0);
  EXPECT_EQ(p->taskState, 1);
  EXPECT_EQ(p->previousTask, TASK_HOLD);
  EXPECT_NE(p->flags & PLAYER_TASK_SWITCHED, 0u);
  // Without run now the restarted task waits for its tick.
  PLAYER_setTask(p, TASK_HOLD, false, true, 60, 0);
  EXPECT_EQ(p->taskState, 0);
  EXPECT_EQ(p->injuryTimer, 90);
}

// Ending a task clears the scratch, the sub-state and the timer and goes back
// to the default task without running it; in the default task already, it
// clears them and switches nothing.
TEST_F(TaskSwitchTest, EndingATaskGoesBackToTheDefaultTaskWithCleanState) {
  PlayerRecord* p = outfield();
  PLAYER_setTask(p, 1, false, false, 0, 0);
  p->taskState = 3;
  p->taskSubState = 2;
  p->taskScratch[7] = 9;
  p->injuryTimer = 12;
  p->flags |= PLAYER_WALKING_TO_RESTART | PLAYER_IN_CHALLENGE;
  PLAYER_endTask(p);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
  EXPECT_EQ(p->previousTask, 1);
  EXPECT_EQ(p->taskState, 0);
  EXPECT_EQ(p->taskScratch[7], 0);
  EXPECT_EQ(p->injuryTimer, 0);
  EXPECT_EQ(p->flags & (PLAYER_WALKING_TO_RESTART | PLAYER_IN_CHALLENGE), 0u);

  p->taskState = 3;
  p->taskSubState = 2;
  p->taskScratch[400] = 1;
  p->injuryTimer = 8;
  PLAYER_endTask(p);
  EXPECT_EQ(p->taskId, TASK_DEFAULT);
  EXPECT_EQ(p->previousTask, 1);  // no switch
  EXPECT_EQ(p->taskState, 3);
  EXPECT_EQ(p->taskSubState, 0);
  EXPECT_EQ(p->taskScratch[400], 0);
  EXPECT_EQ(p->injuryTimer, 0);

  // A keeper's default task is 15; leaving task 29 clears the team-AI decision words.
  PlayerRecord* k = keeper();
  PLAYER_setTask(k, TASK_HOLD_THEN_RECEIVE, false, false, 0, 0);
  g_decisionTimers[1] = 20;
  PLAYER_endTask(k);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
  EXPECT_EQ(g_decisionTimers[1], 0);
}

}  // namespace
}  // namespace tasktest
