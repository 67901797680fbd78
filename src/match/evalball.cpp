/*
 * Times the outfield players' race to the predicted ball and keeps the result in one static
 * record, which the getters read until the next evaluation overwrites it. The coarse pass sets a
 * window of ticks for each candidate, and the fine pass searches only inside that window, now with
 * the player's facing. Both passes lower one shared earliest sure arrival, which drops late
 * players during the coarse pass and filters the list at the end. Sorting moves indices, so the
 * entries stay in place.
 */
#include "match/evalball.h"

#include <climits>
#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

// The coarse loop's last step is 171, since 180 lies past its limit; the fine loop can reach 180.
constexpr int kCoarseStep = 9;
constexpr int kCoarseLast = 179;
constexpr int kFineStep = 3;
constexpr int kFineLast = 180;

struct Evaluation {
  EvalBallEntry entries[EVALBALL_MAX_ENTRIES];
  int entryCount;
  int listed[EVALBALL_MAX_ENTRIES];
  int listedCount;
  std::int32_t tick;
} g_eval;

struct Tuning {
  float playableHeight;
  int bestDelay, worstDelay;
  float bestSpeed, worstSpeed;
};

// The predicted point n ticks ahead; false when the pass ends there (no
// sample, or the ball is off the pitch); *skip when it is too high to play.
bool pointAt(int n, float maxHeight, float point[3], bool* skip) {
  // Height is tested before the pitch flag, so a sample too high to play is skipped and does not
  // end the pass, even when it is marked out of the pitch.
  std::uint32_t flags = 0;
  if (BALL_predictState(n, false, point, &flags) != BALL_SAMPLE_READ) return false;
  if (point[1] > maxHeight) {
    *skip = true;
    return true;
  }
  *skip = false;
  return (flags & SAMPLE_OUT_OF_PITCH) == 0;
}

// Both |dx| and |dz| within the radius and the squared distance below its square.
bool within(const EvalBallEntry& e, const float point[3], float radius) {
  const float dx = point[0] - e.x, dz = point[2] - e.z;
  if (std::fabs(dx) > radius || std::fabs(dz) > radius) return false;
  // The strict comparison makes a radius of 0 reach nothing, which is how a delay that is not yet
  // over blocks an arrival.
  return dx * dx + dz * dz < radius * radius;
}

int turnDelay(const EvalBallEntry& e, const float point[3]) {
  // The difference is folded to the short way round: heading 0.4 against facing -0.4 gives 0.8,
  // then -0.2, so 0.2 of a turn and 45 ticks.
  float angle = std::fmod(MATH_atan2Rev(point[0] - e.x, point[2] - e.z) - e.facing, 1.0f);
  if (angle >= 0.5f) angle -= 1.0f;
  if (angle < -0.5f) angle += 1.0f;
  angle = std::fabs(angle);
  if (angle < 1.0f / 12.0f) return 5;
  if (angle < 1.0f / 6.0f) return 20;
  if (angle < 1.0f / 3.0f) return 45;
  if (angle < 5.0f / 12.0f) return 65;
  return 80;
}

std::int64_t sortKey(const EvalBallEntry& e) {
  // worstFrame is at most 999, so it cannot outweigh one tick of bestFrame: frames (10, 40) give
  // -10040 and rank ahead of (12, 20) with -12020.
  return -1000 * static_cast<std::int64_t>(e.bestFrame) - static_cast<std::int64_t>(e.worstFrame);
}

}  // namespace

void EVALBALL_evaluate() {
  calllog::record("EVALBALL_evaluate");
  Evaluation& ev = g_eval;
  ev.tick = g_clock.frameCounter;
  ev.entryCount = 0;
  ev.listedCount = 0;
  const Tuning t{static_cast<float>(CONFIG_getInt("EVALBALL_MAX_PLAYABLE_HEIGHT")) * 16.0f,
                 CONFIG_getInt("EVALBALL_BESTCASEDELAY"), CONFIG_getInt("EVALBALL_WORSTCASEDELAY"),
                 CONFIG_getFloat("EVALBALL_BESTCASESPEED"), CONFIG_getFloat("EVALBALL_WORSTCASESPEED")};
  // 1. Every outfield player.
  for (TeamRecord& team : g_teams)
    for (int i = 1; i < team.playerCount && i < TEAM_PLAYERS && ev.entryCount < EVALBALL_MAX_ENTRIES; ++i) {
      PlayerRecord* p = team.players[i];
      if (!p || !p->actor) continue;
      const float* at = p->actor->BodyPosition();
      ev.entries[ev.entryCount++] = EvalBallEntry{EVALBALL_BEST_OPEN | EVALBALL_WORST_OPEN, at[0], at[2], INT_MAX, 999,
                                                  0.0f, p};
    }
  std::int32_t earliestSure = INT_MAX;
  int candidates[EVALBALL_MAX_ENTRIES];
  int candidateCount = 0;
  int fineStart = -1;
  // 2. The coarse pass.
  for (int n = kCoarseStep; n <= kCoarseLast; n += kCoarseStep) {
    float point[3];
    bool skip = false;
    if (!pointAt(n, t.playableHeight, point, &skip)) break;
    if (skip) continue;
    const float best = n > t.bestDelay ? static_cast<float>(n - t.bestDelay) * t.bestSpeed : 0.0f;
    const float worst = n > t.worstDelay ? static_cast<float>(n - t.worstDelay) * t.worstSpeed : 0.0f;
    for (int i = 0; i < ev.entryCount; ++i) {
      EvalBallEntry& e = ev.entries[i];
      if (e.flags == 0) continue;
      // Someone is already sure to arrive by now, so a player still without a best case is dropped
      // for good.
      if (n >= earliestSure && (e.flags & EVALBALL_BEST_OPEN) != 0) {
        e.flags = 0;
        continue;
      }
      if (std::fabs(point[0] - e.x) > best || std::fabs(point[2] - e.z) > best) continue;
      if ((e.flags & EVALBALL_BEST_OPEN) != 0 && within(e, point, best)) {
        // Opens the window at the tick after the previous coarse step: a hit at 27 gives 19, so
        // the fine pass tries him from 21 on.
        e.bestFrame = n - 8;
        e.flags &= ~EVALBALL_BEST_OPEN;
        candidates[candidateCount++] = i;
        if (fineStart < 0) fineStart = n - kCoarseStep;
      }
      if (within(e, point, worst)) {
        e.worstFrame = n;
        e.flags &= ~EVALBALL_WORST_OPEN;
        if (n < earliestSure) earliestSure = n;
      }
    }
  }
  // 3. The candidates again, facing as their animation does.
  bool found[EVALBALL_MAX_ENTRIES] = {};
  for (int c = 0; c < candidateCount; ++c) {
    EvalBallEntry& e = ev.entries[candidates[c]];
    // Reopens both flags but keeps the coarse frames, which bound the fine search from below and
    // above.
    e.flags = EVALBALL_BEST_OPEN | EVALBALL_WORST_OPEN;
    e.facing = e.player->actor->GetFacing();
  }
  // 4. The fine pass.
  for (int n = fineStart; candidateCount > 0 && n <= kFineLast; n += kFineStep) {
    float point[3];
    bool skip = false;
    if (!pointAt(n, t.playableHeight, point, &skip)) break;
    if (skip) continue;
    for (int c = 0; c < candidateCount; ++c) {
      EvalBallEntry& e = ev.entries[candidates[c]];
      if (e.flags == 0 || n < e.bestFrame || n > e.worstFrame) continue;
      // No start delay is taken off here, unlike in the coarse pass; a candidate who never passes
      // this test is not listed.
      if ((e.flags & EVALBALL_BEST_OPEN) != 0 && within(e, point, static_cast<float>(n) * t.bestSpeed)) {
        e.bestFrame = n - 2;
        e.flags &= ~EVALBALL_BEST_OPEN;
        found[c] = true;
      }
      if ((e.flags & EVALBALL_WORST_OPEN) != 0) {
        // Turning time replaces the fixed worst-case delay: a player facing away needs 80 ticks,
        // so at n = 60 his radius is still 0.
        const int late = n - turnDelay(e, point);
        const float worst = late > 0 ? static_cast<float>(late) * t.worstSpeed : 0.0f;
        if (within(e, point, worst)) {
          e.worstFrame = n;
          e.flags &= ~EVALBALL_WORST_OPEN;
          if (n < earliestSure) earliestSure = n;
        }
      }
    }
  }
  // 5. The found players ahead of the earliest sure arrival, earliest first
  // (ties: the earlier sure arrival), by a shell sort of their keys.
  for (int c = 0; c < candidateCount; ++c)
    if (found[c] && ev.entries[candidates[c]].bestFrame < earliestSure) ev.listed[ev.listedCount++] = candidates[c];
  for (int gap = ev.listedCount / 2; gap > 0; gap /= 2)
    for (int i = gap; i < ev.listedCount; ++i) {
      const int moving = ev.listed[i];
      int j = i;
      // Only strictly smaller keys are shifted back, which leaves the list in descending key
      // order.
      for (; j >= gap && sortKey(ev.entries[ev.listed[j - gap]]) < sortKey(ev.entries[moving]); j -= gap)
        ev.listed[j] = ev.listed[j - gap];
      ev.listed[j] = moving;
    }
}

int EVALBALL_getCount() { return g_eval.listedCount; }

const EvalBallEntry* EVALBALL_getEntry(int i) {
  if (i < 0 || i >= g_eval.listedCount) return nullptr;
  return &g_eval.entries[g_eval.listed[i]];
}

std::int32_t EVALBALL_getTick() { return g_eval.tick; }
