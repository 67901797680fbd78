// Commentary runs in every match: a headless match with "AUDIO" off and one
// with it on play the same match, line for line (the per-tick state hash
// covers the commentary's use counts, its last line, the ratings and the
// general generator), with the same result.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

TEST(CommentaryProgramTest, AudioOffAndOnPlayTheSameMatchWithTheSameCommentary) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_commentary_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  struct Run {
    std::vector<std::string> hashes;
    std::string final;
  };
  auto play = [&](const std::string& audio, const std::string& name) {
    const fs::path file = root / (name + ".hash");
    const programtest::ProgramRun r =
        programtest::runProgram(root,
                                {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7",
                                 "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1", "-HALF_SECONDS=20",
                                 "-AUDIO=" + audio, "-STATE_HASH_FILE=" + file.string()},
                                name);
    EXPECT_EQ(r.status, 0) << name;
    Run run;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) run.hashes.push_back(l);
    const std::size_t at = r.output.find("FINAL");
    if (at != std::string::npos) run.final = r.output.substr(at, r.output.find('\n', at) - at);
    return run;
  };
  const Run off = play("0", "off");
  const Run on = play("1", "on");
  ASSERT_GT(off.hashes.size(), 2u * 20 * 50);
  EXPECT_FALSE(off.final.empty());
  EXPECT_EQ(on.final, off.final);
  EXPECT_TRUE(on.hashes == off.hashes) << "the two matches part at tick "
                                       << [&] {
                                            std::size_t i = 0;
                                            while (i < on.hashes.size() && i < off.hashes.size() &&
                                                   on.hashes[i] == off.hashes[i])
                                              ++i;
                                            return i;
                                          }();
  const Run again = play("1", "again");
  EXPECT_TRUE(again.hashes == on.hashes) << "one seed twice";
  fs::remove_all(root);
}

}  // namespace
