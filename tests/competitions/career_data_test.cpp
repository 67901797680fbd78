// The shipped database carries what a career needs in every league: squads of
// at least 18 linked players with two goalkeepers, the special players' row
// and a prestige for each club, and the texts of every objective and bonus.
#include <map>
#include <set>

#include "competitions/tm_career.h"
#include "tm_fixture.h"

namespace {

namespace db = DB::PELUX;
using namespace tmtest;

// Selects the main database on each call, so the read does not depend on which database was
// selected before. The where-clause that holds for every row turns the query into a read of the
// whole table.
db::RecordList all(const char* table) {
  db::Database* d = db::selectMainDatabase();
  return d->findTable(d->whereTrue(), table).selectAll();
}

// Reads each table once into maps keyed by player or team id, then checks every league link
// against them, so the last loop needs no query per club.
TEST_F(SeasonTest, EveryClubOfALeagueCanBeManaged) {
  openShipped();
  std::map<std::int32_t, std::int32_t> position;  // player id -> preferred position
  const db::RecordList players = all("players");
  for (std::int32_t i = 0; i < players.size(); ++i)
    position[players[i].getInt("playerid")] = players[i].getInt("preferredposition1");
  std::map<std::int32_t, std::int32_t> prestige;
  const db::RecordList teams = all("teams");
  for (std::int32_t i = 0; i < teams.size(); ++i) prestige[teams[i].getInt("teamid")] = teams[i].getInt("teamprestige");
  std::set<std::int32_t> special;
  const db::RecordList specials = all("specialteamplayers");
  for (std::int32_t i = 0; i < specials.size(); ++i) special.insert(specials[i].getInt("teamid"));
  std::map<std::int32_t, std::pair<int, int>> squad;  // team -> players, keepers
  const db::RecordList links = all("teamplayerlinks");
  for (std::int32_t i = 0; i < links.size(); ++i) {
    // The reference goes into the map, where a team's first link creates the pair as 0 and 0
    // before it is counted up.
    auto& [count, keepers] = squad[links[i].getInt("teamid")];
    ++count;
    // Looked up with find: indexing would insert an unknown player at position 0, and he would
    // then count as a goalkeeper.
    const auto p = position.find(links[i].getInt("playerid"));
    ASSERT_NE(p, position.end()) << "a link to a missing player " << links[i].getInt("playerid");
    if (p->second == 0) ++keepers;
  }

  const db::RecordList clubs = all("leagueteamlinks");
  // Without a lower bound an empty table would pass, as the loop below would check nothing.
  ASSERT_GT(clubs.size(), 100);
  for (std::int32_t i = 0; i < clubs.size(); ++i) {
    const std::int32_t team = clubs[i].getInt("teamid");
    const std::int32_t league = clubs[i].getInt("leagueid");
    SCOPED_TRACE("team " + std::to_string(team) + " of league " + std::to_string(league));
    // A club with no links at all gets a fresh pair of zeros here and fails the check on its squad
    // size.
    EXPECT_GE(squad[team].first, 18);
    EXPECT_GE(squad[team].second, 2);
    EXPECT_TRUE(special.count(team));
    ASSERT_TRUE(prestige.count(team));
    EXPECT_GE(prestige[team], 1);
  }
}

TEST_F(SeasonTest, EveryObjectiveAndBonusHasItsText) {
  openShipped();
  // A set, since objectives may share a text: each id is looked up once.
  std::set<std::int32_t> ids = {9370, 9444, 9446, 9448, 9452};  // the bonuses
  for (int kind = 0; kind < TM::CareerContractImpl::TEMPLATES; ++kind)
    for (std::uint16_t text : TM::CareerContractImpl::objectiveTemplate(kind).text)
      if (text) ids.insert(text);
  ASSERT_GT(ids.size(), 30u);
  db::Database* d = db::selectLanguageDatabase();
  for (std::int32_t id : ids) {
    const db::RecordList rows = d->findTable(d->where(db::Condition("textid", 0, id)), "language").selectAll();
    ASSERT_EQ(rows.size(), 1) << "text " << id;
    EXPECT_FALSE(std::string(rows[0].getString("string").c_str()).empty()) << "text " << id;
  }
  // The loop worked on the language database, so the main one is selected again before the test
  // ends.
  db::selectMainDatabase();
}

}  // namespace
