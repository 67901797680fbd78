/*
 * Runs the duel between a set-piece receiver and the marker paired with him, from guarding through
 * feints to the choice of who plans the final run. Directions are in turns, so 0.25 is a quarter
 * turn. The guard functions turn the receiver's position and velocity into a target and speed for
 * the marker. A feint starts both players' clips with one shared duelTick; once it is reached, the
 * receiver's update picks continuations for both and passes the outcome on to the finish planning.
 * The computer functions simulate that chain to choose directions and a feintTick. Results travel
 * through SETPLAY_state, where currentSequence must hold the receiver's feint before its branches
 * are evaluated.
 */
#include "teamai/setplay_feint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "anim/actor_runturn.h"
#include "anim/seq_bank.h"
#include "anim/seq_instance.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/controller.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"

namespace {

constexpr float kFeintReach = 96.0f;     // the marker must stand this near his answer's place
constexpr float kStepOut = 79.68f;       // a marker's step toward his guard point
constexpr float kLineReach = 80000.0f;   // the far ends of guide lines
// Directions a computer player tries, in turns relative to his body. The order matters: among
// directions of equal outcome class the earliest entry is kept.
constexpr float kTried[7] = {0.25f, 1.0f / 6.0f, 1.0f / 12.0f, 0.0f, -1.0f / 12.0f, -1.0f / 6.0f, -0.25f};

// Modes set here: 13 while both players are in the feint, 12 for both once it is resolved, 18
// while a computer receiver makes his feint run.
enum : std::int32_t { kBusy = 12, kFeint = 13, kCpuFeint = 18 };

float wrap(float a) { return Animation::WrapAngle(a); }
std::int32_t now() { return g_clock.frameCounter; }
const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }
// Without an actor the heading stored in the set-play state stands in, so the relative directions
// can still be computed.
float body(const PlayerRecord* p) { return p->actor ? p->actor->bodyHeading : SETPLAY_state(p).heading; }
float approx(const float a[3], const float b[3]) { return AI_approxDistance(b[0] - a[0], b[2] - a[2]); }

Animation::SequenceBank* bank() { return Animation::GlobalSequenceBank(); }
const Animation::Sequence* current(const PlayerRecord* p) {
  return SETPLAY_sequenceByCode(SETPLAY_state(p).currentSequence);
}

// The move-group state a sequence's default branch enters (null when none).
const Animation::MoveGroupInstanceData* entryState(const Animation::SequenceBankEntry* e) {
  const Animation::TransitionRecord* d = e ? e->GetDefaultBranch() : nullptr;
  const Animation::TransitionObject* o = d ? d->object : nullptr;
  // The kind test must come before the cast, because a branch can carry another type of transition
  // object.
  return o && o->Kind() == 5 ? static_cast<const Animation::MoveGroupInstanceData*>(o) : nullptr;
}

// The run of a role: its length and direction (turns, absolute).
void roleRun(const PlayerRecord* p, float* length, float* direction) {
  const SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* seq = SETPLAY_sequenceByCode(s.roleSequence);
  const SetPieceRole* role = SETPLAY_stateRole(p);
  float d = 0.0f, dir = 0.0f;
  // Without a role sequence both values stay 0, which leaves a run of no length along the player's
  // stored heading.
  if (seq) seq->GetDisplacement(0.0f, SETPLAY_endTime(seq), 0.0f, role && role->mirrored, &d, &dir);
  *length = d;
  *direction = wrap(dir + s.heading);
}

// The side of the directed line a->b a point lies on (+1, -1, 0 on it).
int sideOf(const float a[3], const float b[3], const float p[3]) {
  // The sign of the planar cross product; height is ignored. For a = (0,0,0), b = (0,0,1) and p =
  // (1,0,0) it is 0*0 - 1*1 = -1.
  const float c = (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]);
  return c > 0.0f ? 1 : c < 0.0f ? -1 : 0;
}

// The distance from a point to a segment (3D).
float segmentDistance(const float p[3], const float a[3], const float b[3]) {
  float ab[3], ap[3];
  for (int i = 0; i < 3; ++i) {
    ab[i] = b[i] - a[i];
    ap[i] = p[i] - a[i];
  }
  const float len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // The clamp keeps the nearest point between the ends, and a segment of no length falls back to
  // a. For a = (0,0,0), b = (10,0,0), p = (13,0,4), t is 130/100, cut to 1, so the distance is
  // measured from b: sqrt(9 + 16) = 5.
  const float t = len2 > 0.0f ? std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2, 0.0f, 1.0f) : 0.0f;
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float e = a[i] + t * ab[i] - p[i];
    d2 += e * e;
  }
  return std::sqrt(d2);
}

// The time of the first branch of a sequence's first list (fallback without one).
float firstBranchTime(const Animation::Sequence* seq, float fallback) {
  const Animation::TransitionRecord* b = seq ? seq->GetBranch(0, 0) : nullptr;
  return b ? static_cast<float>(b->time) : fallback;
}

// The targets of branch i of the first lists of two sequences (null where none).
void branchPair(const Animation::Sequence* a, const Animation::Sequence* b, std::uint32_t i,
                const Animation::Sequence** ta, const Animation::Sequence** tb) {
  Animation::SequenceBank* k = bank();
  // Branches are paired purely by index: branch i of the feint belongs with branch i of the
  // answer, so both lists must keep the same order.
  const Animation::TransitionRecord* ra = a->GetBranch(0, i);
  const Animation::TransitionRecord* rb = b->GetBranch(0, i);
  *ta = ra && k ? k->GetSequence(ra->target) : nullptr;
  *tb = rb && k ? k->GetSequence(rb->target) : nullptr;
}

// The guard line's crossing with the line from Q toward the receiver's contact point.
bool guardCrossing(const PlayerRecord* M, const float q[3], float out[3]) {
  const PlayerRecord* R = SETPLAY_partnerOf(M);
  if (!R) return false;
  float a[3], b[3];
  SETPLAY_getGuardLine(M, a, b);
  // Fails without a partner or a crossing, and callers then keep the defaults they have already
  // written to their own output.
  const bool ok = AI_intersectLines(q, SETPLAY_state(R).contactPoint, a, b, out);
  if (ok) out[1] = 0.0f;
  return ok;
}

// The planned time of a run/turn from a state to a point (0 when none fits).
float runTime(const PlayerRecord* p, const float from[3], float heading, float speedParameter, const float to[3],
              float endHeading, float runSpeed) {
  Animation::SequenceBank* k = bank();
  if (!k || !p->actor) return 0.0f;
  bool found = false;
  Animation::SequenceBankEntry* e = k->FindByName("PLAYER_MARKING_MG", &found);
  if (!found || !e || e->GetType() != Animation::kEntryMoveGroup) return 0.0f;
  auto* run = Animation::NewInstance<Animation::RunTurnInstance>(static_cast<const Animation::MoveGroup*>(e),
                                                                 p->actor->playback, std::uintptr_t{0});
  if (!run) return 0.0f;
  // The instance serves only to ask for a time and is not played. The reference taken here is
  // given back after planning, so nothing outlives the call.
  run->AddRef();
  const Animation::RunState start = {heading, heading, 0.0f, speedParameter};
  const Animation::RunState target = {endHeading, endHeading, 0.0f, runSpeed};
  const float t = run->PlanTime(start, target, AI_planarDistance(from, to), SETPLAY_headingTo(from, to));
  Animation::SequenceInstance::Release(run);
  return t;
}

}  // namespace

// --- The marker's guarding ----------------------------------------------------------------

void SETPLAY_getGuardLine(const PlayerRecord* M, float A[3], float B[3]) {
  const SetPlayState& s = SETPLAY_state(M);
  const PlayerRecord* R = SETPLAY_partnerOf(M);
  float L = 0.0f, dir = 0.0f;
  roleRun(M, &L, &dir);
  const float* E = s.runEnd;
  float through[3];
  // Measured back from the run's end, the line passes 48 short of the run's full length: a run of
  // 300 puts it 252 from the end toward the spot.
  SETPLAY_moveAlong(E, L - 48.0f, SETPLAY_headingTo(E, s.spot), through);
  float along[3];
  SETPLAY_moveAlong(s.spot, 1.0f, dir, along);
  // If the receiver is not on the same side of the run's direction as the run's end, the line is
  // drawn through the marker's spot instead.
  if (R && sideOf(s.spot, along, pos(R)) != sideOf(s.spot, along, E)) std::memcpy(through, s.spot, sizeof through);
  // A quarter turn from the run's direction makes the guard line square to the run; the ends then
  // lie 80000 to either side of the chosen point.
  const float h = wrap(dir + 0.25f);
  SETPLAY_moveAlong(through, kLineReach, h, A);
  SETPLAY_moveAlong(through, -kLineReach, h, B);
  A[1] = B[1] = 0.0f;
}

float SETPLAY_getGuardRadius(const PlayerRecord* M, float angle) {
  const SetPlayState& s = SETPLAY_state(M);
  float A[3], B[3], far[3], X[3];
  SETPLAY_getGuardLine(M, A, B);
  // For a straight run of 300 and angle 0.125 the ray leaves the end at 0.375 turns, sideways and
  // back. It meets the guard line, 252 behind, after about 252 * 1.414 = 356. With angle 0 it
  // would run parallel to that line.
  SETPLAY_moveAlong(s.runEnd, 8000.0f, wrap(SETPLAY_headingTo(s.spot, s.runEnd) + angle + 0.25f), far);
  if (!AI_intersectLines(s.runEnd, far, A, B, X)) return 0.0f;
  return AI_planarDistance(s.runEnd, X);
}

// The marker's own position is the default answer, so each way out without a result means he holds
// his place. For a computer marker a call also changes state: the receiver's currentSequence, the
// stored guard point and the step under way, so repeated calls within a tick are not equivalent.
void SETPLAY_getGuardPoint(PlayerRecord* M, const float q[3], float G[3]) {
  SetPlayState& s = SETPLAY_state(M);
  PlayerRecord* R = SETPLAY_partnerOf(M);
  std::memcpy(G, pos(M), 3 * sizeof(float));
  if (!R) return;
  const float* contact = SETPLAY_state(R).contactPoint;
  const float runHeading = SETPLAY_headingTo(s.spot, s.runEnd);
  // More than an eighth of a turn between the receiver's way to the contact point and the marker's
  // run switches from the guard line to a circle around the run's end.
  if (std::fabs(wrap(SETPLAY_headingTo(q, contact) - runHeading)) > 0.125f) {
    // Off the run's line: meet him where his way to the contact crosses the ring.
    float a[3], b[3];
    const auto r = static_cast<std::int32_t>(SETPLAY_getGuardRadius(M, 0.125f));
    if (AI_segmentCircle(q, contact, s.runEnd, r, a, b) > 0) std::memcpy(G, a, 3 * sizeof(float));
    return;
  }
  float G0[3];
  if (!guardCrossing(M, q, G0)) return;
  if (!M->controller) {
    // Must precede the feint test's use of the flags below, since it refreshes the receiver's
    // feint and the marker's answer for this moment.
    SETPLAY_prepareMarkerAnswer(M);
    if (SETPLAY_canFeint(R, M, nullptr)) {
      // While a feint is possible the marker follows the fresh crossing without delay.
      std::memcpy(G, G0, 3 * sizeof(float));
    } else if (!s.runCheck && !s.stepping) {
      // Otherwise he gets the point stored on the previous pass and the new one is kept for the
      // next, so he reacts one pass late. On the first pass nothing is stored and he stays where
      // he is.
      if (s.guardStored) std::memcpy(G, s.guardPoint, 3 * sizeof(float));
      std::memcpy(s.guardPoint, G0, sizeof s.guardPoint);
      s.guardStored = 1;
    } else {
      // The step's target is fixed when the step begins and kept, even if the crossing moves
      // meanwhile, until he is within 16 of it. Recomputing it each time would keep it 79.68 ahead
      // of him.
      if (!s.stepping) {
        SETPLAY_moveAlong(pos(M), kStepOut, SETPLAY_headingTo(pos(M), G0), s.stepTarget);
        s.stepping = 1;
      }
      std::memcpy(G, s.stepTarget, 3 * sizeof(float));
      if (AI_planarDistance(pos(M), s.stepTarget) < 16.0f) {
        std::memcpy(G, pos(M), 3 * sizeof(float));
        s.stepping = 0;
      }
    }
    return;
  }
  float stick = 0.0f;
  // A human marker who gives no direction stands still.
  if (!SETPLAY_stickHeading(M, &stick)) return;
  // Along the guard line the way the stick points.
  float A[3], B[3];
  SETPLAY_getGuardLine(M, A, B);
  const float ha = SETPLAY_headingTo(B, A), hb = wrap(ha + 0.5f);
  // The stick only selects one of the two directions along the line; whichever differs less from
  // it wins, and a tie goes to end A.
  const float way = std::fabs(wrap(stick - ha)) <= std::fabs(wrap(stick - hb)) ? ha : hb;
  // He is led to the exact crossing only if it lies the way he is pushing and is more than 32
  // away. Closer than that, or when he pushes the other way, the fixed step below applies.
  if (std::fabs(wrap(SETPLAY_headingTo(pos(M), G0) - way)) < 0.25f && AI_planarDistance(pos(M), G0) > 32.0f) {
    std::memcpy(G, G0, 3 * sizeof(float));
    return;
  }
  // A step of 32 along the line, kept on this side of the receiver's way in.
  SETPLAY_moveAlong(pos(M), 32.0f, way, G);
  float far[3], cut[3];
  SETPLAY_moveAlong(q, 16000.0f, SETPLAY_headingTo(q, contact), far);
  // If the step would change sides of the receiver's way to the contact point, it is cut off at
  // that way, so the marker stops on it rather than passing through.
  if (sideOf(q, far, G) != sideOf(q, far, pos(M)) && AI_intersectLines(pos(M), G, q, far, cut))
    std::memcpy(G, cut, 3 * sizeof(float));
  G[1] = 0.0f;
}

// The result is one movement vector, not two points: the crossing for the receiver one velocity
// step ahead minus the crossing for where he is now. It stays zero when either crossing is
// missing.
void SETPLAY_getGuardPointPair(PlayerRecord* M, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const PlayerRecord* R = SETPLAY_partnerOf(M);
  if (!R) return;
  const float* v = R->actor ? R->actor->GetVelocity() : nullptr;
  const float q0[3] = {pos(R)[0], 0.0f, pos(R)[2]};
  const float q1[3] = {q0[0] + (v ? v[0] : 0.0f), 0.0f, q0[2] + (v ? v[2] : 0.0f)};
  float g0[3], g1[3];
  if (!guardCrossing(M, q0, g0) || !guardCrossing(M, q1, g1)) return;
  out[0] = g1[0] - g0[0];
  out[2] = g1[2] - g0[2];
}

void SETPLAY_getGuardTarget(PlayerRecord* M, float T[3], float* speed) {
  const PlayerRecord* R = SETPLAY_partnerOf(M);
  std::memcpy(T, pos(M), 3 * sizeof(float));
  *speed = 0.0f;
  if (!R) return;
  float G[3], V[3];
  // This has to run before the speed is worked out, and once per update, because it advances a
  // computer marker's stored point and step.
  SETPLAY_getGuardPoint(M, pos(R), G);
  SETPLAY_getGuardPointPair(M, V);
  // The factor is 1/96, so the pull toward the guard point grows with distance up to 96. At 48
  // away f is 0.5 and adds 3 to the speed; from 96 on it adds the full 6.
  const float f = std::clamp(AI_planarDistance(pos(M), G) * 0.0104167f, 0.0f, 1.0f);
  const float h = SETPLAY_headingTo(G, pos(M));
  // The heading runs from the guard point to the marker, so subtracting it pulls him back toward
  // the point, on top of the point's own movement.
  const float W[2] = {V[0] - 6.0f * f * MATH_sinRev(h), V[2] - 6.0f * f * MATH_cosRev(h)};
  const float len = std::sqrt(W[0] * W[0] + W[1] * W[1]);
  const float w3[3] = {pos(M)[0] + W[0], 0.0f, pos(M)[2] + W[1]};
  // The target lies a fixed 160 ahead and gives only the direction; the speed carries the size of
  // the movement. When the two parts cancel out, he faces the guard point at speed 0.
  SETPLAY_moveAlong(pos(M), 160.0f, len > 0.0f ? SETPLAY_headingTo(pos(M), w3) : SETPLAY_headingTo(pos(M), G), T);
  T[1] = 0.0f;
  *speed = std::min(len, SETPLAY_getRunSpeed(M));
}

// --- Feints -------------------------------------------------------------------------------

const Animation::Sequence* SETPLAY_chooseFeint(const PlayerRecord* R, float* distance, float* direction) {
  Animation::SequenceBank* k = bank();
  if (distance) *distance = 0.0f;
  if (direction) *direction = 0.0f;
  if (!k) return nullptr;
  const float* contact = SETPLAY_state(R).contactPoint;
  const float H = SETPLAY_headingTo(pos(R), contact);
  const Animation::Sequence* best = nullptr;
  // Doubles as a limit: a feint whose gap is 8000 or more is not chosen. With none chosen,
  // distance and direction keep the zeros written above.
  float bestD = 8000.0f;
  for (Animation::SequenceBankEntry* e = k->FindFirst(Animation::kEntrySequence, 25, 1, true); e; e = k->FindNext()) {
    const auto* F = static_cast<const Animation::Sequence*>(e);
    const std::uint32_t first = k->GetFirstLink(F->handle);
    // Accepts only a sequence that is the first link of its own group, so that an answer is not
    // mistaken for a feint. The low 16 bits of the handles are compared.
    if (first == Animation::kNoEntry || (first & 0xFFFFu) != (F->handle & 0xFFFFu)) continue;
    const Animation::Sequence* A = SETPLAY_linkedSequence(F, 1);
    if (!A) continue;
    float d = 0.0f, dir = 0.0f;
    k->GetEntryOffset(F, A, &d, &dir);
    float end[3];
    // The answer's offset is applied backwards from the receiver, who is taken to face the contact
    // point; the gap is how far that place lies from his path.
    SETPLAY_moveAlong(pos(R), -d, wrap(dir + H), end);
    const float gap = segmentDistance(end, pos(R), contact);
    if (gap < bestD) {
      bestD = gap;
      best = F;
      if (distance) *distance = d;
      if (direction) *direction = dir;
    }
  }
  return best;
}

bool SETPLAY_canFeint(const PlayerRecord* R, const PlayerRecord* M, const Animation::Sequence** feint) {
  float d = 0.0f;
  const Animation::Sequence* F = R && M ? SETPLAY_chooseFeint(R, &d, nullptr) : nullptr;
  if (feint) *feint = F;
  // The feint is written out even when the result is false, so callers must go by the result. The
  // marker has to be strictly nearer than the answer's offset distance.
  return F && approx(pos(R), pos(M)) < d;
}

// Plays nothing; it only predicts where the sequence will leave the player and when, and stores
// that in his snapshot. A null point means the move starts from where he stands now.
void SETPLAY_alignAfterMove(const float* point, const Animation::Sequence* Q, PlayerRecord* p, float a, bool mirror) {
  if (!Q) return;
  SetPlayState& s = SETPLAY_state(p);
  float d = 0.0f, dir = 0.0f;
  Q->GetDisplacement(0.0f, SETPLAY_endTime(Q), 0.0f, mirror, &d, &dir);
  SETPLAY_moveAlong(point ? point : pos(p), d, wrap(a + dir), s.snapshot);
  s.snapshotHeading = wrap(a + Q->GetTurnBetween(0.0f, SETPLAY_endTime(Q), mirror));
  s.snapshotDirection = p->actor ? p->actor->GetMoveDirection() : s.snapshotHeading;
  s.snapshotTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(Q));
}

void SETPLAY_startFeint(const Animation::Sequence* F, PlayerRecord* R) {
  PlayerRecord* M = SETPLAY_partnerOf(R);
  const Animation::Sequence* A = SETPLAY_linkedSequence(F, 1);
  Animation::SequenceBank* k = bank();
  if (!M || !A || !k) return;
  SetPlayState& r = SETPLAY_state(R);
  const float H = SETPLAY_headingTo(pos(R), r.contactPoint);
  const float delta = k->GetEntryHeadingDelta(F, A);
  float d = 0.0f, dir = 0.0f;
  k->GetEntryOffset(F, A, &d, &dir);
  float place[3];
  SETPLAY_moveAlong(pos(R), d, wrap(body(R) + dir), place);
  place[1] = 0.0f;
  // Tested before anything is played, so a marker 96 or more from the answer's place leaves both
  // players' clips and modes unchanged and only his finish is cancelled.
  if (AI_planarDistance(place, pos(M)) >= kFeintReach) {
    // The answer is out of his reach: the receiver has beaten him.
    SETPLAY_cancelFinish(M, 0);
    return;
  }
  SETPLAY_playPairClip(R, F, H, 0.0f, 15.0f, false);
  SETPLAY_setMode(R, kFeint);
  SETPLAY_alignAfterMove(nullptr, F, R, H, false);
  // The duel is decided at the feint's first branch, or at the current tick if it has none.
  r.duelTick = now() + static_cast<std::int32_t>(firstBranchTime(F, 0.0f));
  r.currentSequence = SETPLAY_sequenceCode(F);
  SetPlayState& m = SETPLAY_state(M);
  const float hm = wrap(body(M) + delta);
  SETPLAY_playPairClip(M, A, hm, 0.0f, 8.0f, false);
  if (M->actor) M->actor->SetPositionCorrection(place[0] - pos(M)[0], place[2] - pos(M)[2], 20.0f);
  SETPLAY_setMode(M, kFeint);
  // Predicted from the answer's place, not from where the marker stands, because the position
  // correction above moves him there.
  SETPLAY_alignAfterMove(place, A, M, hm, false);
  // Both share the receiver's tick, since the feint is resolved once for the pair.
  m.duelTick = r.duelTick;
  m.currentSequence = SETPLAY_sequenceCode(A);
}

void SETPLAY_updateFeint(PlayerRecord* P) {
  SetPlayState& s = SETPLAY_state(P);
  // Starts the wish at the body's own heading, so a human who gives no direction goes straight on
  // rather than using a value from an earlier duel.
  if (s.modeTicks < 2) s.wantedHeading = body(P);
  float stick = 0.0f;
  if (!P->controller) {
    const Animation::Sequence* F = nullptr;
    if (!s.defender && !(P->actor && P->actor->IsStateFlagSet()) &&
        SETPLAY_canFeint(P, SETPLAY_partnerOf(P), &F)) {
      SETPLAY_startFeint(F, P);
      s.feintByte = 1;
    }
  } else if (SETPLAY_stickHeading(P, &stick)) {
    s.wantedHeading = stick;
  }
  // Only the receiver resolves, and he does so for both players; a marker's update merely records
  // his wish.
  if (now() >= s.duelTick && !s.defender && s.mode == kFeint) SETPLAY_resolveFeint(P);
}

bool SETPLAY_chooseFeintBranches(float a, float b, const Animation::Sequence* feint, const Animation::Sequence** ba,
                                 const Animation::Sequence** bb, std::uint32_t* index) {
  if (ba) *ba = nullptr;
  if (bb) *bb = nullptr;
  Animation::SequenceBank* k = bank();
  const Animation::Sequence* answer = SETPLAY_linkedSequence(feint, 1);
  if (!k || !feint || !answer) return false;
  auto inside = [](const Animation::Sequence* seq, float h) {
    float c = 0.0f, lo = 0.0f, hi = 0.0f;
    if (!SETPLAY_duelWindow(seq, &c, &lo, &hi)) return false;
    // The window may be uneven around its centre. With centre 0.10, lo 0.02 and hi 0.05 it holds
    // 0.08 to 0.15. Wrapping the difference keeps windows across the half turn working.
    const float d = wrap(h - c);
    return d >= -lo && d <= hi;
  };
  const std::uint32_t n = std::min(feint->GetBranchCount(0), answer->GetBranchCount(0));
  for (std::uint32_t i = 0; i < n; ++i) {
    const Animation::Sequence *sa = nullptr, *sb = nullptr;
    branchPair(feint, answer, i, &sa, &sb);
    // One index must suit both players: a branch that fits the receiver but not the marker is
    // passed over, and the first that fits both wins.
    if (!sa || !sb || !inside(sa, a) || !inside(sb, b)) continue;
    if (ba) *ba = sa;
    if (bb) *bb = sb;
    if (index) *index = i;
    return true;
  }
  return false;
}

// Reads both players' current feint and answer, so it has to run before resolving replaces them
// with continuations. It takes the first pair whose receiver branch has flag 8 and aims both kick
// headings at the centres of their windows.
void SETPLAY_setFeintHeadings(PlayerRecord* M) {
  PlayerRecord* R = SETPLAY_partnerOf(M);
  Animation::SequenceBank* k = bank();
  const Animation::Sequence* sr = R ? current(R) : nullptr;
  const Animation::Sequence* sm = current(M);
  if (!k || !sr || !sm) return;
  const std::uint32_t n = std::min(sr->GetBranchCount(0), sm->GetBranchCount(0));
  for (std::uint32_t i = 0; i < n; ++i) {
    const Animation::Sequence *ta = nullptr, *tb = nullptr;
    branchPair(sr, sm, i, &ta, &tb);
    float ca = 0.0f, cb = 0.0f;
    if (!ta || !tb || !(ta->flags & 8u) || !SETPLAY_duelWindow(ta, &ca, nullptr, nullptr) ||
        !SETPLAY_duelWindow(tb, &cb, nullptr, nullptr))
      continue;
    SETPLAY_state(R).kickHeading = wrap(body(R) + ca);
    SETPLAY_state(M).kickHeading = wrap(body(M) + cb);
    return;
  }
}

void SETPLAY_resolveFeint(PlayerRecord* R) {
  PlayerRecord* M = SETPLAY_partnerOf(R);
  if (!M) return;
  SetPlayState& r = SETPLAY_state(R);
  SetPlayState& m = SETPLAY_state(M);
  // The wanted directions, relative to each body.
  auto wanted = [](PlayerRecord* p, bool attacker) {
    SetPlayState& s = SETPLAY_state(p);
    float stick = 0.0f;
    if (!p->controller)
      return attacker ? SETPLAY_chooseAttackerFeintHeading(p, 0.0f) : SETPLAY_chooseMarkerFeintHeading(p, 0.0f);
    return wrap((SETPLAY_stickHeading(p, &stick) ? stick : s.wantedHeading) - body(p));
  };
  // Both wishes are taken before anything changes, because a computer player's choice evaluates
  // the receiver's currentSequence, which is overwritten below.
  const float a = wanted(R, true), b = wanted(M, false);
  // Applies only while the kick is still more than 50 ticks away: at tick 400 with kickTick 451 it
  // does, with 450 it does not.
  if (!r.kickMade && r.kickTick - now() > 50) {
    r.skipReaction = 1;
    SETPLAY_setFeintHeadings(M);
  }
  const Animation::Sequence *sa = nullptr, *sb = nullptr;
  // Without a fitting pair both keep the clips they are playing; the mode change and the outcome
  // follow either way.
  if (SETPLAY_chooseFeintBranches(a, b, current(R), &sa, &sb)) {
    const float ha = wrap(body(R) + a), hb = wrap(body(M) + b);
    SETPLAY_playPairClip(R, sa, ha, 0.0f, 6.0f, false);
    SETPLAY_alignAfterMove(nullptr, sa, R, ha, false);
    r.currentSequence = SETPLAY_sequenceCode(sa);
    SETPLAY_playPairClip(M, sb, hb, 0.0f, 6.0f, false);
    SETPLAY_alignAfterMove(nullptr, sb, M, hb, false);
    m.currentSequence = SETPLAY_sequenceCode(sb);
  }
  SETPLAY_setMode(R, kBusy);
  SETPLAY_setMode(M, kBusy);
  SETPLAY_resolveFeintOutcome(R);
}

void SETPLAY_resolveFeintOutcome(PlayerRecord* R) {
  PlayerRecord* M = SETPLAY_partnerOf(R);
  if (!M) return;
  const Animation::Sequence* stand = R->actor ? R->actor->GetStandSequence() : current(R);
  // Class 2 gives the marker the final run, 4 the receiver, and 3 leaves it to the contest between
  // them. Other classes plan no finish here.
  switch (SETPLAY_getOutcomeClass(stand ? stand->flags : 0u)) {
    case 2:
      SETPLAY_planFinishNow(M);
      break;
    case 4:
      SETPLAY_planFinishNow(R);
      break;
    case 3:
      SETPLAY_chooseFinishLeader(R, M);
      break;
    default:
      SETPLAY_state(R).skipReaction = 1;
      break;
  }
}

// Player a leads unless a rule hands it to b. Two humans compare attribute 9 and a tie goes to b,
// so 70 against 70 picks b. Against a human, a computer b leads only with rollResult 0. A computer
// a leads only with rollResult 0, whatever b has.
PlayerRecord* SETPLAY_chooseFinishLeader(PlayerRecord* a, PlayerRecord* b) {
  PlayerRecord* leader = a;
  if (a->controller) {
    const bool bComputerSure = !b->controller && SETPLAY_state(b).rollResult == 0;
    const bool bothHuman = b->controller && a->attributes && b->attributes && a->attributes[9] <= b->attributes[9];
    if (bComputerSure || bothHuman) leader = b;
  } else if (SETPLAY_state(a).rollResult != 0) {
    leader = b;
  }
  SETPLAY_planFinishNow(leader);
  return leader;
}

// --- The computer's feint run ---------------------------------------------------------

Animation::RunTurnInstance* SETPLAY_planFeintRun(PlayerRecord* P) {
  PlayerRecord* M = SETPLAY_partnerOf(P);
  Animation::SequenceBank* k = bank();
  if (!M || !k || !P->actor) return nullptr;
  SetPlayState& s = SETPLAY_state(P);
  const float h = SETPLAY_headingTo(pos(P), s.contactPoint);
  float d = 0.0f, e = 0.0f;
  const Animation::Sequence* F = SETPLAY_chooseFeint(P, &d, &e);
  if (!F) return nullptr;
  const Animation::MoveGroupInstanceData* o = entryState(F);
  // Prefers the move group that the feint's default branch enters, whose phase and speed then
  // become the run's goal; otherwise the general marking group is used.
  Animation::SequenceBankEntry* g = o ? k->Entry(o->target & 0xFFFFu) : nullptr;
  if (!g || g->GetType() != Animation::kEntryMoveGroup) {
    bool found = false;
    g = k->FindByName("PLAYER_MARKING_MG", &found);
    if (!found || !g || g->GetType() != Animation::kEntryMoveGroup) return nullptr;
  }
  auto* run = Animation::NewInstance<Animation::RunTurnInstance>(static_cast<const Animation::MoveGroup*>(g),
                                                                 P->actor->playback, std::uintptr_t{0});
  if (!run) return nullptr;
  // This reference passes to the caller, who must release it; when planning fails it is released
  // here.
  run->AddRef();
  const Animation::RunState start = {h, h, P->actor->GetCyclePhase(), P->actor->speed + 0.01f};
  const Animation::RunState goal = {h, h, o ? o->phase : 0.0f, o ? o->speed : SETPLAY_getRunSpeed(P)};
  run->maxSpeed = std::max(1.0f, SETPLAY_getRunSpeed(P));
  float G[3];
  // The reverse of the place worked out when the feint starts: the receiver goes to the marker's
  // position less the answer's offset, so on arrival, facing h, the answer's place falls on the
  // marker.
  SETPLAY_moveAlong(pos(M), -d, wrap(e + h), G);
  if (!run->Plan(start, goal, AI_planarDistance(pos(P), G), SETPLAY_headingTo(pos(P), G), 0.0f, 1)) {
    Animation::SequenceInstance::Release(run);
    return nullptr;
  }
  // Written only after a successful plan; the approach planning reads it straight afterwards.
  s.currentSequence = SETPLAY_sequenceCode(F);
  return run;
}

// The player passed must be the receiver, since his current sequence is taken as the feint. When
// no continuation fits, the feint itself is returned with its first branch time, or -1 without a
// branch.
void SETPLAY_evaluateFeint(const PlayerRecord* p, float a, float b, const Animation::Sequence** seq, float* time,
                           float* value, bool* found) {
  const Animation::Sequence* cur = current(p);
  const Animation::Sequence *sa = nullptr, *sb = nullptr;
  if (SETPLAY_chooseFeintBranches(a, b, cur, &sa, &sb)) {
    const Animation::TransitionRecord* d = sa->GetDefaultBranch();
    *seq = sa;
    *time = d ? static_cast<float>(d->time) : 0.0f;
    *value = d ? d->turn : 0.0f;
    *found = true;
    return;
  }
  *seq = cur;
  *time = firstBranchTime(cur, -1.0f);
  *value = 0.0f;
  *found = false;
}

// The attacker takes the highest class up to his cap, the marker the lowest down to his floor. For
// classes {3,2,4,2,1,3,2}, an attacker with code 0 (cap 2) settles on the second entry, 1/6; with
// code 1 (cap 4) he takes 0.25 first, then 1/12. A code outside 0-3 lets no class through and
// gives 0.25.
float SETPLAY_pickFeintHeading(const std::int32_t classes[7], std::int32_t code, bool attacker) {
  static constexpr std::int32_t kCap[4] = {2, 4, 3, 1};
  static constexpr std::int32_t kFloor[4] = {4, 2, 3, 1};
  const bool known = code >= 0 && code <= 3;
  float choice = 0.25f;
  std::int32_t best = attacker ? 0 : 5;
  for (int i = 0; i < 7; ++i) {
    const std::int32_t c = classes[i];
    if (attacker ? (c > best && c <= (known ? kCap[code] : 0)) : (c < best && c >= (known ? kFloor[code] : 5))) {
      best = c;
      choice = kTried[i];
    }
  }
  return choice;
}

namespace {

float chooseFeintHeading(const PlayerRecord* p, bool attacker) {
  const PlayerRecord* R = attacker ? p : SETPLAY_partnerOf(p);
  if (!R) return 0.25f;
  std::int32_t classes[7];
  for (int i = 0; i < 7; ++i) {
    const Animation::Sequence* seq = nullptr;
    float t = 0.0f, v = 0.0f;
    bool found = false;
    // Each try varies one player's direction and assumes the other goes straight on; the feint is
    // read from the receiver in both cases.
    SETPLAY_evaluateFeint(R, attacker ? kTried[i] : 0.0f, attacker ? 0.0f : kTried[i], &seq, &t, &v, &found);
    classes[i] = SETPLAY_getOutcomeClass(seq ? seq->flags : 0u);
  }
  return SETPLAY_pickFeintHeading(classes, SETPLAY_state(p).feintCode, attacker);
}

}  // namespace

float SETPLAY_chooseAttackerFeintHeading(const PlayerRecord* A, float) { return chooseFeintHeading(A, true); }
float SETPLAY_chooseMarkerFeintHeading(const PlayerRecord* M, float) { return chooseFeintHeading(M, false); }

// Simulates the whole chain ahead of time, with p and t carrying position and heading from one
// part to the next and B adding up the ticks. From these it works back from the ball's arrival to
// the tick at which the feint run must start.
void SETPLAY_planCpuApproach(PlayerRecord* A) {
  SetPlayState& s = SETPLAY_state(A);
  float p[3];
  std::memcpy(p, pos(A), sizeof p);
  float t = SETPLAY_headingTo(p, s.contactPoint);
  Animation::RunTurnInstance* run = SETPLAY_planFeintRun(A);
  if (!run) return;
  const float planned = run->GetPlannedTime();
  std::int32_t B = SETPLAY_roundTicks(planned);
  // The run's distance and bearing are read before the release, as the instance may be gone after
  // it.
  SETPLAY_moveAlong(p, run->distance, run->bearing, p);
  Animation::SequenceInstance::Release(run);
  s.wantedHeading = SETPLAY_chooseAttackerFeintHeading(A, 0.0f);
  const Animation::Sequence* Z = nullptr;
  float start = 0.0f, value = 0.0f;
  bool found = false;
  SETPLAY_evaluateFeint(A, s.wantedHeading, 0.0f, &Z, &start, &value, &found);
  if (!Z || start <= 0.0f) return;
  const Animation::Sequence* feint = SETPLAY_sequenceByCode(s.currentSequence);
  auto follow = [&](const Animation::Sequence* q, float t0, float t1) {
    if (!q) return;
    float d = 0.0f, dir = 0.0f;
    q->GetDisplacement(t0, t1, 0.0f, false, &d, &dir);
    SETPLAY_moveAlong(p, d, wrap(t + dir), p);
    t = wrap(t + q->GetTurnBetween(t0, t1, false));
  };
  follow(feint, 0.0f, start);
  // A found continuation is a new sequence and is followed from its beginning; otherwise Z is the
  // feint itself and resumes where the first part stopped.
  if (found)
    follow(Z, 0.0f, SETPLAY_endTime(Z));
  else
    follow(Z, start, SETPLAY_endTime(Z));
  B += SETPLAY_meanContinuationTime(feint);
  // Stays -1 when the finish does not qualify, time is too short or no final run can be planned.
  s.feintTick = -1;
  const Animation::Sequence* finish = SETPLAY_sequenceByCode(s.finishSequence);
  if (!finish || !finish->FindProperty(27) || s.kickTick + s.flight - now() - B <= 0) return;
  const Animation::MoveGroupInstanceData* o = entryState(Z);
  const float r = runTime(A, p, t, o ? o->speed : 0.0f, s.contactPoint, t, SETPLAY_getRunSpeed(A));
  if (r <= 0.0f) return;
  // With kickTick 1000, flight 60, B 150, a final run of 40 and contact 20 ticks into the finish,
  // the feint run starts at 1060 - 150 - 40 - 20 = 850.
  s.feintTick = s.kickTick + s.flight - B - SETPLAY_roundTicks(r) - SETPLAY_contactTime(finish);
}

void SETPLAY_prepareMarkerAnswer(PlayerRecord* M) {
  PlayerRecord* R = SETPLAY_partnerOf(M);
  if (!R) return;
  const Animation::Sequence* F = SETPLAY_chooseFeint(R, nullptr, nullptr);
  if (!F) return;
  // Stored on the receiver first, because the marker's choice below evaluates the receiver's
  // current sequence.
  SETPLAY_state(R).currentSequence = SETPLAY_sequenceCode(F);
  SETPLAY_state(M).wantedHeading = SETPLAY_chooseMarkerFeintHeading(M, 0.0f);
  SETPLAY_checkMarkerLost(M);
}

bool SETPLAY_startCpuFeint(PlayerRecord* R) {
  Animation::RunTurnInstance* run = SETPLAY_planFeintRun(R);
  if (!run) return false;
  SetPlayState& s = SETPLAY_state(R);
  // Cleared before playing, so that an end noted for an earlier clip is not taken for the end of
  // this run.
  s.clipEnded = 0;
  if (R->actor)
    R->actor->Play(run, SETPLAY_headingTo(pos(R), s.contactPoint), 10.0f, SETPLAY_onClipEnd, SETPLAY_clipData(R), 0);
  // Gives back the reference received from the planning. A failed plan has already returned false
  // above, with the mode unchanged.
  Animation::SequenceInstance::Release(run);
  SETPLAY_setMode(R, kCpuFeint);
  return true;
}
