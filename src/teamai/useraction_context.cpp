// The context selection, the context-change masks, the press dispatch and the
// non-kick actions of the user actions.
#include <cmath>
#include <cstring>

#include "actions/keeper_distribution.h"
#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "actions/tackle.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/useraction.h"
#include "match/useraction_kicks.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/passassist.h"
#include "teamai/passassist_lob.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_taker.h"
#include "teamai/sniper.h"
#include "teamai/standin_useraction_deps.h"
#include "teamai/teamqueries.h"
#include "teamai/useraction_actions.h"

namespace {

constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kTaskReceive = 35;

bool inTask(const PlayerRecord* p, std::int32_t task) { return p && p->taskId == task; }

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }

// Uses the stick's run heading when there is one, else the way the player faces, which is 0
// without an actor.
float runHeadingOrFacing(const PlayerRecord* p) {
  float h = 0.0f;
  return CONTROLLER_getRunHeading(p ? p->controller : nullptr, &h) ? h : facingOf(p);
}

float groundDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// The player's own half: his direction flag is 1 exactly when his z >= 0.
bool inOwnHalf(const PlayerRecord* p) {
  const std::int32_t dir = p->team ? p->team->direction : 0;
  return dir == (PLAYER_getPosition(p)[2] >= 0.0f ? 1 : 0);
}

// An owned ball never counts as high. Three limits are in use: above 64 here, from 76 for context
// 1, and above 96 for a header candidate, so at 80 context 1 applies although no candidate is
// found.
bool ballHigh() { return BALL_getMaxHeight() > 64.0f && !g_ball.owner; }
// False during the tick of the launch itself, when the difference is still 0.
bool launched() { return g_clock.frameCounter - g_ball.launchTick > 0; }
std::int32_t sinceLaunch() { return g_clock.frameCounter - g_ball.launchTick; }

// The landing candidate of the header rows.
PlayerRecord* landingCandidate(PlayerRecord* p) {
  // Falls back on the player himself, so the half test of the header row has somebody to work
  // with.
  if (g_ball.owner == p) return p;
  PlayerRecord* q = USERACTION_findHeaderCandidate(p);
  return q ? q : p;
}

PlayerRecord* goalkeeperOf(const TeamRecord* t) { return t ? TEAM_getGoalkeeper(t) : nullptr; }

// Keeps the goalkeeper's charge request in step with button 6 and runs as a side effect of
// choosing a context. A new request is made only while the ball is not with the player's own team
// and no request is pending.
void chargeRequest(PlayerRecord* p) {
  if (g_matchState.phase != kPhaseInPlay || !p->team) return;
  PlayerRecord* keeper = goalkeeperOf(p->team);
  if (!keeper || keeper == p) return;
  ControllerRecord* c = p->controller;
  const PlayerRecord* owner = g_ball.owner;
  if (c && CONTROLLER_getButton(c, 6) != 0) {
    if ((!owner || owner->team != p->team) && !KEEPER_getChargeRequest(keeper)) KEEPER_requestCharge(keeper, c);
  } else if (c && KEEPER_getChargeRequest(keeper) == c) {
    KEEPER_setChargeRequest(keeper, nullptr);
  }
}

std::int32_t lastKickerRule(const PlayerRecord* p) {
  // For 20 frames after his kick the kicker gets no actions, unless he is in the attacked penalty
  // area. A kick at midfield 5 frames ago gives -1, and from frame 21 on it gives 3.
  if (g_ball.lastKicker != p || sinceLaunch() > 20) return 3;
  const float* at = PLAYER_getPosition(p);
  const bool dir0 = !p->team || p->team->direction == 0;
  const bool attackingThird = dir0 ? at[2] >= g_pitch.halfLength / 3.0f : at[2] < -g_pitch.halfLength / 3.0f;
  // The box test takes either end of the pitch; attackingThird narrows it to the opponents' one.
  const bool inBox = std::fabs(at[0]) < g_pitch.halfPenaltyAreaWidth && std::fabs(at[2]) > g_pitch.penaltyLineZ;
  return attackingThird && inBox ? 3 : -1;
}

// The tests run from certain to doubtful: who controls the ball, then who played it last, then how
// high it is, then who touched it. A later test relies on the earlier ones having failed.
std::int32_t selectInPlay(PlayerRecord* p) {
  const PlayerRecord* controlling = g_ball.controllingPlayer;
  if (controlling == p) {
    float heading = 0.0f;
    if (!CONTROLLER_isAnalogue(p->controller, PAD_STICK_X))
      heading = CONTROLLER_getAimValue(p->controller);
    else
      heading = runHeadingOrFacing(p);
    // Besides giving the context this refreshes the shared stick target, the team-mate
    // USERACTION_callRun sends off by default. That is why the selection has to run even while the
    // context stays the same.
    g_matchState.stickTarget = PLAYER_pickTeammateByHeading(g_ball.position, p, heading, p->team, 0, 0.0f);
    return 0;
  }
  if (controlling && controlling->team != p->team) return 2;
  if (controlling) return lastKickerRule(p);
  const PlayerRecord* lastOwner = g_ball.lastOwner;
  const PlayerRecord* kicker = g_ball.lastKicker;
  // For 29 frames after a launch by an opposing outfield player whose kicker is within 384, the
  // player still counts as defending, so his tackle buttons keep working. A goalkeeper's ball is
  // exempt.
  if (lastOwner && lastOwner->team != p->team && lastOwner->role != 0 && sinceLaunch() < 30 && kicker &&
      groundDistance(PLAYER_getPosition(kicker), PLAYER_getPosition(p)) < 384.0f)
    return 2;
  if (BALL_getMaxHeight() >= 76.0f) return 1;
  // The last man to touch the ball gets context 3 without going through lastKickerRule, so its
  // 20-frame wait does not apply to him. His stick target is looked for from the landing point,
  // not from where the ball is now.
  if ((p->team && p->team->ballTouchPlayer == p) || g_matchState.lastTouchPlayer == p) {
    if (!g_ball.controllingPlayer)
      g_matchState.stickTarget =
          PLAYER_pickTeammateByHeading(g_ball.landingPoint, p, runHeadingOrFacing(p), p->team, 0, 0.0f);
    return 3;
  }
  return lastKickerRule(p);
}

std::int32_t selectRaw(PlayerRecord* p) {
  const std::int32_t phase = g_matchState.phase;
  if (g_clock.periodKind == PERIOD_SHOOT_OUT) {
    const PlayerRecord* owner = g_ball.owner;
    // In a shoot-out nobody has actions while the ball is free or with a goalkeeper, except a
    // goalkeeper who is himself in task 13 or 14, the tasks that lead to the penalty context
    // below.
    if (!owner || (owner->role == 0 && owner->taskId != 13 && owner->taskId != 14)) return -1;
  }
  // Must come before the returns that follow, so that letting go of the button withdraws the
  // request even when the player ends up without a context.
  chargeRequest(p);
  // These two tasks come ahead of the phase tests, so their contexts hold in any phase.
  if (p->taskId == 54 && p->taskSubState == 2) return 10;
  if (p->taskId == 58) return 11;
  if (phase == 12 || p->taskId == 10 || p->taskId == 11) return -1;
  if ((phase == 4 || phase == 6) && p->role == 0 && MATCH_playerSide(p) != g_matchState.phaseSide) return -1;
  if (phase == 10 || phase == 13) return -1;
  if (g_clock.flags & CLOCK_PERIOD_END) return -1;
  if (p->taskId == 13 || p->taskId == 14) return g_matchState.restartControl ? 6 : -1;
  if (phase != kPhaseInPlay) {
    const PlayerRecord* owner = g_ball.owner;
    // The taker's contexts need restartControl, his own team on the ball and the player being the
    // restart taker. Once restartControl is cleared he drops to context 7 like everybody else.
    if (g_matchState.restartControl && owner && owner->team == p->team && g_matchState.restartTaker == p)
      return p->taskId == 51 ? 5 : 4;
    return 7;
  }
  return selectInPlay(p);
}

// --- Dispatch -----------------------------------------------------------------------------

void arm(ButtonTrackerEntry* e, PlayerRecord* p, ButtonTickHandler handler, ButtonAction action) {
  BUTTONTRACKER_arm(e, p, handler, action, 0, 0, 0);
}
void once(ButtonTrackerEntry* e, PlayerRecord* p, ButtonAction action) { arm(e, p, BUTTONTRACKER_runOnce, action); }
void power(ButtonTrackerEntry* e, PlayerRecord* p, ButtonAction action) { arm(e, p, USERACTION_powerUpKick, action); }
void prePress(ButtonTrackerEntry* e, PlayerRecord* p, ButtonAction action) {
  arm(e, p, USERACTION_powerUpPrePress, action);
}

// An action has no room for an option number, so each of the three receivers gets a function of
// its own. Context 10 ties options 0, 1 and 2 to the codes 4, 1 and 16.
void receiverOption(PlayerRecord*, std::int32_t option) { SETPLAY_takeKickToReceiver(option); }
void receiverOption0(PlayerRecord* p, std::int32_t) { receiverOption(p, 0); }
void receiverOption1(PlayerRecord* p, std::int32_t) { receiverOption(p, 1); }
void receiverOption2(PlayerRecord* p, std::int32_t) { receiverOption(p, 2); }

void dispatchOpenPlay(std::int32_t code, ButtonTrackerEntry* e, PlayerRecord* p) {
  switch (code) {
    case 4:
      // The same button clears in the player's own half and charges a shot in the other one.
      if (inOwnHalf(p))
        once(e, p, USERACTION_assistedClearance);
      else
        power(e, p, USERACTION_shoot);
      break;
    case 2: once(e, p, USERACTION_smartPass); break;
    case 1:
      // While the ball is high the press is taken up by an empty action, so no kick gets charged.
      if (ballHigh())
        once(e, p, USERACTION_none);
      else
        power(e, p, USERACTION_lobOrCross);
      break;
    case 16:
      if (ballHigh())
        once(e, p, USERACTION_none);
      else
        power(e, p, USERACTION_pass);
      break;
    case 8: once(e, p, USERACTION_callRun); break;
    case 64: once(e, p, USERACTION_sniper); break;
    default: break;
  }
}

void dispatchHeaderRow(ButtonTrackerEntry* e, PlayerRecord* p) {
  // The half is that of the man nearest the landing point, not of the one who pressed. If he
  // stands in his own half control goes to him, even when the presser is upfield; otherwise a shot
  // is prepared.
  const PlayerRecord* q = landingCandidate(p);
  if (inOwnHalf(q))
    once(e, p, USERACTION_switchToHeader);
  else
    prePress(e, p, USERACTION_preShot);
}

}  // namespace

std::int32_t USERACTION_selectContext(PlayerRecord* player) {
  if (!player) return -1;
  std::int32_t context = selectRaw(player);
  // Overrides whatever the tests above returned, -1 included, once a goalkeeper holds the ball in
  // open play.
  if (g_ball.owner == player && player->role == 0 && g_matchState.phase == kPhaseInPlay &&
      KEEPER_getHolding(player) != 0)
    context = 9;
  return context;
}

std::uint8_t USERACTION_contextMask(std::int32_t from, std::int32_t to) {
  if (from < 0 || from > 11 || to < 0 || to > 11) return 0;
  if (from >= 9) return 0;
  if (to == 8) return 0xFF;
  if (to >= 9) return 0;
  if (from == 7 || from == 8) return 0;
  // Handlers survive here only when a restart context, 4 or 5, stays as it is.
  if (to >= 4) return (from == 4 || from == 5) && from == to ? 0xFF : 0;
  // A set bit keeps that button's handler. Going from 1 to 0 gives 0x17, which keeps bits 0, 1, 2
  // and 4, so a kick prepared under a high ball carries on once it is at the feet. Going from 0 to
  // 2 gives 0x10, which keeps bit 4 alone.
  static constexpr std::uint8_t kRows[7][4] = {
      {0x00, 0x10, 0x10, 0x10}, {0x17, 0x00, 0x10, 0xFF}, {0x10, 0x10, 0x00, 0x12}, {0x17, 0xFF, 0x1F, 0x00},
      {0x10, 0x10, 0x10, 0x10}, {0x10, 0x10, 0x10, 0x10}, {0x10, 0x10, 0x10, 0x10},
  };
  // The returns above leave only 0 to 6 for from and 0 to 3 for to, which is exactly the size of
  // the table; loosening one of them would read outside it.
  return kRows[from][to];
}

void USERACTION_updateContext(PlayerRecord* player) {
  ControllerRecord* c = player ? player->controller : nullptr;
  if (!c) return;
  const std::int32_t next = USERACTION_selectContext(player);
  const std::int32_t old = c->context;
  // Going into or out of -1 cancels nothing. From 0 through -1 to 3 the armed handlers stay,
  // whereas a direct change from 0 to 3 applies the mask 0x10 and cancels seven bits.
  if (next == -1 || old == -1) {
    c->context = next;
    return;
  }
  if (next == old) return;
  c->context = next;
  const std::uint8_t mask = USERACTION_contextMask(old, next);
  if (mask == 0xFF) return;
  for (int bit = 0; bit < 8; ++bit)
    if (!(mask >> bit & 1)) CONTROLLER_cancelButtonBit(c, bit);
}

void USERACTION_dispatch(std::int32_t context, ButtonTrackerEntry* e, PlayerRecord* p) {
  if (!e || !p) return;
  const std::int32_t code = e->code;
  switch (context) {
    case 0: dispatchOpenPlay(code, e, p); break;
    case 1:
      if (code == 1) {
        // In the very tick of the launch the press becomes a tackle, and code 4 arms nothing; a
        // tick later both prepare a kick instead.
        if (launched())
          prePress(e, p, USERACTION_preLob);
        else
          once(e, p, USERACTION_tackle);
      } else if (code == 4 && launched()) {
        dispatchHeaderRow(e, p);
      }
      break;
    case 2:
      // A receiver is treated as if the ball were already his: the clear, shot and smart pass
      // follow the rules of context 0 instead of the tackles.
      if (inTask(p, kTaskReceive)) {
        if (code == 4) {
          if (inOwnHalf(p))
            once(e, p, USERACTION_assistedClearance);
          else
            power(e, p, USERACTION_shoot);
        } else if (code == 2) {
          once(e, p, USERACTION_smartPass);
        }
      } else if (code == 1 && !ballHigh()) {
        once(e, p, USERACTION_tackle);
      } else if (code == 4 && !ballHigh()) {
        once(e, p, USERACTION_standingTackle);
      } else if (code == 2) {
        once(e, p, USERACTION_switchPlayer);
      }
      break;
    case 3:
      switch (code) {
        case 1: prePress(e, p, USERACTION_preLob); break;
        case 2: once(e, p, USERACTION_switchPlayer); break;
        case 16: once(e, p, USERACTION_none); break;
        case 4: dispatchHeaderRow(e, p); break;
        case 8: once(e, p, USERACTION_callRun); break;
        default: break;
      }
      break;
    case 4:
      if (code == 1 || code == 2 || code == 4) once(e, p, USERACTION_releaseRestart);
      break;
    case 5:
      // These three charge first; their actions read the level reached through
      // USERACTION_getPowerLevel.
      if (code == 1) power(e, p, USERACTION_setPlayKick);
      if (code == 2) power(e, p, USERACTION_setPlayShortKick);
      if (code == 4) power(e, p, USERACTION_setPlayPass);
      break;
    case 6:
      // Armed without an action, so everything the press does has to come from the aim handler.
      if (code == 4) arm(e, p, USERACTION_penaltyAim, nullptr);
      break;
    case 7:
      if (code == 2) once(e, p, USERACTION_switchPlayer);
      // Armed for any player in a dead ball; USERACTION_wallJump itself ignores those who are not
      // in task 55.
      if (code == 16 || code == 4 || code == 1) once(e, p, USERACTION_wallJump);
      break;
    case 9:
      if (code == 2) once(e, p, USERACTION_keeperThrow);
      if (code == 1 || code == 4) once(e, p, USERACTION_keeperKick);
      break;
    case 10:
      if (code == 4) once(e, p, receiverOption0);
      if (code == 1) once(e, p, receiverOption1);
      if (code == 16) once(e, p, receiverOption2);
      break;
    case 11:
      if (code == 4 || code == 1 || code == 2) once(e, p, USERACTION_setPlayHeading);
      break;
    default: break;
  }
}

// --- Actions ------------------------------------------------------------------------------

void USERACTION_none(PlayerRecord* player, std::int32_t) {
  // The heading is read and dropped; the action serves rows where a button should be taken up
  // without a kick.
  float h = 0.0f;
  CONTROLLER_getRunHeading(player ? player->controller : nullptr, &h);
}

PlayerRecord* USERACTION_findHeaderCandidate(PlayerRecord* player) {
  if (!player || BALL_getMaxHeight() <= 96.0f) return nullptr;
  // The 0 leaves out goalkeepers. The player himself can come back, and USERACTION_switchToHeader
  // then does nothing because he already has a controller.
  return TEAM_findNearestPlayer(g_ball.landingPoint, player->team, 0, nullptr);
}

void USERACTION_switchToHeader(PlayerRecord* player, std::int32_t) {
  if (!player || g_ball.owner == player) return;
  PlayerRecord* q = USERACTION_findHeaderCandidate(player);
  // A team-mate who is already under human control keeps his controller, and the press has no
  // effect.
  if (q && !q->controller) PLAYER_handOverControl(player, q, false, 0);
}

void USERACTION_assistedClearance(PlayerRecord* player, std::int32_t) {
  // Refused until the frame counter reaches the player's next allowed kick frame.
  if (player && g_clock.frameCounter >= player->nextKickFrame) PASSASSIST_aimLob(player);
}

namespace {
bool tackleAllowed(const PlayerRecord* p) {
  if (!p || !TACKLE_canChallenge(p)) return false;
  const Animation::KOVAActor* a = p->actor;
  const std::int32_t type = a && a->root ? a->root->GetType() : 0;
  // A challenge starts only from a move group or child blend at the root of the animation, so it
  // does not cut into another kind of sequence. Tasks 8, 44 and 46 refuse it as well.
  if (type != Animation::kInstanceMoveGroup && type != Animation::kInstanceChildBlend) return false;
  return p->taskId != 8 && p->taskId != 44 && p->taskId != 46;
}
}  // namespace

void USERACTION_tackle(PlayerRecord* player, std::int32_t) {
  if (!tackleAllowed(player)) return;
  const float* at = PLAYER_getPosition(player);
  // This tackle asks for a place inside the lines but not for a phase; the standing tackle asks
  // for open play instead.
  if (std::fabs(at[0]) > g_pitch.halfWidth || std::fabs(at[2]) > g_pitch.halfLength) return;
  TACKLE_startChallenge(player, 1);
}

void USERACTION_standingTackle(PlayerRecord* player, std::int32_t) {
  if (g_matchState.phase != kPhaseInPlay || !tackleAllowed(player)) return;
  // A shielding player (task 47) hands the press to his task, which is not built yet.
  if (player->taskId == 47) return;
  TACKLE_startStandingTackle(player);
}

void USERACTION_switchPlayer(PlayerRecord* player, std::int32_t) {
  if (!player || g_ball.owner == player) return;
  // At a restart the man chosen to receive the ball cannot switch away from himself.
  if (g_matchState.phase != kPhaseInPlay && g_matchState.restartReceiver == player) return;
  // The search is a service that may not be set; the press then does nothing.
  if (const auto find = MATCH_tasks().findSwitchTarget) find(player, true);
}

PlayerRecord* USERACTION_findForwardRunner(PlayerRecord* player) {
  if (!player || !player->team) return nullptr;
  // Needs its initial value, because TEAM_getOffsideLine leaves it unwritten for an invalid side.
  float line = 0.0f;
  TEAM_getOffsideLine(MATCH_playerSide(player), &line);
  const float* at = PLAYER_getPosition(player);
  const bool crossing = USERACTION_isInCrossingZone(player->team, at) && CONFIG_getInt("OPTIONS/CROSSINGMODEL") == 1;
  float best = 2.0f * g_pitch.halfLength;
  PlayerRecord* result = nullptr;
  const std::int32_t attackedEnd = player->team->direction == 1 ? 0 : 1;
  const TeamRecord* t = player->team;
  for (int i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = t->players[i];
    if (!m || m == player) continue;
    const float* mp = PLAYER_getPosition(m);
    if (FIELD_isInSidePenaltyArea(attackedEnd, mp)) continue;
    const float d = std::fabs(mp[2] - line);
    // Wants the team-mate closest in depth to the line but still more than 240 from it, on either
    // side: of 100, 300 and 500 the one at 300 is taken. While crossing he must also be within the
    // width of the penalty area. A goalkeeper can come out of this; USERACTION_callRun turns him
    // down.
    if (d < best && d > 240.0f && (!crossing || std::fabs(mp[0]) < g_pitch.halfPenaltyAreaWidth)) {
      result = m;
      best = d;
    }
  }
  return result;
}

void USERACTION_callRun(PlayerRecord* player, std::int32_t) {
  if (!player || SNIPER_isActive() || !g_ball.controllingPlayer) return;
  PlayerRecord* controlling = g_ball.controllingPlayer;
  // A controlling player in the receiving task without the ball has a pass on its way.
  const bool receiving = inTask(controlling, kTaskReceive) && !g_ball.owner;
  PlayerRecord* runner = nullptr;
  if (receiving) {
    runner = controlling;
  } else {
    // The order of choice is a receiver waiting for the pass, the last owner while the ball is
    // free and he is still in task 4 or 8, the stick target, a team-mate along the heading, and
    // finally the forward runner.
    runner = g_matchState.stickTarget;
    const PlayerRecord* last = g_ball.lastOwner;
    if (!g_ball.owner && last && (last->taskId == 4 || last->taskId == 8)) runner = const_cast<PlayerRecord*>(last);
  }
  if (!runner) {
    runner = PLAYER_pickTeammateByHeading(PLAYER_getPosition(player), player, runHeadingOrFacing(player),
                                          player->team, 0, 0.0f);
    if (!runner) runner = USERACTION_findForwardRunner(player);
  }
  if (!runner || runner->role == 0 || !runner->team) return;
  // The run aims at the goal line the runner attacks; the branches below set only its x.
  const float goalZ = runner->team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
  float target[3] = {0.0f, 0.0f, goalZ};
  // Repeated calls on a man in task 2 change his run in a circle: the first takes his lane, the
  // second the touchline on his side, the third his run point, and a fourth the lane again. A
  // runner at x -300 is sent to -halfWidth on the second call, and x 0 counts as the positive
  // side.
  if (runner->taskId == 2 && runner->runState == 1) {
    target[0] = (PLAYER_getPosition(runner)[0] < 0.0f ? -1.0f : 1.0f) * g_pitch.halfWidth;
    runner->runState = 2;
  } else if (runner->taskId == 2 && runner->runState == 2) {
    target[0] = TEAM_getRunPoint(runner)[0];
    runner->runState = 3;
  } else {
    target[0] = TEAM_getRunLanePoint(runner)[0];
    runner->runState = 1;
  }
  // target is a local array, so sizeof covers its three floats; runTarget must have room for them.
  std::memcpy(runner->runTarget, target, sizeof target);
  // A man with the pass on its way is only marked, so that he is not pulled off the ball; the
  // others start at once.
  if (receiving) {
    runner->calledRunByte = 1;
  } else {
    USERACTION_startRun(runner);
  }
}

void USERACTION_sniper(PlayerRecord* player, std::int32_t) {
  if (g_matchState.phase != kPhaseInPlay || USERACTION_isSlot13Held(player) || USERACTION_isComboHeld(player)) return;
  // The same button opens the mode and, once it is active, steps on within it.
  if (SNIPER_isActive())
    SNIPER_cycle();
  else
    SNIPER_begin(player);
}

void USERACTION_releaseRestart(PlayerRecord* player, std::int32_t) {
  if (!player) return;
  // On a throw-in the press also ends the user's hold on the restart, after which the selection no
  // longer gives this player contexts 4 and 5.
  if (g_matchState.phase == kPhaseThrowIn && g_matchState.aimCursorReset != 0 && g_ball.owner == player &&
      g_matchState.restartControl)
    g_matchState.restartControl = 0;
  // The release depends on the taker's task: 52 arms his pass, 51 kicks with the power level of
  // his side. In any other task nothing is released here.
  if (player->taskId == 52) SETPLAY_armTakerPass(player);
  if (player->taskId == 51) SETPLAY_kickToTeammate(player, USERACTION_getPowerLevel(MATCH_playerSide(player)));
}

void USERACTION_setPlayPass(PlayerRecord* player, std::int32_t) {
  if (!player) return;
  if (player->taskId == 52) SETPLAY_armTakerPass(player);
  if (player->taskId == 51) SETPLAY_kickToTeammate(player, USERACTION_getPowerLevel(MATCH_playerSide(player)));
}

void USERACTION_setPlayKick(PlayerRecord* player, std::int32_t) {
  if (player && player->taskId == 51)
    SETPLAY_kickToTeammate(player, USERACTION_getPowerLevel(MATCH_playerSide(player)));
}

void USERACTION_setPlayShortKick(PlayerRecord* player, std::int32_t) {
  if (player && player->taskId == 51) SETPLAY_kickShort(player, USERACTION_getPowerLevel(MATCH_playerSide(player)));
}

void USERACTION_wallJump(PlayerRecord* player, std::int32_t) {
  if (player && player->taskId == 55) SETPLAY_wallJump(player, 1);
}

void USERACTION_setPlayHeading(PlayerRecord* player, std::int32_t) {
  // Without a run heading from the stick the kick is requested along the player's facing.
  if (player) SETPLAY_requestKickHeading(player, runHeadingOrFacing(player));
}

void USERACTION_keeperThrow(PlayerRecord* player, std::int32_t) { KEEPER_startThrow(player); }
void USERACTION_keeperKick(PlayerRecord* player, std::int32_t) { KEEPER_startKick(player); }

void USERACTION_triggerFeint(PlayerRecord* player, std::int32_t) {
  // Refused while the run button is held, while the sniper mode is active, and for a player whose
  // flag bit 0 marks him unavailable.
  if (!player || USERACTION_isRunButtonHeld(player) || SNIPER_isActive() || (player->flags & 1u)) return;
  // With the combo held the second stick picks a tactics icon: no feint.
  if (USERACTION_isComboHeld(player)) return;
  const float h = runHeadingOrFacing(player);
  // A shielding player (task 47) feints through his task, which is not built yet.
  if (player->taskId == kTaskReceive) RECEIVE_playFeint(player, h);
}

// --- The seam -----------------------------------------------------------------------------

namespace {
bool canChallenge(const PlayerRecord* p) { return TACKLE_canChallenge(p); }
ControllerRecord* keeperRequest(const PlayerRecord* k) { return KEEPER_getChargeRequest(k); }
// The seam's search has no outfieldOnly argument; it is fixed at 1 here, so a goalkeeper is never
// offered.
PlayerRecord* nearestFree(const float point[3], TeamRecord* team, std::int32_t role) {
  return TEAM_findNearestFreePlayer(point, team, role, 1);
}
}  // namespace

// Most entries fit the seam as they are; the three functions above adapt the rest to its
// signatures.
void USERACTION_install() {
  UserActionServices s;
  s.updateContext = USERACTION_updateContext;
  s.dispatch = USERACTION_dispatch;
  s.triggerFeint = USERACTION_triggerFeint;
  s.canChallenge = canChallenge;
  s.showHint = IDCPOS_showHint;
  s.sniperActive = SNIPER_isActive;
  s.keeperChargeRequest = keeperRequest;
  s.setKeeperChargeRequest = KEEPER_setChargeRequest;
  s.takeControlFromFarthestHuman = TEAM_takeControlFromFarthestHuman;
  s.findNearestFreePlayer = nearestFree;
  // USERACTION_callRun starts its runs through the seam rather than directly, so this entry has to
  // be in place before a called run can begin.
  s.startRun = USERACTION_startRunNow;
  USERACTION_setServices(&s);
}
