/*
 * Looks along the predicted flight of a loose ball for a point the keeper can meet with one of the
 * table's clips, then carries that plan out over several ticks. KEEPER_react writes the plan
 * (start point, clip, contact tick, kind) into the keeper's state record. KEEPER_taskApproach runs
 * him to the start point and starts the clip, and KEEPER_runSave, shared by the save tasks,
 * resolves the contact when its tick comes. The plan carries the ball's launch count, so a new
 * kick can be told from the flight it was made for. Clip-end callbacks then choose the next clip
 * or move group.
 */
#include "actions/keeper_save.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "actions/keeper_geometry.h"
#include "actions/keeper_markers.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "actions/playeranim.h"
#include "actions/receive.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_handlelist.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/mathutil.h"

namespace {

// Keys read every tick, looked up once.
ConfigKey g_amnestyFrames{"KEEPER_INTERCEPTION_AMNESTY_FRAMES"};

// Headings are counted in whole turns, so a facing of 0.25 becomes about 1.571 radians before it
// goes to sin or cos.
constexpr float kTwoPi = 6.28318530718f;
// Bits of a table clip's flags. kHigh covers both 0x10 and 0x20, and kGroupB is the 0x10 bit
// alone, so a clip with 0x10 passes both tests while one with 0x20 counts as high but not as group
// B.
constexpr std::uint32_t kHands = 0x1, kContested = 0x4, kUncontested = 0x8, kGroupB = 0x10, kHigh = 0x30,
                        kAlongTravel = 0x40;

const float* positionOf(const PlayerRecord* p) { return PLAYER_getPosition(p); }
// Flight events are stored as ticks since launch: frame 40 with 25 ticks gone gives 15. An event
// one tick old also gives -1, so callers that must tell it from "no event" test the stored frame
// itself.
int ticksTo(std::int16_t frame) { return frame == -1 ? -1 : frame - g_ball.ticksSinceLaunch; }

// Zero or negative ticks give the present position, so a contact tick already past can be passed
// in without a check.
void ballAt(int ticks, float out[3]) {
  if (ticks <= 0)
    std::memcpy(out, g_ball.position, 3 * sizeof(float));
  else
    BALL_predictPosition(ticks, true, out);
}

// Drops the flags alone; clip, contact tick and points stay in the record, where KEEPER_runSave
// does not act on them while saveActive is 0.
void clearPlan(PlayerRecord* k) {
  KEEPER_setSavePlanned(k, 0);
  KEEPER_setSaveActive(k, 0);
  KEEPER_setApproachActive(k, 0);
  KEEPER_setPreMoveActive(k, 0);
}

bool inPlay() { return g_matchState.phase == 9 || g_matchState.phase == 7; }

// The strip box on the keeper's end: |x| within half its width, and within
// its length of his goal line.
bool inStripBox(const PlayerRecord* keeper, const float p[3]) {
  // The settings count in steps of 16 units: a width of 40 gives 640, so x may run from -320 to
  // 320.
  const float w = static_cast<float>(CONFIG_getInt("CHARGE_STRIP_BOX_WIDTH")) * 16.0f;
  const float l = static_cast<float>(CONFIG_getInt("CHARGE_STRIP_BOX_LENGTH")) * 16.0f;
  const float own = KEEPER_ownGoalZ(keeper);
  // Measured from his own line into the pitch whichever end he defends. With the line at -800, a
  // point at -750 has depth 50, and one at -810 has depth -10 and is outside.
  const float depth = own > 0.0f ? own - p[2] : p[2] - own;
  return std::fabs(p[0]) <= w / 2.0f && depth >= 0.0f && depth <= l;
}

// The ball came back from the keeper's own side (the back-pass rule).
bool backPass(const PlayerRecord* keeper) {
  if (g_ball.lastTouchKind != TOUCH_ANIMATION) return false;
  const TeamRecord* team = keeper->team;
  // A recorded kicker settles it alone: he must be of the keeper's team, and that team must be
  // marked as in possession. The side of the last possession is used when no kicker is recorded.
  if (g_ball.lastKicker) return g_ball.lastKicker->team == team && team && team->inPossession != 0;
  return team && g_ball.lastPossessionSide == team->side;
}

// An incomplete event leaves grade, flags, speed and position at 0. Clearing the whole struct
// first also zeroes its padding, which matters because the event is broadcast by size.
void fillEvent(PlayerRecord* keeper, KeeperSaveEvent* e, bool complete) {
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->keeper = keeper;
  e->keeperAgain = keeper;
  e->endKind = KEEPER_getEndKind(keeper);
  // KEEPER_react stores a mask of 1, which gives 0 here; a mask of 3 would give 1.
  e->secondBit = static_cast<std::uint8_t>((KEEPER_getSaveMask(keeper) >> 1) & 1);
  if (!complete) return;
  const std::int32_t reach = KEEPER_getSaveReach();
  // A reach of 63 grades 0, 64 to 191 grades 1, and 192 or more grades 2.
  e->grade = reach < 64 ? 0 : (reach < 192 ? 1 : 2);
  const std::int32_t phase = g_matchState.phase;
  e->flags = phase == 4 || phase == 6 || phase == 7 ? 0x2000 : 0;
  e->groundSpeed = g_ball.groundSpeed;
  std::memcpy(e->position, g_ball.position, sizeof e->position);
}

// The limits are 23, 68, 113 and 158 degrees written as parts of a turn. A difference of -0.2,
// which is 72 degrees, falls in the third band and gives "_90R"; positive differences are to the
// left.
const char* turnSuffix(float d) {
  const float a = std::fabs(d);
  if (a < 0.0638889f) return "";
  if (a < 0.1888889f) return d >= 0.0f ? "_45L" : "_45R";
  if (a < 0.3138889f) return d >= 0.0f ? "_90L" : "_90R";
  if (a < 0.4388889f) return d >= 0.0f ? "_135L" : "_135R";
  return "_180";
}

void startGetUp(PlayerRecord* keeper) {
  char name[64];
  KEEPER_getUpName(keeper, name, sizeof name);
  const float facing = keeper->actor ? keeper->actor->GetFacing() : 0.0f;
  // The plain stand-up clip is tried when the named one will not play. If neither plays he goes to
  // the default task, since task 25 waits on a running clip.
  const bool played = KEEPER_playClip(keeper, name, facing, 1.0f, 0.0f, 10.0f, false, nullptr) ||
                      KEEPER_playClip(keeper, "GETUP_STANDING_STAND", facing, 1.0f, 0.0f, 10.0f, false, nullptr);
  // Zero means no get-up is due, which keeps KEEPER_runSave from starting it a second time.
  KEEPER_setGetUpFrame(keeper, 0);
  PLAYER_setTask(keeper, played ? 25 : TASK_KEEPER_DEFAULT, true, false, 0, 0);
}

// The census of a keeper's contact: an interception's dive, whatever the ball;
// a save of a shot by its kind; a catch of any other ball (a cross, a long
// ball) is a claim.
void countSave(const PlayerRecord* keeper, std::int32_t kind, bool shot) {
  // Counted apart from the kinds below, so a dive that catches a shot adds to both the dive and
  // the catch census.
  if (keeper->taskId == 19) CENSUS_countFor(keeper, CENSUS_SAVE_DIVE);
  if (!shot) {
    if (kind == KEEPER_SAVE_CATCH) CENSUS_countFor(keeper, CENSUS_KEEPER_CLAIM);
    return;
  }
  if (kind == KEEPER_SAVE_CATCH) CENSUS_countFor(keeper, CENSUS_SAVE_CATCH);
  if (kind == KEEPER_SAVE_FEET) CENSUS_countFor(keeper, CENSUS_SAVE_SMOTHER);
  if (kind == KEEPER_SAVE_DEFLECT || kind == KEEPER_SAVE_HIGH_DEFLECT) CENSUS_countFor(keeper, CENSUS_SAVE_PARRY);
}

void contact(PlayerRecord* keeper) {
  const std::int32_t kind = KEEPER_getSaveKind(keeper);
  // 6400 is 80 squared. With the ball 80 units or more from the planned point nothing is touched
  // or broadcast, and KEEPER_runSave still closes the plan afterwards.
  if (KEEPER_distanceSquared(g_ball.position, KEEPER_getContactPoint(keeper)) >= 6400.0f) return;
  KeeperSaveEvent e;
  const bool shot = (g_ball.lastKickFlags & KICK_SHOT) != 0;
  if (kind != KEEPER_SAVE_MISS) {
    fillEvent(keeper, &e, false);
    MATCHEVENT_broadcast(120, &e, sizeof e);
  }
  // Read before the ownership calls below, because after them the owner could be the keeper
  // himself and the save would be worked out from the wrong side.
  PlayerRecord* shooter = g_ball.owner ? g_ball.owner : (g_ball.lastOwner ? g_ball.lastOwner : g_ball.lastKicker);
  if (kind == KEEPER_SAVE_DEFLECT || kind == KEEPER_SAVE_HIGH_DEFLECT) {
    BALL_setOwner(keeper, 1);
    BALL_releaseOwner(keeper, false);
    KEEPER_deflectBall(keeper);
  } else if (kind == KEEPER_SAVE_CATCH || kind == KEEPER_SAVE_FEET) {
    BALL_setOwner(keeper, kind == KEEPER_SAVE_CATCH ? 1 : 0);
    BALL_markCarrier(keeper);
    BALL_place(KEEPER_getContactPoint(keeper), true);
    // A ball at his feet leaves him as owner with holding at 0, and KEEPER_onSaveClipEnd then has
    // to decide whether he may pick it up.
    KEEPER_setHolding(keeper, kind == KEEPER_SAVE_CATCH ? 1 : 0);
  }
  if (kind != KEEPER_SAVE_MISS) {
    const int side = MATCH_playerSide(shooter);
    // The save goes to the side facing the shooter: a shooter of side 0 credits side 1. A
    // predicted goal, a shoot-out or a shooter without a side skips the statistics, but the events
    // below still go out.
    if (!BALL_isGoalPredicted() && g_clock.periodKind != PERIOD_SHOOT_OUT && (side == 0 || side == 1)) {
      g_statistics.sides[1 - side].saves += 1;
      countSave(keeper, kind, shot);
    }
    fillEvent(keeper, &e, true);
    MATCHEVENT_broadcast(EVENT_KEEPER_SAVE, &e, sizeof e);
    MATCHEVENT_broadcast(EVENT_KEEPER_SAVE_DONE, &e, sizeof e);
  }
  if (kind == KEEPER_SAVE_CATCH || kind == KEEPER_SAVE_FEET) {
    const std::int32_t mode = g_matchState.practiceMode;
    // Modes 3 and 4 set up the next corner when the ball has not gone out and is not predicted to;
    // modes 5 to 16 set up the free kick without that test.
    if ((mode == 3 || mode == 4) && (g_ball.flags & BALL_OUT_RECORDED) == 0 && !BALL_isOutOfPlayPredicted())
      RULES_setupPracticeCorner(true);
    else if (mode >= 5 && mode <= 16)
      RULES_setupPracticeFreeKick(true);
  }
}

}  // namespace

bool KEEPER_ignoresHighCross(const PlayerRecord* keeper, std::int32_t frame) {
  const int aggression = keeper && keeper->attributes ? keeper->attributes[1] : 0;
  // The remainder of a negative number is negative in C++, so 100 is added and taken out again:
  // -30 becomes 70.
  const int m = ((frame % 100) + 100) % 100;
  // With an attribute of 70 he lets the cross go on 30 ticks out of each 100. Without attributes
  // the value is 0 and he lets it go on every tick.
  return m >= aggression;
}

// A missing team, opponent or striker counts as a threat. Otherwise the striker's depth towards
// the keeper's goal decides, and his x is not looked at: with a half length of 1680, he is in from
// 816 onwards.
bool KEEPER_isStrikerInBox(const PlayerRecord* keeper) {
  TeamRecord* other = keeper && keeper->team ? keeper->team->opponent : nullptr;
  PlayerRecord* striker = other ? MATCH_teamQueries().firstRolePick(other) : nullptr;
  if (!striker) return true;
  const float own = KEEPER_ownGoalZ(keeper);
  const float z = positionOf(striker)[2];
  const float toward = own > 0.0f ? z : -z;
  return toward >= g_pitch.halfLength - 864.0f;
}

// A receiver with a header partner is left alone, so that the partner does not lose him in the
// middle of the duel.
void KEEPER_cancelPendingReceiver() {
  PlayerRecord* r = KEEPER_getPendingReceiver();
  if (r && !RECEIVE_hasHeaderPartner(r)) PLAYER_endTask(r);
}

// A facing of 0 points along +z and 0.25 along +x. Without an actor the result is +z.
void KEEPER_getFacingVector(const PlayerRecord* keeper, float out[3]) {
  const float h = keeper && keeper->actor ? keeper->actor->GetFacing() : 0.0f;
  out[0] = std::sin(kTwoPi * h);
  out[1] = 0.0f;
  out[2] = std::cos(kTwoPi * h);
}

void KEEPER_warpActor(PlayerRecord* keeper, float dx, float dz, float frames) {
  if (keeper && keeper->actor) keeper->actor->SetPositionCorrection(dx, dz, frames);
}

// Tries every second tick of the flight against every clip in the table and keeps the lowest
// score. A better candidate overwrites the plan in the state record at once, so the last one
// written stands. It runs in phase 9 with a loose ball, and not for a launch already marked
// through KEEPER_setReactionFrame.
void KEEPER_react(PlayerRecord* keeper, int fromGuard) {
  if (!keeper || !keeper->team || g_matchState.phase != 9 || g_ball.owner) return;
  if (KEEPER_getReactionFrame(keeper) == g_ball.launchCount) return;
  const float* k = positionOf(keeper);
  // The product is positive when ball and keeper are in the same half of the pitch.
  if (!(g_ball.position[2] * k[2] > 0.0f)) return;
  const std::int32_t now = g_clock.frameCounter;
  const float half = g_pitch.halfLength;
  int s = 0;
  // The search starts when the ball enters the penalty area, or now if it is already inside.
  // Without a predicted entry the ball must be in the area at present.
  if (g_ball.penaltyAreaFrame != -1) {
    s = ticksTo(g_ball.penaltyAreaFrame);
    if (s < 0) s = 0;
  } else if (!FIELD_isInPenaltyArea(g_ball.position)) {
    return;
  }
  const bool threat = KEEPER_isStrikerInBox(keeper);
  const bool flair = threat && KEEPER_isFlamboyant(keeper);
  // Under threat a bad keeper prefers the 0x20 clips and others the 0x10 clips. Without a threat
  // the mask is 0, so no clip counts as in class.
  const std::uint32_t classMask = threat ? (KEEPER_isBad(keeper) ? 0x20u : 0x10u) : 0u;
  // E is the last tick searched and L the last one on which a clip that is not high may make
  // contact; 60 stands for no closer limit.
  int E = 60, L = 60;
  PlayerRecord* receiver = KEEPER_getPendingReceiver();
  bool mateReceiver = false;
  std::int32_t arrival = -1;
  if (receiver) {
    float p[3];
    KEEPER_getPendingPoint(p);
    arrival = KEEPER_getPendingFrame();
    if (receiver->team != keeper->team || receiver->taskId == 58) {
      const int amnesty = CONFIG_getInt(g_amnestyFrames);
      // The keeper has to be earlier than this receiver with low clips. If the ball arrives in 30
      // ticks at height 50, E is 30 and L is 25, so ticks 26 to 30 are left to high clips.
      L = arrival - now - (p[1] <= 32.0f ? amnesty : 5);
      E = arrival - now;
      if (E < 1) return;
    } else {
      if (std::fabs(p[2]) <= half - 864.0f) return;
      const int left = arrival - now;
      // A teammate keeps the ball if the keeper would need more than 9 units a tick to get there:
      // 200 units in 20 ticks is 10, so he stays. Testing left first also avoids a division by
      // zero.
      if (FIELD_isOnPitch(p) && (left <= 0 || KEEPER_groundDistance(k, p) / static_cast<float>(left) > 9.0f)) return;
      mateReceiver = true;
      E = L = 60;
    }
  }
  const int out = ticksTo(g_ball.outOfPitchFrame);
  if (g_ball.outOfPitchFrame != -1 && out > 0 && out < E) {
    E = out;
    if (L > out) L = out;
  }
  const int hit = ticksTo(g_ball.frameHitFrame);
  if (g_ball.frameHitFrame != -1 && hit < E) {
    E = hit;
    if (L > hit) L = hit;
  }
  // A limit below 1 or above 59 falls back to 60 for both values.
  if (E < 1 || E > 59) E = L = 60;
  const KeeperTables::Tables* tables = KEEPER_tables();
  if (!tables) return;
  const bool noHands = backPass(keeper);
  int best = 999999999;
  bool classChosen = false;
  for (int i = s + 2; i <= E; i += 2) {
    float P[3];
    ballAt(i, P);
    if (KEEPER_isOutOfReach(keeper, P, i)) continue;
    // Past the goal line no later point is of use, so the search ends here, while a point merely
    // out of reach is skipped.
    if (std::fabs(P[2]) > half) break;
    if (i > s && !FIELD_isInPenaltyArea(P)) {
      if (KEEPER_getApproachActive(keeper) && mateReceiver) KEEPER_cancelPendingReceiver();
      break;
    }
    const bool inBox = inStripBox(keeper, P);
    // Skips this point and not the whole flight: the same cross may still be taken later, once it
    // has dropped to 80 or lower.
    if (g_ball.lastKickFlags == 1 && P[1] > 80.0f && std::fabs(P[0] - g_ball.launchPosition[0]) > 480.0f &&
        KEEPER_ignoresHighCross(keeper, now))
      continue;
    const float depth = std::fabs(P[2]);
    for (int j = 0; j < tables->freeSaveCount; ++j) {
      const KeeperTables::FreeSave& f = tables->freeSaves[j];
      const bool high = (f.flags & kHigh) != 0;
      const bool hands = (f.flags & kHands) != 0;
      // High clips need the ball within 3.2 units of their height, others within 16: a high clip
      // at 120 accepts 116.8 to 123.2.
      if (std::fabs(P[1] - f.height) > (high ? 3.2f : 16.0f)) continue;
      // The clip's frames up to contact must fit before the ball arrives, with a tick to spare: a
      // contact frame of 12 needs i to be at least 13.
      if (f.contactFrame > i - 1) continue;
      if (hands && !inBox) continue;
      // After a back pass the clips using hands drop out; for any other ball the clips without
      // hands do.
      if (noHands == hands) continue;
      if (threat && !flair && !high && depth < half - 576.0f) continue;
      if (fromGuard == 0 && receiver) {
        // A teammate, or a rival who needs over 10 ticks more than the ball, rules out the
        // contested clips. A rival who can be there rules out the uncontested ones.
        const bool late = receiver->team == keeper->team ||
                          KEEPER_timeToReach(receiver, P, 7.0f) > static_cast<float>(i + 10);
        if ((f.flags & (late ? kContested : kUncontested)) != 0) continue;
      }
      if (!threat && high && depth < half - 144.0f) continue;
      if ((f.flags & kGroupB) != 0 && depth > half - 144.0f) continue;
      if (threat && high && (f.flags & classMask) == 0 && depth < half - 144.0f) continue;
      if (!flair && high && depth < half - 576.0f) continue;
      if (!(i <= L || high)) continue;
      float h;
      if ((f.flags & kGroupB) != 0) {
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        h = KEEPER_headingBetween(P, centre);
      } else {
        // The clip faces the ball's present position from the contact point. The half turn makes
        // it face away from there, along the ball's path.
        h = KEEPER_headingBetween(P, g_ball.position) + ((f.flags & kAlongTravel) != 0 ? 0.5f : 0.0f);
      }
      float S[3], end[3];
      // Walks back from the contact point by the clip's reach, so that a clip started at S brings
      // him to P. The end point is then worked out from S and must stay 16 units short of the goal
      // line and inside the strip box.
      KEEPER_pointAlong(P, -f.reachDistance, h + f.reachHeading, S);
      S[1] = 0.0f;
      KEEPER_pointAlong(S, f.endDistance, h + f.endHeading, end);
      if (std::fabs(end[2]) > half - 16.0f || !inStripBox(keeper, end)) continue;
      if (P[1] < 48.0f) {
        // Positive when running to S would lead him away from the ball. With the keeper at z 0 and
        // S at 100, a contact at 80 gives 20 * 100 and is refused, while one at 120 gives -20 *
        // 100 and passes.
        const float dot = (S[0] - P[0]) * (S[0] - k[0]) + (S[2] - P[2]) * (S[2] - k[2]);
        if (dot > 0.0f) continue;
      }
      // Early contact and a short lead score best, with 0 to 4 taken off at random: contact frame
      // 12 at tick 20 with a roll of 3 scores 29. The draw is made for clips that got this far, so
      // a new filter above changes the number of draws.
      int score = f.contactFrame - static_cast<int>(MATH_simRandom() % 5u) + i;
      // The surcharge puts a high clip behind every low one, yet still below the starting best, so
      // it can win when nothing else fits.
      if (high && !(threat && depth <= half - 144.0f)) score += 99999;
      const bool inClass = (f.flags & classMask) != 0;
      // Under threat the first clip in class beats any score found so far, and from then on a clip
      // outside the class can no longer replace it.
      if (!(score < best || (inClass && !classChosen && threat))) continue;
      if (!(KEEPER_timeToReach(keeper, S, 8.0f) < static_cast<float>(i) && (inClass || !classChosen || !threat)))
        continue;
      if (inClass) classChosen = true;
      best = score;
      KEEPER_setApproachPoint(keeper, S[0], S[1], S[2]);
      KEEPER_setApproachActive(keeper, 1);
      KEEPER_setSaveClip(keeper, f.clip);
      KEEPER_setInterceptFrames(keeper, f.contactFrame);
      KEEPER_setContactPoint(keeper, P);
      KEEPER_setContactTick(keeper, now + i);
      KEEPER_setSaveKind(keeper, !hands ? KEEPER_SAVE_FEET : (!high ? KEEPER_SAVE_CATCH : KEEPER_SAVE_HIGH_DEFLECT));
      KEEPER_setSaveActive(keeper, 1);
      KEEPER_setPlanLaunch(keeper, g_ball.launchCount);
      KEEPER_setEndKind(keeper, f.endCode);
      KEEPER_setSaveMask(keeper, 1);
      KEEPER_setClipHeading(keeper, h);
      KEEPER_setRunSpeed(keeper, 8.0f);
    }
  }
  if (KEEPER_getApproachActive(keeper) && mateReceiver && arrival >= 0 && KEEPER_getContactTick(keeper) < arrival)
    KEEPER_cancelPendingReceiver();
}

// Waits for KEEPER_onPreMoveEnd to clear the pre-move flag, then moves on to task 18. If the ball
// has been launched again the plan no longer fits and is dropped.
void KEEPER_taskAwaitPreMove(PlayerRecord* keeper) {
  if (!inPlay()) {
    PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return;
  }
  if (g_ball.launchCount == KEEPER_getPlanLaunch(keeper)) {
    KEEPER_setStepAcross(keeper, 0);
    if (!KEEPER_getPreMoveActive(keeper)) PLAYER_setTask(keeper, 18, true, false, 0, 0);
    return;
  }
  if (keeper->actor) keeper->actor->ReturnToMoveGroup();
  clearPlan(keeper);
  PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
}

// Steers him to the start point and begins the clip on the one tick that is its contact frames
// before the contact. With contact at 1040 and 12 frames that tick is 1028; a plan first seen
// later than that is given up.
void KEEPER_taskApproach(PlayerRecord* keeper) {
  Animation::KOVAActor* a = keeper->actor;
  const std::int32_t now = g_clock.frameCounter;
  keeper->keeperIdleGroup = 0;
  keeper->keeperStance = 1;
  float target[3];
  KEEPER_getApproachPoint(keeper, target);
  if (a) {
    a->SetMoveTarget(target, true);
    a->SetMoveTargetMode(false);
    a->FaceTowards(g_ball.position);
  }
  const float t = KEEPER_timeToReach(keeper, target, KEEPER_getRunSpeed(keeper));
  // The run is paced to reach the start point when the clip must start, its
  // contact frames before the contact: paced to the contact itself, the keeper
  // would still be that many ticks of running away at the start and be dropped.
  const std::int32_t start = KEEPER_getContactTick(keeper) - KEEPER_getInterceptFrames(keeper);
  float speed = KEEPER_getRunSpeed(keeper);
  // The speed moves by 0.5 a tick and stays within 0 and 9. At tick 1000 with 20 ticks to run and
  // a start at 1028 he is early, so 8 drops to 7.5.
  speed = static_cast<float>(now) + t <= static_cast<float>(start) ? speed - 0.5f : speed + 0.5f;
  speed = speed < 0.0f ? 0.0f : (speed > 9.0f ? 9.0f : speed);
  KEEPER_setRunSpeed(keeper, speed);
  if (a) a->SetDesiredSpeed(speed);
  KEEPER_setNoChance(keeper, 0);
  if (!inPlay()) PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
  if (KEEPER_getApproachActive(keeper) && g_ball.launchCount == KEEPER_getPlanLaunch(keeper) && !g_ball.owner) {
    keeper->touchLaunchCount = g_ball.launchCount;
    const std::int32_t frames = KEEPER_getInterceptFrames(keeper);
    const std::int32_t contactTick = KEEPER_getContactTick(keeper);
    if (contactTick == now + frames) {
      KEEPER_setApproachActive(keeper, 0);
      KEEPER_setSavePlanned(keeper, 0);
      // More than 9 ticks short of the start point is too much to hide in the clip, so the save is
      // dropped. A smaller gap goes to KEEPER_warpActor, with the frames up to contact as its
      // length.
      if (t > 9.0f) {
        KEEPER_setSaveActive(keeper, 0);
        PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
        return;
      }
      KEEPER_playClip(keeper, KEEPER_getSaveClip(keeper), KEEPER_getClipHeading(keeper), 1.0f, 0.0f,
                      static_cast<float>(frames), false, KEEPER_onSaveClipEnd);
      const float* k = positionOf(keeper);
      KEEPER_warpActor(keeper, target[0] - k[0], target[2] - k[2], static_cast<float>(frames));
      PLAYER_setTask(keeper, 19, true, false, 0, 0);
      return;
    }
    if (contactTick < now + frames) {
      KEEPER_setApproachActive(keeper, 0);
      KEEPER_setSaveActive(keeper, 0);
      PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
      return;
    }
    if (a) {
      // Close to the start point he watches the ball; farther off he faces where he is running.
      if (KEEPER_groundDistance(positionOf(keeper), target) <= 400.0f)
        a->FaceTowards(g_ball.position);
      else
        a->FaceTowards(target);
    }
    return;
  }
  KEEPER_setSaveActive(keeper, 0);
  KEEPER_setApproachActive(keeper, 0);
  KEEPER_setSavePlanned(keeper, 0);
  PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
}

void KEEPER_taskSave(PlayerRecord* keeper) {
  if (KEEPER_getSaveActive(keeper) && keeper->actor) {
    float slide[3];
    KEEPER_getSlide(keeper, slide);
    // Each tick covers one share of the slide: 12 units over 3 frames moves him 3. Adding 1 also
    // keeps a frame count of 0 from dividing by zero.
    const float n = static_cast<float>(KEEPER_getSlideFrames(keeper) + 1);
    const float* p = positionOf(keeper);
    const float moved[3] = {p[0] + slide[0] / n, p[1], p[2] + slide[2] / n};
    keeper->actor->SetPosition(moved);
  }
  KEEPER_setStepAcross(keeper, 0);
  KEEPER_runSave(keeper);
}

void KEEPER_taskSaveDive(PlayerRecord* keeper) {
  KEEPER_setNoChance(keeper, 0);
  KEEPER_runSave(keeper);
}

void KEEPER_taskSaveFollow(PlayerRecord* keeper) { KEEPER_runSave(keeper); }

// Waits for the actor's state flag to drop before going back to the default task; without an actor
// it goes back at once.
void KEEPER_taskFinishClip(PlayerRecord* keeper) {
  if (!keeper->actor || !keeper->actor->IsStateFlagSet()) PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
}

void KEEPER_taskReceive(PlayerRecord* keeper) { RECEIVE_start(keeper, 0); }

void KEEPER_getUpName(const PlayerRecord* keeper, char* out, int size) {
  const char* pose = KEEPER_getEndPose(keeper);
  const float facing = keeper && keeper->actor ? keeper->actor->GetFacing() : 0.0f;
  const std::int32_t phase = g_matchState.phase;
  char suffix[24];
  // Phase 13 is left out here so that it reaches the "UPSET" choice at the end, even in a
  // shoot-out.
  if (g_clock.periodKind == PERIOD_SHOOT_OUT && phase != 13) {
    std::snprintf(suffix, sizeof suffix, "CELEB%s", std::fabs(KEEPER_wrap(facing)) > 0.25f ? "_180" : "");
  } else if (phase == 9 || phase == 7) {
    const int out30 = ticksTo(g_ball.outOfPitchFrame);
    const int goal = ticksTo(g_ball.goalFrame);
    // The goal is tested before the ball going out, since a ball about to cross the line may meet
    // both conditions.
    if (!g_ball.owner && g_ball.goalFrame != -1 && goal <= 2) {
      std::snprintf(suffix, sizeof suffix, "UPSET");
    } else if (!g_ball.owner && g_ball.outOfPitchFrame != -1 && out30 <= 30) {
      std::snprintf(suffix, sizeof suffix, "STAND_RELAX");
    } else {
      float ahead[3];
      ballAt(50, ahead);
      // He gets up turned to where the ball will be in 50 ticks. Facing 0.1 with that point at 0.3
      // gives 0.2, hence "STAND_90L".
      const float d = KEEPER_wrap(KEEPER_headingBetween(positionOf(keeper), ahead) - facing);
      std::snprintf(suffix, sizeof suffix, "STAND%s", turnSuffix(d));
    }
  } else {
    std::snprintf(suffix, sizeof suffix, "%s", phase == 13 ? "UPSET" : "STAND_RELAX");
  }
  std::snprintf(out, static_cast<std::size_t>(size), "GETUP_%s_%s", pose ? pose : "STANDING", suffix);
}

// The order of the checks matters: a due get-up comes first, then a closed plan, then a new
// launch, then a run still to be made, and last the contact. An early return keeps the later steps
// from acting on a plan that has ended.
void KEEPER_runSave(PlayerRecord* keeper) {
  if (!keeper) return;
  Animation::KOVAActor* a = keeper->actor;
  const std::int32_t now = g_clock.frameCounter;
  if (!g_ball.owner && a) a->SetFacingTarget(KEEPER_headingBetween(positionOf(keeper), g_ball.position));
  if (a) {
    KeeperAttention ball{};
    std::memcpy(ball.point, g_ball.position, sizeof ball.point);
    float target[3];
    KEEPER_computeGuardPoint(ball, keeper, static_cast<float>(CONFIG_getInt("NEARTHIRD_LINEDISTANCE")) * 16.0f, target);
    a->SetMoveTarget(target, true);
  }
  if (!KEEPER_getHolding(keeper) && KEEPER_getGetUpFrame(keeper) != 0 &&
      keeper->taskFrame >= KEEPER_getGetUpFrame(keeper)) {
    startGetUp(keeper);
    return;
  }
  if (!KEEPER_getSaveActive(keeper)) {
    if (!a || !a->IsStateFlagSet()) PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
    return;
  }
  // A new launch does not end the plan by itself. It is kept if the ball will still be within 80
  // units of the contact point at the contact tick.
  if (g_ball.launchCount != KEEPER_getPlanLaunch(keeper)) {
    float at[3];
    ballAt(KEEPER_getContactTick(keeper) - now, at);
    if (KEEPER_distanceSquared(at, KEEPER_getContactPoint(keeper)) >= 6400.0f) {
      clearPlan(keeper);
      if (keeper->taskId == 19) PLAYERANIM_playMoveGroup(a, "PHASE_FORWARD", 1.0f, 8.0f);
      return;
    }
  }
  if (KEEPER_getApproachActive(keeper)) {
    KEEPER_setGetUpFrame(keeper, 0);
    PlayerRecord* r = KEEPER_getPendingReceiver();
    // A teammate about to take the ball within 48 units of the keeper's contact point is released
    // first, so the two do not go for the same ball.
    if (r && r->team == keeper->team && r->taskId == TASK_RECEIVE && !RECEIVE_hasHeaderPartner(r)) {
      float p[3];
      KEEPER_getPendingPoint(p);
      if (KEEPER_groundDistance(p, KEEPER_getContactPoint(keeper)) <= 48.0f) RECEIVE_end(r);
    }
    PLAYER_setTask(keeper, 17, true, false, 0, 0);
    return;
  }
  const std::int32_t tick = KEEPER_getContactTick(keeper);
  // A deflection is resolved one tick early: for contact tick 1040 it runs at 1039, the other
  // kinds at 1040.
  const bool due = KEEPER_getSaveKind(keeper) == KEEPER_SAVE_DEFLECT ? tick == now + 1 : tick == now;
  if (!due) return;
  contact(keeper);
  KEEPER_setSavePlanned(keeper, 0);
  KEEPER_setSaveActive(keeper, 0);
}

// Takes the kick from property 51 of the save clip, turned by his facing and mirrored with the
// clip. Without that property or an actor the ball is not kicked here.
void KEEPER_deflectBall(PlayerRecord* keeper) {
  const Animation::Sequence* clip = KEEPER_findClip(keeper, KEEPER_getSaveClip(keeper));
  const Animation::SequenceProperty* p = clip ? clip->FindProperty(51) : nullptr;
  if (!p || !keeper->actor) return;
  const bool mirror = keeper->actor->IsRootClipMirrored();
  const float h = keeper->actor->GetFacing();
  BallContact contact{};
  std::memcpy(contact.point, g_ball.position, sizeof contact.point);
  KEEPER_kickRecordContact(p, std::cos(kTwoPi * h), std::sin(kTwoPi * h), mirror, &contact);
  BALL_kickWithSpin(keeper, contact);
  // Read after the kick, so it holds the launch count as the kick leaves it.
  keeper->touchLaunchCount = g_ball.launchCount;
  keeper->noTouchFrame = g_clock.frameCounter + 2;
}

// Starts the save clip if the ball is still on the planned launch, mirrored like the clip that
// just ended. Clearing the flag is what lets KEEPER_taskAwaitPreMove go on.
Animation::SequenceInstance* KEEPER_onPreMoveEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                 Animation::RootSwitch*, std::uintptr_t data) {
  PlayerRecord* keeper = reinterpret_cast<PlayerRecord*>(data);
  if (!keeper || !keeper->actor) return nullptr;
  if (g_ball.launchCount == KEEPER_getPlanLaunch(keeper)) {
    KEEPER_setPreMoveActive(keeper, 0);
    const bool mirror = keeper->actor->IsRootClipMirrored();
    KEEPER_playClip(keeper, KEEPER_getSaveClip(keeper), keeper->actor->GetFacing(), 1.0f, 0.0f, 0.0f, mirror,
                    KEEPER_onSaveClipEnd);
    return nullptr;
  }
  clearPlan(keeper);
  PLAYERANIM_playMoveGroup(keeper->actor, "PHASE_FORWARD", 1.0f, 8.0f);
  return nullptr;
}

Animation::SequenceInstance* KEEPER_onSaveClipEnd(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                  Animation::RootSwitch*, std::uintptr_t data) {
  PlayerRecord* keeper = reinterpret_cast<PlayerRecord*>(data);
  if (!keeper || !keeper->actor) return nullptr;
  const bool holding = KEEPER_getHolding(keeper) != 0;
  if (g_ball.owner == keeper) {
    PLAYER_setTask(keeper, 22, false, true, 0, 0);
    const PlayerRecord* last = g_ball.lastOwner;
    // He may not keep the ball in his hands when a teammate had it last, his team is in
    // possession, the setting forbids the pick-up and he is not already holding it. In that case
    // he falls through to the move group without the ball.
    const bool keep = !last || last->team != keeper->team || CONFIG_getInt("ALLOW_BACKPASS_PICKUP") != 0 ||
                      !keeper->team || keeper->team->inPossession == 0 || holding;
    if (keep) {
      BALL_setHeldFlag(true);
      PLAYERANIM_playMoveGroup(keeper->actor, "KEEPER_WITH_BALL_MG", 1.0f, 8.0f);
      return nullptr;
    }
  }
  PLAYERANIM_playMoveGroup(keeper->actor, holding ? "KEEPER_WITH_BALL_MG" : "KEEPER_NO_BALL_MG", 1.0f, 8.0f);
  return nullptr;
}
