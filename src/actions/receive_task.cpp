// Task 35, receiving and carrying the ball: the entry points and the ending,
// the traps and their continuations, the dribble callbacks, the queries other
// tasks use, and the per-tick step with its steering.
#include <algorithm>
#include <cstring>

#include "actions/header.h"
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
#include "anim/actor_dribble.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_runturn.h"
#include "anim/actor_trap.h"
#include "anim/seq_mixer.h"
#include "match/ballpredict.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "match/controller.h"

using namespace receive;

namespace {

// A task id rather than a sub-state: RECEIVE_isJostling counts a player in this task as jostling,
// besides a receiver whose jostle flag is set.
constexpr std::int32_t kTaskJostleTackle = 46;
// Compared with the root's GetType in the RECEIVE_FIRST_TIME step, where a root of this type has
// its heading set to the desired heading every tick.
constexpr std::int32_t kInstanceTurningClip = 8;
// RECEIVE_broadcastFirstTouch picks between the two events by ball height: above 64 it sends the
// high one, at 64 or below this one.
constexpr int kEventFirstTouch = 76;
constexpr int kEventFirstTouchHigh = 75;

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// Animation callbacks carry a single integer as user data, so the player pointer travels as one
// and is turned back here. The two casts must stay exact inverses.
PlayerRecord* playerOf(std::uintptr_t data) { return reinterpret_cast<PlayerRecord*>(data); }
std::uintptr_t dataOf(PlayerRecord* p) { return reinterpret_cast<std::uintptr_t>(p); }

Animation::SequenceInstance* rootOf(const PlayerRecord* p) { return p && p->actor ? p->actor->root : nullptr; }
// A player without an actor or a root gives 0, so callers can compare the type without testing for
// null first.
int rootType(const PlayerRecord* p) {
  const Animation::SequenceInstance* r = rootOf(p);
  return r ? r->GetType() : 0;
}
bool rootIsClipOrMember(const PlayerRecord* p) {
  const int t = rootType(p);
  return t == Animation::kInstanceClip || t == Animation::kInstanceMoveGroupMember;
}
// The bank must hold the name before the stand is compared. Without that test a missing entry and
// an absent stand sequence would both be null and count as a match.
bool standIs(const PlayerRecord* p, const char* name) {
  const Animation::SequenceBankEntry* e = entry(p, name);
  return e && p->actor && p->actor->GetStandSequence() == e;
}

// A dribble instance around the clip with the two callbacks (none when the pool is exhausted).
Animation::DribbleInstance* dribbleAround(PlayerRecord* p, Animation::SequenceInstance* holder,
                                          const Animation::Sequence* clip) {
  if (!p->actor) return nullptr;
  return Animation::NewInstance<Animation::DribbleInstance>(holder, clip, RECEIVE_onBallContact, RECEIVE_onDribbleTouch,
                                                            p, p->actor->bank, p->actor->playback);
}
// Starts from a gait (speed and cycle phase) instead of a clip, so a running player goes into the
// dribble in mid-stride. dribbleAround is the counterpart for a trap clip. Both hook up the same
// two callbacks.
Animation::DribbleInstance* dribbleFromRun(PlayerRecord* p, float speed, float target, float phase) {
  if (!p->actor) return nullptr;
  return Animation::NewInstance<Animation::DribbleInstance>(speed, target, phase, RECEIVE_onBallContact,
                                                            RECEIVE_onDribbleTouch, p, p->actor->bank,
                                                            p->actor->playback);
}

// A trap instance from a speed and speed parameter, with the frame.
Animation::TrapInstance* newTrap(PlayerRecord* p, float speed, float phase, float frame) {
  if (!p->actor) return nullptr;
  return Animation::NewInstance<Animation::TrapInstance>(speed, phase, frame, p->actor->bank, p->actor->playback);
}

// taskFrame counts within a sub-state, so the two are written together. Changing taskSubState
// alone would carry the old count into the new step.
void setSubState(PlayerRecord* p, std::int32_t s) {
  p->taskSubState = s;
  p->taskFrame = 0;
}

}  // namespace

namespace receive {

// Picks a trap that also turns the player, or null to keep the plain trap. g is the wanted turn
// from his facing and a the direction angle of the plain trap clip, both as fractions of a full
// turn: 0.125 is 45 degrees. Turns of 0.0625 or less need no turning clip.
const Animation::Sequence* turningTrap(PlayerRecord* p, float g, float a) {
  const float ag = std::fabs(g);
  if (ag <= 0.0625f) return nullptr;
  // The turn must go to the side the plain trap is on, unless that trap is nearly straight or the
  // turn is very large. With g = 0.2 and a = -0.1 the signs differ, a is beyond 0.0833 and g is
  // below 0.375, so the result is null; g = 0.4 would pass.
  if (!((g > 0.0f) == (a > 0.0f) || std::fabs(a) < 0.0833333f || ag > 0.375f)) return nullptr;
  // The limits lie halfway between the clips' angles: a turn of 0.15 takes the 45 clip, 0.25 the
  // 90 clip and 0.35 the 135 clip.
  const char* name = ag < 0.1875f ? "J_FOOT_TRAP_45" : ag < 0.3125f ? "J_FOOT_TRAP_90" : "J_FOOT_TRAP_135";
  const Animation::SequenceBankEntry* e = entry(p, name);
  bool mirror;
  // On a turn beyond 0.375 either way round is about as long, so the side of the plain trap
  // decides, provided that trap is clearly sideways. Otherwise the sign of the turn decides.
  if (ag > 0.375f && std::fabs(a) > 0.0625f && std::fabs(a) < 0.4375f)
    mirror = a > 0.0f;
  else
    mirror = g > 0.0f;
  // The mirrored clip is the entry's link 1. If the bank has none, the unmirrored first sequence
  // is used instead.
  if (mirror) {
    if (const Animation::Sequence* m = linked(p, e, 1)) return m;
  }
  return firstSequence(e);
}

}  // namespace receive

// --- Entry ---------------------------------------------------------------------------------------

void RECEIVE_enterTask(PlayerRecord* player) {
  // The old task is ended before the new one is set, and the receive state is written after both.
  // Callers must set launchStamp after this call, since RECEIVE_task ends the task as soon as the
  // stamp differs from the ball's launch count.
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_RECEIVE, false, false, 0, 0);
  g_receiveFlag = 1;
  player->detailByte = 0;
  RECEIVE_state(player)->startTick = now();
  // Takes over as controlling player when there is none; an existing one is left in place.
  // RECEIVE_start overrides that itself afterwards.
  if (!g_ball.controllingPlayer) BALL_setControllingPlayer(player);
}

// Chooses the plain trap clip from the player's speed and the ball's bearing relative to his
// facing. When the entry is not a list, or the search finds nothing, the first sequence is used.
// The angle output is 0 if there is no clip at all.
const Animation::Sequence* RECEIVE_pickTrapMember(PlayerRecord* player, float* angle) {
  const Animation::SequenceBankEntry* e = entry(player, "J_TRAP_CP");
  const float rel = wrap(PLAYER_getHeadingToBall(player) - facing(player));
  const Animation::Sequence* s = nullptr;
  if (e && e->GetType() == Animation::kEntrySequenceList)
    s = Animation::FindSequence(static_cast<const Animation::SequenceList*>(e), bodySpeed(player), rel);
  if (!s) s = firstSequence(e);
  if (angle) *angle = s ? Animation::DirectionAngle(s) : 0.0f;
  return s;
}

// Plans a run to where a high ball comes down and returns it with a reference the caller must
// release or pass on. A frame other than 0 names the meeting tick; 0 means search for it. Every
// null return comes before RECEIVE_enterTask, so on failure the player's task has not been changed
// here and the caller can fall back to an ordinary trap.
Animation::RunTurnInstance* RECEIVE_tryHighBallTrap(PlayerRecord* player, std::int32_t frame) {
  float predicted[3];
  if (frame != 0) {
    if (!predict(frame, predicted)) return nullptr;
  } else {
    // A cheap way out: if neither the present height nor the apex reaches 80, the search below has
    // nothing to find.
    if (std::max(g_ball.position[1], g_ball.apexHeight) < 80.0f) return nullptr;
    bool high = false;
    frame = 0;
    // Looks for the first sample at or below 80 after one above it, so the ball is met on its way
    // down. With heights 70 at frame 5, 95 at 20 and 79 at 41, frame becomes 41. A sample on the
    // ground or of another kind before that gives up the high trap.
    for (int f = 5; f < 300; ++f) {
      std::uint32_t flags = 0;
      float at[3];
      if (BALL_predictState(f, true, at, &flags) != 2 || (flags & SAMPLE_ON_GROUND) != 0) return nullptr;
      if (at[1] > 80.0f) high = true;
      else if (high) {
        frame = f;
        copy3(predicted, at);
        break;
      }
    }
    if (frame == 0) return nullptr;
  }
  Animation::ContactRecord cr{};
  if (!contactOf(sequence(player, "S_TRAP_CP"), &cr)) return nullptr;
  const float h = headingFrom(predicted, g_ball.position);
  float spot[3];
  // Steps back from the meeting point by the clip's contact distance along its contact angle.
  // Standing there with heading h, the player has the clip's contact point on the ball.
  along(predicted, h + cr.angle, -cr.distance, spot);
  spot[1] = 0.0f;
  Animation::RunTurnInstance* run = RECEIVE_planRun(nullptr, player, spot, h, 3.0f, 0.0f);
  if (!run) return nullptr;
  // The run has to finish by the tick the clip must start, with one tick of grace. If the ball
  // arrives in 60 ticks and the clip touches it after 12, a run of 49 ticks is accepted and one of
  // 50 is released and refused.
  if (run->GetPlannedTime() - 1.0f > static_cast<float>(frame) - cr.time) {
    Animation::SequenceInstance::Release(run);
    return nullptr;
  }
  RECEIVE_enterTask(player);
  // Only a meeting point above 64 is high enough to draw another player into a header duel; below
  // that there is no partner and headerPartner refers to nobody.
  PlayerRecord* partner = predicted[1] > 64.0f ? RECEIVE_startHeaderJostle(player, frame, spot, h) : nullptr;
  ReceiveState& s = *RECEIVE_state(player);
  s.headerPartner = RECEIVE_ref(partner);
  s.launchStamp = g_ball.launchCount;
  // Here contactTick is when the trap clip must start, not when the ball is touched.
  // stepTrapAtSpot waits for it and then replaces it with the real contact tick.
  s.contactTick = now() + frame - static_cast<std::int32_t>(cr.time);
  copy3(s.target, predicted);
  // Kind 4 is what sends RECEIVE_task from the run to RECEIVE_HIGH_BALL, or to RECEIVE_HEADER_WAIT
  // for a player who joined a partner's duel.
  s.receptionKind = 4;
  s.arrivalTick = now() + static_cast<std::int32_t>(run->GetPlannedTime());
  s.contact = cr;
  s.hasContact = 1;
  player->touchLaunchCount = g_ball.launchCount;
  RECEIVE_cpu().giveControlToTeammate(player);
  RECEIVE_setPendingReceiver(player, s.contactTick, predicted);
  setSubState(player, RECEIVE_RUN_TO_SPOT);
  return run;
}

// Begins a reception in one of three ways: wait for the current clip to end, run to a high ball,
// or go into a trap at once. The frame argument reaches the last two; the clip-end continuation
// searches afresh with 0.
void RECEIVE_start(PlayerRecord* player, std::int32_t frame) {
  if (!player || !player->actor) return;
  RECEIVE_forgetAsNextReceiver(player);
  RECEIVE_enterTask(player);
  const Animation::SequenceBankEntry* root = rootOf(player) ? rootOf(player)->GetSequence() : nullptr;
  const bool shieldStand = standIs(player, "SHIELD_TRAP_STAND") || standIs(player, "SHIELD_TRAP_STAND_2");
  // A clip or move group member is left to finish and its end callback starts the trap. The shield
  // stands and sequences of category 21 are exempt and may be cut short now.
  if (!shieldStand && !(root && root->category == 21) && rootIsClipOrMember(player)) {
    player->actor->SetUpdateCallback(RECEIVE_onClipEndStartTrap, dataOf(player));
  } else if (Animation::RunTurnInstance* run = RECEIVE_tryHighBallTrap(player, frame)) {
    playRoot(player, run, 6.0f);
    Animation::SequenceInstance::Release(run);
    // RECEIVE_tryHighBallTrap has already filled in the state and sub-state. Falling through would
    // overwrite receptionKind 4 with 1 and RECEIVE_RUN_TO_SPOT with RECEIVE_APPROACH.
    return;
  } else {
    player->detailByte = 1;
    const float s = bodySpeed(player);
    // Above speed 3 the trap is played along the direction of movement; at lower speeds that
    // direction says little, so the facing is used.
    const float heading = s > 3.0f ? moveDirection(player) : facing(player);
    if (Animation::TrapInstance* trap = newTrap(player, s, player->actor->GetCyclePhase(), static_cast<float>(frame))) {
      trap->AddRef();
      player->actor->Play(trap, heading, 4.0f, RECEIVE_onTrapEnd, dataOf(player), 0);
      Animation::SequenceInstance::Release(trap);
    }
    player->touchLaunchCount = g_ball.launchCount;
  }
  ReceiveState& st = *RECEIVE_state(player);
  st.receptionKind = 1;
  // Stronger than the claim in RECEIVE_enterTask, which yields to an existing controlling player:
  // an ordinary start replaces him.
  BALL_setControllingPlayer(player);
  st.launchStamp = g_ball.launchCount;
  RECEIVE_cpu().giveControlToTeammate(player);
  setSubState(player, RECEIVE_APPROACH);
}

// Puts the player straight into a dribble, without a trap, keeping the speed and cycle phase of
// the given move group or, without one, of his own body. With runNow the first RECEIVE_task step
// happens in the same tick. If no dribble could be made the sub-state is still RECEIVE_DRIBBLE,
// and stepDribble abandons the task when it finds the actor not dribbling.
void RECEIVE_startDribble(PlayerRecord* player, Animation::SequenceInstance* moveGroup, bool runNow) {
  if (!player || !player->actor) return;
  player->touchLaunchCount = g_ball.launchCount;
  RECEIVE_enterTask(player);
  // Removes a continuation left from the earlier animation, which could otherwise replace the
  // dribble root later.
  player->actor->SetUpdateCallback(nullptr, 0);
  ReceiveState& s = *RECEIVE_state(player);
  s.launchStamp = g_ball.launchCount;
  s.planSet = 0;
  const float speed = moveGroup ? moveGroup->GetSpeed() : bodySpeed(player);
  // The floor of 1 keeps a standing player's dribble from starting with a target speed of zero.
  s.desiredSpeed = std::max(speed, 1.0f);
  s.desiredHeading = facing(player);
  const Animation::MoveGroupInstanceBase* mg = moveGroup ? Animation::AsMoveGroupInstance(moveGroup) : nullptr;
  const float phase = mg ? mg->GetPhase() : player->actor->GetCyclePhase();
  if (Animation::DribbleInstance* d = dribbleFromRun(player, speed, s.desiredSpeed, phase)) {
    RECEIVE_setDribbleSkill(player, d);
    d->SetTargetSpeed(s.desiredSpeed);
    d->SetTargetDirection(s.desiredHeading);
    playRoot(player, d, 6.0f);
  }
  setSubState(player, RECEIVE_DRIBBLE);
  if (runNow) RECEIVE_task(player);
}

void RECEIVE_startAfterTackle(PlayerRecord* player, const Animation::Sequence*, std::int32_t frames) {
  if (!player || !player->actor) return;
  RECEIVE_enterTask(player);
  player->actor->SetUpdateCallback(nullptr, 0);
  ReceiveState& s = *RECEIVE_state(player);
  s.contactTick = now() + frames;
  s.launchStamp = g_ball.launchCount;
  s.planSet = 0;
  // The running clip is left to finish and the callback then puts in the dribble. It is installed
  // before RECEIVE_task because that call can end the task or change the animation, and a callback
  // set afterwards would outlive that.
  player->actor->SetUpdateCallback(RECEIVE_onClipEndStartDribble, dataOf(player));
  RECEIVE_task(player);
}

// Hands the dribble back through out for the caller to play and release; out is null when there is
// no actor or no dribble could be made. The clip is exchanged for a turning branch of the trap
// stand only when it is S_TRAP_0R and the player's controller gives a run heading.
void RECEIVE_startThrowInTrap(Animation::SequenceInstance** out, PlayerRecord* player, const Animation::Sequence* clip) {
  if (out) *out = nullptr;
  if (!player || !player->actor) return;
  RECEIVE_enterTask(player);
  player->actor->SetUpdateCallback(nullptr, 0);
  ReceiveState& s = *RECEIVE_state(player);
  s.launchStamp = g_ball.launchCount;
  player->touchLaunchCount = g_ball.launchCount;
  s.planSet = 0;
  float run = 0.0f;
  if (clip && clip == sequence(player, "S_TRAP_0R") && player->controller &&
      CONTROLLER_getRunHeading(player->controller, &run)) {
    if (const Animation::Sequence* branch = [&] {
          const Animation::Sequence* stand = sequence(player, "TRAP_STAND");
          return stand ? Animation::FindBranchByAngle(stand, player->actor->bank, wrap(s.desiredHeading - facing(player)),
                                                      6, 4)
                       : nullptr;
        }()) {
      clip = branch;
      Animation::ContactRecord cr{};
      if (contactOf(clip, &cr)) {
        float ball[3], spot[3];
        predict(static_cast<int>(cr.time), ball);
        // The branch has its own contact time, angle and distance, so the standing spot is worked
        // out again from the ball predicted for that time.
        along(ball, facing(player) + cr.angle, -cr.distance, spot);
        correctOnto(player, spot, cr.time);
      }
    }
  }
  RECEIVE_trapIntoDribble(out, player, nullptr, clip);
}

// The common end of the trap paths: claims the ball, wraps the clip in a dribble and enters
// RECEIVE_DRIBBLE. It does not play anything. A caller passing out receives a counted reference to
// play and release; the sub-state changes even when the result is null.
void RECEIVE_trapIntoDribble(Animation::SequenceInstance** out, PlayerRecord* player,
                             Animation::SequenceInstance* holder, const Animation::Sequence* clip) {
  if (out) *out = nullptr;
  RECEIVE_claimBall(player);
  Animation::DribbleInstance* d = dribbleAround(player, holder, clip);
  if (d) {
    RECEIVE_setDribbleSkill(player, d);
    if (out) {
      d->AddRef();
      *out = d;
    }
  }
  setSubState(player, RECEIVE_DRIBBLE);
}

// A keeper inside his own penalty area gets tier 3 for both skill and touch, whatever his
// attributes. The sign of his goal's z picks the area. stepDribble repeats the call every tick, so
// the tiers drop back to his attributes once he leaves it.
void RECEIVE_setDribbleSkill(PlayerRecord* player, Animation::DribbleInstance* dribble) {
  if (!dribble) return;
  const bool keeperInBox = isKeeper(player) && FIELD_isInSidePenaltyArea(ownGoalZ(player) > 0.0f ? 1 : 0, body(player));
  dribble->SetSkillTier(keeperInBox ? 3 : PLAYER_getAttributeLevel(player, 4));
  dribble->SetTouchTier(keeperInBox ? 3 : PLAYER_getAttributeLevel(player, 5));
}

// --- Ending -------------------------------------------------------------------------------------

void RECEIVE_end(PlayerRecord* player) {
  // Ends the reception and passes on how many ticks the present clip still has to run. The trap
  // stand and other kinds of root give 0, as do times of 100000 or more, which stand for no end:
  // 17.6 left becomes 17, 250000 becomes 0.
  if (!inTask(player, TASK_RECEIVE)) return;
  std::int32_t hold = 0;
  if (!standIs(player, "TRAP_STAND") && rootIsClipOrMember(player)) {
    const float left = rootOf(player)->GetTimeRemaining();
    hold = left > 0.0f && left < 100000.0f ? static_cast<std::int32_t>(left) : 0;
  }
  RECEIVE_abandon(player, hold);
}

// Brings the actor from a receiving animation back to ordinary movement. Dribble, trap and
// run-turn roots make their own successor, while the stands and the header pair switch to walking.
// Any other clip plays on, which is why the callback is cleared first: its end must not start a
// trap or dribble for a finished task.
void RECEIVE_exitTask(PlayerRecord* player) {
  if (!player || !player->actor) return;
  Animation::KOVAActor* a = player->actor;
  a->SetUpdateCallback(nullptr, 0);
  Animation::SequenceInstance* root = a->root;
  const int type = root ? root->GetType() : 0;
  Animation::SequenceInstance* next = nullptr;
  if (type == Animation::kInstanceDribble) {
    static_cast<Animation::DribbleInstance*>(root)->Clone(&next);
  } else if (type == Animation::kInstanceTrap) {
    static_cast<Animation::TrapInstance*>(root)->MakeMoveGroupInstance(&next);
  } else if (type == Animation::kInstanceRunTurn) {
    static_cast<Animation::RunTurnInstance*>(root)->MakeMoveGroupInstance(&next);
  } else if (type == Animation::kInstanceClip) {
    const Animation::SequenceBankEntry* header = entry(player, "2PLAYER_HEADER_JOSTLE");
    const Animation::Sequence* stand = a->GetStandSequence();
    const bool headerClip = header && stand && (stand == firstSequence(header) || stand == linked(player, header, 1));
    if (standIs(player, "TRAP_STAND") || standIs(player, "SHIELD_TRAP_STAND") || headerClip) {
      const Animation::SequenceBankEntry* walk = entry(player, "PLAYER_WALK_MG");
      if (walk && walk->GetType() == Animation::kEntryMoveGroup)
        next = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(walk),
                                                                   0.0f, bodySpeed(player), a->GetCyclePhase());
      if (next) next->AddRef();
      if (next) {
        a->Play(next, facing(player), 4.0f, nullptr, 0, 0);
        Animation::SequenceInstance::Release(next);
        // Cleared because this branch has already played and released the instance; the shared
        // code below would otherwise do both again.
        next = nullptr;
      }
    }
  }
  if (next) {
    a->Play(next, facing(player), 4.0f, nullptr, 0, 0);
    Animation::SequenceInstance::Release(next);
  }
  float to[3];
  // Leaves the player moving towards the ball at his present speed, with a target 320 ahead, until
  // something else directs him.
  along(body(player), PLAYER_getHeadingToBall(player), 320.0f, to);
  a->SetMoveTarget(to, true);
  a->FaceTowards(to);
  a->SetDesiredSpeed(a->speed);
  player->detailByte = 1;
  PendingReceiver& pr = g_matchState.pendingReceiver;
  if (pr.receiver == player) pr.active = 0;
  pr.setTick = kWithdrawn;
}

// --- Continuations -----------------------------------------------------------------------------

Animation::SequenceInstance* RECEIVE_onClipEndStartTrap(Animation::ActorAnimHandleList*, Animation::SequenceInstance* root,
                                                        Animation::RootSwitch* sw, std::uintptr_t data) {
  // Runs when the clip RECEIVE_start waited for has ended; the returned instance becomes the new
  // root. The high ball is tried first, as in RECEIVE_start. The ordinary trap names
  // RECEIVE_onTrapEnd as its own continuation through sw, which carries the reception on to the
  // dribble.
  PlayerRecord* p = playerOf(data);
  if (!inTask(p, TASK_RECEIVE)) return nullptr;
  if (Animation::RunTurnInstance* run = RECEIVE_tryHighBallTrap(p, 0)) return run;
  p->detailByte = 1;
  const Animation::MoveGroupInstanceBase* mg = root ? Animation::AsMoveGroupInstance(root) : nullptr;
  const float speed = mg ? mg->GetSpeed() : bodySpeed(p);
  const float phase = mg ? mg->GetPhase() : 0.0f;
  Animation::TrapInstance* trap = newTrap(p, speed, phase, 0.0f);
  // The returned root carries a reference for the caller, as the planned run from
  // RECEIVE_tryHighBallTrap does.
  if (trap) trap->AddRef();
  if (sw) sw->next = RECEIVE_onTrapEnd;
  p->touchLaunchCount = g_ball.launchCount;
  return trap;
}

// Decides what happens once the trap approach is over: a planned first-time kick goes first,
// otherwise a trap clip is chosen, fitted to the predicted ball and wrapped in a dribble. When no
// clip has a contact, or the ball is out of reach, the task ends and null is returned.
Animation::SequenceInstance* RECEIVE_onTrapEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance* root,
                                               Animation::RootSwitch* sw, std::uintptr_t data) {
  PlayerRecord* p = playerOf(data);
  if (!inTask(p, TASK_RECEIVE) || !p->actor) return nullptr;
  ReceiveState& s = *RECEIVE_state(p);
  p->detailByte = 0;
  RECEIVE_autoFirstTime(p, false);
  if (s.planSet && !s.planLocked) {
    // A kick ordered 40 or more ticks ago is dropped: ordered at tick 100, it stands at 139 and is
    // gone at 140. A planTick of 0 means no recorded time, so such a plan does not age.
    if (s.planTick != 0 && now() - s.planTick >= 40) {
      s.planSet = 0;
    } else if (RECEIVE_tryFirstTime(p)) {
      BALL_setOwner(p, 0);
      return nullptr;
    }
  }
  // Tested again because the first-time calls above can launch the ball or move the player to
  // another task, and a trap on top of that would be wrong.
  if (s.launchStamp != g_ball.launchCount || !inTask(p, TASK_RECEIVE)) return nullptr;
  float a = 0.0f;
  bool turnApplies = true;
  const Animation::Sequence* clip = RECEIVE_pickTrapMember(p, &a);
  if (root && root->GetType() == Animation::kInstanceTrap) {
    const auto* trap = static_cast<const Animation::TrapInstance*>(root);
    // The trap instance may already have settled on a sequence. That one is kept, and it also
    // rules out the turning traps, since the angle a belongs to the clip picked above.
    if (trap->chosen && trap->chosen->GetType() == Animation::kEntrySequence) {
      clip = static_cast<const Animation::Sequence*>(trap->chosen);
      turnApplies = false;
    }
  }
  Animation::ContactRecord cr{};
  if (!contactOf(clip, &cr)) {
    RECEIVE_end(p);
    return nullptr;
  }
  float ball[3];
  predict(static_cast<int>(cr.time), ball);
  // Turning traps are for balls below 8 at contact. The turning clip touches the ball at a
  // different time, so both the contact record and the prediction are replaced with it; keeping
  // the old ones would put the spot in the wrong place.
  if (ball[1] < 8.0f && turnApplies) {
    const float g = wrap(s.desiredHeading - facing(p));
    if (const Animation::Sequence* turn = turningTrap(p, g, a)) {
      Animation::ContactRecord tc{};
      if (contactOf(turn, &tc)) {
        clip = turn;
        cr = tc;
        predict(static_cast<int>(cr.time), ball);
      }
    }
  }
  float spot[3];
  along(ball, facing(p) + cr.angle, -cr.distance, spot);
  // Sliding the player further than 160 to make the clip fit is refused, and the reception ends
  // instead.
  if (distXZ(body(p), spot) > 160.0f) {
    RECEIVE_end(p);
    return nullptr;
  }
  correctOnto(p, spot, cr.time);
  s.contactTick = now() + static_cast<std::int32_t>(cr.time);
  RECEIVE_setPendingReceiver(p, s.contactTick, ball);
  Animation::SequenceInstance* next = nullptr;
  RECEIVE_trapIntoDribble(&next, p, nullptr, clip);
  // The dribble runs on without a continuation; its two callbacks and the per-tick step take over
  // from here.
  if (sw) sw->next = nullptr;
  return next;
}

// Replaces the finished clip with a dribble at the same pace. The root's speed is multiplied by
// its rate, so a clip played at half rate gives half the speed. If the player has left the task
// meanwhile, the root's own successor is returned so that his animation still goes on.
Animation::SequenceInstance* RECEIVE_onClipEndStartDribble(Animation::ActorAnimHandleList*,
                                                           Animation::SequenceInstance* root,
                                                           Animation::RootSwitch*, std::uintptr_t data) {
  PlayerRecord* p = playerOf(data);
  if (!inTask(p, TASK_RECEIVE)) {
    Animation::SequenceInstance* next = nullptr;
    if (root) root->GetNext(&next);
    return next;
  }
  ReceiveState& s = *RECEIVE_state(p);
  const Animation::MoveGroupInstanceBase* mg = root ? Animation::AsMoveGroupInstance(root) : nullptr;
  const float speed = root ? root->GetSpeed() * root->GetRate() : bodySpeed(p);
  Animation::DribbleInstance* d = dribbleFromRun(p, speed, s.desiredSpeed, mg ? mg->GetPhase() : 0.0f);
  if (d) {
    RECEIVE_setDribbleSkill(p, d);
    d->AddRef();
  }
  setSubState(p, RECEIVE_DRIBBLE);
  return d;
}

// --- Dribble callbacks ----------------------------------------------------------------------------

namespace {
// Sent as raw bytes with its size, so the order and width of the fields are the contract with the
// listeners. The unset members stay zero through the value initialisation.
struct FirstTouchEvent {
  PlayerRecord* player;
  std::int32_t unset1;
  std::int32_t fromTeamMate;
  std::int32_t groundSpeed;
  std::int32_t unset2;
  std::int32_t side;
  float position[3];
  float speed;
  float positionAgain[3];
};
}  // namespace

void RECEIVE_broadcastFirstTouch(PlayerRecord* player) {
  FirstTouchEvent e{};
  e.player = player;
  const PlayerRecord* last = g_ball.lastOwner;
  // The value is 2 or 0, not 1. No last owner, the player himself and an opponent all give 0.
  e.fromTeamMate = last && last != player && sideOf(last) == sideOf(player) ? 2 : 0;
  // The whole-number copy drops the fraction, so 7.9 is sent as 7 here and as 7.9 in speed.
  e.groundSpeed = static_cast<std::int32_t>(g_ball.groundSpeed);
  e.side = sideOf(player);
  copy3(e.position, g_ball.position);
  e.speed = g_ball.groundSpeed;
  copy3(e.positionAgain, g_ball.position);
  MATCHEVENT_broadcast(g_ball.position[1] > 64.0f ? kEventFirstTouchHigh : kEventFirstTouch, &e, sizeof e);
}

// Runs when the dribble touches the ball. The broadcast comes before the count and the new owner
// are written, because it depends on touches still being 0 and reads the ball's last owner.
void RECEIVE_onBallContact(Animation::DribbleInstance*, PlayerRecord* player) {
  if (!inTask(player, TASK_RECEIVE) || player->taskSubState != RECEIVE_DRIBBLE) return;
  ReceiveState& s = *RECEIVE_state(player);
  if (s.touches == 0) RECEIVE_broadcastFirstTouch(player);
  RECEIVE_clearDefenderAnticipation();
  // Brings both stamps up to the present launch count. Without it RECEIVE_task would take the
  // changed count for someone else's launch and end the dribble.
  s.launchStamp = player->touchLaunchCount = g_ball.launchCount;
  ++s.touches;
  BALL_setOwner(player, 0);
  RECEIVE_refreshPartner(player);
}

void RECEIVE_onDribbleTouch(Animation::DribbleInstance* dribble, PlayerRecord* player, const float touchPoint[3],
                            float touchHeading, int frames, Animation::SequenceInstance** current) {
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  // A planned touch more than a twelfth of a turn (30 degrees) off his facing counts as a change
  // of direction and marks a decision tick.
  if (std::fabs(wrap(touchHeading - facing(player))) > 0.0833333f) RECEIVE_cpu().markDecisionTick(player);
  // If the very first touch would put the ball off the pitch, an automatic first-time action is
  // asked for instead.
  if (s.touches == 0 && touchPoint && !FIELD_isOnPitch(touchPoint)) RECEIVE_autoFirstTime(player, true);
  if (touchPoint) RECEIVE_setDefenderAnticipation(frames, touchPoint, touchHeading);
  Animation::SequenceInstance* part = current ? *current : nullptr;
  // A clip as the dribble's current part, while jostling, makes the partner lose the jostle
  // against that sequence.
  if (s.jostle && part && part->GetType() == Animation::kInstanceClip)
    JOSTLE_loseJostle(RECEIVE_player(s.jostlePartner), part->GetSequence());
  if (dribble && dribble->touchSequence && dribble->touchSequence->category == 29) {
    const Animation::Sequence* q = dribble->touchSequence;
    // After a touch sequence of category 29, feintBlockedUntil is set to the end of that sequence:
    // one of 24 ticks started at tick 500 gives 524.
    s.feintBlockedUntil = now() + static_cast<std::int32_t>(q->GetEndTime());
  }
}

// Gives a human the player on the ball. It does nothing if he already has a controller or his team
// has no humans; otherwise the first team mate in list order with a controller hands it over, and
// the search stops there.
void RECEIVE_offerControl(PlayerRecord* player) {
  if (player->controller || !player->team || player->team->humanCount <= 0) return;
  for (int i = 0; i < player->team->playerCount; ++i) {
    PlayerRecord* mate = player->team->players[i];
    if (mate && mate != player && mate->controller) {
      PLAYER_handOverControl(mate, player, false, 0);
      return;
    }
  }
}

// --- Queries and setters ------------------------------------------------------------------------

void RECEIVE_setSprint(PlayerRecord* player, std::uint8_t on) {
  if (inTask(player, TASK_RECEIVE)) RECEIVE_state(player)->sprint = on;
}
bool RECEIVE_isSprinting(const PlayerRecord* player) {
  return inTask(player, TASK_RECEIVE) && RECEIVE_state(player)->sprint != 0;
}
// Tests for null but not for the task, so the value means something only while the player is
// receiving.
float RECEIVE_getDesiredHeading(const PlayerRecord* player) { return player ? RECEIVE_state(player)->desiredHeading : 0.0f; }
bool RECEIVE_hasHeaderPartner(const PlayerRecord* player) {
  return inTask(player, TASK_RECEIVE) && RECEIVE_state(player)->headerPartner != 0;
}
// The player record takes the defender in any task; the copy in the receive state is written only
// while that state belongs to him.
void RECEIVE_setClosingDefender(PlayerRecord* player, PlayerRecord* defender) {
  if (!player) return;
  player->closingDefender = defender;
  if (inTask(player, TASK_RECEIVE)) RECEIVE_state(player)->closingDefender = RECEIVE_ref(defender);
}
// True only for a kick that is both planned and locked, in the first-time sub-state. The outputs
// are optional and are left untouched when the result is false.
bool RECEIVE_isContactPending(const PlayerRecord* player, std::int32_t* contactTick, float* heading,
                              std::int32_t* planKind) {
  if (!inTask(player, TASK_RECEIVE) || player->taskSubState != RECEIVE_FIRST_TIME) return false;
  const ReceiveState& s = *RECEIVE_state(player);
  if (!s.planSet || !s.planLocked) return false;
  if (contactTick) *contactTick = s.contactTick;
  if (heading) *heading = s.heading;
  if (planKind) *planKind = s.planKind;
  return true;
}
bool RECEIVE_hasFirstTimePlan(const PlayerRecord* player) {
  return inTask(player, TASK_RECEIVE) && RECEIVE_state(player)->planSet != 0;
}
bool RECEIVE_isJostling(const PlayerRecord* player) {
  return inTask(player, kTaskJostleTackle) || (inTask(player, TASK_RECEIVE) && RECEIVE_state(player)->jostle != 0);
}
bool RECEIVE_setDribbleJostle(PlayerRecord* player, bool on, std::int32_t side, PlayerRecord* partner) {
  // The dribbling test must come before the cast below, which relies on the root being a dribble
  // instance. The sign of the stored side later limits which way RECEIVE_steer lets him turn.
  if (!inTask(player, TASK_RECEIVE) || !player->actor || !player->actor->IsDribbling()) return false;
  static_cast<Animation::DribbleInstance*>(player->actor->root)->SetJostle(on, static_cast<float>(side));
  ReceiveState& s = *RECEIVE_state(player);
  s.jostlePartner = RECEIVE_ref(partner);
  s.jostleSide = side;
  s.jostle = on ? 1 : 0;
  return true;
}

namespace {

// The first player of the controlling player's opponents (team order) who is
// in organic defence; none without a controlling player.
PlayerRecord* firstOrganicDefender() {
  const PlayerRecord* c = g_ball.controllingPlayer;
  if (!c || !c->team || !c->team->opponent) return nullptr;
  const TeamRecord* other = c->team->opponent;
  for (int i = 0; i < other->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = other->players[i];
    if (p && p->taskId == TASK_ORGANIC_DEFENCE) return p;
  }
  return nullptr;
}

}  // namespace

// The value (the touch heading) has no reader in the defender's approach:
// the anticipation point carries the direction.
void RECEIVE_setDefenderAnticipation(std::int32_t frames, const float* point, float) {
  // The delay is turned into an absolute tick, so the defender can compare it with the clock
  // without knowing when it was set.
  if (PlayerRecord* d = firstOrganicDefender()) DEFENCE_setAnticipation(d, point, now() + frames);
}
void RECEIVE_clearDefenderAnticipation() {
  if (PlayerRecord* d = firstOrganicDefender()) DEFENCE_clearAnticipation(d);
}

// --- The per-tick step ---------------------------------------------------------------------------

bool RECEIVE_steer(PlayerRecord* player) {
  ReceiveState& s = *RECEIVE_state(player);
  const ReceiveCpuServices& cpu = RECEIVE_cpu();
  // Starts at the present tick, so without a pending receiver the time left is 0 and the 50-tick
  // condition below fails.
  std::int32_t f = now();
  RECEIVE_getPendingReceiver(nullptr, &f, nullptr);
  // The CPU's choice of the receiver.
  if (s.headerPartner == 0 && g_ball.ticksSinceLaunch > 5 &&
      (!g_ball.owner || (s.touches <= 1 && f - now() >= 50))) {
    PlayerRecord* c = cpu.updateChosenReceiver();
    if (c && !inTask(c, TASK_RECEIVE) && !(c == g_ball.lastOwner && BALL_getLastTouchKind() == 256)) {
      PlayerRecord* r = RECEIVE_findReceiver(sideOf(c));
      if (!r) {
        RECEIVE_start(c, 0);
        return true;
      }
      // The present receiver gives way only while he is still in his trap approach. Once he is
      // running to a spot or dribbling, the other choice is discarded.
      if (rootType(r) == Animation::kInstanceTrap) {
        RECEIVE_end(r);
        RECEIVE_start(c, 0);
        // If the one replaced is the player being stepped, his task has just ended, so the caller
        // has to stop.
        return r != player;
      }
      cpu.clearChosenReceiver();
    }
  } else {
    cpu.clearChosenReceiver();
  }
  if (!inTask(player, TASK_RECEIVE)) return false;
  if (player->controller) {
    float run = 0.0f;
    // Without a run heading from the controller he keeps going the way he faces.
    s.desiredHeading = CONTROLLER_getRunHeading(player->controller, &run) ? run : facing(player);
    s.sprint = USERACTION_isSprintHeld(player) ? 1 : 0;
    const float m = CONTROLLER_getStickMagnitude(player->controller);
    // The stick has three steps: below a half is 0, exactly a half 2.5 and above it 5. Sprinting
    // ignores the amount and uses 95 percent of his sprint speed.
    s.desiredSpeed = s.sprint ? PLAYER_getSprintSpeed(player) * 0.95f : 5.0f * (m < 0.5f ? 0.0f : m > 0.5f ? 1.0f : 0.5f);
    // Chasing means pushing the stick past half to within 45 degrees of the ball's bearing. The
    // approach and trap steps use it to break off a planned reception and go after the ball.
    s.chasing = m > 0.5f && std::fabs(wrap(PLAYER_getHeadingToBall(player) - s.desiredHeading)) < 0.125f ? 1 : 0;
    if (cpu.sniperActive() && g_ball.controllingPlayer == player) {
      s.sprint = 0;
      s.desiredSpeed = std::min(s.desiredSpeed, 6.0f);
      cpu.sniperUpdate(player);
    }
  } else if (player->team && player->team->humanCount == 0) {
    if (g_matchState.phase == kPhaseInPlay && s.planLocked == 0) {
      const PlayerRecord* partner = RECEIVE_player(s.headerPartner);
      // The carrier decision follows one carrier at a time and starts afresh
      // whenever another asks: a player pulled into a header challenge waits
      // while a computer challenger's header is still open, else the two
      // restart each other's decision every tick and neither plans a header.
      const bool challengerDeciding = s.joinedDuel && inTask(partner, TASK_RECEIVE) && !partner->controller &&
                                      partner->team && partner->team->humanCount == 0 &&
                                      RECEIVE_state(partner)->planLocked == 0;
      if (challengerDeciding) {
        // Nothing decided yet.
      } else if (s.planSet) {
        if (cpu.updateBallCarrier(player, inAttackingThird(player), s.touches, const_cast<PlayerRecord*>(partner))) {
          s.desiredHeading = s.heading;
        } else {
          if (s.sprint) s.desiredSpeed = 7.5f;
          // The ordered kick stands until its touch: a later decision (a
          // dribble, or a held carrier) only steers him meanwhile.
          s.desiredHeading = cpu.dribbleHeading(player);
        }
      } else if (!partner && s.touches == 0 && (g_ball.ticksSinceLaunch < 5 || now() < s.contactTick - 20)) {
        // Nothing decided before the ball is near.
      } else if (!cpu.updateBallCarrier(player, true, s.touches, const_cast<PlayerRecord*>(partner))) {
        s.desiredHeading = cpu.dribbleHeading(player);
        // When the carrier decision returns false, he steers by the dribble heading and any plan
        // mark is cleared, so no kick is attempted.
        s.planSet = 0;
      }
      if (!inTask(player, TASK_RECEIVE)) return false;
      s.chasing = cpu.checkOptionInRange(player, 10.0f) ? 1 : 0;
      // No sprint in the last ten ticks before the first touch: with contactTick 200 that is 190
      // to 199. Outside that window he sprints when the ball is 80 or more away.
      if (s.touches == 0 && now() >= s.contactTick - 10 && now() < s.contactTick)
        s.sprint = 0;
      else
        s.sprint = distXZ(body(player), g_ball.position) >= 80.0f ? 1 : 0;
      s.desiredSpeed = s.sprint ? PLAYER_getSprintSpeed(player) * 0.95f : 5.0f;
    }
  }
  if (g_matchState.phase == kPhaseDeadBall && (g_ball.currentFlags & 0x10u) != 0) {
    s.desiredSpeed = 0.0f;
    s.chasing = 0;
  }
  if (s.jostle) {
    const float w = wrap(s.desiredHeading - facing(player));
    float turn = 0.0f;
    // A jostling player can only nudge his line, by a thirty-sixth of a turn (10 degrees), and
    // only if the wanted heading is within 68 degrees of his facing.
    if (std::fabs(w) < 0.18888889f) turn = w > 0.0f ? 0.027777778f : w < 0.0f ? -0.027777778f : 0.0f;
    // Turning is allowed to one side only. With jostleSide 1, a wanted turn of 0.1 becomes a nudge
    // of 0.0278 and is clamped to 0, while -0.1 keeps its -0.0278; a negative side reverses this.
    turn = s.jostleSide >= 0 ? std::clamp(turn, -0.375f, 0.0f) : std::clamp(turn, 0.0f, 0.375f);
    s.desiredHeading = wrap(facing(player) + turn);
    s.desiredSpeed = 5.0f;
  }
  return true;
}

namespace {

// Handles the two moving roots of the approach, trap and run-turn. With any other root, such as a
// clip whose end callback is still awaited, it does nothing.
void stepApproach(PlayerRecord* p, ReceiveState& s) {
  Animation::SequenceInstance* root = rootOf(p);
  if (!root) return;
  if (root->GetType() == Animation::kInstanceTrap) {
    auto* trap = static_cast<Animation::TrapInstance*>(root);
    PlayerRecord* other = p->team && p->team->opponent ? RECEIVE_findReceiver(p->team->opponent->side) : nullptr;
    // An opponent already dribbling in the line to the ball makes a trap pointless. He becomes the
    // controlling player and this one goes into a jostle tackle against him.
    if (other && other->actor && other->actor->IsDribbling() && DEFENCE_isInBallLine(other, p)) {
      BALL_setControllingPlayer(other);
      JOSTLE_startJostleTackle(p, other);
      return;
    }
    const float t = trap->GetTrapTime();
    // A trap time of 100000 or more means no interception, so no pending receiver is announced for
    // it.
    if (t < 100000.0f) RECEIVE_setPendingReceiver(p, now() + static_cast<std::int32_t>(t), trap->GetInterceptionPoint());
    trap->SetSpeedLimit(s.sprint ? PLAYER_getSprintSpeed(p) : 7.0f);
    float ahead[3];
    predict(10, ahead);
    const float travel = g_ball.travelHeading;
    // A low ball close ahead can be taken in stride, skipping the trap clip. He must be moving
    // faster than 5 and want to go roughly where he faces, and the ball must be slow or travelling
    // within 30 degrees of his run.
    if (BALL_getMaxHeight() < 8.0f && distXZ(ahead, body(p)) < 128.0f &&
        std::fabs(wrap(s.desiredHeading - facing(p))) < 0.1875f &&
        (g_ball.groundSpeed < 8.0f || std::fabs(wrap(travel - moveDirection(p))) < 0.0833333f) && bodySpeed(p) > 5.0f) {
      s.desiredSpeed = std::max(bodySpeed(p), 1.0f);
      s.desiredHeading = facing(p);
      const float phase = Animation::WrapPhase(2.0f * p->actor->GetCyclePhase());
      if (Animation::DribbleInstance* d = dribbleFromRun(p, bodySpeed(p), s.desiredSpeed, phase)) {
        RECEIVE_setDribbleSkill(p, d);
        d->SetTargetSpeed(s.desiredSpeed);
        d->SetTargetDirection(s.desiredHeading);
        // Cleared before the dribble is played; RECEIVE_onTrapEnd would otherwise still be due and
        // start a second trap.
        p->actor->SetUpdateCallback(nullptr, 0);
        playRoot(p, d, 6.0f);
      }
      setSubState(p, RECEIVE_DRIBBLE);
    }
  } else if (root->GetType() == Animation::kInstanceRunTurn) {
    const float d = wrap(PLAYER_getHeadingToBall(p) - moveDirection(p));
    // True when much of the run is still ahead: more than 20 ticks, or more than 60 if the ball
    // lies over 150 degrees off his line, since turning round costs time. With 30 ticks left, a
    // chasing player restarts for a ball in front but runs on for one behind.
    const bool late = s.pendingFrame - now() > (std::fabs(d) > 0.41666666f ? 60 : 20);
    PlayerRecord* pending = nullptr;
    const bool opponentPending = RECEIVE_getPendingReceiver(&pending, nullptr, nullptr) && pending &&
                                 sideOf(pending) != sideOf(p);
    if ((s.chasing && late) || (opponentPending && g_ball.position[1] < 80.0f)) RECEIVE_start(p, 0);
  }
}

// The per-tick dribble step: passes the steering to the dribble instance, announces the next touch
// and tries a waiting kick. If the actor is no longer dribbling the task is abandoned, which also
// protects the cast below.
void stepDribble(PlayerRecord* p, ReceiveState& s) {
  if (!p->actor || !p->actor->IsDribbling()) {
    RECEIVE_abandon(p, 0);
    return;
  }
  RECEIVE_offerControl(p);
  auto* d = static_cast<Animation::DribbleInstance*>(p->actor->root);
  // With a kick planned within 135 degrees of his facing, a running dribbler holds his present
  // line so that steering does not swing him round before the kick.
  const bool keepLine = s.planSet && d->runChild && std::fabs(wrap(s.heading - facing(p))) < 0.375f;
  d->SetTargetDirection(keepLine ? moveDirection(p) : s.desiredHeading);
  d->SetTargetSpeed(s.desiredSpeed);
  RECEIVE_setDribbleSkill(p, d);
  // Negative times and times of 100000 or more mean no touch is coming, so the pending receiver is
  // left as it was.
  if (d->ticksToTouch < 100000.0f && d->ticksToTouch >= 0.0f)
    RECEIVE_setPendingReceiver(p, now() + static_cast<std::int32_t>(d->ticksToTouch), d->touchPoint);
  if (s.planSet && !s.planLocked) RECEIVE_tryFirstTime(p);
  g_receiveFlag = 0;
}

// Waits at the reception spot until the trap clip has to start, then picks the clip, fits it to
// the ball and enters the dribble. High and ground balls share the steps; high ones choose by ball
// height and can be missed.
void stepTrapAtSpot(PlayerRecord* p, ReceiveState& s, bool high) {
  if (s.chasing && g_ball.position[1] < 64.0f && distXZ(g_ball.position, body(p)) > 160.0f) {
    RECEIVE_start(p, 0);
    return;
  }
  RECEIVE_autoFirstTime(p, false);
  // The automatic first-time call may have changed the task or the sub-state, and this step must
  // not go on for a state that is no longer current.
  if (!inTask(p, TASK_RECEIVE) || p->taskSubState != (high ? RECEIVE_HIGH_BALL : RECEIVE_GROUND_BALL)) return;
  if (s.planSet && !s.planLocked && RECEIVE_tryAerialForTrap(p)) {
    // Steps again at once so the new sub-state does not lose a tick.
    RECEIVE_task(p);
    return;
  }
  if (now() < s.contactTick) return;
  const float t = wrap(s.desiredHeading - facing(p));
  const Animation::Sequence* clip = nullptr;
  Animation::ContactRecord cr{};
  const Animation::SequenceBankEntry* group = high ? entry(p, "S_TRAP_CP") : nullptr;
  if (high) {
    // Choosing the clip needs the ball's height at contact, and that needs a contact time. The
    // group's first member supplies the time; the member chosen from that prediction then replaces
    // the record.
    if (!contactOf(firstSequence(group), &cr)) return RECEIVE_end(p);
  } else {
    const Animation::Sequence* stand = sequence(p, "TRAP_STAND");
    clip = stand ? Animation::FindBranchByAngle(stand, p->actor->bank, t, 6, 4) : nullptr;
    if (!contactOf(clip, &cr)) return RECEIVE_end(p);
  }
  float ball[3];
  predict(static_cast<int>(cr.time), ball);
  if (high && group && group->GetType() != Animation::kEntrySequence) {
    clip = Animation::FindSequence(static_cast<const Animation::SequenceList*>(group), ball[1], t);
    Animation::ContactRecord mc{};
    if (contactOf(clip, &mc)) cr = mc;
  }
  if (!clip) return RECEIVE_end(p);
  float spot[3];
  along(ball, facing(p) + cr.angle, -cr.distance, spot);
  // Late means starting more than one tick after the planned start, or being over 160 from the
  // spot. The player is then not moved onto it, since he can no longer meet the ball.
  const bool late = high && (now() - s.contactTick > 1 || distXZ(spot, body(p)) > 160.0f);
  if (!late) correctOnto(p, spot, cr.time);
  s.contactTick = now() + static_cast<std::int32_t>(cr.time);
  float highest = 0.0f;
  if (high && group && group->GetType() != Animation::kEntrySequence) {
    const auto* list = static_cast<const Animation::SequenceList*>(group);
    for (int i = 0; i < list->count; ++i) {
      Animation::ContactRecord m{};
      if (contactOf(firstSequence(list->entries[i]), &m)) highest = std::max(highest, m.height);
    }
  } else {
    highest = cr.height;
  }
  // The ball is missed if it passes more than 8 above the highest contact in the group: with a
  // highest contact of 90, a ball at 98 is still taken and one at 99 is not. The clip is then
  // played without the ball.
  if (high && (ball[1] > highest + 8.0f || late)) {
    if (Animation::ClipInstance* c = Animation::NewInstance<Animation::ClipInstance>(clip, 1.0f, 0.0f, false))
      playRoot(p, c, 6.0f);
    // Must follow playRoot, because RECEIVE_end reads the remaining time from the current root and
    // so holds him for the clip just started.
    RECEIVE_end(p);
    return;
  }
  Animation::SequenceInstance* d = nullptr;
  RECEIVE_trapIntoDribble(&d, p, nullptr, clip);
  if (d) {
    playRoot(p, d, 6.0f);
    // Drops the reference RECEIVE_trapIntoDribble handed out, now that the actor is playing the
    // dribble.
    Animation::SequenceInstance::Release(d);
  }
  if (high) {
    // The high ball is won, so the duel partner is let go, and button presses and the plan meant
    // for the air do not carry over into the dribble.
    if (s.headerPartner) RECEIVE_releasePartner(p);
    if (p->controller) CONTROLLER_resetButtonsOf(p->controller);
    s.planSet = 0;
  }
}

}  // namespace

// The per-tick step. It first checks that the ball is still the one he went for, then steers, then
// considers shielding, and finally runs the current sub-state. Several steps call it again after
// changing the sub-state, so the new one runs in the same tick.
void RECEIVE_task(PlayerRecord* player) {
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  // A new launch that was not stamped by this player means the ball has gone elsewhere, so
  // everything planned for it is void.
  if (s.launchStamp != g_ball.launchCount ||
      (g_matchState.phase == kPhaseDeadBall && (g_ball.currentFlags & 0x10u) != 0)) {
    RECEIVE_end(player);
    return;
  }
  // Steering can end this player's task or hand the reception to another, hence the second test.
  if (!RECEIVE_steer(player) || !inTask(player, TASK_RECEIVE)) return;
  const bool still = g_ball.groundSpeed == 0.0f && s.desiredSpeed <= 0.0f && g_ball.ticksSinceLaunch > 30;
  // Shielding starts on the held control, or by itself when ball and player have come to rest over
  // 30 ticks after the launch. A planned kick rules it out, and the dribble must be in its running
  // part.
  if ((USERACTION_isSlot13Held(player) || still) && !s.planSet && !s.planLocked &&
      (s.touches >= 1 || g_ball.groundSpeed == 0.0f) && player->actor && player->actor->IsDribbling() &&
      static_cast<Animation::DribbleInstance*>(player->actor->root)->runChild) {
    if (SHIELD_startShield(player, 0)) return;
  }
  switch (player->taskSubState) {
    case RECEIVE_APPROACH:
      stepApproach(player, s);
      break;
    case RECEIVE_RUN_TO_SPOT:
      if (now() >= s.arrivalTick) {
        // Ground trap is the default. Kind 4 becomes the high trap, or the wait if he joined a
        // partner's duel, and kind 6 the aerial contact.
        std::int32_t next = RECEIVE_GROUND_BALL;
        if (s.receptionKind == 4)
          next = s.headerPartner && s.joinedDuel ? RECEIVE_HEADER_WAIT : RECEIVE_HIGH_BALL;
        else if (s.receptionKind == 6)
          next = RECEIVE_AERIAL_CONTACT;
        // Set before the call to RECEIVE_task below, which would otherwise find
        // RECEIVE_RUN_TO_SPOT again and call itself without end.
        setSubState(player, next);
        if (const Animation::Sequence* stand = sequence(player, "TRAP_STAND"))
          if (Animation::ClipInstance* c = Animation::NewInstance<Animation::ClipInstance>(stand, 1.0f, 0.0f, false))
            playRoot(player, c, 4.0f);
        RECEIVE_task(player);
      }
      break;
    case RECEIVE_DRIBBLE:
      stepDribble(player, s);
      break;
    case RECEIVE_FIRST_TIME: {
      Animation::SequenceInstance* root = rootOf(player);
      if (root && root->GetType() == kInstanceTurningClip) root->SetHeading(s.desiredHeading);
      // The kick itself happens on the contact tick; until then the animation plays on.
      if (now() >= s.contactTick) RECEIVE_contact(player, &s);
      break;
    }
    case RECEIVE_HEADER_WAIT: {
      PlayerRecord* partner = RECEIVE_player(s.headerPartner);
      // The wait depends wholly on the partner. Once he has left the task there is no duel to
      // join, so this reception ends too.
      if (!inTask(partner, TASK_RECEIVE)) {
        RECEIVE_end(player);
      } else if (partner->taskSubState == RECEIVE_HIGH_BALL || partner->taskSubState == RECEIVE_AERIAL_CONTACT) {
        // The pair jumps together: the partner the header, this player its second role.
        const Animation::SequenceBankEntry* pair = entry(player, "2PLAYER_HEADER_JOSTLE");
        const Animation::Sequence* roles[2] = {firstSequence(pair), linked(player, pair, 1)};
        PlayerRecord* who[2] = {partner, player};
        // Both clips start in the same tick and share this player's mirrored flag, so the two
        // bodies stay matched. Only this player's sub-state changes here; the partner goes on with
        // his own step.
        for (int i = 0; i < 2; ++i)
          if (roles[i])
            if (Animation::ClipInstance* c =
                    Animation::NewInstance<Animation::ClipInstance>(roles[i], 1.0f, 0.0f, s.mirrored != 0))
              playRoot(who[i], c, 6.0f);
        setSubState(player, RECEIVE_HEADER);
      }
      break;
    }
    case RECEIVE_HEADER:
      RECEIVE_offerControl(player);
      // The player in the second role may still get his planned kick in; if it starts, the new
      // sub-state is stepped at once.
      if (s.planSet && !s.planLocked && RECEIVE_tryAerialFirstTime(player, AERIAL_PAIR_LOST)) RECEIVE_task(player);
      break;
    case RECEIVE_HIGH_BALL:
      stepTrapAtSpot(player, s, true);
      break;
    case RECEIVE_GROUND_BALL:
      stepTrapAtSpot(player, s, false);
      break;
    case RECEIVE_AERIAL_CONTACT:
      RECEIVE_aerialContactStep(player);
      break;
    case RECEIVE_DIVING_HEADER:
      RECEIVE_divingHeaderStep(player);
      break;
    default:
      break;
  }
}
