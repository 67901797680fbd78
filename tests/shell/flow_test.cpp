#include "shell/flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/aicmd_frames.h"
#include "common/environment.h"
#include "match/aicmd.h"
#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "port/input.h"
#include "platform/calllog.h"
#include "shell/devtools.h"
#include "shell/loops.h"
#include "shell/matchinput.h"
#include "shell/startup.h"
#include "uihost/integration.h"
#include "platform/guirequests.h"
#include "zym/names.h"
#include "zym/player.h"
#include "zym/value.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Where a child process leaves its call log.
std::string g_logPath;

void writeCallLog() {
  std::ofstream out(g_logPath);
  for (const std::string& call : calllog::take()) out << call << '\n';
}

Calls readLines(const fs::path& path) {
  Calls lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The audio layer's own steps and the options' sound callbacks (their tests check them): the
// flow's calls into the audio stay.
bool audioInside(const std::string& call) {
  for (const char* prefix : {"SND_", "MATCHSFX_", "CHANTS_", "PBP_", "AUDIO_set", "AUDIO_applyMix"})
    if (call.rfind(prefix, 0) == 0) return true;
  return call.rfind("MUSIC_", 0) == 0 && call != "MUSIC_stop";
}

// The loading movie is chosen at random and the loading frames between files
// depend on the time a load takes: the log names the movie without its number
// and keeps only the unconditional last loading frame.
Calls normalise(const Calls& calls) {
  Calls out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (audioInside(call)) continue;
    if (call.rfind("ZYM_loadMovie loading/hyt", 0) == 0) {
      out.push_back("ZYM_loadMovie loading");
      continue;
    }
    // A loading frame's menus look for a new input word (none while a match loads).
    const bool looksForInput = i + 1 < calls.size() && calls[i + 1] == "INPUTSYS_control 3";
    if (call == "INPUTSYS_control 3" && i > 0 && calls[i - 1].rfind("ZYMINTEGRATION_Frame", 0) == 0) continue;
    const std::size_t next = i + (looksForInput ? 2 : 1);
    if (call == "ZYMINTEGRATION_Frame 15" && (next >= calls.size() || calls[next] != "ZYM_loadMovie \"\"")) continue;
    out.push_back(call);
  }
  return out;
}

// Compares two call logs and names the first place where they part.
testing::AssertionResult sameCalls(const Calls& actual, const Calls& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i)
    if (actual[i] != expected[i])
      return testing::AssertionFailure() << "call " << i << ": got \"" << actual[i] << "\", want \"" << expected[i]
                                         << "\"" << (i > 0 ? " (after \"" + actual[i - 1] + "\")" : std::string());
  if (actual.size() != expected.size())
    return testing::AssertionFailure() << "got " << actual.size() << " calls, want " << expected.size() << "; next: \""
                                       << (actual.size() > n ? actual[n] : expected[n]) << "\"";
  return testing::AssertionSuccess();
}

Calls concat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Start-up up to the alternation (Part order: init, request of the match
// support files, front-end start, command stream, match support, audio).
const Calls kStartup = {
    "DB::setAllocFlags 0",
    "System::initMemoryLog",
    "System::setAutoExit",
    "EXCITE_setContext",
    "SGR_probeDevice",
    "WV_setProductId",
    "SGSM_startup",
    "SCENEFONT_startup",
    "DB::ItemPool::create",
    "QelTrelis::getInstance",
    "GUI_loadPreloadedComponents",
    "COMM_control 0",
    "CommBuddyList::Create",
    "Language::init",
    "Language::select eng",  // no user language here: the tables' system code
    "SCENEFONT_clearInUse",
    "SCENEFONT_load 0",
    "SCENEFONT_load 1",
    "SCENEFONT_load 2",
    "SCENEFONT_load 3",
    "SCENEFONT_freeUnused",
    "INPUTSYS_control 0",
    "GUIO::instance",
    "GuioStatus::instance",
    "ProfileManager::instance",
    // The manager starts with ten default profiles, each with the set plays' defaults.
    "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults",
    "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults",
    "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults", "SETPLAY_setProfileDefaults",
    "SETPLAY_setProfileDefaults",
    "AICMD_alloc",
    "AICMD_open",
    "RMCONFIG_setLevel 6",
    "FORMATION_createIndex",
    "DB::setAllocFlags 256",
    "AUDIO_init",
};

const Calls kShutdown = {
    "QelTrelis::destroy",
    "INPUTSYS_control 1",
    "BUDDY_destroy",
    "COMM_control 1",
    "SCENEFONT_freeAll",
    "SCENEFONT_shutdown",
    "SCENEFONT_freeAll",  // inside the shutdown
    "SGSM_shutdown",
    "SGR_flushTextureCache",  // the renderer's objects go
    "AUDIO_releaseModule16",
    "CAM_shutdown",
    "AUDIO_shutdown",
    "AICMD_free",
    "DB::unloadDatabase",
};

// Runs the whole program in a child process with the given command line and
// returns its normalised call log; the child must exit with status 0.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_flow_" + std::to_string(getpid()));
    fs::remove_all(root_);
    install_ = root_ / "install";
    fs::create_directories(install_);
    writeText(root_ / "config" / "Kova 2004" / "registry.ini",
              "INSTALL DIR=" + install_.string() + "\nCD DRIVE=" + install_.string() + "\n");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "documents").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
    // A locale without a language of the game's, so the choice does not depend on the machine.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
    g_logPath = (root_ / "calls.txt").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The data set the build writes, in the install root: its data folder, the
  // difficulty table and the option defaults beside the executable.
  void installShippedData() {
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "data", install_ / "data");
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "ai.ini", install_ / "ai.ini");
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "user.ini", install_ / "user.ini");
  }

  Calls runGame(std::vector<const char*> args) {
    auto body = [&] {
      // The alert channel's console is the standard output.
      if (!std::freopen((root_ / "stdout.txt").c_str(), "w", stdout)) std::_Exit(2);
      calllog::enable(true);
      // Registered first, so it runs after every other exit handler; an
      // auto-exit run ends without them, through quick_exit.
      EXIT_addHandler(writeCallLog);
      std::at_quick_exit(writeCallLog);
      // No menus exist: a periodic task stands for the player choosing to quit.
      if (quitFromMenus_) SYNCTASK_add(quitFromMenus, -1, 0);
      if (childSetUp_) childSetUp_();
      System::runGame(static_cast<int>(args.size()), args.data());
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
    // One pass of the alternation, announced once.
    const Calls output = readLines(root_ / "stdout.txt");
    EXPECT_EQ(std::count(output.begin(), output.end(), "* Entering Game: 1"), 1);
    EXPECT_EQ(std::count(output.begin(), output.end(), "* Entering Game: 2"), 0);
    output_ = output;
    return normalise(readLines(g_logPath));
  }

  // Once the menus drew their first frame (the task also runs while files
  // load during start-up).
  static std::int32_t quitFromMenus(std::int32_t, std::int32_t) {
    if (ZYMINTEGRATION_frontEndFrames() > 0) FE_requestQuit();
    return 0;
  }

  scratch::SavedEnvironment env_{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "LC_ALL", "LC_MESSAGES", "LANG"};
  fs::path root_, install_;
  Calls output_;  // the child's standard output (the alert channel's console)
  bool quitFromMenus_ = false;
  void (*childSetUp_)() = nullptr;  // runs in the child before the game
};

TEST_F(FlowTest, WithoutMatchesTheFrontEndRunsOnceAndTheSubsystemsStopInOrder) {
  const Calls frontEnd = {
      "memoryLogLabel FE_ENTER",
      "GUIO::setUp",
      // The front end's video: the device for slot 0 with the window's input, then the online texts.
      "SGR_setVideoMode",
      "INPUT_init",
      "INPUT_setupMouse",
      "INPUT_setupKeyboard",
      "MM_initNames",
      "COMM_control 5",  // the input-rate setter asks the link's mode word
      "DB::loadFrontEndDatabase",
      "ZYMINTEGRATION_Init 0",
      "GUI_rebuildFonts",
      "INPUTSEL_removeAllPad",
      "INPUTSYS_control 8",
      "BE_installTimerHook",
      "RMCONFIG_setLevel 5",  // the profile has no shaders: quality 1
      "ZYM_loadMovie global",
      "DebugDB::refreshTeams",
      "WV_loadColourTable",
      "FE_loop",
      "COMM_control 24",
      // One menu frame on virtual time (a 30th of a second, 3 timer ticks that
      // sample input on the timer thread), then the fetch of the frame's
      // records and the sync value sent after it; the menus take the new input
      // word and release it.
      "INPUTSYS_control 5",
      "FECOMM_control 16",
      "INPUTSYS_control 3",
      // The records of all machines, the controlling machine and the link's
      // state turn into menu events.
      "INPUTSYS_control 7",
      "INPUTSYS_control 12",
      "COMM_control 11",
      "COMM_control 5",
      "COMM_control 14",
      "COMM_control 18",
      "INPUTSYS_control 4",
      // The root movie loads from disk while no link is connected.
      "COMM_control 14",
      "GUIO::destroy",
      // The match outside any competition between the teams of the options.
      "CompetitionControl::prepareMatch 0 0",
      "BE_removeTimerHook",
      "SGR_flushTextureCache",
      "SCENEFONT_freeAll",
      "MUSIC_stop",
      "ZYM_loadMovie \"\"",
      "GUI_releaseFontTextures",
      "ZYMINTEGRATION_Shutdown",
  };
  quitFromMenus_ = true;
  EXPECT_TRUE(sameCalls(runGame({"-SKIP_BE=1", "-VIRTUAL_TIME=1"}), concat({kStartup, frontEnd, kShutdown})));
}

TEST_F(FlowTest, SkippingTheMenusEntersAndLeavesOneMatch) {
  const Calls frontEnd = {
      "memoryLogLabel FE_ENTER",
      "GUIO::setUp",
      // The front end's video: the device for slot 0 with the window's input, then the online texts.
      "SGR_setVideoMode",
      "INPUT_init",
      "INPUT_setupMouse",
      "INPUT_setupKeyboard",
      "MM_initNames",
      "COMM_control 5",  // the input-rate setter asks the link's mode word
      // The support files requested at start-up load before the database.
      "FORMATION_loadIndex",
      "DB::loadFrontEndDatabase",
      "WV_loadColourTable",
      "FE_loop",
      // SIDE_SELECT "h-a": controller 1 home, 2 nothing, 3 away.
      "INPUTSEL_addPad 0 0 0",
      "INPUTSEL_addPad 0 1 2",
      "CompetitionControl::prepareMatch 5 9",
  };
  const Calls matchEntry = {
      "memoryLogLabel BE_ENTER",
      "timingMark BE Enter",
      "AUDIO_beginBackEnd",
      "MATCH_prepareFormations",
      "FORMATION_initForMatch",
      "DB::loadBackEndDatabase",
      "ZYMINTEGRATION_Init 1",
      "GUI_rebuildFonts",
      "ZYM_registerMovie",
      "COMM_control 14",  // the loading movie comes from disk while no link is connected
      "ZYM_loadMovie loading",
      "ZYMINTEGRATION_Frame 100",
      "timingMark Asynchloader init",
      "timingMark SKUBE enter",
      "RMCONFIG_setLevel 5",  // the profile has no shaders: quality 1
      "EXCITE_registerListeners",  // the match's core listeners: excitement, linesmen, rules
      "timingMark BECOMM init",
      // The match core's set-up: the animation data comes up here.
      "MATCH_init",
      "Animation::InitAnimationData",
      "FIELD_setDimensions",
      "CONTROLLER_setVibrateHook",
      "timingMark BESIM init",
      "ScriptEngine::Instance",
      "timingMark Script init",
      "CAM_init",
      "CHOREO_init",
      "timingMark Choreo init",
      "WV_setupKits",
      "WV_setupMatchScene",
      "SGSM_registerMatchListeners",
      "COMM_control 14",
      "AICMD_push 25",
      "AICMD_push 24",
      "AICMD_push 44",
      "RMPLAYER_resetAllMud",
      "MATCH_start",
      "RULES_endMatch",
      "STATS_reset",
      "TEAM_setupForMatch 0",
      "TEAM_setupForMatch 1",
      "REFEREE_reset",
      "LINESMAN_reset",
      "BALL_init",
      "SGSM_chooseWeather",
      "AiAUDIO_init",  // commentary starts in every match
      "timingMark BE START GAME",
      "BE_initInput",
      // The controlled-player slots: twenty cleared, then the home and the away pad.
      "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20",
      "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20",
      "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20",
      "AICMD_push 20", "AICMD_push 20", "AICMD_push 20", "AICMD_push 20",
      "INPUTSYS_control 8",  // match input mode
      "AUDIO_preInit",
      "timingMark Audio Pre-init",
      "SGSM_applyMatchOptions",
      "timingMark WV init",
      "timingMark DB purge for BE",
      // The device for the match slot: the devices of the front end are released first.
      "INPUT_releaseKeyboardMouse",
      "SGR_setVideoMode",
      "INPUT_init",
      "INPUT_setupMouse",
      "INPUT_setupKeyboard",
      "SGSM_initScene",
      "COMM_control 14",  // the figures' pose policy asks whether the game is linked
      "timingMark RM init",
      "timingMark ASYNCH LOAD FILES",
      "SGSM_finishSceneLoad",
      "timingMark RM all loaded",
      "AUDIO_registerMatchListeners",
      "timingMark AUDIO init",
      "SKETCHPAD_create",
      "timingMark SYS device init",
      "timingMark BEREP init",
      "BE_installTimerHook",
      "ProfileManager::startPlayTime",
      "COMM_control 24",
      "AUDIO_releaseModule16",
      "FUME_initMatch",
      "BE_initReplay 389120",
      "REP_init",
      "ZYMINTEGRATION_Frame 15",
      "ZYM_loadMovie \"\"",
      "timingMark BE ENTER FINISHED",
  };
  // The auto-exit ends the run on the first counted frame of the match: the
  // process ends there, without leaving the match or the shutdown order.
  const Calls matchLoopAndExit = {
      "BE_matchLoop",
      "COMM_control 24",
      "MATCH_startPeriod",
      "TEAM_setupSecondHalf 0",
      "TEAM_setupSecondHalf 1",
      "BALL_resetForRestart",
      "REFEREE_setupPeriod 0",
      "REFEREE_reset",
      "LINESMAN_startPeriod",
      "LINESMAN_reset",
      "REP_reset",  // the director at the period's start (event 26)
      "COMM_control 24",
      // A 60th of a second of virtual time is one timer tick, which samples
      // input; the frame's fetch follows (the timeout of 0 ends the run there).
      "INPUTSYS_control 5",
      "memoryLogLabel EndOfRun",
      "AUDIO_shutdown",
      "System::autoExitNow",
  };
  installShippedData();
  EXPECT_TRUE(sameCalls(runGame({"-SKIP_FE=1", "-SIDE_SELECT=h-a", "-HOME_TEAM=5", "-AWAY_TEAM=9", "-AUTO_EXIT_ENABLED=1",
                                 "-AUTO_EXIT_BE_PASSES=1", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0"}),
                        concat({kStartup, frontEnd, matchEntry, matchLoopAndExit})));
  EXPECT_TRUE(fs::exists(install_ / "finished.txt"));
}

// The soak command line of the issue: on virtual time the match runs its
// frames (timeout 100: the 101st counted frame ends the run), leaves
// "finished.txt" in the install root and ends with status 0.
TEST_F(FlowTest, AutoExitSoakRunEndsAfterTheTimeoutOnVirtualTime) {
  installShippedData();
  const Calls calls = runGame({"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
                               "-AUTO_EXIT_BE_PASSES=1", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=100"});
  EXPECT_TRUE(fs::exists(install_ / "finished.txt"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "System::autoExitNow");
  // The pass the timeout cuts short still reports its match, once.
  const auto final = std::find_if(output_.begin(), output_.end(), [](const std::string& l) { return l.rfind("FINAL ", 0) == 0; });
  ASSERT_NE(final, output_.end());
  // 100 ticks: the first period opens with its cut-scene, which the loop runs
  // at one tick a 60th of a second (a tick a frame; play runs 50 a second):
  // the kick-off and the clock have not started.
  EXPECT_EQ(*final, "FINAL 1 11 0-0 clock 0+0 ticks 100 seed 7");
  EXPECT_EQ(std::count_if(output_.begin(), output_.end(), [](const std::string& l) { return l.rfind("FINAL ", 0) == 0; }), 1);
  const auto loop = std::find(calls.begin(), calls.end(), "BE_matchLoop");
  ASSERT_NE(loop, calls.end());
  // 101 60ths of a second are 168 timer ticks, each seen by the tick hook
  // (which asks the link whether it is connected); the menus' input asks it
  // too, after the connection type, and so does the movie loader when a
  // caption box comes up.
  std::int32_t tickHookAsks = 0;
  for (auto c = loop; c != calls.end(); ++c)
    if (*c == "COMM_control 14" && *(c - 1) != "COMM_control 5" && (c - 2)->rfind("ZYM_loadMovie", 0) != 0)
      ++tickHookAsks;
  EXPECT_EQ(tickHookAsks, 168);
  // Every frame fetches input at least once.
  EXPECT_GE(std::count(loop, calls.end(), "INPUTSYS_control 5"), 101);
}

// --- The command stream of a whole run ---

// The child records every frame of the command stream and writes it out when
// the run ends: per frame a count, then per command its type, length and bytes.
std::vector<std::uint8_t> g_stream;
std::string g_streamPath;

void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}


void writeStream() {
  std::ofstream out(g_streamPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(g_stream.data()), static_cast<std::streamsize>(g_stream.size()));
}

// Three scripted controllers whose sticks and buttons move after every frame
// of the stream, from a fixed generator: the input is the same in every run.
// (Moving them from a periodic task would tie them to the number of loading
// frames, which depends on how long the loads take.)
std::uint32_t g_script = 12345;
void moveControllers() {
  for (int d = 0; d < 3; ++d) {
    port::JoystickState state;
    g_script = g_script * 1664525u + 1013904223u;
    state.axes[0] = static_cast<std::int32_t>(g_script >> 16);
    state.axes[1] = static_cast<std::int32_t>((g_script >> 8) & 0xFFFF);
    state.buttons = (g_script >> 3) & 0x3F;
    port::scriptSetJoystick(d, state);
  }
}

void recordFrame(const aicmdframes::Frame& frame) {
  put32(&g_stream, static_cast<std::uint32_t>(frame.size()));
  for (const aicmdframes::Command& c : frame) {
    put32(&g_stream, static_cast<std::uint32_t>(c.type));
    put32(&g_stream, static_cast<std::uint32_t>(c.payload.size()));
    g_stream.insert(g_stream.end(), c.payload.begin(), c.payload.end());
  }
  moveControllers();
}

void recordTheStream() {
  for (int d = 0; d < 3; ++d) {
    port::InputDeviceInfo info;
    info.axisMask = 0x3;
    info.buttonMask = 0xFFF;
    std::snprintf(info.productName, sizeof info.productName, "Scripted pad %d", d);
    port::scriptAddDevice(info);
  }
  aicmdframes::record(recordFrame);
  std::at_quick_exit(writeStream);
}

struct StreamCommand {
  std::uint32_t type;
  std::vector<std::uint8_t> payload;
};
using StreamFrame = std::vector<StreamCommand>;

std::vector<StreamFrame> parseStream(const std::vector<std::uint8_t>& bytes) {
  std::vector<StreamFrame> frames;
  std::size_t at = 0;
  auto get = [&](std::uint32_t* v) {
    if (at + 4 > bytes.size()) return false;
    *v = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    at += 4;
    return true;
  };
  std::uint32_t count = 0;
  while (get(&count)) {
    StreamFrame frame;
    for (std::uint32_t i = 0; i < count; ++i) {
      StreamCommand c;
      std::uint32_t length = 0;
      if (!get(&c.type) || !get(&length) || at + length > bytes.size()) {
        ADD_FAILURE() << "cut stream file";
        return frames;
      }
      c.payload.assign(bytes.begin() + at, bytes.begin() + at + length);
      at += length;
      frame.push_back(std::move(c));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Where two recorded streams part: the frame, the command and its first byte.
std::string firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::vector<StreamFrame> fa = parseStream(a), fb = parseStream(b);
  for (std::size_t f = 0; f < fa.size() && f < fb.size(); ++f) {
    if (fa[f].size() != fb[f].size())
      return "frame " + std::to_string(f) + ": " + std::to_string(fa[f].size()) + " commands against " +
             std::to_string(fb[f].size());
    for (std::size_t c = 0; c < fa[f].size(); ++c) {
      const StreamCommand &x = fa[f][c], &y = fb[f][c];
      if (x.type != y.type) return "frame " + std::to_string(f) + " command " + std::to_string(c) + ": type differs";
      for (std::size_t i = 0; i < x.payload.size() && i < y.payload.size(); ++i)
        if (x.payload[i] != y.payload[i])
          return "frame " + std::to_string(f) + " command " + std::to_string(c) + " (type " + std::to_string(x.type) +
                 ") byte " + std::to_string(i) + ": " + std::to_string(x.payload[i]) + " against " +
                 std::to_string(y.payload[i]);
    }
  }
  return fa.size() == fb.size() ? "none" : "frame counts " + std::to_string(fa.size()) + " and " + std::to_string(fb.size());
}

// A whole run with one controller on each side: after the start frame (options
// and seed), every tick's frame holds exactly one pad block of each side's
// controlled-player slot, and two runs with one seed give one stream, byte for byte.
TEST_F(FlowTest, EveryTickCarriesOnePadBlockPerSideAndOneSeedGivesOneStream) {
  childSetUp_ = recordTheStream;
  installShippedData();
  auto run = [&](const char* seed) {
    g_streamPath = (root_ / "stream.bin").string();
    fs::remove(g_streamPath);
    runGame({"-SKIP_FE=1", "-SIDE_SELECT=h-a", "-HOME_TEAM=1", "-AWAY_TEAM=11", seed, "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1",
             "-AUTO_EXIT_TIMEOUT_IN_FRAMES=60"});
    std::ifstream in(g_streamPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<std::uint8_t> first = run("-SIMRAND_SEED=7");
  const std::vector<StreamFrame> frames = parseStream(first);
  ASSERT_GT(frames.size(), 30u);
  // The start frame: the seed (the options snapshot pushed before it is
  // dropped by the stream).
  ASSERT_EQ(frames[0].size(), 1u);
  EXPECT_EQ(frames[0][0].type, static_cast<std::uint32_t>(AICMD_SEED));
  // The first tick also carries the slot assignment: twenty slots cleared,
  // then slot 0 on the home side and slot 1 on the away side.
  int slotCommands = 0;
  for (const StreamCommand& c : frames[1])
    if (c.type == AICMD_CONTROL_SLOT) ++slotCommands;
  EXPECT_EQ(slotCommands, 22);
  std::vector<std::uint8_t> lastHome, lastAway;
  bool homeChanged = false, awayChanged = false;
  for (std::size_t f = 1; f < frames.size(); ++f) {
    int home = 0, away = 0;
    for (const StreamCommand& c : frames[f]) {
      if (c.type == AICMD_CONTROL_SLOT) {
        EXPECT_EQ(f, 1u) << "slot commands after the first tick";
        continue;
      }
      ASSERT_LE(c.type, 1u) << "frame " << f;
      EXPECT_EQ(c.payload.size(), 96u);
      if (c.type == 0) {
        ++home;
        if (!lastHome.empty() && c.payload != lastHome) homeChanged = true;
        lastHome = c.payload;
      } else {
        ++away;
        if (!lastAway.empty() && c.payload != lastAway) awayChanged = true;
        lastAway = c.payload;
      }
    }
    EXPECT_EQ(home, 1) << "frame " << f;
    EXPECT_EQ(away, 1) << "frame " << f;
  }
  EXPECT_TRUE(homeChanged || awayChanged) << "the scripted controllers never reached the stream";
  // The pads steer relative to the camera: slot 22 of a pad state carries the
  // view's heading (a quarter turn, 256, when the heading never arrived).
  std::set<int> cameraSlots;
  for (const std::vector<std::uint8_t>* block : {&lastHome, &lastAway})
    for (std::size_t half = 0; half < 2 && block->size() == 96; ++half)
      if (BYTES_readLE(block->data() + 48 * half + 46, 2) != 0)  // slot 23: a pad type
        cameraSlots.insert(static_cast<std::int16_t>(BYTES_readLE(block->data() + 48 * half + 44, 2)));
  ASSERT_FALSE(cameraSlots.empty());
  EXPECT_EQ(cameraSlots.count(256), 0u) << *cameraSlots.begin();
  const std::vector<std::uint8_t> second = run("-SIMRAND_SEED=7");
  EXPECT_TRUE(second == first) << "the runs part at " << firstDifference(first, second);
  EXPECT_NE(run("-SIMRAND_SEED=8"), first);
}

// --- The shipped main menu ---------------------------------------------------------------

// The child's scripted player: a pad or the mouse, driven frame by frame once
// the main menu shows, and the menu commands it reaches.
enum class MenuInput { Pad, Mouse };
MenuInput g_menuInput = MenuInput::Pad;
std::string g_commandPath;
std::int32_t g_menuFrame = -1;  // frames since the main menu showed
PointerState g_pointer{};

void noteCommand(const char* name) {
  std::ofstream out(g_commandPath, std::ios::app);
  out << name << "\n";
}

bool scriptedPointer(PointerState* state) {
  state->x = g_pointer.x;
  state->y = g_pointer.y;
  state->width = 640;
  state->height = 480;
  state->left = g_pointer.left;
  state->right = false;
  return true;
}

// True once the main menu's page runs (its focus row is set): the start-up
// page before it, which checks the save folder, has none.
bool mainMenuShows() {
  ZymDisplayObject* page = zymLevel(1, false);
  if (!page) return false;
  ZymValue* row = ZYM_getVariable(reinterpret_cast<ZymValue*>(page), nullptr, "sel", ZYM_LOOKUP_VARIABLE);
  const bool shown = row && zymIs(row, ZymValueType_Integer);
  ZYM_valueRelease(row);
  return shown;
}

std::int32_t driveMenu(std::int32_t, std::int32_t) {
  INPUTSYS_setPointerReader(scriptedPointer);
  if (g_menuFrame < 0) {
    if (mainMenuShows()) g_menuFrame = 0;
    return 0;
  }
  const std::int32_t f = ++g_menuFrame;
  port::JoystickState pad;
  if (g_menuInput == MenuInput::Pad) {
    // Down eight times, then X (button value 4: the pad's third button),
    // each held for three frames and let go for three.
    if (f >= 3 && f < 51 && (f - 3) % 6 < 3) pad.axes[1] = 0xFFFF;
    if (f >= 51 && f < 54) pad.buttons = 1u << 2;
  } else {
    // The pointer on the first row's button (design 427, 145), then a click;
    // on the friendly's pages that follow, a click on the team page's Next
    // (design 427, 450), the ground page's Next (427, 328) and the side
    // select's Play (427, 450).
    g_pointer.x = 320;
    g_pointer.y = f < 40 ? 145 : f < 90 ? 450 : f < 140 ? 328 : 450;
    g_pointer.left = (f >= 9 && f < 15) || (f >= 60 && f < 66) || (f >= 110 && f < 116) || (f >= 160 && f < 166);
  }
  port::scriptSetJoystick(0, pad);
  // A picked match ends the front end (the program quits instead of playing it).
  if (!System::isFrontEndActive() && !FE_quitRequested()) {
    noteCommand("front end ended");
    FE_requestQuit();
  }
  // The task also runs while the program winds down after a quit.
  if (f >= 300 && !FE_quitRequested()) {
    noteCommand("nothing reached the game");
    FE_requestQuit();
  }
  return 0;
}

void startMenuScript() {
  port::InputDeviceInfo info;
  info.axisMask = 0x3;
  info.buttonMask = 0xFFF;
  std::snprintf(info.productName, sizeof info.productName, "Scripted menu pad");
  port::scriptAddDevice(info);
  EXIT_addHandler([] { noteCommand("exit"); });
  SYNCTASK_add(driveMenu, -1, 0);
}

// The front end with the shipped data set: the root movie shows the main
// menu, a scripted pad moves its focus down eight rows and picks quit, which
// the game's own handler answers by ending the front end and the program
// through its exit path; the mouse on the first row's button picks the
// friendly match, then Next on its team and ground pages and Play on its side
// select, whose "game_start" ends the front end. The request log
// holds the root movie's first page request (answered empty) and the pick.
TEST_F(FlowTest, TheShippedMainMenuTakesThePadAndTheMouse) {
  installShippedData();
  childSetUp_ = startMenuScript;
  g_commandPath = (root_ / "commands.txt").string();
  const fs::path log = root_ / "requests.txt";
  const std::string logArgument = "-FE_REQUEST_LOG=" + log.string();
  for (const MenuInput input : {MenuInput::Pad, MenuInput::Mouse}) {
    fs::remove(g_commandPath);
    g_menuInput = input;
    runGame({"-SKIP_BE=1", logArgument.c_str()});
    const Calls commands = readLines(g_commandPath);
    EXPECT_EQ(commands, (input == MenuInput::Pad ? Calls{"exit"} : Calls{"front end ended", "exit"}));
    const Calls requests = readLines(log);
    // The root movie's first page request is answered empty (the music's
    // now-playing card may ask its own state before it).
    const auto firstPage = std::find_if(requests.begin(), requests.end(),
                                        [](const std::string& r) { return r.rfind("data game_state", 0) == 0; });
    ASSERT_NE(firstPage, requests.end());
    EXPECT_EQ(*firstPage, "data game_state => ");
    const bool picked = std::find(requests.begin(), requests.end(), "command game_start=1") != requests.end();
    EXPECT_EQ(picked, input == MenuInput::Mouse);
    const bool quit = std::find(requests.begin(), requests.end(), "command game_exit_to_windows=1") != requests.end();
    EXPECT_EQ(quit, input == MenuInput::Pad);
  }
}

// The change-list file is read into a 256-byte buffer: only files that leave
// room for the terminating NUL are taken.
TEST_F(FlowTest, ChangeListNumberIsReadOnlyWhenItFitsItsBuffer) {
  struct Case {
    std::string text;
    std::int32_t want;  // -1: key not set
  };
  const Case cases[] = {
      {"4711\n", 4711},
      {std::string(251, ' ') + "1234", 1234},  // 255 bytes
      {std::string(252, ' ') + "1234", -1},    // 256 bytes
      {std::string(4000, '7'), -1},
      {"99999999999999999999", 0},  // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    writeText(install_ / "data" / "cl.bin", c.text);
    auto body = [&] {
      const char* args[] = {"-SKIP_BE=1"};
      System::init(1, args);
      FE_init();
      const std::int32_t got = CONFIG_exists("CHANGELIST_NUMBER") ? CONFIG_getInt("CHANGELIST_NUMBER") : -1;
      if (got != c.want) {
        std::fprintf(stderr, "CHANGELIST_NUMBER %d, want %d\n", got, c.want);
        std::_Exit(3);
      }
      std::_Exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  }
}

// --- In-process checks on the match start and the online hand-over ------------------------

class FlowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    calllog::clear();
    calllog::enable(true);
  }
  void TearDown() override {
    calllog::enable(false);
    calllog::clear();
    CONFIG_destroy();
  }
};

// The match command stream needs the heap for its buffer: one for the test
// when none is up.
class FlowStreamTest : public FlowStateTest {
 protected:
  void SetUp() override {
    FlowStateTest::SetUp();
    ownHeap_ = MEM_initDefault() > 0;
    AICMD_alloc();
    AICMD_open();
    aicmdframes::record();
  }
  void TearDown() override {
    aicmdframes::stop();
    AICMD_free();
    if (ownHeap_) {
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
    FlowStateTest::TearDown();
  }
  bool ownHeap_ = false;
};

TEST_F(FlowStreamTest, MatchStartPushesOptionsSeedAndFrameEndAndSeedsBothGenerators) {
  CONFIG_setInt("SIMRAND_SEED", 0x12345678);
  BE_startMatch(false);
  // The options snapshot is pushed and dropped: the seed alone executes.
  const aicmdframes::Frame frame = aicmdframes::last();
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].type, AICMD_SEED);
  EXPECT_EQ(frame[0].payload, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  const std::uint32_t first = MATH_simRandom();

  // The same seed again gives the same simulation draws.
  MATH_seedSimRandom(1);
  BE_startMatch(true);
  EXPECT_EQ(MATH_simRandom(), first);

  const Calls calls = calllog::take();
  auto has = [&](const char* name) { return std::find(calls.begin(), calls.end(), name) != calls.end(); };
  // A restart resets roster, audio, crowd, highlights and player models, and
  // does not register the scene's listeners or choose the weather again.
  for (const char* name : {"MATCHROSTER_reset", "AUDIO_matchStart", "CHOREO_setCrowdAttendance", "REP_clearHighlights",
                           "RMPLAYER_resetAllMud", "AICMD_push 25"})
    EXPECT_TRUE(has(name)) << name;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SGSM_registerMatchListeners"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SGSM_chooseWeather"), 1);
  // No game link: the seed is not sent.
  EXPECT_FALSE(has("FECOMM_control 21"));
}

TEST_F(FlowStateTest, SideSelectionWalksSevenPositions) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> sides;  // pads 0-7 of machine 0
  };
  const Case cases[] = {
      {"h-a", {0, 2, 1, 2, 2, 2, 2, 2}},
      {"xhyza", {0, 1, 2, 2, 2, 2, 2, 2}},
      // A machine has four pads: positions 5 to 7 name no pad and are refused.
      {"aaaaaaah", {1, 1, 1, 1, 2, 2, 2, 2}},
      {"", {2, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    INPUTSEL_removeAllPad();
    FE_applySideSelect(c.text);
    std::vector<std::int32_t> sides;
    for (int pad = 0; pad < 8; ++pad) sides.push_back(INPUTSEL_padSideOnMachine(0, pad));
    EXPECT_EQ(sides, c.sides);
  }
}

TEST_F(FlowStateTest, OnlineHandOverWithoutABrowserLeavesOnlineMode) {
  EXPECT_FALSE(FE_armOnlineFlow());
  EXPECT_FALSE(FE_onlineFlowPending());

  CONFIG_setInt("ZEPH_MODE", 1);
  CONFIG_setInt("IS_ONLINE_FLOW", 2);
  BE_endOnlineMode();
  EXPECT_EQ(CONFIG_getInt("ZEPH_MODE"), 0);
  EXPECT_EQ(CONFIG_getInt("IS_ONLINE_FLOW"), 0);

  calllog::clear();
  FE_onLobbyFlowDone();
  System::startOnlineLobbyFlow();
  EXPECT_FALSE(FE_onlineFlowFinished());
  EXPECT_EQ(calllog::take(), (Calls{"COMM_control 46", "COMM_control 46"}));
  FE_onLobbyFlowDone();
  EXPECT_TRUE(FE_onlineFlowFinished());

  // Quitting ends the front end and asks a running match to quit.
  FE_setRunning(true);
  EXPECT_TRUE(System::isFrontEndActive());
  FE_requestQuit();
  EXPECT_FALSE(System::isFrontEndActive());
  EXPECT_TRUE(FE_quitRequested());
  EXPECT_EQ(BE_exitCode(), 4);
}

}  // namespace
