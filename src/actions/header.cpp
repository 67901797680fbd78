// Headers and contacts in the air: the search over the ball's flight, the
// contact and diving-header steps of task 35, the two-player header.
#include "actions/header.h"

#include <algorithm>
#include <cstring>

#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/tasks.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_runturn.h"
#include "anim/seq_mixer.h"
#include "match/census.h"
#include "match/ballpredict.h"
#include "match/difficulty.h"
#include "match/playerhelpers.h"
#include "platform/mathutil.h"

using namespace receive;

namespace {

// Looks ahead along the ball's flight for a frame at which a header or volley clip can meet it,
// brings the player onto the matching spot and starts the clip at the right tick.
// RECEIVE_tryAerialForTrap orders the searches and RECEIVE_tryAerialFirstTime runs one; a success
// leaves clip, flags and contactTick in the player's ReceiveState, where RECEIVE_aerialContactStep
// picks them up later. RECEIVE_startHeaderJostle puts an opponent into the same task, tied to the
// player by headerPartner. When both stand ready, RECEIVE_resolveHeaderDuel has to send one of
// them away before the clip is played, and RECEIVE_releasePartner then cuts the tie.
constexpr int kDifficultyDiveGiveUp = 2;

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// Sub-state and frame count change together, so a new sub-state starts counting from zero instead
// of inheriting the count of the one before.
void setSubState(PlayerRecord* p, std::int32_t s) {
  p->taskSubState = s;
  p->taskFrame = 0;
}

const Animation::SequenceList* asList(const Animation::SequenceBankEntry* e) {
  // A blend set is accepted as a list too, so the cast serves both types; a null entry or any
  // other type gives null.
  if (!e || (e->GetType() != Animation::kEntrySequenceList && e->GetType() != Animation::kEntryBlendSet)) return nullptr;
  return static_cast<const Animation::SequenceList*>(e);
}

// The member of a named group for the height and relative heading: the set
// nearest the height whose direction window holds the heading (null when no
// set turns that way).
const Animation::Sequence* memberFor(const Animation::SequenceBankEntry* group, float height, float t) {
  const Animation::SequenceList* list = asList(group);
  // A group that is no list has nothing to choose between, so its first sequence is returned
  // without a height or heading test.
  if (!list) return firstSequence(group);
  // The bounds start crossed over. If the loop meets no blend set they stay that way, and the lo >
  // hi test below returns null.
  float lo = 3.4e38f, hi = -3.4e38f;
  for (int i = 0; i < list->count; ++i) {
    const Animation::SequenceBankEntry* e = list->entries[i];
    if (!e || e->GetType() != Animation::kEntryBlendSet) continue;
    const auto* set = static_cast<const Animation::SequenceBlendSet*>(e);
    lo = std::min(lo, set->minimum);
    hi = std::max(hi, set->maximum);
  }
  if (lo > hi) return nullptr;
  // Clamping lets a ball outside the covered heights still use the nearest edge: with sets from 40
  // to 90, a height of 110 is looked up as 90. The heading gets no such help, since inRange must
  // come back true.
  const float h = std::clamp(height, lo, hi);
  bool inRange = false;
  const Animation::SequenceBlendSet* set = Animation::FindMember(list, h, t, &inRange);
  return set && inRange ? set->Pick(h) : nullptr;
}

// Step 3 without a contact record search: the first frame at which the
// falling ball comes down to the contact height, or the one before when that
// is nearer; -1 when the ball lands first or the flight runs out.
std::int32_t descentFrame(float height, float point[3]) {
  float previous[3];
  copy3(previous, g_ball.position);
  for (int f = 0; f <= BALL_RING_SIZE; ++f) {
    float at[3];
    std::uint32_t flags = 0;
    // Frame 0 is the real ball, not a prediction, so a ball already falling below the height is
    // answered with frame 0.
    if (f == 0) {
      copy3(at, g_ball.position);
    } else if (BALL_predictState(f, true, at, &flags) != BALL_SAMPLE_READ || (flags & SAMPLE_ON_GROUND) != 0) {
      return -1;
    }
    // Frame 0 has no earlier sample to compare with, so the velocity decides there. A ball that
    // passes the height while rising is ignored until it comes down again.
    const bool falling = f == 0 ? g_ball.velocity[1] <= 0.0f : at[1] < previous[1];
    if (falling && at[1] <= height) {
      // The height usually falls between two samples, and the nearer one wins. For height 60 with
      // samples 66 and then 50, the gaps are 6 and 10, so the earlier frame and its point are
      // returned.
      if (f > 0 && std::fabs(previous[1] - height) < std::fabs(at[1] - height)) {
        copy3(point, previous);
        return f - 1;
      }
      copy3(point, at);
      return f;
    }
    copy3(previous, at);
  }
  return -1;
}

// Step 6: an earlier frame nearer the height limit while the body can still
// get under it.
void raiseContact(std::int32_t flags, std::int32_t contactFrames, std::int32_t* F, float point[3]) {
  const bool pair = (flags & (AERIAL_PAIR_WON | AERIAL_PAIR_LOST)) != 0;
  const float limit = pair ? 105.0f : 90.0f, reach = pair ? 64.0f : 80.0f, speed = pair ? 5.0f : 7.5f;
  // Only short and pair headers are raised; the other searches keep the frame they found, as does
  // a contact already at or above the limit.
  if (!(flags & (AERIAL_SHORT | AERIAL_PAIR_WON | AERIAL_PAIR_LOST)) || point[1] >= limit) return;
  float best = 0.0f, bestPoint[3];
  std::int32_t bestFrame = -1;
  // The walk goes back in time from the found frame. It stops at contactFrames because the clip
  // needs that many frames before it touches the ball, and f > 0 keeps the division below valid.
  for (std::int32_t f = *F - 1; f >= contactFrames && f > 0; --f) {
    float at[3];
    std::uint32_t sample = 0;
    if (BALL_predictState(f, true, at, &sample) != BALL_SAMPLE_READ || (sample & SAMPLE_ON_GROUND) != 0) break;
    const float d = distXZ(at, point);
    // The earlier point must stay within reach of the first one, both in distance and in distance
    // per frame. For a single header at frame 10, a shift of 76 is inside the reach of 80 but
    // needs 7.6 per frame, above 7.5, so the walk ends.
    if (d > reach || d / static_cast<float>(f) > speed) break;
    // The sample nearest the limit wins. With a limit of 90 and heights 80, 88 and 96 going back,
    // 88 is kept: 96 is 6 away against 2. A sample a little over the limit can still win, up to
    // 110.
    if (std::fabs(limit - at[1]) < std::fabs(limit - best) && at[1] <= 110.0f) {
      best = at[1];
      bestFrame = f;
      copy3(bestPoint, at);
    }
    // Past the limit, or once the heights drop again on the far side of the arc, still earlier
    // frames are not tried.
    if (at[1] > limit || at[1] < best) break;
  }
  if (bestFrame >= 0) {
    *F = bestFrame;
    copy3(point, bestPoint);
  }
}

// The search fills either clip or group. Both are kept as bank references that
// RECEIVE_aerialContactStep resolves again at the contact tick, and planLocked keeps
// RECEIVE_tryAerialForTrap from searching over a plan already made.
void lockPlan(ReceiveState& s, std::int32_t flags, const Animation::Sequence* clip,
              const Animation::SequenceBankEntry* group) {
  s.aerialFlags = flags;
  s.receptionKind = 6;
  s.aerialClip = RECEIVE_clipRef(clip);
  s.aerialMoveGroup = RECEIVE_clipRef(group);
  s.planLocked = 1;
}

// The current sequence of a root that plays a pair clip (a move-group member
// whose sequence has flag 0x80), else null.
const Animation::Sequence* pairClipOf(const PlayerRecord* p) {
  const Animation::SequenceInstance* root = p->actor ? p->actor->root : nullptr;
  if (!root || root->GetType() != Animation::kInstanceMoveGroupMember) return nullptr;
  Animation::SequenceBankEntry* e = nullptr;
  const std::uint32_t id = root->GetSequenceId();
  if (id == Animation::kNoEntry || !Animation::SequenceBank::ResolveHandle(id, &e) || !e ||
      e->GetType() != Animation::kEntrySequence)
    return nullptr;
  const auto* s = static_cast<const Animation::Sequence*>(e);
  return (s->flags & 0x80u) != 0 ? s : nullptr;
}

float duelFactor(const PlayerRecord* p) {
  // The level is clamped to the table's four entries. The factor multiplies a random roll, so the
  // top level can reach seven times the roll of the lowest but is not certain to win.
  static constexpr float kFactor[4] = {1.0f, 3.0f, 5.0f, 7.0f};
  return kFactor[std::clamp(PLAYER_getAttributeLevel(p, 6), 0, 3)];
}

// The census of a header played: by the search that found it (a volley is none).
void countHeader(const PlayerRecord* player, std::int32_t flags) {
  // The tests run in order of precedence, a pair before the height flags. Flags of 0, which
  // RECEIVE_tryAerialForTrap passes for a pass to a point, end up as a pass header.
  if (flags & AERIAL_NO_HEADER) return;
  if (flags & (AERIAL_PAIR_WON | AERIAL_PAIR_LOST))
    CENSUS_countFor(player, CENSUS_HEADER_PAIR);
  else if (flags & AERIAL_SHORT)
    CENSUS_countFor(player, CENSUS_HEADER_SHORT);
  else if (flags & AERIAL_MEDIUM)
    CENSUS_countFor(player, CENSUS_HEADER_MEDIUM);
  else if (flags & AERIAL_SHOT)
    CENSUS_countFor(player, CENSUS_HEADER_SHOT);
  else
    CENSUS_countFor(player, CENSUS_HEADER_PASS);
}

}  // namespace

// Each step may refuse with false, which lets the caller try the next set of flags. On success
// contactTick holds the tick at which the clip has to start, not the tick at which the ball is
// met.
bool RECEIVE_tryAerialFirstTime(PlayerRecord* player, std::int32_t flags) {
  if (!inTask(player, TASK_RECEIVE) || !player->actor) return false;
  ReceiveState& s = *RECEIVE_state(player);
  const bool shot = s.planKind == PLAN_SHOT;
  // 1. The selector bits and the relative heading.
  std::uint32_t bits = 0;
  if (flags & AERIAL_SHORT)
    bits = 16;
  else if (flags & AERIAL_MEDIUM)
    bits = 32;
  else if (flags & AERIAL_SHOT)
    bits = shot ? 64u : s.planKind == PLAN_KICK_BY_TYPE ? 128u : 0u;
  const float t = wrap(s.heading - facing(player));
  const bool header = (flags & AERIAL_NO_HEADER) == 0;
  // 2. The clip or the named group.
  const Animation::Sequence* clip = nullptr;
  const Animation::SequenceBankEntry* group = nullptr;
  // The pair flags are tested before the plan kind, so a pair header uses the pair's group
  // whatever the plan is.
  if (flags & AERIAL_PAIR_WON) {
    group = entry(player, "S_2PW_PASS_CP");
  } else if (flags & AERIAL_PAIR_LOST) {
    group = entry(player, "S_2PL_PASS_CP");
  } else if (shot) {
    if (header) {
      const Animation::Sequence* stand = sequence(player, "TRAP_STAND");
      clip = stand ? Animation::FindBranchByAngle(stand, player->actor->bank, t, 6, bits) : nullptr;
    } else {
      FirstTimeRequest r{};
      r.relativeHeading = t;
      if (RECEIVE_chooseShotClip(player, &r, false)) clip = r.clip;
    }
  } else if (s.planKind == PLAN_KICK_BY_TYPE || (s.planKind == PLAN_PASS_TO_POINT && header)) {
    group = entry(player, "S_PASS_CP");
  } else if (s.planKind == PLAN_PASS_TO_POINT) {
    clip = Animation::FindTrapClip(4u, bodySpeed(player), t, player->actor->GetCyclePhase());
  } else {
    return false;
  }
  // For a group, its first sequence supplies the contact time, height, angle and distance; the
  // member for the real height is checked in step 8.
  const Animation::Sequence* contactClip = group ? firstSequence(group) : clip;
  Animation::ContactRecord cr{};
  if (!contactOf(contactClip, &cr)) return false;
  const auto contactFrames = static_cast<std::int32_t>(cr.time);
  // 3. The contact frame.
  std::int32_t F = -1;
  float point[3] = {0.0f, 0.0f, 0.0f};
  if (group || (!header && BALL_getMaxHeight() < 8.0f)) {
    // The window widens with the time left to the planned contact: a clip touching at frame 12
    // with the contact 10 ticks away searches up to 12 + 20 + 5 = 37 frames.
    const std::int32_t limit = contactFrames + 2 * (s.contactTick - now()) + 5;
    if (!RECEIVE_findContactFrame(body(player), &cr, point, &F, limit)) return false;
  } else {
    F = descentFrame(cr.height, point);
  }
  // 4. - 5.
  if (F < 0 || F < contactFrames) return false;
  float apex = 0.0f;
  const bool bouncesHigh = header && BALL_findNextApexHeight(F, true, &apex) && apex >= 8.0f;
  if (!bouncesHigh && F > 40) {
    // Clearing planSet does more than refuse this search: RECEIVE_tryAerialForTrap tests it before
    // each attempt, so the remaining flags are skipped as well.
    s.planSet = s.planLocked = 0;
    return false;
  }
  // 6.
  raiseContact(flags, contactFrames, &F, point);
  // 7. A shot far ahead: the clip plays 10 frames early, without a kick.
  if (shot && F > 50) {
    setSubState(player, RECEIVE_AERIAL_CONTACT);
    s.contactTick = now() + F - contactFrames - 10;
    s.abortFirstTime = 1;
    lockPlan(s, flags, clip, group);
    return true;
  }
  // 8. The group's member at that height, and the spot.
  if (group && !memberFor(group, point[1], t)) return false;
  // The player is to face back along the ball's path, from the contact point towards where the
  // ball is now.
  const float back = headingFrom(point, g_ball.position);
  float spot[3];
  // The body stands the clip's contact distance back from the ball point, against the contact
  // angle, so that the clip's touch lands on the ball. The height is zeroed because the spot is on
  // the ground.
  along(point, back + cr.angle, -cr.distance, spot);
  spot[1] = 0.0f;
  const bool pair = (flags & (AERIAL_PAIR_WON | AERIAL_PAIR_LOST)) != 0;
  const float reach = pair ? 64.0f : 80.0f, speed = pair ? 5.0f : 7.5f;
  // 9. A run to the spot when it can be made in time.
  bool ran = false;
  if (!pair && distXZ(body(player), spot) > 32.0f) {
    if (Animation::RunTurnInstance* run = RECEIVE_planRun(nullptr, player, spot, back, 2.0f, 0.0f)) {
      const float planned = run->GetPlannedTime();
      // The run and the clip's lead-in must both fit before the ball arrives. A run of 20 and a
      // contact at 12 need 32 frames, so with F at 30 the run is dropped and the slide is tried.
      if (planned + cr.time <= static_cast<float>(F)) {
        playRoot(player, run, 6.0f);
        s.arrivalTick = now() + static_cast<std::int32_t>(planned);
        setSubState(player, RECEIVE_RUN_TO_SPOT);
        ran = true;
      }
      // The planned run is released whether it was played or found too slow.
      Animation::SequenceInstance::Release(run);
    }
  }
  // 10. Otherwise slide onto the spot over the frames.
  if (!ran) {
    const float d = distXZ(body(player), spot);
    // A slide must be short and also slow enough: 60 units in 7 frames is about 8.6 per frame and
    // fails for a single header although 60 is within reach. The max keeps F of 0 from dividing by
    // zero.
    if (d > reach || d / static_cast<float>(std::max(F, 1)) > speed) return false;
    const float offset[2] = {spot[0] - body(player)[0], spot[2] - body(player)[2]};
    correctOnto(player, spot, static_cast<float>(F));
    // The partner is shifted by the same offset over the same frames, which keeps the gap between
    // the two as it was.
    if (PlayerRecord* partner = RECEIVE_player(s.headerPartner); partner && partner->actor)
      partner->actor->SetPositionCorrection(offset[0], offset[1], static_cast<float>(std::max(F, 1)));
    setSubState(player, RECEIVE_AERIAL_CONTACT);
  }
  // 11.
  s.contactTick = now() + F - contactFrames;
  lockPlan(s, flags, clip, group);
  return true;
}

bool RECEIVE_tryAerialForTrap(PlayerRecord* player) {
  if (!inTask(player, TASK_RECEIVE)) return false;
  ReceiveState& s = *RECEIVE_state(player);
  const bool partner = s.headerPartner != 0;
  std::int32_t order[5];
  int n = 0;
  // A ball on the ground is tried as a volley alone, even when a header partner is waiting; so is
  // a shot from 1920 or more away from the goal.
  if (player->taskSubState == RECEIVE_GROUND_BALL) {
    order[n++] = AERIAL_NO_HEADER;
  } else if (s.planKind == PLAN_SHOT) {
    const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
    const int end = attackedEnd(player);
    if (distXZ(body(player), goal) >= 1920.0f) {
      order[n++] = AERIAL_NO_HEADER;
    } else if (FIELD_isInSideGoalArea(end, body(player))) {
      if (partner) order[n++] = AERIAL_PAIR_WON;
      order[n++] = AERIAL_MEDIUM;
      order[n++] = AERIAL_SHORT;
      order[n++] = AERIAL_NO_HEADER;
    } else if (FIELD_isInSidePenaltyArea(end, body(player))) {
      // The random draw comes before the partner test, so the simulation's random sequence
      // advances by one in either case. Swapping the two would change later draws. Without a
      // partner, one draw in three picks the shot header.
      const bool power = MATH_simRandom() % 3u == 0u && !partner;
      if (partner) order[n++] = AERIAL_PAIR_WON;
      order[n++] = power ? AERIAL_SHOT : AERIAL_MEDIUM;
      order[n++] = AERIAL_SHORT;
      order[n++] = AERIAL_NO_HEADER;
    } else {
      if (partner) order[n++] = AERIAL_PAIR_WON;
      order[n++] = AERIAL_SHOT;
      order[n++] = AERIAL_NO_HEADER;
    }
  } else {
    if (partner) order[n++] = AERIAL_PAIR_WON;
    // Zero is a valid search here: no height flag and no volley flag, which for a pass to a point
    // means a header from the pass group.
    order[n++] = s.planKind == PLAN_PASS_TO_POINT ? 0 : AERIAL_SHORT;
  }
  for (int i = 0; i < n; ++i) {
    // Tested again before each attempt because a failed search can itself drop the plan by
    // clearing planSet.
    if (!inTask(player, TASK_RECEIVE) || !s.planSet || s.planLocked) return false;
    if (RECEIVE_tryAerialFirstTime(player, order[i])) return true;
  }
  return false;
}

void RECEIVE_aerialContactStep(PlayerRecord* player) {
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  // The duel sits behind the tick test so that it is not rolled on the frames of waiting. A false
  // result means the player lost and has already been moved to another sub-state, so nothing may
  // be played.
  if (now() < s.contactTick || !RECEIVE_resolveHeaderDuel(player)) return;
  FirstTimeRequest r{};
  r.clip = RECEIVE_clip(s.aerialClip);
  r.moveGroup = RECEIVE_entry(s.aerialMoveGroup);
  const Animation::Sequence* contactClip = r.clip ? r.clip : firstSequence(r.moveGroup);
  if (!contactOf(contactClip, &r.contactStore)) {
    RECEIVE_end(player);
    return;
  }
  r.contact = &r.contactStore;
  r.relativeHeading = wrap(s.heading - facing(player));
  // The ball is predicted afresh from this tick by the clip's contact time, so the touch follows
  // the current flight and not the point found by the search.
  predict(static_cast<int>(r.contactStore.time), r.ballPoint);
  along(r.ballPoint, facing(player) + r.contactStore.angle, -r.contactStore.distance, r.bodyPoint);
  r.bodyPoint[1] = 0.0f;
  r.mirror = 0;
  const bool played = RECEIVE_playFirstTime(player, &r);
  if (played && !s.abortFirstTime) countHeader(player, s.aerialFlags);
  // Playing the clip can take the player out of the task, so this is tested before his reception
  // state is used further.
  if (!inTask(player, TASK_RECEIVE)) return;
  if (!played && !s.abortFirstTime) {
    RECEIVE_end(player);
    return;
  }
  if (s.headerPartner) {
    float offset[3] = {0.0f, 0.0f, 0.0f};
    // An aborted contact leaves the offset at zero, so the partner plays his part without being
    // shifted.
    if (!s.abortFirstTime) {
      offset[0] = r.bodyPoint[0] - body(player)[0];
      offset[2] = r.bodyPoint[2] - body(player)[2];
    }
    RECEIVE_releasePartner(player, pairClipOf(player), offset, static_cast<std::int32_t>(r.contactStore.time));
  }
  // Ending comes after the partner is let go, because RECEIVE_releasePartner does nothing for a
  // player who has left the task.
  if (s.abortFirstTime) RECEIVE_end(player);
}

void RECEIVE_divingHeaderStep(PlayerRecord* player) {
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  // The dive's preparation leaves a shot plan (kind 4) that is not locked.
  if (s.planKind == PLAN_SHOT && !s.planLocked) {
    bool giveUp;
    if (player->controller) {
      // A player with a controller gives up when the contact is still 10 or more ticks away. The
      // others draw against a difficulty value: 40 gives a threshold of 40 / 2 + 20 = 40 on a draw
      // from 0 to 100.
      giveUp = s.contactTick - now() >= 10;
    } else {
      const std::int32_t value = DIFFICULTY_getValue(kDifficultyDiveGiveUp, sideOf(player));
      giveUp = MATH_simRandomRange(0, 100) < value / 2 + 20;
    }
    if (giveUp) {
      // Setting the contact to the current tick with the abort flag lets the contact step run
      // without further waiting and close the reception.
      s.abortFirstTime = 1;
      s.contactTick = now();
    } else {
      const float m = moveDirection(player);
      // The heading may leave the movement direction by at most 0.0694444 to either side. Moving
      // along 0.10 with a wanted heading of 0.30, the difference of 0.20 is cut and the result is
      // about 0.169. The inner wrap keeps the difference right across the point where headings
      // start over.
      s.heading = wrap(m + std::clamp(wrap(s.heading - m), -0.0694444f, 0.0694444f));
    }
    setSubState(player, RECEIVE_AERIAL_CONTACT);
    return;
  }
  // A locked plan, or one that is no shot, just waits here and begins a new reception at the
  // contact tick.
  if (now() >= s.contactTick) RECEIVE_start(player, 0);
}

// All the refusals come before the opponent's task is touched, so a null result leaves him doing
// what he did. The tie is written on his side here; the player's own headerPartner is not set in
// this function.
PlayerRecord* RECEIVE_startHeaderJostle(PlayerRecord* player, std::int32_t frames, const float spot[3], float b) {
  if (!player || !player->actor) return nullptr;
  // 1.
  PlayerRecord* o = RECEIVE_cpu().findNearestOpponentOutfielder(player, spot, frames);
  if (!o || !o->actor) return nullptr;
  // 2. The pair's placement.
  const Animation::SequenceBankEntry* pairEntry = entry(player, "2PLAYER_HEADER_JOSTLE");
  const Animation::SequenceBank* bank = player->actor->bank;
  if (!pairEntry || !bank) return nullptr;
  const Animation::Sequence* second = linked(player, pairEntry, 1);
  if (!second) return nullptr;
  float distance = 0.0f, direction = 0.0f;
  bank->GetEntryOffset(second, pairEntry, &distance, &direction);
  const float turn = bank->GetEntryHeadingDelta(second, pairEntry);
  // 3. o's spot, on the side of b his body is on.
  float oSpot[3];
  along(spot, b + direction, distance, oSpot);
  bool mirrored = false;
  const float side = wrap(headingFrom(spot, body(o)) - b);
  // The clip pair is laid out for one side of b. When the opponent is on the positive side, the
  // direction is reflected about b, and the mirrored flag later makes RECEIVE_releasePartner
  // mirror his clip to match.
  if (side > 0.0f) {
    along(spot, b - direction, distance, oSpot);
    mirrored = true;
  }
  oSpot[1] = 0.0f;
  const float oHeading = wrap(b + turn);
  // 4.
  Animation::RunTurnInstance* run = RECEIVE_planRun(nullptr, o, oSpot, oHeading, 2.0f, 0.0f);
  if (!run) return nullptr;
  const float planned = run->GetPlannedTime();
  // He must be on the spot by the time the ball is, so a run longer than the given frames is
  // released and the challenge is dropped.
  if (planned > static_cast<float>(frames)) {
    Animation::SequenceInstance::Release(run);
    return nullptr;
  }
  // 5.
  RECEIVE_enterTask(o);
  playRoot(o, run, 6.0f);
  Animation::SequenceInstance::Release(run);
  ReceiveState& os = *RECEIVE_state(o);
  os.headerPartner = RECEIVE_ref(player);
  os.launchStamp = g_ball.launchCount;
  os.contactTick = now() + frames;
  os.receptionKind = 4;
  // Marks him as the one who was pulled in, which decides whose roll gets the guaranteed minimum
  // in RECEIVE_resolveHeaderDuel.
  os.joinedDuel = 1;
  os.mirrored = mirrored ? 1 : 0;
  os.arrivalTick = now() + static_cast<std::int32_t>(planned);
  RECEIVE_cpu().giveControlToTeammate(o);
  setSubState(o, RECEIVE_RUN_TO_SPOT);
  return o;
}

bool RECEIVE_resolveHeaderDuel(PlayerRecord* player) {
  const ReceiveState& s = *RECEIVE_state(player);
  PlayerRecord* partner = RECEIVE_player(s.headerPartner);
  // 1. - 3.
  if (!partner) return true;
  // A partner who is not yet at the contact stage cannot contest the ball. He is sent back to the
  // approach if still receiving, and the player wins without a roll.
  if (!inTask(partner, TASK_RECEIVE) || partner->taskSubState != RECEIVE_AERIAL_CONTACT) {
    if (inTask(partner, TASK_RECEIVE)) setSubState(partner, RECEIVE_APPROACH);
    return true;
  }
  if (RECEIVE_state(partner)->aerialClip != 0) return true;
  // 4. The challenger's roll (0.25 to 1) against the joined player's.
  PlayerRecord* q = s.joinedDuel ? player : partner;
  PlayerRecord* r = q == player ? partner : player;
  // The challenger's roll has a floor of a quarter and takes ties. With a draw of 0.4 and factor 3
  // he gets 0.55 * 3 = 1.65; the joined player's draw of 0.3 with factor 5 gives 1.5 and loses.
  const float rRoll = (0.75f * RECEIVE_randomUnit() + 0.25f) * duelFactor(r);
  const float qRoll = RECEIVE_randomUnit() * duelFactor(q);
  PlayerRecord* loser = rRoll >= qRoll ? q : r;
  CENSUS_countFor(player, CENSUS_HEADER_DUEL);
  // The new sub-state also prevents a second roll: when the winner is the partner, his own step
  // finds this player out of the contact stage and goes ahead.
  setSubState(loser, RECEIVE_APPROACH);
  return loser != player;
}

void RECEIVE_releasePartner(PlayerRecord* player, const Animation::Sequence* partnerClip, const float* offset,
                            std::int32_t frames) {
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  PlayerRecord* partner = RECEIVE_player(s.headerPartner);
  // The tie is cut before the partner is examined, so the player is free even if the partner has
  // already left the task.
  s.headerPartner = 0;
  if (!inTask(partner, TASK_RECEIVE) || !partner->actor) return;
  ReceiveState& ps = *RECEIVE_state(partner);
  const Animation::Sequence* role = nullptr;
  // The pair role is for a partner who is in place or due within 6 ticks; a later one takes the
  // stand clip instead.
  if (partnerClip && ps.arrivalTick <= now() + 6) {
    // The other role of the pair: the parent's second entry, or the parent itself.
    const Animation::Sequence* first = linked(partner, partnerClip, 0);
    role = first && first != partnerClip ? first : linked(partner, partnerClip, 1);
  }
  constexpr float kBlend = 6.0f;
  if (role) {
    // The tick falls one blend length before the end of the clip: an end time of 40 gives 34 ticks
    // from now.
    ps.contactTick = now() + static_cast<std::int32_t>(role->GetEndTime() - kBlend);
  } else {
    role = sequence(partner, "TRAP_STAND");
    ps.contactTick = now() + 20;
  }
  if (role)
    if (Animation::ClipInstance* c = Animation::NewInstance<Animation::ClipInstance>(role, 1.0f, 0.0f, ps.mirrored != 0))
      playRoot(partner, c, kBlend);
  // The offset is a three-component vector here, of which x and z are used. The max covers the
  // default of 0 frames.
  if (offset) partner->actor->SetPositionCorrection(offset[0], offset[2], static_cast<float>(std::max(frames, 1)));
  RECEIVE_end(partner);
}
