/*
 * Drives the players who hold a role at a corner or free kick: timed runners, standing players,
 * the wall and the set-piece role players. A start function swaps the player's task, copies his
 * role into his SetPlayState, puts him on his spot and runs the first tick at once. From then on
 * SETPLAY_runTask sends him by task id to his update, a small state machine over taskState. The
 * early states wait for the restart to be released, and some later steps come from outside the
 * machine, such as a kick tick being set. A role ends by handing the player back to normal play.
 */
#include "teamai/setplay_roles.h"

#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_instance.h"
#include "actions/receive.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/difficulty.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/controller.h"
#include "platform/mathutil.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/team.h"

namespace {

constexpr std::int32_t kPhaseInPlay = 9;

float wrap(float a) { return Animation::WrapAngle(a); }
std::int32_t now() { return g_clock.frameCounter; }

// True while either side is held or the restart is still being set up; the roles stay in state 0
// until all three conditions clear.
bool restartHeld() {
  return TEAM_isRestartHeld(0) || TEAM_isRestartHeld(1) || (g_matchState.flags & MATCH_RESTART_SET_UP) != 0;
}

// The free kick or corner is over and play has stopped again: the role has nothing left to do.
bool restartGone() {
  const std::int32_t ph = g_matchState.phase;
  return ph != PHASE_FREE_KICK && ph != PHASE_CORNER && ph != kPhaseInPlay;
}

// How long the standing roles wait for someone to play the delivered ball (ticks).
constexpr std::int32_t kDeliveredBallWait = 250;

// Someone played the delivered ball: kicked it again, or holds it.
bool ballPlayedSince(std::int32_t kickTick) {
  // A negative kickTick means no kick has been recorded yet, so nothing counts as played. After
  // that, a different launch tick means a newer kick, and an owner means somebody holds the ball.
  return kickTick >= 0 && (g_ball.launchTick != kickTick || g_ball.owner != nullptr);
}

const Animation::Sequence* roleSequence(const PlayerRecord* p) {
  return SETPLAY_sequenceByCode(SETPLAY_state(p).roleSequence);
}

bool roleMirrored(const PlayerRecord* p) {
  const SetPieceRole* r = SETPLAY_stateRole(p);
  return r && r->mirrored;
}

void playClip(PlayerRecord* p, const Animation::Sequence* seq, float heading, float rate, float start, float blend,
              bool mirror) {
  SetPlayState& s = SETPLAY_state(p);
  // Cleared before the clip starts, because the state machines poll this flag and a value left
  // from the previous clip would end the new one at once.
  s.clipEnded = 0;
  if (p->actor && seq)
    p->actor->PlayClip(seq, heading, rate, start, blend, mirror, SETPLAY_onClipEnd, SETPLAY_clipData(p), 0);
}

void turnTo(PlayerRecord* p, float heading) {
  if (p->actor) p->actor->SetFacingTarget(heading);
}

void lookAtBall(PlayerRecord* p) {
  if (p->actor) p->actor->LookAt(g_ball.position);
}

// Takes the state the tick began in, so a tick that changed state is not counted towards the new
// one. Updates must therefore read taskState before they act on it.
void endTick(PlayerRecord* p, std::int32_t stateBefore) {
  if (p->taskState == stateBefore) ++SETPLAY_state(p).stateTimer;
}

void backToPlay(PlayerRecord* p) {
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_PLAY, true, true, 0, 0);
}

// Membership is tested by side as well as by task: only players of the side that does not have the
// kick count as the wall.
bool defendingWall(const PlayerRecord* p) {
  return p->taskId == SETPLAY_TASK_WALL && p->team && p->team->side != g_matchState.phaseSide;
}

}  // namespace

// --- Shared ----------------------------------------------------------------------------------

void SETPLAY_runTask(PlayerRecord* p) {
  if (!p) return;
  switch (p->taskId) {
    case SETPLAY_TASK_DEAD_BALL:
      SETPLAY_deadBallTakerTask(p);
      break;
    case SETPLAY_TASK_SHOOTER:
      SETPLAY_freeKickShooterTask(p);
      break;
    case SETPLAY_TASK_LAY_OFF:
      SETPLAY_updateLayOffTaker(p);
      break;
    case SETPLAY_TASK_KICK_TAKER:
      SETPLAY_updateKickTaker(p);
      break;
    case SETPLAY_TASK_WALL:
      SETPLAY_updateWallPlayer(p);
      break;
    case SETPLAY_TASK_TIMED:
      SETPLAY_timedRoleTask(p);
      break;
    case SETPLAY_TASK_STANDING:
      SETPLAY_standingRoleTask(p);
      break;
    case SETPLAY_TASK_ROLE_PLAYER:
      SETPLAY_updateRolePlayer(p);
      break;
    default:
      break;
  }
}

// Copies the role into the player's own state. Sequence and partner are kept as codes, with -1 for
// no sequence, and are looked up again when used. Without a role, spot and heading keep what they
// held before.
void SETPLAY_handOverRole(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const SetPieceRole* role = SETPLAY_getRole(p);
  s.role = SETPLAY_roleIndex(role);
  s.roleSequence = role && role->element ? SETPLAY_sequenceCode(role->element->sequence) : -1;
  if (role) {
    std::memcpy(s.spot, role->spot, sizeof s.spot);
    s.heading = role->heading;
  }
  // -1 marks the kick as not yet made; tick 0 would already count as a kick.
  s.kickTick = -1;
  s.startDelay = 0;
  s.rate = 1.0f;
  s.partner = SETPLAY_playerCode(SETPLAY_getPartner(p));
  s.stateTimer = 0;
  s.clipEnded = 0;
}

// Flattens the spot to ground height, then sets position, zero speed and a move target on the same
// spot, so that he has no leftover destination to walk to.
void SETPLAY_placeOnRoleSpot(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  s.spot[1] = 0.0f;
  if (Animation::KOVAActor* a = p->actor) {
    a->SetPosition(s.spot);
    a->SetDesiredSpeed(0.0f);
    a->SetMoveTarget(s.spot, true);
    a->SetHeading(s.heading);
  }
}

void SETPLAY_returnToPhaseMoveGroup(PlayerRecord* p) {
  Animation::KOVAActor* a = p ? p->actor : nullptr;
  if (!a) return;
  // The move group is started only over a single clip; a player already in some other kind of
  // instance keeps it and his phase.
  if (SETPLAY_isPlayingClip(p)) PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 10.0f);
  a->lowDetail = 1;
}

void SETPLAY_leaveRole(PlayerRecord* p) { SETPLAY_returnToPhaseMoveGroup(p); }

bool SETPLAY_isPlayingClip(const PlayerRecord* p) {
  return p && p->actor && p->actor->root && p->actor->root->GetType() == Animation::kInstanceClip;
}

bool SETPLAY_isPlayingEntry(const PlayerRecord* p, const Animation::SequenceBankEntry* entry) {
  return p && p->actor && p->actor->root && entry && p->actor->root->GetSequence() == entry;
}

bool SETPLAY_isReceiverChosen() {
  for (const PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_ROLE_PLAYER && SETPLAY_state(p).chosen) return true;
  return false;
}

// True when x and z have opposite signs: (50, -30) is in a mirrored quarter, (-50, -30) is not. A
// ball exactly on either axis gives false.
bool SETPLAY_isBallInMirroredQuarter() {
  const float x = g_ball.position[0], z = g_ball.position[2];
  return x != 0.0f && z != 0.0f && (x < 0.0f) != (z < 0.0f);
}

// --- Timed and standing roles ----------------------------------------------------------------

void SETPLAY_startTimedRole(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_TIMED, false, true, 0, 0);
  SETPLAY_handOverRole(p);
  SETPLAY_placeOnRoleSpot(p);
  SETPLAY_timedRoleTask(p);
}

void SETPLAY_timedRoleTask(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  lookAtBall(p);
  const std::int32_t state = p->taskState;
  if (restartGone()) {
    SETPLAY_endSetPlayRole(p);
    return;
  }
  // State 0 holds him until the restart is released, 1 waits for SETPLAY_timeRunnerRoles, 2 counts
  // off the start delay, and 3 lasts while his run clip plays.
  switch (state) {
    case 0:
      turnTo(p, s.heading);
      if (!restartHeld()) SETPLAY_setState(p, 1);
      break;
    case 1:
      turnTo(p, s.heading);
      break;
    case 2:
      if (s.stateTimer >= s.startDelay) {
        playClip(p, roleSequence(p), s.heading, s.rate, 0.0f, 10.0f, roleMirrored(p));
        SETPLAY_setState(p, 3);
      }
      break;
    default: {
      PlayerRecord* partner = SETPLAY_playerByCode(s.partner);
      // A partner who has left this task ends the role too, so a pair breaks up together; a role
      // without a partner skips that test.
      if (s.clipEnded || ballPlayedSince(s.kickTick) || (partner && partner->taskId != SETPLAY_TASK_TIMED)) {
        SETPLAY_endSetPlayRole(p);
        return;
      }
      break;
    }
  }
  endTick(p, state);
}

// Fits each runner's clip to the kick and the ball's flight by giving him a start delay and a
// playing rate.
void SETPLAY_timeRunnerRoles(std::int32_t ticksToKick, std::int32_t flight) {
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (p->taskId != SETPLAY_TASK_TIMED) continue;
    SetPlayState& s = SETPLAY_state(p);
    SETPLAY_timeToArrival(SETPLAY_endTime(roleSequence(p)), ticksToKick, flight, &s.startDelay, &s.rate);
    // The step is relative and relies on the runner standing in state 1, from where it takes him
    // to 2. A second call would move a waiting runner from 2 to 3, past the step that starts his
    // clip.
    SETPLAY_setState(p, p->taskState + 1);
  }
}

void SETPLAY_endSetPlayRole(PlayerRecord* p) {
  // Passes on his current speed, so a runner blends into the move group without stopping;
  // SETPLAY_endStandingRole passes zero instead.
  if (Animation::KOVAActor* a = p->actor) PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 10.0f);
  backToPlay(p);
}

void SETPLAY_startStandingRole(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_STANDING, false, true, 0, 0);
  SETPLAY_handOverRole(p);
  // Drops the partner that the handover has just stored, since a standing role acts alone; it has
  // to come after SETPLAY_handOverRole.
  SETPLAY_state(p).partner = -1;
  SETPLAY_placeOnRoleSpot(p);
  SETPLAY_standingRoleTask(p);
}

void SETPLAY_standingRoleTask(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  lookAtBall(p);
  if (p->actor) p->actor->FaceTowards(g_ball.position);
  const std::int32_t state = p->taskState;
  if (restartGone()) {
    SETPLAY_endStandingRole(p);
    return;
  }
  switch (state) {
    case 0:
      if (!restartHeld()) {
        // Automatic move groups stay off while he holds the standing clip. SETPLAY_endStandingRole
        // switches them on again, so leave this role through it.
        if (p->actor) p->actor->autoMoveGroups = false;
        playClip(p, SETPLAY_findSequence("CORNER_KICK_STAND"), p->actor ? p->actor->GetFacing() : s.heading, 1.0f, 0.0f,
                 10.0f, false);
        SETPLAY_setState(p, 1);
      }
      break;
    case 1:
      if (s.kickTick >= 0) SETPLAY_setState(p, 2);
      break;
    case 2:
      // A delivered ball nobody plays (it fell short and lies loose) would hold
      // every standing role here, and nobody would go for it: after five
      // seconds they play on as if it had been played.
      if (ballPlayedSince(s.kickTick) || s.stateTimer >= kDeliveredBallWait) SETPLAY_setState(p, 3);
      break;
    default:
      // Here startDelay acts as a reaction time after the ball is played. The handover sets it to
      // 0, so unless it is changed he leaves on his first tick in this state.
      if (s.stateTimer >= s.startDelay) {
        SETPLAY_endStandingRole(p);
        return;
      }
      break;
  }
  endTick(p, state);
}

void SETPLAY_endStandingRole(PlayerRecord* p) {
  if (Animation::KOVAActor* a = p->actor) {
    a->autoMoveGroups = true;
    PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", 0.0f, 6.0f);
  }
  backToPlay(p);
}

// --- The wall --------------------------------------------------------------------------------

void SETPLAY_startWallPlayer(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_WALL, false, true, 0, 0);
  SETPLAY_handOverRole(p);
  SetPlayState& s = SETPLAY_state(p);
  // A zero endTick means that no end has been scheduled; SETPLAY_updateWallPlayer fills it once.
  s.action = s.actionTick = s.stepOffset = s.endTick = 0;
  SETPLAY_placeOnRoleSpot(p);
  SETPLAY_updateWallPlayer(p);
}

bool SETPLAY_isWallHumanControlled() {
  for (const PlayerRecord* p : SETPLAY_playersInPlay())
    if (defendingWall(p) && p->controller) return true;
  return false;
}

// Decides whether a human may be given the wall. No human on the defending side means no, and more
// than one means yes. A single human gets it only while a kick taker of the other side is waiting
// or when the current play is a direct kick.
bool SETPLAY_isWallControlAllowed() {
  const int defending = 1 - g_matchState.phaseSide;
  // Rejects a phase side other than 0 or 1 before it is used as a team index: -1 would give 2.
  if (defending < 0 || defending > 1) return false;
  const std::int32_t H = g_teams[defending].humanCount;
  if (H <= 0) return false;
  if (H > 1) return true;
  for (const PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->team && p->team->side == g_matchState.phaseSide && SETPLAY_isKickTakerWaiting(p)) return true;
  const SetPlay* play = SETPLAY_currentSetPlay();
  return play && play->kind == SETPLAY_KIND_DIRECT;
}

// Finds the wall player nearest the wall's centre, within 960 units. The comparison is strict, so
// on a tie the first in the list wins and the answer is true for one player at most.
bool SETPLAY_isCentralWallPlayer(const PlayerRecord* player) {
  const float* c = SETPLAY_getWall().centre;
  const PlayerRecord* best = nullptr;
  float bestD = 960.0f;
  for (const PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (!defendingWall(p)) continue;
    const float* at = PLAYER_getPosition(p);
    const float dx = at[0] - c[0], dy = at[1] - c[1], dz = at[2] - c[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < bestD) {
      bestD = d;
      best = p;
    }
  }
  return best && best == player;
}

// Starts one action for the whole wall, and does nothing while any wall player still has one
// pending or running. The player who triggered it acts at once and the others up to five ticks
// later: triggered at tick 1000, they start between 1000 and 1005.
void SETPLAY_setWallAction(PlayerRecord* player, std::int32_t action) {
  if (!player) return;
  const auto players = SETPLAY_playersInPlay();
  for (const PlayerRecord* p : players)
    if (defendingWall(p) && SETPLAY_state(p).action != 0) return;
  for (PlayerRecord* p : players) {
    if (!defendingWall(p)) continue;
    SetPlayState& s = SETPLAY_state(p);
    s.action = action;
    s.actionTick = now() + (p == player ? 0 : static_cast<std::int32_t>(MATH_simRandom() % 6));
  }
}

void SETPLAY_wallJump(PlayerRecord* player, std::int32_t action) {
  if (player && player->taskId == SETPLAY_TASK_WALL) SETPLAY_setWallAction(player, action);
}

// Looks for a reason to move the wall: first a human's stick for a side step, then the approaching
// ball for an automatic jump.
void SETPLAY_checkWallTriggers(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  if (s.action != 0) return;
  if (p->controller && CONTROLLER_getStickMagnitude(p->controller) > 0.5f) {
    // Starts at the body heading, so if the controller leaves the value untouched the difference
    // is 0 and no step follows.
    float stick = p->actor ? p->actor->bodyHeading : 0.0f;
    CONTROLLER_getRunHeading(p->controller, &stick);
    const float d = wrap(stick - (p->actor ? p->actor->bodyHeading : 0.0f));
    // Headings are in turns, so only a stick between 45 and 135 degrees off the body counts as
    // sideways. With the body at 0.10, a stick at 0.35 differs by 0.25 and gives action 2, while
    // 0.15 is too nearly forward.
    if (std::fabs(d) > 0.125f && std::fabs(d) < 0.375f) SETPLAY_setWallAction(p, d > 0.0f ? 2 : 3);
  }
  const int defending = p->team ? p->team->side : 0;
  const SetPlay* play = SETPLAY_currentSetPlay();
  // The wall jumps by itself when its side has no human, or at an indirect kick when no human
  // controls a wall player.
  const bool automatic = g_teams[defending].humanCount <= 0 ||
                         (play && play->kind == SETPLAY_KIND_INDIRECT && !SETPLAY_isWallHumanControlled());
  // The action is read again because the stick branch above may just have started a step.
  if (!automatic || SETPLAY_state(p).action != 0) return;
  std::int32_t arrival = 0;
  float point[3];
  if (!RECEIVE_getPendingReceiver(nullptr, &arrival, point)) return;
  const float* at = PLAYER_getPosition(p);
  const float dx = point[0] - at[0], dz = point[2] - at[2];
  // Adds 0.025 ticks per unit of ground distance to the ticks left until the arrival. At 400 units
  // with 10 ticks left the sum is 20 and the wall jumps; at 600 units it is 25 and it waits.
  if (std::sqrt(dx * dx + dz * dz) * 0.025f + static_cast<float>(arrival - now()) < 24.0f) SETPLAY_setWallAction(p, 1);
}

// Picks the clip and also books the side step in stepOffset, so call it once per step. Null means
// the step is refused.
const Animation::Sequence* SETPLAY_getWallActionAnimation(PlayerRecord* p, std::int32_t action, bool* mirrored) {
  SetPlayState& s = SETPLAY_state(p);
  if (mirrored) *mirrored = false;
  switch (action) {
    case 1: {
      const bool odd = (MATH_simRandom() & 1u) != 0;
      if (mirrored) *mirrored = odd;
      return SETPLAY_findSequence("SP_WALL_JUMP");
    }
    case 2:
      // The test comes before the count, so five steps are allowed from the start position, down
      // to -5, and the sixth is refused. Steps to the other side bring the count back, up to +5.
      if (s.stepOffset < -4) return nullptr;
      --s.stepOffset;
      return SETPLAY_findSequence("SP_WALL_LEFT");
    case 3:
      if (s.stepOffset > 4) return nullptr;
      ++s.stepOffset;
      // The step to the other side is the same clip mirrored.
      if (mirrored) *mirrored = true;
      return SETPLAY_findSequence("SP_WALL_LEFT");
    default:
      return nullptr;
  }
}

void SETPLAY_endWallPlayer(PlayerRecord* p) {
  // Also requires the jump sequence to exist; otherwise a missing sequence would equal a null
  // stand sequence and pass for a jump.
  const bool inTheAir = p->actor && p->actor->GetStandSequence() == SETPLAY_findSequence("SP_WALL_JUMP") &&
                        SETPLAY_findSequence("SP_WALL_JUMP") != nullptr;
  const float remaining = p->actor && p->actor->root
                              ? SETPLAY_endTime(SETPLAY_findSequence("SP_WALL_JUMP")) - p->actor->GetRootClipTime()
                              : 0.0f;
  PLAYER_endTask(p);
  if (inTheAir) {
    // A player caught in his jump is held for the rest of the clip instead of being cut off: with
    // an end time of 40 and a clip time of 25.6 he is held 14 ticks. A clip already past its end
    // gives 0.
    PLAYER_setTask(p, TASK_HOLD, true, true, 0, static_cast<std::int32_t>(std::lround(std::fmax(0.0f, remaining))));
    return;
  }
  PLAYER_setTask(p, SETPLAY_TASK_PLAY, true, true, 0, 0);
  if (p->actor) PLAYERANIM_playMoveGroup(p->actor, "PHASE_MOVEGROUP", 0.0f, 6.0f);
}

void SETPLAY_updateWallPlayer(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // Only the central player passes the last test, so the wall's players do not all claim the
  // controller. Once he has it, the first test stops further switches.
  if (!SETPLAY_isWallHumanControlled() && SETPLAY_isWallControlAllowed() && SETPLAY_isCentralWallPlayer(p))
    CONTROLLER_switchToPlayer(1, p);
  if (g_matchState.phase != PHASE_FREE_KICK) {
    // Schedules the end once, ten ticks after the free-kick phase is left, so the wall does not
    // break up on the very tick the phase changes.
    if (s.endTick == 0) s.endTick = now() + 10;
    if (now() >= s.endTick && p->taskState != 4) SETPLAY_setState(p, 4);
  }
  // Read after the end check above, so a switch to state 4 is carried out in the same tick.
  const std::int32_t state = p->taskState;
  switch (state) {
    case 0:
      // The start function has already run tick 0, so the idle clip begins on the following tick.
      // A random start point and mirroring keep the wall from moving in unison: with an end time
      // of 60, a draw of 137 starts at 17.
      if (s.stateTimer == 1) {
        const Animation::Sequence* seq = roleSequence(p);
        const std::int32_t E = static_cast<std::int32_t>(SETPLAY_endTime(seq));
        const std::uint32_t draw = MATH_simRandom();
        const float start = E > 0 ? static_cast<float>(draw % static_cast<std::uint32_t>(E)) : 0.0f;
        const bool mirror = (MATH_simRandom() & 1u) == 0;
        playClip(p, seq, s.heading, 1.0f, start, 6.0f, mirror);
      }
      if (!restartHeld()) SETPLAY_setState(p, 1);
      break;
    case 1:
      SETPLAY_checkWallTriggers(p);
      if (s.action != 0 && now() >= s.actionTick) {
        bool mirror = false;
        const Animation::Sequence* seq = SETPLAY_getWallActionAnimation(p, s.action, &mirror);
        if (seq) {
          playClip(p, seq, p->actor ? p->actor->bodyHeading : s.heading, 1.0f, 0.0f, 6.0f, mirror);
          SETPLAY_setState(p, 2);
        } else {
          // A refused step must be cleared, because SETPLAY_setWallAction turns down new actions
          // while any wall player's action is not 0.
          s.action = 0;
        }
      }
      break;
    case 2:
      if (s.clipEnded) {
        s.action = 0;
        SETPLAY_setState(p, 1);
        // Returns to the idle clip at the role's heading, whatever the body heading was during the
        // action.
        playClip(p, roleSequence(p), s.heading, 1.0f, 0.0f, 6.0f, (MATH_simRandom() & 1u) == 0);
      }
      break;
    case 4:
      SETPLAY_endWallPlayer(p);
      return;
    default:
      break;
  }
  endTick(p, state);
}

// --- The set-piece role player ---------------------------------------------------------------

bool SETPLAY_isMobileRun(float distance) { return distance >= SETPLAY_MOBILE_DISTANCE; }

void SETPLAY_startRolePlayer(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_ROLE_PLAYER, false, true, 0, 0);
  SETPLAY_handOverRole(p);
  SetPlayState& s = SETPLAY_state(p);
  s.chosen = 0;
  s.active = 1;
  s.mode = s.modeTicks = 0;
  s.kickMade = s.cancelled = s.ballWinner = s.shotTaken = s.skipReaction = 0;
  s.finishHeadingSet = s.finishMirror = s.pushCooldown = s.moveCounter = s.pushHeadingSet = s.clipEndTick = 0;
  s.runCheck = s.approachCountdown = 0;
  s.finishSequence = -1;
  s.duelTick = s.snapshotTick = s.arrivalTick = s.endTick = 0;
  // These ticks use -1 for "not yet", unlike the zeroed ones above.
  s.chosenTick = s.feintTick = -1;
  s.finishHeading = s.kickHeading = s.pushBonus = s.pushHeading = 0.0f;
  // The middle of the jostle's 0 to 10 balance range, so neither player of a pair starts ahead.
  s.balance = 5.0f;
  s.flight = 0;
  const PlayerRecord* taker = g_matchState.restartTaker;
  // Compared with the restart taker's team; with no taker known, the player counts as a defender.
  s.defender = !taker || taker->team != p->team ? 1 : 0;
  const Animation::Sequence* seq = roleSequence(p);
  float d = 0.0f, dir = 0.0f;
  // Measures how far and in which direction the role's clip carries him. The direction is relative
  // to the clip, so the role's heading is added to get the run end on the pitch. Without a
  // sequence the distance stays 0 and the run ends on its own spot.
  if (seq) seq->GetDisplacement(0.0f, SETPLAY_endTime(seq), 0.0f, roleMirrored(p), &d, &dir);
  SETPLAY_moveAlong(s.spot, d, wrap(dir + s.heading), s.runEnd);
  s.runEnd[1] = 0.0f;
  s.mobile = SETPLAY_isMobileRun(d) ? 1 : 0;
  const SetPieceRole* role = SETPLAY_stateRole(p);
  s.typeIndex = role && role->group ? role->group->roleType - 3 : 0;
  // p1, the set-play skill, is the difficulty's parameter 4 (its "aggression"
  // share, up to 0.95); p2, the set-play aggression, is parameter 5 (its
  // "accuracy" share, up to 0.9).
  SETPLAY_rollSetPieceSkills(p, DIFFICULTY_getSetPlayAggression(p), DIFFICULTY_getSetPlayAccuracy(p));
  SETPLAY_placeOnRoleSpot(p);
  SETPLAY_updateRolePlayer(p);
}

// States 0 and 1 wait as in a timed role. From state 2 a chosen player goes over to the pair
// behaviour in state 3, while the others wait out their delay and play their run clip in state 4.
void SETPLAY_updateRolePlayer(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const std::int32_t state = p->taskState;
  if (restartGone()) {
    SETPLAY_finishRole(p);
    return;
  }
  switch (state) {
    case 0:
      turnTo(p, s.heading);
      if (!restartHeld()) SETPLAY_setState(p, 1);
      break;
    case 1:
      turnTo(p, s.heading);
      break;
    case 2:
      // Asked again on each tick in state 2 until the pair behaviour moves him on; the start delay
      // below does not apply to him.
      if (s.chosen) {
        SETPLAY_startChosenPair(p);
        break;
      }
      if (s.stateTimer >= s.startDelay) {
        playClip(p, roleSequence(p), s.heading, s.rate, 0.0f, 10.0f, roleMirrored(p));
        SETPLAY_setState(p, 4);
        return;
      }
      break;
    case 3:
      SETPLAY_updateChosenPair(p);
      // The pair's update can end this task, so stop before the role's counters are touched for a
      // player who now does something else.
      if (p->taskId != SETPLAY_TASK_ROLE_PLAYER) return;
      break;
    default: {
      PlayerRecord* partner = SETPLAY_playerByCode(s.partner);
      if (s.clipEnded || (partner && partner->taskId != SETPLAY_TASK_ROLE_PLAYER)) {
        SETPLAY_finishRole(p);
        return;
      }
      break;
    }
  }
  endTick(p, state);
  // Counts at the end of the tick, so a mode entered during this update already reads 1 at the
  // next one.
  ++s.modeTicks;
}

void SETPLAY_finishRole(PlayerRecord* p) {
  if (Animation::KOVAActor* a = p->actor) {
    a->autoMoveGroups = true;
    PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 10.0f);
  }
  const SetPlayState& s = SETPLAY_state(p);
  // Reports the outcome of a chosen, active player: 13 when his finish was cancelled, else 12 for
  // a ball winner who defends or has not shot. An attacker who took his shot reports neither. The
  // tests need the task id and role state, so keep them ahead of the calls that end the task.
  if (p->taskId == SETPLAY_TASK_ROLE_PLAYER && s.active && s.chosen) {
    if (s.cancelled)
      MATCHEVENT_broadcast(13);
    else if (s.ballWinner && (s.defender || !s.shotTaken))
      MATCHEVENT_broadcast(12);
  }
  // When the duel was cancelled after the kick, its ball winner goes straight to receiving the
  // ball instead of back to general play.
  if (p->taskId == SETPLAY_TASK_ROLE_PLAYER && s.cancelled && s.kickMade && s.ballWinner) {
    PLAYER_endTask(p);
    RECEIVE_start(p, 0);
    return;
  }
  backToPlay(p);
}

// Sets the kind for every role player, chosen or not, so both players of a pair hold the same
// value.
void SETPLAY_setFinishKind(std::int32_t kind) {
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_ROLE_PLAYER) SETPLAY_state(p).finishKind = kind;
}

const Animation::SequenceBankEntry* SETPLAY_getStandMoveGroup(const PlayerRecord* p) {
  const SetPlayState& s = SETPLAY_state(p);
  // A pair that does not run shares one stand for both sides; only mobile players have separate
  // ones for attack and defence.
  const char* name = !s.mobile ? "CORNER_KICK_STAND" : s.defender ? "SP_STAND_DEFENDER" : "SP_STAND_ATTACKER";
  return SETPLAY_findSequence(name);
}

void SETPLAY_setMode(PlayerRecord* p, std::int32_t mode) {
  SetPlayState& s = SETPLAY_state(p);
  // Setting the mode he already has leaves its tick count running, so callers may repeat the call
  // without restarting anything timed by modeTicks.
  if (s.mode != mode) s.modeTicks = 0;
  s.mode = mode;
}

float SETPLAY_getRunSpeed(const PlayerRecord* p) {
  // The attribute factor blends linearly from runMinSpeed at 0 to 9 at 1: with a minimum of 6, a
  // factor of 0.5 gives 7.5. A runMinSpeed above 9 would make better players slower.
  const float f = PLAYER_getAttributeFactor(p, 9);
  return g_setPlayTuning.runMinSpeed + f * (9.0f - g_setPlayTuning.runMinSpeed);
}
