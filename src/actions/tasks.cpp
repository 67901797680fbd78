#include "actions/tasks.h"

#include <cstring>

#include "actions/basetasks.h"
#include "actions/defence.h"
#include "actions/jostle.h"
#include "actions/keeper_charge.h"
#include "actions/keeper_distribution.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/penalty.h"
#include "actions/playeranim.h"
#include "actions/reactions.h"
#include "actions/receive.h"
#include "actions/restarttasks.h"
#include "actions/shield.h"
#include "actions/tackle.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/playerhelpers.h"
#include "match/services.h"

namespace {

// The set-play tasks live in the team AI, reached through its queries.
void setPlayTask(PlayerRecord* p) { MATCH_teamQueries().runSetPlayTask(p); }

// The task table. Ids without a function are never run: 3, 28 and 32 are
// remapped to 4 by the switch; the others have no caller.
constexpr TaskEntry kTasks[TASK_COUNT] = {
    {BASETASK_default, 0x81},          // 0
    {BASETASK_faceBall, 0x81},         // 1
    {BASETASK_supportRun, 0x89},       // 2
    {nullptr, 0x81},                   // 3
    {BASETASK_play, 0x89},             // 4
    {nullptr, 0x81},                   // 5
    {INJURY_taskOnGround, 0xA0},       // 6
    {HOLD_taskKnockDown, 0xA4},        // 7
    {HOLD_taskTimed, 0x4A4},           // 8
    {HOLD_taskTimed, 0x424},           // 9
    {KICKOFF_takerTask, 0x84},         // 10 kick-off
    {KICKOFF_partnerTask, 0x84},       // 11 kick-off partner
    {THROWIN_task, 0x04},              // 12 throw-in
    {PENALTY_taskTaker, 0x80},         // 13 penalty taker
    {PENALTY_taskTaker, 0x80},         // 14 shoot-out taker
    {KEEPER_taskGuard, 0x681},         // 15 keeper default
    {KEEPER_taskAwaitPreMove, 0x01},   // 16 keeper waits for his step
    {KEEPER_taskApproach, 0x01},       // 17 keeper to the interception
    {KEEPER_taskSave, 0x05},           // 18 keeper save slide
    {KEEPER_taskSaveDive, 0x05},       // 19 keeper dive
    {KEEPER_taskSaveFollow, 0x01},     // 20 keeper save run
    {KEEPER_taskSaveFollow, 0x01},     // 21 keeper save run
    {KEEPER_taskHoldBall, 0x401},      // 22 keeper holds the ball
    {KEEPER_taskCharge, 0x81},         // 23 keeper charge
    {KEEPER_taskDistribute, 0x01},     // 24 keeper distributes
    {KEEPER_taskFinishClip, 0x81},     // 25 keeper finishes his clip
    {KEEPER_taskReceive, 0x81},        // 26 keeper receives
    {PENALTY_taskKeeper, 0x404},       // 27 penalty keeper
    {nullptr, 0x81},                   // 28
    {HOLD_taskThenReceive, 0x81},      // 29
    {TACKLE_slideTackleTask, 0x40},    // 30 slide tackle
    {nullptr, 0x81},                   // 31
    {nullptr, 0x81},                   // 32
    {REACTION_task, 0x485},            // 33 stoppage reaction
    {nullptr, 0x01},                   // 34
    {RECEIVE_task, 0x505},             // 35 receiving
    {nullptr, 0x01},                   // 36
    {nullptr, 0x01},                   // 37
    {nullptr, 0x81},                   // 38
    {nullptr, 0x01},                   // 39
    {nullptr, 0x01},                   // 40
    {nullptr, 0x81},                   // 41
    {DEFENCE_organicDefenceTask, 0x689},  // 42 organic defence
    {TACKLE_clipChallengeTask, 0x05},  // 43 clip challenge
    {TACKLE_sweepTackleTask, 0x105},   // 44 sweep tackle
    {TACKLE_waitTask, 0x01},           // 45 tackle wait
    {JOSTLE_jostleTackleTask, 0x85},   // 46 jostle tackle
    {SHIELD_shieldTask, 0x405},        // 47 shielding
    {SHIELD_jostleTestTask, 0x05},     // 48 jostle test
    {BASETASK_tacticsIconRun, 0x89},   // 49
    {BASETASK_supportAttackRun, 0x89}, // 50
    {setPlayTask, 0x409},              // 51 set-play roles (the team AI's)
    {setPlayTask, 0x40D},              // 52
    {setPlayTask, 0x405},              // 53
    {setPlayTask, 0x405},              // 54
    {setPlayTask, 0x405},              // 55
    {setPlayTask, 0x05},               // 56
    {setPlayTask, 0x85},               // 57
    {setPlayTask, 0x205},              // 58
    {REACTION_plainTask, 0x01},        // 59 plain stoppage reaction
};

constexpr TaskEntry kNoTask = {nullptr, 0};
constexpr std::int32_t kPhaseInPlay = 9;

bool isKeeper(const PlayerRecord* p) { return p->role == 0; }

// The positioning byte by the requested task's flags.
void setPositioningByte(PlayerRecord* p, std::uint32_t flags) {
  if ((flags & TASKF_KEEP_POSITIONING) == 0) p->positioningBytes[1] = (flags & TASKF_POSITIONED) != 0 ? 1 : 0;
}

void runExitRoutines(PlayerRecord* p) {
  if (p->taskId == TASK_RECEIVE) RECEIVE_exitTask(p);
  if (p->taskId == 57) MATCH_teamQueries().leaveSetPlayRole(p);
  if (p->taskId == 48 && p->shieldByte == 0) SHIELD_exitJostleTest(p);
}

// Steps 9-11 of the switch: the task words, the table's flags and function,
// the desired speed and the just-switched flag.
void enter(PlayerRecord* p, std::int32_t t, std::int32_t p1, std::int32_t p2) {
  const TaskEntry& e = TASK_entry(t);
  p->previousTask = p->taskId;
  p->flags &= ~PLAYER_IN_CHALLENGE;
  p->taskId = t;
  p->taskState = p->taskSubState = p->taskFrame = 0;
  p->taskParameter[0] = p1;
  p->taskParameter[1] = p2;
  p->flags &= ~(PLAYER_TASK_TABLE_1 | PLAYER_NO_BODY_COLLISIONS);
  if ((e.flags & TASKF_PLAYER_FLAG_400) != 0) p->flags |= PLAYER_TASK_TABLE_1;
  if ((e.flags & TASKF_PLAYER_FLAG_800) != 0) p->flags |= PLAYER_NO_BODY_COLLISIONS;
  p->task = e.function;
  if (p->actor) p->actor->SetDesiredSpeed(p->actor->GetBaseSpeed());
  p->flags |= PLAYER_TASK_SWITCHED;
}

}  // namespace

const TaskEntry& TASK_entry(std::int32_t task) { return task >= 0 && task < TASK_COUNT ? kTasks[task] : kNoTask; }

void PLAYER_setTask(PlayerRecord* player, std::int32_t t, bool runNow, bool force, std::int32_t p1,
                    std::int32_t p2) {
  if (!player) return;
  runExitRoutines(player);
  setPositioningByte(player, TASK_entry(t).flags);
  if (t == 3 || t == 28 || t == 32) t = TASK_BASE;
  const std::int32_t current = player->taskId;
  if ((current == TASK_KNOCK_DOWN || current == TASK_HOLD) && player->injuryTimer > 0 &&
      g_matchState.phase == kPhaseInPlay && !(current == TASK_HOLD && t == TASK_KNOCK_DOWN))
    return;
  if (isKeeper(player) && t == TASK_BASE) t = TASK_KEEPER_DEFAULT;
  if (t == current && !force) return;
  if (current == TASK_HOLD_THEN_RECEIVE) PLAYER_clearDecisionTimers();
  enter(player, t, p1, p2);
  if (runNow && player->task) player->task(player);
}

void PLAYER_endTask(PlayerRecord* player) {
  if (!player) return;
  if (player->taskId == TASK_RECEIVE) RECEIVE_onEndTask(player);
  std::memset(player->taskScratch, 0, sizeof player->taskScratch);
  player->flags &= ~(PLAYER_WALKING_TO_RESTART | PLAYER_IN_CHALLENGE);
  player->taskSubState = 0;
  player->injuryTimer = 0;
  if (player->actor) player->actor->SetDesiredSpeed(player->actor->GetBaseSpeed());
  if (g_matchState.phase == kPhaseInPlay && g_ball.owner == player) BALL_releaseOwner(player, false);
  // The default task by steps 1-3 and 5-11 of the switch, without running it.
  const std::int32_t t = isKeeper(player) ? TASK_KEEPER_DEFAULT : TASK_DEFAULT;
  if (player->taskId == t) return;
  // (The injury hold cannot keep him: his timer is 0 now.)
  runExitRoutines(player);
  setPositioningByte(player, TASK_entry(isKeeper(player) ? TASK_BASE : TASK_DEFAULT).flags);
  if (player->taskId == TASK_HOLD_THEN_RECEIVE) PLAYER_clearDecisionTimers();
  enter(player, t, 0, 0);
}

const MatchPlayerServices* PLAYER_matchServices() {
  static const MatchPlayerServices kServices = [] {
    MatchPlayerServices s{PLAYERANIM_updateDetail, KEEPER_resetStateAndTables, TACKLE_buildChallengeTables,
                          [](PlayerRecord* p) { RECEIVE_start(p, 0); }};
    s.setKeeperStepAcross = [](PlayerRecord* k, int v) { KEEPER_setStepAcross(k, v); };
    s.setKeeperAlertFlag = [](PlayerRecord* k, int v) { KEEPER_setAlertFlag(k, v); };
    s.endTask = PLAYER_endTask;
    // A kick the keeper was told to let go (his reaction frame) gets no read.
    s.keeperCanReact = [](PlayerRecord* k) { return KEEPER_getReactionFrame(k) != g_ball.launchCount; };
    s.keeperReadShot = KEEPER_readShotForKick;
    s.cancelKeeperReactions = KEEPER_cancelReactions;
    s.keeperDecideSave = KEEPER_decideSave;
    s.keeperPrepareForShot = KEEPER_prepareForShot;
    s.keeperShotReaimed = KEEPER_onShotReaimed;
    s.shutdownKeeper = KEEPER_shutdown;
    s.taskStateHash = KEEPER_stateHash;
    return s;
  }();
  return &kServices;
}

const MatchTaskServices* PLAYER_taskServices() {
  static const MatchTaskServices kServices = [] {
    MatchTaskServices s{};
    s.setTask = PLAYER_setTask;
    s.endTask = PLAYER_endTask;
    s.resetForRestart = PLAYER_resetForRestart;
    s.refreshSpeeds = PLAYER_refreshSpeeds;
    s.staminaEvent = PLAYERANIM_staminaEvent;
    s.staminaEventTeam = PLAYERANIM_staminaEventTeam;
    s.findSwitchTarget = PLAYERANIM_findSwitchTarget;
    s.feedbackToController = PLAYERANIM_feedbackToController;
    s.startOrganicDefence = DEFENCE_startOrganicDefence;
    s.initBaseTasks = BASETASK_init;
    return s;
  }();
  return &kServices;
}
