/*
 * Runs the player who takes a restart, either lofting or passing the ball to a teammate or
 * striking a free kick at goal. Both kinds are state machines stepped once per call: wait for the
 * set-up, aim and choose, walk to the run-up spot, start the clip, kick at its contact time, then
 * follow through and return to normal play. The starters must run first, because they fill the
 * scratch state the steps read. The shooter also keeps its aim and meter in the single global
 * g_freeKickShot.
 */
#include "teamai/setplay_taker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/indicators.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/controller.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/actoraccess.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"
#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "actions/restarttasks.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/voronoi.h"

FreeKickShot g_freeKickShot;

namespace {

constexpr float kAimHeightLimit = 136.96f;
constexpr float kFan = 1.0f / 12.0f;
constexpr std::int32_t kFollowThroughLimit = 150;  // ticks a kick clip may take to hand the taker back
constexpr float kIdealPower[6] = {80.0f, 95.0f, 80.0f, 75.0f, 85.0f, 70.0f};
constexpr float kMeterSpeed[4] = {2.5f, 3.2f, 3.3f, 3.4f};
constexpr float kLuckyThreshold[4] = {1.0f, 0.5f, 0.25f, 0.12f};
constexpr int kAttrShotAccuracy = 13;
constexpr int kAttrShotPower = 14;

std::int32_t g_restartCounter[MATCH_SIDES] = {0, 0};

struct KickPayload {
  PlayerRecord* player;
  std::int32_t kind;
  std::int32_t value;
};

float wrap(float a) { return Animation::WrapAngle(a); }
std::int32_t now() { return g_clock.frameCounter; }
bool human(const PlayerRecord* p) { return p->controller != nullptr; }
bool teamHasHumans(const PlayerRecord* p) { return p->team && p->team->humanCount > 0; }
std::int32_t attribute(const PlayerRecord* p, int n) { return p->attributes ? p->attributes[n] : 0; }

void goalAttacked(const PlayerRecord* p, float out[3]) {
  const int end = p->team && p->team->direction == 0 ? 1 : 0;
  std::memcpy(out, g_pitch.goalCentre[end], 3 * sizeof(float));
}

// The common set-up of both takers.
void takerSetUp(PlayerRecord* p) {
  g_matchState.restartTaker = p;
  BALL_setOwner(p, 0);
  g_matchState.flags |= MATCH_SET_PIECE_UNDER_WAY;
  const int side = p->team ? p->team->side : 0;
  const std::int32_t counter = g_restartCounter[side]++;
  if (teamHasHumans(p) && !human(p)) CONTROLLER_switchToPlayer(counter, p);
}

void keepFreeKickGroup(PlayerRecord* p) {
  Animation::KOVAActor* a = p->actor;
  if (!a || PLAYERANIM_isPlaying(a, "FREEKICK_MG")) return;
  PLAYERANIM_playMoveGroup(a, "FREEKICK_MG", 0.0f, 10.0f);
}

void faceBall(PlayerRecord* p) {
  if (p->actor) p->actor->FaceTowards(g_ball.position);
}

// The kick is over: back to normal play.
void handBack(PlayerRecord* p) {
  // Making his own position the move target stops him from walking on to the run-up spot. After
  // PLAYER_setTask the scratch belongs to the next task, so callers must return at once without
  // touching their SetPlayState.
  if (p->actor) p->actor->SetMoveTarget(PLAYER_getPosition(p), true);
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_PLAY, false, true, 0, 0);
  if (p->actor) PLAYERANIM_playMoveGroup(p->actor, "PHASE_MOVEGROUP", p->actor->speed, 10.0f);
}

void broadcastKick(PlayerRecord* p, std::int32_t kind, int second) {
  const KickPayload payload{p, kind, 50};
  MATCHEVENT_broadcast(78, &payload, sizeof payload);
  MATCHEVENT_broadcast(second, &payload, sizeof payload);
}

float distanceXZ(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

float approxDistance(const float a[3], const float b[3]) {
  // The larger side plus half the smaller, without a square root: sides of 300 and 400 give 550
  // where the true distance is 500. The result is never short and at most about 12 percent long.
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx + dz - std::min(dx, dz) / 2.0f;
}

bool inFan(const SetPlayState& s, const float from[3], const float to[3]) {
  return std::fabs(wrap(SETPLAY_headingTo(from, to) - s.baseAim)) <= kFan;
}

bool aiming(const PlayerRecord* p) { return g_setPieceAim.aimingPlayer == p; }

// A human taker aims through the set-piece aim: it begins on the line his take
// type gives (toward the attacked goal) and keeps his gauge, curl and power;
// the aim then turns by the task's own step within its fan, and the set-piece
// aim shows the heading he kicks along. Nothing begins while the restart being
// set up is not the current one.
void followSetPieceAim(PlayerRecord* p, SetPlayState& s) {
  if (!aiming(p)) {
    if (g_matchState.phase != g_matchState.subPhase) return;
    SETPIECEAIM_begin(p, s.aim, true);
    s.aim = g_setPieceAim.aimHeading;
  }
  SETPIECEAIM_update(p);
}

void endStateTick(PlayerRecord* p, std::int32_t stateBefore) {
  // Counts only when the state did not change in this tick. SETPLAY_setState has already put the
  // timer to 0, so the first tick of a new state sees 0 and not 1.
  if (p->taskState == stateBefore) ++SETPLAY_state(p).stateTimer;
}

}  // namespace

std::int32_t SETPLAY_setPieceCounter(int side) { return side == 0 || side == 1 ? g_restartCounter[side] : 0; }

void SETPLAY_advanceSetPieceCounters() {
  ++g_restartCounter[0];
  ++g_restartCounter[1];
}

void SETPLAY_resetTakerState() {
  g_restartCounter[0] = g_restartCounter[1] = 0;
  g_freeKickShot = {};
}

// --- The dead-ball taker ---------------------------------------------------------------------

void SETPLAY_chooseDeadBallSequence(PlayerRecord* p) {
  // Until a kick is chosen this picks the standing clip; afterwards kind and power decide, a
  // lofted kick of 0.5 taking the MED clip and one of 0.8 the LONG one. The run-up geometry is
  // read from the clip, so SETPLAY_placeForKick must follow a change.
  SetPlayState& s = SETPLAY_state(p);
  const char* name = "SP_KICKOFF_DEFFK_STAND";
  if (s.kickChosen)
    name = s.kickKind == 2 ? "SP_KICKOFF_DEFFK_ISF_PASS"
                           : s.power < 0.66f ? "SP_KICKOFF_DEFFK_ISF_MED" : "SP_KICKOFF_DEFFK_ISF_LONG";
  s.kickSequence = SETPLAY_sequenceCode(SETPLAY_findSequence(name));
  s.mirrored = p->team && MATCHROSTER_getSlotFlagB(p->team->side, p->playerId) != 0;
}

void SETPLAY_placeForKick(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.kickSequence);
  float d = 0.0f, r = 0.0f, c = 0.0f;
  SETPLAY_contactPlace(seq, &d, &r, nullptr);
  SETPLAY_kickDirection(seq, &c);
  if (s.mirrored) {
    d = -d;
    c = -c;
  }
  // Works backwards from the ball. Turning the body by the clip's kick direction c sends the ball
  // along the aim, and the extra half turn steps from the ball back to where the body must stand.
  // With aim 0, c 0.05, d 0.1 and r 60 the body faces -0.05, has the ball at heading 0.05, and so
  // stands 60 from the ball at heading 0.55.
  s.bodyHeading = wrap(s.aim - c);
  SETPLAY_moveAlong(g_ball.restartSpot, r, wrap(s.bodyHeading + d + 0.5f), s.runUp);
  if (Animation::KOVAActor* a = p->actor) {
    a->SetSpeedFactor(0.1f);
    a->SetMoveTarget(s.runUp, true);
    a->SetDesiredSpeed(1.5f);
    a->FaceTowards(g_ball.position);
  }
}

void SETPLAY_startDeadBallTaker(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_DEAD_BALL, false, true, 0, 0);
  SetPlayState& s = SETPLAY_state(p);
  s.roleSequence = s.kickSequence = s.role = s.partner = s.receiver = -1;
  s.kickTick = -1;
  s.rate = 1.0f;
  SETPLAY_chooseDeadBallSequence(p);
  float goal[3];
  goalAttacked(p, goal);
  // baseAim stays put as the centre of the fan, which reaches 30 degrees to each side, while aim
  // is what gets turned.
  s.aim = s.baseAim = SETPLAY_headingTo(g_ball.restartSpot, goal);
  std::memcpy(s.target, goal, sizeof s.target);
  s.flightTicks = 60;
  s.power = 0.5f;
  s.kickChosen = 0;
  // An aim of his left from an earlier restart does not carry over.
  if (aiming(p)) SETPIECEAIM_reset();
  takerSetUp(p);
  SETPLAY_placeForKick(p);
  MATCHEVENT_broadcast(86);
  SETPLAY_deadBallTakerTask(p);
}

float SETPLAY_getTakerAimHeading(const PlayerRecord* p) {
  return p && p->taskId == SETPLAY_TASK_DEAD_BALL ? SETPLAY_state(p).aim : 0.0f;
}

namespace {

void chooseReceiver(PlayerRecord* p, SetPlayState& s) {
  // The ball is meant for the place the teammate is heading to, so his move target replaces the
  // target. With no teammate found the receiver is -1 and the target stays where the power put it.
  PlayerRecord* r = p->team ? TEAM_findNearestMoveTarget(s.target, p->team, p->role, nullptr) : nullptr;
  s.receiver = SETPLAY_playerCode(r);
  if (r && r->actor) std::memcpy(s.target, r->actor->GetMoveTarget(), sizeof s.target);
  s.target[1] = 0.0f;
}

}  // namespace

void SETPLAY_kickToTeammate(PlayerRecord* p, float power) {
  if (!p || p->taskId != SETPLAY_TASK_DEAD_BALL) return;
  SetPlayState& s = SETPLAY_state(p);
  if (s.kickChosen) return;
  const bool goalKick = g_matchState.phase == PHASE_GOAL_KICK;
  const float scale = goalKick ? 2560.0f : 1920.0f, offset = goalKick ? 960.0f : 640.0f;
  const float height = goalKick ? 480.0f : 400.0f;
  // Power 0.5 aims 0.5 x 1920 + 640 = 1600 away, or 0.5 x 2560 + 960 = 2240 on a goal kick, before
  // a receiver's place replaces that point.
  SETPLAY_moveAlong(g_ball.restartSpot, power * scale + offset, s.aim, s.target);
  chooseReceiver(p, s);
  s.power = power;
  s.kickChosen = 1;
  s.kickKind = 1;
  const int ticks = BALL_computeLobFlightTicks(g_ball.restartSpot[1], s.target[1], power * height + 128.0f);
  s.flightTicks = ticks > 0 ? ticks : 60;
}

void SETPLAY_passToTeammate(PlayerRecord* p, float power) {
  if (!p || p->taskId != SETPLAY_TASK_DEAD_BALL) return;
  SetPlayState& s = SETPLAY_state(p);
  if (s.kickChosen) return;
  SETPLAY_moveAlong(g_ball.restartSpot, power * 1920.0f + 144.0f, s.aim, s.target);
  chooseReceiver(p, s);
  // Choosing the receiver may have moved the target, so the power is worked back from the real
  // distance: 1104 away gives (1104 - 144) / 1920 = 0.5 and a flight of 75 ticks.
  s.power = (distanceXZ(g_ball.restartSpot, s.target) - 144.0f) / 1920.0f;
  s.kickChosen = 1;
  s.kickKind = 2;
  s.flightTicks = static_cast<std::int32_t>(s.power * 30.0f + 60.0f);
}

void SETPLAY_kickShort(PlayerRecord* p, float power) { SETPLAY_passToTeammate(p, power); }

void SETPLAY_startKeeperRestartRole(PlayerRecord* keeper) { SETPLAY_startDeadBallTaker(keeper); }

PlayerRecord* SETPLAY_findShortPassTarget(PlayerRecord* p, float* score) {
  if (score) *score = 0.0f;
  if (!p || !p->team) return nullptr;
  const SetPlayState& s = SETPLAY_state(p);
  const float* from = PLAYER_getPosition(p);
  PlayerRecord* best = nullptr;
  float bestScore = 0.0f;
  TeamRecord& t = *p->team;
  for (int i = 1; i < t.playerCount; ++i) {
    PlayerRecord* m = t.players[i];
    if (!m || m == p) continue;
    const float* at = PLAYER_getPosition(m);
    const float d = approxDistance(from, at);
    // The limits are the reach of SETPLAY_passToTeammate: power 0 aims 144 away and power 1 aims
    // 144 + 1920 = 2064 away.
    if (!inFan(s, from, at) || d < 144.0f || d > 2064.0f) continue;
    const float v = CPUAI_passSafety(g_ball.position, at, d * 0.05f, p, kFan);
    if (!best || v > bestScore) {
      best = m;
      bestScore = v;
    }
  }
  if (score) *score = bestScore;
  return best;
}

void SETPLAY_chooseCpuLongBall(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const bool goalKick = g_matchState.phase == PHASE_GOAL_KICK;
  // b is the nearest and b + a the farthest distance considered, normally 640 to 2560. A goal kick
  // draws its own window: a draw of 100 makes a 2560, and a second draw of 50 makes b 0.5 x 1600 +
  // 960 = 1760.
  float a = 1920.0f, b = 640.0f;
  if (goalKick) {
    a = static_cast<float>(MATH_simRandomRange(100, 150)) * 25.6f;
    b = static_cast<float>(MATH_simRandomRange(50, 100)) * (a - 960.0f) / 100.0f + 960.0f;
  }
  const float L = g_pitch.halfLength;
  float goal[3];
  goalAttacked(p, goal);
  const float* from = PLAYER_getPosition(p);
  const bool wings = p->team && TEAM_getPlayStyle(p->team->side) == 2;
  PlayerRecord* best = nullptr;
  float bestScore = 0.0f, bestDistance = 0.0f;
  TeamRecord& t = *p->team;
  for (int i = 1; i < t.playerCount; ++i) {
    PlayerRecord* m = t.players[i];
    if (!m || m == p) continue;
    const float* at = PLAYER_getPosition(m);
    const float d = approxDistance(from, at);
    if (!inFan(s, from, at) || d < b || d > b + a) continue;
    if (m == ai::frontPlayer(t) && MATH_simRandomRange(0, 100) < 50) continue;
    // The cap at L keeps w at 1 or more. At half of L from goal w is 2, so the cell area counts 16
    // times, or 8 times with style 2, which gives closeness to goal less weight against space.
    const float toGoal = std::min(distanceXZ(at, goal), L);
    const float w = toGoal > 0.0f ? L / toGoal : 1.0f;
    const float score = VORONOI_getPlayerCellArea(m) * w * w * w * (wings ? 1.0f : w);
    if (!best || score > bestScore) {
      best = m;
      bestScore = score;
      bestDistance = distanceXZ(g_ball.restartSpot, at);
    }
  }
  if (best) {
    s.aim = SETPLAY_headingTo(from, PLAYER_getPosition(best));
    // Inverts the distance formula of SETPLAY_kickToTeammate so that the kick reaches him: 1600
    // away gives (1600 - 640) / 1920 = 0.5. Goal kicks use a fixed 0.8, which aims 3008 away.
    s.power = goalKick ? 0.8f : (bestDistance - b) / a;
  } else {
    s.aim = s.bodyHeading;
    s.power = goalKick ? 0.8f : 0.5f;
  }
  s.kickKind = 1;
}

void SETPLAY_chooseCpuDeadBallKick(PlayerRecord* p) {
  if (!p || !p->team) return;
  SetPlayState& s = SETPLAY_state(p);
  const float L = g_pitch.halfLength;
  const float z = PLAYER_getPosition(p)[2];
  // Distance from the goal line at -L for direction 0, otherwise from the one at +L. A short pass
  // is looked for only from 864 to L - 480 off that line, and not with style 2.
  const float e = p->team->direction == 0 ? z + L : L - z;
  const std::int32_t style = TEAM_getPlayStyle(p->team->side);
  if (!(e < 864.0f || e > L - 480.0f || style == 2)) {
    float score = 0.0f;
    PlayerRecord* m = SETPLAY_findShortPassTarget(p, &score);
    // A score above 0.25 is needed. Style 1 then passes without a draw; the others pass with a
    // chance in percent of about 200 times the score, so 0.4 gives 80.
    if (m && score > 0.25f &&
        (style == 1 || MATH_simRandomRange(0, 100) < static_cast<std::int32_t>(score * 200.0f))) {
      s.aim = SETPLAY_headingTo(PLAYER_getPosition(p), PLAYER_getPosition(m));
      s.kickKind = 2;
      s.power = (distanceXZ(g_ball.restartSpot, PLAYER_getPosition(m)) - 144.0f) / 1920.0f;
      return;
    }
  }
  SETPLAY_chooseCpuLongBall(p);
}

bool SETPLAY_decideDeadBallKick(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // The computer picks its kick on tick 20, then only keeps the run-up spot up to date, and
  // commits on tick 61, which leaves time to walk there. Tick 20 must come up exactly once, which
  // relies on the single increment per tick.
  const std::int32_t t = s.stateTimer;
  if (!human(p)) {
    if (t == 20) {
      SETPLAY_chooseCpuDeadBallKick(p);
      SETPLAY_placeForKick(p);
    } else if (t <= 60) {
      SETPLAY_placeForKick(p);
    } else {
      if (s.kickKind == 2)
        SETPLAY_passToTeammate(p, s.power);
      else
        SETPLAY_kickToTeammate(p, s.power);
      return true;
    }
    return false;
  }
  if (s.kickChosen) return true;
  if (t >= (RESTART_onlineDeadlines() ? 500 : 750)) {
    SETPLAY_kickToTeammate(p, 0.5f);
    return true;
  }
  float stick = 0.0f;
  if (CONTROLLER_getRunHeading(p->controller, &stick)) {
    const float step = 1.0f / 720.0f;
    // The sign flips so that one stick side swings the aim toward the same side of the pitch at
    // either end: a stick of 0.25 turns both aim 0 and aim 0.5 toward -x. Each tick turns half a
    // degree, so the fan's edge is 60 ticks from its centre.
    const bool inner = s.aim > -0.25f && s.aim < 0.25f;
    if (stick > 0.125f && stick < 0.375f) s.aim = wrap(s.aim + (inner ? -step : step));
    if (stick > -0.375f && stick < -0.125f) s.aim = wrap(s.aim + (inner ? step : -step));
  }
  // Wrapping the difference keeps the clamp right across the half-turn seam: base 0.49 and aim
  // -0.47 are 0.04 apart, not 0.96.
  const float off = std::clamp(wrap(s.aim - s.baseAim), -kFan, kFan);
  s.aim = wrap(s.baseAim + off);
  SETPLAY_placeForKick(p);
  return false;
}

void SETPLAY_deadBallTakerTask(PlayerRecord* p) {
  if (!p) return;
  SetPlayState& s = SETPLAY_state(p);
  const std::int32_t state = p->taskState;
  if (state < 2) keepFreeKickGroup(p);
  switch (state) {
    case 0:
      if (teamHasHumans(p) && !human(p)) CONTROLLER_switchToPlayer(0, p);
      if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0) break;
      g_matchState.restartControl = 1;
      SETPLAY_setState(p, 1);
      break;
    case 1: {
      faceBall(p);
      if (human(p)) followSetPieceAim(p, s);
      const bool decided = SETPLAY_decideDeadBallKick(p);
      // The aim shown is the one the kick goes along.
      if (aiming(p)) g_setPieceAim.aimHeading = s.aim;
      if (decided) {
        // The standing clip gives way to the clip of the chosen kick, whose contact point may
        // differ, so the spot is worked out again with the final aim.
        SETPLAY_chooseDeadBallSequence(p);
        SETPLAY_placeForKick(p);
        MATCHEVENT_broadcast(91);
        SETPLAY_setState(p, 2);
      }
      break;
    }
    case 2:
      faceBall(p);
      // Both must hold: at least 30 ticks have passed, and he is within 16 units of the run-up
      // spot, close enough for the clip to meet the ball after a small correction.
      if (s.stateTimer >= 30 && PLAYER_getDistanceToTarget(p) <= 16.0f) {
        g_matchState.flags &= ~MATCH_SET_PIECE_UNDER_WAY;
        SETPLAY_setState(p, 3);
      }
      break;
    case 3: {
      const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.kickSequence);
      if (Animation::KOVAActor* a = p->actor; a && seq) {
        a->PlayClip(seq, s.bodyHeading, 1.0f, 0.0f, 6.0f, s.mirrored != 0, SETPLAY_onClipEnd, SETPLAY_clipData(p), 0);
        const std::int32_t contact = SETPLAY_contactTime(seq);
        if (contact > 0) {
          // He may start up to 16 units off the spot. The correction gets exactly the ticks until
          // contact, so that it is complete when the foot meets the ball; with a contact time of 0
          // there is nothing to spread it over.
          const float* at = PLAYER_getPosition(p);
          a->SetPositionCorrection(s.runUp[0] - at[0], s.runUp[2] - at[2], static_cast<float>(contact));
        }
      }
      SETPLAY_setState(p, 4);
      break;
    }
    case 4:
      if (s.stateTimer >= SETPLAY_contactTime(SETPLAY_sequenceByCode(s.kickSequence))) {
        PlayerRecord* receiver = SETPLAY_playerByCode(s.receiver);
        // A receiver who is by now more than an eighth of a turn off the aim is dropped, so that
        // he is not recorded for a ball going elsewhere. The kick itself still goes to the target.
        if (receiver &&
            std::fabs(wrap(SETPLAY_headingTo(g_ball.restartSpot, PLAYER_getPosition(receiver)) - s.aim)) > 0.125f)
          receiver = nullptr;
        g_matchState.restartReceiver = receiver;
        MATCHEVENT_broadcast(44);
        BALL_releaseOwner(p, false);
        PLAYER_setPieceKick(p, s.target, s.flightTicks, receiver, s.kickKind == 2 ? 2 : 1);
        // His own body does not meet the ball he has just kicked (a lofted
        // kick rises through his legs).
        p->touchLaunchCount = g_ball.launchCount;
        // The aim is over with the kick.
        if (aiming(p)) SETPIECEAIM_reset();
        broadcastKick(p, s.kickKind, g_matchState.phase == PHASE_FREE_KICK ? 92 : 94);
        SETPLAY_setState(p, 5);
      }
      break;
    default:
      // The tick limit frees a taker whose clip never reports its end, for instance because none
      // was started. The return skips endStateTick, which could otherwise write into the next
      // task's scratch.
      if (s.clipEnded || s.stateTimer >= kFollowThroughLimit) {
        handBack(p);
        return;
      }
      break;
  }
  endStateTick(p, state);
}

// --- The direct free-kick shooter ------------------------------------------------------------

void SETPLAY_loadZoneKickRow(PlayerRecord* p) {
  static constexpr float kRows[5][5] = {{0.007037f, 0.008f, -0.55f, 0.06f, 35.0f},
                                        {0.007037f, 0.008f, -0.45f, 0.05f, 40.0f},
                                        {0.007037f, 0.002f, -0.5f, 0.05f, 40.0f},
                                        {0.007037f, 0.006f, -0.45f, 0.05f, 45.0f},
                                        {0.007037f, 0.006f, -0.45f, 0.05f, 50.0f}};
  static constexpr int kRowOfZone[SETPLAY_ZONES] = {1, 3, 3, 4, 1, 1, 3, 0, 0, 2, 2, 3, 3};
  const SetPlay* play = SETPLAY_currentSetPlay();
  // No set play or a zone out of range counts as zone 0, which uses row 1. Zone 7 gets row 0 with
  // bend 0.06 and speed 35, zone 3 gets row 4 with bend 0.05 and speed 50.
  const int level = play && play->level >= 0 && play->level < SETPLAY_ZONES ? play->level : 0;
  std::memcpy(SETPLAY_state(p).zoneRow, kRows[kRowOfZone[level]], sizeof kRows[0]);
}

void SETPLAY_armTakerPass(PlayerRecord* p) {
  if (!p || p->taskId != SETPLAY_TASK_SHOOTER) return;
  SetPlayState& s = SETPLAY_state(p);
  // Acts as a button press: the flag stays up until SETPLAY_readShotInput uses it to move the aim
  // and meter on by one step.
  s.press = 1;
  s.kickType = 4;
}

void SETPLAY_startFreeKickShooter(PlayerRecord* p) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, SETPLAY_TASK_SHOOTER, false, true, 0, 0);
  SetPlayState& s = SETPLAY_state(p);
  const float L = g_pitch.halfLength;
  s.kickType = 4;
  s.kickSpeed = 0.0f;
  const float aim[3] = {0.0f, 48.0f, g_ball.restartSpot[2] > 0.0f ? L : -L};
  std::memcpy(s.aimPoint, aim, sizeof aim);
  // Must come after PLAYER_setTask, since it writes the role, its clip and its spot into the state
  // of the new task.
  SETPLAY_handOverRole(p);
  s.press = 0;
  s.mirrored = p->team && MATCHROSTER_getSlotFlagB(p->team->side, p->playerId) != 0;
  takerSetUp(p);
  FreeKickShot& m = g_freeKickShot;
  m = {};
  m.inputStep = human(p) ? 1 : 0;
  m.side = p->team && p->team->side == 1 ? 1 : 0;
  std::memcpy(m.aimPoint, aim, sizeof aim);
  m.accuracyBase = 5.0f;
  // A factor of 0.5 gives a window of 7.5 and, if the power factor is the same, a power limit of
  // 85; higher factors widen both.
  m.accuracyWindow = (PLAYER_getAttributeFactor(p, kAttrShotAccuracy) + 1.0f) * 5.0f;
  m.powerLimit = PLAYER_getAttributeFactor(p, kAttrShotPower) * 30.0f + 70.0f;
  m.meterScale = 1.0f;
  m.distance = distanceXZ(g_ball.position, aim);
  if (human(p)) INDICATOR_add(p, 38, 1000000);
  SETPLAY_setupKickRunUp(p, 0, s.aimPoint);
  MATCHEVENT_broadcast(86);
  SETPLAY_freeKickShooterTask(p);
}

void SETPLAY_missCpuShot(float aim[3], std::int32_t A, std::int32_t P) {
  // The chance of a miss in percent, held between 10 and 80: A and P of 80 give (100 - 40 - 40) /
  // 3 + 40 = 46.
  const std::int32_t c = std::clamp((100 - P / 2 - A / 2) / 3 + 40, 10, 80);
  const std::int32_t r = MATH_simRandomRange(0, 100);
  const float half = g_pitch.halfGoalWidth;
  if (r < c) {
    // A miss goes to the post or beyond it in steps of 16, on the side already aimed at; an aim of
    // exactly 0 stays in the middle. About two misses in three are also lifted to the height limit
    // or above.
    const float f = aim[0] > 0.0f ? 1.0f : aim[0] < 0.0f ? -1.0f : 0.0f;
    const std::int32_t k = MATH_simRandomRange(0, 5);
    aim[0] = (static_cast<float>(k) * 16.0f + half) * f;
    if (r % 3 != 0) aim[1] = static_cast<float>(MATH_simRandomRange(0, 5)) * 16.0f + kAimHeightLimit;
    return;
  }
  // Otherwise the aim is only drawn toward the middle and the ground: e of 50 scales it by 0.9,
  // and e of 100 leaves it as it is.
  const std::int32_t e = std::clamp(MATH_simRandomRange(A - 30, A / 5 + 80), 5, 100);
  const float scale = static_cast<float>(e) * 0.002f + 0.8f;
  aim[0] *= scale;
  aim[1] *= scale;
}

void SETPLAY_chooseCpuShot(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  FreeKickShot& m = g_freeKickShot;
  PlayerRecord* keeper = p->team ? TEAM_getGoalkeeper(p->team->opponent) : nullptr;
  const float keeperX = keeper ? PLAYER_getPosition(keeper)[0] : 0.0f;
  const float x = 0.47f * 2.0f * g_pitch.halfGoalWidth;
  // Aims 94 percent of the way to the post on the side away from the keeper; a missing keeper
  // counts as standing at 0.
  m.aimPoint[0] = keeperX > 0.0f ? -x : x;
  const std::int32_t r = MATH_simRandomRange(0, 100);
  // One roll decides height and bend together, so the roughly one in ten shots aimed along the
  // ground carry bendY 50. Neither bendY exceeds 50, which keeps computer shots in classes 0 and
  // 2.
  m.aimPoint[1] = r < 10 ? 0.0f : 0.94f * kAimHeightLimit;
  SETPLAY_missCpuShot(m.aimPoint, attribute(p, kAttrShotAccuracy), attribute(p, kAttrShotPower));
  m.power = static_cast<float>(attribute(p, kAttrShotPower));
  m.accuracy = static_cast<float>(attribute(p, kAttrShotAccuracy));
  m.bendX = s.mirrored ? -90.0f : 90.0f;
  m.bendY = r < 10 ? 50.0f : 10.0f;
}

namespace {

void timeRunners(std::int32_t ticks, std::int32_t flight) {
  SETPLAY_timeRunnerRoles(ticks, flight);
  SETPLAY_timeRoleAnimations(ticks, flight);
}

void readAimingInput(PlayerRecord* p) {
  FreeKickShot& m = g_freeKickShot;
  float u = 0.0f, w = 0.0f;
  CONTROLLER_getRightStickRaw(p->controller, &u, &w);
  if (std::sqrt(u * u + w * w) > 50.0f) {
    m.bendX += w * 0.02f;
    m.bendY -= u * 0.02f;
  }
  // Keeps the bend inside a circle of radius 100 and bendY from going negative: (90, 60) is 108
  // long and comes back as about (83, 55).
  const float g = MATH_atan2Rev(m.bendY, m.bendX);
  const float lx = std::fabs(MATH_cosRev(g)) * 100.0f, ly = std::fabs(MATH_sinRev(g)) * 100.0f;
  m.bendX = std::clamp(m.bendX, -lx, lx);
  m.bendY = std::clamp(m.bendY, 0.0f, ly);
  float s = 0.0f;
  if (CONTROLLER_getRunHeading(p->controller, &s)) {
    const float mag = CONTROLLER_getStickMagnitude(p->controller) * 5.0f;
    const float dx = MATH_cosRev(s) * 5.0f * mag, dy = MATH_sinRev(s) * 5.0f * mag;
    // Facing +z and facing -z put opposite x on the taker's right, so the shift changes sign to
    // keep one stick direction on one side of his view.
    m.aimPoint[0] += g_ball.position[2] > 0.0f ? -dx : dx;
    m.aimPoint[1] += dy;
  }
  m.aimPoint[0] = std::clamp(m.aimPoint[0], -g_pitch.halfGoalWidth, g_pitch.halfGoalWidth);
  m.aimPoint[1] = std::clamp(m.aimPoint[1], 0.0f, kAimHeightLimit);
  m.distance = distanceXZ(g_ball.position, m.aimPoint);
}

}  // namespace

bool SETPLAY_readShotInput(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const std::int32_t level = std::clamp(DIFFICULTY_getLevel(), 0, 3);
  const float v = kMeterSpeed[level];
  const std::int32_t t = s.stateTimer;
  const std::int32_t contact = SETPLAY_contactTime(SETPLAY_sequenceByCode(s.roleSequence));
  FreeKickShot& m = g_freeKickShot;
  if (!human(p)) {
    // Times the runners to the kick: 150 ticks until this returns true, 60 in state 2, then the
    // clip's contact time.
    if (t == 1) timeRunners(210 + contact, 60);
    if (t == 70) SETPLAY_chooseCpuShot(p);
    return t > 150;
  }
  // Past the deadline the press comes back on every tick, so the remaining steps run off on
  // consecutive ticks and the kick cannot be held up.
  if (t >= (RESTART_onlineDeadlines() ? 500 : 2000)) s.press = 1;
  switch (m.inputStep) {
    case 1:
      if (s.press) {
        s.press = 0;
        m.inputStep = 2;
        // The 60 ticks are the wait in state 2, and 100 / v is the allowance for the meter, 40
        // ticks at speed 2.5.
        timeRunners(60 + static_cast<std::int32_t>(100.0f / v) + contact, 60);
      } else {
        readAimingInput(p);
      }
      return false;
    case 2:
      m.meterValue += v;
      m.power = m.meterValue;
      if (s.press) {
        s.press = 0;
        m.inputStep = 3;
      } else if (m.meterValue >= 100.0f) {
        m.power = 100.0f;
        m.inputStep = 3;
      }
      return false;
    case 3:
      // The meter falls from where the power stopped, and the press fixes the accuracy. Letting it
      // run out leaves 0, which SETPLAY_rateShot counts as a poor strike.
      m.meterValue -= v;
      if (s.press) {
        s.press = 0;
        m.accuracy = m.meterValue;
        m.inputStep = 4;
      } else if (m.meterValue <= 0.0f) {
        m.accuracy = 0.0f;
        m.inputStep = 4;
      }
      return false;
    default:
      return true;
  }
}

void SETPLAY_rateShot(PlayerRecord* p) {
  // Runs on each aiming tick, not only the last, because the shot class sets the bend and with it
  // the run-up; the shot uses the values of the final tick. For a computer taker each call draws a
  // new quality.
  SetPlayState& s = SETPLAY_state(p);
  const FreeKickShot& m = g_freeKickShot;
  const float H = kAimHeightLimit;
  float lower = 0.0f, upper = 0.666f * H;
  std::int32_t shotClass;
  // Classes 0 to 2 accept heights from 0 to about 91, classes 3 to 5 from about 46 to 137. Within
  // each three, bendX below -33, in between or above 33 decides.
  if (m.bendY > 50.0f) {
    lower = 0.333f * H;
    upper = H;
    shotClass = m.bendX > 33.0f ? 5 : m.bendX < -33.0f ? 3 : 4;
  } else {
    shotClass = m.bendX > 33.0f ? 2 : m.bendX < -33.0f ? 0 : 1;
  }
  s.shotClass = shotClass;
  std::int32_t powerClass = shotClass;
  // Only the lookup of the ideal power swaps sides; s.shotClass keeps the unswapped class, because
  // SETPLAY_shotBend handles mirroring itself.
  if (s.mirrored) {
    static constexpr std::int32_t kSwap[6] = {2, 1, 0, 5, 4, 3};
    powerClass = kSwap[shotClass];
  }
  std::memcpy(s.aimPoint, m.aimPoint, sizeof s.aimPoint);
  if (human(p)) {
    s.poorStrike = m.power >= m.powerLimit || m.accuracy == 0.0f;
    s.badHeight = s.aimPoint[1] > upper || s.aimPoint[1] < lower;
    // Stopping the meter above 5 and below 5 plus the window earns up to 7.5 points toward the
    // ideal without passing it: with ideal 80, power 86 counts as 80.
    const float margin = m.accuracy - 5.0f > 0.0f && m.accuracy - 5.0f < m.accuracyWindow ? 7.5f : 0.0f;
    const float ideal = kIdealPower[powerClass];
    const float value = m.power < ideal ? std::min(ideal, m.power + margin) : std::max(ideal, m.power - margin);
    float q = 1.0f;
    if (value > ideal) {
      // Too much power runs from 1 at the ideal to 2 at the limit: ideal 80, limit 90 and value 84
      // give 1.4.
      const float div = std::fabs(m.powerLimit - ideal);
      q = value > m.powerLimit ? 2.0f : 1.0f + (value - ideal) / (div != 0.0f ? div : 1.0f);
    } else if (value < ideal) {
      const float W = m.accuracyWindow + 5.0f;
      const float div = std::fabs(ideal - W);
      q = 1.0f + (value - W) / (div != 0.0f ? div : 1.0f);
    }
    s.quality = std::clamp(q, 0.0f, 2.0f);
    return;
  }
  const std::int32_t skill = (attribute(p, kAttrShotPower) + attribute(p, kAttrShotAccuracy)) / 2;
  const float q = DIFFICULTY_getSetPlayAccuracy(p) * 0.5f + static_cast<float>(skill) * 0.005f;
  const float r = static_cast<float>(MATH_simRandomRange(0, 100));
  // A higher q raises the floor and narrows the spread: q of 1 ranges from 0.9 to 1.05, q of 0
  // from 0.5 to 1.25 before the clamp lifts the low end to 0.75.
  s.quality = std::clamp(r * 0.01f * (0.75f - 0.6f * q) + 0.4f * q + 0.5f, 0.75f, 1.25f);
  s.badHeight = 1;
}

float SETPLAY_shotBend(const PlayerRecord* p) {
  const SetPlayState& s = SETPLAY_state(p);
  const float bend = s.zoneRow[3];
  // One side gets the full bend, the other half, and mirroring swaps them: with bend 0.06, class 2
  // gives 0.06 and class 0 gives -0.03; mirrored, they give 0.03 and -0.06.
  switch (s.shotClass) {
    case 1:
    case 4:
      return 0.0f;
    case 0:
    case 3:
      return s.mirrored ? -bend : -bend / 2.0f;
    default:
      return s.mirrored ? bend / 2.0f : bend;
  }
}

float SETPLAY_spinForQuality(float x, float k) {
  k = std::clamp(k, 0.0f, 2.0f);
  // Below 1 the spin grows by up to a tenth. Above 1 a spin over 0.02 slides down toward that
  // value, 0.06 at quality 1.5 becoming 0.04; smaller and negative spins stay.
  if (k < 1.0f) return x * (1.1f - 0.1f * k);
  if (k > 1.0f && x > 0.02f) return x + (k - 1.0f) * (0.02f - x);
  return x;
}

float SETPLAY_speedForQuality(float speed, float k) {
  k = std::clamp(k, 0.0f, 2.0f);
  if (k < 1.0f) return speed * (0.5f + 0.5f * k);
  if (k > 1.0f) return speed * (1.0f + 0.4f * (k - 1.0f));
  return speed;
}

void SETPLAY_computeShot(PlayerRecord* p, float k, bool poorStrike, float velocity[3], float* spin) {
  SetPlayState& s = SETPLAY_state(p);
  const float bend = SETPLAY_shotBend(p);
  float target[3];
  std::memcpy(target, s.aimPoint, sizeof target);
  // A poor strike is aimed 32 above the height limit and treated as overhit, whatever the rated
  // quality.
  if (poorStrike) {
    target[1] = kAimHeightLimit + 32.0f;
    k = 1.5f;
  }
  // Solved for the unaltered bend and base speed. Quality changes spin and speed only afterwards,
  // so a quality other than 1 can take the ball off the aimed path.
  BALL_solveBentKick(g_ball.position, target, bend, s.zoneRow[4], velocity);
  *spin = SETPLAY_spinForQuality(bend, k);
  const float length = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  const float speed = SETPLAY_speedForQuality(s.zoneRow[4], k);
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) velocity[i] *= speed / length;
  s.kickSpeed = speed;
}

bool SETPLAY_rollKeeperLucky(std::int32_t level) {
  // Draws from 0 to 1 in steps of 0.0001. Level 0 needs the very top draw, while level 3 succeeds
  // about 88 times in 100.
  const float r = static_cast<float>(MATH_simRandom() % 10001) * 0.0001f;
  return r >= kLuckyThreshold[std::clamp(level, 0, 3)];
}

float SETPLAY_saveParameter(float quality, bool keeperLucky) { return quality < 0.85f || keeperLucky ? 10.0f : 0.5f; }

namespace {

void strike(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  MATCHEVENT_broadcast(44);
  BALL_releaseOwner(p, false);
  // The zone's air values stay in force while the shot is solved, kicked and read by the keeper,
  // and are cleared at the end so that later kicks do not inherit them.
  BALL_setAirOverride(s.zoneRow[1], s.zoneRow[0], s.zoneRow[2]);
  float velocity[3], spin = 0.0f;
  SETPLAY_computeShot(p, s.quality, s.poorStrike != 0, velocity, &spin);
  BALL_kickWithVelocity(p, velocity, spin, s.kickType, 4);
  PlayerRecord* keeper = p->team ? TEAM_getGoalkeeper(p->team->opponent) : nullptr;
  KEEPER_setFreeKickShot(keeper, true);
  CPUAI_setPendingAction(nullptr, 0.0f, 0.0f, 0);
  const bool lucky = SETPLAY_rollKeeperLucky(DIFFICULTY_getLevel());
  if (s.quality < 0.9f || s.badHeight || s.poorStrike) KEEPER_setFreeKickShot(keeper, false);
  const float save = SETPLAY_saveParameter(s.quality, lucky);
  s.lastSaveParameter = save;
  KEEPER_setAimedInside(keeper, std::fabs(s.aimPoint[0]) < 0.75f * g_pitch.halfGoalWidth);
  // The keeper reads the curling shot (its re-aim keeps the spin) with the
  // save parameter.
  BALL_shootAtGoal(p, spin, s.kickType, 0.0f, save);
  // The keeper is marked beaten only for a strike rated above 0.9 and not poor, from within 1824
  // of the goal, and only if his luck roll failed.
  float goal[3];
  goalAttacked(p, goal);
  if (!s.poorStrike && s.quality > 0.9f && !lucky && distanceXZ(PLAYER_getPosition(p), goal) < 1824.0f)
    KEEPER_setBeatenTick(keeper, g_ball.launchTick);
  BALL_clearAirOverride();
  KEEPER_setFreeKickShot(keeper, false);
  KEEPER_setAimedInside(keeper, true);
  SETPLAY_stampKickTick(g_ball.launchTick);
  p->touchLaunchCount = g_ball.launchCount;  // the shot leaves his foot unmet
  broadcastKick(p, s.kickType, 92);
}

}  // namespace

void SETPLAY_freeKickShooterTask(PlayerRecord* p) {
  if (!p) return;
  SetPlayState& s = SETPLAY_state(p);
  const std::int32_t state = p->taskState;
  if (teamHasHumans(p) && !human(p)) CONTROLLER_switchToPlayer(0, p);
  if (state < 3) keepFreeKickGroup(p);
  switch (state) {
    case 0:
      // Placed on the first ticks (the starter's own run included, so that a
      // restart without a hold has its taker in place too).
      if (s.stateTimer <= 1) {
        s.spot[1] = 0.0f;
        if (Animation::KOVAActor* a = p->actor) {
          a->SetPosition(s.spot);
          a->SetDesiredSpeed(0.0f);
          a->SetHeading(s.heading);
        }
        SETPLAY_loadZoneKickRow(p);
      }
      if (TEAM_isRestartHeld(0) || TEAM_isRestartHeld(1) || (g_matchState.flags & MATCH_RESTART_SET_UP) != 0) break;
      BALL_setOwner(p, 0);
      g_matchState.restartControl = 1;
      SETPLAY_setState(p, 1);
      break;
    case 1: {
      const bool go = SETPLAY_readShotInput(p);
      // Rated after the input, so that this tick's bend already picks the run-up: variant 2 for a
      // positive bend, 1 for a negative one, 0 for none.
      SETPLAY_rateShot(p);
      const float bend = SETPLAY_shotBend(p);
      float goal[3];
      goalAttacked(p, goal);
      const float target[3] = {0.0f, 32.0f, goal[2]};
      SETPLAY_setupKickRunUp(p, bend > 0.0f ? 2 : bend < 0.0f ? 1 : 0, target);
      if (Animation::KOVAActor* a = p->actor) {
        a->SetSpeedFactor(0.08f);
        a->SetDesiredSpeed(1.5f);
        a->SetMoveTarget(s.spot, true);
        // The wanted heading can jump when the run-up variant changes; the limit turns him by at
        // most half a degree a tick.
        const float turn = std::clamp(wrap(s.heading - a->GetFacing()), -1.0f / 720.0f, 1.0f / 720.0f);
        a->SetFacingTarget(wrap(a->GetFacing() + turn));
      }
      if (go) {
        MATCHEVENT_broadcast(91);
        SETPLAY_setState(p, 2);
      }
      break;
    }
    case 2:
      faceBall(p);
      // These are the 60 ticks counted on when SETPLAY_readShotInput timed the runners. A taker
      // still more than 16 units from his spot waits longer.
      if (s.stateTimer >= 60 && PLAYER_getDistanceToTarget(p) <= 16.0f) {
        g_matchState.flags &= ~MATCH_SET_PIECE_UNDER_WAY;
        SETPLAY_timeLayOffTaker(SETPLAY_contactTime(SETPLAY_sequenceByCode(s.roleSequence)));
        SETPLAY_setState(p, 3);
      }
      break;
    case 3: {
      INDICATOR_remove(p, 38);
      g_freeKickShot.inputStep = 0;
      const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.roleSequence);
      if (Animation::KOVAActor* a = p->actor; a && seq)
        a->PlayClip(seq, s.heading, 1.0f, 0.0f, 6.0f, false, SETPLAY_onClipEnd, SETPLAY_clipData(p), 0);
      float ball[3];
      SETPLAY_getKickBallPoint(ball);
      // The taker is entered as the receiver himself, due at the ball on the contact tick of his
      // clip.
      RECEIVE_setPendingReceiver(p, now() + SETPLAY_contactTime(seq), ball);
      SETPLAY_setState(p, 4);
      break;
    }
    case 4:
      if (s.stateTimer >= SETPLAY_contactTime(SETPLAY_sequenceByCode(s.roleSequence))) {
        strike(p);
        SETPLAY_setState(p, 5);
      }
      break;
    default:
      if (s.clipEnded || s.stateTimer >= kFollowThroughLimit) {
        handBack(p);
        return;
      }
      break;
  }
  endStateTick(p, state);
}
