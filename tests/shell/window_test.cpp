#include "shell/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "port/instance.h"
#include "scene/placeholder.h"
#include "shell/single_instance.h"
#include "xserver_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int32_t send(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  return port::sendMessage(System::gameWindow(), message, wParam, lParam);
}

constexpr std::uint32_t keyParam(std::uint32_t scan, std::uint32_t repeat = 1) { return repeat | scan << 16; }

std::vector<std::uint32_t> popAll() {
  std::vector<std::uint32_t> keys;
  while (std::uint32_t k = WINDOW_popKey()) keys.push_back(k);
  return keys;
}

void pushWindowEvent(std::uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(port::windowSdl(System::gameWindow()));
  e.window.event = what;
  SDL_PushEvent(&e);
}

// The game window under SDL's offscreen driver, made once for all tests (the
// game never destroys it either).
class GameWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(System::openGameWindow());
  }
  void SetUp() override {
    ASSERT_NE(System::gameWindow(), nullptr);
    port::pumpMessages();
    popAll();
  }
};

TEST_F(GameWindow, OpensOnceCaptionedWithTheTitleAndHandedOn) {
  port::Window* window = System::gameWindow();
  EXPECT_STREQ(port::windowTitle(window), "Kova 2004");
  EXPECT_EQ(WINDOW_mainWindow(), window);
  EXPECT_EQ(WINDOW_mainData(), window);
  EXPECT_TRUE(WINDOW_isOpen());
  EXPECT_TRUE(WINDOW_isActive());
  EXPECT_EQ(SGR_settings().window, window);
  ASSERT_NE(SGR_settings().resize, nullptr);

  ASSERT_TRUE(System::openGameWindow());
  EXPECT_EQ(System::gameWindow(), window);

  // The renderer resizes through the callback it was given.
  SGR_settings().resize(800, 600);
  int w = 0, h = 0;
  port::windowSize(window, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(GameWindow, WindowProcedureAnswersThroughTheModule) {
  EXPECT_EQ(send(port::MSG_POWERBROADCAST, 0, 0), 0x424D5144);
  EXPECT_EQ(send(port::MSG_PAINT, 0, 0), 1);
  EXPECT_EQ(send(12345, 0, 0), 0);  // no handler: the default

  // A close asks the program to quit.
  pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  int code = -1;
  EXPECT_TRUE(port::pumpMessages(&code));
  EXPECT_EQ(code, 0);
}

// --- Cursor -------------------------------------------------------------------

TEST_F(GameWindow, CursorChoiceAndVisibility) {
  System::setCursor(0);
  EXPECT_EQ(System::cursorIndex(), 0);
  System::setCursor(1);
  EXPECT_EQ(System::cursorIndex(), 1);
  System::setCursor(2);
  EXPECT_EQ(System::cursorIndex(), -1);

  System::showCursor(false);
  EXPECT_FALSE(System::cursorShown());
  EXPECT_FALSE(port::cursorShown());
  // Losing the focus shows the system cursor; getting it back restores the
  // game's choice.
  send(port::MSG_ACTIVATE, port::ACTIVATE_INACTIVE, 0);
  EXPECT_TRUE(port::cursorShown());
  send(port::MSG_ACTIVATE, port::ACTIVATE_ACTIVE, 0);
  System::onWindowFocus(0, 0);
  EXPECT_FALSE(port::cursorShown());
  port::cursorShow(true);
  System::onFocusRegained();
  EXPECT_FALSE(port::cursorShown());
  System::showCursor(true);
  EXPECT_TRUE(port::cursorShown());

  port::cursorClip(System::gameWindow(), true);
  System::onWindowFocus(1, 0);
  EXPECT_FALSE(port::cursorClipped(System::gameWindow()));
}

// --- Focus --------------------------------------------------------------------

std::vector<std::string> g_told;
void listenerA(std::int32_t lost, std::int32_t r) { g_told.push_back("A" + std::to_string(lost) + std::to_string(r)); }
void listenerB(std::int32_t lost, std::int32_t r) { g_told.push_back("B" + std::to_string(lost) + std::to_string(r)); }
void listenerC(std::int32_t lost, std::int32_t r) { g_told.push_back("C" + std::to_string(lost) + std::to_string(r)); }

TEST_F(GameWindow, RemovingTheFirstOfTwoListenersLeavesTheSecond) {
  g_told.clear();
  System::addFocusListener(listenerA);
  System::addFocusListener(listenerB);
  System::removeFocusListener(listenerA);
  System::removeFocusListener(listenerC);  // absent: nothing changes
  System::notifyFocusListeners(1, 0);
  EXPECT_EQ(g_told, (std::vector<std::string>{"B10"}));
  System::addFocusListener(listenerC);
  g_told.clear();
  System::notifyFocusListeners(0, 0);
  EXPECT_EQ(g_told, (std::vector<std::string>{"B00", "C00"}));
  System::removeFocusListener(listenerB);
  System::removeFocusListener(listenerC);
  g_told.clear();
  System::notifyFocusListeners(0, 0);
  EXPECT_TRUE(g_told.empty());
}

// Waits (loosely) until the focus-lost flag is up, then runs the action.
std::thread whenFocusLost(std::function<void()> action) {
  return std::thread([action] {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!System::isFocusLost() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    action();
  });
}

TEST_F(GameWindow, FocusLossHoldsTheGameUntilTheWindowIsBack) {
  port::Window* window = System::gameWindow();
  g_told.clear();
  System::addFocusListener(listenerA);

  // In front: the task returns at once.
  System::focusLoop(0, 0);
  EXPECT_TRUE(g_told.empty());
  EXPECT_FALSE(System::isFocusLost());

  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  port::pumpMessages();
  ASSERT_FALSE(port::windowIsActive(window));
  EXPECT_FALSE(WINDOW_isActive());

  // While the task holds the game the flag is up, listeners were told and
  // the sound is paused; a close taken in the background is kept for later.
  std::atomic<bool> pausedWhileLost{false};
  std::vector<std::string> toldWhileLost;
  auto has = [](const std::vector<std::string>& log, const char* name) {
    return std::find(log.begin(), log.end(), name) != log.end();
  };
  calllog::enable(true);
  calllog::clear();
  std::thread other = whenFocusLost([&] {
    const std::vector<std::string> seen = calllog::take();
    pausedWhileLost = has(seen, "AUDIO_pause") && !has(seen, "AUDIO_resume");
    port::postQuitMessage(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  System::focusLoop(0, 0);
  other.join();
  EXPECT_TRUE(pausedWhileLost);
  EXPECT_FALSE(System::isFocusLost());
  EXPECT_TRUE(has(calllog::take(), "AUDIO_resume"));
  calllog::enable(false);
  EXPECT_TRUE(port::windowIsActive(window));
  EXPECT_TRUE(WINDOW_isActive());
  EXPECT_EQ(g_told, (std::vector<std::string>{"A10", "A00"}));
  int code = -1;
  EXPECT_TRUE(port::pumpMessages(&code));
  EXPECT_EQ(code, 5);

  System::removeFocusListener(listenerA);
}

TEST_F(GameWindow, NoLossFocusKeepsTheGameRunning) {
  CONFIG_create();
  CONFIG_setInt("NOLOSSFOCUS", 1);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  port::pumpMessages();
  System::focusLoop(0, 0);  // returns although the window is in the background
  EXPECT_FALSE(System::isFocusLost());
  CONFIG_remove("NOLOSSFOCUS");
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  port::pumpMessages();
  EXPECT_TRUE(port::windowIsActive(System::gameWindow()));
}

// --- On a real X server ------------------------------------------------------

// The names of the X server's top-level windows.
std::vector<std::string> serverWindowNames(const std::string& display) {
  std::vector<std::string> names;
  xtest::Client client(display);
  if (!client.ready()) return names;
  for (const auto& window : client.topLevelWindows()) names.push_back(window.second);
  return names;
}

// Pumps the game's messages until the condition holds (loosely: 10 s).
template <class Condition>
bool pumpUntil(Condition condition) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (Clock::now() > until) return false;
    port::Message m;
    if (port::waitMessage(&m, 50) && m.id != port::MSG_QUIT) port::dispatchMessage(m);
  }
  return true;
}

// Runs in a fresh process of its own (below): opens the game window on the X
// server, checks its caption and the pointer clamp, loses the focus to another
// window, and has the focus loop bring it back on a second copy's raise request.
int runOnXServer(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (!System::openGameWindow()) return 10;
  port::Window* game = System::gameWindow();
  if (std::strcmp(port::windowTitle(game), "Kova 2004") != 0) return 11;
  const std::vector<std::string> names = serverWindowNames(display);
  if (std::find(names.begin(), names.end(), "Kova 2004") == names.end()) {
    std::fprintf(stderr, "no window captioned \"Kova 2004\" among %zu on the server\n", names.size());
    return 12;
  }
  if (!pumpUntil([&] { return port::windowIsActive(game); })) return 13;

  // A mouse message outside the clamp rectangle puts the pointer back in it.
  WINDOW_setMouseClamp(0, 0, 99, 49);
  port::sendMessage(game, port::MSG_MOUSEMOVE, 0, 300 | 200 << 16);
  WINDOW_setMouseClamp(-32768, -32768, 32767, 32767);
  int wx = 0, wy = 0, px = 0, py = 0;
  port::windowPosition(game, &wx, &wy);
  SDL_GetGlobalMouseState(&px, &py);
  if (px != wx + 99 || py != wy + 49) {
    std::fprintf(stderr, "pointer at %d,%d, window at %d,%d\n", px, py, wx, wy);
    return 20;
  }

  port::WindowDesc desc;
  desc.title = "another program";
  desc.width = 200;
  desc.height = 100;
  port::Window* other = port::windowCreate(desc);
  if (!other) return 14;
  port::windowRaise(other);
  if (!pumpUntil([&] { return !port::windowIsActive(game); })) return 15;
  port::pumpMessages();  // the focus messages reach the module
  if (WINDOW_isActive()) return 16;

  const std::string name = "kova-window-test-" + std::to_string(getpid());
  if (System::checkSingleInstance(name.c_str(), false)) return 17;
  // A request that cannot be sent would hold the focus loop for ever: the
  // window is then given the focus back, and the check fails.
  std::atomic<bool> sent{false};
  std::thread secondCopy = whenFocusLost([&] {
    sent = port::instanceRequestRaise(name.c_str());
    if (!sent) pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  System::focusLoop(0, 0);
  secondCopy.join();
  port::instanceLockRelease();
  if (!sent) return 21;
  if (System::isFocusLost()) return 18;
  if (!port::windowIsActive(game)) return 19;
  return 0;
}

TEST(GameWindowOnXServer, CaptionFocusLossAndRaiseRequest) {
  if (!xtest::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
  // The checks run in a fresh process (the test binary started again for this
  // test alone), so that no earlier test's offscreen window is reused. That
  // process runs this test from the top: it takes the server started here.
  constexpr char kDisplayVariable[] = "KOVA_TEST_XVFB_DISPLAY";
  xtest::Xvfb server;
  std::string display;
  if (const char* given = std::getenv(kDisplayVariable)) {
    display = given;
  } else {
    display = server.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv(kDisplayVariable, display.c_str(), 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(runOnXServer(display)), ::testing::ExitedWithCode(0), "");
  unsetenv(kDisplayVariable);
}

}  // namespace
