// The match set-up command on the shipped database, the side select's
// handlers and the pause page's title.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/fe_matchsetup.h"
#include "frontend/fe_sides.h"
#include "match/roster.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;
using fetest::Reply;

class FeMatchSetup : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    fetest::ShippedDatabase::SetUp();
    for (const char* key : {"SUPER_SOAK_ALL_TEAMS_STADIUMS", "PRACTICE_MODE", "AUTOSMOKE_FORCE_WORST_CASE"})
      CONFIG_setInt(key, 0);
    CONFIG_setInt("SMALL_STADIUM_MAXCAPACITY", 20000);
    CONFIG_setInt("STADIUM", -1);
    FE_resetSoakWalk();
  }
  static void setUp(const std::string& arguments) { ASSERT_TRUE(GUI::gameCommand("game_general", arguments.c_str())); }
  static std::int32_t cfg(const char* key) { return CONFIG_getInt(key); }
  static std::int32_t column(const char* table, const char* key, std::int32_t id, const char* name) {
    const db::RecordList r = rows(table, key, id);
    return r.size() > 0 ? r[0].getInt(name) : -99;
  }
};

// The chosen teams and kits: kit 2 is stored as 3, a negative kit as 0; the
// stadium is the home team's, the capacity and small-ground flag its
// stadium's; lighting and weather are chosen with it.
TEST_F(FeMatchSetup, TeamsKitsAndTheHomeGround) {
  struct Case {
    std::int32_t homeKit, awayKit, storedHome, storedAway;
  };
  for (const Case& c : {Case{2, -1, 3, 0}, Case{0, 1, 0, 1}, Case{3, 2, 3, 3}}) {
    CONFIG_setInt("STADIUM", -1);
    CONFIG_setInt("OPTIONS/WEATHER", 4);
    setUp("home_team=1&away_team=11&home_kit=" + std::to_string(c.homeKit) + "&away_kit=" + std::to_string(c.awayKit));
    EXPECT_EQ(cfg("HOME_TEAM"), 1);
    EXPECT_EQ(cfg("AWAY_TEAM"), 11);
    EXPECT_EQ(cfg("HOME_KIT"), c.storedHome) << c.homeKit;
    EXPECT_EQ(cfg("AWAY_KIT"), c.storedAway) << c.awayKit;
    EXPECT_EQ(cfg("OPTIONS/WEATHER"), 0);
  }
  const std::int32_t stadium = column("teams", "teamid", 1, "stadiumid");
  EXPECT_EQ(cfg("STADIUM"), stadium);
  const std::int32_t capacity = column("stadiums", "stadiumid", stadium, "capacity");
  ASSERT_GT(capacity, 0);
  EXPECT_EQ(MATCHROSTER_getTable()->capacity, capacity);
  EXPECT_EQ(MATCHROSTER_getTable()->smallStadium, capacity < 20000 ? 1 : 0);
  // A stadium already chosen stays with its lighting and weather, but its
  // capacity is still looked up; an unknown one seats the default crowd.
  for (const std::int32_t chosen : {stadium, 9999}) {
    CONFIG_setInt("STADIUM", chosen);
    CONFIG_setInt("LIGHTING", 2);
    CONFIG_setInt("OPTIONS/WEATHER", 3);
    CONFIG_setInt("SMALL_STADIUM_MAXCAPACITY", 30000);
    setUp("home_team=1&away_team=11");
    EXPECT_EQ(cfg("STADIUM"), chosen);
    EXPECT_EQ(cfg("LIGHTING"), 2);
    EXPECT_EQ(cfg("OPTIONS/WEATHER"), 3);
    const std::int32_t expected = chosen == 9999 ? 25897 : capacity;
    EXPECT_EQ(MATCHROSTER_getTable()->capacity, expected);
    EXPECT_EQ(MATCHROSTER_getTable()->smallStadium, expected < 30000 ? 1 : 0);
  }
}

// The lighting follows the match generator's next draw: 0-60 day, 61-80
// dusk, 81-99 night. Seeds are found whose first draw falls in each bucket.
TEST_F(FeMatchSetup, LightingBucketsFollowTheGeneratorsDraw) {
  struct Bucket {
    std::uint32_t low, high;
    std::int32_t lighting;
  };
  for (const Bucket& b : {Bucket{0, 60, 0}, Bucket{61, 80, 1}, Bucket{81, 99, 2}, Bucket{60, 60, 0},
                          Bucket{61, 61, 1}, Bucket{80, 80, 1}, Bucket{81, 81, 2}}) {
    std::uint32_t seed = 1;
    for (;; ++seed) {
      MATH_seedSimRandom(seed);
      const std::uint32_t r = MATH_simRandom() % 100;
      if (r >= b.low && r <= b.high) break;
      ASSERT_LT(seed, 100000u);
    }
    MATH_seedSimRandom(seed);
    CONFIG_setInt("STADIUM", -1);
    setUp("home_team=1&away_team=11");
    EXPECT_EQ(cfg("LIGHTING"), b.lighting) << b.low << "-" << b.high;
  }
  // A chosen stadium draws nothing.
  MATH_seedSimRandom(5);
  const std::uint32_t first = MATH_simRandom();
  MATH_seedSimRandom(5);
  setUp("home_team=1&away_team=11");
  EXPECT_EQ(MATH_simRandom(), first);
}

// A derby is a rivalry row with the home and away teams as played. (Every
// shipped rivalry is stored both ways, so the direction shows only in
// the code; here a listed pair is a derby and an unlisted one is not.)
TEST_F(FeMatchSetup, DerbyIsARivalryRowOfThePair) {
  db::Database* d = db::selectMainDatabase();
  const db::RecordList rivalries = d->findTable(d->whereTrue(), "teamrivalry").selectAll();
  ASSERT_GT(rivalries.size(), 0);
  const auto paired = [&](std::int32_t h, std::int32_t a) {
    for (std::int32_t k = 0; k < rivalries.size(); ++k)
      if (rivalries[k].getInt("hometeamid") == h && rivalries[k].getInt("awayteamid") == a) return true;
    return false;
  };
  const std::int32_t home = rivalries[0].getInt("hometeamid"), away = rivalries[0].getInt("awayteamid");
  std::int32_t stranger = 1;
  while (paired(home, stranger) || stranger == home) ++stranger;
  struct Case {
    std::int32_t home, away;
    std::uint8_t derby;
  };
  for (const Case& c : {Case{home, away, 1}, Case{home, stranger, 0}, Case{home, home, 0}}) {
    CONFIG_setInt("STADIUM", -1);
    setUp("home_team=" + std::to_string(c.home) + "&away_team=" + std::to_string(c.away));
    EXPECT_EQ(MATCHROSTER_getTable()->matchTypeBytes[1], c.derby) << c.home << " v " << c.away;
  }
}

// Practice: both sides wear the practice kit whatever was asked, on the home
// team's training ground (38 without one), by day and in fair weather.
TEST_F(FeMatchSetup, PracticeWearsThePracticeKitOnTheTrainingGround) {
  CONFIG_setInt("PRACTICE_MODE", 1);
  for (const std::int32_t team : {1, 99999}) {
    CONFIG_setInt("STADIUM", -1);
    CONFIG_setInt("LIGHTING", 2);
    setUp("home_team=" + std::to_string(team) + "&away_team=11&home_kit=1&away_kit=0");
    EXPECT_EQ(cfg("HOME_KIT"), 6);
    EXPECT_EQ(cfg("AWAY_KIT"), 6);
    const std::int32_t training = column("teams", "teamid", team, "trainingstadiumid");
    EXPECT_EQ(cfg("STADIUM"), training == -99 || training == -1 ? 38 : training) << team;
    EXPECT_EQ(cfg("LIGHTING"), 0);
  }
}

// The soak walks the teams with rows two at a time from its start, wrapping
// past its end team to 0, the stadiums one at a time and the lighting 0, 1, 2.
TEST_F(FeMatchSetup, SoakWalksTeamsStadiumsAndLighting) {
  CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 1);
  CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS_START_TEAM", 1);
  CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS_END_TEAM", 3);
  std::vector<std::int32_t> teams, lighting;
  for (int step = 0; step < 4; ++step) {
    setUp("home_team=500&away_team=501");
    teams.push_back(cfg("HOME_TEAM"));
    teams.push_back(cfg("AWAY_TEAM"));
    lighting.push_back(cfg("LIGHTING"));
    EXPECT_EQ(rows("stadiums", "stadiumid", cfg("STADIUM")).size(), 1);
  }
  std::vector<std::int32_t> expected;
  for (std::int32_t id = 1; expected.size() < 8; id = id >= 3 ? 0 : id + 1)
    if (rows("teams", "teamid", id).size() > 0) expected.push_back(id);
  EXPECT_EQ(teams, expected);
  EXPECT_EQ(lighting, (std::vector<std::int32_t>{0, 1, 2, 0}));
  CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 0);
}

// The smoke runs' forced worst case overrides the teams, stadium and
// lighting after the roster's flags were set from the chosen ones.
TEST_F(FeMatchSetup, AutosmokeForcesItsSettings) {
  CONFIG_setInt("AUTOSMOKE_FORCE_WORST_CASE", 1);
  CONFIG_setInt("AUTOSMOKE_STADIUM", 7);
  CONFIG_setInt("AUTOSMOKE_HOME_TEAM", 21);
  CONFIG_setInt("AUTOSMOKE_AWAY_TEAM", 22);
  CONFIG_setInt("AUTOSMOKE_LIGHTING", 2);
  setUp("home_team=1&away_team=11");
  EXPECT_EQ(cfg("STADIUM"), 7);
  EXPECT_EQ(cfg("HOME_TEAM"), 21);
  EXPECT_EQ(cfg("AWAY_TEAM"), 22);
  EXPECT_EQ(cfg("LIGHTING"), 2);
  EXPECT_EQ(MATCHROSTER_getTable()->capacity,
            column("stadiums", "stadiumid", column("teams", "teamid", 1, "stadiumid"), "capacity"));
  CONFIG_setInt("AUTOSMOKE_FORCE_WORST_CASE", 0);
}

class FeSides : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    fetest::ShippedDatabase::SetUp();
    INPUTSEL_removeAllPad();
  }
  void TearDown() override {
    INPUTSEL_removeAllPad();
    fetest::ShippedDatabase::TearDown();
  }
  static std::string bare(const char* request) {
    System::KovaString reply;
    GUI::dataRequest(request, reply);
    return reply.c_str();
  }
};

// The counts per side: "2" with both sides played, "1" with one, "0" with none.
TEST_F(FeSides, CountsPerSide) {
  struct Case {
    std::vector<std::pair<int, int>> pads;  // (pad, side)
    const char* index;
    int home, away;
  };
  const Case cases[] = {
      {{}, "0", 0, 0},
      {{{0, 0}, {1, 0}}, "1", 2, 0},
      {{{2, 1}}, "1", 0, 1},
      {{{0, 0}, {3, 1}}, "2", 1, 1},
  };
  for (const Case& c : cases) {
    INPUTSEL_removeAllPad();
    for (const auto& [pad, side] : c.pads) INPUTSEL_addPad(0, side, pad);
    EXPECT_EQ(bare("side_count_index"), c.index);
    EXPECT_EQ(bare("side_count_left"), std::to_string(c.home));
    EXPECT_EQ(bare("side_count_right"), std::to_string(c.away));
    const Reply r = ask("data_side_count");
    EXPECT_EQ(number(r, "home"), c.home);
    EXPECT_EQ(number(r, "away"), c.away);
  }
}

// In an online flow each side count is the menus' machine's side, so never
// both answer 1.
TEST_F(FeSides, OnlineSideCountsNeverBothOne) {
  CONFIG_setInt("IS_ONLINE_FLOW", 2);
  for (const std::int32_t machine : {0, 1, 2}) {
    INPUTSYS_control(11, nullptr, machine);
    const std::string left = bare("side_count_left"), right = bare("side_count_right");
    EXPECT_FALSE(left == "1" && right == "1") << machine;
    EXPECT_EQ(left, machine == 0 ? "1" : "0");
  }
  INPUTSYS_control(11, nullptr, 0);
  CONFIG_setInt("IS_ONLINE_FLOW", 0);
}

// Every slot is reported with its pad's side as the input selection holds it
// after this frame's moves; with no link the first slot is the only one
// without the controller flag.
TEST_F(FeSides, RememberSidesReportsEverySlot) {
  INPUTSEL_addPad(0, 1, 2);
  const Reply r = ask("remember_sides");
  ASSERT_EQ(r.size(), 17u);
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(number(r, key("controller", n)), n == 1 ? 0 : 1) << n;
    EXPECT_EQ(number(r, key("side", n)), INPUTSEL_padSideOnMachine(0, n - 1)) << n;
  }
  EXPECT_GE(number(r, "controller_num"), 0);
  const Reply active = ask("controller_active");
  const int count = number(active, "controller_num");
  EXPECT_EQ(count, std::stoi(bare("game_controller_count")));
  // The active controllers fill the screen slots from the front.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(number(active, key("active", n)), n <= count ? 1 : 0) << n;
  EXPECT_FALSE(FE_sideSelectActive());
  EXPECT_TRUE(GUI::gameCommand("data_ss_start", ""));
  EXPECT_TRUE(FE_sideSelectActive());
  EXPECT_TRUE(GUI::gameCommand("data_ss_end", ""));
  EXPECT_FALSE(FE_sideSelectActive());
}

// Profiles bound to pads: each named profile takes its pad's side and the
// number of earlier playing pads; a profile number beyond those loaded binds
// nothing.
TEST_F(FeSides, ProfilesBoundToPads) {
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  while (profiles->loadedCount() < 4) {
    GUI::Profile p;
    p.makeDefault();
    ASSERT_TRUE(profiles->addProfile(p));
  }
  INPUTSEL_addPad(0, 0, 0);
  INPUTSEL_addPad(0, 1, 1);
  EXPECT_TRUE(GUI::gameCommand("game_controller_profiles",
                               "game_controller_profile1=1&game_controller_profile2=3&game_controller_profile3=4"
                               "&game_controller_profile4=99"));
  struct Expect {
    std::int32_t index, side, controller;
  };
  for (const Expect& e : {Expect{0, 0, 0}, Expect{2, 1, 1}, Expect{3, 2, 2}, Expect{1, 2, -1}}) {
    EXPECT_EQ(profiles->profile(e.index)->side, e.side) << e.index;
    EXPECT_EQ(profiles->profile(e.index)->controller, e.controller) << e.index;
  }
}

// The pause page's title: names from the roster, the practice decoding.
TEST_F(FeSides, PauseTitleDecodesThePracticeMode) {
  MATCHROSTER_getSide(0)->teamTextA.assign("Home Full");
  MATCHROSTER_getSide(0)->teamTextB.assign("HOM");
  MATCHROSTER_getSide(1)->teamTextB.assign("AWY");
  struct Case {
    std::int32_t practice;
    int mode, location, location2;
  };
  for (const Case& c : {Case{0, 0, 0, 1}, Case{3, 1, 0, 1}, Case{4, 1, 1, 1}, Case{5, 2, 0, 1}, Case{10, 2, 0, 6},
                        Case{11, 3, 0, 1}, Case{16, 3, 0, 6}, Case{17, 0, 0, 1}}) {
    CONFIG_setInt("PRACTICE_MODE", c.practice);
    CONFIG_setInt("PRACTICE_PLAYERS", 1);
    const Reply r = ask("data_pause_title");
    EXPECT_EQ(r.at("home_full_name"), "Home Full");
    EXPECT_EQ(r.at("home_name"), "HOM");
    EXPECT_EQ(r.at("away_name"), "AWY");
    EXPECT_EQ(number(r, "practice_mode"), c.mode) << c.practice;
    EXPECT_EQ(number(r, "practice_location"), c.location) << c.practice;
    EXPECT_EQ(number(r, "practice_location2"), c.location2) << c.practice;
    EXPECT_EQ(number(r, "practice_user_count"), 2);
    EXPECT_EQ(r.count("home_score") + r.count("game_camera") + r.count("camera_zoom"), 3u);
  }
  CONFIG_setInt("PRACTICE_MODE", 0);
}

}  // namespace
