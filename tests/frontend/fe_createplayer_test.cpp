// The create-a-player command on the shipped database: the first free
// created-player id, every column of the design, the text-id choices and the
// squad link; with every id taken nothing is written.
#include <gtest/gtest.h>

#include <string>

#include "db/loaded.h"
#include "frontend/fe_createplayer.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;

// Sends create-player request strings through the GUI command dispatcher and checks what lands in
// the players and teamplayerlinks tables. create() issues the request, then player() and link()
// read the rows back. Ids are handed out in order, so the tests predict them by counting calls and
// rely on starting with no created player in the range. The last test narrows that range and has
// to restore it at its end.
class FeCreatePlayer : public fetest::ShippedDatabase {
 protected:
  static void create(const std::string& parameters) {
    EXPECT_TRUE(GUI::gameCommand("game_createplayer", parameters.c_str()));
  }
  // The player's row (a list of one; its records live as long as the list).
  static db::RecordList player(std::int32_t id) {
    db::RecordList r = rows("players", "playerid", id);
    // A non-fatal check, because gtest's fatal ones need a function returning void. A wrong count
    // is reported and the list still goes back to the caller.
    EXPECT_EQ(r.size(), 1) << id;
    return r;
  }
  static db::RecordList link(std::int32_t team, std::int32_t id) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, id))),
                        "teamplayerlinks")
        .selectAll();
  }
};

const char* const kDesign =
    "team=11&firstname=Tavo&lastname=Brennick&position=$603&preferredfoot=$2157&longsleeve=$3214"
    "&hairid=4&facialhairstyle=2&headtypeid=9&height=188&weight=82&boottype=3&socktype=5&haircolourid=6"
    "&aggression=11&awareness=12&balance=13&ballcontrol=14&dribbling=15&heading=16&longballs=17&marking=18"
    "&pace=19&passing=20&reflexes=21&rushing=22&shotaccuracy=23&shotpower=24&stamina=25&strength=26"
    "&tackling=27&throwing=28";

TEST_F(FeCreatePlayer, WritesTheWholeDesignAndTheSquadLink) {
  ASSERT_EQ(FE_freeCreatedPlayerId(), 200000);
  create(kDesign);
  const db::RecordList row = player(200000);
  ASSERT_EQ(row.size(), 1);
  const db::Record p = row[0];
  // Several request names differ from the columns they fill: hairid goes to hairtypeid, headtypeid
  // to facetypeid, boottype to shoecolor. position=$603 becomes 3 and fills all three preferred
  // positions.
  const struct {
    const char* column;
    int value;
  } columns[] = {{"hairtypeid", 4}, {"facialhairstyleid", 2}, {"facetypeid", 9}, {"height", 188}, {"weight", 82},
                 {"preferredposition1", 3}, {"preferredposition2", 3}, {"preferredposition3", 3},
                 {"shoecolor", 3}, {"legtypeid", 5}, {"preferredfoot", 1}, {"sleevelength", 0},
                 {"haircolorid", 6}, {"aggression", 11}, {"balance", 13}, {"pace", 19}, {"throwing", 28}};
  for (const auto& c : columns) EXPECT_EQ(p.getInt(c.column), c.value) << c.column;
  EXPECT_STREQ(p.getString("firstname").c_str(), "Tavo");
  EXPECT_STREQ(p.getString("surname").c_str(), "Brennick");
  const db::RecordList l = link(11, 200000);
  ASSERT_EQ(l.size(), 1);
  // Neither number is in the request: the design asks for position 3, but the link gets 33.
  EXPECT_EQ(l[0].getInt("jerseynumber"), 69);
  EXPECT_EQ(l[0].getInt("position"), 33);
}

TEST_F(FeCreatePlayer, TakesTheFirstFreeId) {
  create("team=1&lastname=One");
  create("team=1&lastname=Two");
  EXPECT_STREQ(player(200001)[0].getString("surname").c_str(), "Two");
  // With 200000 and 200001 taken the next is 200002.
  EXPECT_EQ(FE_freeCreatedPlayerId(), 200002);
  create("team=1&lastname=Three");
  EXPECT_STREQ(player(200002)[0].getString("surname").c_str(), "Three");
  EXPECT_EQ(link(1, 200002).size(), 1);
}

TEST_F(FeCreatePlayer, TextIdChoicesReadAfterTheirFirstCharacter) {
  // Without the $ a digit is lost instead: 2157 reads as 157 and gives 2, where $2157 gives 1.
  // Positions count from 600, so $630 is stored as 30.
  const struct {
    const char* parameters;
    const char* column;
    int value;
  } cases[] = {{"preferredfoot=$2157", "preferredfoot", 1}, {"preferredfoot=$2156", "preferredfoot", 0},
               {"preferredfoot=$2158", "preferredfoot", 2}, {"preferredfoot=2157", "preferredfoot", 2},
               {"longsleeve=$3214", "sleevelength", 0},      {"longsleeve=$3213", "sleevelength", 1},
               {"position=$630", "preferredposition1", 30},  {"position=$600", "preferredposition2", 0}};
  // Each create takes the next free id, so the eight cases land on 200000 to 200007.
  std::int32_t id = 200000;
  for (const auto& c : cases) {
    create(std::string("team=1&") + c.parameters);
    const db::RecordList row = player(id);
    ASSERT_EQ(row.size(), 1) << c.parameters;
    EXPECT_EQ(row[0].getInt(c.column), c.value) << c.parameters;
    ++id;
  }
}

TEST_F(FeCreatePlayer, WritesNothingWhenEveryIdIsTaken) {
  // The last ten ids of the range stand for it (the loaded table has room
  // for a few hundred new rows, not a thousand).
  FE_setCreatedPlayerRange(200990, FE_LAST_CREATED_PLAYER);
  db::Table* players = db::openTable("players");
  ASSERT_NE(players, nullptr);
  // Takes nine of the ten ids, leaving 200999 to show that the last id of the range can still be
  // used.
  for (std::int32_t id = 200990; id < 200999; ++id) ASSERT_TRUE(players->insertRecord(db::Condition("playerid", 0, id)));
  EXPECT_EQ(FE_freeCreatedPlayerId(), 200999);
  create("team=1&lastname=Last");
  EXPECT_STREQ(player(200999)[0].getString("surname").c_str(), "Last");
  EXPECT_EQ(FE_freeCreatedPlayerId(), -1);
  // Counted after Last was linked, so any growth from here on comes from the request that finds no
  // id.
  const std::int32_t linksBefore = rows("teamplayerlinks", "teamid", 1).size();
  // create() still expects the command to report true, although no id is left.
  create("team=1&lastname=None");
  EXPECT_EQ(rows("teamplayerlinks", "teamid", 1).size(), linksBefore);
  EXPECT_EQ(rows("players", "playerid", 201000).size(), 0);
  FE_setCreatedPlayerRange(FE_FIRST_CREATED_PLAYER, FE_LAST_CREATED_PLAYER);
}

}  // namespace
