// The link import: team and match files become database teams and players
// through the conversion rules, a match file sets up the linked match, and a
// file outside the limits is refused whole before anything is written.
#include <algorithm>

#include "competitions/tmdb_setup.h"
#include "db/loaders.h"
#include "link_fixture.h"
#include "platform/inputcmd.h"

namespace linktest {
namespace {

// Small rules of the tests' own: team and player keys copied as they are.
const char* const kPlainRules =
    "team\tqelteamid\t:=\tqelteamid\n"
    "team\tqelstatus\t:=\tstatus\n"
    "team\tteamnameten\t:=\tname\n"
    "team\tteamnamefive\t:=\tabbr\n"
    "team\tformationid\t:=\tformation\n"
    "team\tgenerickitid\t:=\tkits\n"
    "team\tkickerleftcornerid\t:=\tleft\n"
    "team\tkickerpenaltyid\t:=\tpen\n"
    "player\tplayerid\t:=\tid\n"
    "player\tsurname\t:=\tname\n"
    "player\tjerseynumber\t:=\tnumber\n"
    "player\tiscaptain\t:=\tcaptain\n"
    "player\tkovaid\t:=\tlooks\n"
    "match\tuserteamqelid\t:=\tuser\n"
    "match\tplaywithextratime\t:=\tet\n"
    "match\tplaywithgoldengoal\t:=\tgg\n"
    "match\tplaywithsilvergoal\t:=\tsg\n"
    "match\tplaywithpenaltyshootout\t:=\tpk\n";

std::string team(int qel, const std::string& extra = "") {
  return "NEW TEAM\nqelteamid\t" + std::to_string(qel) + "\nname\tClub" + std::to_string(qel) + "\nabbr\tC" +
         std::to_string(qel % 100) + "\n" + extra + "END\n";
}
std::string player(int qel, const std::string& extra = "") {
  return "NEW PLAYER\nid\t" + std::to_string(qel) + "\nname\tP" + std::to_string(qel) + "\nnumber\t" +
         std::to_string(qel % 100) + "\n" + extra + "END\n";
}
std::string players(int first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += player(first + i);
  return out;
}

class LinkImportTest : public LinkTest {
 protected:
  std::u16string rules() { return linkText(kPlainRules); }
  // The team's link row of the player.
  static std::int32_t position(std::int32_t team, std::int32_t player) {
    return intOf("teamplayerlinks", Db::keys("teamid", team, "playerid", player), "position");
  }
};

// The shipped sample team file through the shipped rules: one club, its
// names, league, kits, formation, 22 players in file order with their
// positions and special players; the removal takes every row away again.
TEST_F(LinkImportTest, TheShippedSampleTeamFileThroughTheShippedRules) {
  const std::u16string text = linkText(sourceFile("sample_team.txt"));
  ASSERT_TRUE(import(text, shippedRules())) << tmtest::alerts();
  QelTrelis::Instance* s = QelTrelis::getInstance();
  const std::int32_t t = s->teamId(0);
  EXPECT_EQ(t, QelTrelis::FIRST_IMPORTED_ID);
  EXPECT_EQ(s->qelTeamId(0), 5001);
  EXPECT_EQ(s->fileType(), u"1.0");
  EXPECT_EQ(s->title(), u"Harbour Town squad");
  EXPECT_FALSE(s->linkedMatch()) << "a team file starts no match";
  EXPECT_EQ(s->leagueId(0), QelTrelis::LINK_LEAGUE_B) << "a human-managed club";
  EXPECT_EQ(s->importedTeamStatus(), 1);
  EXPECT_EQ(Db::rows("leagueteamlinks", Db::keys("leagueid", 402, "teamid", t)).size(), 1);
  EXPECT_STREQ(DB::PELUX::lookupText(QelTrelis::longNameTextId(t)).c_str(), "Harbour T.");
  EXPECT_STREQ(DB::PELUX::lookupText(QelTrelis::shortNameTextId(t)).c_str(), "HTA");
  const auto row = Db::key("teamid", 0, t);
  EXPECT_EQ(intOf("teams", row, "formationid"), 1) << "4-4-2";
  EXPECT_EQ(intOf("teams", row, "teamprestige"), 7) << "reputation 14 of 20";
  EXPECT_EQ(intOf("teams", row, "stadiumid"), 26);
  EXPECT_EQ(intOf("teams", row, "generickitid"), t);
  EXPECT_EQ(intOf("teams", row, "genericbanner"), 1);
  // Kits: team 1's template with the file's colours and types.
  for (int kit = 0; kit < 2; ++kit) {
    SCOPED_TRACE(kit);
    const auto k = Db::keys("teamid", t, "kittype", kit);
    ASSERT_EQ(Db::rows("teamkits", k).size(), 1);
    EXPECT_EQ(intOf("teamkits", k, "jerseycolor1"), kit == 0 ? 3 : 1);
    EXPECT_EQ(intOf("teamkits", k, "shortcolor1"), kit == 0 ? 1 : 3);
    EXPECT_EQ(intOf("teamkits", k, "collargeometry"),
              intOf("teamkits", Db::keys("teamid", 1, "kittype", kit), "collargeometry"));
    EXPECT_FLOAT_EQ(Db::rows("teamkits", k)[0].getFloat("shortnumberx"),
                    Db::rows("teamkits", Db::keys("teamid", 1, "kittype", kit))[0].getFloat("shortnumberx"));
  }
  // Players in file order: ids, the club-manager ids, names, shirt numbers, skills.
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 22; ++i) {
    ids.push_back(s->playerId(i));
    EXPECT_EQ(s->playerId(i), QelTrelis::FIRST_IMPORTED_ID + i);
    EXPECT_EQ(s->qelIdOfPlayer(s->playerId(i)), 60001 + i);
    EXPECT_EQ(intOf("teamplayerlinks", Db::keys("teamid", t, "playerid", ids[i]), "jerseynumber"), i + 1);
  }
  const DB::PELUX::RecordList keeper = Db::rows("players", Db::key("playerid", 0, ids[0]));
  ASSERT_EQ(keeper.size(), 1);
  EXPECT_EQ(keeper[0].getInt("preferredposition1"), 0);
  EXPECT_GE(keeper[0].getInt("handling"), 25);
  EXPECT_LE(keeper[0].getInt("handling"), 100);
  EXPECT_GE(keeper[0].getInt("birthdate"), 135949);
  EXPECT_GT(keeper[0].getDbString("surname").length(), 0);
  // Positions: the keeper, the 4-4-2's ten codes in ascending order, five
  // substitutes, the rest reserves.
  EXPECT_EQ(position(t, ids[0]), 0);
  std::vector<std::int32_t> outfield;
  for (int i = 1; i <= 10; ++i) outfield.push_back(position(t, ids[i]));
  EXPECT_TRUE(std::is_sorted(outfield.begin(), outfield.end()));
  EXPECT_EQ(std::adjacent_find(outfield.begin(), outfield.end()), outfield.end());
  for (int i = 11; i <= 15; ++i) EXPECT_EQ(position(t, ids[i]), 32) << i;
  for (int i = 16; i < 22; ++i) EXPECT_EQ(position(t, ids[i]), 33) << i;
  // Special players: the captain by his flag, the takers by their club-manager ids.
  const auto sp = Db::key("teamid", 0, t);
  EXPECT_EQ(intOf("specialteamplayers", sp, "captain"), ids[5]);
  EXPECT_EQ(intOf("specialteamplayers", sp, "leftcornerkicktakerid"), ids[7]);
  EXPECT_EQ(intOf("specialteamplayers", sp, "penaltytakerid"), ids[10]);
  EXPECT_EQ(s->freeTeamSlots(), 7);

  s->removeImportedTeams();
  EXPECT_EQ(importedTeams(), 0);
  EXPECT_EQ(importedPlayers(), 0);
  EXPECT_EQ(Db::rows("teamplayerlinks", Db::key("teamid", 0, t)).size(), 0);
  EXPECT_EQ(Db::rows("teamkits", Db::keys("teamid", t, "kittype", 0)).size(), 0);
  EXPECT_EQ(Db::rows("specialteamplayers", sp).size(), 0);
  EXPECT_EQ(Db::rows("leagueteamlinks", Db::keys("leagueid", 402, "teamid", t)).size(), 0);
  EXPECT_TRUE(DB::PELUX::lookupText(QelTrelis::longNameTextId(t)).empty());
  EXPECT_EQ(s->qelIdOfPlayer(ids[3]), 0) << "a former player maps to no club-manager id";
  EXPECT_EQ(s->qelTeamId(0), 5001) << "the club-manager ids stay";
  EXPECT_EQ(s->freeTeamSlots(), 8);
}

// Two teams and five players in order: the first team's three players are
// placed when the second team begins, the second's two at the end; the file
// type and title are kept; a freed id is used again.
TEST_F(LinkImportTest, TwoTeamsAndFivePlayersArePlacedInOrder) {
  const std::string file = "FILE TYPE\ntrelis\tx\ntitle\ty\nEND\n" + team(11, "status\t1\n") + players(100, 3) +
                           "SOMETHING\tELSE\n" + team(12) + players(200, 2);
  ASSERT_TRUE(import(linkText(file), rules())) << tmtest::alerts();
  QelTrelis::Instance* s = QelTrelis::getInstance();
  EXPECT_EQ(s->fileType(), u"x");
  EXPECT_EQ(s->title(), u"y");
  const std::int32_t a = s->teamId(0), b = s->teamId(1);
  EXPECT_EQ(a, 201000);
  EXPECT_EQ(b, 201001);
  EXPECT_EQ(s->leagueId(0), 402);
  EXPECT_EQ(s->leagueId(1), 403);
  EXPECT_EQ(s->importedTeamStatus(), 0) << "the status of the team imported last";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->qelIdOfPlayer(201000 + i), i < 3 ? 100 + i : 200 + i - 3);
  EXPECT_EQ(Db::rows("teamplayerlinks", Db::key("teamid", 0, a)).size(), 3);
  EXPECT_EQ(Db::rows("teamplayerlinks", Db::key("teamid", 0, b)).size(), 2);
  EXPECT_EQ(position(a, 201000), 0);
  EXPECT_GT(position(a, 201001), 0);
  EXPECT_EQ(position(b, 201003), 0);
  EXPECT_EQ(Db::rows("specialteamplayers", Db::key("teamid", 0, a)).size(), 1);
  EXPECT_EQ(Db::rows("specialteamplayers", Db::key("teamid", 0, b)).size(), 1);
  // A team of two: every fallback special player is one of its own players.
  for (const char* column : {"captain", "leftcornerkicktakerid", "rightcornerkicktakerid", "kicktakerid",
                             "penaltytakerid"}) {
    const std::int32_t p = intOf("specialteamplayers", Db::key("teamid", 0, b), column);
    EXPECT_TRUE(p == 201003 || p == 201004) << column << " " << p;
  }
  s->removeImportedTeams();
  ASSERT_TRUE(import(linkText(team(13)), rules()));
  EXPECT_EQ(s->teamId(0), 201000) << "the freed id";
}

// The formation is kept only when it names an eleven-a-side formation;
// otherwise 4_4_2N (id 1) is taken.
TEST_F(LinkImportTest, FormationsThatAreNotElevenASideFallBackTo442) {
  const struct {
    const char* formation;
    std::int32_t expected;
  } cases[] = {{"", 1}, {"0", 1}, {"99", 1}, {"20", 20}, {"10", 10}, {"15", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formation);
    const std::string extra = *c.formation ? std::string("formation\t") + c.formation + "\n" : "";
    ASSERT_TRUE(import(linkText(team(21, extra)), rules()));
    QelTrelis::Instance* s = QelTrelis::getInstance();
    EXPECT_EQ(intOf("teams", Db::key("teamid", 0, s->teamId(0)), "formationid"), c.expected);
    s->removeImportedTeams();
  }
}

// A team whose kit id names an existing team wears that team's kits (no
// kit rows of its own); an imported or unknown id gives kit rows from team 1.
TEST_F(LinkImportTest, KitsAreBorrowedOrCopiedFromTheTemplate) {
  const std::int32_t banner12 = intOf("teams", Db::key("teamid", 0, 12), "genericbanner");
  ASSERT_NE(banner12, -999);
  const struct {
    const char* kits;
    bool borrowed;
  } cases[] = {{"12", true}, {"201500", false}, {"150000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kits);
    ASSERT_TRUE(import(linkText(team(31, std::string("kits\t") + c.kits + "\nhomekitshirtcol1\t9\n")), rules()));
    QelTrelis::Instance* s = QelTrelis::getInstance();
    const std::int32_t t = s->teamId(0);
    const auto row = Db::key("teamid", 0, t);
    EXPECT_EQ(intOf("teams", row, "stadiumid"), 26);
    EXPECT_EQ(Db::rows("teamkits", Db::keys("teamid", t, "kittype", 0)).size(), c.borrowed ? 0 : 1);
    if (c.borrowed) {
      EXPECT_EQ(intOf("teams", row, "generickitid"), 12);
      EXPECT_EQ(intOf("teams", row, "genericbanner"), banner12);
    } else {
      EXPECT_EQ(intOf("teams", row, "generickitid"), t);
      EXPECT_EQ(intOf("teams", row, "genericbanner"), 1);
      EXPECT_EQ(intOf("teamkits", Db::keys("teamid", t, "kittype", 0), "jerseycolor1"), 9);
    }
    s->removeImportedTeams();
  }
}

// A player without a look-alike gets shoe colour 2; with one he takes that
// player's appearance; a value with a minus sign is written as text (and so
// not into an integer column).
TEST_F(LinkImportTest, AppearanceIsCopiedFromTheLookAlike) {
  const DB::PELUX::RecordList source = Db::rows("players", Db::key("playerid", 0, 1));
  ASSERT_EQ(source.size(), 1);
  const std::string file = team(41) + player(1, "looks\t0\n") + player(2, "looks\t1\n");
  ASSERT_TRUE(import(linkText(file), rules()));
  QelTrelis::Instance* s = QelTrelis::getInstance();
  EXPECT_EQ(intOf("players", Db::key("playerid", 0, s->playerId(0)), "shoecolor"), 2);
  for (const char* column : {"facetypeid", "hairtypeid", "haircolorid", "shoecolor", "preferredfoot"})
    EXPECT_EQ(intOf("players", Db::key("playerid", 0, s->playerId(1)), column), source[0].getInt(column)) << column;
}

// The match record: the tie mode from the first of its four flags that is
// set, the stadium, light and weather, the teams and the user's side.
TEST_F(LinkImportTest, AMatchFileSetsUpTheLinkedMatch) {
  const struct {
    const char* flags;
    const char* user;
    std::int32_t tieMode;
    std::int32_t side;
  } cases[] = {
      {"et\t1\ngg\t1\n", "72", 5, 1},
      {"et\t0\ngg\t0\nsg\t0\npk\t0\n", "71", 0, 0},
      {"gg\t1\n", "99", 6, 0},
      {"pk\t1\ngg\t1\n", "72", 7, 1},
      {"sg\t1\net\t1\n", "71", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string file = std::string("MATCH INFO\nuser\t") + c.user + "\n" + c.flags + "END\n" + team(71) +
                             players(700, 12) + team(72) + players(800, 12);
    ASSERT_TRUE(import(linkText(file), rules())) << tmtest::alerts();
    QelTrelis::Instance* s = QelTrelis::getInstance();
    EXPECT_TRUE(s->linkedMatch());
    EXPECT_EQ(CONFIG_getInt("OPTIONS/TIEMODE"), c.tieMode);
    EXPECT_EQ(CONFIG_getInt("STADIUM"), 26);
    EXPECT_EQ(CONFIG_getInt("LIGHTING"), 0);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/WEATHER"), 0);
    EXPECT_EQ(CONFIG_getInt("TRELIS_MODE"), 1);
    EXPECT_EQ(CONFIG_getInt("HOME_TEAM"), s->teamId(0));
    EXPECT_EQ(CONFIG_getInt("AWAY_TEAM"), s->teamId(1));
    EXPECT_EQ(CONFIG_getInt("HOME_KIT"), 0);
    EXPECT_EQ(CONFIG_getInt("AWAY_KIT"), 1);
    EXPECT_EQ(control()->competitionId(), TM::COMPETITION_SINGLE_MATCH);
    EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 0), c.side);
    EXPECT_EQ(INPUTSEL_sideCount(1 - c.side), 0);
    s->checkForMatchTeamRemoval();
    EXPECT_FALSE(s->linkedMatch());
    EXPECT_EQ(importedTeams(), 0);
    INPUTSEL_removeAllPad();
  }
}

// Files outside the limits, and files the import cannot place, are refused
// whole: nothing is written and the link state keeps no new team.
TEST_F(LinkImportTest, FilesOutsideTheLimitsAreRefusedWhole) {
  std::string manyKeys = "NEW TEAM\n";
  for (int k = 0; k < 129; ++k) manyKeys += "key" + std::to_string(k) + "\t1\n";
  manyKeys += "END\n";
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"three teams", team(1) + team(2) + team(3)},
      {"41 players in a team", team(1) + players(100, 41)},
      {"65 players in all", team(1) + players(100, 33) + team(2) + players(200, 32)},
      {"a player before any team", player(5) + team(1)},
      {"129 keys in a record", manyKeys},
      {"a match of one team", "MATCH INFO\nuser\t1\nEND\n" + team(1) + players(100, 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(import(linkText(c.file), rules(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(importedTeams(), 0);
    EXPECT_EQ(importedPlayers(), 0);
    EXPECT_EQ(QelTrelis::getInstance()->teamId(0), 0);
  }
  // Forty players after one team and 64 in all fit.
  EXPECT_TRUE(import(linkText(team(1) + players(100, 40) + team(2) + players(200, 24)), rules()));
  EXPECT_EQ(importedPlayers(), 64);
  QelTrelis::getInstance()->removeImportedTeams();
  // With three imported teams in the database five places are free; two
  // teams fit until seven are there.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(import(linkText(team(60 + i)), rules()));
  EXPECT_EQ(QelTrelis::getInstance()->freeTeamSlots(), 5);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(import(linkText(team(70 + 2 * i) + team(71 + 2 * i)), rules()));
  EXPECT_EQ(QelTrelis::getInstance()->freeTeamSlots(), 1);
  std::string why;
  EXPECT_FALSE(import(linkText(team(80) + team(81)), rules(), &why));
  EXPECT_EQ(importedTeams(), 7);
  EXPECT_TRUE(import(linkText(team(82)), rules()));
  EXPECT_EQ(QelTrelis::getInstance()->freeTeamSlots(), 0);
}

}  // namespace
}  // namespace linktest
