/*
 * Plays out the meeting of a chosen attacker and his marker at a set piece, from waiting for the
 * kick to the touch that finishes it. SETPLAY_startChosenPair sets the pair up and
 * SETPLAY_updateChosenPair then steps each player, sending immobile pairs through a standing
 * jostle and mobile ones through an approach, a timed run and a heading duel. Progress is held in
 * `mode` of each player's SetPlayState, and one player's update often writes the partner's state
 * too. The delivery first asks SETPLAY_receiverContactPoint for the meeting point and flight, then
 * reports the ball with SETPLAY_receiverExpectBall. From then on the animations are fitted to the
 * shared `arrivalTick`, and a pair that cannot meet it is cancelled.
 */
#include "teamai/setplay_pair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actions/keeper_markers.h"
#include "actions/keeper_state.h"
#include "actions/playeranim.h"
#include "actions/receive.h"
#include "anim/actor.h"
#include "anim/actor_runturn.h"
#include "anim/actor_trap.h"
#include "anim/seq_bank.h"
#include "anim/seq_mixer.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/stats.h"
#include "match/controller.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_feint.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/aigeometry.h"

namespace {

// Distance at which two jostling players are held. It lies just under the 32 that
// SETPLAY_updateJostleMode tests for contact, so a pair placed at this gap still counts as
// touching on the next tick.
constexpr float kContactGap = 31.84f;
// How far from his marker a mobile attacker must be before the approach of both is started.
constexpr float kBackOff = 336.0f;
// As soon as attacker or marker is this close to the run end, the marker's update plans the final
// runs even if the ball has not been kicked.
constexpr float kPlanDistance = 192.0f;
constexpr float kPushOffDistance = 48.0f;
// In turns, about 23 degrees to either side of the run line; a volley's heading is clamped into
// this cone.
constexpr float kVolleyCone = 0.0638889f;
// Length of a probe whose direction alone matters: SETPLAY_getGoalMouthTarget uses it to tell
// whether a heading leads toward the goal line.
constexpr float kGoalMouthReach = 1440.0f;
// Ticks by which the pair may lengthen or shorten the taker's flight. A larger mismatch cancels
// the finish instead of bending the kick.
constexpr std::int32_t kMaxCorrection = 25;
constexpr float kPressCone = 0.15277778f;  // turns: a stick this close to the marker presses him
constexpr float kPressMagnitude = 0.85f;

// Modes of the jostle and the duel.
enum : std::int32_t {
  // The numbers carry meaning, because the code compares ranges: values up to kContact are the
  // free jostle modes, and kPress to kGuard are the approach modes. A new mode must not be slipped
  // into either range by accident.
  kWalk = 0,
  kStand = 1,
  kContact = 2,
  kMoveClip = 3,
  kBallExpected = 4,
  kFinishPrepared = 5,
  kFinish = 6,
  kJostleDone = 7,
  kPress = 8,
  kSteered = 9,
  kApproach = 10,
  kGuard = 11,
  // The player is held by a push-off or similar clip; SETPLAY_updateDuel returns him to guarding
  // or approaching when `clipEnded` is set.
  kBusy = 12,
  kFeint = 13,
  kFinishPlaying = 15,
  // Covers two stretches: the run to the finish, and, after the duel tick, the rest of the finish
  // until the ball arrives. SETPLAY_updateFinish tells them apart by `finishStarted`.
  kFinalRun = 16,
  // Nothing more to decide: the player waits for `endTick` to pass and then leaves the role.
  kDone = 17,
  // Lies outside the kPress to kGuard range although it belongs to the approach, so tests for "not
  // yet running" have to name it separately.
  kCpuFeint = 18,
};

float wrap(float a) { return Animation::WrapAngle(a); }
std::int32_t now() { return g_clock.frameCounter; }
const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }

float distXZ(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Cheap distance without a square root: the longer side plus half the shorter. Sides of 30 and 40
// give 55 where the true distance is 50. It is never below the true distance.
float approxDistance(const float a[3], const float b[3]) {
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx + dz - std::min(dx, dz) / 2.0f;
}

PlayerRecord* partnerOf(const PlayerRecord* p) { return SETPLAY_partnerOf(p); }
bool stickHeading(const PlayerRecord* p, float* h) { return SETPLAY_stickHeading(p, h); }
void playClip(PlayerRecord* p, const Animation::Sequence* seq, float heading, float start, float blend, bool mirror) {
  SETPLAY_playPairClip(p, seq, heading, start, blend, mirror);
}

void lookAtBall(PlayerRecord* p) {
  if (p->actor) p->actor->LookAt(g_ball.position);
}

const Animation::Sequence* finishOf(const PlayerRecord* p) {
  return SETPLAY_sequenceByCode(SETPLAY_state(p).finishSequence);
}

// The ball winner of the pair (the player when neither byte is set).
PlayerRecord* winnerOf(PlayerRecord* p) {
  PlayerRecord* q = partnerOf(p);
  if (SETPLAY_state(p).ballWinner || !q) return p;
  return SETPLAY_state(q).ballWinner ? q : p;
}

const Animation::Sequence* linkedSequence(const Animation::Sequence* seq, std::uint32_t i) {
  return SETPLAY_linkedSequence(seq, i);
}

// Time of the first entry in branch list 0, which the callers turn into the duel tick: the moment
// at which the finish can still change into one of its variants.
float firstBranchTime(const Animation::Sequence* seq, float fallback) {
  const Animation::TransitionRecord* b = seq ? seq->GetBranch(0, 0) : nullptr;
  return b ? static_cast<float>(b->time) : fallback;
}

// Does nothing when the stand entry is missing or is not a plain sequence, so callers cannot rely
// on `clipEnded` having been cleared.
void playStand(PlayerRecord* p, float heading, float blend) {
  const Animation::SequenceBankEntry* e = SETPLAY_getStandMoveGroup(p);
  if (e && e->GetType() == Animation::kEntrySequence)
    playClip(p, static_cast<const Animation::Sequence*>(e), heading, 0.0f, blend, false);
}

// Clears the reaction frame that SETPLAY_rollKeeperReaction may have set, for the keepers of all
// teams, once the expected finish will not happen.
void resetKeeperReactions() {
  for (TeamRecord& t : g_teams)
    if (t.goalkeeper) KEEPER_setReactionFrame(t.goalkeeper, -1);
}

// The tick this player's delivery was struck. Comparing it with the ball's launch tick shows
// whether the ball in flight is still that delivery.
std::int32_t stampTick(const PlayerRecord* p) { return SETPLAY_state(p).kickTick; }

}  // namespace

// --- Shared small answers ----------------------------------------------------------------------

PlayerRecord* SETPLAY_partnerOf(const PlayerRecord* p) {
  // A partner counts while he is in the role task. Once he has left it this answers null, so
  // callers must cope with a pair that shrinks to one player in the middle of play.
  PlayerRecord* q = p ? SETPLAY_playerByCode(SETPLAY_state(p).partner) : nullptr;
  return q && q->taskId == SETPLAY_TASK_ROLE_PLAYER ? q : nullptr;
}

bool SETPLAY_stickHeading(const PlayerRecord* p, float* h) {
  return p->controller && CONTROLLER_getRunHeading(p->controller, h);
}

void SETPLAY_playPairClip(PlayerRecord* p, const Animation::Sequence* seq, float heading, float start, float blend,
                          bool mirror) {
  // Cleared before the new clip starts, so that the end of an earlier clip is not mistaken for the
  // end of this one.
  SETPLAY_state(p).clipEnded = 0;
  if (p->actor && seq)
    p->actor->PlayClip(seq, heading, 1.0f, start, blend, mirror, SETPLAY_onClipEnd, SETPLAY_clipData(p), 0);
}

const Animation::Sequence* SETPLAY_linkedSequence(const Animation::Sequence* seq, std::uint32_t i) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  // The links are looked up in the global bank, so a sequence belonging to another bank is
  // refused, as is an index at or past the link count.
  if (!seq || !bank || seq->bank != bank || bank->GetLinkCount(seq) <= i) return nullptr;
  return bank->GetSequence(bank->GetLinkedEntry(seq, i));
}

// Reads the window of headings a finish variant can serve: its centre, and how far it reaches
// below and above. Returns false, with the outputs untouched, when the sequence has no property
// 21.
bool SETPLAY_duelWindow(const Animation::Sequence* seq, float* centre, float* below, float* above) {
  const Animation::SequenceProperty* p = seq ? seq->FindProperty(21) : nullptr;
  if (!p) return false;
  if (centre) *centre = p->F32At(4);
  if (below) *below = p->F32At(8);
  if (above) *above = p->F32At(12);
  return true;
}

// Rounds to the nearest tick with halves going up: 2.5 becomes 3 and -2.5 becomes -2. A plain cast
// would round toward zero.
std::int32_t SETPLAY_roundTicks(float ticks) { return static_cast<std::int32_t>(std::floor(ticks + 0.5f)); }

// Kept at one or more, so a position correction is never spread over zero or negative ticks when
// the duel tick has already come.
float SETPLAY_correctionTicks(std::int32_t duelTick, std::int32_t at) {
  return static_cast<float>(std::max(1, duelTick - at));
}

// The bits are tested in order of priority: flags 6 hold both 2 and 4 and give 2. With none of the
// three bits set the answer is 3.
std::int32_t SETPLAY_getOutcomeClass(std::uint32_t flags) {
  if (flags & 2u) return 2;
  if (flags & 4u) return 4;
  if (flags & 8u) return 1;
  return 3;
}

// Gives the flags a finish variant must carry. With both headings set it is 5, with the winner's
// alone 6, and with neither 8. The partner's alone gives 16, which SETPLAY_resolveHeaderDuel also
// takes as the signal to swap winner and loser. A winner who missed his timing gets 8 whatever was
// aimed.
std::int32_t SETPLAY_headerDuelMask(bool stopped, bool winnerSet, bool partnerSet) {
  if (stopped) return 8;
  if (winnerSet) return partnerSet ? 5 : 6;
  if (partnerSet) return 16;
  return 8;
}

// --- The hooks of the delivery -----------------------------------------------------------------

bool SETPLAY_receiverContactPoint(PlayerRecord* R, float P[3], std::int32_t* F) {
  // On entry F holds the flight the taker intends. The pair answers with the meeting point and may
  // shift F by a limited number of ticks to suit its own timing. False means this player is in no
  // role and nothing was written.
  if (!R || R->taskId != SETPLAY_TASK_ROLE_PLAYER || !P || !F) return false;
  SetPlayState& s = SETPLAY_state(R);
  // An immobile pair works out its point from the jostle, and changes F there by its own rules.
  if (!s.mobile) {
    SETPLAY_jostleContactPoint(R, P, F);
    return true;
  }
  // A mobile pair has fixed its contact point earlier, at the start of the approach or when the
  // finish was planned.
  std::memcpy(P, s.contactPoint, 3 * sizeof(float));
  std::int32_t c = 0;
  if (s.mode == kFinalRun && now() < s.arrivalTick) {
    // The winner's planned run: the ball meets his finish when the run's
    // time left and the finish's contact time have passed.
    const PlayerRecord* w = winnerOf(R);
    const Animation::SequenceInstance* root = w->actor ? w->actor->root : nullptr;
    if (root && root->GetType() == Animation::kInstanceRunTurn) {
      const auto* run = static_cast<const Animation::RunTurnInstance*>(root);
      const float left = std::max(0.0f, run->GetPlannedTime() - run->GetTime());
      // Shift needed so that ball and finish coincide. With 30 ticks of run left, contact 12 ticks
      // into the finish and an intended flight of 50, c is -8 and the ball is sent in 42 ticks.
      c = SETPLAY_roundTicks(left) + SETPLAY_contactTime(SETPLAY_getFinishMoveGroup(SETPLAY_state(w).finishKind)) - *F;
      // Too far out for the kick to hide: the receiver loses his finish, the flight keeps its
      // length, and the ball still goes to the contact point.
      if (std::abs(c) > kMaxCorrection) {
        SETPLAY_cancelFinish(R, 0);
        c = 0;
      }
      c = std::clamp(c, -kMaxCorrection, kMaxCorrection);
    }
  } else if ((s.mode >= kPress && s.mode <= kGuard) || s.mode == kCpuFeint) {
    // The ball is being struck while the receiver is still in his approach, so he has no run that
    // could meet it.
    SETPLAY_cancelFinish(R, 0);
  } else if (s.mode == kBusy || s.mode == kFeint) {
    // The player is inside a clip, so his arrival is estimated from where that clip leaves him.
    c = SETPLAY_estimateArrival(R) - *F;
    if (std::abs(c) >= kMaxCorrection + 1) {
      // The role is kept until the snapshot tick, or ended now if that tick has passed.
      SETPLAY_cancelFinish(R, std::max(0, s.snapshotTick - now()));
      c = 0;
    }
    c = std::clamp(c, -kMaxCorrection, kMaxCorrection);
  }
  *F += c;
  // Both players get the same kick tick, flight and arrival, since each later times his own half
  // of the duel from his own state. The kick tick is also the stamp compared with the ball's
  // launch tick.
  for (PlayerRecord* q : {R, partnerOf(R)}) {
    if (!q) continue;
    SetPlayState& t = SETPLAY_state(q);
    t.kickMade = 1;
    t.kickTick = now();
    t.flight = *F;
    t.arrivalTick = now() + *F;
  }
  return true;
}

// Second half of the delivery's exchange, with the final point and flight. It names the pair's
// winner, who need not be R, as the one the ball is meant for.
void SETPLAY_receiverExpectBall(PlayerRecord* R, const float P[3], std::int32_t F) {
  if (!R || R->taskId != SETPLAY_TASK_ROLE_PLAYER) return;
  SetPlayState& s = SETPLAY_state(R);
  if (!s.mobile) {
    SETPLAY_jostleExpectBall(R, P, F);
    return;
  }
  // SETPLAY_receiverContactPoint may have cancelled the pair moments before; then nobody is
  // announced as receiver.
  if (s.cancelled) return;
  PlayerRecord* w = winnerOf(R);
  RECEIVE_setPendingReceiver(w, now() + F, P);
  BALL_setControllingPlayer(w);
  if (!s.skipReaction) SETPLAY_rollKeeperReaction(R);
}

// --- The chosen pair in the role task ----------------------------------------------------------

void SETPLAY_startChosenPair(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // The first tick is kept while the task stays in state 2, so repeated calls do not restart the
  // span that SETPLAY_isCpuJostleLate measures.
  if (s.chosenTick < 0 || p->taskState != 2) s.chosenTick = now();
  if (p->actor) p->actor->lowDetail = 0;
  // An immobile player needs no room to run, so he goes straight from his stand into the jostle.
  if (!s.mobile) {
    SETPLAY_startCornerJostle(p);
    playStand(p, p->actor ? p->actor->bodyHeading : s.heading, 10.0f);
    SETPLAY_setState(p, 3);
    return;
  }
  PlayerRecord* partner = partnerOf(p);
  if (s.defender) return;  // the attacker moves both
  // Without a marker there is nobody to back away from, and the approach begins at once.
  if (!partner) {
    SETPLAY_startApproach(p);
    SETPLAY_setState(p, 3);
    return;
  }
  Animation::KOVAActor* a = p->actor;
  // Far enough from his marker already: the approach starts where he stands
  // (waiting for a walk back to a spot he was jostled off would stall the pair).
  const bool backedOff = approxDistance(pos(p), pos(partner)) >= kBackOff;
  if (a && !backedOff) {
    float target[3];
    // The starting place lies behind the marker as seen along the run: from the marker, 336 units
    // opposite to the direction of the run end. The marker then stands between the attacker and
    // his goal.
    SETPLAY_moveAlong(pos(partner), kBackOff, wrap(SETPLAY_headingTo(pos(p), s.runEnd) + 0.5f), target);
    target[1] = 0.0f;
    a->SetMoveTarget(target, true);
    a->SetDesiredSpeed(6.0f);
    a->FaceTowards(pos(partner));
  }
  const float* t = a ? a->GetMoveTarget() : pos(p);
  const float dx = t[0] - pos(p)[0], dy = t[1] - pos(p)[1], dz = t[2] - pos(p)[2];
  // Sixteen units count as arrived. Until then the pair stays in this state and the walk target is
  // set again on the next call.
  if (backedOff || std::sqrt(dx * dx + dy * dy + dz * dz) < 16.0f) {
    // The marker measures distances to the run end from his own state, so he needs the attacker's
    // copy before either approach starts.
    std::memcpy(SETPLAY_state(partner).runEnd, s.runEnd, sizeof s.runEnd);
    SETPLAY_startApproach(p);
    SETPLAY_startApproach(partner);
    SETPLAY_setState(p, 3);
    SETPLAY_setState(partner, 3);
  }
}

void SETPLAY_updateChosenPair(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // Until the delivery is struck, a side with a human hands him control of its player in the pair.
  // Afterwards the choice is left alone.
  if (!s.kickMade && p->team && p->team->humanCount > 0 && !p->controller)
    CONTROLLER_switchToPlayer(SETPLAY_setPieceCounter(p->team->side), p);
  PlayerRecord* partner = partnerOf(p);
  // Repeated at each update, so that a run end changed during the approach also reaches the
  // marker.
  if (!s.defender && partner) std::memcpy(SETPLAY_state(partner).runEnd, s.runEnd, sizeof s.runEnd);
  if (s.mobile)
    SETPLAY_updateDuel(p);
  else
    SETPLAY_updateCornerJostle(p);
}

// --- The corner jostle -------------------------------------------------------------------------

void SETPLAY_startCornerJostle(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  if (p->actor) p->actor->autoMoveGroups = false;
  SETPLAY_setMode(p, kStand);
  s.pushBonus = 0.0f;
  s.pushCooldown = 0;
  s.finishHeadingSet = 0;
  // The balance runs from 0 to 10 and the two players' values add up to 10; 5 is an even contest.
  s.balance = 5.0f;
  s.clipEndTick = 0;
  // Stands in for the player's position until the first update writes the real one. The choice of
  // the winner reads this snapshot.
  std::memcpy(s.snapshot, s.runEnd, sizeof s.snapshot);
}

// Chooses between walking, standing and contact. The order of the tests matters: stick input
// first, then closeness, which overrides the other two.
void SETPLAY_updateJostleMode(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  // The later modes end by their own clips or ticks and must not be pulled back by the stick or by
  // closeness.
  if (s.mode > kContact) return;
  PlayerRecord* partner = partnerOf(p);
  // Contact takes two: when the partner has left it, for example through a move clip, this player
  // drops to standing.
  if (s.mode == kContact && (!partner || SETPLAY_state(partner).mode != kContact)) SETPLAY_setMode(p, kStand);
  if (p->controller) {
    float h = 0.0f;
    if (stickHeading(p, &h)) {
      if (s.mode == kContact) {
        // A human breaks contact by steering more than a quarter turn away from his partner. The
        // return skips the closeness test below, which would otherwise put him straight back.
        if (partner && std::fabs(wrap(h - SETPLAY_headingTo(pos(p), pos(partner)))) > 0.25f) {
          SETPLAY_setMode(p, kWalk);
          return;
        }
      } else {
        SETPLAY_setMode(p, kWalk);
      }
    } else if (s.mode != kContact) {
      SETPLAY_setMode(p, kStand);
    }
  }
  if (partner && distXZ(pos(p), pos(partner)) < 32.0f) SETPLAY_setMode(p, kContact);
}

namespace {

void jostleWalk(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  Animation::KOVAActor* a = p->actor;
  if (!a) return;
  // Started when not yet playing, since starting it on each tick would keep resetting its cycle.
  if (!PLAYERANIM_isPlaying(a, "CORNER_KICK_MG")) PLAYERANIM_playMoveGroup(a, "CORNER_KICK_MG", a->speed, 8.0f);
  const float d = distXZ(pos(p), s.runEnd);
  const SetPlayTuning& t = g_setPlayTuning;
  // Slows down near the run end: full speed from 240 units out, the minimum at 80 or less, and
  // halfway between the two at 160.
  a->SetDesiredSpeed(t.jostleMinSpeed + (t.jostleMaxSpeed - t.jostleMinSpeed) * std::clamp((d - 80.0f) * 0.00625f, 0.0f, 1.0f));
  float h = 0.0f;
  if (p->controller && stickHeading(p, &h)) {
    float target[3];
    SETPLAY_moveAlong(pos(p), 160.0f, h, target);
    // The stick sets a point 160 ahead that moves along with him, so a human walks as long as he
    // holds it, whatever the distance to the run end.
    a->SetMoveTarget(target, false);
  } else if (d > 16.0f) {
    a->SetMoveTarget(s.runEnd, true);
  } else {
    SETPLAY_setMode(p, kStand);
  }
  a->SetSpeedFactor(0.02f);
  a->FaceTowards(g_ball.position);
  lookAtBall(p);
}

void jostleStand(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  Animation::KOVAActor* a = p->actor;
  if (!a) return;
  if (!SETPLAY_isPlayingEntry(p, SETPLAY_getStandMoveGroup(p)))
    playStand(p, SETPLAY_headingTo(pos(p), g_ball.position), 20.0f);
  a->SetDesiredSpeed(0.0f);
  lookAtBall(p);
  // A computer player who was pushed off his run end walks back to it. A human is left where his
  // stick put him.
  if (!p->controller && approxDistance(pos(p), s.runEnd) > 16.0f) SETPLAY_setMode(p, kWalk);
}

// The contact instance: "JOSTLE_TEST_MG" as a child blend whose blend
// parameter is the player's balance and which takes a heading.
Animation::ChildBlendInstance* contactInstance(const PlayerRecord* p) {
  Animation::SequenceInstance* root = p->actor ? p->actor->root : nullptr;
  if (!root || root->GetType() != Animation::kInstanceChildBlend) return nullptr;
  const Animation::SequenceBankEntry* e = root->GetSequence();
  return e && e->name && std::strcmp(e->name, "JOSTLE_TEST_MG") == 0 ? static_cast<Animation::ChildBlendInstance*>(root)
                                                                       : nullptr;
}

bool playsContact(const PlayerRecord* p) { return contactInstance(p) != nullptr; }

void startContact(PlayerRecord* p, const float* facePoint) {
  SetPlayState& s = SETPLAY_state(p);
  // Starting contact also resets the contest to even, before it is known whether the animation can
  // be played.
  s.balance = 5.0f;
  s.moveCounter = 0;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  bool found = false;
  Animation::SequenceBankEntry* g = bank ? bank->FindByName("JOSTLE_TEST_MG", &found) : nullptr;
  if (!p->actor || !found || !g || g->GetType() != Animation::kEntryMoveGroup) return;
  const float facing = SETPLAY_headingTo(pos(p), facePoint);
  auto* blend = Animation::NewInstance<Animation::ChildBlendInstance>(static_cast<const Animation::MoveGroup*>(g),
                                                                     p->actor->playback, facing, s.balance);
  if (!blend) return;
  // This function holds its own reference across the Play call and drops it afterwards, leaving
  // the actor's hold as the one that keeps the blend alive.
  blend->AddRef();
  p->actor->Play(blend, facing, 20.0f, nullptr, 0, 0);
  Animation::SequenceInstance::Release(blend);
  p->actor->FaceTowards(facePoint);
}

// Feeds heading and balance into the running contact blend. A player who has meanwhile been given
// another clip is left untouched.
void steerContact(const PlayerRecord* p, float heading) {
  if (Animation::ChildBlendInstance* c = contactInstance(p)) {
    c->childBodyHeading = heading;
    c->childSpeed = SETPLAY_state(p).balance;
  }
}

void jostleContact(PlayerRecord* p) {
  lookAtBall(p);
  PlayerRecord* q = partnerOf(p);
  SetPlayState& s = SETPLAY_state(p);
  if (!q || SETPLAY_state(q).mode != kContact) return;
  // The marker's call does the work for both. The attacker starts at most his own animation,
  // otherwise the balance would be stepped twice per tick.
  if (!s.defender) {
    if (!playsContact(p)) startContact(p, g_ball.position);
    return;
  }
  PlayerRecord* M = p;
  PlayerRecord* A = q;
  if (!playsContact(M) || !playsContact(A)) {
    const float g = wrap(SETPLAY_headingTo(pos(A), pos(M)) - (A->actor ? A->actor->bodyHeading : 0.0f));
    const float L = g_pitch.halfLength;
    const float goal[3] = {0.0f, 0.0f, pos(M)[2] >= 0.0f ? L : -L};
    // The marker faces the ball when he stands within 80 degrees of the attacker's front, or is no
    // nearer to the goal than the attacker. Otherwise he turns to the attacker.
    const bool faceBall = std::fabs(g) <= 2.0f / 9.0f || distXZ(pos(M), goal) >= distXZ(pos(A), goal);
    startContact(M, faceBall ? g_ball.position : pos(A));
    startContact(A, g_ball.position);
  }
  const float h = SETPLAY_headingTo(pos(M), pos(A));
  float at[3];
  // The attacker is the anchor: the marker is put at the contact gap from him, along the line that
  // already joins them.
  SETPLAY_moveAlong(pos(A), kContactGap, wrap(h + 0.5f), at);
  at[1] = 0.0f;
  if (M->actor) M->actor->SetPosition(at);
  // This may start a move clip on both players. The steering below then finds no contact blend and
  // changes nothing.
  SETPLAY_updateJostleBalance(M, A);
  steerContact(M, h);
  steerContact(A, wrap(h + 0.5f));
  SetPlayState& m = SETPLAY_state(M);
  SetPlayState& a = SETPLAY_state(A);
  // On equal balances the attacker is taken, though an even contest does not reach the threshold
  // below while the fulcrum is under 5.
  PlayerRecord* W = m.balance > a.balance ? M : A;
  PlayerRecord* other = W == M ? A : M;
  if (SETPLAY_isJostleWinning(SETPLAY_state(W).balance) && W->actor && other->actor) {
    const float hw = SETPLAY_headingTo(pos(W), pos(other));
    float w[3], o[3];
    // The stronger player gains 0.4 units of ground per tick, and the other is set one contact gap
    // ahead of him, so the gap stays constant while both move.
    SETPLAY_moveAlong(pos(W), 0.4f, hw, w);
    w[1] = 0.0f;
    W->actor->SetPosition(w);
    SETPLAY_moveAlong(w, kContactGap, hw, o);
    o[1] = 0.0f;
    other->actor->SetPosition(o);
  }
}

}  // namespace

// With a fulcrum of 3 a player wins above 7. As the two balances add up to 10, his partner is then
// below 3, which is the losing limit in SETPLAY_tryJostleMove.
bool SETPLAY_isJostleWinning(float balance) { return balance > 10.0f - g_setPlayTuning.jostlersFulcrum; }

float SETPLAY_jostleBalanceStep(float balanceA, float kA, float sA, float bonusA, float kB, float sB, float bonusB,
                                float diff, float g) {
  // Each side's push is strength plus bonus, scaled by its directness k, and `diff` raises A's
  // strength while lowering B's. From 5, with both strengths 1, both k 0.5, diff 0.2 and g 0.5, A
  // gains 0.55 and loses 0.45, giving 5.1. The result is held between 0 and 10.
  const float b = balanceA + (sA + diff * g * sA + bonusA) * kA - (sB + bonusB - diff * g * sB) * kB;
  return std::clamp(b, 0.0f, 10.0f);
}

void SETPLAY_updateJostleBalance(PlayerRecord* A, PlayerRecord* B) {
  float k[2] = {0.0f, 0.0f}, s[2] = {0.0f, 0.0f};
  PlayerRecord* both[2] = {A, B};
  for (int i = 0; i < 2; ++i) {
    const bool moved = both[i]->controller ? SETPLAY_humanJostleInput(both[i], &k[i], &s[i])
                                           : SETPLAY_cpuJostleInput(both[i], &k[i], &s[i]);
    // An input that started a move has already put both players into clips, so the balance keeps
    // its value for this tick and the other player's input may go unread.
    if (moved) return;
  }
  float diff = 0.0f;
  // Attributes count while at least one team has no human; between two human teams the input alone
  // decides. Values of 80 and 60 give a difference of 0.2.
  const bool humansBoth = g_teams[0].humanCount > 0 && g_teams[1].humanCount > 0;
  if (!humansBoth && A->attributes && B->attributes)
    diff = static_cast<float>(A->attributes[16] - B->attributes[16]) * 0.01f;
  // The key replaces the difference outright, even where two humans would otherwise have had none.
  if (CONFIG_exists("JOSTLESTRENGTHDIFF")) diff = CONFIG_getFloat("JOSTLESTRENGTHDIFF");
  SetPlayState& a = SETPLAY_state(A);
  SetPlayState& b = SETPLAY_state(B);
  a.balance = SETPLAY_jostleBalanceStep(a.balance, k[0], s[0], a.pushBonus, k[1], s[1], b.pushBonus, diff,
                                        g_setPlayTuning.jostleStrengthMultiplier);
  // Derived rather than stepped on its own, which keeps the sum of the two at exactly 10.
  b.balance = 10.0f - a.balance;
}

bool SETPLAY_humanJostleInput(PlayerRecord* p, float* k, float* s) {
  SetPlayState& st = SETPLAY_state(p);
  PlayerRecord* q = partnerOf(p);
  const float toPartner = q ? SETPLAY_headingTo(pos(p), pos(q)) : 0.0f;
  float stick = toPartner;
  // Directness k is 0.5 with the stick straight at the partner and 0 straight away from him.
  // Strength is the stick's deflection, but a losing player gets at least 0.2 for each point below
  // 5: a balance of 2 gives 0.6 even with the stick at rest.
  const bool deflected = stickHeading(p, &stick);
  *s = deflected ? CONTROLLER_getStickMagnitude(p->controller) : 0.0f;
  *k = 0.5f - std::fabs(wrap(toPartner - (deflected ? stick : toPartner)));
  *s = std::max(*s, 0.2f * std::max(0.0f, 5.0f - st.balance));
  st.pushCooldown = std::max(0, st.pushCooldown - 1);
  float second = 0.0f;
  if (p->controller && CONTROLLER_readRightStick(p->controller, &second)) {
    // Remembered rather than used at once, so a push asked for during the cooldown is tried on the
    // tick the cooldown ends.
    st.pushHeading = second;
    st.pushHeadingSet = 1;
  }
  // While cooling down no new move can start, and the bonus of the last push fades by a fixed step
  // per tick.
  if (st.pushCooldown > 0) {
    if (st.pushBonus > 0.0f) st.pushBonus -= g_setPlayTuning.jostlersBonusDetractor;
    return false;
  }
  st.pushBonus = 0.0f;
  if (st.pushHeadingSet) {
    const float F = std::fabs(wrap(toPartner - st.pushHeading));
    // Pushes within 45 degrees of the partner, or within 45 degrees of straight away from him, are
    // accepted. A sideways one is dropped.
    if (F < 0.125f || F > 0.375f) {
      st.pushCooldown = g_setPlayTuning.jostlersTimeout;
      // A push straight at the partner earns half the multiplier, and one straight away earns
      // nothing. Cooldown and bonus apply even when no move clip follows.
      st.pushBonus = g_setPlayTuning.jostlersBonusMultiplier * (0.5f - F);
      if (SETPLAY_tryJostleMove(p, st.pushHeading)) {
        st.pushHeadingSet = 0;
        return true;
      }
    }
  }
  st.pushHeadingSet = 0;
  return false;
}

bool SETPLAY_isCpuJostleMoveTime(PlayerRecord* p) {
  const SetPlayState& s = SETPLAY_state(p);
  // In the last five ticks before the kick, and after it, a computer player waits no longer.
  if (now() >= s.kickTick - 5) return true;
  const float m = g_setPlayTuning.cpuJostleAggressionMultiplier;
  // Ticks to hold back, drawn afresh at each call. With a timer of 30, a multiplier of 0.2 and p1
  // of 0.5, the wait is 20 to 24; a higher p1 shortens it.
  const std::int32_t wait = static_cast<std::int32_t>(MATH_simRandom() % 5) + g_setPlayTuning.jostleCpuMoveTimer -
                            static_cast<std::int32_t>(m * s.p1 * 100.0f);
  return wait < s.moveCounter;
}

bool SETPLAY_isCpuJostleLate(const PlayerRecord* p) {
  const SetPlayState& s = SETPLAY_state(p);
  // Late means that the share of time left has fallen below 1 - p1. Chosen at tick 100 with the
  // kick at 200 and p1 of 0.75, it is late from tick 176, provided `rollResult` is 0.
  const std::int32_t span = s.kickTick - s.chosenTick;
  // Chosen on the kick tick itself: no time is left, so it is late.
  const bool late = span <= 0 || static_cast<float>(s.kickTick - now()) / static_cast<float>(span) < 1.0f - s.p1;
  return late && s.rollResult == 0;
}

bool SETPLAY_cpuJostleInput(PlayerRecord* p, float* k, float* s) {
  SetPlayState& st = SETPLAY_state(p);
  // With p1 at 1 the computer pushes with strength 0.5 and directness 1. A lower p1 takes away up
  // to m from both.
  const float m = g_setPlayTuning.cpuJostleAggressionMultiplier;
  *s = m * st.p1 + 0.5f - m;
  *k = m * st.p1 + 1.0f - m;
  st.pushCooldown = std::max(0, st.pushCooldown - 1);
  ++st.moveCounter;
  PlayerRecord* q = partnerOf(p);
  if (!q) return false;
  const bool inFront = distXZ(pos(p), st.runEnd) < distXZ(pos(q), st.runEnd);
  const float A = SETPLAY_headingTo(pos(p), pos(q));
  const float b = st.balance;
  float h = A;
  bool push = false;
  // Nearer to his run end and in an even contest, he has what he wants: he holds, and his waiting
  // time starts over.
  if (inFront && b >= 3.0f && b <= 7.0f) {
    st.moveCounter = 0;
  } else if (SETPLAY_isCpuJostleMoveTime(p)) {
    // In front but losing: he pushes when his roll is 0, and once it is late he turns the push
    // away from the partner.
    if (inFront && b < 3.0f) {
      push = st.rollResult == 0;
      if (SETPLAY_isCpuJostleLate(p)) h = wrap(A + 0.5f);
    } else if (inFront) {
      // In front and winning clearly, he saves the move until it is late.
      push = SETPLAY_isCpuJostleLate(p);
    } else if (b >= 3.0f) {
      // Behind his partner he tries a move as soon as the wait is over. If he is also losing and
      // it is late, the branch below aims it away from the partner.
      push = true;
    } else {
      push = true;
      if (SETPLAY_isCpuJostleLate(p)) h = wrap(A + 0.5f);
    }
  }
  // Checked after the choice, so a push wanted during the cooldown is dropped for this tick and
  // not stored as a human's is.
  if (st.pushCooldown > 0) {
    if (st.pushBonus > 0.0f) st.pushBonus -= g_setPlayTuning.jostlersBonusDetractor;
    return false;
  }
  if (!push) return false;
  st.pushCooldown = g_setPlayTuning.jostlersTimeout;
  st.pushBonus = g_setPlayTuning.jostlersBonusMultiplier * (0.5f - std::fabs(wrap(A - h)));
  st.moveCounter = 0;
  return SETPLAY_tryJostleMove(p, h);
}

const Animation::Sequence* SETPLAY_findJostleMoveClip(const PlayerRecord* p, float h,
                                                      const Animation::Sequence** partnerClip) {
  if (partnerClip) *partnerClip = nullptr;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const PlayerRecord* q = partnerOf(p);
  if (!bank || !q) return nullptr;
  // The bank files these clips by kind: 1 for moves toward the partner, up to a quarter turn off,
  // and 2 for moves away from him.
  const std::int32_t kind = std::fabs(wrap(h - SETPLAY_headingTo(pos(p), pos(q)))) <= 0.25f ? 1 : 2;
  const float body = p->actor ? p->actor->bodyHeading : SETPLAY_state(p).heading;
  const Animation::Sequence* best = nullptr;
  float bestD = 1.0f;
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, 10, kind, false); e;
       e = bank->FindNext()) {
    const auto* seq = static_cast<const Animation::Sequence*>(e);
    float dir = 0.0f;
    if (!SETPLAY_kickDirection(seq, &dir)) continue;
    // Picks the clip whose direction, added to the body heading, comes closest to the wanted one.
    // Starting at 1.0 lets any clip qualify, since a wrapped difference is at most 0.5.
    const float d = std::fabs(wrap(body + dir - h));
    if (d < bestD) {
      bestD = d;
      best = seq;
    }
  }
  // The partner's answer is the clip's linked entry 1. Without it there is no move, because the
  // two clips have to be played as a pair.
  const Animation::Sequence* linked = linkedSequence(best, 1);
  if (!best || !linked) return nullptr;
  if (partnerClip) *partnerClip = linked;
  return best;
}

bool SETPLAY_tryJostleMove(PlayerRecord* p, float h) {
  SetPlayState& s = SETPLAY_state(p);
  const float f = g_setPlayTuning.jostlersFulcrum;
  // Moves exist for a clear winner or a clear loser; in the middle ground between the limits
  // nothing is tried.
  const bool winning = SETPLAY_isJostleWinning(s.balance), losing = s.balance < f;
  if (!winning && !losing) return false;
  const Animation::Sequence* partnerClip = nullptr;
  const Animation::Sequence* clip = SETPLAY_findJostleMoveClip(p, h, &partnerClip);
  PlayerRecord* q = partnerOf(p);
  if (!clip || !q) return false;
  // Bit 1 marks a clip for the winning player and bit 2 one for the losing. The clip nearest in
  // direction is the one tested, with no second choice.
  if (!(((clip->flags & 1u) && winning) || ((clip->flags & 2u) && losing))) return false;
  PlayerRecord* both[2] = {p, q};
  const Animation::Sequence* clips[2] = {clip, partnerClip};
  for (int i = 0; i < 2; ++i) {
    SetPlayState& t = SETPLAY_state(both[i]);
    SETPLAY_setMode(both[i], kMoveClip);
    t.clipEndTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(clips[i]));
    const float body = both[i]->actor ? both[i]->actor->bodyHeading : t.heading;
    float d = 0.0f, dir = 0.0f;
    clips[i]->GetDisplacement(0.0f, SETPLAY_endTime(clips[i]), 0.0f, false, &d, &dir);
    // The snapshot is set to where the clip will leave the player. If the ball is struck during
    // the clip, the finish is then planned from that place instead of from a position in mid-move.
    SETPLAY_moveAlong(pos(both[i]), d, wrap(body + dir), t.snapshot);
    playClip(both[i], clips[i], body, 0.0f, 8.0f, false);
  }
  return true;
}

PlayerRecord* SETPLAY_chooseJostleFinish(PlayerRecord* R, const Animation::Sequence** finish) {
  PlayerRecord* q = partnerOf(R);
  const SetPlayState& r = SETPLAY_state(R);
  PlayerRecord* W = R;
  // The winner is whoever's snapshot lies nearer to R's run end, and a tie goes to the partner.
  // Snapshots are used because a move clip may still be running.
  if (q && !(distXZ(r.snapshot, r.runEnd) < distXZ(SETPLAY_state(q).snapshot, r.runEnd))) W = q;
  const SetPlayState& w = SETPLAY_state(W);
  const float* other = q ? (W == R ? SETPLAY_state(q).snapshot : r.snapshot) : g_ball.position;
  // Where the opponent is, measured from the direction of the ball. Within 45 degrees selects
  // B_JOSTLE_BACK, more than 135 degrees off selects B_JOSTLE_FRONT, and the sides lie between.
  // With no opponent the angle is 0.
  const float g = wrap(SETPLAY_headingTo(w.snapshot, other) - SETPLAY_headingTo(w.snapshot, g_ball.position));
  const bool mirrored = SETPLAY_isBallInMirroredQuarter();
  const char* name = "B_JOSTLE_FRONT";
  if (std::fabs(g) <= 0.125f)
    name = "B_JOSTLE_BACK";
  else if (g >= 0.125f && g <= 0.375f)
    name = mirrored ? "B_JOSTLE_LEFT" : "B_JOSTLE_RIGHT";
  else if (g <= -0.125f && g >= -0.375f)
    name = mirrored ? "B_JOSTLE_RIGHT" : "B_JOSTLE_LEFT";
  if (finish) *finish = SETPLAY_findSequence(name);
  return W;
}

// Gives up R's finish: both players end their roles after t ticks, marked as cancelled, and the
// partner, if there is one, is named the winner.
void SETPLAY_jostlePartnerWins(PlayerRecord* R, std::int32_t t) {
  PlayerRecord* q = partnerOf(R);
  for (PlayerRecord* p : {R, q}) {
    if (!p) continue;
    SetPlayState& s = SETPLAY_state(p);
    SETPLAY_setMode(p, kJostleDone);
    s.endTick = now() + t;
    s.cancelled = 1;
    s.ballWinner = p == q ? 1 : 0;
  }
  resetKeeperReactions();
}

void SETPLAY_jostleContactPoint(PlayerRecord* R, float P[3], std::int32_t* F) {
  const Animation::Sequence* finish = nullptr;
  PlayerRecord* W = SETPLAY_chooseJostleFinish(R, &finish);
  PlayerRecord* L = W == R ? partnerOf(R) : R;
  SetPlayState& w = SETPLAY_state(W);
  w.finishMirror = SETPLAY_isBallInMirroredQuarter() ? 1 : 0;
  w.finishSequence = SETPLAY_sequenceCode(finish);
  w.ballWinner = 1;
  if (L) SETPLAY_state(L).ballWinner = 0;
  // The winner's contact point and the flight to it.
  float a = 0.0f, r = 0.0f, y = 0.0f;
  SETPLAY_contactPlace(finish, &a, &r, &y);
  if (w.finishMirror) a = -a;
  // The contact point is found by looking from the winner's snapshot toward the ball, turned by
  // the clip's contact angle and going out by its contact distance.
  SETPLAY_moveAlong(w.snapshot, r, wrap(SETPLAY_headingTo(w.snapshot, g_ball.position) + a), P);
  P[1] = y;
  std::int32_t f = SETPLAY_computeKickFlight(g_ball.restartSpot, P) - 12;
  // Ticks until the winner is out of his move clip; his finish cannot start earlier.
  const std::int32_t q0 = std::max(0, w.clipEndTick - now());
  std::int32_t q = q0;
  if (L && SETPLAY_state(L).mode == kContact) {
    // Here `snapshotTick` is the earliest tick at which the finish may begin.
    // SETPLAY_updateCornerJostle waits for it.
    w.snapshotTick = now() + q;
  } else if (L) {
    // The loser runs to the point 32 behind the winner.
    float behind[3];
    SETPLAY_moveAlong(pos(W), -32.0f, SETPLAY_headingTo(pos(L), pos(W)), behind);
    behind[1] = 0.0f;
    // The lower limit keeps the division below from failing if the tuned speed is zero.
    const float speed = std::max(0.1f, g_setPlayTuning.jostleMaxSpeed);
    const std::int32_t m = SETPLAY_roundTicks(distXZ(pos(L), behind) / speed);
    if (L->actor) {
      PLAYERANIM_playMoveGroup(L->actor, "CORNER_KICK_MG", L->actor->speed, 8.0f);
      L->actor->SetMoveTarget(behind, true);
      L->actor->SetDesiredSpeed(speed);
    }
    // The finish waits for the later of two events: the winner leaving his clip and the loser
    // reaching his place.
    w.snapshotTick = now() + std::max(q, m);
    q = std::max(q, m);
  } else {
    w.snapshotTick = now() + q;
  }
  f += q;
  const float d = distXZ(g_ball.position, P);
  // Caps the ball's average pace at 45 units per tick. Over 2250 units a flight of 40 ticks would
  // need 56, so it is stretched to 50.
  if (f > 0 && d / static_cast<float>(f) > 45.0f) f = std::max(f, static_cast<std::int32_t>(std::ceil(d / 45.0f)));
  // The pair's own flight replaces the taker's if the two differ by at most 25 ticks. Beyond that
  // the finish is given up and the partner wins.
  if (std::abs(*F - f) < 26) {
    *F = f;
    const std::int32_t end = w.snapshotTick + static_cast<std::int32_t>(SETPLAY_endTime(finish));
    w.endTick = end;
    if (L) SETPLAY_state(L).endTick = end;
  } else {
    SETPLAY_jostlePartnerWins(R, q0);
  }
  w.kickMade = 1;
  if (L) SETPLAY_state(L).kickMade = 1;
}

void SETPLAY_jostleExpectBall(PlayerRecord* R, const float P[3], std::int32_t F) {
  // SETPLAY_jostlePartnerWins has already closed the pair, so there is no receiver to announce.
  if (SETPLAY_state(R).mode == kJostleDone) return;
  PlayerRecord* W = winnerOf(R);
  PlayerRecord* L = W == R ? partnerOf(R) : R;
  SetPlayState& w = SETPLAY_state(W);
  SETPLAY_setMode(W, kBallExpected);
  w.arrivalTick = now() + F;
  std::memcpy(w.contactPoint, P, sizeof w.contactPoint);
  if (L) {
    SETPLAY_setMode(L, kJostleDone);
    // A first estimate for the loser; SETPLAY_startJostleFinish replaces it when a reaction clip
    // is played.
    SETPLAY_state(L).endTick = now() + F;
  }
  RECEIVE_setPendingReceiver(W, w.arrivalTick, P);
  BALL_setControllingPlayer(W);
  SETPLAY_rollKeeperReaction(R);
}

void SETPLAY_startJostleFinish(PlayerRecord* W, PlayerRecord* L, const float P[3], std::int32_t t) {
  SetPlayState& w = SETPLAY_state(W);
  const Animation::Sequence* F = finishOf(W);
  const std::int32_t c = SETPLAY_contactTime(F);
  // If the ball comes sooner than the clip reaches contact, the clip is entered partway: with
  // contact at 20 and 14 ticks left it starts at 6.
  const float e = static_cast<float>(std::max(0, c - t));
  const float sign = w.finishMirror ? -1.0f : 1.0f;
  SETPLAY_setMode(W, kFinishPrepared);
  if (L) SETPLAY_setMode(L, kJostleDone);
  w.arrivalTick = now() + t;
  // Arrival minus contact time is the clock tick of the clip's time 0, and the branch time is
  // added to it. Arrival 200, contact 20 and a branch at 15 give tick 195.
  w.duelTick = static_cast<std::int32_t>(firstBranchTime(F, static_cast<float>(c))) + w.arrivalTick - c;
  if (L) {
    SETPLAY_state(L).arrivalTick = w.arrivalTick;
    SETPLAY_state(L).duelTick = w.duelTick;
  }
  // Where the winner must stand so that the contact meets the ball.
  const float h0 = SETPLAY_headingTo(pos(W), g_ball.position);
  float a = 0.0f, r = 0.0f;
  SETPLAY_contactPlace(F, &a, &r, nullptr);
  a *= sign;
  if (e > 0.0f && F) {
    float dd = 0.0f, dir = 0.0f;
    F->GetDisplacement(0.0f, e, 0.0f, w.finishMirror != 0, &dd, &dir);
    // The movement in the skipped part of the clip will not happen, so it is taken off the contact
    // offset before that is turned back into angle and distance.
    const float x = r * MATH_sinRev(a) - dd * MATH_sinRev(dir), z = r * MATH_cosRev(a) - dd * MATH_cosRev(dir);
    r = std::sqrt(x * x + z * z);
    a = MATH_atan2Rev(x, z);
  }
  float S[3];
  SETPLAY_moveAlong(P, -r, wrap(a + h0), S);
  // The shift onto the right spot is spread over the ticks up to the duel, so the player slides
  // into place instead of jumping.
  const float ticks = SETPLAY_correctionTicks(w.duelTick, now());
  playClip(W, F, h0, e, 8.0f, w.finishMirror != 0);
  if (W->actor) W->actor->SetPositionCorrection(S[0] - pos(W)[0], S[2] - pos(W)[2], ticks);
  w.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(F) - e);
  w.kickHeading = h0;
  const Animation::Sequence* reaction = linkedSequence(F, 1);
  if (L && reaction) {
    Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
    // The loser's reaction is placed relative to the winner by the bank's heading and offset
    // between the two clips, and it starts at the same offset e, so both bodies stay in step.
    const float delta = bank ? bank->GetEntryHeadingDelta(F, reaction) : 0.0f;
    playClip(L, reaction, wrap(h0 + sign * delta), e, 8.0f, w.finishMirror != 0);
    float od = 0.0f, odir = 0.0f;
    if (bank) bank->GetEntryOffset(F, reaction, &od, &odir);
    float T[3];
    SETPLAY_moveAlong(S, od, wrap(sign * odir + h0), T);
    if (L->actor) L->actor->SetPositionCorrection(T[0] - pos(L)[0], T[2] - pos(L)[2], ticks);
    SETPLAY_state(L).endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(reaction) - e);
  }
  BALL_setControllingPlayer(W);
}

namespace {

// The finish headings at the duel: the computer's by its aim, a human's from his stick.
void finishHeadingsOf(PlayerRecord* W, PlayerRecord* D) {
  // A human whose stick gives no heading is left as he was, and the duel may then treat him as not
  // having tried for the ball.
  for (PlayerRecord* q : {W, D}) {
    if (!q) continue;
    float h = 0.0f;
    if (!q->controller)
      SETPLAY_chooseFinishHeading(q);
    else if (stickHeading(q, &h))
      SETPLAY_setFinishHeading(q, h);
  }
}

}  // namespace

void SETPLAY_chooseJostleFinishBranch(PlayerRecord* W) {
  PlayerRecord* D = partnerOf(W);
  finishHeadingsOf(W, D);
  SetPlayState& w = SETPLAY_state(W);
  float wanted = 0.0f;
  std::uint32_t mask = 0;
  // The winner's own heading comes first and asks for variants with flag 2. If only the partner
  // has one, the variant must carry flag 8 as well. With neither, the running clip is left alone.
  if (w.finishHeadingSet) {
    wanted = w.finishHeading;
    mask = 2;
  } else if (D && SETPLAY_state(D).finishHeadingSet) {
    wanted = SETPLAY_state(D).finishHeading;
    mask = 10;
  } else {
    return;
  }
  const Animation::Sequence* F = finishOf(W);
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!F || !bank) return;
  const float sign = w.finishMirror ? -1.0f : 1.0f;
  const float body = W->actor ? W->actor->bodyHeading : w.heading;
  const std::uint32_t n = F->GetBranchCount(0);
  for (std::uint32_t j = 0; j < n; ++j) {
    const Animation::TransitionRecord* b = F->GetBranch(0, j);
    const Animation::Sequence* T = b ? bank->GetSequence(b->target) : nullptr;
    float centre = 0.0f, below = 0.0f, above = 0.0f;
    if (!T || (T->flags & mask) != mask || !SETPLAY_duelWindow(T, &centre, &below, &above)) continue;
    // Offset of the wanted heading from the variant's centre. With the body at 0.1, a centre of
    // 0.05 and a wanted 0.2 it is 0.05, which fits a window reaching 0.1 to either side.
    const float diff = wrap(wanted - wrap(body + sign * centre));
    if (!(diff > -below && diff < above)) continue;
    w.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(T));
    playClip(W, T, wrap(body + sign * b->turn), 0.0f, static_cast<float>(b->extra), w.finishMirror != 0);
    // The finish now is the variant, and SETPLAY_playFinishKick takes its kick record from this
    // code.
    w.finishSequence = SETPLAY_sequenceCode(T);
    // The partner's reaction takes the same branch.
    const Animation::Sequence* reaction = linkedSequence(F, 1);
    // The reaction's branch list is read at the same index j, so the two lists have to run in the
    // same order.
    const Animation::TransitionRecord* rb = reaction && D ? reaction->GetBranch(0, j) : nullptr;
    const Animation::Sequence* R = rb ? bank->GetSequence(rb->target) : nullptr;
    if (R) {
      const float pb = D->actor ? D->actor->bodyHeading : SETPLAY_state(D).heading;
      playClip(D, R, wrap(pb + sign * rb->turn), 0.0f, static_cast<float>(rb->extra), w.finishMirror != 0);
      SETPLAY_state(D).endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(R));
    }
    return;
  }
}

void SETPLAY_updateCornerJostle(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  SETPLAY_updateJostleMode(p);
  switch (s.mode) {
    case kWalk:
    case kStand:
    case kContact:
      // Refreshed while the player is free, so the winner can be chosen from here at the moment
      // the ball is struck. A move clip writes its end place instead.
      std::memcpy(s.snapshot, pos(p), sizeof s.snapshot);
      if (s.mode == kWalk)
        jostleWalk(p);
      else if (s.mode == kStand)
        jostleStand(p);
      else
        jostleContact(p);
      break;
    case kMoveClip:
      if (s.clipEnded) {
        SETPLAY_setMode(p, kStand);
        s.clipEndTick = 0;
        playStand(p, SETPLAY_headingTo(pos(p), g_ball.position), 10.0f);
      }
      break;
    case kBallExpected:
      if (p->actor) p->actor->SetMoveTarget(pos(p), true);
      // The finish starts when the ticks left no longer exceed its contact time, and not before
      // the snapshot tick, when the winner's clip and the loser's walk are over.
      if (SETPLAY_contactTime(finishOf(p)) >= s.arrivalTick - now() && now() >= s.snapshotTick)
        SETPLAY_startJostleFinish(p, partnerOf(p), s.contactPoint, s.arrivalTick - now());
      break;
    case kFinishPrepared:
      if (now() >= s.duelTick) {
        // The variant is chosen once, at the duel tick, so a human can steer his finish up to that
        // moment.
        SETPLAY_chooseJostleFinishBranch(p);
        SETPLAY_setMode(p, kFinish);
      }
      break;
    case kFinish:
      if (now() >= s.arrivalTick) {
        // The kick is made on the arrival tick, the moment the clip was aligned to.
        SETPLAY_playFinishKick(p);
        SETPLAY_setMode(p, kJostleDone);
      }
      break;
    default:
      // Reached by kJostleDone: the role lasts until `endTick`, which leaves time for the finish
      // or reaction clip to play out.
      if (now() >= s.endTick) SETPLAY_finishRole(p);
      break;
  }
}

// --- The duel of a mobile pair -----------------------------------------------------------------

void SETPLAY_startApproach(PlayerRecord* p) {
  if (!p) return;
  SetPlayState& s = SETPLAY_state(p);
  s.finishHeadingSet = 0;
  const Animation::Sequence* finish = SETPLAY_getFinishMoveGroup(s.finishKind);
  s.finishSequence = SETPLAY_sequenceCode(finish);
  // Before the delivery this rests on the expected kick and flight. SETPLAY_commitFinishTiming or
  // the actual kick replaces the arrival later.
  s.endTick = s.arrivalTick = s.kickTick + s.flight;
  // Ticks a computer attacker lets pass before he may side-step away from a close marker.
  s.approachCountdown = 40;
  s.feintTick = -1;
  s.stopped = s.finishStarted = s.feintByte = s.guardStored = s.stepping = 0;
  s.currentSequence = s.finishSequence;
  s.wantedHeading = 0.0f;
  PlayerRecord* q = partnerOf(p);
  // The marker takes the attacker's run end, so both states hold the same meeting place.
  const float* end = s.defender && q ? SETPLAY_state(q).runEnd : s.runEnd;
  s.contactPoint[0] = end[0];
  s.contactPoint[2] = end[2];
  float height = 0.0f;
  SETPLAY_contactPlace(finish, nullptr, nullptr, &height);
  s.contactPoint[1] = height;
  SETPLAY_setMode(p, s.defender ? kGuard : kApproach);
  const float* face = s.defender && q ? pos(q) : g_ball.position;
  playStand(p, SETPLAY_headingTo(pos(p), face), 8.0f);
  if (p->actor) p->actor->lowDetail = 0;
}

void SETPLAY_planFinishNow(PlayerRecord* P) {
  if (P) SETPLAY_planFinish(P, SETPLAY_state(P).arrivalTick - now());
}

// --- The final runs -----------------------------------------------------------------------------

namespace {

const Animation::MoveGroup* markingGroup() {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  bool found = false;
  Animation::SequenceBankEntry* e = bank ? bank->FindByName("PLAYER_MARKING_MG", &found) : nullptr;
  return found && e && e->GetType() == Animation::kEntryMoveGroup ? static_cast<const Animation::MoveGroup*>(e)
                                                                   : nullptr;
}

// The heading the finish is played at: toward the ball from the contact point,
// turned by the finish's own first element.
float finishHeadingAt(const Animation::Sequence* S, const float X[3]) {
  const float offset = S && S->segmentCount > 0 ? S->segments[0].headingOffset : 0.0f;
  return wrap(SETPLAY_headingTo(X, g_ball.position) + offset);
}

// The property-27 record of a sequence or of the base entry of its chain.
const Animation::Sequence* contactEntry(const Animation::Sequence* Q) {
  if (Q && Q->FindProperty(27)) return Q;
  const Animation::Sequence* base = linkedSequence(Q, 0);
  return base && base->FindProperty(27) ? base : nullptr;
}

// A planned run of "PLAYER_MARKING_MG" from the player's move snapshot to a
// point, ending at a heading at the speed, arriving after `ticks` ticks (a
// run planned without time when that cannot be met); one reference for the
// caller, null when no run fits.
Animation::RunTurnInstance* planRunTo(PlayerRecord* p, const float to[3], float heading, float speed, float ticks) {
  const Animation::MoveGroup* group = markingGroup();
  if (!group || !p->actor) return nullptr;
  SetPlayState& s = SETPLAY_state(p);
  auto* run = Animation::NewInstance<Animation::RunTurnInstance>(group, p->actor->playback, SETPLAY_clipData(p));
  if (!run) return nullptr;
  run->AddRef();
  // The run starts from the snapshot and not from the current position, so a player busy with a
  // clip can be planned from where it will leave him.
  const Animation::RunState start = {s.snapshotHeading, s.snapshotDirection, p->actor->GetCyclePhase(),
                                     p->actor->speed};
  const Animation::RunState target = {heading, heading, 0.0f, speed};
  run->maxSpeed = std::max(speed, p->actor->GetMaxSpeed());
  const float d = distXZ(s.snapshot, to), b = SETPLAY_headingTo(s.snapshot, to);
  // A timed plan is tried first. If there is no time to meet, or it fails, an untimed run is
  // planned, and its own duration then decides the arrival. A planned time of zero or less means
  // that no run fits.
  if (!(ticks > 0.0f && run->Plan(start, target, d, b, ticks, 1)) && run->PlanTime(start, target, d, b) <= 0.0f) {
    Animation::SequenceInstance::Release(run);
    return nullptr;
  }
  // Lets the body turn toward the ball while the legs follow the planned path.
  run->bodyHeadingFunction = SETPLAY_turnToBall;
  run->bodyHeadingMode = 2;
  return run;
}

std::int32_t plannedTicks(const Animation::RunTurnInstance* run) {
  return run ? SETPLAY_roundTicks(run->GetPlannedTime()) : 0;
}

// The challenge the leader's partner plays beside the leader's finish (the
// finish's linked entry 1 or 2), the receiver's finish start F and the
// finish heading H giving where it starts and how it is headed.
void challengeStart(const Animation::Sequence* S, const Animation::Sequence* Ds, const float F[3], float H,
                    bool mirror, float out[3], float* heading) {
  SETPLAY_getLinkedStart(S, Ds, F, H, mirror, out);
  *heading = SETPLAY_getLinkedEndHeading(S, Ds, H, mirror);
}

}  // namespace

float SETPLAY_turnToBall(Animation::RunTurnInstance* run, std::uintptr_t) {
  if (!run) return 0.0f;
  const float to = SETPLAY_headingTo(run->position, g_ball.position);
  // At most 0.03 turn per call, so facing about by half a turn takes 17 calls instead of happening
  // at once.
  const float d = std::clamp(wrap(to - run->bodyHeading), -0.03f, 0.03f);
  return wrap(run->bodyHeading + d);
}

bool SETPLAY_isBallFromRight(const PlayerRecord* P, const float X[3]) {
  // Compares two headings from the player's snapshot, to the ball and to the contact point. A
  // larger heading to the ball has the pair's finish played mirrored.
  const float* from = SETPLAY_state(P).snapshot;
  return wrap(SETPLAY_headingTo(from, g_ball.position) - SETPLAY_headingTo(from, X)) > 0.0f;
}

void SETPLAY_getFinishStart(const Animation::Sequence* S, const float X[3], float heading, bool mirror,
                            float out[3]) {
  float a = 0.0f, r = 0.0f;
  // Works back from the contact point: the player starts the clip at its contact distance away,
  // with the contact angle negated when mirrored.
  SETPLAY_contactPlace(contactEntry(S), &a, &r, nullptr);
  SETPLAY_moveAlong(X, -r, wrap(heading + (mirror ? -a : a)), out);
  out[1] = 0.0f;
}

float SETPLAY_makeRunTarget(const Animation::Sequence* S, const float X[3], bool turnAround) {
  return wrap(finishHeadingAt(S, X) + (turnAround ? 0.5f : 0.0f));
}

void SETPLAY_getLinkedStart(const Animation::Sequence* S, const Animation::Sequence* Ds, const float F[3], float H,
                            bool mirror, float out[3]) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  // With no bank or sequence the offset stays zero and the result is F itself.
  float d = 0.0f, dir = 0.0f;
  if (bank && S && Ds) bank->GetEntryOffset(S, Ds, &d, &dir);
  SETPLAY_moveAlong(F, d, wrap(H + (mirror ? -dir : dir)), out);
  out[1] = 0.0f;
}

float SETPLAY_getLinkedEndHeading(const Animation::Sequence* S, const Animation::Sequence* Ds, float H, bool mirror) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const float delta = bank && S && Ds ? bank->GetEntryHeadingDelta(S, Ds) : 0.0f;
  return wrap(H + (mirror ? -delta : delta));
}

const Animation::Sequence* SETPLAY_chooseChallenge(const PlayerRecord* P, const float X[3],
                                                   const Animation::Sequence* S, bool mirror) {
  const Animation::Sequence* first = linkedSequence(S, 1);
  const Animation::Sequence* second = linkedSequence(S, 2);
  const PlayerRecord* D = partnerOf(P);
  // With a single challenge linked, or no marker to compare, there is nothing to choose.
  if (!first || !second || !D) return first ? first : second;
  // The leader's path: from his snapshot to where his finish starts.
  const float H = SETPLAY_makeRunTarget(S, X, false);
  float F[3], C[3], h = 0.0f;
  SETPLAY_getFinishStart(S, X, H, mirror, F);
  challengeStart(S, first, F, H, mirror, C, &h);
  const float* from = SETPLAY_state(P).snapshot;
  const float* at = SETPLAY_state(D).snapshot;
  const float ux = F[0] - from[0], uz = F[2] - from[2];
  // Cross products tell on which side of the leader's path the marker stands and on which side the
  // first challenge begins. With the path along z, the marker at x -20 and the challenge at x 10,
  // the signs differ and the second is taken, so the marker need not cross the runner.
  const float sideOfMarker = ux * (at[2] - from[2]) - uz * (at[0] - from[0]);
  const float sideOfChallenge = ux * (C[2] - from[2]) - uz * (C[0] - from[0]);
  return sideOfMarker * sideOfChallenge < 0.0f ? second : first;
}

Animation::RunTurnInstance* SETPLAY_planReceiverRun(PlayerRecord* P, const Animation::Sequence* S, const float X[3],
                                                    float speed, std::int32_t arrival) {
  if (!P || !S) return nullptr;
  SetPlayState& s = SETPLAY_state(P);
  const float H = SETPLAY_makeRunTarget(S, X, false);
  float F[3];
  SETPLAY_getFinishStart(S, X, H, s.finishMirror != 0, F);
  // `arrival` counts from the snapshot to the contact, so the run has to end one contact time
  // sooner: 60 ticks with contact at 14 leave 46. An arrival of zero or less asks for an untimed
  // run.
  const float ticks = static_cast<float>(std::max(1, arrival - SETPLAY_contactTime(contactEntry(S))));
  Animation::RunTurnInstance* run = planRunTo(P, F, H, speed, arrival > 0 ? ticks : 0.0f);
  if (run) s.kickHeading = H;  // the marking target's heading: the finish plays at it
  return run;
}

Animation::RunTurnInstance* SETPLAY_planMarkerRun(PlayerRecord* D, const Animation::Sequence* Ds,
                                                  const PlayerRecord* P, const float X[3], float speed,
                                                  std::int32_t arrival) {
  if (!D || !P || !Ds) return nullptr;
  const Animation::Sequence* S = finishOf(P);
  SetPlayState& d = SETPLAY_state(D);
  const bool mirror = d.finishMirror != 0;
  const float H = SETPLAY_makeRunTarget(S, X, false);
  float F[3], C[3], h = 0.0f;
  SETPLAY_getFinishStart(S, X, H, mirror, F);
  challengeStart(S, Ds, F, H, mirror, C, &h);
  // Unlike the receiver's, this `arrival` is the time to reach the start of the challenge; the
  // callers have already taken off the contact time.
  Animation::RunTurnInstance* run = planRunTo(D, C, h, speed, arrival > 0 ? static_cast<float>(std::max(1, arrival)) : 0.0f);
  if (run) d.kickHeading = h;
  return run;
}

void SETPLAY_commitFinishTiming(PlayerRecord* p, const Animation::Sequence* Q, const Animation::RunTurnInstance* run) {
  SetPlayState& s = SETPLAY_state(p);
  s.currentSequence = SETPLAY_sequenceCode(Q);
  s.finishSequence = s.currentSequence;
  const std::int32_t planned = plannedTicks(run);
  s.endTick = s.snapshotTick + SETPLAY_roundTicks(SETPLAY_endTime(Q)) + planned;
  const Animation::Sequence* base = contactEntry(Q);
  if (!base) return;
  // The run is counted from the snapshot: tick 100, a run of 40 and contact 12 ticks into the
  // finish give 152.
  const std::int32_t contact = s.snapshotTick + planned + SETPLAY_contactTime(base);
  if (s.kickMade) {
    // Once the ball is struck its arrival is fixed, so a run that misses it by even one tick
    // cancels this player. Before the kick the arrival follows the run, and the delivery adapts to
    // it.
    if (contact != s.arrivalTick) s.cancelled = 1;
  } else {
    s.arrivalTick = contact;
    SETPLAY_contactPlace(base, nullptr, nullptr, &s.contactPoint[1]);
  }
}

// Estimates how many ticks from now the player would meet the ball if he ran for it after his
// present clip. SETPLAY_receiverContactPoint compares the result with the taker's flight.
std::int32_t SETPLAY_estimateArrival(const PlayerRecord* p) {
  const SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* S = SETPLAY_getFinishMoveGroup(s.finishKind);
  const std::int32_t c = SETPLAY_contactTime(S);
  const float speed = SETPLAY_getRunSpeed(p);
  const float H = SETPLAY_makeRunTarget(S, s.contactPoint, false);
  float F[3];
  SETPLAY_getFinishStart(S, s.contactPoint, H, s.finishMirror != 0, F);
  // The run's planned time from a place and heading (a straight run's when none plans).
  auto runFrom = [&](const float from[3], float heading) {
    const Animation::MoveGroup* group = markingGroup();
    float t = 0.0f;
    if (group && p->actor) {
      auto* run = Animation::NewInstance<Animation::RunTurnInstance>(group, p->actor->playback, std::uintptr_t{0});
      if (run) {
        run->AddRef();
        const Animation::RunState a = {heading, heading, 0.0f, p->actor->speed};
        const Animation::RunState b = {H, H, 0.0f, speed};
        t = run->PlanTime(a, b, distXZ(from, F), SETPLAY_headingTo(from, F));
        Animation::SequenceInstance::Release(run);
      }
    }
    // When no run can be planned, a straight line at running speed serves instead, with the speed
    // kept at 0.5 or more for the division.
    if (t <= 0.0f) t = distXZ(from, F) / std::max(0.5f, speed);
    return SETPLAY_roundTicks(t) + c;
  };
  // Past the duel tick the branch is settled, so the snapshot says where and when the run begins.
  if (now() >= s.duelTick) return runFrom(s.snapshot, s.snapshotHeading) + s.snapshotTick - now();
  const Animation::Sequence* cur = SETPLAY_sequenceByCode(s.currentSequence);
  std::int32_t best = -1;
  if (cur && (cur->flags & (4u | 16u))) best = runFrom(s.snapshot, s.snapshotHeading);
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const std::uint32_t n = cur && bank ? cur->GetBranchCount(0) : 0;
  const float body = p->actor ? p->actor->bodyHeading : s.heading;
  const float t0 = p->actor ? p->actor->GetRootClipTime() : 0.0f;
  for (std::uint32_t j = 0; j < n; ++j) {
    const Animation::TransitionRecord* b = cur->GetBranch(0, j);
    const Animation::Sequence* T = b ? bank->GetSequence(b->target) : nullptr;
    if (!T || !(T->flags & (4u | 16u))) continue;
    // Where the feint to the branch and the branch itself leave him.
    float at[3], d = 0.0f, dir = 0.0f;
    // Rest of the current clip up to the branch, from the present clip time. The branch's own
    // movement is added next, to give the place where the run would start.
    cur->GetDisplacement(t0, std::max(t0, static_cast<float>(b->time)), 0.0f, false, &d, &dir);
    SETPLAY_moveAlong(pos(p), d, wrap(body + dir), at);
    const float h = wrap(body + cur->GetTurnBetween(t0, std::max(t0, static_cast<float>(b->time)), false) + b->turn);
    T->GetDisplacement(0.0f, SETPLAY_endTime(T), 0.0f, false, &d, &dir);
    SETPLAY_moveAlong(at, d, wrap(h + dir), at);
    // Which branch will be taken is still open, so the longest of the possible runs is used.
    best = std::max(best, runFrom(at, wrap(h + T->GetTurnBetween(0.0f, SETPLAY_endTime(T), false))));
  }
  if (best < 0) best = runFrom(s.snapshot, s.snapshotHeading);
  return std::max(0, s.duelTick - now()) + best;
}

namespace {

// Hands a planned run to the actor (blend 8, the run's end starts the finish).
void startRun(PlayerRecord* p, Animation::RunTurnInstance* run) {
  if (!p->actor || !run) return;
  SETPLAY_state(p).clipEnded = 0;
  // The end callback turns the run into the finish. planFinish keeps its own reference to the run
  // and releases it after this.
  p->actor->Play(run, run->start.heading, 8.0f, SETPLAY_onFinishRunEnd, SETPLAY_clipData(p), 0);
  SETPLAY_setMode(p, kFinalRun);
}

// The actor plays nothing the run must wait for: no clip, or his stand.
bool freeToRun(const PlayerRecord* p) {
  const Animation::SequenceInstance* root = p->actor ? p->actor->root : nullptr;
  return !root || root->GetType() != Animation::kInstanceClip ||
         SETPLAY_isPlayingEntry(p, SETPLAY_getStandMoveGroup(p));
}

// The move snapshot of this tick: where a run started now starts.
void takeSnapshot(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  s.snapshotTick = now();
  std::memcpy(s.snapshot, pos(p), sizeof s.snapshot);
  s.snapshotHeading = p->actor ? p->actor->bodyHeading : s.heading;
  s.snapshotDirection = p->actor ? p->actor->GetMoveDirection() : s.snapshotHeading;
}

}  // namespace

// Plans the closing run of both players, with P as the one who is to play the ball in `remaining`
// ticks. Either both runs fit or the finish is cancelled for both.
void SETPLAY_planFinish(PlayerRecord* P, std::int32_t remaining) {
  PlayerRecord* D = partnerOf(P);
  SetPlayState& s = SETPLAY_state(P);
  // A player busy with a clip runs from where it leaves him; the others from where they stand.
  for (PlayerRecord* q : {P, D})
    if (q && freeToRun(q)) takeSnapshot(q);
  const Animation::Sequence* S = SETPLAY_getFinishMoveGroup(s.finishKind);
  if (!S) S = finishOf(P);
  float X[3] = {s.contactPoint[0], 0.0f, s.contactPoint[2]};
  SETPLAY_contactPlace(S, nullptr, nullptr, &X[1]);
  const bool mirror = SETPLAY_isBallFromRight(P, X);
  // Both players must share the mirror setting, since the marker's challenge is placed relative to
  // P's finish.
  for (PlayerRecord* q : {P, D})
    if (q) SETPLAY_state(q).finishMirror = mirror ? 1 : 0;
  const Animation::Sequence* Ds = D ? SETPLAY_chooseChallenge(P, X, S, mirror) : nullptr;
  const std::int32_t c = SETPLAY_contactTime(contactEntry(S));
  // The remaining time is converted to count from P's snapshot, which can differ from now if he is
  // busy with a clip.
  Animation::RunTurnInstance* runP =
      SETPLAY_planReceiverRun(P, S, X, SETPLAY_getRunSpeed(P), remaining + now() - s.snapshotTick);
  Animation::RunTurnInstance* runD =
      D ? SETPLAY_planMarkerRun(D, Ds, P, X, SETPLAY_getRunSpeed(D), now() + remaining - c - SETPLAY_state(D).snapshotTick)
        : nullptr;
  if (runP) SETPLAY_commitFinishTiming(P, S, runP);
  if (runD) SETPLAY_commitFinishTiming(D, Ds, runD);
  if (!runP || (D && !runD)) {
    Animation::SequenceInstance::Release(runP);
    Animation::SequenceInstance::Release(runD);
    // The marker is the one passed as loser, which leaves the ball with P. On his own, P is named
    // the winner by SETPLAY_cancelFinish itself.
    SETPLAY_cancelFinish(D ? D : P, 0);
    return;
  }
  std::memcpy(s.contactPoint, X, sizeof X);
  if (D) {
    SetPlayState& d = SETPLAY_state(D);
    // The marker takes over P's arrival tick and contact point, replacing those computed from his
    // own challenge.
    d.arrivalTick = s.arrivalTick;
    std::memcpy(d.contactPoint, X, sizeof X);
  }
  for (PlayerRecord* q : {P, D}) {
    if (!q) continue;
    SetPlayState& t = SETPLAY_state(q);
    t.ballWinner = q == P ? 1 : 0;
    t.finishStarted = 0;
    Animation::RunTurnInstance* run = q == P ? runP : runD;
    if (freeToRun(q)) {
      startRun(q, run);
    } else {
      // Busy with a clip: the run is planned again when it ends.
      if (q->actor) q->actor->SetUpdateCallback(SETPLAY_onBusyUpdate, SETPLAY_clipData(q));
      if (q != P) SETPLAY_setMode(q, kBusy);
    }
  }
  // Drops the planner's references: a run handed to an actor is held there, and one for a busy
  // player ends here.
  Animation::SequenceInstance::Release(runP);
  Animation::SequenceInstance::Release(runD);
}

namespace {

PlayerRecord* callbackPlayer(std::uintptr_t data) {
  // The data packs the player code in the low 16 bits and the task id above it. A callback
  // arriving after the player changed task is thereby ignored.
  PlayerRecord* p = SETPLAY_playerByCode(static_cast<std::int32_t>(data & 0xFFFF));
  return p && p->taskId == static_cast<std::int32_t>(data >> 16) && p->taskId == SETPLAY_TASK_ROLE_PLAYER ? p
                                                                                                          : nullptr;
}

// The player's current sequence as the clip that follows his run (one reference).
Animation::SequenceInstance* finishClip(PlayerRecord* p, Animation::RootSwitch* sw) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* Q = SETPLAY_sequenceByCode(s.currentSequence);
  if (!Q) return nullptr;
  auto* clip = Animation::NewInstance<Animation::ClipInstance>(Q, 1.0f, 0.0f, s.finishMirror != 0);
  if (!clip) return nullptr;
  clip->AddRef();
  if (sw) {
    // The switch tells the actor how to enter the clip: the heading fixed when the run was
    // planned, a blend of 8, and the callback that reports its end.
    sw->heading = s.kickHeading;
    sw->blendTime = 8.0f;
    sw->next = SETPLAY_onClipEnd;
  }
  return clip;
}

// The run has brought the player to his finish: the winner waits in it for
// the duel tick, his partner plays his challenge out.
void arriveAtFinish(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* Q = SETPLAY_sequenceByCode(s.currentSequence);
  s.finishStarted = 1;
  s.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(Q));
  if (s.ballWinner) {
    PlayerRecord* q = partnerOf(p);
    // The run ended early or late, so contact will miss the ball. `stopped` is set on both, which
    // makes the duel ask for variants with flag 8.
    if (now() + SETPLAY_contactTime(contactEntry(Q)) != s.arrivalTick) {
      s.stopped = 1;
      if (q) SETPLAY_state(q).stopped = 1;
    }
    // A finish without branches gives 0, so the duel is then decided on the next update.
    s.duelTick = now() + static_cast<std::int32_t>(firstBranchTime(Q, 0.0f));
    SETPLAY_setMode(p, kFinishPlaying);
    // The partner may arrive first; he is marked as done once the winner has arrived as well.
    if (q && SETPLAY_state(q).finishStarted) SETPLAY_setMode(q, kDone);
  } else {
    SETPLAY_setMode(p, kDone);
  }
}

}  // namespace

Animation::SequenceInstance* SETPLAY_onFinishRunEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                    Animation::RootSwitch* sw, std::uintptr_t data) {
  PlayerRecord* p = callbackPlayer(data);
  if (!p) return nullptr;
  SetPlayState& s = SETPLAY_state(p);
  if (s.cancelled) {
    // The run plays out into the player's moves; the role ends now.
    if (s.mode != kDone) SETPLAY_setMode(p, kDone);
    s.endTick = now();
    return nullptr;
  }
  // A player already in his finish, or done, must not be started a second time.
  if (s.mode == kDone || s.finishStarted) return nullptr;
  arriveAtFinish(p);
  return finishClip(p, sw);
}

// Called while a busy player's clip runs. It plans his run from his place at that moment and hands
// it over as the actor's next root.
Animation::SequenceInstance* SETPLAY_onBusyUpdate(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                  Animation::RootSwitch* sw, std::uintptr_t data) {
  PlayerRecord* p = callbackPlayer(data);
  if (!p) return nullptr;
  SetPlayState& s = SETPLAY_state(p);
  if (s.mode == kDone || s.cancelled) return nullptr;
  PlayerRecord* q = partnerOf(p);
  // The ball winner leads; a player left without a partner leads himself.
  PlayerRecord* leader = s.ballWinner || !q ? p : q;
  const Animation::Sequence* S = SETPLAY_getFinishMoveGroup(s.finishKind);
  // The run from where the clip leaves him: before the delivery it cannot
  // be timed and is run flat out.
  takeSnapshot(p);
  const float speed = s.kickMade ? SETPLAY_getRunSpeed(p) : (p->actor ? p->actor->GetMaxSpeed() : 9.0f);
  const std::int32_t left = s.kickMade ? s.arrivalTick - now() : 0;
  Animation::RunTurnInstance* run = nullptr;
  const Animation::Sequence* Q = S;
  if (leader == p) {
    run = SETPLAY_planReceiverRun(p, S, s.contactPoint, speed, left);
  } else {
    // The marker keeps the challenge chosen in SETPLAY_planFinish and has just the way to it
    // planned anew.
    Q = SETPLAY_sequenceByCode(s.currentSequence);
    run = SETPLAY_planMarkerRun(p, Q, leader, s.contactPoint, speed,
                                left > 0 ? left - SETPLAY_contactTime(contactEntry(S)) : 0);
  }
  if (!run) {
    // No run fits: whoever is nearer his run end keeps the ball.
    PlayerRecord* loser = !q || distXZ(pos(p), s.runEnd) < distXZ(pos(q), SETPLAY_state(q).runEnd) ? q : p;
    SETPLAY_cancelFinish(loser ? loser : p, 0);
    return nullptr;
  }
  SETPLAY_commitFinishTiming(p, Q, run);
  SETPLAY_setMode(p, kFinalRun);
  if (sw) {
    sw->heading = run->start.heading;
    sw->blendTime = 8.0f;
    sw->next = SETPLAY_onFinishRunEnd;
  }
  return run;  // the caller's reference passes to the switch
}

void SETPLAY_updateMarker(PlayerRecord* M) {
  PlayerRecord* R = partnerOf(M);
  SetPlayState& m = SETPLAY_state(M);
  if (!R) return;
  // Both distances are measured to the same run end, so the comparison below shows who would get
  // there first.
  const float dM = distXZ(pos(M), m.runEnd), dR = distXZ(pos(R), m.runEnd);
  if (dM < kPlanDistance || dR < kPlanDistance || m.kickMade) {
    // The nearer of the two becomes the leader and plays the ball, even if that is the marker. On
    // a tie it is the marker.
    PlayerRecord* leader = dR < dM ? R : M;
    SETPLAY_planFinish(leader, SETPLAY_state(leader).arrivalTick - now());
    return;
  }
  Animation::KOVAActor* a = M->actor;
  if (!a) return;
  if (!PLAYERANIM_isPlaying(a, "ORGANIC_DEFENSE_MMG")) PLAYERANIM_playMoveGroup(a, "ORGANIC_DEFENSE_MMG", a->speed, 8.0f);
  float target[3], speed = 0.0f;
  SETPLAY_getGuardTarget(M, target, &speed);
  a->SetMoveTarget(target, false);
  a->FaceTowards(pos(R));
  a->SetDesiredSpeed(speed);
  a->SetSpeedFactor(0.02f);
  lookAtBall(M);
  if (approxDistance(pos(M), pos(R)) < kPushOffDistance) {
    // Angle between the attacker's movement and the direction to the marker. Up to 45 degrees he
    // is running straight at him and the frontal push-off is used; beyond that, the angled one.
    const float d = wrap((R->actor ? R->actor->GetMoveDirection() : 0.0f) - SETPLAY_headingTo(pos(R), pos(M)));
    const Animation::Sequence* push = SETPLAY_findSequence(std::fabs(d) <= 0.125f ? "RUN_PUSHOFF" : "RUN_PUSHOFF_45L");
    const Animation::Sequence* answer = linkedSequence(push, 1);
    Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
    // Both halves must exist, otherwise one player would push off from nobody.
    if (push && answer && bank) {
      const bool mirror = d > 0.0f;
      const float sign = mirror ? -1.0f : 1.0f;
      // Each turned by his sequence's placement so that the two meet.
      const float hm = wrap(SETPLAY_headingTo(pos(M), pos(R)) - sign * bank->GetEntryHeading(push));
      const float hr = wrap(SETPLAY_headingTo(pos(R), pos(M)) - sign * bank->GetEntryHeading(answer));
      playClip(M, push, hm, 0.0f, 8.0f, mirror);
      playClip(R, answer, hr, 0.0f, 8.0f, mirror);
      SETPLAY_alignAfterMove(nullptr, push, M, hm, mirror);
      SETPLAY_alignAfterMove(nullptr, answer, R, hr, mirror);
      // Both are held until their clips end, which also stops the push-off from being triggered
      // again on the next tick.
      SETPLAY_setMode(M, kBusy);
      SETPLAY_setMode(R, kBusy);
    }
  }
}

std::int32_t SETPLAY_pressMode(std::int32_t mode, bool stickSet, float stick, float toMarker, float magnitude) {
  const bool atMarker = stickSet && std::fabs(wrap(stick - toMarker)) < kPressCone;
  // Pressing starts from steering alone, with the stick within 55 degrees of the marker and pushed
  // past 0.85.
  if (mode == kSteered && atMarker && magnitude > kPressMagnitude) return kPress;
  if (mode == kPress) {
    if (!stickSet) return kApproach;
    // Leaving takes both a stick off the marker and a deflection under 0.85. A full stick swung
    // aside keeps him pressing, which stops the mode from flickering at the limit.
    if (!atMarker && magnitude < kPressMagnitude) return kSteered;
  }
  return mode;
}

void SETPLAY_steerAroundPartner(const float spot[3], const float runEnd[3], const float from[3], float T[3]) {
  const float a = SETPLAY_headingTo(spot, runEnd);
  // How far T lies, seen from the run end, from the line back to the spot. Within 45 degrees T is
  // left as it is.
  const float d = wrap(SETPLAY_headingTo(runEnd, T) - (a + 0.5f));
  if (std::fabs(d) < 0.125f) return;
  // The edge of the cone on T's side, as a line through the run end.
  float far[3];
  SETPLAY_moveAlong(runEnd, 80000.0f, wrap(a + 0.5f + (d > 0.0f ? 0.125f : -0.125f)), far);
  float cut[3];
  // T is cut back to where the path to it meets the cone's edge. If the lines do not meet it stays
  // unchanged. Height is not touched.
  if (AI_intersectLines(from, T, runEnd, far, cut)) {
    T[0] = cut[0];
    T[2] = cut[2];
  }
}

namespace {

// A human's run (mode 9) or a computer's side-step.
void updateSteeredRun(PlayerRecord* R) {
  SetPlayState& s = SETPLAY_state(R);
  Animation::KOVAActor* a = R->actor;
  if (!a) return;
  if (!PLAYERANIM_isPlaying(a, "PLAYER_MARKING_MG")) PLAYERANIM_playMoveGroup(a, "PLAYER_MARKING_MG", a->speed, 20.0f);
  float stick = 0.0f;
  const PlayerRecord* M = partnerOf(R);
  if (stickHeading(R, &stick)) {
    float target[3];
    SETPLAY_moveAlong(pos(R), 160.0f, stick, target);
    // The mode may switch to pressing here, yet the steering below still applies for this tick.
    if (M)
      SETPLAY_setMode(R, SETPLAY_pressMode(s.mode, true, stick, SETPLAY_headingTo(pos(R), pos(M)),
                                           CONTROLLER_getStickMagnitude(R->controller)));
    a->SetFacingTarget(SETPLAY_headingTo(pos(R), s.runEnd));
    a->SetDesiredSpeed(USERACTION_isSprintHeld(R) ? 4.5f : 3.0f);
    SETPLAY_steerAroundPartner(s.spot, s.runEnd, pos(R), target);
    a->SetMoveTarget(target, false);
  } else if (!R->controller) {
    a->SetFacingTarget(SETPLAY_headingTo(pos(R), s.runEnd));
    a->SetDesiredSpeed(3.0f);
    // A computer side-step has reached the point set by updateAutoApproach. He returns to the
    // approach and must wait another 40 ticks before the next one.
    if (distXZ(pos(R), a->GetMoveTarget()) < 16.0f) {
      s.approachCountdown = 40;
      SETPLAY_setMode(R, kApproach);
    }
  }
  lookAtBall(R);
  a->SetSpeedFactor(0.02f);
}

// A human receiver pressing his marker (mode 8).
void updatePressMarker(PlayerRecord* R) {
  SetPlayState& s = SETPLAY_state(R);
  const PlayerRecord* M = partnerOf(R);
  float stick = 0.0f;
  const bool set = stickHeading(R, &stick);
  if (R->controller && M)
    SETPLAY_setMode(R, SETPLAY_pressMode(kPress, set, stick, SETPLAY_headingTo(pos(R), pos(M)),
                                         set ? CONTROLLER_getStickMagnitude(R->controller) : 0.0f));
  Animation::KOVAActor* a = R->actor;
  if (!a) return;
  float target[3];
  SETPLAY_moveAlong(pos(R), 160.0f, SETPLAY_headingTo(pos(R), s.runEnd), target);
  SETPLAY_steerAroundPartner(s.spot, s.runEnd, pos(R), target);
  a->SetMoveTarget(target, false);
  a->FaceTowards(target);
  a->SetDesiredSpeed(SETPLAY_getRunSpeed(R));
  // Close enough to sell him a dummy: once per time he comes in range.
  const Animation::Sequence* F = nullptr;
  if (M && SETPLAY_canFeint(R, M, &F)) {
    if (!s.feintByte) {
      s.feintByte = 1;
      SETPLAY_startFeint(F, R);
    }
  } else {
    s.feintByte = 0;
  }
}

// The automatic approach: stand facing the contact; a computer receiver sets
// off on his final run when the time left is what the run needs.
void updateAutoApproach(PlayerRecord* R) {
  SetPlayState& s = SETPLAY_state(R);
  if (!SETPLAY_isPlayingEntry(R, SETPLAY_getStandMoveGroup(R))) playStand(R, SETPLAY_headingTo(pos(R), s.contactPoint), 20.0f);
  if (R->actor) {
    R->actor->SetDesiredSpeed(0.0f);
    R->actor->SetFacingTarget(SETPLAY_headingTo(pos(R), s.contactPoint));
  }
  lookAtBall(R);
  // A human stands here until his stick moves, when SETPLAY_updateDuel switches him to steering.
  // The planning below is for the computer.
  if (R->controller) return;
  if (s.approachCountdown > 0) --s.approachCountdown;
  // The run evaluation: when the feint must start so that feint,
  // continuation, final run and finish meet the ball.
  SETPLAY_planCpuApproach(R);
  if (s.feintTick >= 0 && s.feintTick <= now() && SETPLAY_startCpuFeint(R)) return;
  PlayerRecord* M = partnerOf(R);
  // No side-step within 50 ticks of a planned feint, since moving away then would spoil the place
  // and time the feint was worked out for.
  if (M && (s.feintTick < 0 || s.feintTick - now() > 50)) {
    SETPLAY_checkAttackerMarked(R);
    if (s.runCheck && s.approachCountdown == 0 && R->actor) {
      // Tightly marked: a side-step off the run's line, away from the marker.
      const float side = SETPLAY_angleAtPartner(M) > 0.0f ? -0.25f : 0.25f;
      float target[3];
      SETPLAY_moveAlong(pos(R), 79.68f, wrap(SETPLAY_headingTo(pos(R), s.runEnd) + side), target);
      target[1] = 0.0f;
      R->actor->SetMoveTarget(target, false);
      SETPLAY_setMode(R, kSteered);
      return;
    }
  }
  if (s.feintTick >= 0) return;
  // No feint fits the time left: the final run starts when the time left is
  // what a straight run needs.
  const float speed = std::max(0.5f, SETPLAY_getRunSpeed(R));
  // For 400 units at speed 8 with contact at 12 this is 62 ticks, so he sets off when 62 or fewer
  // are left.
  const std::int32_t need = SETPLAY_roundTicks(distXZ(pos(R), s.contactPoint) / speed) + SETPLAY_contactTime(finishOf(R));
  const std::int32_t left = s.kickTick + s.flight - now();
  if (left - need <= 0) SETPLAY_planFinish(R, left);
}

}  // namespace

namespace {

// The end of the final runs: both play their current sequence so that the
// winner's contact meets the ball on the arrival tick; the winner waits for
// the duel tick (mode 15), his partner plays out his challenge (mode 17).
void startFinish(PlayerRecord* p) {
  PlayerRecord* w = winnerOf(p);
  // The winner comes first and is then followed by the other of the pair, whichever of them p is.
  for (PlayerRecord* q : {w, w == p ? partnerOf(p) : p}) {
    if (!q) continue;
    SetPlayState& t = SETPLAY_state(q);
    const Animation::Sequence* F = finishOf(q);
    t.finishStarted = 1;
    const float h = q == w ? SETPLAY_headingTo(pos(q), g_ball.position) : q->actor ? q->actor->bodyHeading : t.heading;
    // Set when contact, counted from now, does not fall on the arrival tick; the duel then looks
    // for variants with flag 8.
    t.stopped = now() + SETPLAY_contactTime(F) != t.arrivalTick ? 1 : 0;
    playClip(q, F, h, 0.0f, 8.0f, t.finishMirror != 0);
    t.kickHeading = h;
    t.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(F));
    if (q == w) {
      // Pull the winner onto the spot from which the contact meets the ball.
      float a = 0.0f, r = 0.0f;
      SETPLAY_contactPlace(F, &a, &r, nullptr);
      float S[3];
      SETPLAY_moveAlong(t.contactPoint, -r, wrap(h + (t.finishMirror ? -a : a)), S);
      if (q->actor)
        q->actor->SetPositionCorrection(S[0] - pos(q)[0], S[2] - pos(q)[2],
                                        SETPLAY_correctionTicks(t.arrivalTick, now()));
      t.duelTick = now() + static_cast<std::int32_t>(firstBranchTime(F, 0.0f));
      SETPLAY_setMode(q, kFinishPlaying);
    } else {
      SETPLAY_setMode(q, kDone);
    }
  }
}

}  // namespace

void SETPLAY_updateFinish(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  PlayerRecord* w = winnerOf(p);
  if (s.cancelled) {
    SETPLAY_cancelFinish(w, 0);
    return;
  }
  if (!s.kickMade && g_matchState.phase == PHASE_IN_PLAY) {
    // The restart was taken without a delivery to this pair (the taker shot
    // or played another team-mate): no finish can follow, and a final run
    // started before the kick would otherwise wait for it for the rest of
    // the match.
    SETPLAY_cancelFinish(w, 0);
    return;
  }
  const std::int32_t c = SETPLAY_contactTime(contactEntry(finishOf(p)));
  // The latest tick at which the finish can start and still reach contact on time. A final run
  // usually begins it through its end callback; this is for a player whose run has not got that
  // far.
  if (!s.finishStarted && now() >= s.arrivalTick - c) {
    // The finish starts if the ball in play is this pair's delivery. If it has been struck again
    // since, the pair is cancelled. Before any delivery neither applies and the run goes on.
    if (s.kickMade && g_ball.launchTick == stampTick(p)) {
      startFinish(p);
      return;
    }
    if (s.kickMade) {
      SETPLAY_cancelFinish(w, 0);
      return;
    }
  }
  // The winner's touch, on the tick the ball arrives. His partner takes the other branch and is
  // done when his challenge has run out.
  if (w == p && s.finishStarted && now() >= s.arrivalTick && s.kickMade) {
    SETPLAY_playFinishKick(p);
    SETPLAY_setMode(p, kDone);
  } else if (w != p && s.kickMade && s.finishStarted && now() > s.endTick) {
    SETPLAY_setMode(p, kDone);
    s.endTick = s.arrivalTick;
  }
}

const Animation::Sequence* SETPLAY_chooseDuelVariant(const Animation::Sequence* seq, std::uint32_t mask, float h0,
                                                     float wanted, float sign) {
  if (!seq) return nullptr;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const Animation::Sequence* best = nullptr;
  float bestD = 0.5f;
  const std::uint32_t n = seq->GetBranchCount(0);
  // Candidate 0 is the sequence itself, and the others are the targets of its branches, so staying
  // in the present finish is a valid answer.
  for (std::uint32_t j = 0; j <= n; ++j) {
    const Animation::Sequence* c = seq;
    if (j > 0) {
      const Animation::TransitionRecord* b = seq->GetBranch(0, j - 1);
      c = b && bank ? bank->GetSequence(b->target) : nullptr;
    }
    float centre = 0.0f;
    // All bits of the mask must be set, and the variant must have a duel window, whose centre is
    // then compared with the wanted heading.
    if (!c || (c->flags & mask) != mask || !SETPLAY_duelWindow(c, &centre, nullptr, nullptr)) continue;
    const float d = std::fabs(wrap(h0 + sign * centre - wanted));
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

namespace {

// The branch of a sequence's first list that targets the sequence (null when none).
const Animation::TransitionRecord* branchTo(const Animation::Sequence* seq, const Animation::Sequence* target) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const std::uint32_t n = seq && bank ? seq->GetBranchCount(0) : 0;
  for (std::uint32_t j = 0; j < n; ++j)
    if (const Animation::TransitionRecord* b = seq->GetBranch(0, j); b && bank->GetSequence(b->target) == target)
      return b;
  return nullptr;
}

// Plays a duel variant on one of the pair: the finish heading clamped into
// its window, the kick heading and the end tick from it.
void playVariant(PlayerRecord* p, const Animation::Sequence* V) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* cur = finishOf(p);
  const float sign = s.finishMirror ? -1.0f : 1.0f;
  const float t = p->actor ? p->actor->GetRootClipTime() : 0.0f;
  // The heading the finish has turned to by now: the one it started at plus the turn made since.
  // The window is measured from it.
  const float h0 = wrap(s.kickHeading + (cur ? cur->GetTurnBetween(0.0f, t, s.finishMirror != 0) : 0.0f));
  float centre = 0.0f, below = 0.0f, above = 0.0f;
  SETPLAY_duelWindow(V, &centre, &below, &above);
  const float mid = wrap(h0 + sign * centre);
  // The heading is limited to half the window on either side of its centre. With a centre of 0.1,
  // a reach of 0.1 and a wanted 0.3 it becomes 0.15.
  if (s.finishHeadingSet) s.finishHeading = wrap(mid + std::clamp(wrap(s.finishHeading - mid), -below / 2.0f, above / 2.0f));
  const Animation::TransitionRecord* d = V->GetDefaultBranch();
  const float body = p->actor ? p->actor->bodyHeading : s.heading;
  s.kickHeading = wrap(body + sign * (d ? d->turn : 0.0f));
  // The chosen variant is the one already playing, so it runs on and just its end tick is
  // recomputed from the time left.
  if (V == cur) {
    s.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(V) - t);
    return;
  }
  const Animation::TransitionRecord* b = branchTo(cur, V);
  s.finishSequence = SETPLAY_sequenceCode(V);
  s.endTick = now() + static_cast<std::int32_t>(SETPLAY_endTime(V));
  playClip(p, V, s.kickHeading, 0.0f, b ? static_cast<float>(b->extra) : 6.0f, s.finishMirror != 0);
}

}  // namespace

// Decides the header at the duel tick: reads both players' headings, settles who wins, and moves
// each into a matching variant.
void SETPLAY_resolveHeaderDuel(PlayerRecord* W) {
  if (!W) return;
  PlayerRecord* D = partnerOf(W);
  finishHeadingsOf(W, D);
  SetPlayState& w = SETPLAY_state(W);
  const bool partnerSet = D && SETPLAY_state(D).finishHeadingSet;
  const std::int32_t mask = SETPLAY_headerDuelMask(w.stopped != 0, w.finishHeadingSet != 0, partnerSet);
  if (mask == 16 && D) {
    // The marker got there first: he plays the ball.
    SETPLAY_setMode(D, kFinalRun);
    SETPLAY_state(D).ballWinner = 1;
    SETPLAY_setMode(W, kDone);
    w.ballWinner = 0;
    std::swap(W, D);
  }
  // Fetched after the swap on purpose: `w` above still refers to the former winner.
  SetPlayState& win = SETPLAY_state(W);
  const Animation::Sequence* cur = finishOf(W);
  const float sign = win.finishMirror ? -1.0f : 1.0f;
  const float t = W->actor ? W->actor->GetRootClipTime() : 0.0f;
  const float h0 = wrap(win.kickHeading + (cur ? cur->GetTurnBetween(0.0f, t, win.finishMirror != 0) : 0.0f));
  const Animation::Sequence* V =
      SETPLAY_chooseDuelVariant(cur, static_cast<std::uint32_t>(mask), h0, win.finishHeading, sign);
  // With no suitable variant both players carry on with the clips they are in.
  if (!V) return;
  playVariant(W, V);
  // The partner's counterpart: the entry of the variant's chain at his sequence's place.
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const Animation::Sequence* theirs = D ? finishOf(D) : nullptr;
  if (!bank || !theirs || !D) return;
  // The partner's clip has a place in its link chain, and the clip at that same place in the
  // variant's chain is his matching answer.
  const std::uint32_t at = bank->GetLinkPosition(theirs->handle);
  const Animation::Sequence* counterpart = at != Animation::kNoEntry ? SETPLAY_linkedSequence(V, at & 0xFFFFu) : nullptr;
  if (counterpart) playVariant(D, counterpart);
}

void SETPLAY_updateDuel(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  if (s.mode == kCpuFeint) {
    // The feint run has ended: the feint itself follows.
    if (s.clipEnded) {
      // Cleared so that the feint mode entered next does not take this ending for its own.
      s.clipEnded = 0;
      SETPLAY_setMode(p, kFeint);
    }
    return;
  }
  // The feint's update may change the mode, so the tests that follow read it again.
  if (s.mode == kFeint) SETPLAY_updateFeint(p);
  if (s.mode == kBusy || s.mode == kFeint) {
    // The end of a push-off, a feint or its continuation.
    if (s.clipEnded) SETPLAY_setMode(p, s.defender ? kGuard : kApproach);
    return;
  }
  if (s.mode >= kPress && s.mode <= kGuard) {
    // The approach mode: a marker guards; a receiver runs where a human's stick
    // points, else approaches by himself.
    float stick = 0.0f;
    if (s.defender)
      SETPLAY_setMode(p, kGuard);
    else if (s.mode != kPress && !(s.mode == kSteered && !p->controller))
      SETPLAY_setMode(p, stickHeading(p, &stick) ? kSteered : kApproach);
    s.snapshotTick = now();
    // The snapshot follows the player through the approach, so that a run planned now starts from
    // the present place and heading.
    std::memcpy(s.snapshot, pos(p), sizeof s.snapshot);
    s.snapshotHeading = p->actor ? p->actor->bodyHeading : s.heading;
    s.snapshotDirection = p->actor ? p->actor->GetMoveDirection() : s.snapshotHeading;
    if (s.defender)
      SETPLAY_updateMarker(p);
    else if (s.mode == kPress)
      updatePressMarker(p);
    else if (s.mode == kSteered)
      updateSteeredRun(p);
    else
      updateAutoApproach(p);
    return;
  }
  if (s.mode == kFinishPlaying) {
    if (s.ballWinner && now() >= s.duelTick) {
      // Set before the duel is resolved, because the resolution may change this player to kDone
      // when the marker wins. The other order would overwrite that.
      SETPLAY_setMode(p, kFinalRun);
      SETPLAY_resolveHeaderDuel(p);
    }
    return;
  }
  if (s.mode == kFinalRun) {
    SETPLAY_updateFinish(p);
    return;
  }
  if (s.mode == kDone && now() > s.endTick) SETPLAY_finishRole(p);
}

// Here p is the player who loses the ball: the partner is marked as winner, or p himself when he
// is alone. Both leave the role after `delay` ticks.
void SETPLAY_cancelFinish(PlayerRecord* p, std::int32_t delay) {
  if (!p) return;
  PlayerRecord* q = partnerOf(p);
  for (PlayerRecord* r : {p, q}) {
    if (!r) continue;
    SetPlayState& s = SETPLAY_state(r);
    SETPLAY_setMode(r, kDone);
    s.endTick = now() + delay;
    s.ballWinner = r == p ? 0 : 1;
    s.cancelled = 1;
    // Removes the callback set by SETPLAY_planFinish; otherwise the end of a clip could still
    // start a run for a cancelled pair.
    if (r->actor) r->actor->SetUpdateCallback(nullptr, 0);
  }
  if (!q) SETPLAY_state(p).ballWinner = 1;
  resetKeeperReactions();
}

// --- The finish --------------------------------------------------------------------------------

float SETPLAY_aimModeHeading(const PlayerRecord* p, std::int32_t mode) {
  const SetPlayState& s = SETPLAY_state(p);
  const float* P = pos(p);
  const float L = g_pitch.halfLength, W = g_pitch.halfGoalWidth > 0.0f ? g_pitch.halfGoalWidth : 201.408f;
  // The goal line of the half the player stands in, whichever side he plays for.
  const float a = P[2] >= 0.0f ? L : -L;
  float T[3] = {0.0f, 0.0f, a};
  switch (mode) {
    case 1:
      // Eighty units outside the post on the contact point's side. Mode 3 aims the same distance
      // inside the post, and mode 5 outside it by the player's own side.
      T[0] = s.contactPoint[0] > 0.0f ? W + 80.0f : -W - 80.0f;
      break;
    case 2: {
      const PlayerRecord* q = SETPLAY_playerByCode(s.partner);
      const PlayerRecord* k = q && q->team ? q->team->goalkeeper : nullptr;
      // Straight at the keeper of the partner's team. Without one the aim falls back to the middle
      // of the goal.
      if (k) return SETPLAY_headingTo(P, pos(k));
      break;
    }
    case 3:
      T[0] = s.contactPoint[0] > 0.0f ? W - 80.0f : 80.0f - W;
      break;
    case 5:
      T[0] = P[0] > 0.0f ? W + 80.0f : -W - 80.0f;
      break;
    case 6: {
      const float sg = a >= 0.0f ? 1.0f : -1.0f;
      const float left[3] = {-1056.0f, 0.0f, a - 864.0f * sg}, right[3] = {1056.0f, 0.0f, a - 864.0f * sg};
      const PlayerRecord* q = SETPLAY_playerByCode(s.partner);
      const float toPartner = q ? SETPLAY_headingTo(P, pos(q)) : 0.0f;
      const float dl = std::fabs(wrap(SETPLAY_headingTo(P, left) - toPartner));
      const float dr = std::fabs(wrap(SETPLAY_headingTo(P, right) - toPartner));
      // Two points lie 864 units out from the goal line on either side. The one whose direction is
      // further from the partner is taken, away from his challenge.
      return SETPLAY_headingTo(P, dl > dr ? left : right);
    }
    case 7:
      return wrap(SETPLAY_headingTo(P, T) + 0.5f);
    default:
      break;
  }
  return SETPLAY_headingTo(P, T);
}

void SETPLAY_chooseFinishHeading(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const PlayerRecord* q = SETPLAY_playerByCode(s.partner);
  const bool partnerSet = q && q->taskId == SETPLAY_TASK_ROLE_PLAYER && SETPLAY_state(q).finishHeadingSet;
  if (s.defender) {
    // With this roll the marker leaves the attacker unchallenged once the attacker has a heading.
    // In the opposite case the marker sets his own.
    if (s.rollResult == 1 && partnerSet) return;
    s.finishHeadingSet = 1;
    s.finishHeading = SETPLAY_aimModeHeading(p, s.aimMode);
  } else if (!s.ballWinner && partnerSet && s.rollResult == 1) {
    const float L = g_pitch.halfLength;
    const float goal[3] = {0.0f, 0.0f, pos(p)[2] >= 0.0f ? L : -L};
    // Stored without setting `finishHeadingSet`, so the duel counts this player as not trying for
    // the ball.
    s.finishHeading = wrap(SETPLAY_headingTo(pos(p), goal) + 0.5f);
  } else {
    s.finishHeadingSet = 1;
    s.finishHeading = SETPLAY_aimModeHeading(p, s.aimMode);
  }
  if (p->actor) {
    float look[3];
    SETPLAY_moveAlong(pos(p), 160.0f, s.finishHeading, look);
    p->actor->LookAt(look);
  }
}

void SETPLAY_setFinishHeading(PlayerRecord* p, float heading) {
  // The heading is refused for a player outside the role task, whose state the duel does not read.
  if (!p || p->taskId != SETPLAY_TASK_ROLE_PLAYER) return;
  SetPlayState& s = SETPLAY_state(p);
  s.finishHeading = heading;
  s.finishHeadingSet = 1;
}

void SETPLAY_requestKickHeading(PlayerRecord* p, float heading) { SETPLAY_setFinishHeading(p, heading); }

bool SETPLAY_getGoalMouthTarget(const PlayerRecord* p, float h, float out[3]) {
  const float* P = pos(p);
  const float L = g_pitch.halfLength;
  const float a = P[2] >= 0.0f ? L : -L;
  float far[3];
  SETPLAY_moveAlong(P, kGoalMouthReach, h, far);
  // The heading must lead toward the goal line of this half; the sign of the distance covered,
  // times the sign of that line, shows it.
  if ((far[2] - P[2]) * a <= 0.0f) return false;
  const float c = MATH_cosRev(h);
  if (std::fabs(c) < 1e-6f) return false;
  // Distance along the heading to the goal line. From x 0 and 200 units out, a heading of 0.1 turn
  // gives about 247 and crosses at x 145, inside posts at 201.
  const float t = (a - P[2]) / c;
  const float x = P[0] + t * MATH_sinRev(h);
  const float W = g_pitch.halfGoalWidth > 0.0f ? g_pitch.halfGoalWidth : 201.408f;
  if (x <= -W || x >= W) return false;
  out[0] = x;
  // The target sits above the goal height, by 96 for the marker and 32 for the attacker.
  out[1] = g_pitch.goalHeight + (SETPLAY_state(p).defender ? 96.0f : 32.0f);
  out[2] = a;
  return true;
}

void SETPLAY_finishReadFactors(const PlayerRecord* p, float* f, float* g) {
  const SetPlayState& s = SETPLAY_state(p);
  *f = 0.99f;
  *g = 1.0f;
  // A human's finish keeps the fixed factors. For the computer the second falls with p2: a
  // multiplier of 0.4 and p2 of 0.5 give 0.8.
  if (p->controller) return;
  if (s.aimMode == 2) *f = 1.0f;
  *g = 1.0f - g_setPlayTuning.goalieSkillCpuMultiplier * s.p2;
}

void SETPLAY_playFinishKick(PlayerRecord* p) {
  SetPlayState& s = SETPLAY_state(p);
  const Animation::Sequence* F = finishOf(p);
  if (s.shotTaken || !F || !F->FindProperty(51) || !s.finishHeadingSet || g_ball.launchTick != s.kickTick) {
    // No kick will be made, so the stamps of the players in the set-piece tasks are moved off the
    // ball's launch tick. A later finish in the same set piece then does not take this ball for
    // its delivery.
    for (PlayerRecord* q : SETPLAY_playersInPlay())
      if (q->taskId >= SETPLAY_TASK_SHOOTER && q->taskId <= SETPLAY_TASK_ROLE_PLAYER)
        SETPLAY_state(q).kickTick = g_ball.launchTick - 1;
    return;
  }
  float h = s.finishHeading;
  // Tests for exactly 16; a finish carrying other flags as well is treated as a header.
  const bool volley = F->flags == 16;
  if (volley) {
    const float run = SETPLAY_headingTo(s.spot, s.runEnd);
    h = wrap(run + std::clamp(wrap(h - run), -kVolleyCone, kVolleyCone));
  }
  const float speed = std::sqrt(g_ball.velocity[0] * g_ball.velocity[0] + g_ball.velocity[2] * g_ball.velocity[2]);
  float T[3];
  // The pass into the goal mouth is for the marker and for a computer attacker with aim mode 0,
  // and just when the heading crosses the line between the posts.
  if (SETPLAY_getGoalMouthTarget(p, h, T) && (s.defender || (!p->controller && s.aimMode == 0))) {
    // Timed at 80 percent of the ball's present ground speed, and not below 1, so that a nearly
    // still ball gets a finite flight.
    const int ticks = BALL_framesToCover(g_ball.position, T, std::max(1.0f, speed * 0.8f));
    BALL_passToPoint(p, T, ticks, 0.0f, 4, false, false);
  } else if (volley) {
    SETPLAY_moveAlong(pos(p), 1200.0f, h, T);
    T[1] = g_ball.position[1];
    BALL_kickAtSpeed(p, T, std::max(4.0f, speed * 1.5f), 0.0f, 4);
  } else {
    // The strike of the finish's kick record, turned to the kick heading and
    // steered toward the finish heading.
    BallContact contact{};
    std::memcpy(contact.point, g_ball.position, sizeof contact.point);
    // Headings are kept in turns, while the sine and cosine used here want radians.
    const float kh = s.kickHeading * 6.28318531f;
    KEEPER_kickRecordContact(F->FindProperty(51), std::cos(kh), std::sin(kh), s.finishMirror != 0, &contact);
    contact.speedScale = 1.0f;
    contact.targetHeading = h;
    if (!BALL_kickWithSpin(p, contact)) {
      // The ball already leaves the head: send it on at its own speed.
      SETPLAY_moveAlong(pos(p), 1200.0f, h, T);
      T[1] = g_pitch.goalHeight * 0.5f;
      BALL_kickAtSpeed(p, T, std::max(4.0f, speed), 0.0f, 4);
    }
  }
  BALL_setOwner(p, 0);
  BALL_releaseOwner(p, false);
  float f = 0.0f, g = 0.0f;
  SETPLAY_finishReadFactors(p, &f, &g);
  // Called after the kick, since it works from the spin and kick type the ball has just been
  // given.
  BALL_shootAtGoal(p, g_ball.sideSpin, g_ball.lastKickType, f, g);
  // A finish in the half his side attacks counts as a shot, on target by the ball's read.
  const int side = p->team ? p->team->side : 0;
  // Half 1 is z of zero or more. The finish counts when the player's half differs from his team's
  // direction value.
  if ((pos(p)[2] >= 0.0f ? 1 : 0) != (p->team ? p->team->direction : 0)) {
    float ahead[3];
    BALL_predictPosition(200, true, ahead);
    STATS_logShotAt(side, p->playerId, ahead, (g_ball.flags & BALL_GOAL_FOR_KICKER) != 0);
  }
  p->lastKickTick = g_ball.launchTick;
  const std::int32_t kinds[3] = {8, 2048, 32};
  // Finish kinds 0, 1 and 2 report 8, 2048 and 32. A jostle finish, or a kind out of range,
  // reports 8.
  const std::int32_t t = !s.mobile ? 8 : s.finishKind >= 0 && s.finishKind < 3 ? kinds[s.finishKind] : 8;
  struct {
    PlayerRecord* player;
    std::int32_t kind, value;
  } payload{p, t, 50};
  for (int id : {76, 78, 65}) MATCHEVENT_broadcast(id, &payload, static_cast<int>(sizeof payload));
  // Makes a second call for this player fall into the early exit above, so one finish gives one
  // kick.
  s.shotTaken = 1;
  MATCHEVENT_broadcast(88);
}

void SETPLAY_rollKeeperReaction(PlayerRecord* p) {
  if (!p) return;
  const SetPlayState& s = SETPLAY_state(p);
  const PlayerRecord* q = SETPLAY_playerByCode(s.partner);
  // The keeper concerned is the one of the partner's team, whichever player of the pair was passed
  // in.
  PlayerRecord* K = q && q->team ? q->team->goalkeeper : nullptr;
  if (!K) return;
  if (q && !q->controller && s.rollResult == 1 && s.p1 > 0.5f) return;
  const std::int32_t k = K->attributes ? (K->attributes[2] + K->attributes[12]) / 2 : 0;
  // A number from 0 to 99 is drawn. With k at 80 the limit is 35, so 36 of 100 draws leave the
  // reaction frame unset; a lower k sets it more often.
  if (static_cast<std::int32_t>(MATH_simRandom() % 100) <= static_cast<std::int32_t>(k * 25 * 0.01f + 15.0f)) return;
  KEEPER_setReactionFrame(K, g_ball.launchTick);
}

// --- The computer's run tests ------------------------------------------------------------------

float SETPLAY_distanceToPartnerLine(const PlayerRecord* p) {
  const PlayerRecord* q = SETPLAY_playerByCode(SETPLAY_state(p).partner);
  if (!q) return 0.0f;
  const float* A = pos(q);
  const float* B = SETPLAY_state(q).runEnd;
  const float* X = pos(p);
  const float dx = B[0] - A[0], dz = B[2] - A[2];
  const float len2 = dx * dx + dz * dz;
  // The foot of the perpendicular is not limited to the stretch between partner and run end, so
  // the distance is to the endless line. If both points coincide it is the distance to the
  // partner.
  const float t = len2 > 0.0f ? ((X[0] - A[0]) * dx + (X[2] - A[2]) * dz) / len2 : 0.0f;
  const float fx = A[0] + t * dx - X[0], fz = A[2] + t * dz - X[2];
  return std::sqrt(fx * fx + fz * fz);
}

float SETPLAY_angleAtPartner(const PlayerRecord* p) {
  const PlayerRecord* q = SETPLAY_playerByCode(SETPLAY_state(p).partner);
  if (!q) return 0.0f;
  // Signed angle at the partner, from his contact point to this player; the sign tells on which
  // side of the partner's way the player is.
  return wrap(SETPLAY_headingTo(pos(q), pos(p)) - SETPLAY_headingTo(pos(q), SETPLAY_state(q).contactPoint));
}

bool SETPLAY_markerLostAt(std::int32_t level, float d) {
  // A higher level loses the marker sooner: at a distance of 50 he counts as lost at level 1 but
  // not at level 0. Levels outside the table count as lost.
  static constexpr float kLimit[3] = {72.0f, 48.0f, 24.0f};
  if (level < 0 || level > 2) return true;
  return d > kLimit[level];
}

bool SETPLAY_attackerMarkedAt(std::int32_t level, float d) {
  // A higher level needs a closer marker: at 40 the attacker is marked at level 1 but not at 2.
  // Level 0 is not marked at any distance.
  static constexpr float kLimit[4] = {0.0f, 48.0f, 31.68f, 15.84f};
  if (level <= 0 || level > 3) return false;
  return d < kLimit[level];
}

namespace {

// The column of the run tests' table: 0 the best; the key replaces it.
std::int32_t runTestLevel(const PlayerRecord* p, int attribute, const char* key) {
  if (CONFIG_exists(key)) return CONFIG_getInt(key);
  // The attribute level is turned round, so a better player gets a lower column.
  return 3 - PLAYER_getAttributeLevel(p, attribute);
}

}  // namespace

void SETPLAY_checkMarkerLost(PlayerRecord* M) {
  SetPlayState& s = SETPLAY_state(M);
  // `runCheck` is one field with two readings: on the marker it means he is lost, and on the
  // attacker that he is closely marked.
  s.runCheck = SETPLAY_markerLostAt(runTestLevel(M, 8, "CPURUNDEFENDERATTRIB"), SETPLAY_distanceToPartnerLine(M)) ? 1
                                                                                                                  : 0;
}

void SETPLAY_checkAttackerMarked(PlayerRecord* A) {
  SetPlayState& s = SETPLAY_state(A);
  const PlayerRecord* M = SETPLAY_playerByCode(s.partner);
  s.runCheck = M && SETPLAY_attackerMarkedAt(runTestLevel(A, 2, "CPURUNATTACKERATTRIB"),
                                             SETPLAY_distanceToPartnerLine(M))
                   ? 1
                   : 0;
}

std::int32_t SETPLAY_meanContinuationTime(const Animation::Sequence* seq) {
  if (!seq) return 0;
  // Averages n + 1 lengths: the sequence played to its end, and for each branch its time plus the
  // length of its target. An own length of 40 and branches of 20 + 50 and 10 + 60 give 180 / 3 =
  // 60. The fraction is cut off.
  float sum = SETPLAY_endTime(seq);
  const std::uint32_t n = seq->GetBranchCount(0);
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  for (std::uint32_t j = 0; j < n; ++j) {
    const Animation::TransitionRecord* b = seq->GetBranch(0, j);
    const Animation::Sequence* t = b && bank ? bank->GetSequence(b->target) : nullptr;
    sum += (b ? static_cast<float>(b->time) : 0.0f) + SETPLAY_endTime(t);
  }
  return static_cast<std::int32_t>(sum) / static_cast<std::int32_t>(n + 1);
}
