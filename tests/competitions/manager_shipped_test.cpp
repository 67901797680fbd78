// The simulated manager-mode match through the shipped data set and kova-comp's
// runner: a pairing made twice prints the same record, every converted goal
// has a scorer on the pitch, nobody plays past 120 minutes, no side has
// twelve on the pitch, and many matches land in the averages the tables are
// tuned for.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "competitions/tm_runner.h"
#include "db/db_fixture.h"

namespace {

class ManagerRunTest : public dbtest::DbTest {
 protected:
  std::string run(std::vector<const char*> args, bool expectOk = true, std::string* error = nullptr) {
    std::vector<const char*> argv = {"kova-comp", "manager"};
    argv.insert(argv.end(), args.begin(), args.end());
    TM::ManagerRunOptions options;
    std::string why, out;
    EXPECT_TRUE(TM::parseManagerOptions(static_cast<int>(argv.size()), argv.data(), &options, &why)) << why;
    EXPECT_EQ(TM::runManager(options, &out, &why), expectOk) << why;
    if (error) *error = why;
    return out;
  }
  static std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(ManagerRunTest, APairingMadeTwicePrintsTheSameRecord) {
  const std::string first = run({"--data", KOVA_GAME_DATA, "--home", "1", "--away", "11"});
  const std::string second = run({"--data", KOVA_GAME_DATA, "--home", "1", "--away", "11"});
  EXPECT_EQ(first, second);
  ASSERT_EQ(lines(first, "HASH").size(), 1u);
  EXPECT_GE(lines(first, "RATING home").size(), 11u);
  EXPECT_GE(lines(first, "RATING away").size(), 11u);
  const std::string other = run({"--data", KOVA_GAME_DATA, "--home", "11", "--away", "1"});
  EXPECT_NE(lines(other, "HASH"), lines(first, "HASH"));
  for (const std::string& l : lines(first, "RATING")) {
    int player = 0, on = 0, minutes = 0;
    float rating = 0.0f;
    char side[8];
    ASSERT_EQ(std::sscanf(l.c_str(), "RATING %7s %d %d %d %f", side, &player, &on, &minutes, &rating), 5) << l;
    EXPECT_LE(minutes, 120) << l;
    EXPECT_GE(minutes, 0) << l;
  }
}

TEST_F(ManagerRunTest, AClubWithoutALineUpIsRefused) {
  for (const char* args : {"199999 11", "1 199999"}) {
    char home[8], away[8];
    ASSERT_EQ(std::sscanf(args, "%7s %7s", home, away), 2);
    std::string error;
    const std::string out = run({"--data", KOVA_GAME_DATA, "--home", home, "--away", away}, false, &error);
    EXPECT_NE(error.find("team 199999 has no line-up"), std::string::npos) << error;
    EXPECT_EQ(out.find("GOAL"), std::string::npos) << out;
  }
}

TEST_F(ManagerRunTest, ManyMatchesLandInTheTunedAverages) {
  const std::string out = run({"--data", KOVA_GAME_DATA, "--many", "200"});
  const auto avg = lines(out, "AVERAGE");
  const auto check = lines(out, "CHECK");
  ASSERT_EQ(avg.size(), 1u) << out;
  ASSERT_EQ(check.size(), 1u) << out;
  double goals = 0, yellow = 0, red = 0, penalties = 0;
  ASSERT_EQ(std::sscanf(avg[0].c_str(), "AVERAGE goals %lf yellow %lf red %lf penalties %lf", &goals, &yellow, &red,
                        &penalties),
            4);
  long long scorerless = -1, offPitch = -1, unconverted = -1, overlong = -1, crowded = -1;
  ASSERT_EQ(std::sscanf(check[0].c_str(),
                        "CHECK scorerless %lld offpitch %lld unconverted %lld overlong %lld crowded %lld",
                        &scorerless, &offPitch, &unconverted, &overlong, &crowded),
            5);
  EXPECT_EQ(scorerless, 0);
  EXPECT_EQ(offPitch, 0);
  EXPECT_EQ(overlong, 0);
  EXPECT_EQ(crowded, 0);  // never twelve on the pitch
  EXPECT_GE(goals, 2.5);
  EXPECT_LE(goals, 3.0);
  EXPECT_GE(penalties, 0.15);
  EXPECT_LE(penalties, 0.4);
  // Bookings and sendings-off come from draws of 0-3 a side each, not from the
  // tables; every match starts the generator from the same seed, so only
  // their plausibility is checked.
  EXPECT_GT(yellow, 1.0);
  EXPECT_LT(yellow, 6.0);
  EXPECT_GT(red, 0.1);
  EXPECT_LT(red, 3.0);
}

TEST_F(ManagerRunTest, RefusedTablesPlayNoMatch) {
  scratch::TempFolder tmp;
  std::filesystem::create_directories(tmp / "cmn/fe");
  std::filesystem::copy_file(std::string(KOVA_GAME_DATA) + "/cmn/kova.db", tmp / "cmn/kova.db");
  const std::string data = tmp.path();
  std::string error;
  // No tables at all, then tables cut short: no match either way.
  run({"--data", data.c_str(), "--home", "1", "--away", "11"}, false, &error);
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
  tmp.make("cmn/fe/ludodata.bin", {'L', 'U', 'D', 'O', 1, 0, 0, 0});
  run({"--data", data.c_str(), "--home", "1", "--away", "11"}, false, &error);
  EXPECT_NE(error.find("shorter than its header"), std::string::npos) << error;
}

}  // namespace
