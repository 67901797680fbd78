/*
 * Checks the league, team and text-language lists against small databases built on disk. The
 * fixture brings up the file system and the configuration; load() then turns short league and team
 * rows into a main image and a language image, writes both to a temporary folder and points the
 * program at them. A test calls a list function and compares its "id,name;id,name" text, narrowed
 * to UTF-8. Each test calls load() before it asks for a list, and TearDown closes the databases
 * before the services under them.
 */
#include "db/lists.h"

#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "save_fixture.h"

namespace {

using namespace dbtest;

std::string narrow(const System::KovaWString& text) { return text.toUtf8().c_str(); }

class Lists : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override {
    // The databases go down first, while the file system still runs, and the configuration goes
    // last. The shutdown has been called by hand here, so its exit handler is taken off too.
    DB::PELUX::shutdown();
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
    CONFIG_destroy();
    DbTest::TearDown();
  }
  // Leagues {id, level, order, name} and teams {id, league, name}.
  void load(const std::vector<std::vector<tools::DbCell>>& leagues,
            const std::vector<std::vector<tools::DbCell>>& teams) {
    DbTable leagueTable{"leagues", {intCol("leagueid"), packedCol("level", 0, 9), packedCol("kovasortorder", 0, 999)}, {}};
    DbTable teamTable{"teams", {intCol("teamid")}, {}};
    DbTable links{"leagueteamlinks", {intCol("leagueid"), intCol("teamid")}, {}};
    DbTable language{"language", {intCol("textid"), textCol("string")}, {}};
    for (const auto& l : leagues) {
      leagueTable.rows.push_back({l[0], l[1], l[2]});
      // Names are not in the league row but in the language table, under an id computed from the
      // key: league 13 gets text 10000132, and team 5 below gets 30000052.
      language.rows.push_back({l[0].i * 10 + 10000002, l[3]});
    }
    for (const auto& t : teams) {
      teamTable.rows.push_back({t[0]});
      links.rows.push_back({t[1], t[0]});
      language.rows.push_back({t[0].i * 10 + 30000002, t[2]});
    }
    // Tests may list their rows in any order; the images are built in key order, which for the
    // links is league first, then team.
    auto byKey = [](std::vector<std::vector<tools::DbCell>>& rows, int columns) {
      std::sort(rows.begin(), rows.end(), [columns](const auto& a, const auto& b) {
        for (int c = 0; c < columns; ++c)
          if (a[c].i != b[c].i) return a[c].i < b[c].i;
        return false;
      });
    };
    byKey(leagueTable.rows, 1);
    byKey(teamTable.rows, 1);
    byKey(links.rows, 2);
    byKey(language.rows, 1);
    ASSERT_TRUE(savetest::writeFile(tmp_ / "kova.db", image({leagueTable, teamTable, links})));
    ASSERT_TRUE(savetest::writeFile(tmp_ / "eng.db", image({language})));
    // The database name has to be set before the language switch, the last call of load().
    CONFIG_setString("DB_NAME", (tmp_ / "kova.db").c_str());
    DB::PELUX::setLanguage((tmp_ / "eng.db").c_str());
  }
  savetest::TempFolder tmp_;
};

TEST_F(Lists, LeaguesOfLevelFiveOrLessInDisplayOrder) {
  // Amateur has the lowest order, 5, but level 6 leaves it out; level 0 stays in.
  load({{13, 1, 30, "Premier"}, {14, 2, 10, "Second"}, {60, 6, 5, "Amateur"}, {61, 5, 20, "Fifth"}, {2, 0, 40, "Cup"}},
       {});
  System::KovaWString out;
  DBLIST_leagues(out);
  EXPECT_EQ(narrow(out), "14,Second;61,Fifth;13,Premier;2,Cup");
}

TEST_F(Lists, TeamsOfALeagueSortedByTheirNamesUnits) {
  load({{13, 1, 1, "L"}, {14, 1, 2, "M"}},
       {{5, 13, "ravens"}, {6, 13, "Ravens"}, {7, 13, "Herons"}, {8, 13, "Her"}, {9, 14, "Kites"}});
  System::KovaWString out;
  DBLIST_teams(13, out);
  EXPECT_EQ(narrow(out), "8,Her;7,Herons;6,Ravens;5,ravens");
  DBLIST_teams(14, out);
  EXPECT_EQ(narrow(out), "9,Kites");
  DBLIST_teams(99, out);
  EXPECT_EQ(narrow(out), "");
}

TEST_F(Lists, ManyTeamsTakeTheQuicksort) {
  std::vector<std::vector<tools::DbCell>> teams;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    // The number keeps names distinct where letters repeat: 0 gives A0 and 26 gives A26.
    const std::string name = std::string(1, static_cast<char>('A' + (i * 7) % 26)) + std::to_string(i);
    teams.push_back({100 + i, 13, name});
    names.push_back(name);
  }
  load({{13, 1, 1, "L"}}, teams);
  System::KovaWString out;
  DBLIST_teams(13, out);
  const std::string text = narrow(out);
  std::vector<std::string> got;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    got.push_back(entry.substr(entry.find(',') + 1));
    at = end + 1;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, names);
}

TEST_F(Lists, TheTextLanguage) {
  load({}, {});
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "fre");
  System::KovaWString out;
  DBLIST_language(out);
  EXPECT_EQ(narrow(out), "fre");
  // A longer setting is cut to 32 characters.
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", std::string(40, 'x').c_str());
  DBLIST_language(out);
  EXPECT_EQ(narrow(out).size(), 32u);
}

}  // namespace
