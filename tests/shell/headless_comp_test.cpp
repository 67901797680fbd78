// Competition matches played headless through the real program and the
// shipped data (one-minute halves): two fixtures of the user's club, then a
// run that resumes the saved competition for the third; the table counts the
// played results and the saved database holds each player's goals and
// minutes as the matches counted them.
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "competitions/control_fixture.h"
#include "db/query.h"
#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;
namespace db = DB::PELUX;

// Has to match the -COMP_TEAM argument in play(); the checks tell the user's side of each result
// by it.
constexpr std::int32_t kUserTeam = 1;

struct Final {
  std::int32_t home = 0, away = 0, homeGoals = 0, awayGoals = 0;
};

class HeadlessCompetitionTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    root_ = fs::path(testing::TempDir()) / ("kova_headless_comp_" + std::to_string(getpid()));
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override {
    fs::remove_all(root_);
    tmtest::ControlTest::TearDown();
  }

  // Both runs of the test use the same root_, so the second finds the competition the first one
  // saved there. matches counts for this run alone: play(2) and then play(1) make three played
  // fixtures.
  programtest::ProgramRun play(int matches, const std::string& name) {
    return programtest::runProgram(root_,
                                   {"-SKIP_FE=1", "-COMP_MODE=season", "-COMP_KEY=13", "-COMP_TEAM=1",
                                    "-COMP_MATCHES=" + std::to_string(matches), "-SIMRAND_SEED=7",
                                    "-AUTO_EXIT_ENABLED=1", "-HALF_SECONDS=60"},
                                   name);
  }

  // rfind with position 0 can match only at the start of the line, so a word further in does not
  // count; the lines keep their order in the output.
  static std::vector<std::string> lines(const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }
  static std::vector<Final> finals(const std::string& text) {
    std::vector<Final> out;
    for (const std::string& l : lines(text, "FINAL ")) {
      Final f;
      // A line with fewer than four numbers fails the test but is still added, with zeros for what
      // was not read.
      EXPECT_EQ(std::sscanf(l.c_str(), "FINAL %d %d %d-%d", &f.home, &f.away, &f.homeGoals, &f.awayGoals), 4) << l;
      out.push_back(f);
    }
    return out;
  }
  // The own goals the user's opponents scored for it, from the STATS lines.
  static std::int32_t ownGoalsFor(const std::string& text, const std::vector<Final>& matches) {
    // Line i of each side is paired with matches[i], so text and matches must cover the same runs
    // in the same order.
    const std::vector<std::string> home = lines(text, "STATS home "), away = lines(text, "STATS away ");
    std::int32_t total = 0;
    for (std::size_t i = 0; i < matches.size() && i < home.size() && i < away.size(); ++i) {
      const std::string& l = matches[i].home == kUserTeam ? home[i] : away[i];
      const std::size_t at = l.find("own_goals_for ");
      // 14 is the length of "own_goals_for ", so atoi starts at the number behind it.
      if (at != std::string::npos) total += std::atoi(l.c_str() + at + 14);
    }
    return total;
  }

  fs::path root_, install_;
};

TEST_F(HeadlessCompetitionTest, TwoFixturesThenAResumedThirdAreCountedInTheTableAndTheDatabase) {
  const programtest::ProgramRun first = play(2, "first");
  // A failure prints just the last 3000 characters; the size test keeps the unsigned subtraction
  // from wrapping on shorter output.
  ASSERT_EQ(first.status, 0) << first.output.substr(first.output.size() > 3000 ? first.output.size() - 3000 : 0);
  EXPECT_EQ(lines(first.output, "COMP started").size(), 1u);
  EXPECT_EQ(lines(first.output, "FIXTURE ").size(), 2u);
  const programtest::ProgramRun second = play(1, "second");
  ASSERT_EQ(second.status, 0) << second.output.substr(second.output.size() > 3000 ? second.output.size() - 3000 : 0);
  EXPECT_EQ(lines(second.output, "COMP resumed").size(), 1u);
  const std::vector<std::string> fixtures = lines(second.output, "FIXTURE ");
  ASSERT_EQ(fixtures.size(), 1u);

  std::vector<Final> played = finals(first.output);
  for (const Final& f : finals(second.output)) played.push_back(f);
  ASSERT_EQ(played.size(), 3u);
  std::int32_t scored = 0, conceded = 0, won = 0, drawn = 0, lost = 0;
  for (const Final& f : played) {
    ASSERT_TRUE(f.home == kUserTeam || f.away == kUserTeam);
    const std::int32_t own = f.home == kUserTeam ? f.homeGoals : f.awayGoals;
    const std::int32_t other = f.home == kUserTeam ? f.awayGoals : f.homeGoals;
    scored += own, conceded += other;
    (own > other ? won : own == other ? drawn : lost) += 1;
  }
  // Takes the last two words of the line: the inner rfind finds the last space, the outer one the
  // space before it. "FIXTURE 3 1 7" gives "1 7", the home and away ids.
  EXPECT_EQ(fixtures[0].substr(fixtures[0].rfind(' ', fixtures[0].rfind(' ') - 1) + 1),
            std::to_string(played[2].home) + " " + std::to_string(played[2].away));

  // The last table: the user's row counts the three played matches, every
  // row adds up, and the goals scored in the league equal those let in.
  const std::vector<std::string> table = lines(second.output, "TABLE ");
  // The table may be printed more than once; the last 20 rows are the final one, and this check
  // keeps size() - 20 from wrapping below zero.
  ASSERT_GE(table.size(), 20u);
  std::int32_t allFor = 0, allAgainst = 0;
  bool userFound = false;
  for (std::size_t i = table.size() - 20; i < table.size(); ++i) {
    int pos, team, p, w, d, l, f, a, pts;
    ASSERT_EQ(std::sscanf(table[i].c_str(), "TABLE %d %d %d %d %d %d %d %d %d", &pos, &team, &p, &w, &d, &l, &f, &a,
                          &pts),
              9);
    EXPECT_EQ(w + d + l, p) << table[i];
    EXPECT_EQ(3 * w + d, pts) << table[i];
    allFor += f, allAgainst += a;
    // Goals are summed before this line, so they take in all 20 rows; the checks below are for the
    // user's row alone.
    if (team != kUserTeam) continue;
    userFound = true;
    EXPECT_EQ(p, 3);
    EXPECT_EQ(w, won);
    EXPECT_EQ(d, drawn);
    EXPECT_EQ(l, lost);
    EXPECT_EQ(f, scored);
    EXPECT_EQ(a, conceded);
  }
  EXPECT_TRUE(userFound);
  EXPECT_EQ(allFor, allAgainst);

  // The saved competition holds what the matches left in the database.
  const fs::path save = root_ / "documents" / "Kova 2004" / "user" / "headless";
  const tmtest::Bytes file = scratch::readFile(save.string());
  GUI::SaveHeader header;
  // Only an image that verifies is read on; the season block begins right behind its header.
  ASSERT_EQ(GUI::SAVE_verifyImage(file.data(), file.size(), &header), GUI::SaveImageStatus::Ok);
  openShipped();
  ASSERT_TRUE(TM::SeasonBlock::read(file.data() + GUI::SAVE_HEADER_SIZE,
                                    static_cast<std::uint32_t>(file.size() - GUI::SAVE_HEADER_SIZE)))
      << TM::SeasonBlock::lastError();
  db::Database* d = db::selectMainDatabase();
  // The outer join keeps linked players who have no playerstats row; their stats fields are null
  // and the loop passes over them.
  db::TableQuery1 q = d->findTable(d->where(db::Condition("teamid", 0, kUserTeam)), "teamplayerlinks")
                          .outerJoin("playerstats");
  const db::RowList rows = db::Selection::execute(q, db::TruePredicate());
  std::int32_t goals = 0, everyMinute = 0, appeared = 0;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    if (rows[i].isNullByName("minutesonpitch")) continue;
    const std::int32_t minutes = rows[i].getInt("minutesonpitch");
    goals += rows[i].getInt("goals");
    // Minutes are those of the match clock, 90 a match, though a half lasts 60 seconds here: three
    // matches give at most 270.
    EXPECT_LE(minutes, 3 * 90);
    EXPECT_LE(rows[i].getInt("gamesplayed"), 3);
    everyMinute += minutes == 3 * 90 ? 1 : 0;
    appeared += minutes > 0 ? 1 : 0;
  }
  // An opponent's own goal counts in the score but for none of the user's players: 5 scored with 1
  // own goal leaves 4 in the database.
  EXPECT_EQ(goals, scored - ownGoalsFor(first.output + second.output, played));
  EXPECT_GE(appeared, 11);
  EXPECT_GE(everyMinute, 5) << "most of the first eleven play every minute of the three matches";
}

}  // namespace
