// The in-match pages' data on a loaded match: the match facts, the pause
// page's practice settings, the pause of a networked match and the camera
// command.
#include <string>

#include "frontend/fe_ingame.h"
#include "loaded_match.h"
#include "match/matchevent.h"
#include "platform/inputcmd.h"
#include "present/camera_core.h"

namespace {

// Fixture for the pages' data: a test writes config keys, log entries or a pause event, asks for a
// page by name and compares the strings in the reply. The config, the pads, the input control and
// the stored pause words outlive a test, so both ends of the fixture put them back. LoadedMatch is
// set up first and torn down last, because the steps between work on a loaded match.
class FePause : public fetest::LoadedMatch {
 protected:
  void SetUp() override {
    LoadedMatch::SetUp();
    // Zeroed here because the tests write some of these keys and don't put them back themselves.
    for (const char* key : {"PRACTICE_MODE", "PRACTICE_PLAYERS", "PRACTICE_PLAYERS_CPU", "FORCE_ONLINE_BE_MODE",
                            "ONLINE_ALWAYS_SHOW_PAUSE", "SKIP_FE"})
      CONFIG_setInt(key, 0);
    INPUTSEL_removeAllPad();
    // Control 11 with 0 leaves the menus with this machine; the tests pass 1 to hand them to the
    // other one.
    INPUTSYS_control(11, nullptr, 0);
    FE_resetInGameScreens();
  }
  void TearDown() override {
    INPUTSEL_removeAllPad();
    INPUTSYS_control(11, nullptr, 0);
    CONFIG_setInt("IS_ONLINE_FLOW", 0);
    MATCHEVENT_clearAll();
    FE_resetInGameScreens();
    LoadedMatch::TearDown();
  }
  // The menu event's words as the listener stores them (a close, which opens
  // nothing).
  static void pauseEvent(std::int32_t used, std::int32_t total, std::int32_t side) {
    // The page answers total minus used as the pauses left: used 1 of 3 reads "2", used 3 of 3
    // reads "0".
    PauseEventPayload words{0, used, total, side, 0};
    FE_onPauseEvent(FE_EVENT_MENU_CLOSE, &words);
  }
};

TEST_F(FePause, MatchFactsOfBothSides) {
  // Times are in seconds and shown as the nearest minute: 89 gives 1', 90 gives 2' and 2710 gives
  // 45'. In the first argument bit 0 is the side and bit 1 the red card, so 3 is an away red.
  addBooking(0, idOf(0, 4), 89);       // home, yellow, minute 1
  addBooking(3, idOf(1, 7), 90);       // away, red, minute 2
  addBooking(1, 99999, 2710);          // an id not in the away side: its first slot
  addGoal(0, idOf(0, 9), 1234);
  // 5399 seconds is just under 90 minutes and rounds up to 90'. The flag puts the goal on the away
  // side; the 0 above means home.
  addGoal(GOAL_SIDE, idOf(1, 10), 5399);
  const fetest::Reply r = ask("data_matchfacts");
  // The goals here don't come from the goal log: home reads "2" with one home goal logged. Tackles
  // of 65535 would read as -1 if taken as a signed 16-bit value. The numbers of listed players are
  // their slot plus one, so slot 4 shows "5".
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"pm_stats_home_goals", "2"},          {"pm_stats_away_goals", "1"},
      {"pm_stats_home_totalshots", "7"},     {"pm_stats_away_totalshots", "8"},
      {"pm_stats_home_shotsontarget", "3"},  {"pm_stats_away_shotsontarget", "4"},
      {"pm_stats_home_tackles", "65535"},    {"pm_stats_away_tackles", "12"},
      {"pm_stats_home_fouls", "9"},          {"pm_stats_away_fouls", "10"},
      {"pm_stats_home_bookings", "1"},       {"pm_stats_away_bookings", "2"},
      {"pm_stats_home_corners", "4"},        {"pm_stats_away_corners", "5"},
      {"pm_stats_home_offsides", "2"},       {"pm_stats_away_offsides", "3"},
      {"pm_stats_home_passing", "0"},        {"pm_stats_away_passing", "0"},
      {"pm_stats_home_possesion", "0"},      {"pm_stats_away_possesion", "0"},
      {"pm_stats_home_name", "HARB"},        {"pm_stats_away_name", "VALE"},
      {"bookTotal", "3"},
      {"bookCard1", "1"}, {"bookNum1", "5"}, {"bookName1", "Surname0_4"}, {"bookTeam1", "HARB"}, {"bookTime1", "1'"},
      {"bookCard2", "2"}, {"bookNum2", "8"}, {"bookName2", "Surname1_7"}, {"bookTeam2", "VALE"}, {"bookTime2", "2'"},
      {"bookCard3", "1"}, {"bookNum3", "1"}, {"bookName3", "Surname1_0"}, {"bookTeam3", "VALE"}, {"bookTime3", "45'"},
      {"goalTotal", "2"},
      {"goalNum1", "10"}, {"goalName1", "Surname0_9"}, {"goalTeam1", "HARB"}, {"goalTime1", "21'"},
      {"goalNum2", "11"}, {"goalName2", "Surname1_10"}, {"goalTeam2", "VALE"}, {"goalTime2", "90'"},
  };
  for (const auto& c : cases) {
    // Stops at a missing key and names it, before at() is called on it.
    ASSERT_TRUE(r.count(c.key)) << c.key;
    EXPECT_EQ(r.at(c.key), c.value) << c.key;
  }
  // Catches keys the table doesn't know: 24 fixed ones, 3 bookings of 5 keys and 2 goals of 4 make
  // 47.
  EXPECT_EQ(r.size(), std::size(cases));
}

// No goals or bookings: both totals 0 and no numbered keys. A side without
// players reads its first slot's empty values, never another side's.
TEST_F(FePause, MatchFactsWithoutListsOrRoster) {
  fetest::Reply r = ask("data_matchfacts");
  EXPECT_EQ(r.at("bookTotal"), "0");
  EXPECT_EQ(r.at("goalTotal"), "0");
  // Twenty-two pm_stats_ keys and the two totals.
  EXPECT_EQ(r.size(), 24u);
  // The whole side is emptied, not only the scorer's slot, because an id that isn't found falls
  // back to the first slot, which must be empty as well. The team name isn't among the cleared
  // fields and still reads VALE.
  for (MatchRoster::Slot& slot : MATCHROSTER_getSide(1)->slots) {
    slot.playerId = 0;
    slot.values[0] = 0;
    slot.names[2].assign("");
  }
  addGoal(GOAL_SIDE, idOf(1, 3), 60);
  r = ask("data_matchfacts");
  EXPECT_EQ(r.at("goalTotal"), "1");
  EXPECT_EQ(r.at("goalNum1"), "0");
  EXPECT_EQ(r.at("goalName1"), "");
  EXPECT_EQ(r.at("goalTeam1"), "VALE");
}

TEST_F(FePause, PracticeSettingsOfTheTitle) {
  // Modes 3 and 4 share practice_mode "1" and differ only in practice_location, while 17 answers
  // the same three values as 0.
  const struct {
    std::int32_t mode;
    const char* practice_mode;
    const char* location;
    const char* location2;
  } cases[] = {{7, "2", "0", "3"}, {4, "1", "1", "1"}, {0, "0", "0", "1"}, {3, "1", "0", "1"},
               {16, "3", "0", "6"}, {17, "0", "0", "1"}};
  // The page answers one more than the stored count: 2 reads "3" and 0 reads "1".
  CONFIG_setInt("PRACTICE_PLAYERS", 2);
  CONFIG_setInt("PRACTICE_PLAYERS_CPU", 0);
  for (const auto& c : cases) {
    CONFIG_setInt("PRACTICE_MODE", c.mode);
    const fetest::Reply r = ask("data_pause_title");
    EXPECT_EQ(r.at("practice_mode"), c.practice_mode) << c.mode;
    EXPECT_EQ(r.at("practice_location"), c.location) << c.mode;
    EXPECT_EQ(r.at("practice_location2"), c.location2) << c.mode;
    EXPECT_EQ(r.at("practice_user_count"), "3");
    EXPECT_EQ(r.at("practice_cpu_count"), "1");
    EXPECT_EQ(r.at("home_score"), "2");
  }
}

// Who sees the pause page of a networked match, and the pauses left.
TEST_F(FePause, OnlinePause) {
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  // The page is visible when the switch is on, when no pad is on this machine, or when the local
  // pad's side is the pausing side. Otherwise it is hidden, as in the first row: pad on side 1,
  // pause by side 0.
  const struct {
    std::int32_t always;
    std::int32_t localSide;  // 2: no pad on this machine
    std::int32_t pausingSide;
    const char* visible;
  } cases[] = {{0, 1, 0, "0"}, {0, 0, 0, "1"}, {0, 1, 1, "1"}, {0, 0, 1, "0"},
               {0, 2, 1, "1"}, {1, 1, 0, "1"}, {1, 0, 1, "1"}};
  for (const auto& c : cases) {
    CONFIG_setInt("ONLINE_ALWAYS_SHOW_PAUSE", c.always);
    // The pad of the row before must go, or the row without a pad would still have one.
    INPUTSEL_removeAllPad();
    if (c.localSide != 2) INPUTSEL_addPad(0, c.localSide, 0);
    // Sent before the request, since the page answers from the words stored by the last event.
    pauseEvent(1, 3, c.pausingSide);
    const fetest::Reply r = ask("data_pause_online");
    EXPECT_EQ(r.at("Pause_visible"), c.visible) << c.always << " " << c.localSide << " " << c.pausingSide;
    EXPECT_EQ(r.at("Onlineplay"), "1");
    EXPECT_EQ(r.at("Pause_remain"), "2");
    EXPECT_EQ(r.at("Pause_total"), "3");
  }
  // Outside a networked match the stored words still count: 3 used of 3 leaves 0.
  CONFIG_setInt("IS_ONLINE_FLOW", 0);
  pauseEvent(3, 3, 0);
  const fetest::Reply r = ask("data_pause_online");
  EXPECT_EQ(r.at("Onlineplay"), "0");
  EXPECT_EQ(r.at("Pause_remain"), "0");
}

TEST_F(FePause, QuitAndTimerOfANetworkedPause) {
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  fetest::Reply r = ask("data_quit_online");
  EXPECT_EQ(r.at("online_mode"), "1");
  EXPECT_EQ(r.at("online_quit_local"), "1");
  INPUTSYS_control(11, nullptr, 1);  // the other machine holds the menus
  r = ask("data_quit_online");
  EXPECT_EQ(r.at("online_quit_local"), "0");
  r = ask("data_timer_online");
  EXPECT_EQ(r.at("timer_value"), "0");
}

// The options keep the chosen settings; the camera keeps them in its range.
// In a networked match only the machine holding the menus changes them.
TEST_F(FePause, CameraChoice) {
  // Starting values that differ from those the first command sets, so a command that did nothing
  // would be noticed.
  CONFIG_setInt("OPTIONS/CAMERA", 0);
  CONFIG_setInt("OPTIONS/CAMERA_HEIGHT", 5);
  CONFIG_setInt("OPTIONS/CAMERA_ZOOM", 5);
  CAM_init();
  // Height 15 and zoom -2 lie outside the camera's range: it takes 10 and 0, while the config
  // keeps 15 and -2 as sent.
  ASSERT_TRUE(GUI::gameCommand("game_camera", "game_camera=3&height=15&zoom=-2"));
  EXPECT_EQ(CAM_getType(), 3);
  EXPECT_EQ(CAM_getHeightLevel(3), 10);
  EXPECT_EQ(CAM_getZoomLevel(3), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA"), 3);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA_HEIGHT"), 15);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA_ZOOM"), -2);
  fetest::Reply r = ask("data_pause_title");
  EXPECT_EQ(r.at("game_camera"), "3");
  // The page shows the camera's own level, 10, not the 15 kept in the options.
  EXPECT_EQ(r.at("camera_height"), "10");

  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  INPUTSYS_control(11, nullptr, 1);
  // The command still returns true when its values are ignored, so only the checks after it show
  // that nothing changed.
  ASSERT_TRUE(GUI::gameCommand("game_camera", "game_camera=1&height=2&zoom=2"));
  EXPECT_EQ(CAM_getType(), 3);
  EXPECT_EQ(CAM_getHeightLevel(3), 10);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA"), 3);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA_HEIGHT"), 15);
  INPUTSYS_control(11, nullptr, 0);
  // Zoom is 4 here and was 2 in the ignored command, so the level read back can only come from
  // this one.
  ASSERT_TRUE(GUI::gameCommand("game_camera", "game_camera=1&height=2&zoom=4"));
  EXPECT_EQ(CAM_getType(), 1);
  EXPECT_EQ(CAM_getZoomLevel(1), 4);
  // Missing keys read as 0.
  CONFIG_setInt("IS_ONLINE_FLOW", 0);
  ASSERT_TRUE(GUI::gameCommand("game_camera", ""));
  EXPECT_EQ(CAM_getType(), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/CAMERA_HEIGHT"), 0);
  // Paired with CAM_init in this test, as the fixture itself doesn't start the camera.
  CAM_shutdown();
}

}  // namespace
