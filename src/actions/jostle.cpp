// The jostle tackle (task 46).
#include "actions/jostle.h"

#include <cmath>
#include <cstdio>

#include "actions/defence.h"
#include "actions/playeranim.h"
#include "actions/receive.h"
#include "match/census.h"
#include "match/controller.h"
#include "actions/tackle.h"
#include "actions/tackle_clips.h"
#include "actions/tackle_geometry.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "match/useraction.h"

using namespace tackle;

namespace {

// Runs a running shoulder contest against the ball carrier, one step per call, until it turns into
// a tackle, wins the ball by itself or is given up. JOSTLE_jostleTackleTask steers the player to a
// point beside the carrier and, once the two are engaged, shrinks an angle until the ball can be
// taken. The contest's state lives in this scratch record, which is copied out of the player and
// back: a function that changes it has to store it, and a caller holding a copy must load it again
// afterwards. In taskState 0 the contest goes on, and in 1 the winning clip plays out until
// clipEnd.
struct JostleScratch {
  std::int32_t opponent;
  std::uint8_t engaged, tackleRequested, aggressive, pad;
  std::int32_t side;
  float angle;
  std::uint32_t exitClip;
  std::int32_t exitMirror;
  std::int32_t clipEnd;
};

std::int32_t now() { return g_clock.frameCounter; }
float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
float speedOf(const PlayerRecord* p) { return p && p->actor ? p->actor->speed : 0.0f; }
float moveOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetMoveDirection() : 0.0f; }

// The sign tells on which side of the carrier's line to the ball the player is. Seen from the
// carrier, a player at heading 0.3 and a ball at 0.1 give +0.2, a positive side. Clip names and
// mirroring depend on it.
std::int32_t sideTo(const PlayerRecord* player, const PlayerRecord* opponent) {
  const float* o = PLAYER_getPosition(opponent);
  return signOf(wrap(headingTo(o, PLAYER_getPosition(player)) - headingTo(o, g_ball.position)));
}

// The contest needs the opponent to be in control of the ball. A player with a controller must
// also keep asking for the challenge, while one without goes on regardless.
bool stillWanted(const PlayerRecord* player, const PlayerRecord* opponent) {
  if (g_ball.controllingPlayer != opponent) return false;
  return !player->controller || USERACTION_wantsChallenge(player);
}

// Ownership changes hands before the clips start. The record is passed by reference and is still
// being filled after the store in here, so the caller has to store it again on return.
void autoTackle(PlayerRecord* p, JostleScratch& s, PlayerRecord* opponent) {
  BALL_releaseOwner(opponent, false);
  BALL_setOwner(p, 0);
  // The clips exist for one side only, so a positive side plays both of them mirrored.
  const bool mirror = s.side > 0;
  const Animation::Sequence* mine = findClip("JOSTLE_AUTO_TACKLE_RIGHT_EVEN");
  const Animation::Sequence* theirs = findClip("JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2");
  if (p->actor && mine) p->actor->PlayClip(mine, facingOf(p), 1.0f, 0.0f, 8.0f, mirror, nullptr, 0, 0);
  if (opponent->actor && theirs)
    opponent->actor->PlayClip(theirs, facingOf(opponent), 1.0f, 0.0f, 8.0f, mirror, nullptr, 0, 0);
  storeScratch(p, s);
  PLAYER_endTask(opponent);
  // The former carrier is held for the length of his own clip, which need not equal the tackler's.
  PLAYER_setTask(opponent, TASK_HOLD_QUIET, true, false, clipTicks(theirs), 0);
  // From now on the task only waits for clipEnd before it starts the dribble.
  p->taskState = 1;
  p->taskSubState = 0;
  const std::int32_t ticks = clipTicks(mine);
  s.clipEnd = now() + ticks;
  s.exitClip = clipRef(mine);
  s.exitMirror = mirror ? 1 : 0;
  if (!mine) return;
  // Where the clip carries the tackler, and a kick there when the ball would
  // not come along with him.
  float distance = 0.0f, direction = 0.0f;
  mine->GetDisplacement(0.0f, mine->GetEndTime(), 0.0f, mirror, &distance, &direction);
  const float* at = PLAYER_getPosition(p);
  const float facing = facingOf(p);
  float point[3], ball[3];
  pointAlong(at, distance, facing + direction, point);
  // The aim is 48 units beyond the spot where the clip leaves the tackler, along his present
  // facing, and is put on the ground.
  pointAlong(point, 48.0f, facing, point);
  point[1] = 0.0f;
  BALL_predictPosition(ticks, true, ball);
  // The ball is predicted for the clip's end and compared with the aim. If the clip carries him
  // 100, the aim is at 148: a ball straight ahead at 120 lies behind it, so e is half a turn and
  // he kicks. A ball at 200 is ahead of the aim and is left alone.
  const float e = wrap(headingTo(point, ball) - facing);
  if (std::fabs(e) > 0.25f || (groundDistance(at, point) > groundDistance(at, ball) && std::fabs(e) < 0.25f))
    BALL_kickToPoint(p, point, ticks > 1 ? ticks : 1, 0);
}

}  // namespace

// The scratch holds this record only while the task is the jostle, so for other tasks the starting
// angle is returned instead of reading it.
float JOSTLE_getAngle(const PlayerRecord* player) {
  return player && player->taskId == TASK_JOSTLE_TACKLE ? loadScratch<JostleScratch>(player).angle
                                                        : JOSTLE_START_ANGLE;
}

void JOSTLE_startJostleTackle(PlayerRecord* player, PlayerRecord* opponent) {
  if (!player) return;
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_JOSTLE_TACKLE, false, false, 0, 0);
  CENSUS_countFor(player, CENSUS_JOSTLE);
  JostleScratch s{};
  s.opponent = playerRef(opponent);
  s.angle = JOSTLE_START_ANGLE;
  s.exitClip = Animation::kNoEntry;
  storeScratch(player, s);
  // The first step runs at once, in the same call. That is why the record is stored before it: the
  // task loads its opponent and angle from the scratch.
  JOSTLE_jostleTackleTask(player);
}

float JOSTLE_angleStep(const PlayerRecord* player, const PlayerRecord* opponent) {
  const float mine = player && player->attributes ? player->attributes[16] : 0.0f;
  const float theirs = opponent && opponent->attributes ? opponent->attributes[16] : 0.0f;
  // With attributes of 80 against 20, the base of 1/360 grows by 60/72000, from about 0.00278 to
  // 0.00361 per step. The step would reach zero only if the opponent led by 200. A missing
  // attribute table counts as 0.
  return 1.0f / 360.0f + (mine - theirs) / 72000.0f;
}

bool JOSTLE_isStillEngaged(const PlayerRecord* player, const PlayerRecord* opponent) {
  // The last argument is the angle gained since the start, so it is zero for a contest that has
  // just begun.
  return DEFENCE_isEngaging(player, opponent, true, wrap(JOSTLE_START_ANGLE - JOSTLE_getAngle(player)));
}

void JOSTLE_readTackleButtons(PlayerRecord* player) {
  JostleScratch s = loadScratch<JostleScratch>(player);
  // Slot 7 is tested first and wins if both are active. With neither active, an earlier request
  // stays in the record.
  if (USERACTION_isSlot7Active(player)) {
    s.tackleRequested = 1;
    s.aggressive = 0;
  } else if (USERACTION_isSlot9Active(player)) {
    s.tackleRequested = 1;
    s.aggressive = 1;
  }
  storeScratch(player, s);
}

float JOSTLE_computeMove(PlayerRecord* player, float target[3], float* speed) {
  JostleScratch s = loadScratch<JostleScratch>(player);
  const PlayerRecord* opponent = playerOf(s.opponent);
  const float* at = PLAYER_getPosition(player);
  if (!opponent) {
    // Without an opponent the target is the player's own position at zero speed, so he is not sent
    // anywhere.
    for (int i = 0; i < 3; ++i) target[i] = at[i];
    *speed = 0.0f;
    return 0.0f;
  }
  s.side = sideTo(player, opponent);
  storeScratch(player, s);
  float shoulder[3], v[3], q[3];
  DEFENCE_getShoulderPoint(player, opponent, s.angle, shoulder);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  pointAlong(origin, speedOf(opponent), moveOf(opponent), v);
  const float d = groundDistance(at, shoulder);
  // The pull towards the shoulder point grows with the distance and levels off at 96 units: 48
  // away gives 4, and 96 or more gives 8.
  pointAlong(origin, 8.0f * clampf(d / 96.0f, 0.0f, 1.0f), headingTo(shoulder, at), q);
  // q points from the shoulder point to the player, so subtracting it from the carrier's velocity
  // keeps pace with him while closing the gap.
  const float w[3] = {v[0] - q[0], v[1] - q[1], v[2] - q[2]};
  // The sum supplies a direction for the target, set 160 units ahead, and its length becomes the
  // speed.
  pointAlong(at, 160.0f, MATH_atan2Rev(w[0], w[2]), target);
  *speed = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  return distance3(shoulder, at);
}

void JOSTLE_chooseTackleClips(const PlayerRecord* player, const Animation::Sequence** tackler,
                              const Animation::Sequence** carrier, std::int32_t* kind) {
  static const float kTolerance[4] = {0.1666667f, 0.1944444f, 0.2222222f, 0.2777778f};
  const JostleScratch s = loadScratch<JostleScratch>(player);
  const PlayerRecord* opponent = playerOf(s.opponent);
  *tackler = *carrier = nullptr;
  *kind = s.aggressive ? 2 : 0;
  if (!opponent) return;
  std::int32_t level = PLAYER_getAttributeLevel(player, 17);
  level = level < 0 ? 0 : (level > 3 ? 3 : level);
  const float* o = PLAYER_getPosition(opponent);
  const float r = wrap(headingTo(o, PLAYER_getPosition(player)) - headingTo(o, g_ball.position));
  const char* family = s.aggressive ? "JOSTLE_AGGR_TACKLE" : "JOSTLE_CONS_TACKLE";
  const char* side = s.side < 0 ? "RIGHT" : "LEFT";
  char name[64], partner[72];
  std::snprintf(name, sizeof name, "%s_%s", family, side);
  bool clean = false;
  float t = 0.0f, angle = 0.0f, reach = 0.0f;
  // The plain clip's contact data decides whether the tackle is a clean one. If the clip has no
  // contact, clean stays false and the foul version is chosen.
  if (contactOf(findClip(name), &t, &angle, &reach) && t > 0.0f) {
    float k[3], b[3];
    pointAlong(PLAYER_getPosition(player), reach, facingOf(player) + angle, k);
    BALL_predictPosition(static_cast<int>(t), true, b);
    // The gap between the clip's touch point and the predicted ball is judged per tick: 24 units
    // over 10 ticks is 2.4 and passes the limit of 3.
    clean = r < kTolerance[level] && groundDistance(k, b) / t < 3.0f;
  }
  // The foul name replaces the plain one before the partner's name is built, so both clips come
  // from the same version, for example JOSTLE_CONS_TACKLE_FOUL_RIGHT and the same with _2.
  if (!clean) std::snprintf(name, sizeof name, "%s_FOUL_%s", family, side);
  std::snprintf(partner, sizeof partner, "%s_2", name);
  *tackler = findClip(name);
  *carrier = findClip(partner);
}

// The carrier's root plays a move group, his dribble included (its mixer
// plays the dribble's move group).
static bool rootPlaysMoveGroup(const Animation::KOVAActor* a) {
  const Animation::SequenceBankEntry* e = a && a->root ? a->root->GetSequence() : nullptr;
  return e && e->GetType() == Animation::kEntryMoveGroup;
}

void JOSTLE_endJostleTackle(PlayerRecord* player) {
  if (!player) return;
  Animation::KOVAActor* a = player->actor;
  if (a && a->root && a->root->GetType() == Animation::kInstanceMoveGroup &&
      !PLAYERANIM_isPlaying(a, "PHASE_MOVEGROUP"))
    PLAYERANIM_playMoveGroup(a, "PHASE_MOVEGROUP", a->speed, 8.0f);
  if (player->taskId == TASK_JOSTLE_TACKLE) {
    // The opponent is read from the scratch before the task ends. His dribble is taken out of the
    // jostle only while he still controls the ball.
    PlayerRecord* opponent = playerOf(loadScratch<JostleScratch>(player).opponent);
    if (opponent && g_ball.controllingPlayer == opponent) RECEIVE_setDribbleJostle(opponent, false, 0, nullptr);
  }
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_BASE, true, false, 0, 0);
}

void JOSTLE_loseJostle(PlayerRecord* player, const Animation::SequenceBankEntry* holder) {
  const Animation::Sequence* clip = linkedClip(holder, 0);
  // If the holder has no linked clip nothing changes, and the contest is not ended here.
  if (!player || !clip) return;
  if (player->actor) player->actor->PlayClip(clip, facingOf(player), 1.0f, 0.0f, 8.0f, false, nullptr, 0, 0);
  if (player->taskId == TASK_JOSTLE_TACKLE) {
    PlayerRecord* opponent = playerOf(loadScratch<JostleScratch>(player).opponent);
    if (opponent && g_ball.controllingPlayer == opponent) RECEIVE_setDribbleJostle(opponent, false, 0, nullptr);
  }
  PLAYER_endTask(player);
  // The loser is held for as long as his clip lasts.
  PLAYER_setTask(player, TASK_HOLD, true, false, clipTicks(clip), 0);
}

void JOSTLE_jostleTackleTask(PlayerRecord* p) {
  if (!p) return;
  JostleScratch s = loadScratch<JostleScratch>(p);
  PlayerRecord* opponent = playerOf(s.opponent);
  if (!opponent) {
    JOSTLE_endJostleTackle(p);
    return;
  }
  s.side = sideTo(p, opponent);
  if (p->taskState == 1) {
    storeScratch(p, s);
    if (now() >= s.clipEnd) {
      Animation::SequenceInstance* step = exitStepInstance(clipOf(s.exitClip), s.exitMirror != 0);
      // When the winning clip is over, the tackler goes into a dribble with the exit step and is
      // made owner of the ball. Should he still be in this task, taskState 2 stops further steps
      // from doing anything.
      RECEIVE_startDribble(p, step, true);
      if (step) Animation::SequenceInstance::Release(step);
      BALL_setOwner(p, 0);
      if (p->taskId == TASK_JOSTLE_TACKLE) p->taskState = 2;
    }
    return;
  }
  if (p->taskState != 0) return;
  storeScratch(p, s);
  JOSTLE_readTackleButtons(p);
  // Loaded again because JOSTLE_readTackleButtons writes its request to the scratch, not to this
  // copy.
  s = loadScratch<JostleScratch>(p);
  if (s.tackleRequested) {
    // Before the two are engaged there is no shoulder contact for the paired clips, so the request
    // becomes an ordinary standing tackle.
    if (!s.engaged) {
      TACKLE_startStandingTackle(p);
      return;
    }
    const Animation::Sequence* mine = nullptr;
    const Animation::Sequence* theirs = nullptr;
    std::int32_t kind = 0;
    JOSTLE_chooseTackleClips(p, &mine, &theirs, &kind);
    // If the challenge does not start, the contest simply continues with this step.
    if (TACKLE_startTableChallenge(p, opponent, mine, theirs, kind)) return;
  }
  // The angle shrinks during shoulder contact alone; running up to the carrier gains nothing.
  if (s.engaged) s.angle -= JOSTLE_angleStep(p, opponent);
  const float d = wrap(headingTo(PLAYER_getPosition(opponent), PLAYER_getPosition(p)) -
                       headingTo(PLAYER_getPosition(opponent), g_ball.position));
  storeScratch(p, s);
  if (!stillWanted(p, opponent)) {
    JOSTLE_endJostleTackle(p);
    return;
  }
  // Two things must come together: the angle worn down below the minimum, and the player within a
  // sixth of the ball's direction as seen from the carrier.
  if (s.angle < JOSTLE_MIN_ANGLE && std::fabs(d) < 1.0f / 6.0f) {
    autoTackle(p, s, opponent);
    storeScratch(p, s);
    return;
  }
  // Worn down but badly placed, he is held at the minimum, so the ball can be taken on a later
  // step once the direction fits.
  if (s.angle < JOSTLE_MIN_ANGLE) s.angle = JOSTLE_MIN_ANGLE;
  // Must come before the next test, since JOSTLE_isStillEngaged reads the angle from the scratch.
  storeScratch(p, s);
  if (!stillWanted(p, opponent) || !JOSTLE_isStillEngaged(p, opponent)) {
    JOSTLE_endJostleTackle(p);
    return;
  }
  float target[3], speed = 0.0f;
  const float shoulder = JOSTLE_computeMove(p, target, &speed);
  // JOSTLE_computeMove has stored a fresh side, which an old copy would overwrite at the end.
  s = loadScratch<JostleScratch>(p);
  if (Animation::KOVAActor* a = p->actor) {
    a->SetMoveTarget(target, false);
    a->SetDesiredSpeed(speed);
    a->FaceTowards(target);
    // Engagement needs nearly equal movement directions, a shoulder point less than 16 away and a
    // carrier whose root plays a move group. The call that changes the carrier's dribble stands
    // last, so it is made only when the rest holds, and its refusal leaves the player unengaged.
    if (!s.engaged && std::fabs(wrap(moveOf(p) - moveOf(opponent))) < 0.0611111f && shoulder < 16.0f &&
        opponent->actor && opponent->actor->root &&
        rootPlaysMoveGroup(opponent->actor) &&
        RECEIVE_setDribbleJostle(opponent, true, s.side, p)) {
      s.engaged = 1;
      PLAYERANIM_playMoveGroup(a, s.side > 0 ? "TACKLE_JOSTLE_RIGHT_MG" : "TACKLE_JOSTLE_LEFT_MG", a->speed, 8.0f);
    }
  }
  storeScratch(p, s);
}
