// The clubs the commentary names by team id are clubs of the shipped world,
// where its lines mean them to be: the derby and rival pairings, the team line
// and the strength pairs name clubs of the top leagues (or of the
// international clubs' league), the clubs the European competitions bring
// together; the two clubs of a strength pair play in one league.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "db/db_fixture.h"
#include "present/commentary.h"
#include "tools/fileutil.h"

namespace {

using namespace dbtest;

// The league of the clubs of the countries without a league of their own.
constexpr std::int64_t kInternationalClubs = 76;

struct World {
  std::set<std::int64_t> teams;
  std::map<std::int64_t, std::int64_t> leagueOf, levelOf;
};

class CommentaryTeamsTest : public DbTest {
 protected:
  World read() {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DIR) + "/data/cmn/kova.db", &bytes, &error)) << error;
    World w;
    if (bytes.empty()) return w;
    db::Database* d = openImage(bytes);
    db::makeCurrent(d);
    auto column = [&](const char* table, const char* name) {
      return db::TableDef(d->tableDefinition(table)).columnByName(name);
    };
    auto each = [&](const char* table, auto&& visit) {
      db::RecordList rows = d->findTable(d->whereTrue(), table).selectAll();
      for (int r = 0; r < rows.size(); ++r) visit(rows.at(r));
    };
    const db::ColumnDescriptor teamId = column("teams", "teamid");
    each("teams", [&](auto r) { w.teams.insert(db::readColumnValue(r, teamId)); });
    const db::ColumnDescriptor linkLeague = column("leagueteamlinks", "leagueid");
    const db::ColumnDescriptor linkTeam = column("leagueteamlinks", "teamid");
    each("leagueteamlinks", [&](auto r) {
      w.leagueOf[db::readColumnValue(r, linkTeam)] = db::readColumnValue(r, linkLeague);
    });
    const db::ColumnDescriptor leagueId = column("leagues", "leagueid");
    const db::ColumnDescriptor level = column("leagues", "level");
    each("leagues", [&](auto r) { w.levelOf[db::readColumnValue(r, leagueId)] = db::readColumnValue(r, level); });
    return w;
  }
};

TEST_F(CommentaryTeamsTest, EveryClubTheLinesNameIsAClubOfTheShippedWorldWhereTheLinesMeanIt) {
  const World w = read();
  ASSERT_GT(w.teams.size(), 400u);
  auto topClub = [&](std::int32_t id, const char* table) {
    ASSERT_TRUE(w.teams.count(id)) << table << ": team " << id << " is not in the world";
    ASSERT_TRUE(w.leagueOf.count(id)) << table << ": team " << id << " plays in no league";
    const std::int64_t league = w.leagueOf.at(id);
    EXPECT_TRUE(w.levelOf.at(league) == 0 || league == kInternationalClubs)
        << table << ": team " << id << " plays in league " << league << " of level " << w.levelOf.at(league);
  };
  for (const auto& row : COMMENTARY_derbyTable()) {
    topClub(row[0], "derby");
    topClub(row[1], "derby");
  }
  for (const auto& row : COMMENTARY_rivalTable()) {
    topClub(row[0], "rival");
    topClub(row[1], "rival");
  }
  for (std::int32_t id : COMMENTARY_teamLineTeams()) topClub(id, "team line");
  for (const auto& row : COMMENTARY_strengthPairTable()) {
    topClub(row[0], "strength pair");
    topClub(row[1], "strength pair");
    if (w.leagueOf.count(row[0]) && w.leagueOf.count(row[1])) {
      EXPECT_EQ(w.leagueOf.at(row[0]), w.leagueOf.at(row[1])) << "strength pair " << row[0] << ", " << row[1];
    }
  }
  EXPECT_EQ(COMMENTARY_derbyTable().size(), 28u);
  EXPECT_EQ(COMMENTARY_rivalTable().size(), 26u);
  EXPECT_EQ(COMMENTARY_strengthPairTable().size(), 14u);
  EXPECT_EQ(COMMENTARY_teamLineTeams().size(), 20u);
}

}  // namespace
