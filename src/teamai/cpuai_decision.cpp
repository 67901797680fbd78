/*
 * Chooses what the computer's ball carrier does with the ball. CPUAI_buildDecisionTables measures
 * both sides and the attacked goal from one origin into g_tables. CPUAI_updateBallCarrier then
 * runs one family of evaluators a tick, picked by g_decision.phase, and keeps the best option
 * across ticks until the set of phase 2 has run. Evaluators and executors are called through
 * g_eval, which can be swapped. The tables must be built before an evaluator reads them; the
 * update builds them itself only while no attitude is selected.
 */
#include "teamai/cpuai_decision.h"

#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/difficulty.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_execute.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_util.h"
#include "actions/receive.h"
#include "teamai/voronoi.h"

namespace {

// Keys read every tick, looked up once.
ConfigKey g_controlTeam{"DAVIVIZI_CONTROL_TEAM"};

constexpr float kTwoPi = 6.28318530718f;
constexpr std::int32_t kReceiveTask = 35;
constexpr std::int32_t kShieldTask = 47;
constexpr float kLoftedHeight = 96.0f;

const CpuEvaluators kGameEvaluators = {
    CPUAI_evaluateLongBall,  CPUAI_evaluateThroughBalls, CPUAI_evaluateClearance,   CPUAI_evaluateClearanceFirstTime,
    CPUAI_evaluateShot,      CPUAI_evaluateCrosses,      CPUAI_evaluateHoldUp,      CPUAI_evaluateGroundPasses,
    CPUAI_evaluateDribble,   CPUAI_evaluateSprintDribble, CPUAI_evaluateKnockOn,    CPUAI_executeOption,
    CPUAI_executeFirstTime,
};
const CpuEvaluators* g_eval = &kGameEvaluators;

CpuDecisionTables g_tables{};
CpuDecisionState g_decision{};

std::int32_t now() { return g_clock.frameCounter; }

// Headings are in turns from the +z axis toward +x. From the origin to (300, 400) the distance is
// 500 and the heading atan2(300, 400) / 2pi, about 0.102.
CpuTableEntry entryTo(const float from[3], float x, float z) {
  CpuTableEntry e;
  e.dx = x - from[0];
  e.dz = z - from[2];
  e.distance = std::sqrt(e.dx * e.dx + e.dz * e.dz);
  e.heading = AI_wrapTurns(std::atan2(e.dx, e.dz) / kTwoPi);
  return e;
}

float attackedGoalZ(const TeamRecord* t) {
  return t && t->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

// The ball as the decisions see it: where a pending pass arrives, else the ball.
void ballPosition(float out[3]) {
  if (RECEIVE_getPendingReceiver(nullptr, nullptr, out)) return;
  for (int i = 0; i < 3; ++i) out[i] = g_ball.position[i];
}

int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }

bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }

bool inAttackingThird(const PlayerRecord* p, const float at[3]) {
  const float third = g_pitch.halfLength / 3.0f;
  return p->team && p->team->direction == 1 ? at[2] < -third : at[2] >= third;
}

bool inDefensiveThird(const PlayerRecord* p, const float at[3]) {
  const float third = g_pitch.halfLength / 3.0f;
  return p->team && p->team->direction == 1 ? at[2] >= third : at[2] < -third;
}

bool inAttackingHalf(const PlayerRecord* p, const float at[3]) {
  return p->team && p->team->direction == 1 ? at[2] < 0.0f : at[2] > 0.0f;
}

std::int32_t sw(const char* key) { return CONFIG_getInt(key); }

std::int32_t maxOptionValue() {
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  return t ? t->maxOptionValue : 0;
}

// The floor normally lies below zero, so a poor option can still become the best: a largest value
// of 50 gives -5000. Execution later asks for a score above 0.
void resetBest() {
  g_decision.best = CpuOption{};
  g_decision.best.score = -100 * maxOptionValue();
}

std::int32_t roll() { return MATH_simRandomRange(0, 100); }

std::int32_t attribute(const PlayerRecord* p, int k) {
  return p && p->attributes ? static_cast<std::int32_t>(p->attributes[k]) : 0;
}

// Collects the options of one tick.
struct Options {
  CpuOption slot[CPUAI_MAX_OPTIONS];
  int count = 0;
  // Gives the first free slot without taking it; only add moves on, so two calls in a row return
  // the same slot. It vouches for one slot, so an evaluator that fills several needs its own room
  // check.
  CpuOption* next() { return count < CPUAI_MAX_OPTIONS ? &slot[count] : nullptr; }
  int add(int produced) {
    if (produced > 0) count += produced;
    if (count > CPUAI_MAX_OPTIONS) count = CPUAI_MAX_OPTIONS;
    return produced;
  }
};

// One family a phase, and none for phase 3. A carrier marked badDribble is left with shots,
// crosses, hold-up, ground passes and the ordinary dribble.
void fullSet(PlayerRecord* carrier, int phase, Options* o) {
  const bool bad = g_decision.badDribble;
  const CpuOptionTable* t = CPUAI_currentOptionTable();
  switch (phase) {
    case 0:
      if (sw("CPULOBPASS") && !bad && o->next()) o->add(g_eval->longBall(carrier, o->next()));
      if (sw("CPUTHROUGHPASSES") && !bad && o->next()) o->add(g_eval->throughBalls(carrier, o->next(), 0));
      if (sw("CPUCLEARANCE") && !bad && o->next()) o->add(g_eval->clearance(carrier, o->next()));
      if (sw("CPUSHOTS") && o->next()) o->add(g_eval->shot(carrier, o->next(), 0));
      // Crosses can fill a slot for each team-mate, so a whole team's worth must be free. With 11
      // players and 16 slots they are tried only while at most 5 options are held.
      if (sw("CPUCROSS") && o->count + TEAM_PLAYERS <= CPUAI_MAX_OPTIONS)
        o->add(g_eval->crosses(carrier, o->next()));
      if (o->next()) o->add(g_eval->holdUp(carrier, o->next()));
      break;
    case 1:
      if (sw("CPUKEEPAWAY") && o->next())
        o->add(g_eval->groundPasses(carrier, o->next(), t ? t->minPassDist : 0, t ? t->maxPassDist : 0, 0, nullptr));
      break;
    case 2:
      if (sw("CPUDRIBBLE")) {
        if (o->next()) o->add(g_eval->dribble(carrier, o->next(), 0));
        if (!bad && o->next()) o->add(g_eval->sprintDribble(carrier, o->next(), 0));
        if (!bad && o->next()) o->add(g_eval->knockOn(carrier, o->next()));
      }
      break;
    default:
      break;
  }
}

void firstTimeSet(PlayerRecord* carrier, int phase, PlayerRecord* locked, Options* o) {
  const float* origin = g_tables.origin;
  const float ballHeight = BALL_getMaxHeight();
  const float* at = PLAYER_getPosition(carrier);
  // The nearest opponent's distance counts only in the phases that weigh it.
  float c = 0.0f;
  // When no opponent is found c stays 0, which the tests below read as one at close quarters.
  if (phase == 1 || phase == 2)
    if (const PlayerRecord* near = VORONOI_findNearestOpponent(carrier))
      c = AI_planarDistance(origin, PLAYER_getPosition(near));
  switch (phase) {
    case 0:
      if (sw("CPUTHROUGHPASSES") && inAttackingThird(carrier, at) && o->next())
        o->add(g_eval->throughBalls(carrier, o->next(), 1));
      break;
    case 1: {
      if (!sw("CPUKEEPAWAY")) break;
      if (!(ballHeight > kLoftedHeight || inAttackingHalf(carrier, at) || c < 400.0f || locked)) break;
      CpuOption* slot = o->next();
      // The slot is taken before add, because next then points past it. The score changes below
      // reach only this first option, even if more were produced.
      if (!slot || o->add(g_eval->groundPasses(carrier, slot, 200, 1000, 1, locked)) <= 0) break;
      if (!locked && c > 400.0f) {
        if (ballHeight < kLoftedHeight) slot->score /= 4;
        if (slot->receiver && slot->receiver == g_ball.lastOwner) slot->score -= CPUAI_fixedAmount(CPUAI_currentOptionTable(), 100000);
      }
      break;
    }
    case 2: {
      if (!locked && sw("CPUDRIBBLE")) {
        CpuOption* slot = o->next();
        int produced = 0;
        // With an opponent within 400 the sprint is asked first, and the ordinary dribble fills
        // the same slot only if that yields nothing. Without a free slot produced stays 0 and the
        // score is not touched.
        if (slot && c < 400.0f) produced = g_eval->sprintDribble(carrier, slot, 1);
        if (slot && produced <= 0) produced = g_eval->dribble(carrier, slot, 1);
        if (o->add(produced) > 0 && (c < 200.0f || ballHeight > kLoftedHeight)) slot->score /= 4;
      }
      if (sw("CPUCLEARANCE") && ((c < 400.0f && inDefensiveThird(carrier, at)) || isKeeper(carrier)) && o->next())
        o->add(g_eval->clearanceFirstTime(carrier, o->next()));
      if (sw("CPUSHOTS") && o->next()) {
        const TeamRecord* opp = carrier->team ? carrier->team->opponent : nullptr;
        const PlayerRecord* first = opp && opp->playerCount > 0 ? opp->players[0] : nullptr;
        const bool close = first && c < 600.0f && AI_planarDistance(origin, PLAYER_getPosition(first)) < 800.0f;
        if (!g_tables.guardingKeeper || close) o->add(g_eval->shot(carrier, o->next(), 1));
      }
      break;
    }
    default:
      break;
  }
}

void advancePhase() { g_decision.phase = g_decision.phase >= 3 ? 0 : g_decision.phase + 1; }

}  // namespace

const CpuDecisionTables* CPUAI_decisionTables() { return &g_tables; }
const CpuDecisionState* CPUAI_decisionState() { return &g_decision; }

void CPUAI_resetDecisions() {
  g_tables = CpuDecisionTables{};
  g_tables.stamp = -1;
  g_decision = CpuDecisionState{};
  // A cleared 0 would stand for a dribble and block the reset that the update makes when
  // evaluation is not permitted.
  g_decision.lastActionClass = 3;
  CPUAI_clearShotState();
  CPUAI_resetStick();
}

void CPUAI_setEvaluators(const CpuEvaluators* evaluators) { g_eval = evaluators ? evaluators : &kGameEvaluators; }

PlayerRecord* CPUAI_findGoalSideDefenders(PlayerRecord* player, const float origin[3], CpuTableEntry* goal,
                                          std::int32_t* count) {
  // Zeroed before the early returns, so a missing or beaten keeper gives null with a count of 0,
  // which CPUAI_buildDecisionTables takes as through on goal.
  if (count) *count = 0;
  if (!player || !player->team || !origin) return nullptr;
  const float goalZ = attackedGoalZ(player->team);
  const float centre[3] = {0.0f, 0.0f, goalZ};
  const CpuTableEntry g = entryTo(origin, 0.0f, goalZ);
  if (goal) *goal = g;
  const TeamRecord* opp = player->team->opponent;
  if (!opp || opp->playerCount <= 0 || !opp->players[0]) return nullptr;
  PlayerRecord* keeper = opp->players[0];
  const float* k = PLAYER_getPosition(keeper);
  if (!(AI_planarDistance(k, centre) < g.distance)) return nullptr;
  float ball[3];
  ballPosition(ball);
  // The point 300 from the keeper toward the ball.
  float toBall[3] = {ball[0] - k[0], 0.0f, ball[2] - k[2]};
  // A keeper at x 0, z 1500 and a ball at x 0, z 500 put the point at z 1200. With the ball on the
  // keeper the length is 0 and the point stays on him.
  const float len = std::sqrt(toBall[0] * toBall[0] + toBall[2] * toBall[2]);
  float point[3] = {k[0], 0.0f, k[2]};
  if (len > 0.0f) {
    point[0] += toBall[0] / len * 300.0f;
    point[2] += toBall[2] / len * 300.0f;
  }
  const float r = AI_planarDistance(PLAYER_getPosition(player), point);
  std::int32_t n = 0;
  for (int i = 1; i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* q = opp->players[i];
    if (!q) continue;
    const float* at = PLAYER_getPosition(q);
    const float d = AI_planarDistance(at, point);
    // There are two ways to count, with r the player's own distance to the point. More than 1200
    // from goal, being over 200 nearer is enough: for r = 1000 a defender at 750 counts. One at
    // 900 counts only in the ball's channel, within 400 sideways and less than 50 nearer the
    // halfway line than the ball.
    if (d + 200.0f < r && g.distance > 1200.0f)
      ++n;
    else if (d < r && std::fabs(at[0] - ball[0]) < 400.0f && std::fabs(at[2]) > std::fabs(ball[2]) - 50.0f)
      ++n;
  }
  if (count) *count = n;
  return keeper;
}

namespace {

// The opponents of the side standing in the lane cell: outfield players count,
// a keeper goes to the slot.
bool laneIsClear(TeamRecord* team, const AI::voronoi* lane, PlayerRecord** keeper, std::int32_t* counter) {
  // The keeper slot is written only when a keeper stands in the lane, and the counter is added to,
  // not cleared, so callers must set both beforehand. Either may be null.
  bool clear = true;
  const TeamRecord* opp = team->opponent;
  if (!opp) return true;
  for (int i = 0; i < opp->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = opp->players[i];
    if (!q) continue;
    const float* at = PLAYER_getPosition(q);
    if (VORONOI_findCell(at[0], at[2], lane) == AI::VORONOI_NONE) continue;
    if (isKeeper(q)) {
      if (keeper) *keeper = q;
    } else {
      clear = false;
      if (counter) ++*counter;
    }
  }
  return clear;
}

}  // namespace

bool CPUAI_testBreakaway(TeamRecord* team, const float point[3], PlayerRecord** keeper, std::int32_t* counter) {
  if (!team || !point) return false;
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(team)};
  // The corridor is shaped by a ratio of 8, or 10 from inside a penalty area, against 40 in
  // CPUAI_isAreaClear. Both functions overwrite the shared lane A.
  const float ratio = FIELD_isInPenaltyArea(point) ? 10.0f : 8.0f;
  VORONOI_buildLaneTriangle(VORONOI_get(VORONOI_LANE_A), point, goal, ratio);
  VORONOI_buildLaneTriangle(VORONOI_get(VORONOI_LANE_B), point, goal, ratio);
  return laneIsClear(team, VORONOI_get(VORONOI_LANE_A), keeper, counter);
}

bool CPUAI_getCachedDecision(TeamRecord* team, const float point[3], PlayerRecord** keeper) {
  // Once the tables are built for this tick, the stored flag answers whatever team and point are
  // given, and the keeper slot is left as it was. Otherwise the corridor is tested afresh and
  // nothing is stored.
  if (g_tables.stamp == now()) return g_tables.breakaway;
  std::int32_t counter = 0;
  return CPUAI_testBreakaway(team, point, keeper, &counter);
}

bool CPUAI_getCachedDecision(PlayerRecord* player, const float point[3]) {
  return player && player->team && CPUAI_getCachedDecision(player->team, point, nullptr);
}

bool CPUAI_isAreaClear(TeamRecord* team, const float point[3], PlayerRecord** keeper) {
  if (!team || !point) return false;
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(team)};
  VORONOI_buildLaneTriangle(VORONOI_get(VORONOI_LANE_A), point, goal, 40.0f);
  std::int32_t counter = 0;
  return laneIsClear(team, VORONOI_get(VORONOI_LANE_A), keeper, &counter);
}

bool CPUAI_isAreaClear(int side, const float point[3]) {
  return (side == 0 || side == 1) && CPUAI_isAreaClear(&g_teams[side], point, nullptr);
}

void CPUAI_buildDecisionTables(PlayerRecord* player) {
  if (!player || !player->team) return;
  float* origin = g_tables.origin;
  if (player->taskId == kReceiveTask || player->taskId == kShieldTask) {
    ballPosition(origin);
  } else {
    const float* at = PLAYER_getPosition(player);
    for (int i = 0; i < 3; ++i) origin[i] = at[i];
  }
  const float speed = cpuai::bodySpeed(player);
  const TeamRecord* opp = player->team->opponent;
  for (int i = 0; i < TEAM_PLAYERS; ++i) {
    // Cleared first so that a missing player leaves no entry from an earlier tick. An empty entry
    // has distance 0, the same as a player on the origin, so a reader has to check that the player
    // exists.
    g_tables.opponents[i] = g_tables.forecast[i] = g_tables.mates[i] = CpuTableEntry{};
    const PlayerRecord* q = opp && i < opp->playerCount ? opp->players[i] : nullptr;
    if (q) {
      const float* at = PLAYER_getPosition(q);
      g_tables.opponents[i] = entryTo(origin, at[0], at[2]);
      const float facing = q->actor ? q->actor->GetFacing() : 0.0f;
      // The opponent is moved along his facing by 20 times the speed of the player the tables are
      // for: at speed 10 that is 200.
      const float ahead = 20.0f * speed;
      g_tables.forecast[i] = entryTo(origin, at[0] + ahead * std::sin(facing * kTwoPi),
                                     at[2] + ahead * std::cos(facing * kTwoPi));
    }
    const PlayerRecord* m = i < player->team->playerCount ? player->team->players[i] : nullptr;
    if (m) {
      const float* at = PLAYER_getPosition(m);
      g_tables.mates[i] = entryTo(origin, at[0], at[2]);
    }
  }
  std::int32_t count = 0;
  g_tables.guardingKeeper = CPUAI_findGoalSideDefenders(player, origin, &g_tables.goal, &count);
  // No goal-side defender means through on goal. With some counted but the goal under 1200 away,
  // the corridor test has the last word.
  g_tables.breakaway = count == 0;
  if (count != 0 && g_tables.goal.distance < 1200.0f) {
    // Seeded with the keeper already found, since the test leaves the slot alone when no keeper is
    // in the corridor.
    PlayerRecord* keeper = g_tables.guardingKeeper;
    g_tables.breakaway = CPUAI_testBreakaway(player->team, origin, &keeper, &count);
    g_tables.guardingKeeper = keeper;
  }
  g_tables.goalSideCount = count;
  g_tables.stamp = now();
}

std::int32_t CPUAI_updateBallCarrier(PlayerRecord* carrier, std::int32_t evaluationPermitted, std::int32_t stage,
                                     PlayerRecord* lockedTarget) {
  const int side = sideOf(carrier);
  if (side < 0) return 0;
  // Reloading a side's tuning before each decision is a tuning aid: only when
  // the key is set on purpose.
  if (CONFIG_exists(g_controlTeam)) {
    const std::int32_t which = CONFIG_getInt(g_controlTeam);
    if (which == 2 || which == side) CPUAI_loadOptionValues(side);
  }
  if (!CPUAI_currentAttitude()) {
    CPUAI_selectDecisionTables(carrier, side);
    CPUAI_buildDecisionTables(carrier);
  }
  if (carrier->holdWord != 0) return 0;
  // A new possession or a new carrier restarts the cycle and rolls his traits afresh. Risk is
  // rolled only without badDribble: attributes of 40 and 35 make it true for rolls under 75.
  if (now() == g_ball.possessionStartTick || g_decision.owner != carrier) {
    g_decision.phase = 0;
    resetBest();
    g_decision.owner = carrier;
    g_decision.badDribble = !isKeeper(carrier) && roll() < DIFFICULTY_getValue(0, side);
    g_decision.risk = !g_decision.badDribble && roll() < attribute(carrier, 16) + attribute(carrier, 4);
    g_decision.longShot = roll() < 20;
  }
  Options options;
  const bool firstTime = stage < 2;
  if (firstTime) {
    firstTimeSet(carrier, g_decision.phase, lockedTarget, &options);
    // The phase 0 options are still only in the local list, so clearing the best before the loop
    // below compares them drops the previous cycle's winner and not a new one.
    if (g_decision.phase == 0) resetBest();
    advancePhase();
  } else {
    if (now() - g_ball.possessionStartTick >= 200) g_decision.badDribble = false;
    if (evaluationPermitted) {
      fullSet(carrier, g_decision.phase, &options);
      if (g_decision.phase == 0) resetBest();
      advancePhase();
    } else if (sw("CPUKEEPAWAY") && g_decision.lastActionClass != 0) {
      resetBest();
      g_decision.phase = 3;
      // Set 3 has no evaluators, so this call adds no option. It only lets the cycle move on to
      // phase 0 when he is through; otherwise it waits in phase 3.
      if (g_tables.breakaway) {
        fullSet(carrier, 3, &options);
        advancePhase();
      }
    }
  }
  const bool attributes = sw("PLAYER_ATTR_CPU_EFFECT_ON") != 0;
  for (int i = 0; i < options.count; ++i) {
    CpuOption& o = options.slot[i];
    if (attributes) CPUAI_applyAttackStyleLimit(carrier, &o);
    if (o.score > g_decision.best.score) {
      g_decision.best = o;
      g_decision.owner = carrier;
    }
  }
  // Phase 3 is reached on the same tick that ran set 2, so the choice is carried out at once and
  // the phase returns to 0. Without a score above 0 it stays 3, and the next permitted tick runs
  // the empty set.
  if (g_decision.phase == 3 && (carrier->taskId == kReceiveTask || carrier->taskId == kShieldTask) &&
      g_decision.owner == carrier && g_decision.best.score > 0) {
    g_decision.phase = 0;
    const CpuOption best = g_decision.best;
    if (best.kind != CPUOPT_DRIBBLE) RECEIVE_setSprint(carrier, 0);
    g_decision.lastActionClass = best.kind == CPUOPT_DRIBBLE ? 0 : best.kind == CPUOPT_PASS ? 1
                                 : best.kind == CPUOPT_THROUGH_BALL                         ? 2
                                                                                            : 3;
    // The first-time executor is tried only for a first-time ball above the lofted height. Its 0
    // means that it declined, and the ordinary one takes over.
    if (!(firstTime && BALL_getMaxHeight() > kLoftedHeight && g_eval->executeFirstTime(carrier, &best)))
      g_eval->execute(carrier, &best);
    return best.kind == CPUOPT_DRIBBLE ? 0 : 1;
  }
  return 1;
}
