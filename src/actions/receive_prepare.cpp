// Pass timing and the preparation of the next receiver: the flight frames of
// a pass and of a lob, the run planning every reception uses, and what a
// first-time kick arranges for the team-mate it is aimed at before the ball
// leaves the kicker's foot.
#include <algorithm>
#include <cstring>

#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/defence.h"
#include "actions/header.h"
#include "actions/jostle.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "actions/shield.h"
#include "match/useraction.h"
#include "actions/tasks.h"
#include "anim/actor_runturn.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "platform/config.h"

using namespace receive;

namespace {

// Works out where and when a first-time kick should meet the next receiver, and sets him moving
// before the ball is struck. RECEIVE_prepareTarget drives it: it predicts the ball at the contact
// tick, plans an aerial trap, lets the ground, volley, lead or dive-header planner change that,
// and then starts the run. The kicker's plan P and the receiver's own state are both written, so
// their targets and ticks have to agree. Headings are fractions of a full turn, with 0 along +z
// and 0.25 along +x.
constexpr std::int32_t kTaskJostleTest = 48;
constexpr int kRingFrames = BALL_RING_SIZE;

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// For a receiver in this state RECEIVE_prepareTarget starts no run to a ground ball.
bool shieldingReceiver(const PlayerRecord* r) { return inTask(r, kTaskJostleTest) && r->taskSubState == 2; }

// The first sequence of "S_TRAP_CP" and its contact record.
const Animation::Sequence* highTrapClip(const PlayerRecord* p, Animation::ContactRecord* cr) {
  const Animation::Sequence* s = sequence(p, "S_TRAP_CP");
  return contactOf(s, cr) ? s : nullptr;
}

// The "TRAP_STAND" branch of category 6 with flags 4 for the turn.
const Animation::Sequence* groundTrapClip(const PlayerRecord* p, float turn) {
  const Animation::Sequence* stand = sequence(p, "TRAP_STAND");
  if (!stand || !p->actor) return nullptr;
  return Animation::FindBranchByAngle(stand, p->actor->bank, turn, 6, 4);
}

}  // namespace

// Divides the distance by an assumed pace, scales it by PASS_SPEED and truncates. Below 560 the
// pace is d / 28 but at least 10, so at factor 1 a pass of 140 takes 14 frames, and anything from
// 280 to 560 about 28. Longer passes use 20, so 1120 takes 56. A point higher than 16 means a pace
// of 15 at any distance; a null point counts as low.
std::int32_t RECEIVE_passFrames(float d, const float point[3]) {
  float c;
  if (point && point[1] > 16.0f) {
    c = 15.0f;
  } else if (d >= 560.0f) {
    c = 20.0f;
  } else {
    c = d * 0.035714287f;
    if (c < 10.0f) c = 10.0f;
  }
  return static_cast<std::int32_t>(CONFIG_getFloat("PASS_SPEED") * (d / c));
}

std::int32_t RECEIVE_lobFrames(const float from[3], const float to[3]) {
  const float d = distXZ(from, to);
  // The wanted peak is a fifth of the ground distance, so 600 units ask for 120. The search starts
  // from the time of an ordinary pass.
  const float t = 0.2f * d;
  std::int32_t n = RECEIVE_passFrames(d, g_ball.position);
  if (n < 0) n = 0;
  auto peak = [&](std::int32_t frames) { return BALL_lobPeakHeight(from[1], to[1], frames); };
  // Up in steps of 5 until the peak reaches the wanted height (never past the ring).
  float h;
  do {
    h = peak(n);
    // n moves on after each sample, so when the loop ends it is already 5 past the flight that h
    // belongs to.
    n += 5;
  } while (h < t && n < kRingFrames);
  if (h > t) {
    while (n > 5) {
      h = peak(n);
      n -= 5;
      if (h <= t) break;
    }
  }
  return std::min(n, kRingFrames - 1);
}

Animation::RunTurnInstance* RECEIVE_planRun(Animation::RunTurnInstance** out, PlayerRecord* player,
                                            const float point[3], float heading, float endParameter, float limit) {
  // Cleared first, so that every failure leaves null in out as well as in the result. On success
  // out holds the same pointer as the result, not a second reference.
  if (out) *out = nullptr;
  const auto* group = entry(player, "PHASE_MOVEGROUP");
  if (!group || group->GetType() != Animation::kEntryMoveGroup || !player->actor) return nullptr;
  auto* run = Animation::NewInstance<Animation::RunTurnInstance>(static_cast<const Animation::MoveGroup*>(group),
                                                                 player->actor->playback, std::uintptr_t{0});
  if (!run) return nullptr;
  run->AddRef();
  const Animation::RunState start = {facing(player), moveDirection(player), player->actor->GetCyclePhase(),
                                     bodySpeed(player)};
  // The fourth slot is the speed, as in start, so endParameter is the speed wanted on arrival.
  // Facing and movement both end on the heading.
  const Animation::RunState target = {heading, heading, 0.0f, endParameter};
  const float distance = distXZ(body(player), point);
  const float bearing = headingFrom(body(player), point);
  // A limit of 0 or less switches the time check off; otherwise a run that takes longer is
  // refused.
  const bool ok = run->Plan(start, target, distance, bearing, 0.0f, 1) &&
                  (limit <= 0.0f || run->GetPlannedTime() <= limit);
  if (!ok) {
    Animation::SequenceInstance::Release(run);
    return nullptr;
  }
  run->bodyHeadingFunction = nullptr;
  if (out) *out = run;
  return run;  // with one reference for the caller
}

// Finds where the body ends up after turning onto heading h at its present speed along a circle.
// At speed 6 and a turn rate of 0.01 the radius is about 95, and a quarter turn takes 25 frames. A
// nearly still player turns on the spot in 1 frame.
void RECEIVE_turnPoint(PlayerRecord* player, float h, float point[3], float* turnFrames) {
  const float v = bodySpeed(player);
  copy3(point, body(player));
  if (v < 0.1f) {
    if (turnFrames) *turnFrames = 1.0f;
    return;
  }
  const float rate = Animation::GetTurnRateForSpeed(v);
  const float radius = v / (kTwoPi * rate);
  const float m = moveDirection(player);
  const float delta = wrap(h - m);
  // c points from the circle's centre to the body, with the centre on the side he turns to.
  // Turning from 0 to 0.25, c is -0.25, the centre lies one radius along +x, and the end point one
  // radius along both +x and +z.
  const float c = wrap(delta > 0.0f ? m - 0.25f : m + 0.25f);
  float centre[3];
  along(body(player), c, -radius, centre);
  along(centre, c + delta, radius, point);
  if (turnFrames) *turnFrames = std::fabs(delta) / rate;
}

// Tries longer and longer runs towards the attacked goal and checks for each how a ball from K
// would meet it. a is the ball heading wanted; b is the ball's pace per frame, where 0 means the
// timing of RECEIVE_passFrames.
void RECEIVE_findRunToBall(PlayerRecord* player, const Animation::ContactRecord* contact, const float K[3], float a,
                           float b, float point[3], float* runHeading, std::int32_t* frames, float* approachHeading) {
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
  const float w = headingFrom(body(player), goal);
  float turnAt[3];
  float turnFrames = 0.0f;
  RECEIVE_turnPoint(player, w, turnAt, &turnFrames);
  const float contactFrames = contact ? contact->time : 0.0f;
  const float contactDistance = contact ? contact->distance : 0.0f;
  const float T0 = contactFrames + turnFrames;
  const float s = std::max(bodySpeed(player), 7.0f);
  float ahead[3];
  predict(static_cast<int>(contactFrames), ahead);
  float lastE = 1.0f;
  bool first = true;
  float outPoint[3];
  copy3(outPoint, turnAt);
  std::int32_t outFrames = 0;
  float outApproach = 0.0f;
  for (int t = 5; t < 1000; t += 5) {
    float run = 0.0f, speed = 0.0f;
    PLAYER_predictRun(player, static_cast<float>(t), s, &run, &speed);
    float cp[3];
    along(turnAt, w, run + contactDistance, cp);
    const float D = distXZ(K, cp);
    const std::int32_t f = b == 0.0f ? RECEIVE_passFrames(D, ahead) : static_cast<std::int32_t>(D / b);
    const float approach = headingFrom(K, cp);
    const float e = std::fabs(wrap(approach - a));
    const std::int32_t R = static_cast<std::int32_t>(static_cast<float>(t) + T0);
    // Stored before the test, so the candidate that ends the search is the one returned, and there
    // is a result even if the first one stops it.
    copy3(outPoint, cp);
    outFrames = f;
    outApproach = approach;
    // Stops when the ball heading is more than 1/16 turn off a and getting worse, when the ball
    // would arrive before the runner, or when he needs over 60 frames. With contact at 8 and 12
    // frames of turning, t = 40 gives R = 60, which is still allowed; t = 45 gives 65 and ends it.
    if ((!first && e > lastE && e > 0.0625f) || f < R || R > 60) break;
    lastE = e;
    first = false;
  }
  if (point) copy3(point, outPoint);
  if (runHeading) *runHeading = w;
  if (frames) *frames = outFrames;
  if (approachHeading) *approachHeading = outApproach;
}

void RECEIVE_leadPoint(ReceiveState* P, const float K[3], float f, bool random, float point[3]) {
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  // Drawn before the null test, so the random sequence moves on even without a receiver. The
  // spread is at most an eighth of a turn to either side.
  const float spread = (0.0001f * static_cast<float>(random10000()) - 0.5f) * 0.25f;
  if (!r) return;
  const float q = distXZ(body(r), K);
  // The lead grows with the receiver's distance from K: with f = 0.24, 1000 units give 240, while
  // 1500 would give 360 and is capped at 320. The random factor then scales it by between one half
  // and one.
  float lead = std::min(q * f, 320.0f);
  if (random) lead *= 0.5f + 0.00005f * static_cast<float>(random10000());
  // Tested before the move: only a point that began on the pitch is held inside it.
  const bool onPitch = FIELD_isOnPitch(point);
  along(point, moveDirection(r) + spread, lead, point);
  if (onPitch) FIELD_clampToPitch(point);
}

void RECEIVE_alternativeTrapPoint(ReceiveState* P, const float K[3], float point[3], std::int32_t* frames) {
  // Each call begins from the current target, so once RECEIVE_planFootTrap has accepted an
  // alternative, the next one is spread around that.
  copy3(point, P->target);
  RECEIVE_leadPoint(P, K, 0.24f, true, point);
  if (frames) *frames = RECEIVE_passFrames(distXZ(K, point), K);
}

// Turns the body towards the ball, but at most 0.03 turn away from the run's final heading and a
// quarter turn from the present one. With the body at 0, a final heading of 0.1 and the ball at
// 0.3, the result is 0.13. data must be the PlayerRecord.
float RECEIVE_markingHeading(Animation::RunTurnInstance* run, std::uintptr_t data) {
  const auto* player = reinterpret_cast<const PlayerRecord*>(data);
  const float face = run ? run->BodyHeading() : 0.0f;
  const float* at = run ? run->GetPosition() : body(player);
  float f = wrap(headingFrom(at, g_ball.position) - face);
  const float m = wrap((run ? run->target.heading : face) - face);
  if (std::fabs(wrap(m - f)) > 0.03f) f = m + (wrap(f - m) > 0.0f ? 0.03f : -0.03f);
  f = std::clamp(f, -0.25f, 0.25f);
  return wrap(face + f);
}

void RECEIVE_planAerialTrap(ReceiveState* P, const float K[3]) {
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  if (!r) return;
  const float v = bodySpeed(r);
  // Assumes that he slows evenly to a stop. D is the time, and the distance comes to 1.25 times v
  // squared, so at speed 4 he needs 10 frames and 20 units.
  const float D = 2.5f * v;
  float projected[3];
  along(body(r), moveDirection(r), D * (v - 0.2f * D), projected);
  Animation::ContactRecord cr{};
  highTrapClip(r, &cr);
  const float a = headingFrom(K, projected);
  // The contact record goes in by pointer, so this call has to stay ahead of the lines that read
  // it.
  if (shieldingReceiver(r)) SHIELD_prepareTrap(r, &cr);
  // a points away from the ball, so the negative distance puts the target on the ball's side of
  // his body, where the clip makes contact.
  along(projected, a + cr.angle, -cr.distance, P->target);
  P->target[1] = cr.height;
  float ahead[3];
  predict(static_cast<int>(cr.time), ahead);
  P->frames = RECEIVE_passFrames(distXZ(K, P->target), ahead);
  if (P->planKind == PLAN_PASS_TO_POINT) {
    // A pass to a point comes in at a height between 60 and 80 and takes its time from the lob's
    // peak search instead of the flat timing.
    P->target[1] = 60.0f + 0.002f * static_cast<float>(random10000());
    P->frames = RECEIVE_lobFrames(g_ball.position, P->target);
  }
  // The ball must not arrive before he has stopped and the clip has reached its contact, so a
  // shorter flight is lengthened to that time.
  P->frames = std::max(P->frames, static_cast<std::int32_t>(cr.time + D));
  P->heading = a;
  // Kept because the foot-trap planner may overwrite the working values; RECEIVE_prepareTarget
  // returns to these when the marking run fails.
  copy3(P->savedTarget, P->target);
  P->savedFrames = P->frames;
  P->savedHeading = a;
}

// Chooses between a ball into the receiver's run and one near the present target. Kind 1 asks for
// the run, kind 3 lets the scores decide, and other kinds are left alone. Once a receiver is
// found, the kind comes out as 1 for the run or 2 for the target.
void RECEIVE_planFootTrap(PlayerRecord* kicker, ReceiveState* P, const float K[3]) {
  if (P->nextReceiverKind != 1 && P->nextReceiverKind != 3) return;
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  if (!r) return;
  const ReceiveCpuServices& cpu = RECEIVE_cpu();
  Animation::ContactRecord cr0{};
  contactOf(sequence(r, "J_FOOT_TRAP_0"), &cr0);
  float leadAt[3], runHeading = 0.0f, approach = 0.0f;
  std::int32_t leadFrames = 0;
  RECEIVE_findRunToBall(r, &cr0, K, P->desiredHeading, 0.0f, leadAt, &runHeading, &leadFrames, &approach);
  // A slow receiver who would have to turn more than a quarter circle is not sent running; the
  // aerial plan's target stands.
  if (std::fabs(wrap(runHeading - moveDirection(r))) > 0.25f && bodySpeed(r) < 1.5f) {
    P->nextReceiverKind = 2;
    return;
  }
  float s = cpu.passInterceptRisk(K, P->target, P->frames, r, 0.0625f);
  for (int i = 0; i < 4; ++i) {
    float alt[3];
    std::int32_t altFrames = 0;
    RECEIVE_alternativeTrapPoint(P, K, alt, &altFrames);
    const float score = cpu.passInterceptRisk(K, alt, altFrames, r, 0.0625f);
    // The higher value wins, and a tie moves on to the newer point.
    if (score >= s) {
      copy3(P->target, alt);
      P->frames = altFrames;
      s = score;
    }
  }
  float lead = cpu.passInterceptRisk(K, leadAt, leadFrames, r, 0.0625f);
  const bool ownHalf = (body(r)[2] >= 0.0f) == (r->team && r->team->direction != 0);
  // Position shifts the score by 0.1: a run at 0.55 against 0.6 loses in midfield but wins with
  // 0.65 in the attacking third. Kind 3 also needs the kicker's attribute 10 above level 1.
  if (ownHalf) lead -= 0.1f;
  if (inAttackingThird(r)) lead += 0.1f;
  const bool takeLead = P->nextReceiverKind == 1 ||
                        (P->nextReceiverKind == 3 && PLAYER_getAttributeLevel(kicker, 10) > 1 && lead >= s);
  if (takeLead) {
    copy3(P->target, leadAt);
    P->frames = leadFrames;
    P->heading = approach;
    P->trapHeading = runHeading;
    P->nextReceiverKind = 1;
  } else {
    P->heading = headingFrom(K, P->target);
    P->nextReceiverKind = 2;
  }
}

void RECEIVE_planVolleyKick(PlayerRecord* kicker, ReceiveState* P) {
  const float u = P->heading;
  const float g = wrap(u - facing(kicker));
  auto direction = [](float w, float e, float out[3]) {
    out[0] = std::sin(kTwoPi * w) * std::cos(kTwoPi * e);
    out[1] = std::sin(kTwoPi * e);
    out[2] = std::cos(kTwoPi * w) * std::cos(kTwoPi * e);
  };
  // For a kick more than 110 degrees off his facing, the normal lies halfway between where the
  // ball came from and where it should go. With a travel heading of 0 and u = 0.4, m is 0.1 and
  // the normal heads 0.45, raised by 30 degrees.
  if (std::fabs(g) > 0.30555555f) {
    const float m = wrap(g_ball.travelHeading + 0.5f - u);
    direction(wrap(u + 0.5f * m), 0.0833333f, P->kickSpec.normal);
    direction(u, 0.0833333f, P->kickSpec.direction);
  } else {
    // Within that angle normal and direction coincide, raised by 20 degrees for a kick by type and
    // by 25 otherwise.
    const float e = P->planKind == PLAN_KICK_BY_TYPE ? 0.0555556f : 0.0694444f;
    direction(u, e, P->kickSpec.normal);
    direction(u, e, P->kickSpec.direction);
  }
  P->kickSpec.speedScale = 4.0f;
  P->kickSpec.bounciness = 0.6f;
  P->kickSpec.friction = 0.6f;
  P->useKickSpec = 1;
}

// Changes neither P nor the receiver until a run has been planned, so after a false result
// RECEIVE_prepareTarget can carry on with the plan it has.
bool RECEIVE_tryDiveHeader(PlayerRecord* kicker, ReceiveState* P, const float K[3]) {
  (void)kicker;
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  if (!r) return false;
  static constexpr float kChance[4] = {0.5f, 0.6f, 0.7f, 0.8f};
  const std::int32_t level = std::clamp(PLAYER_getAttributeLevel(r, 13), 0, 3);
  // At level 2, for example, a roll above 0.7 gives up. The target must also lie in the penalty
  // area he attacks.
  if (RECEIVE_randomUnit() > kChance[level] || !FIELD_isInSidePenaltyArea(attackedEnd(r), P->target)) return false;
  const Animation::SequenceBankEntry* dive = entry(r, "DIVE_HEADER");
  const Animation::Sequence* clip = firstSequence(dive);
  Animation::ContactRecord cr{};
  if (!contactOf(clip, &cr)) return false;
  float point[3], runHeading = 0.0f, approach = 0.0f;
  std::int32_t frames = 0;
  // The ball's pace is fixed at 30 per frame here, so 900 units take 30 frames.
  RECEIVE_findRunToBall(r, &cr, K, P->desiredHeading, 30.0f, point, &runHeading, &frames, &approach);
  if (wrap(approach - runHeading) < 0.0f) {
    // cr has to follow the clip chosen, because the spot and the start tick below are worked out
    // from it.
    if (const Animation::Sequence* m = linked(r, dive, 1); m && contactOf(m, &cr)) clip = m;
  }
  float spot[3];
  along(point, runHeading + cr.angle, -cr.distance, spot);
  const float limit = static_cast<float>(frames + (P->contactTick - now())) - cr.time;
  // RECEIVE_planRun reads 0 or less as no limit, so a run with no time left gets 0.001 instead,
  // which keeps the time check on.
  Animation::RunTurnInstance* run = RECEIVE_planRun(nullptr, r, spot, runHeading, 7.0f, limit > 0.0f ? limit : 0.001f);
  if (!run) return false;
  // He enters the task before his state is written, since the scratch may still hold another
  // task's data.
  RECEIVE_enterTask(r);
  playRoot(r, run, 6.0f);
  const float planned = run->GetPlannedTime();
  Animation::SequenceInstance::Release(run);
  P->frames = frames;
  copy3(P->target, point);
  ReceiveState& rs = *RECEIVE_state(r);
  // The tick at which the clip starts, not the touch: a kick at 100, 30 frames of flight and
  // contact 12 frames into the clip give 118.
  rs.contactTick = P->contactTick + P->frames - static_cast<std::int32_t>(cr.time);
  copy3(rs.target, P->target);
  rs.receptionKind = 6;
  rs.headerPartner = 0;
  rs.arrivalTick = now() + static_cast<std::int32_t>(planned);
  rs.contact = cr;
  rs.hasContact = 1;
  if (RECEIVE_randomUnit() > 0.5f) {
    rs.aerialClip = RECEIVE_clipRef(clip);
  } else {
    const Animation::SequenceBankEntry* shot = entry(r, "J_SHOT_CP");
    rs.aerialMoveGroup = RECEIVE_clipRef(shot);
    // The other half of the time a shot clip is used, chosen by a ball height between 25 and 55,
    // and the kick is then aimed at that height.
    const float h = 25.0f + 30.0f * RECEIVE_randomUnit();
    if (shot && shot->GetType() != Animation::kEntrySequence) {
      const Animation::Sequence* member = Animation::FindSequence(static_cast<const Animation::SequenceList*>(shot), h, 0.0f);
      Animation::ContactRecord mc{};
      if (contactOf(member, &mc)) rs.contact = mc;
    }
    P->target[1] = h;
  }
  rs.heading = runHeading;
  rs.power = 0.6f;
  rs.planKind = PLAN_SHOT;
  RECEIVE_cpu().giveControlToTeammate(r);
  r->taskSubState = RECEIVE_DIVING_HEADER;
  r->taskFrame = 0;
  return true;
}

// Starts a run timed to a kick by type. With force, a run that cannot be made in time is planned
// again without a time, and the flight is fitted to it. A false result leaves P and the receiver's
// state as they were.
bool RECEIVE_startMarkingRun(PlayerRecord* kicker, ReceiveState* P, bool force) {
  float K[3];
  predict(P->contactTick - now(), K);
  const float d = distXZ(g_ball.position, P->target);
  std::int32_t frames0 = RECEIVE_passFrames(d, K);
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  if (!r) r = RECEIVE_cpu().findReceiverNear(kicker, P->target, frames0);
  if (P->planKind != PLAN_KICK_BY_TYPE || !r || r == kicker) return false;
  float angle = 0.0f;
  const Animation::Sequence* trap = RECEIVE_pickTrapMember(r, &angle);
  Animation::ContactRecord cr{};
  contactOf(trap, &cr);
  const float b = P->nextReceiverKind == 1 ? P->trapHeading : headingFrom(body(r), P->target);
  float spot[3];
  along(P->target, wrap(b + cr.angle), -cr.distance, spot);
  const auto* group = entry(r, "PLAYER_MARKING_MG");
  if (!group || group->GetType() != Animation::kEntryMoveGroup || !r->actor) return false;
  // RECEIVE_markingHeading casts its data back to a PlayerRecord, hence the player pointer where
  // RECEIVE_planRun passes 0.
  auto* run = Animation::NewInstance<Animation::RunTurnInstance>(static_cast<const Animation::MoveGroup*>(group),
                                                                 r->actor->playback, reinterpret_cast<std::uintptr_t>(r));
  if (!run) return false;
  run->AddRef();
  const Animation::RunState start = {facing(r), moveDirection(r), r->actor->GetCyclePhase(), bodySpeed(r)};
  const Animation::RunState target = {b, b, 0.0f, 2.0f};
  const float distance = distXZ(body(r), spot), bearing = headingFrom(body(r), spot);
  // The time left before the trap clip has to begin: a kick 5 ticks away, 30 frames of flight and
  // contact at 10 leave 25.
  const std::int32_t t = (P->contactTick - now()) + frames0 - static_cast<std::int32_t>(cr.time);
  bool ok = t > 0 && run->Plan(start, target, distance, bearing, static_cast<float>(t), 2);
  if (!ok && force && run->Plan(start, target, distance, bearing, 0.0f, 2)) {
    // Changes the flight by the difference: a run of 31 against t = 25 adds 6 frames.
    frames0 += static_cast<std::int32_t>(run->GetPlannedTime()) - t;
    ok = true;
  }
  if (!ok) {
    Animation::SequenceInstance::Release(run);
    return false;
  }
  RECEIVE_enterTask(r);
  run->bodyHeadingMode = 2;
  run->bodyHeadingFunction = RECEIVE_markingHeading;
  if (r->actor) {
    r->actor->Play(run, facing(r), 6.0f, RECEIVE_onTrapEnd, reinterpret_cast<std::uintptr_t>(r), 0);
  }
  Animation::SequenceInstance::Release(run);
  P->frames = frames0;
  // Written back because the receiver may have come from findReceiverNear and not from the plan.
  P->nextReceiver = RECEIVE_ref(r);
  ReceiveState& rs = *RECEIVE_state(r);
  rs.launchStamp = g_ball.launchCount;
  rs.contactTick = P->frames + P->contactTick;
  copy3(rs.target, P->target);
  rs.receptionKind = 3;
  RECEIVE_cpu().giveControlToTeammate(r);
  r->taskSubState = RECEIVE_APPROACH;
  r->taskFrame = 0;
  return true;
}

void RECEIVE_prepareTarget(PlayerRecord* kicker, ReceiveState* P) {
  PlayerRecord* r = RECEIVE_player(P->nextReceiver);
  if (!r || r == kicker) return;
  float K[3];
  predict(P->contactTick - now(), K);
  const bool ground = P->planKind == PLAN_KICK_BY_TYPE && K[1] < 8.0f;
  const bool volley = RECEIVE_touchKind(RECEIVE_clip(P->touchClip)) == 1;
  // Needed for a ground ball too: it gives the foot-trap planner its first target and fills the
  // saved values used as the fallback.
  RECEIVE_planAerialTrap(P, K);
  const Animation::Sequence* clip = ground ? groundTrapClip(r, 0.0f) : sequence(r, "S_TRAP_CP");
  Animation::ContactRecord CR{};
  contactOf(clip, &CR);
  bool skipToRun = false;
  if (shieldingReceiver(r)) {
    // He keeps his present task, and P stays with the target and frames of the aerial plan.
    if (ground) return;
  } else if (ground) {
    RECEIVE_planFootTrap(kicker, P, K);
    skipToRun = true;
  }
  if (!skipToRun) {
    if (volley && (P->planKind == PLAN_PASS_TO_POINT || P->planKind == PLAN_KICK_BY_TYPE)) {
      RECEIVE_planVolleyKick(kicker, P);
    } else if (P->leadTarget) {
      RECEIVE_leadPoint(P, K, 0.24f, false, P->target);
      // The dive header has already set up the receiver's run and state, so the code below must
      // not replace them.
      if (P->diveHeaderAllowed && RECEIVE_tryDiveHeader(kicker, P, K)) return;
    }
    P->nextReceiverKind = 2;
  }
  if (P->nextReceiverKind == 1) {
    if (RECEIVE_startMarkingRun(kicker, P, false)) return;
    copy3(P->target, P->savedTarget);
    P->frames = P->savedFrames;
    P->heading = P->savedHeading;
    P->nextReceiverKind = 2;
  }
  // He faces back towards the ball. The spot is set off from the target by the clip's contact
  // angle and distance, so that the touch falls on the target.
  const float h = headingFrom(P->target, K);
  float spot[3];
  along(P->target, h + CR.angle, -CR.distance, spot);
  spot[1] = 0.0f;
  Animation::RunTurnInstance* run = RECEIVE_planRun(nullptr, r, spot, h, 2.0f, 0.0f);
  const float planned = run ? run->GetPlannedTime() : 0.0f;
  const float f = static_cast<float>((P->contactTick - now()) + P->frames) - CR.time;
  // A receiver who would be late gets a slower ball. With 10 ticks to the kick, 40 frames of
  // flight and contact at 8 he has 42; a run of 50 raises the frames to 48. This has to come
  // before the jostle and contactTick, which use the new value.
  if (planned > f) P->frames += static_cast<std::int32_t>(planned - f);
  RECEIVE_enterTask(r);
  if (run) {
    playRoot(r, run, 6.0f);
    Animation::SequenceInstance::Release(run);
  }
  PlayerRecord* partner = nullptr;
  if (P->planKind == PLAN_PASS_TO_POINT) partner = RECEIVE_startHeaderJostle(r, P->frames, spot, h);
  ReceiveState& rs = *RECEIVE_state(r);
  rs.launchStamp = g_ball.launchCount;
  // The start of the trap clip, counted back from the ball's arrival by the clip's contact time.
  rs.contactTick = P->contactTick - static_cast<std::int32_t>(CR.time) + P->frames;
  copy3(rs.target, P->target);
  rs.headerPartner = RECEIVE_ref(partner);
  rs.receptionKind = ground ? 2 : 4;
  rs.arrivalTick = now() + static_cast<std::int32_t>(planned);
  rs.contact = CR;
  rs.hasContact = clip ? 1 : 0;
  RECEIVE_cpu().giveControlToTeammate(r);
  r->taskSubState = RECEIVE_RUN_TO_SPOT;
  r->taskFrame = 0;
}
