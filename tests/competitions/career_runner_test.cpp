// Careers played headless over the shipped data: the seed decides the whole
// run, promoted and relegated clubs change leagues at the rollover and the
// transfer money follows the club's prestige, the manager's level and the
// league.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "competitions/tm_runner.h"
#include "db/db_fixture.h"

namespace {

// Runs whole careers through the option parser and the runner, then reads the printed report line
// by line; the tests see nothing of the career but that text.
class CareerRunnerTest : public dbtest::DbTest {
 protected:
  // The first four arguments are fixed and the caller's follow them. EXPECT is used because the
  // function returns a value, which the ASSERT macros do not allow; after a failure the text
  // gathered so far is returned.
  static std::string run(std::vector<const char*> args) {
    std::vector<const char*> argv = {"kova-comp", "career", "--data", KOVA_GAME_DATA};
    argv.insert(argv.end(), args.begin(), args.end());
    TM::RunOptions options;
    std::string error, out;
    EXPECT_TRUE(TM::parseRunOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    EXPECT_TRUE(TM::runCareer(options, &out, &error)) << error;
    return out;
  }
  // Searching backwards from position 0 can match only at the start of a line. The prefixes are
  // passed with their trailing space, so a longer first word does not match.
  static std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

// The season's transfer money from the club's prestige, the level and the league.
std::int64_t expectedMoney(int teamPrestige, int level, int league) {
  // Indexed by the club's prestige, 0 to 9; the caller checks that range first.
  static const std::int64_t byPrestige[10] = {500000,  1000000, 1500000,  2000000,  3000000,
                                              4000000, 5000000, 15000000, 25000000, 35000000};
  std::int64_t bonus = 0;
  for (int l : {13, 16, 19, 53, 31, 10})
    if (l == league) bonus = 8000000;
  for (int l : {14, 17, 20, 54, 32, 80, 4, 1, 41, 308, 50, 56, 39, 83, 189})
    if (l == league) bonus = 4000000;
  if (league == 60) bonus = 2000000;
  if (league == 61) bonus = 1000000;
  // For example prestige 6, level 9 and league 14 give 5000000 + 4500000 + 4000000 = 13500000.
  return byPrestige[teamPrestige] + (level == 10 ? 5000000 : 500000 * level) + bonus;
}

TEST_F(CareerRunnerTest, ThreeSeasonsRepeatMoveClubsBetweenLeaguesAndPayByTheFormula) {
  const std::vector<const char*> args = {"--key", "14", "--team", "15", "--seed", "7", "--seasons", "3"};
  const std::string first = run(args);
  // The complete report is compared, so any draw that does not follow from the seed shows up as a
  // difference.
  EXPECT_EQ(run(args), first);

  ASSERT_EQ(lines(first, "SEASON ").size(), 3u);
  const std::vector<std::string> objectives = lines(first, "OBJECTIVE ");
  // Six objectives in each of the three seasons.
  ASSERT_EQ(objectives.size(), 18u);
  for (const std::string& o : objectives)
    EXPECT_TRUE(o.ends_with(" met") || o.ends_with(" failed")) << "judged at the season end: " << o;
  EXPECT_EQ(lines(first, "PROMOTED ").size(), 9u);
  EXPECT_EQ(lines(first, "RELEGATED ").size(), 9u);
  for (const std::string& l : lines(first, "PROMOTED ")) EXPECT_TRUE(l.ends_with(" league 13")) << l;
  for (const std::string& l : lines(first, "RELEGATED ")) EXPECT_TRUE(l.ends_with(" league 60")) << l;

  // The three lists are read side by side: entry s of each belongs to the same season.
  const std::vector<std::string> money = lines(first, "MONEY "), prestige = lines(first, "PRESTIGE "),
                                 budget = lines(first, "BUDGET ");
  ASSERT_EQ(money.size(), 3u);
  for (size_t s = 0; s < money.size(); ++s) {
    long long amount = 0;
    int teamPrestige = 0, level = 0, league = 0, points = 0, printedLevel = 0, weekly = 0;
    // The count of converted fields is checked, since a changed line format would otherwise leave
    // the zeros in place and compare those.
    ASSERT_EQ(std::sscanf(money[s].c_str(), "MONEY %lld team-prestige %d level %d league %d", &amount, &teamPrestige,
                          &level, &league),
              4);
    ASSERT_EQ(std::sscanf(prestige[s].c_str(), "PRESTIGE %d level %d", &points, &printedLevel), 2);
    ASSERT_EQ(std::sscanf(budget[s].c_str(), "BUDGET %d", &weekly), 1);
    // Both bounds must hold before expectedMoney uses the value as an index into its ten entries.
    ASSERT_GE(teamPrestige, 0);
    ASSERT_LE(teamPrestige, 9);
    EXPECT_EQ(level, printedLevel);
    // Level 3, for instance, must print a weekly budget of 2500.
    EXPECT_EQ(weekly, 1000 + 500 * level);
    EXPECT_EQ(amount, expectedMoney(teamPrestige, level, league)) << money[s];
  }
}

}  // namespace
