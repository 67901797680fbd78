// The replay screen on a recorder of hand-made ticks, a fake match loop and
// scripted keys and pointer: the speed commands and keys with their edges per
// pad slot, the ends of the replay, the camera cycle, the free camera, the
// status texts, saving files and loading them back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/memcard.h"
#include "db/savefile.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_replay.h"
#include "frontend/fe_shell.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/checksum.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "present/camera_core.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"
#include "shipped_db.h"

namespace {

namespace fs = std::filesystem;

// The match loop as the screen sees it.
struct Loop {
  // Set by hand in the tests. The setReplayPercent service only logs its argument in percentMoves
  // and leaves this value alone, so the position the screen reads changes only when a test writes
  // it.
  double percent = 100.0;
  std::int32_t speed = 0;
  std::int32_t advanced = 0;
  int started = 0, stopped = 0;
  bool entered = false;
  bool viewState = false;
  std::int32_t exitCode = 0;
  std::vector<std::int32_t> percentMoves;
  std::map<std::string, std::vector<std::uint8_t>> written;
  bool frontEnd = true;
};
// The service lambdas capture nothing, so what they read and write has to live at namespace scope.
// SetUp replaces it with a fresh Loop before each test.
Loop g_loop;

// The keyboard, the pads and the pointer.
std::set<int> g_keys;
// Slots below this number count as connected: 0 means none, 1 means slot 0 alone, 2 means slots 0
// and 1.
int g_devices = 1;
// Starts at the centre of the 640 by 480 screen that kInput reports, so an untouched pointer has
// no offset to steer by.
std::int32_t g_x = 320, g_y = 240;
bool g_left = false, g_right = false;

// The key callback gets a scan code and no slot, so one key set answers for whichever slot is
// being read. The two-pad part of KeysHeldAndTheirEdges depends on that.
const FeReplayInput kInput{
    [](int scan) { return g_keys.count(scan) != 0; },
    [](int slot) { return slot < g_devices; },
    [](std::int32_t* x, std::int32_t* y, bool* left, bool* right) {
      *x = g_x;
      *y = g_y;
      *left = g_left;
      *right = g_right;
    },
    [](float* w, float* h) {
      *w = 640;
      *h = 480;
    }};

FeShellServices makeShell() {
  FeShellServices s{};
  // Looks at the files kept in memory as well as the disk. saveFile never touches the disk, so
  // without the first half a second save would find replay0 still free.
  s.fileExists = [](const char* path) { return g_loop.written.count(path) != 0 || fs::exists(path); };
  s.setFrontEndActive = [](bool on) { g_loop.frontEnd = on; };
  s.setExitCode = [](std::int32_t code) { g_loop.exitCode = code; };
  s.markReplayEntered = [] { g_loop.entered = true; };
  s.clearReplayEntered = [] { g_loop.entered = false; };
  s.startReplayView = [] { ++g_loop.started; };
  s.stopReplayView = [] { ++g_loop.stopped; };
  s.setReplaySpeed = [](std::int32_t speed) { g_loop.speed = speed; };
  // Adds up over calls, so a test can check the total of several updates at once.
  s.advanceReplay = [](std::int32_t length) { g_loop.advanced += length; };
  s.replayPercent = [] { return g_loop.percent; };
  s.setReplayPercent = [](std::int32_t p) { g_loop.percentMoves.push_back(p); };
  s.setReplayViewState = [](bool on) { g_loop.viewState = on; };
  s.isReplayEntered = [] { return g_loop.entered; };
  // Copies the bytes into the map, so a test can examine the file after the caller's buffer is
  // gone. A second write to the same path replaces the first.
  s.saveFile = [](const char* path, const void* data, std::int32_t length) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    g_loop.written[path].assign(b, b + length);
    return true;
  };
  return s;
}
const FeShellServices kShell = makeShell();

// Reads byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// top byte is made unsigned before its shift because a value from 0x80 up would overflow a signed
// int. Bytes 5C 00 00 00 give 92.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The CRC-16 of the save files written out here from its definition: the
// reflected polynomial 0xA001 bit by bit, seed 0xFBEA, no final inversion.
std::uint16_t referenceCrc(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0xFBEA;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // A set low bit is shifted out and the polynomial folded in; a clear one is only shifted out.
    // For a first data byte of 0 the register goes 0xFBEA, then 0x7DF5 (low bit clear), then
    // 0x3EFA ^ 0xA001 = 0x9EFB (low bit set).
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Gives each test the same start: fake services and input in place, a reset screen, no events,
// fixed options and camera, and an empty save folder of its own. The screen is one shared
// instance, so what a test leaves in it would otherwise reach the next one.
class FeReplay : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    // The base fixture goes up first and, in TearDown, comes down last, so the steps between run
    // while it is in place.
    fetest::ShippedDatabase::SetUp();
    FE_setShellServices(&kShell);
    FEREPLAY_setInput(&kInput);
    FEREPLAY::Instance()->reset();
    // Cleared after the screen's reset, so a service call made during that reset could not be
    // counted in a test.
    g_loop = Loop{};
    g_keys.clear();
    g_devices = 1;
    g_x = 320;
    g_y = 240;
    g_left = g_right = false;
    MATCHEVENT_clearAll();
    CONFIG_setInt("OPTIONS/GAMEMODE", 0);
    CONFIG_setInt("USERINTERRUPT_STARTONLY", 0);
    // On here and 0 for USERINTERRUPT_STARTONLY above, the opposite of what the open screen sets,
    // so both the change on entry and the return on exit can be seen.
    CONFIG_setInt("OPTIONS/VISUALINDICATORS", 1);
    CAM_init();
    // Entering takes over the camera that is set at that moment. StatusOfAFrame picks none itself
    // and expects camera=5 from this line.
    CAM_setType(FEREPLAY_CAMERA_START);
    // The process id keeps two runs of the tests at the same time from sharing, and deleting, one
    // folder.
    folder_ = fs::path(testing::TempDir()) / ("kova_fe_replay_" + std::to_string(getpid()));
    fs::create_directories(folder_ / "user");
    // The callback captures nothing and cannot reach folder_, so it builds the same path again.
    // The string is static because the returned pointer has to stay valid after the return.
    GUI::MEMCARD_setSaveFolderSource([] {
      static std::string path;
      path = (fs::path(testing::TempDir()) / ("kova_fe_replay_" + std::to_string(getpid()))).string();
      return path.c_str();
    });
    // Emptied so that a page name found after leaving the screen was put there by the test;
    // LoadingAFileAndWatchingIt expects it to be still empty.
    FE_nextPage.assign("");
  }
  void TearDown() override {
    FEREPLAY::Instance()->reset();
    FEREPLAY_setInput(nullptr);
    REP_shutdown();
    CAM_shutdown();
    MATCHEVENT_clearAll();
    GUI::MEMCARD_setSaveFolderSource(nullptr);
    fs::remove_all(folder_);
    fetest::ShippedDatabase::TearDown();
  }
  static FEREPLAY& screen() { return *FEREPLAY::Instance(); }
  // Checks only that the command was accepted. What it did is for the caller to check.
  static void command(const char* name, const char* params = "") { EXPECT_TRUE(GUI::gameCommand(name, params)); }
  static std::string data(const char* name) {
    System::KovaString reply;
    GUI::dataRequest(name, reply);
    return reply.c_str();
  }
  // A recorder holding ticks 0 to n - 1.
  static void record(int n) {
    REP_init(Pres::REP_GAME_BUFFER);
    for (int t = 0; t < n; ++t) {
      // Each tick gets its own number and ball position. record(40) therefore ends on tick 39,
      // which is still inside the first second of 60 ticks.
      g_clock.frameCounter = t;
      g_ball.position[0] = static_cast<float>(t);
      REP_recordTick();
    }
  }
  // One update with the keys held.
  static void press(std::initializer_list<int> keys) {
    // Replaces the whole set, so keys not listed are released. Two calls with the same key are a
    // held key; a new press needs a call without it in between.
    g_keys = keys;
    screen().Update(1.0f);
  }
  fs::path folder_;
};

TEST_F(FeReplay, EnteringAndLeavingDuringAMatch) {
  g_loop.entered = true;  // the pause menu holds the match
  CAM_setType(2);
  screen().EnterReplayScreen();
  EXPECT_TRUE(screen().active());
  EXPECT_EQ(g_loop.started, 1);
  EXPECT_TRUE(g_loop.viewState);
  // Entry asks the loop for 99 percent, close to the end and not on it.
  EXPECT_EQ(g_loop.percentMoves, std::vector<std::int32_t>{99});
  EXPECT_EQ(CONFIG_getInt("USERINTERRUPT_STARTONLY"), 1);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/VISUALINDICATORS"), 0);
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  EXPECT_EQ(screen().camera(), 2);
  // A second entry changes nothing.
  screen().EnterReplayScreen();
  EXPECT_EQ(g_loop.started, 1);
  // Static because the event callback captures nothing, and set to 0 separately because a static
  // keeps its value when the test is repeated in one process.
  static int left;
  left = 0;
  MATCHEVENT_register(FEREPLAY_EVENT_LEFT, 0, [](int, const void*) { ++left; });
  // Moves from camera 2 to 7, so that finding 2 after the exit proves it was restored and not
  // merely left alone.
  screen().nextCamera();
  command("game_replay_exit");
  EXPECT_FALSE(screen().active());
  EXPECT_EQ(g_loop.stopped, 1);
  EXPECT_FALSE(g_loop.viewState);
  EXPECT_EQ(CAM_getType(), 2) << "the camera of the entry comes back";
  EXPECT_EQ(CONFIG_getInt("USERINTERRUPT_STARTONLY"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/VISUALINDICATORS"), 1);
  EXPECT_TRUE(g_loop.entered) << "the pause menu's mark is not the screen's to clear";
  EXPECT_STREQ(FE_nextPage.c_str(), "pause/B1_pause");
  EXPECT_EQ(g_loop.exitCode, 0);
  EXPECT_EQ(left, 1);
  // Opened on a running match the screen sets the mark and clears it again.
  g_loop.entered = false;
  screen().EnterReplayScreen();
  EXPECT_TRUE(g_loop.entered);
  press({FEREPLAY_KEY_ESCAPE});
  EXPECT_FALSE(screen().active());
  EXPECT_FALSE(g_loop.entered);
}

TEST_F(FeReplay, EnterCommandRaisesTheEventsOnce) {
  static std::vector<int> raised;
  raised.clear();
  for (int id : {FEREPLAY_EVENT_ENTER_FIRST, FEREPLAY_EVENT_ENTER})
    MATCHEVENT_register(id, 0, [](int event, const void*) { raised.push_back(event); });
  command("game_replay_enter");
  // The vector keeps the order of arrival, so this fixes the order of the two events as well as
  // their number.
  EXPECT_EQ(raised, (std::vector<int>{166, 165}));
  screen().EnterReplayScreen();
  command("game_replay_enter");
  EXPECT_EQ(raised.size(), 2u) << "nothing while the screen is open";
}

TEST_F(FeReplay, SpeedCommands) {
  screen().EnterReplayScreen();
  // 0x10000 is normal speed, so 0x40000 is four times as fast and 0x4000 a quarter; a negative
  // speed runs backwards.
  struct Case {
    const char* command;
    double percent;
    std::int32_t mode, speed;
  };
  // The last three cases close in on what counts as the end: 99.99995 is 0.00005 short and still
  // does, 99.9998 is 0.0002 short and no longer does.
  const Case cases[] = {
      {"game_replay_play", 50, FEREPLAY_PLAYING, 0x10000},
      {"game_replay_stop", 50, FEREPLAY_STOPPED, 0},
      {"game_replay_fforward", 50, FEREPLAY_FAST_FORWARD, 0x40000},
      {"game_replay_frewind", 50, FEREPLAY_FAST_REWIND, -0x40000},
      {"game_replay_sforward", 50, FEREPLAY_SLOW_FORWARD, 0x4000},
      {"game_replay_srewind", 50, FEREPLAY_SLOW_REWIND, -0x4000},
      // At the very end a slow rewind goes at normal speed.
      {"game_replay_srewind", 100, FEREPLAY_SLOW_REWIND, -0x10000},
      {"game_replay_srewind", 99.99995, FEREPLAY_SLOW_REWIND, -0x10000},
      {"game_replay_srewind", 99.9998, FEREPLAY_SLOW_REWIND, -0x4000},
  };
  for (const Case& c : cases) {
    // Set before the command, because a slow rewind picks its speed from the position at that
    // moment.
    g_loop.percent = c.percent;
    command(c.command);
    EXPECT_EQ(screen().speedMode(), c.mode) << c.command << " at " << c.percent;
    EXPECT_EQ(g_loop.speed, c.speed) << c.command << " at " << c.percent;
  }
  // Entering the screen already logged a move to 99, which would otherwise stand before the 0
  // expected here.
  g_loop.percentMoves.clear();
  command("game_replay_reset");
  EXPECT_EQ(g_loop.percentMoves, std::vector<std::int32_t>{0});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  EXPECT_EQ(g_loop.speed, 0);
}

TEST_F(FeReplay, KeysHeldAndTheirEdges) {
  screen().EnterReplayScreen();
  // The middle, so that neither end changes the speed or stops the replay while the keys are
  // checked.
  g_loop.percent = 50;
  // W at the end rewinds at normal speed, elsewhere at a quarter.
  press({FEREPLAY_KEY_W});
  EXPECT_EQ(g_loop.speed, -0x4000);
  g_loop.percent = 100;
  // W is still down from the update before, so the speed is picked anew from the position while
  // the key is held, not only on its press.
  press({FEREPLAY_KEY_W});
  EXPECT_EQ(g_loop.speed, -0x10000);
  g_loop.percent = 50;
  press({});  // released: stop
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  press({FEREPLAY_KEY_Q});
  EXPECT_EQ(g_loop.speed, -0x40000);
  press({FEREPLAY_KEY_Q, FEREPLAY_KEY_S});  // Q comes first
  EXPECT_EQ(screen().speedMode(), FEREPLAY_FAST_REWIND);
  press({FEREPLAY_KEY_S});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_FAST_FORWARD);
  press({FEREPLAY_KEY_A});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_SLOW_FORWARD);
  press({});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  // D plays on its press, held it does nothing more, pressed again it stops.
  press({FEREPLAY_KEY_D});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_PLAYING);
  press({FEREPLAY_KEY_D});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_PLAYING);
  press({});
  // Releasing D did not stop the replay, unlike the held keys above. Had it done so, this press
  // would have started it again and the mode would now be playing.
  press({FEREPLAY_KEY_D});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  press({});
  // F4 toggles the panel on its press only.
  press({FEREPLAY_KEY_F4});
  EXPECT_TRUE(screen().panelHidden());
  press({FEREPLAY_KEY_F4});
  EXPECT_TRUE(screen().panelHidden());
  press({});
  press({FEREPLAY_KEY_F4});
  EXPECT_FALSE(screen().panelHidden());
  press({});
  // The keyboard is every slot's: with two pads each slot sees the press of
  // D, so the first plays and the second stops again.
  g_devices = 2;
  press({FEREPLAY_KEY_D});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
  // Without a device no slot reads the keys.
  g_devices = 0;
  press({});
  press({FEREPLAY_KEY_S});
  EXPECT_EQ(screen().speedMode(), FEREPLAY_STOPPED);
}

TEST_F(FeReplay, TheEndsStopTheReplay) {
  screen().EnterReplayScreen();
  struct Case {
    const char* command;
    double percent;
    std::int32_t modeAfter;
  };
  const Case cases[] = {
      {"game_replay_play", 100, FEREPLAY_STOPPED},        {"game_replay_fforward", 99.99995, FEREPLAY_STOPPED},
      {"game_replay_sforward", 99.5, FEREPLAY_SLOW_FORWARD}, {"game_replay_frewind", 0, FEREPLAY_STOPPED},
      {"game_replay_srewind", 0.00005, FEREPLAY_STOPPED},  {"game_replay_frewind", 0.5, FEREPLAY_FAST_REWIND},
      {"game_replay_play", 0, FEREPLAY_PLAYING},
  };
  // Only the end that the replay is moving towards stops it: forward modes stop at 100 and rewinds
  // at 0, while play at 0 goes on. The stop comes in the update, not in the command.
  for (const Case& c : cases) {
    g_loop.percent = c.percent;
    command(c.command);
    screen().Update(1.0f);
    EXPECT_EQ(screen().speedMode(), c.modeAfter) << c.command << " at " << c.percent;
  }
  // Seven cases with one update of 1.0 each give 7 * 0x10000. The amount is the same for stopped,
  // slow and fast cases, since the speed goes to the loop separately through setReplaySpeed.
  EXPECT_EQ(g_loop.advanced, 7 * 0x10000) << "each update advances the loop by its ticks";
}

TEST_F(FeReplay, NextCameraCycle) {
  screen().EnterReplayScreen();
  // The ring is 5, 2, 7, 1, 8 and back to 5. Cameras outside it, such as the free camera 11 or 3,
  // go to 5.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{5, 2}, {2, 7}, {7, 1}, {1, 8}, {8, 5}, {11, 5}, {3, 5}};
  for (const auto& [from, to] : cases) {
    command("game_replay_camera", ("game_replay_camera=" + std::to_string(from)).c_str());
    EXPECT_EQ(screen().camera(), from);
    command("game_replay_next_cam");
    EXPECT_EQ(screen().camera(), to) << "from " << from;
    EXPECT_EQ(CAM_getType(), to) << "from " << from;
  }
}

TEST_F(FeReplay, FreeCameraFromTheMouseAndKeys) {
  screen().EnterReplayScreen();
  // Points into the live camera state, so later reads see each update's changes. Entry 18 is the
  // yaw, 19 the pitch and 20 the zoom.
  CamArg* p = CAM_state().params;
  // A drag with the left button above the panel: 100 right of the centre
  // and 50 below it.
  g_x = 420;
  g_y = 290;
  g_left = true;
  const CamArg yaw0 = p[18], pitch0 = p[19], zoom0 = p[20];
  screen().Update(1.0f);
  EXPECT_EQ(screen().camera(), FEREPLAY_CAMERA_FREE);
  EXPECT_EQ(CAM_getType(), FEREPLAY_CAMERA_FREE);
  // The casts drop the fraction towards zero: the pitch step is -404.54 and becomes -404, the yaw
  // step below is -202.27 and becomes -202.
  const std::int32_t pitch = static_cast<std::int32_t>(-(2.0 * 50) * 2 * 182.04445 / 90);
  const std::int32_t yaw = static_cast<std::int32_t>(-100 * 182.04445 / 90);
  EXPECT_EQ(p[18], yaw0 + yaw);
  EXPECT_EQ(p[19], std::clamp<CamArg>(pitch0 + pitch, 1000, 0x3fff));
  EXPECT_EQ(p[20], zoom0);
  const std::string status = screen().statusText().c_str();
  // The status gives the steps of this update, not the angles reached, which is why it falls back
  // to zeros at the end of the test once nothing steers.
  EXPECT_NE(status.find("&zoom=0&xrot=" + std::to_string(yaw) + "&yrot=" + std::to_string(pitch) + "&camera=11"),
            std::string::npos)
      << status;
  // Held on, the pitch stays within its limits.
  for (int i = 0; i < 60; ++i) screen().Update(1.0f);
  EXPECT_EQ(p[19], 1000);
  // Now 200 above the centre, which by the formula above turns the pitch up by 1618 an update and
  // carries it to the upper limit well within sixty updates.
  g_y = 40;
  for (int i = 0; i < 60; ++i) screen().Update(1.0f);
  EXPECT_EQ(p[19], 0x3fff);
  // Over the panel the pointer steers nothing, unless the panel is hidden.
  g_left = false;
  g_right = true;
  g_y = 470;
  const CamArg zoomBefore = p[20];
  screen().Update(1.0f);
  EXPECT_EQ(p[20], zoomBefore);
  command("game_replay_hide");
  screen().Update(1.0f);
  // 470 is 230 below the centre, so the step is 130.84, cut to 130. The minimum covers a zoom that
  // was already close to its upper limit of 0x4000.
  EXPECT_EQ(p[20], std::min<CamArg>(0x4000, zoomBefore + static_cast<std::int32_t>(2.0 * 230 / 8 * 182.04445 / 80)));
  // Keys and zoom requests, the zoom held within its limits.
  g_right = false;
  // Given once, the request works in each update until game_replay_end_zoom; 1450 is the lower
  // limit it comes to rest on. Without the end command it would mix with the minus key below.
  command("game_replay_zoom_in");
  for (int i = 0; i < 200; ++i) screen().Update(1.0f);
  EXPECT_EQ(p[20], 1450);
  command("game_replay_end_zoom");
  const CamArg yawBefore = p[18];
  press({FEREPLAY_KEY_LEFT});
  EXPECT_EQ(p[18], yawBefore - 364);
  // Two keys in one update both take effect: RIGHT undoes the 364 of LEFT and MINUS adds 182 to
  // the zoom.
  press({FEREPLAY_KEY_MINUS, FEREPLAY_KEY_RIGHT});
  EXPECT_EQ(p[18], yawBefore);
  EXPECT_EQ(p[20], 1450 + 182);
  press({});
  EXPECT_NE(std::string(screen().statusText().c_str()).find("&zoom=0&xrot=0&yrot=0&"), std::string::npos);
}

TEST_F(FeReplay, PercentAndTimeTexts) {
  // At least one decimal is kept, as in 100.0, and small values are written out in full, without
  // an exponent.
  const std::pair<double, const char*> percents[] = {
      {99.5, "99.5"}, {100.0, "100.0"}, {0.0, "0.0"}, {12.3456789, "12.3456789"}, {50.25, "50.25"}, {0.0000001, "0.0000001"}};
  for (const auto& [value, text] : percents) EXPECT_STREQ(FEREPLAY_percentText(value).c_str(), text) << value;
  // Sixty ticks make a second and a begun second does not count, so 59 is still 00:00. 45 * 3600 +
  // 30 * 60 is 45:30, and a negative tick is shown as zero.
  const std::pair<std::int32_t, const char*> times[] = {
      {0, "00:00"}, {59, "00:00"}, {60, "00:01"}, {3599, "00:59"}, {3600, "01:00"}, {45 * 3600 + 30 * 60, "45:30"}, {-5, "00:00"}};
  for (const auto& [tick, text] : times) EXPECT_STREQ(FEREPLAY_timeText(tick).c_str(), text) << tick;
}

TEST_F(FeReplay, StatusOfAFrame) {
  record(40);
  screen().EnterReplayScreen();
  g_loop.percent = 99.5;
  command("game_replay_play");
  // Held during the update, which is what sets save_down to 1 in the status.
  g_keys = {FEREPLAY_KEY_F2};
  screen().Update(1.0f);
  const std::string status = data("data_replay");
  EXPECT_EQ(status, "time=00:00&percent=99.5&zoom=0&xrot=0&yrot=0&camera=5&camera_down=0&save_down=1&replay_speed=3"
                    "&hide_panel=0");
  // A stopped replay keeps the time text of its last move.
  command("game_replay_stop");
  g_loop.percent = 10;
  press({});
  // A search from position 0 that must find its text at 0 compares only the beginning. The
  // position is now 10, yet the text still says 99.5.
  EXPECT_EQ(data("data_replay").rfind("time=00:00&percent=99.5&", 0), 0u);
}

TEST_F(FeReplay, TitleMinuteAndTimeTextAtOneTick) {
  MATCHROSTER_getSide(0)->teamTextB.assign("Northport");
  MATCHROSTER_getSide(1)->teamTextB.assign("Eastvale");
  // The last tick of 37:59. Rounding up anywhere would give 38:00 or minute 38 in the title.
  const std::int32_t tick = 37 * 3600 + 59 * 60 + 59;
  EXPECT_STREQ(FEREPLAY_timeText(tick).c_str(), "37:59");
  // Room for 29 units and the closing zero; the cut name below is exactly 29 long.
  char16_t title[30];
  FEREPLAY::composeTitle(tick, title);
  EXPECT_EQ(std::u16string(title), u"Northport v Eastvale 37'");
  // Long names are cut to the field, never over it, and a character made of
  // two units is not split.
  MATCHROSTER_getSide(0)->teamTextB.assign("Very Long Northern Harbour Town United");
  FEREPLAY::composeTitle(tick, title);
  EXPECT_EQ(std::u16string(title), u"Very Long Northern Harbour To");
  // 28 units leave one free, but the character added next needs a pair. It is dropped whole, so
  // the title ends at 28.
  std::string name(28, 'x');
  name += "\xF0\x9F\x8F\x86";  // one character outside the 16-bit plane
  MATCHROSTER_getSide(0)->teamTextB.assign(name.c_str());
  FEREPLAY::composeTitle(tick, title);
  EXPECT_EQ(std::u16string(title), std::u16string(28, u'x'));
  MATCHROSTER_getSide(0)->teamTextB.assign("");
  MATCHROSTER_getSide(1)->teamTextB.assign("");
}

TEST_F(FeReplay, SavedFilesTheirHeaderAndChecks) {
  MATCHROSTER_getSide(0)->teamTextB.assign("Northport");
  MATCHROSTER_getSide(1)->teamTextB.assign("Eastvale");
  EXPECT_FALSE(screen().SaveReplay()) << "nothing recorded";
  EXPECT_TRUE(g_loop.written.empty());
  record(200);
  screen().EnterReplayScreen();
  press({FEREPLAY_KEY_F2});
  press({FEREPLAY_KEY_F2});  // held: no second save
  command("game_replay_save");
  const std::string user = (folder_ / "user").string() + "/";
  ASSERT_EQ(g_loop.written.size(), 2u);
  ASSERT_EQ(g_loop.written.count(user + "replay0"), 1u);
  ASSERT_EQ(g_loop.written.count(user + "replay1"), 1u);
  const std::vector<std::uint8_t>& file = g_loop.written[user + "replay0"];
  const std::uint32_t image = REP_getHighlightBufferSize();
  ASSERT_EQ(file.size(), 92u + image);
  const std::uint8_t* b = file.data();
  EXPECT_EQ(le32(b + 8), file.size());
  EXPECT_EQ(le32(b + 12), file.size());
  EXPECT_EQ(le32(b + 16), 0u);
  EXPECT_NE(le32(b + 20) | le32(b + 24), 0u);
  EXPECT_EQ(le32(b + 28), 4u);
  std::u16string title;
  // The title field holds 30 units of two bytes, low byte first, from byte 32 to byte 92, where
  // the header ends. A full field would have no closing zero, hence the bound on i.
  for (int i = 0; i < 30 && (b[32 + 2 * i] | b[33 + 2 * i]); ++i)
    title.push_back(static_cast<char16_t>(b[32 + 2 * i] | b[33 + 2 * i] << 8));
  EXPECT_EQ(title, u"Northport v Eastvale 0'");
  // Both checks as a reference CRC computes them with bytes 0 to 19 zero.
  std::vector<std::uint8_t> zeroed = file;
  std::fill(zeroed.begin(), zeroed.begin() + 20, 0);
  // The first check covers the whole file, the second only the 92 header bytes. Both are 16-bit
  // values stored in four bytes, so the upper two bytes must be zero.
  EXPECT_EQ(le32(b + 0), referenceCrc(zeroed.data(), zeroed.size()));
  EXPECT_EQ(le32(b + 4), referenceCrc(zeroed.data(), 92));
  // The image behind the header is the recorder's payload.
  const char* reason = nullptr;
  std::int32_t frames = 0;
  EXPECT_TRUE(Pres::REP_checkPayload(b + 92, image, Pres::REP_FILE_RING_BYTES, &reason, &frames)) << reason;
  EXPECT_EQ(frames, 200);
  // The save system takes the file whole.
  GUI::SaveHeader header;
  EXPECT_EQ(GUI::SAVE_verifyImage(b, file.size(), &header), GUI::SaveImageStatus::Ok);
  EXPECT_EQ(header.payloadSize, image);
  // A watched file is not saved again.
  CONFIG_setInt("OPTIONS/GAMEMODE", 4);
  EXPECT_EQ(data("enable_save_replay"), "0");
  EXPECT_FALSE(screen().SaveReplay());
  EXPECT_EQ(g_loop.written.size(), 2u);
  CONFIG_setInt("OPTIONS/GAMEMODE", 0);
  EXPECT_EQ(data("enable_save_replay"), "1");
}

TEST_F(FeReplay, FileNamesEndAfterTenThousand) {
  static std::set<std::string> taken;
  taken.clear();
  auto exists = [](const char* path) { return taken.count(path) != 0; };
  char name[64];
  ASSERT_TRUE(FEREPLAY_nextFileName("u/", exists, name, sizeof name));
  EXPECT_STREQ(name, "u/replay0");
  // Leaves one gap in the middle, which shows that the lowest free number is looked for rather
  // than the files being counted.
  for (int n = 0; n < 10000; ++n)
    if (n != 4711) taken.insert("u/replay" + std::to_string(n));
  ASSERT_TRUE(FEREPLAY_nextFileName("u/", exists, name, sizeof name));
  EXPECT_STREQ(name, "u/replay4711");
  taken.insert("u/replay4711");
  EXPECT_FALSE(FEREPLAY_nextFileName("u/", exists, name, sizeof name));
  EXPECT_STREQ(name, "");
  // A folder whose names do not fit the buffer gives none.
  EXPECT_FALSE(FEREPLAY_nextFileName("a-very-long-folder/", exists, name, 12));
}

TEST_F(FeReplay, ReplayActiveFromSixFrames) {
  record(5);
  EXPECT_EQ(data("replay_active"), "0");
  // Shut down in between, so that the six frames are counted on their own and not on top of the
  // five.
  REP_shutdown();
  record(6);
  EXPECT_EQ(data("replay_active"), "1");
}

TEST_F(FeReplay, LoadingAFileAndWatchingIt) {
  record(120);
  std::vector<std::uint8_t> payload(REP_getHighlightBufferSize());
  REP_jumpForFrontEnd(payload.data());
  // The payload is a copy, so the recorder can go. The frames seen later must then come from the
  // loaded file and not from this recording.
  REP_shutdown();
  CONFIG_setInt("HOME_TEAM", 0);
  // Short or inconsistent payloads are refused and the front end stays.
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t at;
    std::uint8_t value;
  };
  const Case bad[] = {{"empty", 0, 0, 0},
                      {"shorter than its state record", 1000, 0, 0},
                      {"records past the payload", payload.size() - 100, 0, 0},
                      {"figure count", payload.size(), 0, 24},
                      {"record bytes past the ring", payload.size(), 7, 0x7F},
                      {"no records", payload.size(), 8, 0}};
  // Each case cuts the payload to its size and then changes at most one byte; a value of 0 in the
  // table means no change. After a refusal the front end, the watching flag and the game mode must
  // all be as before.
  for (const Case& c : bad) {
    std::vector<std::uint8_t> copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (c.size > c.at && c.value != 0) copy[c.at] = c.value;
    // The count takes four bytes and the table's 0 means leave alone, so this case is picked out
    // by name.
    if (std::string(c.what) == "no records") copy[8] = copy[9] = copy[10] = copy[11] = 0;
    EXPECT_FALSE(screen().LoadReplay(copy.empty() ? nullptr : copy.data(), static_cast<std::uint32_t>(copy.size())))
        << c.what;
    EXPECT_TRUE(g_loop.frontEnd) << c.what;
    EXPECT_FALSE(screen().watchingLoaded()) << c.what;
    EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 0) << c.what;
  }
  ASSERT_TRUE(screen().LoadReplay(payload.data(), static_cast<std::uint32_t>(payload.size())));
  EXPECT_TRUE(screen().watchingLoaded());
  EXPECT_FALSE(g_loop.frontEnd) << "the front end hands over to the match loop";
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 4);
  EXPECT_EQ(data("enable_save_replay"), "0");
  // The match loop opens the screen on the loaded frames and plays them.
  REP_init(Pres::REP_GAME_BUFFER);
  screen().EnterReplayScreen();
  // The 120 frames recorded at the top, still there although the recorder was set up again after
  // the load.
  EXPECT_EQ(REP_startReplay(nullptr, -1, false), 120);
  REP_stopReplay(-1);
  press({FEREPLAY_KEY_ESCAPE});
  EXPECT_FALSE(screen().active());
  // Leaving a watched file sets exit code 3, while leaving a running match in the first test keeps
  // it at 0.
  EXPECT_EQ(g_loop.exitCode, 3);
  EXPECT_FALSE(screen().watchingLoaded());
  EXPECT_STREQ(FE_nextPage.c_str(), "") << "no pause page after a watched file";
  CONFIG_pop("OPTIONS/GAMEMODE");
}

}  // namespace
