// Stand-in for the team set-up and the per-tick team update until the team AI
// is built: both sides take the first eleven of their roster side in a fixed
// shape of their own half, every player keeps task 4, and the team update
// runs each player's update. Replaced by the team AI's issue.
#include <cstring>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/standin_stats.h"
#include "platform/calllog.h"
#include "teamai/team.h"

namespace {

// Kick-off places in the own half: across the pitch as a share of the half
// width, along it as a share of the half length from the halfway line. Slot 0
// is the keeper; then four defenders, four midfielders and two forwards.
struct Place {
  float across;
  float depth;
};
constexpr Place kPlaces[TEAM_PLAYERS] = {{0.0f, 0.95f},   {-0.6f, 0.7f},   {-0.2f, 0.75f}, {0.2f, 0.75f},
                                         {0.6f, 0.7f},    {-0.6f, 0.4f},   {-0.2f, 0.45f}, {0.2f, 0.45f},
                                         {0.6f, 0.4f},    {-0.15f, 0.08f}, {0.15f, 0.12f}};

void placeForKickOff(PlayerRecord* p, int direction) {
  if (!p || !p->actor) return;
  const Place& place = kPlaces[p->formationSlot >= 0 && p->formationSlot < TEAM_PLAYERS ? p->formationSlot : 0];
  // Direction 0 defends the goal at negative z: the own half is the negative one.
  const float sign = direction == 0 ? -1.0f : 1.0f;
  const float at[3] = {place.across * g_matchTuning.fieldWidth * 0.5f * 0.8f, 0.0f,
                       sign * place.depth * g_matchTuning.fieldLength * 0.5f};
  p->actor->SetPosition(at);
  std::memcpy(p->actor->previousPosition, at, sizeof at);
  p->actor->SetMoveTarget(at, true);
  p->actor->SetDesiredSpeed(0.0f);
  p->actor->SetHeading(direction == 0 ? 0.0f : 0.5f);
}

void resetForRestart(PlayerRecord* p) {
  p->energy = 1.0f;
  p->calledRun = 0;
  p->calledRunByte = 0;
  p->stickIdleTicks = 0;
  p->challengeCooldown = 0;
  p->substitutionRequest = 0;
  p->nextKickFrame = -1000;
  p->lastChallengeFrame = -1000;
  p->teamAiRestartFloat = 0.0f;
  p->teamAiRestartWord = 0;
  p->restartByte = 1;
  p->tenTickByte = 10;
  p->keeperStance = 0;
  p->positioningBytes[0] = 0;
  p->positioningBytes[1] = 1;
  p->flags = (p->flags & ~(PLAYER_NOT_A_TEAMMATE_CHOICE | PLAYER_SET_PIECE_GROUP | PLAYER_RESTART_0x08 |
                           PLAYER_WALKING_TO_RESTART)) |
             PLAYER_TASK_SWITCHED;
}

float distanceSquared(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return dx * dx + dz * dz;
}

}  // namespace

void TEAM_setupForMatch(int side, int count) {
  calllog::recordf("TEAM_setupForMatch %d", side);
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  t.side = side;
  t.opponent = &g_teams[1 - side];
  t.playerCount = count < 0 ? 0 : (count > TEAM_PLAYERS ? TEAM_PLAYERS : count);
  t.humanCount = 0;
  t.goalkeeper = nullptr;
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
    p->stamina = p->statistics ? p->statistics->staminaMirror : 1.0f;
    if (p->stamina < 0.1f) p->stamina = 0.1f;
    p->recoveryRate = (static_cast<float>(slot->attributes[15]) * 0.01f + 1.0f) * 0.00025f;
    p->timedCallbackFrame = -1;
    p->lastTouchedBodyPart = -1;
    p->controller = nullptr;
    resetForRestart(p);
    MATCHROSTER_setMatchPosition(side, p->playerId, p->role);
    if (p->role == 0 && !t.goalkeeper) t.goalkeeper = p;
    PLAYER_setTask(p, TASK_BASE, false, true, 0, 0);
  }
  t.keyPlayer = t.players[0];
}

void TEAM_setupSecondHalf(int side, int direction, int) {
  calllog::recordf("TEAM_setupSecondHalf %d", side);
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  t.keyPlayer = t.players[0];
  t.lastDefender = nullptr;
  t.rolePicks[0] = nullptr;
  t.rolePicks[1] = t.rolePicks[2] = t.rolePicks[3] = t.players[0];
  t.inPossession = 0;
  t.formationWord = 0;
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    resetForRestart(p);
    placeForKickOff(p, direction);
    PLAYER_setTask(p, TASK_BASE, false, true, 0, 0);
  }
}

void TEAM_setAiLevel(int) {}
void TEAM_setupRestart(int) {}

void TEAM_updateKeyPlayers(int side) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  const std::int32_t ticks = g_clock.ticksThisStep;
  for (int i = 0; i < t.playerCount; ++i)
    if (PlayerRecord* p = t.players[i]) {
      p->taskFrame += ticks;
      p->injuryTimer -= p->injuryTimer > ticks ? ticks : p->injuryTimer;
    }
}

void TEAM_updatePlayerAnimations(int) {}
void TEAM_updatePositioning(int) {}

void TEAM_updatePlayers(int side) {
  if (side != 0 && side != 1) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    if (p == t.goalkeeper)
      KEEPER_update(p);
    else
      PLAYERANIM_updateOutfield(p);
  }
}

void TEAM_updateCpuManager() {}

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
      if (!best[k] || d < bestDistance[k]) {
        best[k] = p;
        bestDistance[k] = d;
      }
    }
  }
  return outfieldOnly && best[0] ? best[0] : best[1];
}

const MatchTeamServices* TEAM_matchServices() {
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
