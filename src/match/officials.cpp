/*
 * Moves and animates the referee and the two linesmen. The referee's actor and his remembered
 * target live in the shared rules block, the linesmen's data in g_linesmen, and both kinds read
 * the ball, pitch, teams and phase. An update picks a move target and then advances the actor,
 * while the idle and restart placements jump the actor onto its target. The restart spot has to be
 * found before the referee's position for a penalty or free kick is derived from it. Match events
 * switch the linesmen's states, which the next update turns into a clip and a position.
 */
#include "match/officials.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/fouls.h"
#include "platform/calllog.h"
#include "platform/print.h"

// Index 0 stands on the negative x touchline and covers the half with positive z; index 1 has the
// opposite touchline and half. The index also equals the direction of the team whose attack he
// watches.
LinesmanRecord g_linesmen[MATCH_LINESMEN];

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kNormalSpeed = 6.0f;
constexpr float kHurrySpeed = 9.0f;
constexpr float kWalkOffSpeed = 3.0f;
constexpr float kCrowdRadius = 192.0f;
const float kKickOffOffset = 480.0f * 5.0f / 7.0f;

// --- Actors ---------------------------------------------------------------------

Animation::KOVAActor* makeActor(const char* tag) {
  // An actor that fails its own validity check is destroyed here, so the caller gets either a
  // valid actor or null.
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::AnimPlaybackInterface* playback = Animation::PlaybackInterface();
  if (!bank || !playback) return nullptr;
  Animation::KOVAActor* actor = Animation::KOVAActor::Create(tag, playback, bank);
  if (actor && !actor->Valid()) {
    Animation::KOVAActor::Destroy(actor);
    return nullptr;
  }
  return actor;
}

void dampen(Animation::KOVAActor* actor) {
  if (!actor) return;
  actor->SetBodyAngleDamperParams(0.1f, 0.05f, -0.05f);
  actor->SetLeanDamperParams(0.1f, 0.05f, -0.05f);
  actor->SetMoveAngleDamperParams(0.1f, 0.05f, -0.05f);
  actor->ResetToWalk(false);
}

void playIdleGroup(Animation::KOVAActor* actor) {
  if (!actor || !actor->bank) return;
  const Animation::SequenceBankEntry* e = actor->bank->FindByName("PHASE_MOVEGROUP");
  if (!e || e->GetType() != Animation::kEntryMoveGroup) return;
  Animation::SequenceInstance* instance = Animation::NewInstance<Animation::MoveGroupInstance>(
      static_cast<const Animation::MoveGroup*>(e), actor->moveHeading - actor->bodyHeading, actor->speed,
      actor->GetCyclePhase());
  if (!instance) return;
  // This reference keeps the instance alive through Play and is given back right after it.
  instance->AddRef();
  actor->Play(instance, actor->GetFacing(), 8.0f, nullptr, 0, 0);
  Animation::SequenceInstance::Release(instance);
}

// The heading is in turns. A missing bank, an unknown name or an entry that is not a sequence
// makes the call do nothing, without a report.
void playClip(Animation::KOVAActor* actor, const char* name, float heading) {
  if (!actor || !actor->bank) return;
  const Animation::SequenceBankEntry* e = actor->bank->FindByName(name);
  if (!e || e->GetType() != Animation::kEntrySequence) return;
  actor->PlayClip(static_cast<const Animation::Sequence*>(e), heading, 1.0f, 0.0f, 8.0f, false, nullptr, 0, 0);
}

// Jumps the actor: position and move target are set together, so it does not walk off towards an
// older target. The point is copied to a local first, which lets callers pass the actor's own move
// target, and its height is forced to 0.
void putAt(Animation::KOVAActor* actor, const float at[3]) {
  if (!actor) return;
  const float p[3] = {at[0], 0.0f, at[2]};
  actor->SetPosition(p);
  actor->SetMoveTarget(p, true);
}

void secondPass(Animation::KOVAActor* actor) {
  if (actor) actor->Update(actor->remaining, false);
}

// Headings are in turns, not radians: 0 points along positive z, 0.25 along positive x, 0.5 along
// negative z and -0.25 along negative x.
float headingTo(const float from[3], const float to[3]) {
  return std::atan2(to[0] - from[0], to[2] - from[2]) / kTwoPi;
}

// Brings a difference of headings into the range from -0.5 up to but not including 0.5. The extra
// turn corrects fmod's negative remainders: 0.75 becomes -0.25, and -0.75 passes through -0.25 and
// 0.75 to give 0.25.
float wrapTurn(float h) {
  float r = std::fmod(h + 0.5f, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r - 0.5f;
}

// Approximates distance as the longer leg plus half the shorter: legs of 300 and 400 give 550
// instead of 500. The result is never too short and at most about 12 percent too long, so the
// limits in REFEREE_chooseTarget are reached slightly early.
float octDistance(const float a[3], const float b[3]) {
  const float dx = std::fabs(a[0] - b[0]), dz = std::fabs(a[2] - b[2]);
  return dx > dz ? dx + dz * 0.5f : dz + dx * 0.5f;
}

float clampAbs(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

const float* ballPosition() { return g_ball.position; }

const float* firstTunnelPoint() { return g_pitch.walkOnPoint[0]; }

// --- The referee ------------------------------------------------------------------

Animation::KOVAActor* referee() { return g_rules.referee; }

const float* refereeAt() {
  // Stands in for a missing referee, so callers can read a position without a null test.
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  return referee() ? referee()->BodyPosition() : kOrigin;
}

// Only z counts, and both ends are treated alike: the zone is a band of 240 on either side of the
// penalty line plus everything beyond the six-yard line, over the full width.
bool inAvoidedZone(const float p[3]) {
  const float z = std::fabs(p[2]);
  return std::fabs(z - g_pitch.penaltyLineZ) < 240.0f || z > g_pitch.sixYardLineZ;
}

void kickOffPoint(float out[3]) {
  out[0] = kKickOffOffset;
  out[1] = 0.0f;
  out[2] = g_matchState.phaseDirection == 1 ? -kKickOffOffset : kKickOffOffset;
}

// The sign of the spot's z sets both offsets, so the point mirrors through the centre between the
// two ends and lies 144 nearer the goal line than the spot. A spot at x 0, z 1000 gives 384, 1144;
// at z -1000 it gives -384, -1144.
void penaltyPoint(float out[3]) {
  const float* s = g_ball.restartSpot;
  const float sign = s[2] < 0.0f ? -1.0f : 1.0f;
  out[0] = s[0] + 384.0f * sign;
  out[1] = 0.0f;
  out[2] = s[2] + 144.0f * sign;
}

void freeKickPoint(float t[3], float* speed) {
  const float* spot = g_ball.restartSpot;
  const float hl = g_pitch.halfLength, hw = g_pitch.halfWidth;
  const PlayerRecord* taker = g_matchState.restartTaker;
  // Halfway between the spot and the centre of the pitch. The early return also skips the own-half
  // rule at the end.
  if (MATCH_team().setPlayHoldsPlayers()) {
    t[0] = spot[0] * 0.5f;
    t[1] = 0.0f;
    t[2] = spot[2] * 0.5f;
    return;
  }
  // Here a is the spot's distance from the pitch's long axis and b its distance from the nearer
  // goal line. The larger of the two decides whether the kick counts as central or as wide and
  // deep.
  const float a = std::fabs(spot[0]);
  const float b = hl - std::fabs(spot[2]);
  const float sx = spot[0] >= 0.0f ? 1.0f : -1.0f, sz = spot[2] >= 0.0f ? 1.0f : -1.0f;
  if (a <= b) {
    if (taker && taker->team) {
      t[2] = MATCH_restart().formationLine(taker->team->side);
      t[0] = t[2] * 0.5f;
    } else {
      t[0] = spot[0] - sx * 576.0f;
      t[2] = spot[2] - sz * 288.0f;
      // A step inwards stops at the axis instead of crossing it: x 300 less 576 would be -276 and
      // becomes 0.
      if ((t[0] >= 0.0f) != (spot[0] >= 0.0f)) t[0] = 0.0f;
      if ((t[2] >= 0.0f) != (spot[2] >= 0.0f)) t[2] = 0.0f;
    }
  } else if (taker) {
    t[2] = spot[2] + sz * 0.5f * b;
    t[0] = t[2] * 0.5f + sx * 0.75f * (hw - a);
    // The jump has to come first, because REFEREE_chooseTarget works from where the referee
    // stands. Its answer then replaces t.
    putAt(referee(), t);
    REFEREE_chooseTarget(spot, t);
  } else {
    t[0] = spot[0] - sx * 288.0f;
    t[2] = spot[2] - sz * 576.0f;
    if ((t[0] >= 0.0f) != (spot[0] >= 0.0f)) t[0] = 0.0f;
    if ((t[2] >= 0.0f) != (spot[2] >= 0.0f)) t[2] = 0.0f;
  }
  t[1] = 0.0f;
  if (taker && taker->team) {
    const float ownGoalZ = taker->team->direction == 0 ? -hl : hl;
    // True when the taker's side kicks from its own half, more than 864 short of halfway; for
    // direction 0 that means z below -864. The referee then waits near the centre, whatever was
    // chosen above.
    if (std::fabs(spot[2] - ownGoalZ) < hl - 864.0f) {
      t[0] = -160.0f;
      t[2] = 0.0f;
    }
  }
  (void)speed;
}

}  // namespace

bool REFEREE_create() {
  // The actor pointer lives in the rules block, so the old actor is released before the block is
  // cleared and the new one is stored afterwards.
  REFEREE_destroy();
  RULES_clearBlock();
  g_rules.referee = makeActor("Animation::KOVAActor::Referee Actor");
  return g_rules.referee != nullptr;
}

void REFEREE_destroy() {
  Animation::KOVAActor::Destroy(g_rules.referee);
  g_rules.referee = nullptr;
}

// Returns the referee's state machine and target memory to their starting values. The actor, the
// saved scores and the side of the next period are left alone, which is why REFEREE_startMatch
// sets the last two itself.
void REFEREE_reset() {
  calllog::record("REFEREE_reset");
  RulesBlock& r = g_rules;
  r.restartMode = RULES_RESTART_NORMAL;
  r.timeUpAnnounced = 0;
  r.stateFunction = nullptr;
  r.state = 0;
  r.step = 0;
  r.ticksInState = 0;
  r.pendingAction = 0;
  r.sendingOffPending = 0;
  r.busy = 0;
  r.endAtOnce = 0;
  r.scoringSide = 2;
  r.deferredClockTicks = 0;
  std::memset(r.refereeBallPoint, 0, sizeof r.refereeBallPoint);
  std::memset(r.refereeTarget, 0, sizeof r.refereeTarget);
  r.refereeDistanceLast = r.refereeDistanceNow = 0.0f;
  r.firstTick = 1;
  dampen(referee());
}

void REFEREE_startMatch() {
  g_foulRecord = FoulRecord{};
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  putAt(referee(), origin);
  g_rules.savedScores[0] = g_rules.savedScores[1] = 0;
  REFEREE_reset();
  g_rules.nextPeriodSide = g_matchState.phaseSide;
}

void REFEREE_setupPeriod(int periodKind) {
  calllog::recordf("REFEREE_setupPeriod %d", periodKind);
  REFEREE_reset();
  RULES_resetOfficiating();
  // The first kick-off goes to the side the period table names; the next
  // period's side then alternates at every period end.
  if (g_clock.periodIndex == 0) {
    g_matchState.phaseSide = g_periods[0].kickOffSide == 1 ? 1 : 0;
    g_rules.nextPeriodSide = g_matchState.phaseSide;
  }
  float t[3];
  if (periodKind == PERIOD_SHOOT_OUT) {
    penaltyPoint(t);
    // The restart mode is written after REFEREE_reset, which would otherwise put it back to
    // normal.
    g_rules.restartMode = RULES_RESTART_SHOOT_OUT;
  } else {
    kickOffPoint(t);
    g_rules.restartMode = RULES_RESTART_NORMAL;
    // The first period starts from the tunnel point instead of the kick-off point.
    if (g_clock.periodIndex == 0) std::memcpy(t, firstTunnelPoint(), sizeof t);
  }
  if (Animation::KOVAActor* r = referee()) {
    r->SetDesiredSpeed(kNormalSpeed);
    const float p[3] = {t[0], 0.0f, t[2]};
    r->SetMoveTarget(p, false);
  }
  REFEREE_placeIdle();
}

// Jumps the referee to the move target set last, so a caller sets the target before calling this.
void REFEREE_placeIdle() {
  Animation::KOVAActor* r = referee();
  if (!r) return;
  playIdleGroup(r);
  putAt(r, r->GetMoveTarget());
}

void REFEREE_playGesture(const char* clip) {
  Animation::KOVAActor* r = referee();
  if (!r) return;
  playClip(r, clip, r->GetFacing());
}

void REFEREE_takeRestartPosition(int p) {
  Animation::KOVAActor* r = referee();
  if (!r) return;
  r->SetDesiredSpeed(kNormalSpeed);
  float t[3];
  // Starting from the present target means that a phase without a case below leaves him heading
  // where he already was.
  std::memcpy(t, r->GetMoveTarget(), sizeof t);
  float speed = kNormalSpeed;
  const float hl = g_pitch.halfLength;
  switch (p) {
    case PHASE_KICK_OFF:
    case PHASE_GOAL_CELEBRATION:
      kickOffPoint(t);
      break;
    case PHASE_THROW_IN:
    case PHASE_CORNER:
      speed = kHurrySpeed;
      REFEREE_chooseTarget(g_ball.restartSpot, t);
      break;
    case PHASE_GOAL_KICK: {
      speed = kHurrySpeed;
      const PlayerRecord* taker = g_matchState.restartTaker;
      if (taker && taker->team) {
        // A side with direction 1 has its goal at positive z, so the referee waits in the taker's
        // own half, 0.6 of the way from the centre to the goal line, with x at half of z.
        t[2] = (taker->team->direction == 1 ? 0.6f : -0.6f) * hl;
        t[0] = t[2] * 0.5f;
      } else {
        t[0] = -160.0f;
        t[2] = 0.0f;
      }
      t[1] = 0.0f;
      break;
    }
    case PHASE_PENALTY:
    case PHASE_SHOOT_OUT_KICK:
      penaltyPoint(t);
      break;
    case PHASE_FREE_KICK:
      speed = kHurrySpeed;
      freeKickPoint(t, &speed);
      break;
    case PHASE_DEAD_BALL:
      // His own position becomes the target, so he stays where he is.
      std::memcpy(t, refereeAt(), sizeof t);
      break;
    case PHASE_IN_PLAY:
      REFEREE_chooseTarget(ballPosition(), t);
      break;
    case PHASE_BEFORE_KICK_OFF:
    case PHASE_HALF_TIME:
    case PHASE_DRAWN:
    case PHASE_NO_WINNER:
    case PHASE_WON:
      speed = kWalkOffSpeed;
      std::memcpy(t, firstTunnelPoint(), sizeof t);
      break;
    default:
      break;
  }
  // Set after the switch so that the phase's speed wins over the hurry speed REFEREE_chooseTarget
  // may have given the actor.
  r->SetDesiredSpeed(speed);
  const float target[3] = {t[0], 0.0f, t[2]};
  r->SetMoveTarget(target, false);
}

// Picks a spot from which to follow the point B. Crowding players take precedence; otherwise the
// distance to B decides between closing in, standing still, keeping the old target and stepping
// aside. The choice is kept in the rules block, so the result depends on earlier calls as well as
// on B.
void REFEREE_chooseTarget(const float B[3], float out[3]) {
  RulesBlock& rb = g_rules;
  Animation::KOVAActor* ref = referee();
  const float* R = refereeAt();
  // The default lies on the diagonal where x is half of z, a quarter further from halfway than B:
  // a B with z 400 gives 250, 500.
  float T[3] = {0.625f * B[2], 0.0f, 1.25f * B[2]};
  // Players crowding him push him away.
  float push[3] = {0.0f, 0.0f, 0.0f};
  bool crowd = false;
  for (const PlayerRecord& p : g_players) {
    if (!p.team || !p.actor) continue;
    const float* at = PLAYER_getPosition(&p);
    const float dx = R[0] - at[0], dz = R[2] - at[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d >= kCrowdRadius) continue;
    crowd = true;
    // The push from one player is about as long as his intrusion into the radius: at distance 92
    // it is nearly 100. The 0.01 prevents a division by zero when both stand on the same point.
    const float w = (kCrowdRadius - d) / (d + 0.01f);
    push[0] += dx * w;
    push[2] += dz * w;
  }
  // This branch leaves the remembered distances and ball point untouched, so the last test before
  // the target is stored then uses the distance from an earlier call.
  if (crowd) {
    T[0] = R[0] + push[0];
    T[2] = R[2] + push[2];
  } else {
    const float dT = octDistance(T, B);
    const float dR = octDistance(R, B);
    const float previousDR = rb.refereeDistanceNow;
    rb.refereeDistanceLast = previousDR;
    rb.refereeDistanceNow = dR;
    const float mx = B[0] - rb.refereeBallPoint[0], mz = B[2] - rb.refereeBallPoint[2];
    // The limit is a squared distance, about 4.5 units of movement. The remembered point is not
    // refreshed here, so slow drift adds up until a new target is chosen, and the returned target
    // was already clamped when it was stored.
    if (mx * mx + mz * mz < 20.0f) {
      std::memcpy(out, rb.refereeTarget, sizeof rb.refereeTarget);
      return;
    }
    std::memcpy(rb.refereeBallPoint, B, sizeof rb.refereeBallPoint);
    if (dR > 720.0f) {
      const float dx = R[0] - B[0], dz = R[2] - B[2];
      const float len = std::sqrt(dx * dx + dz * dz);
      T[0] = B[0] + (len > 0.0f ? dx / len * 720.0f : 0.0f);
      T[2] = B[2] + (len > 0.0f ? dz / len * 720.0f : 0.0f);
      // Puts the target back on the diagonal. With the referee at z 2000 and B at z 1000 on the
      // same x, z becomes 1720 and x 860, before the clamps.
      T[0] = T[2] * 0.5f;
      if (ref) ref->SetDesiredSpeed(kHurrySpeed);
    } else if (dR > 480.0f) {
      // At middle distance he stays put if the diagonal point is itself within 480 of B, and
      // otherwise walks to that point.
      if (dT <= 480.0f) std::memcpy(T, R, sizeof T);
    } else if (dR > previousDR) {
      // He is near enough and the gap is growing, so the old target stands.
      std::memcpy(T, rb.refereeTarget, sizeof T);
    } else {
      // How far B lies to one side of the line to his present target, in turns; the limit of 0.2
      // is 72 degrees.
      const float d = wrapTurn(headingTo(R, B) - headingTo(R, rb.refereeTarget));
      const float v = ref ? ref->speed : 0.0f;
      float m = ref ? std::fmod(ref->GetMoveDirection(), 1.0f) : 0.0f;
      if (m < 0.0f) m += 1.0f;
      bool haveHeading = true;
      float h = 0.0f;
      // Near and not falling behind, he aims for a point 600 from B at a right angle to his own
      // movement, on the side given by the sign of d. When almost standing he takes the first side
      // whatever the angle. In the remaining cases, such as d of exactly 0 while moving, he keeps
      // his target.
      if ((d > 0.0f && d <= 0.2f) || v <= 0.5f)
        h = m - 0.25f;
      else if (d > -0.2f && d < 0.0f)
        h = m + 0.25f;
      else
        haveHeading = false;
      if (haveHeading) {
        T[0] = B[0] + 600.0f * std::sin(kTwoPi * h);
        T[2] = B[2] + 600.0f * std::cos(kTwoPi * h);
        if (inAvoidedZone(T)) {
          T[0] = 0.4f * B[2];
          T[2] = 0.8f * B[2];
        }
      } else {
        std::memcpy(T, rb.refereeTarget, sizeof T);
      }
    }
  }
  T[0] = clampAbs(T[0], g_pitch.halfWidth);
  // Keeps the target at least 864 short of either goal line.
  T[2] = clampAbs(T[2], g_pitch.halfLength - 864.0f);
  // When target and ball are both in the avoided zone at close range, he drops back to the
  // diagonal at 0.8 of the ball's z, nearer to halfway than the ball.
  if (inAvoidedZone(T) && inAvoidedZone(B) && rb.refereeDistanceNow < 480.0f) {
    T[0] = 0.4f * B[2];
    T[2] = 0.8f * B[2];
  }
  T[1] = 0.0f;
  std::memcpy(rb.refereeTarget, T, sizeof T);
  std::memcpy(out, T, sizeof T);
}

void REFEREE_update() {
  Animation::KOVAActor* r = referee();
  if (!r) return;
  const bool held = (g_matchState.flags & MATCH_SCRIPT_HOLD) != 0;
  if (!held && g_matchState.phase == PHASE_IN_PLAY && g_rules.restartMode == RULES_RESTART_NORMAL) {
    // The normal speed goes first because REFEREE_chooseTarget may raise it when the ball is far
    // away.
    r->SetDesiredSpeed(kNormalSpeed);
    float t[3];
    REFEREE_chooseTarget(ballPosition(), t);
    r->SetMoveTarget(t, false);
  }
  // Runs during a script hold too, so the actor still advances while its target and facing are
  // left to others.
  secondPass(r);
  if (held) return;
  const float* at = r->BodyPosition();
  // At a medium pace with the ball more than 1440 away along the pitch he looks where he is going;
  // otherwise he watches the ball. The position is read after the update, so the heading fits
  // where he now stands.
  if (r->speed > 2.0f && r->speed < 4.0f && std::fabs(g_ball.position[2] - at[2]) > 1440.0f)
    r->SetFacingTarget(r->GetMoveDirection());
  else
    r->SetFacingTarget(headingTo(at, g_ball.position));
}

// Writes the restart spot that the referee's and linesmen's restart positions read, so it has to
// run before them.
void REFEREE_findRestartPosition(int kind) {
  PRINT_print(PRINT_GENERAL, "Referee find Restart Position function\n");
  float* spot = g_ball.restartSpot;
  const float* p = g_ball.outOfPlayPosition;
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  switch (kind) {
    case PHASE_KICK_OFF:
    case PHASE_THROW_IN:
    case PHASE_CORNER:
    case PHASE_GOAL_KICK:
    case PHASE_PENALTY:
    case PHASE_SHOOT_OUT_KICK:
      RULES_computeRestartSpot(kind);
      break;
    case PHASE_FREE_KICK:
      spot[0] = clampAbs(g_foulRecord.spot[0], hw - 80.0f);
      spot[1] = 0.0f;
      spot[2] = clampAbs(g_foulRecord.spot[2], hl - 80.0f);
      // Close to the long axis, in front of goal, the kick is moved out to 288 from the goal line.
      // A foul at x 100 and 50 from the line is first set to 80 and then to 288.
      if (std::fabs(spot[0]) < 480.0f) spot[2] = clampAbs(spot[2], hl - 288.0f);
      break;
    default:
      spot[0] = p[0];
      spot[1] = 0.0f;
      spot[2] = p[2];
      break;
  }
  // Applies to every kind: the spot may lie outside the lines, but by no more than 64.
  spot[0] = clampAbs(spot[0], hw + 64.0f);
  spot[2] = clampAbs(spot[2], hl + 64.0f);
}

// --- The linesmen -------------------------------------------------------------------

namespace {

float touchLineX(int i) { return i == 0 ? -(g_pitch.halfWidth + 48.0f) : g_pitch.halfWidth + 48.0f; }

int nearLinesman() { return g_ball.position[0] < 0.0f ? 0 : 1; }

int sideInPossession() {
  const PlayerRecord* p = g_ball.owner ? g_ball.owner : g_ball.controllingPlayer;
  return MATCH_playerSide(p);
}

// Clearing signalled makes the next LINESMAN_update play the clip of the new state once.
void setState(int i, int state) {
  g_linesmen[i].state = state;
  g_linesmen[i].signalled = 0;
}

void offsideFlag(int flaggedState) {
  const PlayerRecord* p = g_ball.owner ? g_ball.owner : g_ball.controllingPlayer;
  const int attacking = MATCH_playerSide(p);
  // The linesman whose index equals the defending side's direction keeps following and the other
  // takes the state. If direction 0 attacks against direction 1, linesman 0 flags. With no side in
  // possession the direction is -1 and both take the state.
  const int defending = attacking == 0 ? 1 : (attacking == 1 ? 0 : -1);
  const int dir = defending >= 0 ? g_teams[defending].direction : -1;
  for (int i = 0; i < MATCH_LINESMEN; ++i) setState(i, i != dir ? flaggedState : LINESMAN_FOLLOWING);
}

void signalClip(int i) {
  LinesmanRecord& l = g_linesmen[i];
  Animation::KOVAActor* a = l.actor;
  // Heading across the pitch from his own touchline: negative x for linesman 1, positive x for
  // linesman 0.
  const float across = i == 1 ? 0.75f : 0.25f;
  switch (l.state) {
    case LINESMAN_THROW_IN: {
      const PlayerRecord* c = g_ball.controllingPlayer;
      const int d = c && c->team ? c->team->direction : 0;
      // The two face each other across the pitch, so the same throwing direction needs opposite
      // clips.
      if (i == 1)
        playClip(a, d == 1 ? "LN_SWITCH_HAND_POINT_RT" : "LN_POINT_LT", 0.75f);
      else
        playClip(a, d == 1 ? "LN_POINT_LT" : "LN_SWITCH_HAND_POINT_RT", 0.25f);
      break;
    }
    case LINESMAN_FLAG_OFFSIDE:
    case LINESMAN_FLAG_FOUL:
      playClip(a, "LN_FLAG_UP_FROM_LT", across);
      break;
    case LINESMAN_GOAL_KICK: {
      const float goal[3] = {0.0f, 0.0f, i == 1 ? -g_pitch.halfLength : g_pitch.halfLength};
      playClip(a, "LN_FLAG_POINT_DOWN", a ? headingTo(a->BodyPosition(), goal) : 0.0f);
      break;
    }
    case LINESMAN_CORNER:
      playClip(a, "LN_FLAG_POINT_DOWN", i == 1 ? 0.5f : 0.0f);
      break;
    default:
      break;
  }
  // Set for states without a clip as well, so this runs once per state change.
  l.signalled = 1;
}

// Counts at most once in 120 frames, however often it is called.
void advanceCounter(LinesmanRecord& l) {
  if (g_clock.frameCounter >= l.nextCountFrame) {
    ++l.counter;
    l.nextCountFrame = g_clock.frameCounter + 120;
  }
}

// A goal kick is not listed, so the linesmen take their offside position for it.
bool restartPhase() {
  const std::int32_t ph = g_matchState.phase;
  return ph == PHASE_THROW_IN || ph == PHASE_CORNER || ph == PHASE_PENALTY || ph == PHASE_FREE_KICK;
}

// Sets speed, facing and target from the state, without moving the actor. The flag states have no
// case: they face the ball and keep their earlier target.
void positionUpdate(int i) {
  LinesmanRecord& l = g_linesmen[i];
  Animation::KOVAActor* a = l.actor;
  if (!a) return;
  a->SetDesiredSpeed(6.0f);
  a->FaceTowards(g_ball.position);
  float t[3];
  const float* at = a->BodyPosition();
  switch (l.state) {
    case LINESMAN_SETTING_UP:
    case LINESMAN_OFFSIDE_NOTED:
      if (restartPhase()) {
        LINESMAN_restartPosition(i, t);
      } else {
        LINESMAN_offsidePosition(i, l.state == LINESMAN_SETTING_UP, t);
        a->SetDesiredSpeed(4.0f);
      }
      if (l.state == LINESMAN_OFFSIDE_NOTED) a->SetDesiredSpeed(4.0f);
      a->SetFacingTarget(i == 0 ? 0.25f : -0.25f);
      advanceCounter(l);
      a->SetMoveTarget(t, true);
      break;
    case LINESMAN_FOLLOWING:
    case LINESMAN_GOAL_KICK: {
      if (l.state == LINESMAN_GOAL_KICK) a->SetDesiredSpeed(6.5f);
      LINESMAN_offsidePosition(i, false, t);
      const float dz = t[2] - at[2];
      // Later tests override earlier ones. A gap of 300 along the line gives speed 4, and one of
      // 800 gives 6.5 with the eyes on the way ahead.
      if (std::fabs(dz) > 288.0f) a->SetDesiredSpeed(4.0f);
      if (std::fabs(dz) > 768.0f) {
        a->SetDesiredSpeed(6.5f);
        a->SetFacingTarget(a->GetMoveDirection());
      }
      if (a->speed > 0.25f && a->speed < 4.0f && std::fabs(g_ball.position[2] - at[2]) > 960.0f)
        a->SetFacingTarget(g_ball.position[2] > at[2] ? 0.0f : 0.5f);
      const int possessing = sideInPossession();
      // When the side in possession is not the one whose attack he watches, a gap of 384 is
      // already enough to make him run.
      if (possessing >= 0 && g_teams[possessing].direction != i && std::fabs(dz) > 384.0f) {
        a->SetDesiredSpeed(6.5f);
        a->SetFacingTarget(a->GetMoveDirection());
      }
      a->SetMoveTarget(t, true);
      break;
    }
    case LINESMAN_THROW_IN:
    case LINESMAN_CORNER:
      a->SetDesiredSpeed(4.0f);
      LINESMAN_restartPosition(i, t);
      a->SetMoveTarget(t, true);
      break;
    default:
      break;
  }
}

}  // namespace

bool LINESMAN_create() {
  // Destroying first matters because the loop overwrites each record, pointer included. If an
  // actor cannot be made, those already created stay until LINESMAN_destroy or the next call.
  LINESMAN_destroy();
  for (LinesmanRecord& l : g_linesmen) {
    l = LinesmanRecord{};
    l.actor = makeActor("Animation::KOVAActor::Linesman");
    if (!l.actor) return false;
  }
  return true;
}

void LINESMAN_destroy() {
  for (LinesmanRecord& l : g_linesmen) {
    Animation::KOVAActor::Destroy(l.actor);
    l.actor = nullptr;
  }
}

void LINESMAN_reset() {
  calllog::record("LINESMAN_reset");
  for (LinesmanRecord& l : g_linesmen) {
    l.state = l.signalled = l.nextCountFrame = l.counter = l.spare = 0;
    dampen(l.actor);
  }
}

namespace {
// Parks both linesmen far from the centre; the restart-ready event or LINESMAN_placeForRestart
// jumps them back into position.
void hideLinesmen() {
  const float away[3] = {10000.0f, 0.0f, 10000.0f};
  for (LinesmanRecord& l : g_linesmen) putAt(l.actor, away);
  LINESMAN_reset();
}
}  // namespace

void LINESMAN_startMatch() { hideLinesmen(); }

void LINESMAN_startPeriod() {
  calllog::record("LINESMAN_startPeriod");
  hideLinesmen();
}

void LINESMAN_registerListener() {
  for (int id : {0, 1, 8, 52, 57}) MATCHEVENT_register(id, 0, LINESMAN_onMatchEvent);
  // The listener ignores its payload, but this size still counts: it raises the registered size of
  // these ids to at least 68 for all their listeners.
  for (int id : {2, 56, 58}) MATCHEVENT_register(id, 68, LINESMAN_onMatchEvent);
}

void LINESMAN_onMatchEvent(int id, const void*) {
  const int near = nearLinesman();
  switch (id) {
    case 1:
      setState(near, LINESMAN_FLAG_FOUL);
      break;
    case 2:
      offsideFlag(LINESMAN_FLAG_OFFSIDE);
      break;
    case 52:
      offsideFlag(LINESMAN_OFFSIDE_NOTED);
      break;
    case EVENT_RESTART_READY:
      for (int i = 0; i < MATCH_LINESMEN; ++i) {
        // The state is set first and the linesman then jumps to his place at once, without waiting
        // for an update.
        setState(i, LINESMAN_SETTING_UP);
        float t[3];
        if (restartPhase())
          LINESMAN_restartPosition(i, t);
        else
          LINESMAN_offsidePosition(i, true, t);
        putAt(g_linesmen[i].actor, t);
      }
      break;
    case EVENT_THROW_IN_AT_REFEREE:
    case EVENT_CORNER_AT_BALL:
    case EVENT_CORNER_AT_REFEREE: {
      const int signal = id == EVENT_THROW_IN_AT_REFEREE ? LINESMAN_THROW_IN
                         : id == EVENT_CORNER_AT_BALL    ? LINESMAN_CORNER
                                                         : LINESMAN_GOAL_KICK;
      setState(near, signal);
      setState(1 - near, LINESMAN_FOLLOWING);
      break;
    }
    default:
      for (int i = 0; i < MATCH_LINESMEN; ++i) setState(i, LINESMAN_FOLLOWING);
      break;
  }
}

void LINESMAN_offsidePosition(int i, bool settingUp, float out[3]) {
  out[0] = touchLineX(i);
  out[1] = 0.0f;
  const float fallback = i == 0 ? g_pitch.halfLength - 864.0f : -(g_pitch.halfLength - 864.0f);
  out[2] = fallback;
  if (settingUp) return;
  // Linesman i watches the side whose direction is i and stands level with the defensive line it
  // faces. Without an opponent or a last defender he keeps the fallback, 864 short of the goal
  // line at his end.
  for (int s = 0; s < MATCH_SIDES; ++s) {
    if (g_teams[s].direction != i || !g_teams[s].opponent || !g_teams[s].opponent->lastDefender) continue;
    out[2] = MATCH_restart().defensiveLine(s);
    return;
  }
}

void LINESMAN_restartPosition(int i, float out[3]) {
  const float hl = g_pitch.halfLength;
  const float* spot = g_ball.restartSpot;
  const int half = spot[2] >= 0.0f ? 0 : 1;  // linesman 0 covers z > 0
  out[0] = touchLineX(i);
  out[1] = 0.0f;
  switch (g_matchState.phase) {
    case PHASE_PENALTY:
      if (i == half)
        out[2] = i == 0 ? hl : -hl;
      else
        LINESMAN_offsidePosition(i, false, out);
      break;
    case PHASE_CORNER:
      if (i == half)
        out[2] = i == 0 ? hl - 168.0f : -(hl - 168.0f);
      else
        LINESMAN_offsidePosition(i, false, out);
      break;
    case PHASE_THROW_IN: {
      const float z = g_ball.outOfPlayPosition[2];
      if (i == 1) {
        float t = z - 192.0f;
        // He stands 192 beyond the ball towards his own end, or 192 behind it if that would pass
        // the goal line, and never leaves his half. For linesman 0 and a half length of 2500, z
        // 2400 gives 2592 and then 2208, while z -500 gives 0.
        if (t < -hl) t += 384.0f;
        out[2] = t > 0.0f ? 0.0f : t;
      } else {
        float t = z + 192.0f;
        if (t > hl) t -= 384.0f;
        out[2] = t < 0.0f ? 0.0f : t;
      }
      break;
    }
    default:
      LINESMAN_offsidePosition(i, false, out);
      break;
  }
}

void LINESMAN_placeForRestart() {
  for (int i = 0; i < MATCH_LINESMEN; ++i) {
    Animation::KOVAActor* a = g_linesmen[i].actor;
    if (!a) continue;
    playIdleGroup(a);
    positionUpdate(i);
    // positionUpdate has just set the target, and the jump replaces the walk there. In a flag
    // state this is the earlier target.
    putAt(a, a->GetMoveTarget());
  }
}

void LINESMAN_update() {
  calllog::record("LINESMAN_update");
  // Unlike the referee, the linesmen are not advanced at all during a script hold.
  if ((g_matchState.flags & MATCH_SCRIPT_HOLD) != 0) return;
  for (int i = 0; i < MATCH_LINESMEN; ++i) {
    LinesmanRecord& l = g_linesmen[i];
    bool skipPosition = false;
    if (!l.signalled) {
      if (l.state == LINESMAN_OFFSIDE_NOTED) {
        // A noted offside ends here, with one update that sets no new position. Since signalled
        // stays 0, the next update passes through signalClip, which has no clip for following and
        // just marks it done.
        l.state = LINESMAN_FOLLOWING;
        skipPosition = true;
      } else {
        signalClip(i);
      }
    }
    if (!skipPosition) positionUpdate(i);
    secondPass(l.actor);
  }
}

Animation::KOVAActor* LINESMAN_actor(int i) { return i >= 0 && i < MATCH_LINESMEN ? g_linesmen[i].actor : nullptr; }
