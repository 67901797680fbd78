// The figures' hard shadows in the real program: a drawn match frame with the
// shipped shadow tuning (one hard shadow along the sun at the medium render
// quality) against the same frame with the tuning's hard shadows taken out
// (its soft shadows kept): the pitch under each figure's torso shadow is
// darker, and the shadow tuning changes nothing of the match.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

// Twenty seconds into the first half: eight figures in the broadcast view.
constexpr int kFrame = 600;

// The install root as links to the shipped game and data, but for the shadow
// tuning's archive, copied with every "Num_Hard_Shadows <n>" line made
// "Num_Hard_Shadows 0" (the same length, so the archive index still holds).
bool installWithoutHardShadows(const fs::path& install) {
  const fs::path shipped = fs::path(KOVA_GAME_DIR);
  for (const char* f : {"common.ini", "ai.ini", "user.ini"}) fs::create_symlink(shipped / f, install / f);
  const fs::path archive = fs::path("data") / "cmn" / "be" / "shadow.big";
  // The data folders on the way to the archive are made afresh, all else in them linked.
  for (fs::path folder = archive.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    fs::create_directories(install / folder);
    for (const fs::directory_entry& e : fs::directory_iterator(shipped / folder)) {
      const fs::path mine = install / folder / e.path().filename();
      if (!fs::exists(mine) && (folder / e.path().filename()) != archive) fs::create_symlink(e.path(), mine);
    }
  }
  std::ifstream in(shipped / archive, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  int changed = 0;
  for (std::size_t at = text.find("Num_Hard_Shadows "); at != std::string::npos;
       at = text.find("Num_Hard_Shadows ", at + 1)) {
    text[at + std::strlen("Num_Hard_Shadows ")] = '0';
    ++changed;
  }
  std::ofstream(install / archive, std::ios::binary) << text;
  return changed == 4;
}

struct ShadowNote {
  int figure = 0;
  float x = 0, y = 0;
};

std::vector<ShadowNote> hardShadowNotes(const fs::path& notes) {
  std::vector<ShadowNote> out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    ShadowNote n;
    if (std::sscanf(line.c_str(), "hardshadow %d %f %f", &n.figure, &n.x, &n.y) == 3) out.push_back(n);
  }
  return out;
}

int brightness(const tools::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return p[0] + p[1] + p[2];
}

class ProgramShadows : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_shadows_" + std::to_string(getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A match drawn (or headless) to one frame past kFrame, its picture of
  // kFrame in <root>/out_<frame>.png; the state hashes of every tick.
  std::vector<std::string> run(const fs::path& root, bool shippedShadows, bool drawn) {
    const fs::path install = root / "install";
    programtest::makeRoot(root, install);
    if (shippedShadows) programtest::installShippedData(install);
    else EXPECT_TRUE(installWithoutHardShadows(install));
    std::vector<std::string> args = {drawn ? "-NO_RENDER=0" : "-NO_RENDER=1",
                                     "-SKIP_FE=1",
                                     "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11",
                                     "-SIMRAND_SEED=7",
                                     "-VIRTUAL_TIME=1",
                                     "-WINDOWED=1",
                                     "-AUTO_EXIT_ENABLED=1",
                                     "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(kFrame + 1),
                                     "-STATE_HASH_FILE=" + (root / "hash.txt").string(),
                                     "-SCREENSHOT_FRAMES=" + std::to_string(kFrame),
                                     "-SCREENSHOT_PATH=" + (root / "out_%d.png").string(),
                                     // The medium quality keeps the tuning's hard shadows (the
                                     // low one draws a single soft shadow instead).
                                     "-RESOLUTION=640x480x32",
                                     "-RENDER_QUALITY=1"};
    const programtest::ProgramRun r = programtest::runProgram(root, args, "run");
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    // Every figure pass finds its shadow models.
    EXPECT_EQ(r.output.find("shadow.o' has no further model"), std::string::npos);
    EXPECT_EQ(r.output.find("shadow.o' does not load"), std::string::npos);
    return programtest::readLines(root / "hash.txt");
  }

  fs::path root_;
};

TEST_F(ProgramShadows, HardShadowsDarkenThePitchUnderTheFigures) {
  const fs::path withHard = root_ / "hard", withoutHard = root_ / "soft", headless = root_ / "headless";
  const std::vector<std::string> hashes = run(withHard, true, true);
  const std::vector<std::string> softHashes = run(withoutHard, false, true);
  const std::vector<std::string> headlessHashes = run(headless, true, false);
  ASSERT_GT(hashes.size(), static_cast<std::size_t>(kFrame / 2));
  EXPECT_EQ(hashes, softHashes) << programtest::firstDifference(hashes, softHashes);
  EXPECT_EQ(hashes, headlessHashes) << programtest::firstDifference(hashes, headlessHashes);

  const std::string shot = "out_" + std::to_string(kFrame) + ".png";
  tools::RgbaImage hard, soft;
  std::string error;
  ASSERT_TRUE(tools::readPng((withHard / shot).string(), &hard, &error)) << error;
  ASSERT_TRUE(tools::readPng((withoutHard / shot).string(), &soft, &error)) << error;
  ASSERT_EQ(hard.width, soft.width);
  ASSERT_EQ(hard.height, soft.height);
  EXPECT_NE(hard.pixels, soft.pixels);

  // Without hard shadows the figures note none.
  EXPECT_TRUE(hardShadowNotes(withoutHard / (shot + ".txt")).empty());
  const std::vector<ShadowNote> notes = hardShadowNotes(withHard / (shot + ".txt"));
  EXPECT_GE(notes.size(), 20u);
  // The torso's shadow on the screen, where it lies on the grass: clearly
  // darker than the same pitch without it (the shadow colour's alpha is 0.45).
  int inView = 0, darker = 0;
  std::string missed;
  for (const ShadowNote& n : notes) {
    const int x = static_cast<int>(n.x), y = static_cast<int>(n.y);
    if (x < 2 || y < 2 || x >= hard.width - 2 || y >= hard.height - 2) continue;
    // Only where the picture without it shows grass there (no figure's body
    // in front of the shadow).
    bool grass = true;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const std::uint8_t* p = soft.at(x + dx, y + dy);
        grass = grass && p[1] > p[0] + 20 && p[1] > p[2] + 20;
      }
    if (!grass) continue;
    ++inView;
    int shaded = 0, plain = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        shaded += brightness(hard, x + dx, y + dy);
        plain += brightness(soft, x + dx, y + dy);
      }
    if (shaded * 10 < plain * 8) ++darker;
    else missed += " figure " + std::to_string(n.figure) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                  std::to_string(shaded) + " against " + std::to_string(plain) + ";";
  }
  EXPECT_GE(inView, 3);
  EXPECT_GE(darker * 4, inView * 3) << darker << " of " << inView << ", not darker:" << missed;
}

}  // namespace
