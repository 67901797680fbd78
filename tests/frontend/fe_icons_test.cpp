// The tactics-icon editor's handlers on the shipped database with icons
// written into the manager-mode tables, the shipped formation index and
// icon archive: slot keys and states, the connection lists, and the
// checker purged and loaded again.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/loaded.h"
#include "frontend/fe_icons.h"
#include "platform/big.h"
#include "shipped_db.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"
#include "teamai/tacicon_check.h"
#include "teamai/tacicon_data.h"
#include "teamai/tacicon_format.h"

namespace {

namespace db = DB::PELUX;
namespace fs = std::filesystem;

// Drives the tactics-icon requests end to end: icons go into the database as rows, a request names
// players by slot, and the reply's numbered keys are checked. SetUp takes the formation index and
// the icon archive out of one archive file, which is read once and kept, so the pointers member()
// returns into it stay valid. A test calls load() to fill the shared checker, giveIcons() to store
// a player's icons and slots() to build the request. TearDown purges the checker, a single
// instance that the tests share.
const std::vector<std::uint8_t>& aiArchive() {
  static const std::vector<std::uint8_t> big = [] {
    std::ifstream in(fs::path(KOVA_GAME_DATA) / "cmn/be/ai.big", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return big;
}

// Returns a pointer into the archive, not a copy, so the caller must not free it. A name that is
// not found gives null and leaves *size as it was.
const std::uint8_t* member(const char* name, std::size_t* size) {
  const std::vector<std::uint8_t>& big = aiArchive();
  std::uint32_t offset = 0, length = 0;
  if (!BIG_findEntry(big.data(), big.size(), name, 0, &offset, &length)) return nullptr;
  *size = length;
  return big.data() + offset;
}

// The club whose icons the tests write, its formation (list index 1) and
// the player of slot 3.
constexpr std::int32_t kClub = 1;
constexpr std::int32_t kPlayer = 777001;
// The club's formationid is an index into this list: 1 picks 4_4_2N, and 60, used further down,
// has no entry.
const char* const kFormations[] = {"4_2_0N", "4_4_2N"};

// A connection text of `members` parts "POSssICONi..", joined by "=".
bool connectionShape(const std::string& text, int members) {
  std::size_t at = 0;
  for (int m = 0; m < members; ++m) {
    if (m > 0 && (at >= text.size() || text[at++] != '=')) return false;
    // at never passes the end of the text, which matters because std::string::compare throws when
    // its start does. At the end itself it just finds no match.
    if (text.compare(at, 3, "POS") != 0) return false;
    at += 3;
    for (int d = 0; d < 2; ++d)
      if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at++]))) return false;
    if (text.compare(at, 4, "ICON") != 0) return false;
    at += 4;
    const std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // Two digits is the minimum, not the width: ICON05 and ICON100 pass, ICON5 does not.
    if (at - digits < 2) return false;
  }
  // Text left over after the last part, such as a third part in a pair, fails here.
  return at == text.size();
}

class FeIcons : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    fetest::ShippedDatabase::SetUp();
    std::size_t size = 0;
    const std::uint8_t* formations = member(FORMATION_ARCHIVE_NAME, &size);
    ASSERT_NE(formations, nullptr);
    ASSERT_TRUE(FORMATION_loadIndex(formations, size));
    FORMATION_setNameList(kFormations, 2);
    const std::uint8_t* icons = member(TACICON_ARCHIVE_NAME, &size);
    ASSERT_NE(icons, nullptr);
    TACTICSICON_setArchive(icons, size);
    setInt("teams", db::Condition("teamid", 0, kClub), "formationid", 1);
  }
  void TearDown() override {
    // The checker outlives the test, so its tables are emptied here, while the archive and the
    // database are still in place.
    GUI::gameCommand("tactics_icon_data_purge", "1");
    TACTICSICON_setArchive(nullptr, 0);
    FORMATION_forgetNameList();
    fetest::ShippedDatabase::TearDown();
  }
  // A loaded copy of the table to write (the manager mode's tables have none
  // ready-made).
  static db::Table* loaded(const char* name) {
    if (db::Table* t = db::openTable(name)) return t;
    db::Database* d = db::selectMainDatabase();
    const db::Handle def = d->tableDefinition(name);
    if (def == db::NO_RECORD) return nullptr;
    if (db::Table* t = d->loadedTableFor(def)) return t;
    return db::Table::create(name, d, 16, 0);
  }
  static void setInt(const char* table, const db::Condition& key, const char* column, std::int32_t value) {
    db::Table* t = loaded(table);
    ASSERT_NE(t, nullptr) << table;
    db::SetInt op(column, value);
    // The row may not exist yet, as can happen for kPlayer, so the cursor is chosen by whether the
    // key already matches one.
    const bool known = db::selectMainDatabase()->findTable(db::selectMainDatabase()->where(key), table).selectAll().size() > 0;
    ASSERT_TRUE((known ? t->cursorWhere(key) : t->cursorWhereFiltered(key)).update(&op).close()) << table;
  }
  // status is a bit mask, lowest bit for the first icon: 5 switches on the first and third, 3 the
  // first two. The mask is stored for the club and player together, while the icon ids are stored
  // by player alone.
  static void giveIcons(std::int32_t player, std::int32_t status, const std::int32_t icons[4]) {
    setInt("jteamplayerlinks",
           db::Condition::andAlso(db::Condition("teamid", 0, kClub), db::Condition("playerid", 1, player)),
           "tacticaliconstatus", status);
    for (int e = 0; e < 4; ++e)
      setInt("japanspecific", db::Condition("playerid", 0, player), ("tacticaliconid" + std::to_string(e + 1)).c_str(),
             icons[e]);
  }
  static void load() {
    EXPECT_EQ(ask("tactics_icon_data_load_start").at("dummy"), "1");
    EXPECT_EQ(ask("tactics_icon_data_load_end").at("done"), "1");
  }
  // Names all ten slots and puts the player in slot 3: slots(777001) gives player3=777001 and 0
  // for the other nine.
  static std::string slots(std::int32_t slot3) {
    std::string s = "?team=" + std::to_string(kClub);
    for (int i = 0; i < 10; ++i) s += "&player" + std::to_string(i) + "=" + std::to_string(i == 3 ? slot3 : 0);
    return s;
  }
};

TEST_F(FeIcons, SlotKeysCarryTheSwitchedOnIconsAndTheirStates) {
  load();
  const std::int32_t icons[4] = {7, 3, 9, 0};
  giveIcons(kPlayer, 5, icons);  // icons 1 and 3 switched on
  const fetest::Reply r = ask("tactics_icon_single" + slots(kPlayer));
  for (int l = 0; l < 4; ++l) EXPECT_EQ(number(r, "iconid3" + std::to_string(l)), icons[l]) << l;
  // Whether these icons are permitted depends on the shipped tables, so both states of a
  // switched-on icon are accepted: 2 permitted, 1 not.
  for (int l : {0, 2}) {
    const int state = number(r, "iconstate3" + std::to_string(l));
    EXPECT_TRUE(state == 1 || state == 2) << l << ": " << state;
  }
  EXPECT_EQ(number(r, "iconstate31"), 0);
  EXPECT_EQ(number(r, "iconstate33"), 0);
  EXPECT_EQ(number(r, "iconnum3"), 2);
  // Slots without a player (and a missing key) read four icons 0, state 0.
  EXPECT_EQ(number(r, "iconnum0"), 0);
  // Keys end in the slot and then the icon, both counted from 0: iconid92 is the third icon of
  // slot 9.
  EXPECT_EQ(number(r, "iconid92"), 0);
  EXPECT_EQ(number(r, "iconstate92"), 0);
  EXPECT_EQ(number(r, "connectdatanum"), 0);
  EXPECT_EQ(r.count("connectnum"), 0u);
}

TEST_F(FeIcons, StatesFollowThePermissionAndTheQuietIcon) {
  // An icon that is switched on gets 2 when permitted and 1 when not. Icon 0 stays 0 even then,
  // and icon 12 drops to 0 instead of 1 without permission.
  const struct {
    std::int32_t icon;
    bool on, permitted;
    std::int32_t state;
  } cases[] = {{7, true, true, 2}, {7, true, false, 1}, {7, false, true, 0}, {0, true, true, 0},
               {12, true, false, 0}, {12, true, true, 2}};
  for (const auto& c : cases) EXPECT_EQ(FE_iconState(c.icon, c.on, c.permitted), c.state) << c.icon;
  // Through the handler: slot 0 has position code 0, which permits nothing,
  // so a switched-on icon 12 there is off and not counted.
  load();
  const std::int32_t icons[4] = {12, 5, 0, 0};
  giveIcons(kPlayer, 3, icons);
  std::string request = "tactics_icon_single?team=1&player0=" + std::to_string(kPlayer);
  const fetest::Reply r = ask(request);
  EXPECT_EQ(number(r, "iconstate00"), 0);
  EXPECT_EQ(number(r, "iconstate01"), 1);
  EXPECT_EQ(number(r, "iconnum0"), 1);
}

TEST_F(FeIcons, ConnectionsAreWrittenAsSlotAndIconPairs) {
  const std::int32_t slot2[] = {2, 7}, icon2[] = {5, 11};
  EXPECT_STREQ(FE_iconConnectionText(2, slot2, icon2).c_str(), "POS02ICON05=POS07ICON11");
  const std::int32_t slot3[] = {0, 9, 10}, icon3[] = {12, 1, 100};
  EXPECT_STREQ(FE_iconConnectionText(3, slot3, icon3).c_str(), "POS00ICON12=POS09ICON01=POS10ICON100");

  // The lists are those the last formation change built.
  load();
  GUI::gameCommand("tactics_icon_formation_change", "formationname=4_4_2N");
  AI::TacticsIconDataCheck* c = AI::TacticsIconDataCheck::Instance();
  for (const char* kind : {"tactics_icon_double", "tactics_icon_triple"}) {
    const fetest::Reply r = ask(std::string(kind) + slots(kPlayer));
    const bool pairs = std::string(kind) == "tactics_icon_double";
    const int n = number(r, "connectnum");
    EXPECT_EQ(n, pairs ? c->GetPairCount() : c->GetTripleCount()) << kind;
    for (int i = 0; i < n; ++i)
      EXPECT_TRUE(connectionShape(r.at("connectdata" + std::to_string(i)), pairs ? 2 : 3)) << r.at("connectdata" + std::to_string(i));
    // Entries are numbered from 0, so a key numbered n would mean that the reply holds more
    // entries than it counts.
    EXPECT_EQ(r.count("connectdata" + std::to_string(n)), 0u);
  }
}

TEST_F(FeIcons, AFormationTheIndexDoesNotKnowGivesCodeZeroEverywhere) {
  load();
  setInt("teams", db::Condition("teamid", 0, kClub), "formationid", 60);
  const std::int32_t icons[4] = {7, 0, 0, 0};
  giveIcons(kPlayer, 1, icons);
  const fetest::Reply r = ask("tactics_icon_single" + slots(kPlayer));
  EXPECT_EQ(number(r, "iconstate30"), 1) << "code 0 permits nothing";
}

TEST_F(FeIcons, APurgeEmptiesTheCheckerUntilTheTablesLoadAgain) {
  load();
  const std::int32_t loaded = AI::TacticsIconDataCheck::Instance()->GetPermissionCount();
  // Without this the check for 0 after the purge would also pass if nothing had loaded.
  EXPECT_GT(loaded, 0);
  GUI::gameCommand("tactics_icon_data_purge", "1");
  EXPECT_EQ(AI::TacticsIconDataCheck::Instance()->GetPermissionCount(), 0);
  load();
  // Equal, not just above 0: a reload must neither lose permissions nor add them twice.
  EXPECT_EQ(AI::TacticsIconDataCheck::Instance()->GetPermissionCount(), loaded);
}

}  // namespace
