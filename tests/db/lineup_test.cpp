#include "db/lineup.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "db_fixture.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "save_fixture.h"
#include "teamai/assign.h"

namespace {

using namespace dbtest;

// A formation of ten slots.
const std::uint8_t* formation(std::int32_t id) {
  static std::uint8_t record[40];
  if (id != 4) return nullptr;
  const std::uint8_t slots[10] = {3, 5, 6, 7, 12, 13, 17, 18, 25, 27};
  record[27] = 10;
  std::copy(slots, slots + 10, record + 28);
  return record;
}

struct Player {
  std::int32_t id, preferred, jersey, position;
};

class Lineup : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    ROSTER_setFormationSource(formation);
    ROSTER_setAssignSolver(ASSIGN_solve);
  }
  void TearDown() override {
    ROSTER_setFormationSource(nullptr);
    ROSTER_setAssignSolver(nullptr);
    DB::PELUX::shutdown();
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
    CONFIG_destroy();
    DbTest::TearDown();
  }
  // Team 1 (formation 4) with these players; stasis rows {player, red cards, injury days}.
  void load(const std::vector<Player>& squad, const std::vector<std::vector<tools::DbCell>>& stasis) {
    DbTable teams{"teams", {intCol("teamid"), packedCol("formationid", 0, 100)}, {{1, 4}, {2, 4}}};
    DbTable players{"players", {intCol("playerid"), packedCol("preferredposition1", 0, 31)}, {}};
    DbTable links{"teamplayerlinks",
                  {intCol("teamid"), intCol("playerid"), packedCol("jerseynumber", 0, 99), packedCol("position", 0, 33)},
                  {}};
    for (const Player& p : squad) {
      players.rows.push_back({p.id, p.preferred});
      links.rows.push_back({1, p.id, p.jersey, p.position});
    }
    std::sort(players.rows.begin(), players.rows.end(),
              [](const auto& a, const auto& b) { return a[0].i < b[0].i; });
    std::sort(links.rows.begin(), links.rows.end(),
              [](const auto& a, const auto& b) { return a[1].i < b[1].i; });
    DbTable stasisTable{"playerstasis",
                        {intCol("playerid"), packedCol("currentredcardcount", 0, 3), packedCol("injurydaysout", 0, 300)},
                        stasis};
    ASSERT_TRUE(savetest::writeFile(tmp_ / "kova.db", image({teams, players, links, stasisTable})));
    CONFIG_setString("DB_NAME", (tmp_ / "kova.db").c_str());
    DB::PELUX::loadFrontEndDatabase();
    ASSERT_NE(DB::PELUX::openTable("teamplayerlinks"), nullptr);
  }
  std::map<std::int32_t, std::int32_t> column(const char* name) {
    std::map<std::int32_t, std::int32_t> out;
    db::Database* d = db::selectMainDatabase();
    db::RecordList list = d->findTable(d->where(db::Condition("teamid", 0, 1)), "teamplayerlinks").selectAll();
    for (int i = 0; i < list.size(); ++i) out[list[i].getInt("playerid")] = list[i].getInt(name);
    return out;
  }
  savetest::TempFolder tmp_;
};

// A full squad: goalkeeper 1, starters 2-11 at their preferred positions,
// substitutes 12-16, reserves 17-18.
std::vector<Player> fullSquad() {
  const std::int32_t prefs[10] = {3, 5, 6, 7, 12, 13, 17, 18, 25, 27};
  std::vector<Player> squad = {{1, 0, 1, 0}};
  for (int i = 0; i < 10; ++i) squad.push_back({2 + i, prefs[i], 2 + i, prefs[i]});
  const std::int32_t subPrefs[5] = {0, 6, 13, 26, 17};
  for (int i = 0; i < 5; ++i) squad.push_back({12 + i, subPrefs[i], 12 + i, 32});
  squad.push_back({17, 9, 17, 33});
  squad.push_back({18, 21, 18, 33});
  return squad;
}

TEST_F(Lineup, JerseyNumbersBecomeUnique) {
  load({{10, 5, 7, 0}, {11, 6, 7, 1}, {12, 7, 8, 2}, {20, 5, 99, 3}, {21, 6, 99, 4}, {22, 9, 5, 5}}, {});
  ROSTER_makeJerseyNumbersUnique(1);
  const std::map<std::int32_t, std::int32_t> numbers = column("jerseynumber");
  // 7, 7, 8, 99, 99, 5: the first 7 goes to 9 (8 is worn), the first 99 wraps to 0.
  EXPECT_EQ(numbers, (std::map<std::int32_t, std::int32_t>{{10, 9}, {11, 7}, {12, 8}, {20, 0}, {21, 99}, {22, 5}}));
  ROSTER_makeJerseyNumbersUnique(1);
  EXPECT_EQ(column("jerseynumber"), numbers);
  ROSTER_makeJerseyNumbersUnique(77);  // no such team: nothing happens
}

TEST_F(Lineup, AvailabilityAndCounting) {
  load(fullSquad(), {{3, 1, 0}, {4, 0, 12}, {5, 0, 0}});
  EXPECT_TRUE(ROSTER_isPlayerAvailable(2));   // no stasis record
  EXPECT_FALSE(ROSTER_isPlayerAvailable(3));  // red card
  EXPECT_FALSE(ROSTER_isPlayerAvailable(4));  // injured
  EXPECT_TRUE(ROSTER_isPlayerAvailable(5));
  // 16 outfield players (all but the goalkeepers 1 and 12), two of them unavailable.
  EXPECT_EQ(ROSTER_countAvailableOutfield(1), 14);
  EXPECT_EQ(ROSTER_countAvailableOutfield(2), 0);
}

TEST_F(Lineup, AnInjuredStarterMakesWayAndTheFormationIsRefitted) {
  load(fullSquad(), {{7, 0, 30}});  // starter 7 (position 13) is injured
  ROSTER_buildLineup(1);
  const std::map<std::int32_t, std::int32_t> pos = column("position");
  EXPECT_EQ(pos.at(1), 0);
  EXPECT_EQ(pos.at(7), ROSTER_RESERVE);
  // The first available outfield substitute started; the starters fill the
  // ten formation slots, each once.
  std::multiset<std::int32_t> starters;
  int substitutes = 0;
  for (const auto& [player, position] : pos) {
    if (player != 1 && position < 32) starters.insert(position);
    substitutes += position == 32;
  }
  EXPECT_EQ(starters, (std::multiset<std::int32_t>{3, 5, 6, 7, 12, 13, 17, 18, 25, 27}));
  EXPECT_EQ(substitutes, 5);
  // The substitute first in line who plays outfield (preferring 6) started,
  // and the fit is the cheapest: two players who prefer 6 share slots 6 and
  // 13 (cost 11 for the one at 13), everyone else is at his own position.
  EXPECT_LT(pos.at(13), 32);
  std::int32_t total = 0;
  for (const Player& p : fullSquad())
    if (p.id != 1 && pos.at(p.id) < 32) total += ROSTER_defaultPlayingCost(p.preferred, pos.at(p.id));
  EXPECT_EQ(total, 11);
  // A second repair finds nothing to change.
  ROSTER_buildLineup(1);
  EXPECT_EQ(column("position"), pos);
}

TEST_F(Lineup, WithoutAGoalkeeperTheLowestPreferenceKeepsGoal) {
  std::vector<Player> squad = fullSquad();
  squad[0].position = 33;  // the goalkeeper sits out
  load(squad, {});
  ROSTER_buildLineup(1);
  const std::map<std::int32_t, std::int32_t> pos = column("position");
  EXPECT_TRUE(pos.at(1) == 0 || pos.at(12) == 0);  // one of the two goalkeepers
  int keepers = 0, bench = 0, starters = 0;
  for (const auto& [player, position] : pos) {
    keepers += position == 0;
    bench += position == 32;
    starters += position > 0 && position < 32;
  }
  EXPECT_EQ(keepers, 1);
  EXPECT_EQ(starters, 10);
  EXPECT_EQ(bench, 5);
}

TEST_F(Lineup, TheFormationFitPutsEachStarterWhereHePlaysBest) {
  // Starters listed at the wrong slots: the fit moves each to his own.
  std::vector<Player> squad = fullSquad();
  const std::int32_t shuffled[10] = {27, 25, 18, 17, 13, 12, 7, 6, 5, 3};
  for (int i = 0; i < 10; ++i) squad[1 + i].position = shuffled[i];
  load(squad, {});
  // Without the team AI's solver nothing is fitted.
  const std::map<std::int32_t, std::int32_t> unfitted = column("position");
  ROSTER_setAssignSolver(nullptr);
  ROSTER_fitFormation(1);
  EXPECT_EQ(column("position"), unfitted);
  ROSTER_setAssignSolver(ASSIGN_solve);
  ROSTER_fitFormation(1);
  const std::map<std::int32_t, std::int32_t> pos = column("position");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pos.at(2 + i), squad[1 + i].preferred) << 2 + i;
  // An unknown formation changes nothing.
  ROSTER_setFormationSource([](std::int32_t) -> const std::uint8_t* { return nullptr; });
  ROSTER_fitFormation(1);
  EXPECT_EQ(column("position"), pos);
}

TEST_F(Lineup, PlayingCost) {
  EXPECT_EQ(ROSTER_defaultPlayingCost(7, 7), 0);
  // 3 (line 1, side 3) at 5 (line 1, side 2): 1 + 10 * 1 + 1.
  EXPECT_EQ(ROSTER_defaultPlayingCost(3, 5), 12);
  // 0 (line 0, side 2) at 29 (line 6, side 3): 250 + 10 + 1.
  EXPECT_EQ(ROSTER_defaultPlayingCost(0, 29), 261);
  // 8 (side 0) at 14 (side 4): lines 1 and 2, sides 4 apart.
  EXPECT_EQ(ROSTER_defaultPlayingCost(8, 14), 10 + 10 * 1 + 1);
  EXPECT_GT(ROSTER_defaultPlayingCost(40, 3), 0);
}

}  // namespace
