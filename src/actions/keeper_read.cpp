/*
 * Matches the predicted flight of a struck ball against a table of save moves and writes the
 * chosen move, its start and contact ticks and a corrective slide into the keeper's state.
 * KEEPER_readShot drives it: the line crossing gives the quality and the range of ticks, the
 * preparation places and filters the moves, and the scoring compares them with the ball tick by
 * tick. A reading without a fit retries with other demands and may end in a no-chance dive. The
 * steps share g_run and g_reading, so preparation must precede scoring and a table change must
 * discard g_run.
 */
#include "actions/keeper_read.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "actions/keeper_geometry.h"
#include "actions/keeper_state.h"
#include "actions/penalty.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"

namespace {

using KeeperTables::SaveMove;

// Owned here and released by KEEPER_shutdown. The installed set below belongs to the caller and
// takes precedence while it is set.
KeeperTables::Tables* g_loaded = nullptr;
const KeeperTables::Tables* g_installed = nullptr;

// Per save entry, filled by the preparation: the hands' world point and validity.
struct EntryRun {
  float reach[3];
  bool valid;
};
std::vector<EntryRun> g_run;

// The ball of the reading and the tolerances' inputs.
struct Reading {
  float ballNow[3];
  float ballAt[3];
  int forced;
  bool high;
  bool directFreeKick;
  int phase;
};
Reading g_reading;

constexpr float kHalfGoal = 201.408f;
// The distance within which the guard task counts the keeper as standing on
// his target (his stance is then set).
constexpr float kStepDistance = 32.0f;

bool penaltyPhase() { return g_matchState.phase == 4 || g_matchState.phase == 6; }

void ballAt(int ticks, float out[3]) {
  if (ticks <= 0) {
    std::memcpy(out, g_ball.position, 3 * sizeof(float));
    return;
  }
  BALL_predictPosition(ticks, true, out);
}

// Ticks from now to an event frame of the flight; -1 when not predicted.
int ticksTo(std::int16_t frame) { return frame == -1 ? -1 : frame - g_ball.ticksSinceLaunch; }

const float* keeperPosition(const PlayerRecord* keeper) { return PLAYER_getPosition(keeper); }

int entryIndex(const SaveMove* e) {
  const KeeperTables::Tables* t = KEEPER_tables();
  return t ? static_cast<int>(e - t->saves) : -1;
}

// A config key for the keeper's side overrides the attribute altogether: a home key set to 0 gives
// false however high the byte is. A keeper without attributes counts as 0.
bool sideFlag(const PlayerRecord* keeper, const char* home, const char* away, int byte, const char* threshold) {
  const int side = MATCH_playerSide(keeper);
  const char* key = side == 0 ? home : (side == 1 ? away : nullptr);
  if (key && CONFIG_exists(key)) return CONFIG_getInt(key) != 0;
  const int value = keeper && keeper->attributes ? keeper->attributes[byte] : 0;
  return value >= CONFIG_getInt(threshold);
}

int wallMembers(const PlayerRecord* keeper) {
  const TeamRecord* team = keeper ? keeper->team : nullptr;
  int n = 0;
  if (!team) return 0;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && team->players[i]->taskId == 55) ++n;
  return n;
}

// The quality of the reading (1 deflect, 2 catch) from the line crossing.
int chooseQuality(PlayerRecord* keeper, bool crossed, float speed, int t) {
  // Outside penalties these values fall in the middle band (speed 22 to 29, tick 15 to 25), so the
  // draw decides; in a penalty phase 25 exceeds 22 and gives a deflect.
  if (!crossed) {
    speed = 25.0f;
    t = 20;
  }
  const bool direct = KEEPER_getDirectFreeKick(keeper) != 0;
  const int skill = keeper && keeper->attributes ? keeper->attributes[11] : 0;
  // The draw is made only in the middle band.
  int m = KEEPER_qualityFor(speed, t, direct, penaltyPhase(), skill, -1);
  if (m == 0) m = KEEPER_qualityFor(speed, t, direct, penaltyPhase(), skill, MATH_simRandomRange(0, 100));
  // Three or more wall members overrule the choice above. The free-kick mark forces a catch once
  // and is then cleared; without it a ball faster than 15 is deflected, and a slower one keeps the
  // earlier result.
  if (wallMembers(keeper) > 2) {
    if (KEEPER_getWallFreeKick(keeper)) {
      m = 2;
      KEEPER_setWallFreeKick(keeper, 0);
    } else if (speed > 15.0f) {
      m = 1;
    }
  }
  return m;
}

// Does the line from b through p cross the goal line at z inside the posts?
bool insidePosts(const float b[3], const float p[3], float goalZ) {
  const float dz = p[2] - b[2];
  if (dz == 0.0f) return std::fabs(p[0]) <= kHalfGoal;
  // Extends the line in proportion: from x 0, z 0 through x 100, z 300 to a goal line at 600 gives
  // x 200, just inside 201.408; x 101 would give 202, outside.
  const float x = b[0] + (p[0] - b[0]) * (goalZ - b[2]) / dz;
  return std::fabs(x) <= kHalfGoal;
}

void storePlan(PlayerRecord* keeper, const SaveMove* e, int F, const float reach[3], int forced) {
  KEEPER_setSavePlanned(keeper, 1);
  KEEPER_setSaveClip(keeper, e->clip);
  KEEPER_setPreMoveClip(keeper, e->stepClip);
  // A forced reading is stored as a miss whatever kind the table gives the move.
  KEEPER_setSaveKind(keeper, forced != 0 ? KEEPER_SAVE_MISS : e->kind);
  KEEPER_setContactTick(keeper, g_clock.frameCounter + F);
  KEEPER_setContactPoint(keeper, reach);
  KEEPER_setEndKind(keeper, e->endCode);
  KEEPER_setSaveMask(keeper, e->stanceMask);
  KEEPER_setEndPose(keeper, e->endPose);
  KEEPER_setGetUpFrame(keeper, e->getUpFrame);
  const float* k = keeperPosition(keeper);
  KEEPER_setHoldPosition(keeper, k[0], k[1], k[2]);
  KEEPER_setSaveReach(static_cast<std::int32_t>(e->reachDistance) + static_cast<std::int32_t>(e->reachHeight));
  KEEPER_setApproachActive(keeper, 0);
}

// The slide that brings the hands onto the ball; the adjusted reach point.
void computeSlide(PlayerRecord* keeper, const SaveMove* e, int F, const float reach[3], const float ball[3],
                  float adjusted[3]) {
  const Animation::Sequence* clip = KEEPER_findClip(keeper, e->clip);
  int n = F;
  if (clip) {
    const Animation::SequenceProperty* p = clip->FindProperty(25);
    if (!p) p = clip->FindProperty(0);
    if (p) n = p->time;
  }
  if (n < 0) n = 0;
  const float* k = keeperPosition(keeper);
  float dx = 0.0f, dz = 0.0f;
  // Both products are non-negative when the hand point, projected on the line from keeper to ball,
  // falls between the two. So the slide carries the hands on toward the ball but does not pull
  // back hands that overshoot it.
  const float pk = (ball[0] - k[0]) * (ball[0] - reach[0]) + (ball[2] - k[2]) * (ball[2] - reach[2]);
  const float kr = (k[0] - reach[0]) * (k[0] - ball[0]) + (k[2] - reach[2]) * (k[2] - ball[2]);
  if (e->kind != KeeperTables::kMiss && pk >= 0.0f && kr >= 0.0f) {
    // The gap is shared over n + 1 ticks and capped per tick. With n = 9, an x gap of 30 closes at
    // 3 a tick; a gap of 80 is capped at 5, moves 50 and leaves 30 open.
    const float steps = static_cast<float>(n + 1);
    dx = std::fmax(-5.0f, std::fmin(5.0f, (ball[0] - reach[0]) / steps));
    dz = std::fmax(-2.0f, std::fmin(2.0f, (ball[2] - reach[2]) / steps));
  }
  adjusted[0] = reach[0] + static_cast<float>(n + 1) * dx;
  adjusted[1] = reach[1];
  adjusted[2] = reach[2] + static_cast<float>(n + 1) * dz;
  KEEPER_setSlide(keeper, adjusted, reach, n);
}

}  // namespace

// The order of the tests matters: outside penalties, speed 10 gives 1 at tick 10 but 2 at tick 18.
// Speed 25 at tick 20 is undecided, and a negative draw then returns 0 to ask for a real one. With
// skill 50 the limit is 20 + 30 = 50, so a draw of 49 catches and 50 deflects.
int KEEPER_qualityFor(float speed, int t, bool directFreeKick, bool penalty, int skill, int draw) {
  if (!(t < 36 || directFreeKick)) return 2;
  const float fast = penalty ? 22.0f : 29.0f, slow = penalty ? 15.0f : 22.0f;
  const int quick = penalty ? 20 : 15;
  if (speed > fast || t < quick) return 1;
  if (speed < slow || t > 25) return 2;
  if (draw < 0) return 0;
  return draw < 20 + static_cast<int>(0.6f * static_cast<float>(skill)) ? 2 : 1;
}

// Angles are in turns: 1/60 is 6 degrees, 1/18 is 20 and 1/9 is 40. A direct free kick gets its
// tight limits whatever forced says; a beaten reading (forced 1) doubles its distance and angle
// limits from slot 16 on.
KeeperTolerances KEEPER_saveTolerances(int k, int forced, bool high, bool directFreeKick, float ballHeight) {
  if (directFreeKick) return {5.0f, 1.0f / 60.0f, 9.0f};
  if (forced == 1) {
    const bool early = k < 16;
    return {early ? 25.0f : 50.0f, early ? 1.0f / 18.0f : 1.0f / 9.0f, high ? 9.0f : (early ? 24.0f : 48.0f)};
  }
  return {25.0f, 1.0f / 18.0f, ballHeight > 8.0f ? (k < 11 ? 24.0f : 48.0f) : 9.0f};
}

const KeeperTables::Tables* KEEPER_tables() { return g_installed ? g_installed : g_loaded; }

void KEEPER_setTables(const KeeperTables::Tables* tables) {
  g_installed = tables;
  g_run.clear();
}

bool KEEPER_loadTables() {
  if (g_loaded) return true;
  g_loaded = KeeperTables::LoadFile();
  g_run.clear();
  if (!g_loaded) PRINT_alert("keeper tables: %s", KeeperTables::LastError());
  return g_loaded != nullptr;
}

void KEEPER_shutdown() {
  if (g_loaded) KeeperTables::Release(g_loaded);
  g_loaded = nullptr;
  g_run.clear();
}

bool KEEPER_isFlamboyant(const PlayerRecord* keeper) {
  return sideFlag(keeper, "HOME_GOALIE_FLAMBOYANT", "AWAY_GOALIE_FLAMBOYANT", 1, "FLAMBOYANT_AGGRESSION_THRESHOLD");
}

bool KEEPER_isBad(const PlayerRecord* keeper) {
  return sideFlag(keeper, "HOME_GOALIE_BAD", "AWAY_GOALIE_BAD", 11, "BAD_SKILLS_THRESHOLD");
}

bool KEEPER_isPerfect() { return CONFIG_getInt("ABSOLUTELY_PERFECT_GOALIES") != 0; }

// The outcome is rolled just for a ball predicted to leave the pitch or hit the frame and not
// owned by the keeper's own team. The roll's margin then becomes the save reach.
bool KEEPER_decideSave(PlayerRecord* keeper, float a, float b) {
  if (KEEPER_isPerfect()) return true;
  if (g_ball.outOfPitchFrame == -1 && g_ball.frameHitFrame == -1) return true;
  if (g_ball.owner && keeper && g_ball.owner->team == keeper->team) {
    KEEPER_setSaveReach(20);
    return true;
  }
  float point[3];
  const int ahead = ticksTo(g_ball.outOfPitchFrame);
  if (ahead > 0) {
    ballAt(ahead, point);
  } else {
    std::memcpy(point, g_ball.landingPoint, sizeof point);
  }
  std::int32_t margin = 0;
  const bool save = MATCH_teamQueries().rollSaveOutcome(keeper, point, &margin, a, b);
  KEEPER_setSaveReach(margin);
  return save;
}

bool KEEPER_findLineCrossing(const PlayerRecord* keeper, float* speed, int* tick) {
  int n = 80;
  const int out = ticksTo(g_ball.outOfPitchFrame);
  if (g_ball.outOfPitchFrame != -1 && out > 0 && out < 80) n = out;
  const float G = KEEPER_ownGoalZ(keeper);
  float z0[3], zN[3];
  ballAt(0, z0);
  ballAt(n, zN);
  // Multiplying by the own goal's z rejects a ball in the other half and one that ends farther
  // from that goal.
  if ((zN[2] - z0[2]) * G < 0.0f || z0[2] * G < 0.0f) return false;
  const float kz = std::fabs(keeperPosition(keeper)[2]);
  if (!(std::fabs(z0[2]) <= kz && kz <= std::fabs(zN[2]))) return false;
  int i = n;
  float p[3];
  for (int j = 1; j < n; ++j) {
    ballAt(j, p);
    if (std::fabs(p[2]) > kz) {
      i = j;
      break;
    }
  }
  // Speed is the mean over up to five ticks before the crossing: tick 12 uses 7 to 12, tick 3 uses
  // 0 to 3. As i is at least 1, the divisor is not zero.
  const int j = i - 5 > 0 ? i - 5 : 0;
  float pi[3], pj[3];
  ballAt(i, pi);
  ballAt(j, pj);
  if (speed) *speed = KEEPER_groundDistance(pi, pj) / static_cast<float>(i - j);
  if (tick) *tick = i;
  return true;
}

void KEEPER_prepareSaveMoves(const PlayerRecord* keeper, int first, int end, int forced, int quality) {
  const KeeperTables::Tables* t = KEEPER_tables();
  if (!t) return;
  if (g_run.size() != static_cast<std::size_t>(t->saveCount)) g_run.assign(static_cast<std::size_t>(t->saveCount), {});
  const float* k = keeperPosition(keeper);
  const float facing = KEEPER_getFacing(keeper);
  const float speed = keeper && keeper->actor ? keeper->actor->speed : 0.0f;
  const std::int32_t stance = KEEPER_getStance(keeper);
  const float limit = g_pitch.halfLength - (penaltyPhase() ? 16.0f : 48.0f);
  if (end > KeeperTables::kSlots) end = KeeperTables::kSlots;
  for (int s = first > 0 ? first : 0; s < end; ++s) {
    const KeeperTables::Slot& slot = t->slots[s];
    for (int i = 0; i < slot.count; ++i) {
      const SaveMove& e = slot.entries[i];
      EntryRun& r = g_run[static_cast<std::size_t>(entryIndex(&e))];
      bool valid = true;
      if (forced == 0 && ((quality == 1 && e.kind == KeeperTables::kCatch) || (quality == 2 && e.kind == KeeperTables::kDeflect)))
        valid = false;
      // Misses pass exactly when forced is 1. With forced 2 catches and deflects both stay valid,
      // and storePlan marks the result as a miss.
      if ((e.kind == KeeperTables::kMiss) != (forced == 1)) valid = false;
      // Above speed 6 a move without a step clip must suit his stance: the bits must overlap, and
      // a mask of exactly 1 needs stance 1, so stance 3 is refused although it shares the bit.
      if (valid && speed > 6.0f && !e.stepClip && ((stance & e.stanceMask) == 0 || (stance != 1 && e.stanceMask == 1)))
        valid = false;
      // A caught ball stays with him, so the move may not finish within 48 of the goal line, or 16
      // in a penalty phase.
      if (valid && e.kind == KeeperTables::kCatch) {
        float endPoint[3];
        KEEPER_pointAlong(k, e.endDistance, facing + e.endHeading, endPoint);
        if (std::fabs(endPoint[2]) > limit) valid = false;
      }
      r.valid = valid;
      if (valid) {
        // Reach points follow from his present place and facing, so the preparation must be redone
        // once he has moved.
        KEEPER_pointAlong(k, e.reachDistance, facing + e.reachHeading, r.reach);
        r.reach[1] = e.reachHeight;
      }
    }
  }
}

bool KEEPER_scoreSaveMoves(const PlayerRecord*, int slotIndex, int F, int forced, bool high, float best,
                           KeeperSaveChoice* out) {
  const KeeperTables::Tables* t = KEEPER_tables();
  // The distance error is a speed per tick: a ball at the strike has none.
  if (!t || F < 1 || slotIndex < 0 || slotIndex >= KeeperTables::kSlots || g_run.empty()) return false;
  const float* B = g_reading.ballNow;
  const float* P = g_reading.ballAt;
  const float D = KEEPER_groundDistance(B, P);
  const float H = KEEPER_headingBetween(B, P);
  const float fF = static_cast<float>(F);
  const KeeperTolerances tol = KEEPER_saveTolerances(slotIndex, forced, high, g_reading.directFreeKick, P[1]);
  const float dTol = tol.distance, aTol = tol.angle, hTol = tol.height;
  const bool penalty = penaltyPhase();
  bool found = false;
  const KeeperTables::Slot& slot = t->slots[slotIndex];
  for (int i = 0; i < slot.count; ++i) {
    const SaveMove& e = slot.entries[i];
    const EntryRun& r = g_run[static_cast<std::size_t>(entryIndex(&e))];
    if (!r.valid) continue;
    const float* R = r.reach;
    const float dy = std::fabs(R[1] - P[1]);
    if (dy > hTol) continue;
    // The distance error is the gap per tick in percent of the ball's speed, with 1 added to the
    // divisor so it cannot be zero. D = 600, F = 20 and hands at 570 give 150 / 31 = 4.8; hands at
    // 500 give 500 / 31 = 16.1.
    const float U = ((D - KEEPER_groundDistance(B, R)) / fF * 100.0f) / (D / fF + 1.0f);
    if (std::fabs(U) > dTol) continue;
    const float Y = std::fabs(KEEPER_wrap(KEEPER_headingBetween(B, R) - H));
    if (Y > aTol) continue;
    // Height hardly counts beside the others: 1/72 turn adds 1422 and a distance error of 4.8 adds
    // 480, but 10 of height adds 10.
    const float score = dy + 100.0f * std::fabs(U) + 102400.0f * Y;
    if (!(score < best)) continue;
    if (forced == 1) {
      const float goalZ = R[2] < 0.0f ? -g_pitch.halfLength : g_pitch.halfLength;
      // The shot is re-aimed through the hand point, so a miss must not turn a goal into a wide
      // ball or the reverse.
      if (insidePosts(B, P, goalZ) != insidePosts(B, R, goalZ)) continue;
      if (!penalty && (std::fabs(U) > 50.0f || Y > 1.0f / 36.0f || dy > 48.0f)) continue;
    } else if (!penalty && (std::fabs(U) > 25.0f || Y > 1.0f / 72.0f)) {
      continue;
    }
    best = score;
    found = true;
    out->entry = &e;
    out->score = score;
    std::memcpy(out->reach, R, sizeof out->reach);
    out->ballTick = F;
    // The slot number is the tick of the move at which the hands arrive: slot 12 against a ball at
    // tick 15 waits 3 ticks.
    out->delay = F - slotIndex;
  }
  return found;
}

KeeperSaveChoice KEEPER_findSaveForFrame(const PlayerRecord* keeper, int F, int forced, bool high) {
  KeeperSaveChoice best{};
  best.score = 1e6f;
  if (F < 1) return best;
  std::memcpy(g_reading.ballNow, g_ball.position, sizeof g_reading.ballNow);
  ballAt(F, g_reading.ballAt);
  // These slots give a wait of 0 to 5 ticks. Passing the best score on means a later slot must
  // beat the earlier ones.
  for (int k = F - 5 > 0 ? F - 5 : 0; k <= F && k < KeeperTables::kSlots; ++k) {
    KeeperSaveChoice c{};
    if (KEEPER_scoreSaveMoves(keeper, k, F, forced, high, best.score, &c)) best = c;
  }
  return best;
}

const char* KEEPER_noChanceName(const PlayerRecord* keeper, int* crossingTick) {
  const float* k = keeperPosition(keeper);
  float prev[3], p[3];
  ballAt(0, prev);
  int i = 120;
  for (int j = 1; j < 120; ++j) {
    ballAt(j, p);
    // Reaching or passing his z counts as the crossing; the second test keeps out a ball that does
    // not move in z. Without a crossing i stays 120 and the sample at tick 119 gives height and
    // side.
    if ((p[2] - k[2]) * (prev[2] - k[2]) <= 0.0f && p[2] != prev[2]) {
      i = j;
      break;
    }
    std::memcpy(prev, p, sizeof p);
  }
  ballAt(i < 120 ? i : 119, p);
  const float h = p[1];
  const float d2 = (p[0] - k[0]) * (p[0] - k[0]) + (p[2] - k[2]) * (p[2] - k[2]);
  const bool right = k[2] < 0.0f ? p[0] > k[0] : p[0] < k[0];
  // The returned name lives in this one buffer, which the next call overwrites.
  static char name[40];
  const char* sideName = right ? "RIGHT_SR" : "LEFT_SL";
  if (crossingTick) *crossingTick = i;
  if (i == 1) {
    std::snprintf(name, sizeof name, "KEEPER_NOCHANCE%d_F", (MATH_simRandom() & 1u) != 0 ? 9 : 8);
    return name;
  }
  int n;
  if (i < 120 && h > 128.0f) {
    float out[3];
    const int ahead = ticksTo(g_ball.outOfPitchFrame);
    const bool high = ahead > 0 && BALL_predictPosition(ahead, true, out) == BALL_SAMPLE_READ && out[1] >= 224.0f;
    if (high) {
      std::snprintf(name, sizeof name, "KEEPER_DEFLECT_1_%s", sideName);
      return name;
    }
    n = 7;
  } else {
    // Stance is tested before distance, and distance before height: 25600 is 160 squared, so a
    // ball 170 away takes clip 3 even when low, unless the stance has decided already.
    const std::int32_t stance = KEEPER_getStance(keeper);
    if (stance == 8)
      n = 4;
    else if ((stance == 2 && right) || (stance == 4 && !right))
      n = 6;
    else if (d2 > 25600.0f)
      n = 3;
    else if (h < 80.0f)
      n = 1;
    else
      n = 2;
  }
  std::snprintf(name, sizeof name, "KEEPER_NOCHANCE%d_%s", n, sideName);
  return name;
}

int KEEPER_pickNoChanceMove(const PlayerRecord* keeper, float point[3], const SaveMove** entry) {
  int tick = 120;
  const char* name = KEEPER_noChanceName(keeper, &tick);
  const KeeperTables::Tables* t = KEEPER_tables();
  const SaveMove* e = t ? t->FindNoChance(name) : nullptr;
  if (entry) *entry = e;
  if (point) {
    const float* k = keeperPosition(keeper);
    if (e) {
      KEEPER_pointAlong(k, e->reachDistance, KEEPER_getFacing(keeper) + e->reachHeading, point);
      point[1] = e->reachHeight;
    } else {
      std::memcpy(point, k, 3 * sizeof(float));
    }
  }
  return tick;
}

bool KEEPER_readShot(PlayerRecord* keeper, float point[3], int* ticks, int forced, int quality, bool high) {
  if (!keeper || !KEEPER_tables()) return false;
  const std::int32_t now = g_clock.frameCounter;
  float speed = 25.0f;
  int t = 20;
  const bool crossed = KEEPER_findLineCrossing(keeper, &speed, &t);
  const int m = (forced != 0 || quality != 0) ? quality : chooseQuality(keeper, crossed, speed, t);
  int w = 80;
  const int out = ticksTo(g_ball.outOfPitchFrame), goal = ticksTo(g_ball.goalFrame), hit = ticksTo(g_ball.frameHitFrame);
  if (g_ball.outOfPitchFrame != -1 && out >= 1 && out <= 79)
    w = out;
  else if (g_ball.goalFrame != -1 && goal < 80)
    w = goal;
  if (g_ball.frameHitFrame != -1 && hit < w) w = hit;
  int s = 0;
  // A crossing narrows the search to the ticks around it: t = 20 tries F from 17 to 21, as w is
  // exclusive, unless the flight ends sooner.
  if (crossed) {
    s = t - 3 > 0 ? t - 3 : 0;
    if (t + 2 < w) w = t + 2;
  }
  g_reading.forced = forced;
  g_reading.high = high;
  g_reading.directFreeKick = KEEPER_getDirectFreeKick(keeper) != 0;
  KEEPER_prepareSaveMoves(keeper, s - 5, w, forced, m);
  KeeperSaveChoice best{};
  best.score = 1e9f;
  float bestBall[3] = {0.0f, 0.0f, 0.0f};
  for (int F = s; F < w; ++F) {
    const KeeperSaveChoice c = KEEPER_findSaveForFrame(keeper, F, forced, high);
    if (c.entry && c.score < best.score) {
      best = c;
      std::memcpy(bestBall, g_reading.ballAt, sizeof bestBall);
    }
  }
  if (best.entry) KEEPER_setSaveStartTick(keeper, now + best.delay);
  if (best.entry) {
    float adjusted[3];
    computeSlide(keeper, best.entry, best.ballTick, best.reach, bestBall, adjusted);
    storePlan(keeper, best.entry, best.ballTick, adjusted, forced);
    // The caller gets the slid hand point. A deflect asks for the ball one tick before the stored
    // contact tick: ball tick 18 gives 17.
    point[0] = adjusted[0];
    point[1] = best.entry->reachHeight;
    point[2] = adjusted[2];
    *ticks = best.entry->kind == KeeperTables::kDeflect ? best.ballTick - 1 : best.ballTick;
    return true;
  }
  // The retries end: a self-chosen catch becomes a deflect (0, 1), then a miss (1, 0), and a
  // forced reading falls through to the dive. They bypass chooseQuality, so its draw and the wall
  // mark are not used twice. A search that runs past tick 49 gives up without a plan.
  if (forced == 0) {
    if (quality == 0 && m == 2) return KEEPER_readShot(keeper, point, ticks, 0, 1, high);
    if (w > 49) return false;
    return KEEPER_readShot(keeper, point, ticks, 1, 0, high);
  }
  // Beaten: the dive that cannot reach the ball; the shot keeps its path.
  const SaveMove* e = nullptr;
  float reach[3];
  const int f = KEEPER_pickNoChanceMove(keeper, reach, &e);
  if (!e) return false;
  // A plan is stored although the result is false, and point and ticks stay unwritten. The tick
  // lies five before the crossing, and the launch count ties the dive to this flight.
  KEEPER_setNoChance(keeper, 1);
  KEEPER_setNoChanceTick(keeper, f + now - 5);
  KEEPER_setNoChanceLaunch(keeper, g_ball.launchCount);
  storePlan(keeper, e, f, reach, forced);
  return false;
}

bool KEEPER_isOutOfReach(const PlayerRecord* keeper, const float point[3], int ticks) {
  // The first 8 ticks bring no movement and the first 174 units cost no time. With 28 ticks he
  // covers 20 * 7.5 = 150, so a point up to 324 away is within reach.
  const int t = ticks - 8;
  return t < 0 || KEEPER_groundDistance(keeperPosition(keeper), point) - 174.0f > 7.5f * static_cast<float>(t);
}

float KEEPER_timeToReach(const PlayerRecord* keeper, const float point[3], float topSpeed) {
  const Animation::KOVAActor* a = keeper ? keeper->actor : nullptr;
  const float* k = keeperPosition(keeper);
  const float d = KEEPER_groundDistance(k, point);
  const float move = a ? a->GetMoveDirection() : 0.0f;
  const float speed = a ? a->speed : 0.0f;
  // Without an actor the estimate is a run from rest at a top speed of 6.
  if (topSpeed <= 0.0f) topSpeed = a ? a->GetBaseSpeed() : 6.0f;
  // A keeper steps a short way in any direction without turning his run: a
  // point beside or just behind him is not a turn of half a revolution away.
  if (d <= kStepDistance) return PLAYER_timeToCover(speed, d, topSpeed);
  return PLAYER_estimateTurnRunTime(d, move, KEEPER_headingBetween(k, point), speed, topSpeed);
}

std::int32_t KEEPER_classifyShotAngle(const PlayerRecord* player) {
  const TeamRecord* other = player && player->team ? player->team->opponent : nullptr;
  const PlayerRecord* keeper = other ? other->goalkeeper : nullptr;
  if (!keeper) return 1;
  float ahead[3];
  ballAt(10, ahead);
  const float a = KEEPER_headingBetween(g_ball.position, ahead);
  const float b = KEEPER_headingBetween(g_ball.position, keeperPosition(keeper));
  // Compares the ball's heading over the next 10 ticks with the direction to the opposing keeper:
  // under 5 degrees gives 0, over 20 gives 2, so 12 degrees gives 1, as does a team without a
  // keeper.
  const float d = std::fabs(KEEPER_wrap(a - b));
  if (d > 1.0f / 18.0f) return 2;
  if (d < 1.0f / 72.0f) return 0;
  return 1;
}

bool KEEPER_hasPendingReceiver() {
  const PendingReceiver& r = g_matchState.pendingReceiver;
  return r.active != 0 && r.receiver != nullptr;
}
PlayerRecord* KEEPER_getPendingReceiver() { return KEEPER_hasPendingReceiver() ? g_matchState.pendingReceiver.receiver : nullptr; }
// Reads the record without checking that a pass is pending; ask KEEPER_hasPendingReceiver first.
void KEEPER_getPendingPoint(float out[3]) { std::memcpy(out, g_matchState.pendingReceiver.arrival, 3 * sizeof(float)); }
std::int32_t KEEPER_getPendingFrame() { return g_matchState.pendingReceiver.arrivalFrame; }

void KEEPER_prepareForShot(PlayerRecord* keeper) {
  KEEPER_clearSaveReach();
  if (!keeper) return;
  // Drops an old plan or no-chance dive so that it cannot answer the new shot; the active flag of
  // a running save is left as it is.
  if (KEEPER_getSavePlanned(keeper) || KEEPER_getSaveActive(keeper) || KEEPER_getNoChance(keeper)) {
    KEEPER_setSavePlanned(keeper, 0);
    KEEPER_setNoChance(keeper, 0);
    KEEPER_setPlanLaunch(keeper, g_ball.launchCount);
  }
}

void KEEPER_onShotReaimed(PlayerRecord* keeper) { KEEPER_setPlanLaunch(keeper, g_ball.launchCount); }

bool KEEPER_readShotForKick(PlayerRecord* keeper, int kind, float target[3], int* ticks, bool high) {
  return KEEPER_readShot(keeper, target, ticks, kind, 0, high);
}

void KEEPER_resetStateAndTables() {
  KEEPER_resetState();
  PENALTY_clearRecord();
  // The result is not checked: after a failed load the match goes on, and KEEPER_readShot returns
  // false unless tables are installed.
  KEEPER_loadTables();
}

void KEEPER_cancelReactions() {
  for (int side = 0; side < MATCH_SIDES; ++side) KEEPER_sideState(side).ignoredLaunch = -1;
}
