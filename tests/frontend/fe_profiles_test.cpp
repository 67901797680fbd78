// The profile screens over the shipped database: making and editing
// profiles, the list and header, the task list, the trophy room and the
// unlocked kits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "competitions/tmdb_bridge.h"
#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "shipped_db.h"

namespace {

using fetest::Reply;
using GUI::Profile;
namespace db = DB::PELUX;
using GUI::ProfileManager;

// Fixture for the profile pages: command() sends a request that changes profiles, ask() returns a
// page's answer as keys and values, and the tests compare that with the ProfileManager and the
// shipped database. Requests count profiles from 1 while the manager counts from 0, so
// profileindex=2 is profile(1). Expected club names are read from the database and not written
// out.
class FeProfiles : public fetest::ShippedProfiles {
 protected:
  static std::string title(const Profile* p) {
    const GUI::GuioStatusItem* item = GUI::GuioStatus::instance()->findGameItem(p->id());
    return item ? std::string(System::KovaWString(item->title).toUtf8().c_str()) : "<none>";
  }
  static std::string clubName(std::int32_t team) { return TM::DebugDB::instance()->teamName(team); }
};

TEST_F(FeProfiles, MadeAtCountPlusOneEditedAtOne) {
  // With one profile loaded, index 2 is the count plus one, the index that makes a new profile.
  add("First");
  const std::int32_t team = 1, league = 13;
  command("data_userprofile?profilename=Ann&firstname=Ann&lastname=Lee&myteam=" + std::to_string(team) +
          "&myleague=" + std::to_string(league) + "&profileindex=2");
  ProfileManager* m = ProfileManager::instance();
  ASSERT_EQ(m->loadedCount(), 2);
  EXPECT_EQ(title(m->profile(1)), "Ann");
  // The club and league go in as numbers; the answer gives the club's name in myteam and keeps
  // both numbers in team_id and league_id.
  const Reply made = ask("data_getuserprofile?profileindex=2");
  EXPECT_EQ(made, (Reply{{"profile_num", "2"},
                         {"profilename", "Ann"},
                         {"firstname", "Ann"},
                         {"lastname", "Lee"},
                         {"myteam", clubName(team)},
                         {"league_id", "13"},
                         {"team_id", "1"}}));
  // Makes sure the myteam comparison above wasn't between two empty strings.
  EXPECT_FALSE(clubName(team).empty());

  // Index 1 edits the first profile in place and retitles its save item;
  // without a league the favourite league is 1.
  command("data_userprofile?profilename=Bo%C3&firstname=B&lastname=C&myteam=2&profileindex=1");
  ASSERT_EQ(m->loadedCount(), 2);
  const Reply edited = ask("data_getuserprofile?profileindex=1");
  EXPECT_EQ(edited.at("league_id"), "1");
  EXPECT_EQ(edited.at("team_id"), "2");
  // %C3 alone is an unfinished UTF-8 character, so the test doesn't fix what it turns into, only
  // that the save item and the profile agree.
  EXPECT_EQ(title(m->profile(0)), std::string(System::KovaWString(m->profile(0)->name()).toUtf8().c_str()));
  EXPECT_NE(title(m->profile(0)), "First");

  // Index 0 is refused, and so is an eleventh profile; unknown indexes answer nothing.
  command("data_userprofile?profilename=Zero&profileindex=0");
  EXPECT_EQ(m->loadedCount(), 2);
  // Eight more, each at the count plus one, bring the two profiles to ten.
  for (int i = 3; i <= 10; ++i) command("data_userprofile?profilename=P" + std::to_string(i) + "&profileindex=" + std::to_string(i));
  // The eleventh is only a fair test if ten are really there.
  ASSERT_EQ(m->loadedCount(), 10);
  command("data_userprofile?profilename=Eleven&profileindex=11");
  EXPECT_EQ(m->loadedCount(), 10);
  EXPECT_TRUE(ask("data_getuserprofile?profileindex=11").empty());
  EXPECT_TRUE(ask("data_getuserprofile?profileindex=0").empty());
}

TEST_F(FeProfiles, NamesAreCutOnACharacterBoundary) {
  add("First");
  // Fourteen letters and a character of two units: the field holds fifteen
  // units, so the pair is left out whole; a name of fifteen letters fits.
  command("data_userprofile?profilename=aaaaaaaaaaaaaa\xF0\x9F\x98\x80&firstname=bbbbbbbbbbbbbbb&lastname=&profileindex=1");
  const Profile* p = ProfileManager::instance()->profile(0);
  // Fourteen and two make sixteen units; a plain cut at fifteen would keep half of the pair.
  EXPECT_EQ(System::KovaWString(p->name()).length(), 14);
  EXPECT_EQ(System::KovaWString(p->firstName()).length(), 15);
}

TEST_F(FeProfiles, HeaderListAndActiveProfile) {
  Profile* one = add("One");
  Profile* two = add("Two");
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the pages show hours and minutes and drop
  // the rest.
  two->secondsPlayed = 3725;
  two->setControllerPreset(3);
  // Two of the 80 awards, so the header and the list both count 2 finished tasks.
  two->awards[27] = 1;
  two->awards[78] = 1;
  // The limits belong to the lower step: 10000 points still give 3 stars and 10001 give 5, 500000
  // give 11 and 500001 give 13.
  struct Case {
    std::int32_t points;
    std::string stars;
  } cases[] = {{0, "3"}, {10000, "3"}, {10001, "5"}, {30000, "7"}, {100000, "9"}, {500000, "11"}, {500001, "13"}};
  for (const Case& c : cases) {
    two->awardPoints = c.points;
    EXPECT_EQ(ask("data_mykova_header?profileId=2").at("stars"), c.stars) << c.points;
  }
  // The loop left 500001 points behind.
  two->awardPoints = 30000;
  EXPECT_EQ(ask("data_mykova_header?profileId=2"), (Reply{{"profileName", "Two"},
                                                          {"tasksComplete", "2"},
                                                          {"tasksTotal", "80"},
                                                          {"challengePoints", "30000"},
                                                          {"hours", "1"},
                                                          {"minutes", "2"},
                                                          {"stars", "7"},
                                                          {"controllerpreset", "3"}}));
  // Without a profile, or outside the loaded ones: the count only.
  for (const char* request : {"data_mykova_header", "data_mykova_header?profileId=3", "data_mykova_header?profileId=0"})
    EXPECT_EQ(ask(request), (Reply{{"profileNum", "2"}})) << request;

  const Reply list = ask("data_mykova");
  EXPECT_EQ(list.at("profile_num"), "2");
  EXPECT_EQ(list.at("profile2"), "Two");
  EXPECT_EQ(list.at("tasks_completed2"), "2");
  EXPECT_EQ(list.at("points2"), "30000");
  EXPECT_EQ(list.at("hours2"), "1");
  EXPECT_EQ(list.at("minutes2"), "2");
  EXPECT_EQ(list.at("controllerpreset2"), "3");
  EXPECT_EQ(list.at("total_tasks"), "80");
  EXPECT_EQ(ask("data_profile_list"), (Reply{{"numProfiles", "2"}, {"profileId1", "1"}, {"profileId2", "2"}}));

  command("game_setactiveprofile?index=2");
  EXPECT_EQ(ProfileManager::instance()->currentIndex(), 1);
  System::KovaString name;
  GUI::dataRequest("data_getactiveprofilename", name);
  EXPECT_STREQ(name.c_str(), "Two");
  // An index past the loaded profiles leaves the choice as it was.
  command("game_setactiveprofile?index=3");
  EXPECT_EQ(ProfileManager::instance()->currentIndex(), 1);
  // The choice is marked in the record: a fresh manager holding the two saved
  // records finds the second again.
  EXPECT_EQ(ProfileManager::instance()->lastChosen(), 1);
  // The records are written out before the reset, which empties the manager they are then loaded
  // back into.
  std::vector<std::uint8_t> first(GUI::PROFILE_RECORD_SIZE), second(GUI::PROFILE_RECORD_SIZE);
  one->store(first.data());
  two->store(second.data());
  ProfileManager::instance()->reset();
  ASSERT_TRUE(ProfileManager::instance()->addLoaded(first.data(), first.size()));
  ASSERT_TRUE(ProfileManager::instance()->addLoaded(second.data(), second.size()));
  EXPECT_EQ(ProfileManager::instance()->lastChosen(), 1);
  // Choosing the first must also take the mark off the second, or the record would still name the
  // old choice.
  command("game_setactiveprofile?index=1");
  EXPECT_EQ(ProfileManager::instance()->lastChosen(), 0);
  // The old pointers belong to the profiles from before the reset, so both are fetched again.
  one = ProfileManager::instance()->profile(0);
  two = ProfileManager::instance()->profile(1);

  // Only the first profile is named. The second ends at 0, not at the 3 it was given before its
  // record was stored.
  command("game_controllerpresets?profile1=4");
  EXPECT_EQ(one->controllerPresetValue(), 4);
  EXPECT_EQ(two->controllerPresetValue(), 0);

  ProfileManager::instance()->reset();
  EXPECT_EQ(ask("data_mykova"), (Reply{{"profile_num", "0"}}));
}

TEST_F(FeProfiles, TaskListWithRewardsAndCompletion) {
  Profile* p = add("One");
  // Awards count from 0 and tasks from 1, so award 27 completes task 28.
  p->awards[27] = 1;
  const Reply r = ask("data_profile_detail");
  EXPECT_EQ(r.at("numTasks"), "80");
  // Where the count is "1" the second reward is left blank and isn't compared. Where it is "2", a
  // second reward with points carries as many as the first.
  struct Case {
    int task;
    std::string text, count, reward1, points1, reward2, points2, complete;
  } cases[] = {
      {1, "9560", "1", "9641", "10000", "", "", "0"},   {7, "9568", "1", "9641", "10000", "", "", "0"},
      {28, "9589", "2", "9641", "2000", "9642", "2000", "1"}, {47, "5787", "2", "9641", "2500", "9643", "2500", "0"},
      {48, "9608", "2", "9641", "2500", "9643", "2500", "0"}, {55, "9617", "2", "9641", "1500", "9644", "1500", "0"},
      {75, "9637", "2", "9641", "100000", "9645", "100000", "0"}, {78, "0", "2", "9641", "0", "9648", "0", "0"},
      {79, "0", "2", "9641", "0", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    const std::string t = std::to_string(c.task);
    EXPECT_EQ(r.at("taskText" + t), c.text) << c.task;
    EXPECT_EQ(r.at("taskRewardCount" + t), c.count) << c.task;
    EXPECT_EQ(r.at("taskReward" + t + "_1"), c.reward1) << c.task;
    EXPECT_EQ(r.at("taskRewardPoints" + t + "_1"), c.points1) << c.task;
    if (c.count == "2") {
      EXPECT_EQ(r.at("taskReward" + t + "_2"), c.reward2) << c.task;
      EXPECT_EQ(r.at("taskRewardPoints" + t + "_2"), c.points2) << c.task;
    } else {
      // The second reward's key must be absent, not just empty.
      EXPECT_EQ(r.count("taskReward" + t + "_2"), 0u) << c.task;
    }
    EXPECT_EQ(r.at("taskComplete" + t), c.complete) << c.task;
  }
  // With no ProfileID the answer is the same as for the one loaded profile.
  EXPECT_EQ(ask("data_profile_detail?ProfileID=1"), r);
  EXPECT_TRUE(ask("data_profile_detail?ProfileID=2").empty());
  EXPECT_TRUE(ask("data_profile_detail?ProfileID=0").empty());
}

TEST_F(FeProfiles, TrophyRoomListsTheWonCompetitions) {
  Profile* p = add("One");
  // Without a win the answer is the total alone, while an index with no profile answers nothing at
  // all.
  EXPECT_EQ(ask("data_trophy_room?index=1"), (Reply{{"leagueTotal", "0"}}));
  EXPECT_TRUE(ask("data_trophy_room?index=2").empty());
  // Competition, year and winning team. Wins of the same competition share one entry, with years
  // and teams numbered inside it.
  p->recordResult(3, 2004, 1);
  // No club has this id: the win still counts and keeps its year, but the team name is empty.
  p->recordResult(3, 2006, 99999);
  p->recordResult(40, 2005, 2);
  const Reply r = ask("data_trophy_room?index=1");
  const System::KovaString third = GUI::Language::instance()->getText(9122);
  const System::KovaString fortieth = GUI::Language::instance()->getText(9193);
  // Entries are numbered in a row, so competition 40 is entry 2. The whole reply is compared, and
  // a stray key would fail.
  EXPECT_EQ(r, (Reply{{"trophyWin1_num", "2"},
                      {"trophyWin1_year1", "2004"},
                      {"trophyWin1_teamName1", clubName(1)},
                      {"trophyWin1_year2", "2006"},
                      {"trophyWin1_teamName2", ""},
                      {"leagueName1", third.c_str()},
                      {"trophyNumber1", "13"},
                      {"trophyWin2_num", "1"},
                      {"trophyWin2_year1", "2005"},
                      {"trophyWin2_teamName1", clubName(2)},
                      {"leagueName2", fortieth.c_str()},
                      {"trophyNumber2", "52"},
                      {"leagueTotal", "2"}}));
  // Shows that the text lookup found a name, so leagueName1 wasn't matched against nothing.
  EXPECT_FALSE(std::string(third.c_str()).empty());
}

TEST_F(FeProfiles, KitsFollowTheLeaguesTeams) {
  GUI::ProfileServices services{};
  // Passes on to the same database call, with the same last argument, that fills teams below. Both
  // lists therefore have one order, and teams[1] is the page's number 2.
  services.teamsOfLeague = [](std::int32_t league, std::int32_t* out, std::int32_t max) {
    return static_cast<std::int32_t>(TM::DebugDB::instance()->teamsOfLeague(league, out, max, false));
  };
  GUI::PROFILES_setServices(&services);
  Profile* p = add("One");
  std::int32_t teams[40];
  const int n = TM::DebugDB::instance()->teamsOfLeague(13, teams, 40, false);
  // The test needs a second team to beat and a first one left unbeaten.
  ASSERT_GT(n, 2);
  ASSERT_TRUE(p->setBeaten(teams[1]));
  const Reply r = ask("data_hall_kits?index=1&league=13");
  // Two keys for each team, homeaway and third, and nothing else.
  EXPECT_EQ(r.size(), static_cast<std::size_t>(2 * n));
  EXPECT_EQ(r.at("homeaway1"), "0");
  EXPECT_EQ(r.at("homeaway2"), "1");
  // Taken from the profile and not fixed, since the third kit depends on whether the club counts
  // as completed.
  EXPECT_EQ(r.at("third2"), p->completed(teams[1]) ? "1" : "0");
  EXPECT_TRUE(ask("data_hall_kits?index=2&league=13").empty());
  EXPECT_TRUE(ask("data_hall_kits?index=1&league=999999").empty());
  // Taken away again so that later tests don't run with this test's services.
  GUI::PROFILES_setServices(nullptr);
}

}  // namespace
