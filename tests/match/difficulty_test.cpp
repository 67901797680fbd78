// The difficulty table: what the shipped "ai.ini" loads, the row by the
// level and the humans, a side's factor toward the next level, and the
// set-play shares by the score.
#include <cstring>
#include <string>

#include "match/difficulty.h"
#include "match/stats.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

class DifficultyTest : public MatchEnvironment {
 protected:
  // Parameter 0 of rows 0-3 (and their human copies 4-7) set to the values.
  static void setColumn(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int32_t values[4] = {a, b, c, d};
    for (int r = 0; r < DIFFICULTY_ROWS; ++r) g_difficulty.rows[r][0] = values[r % 4];
  }
  static PlayerRecord* homePlayer() { return g_teams[0].players[3]; }
};

// The shipped file fills all eight sets, the key-less parameters stay 0, and
// the load says what it read.
TEST_F(DifficultyTest, TheShippedTableIsReadAtMatchSetUp) {
  testing::internal::CaptureStdout();
  initMatch();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DIFF bad shot = 1 40 \n"), std::string::npos) << out;
  EXPECT_EQ(DIFFICULTY_getLevel(), 1);
  const struct {
    int row, parameter;
    std::int32_t value;
  } cases[] = {{0, DIFF_CPU_BAD_SHOT_PERCENT, 50}, {3, DIFF_CPU_GOALIE_SKILL, 55}, {1, DIFF_CPU_TACKLE_DIST, 80},
               {2, 18, 4},  {5, DIFF_HUMAN_GOALIE_SKILL, 60}, {7, 33, 4}, {4, DIFF_CPU_BAD_SHOT_PERCENT, 30}};
  for (const auto& c : cases) EXPECT_EQ(g_difficulty.rows[c.row][c.parameter], c.value) << c.row << " " << c.parameter;
  for (int r = 0; r < DIFFICULTY_ROWS; ++r) {
    EXPECT_EQ(g_difficulty.rows[r][19], 0);
    EXPECT_EQ(g_difficulty.rows[r][20], 0);
  }
  EXPECT_EQ(g_difficulty.sideFactor[0], 0.0f);
  EXPECT_EQ(g_difficulty.sideFactor[1], 0.0f);
}

// The level's own value at factor 0; toward the next harder level at factor
// > 0; beyond the hardest along the trend of the last step; truncated toward
// zero.
TEST_F(DifficultyTest, ASidesFactorMovesItsValueTowardTheNextLevel) {
  initMatch();
  const struct {
    std::int32_t level;
    std::int32_t column[4];
    float factor;
    std::int32_t value;
  } cases[] = {
      {1, {0, 10, 20, 0}, 0.5f, 15}, {1, {0, 20, 10, 0}, 0.5f, 15}, {1, {0, 10, 20, 0}, 0.0f, 10},
      {1, {0, 10, 20, 0}, 1.0f, 20}, {3, {0, 0, 40, 50}, 1.0f, 70},  {3, {0, 0, 60, 50}, 1.0f, 30},
      {3, {0, 0, 50, 50}, 1.0f, 50}, {3, {0, 0, 40, 50}, 0.5f, 60},  {0, {0, -5, 0, 0}, 0.5f, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " factor " << c.factor << " want " << c.value);
    CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", c.level);
    setColumn(c.column[0], c.column[1], c.column[2], c.column[3]);
    DIFFICULTY_setSideFactor(1, c.factor);
    EXPECT_EQ(DIFFICULTY_getValue(0, 1), c.value);
    EXPECT_EQ(DIFFICULTY_getValue(0, 0), c.column[c.level]);  // side 0 keeps factor 0
    EXPECT_EQ(DIFFICULTY_getBaseValue(0), c.column[c.level]);
  }
  EXPECT_EQ(DIFFICULTY_getValue(19, 1), 0);
  EXPECT_EQ(DIFFICULTY_getValue(DIFFICULTY_PARAMETERS, 1), 0);
}

// The human set only when both sides have human controllers; a level outside
// 0-3 is kept within it.
TEST_F(DifficultyTest, TheRowFollowsTheHumansAndAKeptLevel) {
  initMatch();
  for (int r = 0; r < DIFFICULTY_ROWS; ++r) g_difficulty.rows[r][DIFF_CPU_TACKLE_DIST] = 100 + r;
  const struct {
    std::int32_t level, homeHumans, awayHumans, row;
  } cases[] = {{2, 0, 0, 2}, {2, 1, 0, 2}, {2, 0, 2, 2}, {2, 1, 1, 6}, {0, 2, 1, 4}, {7, 0, 0, 3}, {-3, 1, 1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " humans " << c.homeHumans << "/" << c.awayHumans);
    CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", c.level);
    g_teams[0].humanCount = c.homeHumans;
    g_teams[1].humanCount = c.awayHumans;
    EXPECT_EQ(DIFFICULTY_currentRow(), c.row);
    EXPECT_EQ(DIFFICULTY_getBaseValue(DIFF_CPU_TACKLE_DIST), 100 + c.row);
  }
  g_teams[0].humanCount = g_teams[1].humanCount = 0;
}

// Set-play shares: the parameter x 0.01, cut by the lead factor of the goals
// the side is ahead (at most 4), within their bounds.
TEST_F(DifficultyTest, SetPlaySharesByTheScore) {
  startMatch();
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", 0);
  const struct {
    std::int32_t value;
    std::uint32_t home, away;
    float aggression, accuracy;
  } cases[] = {
      {100, 2, 0, 0.8f, 0.3f},   // two up: x 0.8 and x 0.3
      {100, 5, 0, 0.7f, 0.2f},   // five up: the factors of four up (0.05 raised to 0.2)
      {100, 0, 1, 0.95f, 0.9f},  // behind: the whole share, kept within its bound
      {10, 0, 0, 0.2f, 0.2f},    // level: 0.1 x 0.9 and 0.1 x 0.75, both raised to 0.2
      {70, 0, 0, 0.63f, 0.525f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.home << "-" << c.away);
    g_difficulty.rows[0][DIFF_CPU_SETPLAY_AGGRESSION] = c.value;
    g_difficulty.rows[0][DIFF_CPU_SETPLAY_ACCURACY] = c.value;
    g_statistics.scores[0] = c.home;
    g_statistics.scores[1] = c.away;
    EXPECT_NEAR(DIFFICULTY_getSetPlayAggression(homePlayer()), c.aggression, 1e-5f);
    EXPECT_NEAR(DIFFICULTY_getSetPlayAccuracy(homePlayer()), c.accuracy, 1e-5f);
  }
}

}  // namespace
}  // namespace matchtest
