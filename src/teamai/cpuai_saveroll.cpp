/*
 * Decides by weighted dice whether a keeper reads a shot. CPUAI_rollSaveOutcome drives it: it
 * turns the skill figure into movement speeds, walks the ball prediction to the sample nearest
 * him, weighs the ticks he needs against the ticks he has and hands the case to the late roll or
 * the mistake roll. The skill reads the shot state kept in cpuai_shot.cpp, so the shooter has to
 * be recorded there first. The save class is the only state held here, set by a roll and emptied
 * by its reader. The receiver search at the end stands apart.
 */
#include "teamai/cpuai_saveroll.h"

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/difficulty.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/cpuai_shot.h"
#include "teamai/teammanager.h"

namespace {

using namespace cpuai;

constexpr std::int32_t kKeeperOffLineTask = 23;
constexpr int kRingLast = 479;  // the ball prediction's last sample

// Bridges the gap between the roll and the shot event that reads it; a later roll overwrites a
// class nobody took.
std::int32_t g_saveClass = 0;

std::int32_t attr(const PlayerRecord* p, int k) { return p && p->attributes ? p->attributes[k] : 0; }
std::int32_t roll() { return MATH_simRandomRange(0, 100); }
std::int32_t goalsOf(int side) { return side == 0 || side == 1 ? static_cast<std::int32_t>(g_statistics.scores[side]) : 0; }

}  // namespace

std::int32_t CPUAI_standFoot(const PlayerRecord* p) {
  const Animation::Sequence* stand = p && p->actor ? p->actor->GetStandSequence() : nullptr;
  if (!stand || !stand->bank) return 1;
  return stand->bank->GetFirstLink(stand->handle) != stand->handle ? 1 : 0;
}

std::int32_t CPUAI_takeSaveClass() {
  // Copied out before the reset, so a class is delivered once and a second call gives 0 until it
  // is set again.
  const std::int32_t c = g_saveClass;
  g_saveClass = 0;
  return c;
}

// Multiplies a difficulty base by one factor per circumstance. Without a recorded shooter the
// product returns early and unclamped.
float CPUAI_keeperSkill(PlayerRecord* g) {
  if (!g || !g->team || !g->team->opponent) return 1.0f;
  const int s = g->team->side, o = g->team->opponent->side;
  const float b = clampf(TEAM_getStrengthRatio(s, o), 0.5f, 2.0f);
  float c;
  if (g->team->humanCount == 0) {
    // The strength ratio shifts the base by 20 per unit around 1.5: a ratio of 2.0 adds 10, a
    // ratio of 1.0 takes 10 away.
    c = static_cast<float>(DIFFICULTY_getBaseValue(12)) + (b - 1.5f) * 20.0f;
  } else {
    c = static_cast<float>(DIFFICULTY_getBaseValue(27));
    if (g->team->opponent->humanCount == 0) {
      // Goals this keeper's side trails by, held to 0 to 4. With b at 1, a level score scales the
      // base by 0.4 and four goals down by 0.8.
      const float e = clampf(static_cast<float>(goalsOf(o) - goalsOf(s)), 0.0f, 4.0f);
      c *= 0.4f + 0.1f * b * e;
    }
  }
  float k = c * (1.15f - 0.003f * static_cast<float>(attr(g, 11))) * (1.05f - 0.001f * static_cast<float>(attr(g, 2)));
  const CpuShotState& st = *CPUAI_shotState();
  PlayerRecord* shooter = st.shooter;
  if (!shooter) return k;
  k *= 1.2f - 0.003f * static_cast<float>(attr(shooter, 13));
  // The foot he strikes with (his stand sequence links on to another entry)
  // against his footedness byte.
  const int side = shooter->team ? shooter->team->side : 0;
  const std::int32_t foot = CPUAI_standFoot(shooter);
  k *= foot == MATCHROSTER_getSlotFlagB(side, shooter->playerId) ? 0.9f : 1.1f;
  k *= 0.9f + 0.1f * st.orderValue / 3.0f;
  // The longer since the shooter's last sharp turn, the lower the skill: 40 ticks or fewer divide
  // by 1.05, 240 or more by 1.8.
  const float l = clampf(static_cast<float>(g_clock.frameCounter - st.lastSharpTurnTick), 40.0f, 240.0f);
  k /= 0.9f + 0.00375f * l;
  // A shot struck well off his facing is easier to read, less so with a high attribute: turn 0.25
  // and attribute 50 give 0.875 + 0.25 * 2 = 1.375.
  if (st.turn > 0.125f) k *= 0.875f + st.turn * (3.0f - 0.02f * static_cast<float>(attr(shooter, 3)));
  k = clampf(k, 1.0f, 99.0f);
  // Added after the clamp, so the result can reach 109. The lock test may itself roll dice, so two
  // calls for one shot can differ.
  if (CPUAI_isActionLocked(shooter)) k += 10.0f;
  return k;
}

bool CPUAI_rollRushRead(PlayerRecord* g, float t) {
  if (DIFFICULTY_getLevel() == 0 || !g || !g->team || !g->team->opponent) return false;
  std::int32_t e = goalsOf(g->team->opponent->side) - goalsOf(g->team->side);
  // A deficit below two goals, or a lead, counts as two and adds nothing. Skill 60 when three down
  // gives 15 + 20 = 35 percent.
  if (e < 2) e = 2;
  std::int32_t r = static_cast<std::int32_t>(t) / 4 + 20 * (e - 2);
  r = r < 10 ? 10 : r > 80 ? 80 : r;
  return roll() < r;
}

bool CPUAI_rollLateSave(float i, float k, std::int32_t n, float t) {
  (void)i;
  if (n <= 0) return false;
  // Distance to cover per tick left. Above 15 is out of reach, below 2 with a near ball is
  // certain; the test on n above keeps the division valid.
  const float q = k / static_cast<float>(n);
  if (q > 15.0f) return false;
  if (q < 2.0f && k < 96.0f) return true;
  // The share of the needed time he has, to the fourth power, so the chance falls off fast: 20
  // ticks against 24 needed gives 0.8, and 50 * 0.41 is about 20 percent.
  const float e = std::fmin(static_cast<float>(n) / (t + 1.0f), 1.0f);
  return 50.0f * e * e * e * e > static_cast<float>(roll());
}

bool CPUAI_rollSaveMistake(float i, float k, float t, std::int32_t n, float tNeeded, float a) {
  // Near balls, long flights and soft shots are exempt from mistakes.
  if (k < 96.0f || n > 50 || a < 0.6f) return false;
  const float ratio = i > 0.0f ? k / i : 1.0f;
  // For t 75, a 0.8, k/i 0.2, 20 ticks needed and n 24: 50 * 1.0 * 0.2 * 20 / 25 = 8 percent.
  float r = (125.0f - clampf(t, 0.0f, 100.0f)) * (a + 0.2f) * ratio * tNeeded / static_cast<float>(n + 1);
  r = clampf(r, 2.0f, 25.0f);
  return static_cast<float>(roll()) < r;
}

bool CPUAI_recallGoalSpot() {
  const std::int32_t period =
      g_periods[g_clock.periodIndex >= 0 && g_clock.periodIndex < PERIOD_ENTRIES ? g_clock.periodIndex : 0].nominalMinutes;
  // The count may run past the log, so the scan stops at the log's size.
  const std::int32_t count = g_statistics.goalCount < STATS_GOAL_LOG ? g_statistics.goalCount : STATS_GOAL_LOG;
  for (int i = 0; i < count; ++i) {
    const GoalEntry& e = g_statistics.goalLog[i];
    if (!(std::fabs(g_ball.position[0] - e.position[0]) < 144.0f && std::fabs(g_ball.position[2] - e.position[2]) < 240.0f))
      continue;
    // A recent goal from this spot is remembered for certain. Older ones roll once per matching
    // entry, so several of them raise the chance.
    if (g_clock.frameCounter - e.tick < 50 * period) return true;
    if (roll() > 50) return true;
  }
  return false;
}

void CPUAI_setSaveClass(const float p[3]) {
  // A point more than 200 beyond half the goal width is class 3 whatever the prediction says.
  if (std::fabs(p[0]) > g_pitch.goalWidth / 2.0f + 200.0f) {
    g_saveClass = 3;
    return;
  }
  g_saveClass = BALL_isGoalPredicted() ? 2 : 0;
}

// True means the keeper deals with the shot. A null keeper also gives true, with the counter,
// percent and save class untouched.
bool CPUAI_rollSaveOutcome(PlayerRecord* g, const float p[3], std::int32_t* percent, float a, float x) {
  if (!g) return true;
  if (g->team && (g->team->side == 0 || g->team->side == 1)) ++g_statistics.sides[g->team->side].saveRolls;
  const float t = CPUAI_keeperSkill(g) * x;
  // The keeper's speeds from a skill of at least 1: a skill of -20 or less would divide by 0.
  const float ts = std::fmax(t, 1.0f);
  // Skill 60 gives a top speed of 10, a reaction of 2.5 ticks, and 8.8 up or sideways and 9.9 down
  // per tick.
  const float topSpeed = 7.0f + 0.05f * ts;
  const float reaction = 200.0f / (ts + 20.0f);
  const float su = 0.08f * (ts + 50.0f), sd = 0.09f * (ts + 50.0f);
  const float* gp = PLAYER_getPosition(g);
  const float depth = std::fabs(gp[2]) + 160.0f;
  if (g->taskId == kKeeperOffLineTask && CPUAI_rollRushRead(g, t)) return true;
  float q[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  float best = g_pitch.length * g_pitch.length, last = 0.0f;
  float bestSample[3] = {q[0], q[1], q[2]};
  std::int32_t n = 0;
  // Starts from the present ball, so n stays 0 when it is already past him or no sample comes
  // nearer than the starting bound.
  for (int i = 1; std::fabs(q[2]) < depth && std::fabs(q[2]) < g_pitch.halfLength && i <= kRingLast; ++i) {
    BALL_predictPosition(i, true, q);
    last = (q[0] - gp[0]) * (q[0] - gp[0]) + q[1] * q[1] + (q[2] - gp[2]) * (q[2] - gp[2]);
    if (last < best) {
      best = last;
      bestSample[0] = q[0];
      bestSample[1] = q[1];
      bestSample[2] = q[2];
      n = i;
    }
    if (last > best + depth) break;
  }
  const float w = std::hypot(bestSample[0] - gp[0], bestSample[2] - gp[2]);
  const float d = std::sqrt(best);
  const float y = bestSample[1];
  float tNeeded = 0.0f;
  if (n > 0) {
    const float fn = static_cast<float>(n);
    // Mean speed over n ticks when gaining 1 per tick up to the top: with top 10 and n 20, 50 +
    // 100 units in 20 ticks is 7.5.
    const float v = fn <= topSpeed ? fn / 2.0f : topSpeed - topSpeed * topSpeed / (2.0f * fn);
    if (w > 32.0f || y > 112.0f) {
      const float facing = g->actor ? g->actor->GetFacing() : 0.0f;
      tNeeded = reaction + 8.0f * std::fabs(wrap(PLAYER_getHeadingToBall(g) - facing));
    }
    if (y < 160.0f) {
      if (d > 160.0f)
        tNeeded = (d - 192.0f) / v + 160.0f / su;
      else if (w > 32.0f)
        tNeeded += (w - 32.0f) / su;
      // Height 56 costs nothing; reaching above or below it adds ticks.
      if (y > 56.0f)
        tNeeded += (y - 56.0f) / su;
      else if (y < 56.0f)
        tNeeded += (56.0f - y) / sd;
    } else {
      // A ball over 160 high is followed until it drops to that height, and he is timed to that
      // spot instead.
      float r[3] = {bestSample[0], bestSample[1], bestSample[2]};
      for (int i = n + 1; i <= kRingLast && r[1] > 160.0f; ++i) BALL_predictPosition(i, true, r);
      tNeeded = std::hypot(r[0] - gp[0], r[2] - gp[2]) / v + (r[1] - 112.0f) / su;
    }
  }
  std::int32_t pc = 100;
  if (n > 0) pc = static_cast<std::int32_t>(clampf(last / static_cast<float>(n * n) * 2.0f / 3.0f, 0.0f, 100.0f));
  if (percent) *percent = pc;
  CPUAI_setSaveClass(p);
  // Comes after percent and the class are written, so a full-strength shot still delivers both.
  if (a >= 1.0f) return true;
  const float i = std::hypot(g_ball.position[0] - gp[0], g_ball.position[2] - gp[2]);
  const float k = std::sqrt((y - 56.0f) * (y - 56.0f) + w * w);
  // With no approach tick the keeper is late at once.
  bool ok = n == 0 || tNeeded > static_cast<float>(n) ? CPUAI_rollLateSave(i, k, n, tNeeded)
                                                      : !CPUAI_rollSaveMistake(i, k, t, n, tNeeded, a);
  // Overrides a failed roll from long range; shorter shots draw no memory dice.
  if (i > 720.0f && CPUAI_recallGoalSpot()) ok = true;
  return ok;
}

PlayerRecord* CPUAI_findLikelyReceiver(PlayerRecord* kicker, float p[3], bool advantage) {
  if (std::fabs(p[0]) > g_pitch.halfWidth + 160.0f || std::fabs(p[2]) > g_pitch.halfLength + 160.0f) return nullptr;
  // Moves the caller's point itself onto the pitch.
  CPUAI_clampToPitch(&p[0], &p[2], 96.0f);
  const int s = kicker && kicker->team ? kicker->team->side : 0;
  float best = 2.0f * g_pitch.length * g_pitch.length;
  PlayerRecord* result = nullptr;
  auto excluded = [kicker](const PlayerRecord* q) {
    return !q || q == kicker || q->taskId == 9 || q->taskId == 30 || q->taskId == 55;
  };
  auto sq = [p](const PlayerRecord* q) {
    const float* at = PLAYER_getPosition(const_cast<PlayerRecord*>(q));
    return (at[0] - p[0]) * (at[0] - p[0]) + (at[2] - p[2]) * (at[2] - p[2]);
  };
  const TeamRecord& own = g_teams[s];
  for (int i = 0; i < own.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = own.players[i];
    if (excluded(q)) continue;
    const float d = sq(q);
    if (d < best) {
      best = d;
      result = q;
    }
  }
  // Added to a squared distance. With the setting at 100 it is 4800, so an opponent 100 away
  // (14800) loses to a teammate 120 away (14400).
  const float handicap = advantage ? 48.0f * static_cast<float>(CONFIG_getInt("FORCE_TEAMMATE_ADVANTAGE")) : 0.0f;
  const TeamRecord& other = g_teams[1 - s];
  for (int i = 0; i < other.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = other.players[i];
    // The opponents' role 0 player is left out, while the kicker's own stays eligible.
    if (excluded(q) || q->role == 0) continue;
    const float d = sq(q);
    if (handicap + d < best) {
      best = handicap + d;
      result = q;
    }
  }
  return result;
}
