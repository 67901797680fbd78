/*
 * Turns the requests stored on an actor into motion once per Update call. An update first picks
 * the move group and the look, then steers the playing move group instance, lets the base class
 * advance the playback, and finally reads heading and phase back from the roots that drive these
 * themselves. New roots requested here pass through Play, which keeps the headings, speed, cycle
 * phase and counters in step with what is shown, so that the next move group instance can be built
 * from the actor's own state. The actor holds references of its own to its move group instance and
 * its last clip. PlayLinkedGroup works on top of this, giving several actors clips placed around
 * the first one.
 */
#include "anim/actor.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/actor_dribble.h"
#include "anim/actor_runturn.h"
#include "anim/actor_tables.h"
#include "anim/actor_trap.h"
#include "anim/seq_mixer.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace Animation {
namespace {

// While the stand sequence has this category no further idle is started, and a wanted speed above
// 0 brings back the walk group.
constexpr std::uint16_t kIdleCategory = 21;
// A clip of this category only marks a return to the move group; Play swaps it for one.
constexpr std::uint16_t kReentryCategory = 18;
constexpr float kStartClipDistance = 240.0f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// No constructor runs: the zeroed bytes are the starting state, so T must be a type for which that
// is valid. Null without memory, which the step helpers and gain setters accept.
template <class T>
T* newDamper(const char* tag) {
  void* at = MEM_alloc(tag, static_cast<std::int32_t>(sizeof(T)), 0);
  if (!at) return nullptr;
  std::memset(at, 0, sizeof(T));
  return static_cast<T*>(at);
}

// Null for a missing bank, an unknown name or an entry of another type; the type check has to come
// before the downcast.
const MoveGroup* groupNamed(SequenceBank* bank, const char* name) {
  SequenceBankEntry* e = bank ? bank->FindByName(name) : nullptr;
  return e && e->GetType() == kEntryMoveGroup ? static_cast<const MoveGroup*>(e) : nullptr;
}

const Sequence* sequenceNamed(SequenceBank* bank, const char* name) {
  SequenceBankEntry* e = bank ? bank->FindByName(name) : nullptr;
  return e && e->GetType() == kEntrySequence ? static_cast<const Sequence*>(e) : nullptr;
}

// Without a damper the step is 0, so the angle holds instead of jumping to its target.
float angleStep(Damper* d, float current, float target, float maxStep) {
  return d ? d->AngleStep(current, target, maxStep) : 0.0f;
}

float linearStep(Damper* d, float current, float target) { return d ? d->LinearStep(current, target) : 0.0f; }

// The sequence must have at least one segment, since the index is segmentCount - 1.
float lastBlend(const Sequence* s) { return static_cast<float>(s->segments[s->segmentCount - 1].blend); }

}  // namespace

// --- Life ------------------------------------------------------------------------------------------

KOVAActor* KOVAActor::Create(const char* tag, AnimPlaybackInterface* poseSystem, SequenceBank* bank,
                             std::uint32_t allocFlags) {
  // The actor is constructed in place in a MEM block, so it has to be given back through Destroy
  // and not with delete.
  void* at = MEM_allocTagged(tag, static_cast<std::int32_t>(sizeof(KOVAActor)), 16, 0, allocFlags);
  return at ? new (at) KOVAActor(poseSystem, bank) : nullptr;
}

void KOVAActor::Destroy(KOVAActor* actor) {
  if (!actor) return;
  actor->~KOVAActor();
  MEM_free(actor);
}

// The first walk instance is built while headings, speed and phase are still 0. The reference it
// comes with stays in moveGroupInstance. currentMoveGroup names the fast group only until the
// first steer, which sets it to the group really playing.
KOVAActor::KOVAActor(AnimPlaybackInterface* poseSystem, SequenceBank* b) : ActorAnimHandleList(poseSystem), bank(b) {
  bodyAngleDamper = newDamper<BodyAngleDamper>("Animation::BodyAngleDamper");
  moveAngleDamper = newDamper<MoveAngleDamper>("Animation::MoveAngleDamper");
  leanDamper = newDamper<LeanDamper>("Animation::LeanDamper");
  fastMoveGroup = groupNamed(bank, "PHASE_MOVEGROUP");
  walkMoveGroup = groupNamed(bank, "PLAYER_WALK_MG");
  moveGroupInstance = newMoveGroupInstance(walkMoveGroup);
  if (moveGroupInstance) Play(moveGroupInstance, bodyHeading, 0.0f, nullptr, 0, 0);
  currentMoveGroup = fastMoveGroup;
}

KOVAActor::~KOVAActor() {
  SequenceInstance::Release(pendingClip);
  pendingClip = nullptr;
  SequenceInstance::Release(moveGroupInstance);
  moveGroupInstance = nullptr;
  if (bodyAngleDamper) MEM_free(bodyAngleDamper);
  if (moveAngleDamper) MEM_free(moveAngleDamper);
  if (leanDamper) MEM_free(leanDamper);
  bodyAngleDamper = nullptr;
  moveAngleDamper = nullptr;
  leanDamper = nullptr;
}

// Takes over the present speed and phase, so the feet carry on where they were; the direction is
// given relative to the body. The caller owns the reference and must release it or keep it in
// moveGroupInstance.
SequenceInstance* KOVAActor::newMoveGroupInstance(const MoveGroup* group) const {
  MoveGroupInstance* m = NewInstance<MoveGroupInstance>(group, moveHeading - bodyHeading, speed, GetCyclePhase());
  if (m) m->AddRef();
  return m;
}

// The heading of the body as shown, which can differ from the steered bodyHeading while a clip
// plays.
float KOVAActor::GetFacing() const { return body ? body->GetHeading() : 0.0f; }

bool KOVAActor::rootPlaysWalkGroup() const {
  return root && walkMoveGroup && root->GetType() == kInstanceMoveGroup &&
         root->GetSequenceId() == walkMoveGroup->handle;
}

// --- Update ----------------------------------------------------------------------------------------

void KOVAActor::Update(float dt, bool transitionPass) {
  // The offset to the target is fixed here for the whole update; HeadingToTarget works from it
  // even after the body has moved.
  const float* p = BodyPosition();
  float dx = targetPosition[0] - p[0];
  float dz = targetPosition[2] - p[2];
  targetDx = dx;
  targetDz = dz;
  headingToTargetDue = true;
  desiredFacingWrapped = WrapAngle(facingTarget);
  targetSpeed = desiredSpeed;
  // Slows down on arrival: the factor rises from 0 at 6 units to 1 at 166 units. At 86 units it is
  // 80 * 0.00625 = 0.5, so a maxSpeed of 9 allows 4.5. It can only lower the wanted speed.
  if (arriveMode) {
    float k = clampf((Length2D(dx, dz) - 6.0f) * 0.00625f, 0.0f, 1.0f);
    if (k * maxSpeed < targetSpeed) targetSpeed = k * maxSpeed;
  }
  // Left out of the transition pass, so the switch and stand counters go up once a tick and not
  // twice.
  if (!transitionPass) chooseMoveGroup();
  // Read again, because chooseMoveGroup may have played a new root since.
  p = BodyPosition();
  for (int i = 0; i < 3; ++i) {
    // The displacement since the last Update call, not divided by dt. GetVelocity overwrites the
    // same array with its own figure.
    velocity[i] = p[i] - previousPosition[i];
    previousPosition[i] = p[i];
  }
  clipPlaying = root && root->GetType() == kInstanceClip;
  if (!transitionPass) updateLook();
  // Has to come before the base update, which then advances the instance with the new speed and
  // headings. With dt 0 nothing is steered.
  if (dt > 0.0f && root && root->GetType() == kInstanceMoveGroup) steer(dt, transitionPass);
  ActorAnimHandleList::Update(dt, transitionPass);
  // Run-turns and traps move the figure by themselves; their heading or phase is copied back so
  // that a move group started afterwards continues from it.
  const int rootType = root ? root->GetType() : -1;
  if (rootType == kInstanceRunTurn) {
    auto* r = static_cast<RunTurnInstance*>(root);
    bodyHeading = r->BodyHeading();
    setCyclePhase(r->phase);
  } else if (rootType == kInstanceTrap) {
    setCyclePhase(static_cast<TrapInstance*>(root)->Phase());
  }
  // Spreads the correction evenly, as the remainder and the ticks left shrink together: 10 units
  // over 4 ticks at dt 1 move 2.5, then 7.5 / 3 = 2.5, and so on. Capping k at 1 keeps a long last
  // step from overshooting.
  if (correctionTicks > 0.0f && dt > 0.0f) {
    float k = dt / correctionTicks;
    if (k > 1.0f) k = 1.0f;
    const float* at = BodyPosition();
    float moved[3] = {at[0] + k * correctionX, at[1], at[2] + k * correctionZ};
    SetPosition(moved);
    correctionX -= k * correctionX;
    correctionZ -= k * correctionZ;
    correctionTicks -= dt;
  }
}

float KOVAActor::GetCyclePhase() const {
  // Clearing the group makes the due step count once, however often the phase is asked for. A
  // single subtraction wraps it, which is enough for steps below a whole cycle: 0.95 + 0.1 becomes
  // 0.05.
  if (phaseStepGroup) {
    cyclePhase += phaseStepDt / MoveGroupCycleLength(phaseStepGroup, phaseStepDirection, phaseStepSpeed);
    if (cyclePhase > 1.0f) cyclePhase -= 1.0f;
    phaseStepGroup = nullptr;
  }
  return cyclePhase;
}

float KOVAActor::HeadingToTarget() {
  // Play may fill this value itself and clear the flag; the heading it set then stands until the
  // next Update.
  if (headingToTargetDue) {
    headingToTarget = MATH_atan2Rev(targetDx, targetDz);
    headingToTargetDue = false;
  }
  return headingToTarget;
}

void KOVAActor::steer(float dt, bool transitionPass) {
  // Starts from the values the playing instance reports, damps them towards the targets and writes
  // them back for the base update to use.
  MoveGroupInstanceBase* m = AsMoveGroupInstance(root);
  if (!m) return;
  // Follows whichever move group is really the root, so a later return from a clip goes back to
  // that group.
  SequenceInstance::Assign(&moveGroupInstance, root);
  currentMoveGroup = m->GetMoveGroup();
  speed = m->GetSpeed();
  setCyclePhase(m->GetPhase());
  moveHeading = m->GetMoveDirection();
  bodyHeading = m->GetBodyHeading();
  // Nearly at rest there is no motion to bend, so the figure sets off straight at the target
  // instead of curving round.
  if (speed < 0.1f) moveHeading = HeadingToTarget();
  // Above speed 4 the direction of motion may turn by at most 0.02 a call; slower figures are
  // practically free to turn.
  float maxTurn = speed > 4.0f ? 0.02f : 1.0f;
  if (targetSpeed > 0.1f) {
    float turn = angleStep(moveAngleDamper, moveHeading, HeadingToTarget(), maxTurn);
    // The lean aims at -50 times the turn, so a turn of 0.01 aims at -0.5, approached by at most
    // 0.05 a call.
    float leanStep = clampf(linearStep(leanDamper, lean, turn * -50.0f), -0.05f, 0.05f);
    lean += leanStep;
    moveHeading = WrapAngle(moveHeading + turn);
  } else {
    lean += linearStep(leanDamper, lean, 0.0f);
  }
  bodyHeading += angleStep(bodyAngleDamper, bodyHeading, desiredFacingWrapped, 0.02f);
  bodyHeading = WrapAngle(bodyHeading);
  // Speed changes by at most acceleration * dt: with 0.4 and dt 1, going from 0 to 6 takes 15
  // ticks.
  speed += clampf(targetSpeed - speed, -dt * acceleration, dt * acceleration);
  float relative = WrapAngle(bodyHeading - moveHeading);
  float top = m->GetTopSpeed(relative);
  // Applied after the acceleration, so turning the body into a direction the group plays more
  // slowly cuts the speed at once.
  if (speed < 0.0f)
    speed = 0.0f;
  else if (top < speed)
    speed = top;
  if (currentMoveGroup) {
    // The group's bank is prepared now, as the cycle's look-up would prepare it.
    static_cast<void>(GroupUsable(currentMoveGroup));
    // Stores the step with the final, limited speed; GetCyclePhase adds it on demand, and
    // setCyclePhase drops it if nobody asked.
    phaseStepGroup = currentMoveGroup;
    phaseStepDt = dt;
    phaseStepDirection = relative;
    phaseStepSpeed = speed;
  }
  m->SetSpeed(speed);
  m->SetHeadingRaw(bodyHeading);
  m->SetMoveDirection(moveHeading);
  if (transitionPass || !startClipsEnabled) return;
  const float* p = BodyPosition();
  if (Length2D(targetPosition[0] - p[0], targetPosition[2] - p[2]) <= kStartClipDistance) return;
  // A start clip plays only near the wanted speed: no look-up otherwise.
  if (std::fabs(targetSpeed - speed) >= 1.0f) return;
  float dh = WrapAngle(HeadingToTarget() - moveHeading);
  // Asking for the phase here adds the step just stored, so the key describes the cycle after this
  // tick's steering.
  const Sequence* clip = FindStartTurnClip(
      StartTurnKey(dh, GetCyclePhase(), speed, bodyHeading - moveHeading, desiredFacingWrapped - HeadingToTarget()));
  if (!clip) return;
  float endHeading = WrapAngle(clip->HeadingAt(clip->GetEndTime(), false));
  PlayClip(clip, moveHeading - (dh - endHeading), 1.0f, 0.0f, lastBlend(clip), false, nullptr, 0, 0);
}

void KOVAActor::chooseMoveGroup() {
  // Both switches compare the wanted speed with the walk group's top speed, and one call that
  // fails the test restarts the count. Going up takes 11 calls in a row and going down 31, so a
  // speed hovering round the limit does not flip the group back and forth.
  float facingHeading = GetFacing();
  if (rootPlaysWalkGroup()) {
    float top = MoveGroupMaxSpeed(walkMoveGroup, desiredFacingWrapped);
    switchCounter = top < targetSpeed ? switchCounter + 1 : 0;
    if (switchCounter >= 11) {
      SequenceInstance* up = newMoveGroupInstance(fastMoveGroup);
      if (up) Play(up, facingHeading, 8.0f, nullptr, 0, 0);
      // Drops only the local reference; steer takes the new root into moveGroupInstance.
      SequenceInstance::Release(up);
      switchCounter = standCounter = 0;
    }
  } else if (root && root->GetType() == kInstanceMoveGroup && autoMoveGroups) {
    float top = MoveGroupMaxSpeed(walkMoveGroup, desiredFacingWrapped);
    switchCounter = top > targetSpeed ? switchCounter + 1 : 0;
    if (switchCounter >= 31) {
      // Remembers the group being left, so the next switch up returns to it even if it was not the
      // one found at construction.
      if (const MoveGroup* g = AsMoveGroupInstance(root)->GetMoveGroup()) fastMoveGroup = g;
      SequenceInstance* down = newMoveGroupInstance(walkMoveGroup);
      if (down) Play(down, facingHeading, 8.0f, nullptr, 0, 0);
      SequenceInstance::Release(down);
      // Needed here, because Play does not clear the counters for the walk group.
      switchCounter = standCounter = 0;
    }
  }
  if (targetSpeed <= 0.0f) {
    ++standCounter;
  } else {
    standCounter = 0;
    const Sequence* stand = GetStandSequence();
    if (stand && stand->category == kIdleCategory) {
      SequenceInstance* walk = newMoveGroupInstance(walkMoveGroup);
      if (walk) Play(walk, GetFacing(), 12.0f, nullptr, 0, 0);
      SequenceInstance::Release(walk);
      switchCounter = standCounter = 0;
    }
  }
  // Looked up again, since the branch above may have replaced the idle.
  const Sequence* stand = GetStandSequence();
  if (autoMoveGroups && standCounter > idleDelay && !(stand && stand->category == kIdleCategory) &&
      rootPlaysWalkGroup()) {
    // The first idle after ResetToWalk appears without a blend and at a random point of its clip;
    // later ones blend in over 35.
    bool first = firstIdle;
    SequenceInstance* idle = ChooseIdle(first);
    if (idle) {
      Play(idle, GetFacing(), first ? 0.0f : 35.0f, nullptr, 0, 0);
      // Comes after Play, which was given no callback; from here on idleCallback supplies the
      // following idles.
      SetUpdateCallback(idleCallback, 0);
    }
    SequenceInstance::Release(idle);
    if (first) firstIdle = false;
    standCounter = 0;
    // The next wait is 60 to 559 calls. The draw is made even when no idle could be had, and
    // adding or dropping a draw shifts every later result of the generator.
    idleDelay = static_cast<std::int32_t>(MATH_simRandom() % 500u) + 60;
  }
}

void KOVAActor::updateLook() {
  float shown = GetFacing();
  // Without a granted request the target is the shown heading, so the relative yaw is 0 and the
  // head swings back to the front.
  if (!lookRequested || !lookEnabled || lookDisabled) {
    lookYawTarget = shown;
    lookPitchTarget = 0.0f;
  } else {
    // A point exactly at the figure's position has no direction, so the facing noted by LookAt is
    // used.
    lookYawTarget = lookDx == 0.0f && lookDz == 0.0f ? lookFacing : MATH_atan2Rev(lookDx, lookDz);
    lookPitchTarget = -MATH_atan2Rev(lookRise, lookDistance);
  }
  float relYaw = WrapAngle(lookYawTarget - shown);
  // The yaw is relative to the body and moves by at most 0.02 a call, up to 0.15 either side. A
  // target far to the side is held at that limit, reached from 0 in 8 calls.
  lookYaw += clampf(relYaw - lookYaw, -0.02f, 0.02f);
  lookPitch += clampf(lookPitchTarget - lookPitch, -0.02f, 0.02f);
  lookYaw = clampf(lookYaw, -0.15f, 0.15f);
  lookPitch = clampf(lookPitch, -0.1f, 0.1f);
  if (body) {
    body->look[0] = lookYaw;
    body->look[1] = lookPitch;
  }
  // A request lasts for one update: LookAt must be called again every tick to hold the gaze.
  lookRequested = false;
}

// --- Idles -----------------------------------------------------------------------------------------

SequenceInstance* KOVAActor::ChooseIdle(bool randomStart) {
  int count = 0;
  const IdleEntry* table = IdleTable(&count);
  auto eligible = [&](const IdleEntry& e) {
    // An entry must share a bit with idleMask, and a restricted one also needs bit 0 of the mask.
    // With the default mask of 0 nothing qualifies and DEFAULT_IDLE is used.
    return ((idleMask & 1) != 0 || !e.restricted) && (e.flagBits & static_cast<std::uint32_t>(idleMask)) != 0;
  };
  std::int64_t total = 0;
  for (int i = 0; i < count; ++i)
    if (eligible(table[i])) total += table[i].weight;
  // Rate and mirror are drawn before the pick, whatever is chosen. Keep this order, or the same
  // generator state yields different idles.
  std::uint32_t rateDraw = MATH_simRandom();
  std::uint32_t mirrorDraw = MATH_simRandom();
  std::int64_t pick = total >= 1 ? static_cast<std::int64_t>(MATH_simRandom()) % total : 0;
  const Sequence* chosen = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!eligible(table[i])) continue;
    // Weighted pick: with weights 3, 5 and 2 a pick of 6 goes to 3, then to -2, and so takes the
    // second entry. Entries of weight 0 are never taken.
    pick -= table[i].weight;
    if (pick < 0) {
      chosen = table[i].clip;
      break;
    }
  }
  // Gives rates from 0.85 to 1.04 in steps of 0.01. The cast to int comes first because the
  // remainder is unsigned.
  float rate = 1.0f + (static_cast<float>(static_cast<int>(rateDraw % 20u)) - 15.0f) * 0.01f;
  bool mirror = (mirrorDraw & 1u) != 0;
  float start = 0.0f;
  if (chosen) {
    if (randomStart) {
      std::uint32_t draw = MATH_simRandom();
      // Whole units below the clip's end; a clip shorter than 1 starts at 0, though the draw is
      // still made.
      auto end = static_cast<std::uint32_t>(chosen->GetEndTime() > 0.0f ? chosen->GetEndTime() : 0.0f);
      start = end > 0 ? static_cast<float>(draw % end) : 0.0f;
    }
  } else {
    chosen = sequenceNamed(bank, "DEFAULT_IDLE");
  }
  if (!chosen) return nullptr;
  ClipInstance* clip = NewInstance<ClipInstance>(chosen, rate, start, mirror);
  if (clip) clip->AddRef();
  return clip;
}

SequenceInstance* KOVAActor::idleCallback(ActorAnimHandleList* actor, SequenceInstance*, RootSwitch* sw,
                                          std::uintptr_t) {
  // Names itself as the next callback, so idles follow one another until something else is played.
  // The returned instance carries the reference ChooseIdle added.
  SequenceInstance* next = static_cast<KOVAActor*>(actor)->ChooseIdle(false);
  sw->blendTime = 35.0f;
  sw->next = idleCallback;
  return next;
}

// --- Playing ---------------------------------------------------------------------------------------

void KOVAActor::Play(SequenceInstance* instance, float heading, float blendTime, UpdateCallback callback,
                     std::uintptr_t data1, std::uintptr_t data2) {
  if (!instance) return;
  // The walk group is excepted: a caller that switches to it has to clear the counters itself.
  if (instance->GetSequence() != walkMoveGroup) switchCounter = standCounter = 0;
  // The actor adopts the instance's motion, so its own state agrees with the new root.
  if (MoveGroupInstanceBase* m = AsMoveGroupInstance(instance)) {
    moveHeading = m->GetMoveDirection();
    speed = m->GetSpeed();
    bodyHeading = m->GetBodyHeading();
  }
  const bool isClip = instance->GetType() == kInstanceClip;
  const Sequence* clipSequence = isClip ? static_cast<ClipInstance*>(instance)->sequence : nullptr;
  if (clipSequence && clipSequence->category == kReentryCategory) {
    // The marker is not played: the move group takes over at the figure's measured motion.
    if (root && root->GetType() == kInstanceClip) {
      clipPlaying = false;
      const float* v = GetVelocity();
      // The state is rebuilt from the measured motion before the new instance is made, because
      // newMoveGroupInstance reads speed, headings and phase from the actor. Below a speed of 0.1
      // the direction means nothing and the facing stands in.
      speed = targetSpeed = Length2D(v[0], v[2]);
      bodyHeading = desiredFacingWrapped = heading;
      moveHeading = headingToTarget = speed > 0.1f ? MATH_atan2Rev(v[0], v[2]) : GetFacing();
      headingToTargetDue = false;
      float end = clipSequence->GetEndTime();
      float start = static_cast<ClipInstance*>(root)->sequence->GetTransitionStartTime();
      // The phase is the running clip's transition start over the marker's length: 12 over 30
      // gives 0.4. A marker of length 0 gives 0.
      setCyclePhase(end > 0.0f ? start / end : 0.0f);
      // What the dampers gathered before the clip does not belong to the new motion.
      if (bodyAngleDamper) bodyAngleDamper->ClearState();
      if (moveAngleDamper) moveAngleDamper->ClearState();
      if (leanDamper) leanDamper->ClearState();
    }
    SequenceInstance* next = newMoveGroupInstance(currentMoveGroup);
    // The marker may be pendingClip itself, so instance and clipSequence must not be used from
    // here on.
    SequenceInstance::Release(pendingClip);
    pendingClip = nullptr;
    if (!next) return;
    SequenceInstance::Release(moveGroupInstance);
    moveGroupInstance = next;
    // Goes straight to the base class, as the state is already set and Play would only adopt it
    // again.
    ActorAnimHandleList::SetNextRoot(moveGroupInstance, bodyHeading, blendTime, callback, data1, data2);
    return;
  }
  clipPlaying = isClip;
  if (isClip) {
    // currentMoveGroup stays set, which lets ReturnToMoveGroup build a new instance once the clip
    // is done.
    SequenceInstance::Release(moveGroupInstance);
    moveGroupInstance = nullptr;
  }
  ActorAnimHandleList::SetNextRoot(instance, heading, blendTime, callback, data1, data2);
}

void KOVAActor::PlayClip(const Sequence* sequence, float heading, float rate, float startTime, float blendTime,
                         bool mirror, UpdateCallback callback, std::uintptr_t data1, std::uintptr_t data2) {
  if (!sequence) return;
  ClipInstance* clip = NewInstance<ClipInstance>(sequence, rate, startTime, mirror);
  if (!clip) return;
  // The actor keeps the clip here until another replaces it or a marker clears it.
  SequenceInstance::Assign(&pendingClip, clip);
  Play(pendingClip, heading, blendTime, callback, data1, data2);
}

void KOVAActor::SetHeading(float h) {
  // The facing target is set as well, or steer would turn the body back to the old one.
  bodyHeading = h;
  facingTarget = h;
  ActorAnimHandleList::SetHeading(h);
}

void KOVAActor::ResetToWalk(bool restart) {
  // Makes the next idle due after a single standing call, and makes it a first idle. Without
  // restart this is all that happens, and the playing root stays.
  idleDelay = 0;
  firstIdle = true;
  if (!restart) return;
  SequenceInstance* walk = newMoveGroupInstance(walkMoveGroup);
  if (!walk) return;
  SequenceInstance::Release(moveGroupInstance);
  moveGroupInstance = walk;
  Play(moveGroupInstance, bodyHeading, 0.0f, nullptr, 0, 0);
  currentMoveGroup = fastMoveGroup;
}

void KOVAActor::ReturnToMoveGroup() {
  // Does nothing unless a plain clip is the root; the clip is then cut off without a blend.
  if (!root || root->GetType() != kInstanceClip) return;
  SequenceInstance* next = newMoveGroupInstance(currentMoveGroup);
  if (!next) return;
  SequenceInstance::Release(moveGroupInstance);
  moveGroupInstance = next;
  Play(moveGroupInstance, bodyHeading, 0.0f, nullptr, 0, 0);
}

// --- Queries and requests ------------------------------------------------------------------------

void KOVAActor::SetMoveTarget(const float position[3], bool arrive) {
  targetPosition[0] = position[0];
  // Targets lie on the ground: the height given is dropped.
  targetPosition[1] = 0.0f;
  targetPosition[2] = position[2];
  arriveMode = arrive;
}

void KOVAActor::FaceTowards(const float point[3]) {
  // Worked out at once from the present position, so it does not follow a moving point; steer then
  // turns the body gradually.
  const float* p = BodyPosition();
  facingTarget = MATH_atan2Rev(point[0] - p[0], point[2] - p[2]);
}

SequenceInstance* KOVAActor::GetDribbleInstance() const {
  if (!root || root->GetType() != kInstanceDribble) return nullptr;
  root->AddRef();
  return root;
}

bool KOVAActor::IsRootClipMirrored() const {
  return root && root->GetType() == kInstanceClip && static_cast<ClipInstance*>(root)->mirror;
}

const float* KOVAActor::GetVelocity() {
  // Direction comes from the root and speed from the body. The pointer leads to the actor's own
  // array, which the next call or Update overwrites.
  float d = root ? root->GetMoveDirection() : 0.0f;
  float s = body ? body->GetSpeed() : 0.0f;
  velocity[0] = MATH_sinRev(d) * s;
  velocity[1] = 0.0f;
  velocity[2] = MATH_cosRev(d) * s;
  return velocity;
}

void KOVAActor::PredictPosition(float dt, float out[3]) const {
  const float* p = BodyPosition();
  // Extends the present motion in a straight line; turning, acceleration and a pending correction
  // are not counted.
  float d = root ? root->GetMoveDirection() : 0.0f;
  float s = root ? root->GetSpeed() : 0.0f;
  out[0] = p[0] + MATH_sinRev(d) * s * dt;
  out[1] = p[1];
  out[2] = p[2] + MATH_cosRev(d) * s * dt;
}

void KOVAActor::LookAt(const float point[3]) {
  const float* p = BodyPosition();
  float dx = point[0] - p[0], dz = point[2] - p[2];
  float ax = std::fabs(dx), az = std::fabs(dz);
  lookDx = dx;
  lookDz = dz;
  lookRise = point[1] - eyeHeight;
  // Approximates the flat distance without a square root: for 30 and 40 it gives 40 + 15 = 55,
  // where the exact value is 50.
  lookDistance = (ax > az ? ax : az) + (ax > az ? az : ax) * 0.5f;
  lookFacing = dx == 0.0f && dz == 0.0f ? GetFacing() : 0.0f;
  lookRequested = true;
}

void KOVAActor::SetPositionCorrection(float dx, float dz, float ticks) {
  // Replaces what is left of an earlier correction instead of adding to it; with ticks at 0 or
  // below Update applies none.
  correctionX = dx;
  correctionZ = dz;
  correctionTicks = ticks;
}

void KOVAActor::SetMoveAngleDamperParams(float a, float b, float c) {
  if (moveAngleDamper) moveAngleDamper->SetGains(a, b, c);
}
void KOVAActor::SetBodyAngleDamperParams(float a, float b, float c) {
  if (bodyAngleDamper) bodyAngleDamper->SetGains(a, b, c);
}
void KOVAActor::SetLeanDamperParams(float a, float b, float c) {
  if (leanDamper) leanDamper->SetGains(a, b, c);
}

const Sequence* KOVAActor::GetStandSequence() const {
  // A playing clip stands for itself; under other roots the answer is the bank's M_STAND, looked
  // up again after a change of bank or as long as it was not found.
  if (root && root->GetType() == kInstanceClip) return static_cast<ClipInstance*>(root)->sequence;
  if (root && root->GetType() == kInstanceClipVariant)
    return static_cast<ClipVariantInstance*>(root)->CurrentSequence();
  if (!standClip || standBank != bank) {
    standClip = sequenceNamed(bank, "M_STAND");
    standBank = bank;
  }
  return standClip;
}

// --- Linked groups -----------------------------------------------------------------------------------

void PlayLinkedGroup(KOVAActor* const* actors, int count, std::uint32_t handle, float dx, float dz,
                     float correctionTicks, bool mirror, UpdateCallback callback, std::uintptr_t data, bool skipFirst,
                     float blendTime) {
  if (!actors || count < 1 || !actors[0]) return;
  KOVAActor* a0 = actors[0];
  SequenceBankEntry* entry = nullptr;
  // A handle that does not lead to a sequence leaves every actor untouched.
  if (!SequenceBank::ResolveHandle(handle, &entry) || !entry || entry->GetType() != kEntrySequence) return;
  SequenceBank* bank = entry->bank;
  const float s = mirror ? -1.0f : 1.0f;
  if (!skipFirst)
    a0->PlayClip(static_cast<const Sequence*>(entry), a0->GetFacing(), 1.0f, 0.0f, blendTime, mirror, callback, data,
                 0);
  // Read after actor 0 has started its clip, since all the others are placed round its heading and
  // position from then on.
  const float heading0 = a0->GetFacing();
  const float* p0 = a0->BodyPosition();
  const float origin[3] = {p0[0], p0[1], p0[2]};
  for (int i = 1; i < count; ++i) {
    KOVAActor* ai = actors[i];
    // A missing actor or member ends the loop, so the actors after it are not played either.
    if (!ai) break;
    SequenceBankEntry* member = nullptr;
    std::uint32_t linked = bank->GetLinkedEntry(entry, static_cast<std::uint32_t>(i));
    if (!SequenceBank::ResolveHandle(linked, &member) || !member || member->GetType() != kEntrySequence) break;
    float hi = WrapAngle(heading0 + s * bank->GetEntryHeadingDelta(member, entry));
    float distance = 0.0f, direction = 0.0f;
    bank->GetEntryOffset(member, entry, &distance, &direction);
    // Mirroring negates the angles: with heading0 at 0 a member at (x, z) from actor 0 goes to
    // (-x, z).
    float along = heading0 + s * direction;
    float target[3] = {origin[0] + distance * MATH_sinRev(along), origin[1], origin[2] + distance * MATH_cosRev(along)};
    // GetDribbleInstance hands out references to this root, so the clip takes over from a clone
    // and not from an instance others may hold.
    if (ai->root && ai->root->GetType() == kInstanceDribble) {
      SequenceInstance* clone = nullptr;
      static_cast<DribbleInstance*>(ai->root)->Clone(&clone);
      if (clone) {
        ai->SetRoot(clone, nullptr, 0, 0);
        SequenceInstance::Release(clone);
      }
    }
    ai->PlayClip(static_cast<const Sequence*>(member), hi, 1.0f, 0.0f, blendTime, mirror, callback, data, 0);
    // Measured after the clip has started; the gap to the target plus dx and dz is then worked off
    // by Update over correctionTicks.
    const float* pi = ai->BodyPosition();
    ai->SetPositionCorrection(target[0] - pi[0] + dx, target[2] - pi[2] + dz, correctionTicks);
  }
}

}  // namespace Animation
