// The whole game with its shipped data on a virtual X server, used as a user
// uses it: the lock keys go off when its window appears, a key pressed in the
// menus reaches the input record, the match's ticks stop while another window
// has the focus and go on when the game has it back, and closing the window
// ends the program with status 0 within a few frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/environment.h"
#include "common/scratch.h"
#include "platform/inputcmd.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "shell/flow.h"
#include "shell/loops.h"
#include "shell/window.h"
#include "xserver_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the game reports to the test, in a file both map.
struct Report {
  std::atomic<std::int32_t> frontEnd;  // the menus' loop runs
  std::atomic<std::int32_t> match;     // the match's frame loop runs
  std::atomic<std::uint32_t> typed;    // the typed character of the menus' input record
  std::atomic<std::uint32_t> ticks;    // the simulation ticks counted in this loop
};
constexpr char kReportVariable[] = "KOVA_TEST_GAME_REPORT";

Report* mapReport(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return nullptr;
  void* at = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<Report*>(at);
}

// --- The game's side (a process of its own) -------------------------------------

Report* g_report = nullptr;

// On the timer thread, which runs also while the window is in the background.
void reportTicks() { g_report->ticks.store(BE_simTickCount()); }

// A periodic task of the game. No menus exist: once a character was typed it
// stands for the player starting a match from them.
std::int32_t watchGame(std::int32_t, std::int32_t) {
  static bool hooked = false;
  if (!hooked) {
    TIMER_addHook(reportTicks);
    hooked = true;
  }
  if (System::isFrontEndActive()) {
    g_report->frontEnd.store(1);
    if (const std::uint32_t typed = INPUTSYS_typedCharacter()) {
      g_report->typed.store(typed);
      FE_setRunning(false);
    }
  } else {
    g_report->match.store(1);
  }
  return 0;
}

[[noreturn]] void runTheGame(const char* reportPath) {
  g_report = mapReport(reportPath);
  if (!g_report) std::_Exit(90);
  SYNCTASK_add(watchGame, -1, 0);
  const char* const args[] = {nullptr};
  System::runGame(0, args);
}

// --- The test's side --------------------------------------------------------------

class GameProcess {
 public:
  // The test program again, for this test alone, as the game.
  bool start(const std::string& reportPath) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setenv(kReportVariable, reportPath.c_str(), 1);
      const char* argv[] = {"/proc/self/exe", "--gtest_filter=GameOnXServer.*", nullptr};
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    return true;
  }
  // True once it ended; its status in *status.
  bool ended(int* status) {
    if (pid_ <= 0) return true;
    const pid_t got = waitpid(pid_, status, WNOHANG);
    if (got == pid_) pid_ = -1;
    return got == pid_ || pid_ < 0;
  }
  ~GameProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Waits (loosely: the machine may be busy) until the condition holds or the
// game has ended.
template <class Condition>
bool waitUntil(GameProcess& game, double seconds, Condition condition) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  int status = 0;
  while (!condition()) {
    if (Clock::now() > until || game.ended(&status)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(GameOnXServer, KeysFocusAndCloseOfTheRealWindow) {
  if (const char* report = std::getenv(kReportVariable)) runTheGame(report);
  if (!xtest::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";

  scratch::TempFolder tmp("kova-display");
  scratch::SavedEnvironment env{"DISPLAY", "SDL_VIDEODRIVER", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                "LC_ALL", "LC_MESSAGES", "LANG"};
  xtest::Xvfb server;
  const std::string display = server.start();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  xtest::Client x(display);
  ASSERT_TRUE(x.canPressKeys()) << "no X library or no test extension";

  // The game with its shipped data, on this server, with folders of its own.
  const std::string game = KOVA_GAME_DIR;
  const std::string registry = "INSTALL DIR=" + game + "\nCD DRIVE=" + game + "\n";
  ASSERT_TRUE(scratch::writeFile(tmp / "config/Kova 2004/registry.ini", scratch::Bytes(registry.begin(), registry.end())));
  fs::create_directories(tmp / "run");
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp / "documents").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C", 1);
  const std::string reportPath = tmp / "report";
  ASSERT_TRUE(scratch::writeFile(reportPath, scratch::Bytes(sizeof(Report), 0)));
  Report* report = mapReport(reportPath);
  ASSERT_NE(report, nullptr);

  // Caps Lock is on when the game starts.
  ASSERT_TRUE(x.pressKey(XK_Caps_Lock));
  ASSERT_TRUE(x.indicatorOn("Caps Lock"));

  GameProcess kova;
  ASSERT_TRUE(kova.start(reportPath));
  Window window = 0;
  ASSERT_TRUE(waitUntil(kova, 60, [&] { return (window = x.windowNamed("Kova 2004")) != 0; }))
      << "no window captioned \"Kova 2004\"";
  EXPECT_TRUE(waitUntil(kova, 10, [&] { return !x.indicatorOn("Caps Lock"); })) << "Caps Lock stayed on";
  ASSERT_TRUE(waitUntil(kova, 60, [&] { return report->frontEnd.load() != 0; }));

  // A key pressed in the menus: its character is in the input record.
  x.focus(window);
  auto lastPress = Clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(waitUntil(kova, 60, [&] {
    if (report->typed.load() != 0) return true;
    if (Clock::now() - lastPress > std::chrono::milliseconds(500)) {
      x.pressKey(XK_k);
      lastPress = Clock::now();
    }
    return false;
  })) << "the key never reached the input record";
  EXPECT_EQ(report->typed.load(), static_cast<std::uint32_t>('k'));

  // The match runs and counts ticks.
  ASSERT_TRUE(waitUntil(kova, 60, [&] { return report->match.load() != 0; }));
  std::uint32_t seen = report->ticks.load();
  ASSERT_TRUE(waitUntil(kova, 10, [&] { return report->ticks.load() > seen + 20; })) << "the match counts no ticks";

  // Another window takes the focus: no tick is counted until the game has it back.
  const Window other = x.makeWindow();
  x.focus(other);
  std::uint32_t held = 0;
  ASSERT_TRUE(waitUntil(kova, 10, [&] {
    const std::uint32_t before = report->ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held = report->ticks.load();
    return held == before;
  })) << "the ticks went on in the background";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(report->ticks.load(), held);
  x.focus(window);
  EXPECT_TRUE(waitUntil(kova, 10, [&] { return report->ticks.load() > held + 20; })) << "the ticks did not resume";
  x.destroy(other);

  // Closing the window ends the game at once, with status 0.
  const auto closed = Clock::now();
  x.askToClose(window);
  int status = -1;
  const auto until = closed + std::chrono::seconds(10);
  while (!kova.ended(&status) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
  ASSERT_TRUE(WIFEXITED(status)) << "the game did not end after the close (status " << status << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(seconds, 2.0) << "the game took " << seconds << " s to end";
  munmap(report, sizeof(Report));
}

}  // namespace
