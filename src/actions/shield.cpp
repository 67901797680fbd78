// Task 47, the shield: the carrier's states, his clips and their ball
// touches, the marker's lean and pokes, and the placement of both.
#include "actions/shield.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actions/defence.h"
#include "actions/jostle.h"
#include "actions/keeper_markers.h"
#include "actions/receive.h"
#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/shield_internal.h"
#include "match/census.h"
#include "match/useraction.h"
#include "actions/tackle_clips.h"
#include "actions/tasks.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_trap.h"
#include "anim/seq_mixer.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "match/services.h"
#include "match/controller.h"
#include "platform/mathutil.h"

using namespace receive;
using namespace shield;

namespace {

// Carrier states.
constexpr std::int32_t kStart = 0, kTouches = 1, kClipEnd = 2, kHolding = 3, kJostleStart = 4, kJostle = 5,
                       kAfterTackle = 6, kAfterMove = 7;
// Marker states.
constexpr std::int32_t kMarkStart = 0, kMarkRun = 1, kMarkLean = 2, kMarkPoke = 4, kMarkWait = 5;

// Only the indexes are reset. Old entries stay in the array but are out of reach, since the
// readers stop at historyCount.
void clearHistory(ShieldState& s) { s.historyStart = s.historyCount = 0; }

// The newest input entry (null without one).
ShieldState::Input* newest(ShieldState& s) {
  if (s.historyCount <= 0) return nullptr;
  // The ring's oldest entry sits at historyStart, so the newest lies historyCount - 1 places
  // further on, wrapped at SHIELD_HISTORY.
  return &s.history[(s.historyStart + s.historyCount - 1) % SHIELD_HISTORY];
}

// Adds at most one entry per tick. A second call in the same tick returns early, so direction bits
// already added by SHIELD_onRightStick are not wiped.
void recordTick(ShieldState& s) {
  ShieldState::Input* last = newest(s);
  if (last && last->tick == now()) return;
  // A full ring gives up its oldest entry first, so a gesture can reach back at most
  // SHIELD_HISTORY recorded ticks.
  if (s.historyCount == SHIELD_HISTORY) {
    s.historyStart = (s.historyStart + 1) % SHIELD_HISTORY;
    --s.historyCount;
  }
  ShieldState::Input& e = s.history[(s.historyStart + s.historyCount) % SHIELD_HISTORY];
  // A new entry starts with bit 1 alone, which stands for a tick without a right-stick direction.
  // SHIELD_onRightStick adds its direction bits to this same entry.
  e.bits = 1;
  e.pad = 0;
  e.tick = now();
  ++s.historyCount;
}

// Schedules the touch record (property 28) from the base point and heading.
void scheduleTouch(ShieldState& s, const Animation::SequenceProperty* touch, float clipTime) {
  // The touch falls due when the clip reaches its time: a touch at 20 seen from clip time 12.5
  // gives 7 ticks, as the 7.5 is truncated. The travel is the record's second time less the touch
  // time, so 35 - 20 lets the ball roll for 15 ticks. touchStep reads a travel of zero or less as
  // a plain placement.
  const float t = static_cast<float>(touch->time);
  s.touchTime = t;
  s.touchTick = now() + static_cast<std::int32_t>(t - clipTime);
  s.touchTravel = touch->S32At(8) - touch->time;
  s.kickFlag = touch->body()[0] != 0 ? 1 : 0;
  along(s.basePoint, s.baseHeading + touch->F32At(12), static_cast<float>(touch->U16At(16)), s.touchTarget);
  s.touchTarget[1] = static_cast<float>(touch->U16At(18));
}

// Clip time of the playing root, or 0 when the player has no actor or nothing is playing.
float rootTime(const PlayerRecord* p) { return p->actor && p->actor->root ? p->actor->root->GetTime() : 0.0f; }

// A "SHIELD_MG" step at the player's present motion, with one reference.
Animation::SequenceInstance* shieldStep(PlayerRecord* p) {
  // The returned step carries a reference that the caller must give up, which dribbleFrom does.
  // The result is null without an actor or a move group of that name.
  const Animation::SequenceBankEntry* group = entry(p, "SHIELD_MG");
  if (!group || group->GetType() != Animation::kEntryMoveGroup || !p->actor) return nullptr;
  Animation::SequenceInstance* mg = Animation::NewInstance<Animation::MoveGroupInstance>(
      static_cast<const Animation::MoveGroup*>(group), wrap(moveDirection(p) - facing(p)), bodySpeed(p),
      p->actor->GetCyclePhase());
  if (mg) mg->AddRef();
  return mg;
}

// Uses up the caller's reference: the step is handed to the dribble first and released afterwards,
// so it must not be touched after this call.
void dribbleFrom(PlayerRecord* p, Animation::SequenceInstance* step) {
  RECEIVE_startDribble(p, step, true);
  Animation::SequenceInstance::Release(step);
}

// The running task is ended before the base task is set. The shield's scratch state must not be
// read as ShieldState after this.
void toBaseTask(PlayerRecord* p) {
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_BASE, true, false, 0, 0);
}

// The shield button: slot 13 with the controller.
bool holdsShieldButton(const PlayerRecord* p) { return p->controller && USERACTION_isSlot13Held(p); }

// The turn decision of a human holding the shield button.
void turnDecision(PlayerRecord* p) {
  // Headings are in turns, so 0.125 is 45 degrees. The value a is how far the attacked goal lies
  // to one side of the ball, seen from the player. Up to 45 degrees he simply faces the goal.
  const float G[3] = {0.0f, 0.0f, attackedGoalZ(p)};
  const float a = wrap(headingFrom(body(p), G) - PLAYER_getHeadingToBall(p));
  if (std::fabs(a) <= 0.125f) {
    p->actor->FaceTowards(G);
    return;
  }
  // A turn clip needs a slow ball. Above 0.375 (135 degrees) the half turns are taken, above
  // 0.1388889 (50 degrees) the quarter turns, and the sign picks the side: 0.25 gives
  // "SHIELD_TURN_90L", -0.4 gives "SHIELD_TURN_180R". Between 45 and 50 degrees no clip is played
  // and he just faces the ball.
  if (g_ball.groundSpeed < 4.0f) {
    const char* name = nullptr;
    if (std::fabs(a) > 0.375f)
      name = a <= 0.0f ? "SHIELD_TURN_180R" : "SHIELD_TURN_180L";
    else if (std::fabs(a) > 0.1388889f)
      name = a <= 0.0f ? "SHIELD_TURN_90R" : "SHIELD_TURN_90L";
    if (name) SHIELD_playMove(p, sequence(p, name), nullptr);
  }
  p->actor->FaceTowards(g_ball.position);
}

// Among the category-30 clips, the one whose turn over its length brings the
// facing nearest the stick heading.
const Animation::Sequence* chooseStickClip(PlayerRecord* p, float stick) {
  Animation::SequenceBank* bank = p->actor ? p->actor->bank : nullptr;
  if (!bank) return nullptr;
  const Animation::Sequence* best = nullptr;
  // Starts above any wrapped miss, so the first clip found is taken and the result is null only
  // without a bank or without clips. With facing 0.1, a clip turning 0.25 and the stick at 0.4,
  // the miss is 0.05.
  float bestMiss = 2.0f;
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, 30, -1, false); e;
       e = bank->FindNext()) {
    const auto* c = static_cast<const Animation::Sequence*>(e);
    const float miss = std::fabs(wrap(facing(p) + c->GetTurnBetween(0.0f, c->GetEndTime(), false) - stick));
    if (miss < bestMiss) {
      bestMiss = miss;
      best = c;
    }
  }
  return best;
}

// Decides what the holding carrier does next. Without input he can only be drawn into a jostle;
// with the shield button he walks the ball in the stick's direction; with the stick alone he
// dribbles away or plays a category-30 clip.
void stickDecision(PlayerRecord* p, ShieldState& s) {
  PlayerRecord* opponent = RECEIVE_player(s.other);
  // Only sets the state. The lean itself starts on the carrier's next tick, when
  // SHIELD_shieldCarrier reaches jostleStart.
  auto challenge = [&] {
    if (opponent && approxDistance(p, opponent) < 48.0f && inTask(opponent, TASK_ORGANIC_DEFENCE) &&
        DEFENCE_canApproachStillCarrier(opponent, p))
      setState(p, kJostleStart);
  };
  if (!s.inputPresent) {
    challenge();
    return;
  }
  if (holdsShieldButton(p)) {
    // The walk clips need the ball nearly still and within 40 of him. The stick's offset from his
    // facing picks the clip: under 45 degrees straight on, over 135 degrees back, otherwise left
    // for positive and right for negative, so -0.2 gives "SHIELD_WALK_90R".
    if (g_ball.groundSpeed < 2.0f && distXZ(body(p), g_ball.position) < 40.0f) {
      const float d = wrap(s.stickHeading - facing(p));
      const char* name = std::fabs(d) < 0.125f   ? "SHIELD_WALK_0"
                         : std::fabs(d) > 0.375f ? "SHIELD_WALK_180"
                         : d < 0.0f              ? "SHIELD_WALK_90R"
                                                 : "SHIELD_WALK_90L";
      const Animation::Sequence* walk = sequence(p, name);
      if (walk) {
        tackle::playClip(p, walk, facing(p), tackle::defaultBlend(walk), false);
        // The walk is started without SHIELD_playMove's contact test, so the touches are measured
        // from the body's own place and facing, with no shift toward the ball.
        copy3(s.basePoint, body(p));
        s.baseHeading = facing(p);
        if (const Animation::SequenceProperty* touch = walk->FindPropertyAfter(28, -1.0f)) scheduleTouch(s, touch, 0.0f);
        s.clip = RECEIVE_clipRef(walk);
        s.clipPlaying = 1;
        s.clipEndTick = now() + static_cast<std::int32_t>(walk->GetEndTime());
        setState(p, kTouches);
        return;
      }
    }
    challenge();
    return;
  }
  // A carrier already moving, or with the ball more than 64 away, goes straight into a dribble.
  // The standing clips below are for a slow player close to the ball.
  if (bodySpeed(p) > 4.0f || distXZ(body(p), g_ball.position) > 64.0f) {
    dribbleFrom(p, shieldStep(p));
    return;
  }
  if (const Animation::Sequence* c = chooseStickClip(p, s.stickHeading)) SHIELD_playMove(p, c, nullptr);
}

// The branch of the playing clip at its branch tick.
void tryBranch(PlayerRecord* p, ShieldState& s) {
  // The branch is tried on exactly one tick, and 0 means the clip has none. Gesture input that
  // arrives after that tick can no longer trigger it.
  if (s.branchTick == 0 || now() != s.branchTick) return;
  const Animation::Sequence* clip = RECEIVE_clip(s.clip);
  if (!clip) return;
  const Animation::TransitionRecord* chosen = nullptr;
  const Animation::Sequence* chosenClip = nullptr;
  std::int32_t earliest = 0;
  bool full = false;
  for (std::uint32_t j = 0; j < clip->GetBranchCount(0); ++j) {
    const Animation::TransitionRecord* b = clip->GetBranch(0, j);
    const Animation::Sequence* target = tackle::branchClip(clip, b);
    if (!target) continue;
    std::int32_t start = -1;
    const bool matched = SHIELD_matchGesture(p, target, &start);
    if (start < 0 || start >= now() + 10) continue;
    // The candidate whose gesture began earliest wins, whether complete or not. If one begun at
    // tick 100 is incomplete and another begun at 105 is complete, the first is chosen and no
    // branch is played.
    if (!chosen || start < earliest) {
      chosen = b;
      chosenClip = target;
      earliest = start;
      full = matched;
    }
  }
  if (chosen && full) SHIELD_playMove(p, chosenClip, chosen);
}

// Carries out the touch that is due. The branch is tried first because it may start another clip
// and reschedule the touch, hence the fresh look at the state and touchTick afterwards.
void touchStep(PlayerRecord* p, ShieldState& s) {
  tryBranch(p, s);
  if (p->taskSubState != kTouches || now() < s.touchTick) return;
  if (s.touchTravel <= 0)
    BALL_place(s.touchTarget, false);
  else if (s.kickFlag)
    BALL_kickToPoint(p, s.touchTarget, s.touchTravel, 0);
  else
    BALL_passToPoint(p, s.touchTarget, s.touchTravel, 0.0f, 0, false, false);
  // The carrier is named as receiver of his own touch at its target and arrival tick, so the ball
  // is played on to himself.
  RECEIVE_setPendingReceiver(p, now() + s.touchTravel, s.touchTarget);
  // The serial is read again after his own touch. Otherwise SHIELD_shieldCarrier would take the
  // new launch count for somebody else's touch and end the shield on the next tick.
  s.ballSerial = g_ball.launchCount;
  ++s.touchCount;
  const Animation::Sequence* clip = RECEIVE_clip(s.clip);
  // A clip can hold several touches. The search continues after the last touch time, and the
  // clip's running time is passed because the clip is already under way, unlike at its start.
  if (const Animation::SequenceProperty* next = clip ? clip->FindPropertyAfter(28, s.touchTime) : nullptr) {
    scheduleTouch(s, next, rootTime(p));
    return;
  }
  // The stick's category-30 clips end in kAfterMove, which can lead into a dribble. Other clips
  // end in kClipEnd, which returns to holding.
  setState(p, clip && clip->category == 30 ? kAfterMove : kClipEnd);
}

// States 4 and 5: the carrier leans on an organic defender.
void jostleStart(PlayerRecord* p, ShieldState& s) {
  PlayerRecord* opponent = RECEIVE_player(s.other);
  // He faces the ball and leans the opposite way, half a turn from it. The opponent is then
  // started as marker, and his first tick runs inside that call.
  playLean(p, 5.0f, wrap(PLAYER_getHeadingToBall(p) + 0.5f), PLAYER_getHeadingToBall(p));
  setState(p, kJostle);
  if (opponent) SHIELD_startShield(opponent, SHIELD_MARKER);
}

void jostle(PlayerRecord* p, ShieldState& s) {
  PlayerRecord* opponent = RECEIVE_player(s.other);
  // The two lean weights add up to 10, so a marker's balance of 5.6 leaves the carrier 4.4. Until
  // the opponent is in the shield task both sides count as even at 5.
  const float balance = opponent && inTask(opponent, TASK_SHIELD) ? 10.0f - SHIELD_state(opponent)->balance : 5.0f;
  steerLean(p, s.headingToOther, balance);
  if (opponent) SHIELD_placeCarrier(p, opponent);
  // He stays in the jostle until the stick points within 60 degrees of his facing. With the button
  // held, or with no marker leaning on him, he restarts the shield; otherwise he breaks away
  // dribbling and the marker goes into a jostle tackle.
  if (!s.inputPresent || std::fabs(wrap(s.stickHeading - facing(p))) >= 1.0f / 6.0f) return;
  const bool marking = opponent && inTask(opponent, TASK_SHIELD) && SHIELD_state(opponent)->role == SHIELD_MARKER &&
                       opponent->taskSubState == kMarkLean;
  if (holdsShieldButton(p) || !marking) {
    setState(p, kStart);
    return;
  }
  dribbleFrom(p, shieldStep(p));
  if (const Animation::SequenceBankEntry* g = entry(opponent, "SHIELD_MG"); g && opponent->actor)
    playGroup(opponent, g, 8.0f);
  JOSTLE_startJostleTackle(opponent, p);
}

// The carrier's input of the tick; false when the CPU decided something.
bool readInput(PlayerRecord* p, ShieldState& s) {
  const ReceiveCpuServices& cpu = RECEIVE_cpu();
  if (p->controller) {
    // The tick is recorded before the stick is read, so the gesture history also holds ticks
    // without input. When the stick is released, stickHeading keeps its last value and
    // inputPresent alone tells the difference.
    recordTick(s);
    if (cpu.sniperActive() && g_ball.controllingPlayer == p) cpu.sniperUpdate(p);
    float h = 0.0f;
    s.inputPresent = CONTROLLER_getRunHeading(p->controller, &h) ? 1 : 0;
    if (s.inputPresent) s.stickHeading = h;
    return true;
  }
  // The computer's decision may have put the player into another task, so the caller must stop for
  // this tick. Otherwise he counts as pressing toward his dribble heading.
  if (cpu.updateBallCarrier(p, true, s.touchCount, nullptr)) return false;
  s.stickHeading = cpu.dribbleHeading(p);
  s.inputPresent = 1;
  return true;
}

}  // namespace

namespace shield {

// Restarts the state's frame counter with the state. The jostle test also needs the tick of the
// change, and its scratch is written only when that task is the running one.
void setState(PlayerRecord* p, std::int32_t state) {
  p->taskSubState = state;
  p->taskFrame = 0;
  if (inTask(p, TASK_JOSTLE_TEST)) SHIELD_testState(p)->stateTick = now();
}

// Estimates the ground distance as the longer side plus half the shorter: 30 and 40 give 55 where
// the true distance is 50. The estimate is never below the true distance, so a range test with it
// is slightly strict.
float approxDistance(const PlayerRecord* a, const PlayerRecord* b) {
  const float dx = std::fabs(body(b)[0] - body(a)[0]), dz = std::fabs(body(b)[2] - body(a)[2]);
  return dx + dz - std::min(dx, dz) * 0.5f;
}

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

void playLean(PlayerRecord* p, float weight, float heading, float facingHeading) {
  const Animation::SequenceBankEntry* g = entry(p, "JOSTLE_TEST_MG");
  if (!g || g->GetType() != Animation::kEntryMoveGroup || !p->actor) return;
  auto* blend = Animation::NewInstance<Animation::ChildBlendInstance>(static_cast<const Animation::MoveGroup*>(g),
                                                                     p->actor->playback, heading, weight);
  if (!blend) return;
  // Our own reference is held across Play and dropped right after it, so the instance stays valid
  // during the call. steerLean later finds the lean again through the actor's root.
  blend->AddRef();
  p->actor->Play(blend, facingHeading, 20.0f, nullptr, 0, 0);
  Animation::SequenceInstance::Release(blend);
}

// Changes the running lean in place instead of starting a new one. While a clip is the root, such
// as a failed tackle, the type test makes this do nothing, and that test is also what makes the
// cast valid.
void steerLean(PlayerRecord* p, float heading, float weight) {
  Animation::SequenceInstance* root = p->actor ? p->actor->root : nullptr;
  if (!root || root->GetType() != Animation::kInstanceChildBlend) return;
  auto* blend = static_cast<Animation::ChildBlendInstance*>(root);
  blend->childBodyHeading = heading;
  blend->childSpeed = weight;
}

bool playsLean(const PlayerRecord* p) {
  const Animation::SequenceInstance* root = p->actor ? p->actor->root : nullptr;
  return root && root->GetType() == Animation::kInstanceChildBlend;
}

std::int32_t attribute16(const PlayerRecord* p) { return p->attributes ? p->attributes[16] : 0; }

// Sets the actor's position on the ground and keeps his last position with it.
void placeBody(PlayerRecord* p, const float at[3]) {
  if (!p->actor) return;
  // The height is forced to 0, so callers may pass a point whose height means nothing.
  const float ground[3] = {at[0], 0.0f, at[2]};
  p->actor->SetPosition(ground);
}

// Starts the group at the player's present direction, speed and cycle phase. It does nothing when
// the entry is missing or is not a move group, so callers can pass a lookup result unchecked.
void playGroup(PlayerRecord* p, const Animation::SequenceBankEntry* group, float blend) {
  if (!p->actor || !group || group->GetType() != Animation::kEntryMoveGroup) return;
  if (Animation::SequenceInstance* mg = Animation::NewInstance<Animation::MoveGroupInstance>(
          static_cast<const Animation::MoveGroup*>(group), wrap(moveDirection(p) - facing(p)), bodySpeed(p),
          p->actor->GetCyclePhase()))
    playRoot(p, mg, blend);
}

}  // namespace shield

// Both views lie over the same taskScratch bytes. Check with inTask which task is running before
// using either, or one task's fields are read as the other's.
ShieldState* SHIELD_state(PlayerRecord* player) { return reinterpret_cast<ShieldState*>(player->taskScratch); }
JostleTestState* SHIELD_testState(PlayerRecord* player) {
  return reinterpret_cast<JostleTestState*>(player->taskScratch);
}

bool SHIELD_startShield(PlayerRecord* player, std::int32_t markerRole) {
  if (!player || !player->actor) return false;
  PLAYER_endTask(player);
  // The role is written after the task is set and before the first tick, because SHIELD_shieldTask
  // chooses its branch by it. A carrier also becomes the ball's owner first, since a marker finds
  // his carrier through g_ball.owner.
  PLAYER_setTask(player, TASK_SHIELD, false, false, 0, 0);
  SHIELD_state(player)->role = markerRole != 0 ? SHIELD_MARKER : SHIELD_CARRIER;
  if (markerRole == 0) {
    CENSUS_countFor(player, CENSUS_SHIELD);
    BALL_setOwner(player, 0);
  }
  SHIELD_shieldTask(player);
  return true;
}

void SHIELD_shieldTask(PlayerRecord* player) {
  if (!inTask(player, TASK_SHIELD)) return;
  if (SHIELD_state(player)->role == SHIELD_MARKER)
    SHIELD_shieldMarker(player);
  else
    SHIELD_shieldCarrier(player);
}

// Runs one tick of the carrier: check the ball, read the input, find the nearest opponent, then
// act on the state. The launch count is not compared in kStart, because ballSerial is first taken
// there. Every later state relies on it to notice a touch by someone else.
void SHIELD_shieldCarrier(PlayerRecord* p) {
  ShieldState& s = *SHIELD_state(p);
  // 1. Somebody else touched the ball.
  if (g_ball.launchCount != s.ballSerial && p->taskSubState > kStart) {
    SHIELD_exitJostleTest(p);
    toBaseTask(p);
    return;
  }
  // 2. - 3.
  if (!readInput(p, s) || !inTask(p, TASK_SHIELD)) return;
  PlayerRecord* opponent = RECEIVE_cpu().nearestOpponent(p);
  s.other = RECEIVE_ref(opponent);
  s.headingToOther = opponent ? headingFrom(body(p), body(opponent)) : facing(p);
  // 4.
  switch (p->taskSubState) {
    case kStart:
      s.ballSerial = g_ball.launchCount;
      s.tackleTries = 0;
      s.touchCount = 2;
      clearHistory(s);
      playGroup(p, entry(p, "SHIELD_MG"), 8.0f);
      p->actor->clipPlaying = false;
      setState(p, kHolding);
      break;
    case kTouches:
      touchStep(p, s);
      break;
    case kClipEnd:
      tryBranch(p, s);
      // A branch may just have started a new clip, so the state is tested again before this one is
      // allowed to finish.
      if (p->taskSubState != kClipEnd || now() < s.clipEndTick) break;
      // Clearing the flag lets SHIELD_onRightStick start skill clips again. The history goes too,
      // so input made during the clip does not count toward the next gesture. Holding then runs in
      // the same tick.
      s.clipPlaying = 0;
      clearHistory(s);
      setState(p, kHolding);
      [[fallthrough]];
    case kHolding: {
      // Renewed on each holding tick, 8 ticks ahead at the ball's present place, so he stays its
      // pending receiver while he stands over it.
      RECEIVE_setPendingReceiver(p, now() + 8, g_ball.position);
      // SHIELD_onRightStick measures the stick against this facing, so gesture directions are
      // relative to the player and not to the pitch.
      s.facingAtStart = facing(p);
      float target[3], speed = 0.0f;
      SHIELD_computeMove(p, target, &speed);
      p->actor->SetMoveTarget(target, false);
      p->actor->SetDesiredSpeed(speed);
      if (holdsShieldButton(p)) turnDecision(p);
      else p->actor->FaceTowards(g_ball.position);
      if (inTask(p, TASK_SHIELD)) stickDecision(p, s);
      break;
    }
    case kJostleStart:
      jostleStart(p, s);
      break;
    case kJostle:
      jostle(p, s);
      break;
    // waitTick was set by the marker's failed tackle in SHIELD_tryTackle. Both players wait for
    // the same tick and so return to the lean together.
    case kAfterTackle:
      if (now() >= s.waitTick) setState(p, kJostle);
      break;
    case kAfterMove:
      if (now() < s.clipEndTick) break;
      if (holdsShieldButton(p)) {
        setState(p, kHolding);
      } else {
        // Without the button he leaves the clip dribbling, by the clip's own exit step if it has
        // one and by a "SHIELD_MG" step otherwise. dribbleFrom releases whichever is used.
        const Animation::Sequence* clip = RECEIVE_clip(s.clip);
        Animation::SequenceInstance* step = clip ? tackle::exitStepInstance(clip, false) : nullptr;
        dribbleFrom(p, step ? step : shieldStep(p));
      }
      break;
    default:
      break;
  }
}

void SHIELD_computeMove(PlayerRecord* p, float target[3], float* speed) {
  const ShieldState& s = *SHIELD_state(p);
  // 1. The stance point behind the ball.
  float g = PLAYER_getHeadingToBall(p);
  // With no opponent, or with the button held, a player already within 45 degrees of the goal line
  // lines up on the goal instead of the ball.
  if (s.other == 0 || holdsShieldButton(p)) {
    const float G[3] = {0.0f, 0.0f, attackedGoalZ(p)};
    const float toGoal = headingFrom(body(p), G);
    if (std::fabs(wrap(toGoal - g)) <= 0.125f) g = toGoal;
  }
  float S[3];
  // The negative distance puts the point 32 on the near side of the ball: with the ball at z = 100
  // and heading 0, he aims to stand at z = 68.
  along(g_ball.position, g, -32.0f, S);
  // 2. The ball's ground velocity less a pull toward the stance point.
  const float travel = g_ball.travelHeading;
  const float V[2] = {g_ball.groundSpeed * std::sin(kTwoPi * travel), g_ball.groundSpeed * std::cos(kTwoPi * travel)};
  const float D = distXZ(body(p), S);
  // The pull grows with the distance from the stance point and stops at 7: 48 away gives 3.5, 96
  // or more gives 7. At the point itself it is 0, so the undefined heading there does no harm.
  const float q = 7.0f * std::clamp(D / 96.0f, 0.0f, 1.0f);
  const float back = headingFrom(S, body(p));
  // Taking the pull away along the line from the stance point to the body moves him toward the
  // point while he keeps pace with the ball. The target lies 160 out and gives only the direction;
  // the vector's length is the speed.
  const float W[2] = {V[0] - q * std::sin(kTwoPi * back), V[1] - q * std::cos(kTwoPi * back)};
  along(body(p), headingOf(W[0], W[1]), 160.0f, target);
  *speed = std::hypot(W[0], W[1]);
}

bool SHIELD_playMove(PlayerRecord* p, const Animation::Sequence* clip, const Animation::TransitionRecord* branch) {
  if (!clip || !p->actor || !inTask(p, TASK_SHIELD)) return false;
  ShieldState& s = *SHIELD_state(p);
  // 1.
  Animation::ContactRecord cr{};
  // Up to the distance test nothing has been changed, so a false result leaves the current state
  // and clip running.
  if (!contactOf(clip, &cr)) return false;
  float B[3], K[3];
  // B is where the ball is predicted to be at the contact time, K where the clip would meet it
  // from here. A fresh move is refused when they are 48 or more apart; a branch is accepted
  // whatever the gap.
  predict(static_cast<int>(cr.time), B);
  along(body(p), facing(p) + cr.angle, cr.distance, K);
  if (!branch && distXZ(B, K) >= 48.0f) return false;
  // 2.
  clearHistory(s);
  const float blend = branch ? static_cast<float>(branch->extra) : tackle::defaultBlend(clip);
  const float heading = facing(p);
  tackle::playClip(p, clip, heading, blend, false);
  s.clip = RECEIVE_clipRef(clip);
  s.clipPlaying = 1;
  s.branchTick = clip->GetBranchListCount() > 0 && clip->GetBranchCount(0) > 0
                     ? now() + static_cast<std::int32_t>(clip->GetBranchTime(0))
                     : 0;
  // 3.
  if (const Animation::SequenceProperty* touch = clip->FindPropertyAfter(28, -1.0f)) {
    // The touches start from a base moved by the same gap that the position correction closes.
    // With B 6 and 8 beyond K in x and z, body and base both shift by 6 and 8, which keeps the
    // touch targets in line with the corrected player.
    for (int i = 0; i < 3; ++i) s.basePoint[i] = body(p)[i] + (B[i] - K[i]);
    s.basePoint[1] = 0.0f;
    s.baseHeading = heading;
    scheduleTouch(s, touch, 0.0f);
    setState(p, kTouches);
  } else {
    setState(p, kClipEnd);
  }
  // 4.
  s.clipEndTick = now() + static_cast<std::int32_t>(clip->GetEndTime());
  // The gap is closed by the time of contact, over at least one tick so that a contact at time 0
  // still gets a valid duration.
  p->actor->SetPositionCorrection(B[0] - K[0], B[2] - K[2], cr.time > 1.0f ? cr.time : 1.0f);
  // 5. The beaten defender's reaction.
  const Animation::Sequence* reaction = linked(p, clip, 1);
  const TeamRecord* opp = p->team ? p->team->opponent : nullptr;
  // From here on true is returned in all cases: the carrier's move has begun, and the defender's
  // reaction is optional.
  if (!reaction || !opp || !p->actor->bank) return true;
  float distance = 0.0f, direction = 0.0f;
  // The bank's offset between the two clips tells where the defender should stand for them to fit.
  // E is that place on the pitch, and the nearest opponent qualifies only within 80 of it and
  // within 25 degrees (0.0694444) of its direction.
  p->actor->bank->GetEntryOffset(reaction, clip, &distance, &direction);
  const float expectedHeading = wrap(heading + p->actor->bank->GetEntryHeadingDelta(reaction, clip));
  const float expectedDirection = wrap(heading + direction);
  float E[3];
  along(body(p), expectedDirection, distance, E);
  float d = 0.0f;
  PlayerRecord* o = MATCH_teamQueries().findNearestPlayer(E, const_cast<TeamRecord*>(opp), -1, &d);
  if (!o || !o->actor || d >= 80.0f) return true;
  if (std::fabs(wrap(headingFrom(body(p), body(o)) - expectedDirection)) > 0.0694444f) return true;
  if (std::fabs(wrap(moveDirection(o) - expectedHeading)) <= 0.25f) return true;
  if (std::fabs(wrap(facing(o) - expectedHeading)) <= 0.4166667f || bodySpeed(o) <= 1.0f) return true;
  // An organic defender plays the reaction within his own task. Any other is put in TASK_HOLD for
  // the clip's length, so that his former task does not act during it.
  if (inTask(o, TASK_ORGANIC_DEFENCE)) {
    DEFENCE_playClip(o, reaction);
  } else {
    tackle::playClip(o, reaction, facing(o), tackle::defaultBlend(reaction), false);
    PLAYER_endTask(o);
    PLAYER_setTask(o, TASK_HOLD, false, false, tackle::clipTicks(reaction), 0);
  }
  correctOnto(o, E, static_cast<float>(std::max(tackle::clipTicks(reaction), 1)));
  return true;
}

// Walks the history from oldest to newest through four gesture steps, at most one step per entry.
// startTick can be set although the result is false, which lets callers rank unfinished gestures;
// it stays -1 when nothing matched.
bool SHIELD_matchGesture(PlayerRecord* p, const Animation::Sequence* clip, std::int32_t* startTick) {
  if (startTick) *startTick = -1;
  const Animation::SequenceProperty* g = clip ? clip->FindProperty(47) : nullptr;
  if (!g || !inTask(p, TASK_SHIELD)) return false;
  ShieldState& s = *SHIELD_state(p);
  int step = 0;
  std::int32_t start = -1;
  for (int i = 0; i < s.historyCount && step < 4; ++i) {
    const ShieldState::Input& e = s.history[(s.historyStart + i) % SHIELD_HISTORY];
    const std::uint32_t word = g->U32At(8 + 4 * step);
    // The low five bits of a step's word are forbidden directions, the bits above them the
    // accepted ones, any of which will do. The word 0x44 forbids 0x4 and accepts 0x2: an entry of
    // 0x3 advances, but 0x7 does not, because the forbidden bits are tested first.
    const std::uint32_t forbidden = word & 0x1fu, required = word >> 5;
    if ((e.bits & forbidden) != 0) {
      start = -1;
    } else if ((e.bits & required) != 0) {
      ++step;
      if (start < 0) start = e.tick;
    }
  }
  if (startTick) *startTick = start;
  return step == 4;
}

void SHIELD_onRightStick(PlayerRecord* p, float rightStick) {
  if (!inTask(p, TASK_SHIELD)) return;
  ShieldState& s = *SHIELD_state(p);
  // The stick's angle is rounded to the nearest quarter turn, halves away from zero: 0.3 gives 1,
  // -0.2 gives -1. Half a turn can come out as 2 or -2, so both are folded into 2.
  const float q0 = 4.0f * wrap(rightStick - s.facingAtStart);
  int q = static_cast<int>(q0 < 0.0f ? -std::floor(-q0 + 0.5f) : std::floor(q0 + 0.5f));
  if (q == -2) q = 2;
  // Makes sure the tick has an entry, so newest cannot return null here. Several readings within a
  // tick gather their bits in that one entry.
  recordTick(s);
  ShieldState::Input* last = newest(s);
  last->bits |= q == 0 ? 0x10 : q == 1 ? 0x2 : q == -1 ? 0x8 : 0x4;
  last->tick = now();
  // During a clip the input is only recorded, and tryBranch looks at it at the branch tick. A
  // marker's input starts no skill clip either.
  if (s.role != SHIELD_CARRIER || s.clipPlaying || !p->actor || !p->actor->bank) return;
  // The skill clip of his level with the earliest matched start.
  static constexpr std::uint32_t kLevelBit[4] = {1, 2, 4, 8};
  // A clip is open to him if it carries his level's bit or the shared bit 0x10. Level 2 gives 0x4
  // | 0x10 = 0x14; clips of lower levels are not included by that.
  const std::uint32_t mask = kLevelBit[std::clamp(PLAYER_getAttributeLevel(p, 5), 0, 3)] | 0x10u;
  Animation::SequenceBank* bank = p->actor->bank;
  const Animation::Sequence* chosen = nullptr;
  std::int32_t earliest = 0;
  bool full = false;
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, 29, -1, false); e;
       e = bank->FindNext()) {
    if ((e->flags & mask) == 0) continue;
    const auto* c = static_cast<const Animation::Sequence*>(e);
    if (linked(p, c, 0) != c && linked(p, c, 0)) continue;  // only a chain's own head
    // FindNext continues from the bank's query state, so its position is kept and put back around
    // the gesture test.
    const std::int32_t queryLast = bank->query.last;
    std::int32_t start = -1;
    const bool matched = SHIELD_matchGesture(p, c, &start);
    bank->query.last = queryLast;
    if (start < 0 || start >= now() + 100) continue;
    if (!chosen || start < earliest) {
      chosen = c;
      earliest = start;
      full = matched;
    }
  }
  if (chosen && full) SHIELD_playMove(p, chosen, nullptr);
}

void SHIELD_shieldMarker(PlayerRecord* m) {
  ShieldState& s = *SHIELD_state(m);
  PlayerRecord* carrier = g_ball.owner;
  s.other = RECEIVE_ref(carrier);
  // The carrier may leave the shield while the poke runs, because SHIELD_tryTackle itself puts him
  // in TASK_HOLD. In the other states this exit also guarantees a carrier for the code below.
  if (m->taskSubState != kMarkPoke && (!carrier || !inTask(carrier, TASK_SHIELD))) {
    SHIELD_leaveClip(m);
    toBaseTask(m);
    return;
  }
  float stick = 0.0f;
  if (m->controller && CONTROLLER_getRunHeading(m->controller, &stick))
    s.stickHeading = stick;
  else if (carrier)
    s.stickHeading = headingFrom(body(m), body(carrier));
  if (m->taskSubState == kMarkLean) {
    // A human marker's aim shifts by 2 percent for each point of attribute difference: 10 points
    // more gives 6 instead of 5. The balance moves at most 0.1 a tick, so that shift takes about
    // 10 ticks.
    const float aim = m->controller ? 5.0f * (1.0f + 0.02f * static_cast<float>(attribute16(m) - attribute16(carrier)))
                                    : 5.0f;
    s.balance += std::clamp(aim - s.balance, -0.1f, 0.1f);
    if (inTask(carrier, TASK_SHIELD)) SHIELD_state(carrier)->balance = 10.0f - s.balance;
    // This can change the state to kMarkPoke or kMarkWait, and the switch below then handles the
    // new state in the same tick.
    if (!m->controller && now() >= s.nextPokeTick) SHIELD_tryTackle(m);
  }
  switch (m->taskSubState) {
    case kMarkStart:
      s.tackleTries = 0;
      // A computer marker's first try comes 50 to 99 ticks after the start. The draw comes from
      // the simulation generator, so adding or moving a draw changes the numbers that later users
      // get.
      s.nextPokeTick = now() + 50 + static_cast<std::int32_t>(MATH_simRandom() % 50u);
      setState(m, kMarkRun);
      break;
    case kMarkRun:
      m->actor->SetMoveTarget(body(carrier), false);
      m->actor->SetDesiredSpeed(4.0f);
      m->actor->FaceTowards(body(carrier));
      if (distXZ(body(m), body(carrier)) < 32.0f) {
        const float h = headingFrom(body(m), body(carrier));
        playLean(m, 5.0f, h, h);
        // Once within 32 he is brought in a single tick to the spot 32 behind the carrier's
        // facing, where the lean begins.
        float behind[3];
        along(body(carrier), facing(carrier), -32.0f, behind);
        correctOnto(m, behind, 1.0f);
        setState(m, kMarkLean);
      }
      break;
    case kMarkLean:
      steerLean(m, headingFrom(body(m), body(carrier)), s.balance);
      SHIELD_placeMarker(m, carrier);
      if (!DEFENCE_canApproachStillCarrier(m, carrier)) {
        SHIELD_leaveClip(m);
        // The carrier is sent back to kStart so that he does not go on leaning alone, and the
        // marker returns to organic defence.
        if (inTask(carrier, TASK_SHIELD)) setState(carrier, kStart);
        DEFENCE_startOrganicDefence(m);
      }
      break;
    case kMarkPoke:
      // In this state nextPokeTick holds the poke's contact tick. The ball is pushed along the
      // facing saved when the poke began, which must be read before toBaseTask gives up the
      // scratch state.
      if (now() < s.nextPokeTick) break;
      if (const Animation::Sequence* poke = sequence(m, "SHIELD_TACKLE_5"))
        if (const Animation::SequenceProperty* k = poke->FindProperty(52)) {
          BallContact c{};
          copy3(c.point, g_ball.position);
          KEEPER_kickRecordContact(k, 1.0f, 0.0f, false, &c);
          c.speedScale = 1.0f;
          BALL_pushOffSurface(m, c, s.facingAtStart, 1.0f);
        }
      toBaseTask(m);
      // The marker is made owner and released at once, so the ball passes from the carrier to him
      // and then runs loose.
      BALL_setOwner(m, 0);
      BALL_releaseOwner(m, false);
      break;
    case kMarkWait:
      if (now() >= s.waitTick) setState(m, kMarkLean);
      break;
    default:
      break;
  }
}

void SHIELD_tryTackle(PlayerRecord* m) {
  if (!inTask(m, TASK_SHIELD) || SHIELD_state(m)->role != SHIELD_MARKER || m->taskSubState != kMarkLean) return;
  ShieldState& s = *SHIELD_state(m);
  PlayerRecord* carrier = RECEIVE_player(s.other);
  // A tackle needs both men settled in the lean. One who is still waiting after a failed try, or
  // already breaking away, is left alone.
  if (!inTask(carrier, TASK_SHIELD) || carrier->taskSubState != kJostle) return;
  const std::int32_t la = PLAYER_getAttributeLevel(m, 16), lb = PLAYER_getAttributeLevel(carrier, 16);
  // The number of failures before a success depends on the levels. Equal levels give 3, so the
  // fourth try wins the ball; a marker two levels better fails once, and one three levels better
  // wins at the first try.
  if (s.tackleTries < lb - la + 3) {
    ++s.tackleTries;
    const Animation::Sequence* fail = sequence(m, "SHIELD_TACKLE_FAIL");
    const Animation::Sequence* answer = sequence(carrier, "SHIELD_TACKLE_FAIL_2");
    const std::int32_t end = now() + (fail ? tackle::clipTicks(fail) : 0);
    // The end callback receives the player through dataOf and leads him back into the lean, so no
    // state has to restart it.
    if (fail) m->actor->PlayClip(fail, facing(m), 1.0f, 0.0f, 8.0f, false, SHIELD_onLeanClipEnd, dataOf(m), 0);
    if (answer && carrier->actor)
      carrier->actor->PlayClip(answer, facing(carrier), 1.0f, 0.0f, 8.0f, false, SHIELD_onLeanClipEnd, dataOf(carrier),
                               0);
    s.waitTick = end;
    setState(m, kMarkWait);
    SHIELD_state(carrier)->waitTick = end;
    setState(carrier, kAfterTackle);
    return;
  }
  s.tackleTries = 0;
  const Animation::Sequence* poke = sequence(m, "SHIELD_TACKLE_5");
  Animation::ContactRecord cr{};
  contactOf(poke, &cr);
  if (poke) tackle::playClip(m, poke, facing(m), tackle::defaultBlend(poke), false);
  // The same field that timed the tries now marks the contact tick at which kMarkPoke pushes the
  // ball.
  s.nextPokeTick = now() + static_cast<std::int32_t>(cr.time);
  s.facingAtStart = facing(m);
  setState(m, kMarkPoke);
  const Animation::Sequence* lost = sequence(carrier, "SHIELD_TACKLE_5_2");
  if (lost) tackle::playClip(carrier, lost, facing(carrier), 8.0f, false);
  // The beaten carrier leaves the shield and is held for the length of his clip, or for one tick
  // when the clip is missing.
  PLAYER_endTask(carrier);
  PLAYER_setTask(carrier, TASK_HOLD, false, false, lost ? tackle::clipTicks(lost) : 1, 0);
}

// Moves the carrier around the ball: his bearing turns toward the marker's by at most 0.005 turn
// (1.8 degrees) a tick, which brings him between marker and ball, while his distance creeps toward
// 32 by at most 0.2. His body turns to the ball by at most 0.02 turn a tick.
void SHIELD_placeCarrier(PlayerRecord* carrier, PlayerRecord* marker) {
  const float r = distXZ(g_ball.position, body(carrier));
  const float b = headingFrom(g_ball.position, body(carrier));
  const float m = headingFrom(g_ball.position, body(marker));
  float at[3];
  along(g_ball.position, wrap(b + std::clamp(wrap(m - b), -0.005f, 0.005f)), r + std::clamp(32.0f - r, -0.2f, 0.2f),
        at);
  placeBody(carrier, at);
  if (carrier->actor) {
    const float f = facing(carrier);
    const float turn = std::clamp(wrap(PLAYER_getHeadingToBall(carrier) - f), -0.02f, 0.02f);
    carrier->actor->SetHeading(wrap(f + turn));
  }
}

// Keeps the marker on his present bearing from the carrier and changes only the distance, by at
// most 1.5 a tick toward 32: from 40 he comes to 38.5.
void SHIELD_placeMarker(PlayerRecord* marker, PlayerRecord* carrier) {
  const float r = distXZ(body(carrier), body(marker));
  const float h = headingFrom(body(carrier), body(marker));
  float at[3];
  along(body(carrier), h, r + std::clamp(32.0f - r, -1.5f, 1.5f), at);
  placeBody(marker, at);
}

float SHIELD_orbitAngle(float A, float B, float t, float D, float H0) {
  // With A at least D the value under the root cannot be negative. The max there only catches
  // rounding.
  if (A < D) A = D;
  const float s = std::sin(kTwoPi * t), c = std::cos(kTwoPi * t);
  const float L = D * c + std::sqrt(std::max(0.0f, A * A - D * D * s * s));
  const float cosine = std::clamp((L * L - A * A - D * D) / (2.0f * L * D), -1.0f, 1.0f);
  const float a = wrap(0.5f - std::acos(cosine) / kTwoPi);
  // A heading further than a from B is returned unchanged. One inside that band moves to the
  // nearer edge: with B = 0, a = 0.1 and H0 = 0.04 the result is 0.1. On a tie the plus side is
  // taken.
  if (std::fabs(wrap(H0 - B)) > std::fabs(a)) return H0;
  const float plus = wrap(B + a), minus = wrap(B - a);
  return std::fabs(wrap(minus - H0)) < std::fabs(wrap(plus - H0)) ? minus : plus;
}

Animation::SequenceInstance* SHIELD_onLeanClipEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                  Animation::RootSwitch*, std::uintptr_t data) {
  PlayerRecord* p = reinterpret_cast<PlayerRecord*>(data);
  if (!p || !p->actor) return nullptr;
  PlayerRecord* other = nullptr;
  // The running task decides which view of the scratch is valid, and so where the other player is
  // found.
  if (inTask(p, TASK_SHIELD)) other = RECEIVE_player(SHIELD_state(p)->other);
  if (inTask(p, TASK_JOSTLE_TEST)) other = RECEIVE_player(SHIELD_testState(p)->partner);
  const bool lean = other && other->actor;
  const Animation::SequenceBankEntry* g = entry(p, lean ? "JOSTLE_TEST_MG" : "PHASE_MOVEGROUP");
  if (!g || g->GetType() != Animation::kEntryMoveGroup) return nullptr;
  Animation::SequenceInstance* next = nullptr;
  // With an opponent he resumes the lean toward him at the even weight of 5; without one he goes
  // into the ordinary move group. The new root is returned with one reference, or null when the
  // group is missing.
  if (lean) {
    next = Animation::NewInstance<Animation::ChildBlendInstance>(static_cast<const Animation::MoveGroup*>(g),
                                                                 p->actor->playback,
                                                                 headingFrom(body(p), body(other)), 5.0f);
  } else {
    next = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(g),
                                                                wrap(moveDirection(p) - facing(p)), bodySpeed(p),
                                                                p->actor->GetCyclePhase());
  }
  if (next) next->AddRef();
  return next;
}
