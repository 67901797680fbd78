// The link screens' handlers on the shipped database: free places for
// imported clubs, the results save's pending mark, the results item of the
// save list and the removal of a linked match's clubs, all through the
// request tables.
#include <string>
#include <vector>

#include "competitions/link_db.h"
#include "competitions/link_state.h"
#include "db/savesys.h"
#include "frontend/fe_ingame.h"
#include "shipped_db.h"

namespace {

namespace Db = Trelis::Db;

class FeTrelis : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    fetest::ShippedDatabase::SetUp();
    QelTrelis::destroy();
    GUI::GuioStatus::instance()->reset();
    FE_nextPage.assign("");
  }
  void TearDown() override {
    QelTrelis::destroy();
    GUI::GuioStatus::instance()->reset();
    FE_nextPage.assign("");
    fetest::ShippedDatabase::TearDown();
  }
  static void command(const char* name) { ASSERT_TRUE(GUI::gameCommand(name, "")) << name; }
  static int freePlaces() { return number(ask("trelis_num_free_teams"), "trelisNumTeamsFree"); }
  static int pending() { return number(ask("trelis_match_save_pending"), "trelisSavePending"); }
  static int resultsItems() {
    int n = 0;
    GUI::GuioStatus* s = GUI::GuioStatus::instance();
    for (int list = 0; list < 3; ++list)
      for (int i = 0; i < s->listCount(list); ++i) n += s->listItem(list, i)->type == GUI::SAVE_LINK_RESULTS;
    return n;
  }
  static void addTeam(std::int32_t id) { ASSERT_TRUE(Db::insert("teams", Db::key("teamid", 0, id))) << id; }
  static bool teamExists(std::int32_t id) { return Db::rows("teams", Db::key("teamid", 0, id)).size() > 0; }
};

// Eight places less the clubs with ids 201000 to 202000 (both ends counted,
// clubs just outside not); more clubs than places give a negative count.
TEST_F(FeTrelis, FreePlacesCountTheClubsInTheLinkRange) {
  struct Case {
    std::vector<std::int32_t> clubs;
    int expected;
  };
  const Case cases[] = {
      {{}, 8},
      {{201000, 202000}, 6},
      {{200999, 202001}, 8},
      {{201000, 201001, 201002, 201003, 201004, 201005, 201006, 201007, 201008}, -1},
  };
  for (const Case& c : cases) {
    for (const std::int32_t id : c.clubs) addTeam(id);
    EXPECT_EQ(freePlaces(), c.expected) << c.clubs.size() << " clubs";
    for (const std::int32_t id : c.clubs) Db::remove("teams", Db::key("teamid", 0, id));
  }
}

// The mark opens the save screen next and sets the pending flag; one save
// per mark writes the results item (a save without a new mark writes
// nothing); dropping the results clears the flag and every results item.
TEST_F(FeTrelis, AMarkedResultIsSavedOnceAndDroppedWithItsItems) {
  EXPECT_EQ(pending(), 0);
  command("save_trelis_results_file");
  EXPECT_EQ(resultsItems(), 0) << "no mark, no save";

  command("trelis_match_save");
  EXPECT_EQ(FE_nextPage.c_str(), std::string("mem/07_sld"));
  EXPECT_EQ(pending(), 1);
  command("save_trelis_results_file");
  ASSERT_EQ(resultsItems(), 1);
  GUI::GuioStatus::instance()->removeType(GUI::SAVE_LINK_RESULTS);
  command("save_trelis_results_file");
  EXPECT_EQ(resultsItems(), 0) << "a second save without a new mark wrote an item";

  // A second mark refreshes the one item instead of adding another.
  command("trelis_match_save");
  command("save_trelis_results_file");
  command("trelis_match_save");
  command("save_trelis_results_file");
  EXPECT_EQ(resultsItems(), 1);
  EXPECT_EQ(pending(), 1);
  command("purge_trelis_results_file");
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(resultsItems(), 0);
}

// The status byte is answered as it stands.
TEST_F(FeTrelis, TheImportStatusIsAnsweredAsAByte) {
  EXPECT_EQ(number(ask("trelis_imported_team_status"), "trelisImportedTeamStatus"), 0);
  QelTrelis::getInstance()->setImportedTeamStatus(true);
  EXPECT_EQ(number(ask("trelis_imported_team_status"), "trelisImportedTeamStatus"), 1);
}

// A linked match's two clubs are removed at the first check only: a club
// imported afterwards stays through a second check.
TEST_F(FeTrelis, ALinkedMatchsClubsAreRemovedOnce) {
  addTeam(201000);
  addTeam(201001);
  QelTrelis::Instance* link = QelTrelis::getInstance();
  link->setTeam(0, 201000, 7);
  link->setTeam(1, 201001, 8);
  link->setLinkedMatch(true);
  EXPECT_EQ(freePlaces(), 6);
  command("trelis_check_for_match_team_removal");
  EXPECT_FALSE(teamExists(201000));
  EXPECT_FALSE(teamExists(201001));
  EXPECT_FALSE(link->linkedMatch());
  EXPECT_EQ(freePlaces(), 8);

  addTeam(201000);
  command("trelis_check_for_match_team_removal");
  EXPECT_TRUE(teamExists(201000)) << "the second check removed a club";
  Db::remove("teams", Db::key("teamid", 0, 201000));
}

}  // namespace
