// The loaders: front-end and match loads, the language switch, text lookups,
// the match text cache, the preset tables and the virtual attributes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "db/precache.h"
#include "db_fixture.h"
#include "platform/config.h"
#include "platform/filesys.h"

namespace {

using namespace dbtest;
namespace fs = std::filesystem;

// A language table: text ids and their texts.
DbTable languageTable(const std::vector<std::pair<int, std::string>>& texts) {
  DbTable t{"language", {intCol("textid"), textCol("string")}, {}};
  for (const auto& [id, text] : texts) t.rows.push_back({id, text});
  return t;
}

// Runs the loaders on real files. write() puts an image into the test's own folder and useMain()
// makes it the configured main database; the loading itself is left to the test, because many
// tests check the state between these steps.
class LoaderTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    // The process id and the test's name keep folders apart when several tests run at once.
    // Leftovers of an earlier run under the same name are removed first.
    dir_ = fs::temp_directory_path() / ("kova_db_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    db::shutdown();  // closes its files while the file system runs
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
    CONFIG_destroy();
    fs::remove_all(dir_);
    DbTest::TearDown();
  }
  std::string write(const char* name, Bytes bytes, std::size_t size = 0) {
    // A size above zero pads the image with zero bytes, or cuts it, to give a file of an exact
    // length; 0 writes the image as it is.
    if (size) bytes.resize(size, 0);
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  void useMain(const Bytes& bytes, std::size_t size = 0) {
    CONFIG_setString("DB_NAME", write("kova.db", bytes, size).c_str());
  }
  static std::vector<std::int32_t> playerIds() {
    std::vector<std::int32_t> ids;
    // The main database is selected on each call, so the list can be read again after a load has
    // changed what stands behind it.
    db::Database* d = db::selectMainDatabase();
    db::RecordList list = d->findTable(d->whereTrue(), "players").selectAll();
    for (int i = 0; i < list.size(); ++i) ids.push_back(list[i].getInt("playerid"));
    return ids;
  }
  fs::path dir_;
};

TEST_F(LoaderTest, ThePageSizeIsHalvedUntilTheMainFileHoldsIt) {
  // 20000 bytes cannot hold a page of 0x8000 (32768) but do hold one of 0x4000 (16384). The file
  // of exactly 0x8000 bytes below keeps the larger page, so an equal size counts as fitting.
  useMain(image(squadTables()), 20000);
  db::loadFrontEndDatabase();
  EXPECT_EQ(db::loadState(), db::LOAD_FRONTEND);
  EXPECT_EQ(db::mainPageSize(), 0x4000);
  EXPECT_EQ(playerIds(), (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
  EXPECT_TRUE(db::mainDatabase()->cache().wholeImage());
  db::shutdown();
  useMain(image(squadTables()), 0x8000);
  db::loadFrontEndDatabase();
  EXPECT_EQ(db::mainPageSize(), 0x8000);
  EXPECT_EQ(playerIds().size(), 5u);
}

TEST_F(LoaderTest, TheFrontEndOpensThePresetTablesAndTheMatchKeepsThemReadable) {
  useMain(image(squadTables()));
  db::setLanguage(write("eng.db", image({languageTable({{6, "kick-off"}, {5000, "menu"}})})).c_str());
  EXPECT_EQ(db::loadState(), db::LOAD_FRONTEND);  // the switch loaded the databases
  db::Table* players = db::openTable("players");
  ASSERT_NE(players, nullptr);
  // Opening a table again gives the same object, so changes made through one pointer are seen
  // through the other.
  EXPECT_EQ(db::openTable("players"), players);
  EXPECT_EQ(players->database(), db::mainDatabase());
  // This table and the next give null for want of a table in the image; the alert checked below
  // names the first.
  EXPECT_EQ(db::openTable("playerstats"), nullptr);  // not in this image
  EXPECT_EQ(db::openTable("nothing"), nullptr);
  ASSERT_NE(db::openTable("language"), nullptr);
  EXPECT_EQ(db::openTable("language")->database(), db::languageDatabase());
  EXPECT_NE(alerts().find("no table \"playerstats\""), std::string::npos);

  db::SetInt passing("passing", 11);
  // A change made in the front end, to show that it lives through the switch to the match and its
  // different cache.
  db::TableCursor cursor = players->cursorWhere(db::Condition("playerid", 0, 13)).update(&passing);
  ASSERT_TRUE(cursor.close());

  db::loadBackEndDatabase();
  EXPECT_EQ(db::loadState(), db::LOAD_BACKEND);
  EXPECT_EQ(db::allocationFlags(), 0x100u);
  EXPECT_FALSE(db::mainDatabase()->cache().wholeImage());
  EXPECT_EQ(db::languageDatabase()->cache().bufferSize(), db::BACKEND_LANGUAGE_CACHE);
  EXPECT_EQ(db::languageDatabase()->cache().pageSize(), db::BACKEND_LANGUAGE_PAGE);
  // The match reads the tables through a small cache instead of the freed image.
  EXPECT_EQ(playerIds(), (std::vector<std::int32_t>{10, 11, 12, 14, 13}));
  db::Database* d = db::selectMainDatabase();
  db::RecordList changed = d->findTable(d->where(db::Condition("playerid", 0, 13)), "players").selectAll();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0].getInt("passing"), 11);
  // Only the passing value was changed. The surname is still found through the match's cache,
  // although the whole image is no longer in memory.
  EXPECT_STREQ(changed[0].getString("surname").c_str(), "Ek");

  db::loadFrontEndDatabase();
  EXPECT_TRUE(db::mainDatabase()->cache().wholeImage() || playerIds().size() == 5);
  EXPECT_EQ(playerIds().size(), 5u);
  // The pointer obtained before both switches is still the valid one, so callers may keep it
  // across loads.
  EXPECT_EQ(db::openTable("players"), players);
}

TEST_F(LoaderTest, TextLookupsAndTheMatchTextCache) {
  useMain(image(squadTables()));
  // The ids 6, 18, 95 and 10845 are match texts, at positions 0, 1, 5 and 182; 5000 is not one and
  // so has to be read from the language table.
  std::vector<std::pair<int, std::string>> texts = {{6, "goal"}, {18, "corner"}, {95, "throw-in"},
                                                    {5000, "options"}, {10845, "full time"}};
  db::setLanguage(write("eng.db", image({languageTable(texts)})).c_str());
  EXPECT_EQ(db::matchTextId(0), 6);
  EXPECT_EQ(db::matchTextId(176), 10824);
  EXPECT_EQ(db::matchTextId(182), 10845);
  // There are 183 match texts, so position 183 is the first one out of range and gives -1.
  EXPECT_EQ(db::matchTextId(183), -1);
  // The ids rise strictly over positions 0 to 176.
  for (int i = 1; i < 177; ++i) ASSERT_LT(db::matchTextId(i - 1), db::matchTextId(i)) << i;
  EXPECT_STREQ(db::matchText(0), "goal");
  EXPECT_STREQ(db::matchText(5), "throw-in");
  EXPECT_STREQ(db::matchText(182), "full time");
  // Position 2 has an id that this language lacks; the result is an empty text and not null.
  EXPECT_STREQ(db::matchText(2), "");
  EXPECT_TRUE(db::lookupText(5000) == "options");
  EXPECT_TRUE(db::lookupText(18) == "corner");
  EXPECT_TRUE(db::lookupText(7).empty());

  db::loadBackEndDatabase();
  // The lookup of 5000 has to go to the language database. Selecting the main one first makes it
  // visible whether the lookup puts the selection back.
  db::selectMainDatabase();
  EXPECT_TRUE(db::lookupText(6) == "goal");
  EXPECT_TRUE(db::lookupText(5000) == "options");  // not cached: read from the language database
  EXPECT_EQ(db::currentDatabase(), db::mainDatabase());  // a lookup gives the current database back

  // A new language: its texts replace the cached ones; an id it lacks keeps its text.
  db::DiskStream* english = db::languageDatabase()->cache().stream();
  // The French file lacks 18 and 10845, so their English texts stay in the cache, while 5000 comes
  // from the new file alone.
  db::setLanguage(write("fre.db", image({languageTable({{6, "but"}, {95, "touche"}, {5000, "reglages"}})})).c_str());
  EXPECT_NE(db::languageDatabase()->cache().stream(), english);
  EXPECT_STREQ(db::matchText(0), "but");
  EXPECT_STREQ(db::matchText(1), "corner");
  EXPECT_STREQ(db::matchText(182), "full time");
  EXPECT_TRUE(db::lookupText(5000) == "reglages");
  EXPECT_TRUE(db::lookupText(18) == "corner");
  // Switching to the current language does nothing.
  db::DiskStream* french = db::languageDatabase()->cache().stream();
  // The unchanged stream shows that the file was not opened again, and the match load stays in
  // place.
  db::setLanguage(db::languagePath());
  EXPECT_EQ(db::languageDatabase()->cache().stream(), french);
  EXPECT_EQ(db::loadState(), db::LOAD_BACKEND);
}

TEST_F(LoaderTest, ASwitchToAMissingOrDamagedLanguageKeepsThePreviousOne) {
  useMain(image(squadTables()));
  ASSERT_TRUE(db::setLanguage(write("eng.db", image({languageTable({{6, "goal"}, {18, "corner"}})})).c_str()));
  // Copied into a string of its own, so that the later comparison is with the path as it was
  // before the failed switches.
  const std::string english = db::languagePath();
  EXPECT_FALSE(db::setLanguage((dir_ / "missing.db").c_str()));
  Bytes damaged = image({languageTable({{6, "but"}})});
  // Byte 8 belongs to the table count, so the image claims far more tables than it holds. The file
  // exists and opens; it is the check of its contents that turns it down.
  damaged[8] = 0x7F;
  EXPECT_FALSE(db::setLanguage(write("bad.db", damaged).c_str()));
  EXPECT_NE(alerts().find("is refused"), std::string::npos);
  EXPECT_EQ(db::languagePath(), english);
  EXPECT_TRUE(db::lookupText(18) == "corner");
  System::KovaString text;
  EXPECT_TRUE(db::lookupText(6, &text));
  EXPECT_STREQ(text.c_str(), "goal");
  // On failure the text is emptied: it still held "goal" from the call before, and a caller that
  // ignores the result must not show that.
  EXPECT_FALSE(db::lookupText(7, &text));
  EXPECT_EQ(text.length(), 0);
}

TEST_F(LoaderTest, TheLoadedLanguageTableFollowsASwitch) {
  useMain(image(squadTables()));
  ASSERT_TRUE(db::setLanguage(write("eng.db", image({languageTable({{6, "goal"}, {18, "corner"}})})).c_str()));
  db::Table* language = db::openTable("language");
  ASSERT_NE(language, nullptr);
  db::SetString mine("string", "my corner");
  // The change is stored in the loaded table and takes precedence over the file's text in a
  // lookup.
  db::TableCursor cursor = language->cursorWhere(db::Condition("textid", 0, 18)).update(&mine);
  ASSERT_TRUE(cursor.close());
  EXPECT_TRUE(db::lookupText(18) == "my corner");
  // Another file with another layout: the table stands over it, without the old changes.
  DbTable other = languageTable({{5, "x"}, {6, "but"}, {7, "y"}, {18, "coup de coin"}, {40, "z"}});
  other.columns.push_back(packedCol("flags", 0, 3));
  // The new column needs a cell in each row.
  for (auto& row : other.rows) row.push_back(1);
  ASSERT_TRUE(db::setLanguage(write("fre.db", image({other})).c_str()));
  EXPECT_EQ(db::openTable("language"), language);
  // The text "my corner" belonged to the English file, so it must not cover the French one.
  EXPECT_EQ(language->storedCount(), 0);
  EXPECT_EQ(language->imageRecordCount(), 5);
  EXPECT_TRUE(db::lookupText(18) == "coup de coin");
  db::SetString again("string", "corner!");
  // The table must also accept changes in its new layout, not just read from it. The lookup of 40
  // reads the last record, which the smaller English table did not have.
  db::TableCursor french = language->cursorWhere(db::Condition("textid", 0, 6)).update(&again);
  ASSERT_TRUE(french.close());
  EXPECT_TRUE(db::lookupText(6) == "corner!");
  EXPECT_TRUE(db::lookupText(40) == "z");
}

TEST_F(LoaderTest, AMissingOrDamagedFileLoadsAnEmptyDatabase) {
  CONFIG_setString("DB_NAME", (dir_ / "missing.db").c_str());
  db::loadFrontEndDatabase();
  // The load counts as done even without a file. Queries then find no records, table lookups
  // return null and texts are empty, so callers need no special case.
  EXPECT_EQ(db::loadState(), db::LOAD_FRONTEND);
  EXPECT_NE(alerts().find("cannot open the database file"), std::string::npos);
  EXPECT_TRUE(playerIds().empty());
  EXPECT_EQ(db::openTable("players"), nullptr);
  EXPECT_TRUE(db::lookupText(6).empty());
  // Both switches and the shutdown must also work with nothing but an empty database behind them.
  db::loadBackEndDatabase();
  db::loadFrontEndDatabase();
  db::shutdown();

  Bytes damaged = image(squadTables());
  damaged[8] = 0xFF;  // a table count far past the end
  useMain(damaged);
  // Clears the messages of the missing file, so that the one found below belongs to the damaged
  // image.
  alerts().clear();
  db::loadFrontEndDatabase();
  EXPECT_NE(alerts().find("passes the end of the image"), std::string::npos);
  EXPECT_TRUE(playerIds().empty());
}

// ---- virtual attributes ----

class VirtualTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Text ids are made from the key: team 1 gives 10 + 30000002 = 30000012 for the long name and
    // one less for the short one, and league 5 gives 50 + 10000002 = 10000052.
    db::Database* language = openImage(image({languageTable({{30000012, "Ravens FC"}, {30000011, "RAV"},
                                                              {10000052, "First League"}, {20000070, "Park"}})}));
    db::setLanguageDatabase(language);
    DbTable players{"players",
                    {intCol("playerid"), textCol("firstname"), textCol("surname"), packedCol("preferredposition1", 0, 31),
                     packedCol("birthdate", 0, 0x3FFFFF)},
                    {}};
    const char* skills[] = {"handling", "reflexes", "awareness", "punching", "rushing", "tackling", "marking",
                            "heading", "passing", "ballcontrol", "longballs", "dribbling", "shotaccuracy", "shotpower"};
    for (const char* s : skills) players.columns.push_back(packedCol(s, 0, 99));
    // The values follow the order of the skills list above, and all 14 are needed to fill the row.
    auto add = [&](int id, const char* first, const char* surname, int position, int birth, std::vector<int> values) {
      std::vector<tools::DbCell> row = {id, first, surname, position, birth};
      for (int v : values) row.push_back(v);
      players.rows.push_back(row);
    };
    // The birth dates are counted from this day, one at 365 days and one at 366, to sit on either
    // side of the first birthday.
    const int today = db::dayNumber(2003, 9, 1);
    add(1, "Ann", "Lind", 0, db::dayNumber(1983, 9, 1), {80, 80, 80, 80, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    add(2, "", "Berg", 0, today - 365, {82, 82, 82, 82, 82, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    add(3, "\xC3\x85sa", "Dahl", 9, today - 366, {0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0});
    add(4, "Bo", "Ek", 29, today - 10000, {0, 0, 0, 0, 0, 0, 0, 70, 0, 60, 0, 50, 90, 95});
    DbTable stats{"teamstats", {intCol("teamid"), packedCol("homegameswon", 0, 50), packedCol("homegamestied", 0, 50),
                                packedCol("homegameslost", 0, 50), packedCol("awaygameswon", 0, 50),
                                packedCol("awaygamestied", 0, 50), packedCol("awaygameslost", 0, 50)},
                  {{1, 1, 2, 3, 4, 5, 6}}};
    DbTable links{"teamplayerlinks",
                  {intCol("teamid"), intCol("playerid"), packedCol("currentredcardcount", 0, 3),
                   packedCol("currentyellowcardcount", 0, 15), packedCol("injurydaysout", 0, 99), intCol("leagueid")},
                  {}};
    // Key (teamid, playerid, leagueid).
    links.rows = {{1, 1, 0, 2, 0, 5}, {1, 2, 1, 1, 3, 5}, {1, 3, 0, 0, 0, 5}, {1, 9, 0, 12, 0, 5}};
    d_ = openImage(image({players, stats, links}));
  }
  db::RowList squad() {
    const db::TableRef links = d_->findTable(d_->whereTrue(), "teamplayerlinks");
    // The outer join keeps the link row of player 9, which gives four rows; an inner join would
    // drop it.
    return db::Selection::execute(links.outerJoin("players"), db::TruePredicate());
  }
  db::RecordList players() { return d_->findTable(d_->whereTrue(), "players").selectAll(); }
  db::Database* d_ = nullptr;
};

TEST_F(VirtualTest, OverallRatingSumsWeightedAttributesInSinglePrecision) {
  db::RecordList list = players();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0].getInt("_overall"), 80);
  // Five values of 82 should add up to 82, but rounding in single precision leaves slightly less,
  // and the fraction is cut off. Summing in double precision or rounding the result could change
  // this number.
  EXPECT_EQ(list[1].getInt("_overall"), 81);  // the sum ends just under 82
  // Only passing is set, and 90 contributes 27, a weight of 0.3.
  EXPECT_EQ(list[2].getInt("_overall"), 27);
  // The terms are 0.1 of 60 and of 50, 0.3 of 90 and of 95, and 0.2 of 70. They add up to 80.5,
  // which becomes 80.
  EXPECT_EQ(list[3].getInt("_overall"), 80);  // 6 + 5 + 27 + 28.5 + 14, truncated
  EXPECT_STREQ(list[1].getString("_overall").c_str(), "81");
  list.sortBy("_overall", true);
  EXPECT_EQ(list[0].getInt("playerid"), 2);
  EXPECT_EQ(list[1].getInt("playerid"), 1);  // equal ratings keep their order
  EXPECT_EQ(list[2].getInt("playerid"), 4);
  EXPECT_EQ(list[3].getInt("playerid"), 3);
  // The comparison is strict: the two players rated 80 stay out and only player 2, with 81,
  // remains.
  EXPECT_EQ(d_->findTable(d_->whereTrue(), "players").select(db::GreaterPredicate("_overall", 80)).size(), 1);
  // A whole-number attribute is not converted when read as a float; the result is 0.
  EXPECT_EQ(list[0].getFloat("_overall"), 0.0f);
  EXPECT_FALSE(list[0].isNullByName("_overall"));
}

TEST_F(VirtualTest, AgeCountsYearsOfDaysFromTodayOrTheCareerDate) {
  EXPECT_EQ(db::dayNumber(2003, 9, 1) - db::dayNumber(1983, 9, 1), 7305);
  // The year 2000 had a 29 February, so two days lie between these dates.
  EXPECT_EQ(db::dayNumber(2000, 3, 1) - db::dayNumber(2000, 2, 28), 2);
  EXPECT_EQ(db::dayNumber(1582, 10, 15), 1);
  db::RecordList list = players();
  // These ages assume that today is 1 September 2003. 7305 days make 20 years, 365 days still give
  // 0 and 366 give 1, as a division by 365.25 would.
  EXPECT_EQ(list[0].getInt("_age"), 20);
  EXPECT_EQ(list[1].getInt("_age"), 0);
  EXPECT_EQ(list[2].getInt("_age"), 1);
  db::setCareerDateSource([](db::CareerDate* date) {
    *date = db::CareerDate{0, 6, 1, 2};  // 1 July of 2003 + 2 seasons + offset 1
    return true;
  });
  EXPECT_EQ(db::todayDayNumber(), db::dayNumber(2006, 7, 1));
  // The birthday is on 1 September and the career date is 1 July, so the 23rd year is not yet
  // complete.
  EXPECT_EQ(list[0].getInt("_age"), 22);
  // The source is global, so it is taken away again before the test ends; otherwise other tests
  // would work with this date.
  db::setCareerDateSource(nullptr);
  db::setContractStatusSource([](std::int32_t player) { return player * 10; });
  EXPECT_EQ(list[3].getInt("_contractstatus"), 40);
  // This attribute has a number but no text form, unlike the rating, which can be read both ways.
  EXPECT_STREQ(list[3].getString("_contractstatus").c_str(), "");
  db::setContractStatusSource(nullptr);
  EXPECT_EQ(list[3].getInt("_contractstatus"), 0);
}

TEST_F(VirtualTest, TextAttributes) {
  db::RowList rows = squad();
  ASSERT_EQ(rows.size(), 4);
  struct Case {
    int row;
    const char* name;
    const char* text;
  };
  // A red card outweighs the yellow one in row 1. The injury text depends on the days out being
  // above zero. Without a first name the surname stands alone, and the initial is a whole
  // character, here two bytes long. Row 3 has cards but no player, so its name is empty. Names
  // without a known length or id also come out empty.
  const Case cases[] = {
      {0, "_card", "yellow2"},        {1, "_card", "red"},          {2, "_card", "none"},
      {3, "_card", "yellow12"},       {1, "_injured", "inj"},       {0, "_injured", "none"},
      {0, "_name", "A. Lind"},        {1, "_name", "Berg"},         {2, "_name", "\xC3\x85. Dahl"},
      {0, "_fullname", "Ann Lind"},   {1, "_fullname", "Berg"},     {3, "_name", ""},
      {0, "_teamname15", "Ravens FC"}, {0, "_teamname5", "RAV"},    {0, "_leaguename15", "First League"},
      {0, "_leaguename", ""},         {0, "_stadiumname", ""},      {0, "_unknown", ""},
      {0, "_age", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.name);
    EXPECT_STREQ(rows[c.row].getString(c.name).c_str(), c.text);
  }
  // The predicate works on a computed attribute, and only the row with one red card matches.
  db::RowList red = db::Selection::execute(d_->findTable(d_->whereTrue(), "teamplayerlinks").join("players"),
                                           db::StringEqualPredicate("_card", "red"));
  ASSERT_EQ(red.size(), 1);
  EXPECT_EQ(red[0].getInt("playerid"), 2);
  // A player without a link row: "_card" of the missing table is "none".
  db::RowList reverse = db::Selection::execute(d_->findTable(d_->whereTrue(), "players").outerJoin("teamstats"));
  EXPECT_STREQ(reverse[0].getString("_card").c_str(), "none");
  db::RecordList stats = d_->findTable(d_->whereTrue(), "teamstats").selectAll();
  // The six results of the team add up: 1 + 2 + 3 + 4 + 5 + 6 = 21.
  EXPECT_EQ(stats[0].getInt("_totalgamesplayed"), 21);
  EXPECT_EQ(stats[0].getInt("_nothing"), 0);
  db::RecordList teams = stats;
  // Sorting by a computed text must cope with a list of a single record.
  teams.sortBy("_teamname15", false);
  EXPECT_EQ(teams.size(), 1);
}

}  // namespace
