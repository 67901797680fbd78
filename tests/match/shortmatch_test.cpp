// A short headless match through the real program and the shipped data set
// (one-minute halves): both computer sides complete passes, shoot and make the
// other side's keeper roll for a save, and one seed played twice gives the
// same figures. A change of play may move these figures; the seed is one whose
// short match shows all of them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

struct SideFigures {
  int goals = -1, shots = -1, onTarget = -1, passes = -1, completed = -1, saveRolls = -1;
};

class ShortMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_shortmatch_" + std::to_string(getpid()));
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  programtest::ProgramRun play(const std::string& name) {
    return programtest::runProgram(root_,
                                   {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=22",
                                    "-HALF_SECONDS=60", "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"},
                                   name);
  }

  static std::string line(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }

  // The side's "STATS" line: the figures read here, the others skipped.
  static SideFigures figures(const std::string& text, const std::string& side) {
    SideFigures f;
    const std::string l = line(text, "STATS " + side + " ");
    const int read = std::sscanf(l.c_str() + std::min(l.size(), side.size() + 7),
                                 "goals %d shots %d on_target %d fouls %*d yellow %*d red %*d corners %*d offsides %*d "
                                 "possession %*d passes %d completed %d save_rolls %d",
                                 &f.goals, &f.shots, &f.onTarget, &f.passes, &f.completed, &f.saveRolls);
    EXPECT_EQ(read, 6) << l;
    return f;
  }

  fs::path root_, install_;
};

TEST_F(ShortMatchTest, BothSidesPassShootAndFaceSaveRollsAndOneSeedRepeats) {
  const programtest::ProgramRun first = play("first");
  ASSERT_EQ(first.status, 0) << first.output.substr(first.output.size() > 2000 ? first.output.size() - 2000 : 0);
  ASSERT_NE(line(first.output, "FINAL"), "");
  for (const std::string side : {"home", "away"}) {
    SCOPED_TRACE(side);
    const SideFigures f = figures(first.output, side);
    EXPECT_GT(f.completed, 0);
    EXPECT_LE(f.completed, f.passes);
    EXPECT_GT(f.shots, 0);
    EXPECT_LE(f.onTarget, f.shots);
    EXPECT_GT(f.saveRolls, 0) << "the keeper of this side never rolled for a save";
  }
  const programtest::ProgramRun second = play("second");
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(line(second.output, "FINAL"), line(first.output, "FINAL"));
  EXPECT_EQ(line(second.output, "STATS home"), line(first.output, "STATS home"));
  EXPECT_EQ(line(second.output, "STATS away"), line(first.output, "STATS away"));
  EXPECT_EQ(line(second.output, "INPLAY"), line(first.output, "INPLAY"));
}

}  // namespace
