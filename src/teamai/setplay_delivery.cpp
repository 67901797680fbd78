/*
 * Takes a set piece from the placing of the kicker to the struck ball and back to normal play. The
 * kick taker and the lay-off taker are state machines on taskState, advanced by repeated update
 * calls, with their data in SETPLAY_state. SETPLAY_startKickTaker has to come first, as it stores
 * the fallback target; a receiver is then chosen by request or by draw, which fixes target, flight
 * and countdown. From these the kicker times the runners, the role animations and the lay-off
 * taker. g_setPieceCountdown holds the share of time left until the strike.
 */
#include "teamai/setplay_delivery.h"

#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/receive.h"
#include "actions/restarttasks.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/indicators.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rules.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/team.h"
#include "match/controller.h"

SetPieceCountdown g_setPieceCountdown;

namespace {

constexpr float kPenaltySpotFromLine = 576.0f;
constexpr float kCurve = 0.05f;
constexpr float kCurveShrink = 0.8333333f;
constexpr int kCurveTries = 25;
constexpr std::int32_t kFollowThroughLimit = 150;  // ticks a kick clip may take to hand the taker back

void (*g_cameraParam)(std::int32_t, std::int32_t) = nullptr;

// The kick is over: back to normal play.
void backToPlay(PlayerRecord* p) {
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_PLAY, true, true, 0, 0);
}

std::int32_t now() { return g_clock.frameCounter; }
bool attacking(const PlayerRecord* p) { return p && p->team && p->team->side == g_matchState.phaseSide; }
bool teamHasHumans(const PlayerRecord* p) { return p && p->team && p->team->humanCount > 0; }

const Animation::Sequence* kickSequence(const PlayerRecord* p) {
  return SETPLAY_sequenceByCode(SETPLAY_state(p).roleSequence);
}

// The taker's kick (or lay-off) clip from its start, mirrored as the role.
void playKickClip(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* K = kickSequence(p);
  const SetPieceRole* role = SETPLAY_stateRole(p);
  // With no actor or no sequence nothing plays, and the follow-through then lasts until
  // kFollowThroughLimit unless clipEnded is set elsewhere.
  if (p->actor && K)
    p->actor->PlayClip(K, s.heading, 1.0f, 0.0f, 6.0f, role && role->mirrored, SETPLAY_onClipEnd,
                       SETPLAY_clipData(p), 0);
  s.clipEnded = 0;
}

void endStateTick(PlayerRecord* p, std::int32_t stateBefore) {
  // A state entered during this tick keeps the timer it began with; only a state that lasted the
  // whole tick is counted on.
  if (p->taskState == stateBefore) ++SETPLAY_state(p).stateTimer;
}

bool restartHeld() {
  return TEAM_isRestartHeld(0) || TEAM_isRestartHeld(1) || (g_matchState.flags & MATCH_RESTART_SET_UP) != 0;
}

// Sub-state 0 of both takers: placed on the first tick, then waiting for the hold to clear.
bool placeAndWait(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  if (s.stateTimer == 1) {
    float ball[3];
    SETPLAY_getKickBallPoint(ball);
    if (p->taskId == SETPLAY_TASK_LAY_OFF) std::memcpy(ball, g_ball.restartSpot, sizeof ball);
    SETPLAY_placeAtKickStart(p, ball);
    SETPLAY_placeOnRoleSpot(p);
  }
  return !restartHeld();
}

void turnToBall(PlayerRecord* p) {
  if (p->actor) p->actor->FaceTowards(g_ball.position);
}

// Sent by address with events 78, 92 and 93, with kind 1 from the kick taker and 2 from the
// lay-off taker. The senders keep it on the stack, so a listener must copy what it needs.
struct KickPayload {
  PlayerRecord* player;
  std::int32_t kind;
  std::int32_t value;
};

// The choice: R the receiver (null: the stored target).
void commitChoice(PlayerRecord* taker, PlayerRecord* R) {
  SetPlayState& s = SETPLAY_state(taker);
  s.chosenReceiver = SETPLAY_playerCode(R);
  PlayerRecord* partner = nullptr;
  // With no receiver the target and the 60 ticks set in SETPLAY_startKickTaker remain in use.
  if (R) {
    SetPlayState& r = SETPLAY_state(R);
    r.chosen = 1;
    partner = SETPLAY_playerByCode(r.partner);
    if (partner && partner->taskId == SETPLAY_TASK_ROLE_PLAYER) SETPLAY_state(partner).chosen = 1;
    s.countdown = r.mobile ? g_setPlayTuning.kickTakerCountdownRun : g_setPlayTuning.kickTakerCountdownJostle;
    float height = 0.0f;
    SETPLAY_contactPlace(SETPLAY_getFinishMoveGroup(r.finishKind), nullptr, nullptr, &height);
    // The ball is aimed at where the run ends, at the contact height of the receiver's finishing
    // move.
    s.target[0] = r.runEnd[0];
    s.target[1] = height;
    s.target[2] = r.runEnd[2];
    float ball[3];
    SETPLAY_getKickBallPoint(ball);
    s.flightTicks = SETPLAY_computeKickFlight(ball, s.target);
  } else {
    s.countdown = g_setPlayTuning.kickTakerCountdownJostle;
  }
  if (teamHasHumans(taker) && !taker->controller)
    CONTROLLER_switchToPlayer(SETPLAY_setPieceCounter(taker->team->side), taker);
  if (partner && partner->team && partner->team->humanCount > 0 && !partner->controller)
    CONTROLLER_switchToPlayer(SETPLAY_setPieceCounter(partner->team->side), partner);
  if (s.cornerFlag && R) MATCHEVENT_broadcast(11, &R, static_cast<int>(sizeof R));
  // From here choosingTaker returns null, so a later request or draw cannot replace the choice.
  s.choiceMade = 1;
}

PlayerRecord* optionPlayer(const SetPlayState& s, std::int32_t i) {
  if (i < 0 || i > 2) return nullptr;
  // Options are codes collected in state 1, so the player is looked up again and must still be on
  // his role task.
  PlayerRecord* p = SETPLAY_playerByCode(s.options[i]);
  return p && p->taskId == SETPLAY_TASK_ROLE_PLAYER ? p : nullptr;
}

// The taker who may still choose; null when none or the choice is made.
PlayerRecord* choosingTaker() {
  PlayerRecord* t = SETPLAY_findKickTaker();
  return t && !SETPLAY_state(t).choiceMade ? t : nullptr;
}

void theKick(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  g_setPieceCountdown.mode = 0;
  BALL_releaseOwner(p, false);
  float P[3] = {s.target[0], s.target[1], s.target[2]};
  std::int32_t F = s.flightTicks;
  PlayerRecord* R = SETPLAY_playerByCode(s.chosenReceiver);
  // P and F are copies, so a contact point found for the receiver can adjust this kick without
  // changing the stored target and flight.
  const bool v = SETPLAY_receiverContactPoint(R, P, &F);
  SETPLAY_computeKickCurve(p);
  if (v) MATCHEVENT_broadcast(87);
  MATCHEVENT_broadcast(44);
  BALL_passToPoint(p, P, F, s.curve, 1, false, false);
  if (R) RECEIVE_setPendingReceiver(R, now() + F, P);
  BALL_shootAtGoal(p, s.curve, 1, 0.0f, 1.0f);
  SETPLAY_receiverExpectBall(R, P, F);
  INDICATOR_remove(p, 39);
  INDICATOR_add(p, 39, F, P[0], P[2]);
  p->lastKickTick = g_ball.launchTick;
  SETPLAY_stampKickTick(g_ball.launchTick);
  const KickPayload payload{p, 1, 50};
  MATCHEVENT_broadcast(78, &payload, static_cast<int>(sizeof payload));
  MATCHEVENT_broadcast(s.cornerFlag ? 93 : 92, &payload, static_cast<int>(sizeof payload));
}

}  // namespace

void SETPLAY_resetDelivery() { g_setPieceCountdown = {}; }

PlayerRecord* SETPLAY_findKickTaker() {
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (attacking(p) && p->taskId == SETPLAY_TASK_KICK_TAKER) return p;
  return nullptr;
}

void SETPLAY_startKickTaker(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_KICK_TAKER, false, true, 0, 0);
  SETPLAY_advanceSetPieceCounters();
  SETPLAY_handOverRole(p);
  SetPlayState& s = SETPLAY_state(p);
  const int other = p->team ? 1 - p->team->side : 1;
  const float L = g_pitch.halfLength;
  // Fallback target: 576 units in front of the goal line, at the end picked by the other side's
  // direction. With a half length of 3000, direction 0 gives z = -2424 and any other direction
  // 2424.
  const float z = g_teams[other].direction == 0 ? -(L - kPenaltySpotFromLine) : L - kPenaltySpotFromLine;
  s.target[0] = 0.0f;
  s.target[1] = 0.0f;
  s.target[2] = z;
  s.flightTicks = 60;
  s.choiceMade = 0;
  s.chosenReceiver = -1;
  s.options[0] = s.options[1] = s.options[2] = -1;
  s.curve = 0.0f;
  s.countdown = 0;
  s.clockTicks = 0;
  s.cornerFlag = g_matchState.phase == PHASE_CORNER ? 1 : 0;
  g_clock.flags |= CLOCK_STOPPED;
  g_matchState.restartTaker = p;
  BALL_setOwner(p, 0);
  SETPLAY_setupKickRunUp(p, 0, s.target);
  MATCHEVENT_broadcast(86);
  SETPLAY_updateKickTaker(p);
}

void SETPLAY_collectReceivers(PlayerRecord* taker) {
  SetPlayState& s = SETPLAY_state(taker);
  s.options[0] = s.options[1] = s.options[2] = -1;
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (!attacking(p) || p->taskId != SETPLAY_TASK_ROLE_PLAYER) continue;
    const std::int32_t i = SETPLAY_state(p).typeIndex;
    // Each option slot belongs to one typeIndex; if two players share it, the later one in the
    // list stays.
    if (i >= 0 && i <= 2) s.options[i] = SETPLAY_playerCode(p);
  }
}

void SETPLAY_takeKickToReceiver(std::int32_t i) {
  if (CONFIG_exists("KICKTAKERRECEIVER")) i = CONFIG_getInt("KICKTAKERRECEIVER");
  PlayerRecord* taker = choosingTaker();
  if (!taker) return;
  PlayerRecord* R = optionPlayer(SETPLAY_state(taker), i);
  // An empty or out-of-range option leaves the choice open, so the taker waits for another request
  // or for his time to run out.
  if (R) commitChoice(taker, R);
}

void SETPLAY_takeKickByDraw(std::uint32_t draw) {
  PlayerRecord* taker = choosingTaker();
  if (!taker) return;
  const SetPlayState& s = SETPLAY_state(taker);
  // A configured option goes first, but if it is unfilled the draw decides as usual.
  if (CONFIG_exists("KICKTAKERRECEIVER")) {
    if (PlayerRecord* R = optionPlayer(s, CONFIG_getInt("KICKTAKERRECEIVER"))) {
      commitChoice(taker, R);
      return;
    }
  }
  PlayerRecord* filled[3];
  std::uint32_t n = 0;
  for (std::int32_t i = 0; i < 3; ++i)
    if (PlayerRecord* R = optionPlayer(s, i)) filled[n++] = R;
  // The draw is spread over the filled options only: with options 0 and 2 filled, a draw of 7
  // gives 7 % 2 = 1 and picks option 2. With none filled the stored target is used.
  commitChoice(taker, n ? filled[draw % n] : nullptr);
}

// Not a plain query: it may make the choice itself. A side without humans draws from
// SETPLAY_CPU_CHOICE_TICKS on unless a choice exists, and is decided purely by time. A side with
// humans is decided as soon as a choice exists, and at the deadline one is drawn for it.
bool SETPLAY_isKickDecided(PlayerRecord* taker) {
  SetPlayState& s = SETPLAY_state(taker);
  const std::int32_t ticks = s.stateTimer;
  if (!teamHasHumans(taker)) {
    if (!s.choiceMade && ticks >= SETPLAY_CPU_CHOICE_TICKS) SETPLAY_takeKickByDraw(MATH_simRandom());
    return ticks >= SETPLAY_CPU_DECIDE_TICKS;
  }
  if (s.choiceMade) return true;
  const std::int32_t deadline = RESTART_onlineDeadlines() ? SETPLAY_ONLINE_DEADLINE : SETPLAY_HUMAN_DEADLINE;
  if (ticks < deadline) return false;
  SETPLAY_takeKickByDraw(MATH_simRandom());
  return true;
}

PlayerRecord* SETPLAY_getChosenReceiver() {
  PlayerRecord* t = SETPLAY_findKickTaker();
  return t ? SETPLAY_playerByCode(SETPLAY_state(t).chosenReceiver) : nullptr;
}

PlayerRecord* SETPLAY_getTaskTarget() {
  const PlayerRecord* taker = g_matchState.restartTaker;
  return taker && taker->taskId == SETPLAY_TASK_KICK_TAKER ? SETPLAY_getChosenReceiver() : nullptr;
}

std::int32_t SETPLAY_computeKickFlight(const float from[3], const float to[3]) {
  const float dx = to[0] - from[0], dz = to[2] - from[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  // The apex rises with distance: 128 at 0, 224 at 1560 and 320 at 3120 units.
  const float apex = 128.0f + 192.0f * d / 3120.0f;
  const int ticks = BALL_computeLobFlightTicks(from[1], to[1], apex);
  return ticks > 0 ? ticks : 60;
}

// Weakens the curve by a sixth per try until the launch velocity has no z part pointing away from
// the halfway line. From 0.05 the tries run 0.05, 0.0417, 0.0347 and so on; after 25 failures, or
// with ballZ at 0, the answer is 0, no curve.
float SETPLAY_searchCornerCurve(float curve, float ballZ, const std::function<bool(float, float[3])>& launch,
                                int* tries) {
  if (tries) *tries = 0;
  for (int i = 0; i < kCurveTries; ++i) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (tries) ++*tries;
    const bool ok = launch(curve, v);
    if (ok && ((ballZ > 0.0f && v[2] <= 0.0f) || (ballZ < 0.0f && v[2] >= 0.0f))) return curve;
    curve *= kCurveShrink;
  }
  return 0.0f;
}

void SETPLAY_computeKickCurve(PlayerRecord* taker) {
  SetPlayState& s = SETPLAY_state(taker);
  const Animation::Sequence* K = kickSequence(taker);
  const Animation::SequenceProperty* p43 = K ? K->FindProperty(43) : nullptr;
  const std::int32_t selector = p43 ? p43->S32At(4) : 0;
  // Selector 1 bends by -0.05, 2 by +0.05 and anything else not at all; a mirrored role flips the
  // sign.
  s.curve = selector == 1 ? -kCurve : selector == 2 ? kCurve : 0.0f;
  const SetPieceRole* role = SETPLAY_stateRole(taker);
  if (role && role->mirrored) s.curve = -s.curve;
  if (!s.cornerFlag || selector != 1) return;
  const float target[3] = {s.target[0], s.target[1], s.target[2]};
  const std::int32_t flight = s.flightTicks;
  s.curve = SETPLAY_searchCornerCurve(s.curve, g_ball.position[2], [&](float c, float v[3]) {
    return BALL_solveVelocity(target, c, flight, v);
  });
}

void SETPLAY_updateKickTaker(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // The switch works on the state at the start of the tick, so apart from the fall-through from 4
  // to 5 a new state is first handled on the next call.
  const std::int32_t state = p->taskState;
  if (state < 3 && teamHasHumans(p) && !p->controller)
    CONTROLLER_switchToPlayer(SETPLAY_setPieceCounter(p->team->side), p);
  if (state >= 3 && state <= 5) {
    INDICATOR_remove(p, 39);
    INDICATOR_add(p, 39, 2, s.target[0], s.target[2]);
  }
  const int side = p->team ? p->team->side : 0;
  switch (state) {
    case 0:
      if (placeAndWait(p)) SETPLAY_setState(p, 1);
      break;
    case 1:
      SETPLAY_collectReceivers(p);
      SETPLAY_setState(p, 2);
      break;
    case 2:
      turnToBall(p);
      if (SETPLAY_isKickDecided(p)) {
        g_setPieceCountdown.mode = side == 1 ? 3 : 2;
        g_setPieceCountdown.percent[side] = 100.0f;
        MATCHEVENT_broadcast(91);
        // The clock spans the countdown plus the clip up to contact, and has to be set before the
        // timing calls that take it.
        s.clockTicks = SETPLAY_contactTime(kickSequence(p)) + s.countdown;
        SETPLAY_timeRunnerRoles(s.clockTicks, s.flightTicks);
        SETPLAY_timeRoleAnimations(s.clockTicks, s.flightTicks);
        SETPLAY_timeLayOffTaker(s.clockTicks);
        SETPLAY_setState(p, 3);
      } else if (teamHasHumans(p) && !s.choiceMade) {
        for (int i = 0; i < 3; ++i)
          if (PlayerRecord* o = SETPLAY_playerByCode(s.options[i])) INDICATOR_add(o, 40, 2, static_cast<float>(i));
      }
      break;
    case 3:
      turnToBall(p);
      // With a countdown of 60 and contact at 30, clockTicks is 90: percent is 66.7 at timer 30
      // and 33.3 at timer 60. State 5 carries on from 30 / 90 = 33.3 down to 0 at contact.
      if (s.clockTicks > 0)
        g_setPieceCountdown.percent[side] =
            static_cast<float>(s.clockTicks - s.stateTimer) * 100.0f / static_cast<float>(s.clockTicks);
      if (s.stateTimer >= s.countdown) {
        g_clock.flags &= ~CLOCK_STOPPED;
        SETPLAY_setState(p, 4);
      }
      break;
    case 4: {
      if (g_matchState.phase == PHASE_FREE_KICK && g_cameraParam) g_cameraParam(26, 1);
      playKickClip(p);
      float ball[3];
      SETPLAY_getKickBallPoint(ball);
      // The taker himself is booked to meet the ball at the moment of contact.
      RECEIVE_setPendingReceiver(p, now() + SETPLAY_contactTime(kickSequence(p)), ball);
      SETPLAY_setState(p, 5);
      [[fallthrough]];
    }
    case 5:
      if (s.clockTicks > 0)
        g_setPieceCountdown.percent[side] =
            static_cast<float>(SETPLAY_contactTime(kickSequence(p)) - s.stateTimer) * 100.0f / static_cast<float>(s.clockTicks);
      if (p->taskState == 5 && s.stateTimer >= SETPLAY_contactTime(kickSequence(p))) {
        theKick(p);
        SETPLAY_setState(p, 6);
      }
      break;
    default:
      if (p->actor) p->actor->LookAt(g_ball.position);
      if (s.clipEnded || s.stateTimer >= kFollowThroughLimit) {
        backToPlay(p);
        return;
      }
      break;
  }
  // State 5 entered by fall-through counts its first tick as well; without that the contact would
  // come one tick later.
  if (p->taskId == SETPLAY_TASK_KICK_TAKER) endStateTick(p, p->taskState == 5 && state == 4 ? 5 : state);
}

void SETPLAY_startLayOffTaker(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_LAY_OFF, false, true, 0, 0);
  SETPLAY_handOverRole(p);
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* seq = kickSequence(p);
  // A clip without property 28 makes no pass, so state 4 goes straight on to the follow-through.
  s.hasPass = seq && seq->FindProperty(28) ? 1 : 0;
  SETPLAY_placeAtKickStart(p, g_ball.restartSpot);
  SETPLAY_updateLayOffTaker(p);
}

void SETPLAY_updateLayOffTaker(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const std::int32_t state = p->taskState;
  switch (state) {
    case 0:
      if (placeAndWait(p)) SETPLAY_setState(p, 1);
      break;
    case 1:
      // Waits for a change of taskState from outside; the kick taker calls SETPLAY_timeLayOffTaker
      // once the kick is decided.
      break;
    case 2:
    case 3: {
      // State 2 sits out startDelay first, state 3 plays at once.
      if (state == 2 && s.stateTimer < s.startDelay) break;
      playKickClip(p);
      SETPLAY_setState(p, 4);
      return;
    }
    case 4:
      if (!s.hasPass) {
        SETPLAY_setState(p, 5);
        return;
      }
      if (s.stateTimer >= SETPLAY_contactTime(kickSequence(p))) {
        float P[3];
        std::int32_t F = 0;
        SETPLAY_getLayOffTarget(p, P, &F);
        BALL_kickToPoint(p, P, F, 2);
        p->lastKickTick = g_ball.launchTick;
        const KickPayload payload{p, 2, 50};
        MATCHEVENT_broadcast(78, &payload, static_cast<int>(sizeof payload));
        SETPLAY_setState(p, 5);
        return;
      }
      break;
    default:
      if (s.clipEnded || s.stateTimer >= kFollowThroughLimit) {
        backToPlay(p);
        return;
      }
      break;
  }
  endStateTick(p, state);
}

// Null switches the hook off; it is called with 26 and 1 as a free kick's clip starts.
void SETPLAY_setCameraHook(void (*hook)(std::int32_t, std::int32_t)) { g_cameraParam = hook; }
