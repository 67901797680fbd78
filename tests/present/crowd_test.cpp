// Crowd excitement: the table image, the envelopes, the level with its
// attendance scale, the range mapping, the drama of a goal and the shipped
// table.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "match/match_fixture.h"
#include "match/stats.h"
#include "present/crowd_excite.h"
#include "tools/excite_writer.h"

namespace matchtest {
namespace {

class CrowdTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    EXCITE_resetMatch();
    EXCITE_setBaseLevel(0.0f);
  }
  void TearDown() override {
    EXCITE_takeTable(nullptr, 0);
    EXCITE_setBaseLevel(0.0f);
    EXCITE_init();
    g_statistics = MatchStatistics{};
    MatchEnvironment::TearDown();
  }
  // One record: event, level in hundredths, duration, rise, fall, additive, unit.
  static std::vector<std::uint8_t> record(int id, int level, int duration, int rise, int fall, int additive,
                                          int unit = 0) {
    return {static_cast<std::uint8_t>(id),   static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(duration),
            static_cast<std::uint8_t>(rise), static_cast<std::uint8_t>(fall),  static_cast<std::uint8_t>(additive),
            static_cast<std::uint8_t>(unit), 0};
  }
  static void take(const std::vector<std::uint8_t>& image) {
    EXCITE_takeTable(image.data(), static_cast<std::int32_t>(image.size()));
  }
  static void step(int passes) {
    for (int i = 0; i < passes; ++i) EXCITE_init();
  }
};

TEST_F(CrowdTest, TheTableImageGivesWholeRecordsWithTheirUnits) {
  std::vector<std::uint8_t> image = record(36, 100, 3, 1, 1, 1, 1);
  for (int i = 0; i < 2; ++i) {
    const auto more = record(60 + i, 50, 100, 10, 20, 0);
    image.insert(image.end(), more.begin(), more.end());
  }
  ASSERT_EQ(image.size(), 24u);
  take(image);
  ASSERT_EQ(EXCITE_entryCount(), 3);
  const ExciteEntry& e = *EXCITE_entry(0);
  EXPECT_EQ(e.duration, 180);
  EXPECT_EQ(e.rise, 60);
  EXPECT_EQ(e.fall, 60);
  EXPECT_EQ(e.remaining, 180);
  EXPECT_EQ(e.active, 0);
  EXPECT_FLOAT_EQ(EXCITE_entry(1)->level, 0.5f);
  EXPECT_EQ(EXCITE_entry(1)->additive, 0);

  // A partial record and records past 50 are left out, with a message each.
  std::vector<std::uint8_t> big;
  for (int i = 0; i < 52; ++i) {
    const auto r = record(i, 10, 10, 1, 1, 1);
    big.insert(big.end(), r.begin(), r.end());
  }
  big.push_back(7);
  testing::internal::CaptureStdout();
  take(big);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(EXCITE_entryCount(), EXCITE_MAX_ENTRIES);
  EXPECT_NE(said.find("not whole records"), std::string::npos) << said;
  EXPECT_NE(said.find("those past 50 are ignored"), std::string::npos) << said;
}

TEST_F(CrowdTest, AnAdditiveEnvelopeRisesHoldsFallsAndClimbsBackWhenRetriggered) {
  take(record(31, 50, 100, 10, 20, 1));
  ExciteEntry& e = *EXCITE_entry(0);
  EXCITE_onTableEvent(31, nullptr);
  step(5);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(e), 0.25f);
  step(5);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(e), 0.5f);  // elapsed 10
  step(70);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(e), 0.5f);  // elapsed 80
  step(10);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(e), 0.25f);  // elapsed 90, falling
  EXCITE_onTableEvent(31, nullptr);
  EXPECT_EQ(e.duration - e.remaining, 5);
  // Holding: back to the start of the hold.
  step(20);
  EXCITE_onTableEvent(31, nullptr);
  EXPECT_EQ(e.duration - e.remaining, 10);
  // Run out: the entry goes inactive.
  step(100);
  EXPECT_EQ(e.active, 0);
}

TEST_F(CrowdTest, MultiplyingEntriesAndPhasesOfLengthZero) {
  take(record(60, 200, 100, 10, 20, 0));
  ExciteEntry& m = *EXCITE_entry(0);
  EXCITE_onTableEvent(60, nullptr);
  step(5);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(m), 1.5f);
  // With only multiplying entries active the level is the base level.
  EXCITE_setBaseLevel(0.305f);
  step(1);
  EXPECT_NEAR(EXCITE_getLevel(), 0.3f, 1e-5);

  // No rise and no fall: the level at once, to the end; a level-0 entry
  // re-triggered while falling starts again.
  std::vector<std::uint8_t> image = record(61, 40, 10, 0, 0, 1);
  const auto zero = record(62, 0, 10, 2, 5, 1);
  image.insert(image.end(), zero.begin(), zero.end());
  take(image);
  ExciteEntry& flat = *EXCITE_entry(0);
  EXCITE_onTableEvent(61, nullptr);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(flat), 0.4f);
  step(10);
  EXPECT_FLOAT_EQ(EXCITE_entryValue(flat), 0.4f);
  ExciteEntry& silent = *EXCITE_entry(1);
  EXCITE_onTableEvent(62, nullptr);
  step(8);
  EXCITE_onTableEvent(62, nullptr);
  EXPECT_EQ(silent.remaining, silent.duration);
}

TEST_F(CrowdTest, TheLevelScalesWithTheAttendanceAndStaysWithin0And1) {
  CONFIG_setInt("ARTIFICIAL_CROWD_ATTENDANCE_IS_LOW", 1);
  CONFIG_setInt("ARTIFICIAL_LOW_CROWD_ATTENDANCE_PERCENT", 50);
  EXCITE_setBaseLevel(0.805f);  // falls by 0.005 in the pass
  step(1);
  EXPECT_NEAR(EXCITE_getLevel(), 0.4f, 1e-5);
  EXCITE_setBaseLevel(2.405f);
  step(1);
  EXPECT_FLOAT_EQ(EXCITE_getLevel(), 1.0f);
  CONFIG_setInt("ARTIFICIAL_CROWD_ATTENDANCE_IS_LOW", 0);
  EXCITE_setBaseLevel(-0.5f);
  step(1);
  EXPECT_FLOAT_EQ(EXCITE_getLevel(), 0.0f);
}

TEST_F(CrowdTest, ScaleRangeMapsTheLevelIntoItsRange) {
  struct Case {
    float base;
    std::int32_t expected;
  };
  // The base level falls by 0.005 in the pass that sets the level.
  const Case cases[] = {{0.005f, 0}, {0.3f, 0}, {0.34f, 1}, {0.66f, 1}, {0.675f, 2}, {1.005f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXCITE_setBaseLevel(c.base);
    step(1);
    EXPECT_EQ(EXCITE_scaleRange(0, 2), c.expected);
  }
}

TEST_F(CrowdTest, TheDramaOfAGoal) {
  startMatch();
  g_periods[0].nominalMinutes = 90;
  g_clock.periodIndex = 0;
  g_clock.playLength = 90;
  struct Case {
    std::uint32_t home, away;
    std::int32_t minute;
    bool ownGoal;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 3, false, 3},   // the first goal, at any minute
      {0, 0, 3, true, 1},    // unless it is an own goal
      {2, 0, 30, false, 1},  // making it 3-0 at minute 30
      {1, 0, 30, false, 2},  // 2-0
      {1, 1, 50, false, 3},  // 2-1 in minute 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    g_statistics.scores[0] = c.home;
    g_statistics.scores[1] = c.away;
    g_clock.elapsedSeconds = c.minute;
    g_matchState.ownGoalPlayer = c.ownGoal ? &g_players[2] : nullptr;
    EXPECT_EQ(EXCITE_computeFromScore(0, 1), c.expected);
  }
  g_matchState.ownGoalPlayer = nullptr;
}

TEST_F(CrowdTest, TheShippedSourceBuildsATableThatLoads) {
  std::ifstream in(std::filesystem::path(KOVA_SOURCE_DIR) / "data-src/present/excite.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(tools::writeExciteTable(text.str(), &image, &error)) << error;
  take(image);
  ASSERT_GE(EXCITE_entryCount(), 7);
  for (int i = 0; i < EXCITE_entryCount(); ++i) {
    EXPECT_GE(EXCITE_entry(i)->rise, 1);
    EXPECT_GE(EXCITE_entry(i)->fall, 1);
  }
  // A goal makes the crowd roar.
  EXCITE_onTableEvent(36, nullptr);
  step(60);
  EXPECT_GT(EXCITE_getLevel(), 0.5f);
  // The writer refuses what the table cannot hold.
  for (const char* bad : {"36 1.0 15 1 4 add hours", "36 3.0 15 1 4 add", "36 1.0 300 1 4 add", "36 1.0 5 3 4 add",
                          "175 1.0 15 1 4 add", "36 x 15 1 4 add"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(tools::writeExciteTable(bad, &image, &error));
  }
}

}  // namespace
}  // namespace matchtest
