/*
 * Takes the keeper from holding the ball to getting rid of it. KEEPER_taskHoldBall walks him about
 * until KEEPER_startThrow or KEEPER_startKick picks a target, stores a plan and a kind, plays a
 * clip and sets the distribution task. KEEPER_taskDistribute follows that clip: at its drop frame
 * the ball goes from hand to foot, and at its release frame the stored plan and kind turn into a
 * pass or a punt. Both must therefore be stored before the release, and the clip must start at a
 * heading that has him facing the aim by then.
 */
#include "actions/keeper_distribution.h"

#include <cmath>
#include <cstring>

#include "actions/keeper_geometry.h"
#include "actions/keeper_markers.h"
#include "actions/keeper_read.h"
#include "actions/receive.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_instance.h"
#include "match/ball.h"
#include "match/body.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/useraction_kicks.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kPhaseSevenHold = 7;
constexpr float kDeepBand = 672.0f;  // a keeper within this of his goal line is deep

// A player without a controller is run by the computer.
bool isComputer(const PlayerRecord* k) { return k->controller == nullptr; }
const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }
// While this holds no new throw or punt is started, so a clip in progress is not cut off.
bool clipPlays(const PlayerRecord* k) { return k->actor && k->actor->IsStateFlagSet(); }
// Works at both ends because only the size of z counts: with a half length of 1800 he is deep from
// 1128 outward.
bool isDeep(const PlayerRecord* k) { return std::fabs(pos(k)[2]) >= g_pitch.halfLength - kDeepBand; }
bool phaseLetsHim() { return g_matchState.phase == kPhaseInPlay || g_matchState.phase == kPhaseSevenHold; }

TeamRecord* opponents(const PlayerRecord* k) { return k->team ? k->team->opponent : nullptr; }

// A null team visits nobody and empty slots are skipped, so callbacks receive a valid player.
template <class F>
void forEachInPlay(const TeamRecord* team, F f) {
  for (int i = 0; team && i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i]) f(team->players[i]);
}

PlayerRecord* nearestOutfieldMate(PlayerRecord* k, const float point[3]) {
  return MATCH_teamQueries().findNearestPlayer(point, k->team, 0, nullptr);
}

// A practice without computer players on a side without humans.
bool practiceWithoutCpu(const PlayerRecord* k) {
  const std::int32_t mode = g_matchState.practiceMode;
  return (mode == 1 || mode == 2) && g_matchState.practiceCpuPlayers == 0 && k->team && k->team->humanCount < 1;
}

// In a match, or a practice with computer players, the throw is aimed at the receiver.
bool aimsAtReceiver() {
  const std::int32_t mode = g_matchState.practiceMode;
  return mode == 0 || (mode == 1 && g_matchState.practiceCpuPlayers != 0);
}

float randomHalfWayX() {
  const float w = g_pitch.halfWidth;
  // Yields an x in the middle half of the pitch: for a half width of 1000, a draw of 2700 leaves
  // 700 and becomes 200.
  return std::fmod(static_cast<float>(MATH_simRandom()), w) - w / 2.0f;
}

bool mirrorByte(const PlayerRecord* k) {
  const int side = MATCH_playerSide(k);
  if (side != 0 && side != 1) return false;
  // The slot is looked up first so that the flag is read only for a player who has one; otherwise
  // the clip is not mirrored.
  if (!MATCHROSTER_findSlotOrNull(side, k->playerId)) return false;
  return MATCHROSTER_getSlotFlagB(side, k->playerId) != 0;
}

const Animation::Sequence* playingClip(const PlayerRecord* k) {
  const Animation::KOVAActor* a = k->actor;
  // Only a plain clip at the root counts. With a move group, or nothing, the callers get null and
  // have no markers to read.
  if (!a || !a->root || a->root->GetType() != Animation::kInstanceClip) return nullptr;
  const Animation::SequenceBankEntry* e = a->root->GetSequence();
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

// The start heading: toward the aim, less the clip's turn up to its release.
float startHeading(PlayerRecord* k, const char* clipName, const float aim[3], bool mirror) {
  float h = PLAYER_getHeadingToPoint(k, aim);
  // If the aim lies at 0.30 and the clip turns him 0.25 before the release, he starts at 0.05 and
  // faces the aim as the ball leaves. Without the clip he starts straight at the aim.
  if (const Animation::Sequence* clip = KEEPER_findClip(k, clipName))
    h -= clip->GetTurnBetween(0.0f, static_cast<float>(KEEPER_getReleaseFrame(clip)), mirror);
  return KEEPER_wrap(h);
}

void playAndDistribute(PlayerRecord* k, const char* clipName, float heading, bool mirror, std::int32_t jog) {
  if (k->actor) KEEPER_playClip(k, clipName, heading, 1.0f, 0.0f, 8.0f, mirror, nullptr);
  // The heading travels as whole 1024ths of a turn: 0.25 is stored as 256, and drop divides it
  // back. The last argument is the jog flag that drop reads.
  PLAYER_setTask(k, TASK_KEEPER_DISTRIBUTE, false, false, static_cast<std::int32_t>(heading * 1024.0f), jog);
}

const char* throwClip(std::int32_t kind, bool deep) {
  switch (kind) {
    case KEEPER_DIST_LONG_LEFT:
    case KEEPER_DIST_LONG_RIGHT: return "KEEPER_TURN_RIGHT_THROW_FWD";
    // A deep keeper gets a different clip from one near the edge of his area; the default below
    // splits the same way.
    case KEEPER_DIST_LONG: return deep ? "KEEPER_THROW_FWD" : "KEEPER_THROW_HIGH_NO_TRANSLATION";
    case KEEPER_DIST_LOW_LEFT: return "KEEPER_TURN_LEFT_THROW_LOW";
    case KEEPER_DIST_LOW_RIGHT: return "KEEPER_TURN_RIGHT_THROW_LOW";
    case KEEPER_DIST_LOW: return "KEEPER_THROW_FWD_LOW";
    case KEEPER_DIST_ROLL_LEFT: return "KEEPER_TURN_LEFT_ROLL_FWD";
    case KEEPER_DIST_ROLL_RIGHT: return "KEEPER_TURN_RIGHT_ROLL_FWD";
    default: return deep ? "KEEPER_ROLL_FWD" : "KEEPER_THROW_FWD_LOW_TOP_OF_BOX";
  }
}

// Chooses a kind from the throw's length, the plan's roll flag and the side of the aim. Away from
// his line he has only two kinds, both straight ahead.
std::int32_t throwKind(const PlayerRecord* k, const KeeperDistributionPlan& plan, const float aim[3]) {
  const bool longThrow = plan.distance >= static_cast<float>(CONFIG_getInt("GOALIE_THROW_THRESHOLD")) * 16.0f;
  const bool roll = plan.planFlag != 0;
  if (!isDeep(k)) return longThrow ? KEEPER_DIST_LONG : KEEPER_DIST_ROLL;
  const float* p = pos(k);
  float dx = aim[0] - p[0];
  // At the positive end he faces the other way, so x is flipped to make a positive dx his right:
  // an aim 300 lower in x becomes +300.
  if (p[2] > 0.0f) dx = -dx;
  const float dz = aim[2] - p[2];
  // He turns to a side only when the aim is further across than along the pitch; equal distances
  // count as straight ahead.
  if (std::fabs(dz) < std::fabs(dx)) {
    if (dx > 0.0f) return longThrow ? KEEPER_DIST_LONG_RIGHT : (roll ? KEEPER_DIST_ROLL_RIGHT : KEEPER_DIST_LOW_RIGHT);
    if (dx < 0.0f) return longThrow ? KEEPER_DIST_LONG_LEFT : (roll ? KEEPER_DIST_ROLL_LEFT : KEEPER_DIST_LOW_LEFT);
  }
  return longThrow ? KEEPER_DIST_LONG : (roll ? KEEPER_DIST_ROLL : KEEPER_DIST_LOW);
}

void scatter(const PlayerRecord* k, float out[3], const float target[3], int attribute, bool isThrow) {
  const std::uint8_t* at = k->attributes;
  // Skill is the mean of the given attribute and attribute 2, or 0 without a table.
  const int m = at ? (at[attribute] + at[2]) / 2 : 0;
  out[0] = target[0];
  out[1] = target[1];
  out[2] = target[2];
  const std::int32_t r = MATH_simRandomRange(0, 100);
  const float d2 = KEEPER_distanceSquared(pos(k), target);
  // Skill raises the chance of an exact ball: a skill of 50 keeps the target for draws below 50, a
  // skill of 100 for draws below 80.
  if (r < 20 + (3 * m) / 5) return;
  // Throws shorter than 1600 units stay exact whatever the draw; kicks have no such limit.
  if (isThrow && d2 < 1600.0f * 1600.0f) return;
  const float h = static_cast<float>(MATH_simRandomRange(0, 100)) * 0.01f;
  const float e = static_cast<float>(MATH_simRandomRange(0, 100 - m)) * 0.01f;
  // The error points in a random direction and reaches a tenth of the distance at most, less with
  // skill: at skill 50 and 2000 units it stays within 100. The height is then restored.
  KEEPER_pointAlong(target, e * 0.1f * std::sqrt(d2), h, out);
  out[1] = target[1];
}

// Steps 7-9 of the hold task for the two kinds of keeper; P is the walk target.
bool computerHold(PlayerRecord* k, float P[3]) {
  const float* p = pos(k);
  // Returns true to let the hold task go on with P, and false once a throw or a punt has been
  // tried, so the caller must stop there.
  if (k->taskFrame > CONFIG_getInt("GOALIE_TIME_BEFORE_CPU_KICK")) {
    if (clipPlays(k)) return true;
    // The sign makes z positive in his own half, so one range test serves both directions of play.
    const float sign = k->team && k->team->direction == 0 ? -1.0f : 1.0f;
    const float bound = g_pitch.halfLength - 864.0f;
    std::uint32_t mates = 0, others = 0;
    const auto count = [&](std::uint32_t* n) {
      return [&, n](PlayerRecord* q) {
        // Counts players in his own half who are more than 864 units from the goal line.
        const float z = pos(q)[2] * sign;
        if (z > 0.0f && z < bound) ++*n;
      };
    };
    forEachInPlay(k->team, count(&mates));
    forEachInPlay(opponents(k), count(&others));
    // The more team-mates among those counted, the likelier a throw: six against two gives three
    // chances in four. With nobody there he kicks, and the first test also prevents a division by
    // zero.
    if (mates + others > 0 && MATH_simRandom() % (mates + others) < mates)
      KEEPER_startThrow(k);
    else
      KEEPER_startKick(k);
    return false;
  }
  if (KEEPER_isFlamboyant(k) && k->taskFrame >= 45) {
    const float edge = g_pitch.halfLength - kDeepBand;
    P[0] = p[0];
    // After 45 ticks a flamboyant keeper strolls straight out to the edge of the deep band at his
    // own end; others stand still.
    P[2] = p[2] <= 0.0f ? -edge : edge;
  } else {
    P[0] = p[0];
    P[2] = p[2];
    if (k->actor) k->actor->SetMoveTarget(P, true);
  }
  return true;
}

void humanHold(PlayerRecord* k, float P[3]) {
  const float* p = pos(k);
  PLAYER_runWithStick(k, P);
  const float xMax = g_pitch.halfPenaltyAreaWidth - 80.0f;
  // The stick's target is clamped to the penalty area with a margin of 80 at the sides, so he
  // cannot be steered out with the ball in his hands.
  P[0] = P[0] < -xMax ? -xMax : (P[0] > xMax ? xMax : P[0]);
  const float lo = g_pitch.halfLength - 784.0f, hi = g_pitch.halfLength;
  // Clamping the size and restoring the sign serves both ends: with a half length of 1800, z stays
  // between 1016 and 1800 on its own side.
  float size = std::fabs(P[2]);
  size = size < lo ? lo : (size > hi ? hi : size);
  P[2] = P[2] <= 0.0f ? -size : size;
  const bool away = (p[2] > 0.0f && P[2] < p[2]) || (p[2] < 0.0f && P[2] > p[2]);
  // Forward means toward the halfway line and further along than across; other moves, including
  // those back to goal, use the sideways speed.
  const bool forward = std::fabs(P[2] - p[2]) > std::fabs(P[0] - p[0]) && away;
  if (k->actor)
    k->actor->SetDesiredSpeed(static_cast<float>(
        CONFIG_getInt(forward ? "GOALIE_RUN_FORWARD_WITH_BALL" : "GOALIE_RUN_SIDEWAYS_WITH_BALL")));
}

// The dribble of a keeper who has the ball at his feet: a step of the move group his root plays.
bool dribbleWithoutHands(PlayerRecord* k) {
  Animation::KOVAActor* a = k->actor;
  // Applies only with the ball out of his hands and a move group playing; otherwise the caller
  // goes on with the normal hold.
  if (KEEPER_isHolding(k) || !a || !a->root || a->root->GetType() != Animation::kInstanceMoveGroup) return false;
  const Animation::SequenceBankEntry* e = a->root->GetSequence();
  Animation::SequenceInstance* step = nullptr;
  if (e && e->GetType() == Animation::kEntryMoveGroup) {
    // The group is sampled by his movement relative to his facing, so a sideways run gives an
    // offset near a quarter turn.
    const float offset = KEEPER_wrap(a->GetMoveDirection() - a->GetFacing());
    step = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(e), offset,
                                                                a->speed, a->GetCyclePhase());
  }
  // The reference is held across the call and given up after it, so the step stays valid while the
  // dribble starts. The step may be null, and the dribble is started all the same.
  if (step) step->AddRef();
  RECEIVE_startDribble(k, step, true);
  if (step) Animation::SequenceInstance::Release(step);
  return true;
}

float releaseSpeed(std::int32_t kind) {
  if (kind >= 0 && kind <= 5) return static_cast<float>(CONFIG_getInt("GOALIE_THROW_SPEED"));
  if (kind >= 6 && kind <= 8) return static_cast<float>(CONFIG_getInt("GOALIE_ROLL_SPEED"));
  // Punts lose a random 0 to 3, so their speed varies from kick to kick. The remaining kinds get
  // the full punt speed, which release replaces with 30.
  if (kind == KEEPER_DIST_PUNT)
    return static_cast<float>(CONFIG_getInt("GOALIE_PUNT_SPEED") - static_cast<std::int32_t>(MATH_simRandom() & 3u));
  return static_cast<float>(CONFIG_getInt("GOALIE_PUNT_SPEED"));
}

void releaseTarget(PlayerRecord* k, std::int32_t kind, float G[3]) {
  const float* p = pos(k);
  KeeperDistributionPlan plan{};
  KEEPER_getDistributionPlan(k, &plan);
  if (!isComputer(k)) {
    // A planned receiver wins over the stick, which is read only when the plan names nobody.
    if (plan.receiver) {
      G[0] = plan.targetX;
      G[1] = 0.0f;
      G[2] = plan.targetZ;
    } else {
      PLAYER_runWithStick(k, G);
    }
    // A target on his own spot would give no direction, so it moves a tenth of the way to the
    // halfway line: z 1700 becomes 1530.
    if (G[0] == p[0] && G[2] == p[2]) G[2] = p[2] * 0.9f;
    return;
  }
  if (kind == KEEPER_DIST_CLEARANCE) {
    const float facing = k->actor ? k->actor->GetFacing() : 0.0f;
    // A clearance ignores the plan and goes 1920 units along his facing, because a smother stores
    // no plan of its own.
    KEEPER_pointAlong(p, 1920.0f, facing, G);
  } else if (plan.receiver) {
    G[0] = plan.targetX;
    G[2] = plan.targetZ;
  } else {
    G[0] = randomHalfWayX();
    G[2] = 0.0f;
  }
  G[1] = 0.0f;
}

// Turns the plan into the actual kick. Ownership, the hold flag and the distribution task are
// given up before the ball is struck.
void release(PlayerRecord* k, std::int32_t kind) {
  const float* p = pos(k);
  float S = releaseSpeed(kind);
  float G[3] = {0.0f, 0.0f, 0.0f};
  releaseTarget(k, kind, G);
  float u[3] = {G[0] - p[0], 0.0f, G[2] - p[2]};
  const float len = std::sqrt(u[0] * u[0] + u[2] * u[2]);
  // Without this guard a target directly under him would divide by zero; the direction then stays
  // zero.
  if (len > 0.0f) {
    u[0] /= len;
    u[2] /= len;
  }
  // How much closer the target is to the halfway line than he is. Below 864 the speed shrinks in
  // proportion, so a depth of 432 halves it; a small or negative depth ends at the floor of 20.
  const float depth = std::fabs(p[2]) - std::fabs(G[2]);
  if (depth < 864.0f) S = S * depth / 864.0f;
  if (S < 20.0f) S = 20.0f;
  KEEPER_setHolding(k, 0);
  BALL_releaseOwner(k, false);
  BALL_setLastTouchKind(30);
  PLAYER_setTask(k, TASK_BASE, true, false, 0, 0);
  // He stands in as his own receiver to mean that nobody is aimed at; the branch below then plays
  // a plain pass to the point.
  PlayerRecord* receiver = k;
  if (aimsAtReceiver()) receiver = nearestOutfieldMate(k, G);
  std::int32_t n = 0, flags = 0, touch = 0x200, planKind = 1;
  const std::int32_t frames = USERACTION_framesForKick(k, G, S);
  // The kinds are ordered: 0 to 2 are long throws with 20 extra ticks of flight, 3 to 5 low throws
  // with 10, and 6 to 8 rolls with none.
  if (kind <= 2) {
    n = frames + 20;
    flags = 1;
  } else if (kind <= 5) {
    n = frames + 10;
    flags = 1;
  } else if (kind <= 8) {
    n = frames;
    flags = 2;
    planKind = 2;
  } else if (kind == KEEPER_DIST_PUNT) {
    touch = 0x4004;
  } else {
    S = 30.0f;
    // A clearance takes its time from a fixed 30 units a tick: 1920 units gives 64 ticks.
    n = static_cast<std::int32_t>(PLAYER_octagonalDistance(G, p) / 30.0f);
    flags = 2;
    touch = 0x4004;
    // An open team-mate, if one is found, replaces the receiver chosen above, even where throws
    // are not aimed at one.
    if (const auto find = MATCH_teamQueries().findOpenTeammate)
      if (PlayerRecord* open = find(k, G, true)) receiver = open;
  }
  FirstTimeEvent e{};  // the rest stays 0
  e.player = k;
  e.touchFlags = touch;
  e.power = 99;
  MATCHEVENT_broadcast(78, &e, sizeof e);
  MATCHEVENT_broadcast(81);
  MATCH_extendBusyFrame(30);
  if (kind == KEEPER_DIST_PUNT) {
    // The punt is struck with a velocity rather than toward a point: the ground part follows the
    // unit direction and the lift is configured separately.
    const float v[3] = {u[0] * S, static_cast<float>(CONFIG_getInt("GOALIE_PUNT_YV")), u[2] * S};
    BALL_kickWithVelocity(k, v, 0.0f, 0, 1);
  } else if (receiver && receiver != k) {
    // The flag is raised just around the kick, so it holds for this one call and does not linger
    // for later ones.
    KEEPER_setThrowToReceiver(k, kind <= 8 ? 1 : 0);
    RECEIVE_kickFirstTime(k, G, n, receiver, planKind);
    KEEPER_setThrowToReceiver(k, 0);
  } else {
    BALL_passToPoint(k, G, n, 0.0f, static_cast<std::uint32_t>(flags), false, false);
  }
  // For a punt this is the only use of the receiver: the ball itself is not addressed to him.
  g_matchState.focusPlayer = receiver;
}

void drop(PlayerRecord* k, const Animation::Sequence* clip) {
  float rho = 0.0f, theta = 0.0f, eta = 0.0f;
  const int n = KEEPER_getHandToFootOffset(clip, mirrorByte(k), &rho, &theta, &eta);
  if (n < 0) return;  // without both markers the ball stays in the hands until the release
  KEEPER_setHolding(k, 0);
  // The marker offset is relative to the clip, so the heading at which the clip was started is
  // added to place it on the pitch.
  theta = KEEPER_wrap(theta + static_cast<float>(k->taskParameter[0]) / 1024.0f);
  float point[3];
  KEEPER_pointAlong(g_ball.position, rho, theta, point);
  point[1] = eta;
  // The ball travels from hand to foot in exactly the ticks between the two markers, arriving when
  // the foot does.
  BALL_passToPoint(k, point, n, 0.0f, 0, k->taskParameter[1] != 0, false);
}

}  // namespace

void KEEPER_taskHoldBall(PlayerRecord* k) {
  if (!k || !k->team) return;
  k->keeperIdleGroup = 0;
  // The ball taken from him (a foul, a restart): nothing left to distribute.
  if (g_ball.owner != k) {
    // The hold flag is cleared here too, or he would still count as holding a ball that is someone
    // else's.
    KEEPER_setHolding(k, 0);
    PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return;
  }
  if (dribbleWithoutHands(k)) return;
  if (g_clock.periodKind == PERIOD_SHOOT_OUT) {
    KEEPER_startThrow(k);
    PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return;
  }
  if (!phaseLetsHim()) PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, false, 0, 0);
  const float* p = pos(k);
  // Faces the halfway line from either end: heading 0 at negative z, half a turn at positive z.
  if (k->actor) k->actor->SetFacingTarget(p[2] <= 0.0f ? 0.0f : -0.5f);
  float P[3] = {0.0f, 0.0f, 0.0f};
  if (isComputer(k)) {
    // False means a throw or punt was already tried; going on could start a second kick or give
    // him a new walk target.
    if (!computerHold(k, P)) return;
  } else {
    humanHold(k, P);
  }
  // This limit applies to both kinds of keeper: past it the ball is punted as soon as no clip is
  // in the way.
  if (!clipPlays(k) && k->taskFrame > CONFIG_getInt("GOALIE_TIME_BEFORE_USER_KICK"))
    KEEPER_startKick(k);
  else if (k->actor)
    k->actor->SetMoveTarget(P, true);
}

void KEEPER_startThrow(PlayerRecord* k) {
  // Refusing while a clip plays or the distribution task runs makes repeated calls harmless to a
  // throw under way.
  if (!k || !k->team || clipPlays(k) || k->taskId == TASK_KEEPER_DISTRIBUTE) return;
  KeeperDistributionPlan plan{};
  const float* p = pos(k);
  if (isComputer(k)) {
    if (practiceWithoutCpu(k)) {
      const float x = randomHalfWayX();
      const float at[3] = {x, 0.0f, p[2] * 0.5f};
      // With no team-mates to find, the nearest opponent to a random point halfway out serves as
      // receiver, or he himself if there is none.
      PlayerRecord* r = opponents(k) ? MATCH_teamQueries().findNearestPlayer(at, opponents(k), 0, nullptr) : nullptr;
      plan.receiver = r ? r : k;
      plan.targetX = at[0];
      plan.targetZ = at[2];
      // Set exactly at the threshold, which throwKind counts as a long throw.
      plan.distance = static_cast<float>(CONFIG_getInt("GOALIE_THROW_THRESHOLD")) * 16.0f;
    } else if (!KEEPER_findThrowTarget(k, 192.0f, 1280.0f, 160.0f, &plan)) {
      KEEPER_startKick(k);
      return;
    }
  } else {
    // The stick picks the team-mate; the smart-pass search comes with human control.
    float S[3];
    PLAYER_runWithStick(k, S);
    // A centred stick gives his own spot, so the search point moves 40 percent of the way to the
    // halfway line: z 1700 becomes 1020.
    if (S[0] == p[0] && S[2] == p[2]) S[2] = p[2] * 0.6f;
    PlayerRecord* r = nearestOutfieldMate(k, S);
    plan.receiver = r;
    // Makes short throws rolls by default; cleared below, it gives low throws instead.
    plan.planFlag = 1;
    if (r) {
      const float* rp = pos(r);
      plan.targetX = rp[0];
      plan.targetZ = rp[2];
      plan.distance = KEEPER_groundDistance(p, rp);
      const TeamRecord* o = opponents(k);
      if (o && o->playerCount > 1 && o->players[1]) {
        const float* q = pos(o->players[1]);
        if (!KEEPER_isInRange(q[0], std::fmin(p[0], S[0]), std::fmax(p[0], S[0])) &&
            !KEEPER_isInRange(q[2], std::fmin(p[2], S[2]), std::fmax(p[2], S[2])))
          plan.planFlag = 0;
      }
    }
  }
  const float target[3] = {plan.targetX, 0.0f, plan.targetZ};
  float scattered[3];
  KEEPER_scatterThrowTarget(k, scattered, target);
  // The scattered point is where the ball will go. The distance keeps its value from before the
  // scatter, and throwKind judges by that.
  plan.targetX = scattered[0];
  plan.targetZ = scattered[2];
  KEEPER_setDistributionPlan(k, plan);
  float aim[3] = {scattered[0], 0.0f, scattered[2]};
  // In a match he turns toward the real receiver even if the ball is going to stray, so only the
  // flight shows the error.
  if (aimsAtReceiver() && plan.receiver) std::memcpy(aim, pos(plan.receiver), sizeof aim);
  const std::int32_t kind = throwKind(k, plan, aim);
  KEEPER_setDistributionKind(k, kind);
  const char* clip = throwClip(kind, isDeep(k));
  playAndDistribute(k, clip, startHeading(k, clip, aim, false), false, 0);
}

void KEEPER_startKick(PlayerRecord* k) {
  if (!k || !k->team) return;
  const std::int32_t mode = g_matchState.practiceMode;
  if ((mode == 2 || (mode == 1 && g_matchState.practiceCpuPlayers == 0)) && k->team->humanCount < 1) {
    KEEPER_startThrow(k);
    return;
  }
  if (clipPlays(k) || k->taskId == TASK_KEEPER_DISTRIBUTE) return;
  const float* p = pos(k);
  float Q[3] = {0.0f, 0.0f, 0.0f};
  if (isComputer(k)) {
    Q[0] = randomHalfWayX();
  } else {
    float stick[3];
    PLAYER_runWithStick(k, stick);
    float d[3] = {stick[0] - p[0], 0.0f, stick[2] - p[2]};
    // A mostly sideways stick is bent to 45 degrees toward the halfway line, or the line below
    // would meet it far off or not at all: at positive z, a step of (300, 100) becomes (300,
    // -300).
    if (std::fabs(d[0]) > std::fabs(d[2])) d[2] = p[2] > 0.0f ? -std::fabs(d[0]) : std::fabs(d[0]);
    const float a2[3] = {p[0] + d[0], 0.0f, p[2] + d[2]};
    const float b1[3] = {-g_pitch.halfWidth, 0.0f, 0.0f}, b2[3] = {g_pitch.halfWidth, 0.0f, 0.0f};
    // Q is where the stick's line crosses the halfway line; without a crossing his own position is
    // used. Clamping then pulls in points beyond the touchlines.
    if (!KEEPER_intersectLines(p, a2, b1, b2, Q)) std::memcpy(Q, p, sizeof Q);
    FIELD_clampToPitch(Q);
  }
  PlayerRecord* receiver = nearestOutfieldMate(k, Q);
  float R[3];
  std::memcpy(R, receiver ? pos(receiver) : Q, sizeof R);
  KeeperDistributionPlan plan{};
  // The stored plan is read first so that fields not set here, such as the distance and the roll
  // flag, keep their values.
  KEEPER_getDistributionPlan(k, &plan);
  plan.receiver = receiver;
  float scattered[3];
  KEEPER_scatterKickTarget(k, scattered, R);
  plan.targetX = scattered[0];
  plan.targetZ = scattered[2];
  KEEPER_setDistributionPlan(k, plan);
  // With opponents near he waits for the time limit unless he is flamboyant. The new plan has been
  // stored by then, although no clip or task has been started.
  if (!KEEPER_isFlamboyant(k) && KEEPER_opponentsNear(k) != 0 &&
      k->taskFrame < CONFIG_getInt("GOALIE_TIME_BEFORE_USER_KICK"))
    return;
  KEEPER_setDistributionKind(k, KEEPER_DIST_PUNT);
  const bool deep = isDeep(k);
  // The running punt needs both the deep position and a speed above 3.
  const bool jog = deep && k->actor && k->actor->speed > 3.0f;
  const char* clip = jog ? "KEEPER_JOG_PUNT_FWD_HARD"
                         : (deep ? "KEEPER_STAND_SIDE_PUNT_FWD_HARD" : "KEEPER_STAND_TOP_OF_18_SIDE_PUNT_FWD_HARD");
  const bool mirror = mirrorByte(k);
  // Aims the clip at the unscattered point, as with throws; the release uses the scattered one
  // from the plan.
  const float heading = startHeading(k, clip, R, mirror);
  if (k->actor) KEEPER_playClip(k, clip, heading, 1.0f, 0.0f, 8.0f, mirror, nullptr);
  if (g_ball.owner == k) BALL_markCarrier(k);
  // The jog flag reaches drop as the second task parameter.
  PLAYER_setTask(k, TASK_KEEPER_DISTRIBUTE, false, false, static_cast<std::int32_t>(heading * 1024.0f), jog ? 1 : 0);
}

// Among the team-mates in neighbouring cells who are closer to the halfway line, picks the one
// with the most space around him. The plan is written only on success.
bool KEEPER_findThrowTarget(PlayerRecord* k, float dmin, float dmax, float smin, KeeperDistributionPlan* plan) {
  if (!k || !k->team) return false;
  const float* p = pos(k);
  PlayerRecord* candidates[TEAM_PLAYERS * 2];
  const MatchTeamQueries& team = MATCH_teamQueries();
  const int n = team.cellNeighbours ? team.cellNeighbours(k, candidates, TEAM_PLAYERS * 2) : 0;
  PlayerRecord* best = nullptr;
  float bestSpace = -1.0f;
  for (int i = 0; i < n; ++i) {
    PlayerRecord* c = candidates[i];
    if (!c || c == k || c->team != k->team) continue;
    const float* q = pos(c);
    if (!(std::fabs(q[2]) < std::fabs(p[2]))) continue;
    const float d2 = KEEPER_distanceSquared(p, q);
    // Distances are compared squared, which saves the roots; both limits themselves are allowed.
    if (d2 < dmin * dmin || d2 > dmax * dmax) continue;
    const PlayerRecord* o = team.opponentInCell ? team.opponentInCell(c) : nullptr;
    // Without an opponent in the cell the space counts as just under 1000 units squared, so only a
    // marker 1000 or more away beats it.
    const float s = o ? KEEPER_distanceSquared(q, pos(o)) : 999999.0f;
    if (s > bestSpace) {
      bestSpace = s;
      best = c;
    }
  }
  // The best space must still reach smin: with 160, the nearest opponent has to be at least that
  // far off.
  if (!best || bestSpace < smin * smin) return false;
  const float* q = pos(best);
  plan->receiver = best;
  plan->targetX = q[0];
  plan->targetZ = q[2];
  plan->distance = KEEPER_groundDistance(p, q);
  plan->planFlag = 1;
  return true;
}

void KEEPER_scatterThrowTarget(const PlayerRecord* k, float out[3], const float target[3]) {
  scatter(k, out, target, 18, true);
}

void KEEPER_scatterKickTarget(const PlayerRecord* k, float out[3], const float target[3]) {
  scatter(k, out, target, 7, false);
}

// Returns 1 for an opponent upfield of him within 160 across and 320 along, 2 for one within 160
// in some other direction, and 0 for none. When both apply, 1 wins.
int KEEPER_opponentsNear(const PlayerRecord* k) {
  if (!k || !k->team) return 0;
  const float* p = pos(k);
  bool close = false, ahead = false;
  forEachInPlay(opponents(k), [&](PlayerRecord* o) {
    const float* q = pos(o);
    if (std::fabs(q[0] - p[0]) < 160.0f && std::fabs(q[2] - p[2]) < 320.0f && std::fabs(q[2]) < std::fabs(p[2]))
      ahead = true;
    if (KEEPER_distanceSquared(p, q) < 160.0f * 160.0f) close = true;
  });
  return ahead ? 1 : (close ? 2 : 0);
}

// Gives the way from the hand marker to the foot marker as distance, heading and height, and
// returns the ticks between them. Without both markers it returns -1 and leaves the outputs
// untouched.
int KEEPER_getHandToFootOffset(const Animation::Sequence* clip, bool mirror, float* distance, float* heading,
                               float* height) {
  const Animation::SequenceProperty* hand = clip ? clip->FindProperty(0) : nullptr;
  const Animation::SequenceProperty* foot = clip ? clip->FindProperty(1) : nullptr;
  if (!hand || !foot) return -1;
  // Mirroring a clip swaps left and right, which here means negating both marker headings.
  const float sign = mirror ? -1.0f : 1.0f;
  const float a0 = sign * hand->F32At(4), r0 = static_cast<float>(hand->U16At(8));
  const float a1 = sign * foot->F32At(4), r1 = static_cast<float>(foot->U16At(8));
  // Both markers are polar, a heading and a distance from the player, so they are made Cartesian
  // before subtracting: hand at (0, 20) and foot at (0, 50) give 30 units straight ahead.
  const float x = MATH_sinRev(a1) * r1 - MATH_sinRev(a0) * r0;
  const float z = MATH_cosRev(a1) * r1 - MATH_cosRev(a0) * r0;
  *distance = std::sqrt(x * x + z * z);
  *heading = MATH_atan2Rev(x, z);
  *height = static_cast<float>(foot->U16At(10));
  return foot->time - hand->time;
}

void KEEPER_taskDistribute(PlayerRecord* k) {
  if (!k || !k->team) return;
  const Animation::Sequence* clip = playingClip(k);
  const std::int32_t T = k->taskFrame;
  const int r = KEEPER_getReleaseFrame(clip);
  const std::int32_t kind = KEEPER_getDistributionKind(k);
  const int d = KEEPER_getDropFrame(clip);
  if (!phaseLetsHim()) PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, false, 0, 0);
  // Drop and release act at the first tick at or after their frame, once each.
  if (d >= 0 && T >= d && (k->taskState & 1) == 0) {
    k->taskState |= 1;
    drop(k, clip);
  }
  if (T < r) return;
  // Another player has the ball: the release would kick a ball he does not have.
  if (g_ball.owner && g_ball.owner != k) {
    KEEPER_setHolding(k, 0);
    PLAYER_setTask(k, TASK_KEEPER_DEFAULT, true, false, 0, 0);
    return;
  }
  // This sets the base task, so the distribution task does not run on to a second release.
  release(k, kind);
}
