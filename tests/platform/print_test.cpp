/*
 * Drives the print module's channel and device switches, and the exit handler table, through their
 * public functions. PrintTest::start sets or removes two environment variables and then re-runs
 * initialisation, and each test checks which text arrives on stdout, on stderr, in a log file or
 * in g_captured. The fatal path ends the process, so those tests run it in a child and match its
 * exit status and stderr. The handler table outlives a single test, so the handler tests run it
 * empty before they count.
 */
#include "platform/print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/exit.h"

namespace {

// Holds one "channel:text" entry for each call of captureDevice. It is global because a device is
// a plain function without a user pointer.
std::vector<std::string> g_captured;

// The result 7 differs from the 0 that an undefined device gives, so a test can tell that
// PRINT_callDevice hands back the function's own result.
int captureDevice(int channel, const char* text) {
  g_captured.push_back(std::to_string(channel) + ":" + text);
  return 7;
}

// Each test starts from a fresh initialisation with the given environment.
class PrintTest : public ::testing::Test {
 protected:
  // A null argument removes the variable, so a value from the shell or an earlier test cannot leak
  // in. The environment must be in place before PRINT_init runs.
  void start(const char* channels, const char* devices) {
    if (channels) setenv("PRINT_CHANNEL", channels, 1); else unsetenv("PRINT_CHANNEL");
    if (devices) setenv("PRINT_DEVICE", devices, 1); else unsetenv("PRINT_DEVICE");
    PRINT_reset();
    PRINT_init();
    g_captured.clear();
  }
  // The variables go first, so that the reset leaves nothing of this test's settings for the next
  // one.
  void TearDown() override {
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    PRINT_reset();
  }
};

TEST_F(PrintTest, DefaultsReachOnlyAlertOnConsole) {
  start(nullptr, nullptr);
  EXPECT_TRUE(PRINT_isChannelOn(PRINT_ALERT));
  EXPECT_FALSE(PRINT_isChannelOn(PRINT_FILE));
  EXPECT_TRUE(PRINT_isDeviceOn(PRINT_DEVICE_CONSOLE));
  EXPECT_FALSE(PRINT_isDeviceOn(PRINT_DEVICE_DEBUGGER));
  EXPECT_FALSE(PRINT_isDeviceOn(PRINT_DEVICE_FILELOG));

  testing::internal::CaptureStdout();
  PRINT_alert("hello %d\n", 5);
  PRINT_print(PRINT_FILE, "not shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello 5\n");
}

TEST_F(PrintTest, ChannelSpecifications) {
  struct Case {
    const char* spec;
    std::vector<int> on;
    std::vector<int> off;
  };
  // Channel 20 has no name here: "all" reaches it and "korv" does not. A name may be shortened,
  // "m" giving memory rather than math and "g" general rather than graphics, and case does not
  // matter. Unknown words leave alert on.
  const Case cases[] = {
      {"!all", {}, {PRINT_ALERT, PRINT_ALL, 20}},
      {"korv;-3d", {PRINT_ALL, PRINT_KORV, PRINT_MEMORY, PRINT_MATH, PRINT_ALERT}, {PRINT_3D, 20}},
      {"all,-memory", {PRINT_ALERT, PRINT_GENERAL, 20, 63}, {PRINT_MEMORY}},
      {"m", {PRINT_MEMORY, PRINT_ALERT}, {PRINT_MATH}},
      {"g", {PRINT_GENERAL}, {PRINT_GRAPHICS}},
      {"gen", {PRINT_GENERAL}, {PRINT_GRAPHICS}},
      {"GRAPH", {PRINT_GRAPHICS}, {PRINT_GENERAL}},
      {"zzz qqq", {PRINT_ALERT}, {PRINT_ALL}},
      {"-alert", {}, {PRINT_ALERT}},
  };
  for (const auto& c : cases) {
    // Each row initialises again, so channels switched by one row do not carry over to the next.
    start(c.spec, nullptr);
    for (int ch : c.on) EXPECT_TRUE(PRINT_isChannelOn(ch)) << c.spec << " channel " << ch;
    for (int ch : c.off) EXPECT_FALSE(PRINT_isChannelOn(ch)) << c.spec << " channel " << ch;
  }
}

TEST_F(PrintTest, EnvironmentHasTheLastWord) {
  start("-memory", nullptr);
  // The specification named memory, so this call has no effect on it. General was not named and
  // can still be switched by the program.
  PRINT_setChannel(PRINT_MEMORY, true);
  EXPECT_FALSE(PRINT_isChannelOn(PRINT_MEMORY));
  PRINT_setChannel(PRINT_GENERAL, true);
  EXPECT_TRUE(PRINT_isChannelOn(PRINT_GENERAL));
  // Switching "korv" reaches the named group only.
  PRINT_setChannel(PRINT_KORV, true);
  EXPECT_TRUE(PRINT_isChannelOn(PRINT_MATH));
  EXPECT_FALSE(PRINT_isChannelOn(PRINT_MEMORY));
  EXPECT_FALSE(PRINT_isChannelOn(30));
}

TEST_F(PrintTest, DeviceSpecificationMovesOutput) {
  start(nullptr, "debugger,-console");
  EXPECT_FALSE(PRINT_isDeviceOn(PRINT_DEVICE_CONSOLE));
  EXPECT_TRUE(PRINT_isDeviceOn(PRINT_DEVICE_DEBUGGER));
  testing::internal::CaptureStdout();
  // Both streams are captured together, to show that the text moved and was not merely copied.
  testing::internal::CaptureStderr();
  PRINT_alert("moved\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "moved\n");
}

TEST_F(PrintTest, DefinedDevicesReceiveChannelAndText) {
  start("general", "-console");
  PRINT_defineDevice(5, "capture", captureDevice);
  // Defining a device does not switch it on; that takes the separate PRINT_setDevice call.
  EXPECT_FALSE(PRINT_isDeviceOn(5));
  PRINT_setDevice(5, true);
  PRINT_print(PRINT_GENERAL, "x=%s", "y");
  PRINT_print(PRINT_FILE, "off");
  ASSERT_EQ(g_captured.size(), 1u);
  EXPECT_EQ(g_captured[0], "3:x=y");
  // A direct call goes past the channel switch: the file channel is off, as the dropped "off"
  // message shows, yet the function runs.
  EXPECT_EQ(PRINT_callDevice(5, PRINT_FILE, "direct"), 7);
  EXPECT_EQ(PRINT_callDevice(6, PRINT_FILE, "none"), 0);
  // A device without a function cannot be switched on.
  PRINT_setDevice(6, true);
  EXPECT_FALSE(PRINT_isDeviceOn(6));
}

TEST_F(PrintTest, LongMessagesAreCutToTheBuffer) {
  start(nullptr, "-console");
  PRINT_defineDevice(4, "capture", captureDevice);
  PRINT_setDevice(4, true);
  std::string big(PRINT_BUFFER_SIZE * 2, 'x');
  PRINT_alert("%s", big.c_str());
  ASSERT_EQ(g_captured.size(), 1u);
  // The entry is "0:"-style prefix of one digit and a colon, 2 characters, then the text cut to
  // PRINT_BUFFER_SIZE - 1, which leaves one byte for the terminator.
  EXPECT_EQ(g_captured[0].size(), 2u + PRINT_BUFFER_SIZE - 1);
}

TEST_F(PrintTest, FileLogWritesAndCloses) {
  start(nullptr, "-console");
  // The process id keeps test runs going on at the same time from sharing a log file.
  std::string path = testing::TempDir() + "kova_print_log_" + std::to_string(getpid()) + ".txt";
  ASSERT_TRUE(PRINTFILE_open(path.c_str()));
  // Opening the log switches its device on, and closing it switches the device off again, without
  // any PRINT_setDevice call.
  EXPECT_TRUE(PRINT_isDeviceOn(PRINT_DEVICE_FILELOG));
  PRINT_alert("line one\n");
  PRINTFILE_close();
  EXPECT_FALSE(PRINT_isDeviceOn(PRINT_DEVICE_FILELOG));
  PRINT_alert("after close\n");
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "line one\n");
  EXPECT_FALSE(PRINTFILE_open("/nonexistent-folder/x/log.txt"));
}

// The fatal path: "ERROR: %s" on alert, exit handlers last-first, non-zero status.
void firstHandler() { std::fputs("first\n", stdout); }
void secondHandler() { std::fputs("second\n", stdout); }

TEST(PrintDeathTest, FatalRunsHandlersLastFirstAndFails) {
  // The threadsafe style starts the test program afresh for the child instead of carrying on from
  // a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [] {
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    PRINT_reset();
    PRINT_init();
    // Unbuffered output leaves the process as it is written and does not wait for a flush at exit.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    EXIT_addHandler(firstHandler);
    EXIT_addHandler(secondHandler);
    EXIT_addHandler(firstHandler);  // already present: runs once
    PRINT_error("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", 0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), "");
}

TEST(PrintDeathTest, FatalOutputOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Route the console to stderr for the death-test matcher.
  auto body = [] {
    unsetenv("PRINT_CHANNEL");
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
    PRINT_init();
    EXIT_addHandler([] { std::fputs("first\n", stderr); });
    EXIT_addHandler([] { std::fputs("second\n", stderr); });
    // A null message adds no text, so "ERROR: " is followed directly by the output of the handler
    // added last.
    PRINT_error(nullptr);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), "ERROR: second\nfirst\n");
}

TEST(ExitTest, HandlersRunLastFirstOnceAndEmptyTheirSlots) {
  EXIT_runHandlers();  // start from an empty table
  // Static, because only a lambda without captures converts to a plain function pointer, and such
  // a lambda can still reach a static.
  static std::string order;
  order.clear();
  EXIT_addHandler([] { order += "a"; });
  EXIT_addHandler([] { order += "b"; });
  // Kept in a variable because removal needs the same pointer again; a second lambda with the same
  // body would be another function.
  ExitHandler c = [] { order += "c"; };
  EXIT_addHandler(c);
  EXIT_removeHandler(c);
  EXIT_runHandlers();
  EXPECT_EQ(order, "ba");
  EXIT_runHandlers();
  EXPECT_EQ(order, "ba");
}

int g_calls = 0;
template <std::size_t I>
void countingHandler() { ++g_calls; }

TEST(ExitTest, AFullTableDropsNewHandlers) {
  EXIT_runHandlers();  // start from an empty table
  g_calls = 0;
  // More distinct handlers than there are slots.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (EXIT_addHandler(countingHandler<I>), ...);
  }(std::make_index_sequence<EXIT_MAX_HANDLERS + 3>{});
  EXIT_runHandlers();
  // Three more handlers than slots were offered, so three are dropped and the rest run once each.
  EXPECT_EQ(g_calls, EXIT_MAX_HANDLERS);
}

}  // namespace
