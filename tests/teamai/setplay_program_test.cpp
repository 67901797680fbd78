// Headless matches through the real program on the shipped data: the
// restarts the set plays take (goal kicks, free kicks, corners) let a match
// of two computer sides play to its end for every seed, and one seed played
// twice writes one state-hash file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

class SetPlayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_setplay_" + std::to_string(getpid()));
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the headless match of the seed; the exit status and the output.
  programtest::ProgramRun run(int seed, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-SKIP_FE=1",           "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11",        "-SIMRAND_SEED=" + std::to_string(seed),
                                     "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return programtest::runProgram(root_, args, "out" + std::to_string(seed));
  }

  static std::string finalLine(const std::string& text) {
    const std::size_t at = text.find("FINAL ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  fs::path root_, install_;
};

TEST_F(SetPlayProgramTest, TenSeedsAllPlayToTheEnd) {
  for (int seed = 1; seed <= 10; ++seed) {
    const auto [status, output] = run(seed, {"-HALF_SECONDS=30"});
    EXPECT_EQ(status, 0) << seed << ": " << output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
    EXPECT_NE(finalLine(output), "") << seed;
    EXPECT_EQ(output.find("set plays:"), std::string::npos) << "the shipped set plays load: " << seed;
  }
}

TEST_F(SetPlayProgramTest, OneSeedTwiceWritesOneStateHashFile) {
  std::vector<std::string> files[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path file = root_ / ("hash" + std::to_string(k));
    const auto [status, output] = run(5, {"-HALF_SECONDS=30", "-STATE_HASH_FILE=" + file.string()});
    ASSERT_EQ(status, 0) << output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) files[k].push_back(l);
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
