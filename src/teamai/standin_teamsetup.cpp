// Stand-in for the team set-up and the per-tick team updates until the team
// AI is built: both sides take the first eleven of their roster side, lined up
// on the halfway line, and are fitted to a fixed 4-4-2 (standin_teamai.cpp);
// at every period start each player is reset where he stands and walks to his
// kick-off place; the team update reviews the default task of every outfield
// player, runs the animation housekeeping and each player's update.
// Replaced by the team AI's issue.
#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/standin_tasks.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/calllog.h"
#include "teamai/assign.h"
#include "teamai/team.h"

namespace {

constexpr std::int32_t kRestartKindLineUp = 8;
constexpr float kLineUpSpacing = 96.0f;

// Height is left out, so a player's distance to a ball in the air is measured along the ground.
float distanceSquared(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return dx * dx + dz * dz;
}

// The line-up before the first kick-off: one row a side along the halfway
// line, the home side just inside the negative half.
void lineUpPoint(int side, int slot, float out[3]) {
  // Slot 5 stands at x = 0; slot 0 is at -480 and slot 10 at 480.
  out[0] = (static_cast<float>(slot) - 5.0f) * kLineUpSpacing;
  out[1] = 0.0f;
  out[2] = side == 0 ? -64.0f : 64.0f;
}

}  // namespace

void TEAM_setupForMatch(int side, int count) {
  calllog::recordf("TEAM_setupForMatch %d", side);
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  t.side = side;
  t.opponent = &g_teams[1 - side];
  // The count is held between 0 and TEAM_PLAYERS, because it bounds the loops over players[] in
  // this code.
  t.playerCount = count < 0 ? 0 : (count > TEAM_PLAYERS ? TEAM_PLAYERS : count);
  t.humanCount = 0;
  t.injuryCount = 0;
  t.goalkeeper = nullptr;
  // Only empty slots are filled, so records already in place stay. Side 1's block in g_players
  // starts at index TEAM_PLAYERS. All slots are filled, also those past playerCount.
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (!t.players[i]) t.players[i] = &g_players[side * TEAM_PLAYERS + i];
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    const MatchRoster::Slot* slot = MATCHROSTER_getSlot(side, i);
    p->teamSlot = i;
    p->playerId = slot->playerId;
    p->role = slot->squadRole;
    p->formationSlot = i;
    p->team = &t;
    p->statistics = STATS_getEntry(side, i);
    p->attributes = slot->attributes;
    for (std::int32_t& c : p->cellIndex) c = SPACE_CELL_NONE;
    p->controller = nullptr;
    float at[3];
    lineUpPoint(side, i, at);
    // The reset comes before the base task is set, and both need the team, role and attributes
    // written above to be the new match's.
    PLAYER_resetForRestart(p, at, kRestartKindLineUp, true);
    PLAYER_setTask(p, TASK_BASE, false, true, 0, 0);
    MATCHROSTER_setMatchPosition(side, p->playerId, p->role);
    // Squad role 0 marks the keeper; with no such slot among the players counted, goalkeeper stays
    // null from the clearing above.
    if (slot->squadRole == 0) t.goalkeeper = p;
  }
  t.keyPlayer = t.players[0];
  SUBS_refitFormation(side);
}

// Starts a period for one side: takes its new direction, clears what the last period left in the
// team record, resets the players on the spot and marks them as walking to their places.
void TEAM_setupSecondHalf(int side, int direction, int) {
  calllog::recordf("TEAM_setupSecondHalf %d", side);
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  t.direction = direction;
  t.keyPlayer = t.players[0];
  // With no last defender known, TEAM_getOffsideLine falls back to this side's goal line, which
  // follows from the direction just set.
  t.lastDefender = nullptr;
  t.rolePicks[0] = nullptr;
  t.rolePicks[1] = t.rolePicks[2] = t.rolePicks[3] = t.players[0];
  t.inPossession = 0;
  t.formationWord = 0;
  t.offsideWatch = 0;
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    const float* at = PLAYER_getPosition(p);
    // A copy of the position with the height set to 0, so the reset is given a point on the ground
    // and not the player's own storage.
    const float here[3] = {at[0], 0.0f, at[2]};
    PLAYER_resetForRestart(p, here, 0, false);
  }
  // While this flag is set, TEAM_updateKeyPlayers leaves the default task alone, so the review
  // does not interfere with the walk.
  TEAM_setPlayerFlagBit5(side, true);
}

void TEAM_setAiLevel(int) {}

// The bit is PLAYER_WALKING_TO_RESTART, set or cleared for the whole side at once; the other flags
// are kept.
void TEAM_setPlayerFlagBit5(int side, bool on) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i)
    if (PlayerRecord* p = t.players[i]) p->flags = on ? p->flags | PLAYER_WALKING_TO_RESTART : p->flags & ~PLAYER_WALKING_TO_RESTART;
}

void TEAM_updateKeyPlayers(int side) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  const std::int32_t ticks = g_clock.ticksThisStep;
  // With the ball loose or held by the other side, the key player stays whoever he was.
  if (g_ball.owner && g_ball.owner->team == &t) t.keyPlayer = g_ball.owner;
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    p->taskFrame += ticks;
    // Takes off the smaller of the timer and the ticks, so it ends at 0 and not below: 12 less 5
    // ticks gives 7, 3 less 5 ticks gives 0.
    p->injuryTimer -= p->injuryTimer > ticks ? ticks : p->injuryTimer;
    // The default task is reviewed only for an outfield player who has PLAYER_TASK_TABLE_1 set and
    // is not walking to a restart.
    if ((p->flags & PLAYER_TASK_TABLE_1) != 0 && (p->flags & PLAYER_WALKING_TO_RESTART) == 0 && p->role != 0)
      PLAYER_updateDefaultTask(p);
  }
}

void TEAM_updatePlayerAnimations(int side) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i) {
    PLAYERANIM_updateDetail(t.players[i]);
    if (t.players[i]) PLAYERANIM_updateIdle(t.players[i]);
  }
}

void TEAM_updatePositioning(int) {}

void TEAM_updatePlayers(int side) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    // Role 0 picks the keeper's own update; the other roles share the outfield one.
    if (p->role == 0)
      KEEPER_update(p);
    else
      PLAYERANIM_updateOutfield(p);
  }
}

void TEAM_rebuildCpuPlan(int side) { calllog::recordf("TEAM_rebuildCpuPlan %d", side); }
void PLAYER_lowerArm(PlayerRecord*) {}

// Searches by role and does not read the team's goalkeeper field, so it follows a role change at
// once. Null if nobody counted has role 0.
PlayerRecord* TEAM_getGoalkeeper(const TeamRecord* team) {
  if (!team) return nullptr;
  for (int i = 0; i < team->playerCount; ++i)
    if (team->players[i] && team->players[i]->role == 0) return team->players[i];
  return nullptr;
}

// Finds the nearest player without a controller. One pass keeps two winners, the best outfield
// player and the best of any role, so the fallback needs no second search. Squared distances are
// enough, since they are only compared.
PlayerRecord* TEAM_findNearestCpuPlayer(const float point[3], TeamRecord* team, int skipRole, int outfieldOnly) {
  if (!team || !point) return nullptr;
  PlayerRecord* best[2] = {nullptr, nullptr};  // outfield, any role
  float bestDistance[2] = {0.0f, 0.0f};
  for (int i = 0; i < team->playerCount; ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || p->controller || p->role == skipRole) continue;
    const float d = distanceSquared(PLAYER_getPosition(p), point);
    for (int k = 0; k < 2; ++k) {
      if (k == 0 && p->role == 0) continue;
      // The null test makes the first candidate win whatever the starting distance; on a tie the
      // lower slot stays.
      if (!best[k] || d < bestDistance[k]) {
        best[k] = p;
        bestDistance[k] = d;
      }
    }
  }
  // An outfield-only search still returns the keeper when no outfield player qualifies.
  return outfieldOnly && best[0] ? best[0] : best[1];
}

// Unlike the CPU search, this one accepts players under a controller but leaves out those flagged
// as injured or as no teammate choice.
PlayerRecord* TEAM_findNearestPlayer(const float point[3], TeamRecord* team, int skipRole, float* outDistance) {
  PlayerRecord* best = nullptr;
  float bestDistance = 1e15f;
  if (team && point)
    for (int i = 0; i < team->playerCount; ++i) {
      PlayerRecord* p = team->players[i];
      if (!p || (p->flags & (PLAYER_INJURED | PLAYER_NOT_A_TEAMMATE_CHOICE)) != 0 || p->role == skipRole) continue;
      const float d = std::sqrt(distanceSquared(PLAYER_getPosition(p), point));
      if (d < bestDistance) {
        best = p;
        bestDistance = d;
      }
    }
  // Written even when nobody is found; the caller then reads 1e15 beside a null result.
  if (outDistance) *outDistance = bestDistance;
  return best;
}

// Keeps the two players closest to the line z, measured along the pitch only. Distances 5, 3, 8, 4
// in slot order give the 3 as first and the 4 as second. Null with fewer than two candidates.
PlayerRecord* TEAM_findSecondNearestToLine(float z, TeamRecord* team, int skipRole) {
  PlayerRecord* first = nullptr;
  PlayerRecord* second = nullptr;
  float d1 = 0.0f, d2 = 0.0f;
  if (!team) return nullptr;
  for (int i = 0; i < team->playerCount; ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || p->role == skipRole) continue;
    const float d = std::fabs(PLAYER_getPosition(p)[2] - z);
    if (!first || d < d1) {
      // The old first must move down to second before it is overwritten.
      second = first;
      d2 = d1;
      first = p;
      d1 = d;
    } else if (!second || d < d2) {
      second = p;
      d2 = d;
    }
  }
  return second;
}

// The z of the opponents' last defender or, without one, of the goal line they defend, negative
// for direction 0. An invalid side gives 0, the halfway line.
float TEAM_getOffsideLine(int side) {
  if (side != 0 && side != 1) return 0.0f;
  const TeamRecord& opponents = g_teams[1 - side];
  if (opponents.lastDefender) return PLAYER_getPosition(opponents.lastDefender)[2];
  return opponents.direction == 0 ? -g_matchTuning.fieldLength * 0.5f : g_matchTuning.fieldLength * 0.5f;
}

PlayerRecord* AI_getBallOrRestartPlayer() {
  if (g_ball.owner) return g_ball.owner;
  // With no owner the restart taker stands in, except in phase 9; the result can be null.
  return g_matchState.phase != 9 ? g_matchState.restartTaker : nullptr;
}

const MatchTeamServices* TEAM_matchServices() {
  // Built on the first call and shared afterwards, so the returned pointer stays valid for the
  // rest of the run. The empty braces make an entry that is not assigned null.
  static const MatchTeamServices kServices = [] {
    MatchTeamServices s{};
    s.prepareFormations = FORMATION_prepareForMatch;
    s.initSetPlayLibrary = SETPLAY_initLibrary;
    s.shutdownSetPlayLibrary = SETPLAY_shutdownLibrary;
    s.initSpaceDiagrams = VORONOI_initAll;
    s.releaseSpaceDiagrams = VORONOI_releaseAll;
    s.teamSetup = FORMATION_getTeamSetup;
    s.setupForMatch = TEAM_setupForMatch;
    s.loadFormations = FORMATION_ensureLoaded;
    s.setAiLevel = TEAM_setAiLevel;
    s.resetFormationState = FORMATION_resetState;
    s.resetCpuDecisions = CPUAI_init;
    s.loadCpuOptionValues = CPUAI_loadOptionValues;
    s.clearChosenReceiver = CPUAI_clearChosenReceiver;
    s.resetOffBallPositioning = IDCPOS_init;
    s.resetSetPieceManager = SETPLAY_initManager;
    s.setupForPeriod = TEAM_setupSecondHalf;
    s.mirrorFormation = FORMATION_mirrorForDirection;
    s.setupRestart = TEAM_setupRestart;
    // The table's entry takes the phase alone, so the lambda supplies 0 as the second argument.
    s.updateTeamShape = [](int phase) { FORMATION_updateTeamShape(phase, 0); };
    s.updateOffBall = IDCPOS_update;
    s.setPlayHoldsPlayers = SETPLAY_isSetPieceInProgress;
    s.hasPredictedTarget = IDCPOS_hasPredictedTarget;
    s.updateKeyPlayers = TEAM_updateKeyPlayers;
    s.updatePlayerAnimations = TEAM_updatePlayerAnimations;
    s.updatePositioning = TEAM_updatePositioning;
    s.updatePlayers = TEAM_updatePlayers;
    s.updateCpuManager = TEAM_updateCpuManager;
    s.findNearestCpuPlayer = TEAM_findNearestCpuPlayer;
    s.resetDiagram = VORONOI_reset;
    s.buildDiagram = VORONOI_build;
    s.copyDiagram = VORONOI_copy;
    s.finishDiagram = VORONOI_finish;
    s.isThroughOnGoal = CPUAI_isThroughOnGoal;
    s.updatePossession = TEAM_updatePossession;
    s.clearSniperTarget = SNIPER_clearTarget;
    return s;
  }();
  return &kServices;
}

const MatchTeamQueries* TEAM_matchQueries() {
  static const MatchTeamQueries kQueries = [] {
    MatchTeamQueries q{};
    q.formationVariant = FORMATION_getVariant;
    q.setTeamFormation = FORMATION_setTeamFormation;
    q.getTargetPosition = FORMATION_getTargetPosition;
    q.restartTarget = FORMATION_getRestartTarget;
    // Phase 3 and restarts share one target function, so a change to it moves the players in both.
    q.phase3Target = FORMATION_getRestartTarget;
    q.assign = ASSIGN_solve;
    q.findNearestPlayer = TEAM_findNearestPlayer;
    q.findSecondNearestToLine = TEAM_findSecondNearestToLine;
    q.offsideLine = TEAM_getOffsideLine;
    q.rebuildCpuPlan = TEAM_rebuildCpuPlan;
    q.lowerArm = PLAYER_lowerArm;
    q.ballOrRestartPlayer = AI_getBallOrRestartPlayer;
    q.attackingSide = IDCPOS_attackingSide;
    q.switchControlToBest = IDCPOS_switchControlToBest;
    q.isRecentSwitch = IDCPOS_isRecentSwitch;
    q.positioning = IDCPOS_getAdvice;
    q.evaluateOptions = CPUAI_evaluateOptions;
    q.isInsidePitch = CPUAI_isInsidePitch;
    return q;
  }();
  return &kQueries;
}
