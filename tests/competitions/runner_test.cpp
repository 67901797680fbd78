// The headless season runner over the shipped data set: a seed decides the
// season, a season saved part-way and resumed ends as one played straight
// through, and the tables add up.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "competitions/tm_runner.h"
#include "db/db_fixture.h"

namespace {

// Both helpers build a command line, parse it and run it in-process, so the tests compare whole
// reports as strings. Their checks are EXPECTs, which record a failure and still return whatever
// was written.
class RunnerTest : public dbtest::DbTest {
 protected:
  std::string run(std::vector<const char*> args, bool expectOk = true) {
    // The vector holds bare pointers, so a path passed through c_str() must come from a string
    // that lives until the call returns.
    std::vector<const char*> argv = {"kova-comp", "season", "--data", KOVA_GAME_DATA};
    argv.insert(argv.end(), args.begin(), args.end());
    TM::RunOptions options;
    std::string error, out;
    // Parsing has to succeed even when expectOk is false: the refusal must then come from
    // runSeason, not from the option parser.
    EXPECT_TRUE(TM::parseRunOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    EXPECT_EQ(TM::runSeason(options, &out, &error), expectOk) << error;
    return out;
  }
  // A career run: "kova-comp career" with the data set and the arguments.
  // A refusal's reason goes to refused (the run then must fail).
  static std::string career(std::vector<const char*> args, std::string* refused = nullptr) {
    std::vector<const char*> argv = {"kova-comp", "career", "--data", KOVA_GAME_DATA};
    argv.insert(argv.end(), args.begin(), args.end());
    TM::RunOptions options;
    std::string error, out;
    EXPECT_TRUE(TM::parseRunOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    // Passing a string for the reason is what turns the expectation round; without one the run
    // must succeed.
    EXPECT_EQ(TM::runCareer(options, &out, &error), refused == nullptr) << error;
    if (refused) *refused = error;
    return out;
  }
  // The report without its HASH line.
  static std::string withoutHash(const std::string& text) {
    // A report that stops early ends in its own HASH line, which would sit in the middle when the
    // resumed report is appended. Dropping it lets the two parts be compared with one
    // uninterrupted report.
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("HASH ", 0) != 0) out += line + "\n";
    return out;
  }
  // Matches only at the start of a line. Callers end the prefix with a space so that it covers the
  // whole keyword.
  static std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // Googletest builds a new fixture for each test, so save files of one test are not seen through
  // another's folder.
  scratch::TempFolder tmp_;
};

TEST_F(RunnerTest, TheSeedDecidesTheSeasonAndTheTableAddsUp) {
  const std::string first = run({"--key", "13", "--team", "1", "--seed", "7"});
  EXPECT_EQ(run({"--key", "13", "--team", "1", "--seed", "7"}), first);
  EXPECT_NE(run({"--key", "13", "--team", "1", "--seed", "8"}), first);
  // Twenty clubs meeting home and away play 20 x 19 = 380 matches, and each club plays 2 x 19 =
  // 38.
  EXPECT_EQ(lines(first, "RESULT ").size(), 380u);
  const std::vector<std::string> table = lines(first, "TABLE ");
  ASSERT_EQ(table.size(), 20u);
  // lastPoints starts above the possible 38 x 3 = 114 points, so the first row passes the
  // falling-order check.
  int played = 0, won = 0, lost = 0, drawn = 0, scored = 0, conceded = 0, goalsInResults = 0, lastPoints = 1000;
  for (const std::string& row : table) {
    int pos, team, p, w, d, l, f, a, pts;
    ASSERT_EQ(std::sscanf(row.c_str(), "TABLE %d %d %d %d %d %d %d %d %d", &pos, &team, &p, &w, &d, &l, &f, &a, &pts),
              9)
        << row;
    EXPECT_EQ(p, 38) << row;
    EXPECT_EQ(w + d + l, p) << row;
    EXPECT_EQ(pts, 3 * w + d) << row;
    EXPECT_LE(pts, lastPoints) << row;
    lastPoints = pts;
    played += p;
    won += w;
    lost += l;
    drawn += d;
    scored += f;
    conceded += a;
  }
  for (const std::string& r : lines(first, "RESULT ")) {
    int hg = 0, ag = 0;
    // The starred fields are read but not stored, so a complete match returns 2, for the two goal
    // counts.
    ASSERT_EQ(std::sscanf(r.c_str(), "RESULT %*d %*s %*d %*d %d-%d", &hg, &ag), 2) << r;
    goalsInResults += hg + ag;
  }
  // Each match appears in two rows, once per club, hence twice 380. For the same reason wins must
  // equal losses and goals scored must equal goals conceded over the whole table.
  EXPECT_EQ(played, 2 * 380);
  EXPECT_EQ(won, lost);
  EXPECT_EQ(scored, conceded);
  EXPECT_EQ(scored, goalsInResults);
  ASSERT_EQ(lines(first, "WINNER ").size(), 1u);
  int winner = 0;
  // The club in the table's first row must be the one named on the WINNER line.
  std::sscanf(table[0].c_str(), "TABLE %*d %d", &winner);
  EXPECT_EQ(lines(first, "WINNER ")[0], "WINNER 0 " + std::to_string(winner));
  ASSERT_EQ(lines(first, "HASH ").size(), 1u);
}

TEST_F(RunnerTest, ASeasonSavedAfterMatchOneHundredResumesToTheSameEnd) {
  const std::string straight = run({"--key", "13", "--team", "1", "--seed", "7"});
  const std::string file = tmp_.path() + "/season.blk";
  const std::string part = run({"--key", "13", "--team", "1", "--seed", "7", "--stop-after", "100", "--save", file.c_str()});
  EXPECT_EQ(lines(part, "RESULT ").size(), 100u);
  // Club 0 on the WINNER line means that the season is not yet decided.
  EXPECT_EQ(lines(part, "WINNER "), std::vector<std::string>{"WINNER 0 0"});
  EXPECT_EQ(scratch::readFile(file).size(), 290740u);
  // Neither key nor team is given here, so the competition has to come from the saved file.
  const std::string resumed = run({"--seed", "7", "--resume", file.c_str()});
  std::vector<std::string> all = lines(part, "RESULT "), rest = lines(resumed, "RESULT ");
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, lines(straight, "RESULT "));
  EXPECT_EQ(lines(resumed, "TABLE "), lines(straight, "TABLE "));
  EXPECT_EQ(lines(resumed, "WINNER "), lines(straight, "WINNER "));
  // The hashes agree although the resumed report lists only the last 280 results, so the hash
  // cannot be taken over the printed text.
  EXPECT_EQ(lines(resumed, "HASH "), lines(straight, "HASH "));
}

TEST_F(RunnerTest, ATournamentPlaysToItsWinnerAndBadInputIsRefused) {
  const std::string cup = run({"--key", "201", "--team", "1", "--seed", "3", "--mode", "tournament"});
  ASSERT_EQ(lines(cup, "WINNER ").size(), 1u);
  EXPECT_NE(lines(cup, "WINNER ")[0], "WINNER 0 0");
  // A damaged block, a missing file and an unknown key are refused.
  const std::string file = tmp_.path() + "/bad.blk";
  // The block has the full size of a saved season, so it must be refused for its contents and not
  // for its length.
  std::vector<std::uint8_t> bad(290740, 0);
  bad[0] = 9;
  ASSERT_TRUE(scratch::writeFile(file, bad));
  run({"--resume", file.c_str()}, false);
  run({"--resume", (tmp_.path() + "/missing.blk").c_str()}, false);
  // The key is a well-formed number, so it passes the parser and is refused only by the run.
  run({"--key", "999", "--team", "1"}, false);
  // These lines are refused by the parser alone; nothing is run, so the folder "d" need not exist.
  // Among them are a missing value, a value that is not a number, and options of the other
  // command: --seasons belongs to career, --mode to season.
  const struct {
    std::vector<const char*> argv;
  } refused[] = {{{"kova-comp"}},
                 {{"kova-comp", "league", "--data", "d"}},
                 {{"kova-comp", "season"}},
                 {{"kova-comp", "season", "--data", "d", "--seed"}},
                 {{"kova-comp", "season", "--data", "d", "--seed", "x7"}},
                 {{"kova-comp", "season", "--data", "d", "--mode", "career"}},
                 {{"kova-comp", "season", "--data", "d", "--stop-after", "-1"}},
                 {{"kova-comp", "season", "--data", "d", "--colour", "red"}},
                 {{"kova-comp", "season", "--data", "d", "--seasons", "2"}},
                 {{"kova-comp", "career", "--data", "d", "--seasons", "0"}},
                 {{"kova-comp", "career", "--data", "d", "--mode", "season"}}};
  for (const auto& r : refused) {
    TM::RunOptions options;
    std::string error;
    EXPECT_FALSE(TM::parseRunOptions(static_cast<int>(r.argv.size()), r.argv.data(), &options, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Careers: the seed decides the whole run, promoted and relegated clubs
// change leagues at the rollover, and the transfer money follows the club's
// prestige, the manager's level and the league.
// The season's transfer money from the club's prestige, the level and the league.
std::int64_t expectedMoney(int teamPrestige, int level, int league) {
  // Indexed by prestige from 0 to 9 with no check here, so the caller has to test the range first.
  static const std::int64_t byPrestige[10] = {500000,  1000000, 1500000,  2000000,  3000000,
                                              4000000, 5000000, 15000000, 25000000, 35000000};
  std::int64_t bonus = 0;
  // A league stands in at most one of the lists, so the order of these steps does not matter; a
  // league in none of them gets no bonus.
  for (int l : {13, 16, 19, 53, 31, 10})
    if (l == league) bonus = 8000000;
  for (int l : {14, 17, 20, 54, 32, 80, 4, 1, 41, 308, 50, 56, 39, 83, 189})
    if (l == league) bonus = 4000000;
  if (league == 60) bonus = 2000000;
  if (league == 61) bonus = 1000000;
  // Prestige 3, level 2 and league 14 give 2000000 + 1000000 + 4000000 = 7000000.
  return byPrestige[teamPrestige] + (level == 10 ? 5000000 : 500000 * level) + bonus;
}

TEST_F(RunnerTest, ThreeSeasonsRepeatMoveClubsBetweenLeaguesAndPayByTheFormula) {
  const std::vector<const char*> args = {"--key", "14", "--team", "15", "--seed", "7", "--seasons", "3"};
  const std::string first = career(args);
  EXPECT_EQ(career(args), first);

  ASSERT_EQ(lines(first, "SEASON ").size(), 3u);
  const std::vector<std::string> objectives = lines(first, "OBJECTIVE ");
  // Six objectives for each of the three seasons; the nine promoted and nine relegated clubs below
  // are likewise three a season.
  ASSERT_EQ(objectives.size(), 18u);
  for (const std::string& o : objectives)
    EXPECT_TRUE(o.ends_with(" met") || o.ends_with(" failed")) << "judged at the season end: " << o;
  EXPECT_EQ(lines(first, "PROMOTED ").size(), 9u);
  EXPECT_EQ(lines(first, "RELEGATED ").size(), 9u);
  // Each season's promoted clubs play the league above the user's next season,
  // its relegated ones the league below.
  const std::map<int, std::pair<int, int>> neighbours = {{13, {0, 14}}, {14, {13, 60}}, {60, {14, 61}}};
  std::istringstream report(first);
  // Carries the league of the latest SEASON line over to the PROMOTED and RELEGATED lines that
  // follow it. The 0 it starts with is not among the neighbours, so a report that does not open
  // with a SEASON line fails at once.
  int league = 0;
  for (std::string l; std::getline(report, l);) {
    int team = 0, to = 0;
    if (std::sscanf(l.c_str(), "SEASON %*d league %d", &league) == 1) continue;
    ASSERT_TRUE(neighbours.count(league)) << league;
    if (std::sscanf(l.c_str(), "PROMOTED %d league %d", &team, &to) == 2) {
      EXPECT_EQ(to, neighbours.at(league).first) << l;
    }
    if (std::sscanf(l.c_str(), "RELEGATED %d league %d", &team, &to) == 2) {
      EXPECT_EQ(to, neighbours.at(league).second) << l;
    }
  }
  EXPECT_EQ(lines(first, "SEASON 1 league 14 ").size(), 1u);

  const std::vector<std::string> money = lines(first, "MONEY "), prestige = lines(first, "PRESTIGE "),
                                 budget = lines(first, "BUDGET ");
  ASSERT_EQ(money.size(), 3u);
  // The lines are matched by position: the MONEY, PRESTIGE and BUDGET lines with the same index
  // belong to the same season.
  for (size_t s = 0; s < money.size(); ++s) {
    long long amount = 0;
    int teamPrestige = 0, level = 0, league = 0, points = 0, printedLevel = 0, weekly = 0;
    ASSERT_EQ(std::sscanf(money[s].c_str(), "MONEY %lld team-prestige %d level %d league %d", &amount, &teamPrestige,
                          &level, &league),
              4);
    ASSERT_EQ(std::sscanf(prestige[s].c_str(), "PRESTIGE %d level %d", &points, &printedLevel), 2);
    ASSERT_EQ(std::sscanf(budget[s].c_str(), "BUDGET %d", &weekly), 1);
    // These must stop the test, not just record a failure, because expectedMoney uses the prestige
    // as an array index.
    ASSERT_GE(teamPrestige, 0);
    ASSERT_LE(teamPrestige, 9);
    EXPECT_EQ(level, printedLevel);
    // Level 3, for example, gives a weekly budget of 2500.
    EXPECT_EQ(weekly, 1000 + 500 * level);
    EXPECT_EQ(amount, expectedMoney(teamPrestige, level, league)) << money[s];
  }
}

TEST_F(RunnerTest, ACareerSavedAtASeasonEndOrPartWayAndResumedEndsIdentical) {
  const std::string atEnd = tmp_.path() + "/after-season-1", partWay = tmp_.path() + "/in-season-2";
  std::vector<const char*> args = {"--key", "14", "--team", "15", "--seed", "7", "--auto-transfers"};
  // Copies the common arguments on each call, so the runs differ only in what is added and none
  // changes the list for the next.
  auto with = [&](std::vector<const char*> more) {
    std::vector<const char*> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::string straight = career(with({"--seasons", "3"}));
  ASSERT_EQ(lines(straight, "SEASON ").size(), 3u);
  // Without a sale in the uninterrupted run, the comparisons below would say nothing about whether
  // transfers survive a save.
  ASSERT_FALSE(lines(straight, "TRANSFER SELL ").empty()) << "no sale to carry over";

  // Saved after the first season (its pre-season ahead), resumed for two more.
  const std::string first = career(with({"--seasons", "1", "--save", atEnd.c_str()}));
  // On a resumed run --seasons counts from the resumption, so 1 + 2 makes the three of the
  // straight run. The resumed report keeps its HASH line, which must equal the straight one's.
  EXPECT_EQ(withoutHash(first) + career(with({"--seasons", "2", "--resume", atEnd.c_str()})), straight);

  // Saved 200 matches into the second season, resumed to the end of the third.
  const std::string part = career(with({"--seasons", "2", "--stop-after", "200", "--save", partWay.c_str()}));
  // The SEASON line of the unfinished second season is not in this part; the resumed run has to
  // print it.
  ASSERT_EQ(lines(part, "SEASON ").size(), 1u);
  // The two seasons asked for here are the rest of the second and the whole third.
  EXPECT_EQ(withoutHash(part) + career(with({"--seasons", "2", "--resume", partWay.c_str()})), straight);
}

TEST_F(RunnerTest, ACareerRefusesAClubOutsideTheKeysLeague) {
  std::string why;
  // Club 3 plays in league 13, above the league key 14 starts in.
  EXPECT_EQ(career({"--key", "14", "--team", "3", "--seed", "7", "--seasons", "1"}, &why), "");
  EXPECT_EQ(why, "team 3 does not play in the competition of key 14");
  // A club number that fits no club in the league gets the same message as one playing elsewhere.
  // The reason is overwritten by each call, so it is checked before the next.
  career({"--key", "14", "--team", "999999", "--seed", "7", "--seasons", "1"}, &why);
  EXPECT_EQ(why, "team 999999 does not play in the competition of key 14");
}

}  // namespace
