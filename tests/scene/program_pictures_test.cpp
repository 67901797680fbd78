// The real program draws: a match run under SDL's offscreen driver writes the
// picture of a listed frame at the size asked for, and drawing changes nothing
// of the match (its state hashes equal those of the headless run tick by tick).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

class ProgramPictures : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_pictures_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::vector<std::string> lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::vector<std::string> match(const std::string& render, const std::string& hashFile, int frames,
                                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {render,
                                     "-SKIP_FE=1",
                                     "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11",
                                     "-SIMRAND_SEED=7",
                                     "-VIRTUAL_TIME=1",
                                     "-WINDOWED=1",
                                     "-RESOLUTION=1280x720x32",
                                     "-AUTO_EXIT_ENABLED=1",
                                     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(frames),
                                     "-STATE_HASH_FILE=" + (root_ / hashFile).string()};
    args.insert(args.end(), more.begin(), more.end());
    last_ = programtest::runProgram(root_, args, hashFile);
    return lines(root_ / hashFile);
  }

  fs::path root_, install_;
  programtest::ProgramRun last_;
};

// The new user's command: frame 120 of a windowed 1280 x 720 run is written
// as "out_120.png" (in the working folder the pattern names), cleared black
// with the text log's white lines near the bottom left.
TEST_F(ProgramPictures, AListedFrameIsWrittenAtTheAskedSize) {
  const fs::path pattern = root_ / "out_%d.png";
  match("-NO_RENDER=0", "drawn.txt", 130, {"-SCREENSHOT_FRAMES=120", "-SCREENSHOT_PATH=" + pattern.string()});
  const fs::path shot = root_ / "out_120.png";
  ASSERT_TRUE(fs::exists(shot)) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  EXPECT_FALSE(fs::exists(root_ / "out_119.png"));
  EXPECT_FALSE(fs::exists(root_ / "out_121.png"));
  tools::RgbaImage image;
  std::string error;
  ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << error;
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 720);
  int black = 0, white = 0, bottomWhite = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        ++white;
        if (x < 700 && y > 720 - 230) ++bottomWhite;
      }
    }
  EXPECT_GT(black, 1280 * 720 * 9 / 10);
  EXPECT_GT(white, 100);
  EXPECT_EQ(bottomWhite, white);  // the log's lines, from 35 pixels above the bottom up
}

TEST_F(ProgramPictures, DrawingChangesNothingOfTheMatch) {
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 400);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "drawn.txt", 400);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  ASSERT_GT(headless.size(), 300u);
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
}

}  // namespace
