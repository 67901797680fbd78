// The challenge tasks: the slide and the strip (30), the paired-clip
// challenge (43), the standing tackle by sweep (44) and the wait for the
// meeting (45), with the contact search of the standing tackle.
#include <cmath>

#include "actions/keeper_markers.h"
#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "actions/tackle.h"
#include "actions/tackle_clips.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/body.h"
#include "match/injury.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "platform/mathutil.h"

using namespace tackle;

namespace {

constexpr std::int32_t kTaskKeeperHolds = 22;
// Stands above real contact times, so the first contact that passes the tests replaces it.
constexpr float kNoContact = 1000000.0f;

std::int32_t now() { return g_clock.frameCounter; }

// Ends the running task before setting the next one. Callers must not store their scratch
// afterwards, since the scratch area then belongs to the new task.
void endInto(PlayerRecord* p, std::int32_t task) {
  PLAYER_endTask(p);
  PLAYER_setTask(p, task, true, false, 0, 0);
}

// The player holds in task 8 or 9 for the clip's length.
void holdFor(PlayerRecord* p, std::int32_t task, const Animation::Sequence* clip) {
  // Without a clip the hold is 0 ticks long, and the playClip that callers pair with it does
  // nothing.
  PLAYER_endTask(p);
  PLAYER_setTask(p, task, true, false, clipTicks(clip), 0);
}

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
float speedOf(const PlayerRecord* p) { return p && p->actor ? p->actor->speed : 0.0f; }

// The tackler's ball-touch test: the body collisions of this player alone,
// honouring his last-touch launch count and his no-touch tick.
bool touchesBall(PlayerRecord* p) {
  // A player who made the last touch is barred until the ball is launched again. The no-touch tick
  // bars only while it lies in the future; a value equal to the current tick lets the test run.
  if (p->touchLaunchCount == g_ball.launchCount || p->noTouchFrame > now()) return false;
  return BALL_collideWithPlayer(p);
}

// An absolute tick, or -1 with no pass on its way; callers test for a negative value before
// subtracting the current tick.
std::int32_t pendingArrival() {
  std::int32_t frame = 0;
  return RECEIVE_getPendingReceiver(nullptr, &frame, nullptr) ? frame : -1;
}

// --- The contact search of the standing tackle ------------------------------------------

struct SweepContact {
  // The best contact so far: the clip, -1 as sign for a mirrored one, the ticks from the clip's
  // start to the contact, the heading to play it at, and the point where the player must then
  // stand.
  const Animation::Sequence* clip = nullptr;
  float sign = 1.0f;
  float time = kNoContact;
  float heading = 0.0f;
  float stand[3] = {0.0f, 0.0f, 0.0f};
};

// Backwards means moving more than 0.375 of a turn (135 degrees) away from the facing, at a speed
// above 2, so that a nearly still player does not count.
bool movingBackwards(const PlayerRecord* p) {
  if (!p->actor) return false;
  return std::fabs(wrap(p->actor->GetMoveDirection() - p->actor->GetFacing())) > 0.375f && p->actor->speed > 2.0f;
}

// The highest average shift per tick the search accepts. For a contact at tick 10 that is under 20
// units normally, under 10 against a shielding controller, and under 5 when shieldingLimit is set.
float reachLimit(bool shieldingLimit) {
  const PlayerRecord* c = g_ball.controllingPlayer;
  if (c && c->taskId == TASK_SHIELDING) return shieldingLimit ? 0.5f : 1.0f;
  return 2.0f;
}

// Runs the candidates (plain and mirrored tries). With stopOnPass the search
// answers at the first contact that a pending pass allows (with no pass on its
// way, at the first contact); otherwise it keeps the earliest contact. last:
// the last candidate tried.
bool sweepSearch(const PlayerRecord* p, float limit, bool stopOnPass, SweepContact* best,
                 const Animation::Sequence** last) {
  // Each contact record is tested against the ball's predicted position at its tick. It must be
  // reachable within the limit, need only a small turn, and come earlier than the contact already
  // held.
  const bool backwards = movingBackwards(p);
  const char* names[2] = {backwards ? "JOSTLE_CONS_BACKPEDAL_FWD_JOG" : "JOSTLE_CONS_SWEEP_LEFT_JOG",
                          backwards ? nullptr : "STUPID_TACKLE_MISS"};
  const float* at = PLAYER_getPosition(p);
  const float facing = facingOf(p);
  const std::int32_t arrival = pendingArrival();
  float sign = 1.0f;
  bool taken = false;
  for (const char* name : names) {
    if (!name) continue;
    const Animation::Sequence* clip = findClip(name);
    if (!clip) continue;
    if (last) *last = clip;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) sign = -1.0f;
      const float end = clip->GetEndTime();
      // Steps through whole ticks with a window of half a tick to either side to pick up the
      // contact records along the clip.
      for (int t = 0; static_cast<float>(t) < end; ++t) {
        const Animation::SequenceProperty* c =
            clip->FindPropertyInRange(27, static_cast<float>(t) - 0.5f, static_cast<float>(t) + 0.5f);
        // Contacts at tick 0 or before are skipped, which also keeps the division by ct below
        // valid.
        if (!c || c->time <= 0) continue;
        const float ct = static_cast<float>(c->time);
        float ball[3];
        BALL_predictPosition(c->time, true, ball);
        const float h = headingTo(at, ball);
        // Turns the clip so that its contact angle points at the ball. With the ball at heading
        // 0.25 and an angle of 0.1, the clip plays at 0.15, or at 0.35 when mirrored.
        const float e = wrap(h - sign * c->F32At(4));
        float stand[3];
        // The stand point lies short of the ball by the clip's reach, on the line from the player.
        // With the ball 100 away and a reach of 40 he has 60 to cover; in 20 ticks that is 3 per
        // tick, refused at a limit of 2, while in 40 ticks it is 1.5 and passes.
        pointAlong(ball, -static_cast<float>(c->U16At(8)), h, stand);
        if (groundDistance(at, stand) / ct >= limit) continue;
        // The clip may turn him by less than a sixth of a turn (60 degrees) from his present
        // facing.
        if (std::fabs(wrap(e - facing)) >= 1.0f / 6.0f) continue;
        if (ct >= best->time) continue;
        // The pass allows a contact that comes no later than its own arrival.
        const bool passAllows = arrival >= 0 && arrival - now() >= c->time;
        // Once a contact is held, only an earlier one that the pass allows can replace it.
        if (taken && !passAllows) continue;
        // This early answer leaves best unfilled for the contact just found, so callers that stop
        // on the pass may use only the result.
        if (stopOnPass && (passAllows || arrival < 0)) return true;
        taken = true;
        best->clip = clip;
        best->sign = sign;
        best->time = ct;
        best->heading = e;
        for (int i = 0; i < 3; ++i) best->stand[i] = stand[i];
      }
    }
    sign = -1.0f;
  }
  // With stopOnPass, contacts that were found but come after the pass arrives do not count as a
  // yes.
  return !stopOnPass && best->clip != nullptr;
}

// --- Task 30 ------------------------------------------------------------------------

struct SlideScratch {
  // State of the slide and the strip between ticks. Fields ending in Tick and the window bounds
  // are absolute ticks, while descriptorEnd is an offset from the clip's start. contactPoint,
  // kickTick and takeTick are filled only when hasDescriptor is set, and sub-state 2, which uses
  // takeTick, is entered only in that case.
  std::int32_t target;
  std::uint32_t clip;
  float sign;
  std::int32_t endTick, getUpTick, windowStart, windowEnd;
  std::int32_t hasDescriptor;
  std::int32_t descriptorEnd;
  float descriptorHeading, descriptorDistance;
  float contactPoint[3];
  std::int32_t kickTick, takeTick, launchSeen;
  // fresh means that nothing has disturbed the slide yet: a body contact, a launch of the ball or
  // the get-up clears it, and without it a touch no longer becomes the aimed pass. won records the
  // ball touch, and resolved the one body contact that is handled.
  std::uint8_t fresh, strip, won, resolved, foul, foulOnContact, pad[2];
  std::int32_t injuryKind, injuryType, injurySeverity;
};

// Both bounds are inclusive. With a record time of 5 and an end of 20, a clip started at tick 100
// gets the window 105 to 120. Without the record the window is -1 to -2, which no tick can fall
// into.
void setWindow(SlideScratch& s, const Animation::Sequence* clip) {
  const Animation::SequenceProperty* w = clip ? clip->FindProperty(45) : nullptr;
  s.windowStart = w ? now() + w->time : -1;
  s.windowEnd = w ? now() + w->U16At(4) : -2;
}

// Handles the first leg contact inside the window, once per slide. It rolls the injury, chooses
// the target's reaction, and reports either a foul or a played outcome. The report may change the
// slider's own task, so both callers check taskId afterwards.
void resolveContact(PlayerRecord* p, SlideScratch& s, bool first) {
  PlayerRecord* target = playerOf(s.target);
  if (!target || s.resolved || now() < s.windowStart || now() > s.windowEnd) return;
  if (!BODY_legsTouchFeet(p, target)) return;
  s.resolved = 1;
  if (first) s.fresh = 0;
  ChallengeInjury injury;
  injury.kind = INJURY_roll(p, target, &injury.type, &injury.severity);
  s.injuryKind = injury.kind;
  s.injuryType = injury.type;
  s.injurySeverity = injury.severity;
  const Animation::Sequence* reaction = nullptr;
  const std::int32_t code = TACKLE_chooseReaction(&reaction, p, target, s.won != 0, injury);
  // Stored before the reports below, so the scratch area already shows the contact as resolved
  // while they run.
  storeScratch(p, s);
  // Touching the ball first clears the slider: a later leg contact then counts as played, whatever
  // foulOnContact says.
  if (!s.won && s.foulOnContact) {
    s.foul = 1;
    storeScratch(p, s);
    TACKLE_reportFoul(p, target, reaction, 1, injury.kind, injury.severity, injury.type, code);
  } else {
    TACKLE_announceOutcome(p, target, CHALLENGE_RESULT_PLAYED, code);
  }
  holdFor(target, TASK_HOLD_QUIET, reaction);
  playClip(target, reaction, facingOf(target), defaultBlend(reaction), false);
  // The target goes down, so he gives up control of the ball, but only if he still had it.
  if (g_ball.controllingPlayer == target) BALL_setControllingPlayer(nullptr);
}

// Chooses and plays the clip, then works out its ticks, the pass point and the correction that
// brings the clip's contact onto the ball. It returns false before playing anything when the clip,
// its contact record or its window is missing, and the task then falls back to the base task.
bool startSlide(PlayerRecord* p, SlideScratch& s) {
  PlayerRecord* target = p->challengeTarget;
  // The player in control stands in for a missing challenge target, but never the slider himself.
  if (!target && g_ball.controllingPlayer != p) target = g_ball.controllingPlayer;
  s.target = playerRef(target);
  s.fresh = 1;
  s.launchSeen = g_ball.launchCount;
  s.strip = p->taskParameter[0] == 3 ? 1 : 0;
  p->touchLaunchCount = 0;
  const Animation::Sequence* clip = findClip(TACKLE_chooseSlideClip(p, s.strip != 0, &s.sign));
  float contactTime = 0.0f, contactAngle = 0.0f, reach = 0.0f;
  if (!clip || !contactOf(clip, &contactTime, &contactAngle, &reach) || !clip->FindProperty(45)) return false;
  s.clip = clipRef(clip);
  const float branch = clip->GetBranchTime(0);
  // Without a branch the get-up lies 10 ticks after the clip's end, so the end test in slideStep
  // comes first and closes the task.
  s.getUpTick = branch >= 0.0f ? now() + static_cast<std::int32_t>(branch) : now() + clipTicks(clip) + 10;
  s.hasDescriptor = descriptorOf(clip, &s.descriptorEnd, &s.descriptorHeading, &s.descriptorDistance) ? 1 : 0;
  s.endTick = now() + clipTicks(clip);
  const float heading = PLAYER_getHeadingToBall(p);
  playClip(p, clip, heading, 8.0f, s.sign < 0.0f);
  const float* at = PLAYER_getPosition(p);
  if (s.hasDescriptor) {
    // The point where the ball is to go when the touch succeeds; the sign turns the stored heading
    // over for a mirrored clip.
    pointAlong(at, s.descriptorDistance, heading + s.sign * s.descriptorHeading, s.contactPoint);
    s.kickTick = now() + s.descriptorEnd;
    const Animation::SequenceProperty* take = clip->FindProperty(53);
    if (!take) take = clip->FindProperty(54);
    // The take tick comes from property 53, else from 54, else it is the end of the move
    // descriptor. slideCarry waits for it before a strip gathers the ball.
    s.takeTick = take ? now() + take->time : s.kickTick;
  }
  // The slide path: the clip's own contact point is pulled onto the ball.
  float ball[3], own[3];
  BALL_predictPosition(static_cast<int>(contactTime), true, ball);
  pointAlong(at, reach, heading + s.sign * contactAngle, own);
  float dx = ball[0] - own[0], dz = ball[2] - own[2];
  // Limits the correction to 4 units per tick for a slide and 8 for a strip. With the contact at
  // tick 15 and a gap of 100, a slide is pulled 60 along the same direction, while a strip, capped
  // at 120, covers the whole gap.
  const float cap = (s.strip ? 8.0f : 4.0f) * contactTime, length = std::sqrt(dx * dx + dz * dz);
  if (length > cap && length > 0.0f) {
    dx *= cap / length;
    dz *= cap / length;
  }
  if (p->actor && contactTime > 0.0f) p->actor->SetPositionCorrection(dx, dz, contactTime);
  if (s.hasDescriptor) {
    // The pass point was measured from the uncorrected position, so it has to move along with the
    // player.
    s.contactPoint[0] += dx;
    s.contactPoint[2] += dz;
  }
  s.won = s.resolved = s.foul = 0;
  // A slide that meets the legs before the ball is always marked a foul, a strip on one draw in
  // ten. The slide takes no number from the simulation's random source, so changing this order
  // alters later draws.
  s.foulOnContact = s.strip ? (MATH_simRandom() % 10u == 0 ? 1 : 0) : 1;
  setWindow(s, clip);
  storeScratch(p, s);
  TACKLE_announceChallenge(p, target, 0);
  CENSUS_countFor(p, s.strip ? CENSUS_STRIP_TRIED : CENSUS_SLIDE_TRIED);
  p->taskSubState = 1;
  return true;
}

// One tick of the slide: the get-up first, then the body contact, then the ball, then the end of
// the clip. Because legs are tested before the ball, contact with both in the same tick is judged
// as if the ball had not been won.
void slideStep(PlayerRecord* p, SlideScratch& s) {
  const Animation::Sequence* clip = clipOf(s.clip);
  if (now() >= s.getUpTick) {
    s.fresh = 0;
    const Animation::TransitionRecord* b =
        clip && clip->GetBranchCount(0) > 0 ? clip->GetBranch(0, 0) : nullptr;
    const Animation::Sequence* up = branchClip(clip, b);
    if (!up) {
      endInto(p, TASK_BASE);
      return;
    }
    // The branch's turn is mirrored with the clip, and the get-up keeps the same mirroring.
    playClip(p, up, facingOf(p) + s.sign * b->turn, static_cast<float>(b->extra), s.sign < 0.0f);
    s.clip = clipRef(up);
    s.endTick = now() + clipTicks(up);
    setWindow(s, up);
    // Pushed past the new end so that the get-up does not start twice. A get-up clip of 30 ticks
    // begun at tick 100 gives an end of 130 and a get-up tick of 140.
    s.getUpTick = s.endTick + 10;
  }
  resolveContact(p, s, true);
  // When the contact has moved the player to another task, leaving without a store keeps the old
  // slide state out of the new task's scratch area.
  if (p->taskId != TASK_SLIDE_TACKLE) return;
  if (!s.won) {
    // Someone has launched the ball since the slide began, so the planned pass to the contact
    // point no longer fits.
    if (g_ball.launchCount != s.launchSeen) s.fresh = 0;
    if (touchesBall(p)) {
      if (p->taskId != TASK_SLIDE_TACKLE) return;
      s.won = 1;
      CENSUS_countFor(p, s.strip ? CENSUS_STRIP_WON : CENSUS_SLIDE_WON);
      BALL_setLastTouchKind(TOUCH_DEFLECTION);
      PlayerRecord* target = playerOf(s.target);
      if (!s.strip) p->noTouchFrame = now();
      // A stripped target is kept off the ball for 20 ticks, while after a slide the value does
      // not outlast the current tick.
      if (target) target->noTouchFrame = s.strip ? now() + 20 : now();
      if (s.hasDescriptor && s.fresh) {
        // The pass is timed to arrive when the move descriptor ends, and never in less than one
        // tick: with kickTick 130 a touch at 118 gives it 12 ticks.
        BALL_passToPoint(p, s.contactPoint, s.kickTick - now() > 1 ? s.kickTick - now() : 1, 0.0f, 0, false, false);
        // The previous owner is released before the slider becomes the owner.
        if (g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
        BALL_setOwner(p, 0);
        // Neither player may touch the ball again until the clip ends, so the pass runs
        // undisturbed.
        p->noTouchFrame = s.endTick;
        if (target) {
          target->noTouchFrame = s.endTick;
          storeScratch(p, s);
          PLAYER_endTask(target);
        }
        p->taskSubState = 2;
        storeScratch(p, s);
        return;
      }
    }
  }
  // A miss is announced only when the slide met neither the ball nor the target's legs.
  if (now() >= s.endTick) {
    if (!s.won && !s.resolved) TACKLE_announceMissed(p, playerOf(s.target));
    endInto(p, TASK_BASE);
    return;
  }
  storeScratch(p, s);
}

// Runs after a won ball. Leg contact can still occur, and it is judged with won set, so it is not
// reported as a foul.
void slideCarry(PlayerRecord* p, SlideScratch& s) {
  resolveContact(p, s, false);
  if (p->taskId != TASK_SLIDE_TACKLE) return;
  storeScratch(p, s);
  // A strip ends with the ball in the keeper's hands; a slide that passed
  // the ball to its contact point plays out its clip.
  if (s.strip && now() >= s.takeTick) {
    // The player is marked as holding before he becomes the owner and the keeper's task takes
    // over; the slide's scratch must not be written after that.
    KEEPER_setHolding(p, 1);
    BALL_setOwner(p, 1);
    BALL_markCarrier(p);
    PLAYER_setTask(p, kTaskKeeperHolds, true, false, 0, 0);
    TACKLE_announceBallTouch(p);
    return;
  }
  if (!s.strip && now() >= s.endTick) endInto(p, TASK_BASE);
}

}  // namespace

const char* TACKLE_chooseSlideClip(const PlayerRecord* player, bool strip, float* sign) {
  // The angle between the way to the ball and the reverse of its travel: 0 when it comes straight
  // at the player, half a turn when it runs away. With the ball at heading 0 and travelling at
  // 0.25, a is 0.25, which picks the 90 clip with sign -1, so it is played mirrored.
  const float a = wrap(PLAYER_getHeadingToBall(player) + 0.5f - g_ball.travelHeading);
  const float s = static_cast<float>(signOf(a));
  if (std::fabs(a) < 0.125f) {
    *sign = s;
    return strip ? "STRIP_0L_SUCCESS" : "SLIDETACKLE_0L";
  }
  *sign = -s;
  if (std::fabs(a) < 0.375f) return strip ? "STRIP_90L_SUCCESS" : "SLIDETACKLE_90L";
  return strip ? "STRIP_180L_SUCCESSFUL" : "SLIDETACKLE_180L";
}

void TACKLE_slideTackleTask(PlayerRecord* p) {
  if (!p) return;
  SlideScratch s = loadScratch<SlideScratch>(p);
  switch (p->taskSubState) {
    case 0:
      // The scratch loaded in this state is left over from before; startSlide fills in what the
      // later states read.
      if (!startSlide(p, s)) endInto(p, TASK_BASE);
      break;
    case 1:
      slideStep(p, s);
      break;
    case 2:
      slideCarry(p, s);
      break;
    default:
      break;
  }
}

// --- Standing tackle (task 44) ----------------------------------------------------------

namespace {

struct SweepScratch {
  // launchSeen follows the newest launch count and shows a launch since the last tick, while
  // launchAtStart stays fixed and tells bodyContact whether the ball was launched at any time in
  // the tackle. The two ticks are absolute.
  std::int32_t launchSeen, endTick, branchTick;
  float contactHeading;
  std::uint32_t clip;
  std::int32_t mirror;
  float kickTarget[3];
  // live is published through the player's detailByte. announce stays 1 until an outcome or a miss
  // has been announced, so that it is told once.
  std::int32_t kickTick, live, target, launchAtStart, announce, fallCode;
};

// The target (in control of the ball) goes down; the tackler too when fouled.
void bodyContact(PlayerRecord* p, SweepScratch& s) {
  PlayerRecord* target = playerOf(s.target);
  if (!target) return;
  const float d = approxDistance(PLAYER_getPosition(p), PLAYER_getPosition(target));
  const Animation::Sequence* fall = nullptr;
  // Covers a target who no longer controls the ball, or one whose detailByte is set while this
  // sweep is not live. He goes down only when within 50, in the hold task and not already in a
  // clip of category 28.
  if ((!s.live && target->detailByte) || target != g_ball.controllingPlayer) {
    if (d < 50.0f && target->taskId == TASK_HOLD && !playsCategory(target, 28)) {
      s.fallCode = TACKLE_chooseTackledFall(&fall, p, target, false);
      storeScratch(p, s);
      holdFor(target, TASK_HOLD, fall);
      playClip(target, fall, facingOf(target), defaultBlend(fall), false);
      s.live = 0;
    }
    return;
  }
  if (d >= 50.0f) return;
  const float* at = PLAYER_getPosition(target);
  // Behind means at least a third of a turn (120 degrees) between tackler and ball as seen from
  // the target. With the ball at heading 0, a tackler at 0.4 is behind him and one at 0.3 is not.
  const bool behind = std::fabs(wrap(headingTo(at, PLAYER_getPosition(p)) - PLAYER_getHeadingToBall(target))) >= 1.0f / 3.0f;
  const bool kicked = g_ball.launchCount != s.launchAtStart;
  // From the front or side with the ball not launched since the start, only the target falls.
  // There is no foul roll and the sweep goes on.
  if (!behind && !kicked) {
    s.fallCode = TACKLE_chooseTackledFall(&fall, p, target, false);
    storeScratch(p, s);
    holdFor(target, TASK_HOLD, fall);
    playClip(target, fall, facingOf(target), defaultBlend(fall), false);
    s.live = 0;
    return;
  }
  // From behind, or after a launch, the foul is rolled. The roll decides the target's fall and the
  // report, but the tackler goes down in either case.
  const bool foul = TACKLE_rollFoul(p, behind);
  s.fallCode = TACKLE_chooseTackledFall(&fall, p, target, foul);
  storeScratch(p, s);
  holdFor(target, TASK_HOLD, fall);
  playClip(target, fall, facingOf(target), defaultBlend(fall), false);
  if (behind) target->touchLaunchCount = -1;
  if (foul) {
    TACKLE_reportFoul(p, target, nullptr, 0, 0, 0, 0, s.fallCode);
    s.announce = 0;
  }
  const Animation::Sequence* down =
      findClip(!behind && speedOf(p) <= 6.0f ? "TACKLER_FALL_LOW_IMPACT" : "TACKLER_FALL");
  const float heading = s.contactHeading;
  // This ends the sweep task, which the caller notices by its taskId test.
  holdFor(p, TASK_HOLD, down);
  playClip(p, down, heading, defaultBlend(down), false);
}

// The branch of a missed sweep that turns the tackler nearest the ball.
void playMissBranch(PlayerRecord* p, SweepScratch& s) {
  const Animation::Sequence* clip = clipOf(s.clip);
  const float sign = s.mirror ? -1.0f : 1.0f;
  const float facing = facingOf(p);
  const Animation::TransitionRecord* best = nullptr;
  const Animation::Sequence* bestClip = nullptr;
  // Wrapped differences never exceed half a turn, so the first usable branch beats this start
  // value.
  float bestDiff = 2.0f;
  for (std::uint32_t j = 0; clip && j < clip->GetBranchCount(0); ++j) {
    const Animation::TransitionRecord* b = clip->GetBranch(0, j);
    const Animation::Sequence* bc = branchClip(clip, b);
    if (!bc) continue;
    float ball[3], reached[3], distance = 0.0f, direction = 0.0f;
    // The ball is predicted for the end of each branch's own clip, so long and short branches are
    // compared at the moment each would finish.
    BALL_predictPosition(clipTicks(bc), true, ball);
    bc->GetDisplacement(0.0f, bc->GetEndTime(), 0.0f, s.mirror != 0, &distance, &direction);
    pointAlong(PLAYER_getPosition(p), distance, facing + sign * b->turn, reached);
    // Compares the way to the ball from the end point with the facing the branch ends in,
    // including the clip's own turn. An end facing of 0.2 with the ball at 0.3 scores 0.1; the
    // smallest score wins.
    const float diff = std::fabs(wrap(headingTo(reached, ball) - (facing + sign * b->turn + bc->EndTurn())));
    if (diff < bestDiff) {
      bestDiff = diff;
      best = b;
      bestClip = bc;
    }
  }
  // With no usable branch the sweep clip runs on, and sub-state 2 waits for its original end.
  if (bestClip) {
    playClip(p, bestClip, facing + sign * best->turn, static_cast<float>(best->extra), s.mirror != 0);
    s.clip = clipRef(bestClip);
    s.endTick = now() + clipTicks(bestClip);
  }
  if (s.announce) {
    TACKLE_announceMissed(p, p->challengeTarget);
    s.announce = 0;
  }
  p->taskSubState = 2;
}

// The end of the sweep: back to the dribble with the clip's exit step, or to task 4.
void finishSweep(PlayerRecord* p, SweepScratch& s) {
  // No win, miss or foul has been told by now, so the challenge closes as merely played.
  if (s.announce) {
    TACKLE_announceOutcome(p, p->challengeTarget, CHALLENGE_RESULT_PLAYED, s.fallCode);
    s.announce = 0;
  }
  if (g_ball.controllingPlayer != p) {
    endInto(p, TASK_BASE);
    return;
  }
  Animation::SequenceInstance* step = exitStepInstance(clipOf(s.clip), s.mirror != 0);
  RECEIVE_startDribble(p, step, true);
  // Gives back the reference from exitStepInstance after the dribble has been offered the step,
  // which may be null.
  if (step) Animation::SequenceInstance::Release(step);
  // If the dribble did not take over, the task is still the sweep and has to be closed here.
  if (p->taskId == TASK_SWEEP_TACKLE) endInto(p, TASK_BASE);
}

}  // namespace

// One tick of the sweep: body contact, launches of the ball by others, the ball touch, then the
// sub-state. Sub-state 0 arms the tackle, 2 plays the clip to its end, and 3 waits for the branch
// tick to play a miss. Any step that can change the player's task is followed by a check before
// the scratch is written again.
void TACKLE_sweepTackleTask(PlayerRecord* p) {
  if (!p) return;
  SweepScratch s = loadScratch<SweepScratch>(p);
  s.fallCode = 0;
  bodyContact(p, s);
  if (p->taskId != TASK_SWEEP_TACKLE) return;
  // Makes live visible to other players: an opponent's bodyContact reads it as his target's
  // detailByte.
  p->detailByte = static_cast<std::uint8_t>(s.live);
  if (g_ball.launchCount != s.launchSeen) {
    s.launchSeen = g_ball.launchCount;
    // A launch up to the branch tick leads to the miss branch, a later one lets the clip finish.
    // With branchTick 110, a launch seen at 105 gives 3 and one seen at 111 gives 2.
    p->taskSubState = now() > s.branchTick ? 2 : 3;
  }
  if (touchesBall(p)) {
    if (p->taskId != TASK_SWEEP_TACKLE) return;
    // The kick gets the ticks left until kickTick, but at least 5.
    const std::int32_t left = s.kickTick - now();
    BALL_kickByType(p, s.kickTarget, left < 5 ? 5 : left, 0.0f, 0);
    // The tackler's own kick is recorded as seen, so it is not taken for someone else's launch
    // next tick, and he cannot touch the ball again until another launch.
    p->touchLaunchCount = s.launchSeen = g_ball.launchCount;
    CENSUS_countFor(p, CENSUS_STANDING_WON);
    if (s.announce) {
      TACKLE_announceOutcome(p, p->challengeTarget, CHALLENGE_RESULT_WON, s.fallCode);
      s.announce = 0;
    }
    BALL_setControllingPlayer(p);
    BALL_setOwner(p, 0);
    if (PlayerRecord* target = playerOf(s.target)) {
      // Stored before the target's task is ended, so the won ball is already in the scratch area
      // during that call. The target is then held for 20 ticks.
      storeScratch(p, s);
      PLAYER_endTask(target);
      PLAYER_setTask(target, TASK_HOLD, true, false, 20, 0);
    }
  }
  switch (p->taskSubState) {
    case 0:
      s.live = 1;
      // The opponent in control becomes the target now, not at the start; if the tackler controls
      // the ball, the target stays as it was.
      if (g_ball.controllingPlayer != p) s.target = playerRef(g_ball.controllingPlayer);
      p->taskSubState = 2;
      break;
    case 2:
      if (now() >= s.endTick) {
        storeScratch(p, s);
        finishSweep(p, s);
        // finishSweep has moved the player to another task, so the common store below must be
        // skipped.
        return;
      }
      break;
    case 3:
      if (now() >= s.branchTick) playMissBranch(p, s);
      break;
    default:
      break;
  }
  storeScratch(p, s);
}

// Changes nothing on the player. Against a shielding controller it allows twice the shift of the
// real start, so a yes here does not promise that the tackle finds a contact.
bool TACKLE_canReachWithSweep(const PlayerRecord* player) {
  if (!player) return false;
  SweepContact best;
  return sweepSearch(player, reachLimit(false), true, &best, nullptr);
}

void TACKLE_startStandingTackle(PlayerRecord* p) {
  if (!p) return;
  // Rolled before the refusal test, so the roll is made even when the challenge is then refused.
  const float penalty = TACKLE_rollTouchPenalty(p);
  if (!TACKLE_canChallenge(p)) return;
  p->lastChallengeFrame = now();
  PLAYER_endTask(p);
  SweepContact best;
  const Animation::Sequence* last = nullptr;
  const bool hit = sweepSearch(p, reachLimit(true), false, &best, &last);
  PlayerRecord* controller = g_ball.controllingPlayer;
  SweepScratch s{};
  s.target = -1;
  s.announce = 1;
  s.launchSeen = s.launchAtStart = g_ball.launchCount;
  const float* at = PLAYER_getPosition(p);
  std::int32_t descEnd = 0;
  float descHeading = 0.0f, descDistance = 0.0f;
  // Without a reachable contact the last candidate tried is played as a visible miss.
  const Animation::Sequence* clip = hit ? best.clip : last;
  if (!clip) {
    // The old task has already ended, so the player needs one even when no clip could be found.
    PLAYER_setTask(p, TASK_BASE, true, false, 0, 0);
    return;
  }
  descriptorOf(clip, &descEnd, &descHeading, &descDistance);
  const float sign = hit ? best.sign : 1.0f;
  float heading = best.heading;
  if (!hit) {
    float ahead[3];
    BALL_predictPosition(8, true, ahead);
    const float facing = facingOf(p);
    // A miss turns towards the ball's position 8 ticks ahead, but by no more than a ninth of a
    // turn (40 degrees): a ball 0.3 off the facing gives a turn of about 0.111.
    heading = facing + clampf(wrap(headingTo(at, ahead) - facing), -1.0f / 9.0f, 1.0f / 9.0f);
  }
  const bool mirror = hit ? best.sign < 0.0f : true;
  playClip(p, clip, heading, defaultBlend(clip), mirror);
  TACKLE_announceChallenge(p, controller, 4);
  CENSUS_countFor(p, CENSUS_STANDING_TRIED);
  s.endTick = now() + clipTicks(clip);
  s.branchTick = now() + static_cast<std::int32_t>(clip->GetBranchTime(0));
  s.contactHeading = wrap(heading);
  s.clip = clipRef(clip);
  s.mirror = mirror ? 1 : 0;
  // The penalty scales how far the ball will be kicked, not the direction.
  pointAlong(at, penalty * descDistance, heading + sign * descHeading, s.kickTarget);
  s.kickTick = now() + descEnd;
  if (!hit) {
    p->challengeTarget = controller;
    s.target = playerRef(controller);
  }
  float dx = 0.0f, dz = 0.0f;
  if (hit) {
    dx = best.stand[0] - at[0];
    dz = best.stand[2] - at[2];
    // The kick target was measured from the present position, so it shifts with the correction
    // that moves the player to his stand point.
    s.kickTarget[0] += dx;
    s.kickTarget[2] += dz;
  }
  PLAYER_setTask(p, TASK_SWEEP_TACKLE, false, false, 0, 0);
  // Written after the task is set and before the direct call below, which loads it back and runs
  // the first tick at once.
  storeScratch(p, s);
  p->taskSubState = hit ? 0 : 3;
  if (hit && p->actor) p->actor->SetPositionCorrection(dx, dz, best.time);
  TACKLE_sweepTackleTask(p);
}

// --- Paired-clip challenge (task 43) and the wait (task 45) ---------------------------------

namespace {

struct ClipScratch {
  // contactTick is the tick on which the ball is handled and responseTick the one on which a CPU
  // target may answer. facing is fixed at the start, so the kick direction does not follow later
  // turns.
  std::int32_t contactTick, endTick;
  std::uint32_t clip;
  float contactTime;
  float kickPoint[3];
  std::int32_t responseTick, target;
  std::uint32_t partner;
  float facing;
};

struct WaitScratch {
  // meetingTick is the absolute tick at which waiting ends and the standing tackle starts.
  std::int32_t target, meetingTick;
};

// Where the pair's partner clip stands relative to the clip, turned to the facing.
void partnerPlacement(const Animation::Sequence* clip, const Animation::Sequence* partner, float facing,
                      float out[2]) {
  float ax, ay, az, bx, by, bz;
  clip->bank->GetEntryPosition(clip, &ax, &ay, &az);
  partner->bank->GetEntryPosition(partner, &bx, &by, &bz);
  // The offset between the two stored positions is turned by the difference between the wanted
  // facing and the clip's stored heading. With a difference of 0.25, an offset of 50 along +z
  // becomes 50 along +x.
  const float turn = facing - clip->bank->GetEntryHeading(clip);
  const float dx = bx - ax, dz = bz - az, c = MATH_cosRev(turn), sn = MATH_sinRev(turn);
  out[0] = dx * c + dz * sn;
  out[1] = -dx * sn + dz * c;
}

void correctTo(PlayerRecord* p, const float stand[3], float ticks) {
  if (!p || !p->actor) return;
  const float* at = PLAYER_getPosition(p);
  // Non-positive times are replaced by one tick.
  p->actor->SetPositionCorrection(stand[0] - at[0], stand[2] - at[2], ticks > 0.0f ? ticks : 1.0f);
}

// The challenger's and the target's stand points of a pair.
void standPoints(const PlayerRecord* ch, const Animation::Sequence* clip, const Animation::Sequence* partner,
                 float mine[3], float theirs[3]) {
  float ct = 0.0f, reach = 0.0f;
  contactOf(clip, &ct, nullptr, &reach);
  float ball[3];
  BALL_predictPosition(static_cast<int>(ct), true, ball);
  const float* at = PLAYER_getPosition(ch);
  // The challenger stands short of the ball by the clip's reach, with the ball taken where it will
  // be at the contact. The target's point follows from his, so both corrections must be applied
  // together for the pair to fit.
  pointAlong(ball, -reach, headingTo(at, ball), mine);
  mine[1] = 0.0f;
  float offset[2];
  partnerPlacement(clip, partner, facingOf(ch), offset);
  theirs[0] = mine[0] + offset[0];
  theirs[1] = 0.0f;
  theirs[2] = mine[2] + offset[1];
}

// The time over which the pair is drawn together: property 14, else the contact time, else 1 tick.
float pairTicks(const Animation::Sequence* clip) {
  const Animation::SequenceProperty* p = clip->FindProperty(14);
  if (p) return static_cast<float>(p->time);
  float ct = 0.0f;
  return contactOf(clip, &ct, nullptr, nullptr) ? ct : 1.0f;
}

// A CPU target's answer from the partner clip's first branch list.
const Animation::Sequence* cpuAnswer(const PlayerRecord* ch, const PlayerRecord* target,
                                     const Animation::Sequence* partner, std::int32_t* flag,
                                     const Animation::TransitionRecord** record) {
  // A target with a controller is never answered for.
  if (!target || target->controller) return nullptr;
  if (!TACKLE_rollCpuLunge(target, flag) || !partner) return nullptr;
  const std::uint8_t tackling = ch->attributes ? ch->attributes[17] : 0;
  const std::uint8_t skill = target->attributes ? target->attributes[5] : 0;
  const Animation::Sequence* answer = nullptr;
  for (std::uint32_t j = 0; j < partner->GetBranchCount(0); ++j) {
    const Animation::TransitionRecord* b = partner->GetBranch(0, j);
    const Animation::Sequence* bc = branchClip(partner, b);
    if (!bc) continue;
    // Branch clips with flag 0x20 are open only to a target whose skill is at least the
    // challenger's tackling: 60 against 70 rules them out. Missing attributes count as 0.
    const bool eligible = tackling <= skill || (bc->flags & 0x20) == 0;
    // The loop does not stop at a match, so the last eligible branch in the list is the answer.
    if (eligible && (bc->flags & static_cast<std::uint32_t>(*flag)) != 0) {
      answer = bc;
      *record = b;
    }
  }
  return answer;
}

// Kicks the ball as the clip's kick record (52) says.
void kickByRecord(PlayerRecord* p, const Animation::SequenceProperty* k, float facing) {
  // A mirrored clip turns the record's angle over, and the kick record reader is told of it too.
  const bool mirror = p->actor && p->actor->IsRootClipMirrored();
  const float m = mirror ? -1.0f : 1.0f;
  BallContact c{};
  const float angle = facing + m * k->F32At(4);
  pointAlong(PLAYER_getPosition(p), static_cast<float>(k->U16At(8)), angle, c.point);
  c.point[1] = static_cast<float>(k->U16At(10));
  KEEPER_kickRecordContact(k, MATH_cosRev(facing), MATH_sinRev(facing), mirror, &c);
  BALL_kickWithSpin(p, c);
}

// The clip's properties decide what happens to the ball: a kick record (52) kicks with spin, a
// take record (53 or 54) puts it in the hands, and with neither it is played to the prepared kick
// point. The take hands over to the keeper's task; the others go on to sub-state 3.
void clipContact(PlayerRecord* p, ClipScratch& s) {
  const Animation::Sequence* clip = clipOf(s.clip);
  PlayerRecord* target = playerOf(s.target);
  if (!clip) return;
  // Whoever plays his clip to the contact takes the ball.
  CENSUS_countFor(p, CENSUS_PAIRED_WON);
  if (const Animation::SequenceProperty* k = clip->FindProperty(52)) {
    kickByRecord(p, k, s.facing);
    BALL_setLastTouchKind(TOUCH_DEFLECTION);
    BALL_setOwner(p, 0);
    TACKLE_announceOutcome(p, target, CHALLENGE_RESULT_PLAYED, 0);
  } else if (!clip->FindProperty(53) && !clip->FindProperty(54)) {
    const std::int32_t left = s.endTick - now();
    BALL_kickToPoint(p, s.kickPoint, left > 1 ? left : 1, 0);
    // Both players are bound to this launch, so neither can touch the ball again until the next
    // one.
    p->touchLaunchCount = g_ball.launchCount;
    if (target) target->touchLaunchCount = g_ball.launchCount;
    BALL_setOwner(p, 0);
  } else {
    BALL_setOwner(p, 1);
    BALL_markCarrier(p);
    KEEPER_setHolding(p, 1);
    p->taskSubState = 3;
    storeScratch(p, s);
    PLAYER_endTask(p);
    PLAYER_setTask(p, kTaskKeeperHolds, false, true, 0, 0);
    TACKLE_announceBallTouch(p);
    return;
  }
  p->taskSubState = 3;
}

}  // namespace

// Sets up the task and runs its first tick at once, but plays no clip; callers do that themselves.
// The contact time stays 0 when the clip has no contact record.
void TACKLE_startClipChallenge(PlayerRecord* p, PlayerRecord* target, const Animation::Sequence* clip,
                               const Animation::Sequence* partner) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_CLIP_CHALLENGE, false, false, 0, 0);
  ClipScratch s{};
  s.target = playerRef(target);
  s.clip = clipRef(clip);
  s.partner = clipRef(partner);
  s.facing = facingOf(p);
  contactOf(clip, &s.contactTime, nullptr, nullptr);
  storeScratch(p, s);
  TACKLE_clipChallengeTask(p);
}

// Sub-state 0 works out the ticks, 1 waits for a possible answer from the target, 2 waits for the
// contact and 3 for the end of the clip. An answer restarts the challenge with new clips, possibly
// with the roles exchanged.
void TACKLE_clipChallengeTask(PlayerRecord* p) {
  if (!p) return;
  ClipScratch s = loadScratch<ClipScratch>(p);
  const Animation::Sequence* clip = clipOf(s.clip);
  const Animation::Sequence* partner = clipOf(s.partner);
  PlayerRecord* target = playerOf(s.target);
  if (!clip) {
    endInto(p, TASK_BASE);
    return;
  }
  switch (p->taskSubState) {
    case 0: {
      // One tick before the clip's contact: started at tick 100 with a contact time of 12, the
      // ball is handled at 111.
      s.contactTick = now() + static_cast<std::int32_t>(s.contactTime) - 1;
      s.endTick = now() + clipTicks(clip);
      float distance = 0.0f, direction = 0.0f;
      clip->GetDisplacement(0.0f, clip->GetEndTime(), 0.0f, false, &distance, &direction);
      // The ball's goal lies 32 beyond the point where the clip's own movement leaves the player.
      pointAlong(PLAYER_getPosition(p), distance + 32.0f, s.facing + direction, s.kickPoint);
      if (partner && partner->GetBranchListCount() > 0) {
        s.responseTick = now() + static_cast<std::int32_t>(partner->GetBranchTime(0));
        p->taskSubState = 1;
      } else {
        p->taskSubState = 2;
      }
      break;
    }
    case 1: {
      if (now() < s.responseTick) break;
      std::int32_t flag = 8;
      const Animation::TransitionRecord* record = nullptr;
      const Animation::Sequence* answer = cpuAnswer(p, target, partner, &flag, &record);
      // A clip with flag 0x10 keeps the other player's clip as its second linked entry; otherwise
      // the first is used.
      const Animation::Sequence* linked = answer ? linkedClip(answer, (answer->flags & 0x10) ? 2 : 1) : nullptr;
      // The target turns the challenge round. He restarts it as challenger with p as his target,
      // and p is held for his linked clip. The return skips the store because p's scratch no
      // longer belongs to this task.
      if (answer && linked && (answer->flags & 0x10)) {
        storeScratch(p, s);
        TACKLE_announceMissed(p, target);
        playClip(target, answer, facingOf(target) + record->turn, static_cast<float>(record->extra), false);
        playClip(p, linked, facingOf(p), defaultBlend(linked), false);
        TACKLE_startClipChallenge(target, p, answer, linkedClip(answer, 1));
        holdFor(p, TASK_HOLD_QUIET, linked);
        return;
      }
      // The answer fails: p begins a new challenge with the linked clip while the target is held
      // for his own. The restart has already written p's new scratch, so storing s again would
      // overwrite it.
      if (answer && linked && (answer->flags & 0x8)) {
        storeScratch(p, s);
        TACKLE_announceOutcome(p, target, CHALLENGE_RESULT_WON, 0);
        playClip(target, answer, facingOf(target) + record->turn, static_cast<float>(record->extra), false);
        playClip(p, linked, facingOf(p), defaultBlend(linked), false);
        TACKLE_startClipChallenge(p, target, linked, answer);
        holdFor(target, TASK_HOLD_QUIET, answer);
        return;
      }
      p->taskSubState = 2;
      break;
    }
    case 2:
      if (now() >= s.contactTick) {
        clipContact(p, s);
        if (p->taskId != TASK_CLIP_CHALLENGE) return;
      }
      break;
    case 3:
      if (now() >= s.endTick) {
        storeScratch(p, s);
        // Only a player who still has the ball goes on into a dribble; otherwise the task test
        // below sends him to the base task.
        if (g_ball.owner == p || g_ball.controllingPlayer == p) {
          Animation::SequenceInstance* step = exitStepInstance(clip, p->actor && p->actor->IsRootClipMirrored());
          RECEIVE_startDribble(p, step, true);
          if (step) Animation::SequenceInstance::Release(step);
        }
        if (p->taskId == TASK_CLIP_CHALLENGE) endInto(p, TASK_BASE);
        return;
      }
      break;
    default:
      break;
  }
  storeScratch(p, s);
}

// False only when a player, a clip or the contact record is missing. Clip flag 0x1 starts a
// contest for the ball, and 0x2 plays a foul in which both players are merely held.
bool TACKLE_startTableChallenge(PlayerRecord* ch, PlayerRecord* target, const Animation::Sequence* clip,
                                const Animation::Sequence* partner, std::int32_t) {
  // A pair without its partner or its contact record never starts.
  float contactTime = 0.0f;
  if (!ch || !target || !clip || !partner || !contactOf(clip, &contactTime, nullptr, nullptr)) return false;
  float ahead[3];
  BALL_predictPosition(6, true, ahead);
  TACKLE_announceChallenge(ch, target, 4);
  CENSUS_countFor(ch, CENSUS_PAIRED_TRIED);
  float mine[3], theirs[3];
  if (clip->flags & 0x1) {
    // Bars both players from the ordinary touch test until the next launch, so that the paired
    // clip decides who plays the ball.
    ch->touchLaunchCount = target->touchLaunchCount = g_ball.launchCount;
    const std::int32_t arrival = pendingArrival();
    const bool dribbling = target->actor && target->actor->IsDribbling();
    // The pass would arrive before the clip's contact, say in 8 ticks against 12, so the
    // challenger waits until one tick after the arrival. A dribbling target is challenged at once.
    if (arrival >= 0 && static_cast<float>(arrival - now()) < contactTime && !dribbling) {
      CENSUS_countFor(ch, CENSUS_PAIRED_WAIT);
      TACKLE_startWait(ch, target, arrival + 1);
      return true;
    }
    standPoints(ch, clip, partner, mine, theirs);
    const float ticks = pairTicks(clip);
    playClip(target, partner, facingOf(target), 8.0f, false);
    holdFor(target, TASK_HOLD_QUIET, partner);
    TACKLE_startClipChallenge(ch, target, clip, partner);
    playClip(ch, clip, facingOf(ch), 8.0f, false);
    // The corrections come after both clips have been started, and they share one duration so that
    // the players reach their places together.
    correctTo(ch, mine, ticks);
    correctTo(target, theirs, ticks);
    BALL_setControllingPlayer(ch);
    return true;
  }
  if (clip->flags & 0x2) {
    standPoints(ch, clip, partner, mine, theirs);
    const float ticks = pairTicks(clip);
    playClip(ch, clip, facingOf(ch), 8.0f, false);
    playClip(target, partner, facingOf(target), 8.0f, false);
    // The foul takes the ball from the target before the two holds begin.
    BALL_releaseOwner(target, false);
    holdFor(ch, TASK_HOLD_QUIET, clip);
    holdFor(target, TASK_HOLD_QUIET, partner);
    correctTo(ch, mine, ticks);
    correctTo(target, theirs, ticks);
    TACKLE_reportPairedFoul(ch, target, partner);
  }
  return true;
}

// Runs the first tick at once; a meeting tick that has already come starts the tackle within this
// call.
void TACKLE_startWait(PlayerRecord* p, PlayerRecord* target, std::int32_t meetingTick) {
  if (!p) return;
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_TACKLE_WAIT, false, false, 0, 0);
  WaitScratch s{playerRef(target), meetingTick};
  storeScratch(p, s);
  TACKLE_waitTask(p);
}

void TACKLE_waitTask(PlayerRecord* p) {
  if (!p || !p->actor) return;
  const WaitScratch s = loadScratch<WaitScratch>(p);
  float point[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  float arrival[3];
  if (RECEIVE_getPendingReceiver(nullptr, nullptr, arrival))
    for (int i = 0; i < 3; ++i) point[i] = arrival[i];
  const float left = static_cast<float>(s.meetingTick - now());
  // Aims at where play will be at the meeting tick: a controller moving at 3 with 10 ticks left
  // puts the point 30 ahead along his movement. The lead shrinks to 0 as the tick nears. Without a
  // controller the ball's own speed and heading are used.
  if (const PlayerRecord* c = g_ball.controllingPlayer)
    pointAlong(point, left * speedOf(c), c->actor ? c->actor->GetMoveDirection() : 0.0f, point);
  else
    pointAlong(point, left * g_ball.groundSpeed, g_ball.travelHeading, point);
  p->actor->SetMoveTarget(point, true);
  p->actor->FaceTowards(g_ball.position);
  if (now() < s.meetingTick) return;
  TACKLE_startStandingTackle(p);
  // A refused tackle leaves the wait task in place, so it is closed here.
  if (p->taskId == TASK_TACKLE_WAIT) endInto(p, TASK_BASE);
}
