// Player cards, squad lists, market values and contract statuses, on the
// shipped database.
#include <algorithm>
#include <vector>

#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_rating.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "control_fixture.h"

namespace {

namespace db = DB::PELUX;

class CardsTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    bridge_ = TM::DebugDB::instance();
    std::int32_t teams[64];
    const int n = bridge_->leagueTeams(14, teams, 64);
    ASSERT_GE(n, 2);
    team_ = teams[0];
    other_ = teams[1];
  }

  static db::RecordList rows(const char* table, const db::Condition& where) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(where), table).selectAll();
  }
  static db::RecordList rows(const char* table, const char* key, std::int32_t id) {
    return rows(table, db::Condition(key, 0, id));
  }
  static std::vector<std::int32_t> linked(std::int32_t team) {
    std::vector<std::int32_t> out;
    const db::RecordList links = rows("teamplayerlinks", "teamid", team);
    for (std::int32_t i = 0; i < links.size(); ++i) out.push_back(links[i].getInt("playerid"));
    return out;
  }
  static std::int32_t position(std::int32_t player) {
    return rows("players", "playerid", player)[0].getInt("preferredposition1");
  }
  void setInt(const char* table, std::int32_t playerId, const char* column, std::int32_t v) {
    db::SetInt op(column, v);
    ASSERT_TRUE(bridge_->updateCursor(table, "playerid", playerId, &op));
  }

  TM::DebugDB* bridge_ = nullptr;
  std::int32_t team_ = 0, other_ = 0;
};

TEST_F(CardsTest, ACardReadsTheDatabaseAndDefaultsWhatHasNoStatistics) {
  const std::vector<std::int32_t> players = linked(team_);
  ASSERT_FALSE(players.empty());
  std::int32_t outfield = 0;
  for (std::int32_t p : players)
    if (position(p) != 0 && rows("playerstats", "playerid", p).size() == 0) outfield = p;
  ASSERT_NE(outfield, 0) << "an outfield player without statistics";

  TM::PlayerCard card;
  bridge_->readPlayerStats(outfield, &card, nullptr, nullptr);
  const db::RecordList playerRows = rows("players", "playerid", outfield);
  const auto row = playerRows[0];
  EXPECT_EQ(card.v[6], row.getInt("heading"));
  EXPECT_EQ(card.v[18], row.getInt("throwing"));
  EXPECT_EQ(card.v[30], row.getInt("handling"));
  // No statistics: rested, a match rating of 5, morale 75.
  EXPECT_EQ(card.v[19], 0);
  EXPECT_EQ(card.v[20], 100);
  EXPECT_EQ(card.v[21], 5);
  EXPECT_EQ(card.v[22], 75);
  // Every card is 24 with potential 4, so in the third growth band.
  EXPECT_EQ(card.v[27], 24);
  EXPECT_EQ(card.v[29], 4);
  EXPECT_EQ(card.v[26], 3);
  // The rating is the position's, not the stored overall; the star class follows it.
  std::int32_t expected[32] = {};
  std::copy(card.v, card.v + 31, expected);
  EXPECT_EQ(card.v[0], TM::attributeRating(position(outfield), expected));
  EXPECT_EQ(card.v[28], card.v[0] < 50 ? 1 : std::min(10, (card.v[0] - 50) / 5 + 2));

  // With statistics the card shows them.
  setInt("playerstats", outfield, "fatigue", 30);
  setInt("playerstats", outfield, "matchrating", 7);
  setInt("playerstats", outfield, "playermorale", 60);
  bridge_->readPlayerStats(outfield, &card, nullptr, nullptr);
  EXPECT_EQ(card.v[19], 30);
  EXPECT_EQ(card.v[20], 70);
  EXPECT_EQ(card.v[21], 7);
  EXPECT_EQ(card.v[22], 60);

  // A player without a "players" row leaves the card as it was.
  TM::PlayerCard untouched;
  untouched.v[0] = untouched.v[22] = -7;
  bridge_->readPlayerStats(987654, &untouched, nullptr, nullptr);
  EXPECT_EQ(untouched.v[0], -7);
  EXPECT_EQ(untouched.v[22], -7);
}

TEST_F(CardsTest, GrowthProgressFollowsTheCountersOfTheRightGroups) {
  std::int32_t keeper = 0, outfield = 0;
  for (std::int32_t p : linked(team_)) (position(p) == 0 ? keeper : outfield) = p;
  ASSERT_NE(keeper, 0);
  ASSERT_NE(outfield, 0);
  // heading, passing, shooting, sprints, tackling, technique, gkagility, gkskill
  const std::int32_t counters[TM::DebugDB::GROWTH_GROUPS] = {1, 2, 3, 4, 5, 6, 7, 2};
  bridge_->setGrowthCounters(outfield, counters);
  bridge_->setGrowthCounters(keeper, counters);

  TM::PlayerCard card, cleared;
  cleared.v[3] = 9;
  TM::GrowthProgress progress;
  bridge_->readPlayerStats(outfield, &card, &cleared, &progress);
  EXPECT_EQ(cleared.v[3], 0);
  const struct {
    int index;
    std::int32_t outfield, keeper;
  } cases[] = {
      {6, 14, 0},  {3, 14, 0},  {10, 28, 0}, {7, 28, 0},  {14, 42, 0},  {13, 42, 0},  {9, 57, 0},
      {15, 57, 0}, {16, 57, 0}, {1, 57, 0},  {17, 71, 0}, {8, 71, 0},   {5, 85, 0},   {4, 85, 0},
      {2, 85, 0},  {11, 0, 100}, {12, 0, 100}, {18, 0, 28}, {0, 0, 0},   {30, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(progress.v[c.index], c.outfield) << "outfield index " << c.index;
  bridge_->readPlayerStats(keeper, &card, nullptr, &progress);
  for (const auto& c : cases) EXPECT_EQ(progress.v[c.index], c.keeper) << "keeper index " << c.index;
}

TEST_F(CardsTest, MarketValuesByRatingAndPositionGroup) {
  const struct {
    std::int32_t overall, position, value;
  } cases[] = {
      {51, 27, 100000},      // forward: 125 % of 100000, rounded to 100000
      {90, 0, 7500000},      // goalkeeper: half of 15000000
      {30, 12, 100000},      // 50 and lower price as 51
      {75, 12, 2000000},     // midfielder at the base
      {75, 32, 2000000},     // above the forwards counts as midfield
      {62, 4, 400000},       // defender: 75 % of 500000 = 375000, to the nearest 100000
      {100, 5, 22500000},    // the top of the table
      {88, 30, 16300000},    // 125 % of 13000000 = 16250000, to the nearest 100000
  };
  for (const auto& c : cases)
    EXPECT_EQ(TM::DebugDB::playerValue(c.overall, c.position), c.value) << c.overall << " at " << c.position;
  EXPECT_EQ(TM::DebugDB::classAmount(0), 100);
  EXPECT_EQ(TM::DebugDB::classAmount(1), 100);
  EXPECT_EQ(TM::DebugDB::classAmount(7), 700);
  EXPECT_EQ(TM::DebugDB::classAmount(10), 1000);
}

TEST_F(CardsTest, ASquadListsTheTeamWithValuesAndAtMostFourOfferedContracts) {
  const std::vector<std::int32_t> players = linked(team_);
  ASSERT_GE(players.size(), 8u);
  // One player carries a stored status, which wins over any lot.
  const std::int32_t stored = players[1];
  bridge_->setContractStatus(stored, 5);
  EXPECT_EQ(bridge_->contractStatusOf(stored), 5);

  TM::SquadList list;
  list.teamId = team_;
  bridge_->readSquad(&list);
  ASSERT_EQ(list.count, static_cast<std::int32_t>(std::min<std::size_t>(players.size(), 40)));
  std::vector<std::int32_t> overall;
  for (int i = 0; i < list.count; ++i) overall.push_back(list.entries[i].overall);
  std::sort(overall.rbegin(), overall.rend());
  const std::int32_t threshold = overall[list.count * 3 / 4];

  int offered = 0;
  for (int i = 0; i < list.count; ++i) {
    const TM::SquadEntry& e = list.entries[i];
    SCOPED_TRACE(e.playerId);
    EXPECT_EQ(e.playerId, players[i]);
    TM::PlayerCard card;
    bridge_->readPlayerStats(e.playerId, &card, nullptr, nullptr);
    EXPECT_EQ(e.overall, card.v[0]);
    EXPECT_EQ(e.position, position(e.playerId));
    EXPECT_EQ(e.growthStatus, 3);
    EXPECT_EQ(e.age, 24);
    EXPECT_EQ(e.potential, 4);
    EXPECT_EQ(e.value, TM::DebugDB::playerValue(e.overall, e.position));
    EXPECT_EQ(e.classAmount, TM::DebugDB::classAmount(card.v[28]));
    EXPECT_EQ(e.classAmountCopy, e.classAmount);
    EXPECT_EQ(e.bidTeamId, 0);
    EXPECT_EQ(e.bidAmount, 0);
    if (e.playerId == stored) {
      EXPECT_EQ(e.contractStatus, 5);
      continue;
    }
    ASSERT_TRUE(e.contractStatus == 2 || e.contractStatus == 3) << e.contractStatus;
    if (e.contractStatus == 3) {
      ++offered;
      EXPECT_NE(e.position, 0) << "a goalkeeper is never offered";
      EXPECT_LE(e.overall, threshold);
    }
  }
  EXPECT_LE(offered, 4);
  // Reading is not writing: no status was stored for the others.
  EXPECT_EQ(bridge_->contractStatusOf(players[0]), 0);

  // The same date and team give the same statuses.
  TM::SquadList again;
  again.teamId = team_;
  bridge_->readSquad(&again);
  ASSERT_EQ(again.count, list.count);
  for (int i = 0; i < list.count; ++i) EXPECT_EQ(again.entries[i].contractStatus, list.entries[i].contractStatus);

  // The linked players' virtual contract status is the bridge's.
  bridge_->setContractStatus(players[0], 3);
  EXPECT_EQ(bridge_->contractStatusOf(players[0]), 3);
}

TEST_F(CardsTest, MovingALinkAndAListNeverPastForty) {
  const std::vector<std::int32_t> mine = linked(team_);
  const std::vector<std::int32_t> theirs = linked(other_);
  ASSERT_FALSE(theirs.empty());

  // A link that does not exist: nothing changes.
  bridge_->moveToTeam(team_, theirs[0], 555555);
  EXPECT_EQ(linked(team_), mine);
  EXPECT_EQ(linked(other_), theirs);

  // An existing link moves, as a reserve.
  bridge_->moveToTeam(other_, theirs[0], team_);
  const db::RecordList moved = rows(
      "teamplayerlinks", db::Condition::andAlso(db::Condition("teamid", 0, team_), db::Condition("playerid", 1, theirs[0])));
  ASSERT_EQ(moved.size(), 1);
  EXPECT_EQ(moved[0].getInt("position"), 33);
  EXPECT_EQ(linked(other_).size(), theirs.size() - 1);

  // Fill the team beyond the list's room from other clubs.
  std::int32_t teams[64];
  const int n = bridge_->leagueTeams(14, teams, 64);
  for (int t = 1; t < n && linked(team_).size() <= 45; ++t)
    for (std::int32_t p : linked(teams[t])) bridge_->moveToTeam(teams[t], p, team_);
  const std::vector<std::int32_t> all = linked(team_);
  ASSERT_GT(all.size(), 40u);
  TM::SquadList list;
  list.teamId = team_;
  bridge_->readSquad(&list);
  ASSERT_EQ(list.count, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(list.entries[i].playerId, all[i]);
}

}  // namespace
