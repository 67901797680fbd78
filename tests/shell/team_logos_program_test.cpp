// The teams' logos through the shipped data: a short friendly's half-time
// pause page and its full-time page pictured, once with the data set as it
// ships and once with the logo archive taken away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "match/program_run.h"
#include "shell/menu_script_fixture.h"
#include "tools/png_io.h"
#include "tools/team_logos.h"
#include "tools/world.h"

namespace {

namespace fs = std::filesystem;

class TeamLogosProgram : public MenuScriptFixture {
 protected:
  TeamLogosProgram() : MenuScriptFixture("kova_team_logos_") {}

  // Half time opens the pause page (Resume, its first row, goes on); the
  // full-time page's Continue is its first row too: a press up first, which
  // holds on the top row, so a press the page takes before its rows are set
  // up costs nothing.
  std::string steps(const fs::path& folder) const {
    return "+0 wait page main/01_main\n+60 key select\n" + programtest::kFriendlyToKickOff +
           "+0 wait page pause/B1_pause\n+20 shot " + (folder / "pause.png").string() +
           "\n+10 key select\n+0 wait page pause/B14b_fnl\n+20 shot " + (folder / "fulltime.png").string() +
           "\n+10 key up\n+6 key select\n+0 wait page main/01_main\n" + programtest::kMainMenuToQuit;
  }
  // The pages are pictured over the match, which both runs draw alike.
  std::vector<std::string> args(const fs::path& folder, const fs::path& script) const {
    return programtest::plainMatchPicture({"-VIRTUAL_TIME=1",
                                           "-INPUT_SCRIPT=" + script.string(),
                                           "-FE_REQUEST_LOG=" + (folder / "run.log").string(),
                                           "-SIMRAND_SEED=7",
                                           "-HALF_SECONDS=5",
                                           "-AUTOSMOKE_90MIN=1",
                                           "-DUMP_ROSTER=1",
                                           "-STATE_HASH_FILE=" + (folder / "run.hash").string()});
  }
};

// The shipped data folder again, with every entry linked but the logo archive.
void linkAllBut(const fs::path& from, const fs::path& to, const fs::path& left) {
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    const fs::path target = to / e.path().filename();
    if (e.path() == left) continue;
    if (e.is_directory() && left.string().rfind(e.path().string() + "/", 0) == 0)
      linkAllBut(e.path(), target, left);
    else
      fs::create_symlink(e.path(), target);
  }
}

tools::RgbaImage readShot(const fs::path& file) {
  tools::RgbaImage image;
  std::string why;
  EXPECT_TRUE(tools::readPng(file.string(), &image, &why)) << file << ": " << why;
  return image;
}

// Pixels of a design rectangle (the picture's left edge is design x 107.5,
// 640 x 480 design units fill it) that differ clearly between two pictures.
int differing(const tools::RgbaImage& a, const tools::RgbaImage& b, float left, float top, float right, float bottom) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  const int w = a.width, h = a.height;
  for (int y = static_cast<int>(top * h / 480); y < static_cast<int>(bottom * h / 480); ++y)
    for (int x = static_cast<int>((left - 107.5f) * w / 640); x < static_cast<int>((right - 107.5f) * w / 640); ++x) {
      const std::uint8_t *p = a.at(x, y), *q = b.at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++n;
    }
  return n;
}

// The team of a side from the run's "ROSTER <side> team <id>" line, or -1.
int teamOf(const std::string& output, int side) {
  const std::string head = "ROSTER " + std::to_string(side) + " team ";
  const std::size_t at = output.find(head);
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + head.size());
}

// Pixels of a design rectangle within 24 (R + G + B) of a colour.
int inColour(const tools::RgbaImage& a, const tools::Rgb& c, float left, float top, float right, float bottom) {
  int n = 0;
  const int w = a.width, h = a.height;
  for (int y = static_cast<int>(top * h / 480); y < static_cast<int>(bottom * h / 480); ++y)
    for (int x = static_cast<int>((left - 107.5f) * w / 640); x < static_cast<int>((right - 107.5f) * w / 640); ++x) {
      const std::uint8_t* p = a.at(x, y);
      if (std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) <= 24) ++n;
    }
  return n;
}

// Both logo rectangles of the pause and full-time pages show the teams'
// logos: they differ from the page of a data set without logos, and from each
// other; the rest of the page and every tick of the match are the same (the
// last line is written as the match is left, so it may differ). Each rectangle holds its team's emblem: the field in the
// home shirt's first colour fills a good part of it (the renderer's fallback
// shape, or the other team's logo, would not).
TEST_F(TeamLogosProgram, ThePauseAndFullTimePagesShowBothTeamsLogos) {
  const fs::path shipped = root_ / "shipped";
  fs::create_directories(shipped);
  std::ofstream(shipped / "run.script") << steps(shipped);
  const programtest::ProgramRun a = programtest::runProgram(root_, args(shipped, shipped / "run.script"), "shipped", true);
  ASSERT_EQ(a.status, 0) << a.output.substr(a.output.size() > 3000 ? a.output.size() - 3000 : 0);

  const fs::path bareRoot = root_ / "bare";
  programtest::makeRoot(bareRoot, bareRoot / "install");
  programtest::installShippedData(bareRoot / "install");
  fs::remove(bareRoot / "install" / "data");
  const fs::path data = fs::canonical(fs::path(KOVA_GAME_DIR) / "data");
  linkAllBut(data, bareRoot / "install" / "data", data / "cmn" / "be" / "logos.big");
  ASSERT_FALSE(fs::exists(bareRoot / "install" / "data" / "cmn" / "be" / "logos.big"));
  std::ofstream(bareRoot / "run.script") << steps(bareRoot);
  const programtest::ProgramRun b = programtest::runProgram(bareRoot, args(bareRoot, bareRoot / "run.script"), "bare", true);
  ASSERT_EQ(b.status, 0) << b.output.substr(b.output.size() > 3000 ? b.output.size() - 3000 : 0);

  tools::World world;
  std::string why;
  ASSERT_TRUE(tools::buildWorld(std::string(KOVA_SOURCE_DIR) + "/data-src/db", &world, &why)) << why;
  std::vector<tools::TeamEmblem> emblems;
  ASSERT_TRUE(tools::teamEmblems(world, "eng", &emblems, &why)) << why;
  tools::Rgb field[2];
  for (int side = 0; side < 2; ++side) {
    const int team = teamOf(a.output, side);
    const auto e = std::find_if(emblems.begin(), emblems.end(), [&](const tools::TeamEmblem& t) { return t.id == team; });
    ASSERT_NE(e, emblems.end()) << "side " << side << " team " << team;
    field[side] = e->primary;
  }
  for (const char* page : {"pause.png", "fulltime.png"}) {
    const tools::RgbaImage with = readShot(shipped / page), without = readShot(bareRoot / page);
    // The logos are 64 design units square at (122, 32) and (668, 32).
    const int home = differing(with, without, 122, 32, 186, 96), away = differing(with, without, 668, 32, 732, 96);
    const int area = with.width * with.height * 64 * 64 / (640 * 480);
    EXPECT_GT(home, area / 3) << page;
    EXPECT_GT(away, area / 3) << page;
    EXPECT_GT(inColour(with, field[0], 122, 32, 186, 96), area / 8) << page << ": the home team's colour";
    EXPECT_GT(inColour(with, field[1], 668, 32, 732, 96), area / 8) << page << ": the away team's colour";
    // Two teams, two logos.
    tools::RgbaImage shifted = with;
    const int dx = static_cast<int>((668 - 122) * with.width / 640);
    for (int y = 0; y < with.height; ++y)
      for (int x = 0; x + dx < with.width; ++x) std::copy_n(with.at(x + dx, y), 4, shifted.at(x, y));
    EXPECT_GT(differing(with, shifted, 122, 32, 186, 96), area / 10) << page << ": both logos alike";
    // The panel below the title is untouched.
    EXPECT_EQ(differing(with, without, 227, 216, 627, 400), 0) << page;
  }
  std::vector<std::string> withHashes = programtest::readLines(shipped / "run.hash");
  std::vector<std::string> withoutHashes = programtest::readLines(bareRoot / "run.hash");
  ASSERT_GT(withHashes.size(), 100u);
  ASSERT_GT(withoutHashes.size(), 100u);
  withHashes.pop_back();
  withoutHashes.pop_back();
  const std::size_t common = std::min(withHashes.size(), withoutHashes.size());
  withHashes.resize(common);
  withoutHashes.resize(common);
  EXPECT_EQ(withHashes, withoutHashes);
}

}  // namespace
