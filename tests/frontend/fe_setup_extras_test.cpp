// The set-up extras over the shipped database: a profile's set-piece plays,
// the song switches, the stadium list with its default and choice, and the
// update pass the competitions are offered.
#include <gtest/gtest.h>

#include <string>

#include "competitions/tm_control_facade.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "frontend/fe_setup_extras.h"
#include "shipped_db.h"

namespace {

using fetest::Reply;
using GUI::Profile;
namespace db = DB::PELUX;
using GUI::ProfileManager;

class FeSetupExtras : public fetest::ShippedProfiles {
 protected:
};

TEST_F(FeSetupExtras, SetPiecePlaysAreStoredOneBasedWithinTheGrid) {
  Profile* ann = add("Ann");
  Profile* bo = add("Bo");
  for (int l = 0; l < 8; ++l)
    for (int p = 0; p < 3; ++p) ann->setControlEntry(l, p, 2);
  const std::int32_t boBefore = bo->controlEntry(2, 1);
  command(
      "game_set_piece?profile=Ann&set_location3_play2=1&set_location4=1&set_location1_play1x=1&"
      "set_location9_play1=1&set_location0_play1=1&set_location1_play4=1&set_location2_play1=4&"
      "set_location2_play2=0&set_location8_play3=3");
  EXPECT_EQ(ann->controlEntry(2, 1), 0);
  EXPECT_EQ(ann->controlEntry(7, 2), 2);
  EXPECT_EQ(bo->controlEntry(2, 1), boBefore);
  const Reply r = ask("data_set_piece?profile=Ann");
  EXPECT_EQ(r.size(), 25u);
  EXPECT_EQ(r.at("set_num"), "8");
  for (int l = 1; l <= 8; ++l)
    for (int p = 1; p <= 3; ++p)
      EXPECT_EQ(r.at("set_location" + std::to_string(l) + "_play" + std::to_string(p)), l == 3 && p == 2 ? "1" : "3")
          << l << " " << p;

  // A name that matches no loaded profile changes nothing and lists nothing.
  command("game_set_piece?profile=Nobody&set_location3_play2=3");
  EXPECT_EQ(ann->controlEntry(2, 1), 0);
  EXPECT_EQ(ask("data_set_piece?profile=Nobody"), (Reply{{"set_num", "0"}}));
  EXPECT_EQ(ask("data_set_piece"), (Reply{{"set_num", "0"}}));
}

// The i-th parameter switches song i - 1, whatever its name. Without the
// audio running the music module lists no songs.
TEST_F(FeSetupExtras, SongSwitchesInRequestOrder) {
  command("game_songlist?x=1&y=0&z=1");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG0"), 1);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG1"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG2"), 1);
  command("game_songlist?song1=0");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG0"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG2"), 1);
  EXPECT_EQ(ask("data_songlist"), (Reply{{"num_songs", "0"}}));
  for (const char* key : {"OPTIONS/SONG0", "OPTIONS/SONG1", "OPTIONS/SONG2"}) CONFIG_remove(key);
}

TEST_F(FeSetupExtras, StadiumListForgetsTheChoiceAndProposesTheHomeGround) {
  const std::int32_t team = 1;
  const db::RecordList club = rows("teams", "teamid", team);
  ASSERT_EQ(club.size(), 1);
  const std::int32_t home = club[0].getInt("stadiumid");

  command("game_set_stadium?STADIUM=5&DAYID=2&WEATHERID=1");
  EXPECT_EQ(ask("data_stadium_default?team=1"),
            (Reply{{"defaultStadium", "5"}, {"defaultLighting", "2"}, {"defaultRain", "1"}}));

  const std::string text = [] {
    System::KovaString reply;
    GUI::dataRequest("data_stadiums", reply);
    return std::string(reply.c_str());
  }();
  EXPECT_EQ(text.rfind("weather_num=3&weather1=$9546&weather2=$8517&weather3=$3030&", 0), 0u) << text;
  EXPECT_EQ(CONFIG_getInt("STADIUM"), -1);
  EXPECT_EQ(CONFIG_getInt("LIGHTING"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/WEATHER"), 0);
  const Reply list = ask("data_stadiums");
  const int n = number(list, "stadium_num");
  ASSERT_GT(n, 1);
  for (int a = 1; a <= n; ++a) {
    const db::RecordList s = rows("stadiums", "stadiumid", number(list, key("stadium_id", a)));
    ASSERT_EQ(s.size(), 1) << a;
    EXPECT_EQ(s[0].getInt("stadiumtype"), 0) << a;
    EXPECT_EQ(number(list, key("stadium_capacity", a)), s[0].getInt("capacity")) << a;
    EXPECT_EQ(number(list, key("stadium_built", a)), s[0].getInt("yearbuilt")) << a;
    EXPECT_EQ(list.at(key("stadium_name", a)), s[0].getString("_stadiumname").c_str()) << a;
    const std::int32_t owner = s[0].getInt("hometeamid");
    const std::string want = owner < 1 ? "-" : rows("teams", "teamid", owner)[0].getString("_teamname15").c_str();
    EXPECT_EQ(list.at(key("stadium_team", a)), want) << a;
  }
  // The earlier choice is gone: the club's own ground is proposed again.
  EXPECT_EQ(ask("data_stadium_default?team=1"),
            (Reply{{"defaultStadium", std::to_string(home)}, {"defaultLighting", "0"}, {"defaultRain", "0"}}));
  // A team without a row proposes stadium 0.
  ask("data_stadiums");
  EXPECT_EQ(ask("data_stadium_default?team=999999").at("defaultStadium"), "0");
}

TEST_F(FeSetupExtras, AStadiumWhoseClubIsMissingAndThePracticePitches) {
  // The update pass of three changes on club 1's row: its ground, its
  // practice pitch and its name's column stay readable through the lists.
  db::Table* teams = db::openTable("teams");
  ASSERT_NE(teams, nullptr);
  const std::int32_t pitch = rows("stadiums", "stadiumtype", 1).size() > 0 ? 36 : 0;
  db::SetInt ground("stadiumid", 7), practice("trainingstadiumid", pitch), again("stadiumid", 8);
  ASSERT_TRUE(DB::PELUX::cursorWithUpdates(teams->cursorWhere(db::Condition("teamid", 0, 1)), nullptr, &ground,
                                           &practice, &again)
                  .close());
  ask("data_stadiums");
  EXPECT_EQ(ask("data_stadium_default?team=1").at("defaultStadium"), "8");

  // A ground whose club has no row: the club of the first stadium with an
  // owner is hidden from the teams.
  const Reply before = ask("data_stadiums");
  std::string id, owner;
  for (int a = 1; a <= number(before, "stadium_num") && id.empty(); ++a) {
    if (before.at(key("stadium_team", a)) != "-") id = before.at(key("stadium_id", a));
  }
  ASSERT_FALSE(id.empty());
  const std::int32_t club = rows("stadiums", "stadiumid", std::stoi(id))[0].getInt("hometeamid");
  teams->deleteWhere(db::TruePredicate(), 1, db::Condition("teamid", 0, club));
  const Reply list = ask("data_stadiums");
  for (int a = 1; a <= number(list, "stadium_num"); ++a) {
    if (list.at(key("stadium_id", a)) != id) continue;
    EXPECT_EQ(list.at(key("stadium_team", a)), "AIN'T IN THE DB!");
  }
  db::resetTable("teams");

  // In practice mode the pitches are listed and the club's training ground
  // is proposed, by day and without rain.
  TM::CompetitionControl::instance()->setModeByName("practice");
  const Reply pitches = ask("data_stadiums");
  ASSERT_GT(number(pitches, "stadium_num"), 0);
  for (int a = 1; a <= number(pitches, "stadium_num"); ++a)
    EXPECT_EQ(rows("stadiums", "stadiumid", number(pitches, key("stadium_id", a)))[0].getInt("stadiumtype"), 1);
  command("game_set_stadium?STADIUM=3&DAYID=2&WEATHERID=2");
  const std::int32_t training = rows("teams", "teamid", 1)[0].getInt("trainingstadiumid");
  EXPECT_EQ(ask("data_stadium_default?team=1"),
            (Reply{{"defaultStadium", std::to_string(training)}, {"defaultLighting", "0"}, {"defaultRain", "0"}}));
  EXPECT_EQ(ask("data_stadium_default?team=999999").at("defaultStadium"), "0");
  TM::CompetitionControl::instance()->shutdown();
  CONFIG_remove("PRACTICE_MODE");
}

// Without a loaded match there are no logos: the views take none and draw nothing.
TEST_F(FeSetupExtras, LogoViewsWithoutAMatch) {
  command("teamlogo_init?teamlogo_init=1");
  command("teamlogo_update?teamlogo_update=1");
  EXPECT_EQ(GUI::customControl("teamlogo_home", 0, 0, 64, 64), 1);
  EXPECT_EQ(GUI::customControl("teamlogo_away", 0, 0, 64, 64), 1);
  command("teamlogo_shutdown?teamlogo_shutdown=1");
}

}  // namespace
