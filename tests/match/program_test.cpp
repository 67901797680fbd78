// The headless match pass through the real program and the shipped data set:
// two periods of play, the FINAL line and a clean exit; a refused
// start without a required key; and one state-hash file per seed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"
#include "tools/anim_testset.h"

namespace {

namespace fs = std::filesystem;

using programtest::ProgramRun;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_program_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The shipped data set in the install root (data folder, difficulty table and option defaults).
  void installShippedData() { programtest::installShippedData(install_); }

  // Runs the game with the arguments; the install root, saves and locks live below the test's folder.
  ProgramRun run(const std::vector<std::string>& args, const std::string& name = "out") {
    return programtest::runProgram(root_, args, name);
  }

  static std::string line(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return text.rfind(start, 0) == 0 ? text.substr(0, text.find('\n')) : "";
    const std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }

  fs::path root_, install_;
};

// The headless command of a match pass: two periods of five minutes (the
// shipped option), the director's kick-off signal before each, the FINAL line,
// "finished.txt", status 0.
TEST_F(ProgramTest, TheHeadlessPassPlaysTwoPeriodsAndEndsWithTheFinalLine) {
  installShippedData();
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                     "-AUTO_EXIT_BE_PASSES=1"});
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  // 5 x 60 seconds of play at 50 ticks and the stoppage time of the rules per
  // period, with the restarts after the goals and the other stoppages, the
  // kick-offs' set-up, the whistle's sequences, the cut-scenes, the corners' set plays and the
  // scripted replays, which add stoppage time; seed 7 ends 1-1. The pass ends
  // at the full-time page, answered at once without a front end, after the
  // full-time whistle's sequence (125 ticks).
  EXPECT_EQ(line(r.output, "FINAL"), "FINAL 1 11 1-1 clock 5400+294 ticks 34783 seed 7");
  EXPECT_EQ(r.output.find("Director: the rules waited"), std::string::npos) << "the director's watchdog never fires";
  // The match figures follow: each side's line agrees with the score, one
  // goal line per goal, and some of the periods' ticks had the ball in play.
  int home = -1, away = -1;
  ASSERT_EQ(std::sscanf(line(r.output, "FINAL").c_str(), "FINAL 1 11 %d-%d", &home, &away), 2);
  EXPECT_EQ(line(r.output, "STATS home").rfind("STATS home goals " + std::to_string(home) + " shots ", 0), 0u)
      << line(r.output, "STATS home");
  EXPECT_EQ(line(r.output, "STATS away").rfind("STATS away goals " + std::to_string(away) + " shots ", 0), 0u)
      << line(r.output, "STATS away");
  int goalLines = 0;
  for (std::size_t at = r.output.find("\nGOAL "); at != std::string::npos; at = r.output.find("\nGOAL ", at + 1))
    ++goalLines;
  EXPECT_EQ(goalLines, home + away);
  long long inPlay = -1, periods = -1;
  ASSERT_EQ(std::sscanf(line(r.output, "INPLAY").c_str(), "INPLAY ticks %lld of %lld", &inPlay, &periods), 2);
  EXPECT_GT(inPlay, 0);
  EXPECT_LT(inPlay, periods);
  EXPECT_TRUE(fs::exists(install_ / "finished.txt"));
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  // The difficulty table of "ai.ini" was read: level 1 of the option defaults, its bad-shot percent.
  EXPECT_NE(r.output.find("DIFF bad shot = 1 40 \n"), std::string::npos);
}

// With the cut-scenes switched off the director moves on at every scene and
// the match still plays to its end (the match of seed 7 without any scene).
TEST_F(ProgramTest, WithoutCutScenesTheMatchStillFinishes) {
  installShippedData();
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                     "-AUTO_EXIT_BE_PASSES=1", "-DISABLE_NIS=1"});
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  EXPECT_EQ(line(r.output, "FINAL"), "FINAL 1 11 1-2 clock 5400+144 ticks 34601 seed 7");
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
}

// A stall is never silent: with a limit shorter than the kick-off's set-up the
// watchdog ends the run with status 3 and says what the match waited in.
TEST_F(ProgramTest, AStalledMatchEndsTheRunSayingWhatItWaitsIn) {
  installShippedData();
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                            "-AUTO_EXIT_BE_PASSES=1", "-STALL_TICKS=20"});
  EXPECT_EQ(r.status, 3) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  // Checked once a frame, so a tick or two past the limit, before the first kick-off.
  int ticks = 0, frame = 0, state = -1;
  ASSERT_EQ(std::sscanf(line(r.output, "STALL no live").c_str(),
                        "STALL no live ball for %d ticks (frame %d): rule state %d", &ticks, &frame, &state),
            3)
      << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  EXPECT_GT(ticks, 20);
  EXPECT_LT(ticks, 30);
  EXPECT_GE(state, 0);
  EXPECT_LT(state, 18);
  EXPECT_LT(frame, 40);
  EXPECT_NE(line(r.output, "STALL player 21 side 1 id "), "");
  EXPECT_EQ(line(r.output, "FINAL"), "");
}

// A player held in one step of a task is never silent either: with a limit of
// 20 ticks of play ("STUCK_TICKS", a run switch; without it the limit is
// 3,000) the watchdog ends the run with status 3 and names the player's task.
TEST_F(ProgramTest, AStuckPlayerEndsTheRunNamingHisTask) {
  installShippedData();
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                            "-AUTO_EXIT_BE_PASSES=1", "-STUCK_TICKS=20"});
  EXPECT_EQ(r.status, 3) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  int player = -1, side = -1, id = -1, task = -1, ticks = 0;
  ASSERT_EQ(std::sscanf(line(r.output, "STUCK player").c_str(), "STUCK player %d side %d id %d task %d state %*d sub %*d for %d",
                        &player, &side, &id, &task, &ticks),
            5)
      << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  EXPECT_EQ(side, player / 11);
  EXPECT_GT(ticks, 20);
  EXPECT_GT(task, 0);
  EXPECT_EQ(line(r.output, "FINAL"), "");
}

// A headless run started while another copy holds the instance lock (here
// the test holds the lock file of the run's runtime folder) ends at once with
// a non-zero status and says why on standard error.
TEST_F(ProgramTest, AHeadlessSecondCopySaysTheLockIsHeldAndFails) {
  installShippedData();
  const fs::path lock = root_ / "run" / "Kova 2004.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                            "-AUTO_EXIT_BE_PASSES=1"});
  ::close(fd);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.output.find("another copy holds the instance lock"), std::string::npos) << r.output;
  EXPECT_EQ(line(r.output, "FINAL"), "");
}

// Without a key whose 0 would crash or stall the match, the program stops
// with one error naming each such key, and status 1.
TEST_F(ProgramTest, AMissingOrZeroRequiredKeyStopsTheStartNamingIt) {
  // A data set without the tuning archives: the pitch and tick keys are all missing.
  fs::create_directories(install_ / "data" / "cmn");
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KOVA_GAME_DIR) / "data"))
    if (e.path().filename() != "cmn") fs::create_symlink(e.path(), install_ / "data" / e.path().filename());
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KOVA_GAME_DIR) / "data" / "cmn"))
    if (e.path().filename() != "ini.big")
      fs::create_symlink(e.path(), install_ / "data" / "cmn" / e.path().filename());
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "user.ini", install_ / "user.ini");
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "ai.ini", install_ / "ai.ini");
  const std::vector<std::string> headless = {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7",
                                             "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"};
  ProgramRun r = run(headless, "missing");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(line(r.output, "ERROR"),
            "ERROR: MATCH_init: tuning keys missing or 0: GAME_SPEED, PASS_SPEED, FIELD_LENGTH, FIELD_WIDTH, BUMPY_GROUND_TESTS_X, "
            "BUMPY_GROUND_TESTS_Z, BALL_BOUNCE_DAMPING, BALL_AIR_RESISTANCE_Y, BALL_AIR_RESISTANCE_XZ, BALL_GRAVITY, "
            "BALL_ROLLING_COEFF, MAX_BALL_VELOCITY_XZ, EVALBALL_BESTCASESPEED, EVALBALL_WORSTCASESPEED, "
            "SPRINT_SPEED_EX, SPRINT_SPEED_GOOD, SPRINT_SPEED_AVG, SPRINT_SPEED_POOR, SHOT_ASSISTED_ANGLE, MAX_USER_LOB_DIST, "
            "SHOT_POWERUP_RATE, PK_WIDTH_SCALAR, PK_HEIGHT_SCALAR, SMART_PASS_ASSISTED_ANGLE_MAX");
  // The same with the archive in place and FIELD_LENGTH given as 0.
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "data" / "cmn" / "ini.big", install_ / "data" / "cmn" / "ini.big");
  std::vector<std::string> zero = headless;
  zero.push_back("-FIELD_LENGTH=0");
  r = run(zero, "zero");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(line(r.output, "ERROR"), "ERROR: MATCH_init: tuning keys missing or 0: FIELD_LENGTH");
  EXPECT_EQ(line(r.output, "FINAL"), "");
}

// A match without the menus takes its teams from the command line: a team
// left out, or one the database does not hold, stops the run with an error
// naming the flag, before any side of nobody (and no keeper) takes the pitch.
TEST_F(ProgramTest, AHeadlessMatchWithoutBothTeamsStopsNamingTheFlag) {
  installShippedData();
  struct Case {
    std::vector<std::string> teams;
    const char* error;
  };
  const Case cases[] = {
      {{}, "ERROR: HOME_TEAM is not set: a match without the menus needs -HOME_TEAM=<team id>"},
      {{"-HOME_TEAM=1"}, "ERROR: AWAY_TEAM is not set: a match without the menus needs -AWAY_TEAM=<team id>"},
      {{"-HOME_TEAM=1", "-AWAY_TEAM=99999"}, "ERROR: AWAY_TEAM=99999: the database holds no team of that id with players"},
      {{"-HOME_TEAM=0", "-AWAY_TEAM=11"}, "ERROR: HOME_TEAM=0: the database holds no team of that id with players"},
  };
  int k = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-SKIP_FE=1", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"};
    args.insert(args.end(), c.teams.begin(), c.teams.end());
    const ProgramRun r = run(args, "teams" + std::to_string(k++));
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(line(r.output, "ERROR"), c.error);
    EXPECT_EQ(line(r.output, "FINAL"), "") << c.error;
  }
}

// A clip library without the clips the match looks up is refused at match
// start, every gap named, instead of failing on the first look-up in play.
TEST_F(ProgramTest, AClipLibraryWithoutTheMatchsClipsStopsTheStartNamingThem) {
  fs::create_directories(install_ / "data" / "cmn" / "be");
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KOVA_GAME_DIR) / "data"))
    if (e.path().filename() != "cmn") fs::create_symlink(e.path(), install_ / "data" / e.path().filename());
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KOVA_GAME_DIR) / "data" / "cmn"))
    if (e.path().filename() != "be") fs::create_symlink(e.path(), install_ / "data" / "cmn" / e.path().filename());
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KOVA_GAME_DIR) / "data" / "cmn" / "be"))
    if (e.path().filename() != "moai.viv" && e.path().filename() != "animlist.bin")
      fs::create_symlink(e.path(), install_ / "data" / "cmn" / "be" / e.path().filename());
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "user.ini", install_ / "user.ini");
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "ai.ini", install_ / "ai.ini");
  // The animation tests' small clip set: it loads, but holds none of the match's clips.
  tools::AnimationSetFiles small;
  std::string error;
  ASSERT_TRUE(tools::buildTestActorAnimationSet(&small, &error)) << error;
  std::ofstream(install_ / "data" / "cmn" / "be" / "moai.viv", std::ios::binary)
      .write(reinterpret_cast<const char*>(small.moai.data()), static_cast<std::streamsize>(small.moai.size()));
  std::ofstream(install_ / "data" / "cmn" / "be" / "animlist.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(small.animlist.data()), static_cast<std::streamsize>(small.animlist.size()));
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                            "-AUTO_EXIT_BE_PASSES=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(line(r.output, "ERROR"),
            "ERROR: MATCH_init: the clip library lacks what a match needs (each gap is listed above)");
  EXPECT_NE(r.output.find("Animation: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("KEEPER_SAVE_"), std::string::npos) << "the gaps are named";
  EXPECT_EQ(line(r.output, "FINAL"), "");
}

// Two processes with one seed write one state-hash file for a whole match;
// another seed writes another.
TEST_F(ProgramTest, OneSeedGivesOneStateHashFile) {
  installShippedData();
  auto hashes = [&](const char* seed, const std::string& name) {
    const fs::path file = root_ / (name + ".hash");
    const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", seed, "-AUTO_EXIT_ENABLED=1",
                       "-AUTO_EXIT_BE_PASSES=1", "-HALF_SECONDS=20", "-STATE_HASH_PARTS=1",
                       "-STATE_HASH_FILE=" + file.string()},
                      name);
    EXPECT_EQ(r.status, 0);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  const std::vector<std::string> first = hashes("-SIMRAND_SEED=7", "first");
  // One line per tick of the match: two periods of 20 clock seconds, each
  // ended 10 to 120 seconds late, with the kick-offs and whistles.
  ASSERT_GT(first.size(), 2u * (20 + 10) * 50);
  ASSERT_LT(first.size(), 2u * (1000 + (20 + 120) * 50));
  EXPECT_EQ(first.front().rfind("1 ", 0), 0u);
  EXPECT_EQ(programtest::firstDifference(hashes("-SIMRAND_SEED=7", "second"), first), "");
  // Another seed plays another match, whose length follows from its play.
  const std::vector<std::string> other = hashes("-SIMRAND_SEED=8", "other");
  ASSERT_GT(other.size(), 2u * (20 + 10) * 50);
  ASSERT_LT(other.size(), 2u * (1000 + (20 + 120) * 50));
  EXPECT_NE(other, first);
  EXPECT_NE(other.back(), first.back());
  // Two seeds part where the generators first differ, and the comparison says so.
  EXPECT_EQ(programtest::firstDifference(other, first).rfind("frame 1:", 0), 0u)
      << programtest::firstDifference(other, first);
  EXPECT_NE(programtest::firstDifference(other, first).find(" random"), std::string::npos)
      << programtest::firstDifference(other, first);
}

// A side whose human never touches the pad: his kick-offs go at their
// timeout, and the team-mate who receives the ball, his stick idle, slows to
// a stand with it for the other side to win, where he used to dribble on at a
// jog in the line his trap left him on, often into his own net (seed 7 of
// 15-second halves: two own goals).
TEST_F(ProgramTest, AnIdleHumanCarrierStopsWithTheBallAndScoresNoOwnGoal) {
  installShippedData();
  const ProgramRun r = run({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                            "-AUTO_EXIT_BE_PASSES=1", "-HALF_SECONDS=15", "-SIDE_SELECT=h"});
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  ASSERT_NE(line(r.output, "FINAL"), "");
  EXPECT_NE(line(r.output, "STATS home").find(" own_goals_for 0"), std::string::npos) << line(r.output, "STATS home");
  EXPECT_NE(line(r.output, "STATS away").find(" own_goals_for 0"), std::string::npos) << line(r.output, "STATS away");
  EXPECT_EQ(r.output.find(" own\n"), std::string::npos) << r.output.substr(r.output.find("STATS home"));
}

}  // namespace
