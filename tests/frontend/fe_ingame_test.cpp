// The hand-over to the match and back, and the in-match menus' listener and
// commands, driven through the request tables and the match event bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "frontend/fe_ingame.h"
#include "frontend/fe_shell.h"
#include "match/matchevent.h"
#include "online/gamelink/gamelink.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"
#include "scene/core/sgr.h"
#include "scene/sgr_fixture.h"

namespace {

struct ShellSeen {
  bool running = true;
  std::int32_t exitCode = 0;
  int suspended = 0;
  int resumed = 0;
};
ShellSeen g_shell;
// Whether the pages' movies are in the data set.
bool g_pagesPresent = true;
std::vector<PauseEventPayload> g_closes;
int g_controllersChanged = 0;

const FeShellServices kShell{nullptr,
                             [](const char*) { return g_pagesPresent; },
                             [] { return g_shell.running; },
                             [](bool on) { g_shell.running = on; },
                             [](std::int32_t code) { g_shell.exitCode = code; },
                             [] { ++g_shell.suspended; },
                             [] { ++g_shell.resumed; }};

class FeInGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HEAP_get(0)) {
      ASSERT_GT(MEM_initDefault(), 0);
    }
    static const bool made = CONFIG_create();
    (void)made;
    for (const char* key : {"SKIP_FE", "SKIP_TITLE", "PRACTICE_MODE", "IS_ONLINE_FLOW", "FORCE_ONLINE_BE_MODE",
                            "ONLINE_NOTIFY_ON_OOS", "ZEPH_MODE", "QUICK_ONLINE", "PRACTICEMODEFIRSTTIME",
                            "PRACTICE_PLAYERS", "PRACTICE_PLAYERS_CPU"})
      CONFIG_setInt(key, 0);
    FE_resetInGameScreens();
    FE_setShellServices(&kShell);
    g_shell = ShellSeen{};
    g_pagesPresent = true;
    g_closes.clear();
    g_controllersChanged = 0;
    MATCHEVENT_clearAll();
    FE_registerPauseListener();
    MATCHEVENT_register(FE_EVENT_MENU_CLOSE, 20, [](int, const void* p) {
      g_closes.push_back({MATCHEVENT_payloadWord(p, 0), MATCHEVENT_payloadWord(p, 1), MATCHEVENT_payloadWord(p, 2),
                          MATCHEVENT_payloadWord(p, 3), MATCHEVENT_payloadWord(p, 4)});
    });
    MATCHEVENT_register(FE_EVENT_CONTROLLERS_CHANGED, 0, [](int, const void*) { ++g_controllersChanged; });
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    FE_setShellServices(nullptr);
    FE_resetInGameScreens();
  }

  static std::string ask(const char* request) {
    System::KovaString reply;
    GUI::dataRequest(request, reply);
    return reply.c_str();
  }
  static void open(std::int32_t kind, std::int32_t controller = 0) {
    PauseEventPayload words{kind, 1, 3, 0, controller};
    MATCHEVENT_broadcast(FE_EVENT_MENU_OPEN, &words, static_cast<int>(sizeof words));
  }
};

// The first request after start answers empty (the movie opens its own first
// page); later ones the stored page once, then the main menu, which also ends
// a practice.
TEST_F(FeInGame, GameStateAnswersTheStoredPageOnceThenTheMainMenu) {
  EXPECT_EQ(ask("game_state"), "");
  CONFIG_setInt("PRACTICE_MODE", 3);
  EXPECT_EQ(ask("game_state"), "main/01_main");
  EXPECT_EQ(CONFIG_getInt("PRACTICE_MODE"), 0);
  open(0);
  EXPECT_EQ(ask("game_state"), "pause/B1_pause");
  EXPECT_EQ(ask("game_state"), "main/01_main");
  // The lobby's machine mode sends a running front end to the side select.
  CONFIG_setInt("ZEPH_MODE", 1);
  EXPECT_EQ(ask("game_state"), "friendly/08_ss");
  g_shell.running = false;
  EXPECT_EQ(ask("game_state"), "main/01_main");
}

TEST_F(FeInGame, StartUpSwitchesChooseTheFirstPage) {
  struct Case {
    const char* key;
    const char* first;
  };
  for (const Case& c : {Case{"SKIP_FE", "main/01_main"}, Case{"QUICK_ONLINE", "online/01_login"},
                        Case{"SKIP_TITLE", "main/01_main"}}) {
    FE_resetInGameScreens();
    CONFIG_setInt(c.key, 1);
    // With the title skipped the first request only marks the entry done.
    EXPECT_EQ(ask("game_state"), c.first) << c.key;
    EXPECT_EQ(ask("game_state"), "main/01_main") << c.key;
    CONFIG_setInt(c.key, 0);
  }
}

// Each kind of menu event stores its page; kind 4 leaves what its raiser
// stored; the match's stepping is suspended for every one.
TEST_F(FeInGame, EachMenuKindOpensItsPage) {
  struct Case {
    std::int32_t kind;
    const char* setting;  // a switch on for this case, or null
    const char* page;
  };
  const Case cases[] = {
      {0, nullptr, "pause/B1_pause"},        {0, "PRACTICE_MODE", "pause/B3a_pse"},
      {7, nullptr, "pause/B1_pause"},        {7, "PRACTICE_MODE", "pause/B3a_pse"},
      {1, nullptr, "pause/B1_pause"},        {2, nullptr, "pause/B14a_drw"},
      {3, nullptr, "pause/B14b_fnl"},        {3, "IS_ONLINE_FLOW", "pause/B14de_ol"},
      {3, "FORCE_ONLINE_BE_MODE", "pause/B14de_ol"}, {5, nullptr, "online/70_ps2"},
      {6, nullptr, "online/70_ps2"},         {6, "ONLINE_NOTIFY_ON_OOS", "online/71_ps2"},
      {9, nullptr, "pause/B1_pause"},        {4, nullptr, "replay/stored"},
  };
  ask("game_state");
  for (const Case& c : cases) {
    if (c.setting) CONFIG_setInt(c.setting, 1);
    FE_nextPage.assign(c.kind == 4 ? "replay/stored" : "");
    const int before = g_shell.suspended;
    open(c.kind);
    EXPECT_EQ(g_shell.suspended, before + 1);
    EXPECT_EQ(ask("game_state"), c.page) << "kind " << c.kind << " " << (c.setting ? c.setting : "");
    // A screen that stood in for the page (the replay screen) goes back to
    // it; kind 4's own page is the raiser's, so that one goes to the pause page.
    EXPECT_STREQ(FE_lastMenuPage(), c.kind == 4 ? "pause/B1_pause" : c.page) << "kind " << c.kind;
    if (c.setting) CONFIG_setInt(c.setting, 0);
  }
  EXPECT_TRUE(g_closes.empty()) << "with a front end the page answers, not the listener";
}

// Full time of a networked match lets the link go before its page opens and
// gives the menus back to this machine; an offline match keeps both as they are.
TEST_F(FeInGame, NetworkedFullTimeClosesTheLinkFirst) {
  struct Case {
    const char* setting;  // a switch on for this case, or null
    bool closes;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"IS_ONLINE_FLOW", true}, Case{"FORCE_ONLINE_BE_MODE", true}}) {
    FE_resetInGameScreens();
    ask("game_state");  // past the first entry
    if (c.setting) CONFIG_setInt(c.setting, 1);
    INPUTSYS_control(11, nullptr, 2);
    calllog::enable(true);
    calllog::clear();
    open(3);
    const std::vector<std::string> calls = calllog::take();
    calllog::enable(false);
    const bool closed = std::find(calls.begin(), calls.end(), "COMM_control 9") != calls.end();
    const char* name = c.setting ? c.setting : "offline";
    EXPECT_EQ(closed, c.closes) << name;
    EXPECT_EQ(INPUTSYS_control(12, nullptr, 0), c.closes ? COMM_control(11, 0, 0) : 2) << name;
    EXPECT_EQ(ask("game_state"), c.closes ? "pause/B14de_ol" : "pause/B14b_fnl") << name;
    if (c.setting) CONFIG_setInt(c.setting, 0);
  }
  INPUTSYS_control(11, nullptr, 0);
}

// The full-time and draw choices: which end the match, with which exit code,
// and which close the menu.
TEST_F(FeInGame, FullTimeAndDrawChoices) {
  struct Case {
    const char* command;
    const char* value;
    std::int32_t exitCode;
    std::size_t closes;
  };
  const Case cases[] = {
      {"game_final", "continue", 2, 1},      {"game_final", "CONTINUE", 2, 1},
      {"game_final", "replaymatch", 6, 1},   {"game_final", "instantreplay", 0, 0},
      {"game_final", "later", 0, 0},         {"game_final", nullptr, 0, 0},
      {"game_draw", "shootout", 0, 1},       {"game_draw", "sideways", 0, 1},
      {"game_restart", nullptr, 6, 1},
  };
  for (const Case& c : cases) {
    g_shell.exitCode = 0;
    g_closes.clear();
    open(c.command == std::string("game_draw") ? 2 : 3, 5);
    const std::string argument = c.value ? std::string(c.command) + "=" + c.value : "";
    EXPECT_TRUE(GUI::gameCommand(c.command, argument.c_str()));
    EXPECT_EQ(g_shell.exitCode, c.exitCode) << c.command << " " << (c.value ? c.value : "-");
    ASSERT_EQ(g_closes.size(), c.closes) << c.command << " " << (c.value ? c.value : "-");
    if (c.closes) {
      // The close carries the stored kind; only a restart passes the controller on.
      EXPECT_EQ(g_closes[0].kind, c.command == std::string("game_draw") ? 2 : 3);
      EXPECT_EQ(g_closes[0].controller, c.command == std::string("game_restart") ? 5 : 0);
    }
  }
  // Closing the menu resumes the match's stepping once per close.
  EXPECT_EQ(g_shell.resumed, 6);
}

// The practice settings the practice pause page sends: written only when they
// changed, and then the practice starts again.
TEST_F(FeInGame, ResumeInPracticeWritesChangedSettings) {
  struct Case {
    const char* arguments;
    std::int32_t mode;  // PRACTICE_MODE afterwards (starts at 1)
    std::int32_t exitCode;
  };
  const Case cases[] = {
      {"has_changed=0&mode=$10739&location2=3&user_count=2", 1, 0},
      {"has_changed=1&mode=$10739&location2=3&user_count=2&cpu_count=4", 7, 6},
      {"has_changed=1&mode=$10740&location2=1", 11, 6},
      {"has_changed=1&mode=$10738&location=$2157", 4, 6},
      {"has_changed=1&mode=$10738&location=$2158", 3, 6},
      {"has_changed=1&mode=$10738", 3, 6},
      {"has_changed=1&mode=$9831", 1, 6},
      {"has_changed=1&mode=$1", 1, 6},
      // Numbers at the ends of the range stay within it.
      {"has_changed=1&mode=$10739&location2=-2147483648&user_count=-2147483648", -2147483643, 6},
      {"has_changed=1&mode=$10740&location2=2147483647", 2147483647, 6},
  };
  for (const Case& c : cases) {
    CONFIG_setInt("PRACTICE_MODE", 1);
    CONFIG_setInt("PRACTICE_PLAYERS", 9);
    CONFIG_setInt("PRACTICEMODEFIRSTTIME", 0);
    g_shell.exitCode = 0;
    g_closes.clear();
    open(0);
    EXPECT_TRUE(GUI::gameCommand("game_resume", c.arguments));
    EXPECT_EQ(CONFIG_getInt("PRACTICE_MODE"), c.mode) << c.arguments;
    EXPECT_EQ(g_shell.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(g_closes.size(), 1u) << c.arguments;
    if (c.exitCode == 0) {
      EXPECT_EQ(CONFIG_getInt("PRACTICE_PLAYERS"), 9) << c.arguments;
    }
  }
  EXPECT_EQ(CONFIG_getInt("PRACTICE_PLAYERS"), -1) << "user_count 0 (absent) less one";
}

// A pause for an unplugged controller: the page asks which, and resuming
// tells the match that the controllers changed.
TEST_F(FeInGame, UnpluggedControllerAndSubMenuMemory) {
  open(7, 3);
  EXPECT_EQ(ask("get_unplugged_controller"), "3");
  EXPECT_TRUE(GUI::gameCommand("game_resume", ""));
  EXPECT_EQ(g_controllersChanged, 1);
  open(0, 0);
  EXPECT_EQ(ask("get_unplugged_controller"), "0");
  EXPECT_TRUE(GUI::gameCommand("game_resume", ""));
  EXPECT_EQ(g_controllersChanged, 1);
  EXPECT_EQ(ask("data_main_menu_which_sub"), "previousSubMenu=0");
  EXPECT_TRUE(GUI::gameCommand("game_main_menu_which_sub", "submenu=4"));
  EXPECT_EQ(ask("data_main_menu_which_sub"), "previousSubMenu=4");
}

// Leaving a networked match: every way out abandons the match (exit code 3)
// and closes the menu; the quit marks go to the user who gave up. The
// other side's quit leaves the page open and the later forfeit marks the
// machine that held the menu then.
TEST_F(FeInGame, LeavingANetworkedMatch) {
  struct Case {
    std::vector<const char*> commands;
    std::int32_t zeph;
    std::int32_t mark0;
  };
  const Case cases[] = {
      {{"game_quit"}, 0, 1},
      {{"game_other_quit", "game_forfeit_yes"}, 0, 1},
      {{"game_other_quit", "game_forfeit_no"}, 0, 0},
      {{"game_disconnect"}, 0, 0},
      {{"game_disconnect"}, 1, 1},
      {{"game_oos"}, 0, 0},
  };
  for (const Case& c : cases) {
    FE_resetInGameScreens();
    CONFIG_setInt("ZEPH_MODE", c.zeph);
    g_shell.exitCode = 0;
    g_closes.clear();
    open(0);
    for (const char* command : c.commands) {
      if (command == std::string("game_forfeit_yes") || command == std::string("game_forfeit_no")) {
        EXPECT_TRUE(g_closes.empty()) << "the other side's quit keeps the page open";
        EXPECT_EQ(g_shell.exitCode, 0);
      }
      EXPECT_TRUE(GUI::gameCommand(command, ""));
    }
    EXPECT_EQ(g_shell.exitCode, 3) << c.commands.back();
    EXPECT_EQ(g_closes.size(), 1u) << c.commands.back();
    EXPECT_EQ(FE_matchQuitMark(0), c.mark0) << c.commands.back();
    EXPECT_EQ(FE_matchQuitMark(1), 0) << c.commands.back();
  }
  CONFIG_setInt("ZEPH_MODE", 0);
}

// Without a front end, or without the page's movie, every menu is answered at
// once as its default button would answer, before anything opens: full time
// continues to the menus, a draw plays golden goal, any other menu resumes.
// Nothing is left for the menus to open.
TEST_F(FeInGame, AMenuThatCannotBeShownIsAnsweredAtOnce) {
  struct Case {
    std::int32_t kind;
    std::int32_t exitCode;
  };
  for (const char* why : {"SKIP_FE", "no movie"}) {
    CONFIG_setInt("SKIP_FE", why == std::string("SKIP_FE") ? 1 : 0);
    g_pagesPresent = why != std::string("no movie");
    for (const Case& c : {Case{3, 2}, Case{2, 0}, Case{0, 0}, Case{5, 0}}) {
      SCOPED_TRACE(std::string(why) + " kind " + std::to_string(c.kind));
      g_shell.exitCode = 0;
      g_closes.clear();
      const int suspended = g_shell.suspended;
      const int resumed = g_shell.resumed;
      open(c.kind);
      EXPECT_EQ(g_shell.exitCode, c.exitCode);
      ASSERT_EQ(g_closes.size(), 1u);
      EXPECT_EQ(g_closes[0].kind, c.kind);
      EXPECT_EQ(g_shell.suspended, suspended) << "the match is never held";
      EXPECT_EQ(g_shell.resumed, resumed);
      EXPECT_TRUE(FE_textEquals(FE_nextPage, ""));
    }
  }
  CONFIG_setInt("SKIP_FE", 0);
}

TEST_F(FeInGame, GameStartEndsTheFrontEnd) {
  EXPECT_TRUE(GUI::gameCommand("game_start", ""));
  EXPECT_FALSE(g_shell.running);
  EXPECT_TRUE(FE_textEquals(FE_nextPage, ""));
  FE_nextPage.assign("ab");
  EXPECT_TRUE(FE_textEquals(FE_nextPage, "ab"));
  EXPECT_FALSE(FE_textEquals(FE_nextPage, "a"));
  EXPECT_FALSE(FE_textEquals(FE_nextPage, "abc"));
}

// The picture-in-picture control on the recording renderer: the second
// viewport takes the control's rectangle (the renderer keeps at least 32
// pixels each way); the full screen's viewport and the current one stay.
class FeInGamePicture : public scenetest::RendererTest {};

TEST_F(FeInGamePicture, TheControlSetsTheSecondViewportFromItsRectangle) {
  start();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float left, top, right, bottom;
    float x, y, width, height;
  };
  const Case cases[] = {
      {"a rectangle", 40, 30, 360, 270, 40, 30, 320, 240},
      {"another", 0, 100, 640, 420, 0, 100, 640, 320},
      {"zero size", 200, 150, 200, 150, 200, 150, 32, 32},
      {"turned over", 300, 200, 100, 50, 300, 200, 32, 32},
      {"a corner not a number", nan, 0, 10, 10, 300, 200, 32, 32},  // left as the case before
      {"sizes past a float", -3e38f, 0, 3e38f, 10, 300, 200, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GUI::customControl("3d_picinpic", c.left, c.top, c.right, c.bottom), 1);
    float x = -1, y = -1, w = -1, h = -1;
    SGR_getViewportRect(1, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  float x = -1, y = -1, w = -1, h = -1;
  SGR_getViewportRect(0, &x, &y, &w, &h);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(w, 640.0f);
  EXPECT_EQ(h, 480.0f);
  EXPECT_EQ(SGR_currentViewport(), 0);
}

}  // namespace
