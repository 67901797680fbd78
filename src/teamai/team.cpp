/*
 * Keeps the two TeamRecords of a match going, from binding roster players to records, through
 * period and restart set-up, to the per-tick choice of who chases, challenges and counts as
 * attacking. Match set-up must come first, because the period, restart and tick functions work on
 * the player pointers and counts it fills. Restart set-up hands out tasks by match phase, while
 * the tick functions refresh the chaser, challenger, key player and last defender, from which the
 * attacking flag is worked out. State is shared through g_teams, g_matchState, g_clock and the
 * ball view. The tables at the end pass these functions, and those of other team AI modules, to
 * the match as function pointers.
 */
#include "teamai/team.h"

#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_state.h"
#include "actions/shield.h"
#include "teamai/cpuai_saveroll.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "teamai/actoraccess.h"
#include "teamai/aigeometry.h"
#include "teamai/assign.h"
#include "teamai/ballview.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_intercept.h"
#include "teamai/formation.h"
#include "teamai/setplay_manager.h"
#include "teamai/passassist.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_taker.h"
#include "teamai/sniper.h"
#include "teamai/support.h"
#include "teamai/cpuai_shot.h"
#include "teamai/offball.h"
#include "teamai/offball_runs.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/tacicon.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"
#include "teamai/voronoi.h"

namespace {

// Lies above the named position codes 0 to 31, so a player who still holds it is not taken for the
// keeper, whose role is 0.
constexpr std::int32_t kPositionUnset = 34;
constexpr std::int32_t kResetAtTunnel = 8;
// Measured outward from the side line, so the waiting point lies off the pitch.
constexpr float kTunnelOutside = 720.0f;
constexpr float kTunnelOffset = 80.0f;
// The chaser is replaced only when the better candidate stands farther from him than this, which
// stops the role flickering between two players close together.
constexpr float kChaserKeep = 128.0f;
constexpr float kLoftedHeight = 120.0f;
constexpr std::int32_t kTaskKickOff = 10;
constexpr std::int32_t kTaskKickOffPartner = 11;
constexpr std::int32_t kTaskThrowIn = 12;
constexpr std::int32_t kTaskPenalty = 13;
constexpr std::int32_t kTaskShootOut = 14;
constexpr std::int32_t kTaskStoppage = 33;
// Means "no filter" for both the kept task and the skipped role of TEAM_setTaskForAll; the player
// searches take it in their role argument too.
constexpr std::int32_t kKeepNobody = 255;
constexpr std::int32_t kPenaltyTakerSlot = 3;
constexpr std::int32_t kKeeperHoldTicks = 50;
// Below this neighbour distance a player is separated on every call; otherwise he waits until more
// than kSeparationEvery frames have passed.
constexpr float kSeparationNear = 200.0f;
constexpr std::int32_t kSeparationEvery = 5;

// Guards g_teams[side] and g_teams[1 - side], so the functions that call it do nothing for any
// other side number.
bool validSide(int side) { return side == 0 || side == 1; }

// A side with direction 0 attacks towards +z, so its own goal is at -halfLength. Negating the
// result gives the opponents' goal line, which is how the front player is searched for.
float ownGoalLineZ(const TeamRecord& t) { return t.direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength; }
// Deep in the own half (beyond the own third line) or deep in the attacking half.
bool deepInOwnHalf(const TeamRecord& t, float z) { return t.direction == 0 ? z < -g_pitch.length / 6.0f : z > g_pitch.length / 6.0f; }
// A sixth of the length past the centre line is where the last third begins: with a length of 6000
// and direction 0, z must be above 1000.
bool deepInAttackingHalf(const TeamRecord& t, float z) {
  return t.direction == 0 ? z > g_pitch.length / 6.0f : z < -g_pitch.length / 6.0f;
}
bool inOwnHalf(const TeamRecord& t, float z) { return t.direction == 0 ? z < 0.0f : z > 0.0f; }
bool inAttackingHalf(const TeamRecord& t, float z) { return t.direction == 0 ? z > 0.0f : z < 0.0f; }

// Falls back on humanCount when no listed player has a controller, so a side can count as human
// while nobody on it is being controlled.
bool hasHumans(const TeamRecord& t) {
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->controller) return true;
  return t.humanCount > 0;
}

// Clamps the count to 0..TEAM_PLAYERS so that loops over players[] stay inside the array. Entries
// may still be null, and callers test for that.
int sideCount(const TeamRecord& t) { return t.playerCount < 0 ? 0 : (t.playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t.playerCount); }

// Ground distance only: the height in element 1 is ignored, so a ball in the air counts as near
// when it is above a player.
float planar(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

void setTask(PlayerRecord* p, std::int32_t task, bool now) { PLAYER_setTask(p, task, now, false, 0, 0); }

// The keeper's alert stance on the centre of his goal line.
void keeperAlert(PlayerRecord* keeper) {
  if (!keeper || !keeper->team || !keeper->actor) return;
  const float at[3] = {0.0f, 0.0f, ownGoalLineZ(*keeper->team)};
  keeper->actor->SetMoveTarget(at, true);
}

}  // namespace

// The sign of z follows the direction, so sides with directions 0 and 1 wait at -80 and 80, 160
// units apart, beyond the same side line.
void TEAM_tunnelPoint(std::int32_t direction, float out[3]) {
  out[0] = g_pitch.halfWidth + kTunnelOutside;
  out[1] = 0.0f;
  out[2] = direction == 0 ? -kTunnelOffset : kTunnelOffset;
}

// --- Set-up, periods and phases -----------------------------------------------------

void TEAM_setupForMatch(int side, int count) {
  // Binds each player record to the roster slot of the same index. Formation refitting comes last,
  // once every player has his team, id and squad position.
  calllog::recordf("TEAM_setupForMatch %d", side);
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  t.side = side;
  t.playerCount = count < 0 ? 0 : (count > TEAM_PLAYERS ? TEAM_PLAYERS : count);
  ai::setPlayCount(t) = 0;
  SNIPER_reset();
  t.opponent = &g_teams[1 - side];
  t.goalkeeper = nullptr;
  // Fills only empty pointers, and for the whole array rather than just playerCount. Side 0 takes
  // the first TEAM_PLAYERS records of g_players and side 1 the next block, so entry 2 of side 1 is
  // record TEAM_PLAYERS + 2.
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (!t.players[i]) t.players[i] = &g_players[side * TEAM_PLAYERS + i];
  float tunnel[3];
  TEAM_tunnelPoint(t.direction, tunnel);
  for (int j = 0; j < t.playerCount; ++j) {
    PlayerRecord* p = t.players[j];
    const MatchRoster::Slot* slot = MATCHROSTER_getSlot(side, j);
    p->teamSlot = j;
    p->playerId = slot->playerId;
    p->team = &t;
    p->role = kPositionUnset;
    p->formationSlot = j;
    for (std::int32_t& c : p->cellIndex) c = SPACE_CELL_NONE;
    PLAYER_resetForRestart(p, tunnel, kResetAtTunnel, true);
    setTask(p, TASK_BASE, false);
    // The roster index is looked up by playerId, so this has to follow the assignment of the id
    // above.
    p->statistics = STATS_getEntry(side, MATCHROSTER_findSlotIndex(side, p->playerId));
    p->attributes = slot->attributes;
    MATCHROSTER_setMatchPosition(side, p->playerId, slot->squadRole);
    // The roster's squadRole identifies the keeper, since p->role was given the unset code above.
    // If several slots held 0, the last one would win; with none, goalkeeper stays null.
    if (slot->squadRole == 0) t.goalkeeper = p;
  }
  SUBS_refitFormation(side);
}

// Serves as the set-up of any period, not just the second half: the service table installs it as
// setupForPeriod. It needs TEAM_setupForMatch to have run, as it takes players[0] as a starting
// value.
void TEAM_setupSecondHalf(int side, int direction) {
  calllog::recordf("TEAM_setupSecondHalf %d", side);
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  t.direction = direction;
  t.keyPlayer = t.players[0];
  // Starting with a real player rather than null lets TEAM_computeAttackingFlag get past its
  // chaser test before the first search. TEAM_updateKeyPlayers replaces these as play goes on.
  ai::chaseCandidate(t) = ai::chaser(t) = ai::challenger(t) = t.players[0];
  t.lastDefender = nullptr;
  ai::frontPlayer(t) = nullptr;
  ai::passTarget(t) = nullptr;
  ai::attackingFlag(t) = 0;
  t.inPossession = 0;
  t.offsideWatch = 0;
  const bool practice = CONFIG_getInt("OPTIONS/GAMEMODE") == 15;
  for (int i = 0; i < sideCount(t); ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    // Practice is tested first and so overrides the period. Otherwise periods with index 0 or 1
    // start from the tunnel point, and later ones are reset without a point.
    if (practice) {
      PLAYER_resetForRestart(p, nullptr, 6, true);
    } else if (g_clock.periodIndex <= 1) {
      float tunnel[3];
      TEAM_tunnelPoint(direction, tunnel);
      PLAYER_resetForRestart(p, tunnel, kResetAtTunnel, true);
    } else {
      PLAYER_resetForRestart(p, nullptr, 0, true);
    }
  }
}

// Levels depend on whether just one side has humans. At difficulty 3 the human side then gets
// level 1 and the other side 3; at difficulty 0 they get 3 and 0.
void TEAM_setAiLevel(int side) {
  if (!validSide(side)) return;
  const bool humans[2] = {hasHumans(g_teams[0]), hasHumans(g_teams[1])};
  const std::int32_t difficulty = CONFIG_getInt("OPTIONS/DIFFICULTY_LEVEL");
  auto refresh = [](TeamRecord& t) {
    for (int i = 0; i < sideCount(t); ++i)
      if (t.players[i]) PLAYER_refreshSpeeds(t.players[i]);
  };
  // Two human sides, or two without humans, play at the same level 2. Both records are written,
  // but only the given side's speeds are refreshed, so the other side needs its own call.
  if (humans[0] == humans[1]) {
    g_teams[0].aiLevel = g_teams[1].aiLevel = 2;
    refresh(g_teams[side]);
    return;
  }
  // A difficulty outside 0..3 leaves the level and speeds as they were, and keeps the index into
  // kHuman in range.
  if (difficulty < 0 || difficulty > 3) return;
  static const std::int32_t kHuman[4] = {3, 3, 2, 1};
  g_teams[side].aiLevel = humans[side] ? kHuman[difficulty] : difficulty;
  refresh(g_teams[side]);
}

// Gives the whole side a task except players already on keptTask or holding skippedRole. Passing
// kKeepNobody and 0, for example, spares only the keeper. It overwrites individual tasks, so
// restart code calls it before naming a taker.
void TEAM_setTaskForAll(TeamRecord* team, std::int32_t task, std::int32_t keptTask, std::int32_t skippedRole) {
  if (!team) return;
  for (int i = 0; i < sideCount(*team); ++i) {
    PlayerRecord* p = team->players[i];
    if (!p) continue;
    if (keptTask != kKeepNobody && p->taskId == keptTask) continue;
    if (skippedRole != kKeepNobody && p->role == skippedRole) continue;
    // The running task is ended before the new one is set, so the old one gets its end handling.
    PLAYER_endTask(p);
    setTask(p, task, false);
  }
}

// Clears both ends of each link that starts from this team's players, so no partner is left
// pointing back. Links that start from the other side need a call for that side, which is why the
// free kick makes two.
void TEAM_clearPartnerLinks(TeamRecord* team) {
  if (!team) return;
  for (int i = 0; i < sideCount(*team); ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || !ai::partner(*p)) continue;
    ai::partnerBackLink(*ai::partner(*p)) = nullptr;
    ai::partner(*p) = nullptr;
  }
}

void TEAM_setFormationTargets(int side, std::int32_t situation, bool keepDistance) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < sideCount(t); ++i) {
    PlayerRecord* p = t.players[i];
    // The restart taker keeps the move target he has, so restartTaker must be chosen before this
    // runs.
    if (!p || p == g_matchState.restartTaker || !p->actor) continue;
    float target[3];
    // Situation 1 is the kick-off, where the spot also depends on whether this side takes it; any
    // other situation uses the formation's general target.
    if (situation == 1)
      FORMATION_kickoffPoint(p, side == g_matchState.phaseSide, target);
    else
      FORMATION_getTargetPosition(situation, p, target);
    target[1] = 0.0f;
    p->actor->SetMoveTarget(target, true);
    if (keepDistance) PLAYERANIM_keepAwayFromRestart(p);
  }
}

// Places players on their targets at once instead of letting them walk there, so the targets must
// have been set beforehand.
void TEAM_startWalkToTargets(int side) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < sideCount(t); ++i) {
    PlayerRecord* p = t.players[i];
    if (!p || !p->actor) continue;
    // A fresh walk (the actor's walk move group at its body heading), then
    // he is put on his move target.
    Animation::KOVAActor* a = p->actor;
    a->ResetToWalk(true);
    const float* target = a->GetMoveTarget();
    const float at[3] = {target[0], 0.0f, target[2]};
    a->SetPosition(at);
    // Everyone but the player on the kick-off task is turned towards the ball.
    if (p->taskId != kTaskKickOff) a->SetFacingTarget(PLAYER_getHeadingToBall(p));
  }
}

// Hands out the tasks for the current phase. It is written to be called for each side: most phases
// branch on whether this side takes the restart, but the free kick sets up both sides in the
// taking side's call.
void TEAM_setupRestart(int side) {
  if (!validSide(side)) return;
  TeamRecord& T = g_teams[side];
  TeamRecord& O = g_teams[1 - side];
  const std::int32_t phase = g_matchState.phase;
  const bool restartSide = side == g_matchState.phaseSide;
  g_matchState.restartControl = 0;  // the taker-ready word
  // Used by the free-kick branch alone, as the situation for the formation targets of both sides.
  const std::int32_t situation = g_clock.periodKind == PERIOD_SHOOT_OUT ? 6 : 5;
  const float spot[3] = {g_ball.restartSpot[0], 0.0f, g_ball.restartSpot[2]};
  PlayerRecord* keeper = nullptr;
  PlayerRecord* taker = nullptr;
  // The free kick picks its own taker and clears links itself on its plain path, so keeper and
  // taker stay null for it.
  if (phase != PHASE_FREE_KICK) {
    TEAM_clearPartnerLinks(&T);
    keeper = TEAM_getGoalkeeper(&T);
    taker = TEAM_findNearestMoveTargetAll(spot, &T, 0, nullptr);
    // A second, separate search is tried when the first finds nobody; the taker can still be null
    // after it, so the throw-in tests him.
    if (!taker) taker = TEAM_findNearestMoveTargetLoose(spot, &T, kKeepNobody);
  }
  (void)taker;
  switch (phase) {
    case PHASE_KICK_OFF:
      // The whole side, keeper included, goes to the base task first; the kicker and partner get
      // theirs afterwards, or the general task would replace them.
      TEAM_setTaskForAll(&T, TASK_BASE, kKeepNobody, kKeepNobody);
      if (restartSide) {
        PlayerRecord* kicker = nullptr;
        PlayerRecord* partner = nullptr;
        FORMATION_findKickoffPair(&T, &kicker, &partner);
        if (kicker) PLAYER_setTask(kicker, kTaskKickOff, false, true, 0, 0);
        if (partner) PLAYER_setTask(partner, kTaskKickOffPartner, false, true, 0, 0);
      }
      break;
    case PHASE_THROW_IN:
      ai::passTarget(T) = nullptr;
      TEAM_setTaskForAll(&T, TASK_DEFAULT, kKeepNobody, 0);
      if (restartSide && taker) setTask(taker, kTaskThrowIn, false);
      break;
    case PHASE_CORNER:
      if (restartSide) SETPLAY_runSetPiecePath(side, spot);
      break;
    case PHASE_GOAL_KICK:
      // Both the stored goalkeeper and the one found by the search must exist. The ball is given
      // to him before he starts as taker.
      if (restartSide && T.goalkeeper && keeper) {
        BALL_setOwner(keeper, 0);
        SETPLAY_startDeadBallTaker(keeper);
      }
      break;
    case PHASE_PENALTY:
      TEAM_setTaskForAll(&T, TASK_DEFAULT, kKeepNobody, 0);
      if (restartSide) {
        if (PlayerRecord* p = TEAM_getSetPieceTaker(side, kPenaltyTakerSlot)) setTask(p, kTaskPenalty, false);
      } else if (T.goalkeeper && keeper) {
        keeperAlert(keeper);
      }
      break;
    case PHASE_FREE_KICK:
      if (restartSide) {
        // Chosen before the formation targets are set, because TEAM_setFormationTargets leaves
        // this player out.
        g_matchState.restartTaker = TEAM_findNearestPlayer(spot, &T, -1, nullptr);
        TEAM_setFormationTargets(O.side, situation, true);
        TEAM_setFormationTargets(side, situation, true);
        // Tests the opponents' own half: if they attack towards +z (direction 0), a spot at z -500
        // is in it and one at z 500 is not.
        const bool inTheirHalf = O.direction == 0 ? spot[2] < 0.0f : spot[2] > 0.0f;
        // A rehearsed set piece needs both sides at full strength and a spot in the opponents'
        // half within the set-play zone; anything else becomes a plain dead ball.
        if (!STATS_isSideShort(0) && !STATS_isSideShort(1) && inTheirHalf && SETPLAY_isInZone(spot)) {
          SETPLAY_runSetPiecePath(side, spot);
        } else {
          // On the plain path both sides return to default tasks and lose their partner links,
          // keepers keeping their task, before the taker is started.
          TEAM_setTaskForAll(&T, TASK_DEFAULT, kKeepNobody, 0);
          TEAM_setTaskForAll(&O, TASK_DEFAULT, kKeepNobody, 0);
          TEAM_clearPartnerLinks(&T);
          TEAM_clearPartnerLinks(&O);
          CENSUS_count(side, CENSUS_FREE_KICK_INDIRECT);
          if (g_matchState.restartTaker) SETPLAY_startDeadBallTaker(g_matchState.restartTaker);
        }
      }
      break;
    case PHASE_SHOOT_OUT_KICK:
      TEAM_setTaskForAll(&T, TASK_DEFAULT, kKeepNobody, 0);
      if (restartSide) {
        // The taker is stored for the match rather than per side, so he is used only if he belongs
        // to this team.
        if (g_matchState.shootOutTaker && g_matchState.shootOutTaker->team == &T)
          setTask(g_matchState.shootOutTaker, kTaskShootOut, false);
      } else if (T.goalkeeper && keeper) {
        keeperAlert(keeper);
      }
      break;
    case PHASE_END_OF_PERIOD:
      // Players about to receive the ball finish that task, and the keeper is left alone. The
      // phases listed below differ only in stopping the keeper too.
      TEAM_setTaskForAll(&T, kTaskStoppage, TASK_RECEIVE, 0);
      break;
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
      TEAM_setTaskForAll(&T, kTaskStoppage, TASK_RECEIVE, kKeepNobody);
      break;
    default:
      break;
  }
  // Runs after the switch, so the set-piece path has already been started when the choice is used
  // up; phases beyond the shoot-out kick leave it untouched.
  if (restartSide && phase <= PHASE_SHOOT_OUT_KICK) SETPLAY_spendChoice();
}

// The per-player marks are cleared only while the watch is on, so repeated calls cost nothing.
void TEAM_clearOffsideWatch(int side) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  if (!t.offsideWatch) return;
  t.offsideWatch = 0;
  for (int i = 0; i < sideCount(t); ++i)
    if (t.players[i]) ai::offsideMark(*t.players[i]) = 0;
}

// Sets or clears just the walking bit; the other player flags are preserved.
void TEAM_setRestartHold(int side, bool on) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < sideCount(t); ++i)
    if (PlayerRecord* p = t.players[i])
      p->flags = on ? p->flags | PLAYER_WALKING_TO_RESTART : p->flags & ~PLAYER_WALKING_TO_RESTART;
}

// One player still carrying the walking flag is enough to hold the side. In practice mode a side
// without humans is not held, whatever its flags say.
bool TEAM_isRestartHeld(int side) {
  if (!validSide(side)) return false;
  const TeamRecord& t = g_teams[side];
  if (g_matchState.practiceMode != 0 && !hasHumans(t)) return false;
  for (int i = 0; i < sideCount(t); ++i)
    if (t.players[i] && (t.players[i]->flags & PLAYER_WALKING_TO_RESTART) != 0) return true;
  return false;
}

// --- The tick ---------------------------------------------------------------------

std::int32_t TEAM_computeAttackingFlag(const TeamRecord& T) {
  // Decides in order of certainty: the ball's owner, then a pass under way, then which side's key
  // player is nearer to the ball's aim point. Returns 1 when T counts as attacking.
  const TeamRecord* Op = T.opponent ? T.opponent : &g_teams[1 - T.side];
  const TeamRecord& O = *Op;
  // Before both sides have a chaser there is nothing to compare, so neither counts as attacking.
  if (!ai::chaser(O) || !ai::chaser(T)) return 0;
  const float* ball = ai::ballPosition();
  if (PlayerRecord* B = ai::ballOwner()) {
    const float* at = PLAYER_getPosition(B);
    const TeamRecord* bt = B->team ? B->team : &T;
    // A human carrying the ball wide in the last third, more than 1056 units from the middle,
    // counts as attacking without any pressure test; so does one facing a side with no last
    // defender.
    if (g_matchState.phase == PHASE_IN_PLAY && bt == &T && B->controller) {
      if (deepInAttackingHalf(T, at[2]) && std::fabs(at[0]) > 1056.0f) return 1;
      if (!O.lastDefender) return 1;
    }
    // Distance from the opponents' chaser to the ball. When the other side owns the ball every
    // path below gives 0, so the pressure limits matter only for T's own ball: with the chaser at
    // 150, T is not attacking from its own penalty area but is from elsewhere in its own third; at
    // 90 it is not there either.
    const float d = planar(PLAYER_getPosition(ai::chaser(O)), ball);
    if (inOwnHalf(*bt, at[2]) && FIELD_isInPenaltyArea(at) && d < 192.0f) return 0;
    if (deepInOwnHalf(*bt, at[2]) && d < 96.0f) return 0;
    return bt == &T ? 1 : 0;
  }
  const float* P = ai::ballAimPoint();
  auto keyDistance = [&](const TeamRecord& t) {
    // A side without a key player is measured from the aim point itself, so its distance is 0.
    const float* k = t.keyPlayer ? PLAYER_getPosition(t.keyPlayer) : P;
    return AI_approxDistance(P[0] - k[0], P[2] - k[2]);
  };
  // Positive when T is nearer. With the opponents at 300 and T at 180 it is 120.
  const float diff = keyDistance(O) - keyDistance(T);
  if (PlayerRecord* L = ai::ballLastToucher()) {
    // T's own pass counts as attacking unless the receiver is in his own penalty area while the
    // opponents' front player is deep in his attacking third. A last touch with no pass target
    // falls through to the distances.
    if (L->team == &T && ai::passTarget(T)) {
      const float* target = PLAYER_getPosition(ai::passTarget(T));
      if (!ai::frontPlayer(O) || inAttackingHalf(T, target[2]) || !FIELD_isInPenaltyArea(target)) return 1;
      return deepInAttackingHalf(O, PLAYER_getPosition(ai::frontPlayer(O))[2]) ? 0 : 1;
    }
    if (L->team == &O && ai::passTarget(O)) return 0;
  }
  // Deep in its own half T needs a lead of more than 96: a lead of 120 gives 1 and one of 50 gives
  // 0, though 50 would be enough in midfield, where a tie also counts for T.
  if (deepInOwnHalf(T, P[2])) return diff > 96.0f ? 1 : 0;
  if (deepInAttackingHalf(T, P[2])) return 1;
  return diff >= 0.0f ? 1 : 0;
}

void TEAM_updateKeyPlayers(int side) {
  if (!validSide(side)) return;
  TeamRecord& T = g_teams[side];
  if (T.playerCount <= 0) return;
  PlayerRecord* owner = ai::ballOwner();
  // The player searches run only when tickParity equals this side; on other ticks the last choices
  // stand and just the timers and default tasks below move on.
  if (g_matchState.tickParity == side) {
    T.lastDefender = TEAM_findNearestInDepth(ownGoalLineZ(T), &T, 0);
    ai::frontPlayer(T) = TEAM_findNearestInDepth(-ownGoalLineZ(T), &T, 0);
    const float* landing = ai::ballEarlyLanding();
    // A predicted early landing point takes precedence over the aim point, so players are chosen
    // for where the ball comes down.
    const float* P = landing ? landing : ai::ballAimPoint();
    PlayerRecord* candidate = TEAM_findChaseCandidate(P, &T, kKeepNobody);
    if (!candidate) candidate = TEAM_findNearestToPoint(P, &T, kKeepNobody, nullptr);
    ai::chaseCandidate(T) = candidate;
    PlayerRecord* best = TEAM_findChaseCandidate(P, &T, 0);
    if (!best) best = candidate;
    PlayerRecord*& chaser = ai::chaser(T);
    if (!chaser) {
      chaser = best;
    } else if (best && best != chaser) {
      const float* a = PLAYER_getPosition(chaser);
      const float* b = PLAYER_getPosition(best);
      if (AI_approxDistance(a[0] - b[0], a[2] - b[2]) > kChaserKeep) chaser = best;
    }
    PlayerRecord* challenger = TEAM_findGoalSideChallenger(&T, 0);
    if (!challenger) challenger = TEAM_findNearestToPoint(P, &T, 0, nullptr);
    // The previous challenger is kept when both searches fail.
    if (challenger) ai::challenger(T) = challenger;
    // The key player is the owner when this side has the ball, the challenger when the opponents
    // have it and the chaser when it is loose.
    if (owner && owner->team == &T)
      T.keyPlayer = owner;
    else if (owner)
      T.keyPlayer = ai::challenger(T);
    else
      T.keyPlayer = chaser;
    // Comes last because it reads the chaser and key player just chosen. The opponents' values are
    // those from their own latest update.
    ai::attackingFlag(T) = TEAM_computeAttackingFlag(T);
    (void)kLoftedHeight;
  }
  // Fills these two on ticks without a search, since the period set-up leaves them null.
  if (!ai::frontPlayer(T)) ai::frontPlayer(T) = TEAM_findNearestInDepth(-ownGoalLineZ(T), &T, 0);
  if (!T.lastDefender) T.lastDefender = TEAM_findNearestInDepth(ownGoalLineZ(T), &T, 0);
  const std::int32_t ticks = g_clock.ticksThisStep;
  for (int i = 0; i < sideCount(T); ++i) {
    PlayerRecord* p = T.players[i];
    if (!p) continue;
    if (owner && owner != p) ai::markerByte(*p) = 0;
    p->taskFrame += ticks;
    // Counts down without going below zero: with 3 left and a step of 5 ticks, 3 is taken off.
    p->injuryTimer -= p->injuryTimer > ticks ? ticks : p->injuryTimer;
    // Outfield players run their default task here, after the key players are settled. A keeper is
    // only made key player when he owns the ball.
    if ((p->flags & PLAYER_TASK_TABLE_1) != 0) {
      if (p->role != 0)
        PLAYER_updateDefaultTask(p);
      else if (owner == p)
        T.keyPlayer = p;
    }
  }
}

// Called with touched set when a player touches the ball; otherwise it follows a ball already
// held.
void TEAM_updatePossession(PlayerRecord* player, int touched) {
  if (!player || !player->team) return;
  TeamRecord& T = *player->team;
  TeamRecord& O = g_teams[1 - T.side];
  const bool keeper = player->role == 0;
  // A touch ends the opponents' possession at once. An outfield player's touch gains it for his
  // side; a keeper's leaves his side's flag unchanged, or clears it if there is no last toucher.
  if (touched) {
    O.inPossession = 0;
    if (!ai::ballLastToucher())
      T.inPossession = keeper ? 0 : 1;
    else if (!keeper)
      T.inPossession = 1;
    return;
  }
  // The latest touch's bit takes possession from both sides. Failing that, a keeper more than 50
  // ticks into his task gains it; taskFrame is advanced in TEAM_updateKeyPlayers.
  if (ai::ballLatestTouchBit3()) {
    T.inPossession = O.inPossession = 0;
  } else if (keeper && player->taskFrame > kKeeperHoldTicks) {
    T.inPossession = 1;
  }
}

// Covers both sides in one call and ignores tickParity, so a restart need not wait for each side's
// turn.
void TEAM_updateLastDefenders() {
  for (TeamRecord& t : g_teams) t.lastDefender = TEAM_findNearestInDepth(ownGoalLineZ(t), &t, 0);
}

void TEAM_updatePlayerAnimations(int side) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < sideCount(t); ++i) {
    if (!t.players[i]) continue;
    PLAYERANIM_updateDetail(t.players[i]);
    PLAYERANIM_updateIdle(t.players[i]);
  }
}

void TEAM_updatePositioning(int side) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < sideCount(t); ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    // A player whose neighbour is 150 away is handled on every call; at 250 he is handled once 6
    // frames have passed since his separation tick.
    if (ai::neighbourDistance(*p) < kSeparationNear || g_clock.frameCounter - ai::separationTick(*p) > kSeparationEvery)
      IDCPOS_separate(p);
  }
}

void TEAM_updatePlayers(int side) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    // Keepers have their own update and skip the practice limits below, so they are not removed by
    // them.
    if (p->role == 0) {
      KEEPER_update(p);
      continue;
    }
    const std::int32_t mode = g_matchState.practiceMode;
    if (mode == 1 || mode == 2) {
      if (hasHumans(t)) {
        // The limit is compared with the slot index, so with practicePlayers 3 slots up to 3 stay
        // and slot 4 onwards is removed. A removed player is not animated in that pass.
        if (i > g_matchState.practicePlayers) {
          SUBS_removePlayer(side, p->playerId);
          continue;
        }
      } else if (g_matchState.practiceCpuPlayers == 0) {
        if (p->actor) p->actor->SetFacingTarget(PLAYER_getHeadingToPoint(p, g_pitch.practiceTarget));
      } else if (i > g_matchState.practiceCpuPlayers) {
        SUBS_removePlayer(side, p->playerId);
        continue;
      }
    }
    PLAYERANIM_updateOutfield(p);
  }
}

// --- The tables start-up hands the match ---------------------------------------------

const MatchTeamServices* TEAM_matchServices() {
  // Built once, on the first call, and kept for the rest of the program, so callers may hold on to
  // the pointer. Entries not assigned are null.
  static const MatchTeamServices kServices = [] {
    MatchTeamServices s{};
    s.prepareFormations = FORMATION_initForMatch;
    s.initSetPlayLibrary = SETPLAY_initLibrary;
    s.shutdownSetPlayLibrary = SETPLAY_shutdownLibrary;
    s.initSpaceDiagrams = VORONOI_initAll;
    s.releaseSpaceDiagrams = VORONOI_freeAll;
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
    // The small lambdas here adapt signatures by dropping arguments the team functions do not take
    // or by supplying fixed ones.
    s.setupForPeriod = [](int side, int direction, int) { TEAM_setupSecondHalf(side, direction); };
    s.mirrorFormation = [](int) { FORMATION_mirrorForDirection(); };
    s.setupRestart = TEAM_setupRestart;
    s.updateTeamShape = [](int phase) { FORMATION_updateTeamShape(phase, false); };
    s.updateOffBall = IDCPOS_update;
    s.setPlayHoldsPlayers = SETPLAY_isSetPieceInProgress;
    s.hasPredictedTarget = [] { return IDCPOS_hasPredictedTarget() != 0; };
    s.updateKeyPlayers = TEAM_updateKeyPlayers;
    s.updatePlayerAnimations = TEAM_updatePlayerAnimations;
    s.updatePositioning = TEAM_updatePositioning;
    s.updatePlayers = TEAM_updatePlayers;
    s.updateCpuManager = TEAM_updateCpuManager;
    s.findNearestCpuPlayer = [](const float point[3], TeamRecord* team, int role, int) {
      return TEAM_findNearestCpuPlayer(point, team, role);
    };
    s.resetDiagram = VORONOI_resetDiagram;
    s.buildDiagram = VORONOI_buildDiagram;
    s.copyDiagram = VORONOI_copyDiagram;
    s.finishDiagram = VORONOI_finishDiagram;
    s.isThroughOnGoal = CPUAI_isThroughOnGoal;
    s.updatePossession = TEAM_updatePossession;
    s.clearSniperTarget = SNIPER_clearTarget;
    s.createTacticsIcons = AI::TacticsIconManager::Create;
    s.updateTacticsIcons = AI::TacticsIconManager::UpdateAll;
    s.destroyTacticsIcons = AI::TacticsIconManager::DestroyAll;
    s.tacticsIconStateHash = TACTICSICON_stateHash;
    s.lobAssistActive = SNIPER_isActive;
    s.lobAssistPasser = SNIPER_getPasser;
    s.endLobAssist = SNIPER_end;
    // Multiplying one hash before the XOR keeps two equal hashes from cancelling to zero.
    s.aiStateHash = []() -> std::uint64_t { return SNIPER_stateHash() ^ (SUPPORTATTACK_stateHash() * 0x9E3779B97F4A7C15u); };
    s.createSupportAttack = SUPPORTATTACK_startMatch;
    s.updateSupportAttack = SUPPORTATTACK_update;
    s.destroySupportAttack = SUPPORTATTACK_endMatch;
    return s;
  }();
  return &kServices;
}

const MatchTeamQueries* TEAM_matchQueries() {
  static const MatchTeamQueries kQueries = [] {
    MatchTeamQueries q{};
    q.formationVariant = FORMATION_getFitVariant;
    q.setTeamFormation = FORMATION_setTeamFormation;
    q.getTargetPosition = FORMATION_getTargetPosition;
    q.restartTarget = FORMATION_getShapeTarget;
    q.phase3Target = FORMATION_getGoalKickTarget;
    q.assign = ASSIGN_solve;
    q.findNearestPlayer = TEAM_findNearestPlayer;
    q.findSecondNearestToLine = TEAM_findSecondNearestInDepth;
    q.isAreaClear = CPUAI_isAreaClear;
    q.cachedDecision = CPUAI_getCachedDecision;
    q.shootingChance = SETPLAY_getShootingChance;
    // Turns the out-parameter into a return value; z starts at 0 in case nothing is written.
    q.offsideLine = [](int side) {
      float z = 0.0f;
      TEAM_getOffsideLine(side, &z);
      return z;
    };
    q.rebuildCpuPlan = [](int side) {
      calllog::recordf("TEAM_rebuildCpuPlan %d", side);
      TEAM_reapplyFormation(side);
    };
    q.lowerArm = PLAYER_lowerArm;
    q.ballOrRestartPlayer = AI_getBallOrRestartPlayer;
    q.attackingSide = FORMATION_attackingSide;
    q.switchControlToBest = IDCPOS_switchControlToBest;
    q.isRecentSwitch = IDCPOS_isRecentSwitch;
    q.positioning = IDCPOS_getAdvice;
    q.closeDownAdvice = IDCPOS_getCloseDownAdvice;
    q.lineDepth = IDCPOS_shouldDropOff;
    q.evaluateOptions = CPUAI_evaluateOptions;
    q.isInsidePitch = CPUAI_isInsidePitch;
    q.rollSaveOutcome = CPUAI_rollSaveOutcome;
    q.firstRolePick = [](TeamRecord* team) { return team ? ai::frontPlayer(*team) : nullptr; };
    q.leaveSetPlayRole = SETPLAY_leaveRole;
    q.runSetPlayTask = SETPLAY_runTask;
    q.scoreReceiver = PASSASSIST_scoreReceiver;
    q.goalWindow = VORONOI_getGoalWindow;
    q.neighbourGoalWindow = VORONOI_getNeighbourGoalWindow;
    q.cellNeighbours = VORONOI_getNeighbours;
    q.opponentInCell = VORONOI_findNearestTeammate;
    q.findOpenTeammate = CPUAI_findOpenTeammate;
    q.tacticsIconRun = TACTICSICON_run;
    // Candidates count as runners only while the lob assist is active.
    q.isSniperRunner = [](const PlayerRecord* p) { return SNIPER_isActive() && SNIPER_isCandidate(p); };
    q.supportRunWanted = SUPPORTATTACK_shouldStartRun;
    q.createSupportRun = SUPPORTATTACK_createRun;
    q.supportRun = SUPPORTATTACK_getRun;
    q.chosenPassReceiver = CPUAI_getChosenReceiver;
    // The cast is needed because the query takes a const player while the function behind it does
    // not.
    q.actionLocked = [](const PlayerRecord* p) { return CPUAI_isActionLocked(const_cast<PlayerRecord*>(p)); };
    q.forcedAction = [](const PlayerRecord*) { return CPUAI_shotState()->modifier; };
    q.runToTarget = PLAYER_setDesiredSpeed;
    q.lobAssistRun = SNIPER_getRunTarget;
    return q;
  }();
  return &kQueries;
}

// The rules' restart set-up steps the team AI has: the shape, the targets,
// the walk, the last defenders, the set-piece takers, the defensive line and
// the set-play library's practice zones. The walk puts every player on his target at once (also those a cut-scene or
// a close-up stood out of sight), except on a side switched off by
// STUPID_TEAM, whose players stay where they stand. The free-kick zones, the
// formation line and the hand-over of human control keep the rules' defaults.
const MatchRestartServices* TEAM_restartServices() {
  static const MatchRestartServices kServices = [] {
    MatchRestartServices r{};
    r.updateFormation = [](int kind) { FORMATION_updateTeamShape(kind, true); };
    r.setFormationTargets = TEAM_setFormationTargets;
    // stupidTeam is a bit mask in which side 0 is bit value 1 and side 1 is 2, so a value of 3
    // keeps both sides where they stand.
    r.startWalking = [](int side) {
      if ((g_matchTuning.stupidTeam & (side + 1)) == 0) TEAM_startWalkToTargets(side);
    };
    r.updateLastDefenders = TEAM_updateLastDefenders;
    r.setPieceTaker = TEAM_getSetPieceTaker;
    r.defensiveLine = [](int side) {
      float z = 0.0f;
      TEAM_getDefensiveLine(side, &z);
      return z;
    };
    r.practiceZone = SETPLAY_getPracticeZone;
    return r;
  }();
  return &kServices;
}
