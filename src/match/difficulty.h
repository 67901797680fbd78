// The difficulty tables: every difficulty-dependent number of the match, one
// row per level in two sets of four (the computer set while at most one side
// has human controllers, the human set when both have), read from the
// configuration sets "CPUBG" ... "CPUWC" and "USERBG" ... "USERWC", and a
// per-side factor that moves a side's value toward the next harder level.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int DIFFICULTY_ROWS = 8;
constexpr int DIFFICULTY_PARAMETERS = 34;

// Parameter indices (19 and 20 have no key and stay 0).
enum DifficultyParameter : int {
  DIFF_CPU_BAD_DRIBBLE_PERCENT = 0,
  DIFF_CPU_BAD_PASS_PERCENT = 1,
  DIFF_CPU_BAD_SHOT_PERCENT = 2,
  DIFF_CPU_AVOID_TACKLE_PERCENT = 3,
  DIFF_CPU_SETPLAY_AGGRESSION = 4,
  DIFF_CPU_SETPLAY_ACCURACY = 5,
  DIFF_CPU_TACKLE_DIST = 6,
  DIFF_CPU_GOALIE_SKILL = 12,
  DIFF_HUMAN_TACKLE_DIST = 21,
  DIFF_HUMAN_GOALIE_SKILL = 27,
};

struct DifficultyTable {
  std::int32_t rows[DIFFICULTY_ROWS][DIFFICULTY_PARAMETERS];
  float sideFactor[2];
};
extern DifficultyTable g_difficulty;

// Loads the table and clears both side factors (match initialisation).
void DIFFICULTY_init();
// The eight sets, printing "DIFF bad shot = <level> <row[level][2]>" after the computer set.
void DIFFICULTY_loadTables();
// The 32 keys "<set>/<KEY>" into a row; an absent key reads 0.
void DIFFICULTY_loadLevel(const char* set, int row);
// OPTIONS/DIFFICULTY_LEVEL kept within 0-3.
std::int32_t DIFFICULTY_getLevel();
// The level, + 4 while both sides have human controllers.
int DIFFICULTY_currentRow();
void DIFFICULTY_setSideFactor(int side, float factor);
std::int32_t DIFFICULTY_getBaseValue(int parameter);
// The side's value: the level's own moved by the side's factor toward the
// next harder level (beyond the hardest, along the trend of the last step).
std::int32_t DIFFICULTY_getValue(int parameter, int side);
// In [0.2, 0.95] and [0.2, 0.9]: the parameter as a share, cut while the
// player's side leads.
float DIFFICULTY_getSetPlayAggression(const PlayerRecord* player);
float DIFFICULTY_getSetPlayAccuracy(const PlayerRecord* player);
