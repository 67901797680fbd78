/*
 * Fills a table of level rows from the configuration and answers queries from it, picking the row
 * anew on each call from the configured level and both teams' human counts. Initialisation binds
 * the level first, because loading the tables already reads it, and clears the side factors last,
 * so factors must be set after it. Value queries shift the chosen row's number by the side's
 * factor, and the two set-piece queries turn such a value into a share that depends on the score.
 */
#include "match/difficulty.h"

#include <cstdio>
#include <cstring>

#include "match/records.h"
#include "match/rules.h"
#include "match/standin_rules.h"
#include "platform/config.h"

DifficultyTable g_difficulty;

namespace {

// The key of each parameter index; null for the two without a key.
constexpr const char* kKeys[DIFFICULTY_PARAMETERS] = {
    "CPU_BAD_DRIBBLE_PERCENT",
    "CPU_BAD_PASS_PERCENT",
    "CPU_BAD_SHOT_PERCENT",
    "CPU_AVOID_TACKLE_PERCENT",
    "CPU_SETPLAY_AGGRESSION",
    "CPU_SETPLAY_ACCURACY",
    "CPU_TACKLE_DIST",
    "CPU_CLOSEDOWN_RATE_OWNTHIRD",
    "CPU_CLOSEDOWN_RATE_THEIRTHIRD",
    "CPU_CLOSEDOWN_DIST_PER_SECOND_OWNTHIRD",
    "CPU_CLOSEDOWN_DIST_PER_SECOND_THEIRTHIRD",
    "CPU_INTERCEPT_SKILL",
    "CPU_GOALIE_SKILL",
    "CPU_BAD_MARKBALL_PERCENT",
    "CPU_BAD_MARKPLAYER_PERCENT",
    "CPU_MARKDIST_HALF",
    "CPU_MARKDIST_THIRD",
    "CPU_MARKDIST_18YARDS",
    "CPU_MARKDIST_GOAL",
    nullptr,
    nullptr,
    "HUMAN_TACKLE_DIST",
    "HUMAN_INTERCEPT_SKILL",
    "HUMAN_CLOSEDOWN_RATE_OWNTHIRD",
    "HUMAN_CLOSEDOWN_RATE_THEIRTHIRD",
    "HUMAN_CLOSEDOWN_DIST_PER_SECOND_OWNTHIRD",
    "HUMAN_CLOSEDOWN_DIST_PER_SECOND_THEIRTHIRD",
    "HUMAN_GOALIE_SKILL",
    "HUMAN_BAD_MARKBALL_PERCENT",
    "HUMAN_BAD_MARKPLAYER_PERCENT",
    "HUMAN_MARKDIST_HALF",
    "HUMAN_MARKDIST_THIRD",
    "HUMAN_MARKDIST_18YARDS",
    "HUMAN_MARKDIST_GOAL",
};

std::int32_t g_level = 0;  // bound to OPTIONS/DIFFICULTY_LEVEL

bool validParameter(int p) { return p >= 0 && p < DIFFICULTY_PARAMETERS; }

// A share of the parameter, cut by the lead factor while the side leads by d
// goals (the factor of min(d, 4)), kept within [0.2, top].
float setPlayShare(const PlayerRecord* player, int parameter, const float (&leadFactor)[5], float top) {
  const int side = MATCH_playerSide(player);
  // A negative side must leave here, before it could index the goals.
  if (side < 0) return 0.2f;
  float v = static_cast<float>(DIFFICULTY_getValue(parameter, side)) * 0.01f;
  std::int32_t goals[2] = {0, 0};
  RULES_getScores(&goals[0], &goals[1]);
  const std::int32_t d = goals[side] - goals[1 - side];
  // A drawn score has d = 0 and already takes the first factor; only a trailing side keeps the
  // full share. An aggression value of 80 with a two-goal lead gives 0.8 * 0.8 = 0.64, while an
  // accuracy value of 80 four goals up gives 0.04 and is raised to 0.2.
  if (d >= 0) v *= leadFactor[d < 4 ? d : 4];
  return v < 0.2f ? 0.2f : (v > top ? top : v);
}

}  // namespace

void DIFFICULTY_init() {
  CONFIG_bindInt("OPTIONS/DIFFICULTY_LEVEL", &g_level);
  DIFFICULTY_loadTables();
  g_difficulty.sideFactor[0] = g_difficulty.sideFactor[1] = 0.0f;
}

void DIFFICULTY_loadTables() {
  // Clearing first leaves the two keyless parameters at 0, since loading skips them.
  std::memset(g_difficulty.rows, 0, sizeof g_difficulty.rows);
  static constexpr const char* kSets[DIFFICULTY_ROWS] = {"CPUBG",  "CPUAM",  "CPUPR",  "CPUWC",
                                                         "USERBG", "USERAM", "USERPR", "USERWC"};
  for (int row = 0; row < 4; ++row) DIFFICULTY_loadLevel(kSets[row], row);
  const std::int32_t level = DIFFICULTY_getLevel();
  std::printf("DIFF bad shot = %d %d \n", static_cast<int>(level),
              static_cast<int>(g_difficulty.rows[level][DIFF_CPU_BAD_SHOT_PERCENT]));
  std::fflush(stdout);
  for (int row = 4; row < DIFFICULTY_ROWS; ++row) DIFFICULTY_loadLevel(kSets[row], row);
}

void DIFFICULTY_loadLevel(const char* set, int row) {
  if (!set || row < 0 || row >= DIFFICULTY_ROWS) return;
  for (int p = 0; p < DIFFICULTY_PARAMETERS; ++p) {
    if (!kKeys[p]) continue;
    char key[100];
    std::snprintf(key, sizeof key, "%s/%s", set, kKeys[p]);
    g_difficulty.rows[row][p] = CONFIG_getInt(key);
  }
}

// Clamping on each read keeps the level a valid row index whatever the configuration holds.
std::int32_t DIFFICULTY_getLevel() { return g_level < 0 ? 0 : (g_level > 3 ? 3 : g_level); }

int DIFFICULTY_currentRow() {
  const bool bothHuman = g_teams[0].humanCount > 0 && g_teams[1].humanCount > 0;
  return DIFFICULTY_getLevel() + (bothHuman ? 4 : 0);
}

void DIFFICULTY_setSideFactor(int side, float factor) {
  if (side == 0 || side == 1) g_difficulty.sideFactor[side] = factor;
}

std::int32_t DIFFICULTY_getBaseValue(int parameter) {
  return validParameter(parameter) ? g_difficulty.rows[DIFFICULTY_currentRow()][parameter] : 0;
}

std::int32_t DIFFICULTY_getValue(int parameter, int side) {
  if (!validParameter(parameter)) return 0;
  const int r = DIFFICULTY_currentRow();
  const std::int32_t c = g_difficulty.rows[r][parameter];
  float delta = 0.0f;
  // The last row of a set has no harder row after it (row 4 starts the other set), so the step is
  // 40% of the value itself, signed by the change from the row before. With c = 50, q = 40 and a
  // factor of 0.5, delta is 20 and the result 60; equal values do not move.
  if (r % 4 == 3) {
    const std::int32_t q = g_difficulty.rows[r - 1][parameter];
    delta = c > q ? 0.4f * static_cast<float>(c) : (c < q ? -0.4f * static_cast<float>(c) : 0.0f);
  } else {
    delta = static_cast<float>(g_difficulty.rows[r + 1][parameter] - c);
  }
  const float factor = side == 0 || side == 1 ? g_difficulty.sideFactor[side] : 0.0f;
  // The factor is not clamped, and the cast drops the fraction: 40 moving toward 45 at 0.5 gives
  // 42.5, returned as 42.
  return static_cast<std::int32_t>(static_cast<float>(c) + delta * factor);
}

float DIFFICULTY_getSetPlayAggression(const PlayerRecord* player) {
  static constexpr float kLead[5] = {0.9f, 0.85f, 0.8f, 0.75f, 0.7f};
  return setPlayShare(player, DIFF_CPU_SETPLAY_AGGRESSION, kLead, 0.95f);
}

float DIFFICULTY_getSetPlayAccuracy(const PlayerRecord* player) {
  static constexpr float kLead[5] = {0.75f, 0.5f, 0.3f, 0.15f, 0.05f};
  return setPlayShare(player, DIFF_CPU_SETPLAY_ACCURACY, kLead, 0.9f);
}
