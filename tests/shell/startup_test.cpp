/*
 * Runs the program's start-up against a throwaway install and checks the state it leaves behind,
 * then tests the small text, time and memory helpers that go with it. The fixture writes the
 * install and points the XDG variables at it; only then may a test body call System::init. Such a
 * body runs in a child process, where each failing check ends the child with its own exit status,
 * so the parent judges by status and stderr alone. The tests without the fixture call their
 * functions directly, and use a child only where a message box has to end the program.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/spch.h"
#include "common/environment.h"
#include "db/dballoc.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "scene/placeholder.h"
#include "shell/flow.h"
#include "shell/devtools.h"
#include "shell/loops.h"
#include "shell/matchinput.h"
#include "shell/dataroots.h"
#include "tools/big_writer.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a caller can name a file deep in a tree that does not exist
// yet. Binary mode writes the text byte for byte.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Packs name and text pairs into one archive in memory, then writes it out. It has to return void
// because ASSERT_TRUE leaves the function with a plain return; after a failed pack no file is
// written.
void writeIniArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<tools::BigMember> big;
  for (const auto& [name, text] : members) big.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, big, &bytes, &error)) << error;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A whole install: registry file, ini archives, config.dat and loose files.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders; the
    // removal clears what an earlier run with the same id may have left.
    root_ = fs::path(testing::TempDir()) / ("kova_startup_" + std::to_string(getpid()));
    fs::remove_all(root_);
    install_ = root_ / "install";
    // Each source sets its own key and overrides the keys of the sources before it.
    writeText(root_ / "config" / "Kova 2004" / "registry.ini",
              "INSTALL DIR=" + install_.string() + "\nCD DRIVE=" + install_.string() +
                  "\nREG_ONLY=1\nBY_ARCHIVE=registry\nBY_CMDLINE=registry\n");
    // Keys are shared between neighbouring sources to prove the order: BY_PC_ARCHIVE is set here
    // and again in ini_pc.big, whose value must win. The member notes.txt holds a well-formed key
    // but is no .ini file, so NOT_INI must not turn up in the config.
    writeIniArchive(install_ / "data" / "cmn" / "ini.big",
                    {{"first.ini", "ARCHIVE_ONLY=1\nBY_ARCHIVE=ini.big\nBY_PC_ARCHIVE=ini.big\n"},
                     {"notes.txt", "NOT_INI=1\n"}});
    writeIniArchive(install_ / "data" / "cmn" / "ini_pc.big", {{"pc.ini", "BY_PC_ARCHIVE=ini_pc.big\nBY_CONFIG_DAT=ini_pc\n"}});
    writeIniArchive(install_ / "config.dat", {{"cfg.ini", "BY_CONFIG_DAT=config.dat\nBY_USER=config.dat\n"}});
    writeText(install_ / "common.ini", "[OPTIONS]\nGAME_SPEED=2\n");
    writeText(install_ / "user.ini", "BY_USER=user.ini\nBY_CMDLINE=user.ini\nUSER_ONLY=yes\n");
    // Set in the parent before the test body runs, so the children inherit them and start-up looks
    // in the test's folders.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "documents").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  // As a member it is built before SetUp runs, while the three variables still hold their earlier
  // values, and destroyed after TearDown.
  scratch::SavedEnvironment env_{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  fs::path root_, install_;
};

// Start-up runs once per process, so each check runs in a child process.
TEST_F(StartupTest, SourcesApplyInOrderAndTheCommandLineWins) {
  auto body = [&] {
    // The value with a space must arrive whole, and the bare word CMD_ONLY, without dash or value,
    // must read as 1.
    const char* argv[] = {"-BY_CMDLINE=command line", "CMD_ONLY"};
    System::init(2, argv);
    auto expect = [](const char* key, const char* value) {
      const char* got = CONFIG_getString(key);
      // A missing key gives a null pointer, so that is tested before the string is built from it.
      if (!got || std::string(got) != value) {
        std::fprintf(stderr, "%s: got %s, want %s\n", key, got ? got : "(missing)", value);
        std::_Exit(3);
      }
    };
    if (CONFIG_getInt("REG_ONLY") != 1 || CONFIG_getInt("ARCHIVE_ONLY") != 1 || CONFIG_getInt("CMD_ONLY") != 1) std::_Exit(4);
    if (CONFIG_exists("NOT_INI")) std::_Exit(5);
    expect("BY_ARCHIVE", "ini.big");
    expect("BY_PC_ARCHIVE", "ini_pc.big");
    expect("BY_CONFIG_DAT", "config.dat");
    expect("BY_USER", "user.ini");
    expect("USER_ONLY", "yes");
    expect("BY_CMDLINE", "command line");
    // The bound option variables follow their keys.
    if (System::g_options.gameSpeed != 2) std::_Exit(6);
    // A key under [OPTIONS] in an ini file is addressed as OPTIONS/ plus its name. Setting it
    // after start-up must reach the bound variable at once, without another init.
    CONFIG_setInt("OPTIONS/GAME_SPEED", 3);
    if (System::g_options.gameSpeed != 3) std::_Exit(7);
    if (CONFIG_getInt("MEM_TOTAL_ALLOC") != System::memoryBudget(System::physicalMemoryMegabytes())) std::_Exit(8);
    std::string user = System::userRoot();
    if (user.find("/Kova 2004/") == std::string::npos || !fs::is_directory(user)) std::_Exit(9);
    // This call has to end the child with status 0; a body that merely returned would fail
    // EXPECT_EXIT.
    System::exit();
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// The late start-up steps: machine description, device probe, auto-exit
// counter, the loader's first batch, and the soak presets (SOAK_LOOPING wins).
TEST_F(StartupTest, LateStepsAndSoakPresets) {
  // A row gives the switches and the values expected after init. The third row passes both soak
  // switches and expects skipFrontEnd 0 and awayTeam 0, so nothing of the second row's 1 and 11
  // may come through.
  struct Case {
    std::vector<const char*> args;
    std::int32_t superSoak, skipFrontEnd, awayTeam;
    std::uint8_t speechFlag;
  };
  const Case cases[] = {
      {{"-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_FE_PASSES=3"}, 0, 0, 0, 1},
      {{"-SOAK_NEVERENDING_GAME=1"}, 0, 1, 11, 0},
      {{"-SOAK_LOOPING=1", "-SOAK_NEVERENDING_GAME=1"}, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Names the failing row by its first switch, so a row needs at least one.
    SCOPED_TRACE(c.args[0]);
    auto body = [&] {
      System::init(static_cast<int>(c.args.size()), c.args.data());
      auto check = [](bool ok, int code) {
        if (!ok) std::_Exit(code);
      };
      const System::MachineDescription& machine = System::machineDescription();
      check(machine.constant4 == 4 && machine.physicalMB == System::physicalMemoryMegabytes(), 3);
      // The limit is inclusive: 70 megabytes still gets the small texture budget, 71 the large
      // one. The expectation is worked out from the machine running the test, so one run covers
      // one side.
      check(SGR_deviceInfo().usable && SGR_settings().textureBudget ==
                                           (System::physicalMemoryMegabytes() <= 70 ? 0x600000 : 0x1200000), 4);
      check(DB::PELUX::ItemPool::exists() && System::AsynchLoader::state() == 2, 5);
      check(System::autoExitState().on == (CONFIG_getInt("AUTO_EXIT_ENABLED") != 0), 6);
      check(CONFIG_getInt("SUPER_SOAK") == c.superSoak && CONFIG_getInt("SKIP_FE") == c.skipFrontEnd &&
                CONFIG_getInt("AWAY_TEAM") == c.awayTeam, 7);
      check(SPCH_flag() == c.speechFlag, 8);
      System::exit();
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  }
}

// Without a display and without a video driver named, start-up shows its
// message in the user's language on the console and ends with a failure.
TEST_F(StartupTest, NoDisplayRefusesTheStartWithALocalizedMessage) {
  auto body = [&] {
    // Unset inside the child, so the parent and later tests keep their display settings.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const char* argv[] = {"-OPTIONS/TEXT_LANGUAGE=ger"};
    System::init(1, argv);
    // Reached only if init returns; status 0 then fails the check below.
    std::_Exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(System::STARTUP_REFUSED_STATUS),
              "Kova 2004\nKova 2004 ist nicht richtig installiert");
}

// The pressed button is counted from 0 within its set: in set 0, button 2 is Ignore. No button
// (-1), a button the set lacks or an unknown set (9) gives Cancel.
TEST(StartupMessages, ResultsAndExitRules) {
  struct Case {
    int set, pressed, result;
  };
  const Case cases[] = {
      {0, 0, System::MB_ABORT}, {0, 1, System::MB_RETRY}, {0, 2, System::MB_IGNORE}, {1, 0, System::MB_OK},
      {2, 1, System::MB_CANCEL}, {3, 0, System::MB_RETRY}, {4, 1, System::MB_NO},     {5, 2, System::MB_CANCEL},
      {1, 1, System::MB_CANCEL}, {3, -1, System::MB_CANCEL}, {9, 0, System::MB_CANCEL},
  };
  for (const Case& c : cases) EXPECT_EQ(System::messageBoxResult(c.set, c.pressed), c.result) << c.set << "/" << c.pressed;

  // Rule 1 ends the program on each result tried, rules 2, 3 and 4 on a single one, and the
  // numbers just outside, 0 and 5, on none. The loop relies on MB_ABORT to MB_NO being a rising
  // range.
  for (int result = System::MB_ABORT; result <= System::MB_NO; ++result) {
    EXPECT_TRUE(System::messageBoxEnds(1, result));
    EXPECT_EQ(System::messageBoxEnds(2, result), result == System::MB_CANCEL);
    EXPECT_EQ(System::messageBoxEnds(3, result), result == System::MB_ABORT);
    EXPECT_EQ(System::messageBoxEnds(4, result), result == System::MB_NO);
    EXPECT_FALSE(System::messageBoxEnds(0, result));
    EXPECT_FALSE(System::messageBoxEnds(5, result));
  }
}

// The arguments after the texts are the button set and the exit rule. Both Retry/Cancel boxes are
// answered Cancel, yet rule 3 returns and rule 2 ends the program. Set 7 ends it even under rule
// 0, which ends nothing for a valid set. A null caption is printed as Kova 2004.
TEST(StartupMessages, BoxesWithoutADisplayAnswerCancel) {
  // Retry/Cancel that ends only on Abort: the box is answered and returns.
  EXPECT_EQ(System::messageBox(u"Caption", u"Text", 3, 3), System::MB_CANCEL);
  // A button set out of range is Abort/Retry/Ignore that always ends the program.
  EXPECT_EXIT(System::messageBox(nullptr, u"Bad set", 7, 0), testing::ExitedWithCode(System::STARTUP_REFUSED_STATUS),
              "Kova 2004\nBad set");
  // Cancel under exit rule 2 ends it too.
  EXPECT_EXIT(System::messageBox(nullptr, u"Cancelled", 3, 2), testing::ExitedWithCode(System::STARTUP_REFUSED_STATUS),
              "Cancelled");
}

TEST(StartupMessages, BuiltInTextsByLanguage) {
  // Copies into a string so that the comparisons look at the characters, not at the pointers.
  auto text = [](int index, const char* code) { return std::u16string(System::startupText(index, code)); };
  EXPECT_EQ(text(2, "eng"), u"Kova 2004 is not installed correctly. Please reinstall.");
  EXPECT_EQ(text(4, "fre"), u"Kova 2004 n'est pas install\u00e9 correctement. Veuillez le r\u00e9installer.");
  EXPECT_NE(text(5, "pol").find(u"2004"), std::u16string::npos);
  // Unknown codes and the Korean entry take the English text; so does an index
  // out of range.
  EXPECT_EQ(text(6, "xyz"), text(2, "eng"));
  // Comparing index 6 with index 2 works because both have the same English text, though their
  // text ids differ (7999 and 4057).
  EXPECT_EQ(text(6, "kor"), text(2, "eng"));
  EXPECT_EQ(text(42, "eng"), text(0, "eng"));
  EXPECT_EQ(System::startupTextId(2), 4057);
  EXPECT_EQ(System::startupTextId(3), 4058);
  EXPECT_EQ(System::startupTextId(4), 8295);
  EXPECT_EQ(System::startupTextId(5), 8934);
  EXPECT_EQ(System::startupTextId(6), 7999);
  EXPECT_EQ(System::startupTextId(-1), System::startupTextId(0));
}

// Results are 0 for appended, -1 for no room, -2 for a null key or value and -3 for a quote inside
// the value, which would break the 'value' form. A null text given to appendText counts as nothing
// to add and returns 0.
TEST(ReportTexts, KeyValuePairs) {
  char buffer[64] = "";
  EXPECT_EQ(System::appendKeyValue(buffer, sizeof buffer, "name", "Sam"), 0);
  EXPECT_EQ(System::appendKeyInt(buffer, sizeof buffer, "goals", -3), 0);
  EXPECT_EQ(System::appendIndexedKeyInt(buffer, sizeof buffer, 2, "p", 7), 0);
  EXPECT_STREQ(buffer, "name 'Sam' goals '-3' p2 '7' ");
  EXPECT_EQ(System::appendText(buffer, sizeof buffer, nullptr), 0);

  // Refusals leave the buffer as it was.
  const std::string before = buffer;
  EXPECT_EQ(System::appendKeyValue(buffer, sizeof buffer, "name", "O'Neil' evil 'x"), -3);
  EXPECT_EQ(System::appendKeyValue(buffer, sizeof buffer, nullptr, "v"), -2);
  EXPECT_EQ(System::appendKeyValue(buffer, sizeof buffer, "k", nullptr), -2);
  EXPECT_EQ(System::appendKeyInt(buffer, sizeof buffer, nullptr, 1), -2);
  // The buffer holds 29 characters of 64, which leaves 34 beside the NUL. This pair needs 36: 30
  // for the key, 1 for the index, a space, the quoted digit (3) and the closing space.
  EXPECT_EQ(System::appendIndexedKeyInt(buffer, sizeof buffer, 1, std::string(30, 'k').c_str(), 1), -1);
  EXPECT_EQ(System::appendKeyValue(buffer, sizeof buffer, "long", std::string(40, 'v').c_str()), -1);
  // A pair longer than 99 characters would lose its closing quote.
  char big[512] = "";
  EXPECT_EQ(System::appendKeyValue(big, sizeof big, "k", std::string(100, 'v').c_str()), -1);
  EXPECT_STREQ(buffer, before.c_str());

  // Exactly full: text plus NUL fits the capacity.
  char exact[6] = "ab";
  EXPECT_EQ(System::appendText(exact, sizeof exact, "cde"), 0);
  EXPECT_EQ(System::appendText(exact, sizeof exact, "f"), -1);
  EXPECT_STREQ(exact, "abcde");
}

// The shell's packed time and the save stamps' follow one rule (a year past
// 63 runs into the month bits in both).
TEST(ReportTexts, PackedTimeIsTheStampsPackedTime) {
  // The tm fields go in unadjusted, months from 0 and years from 1900, so 2004 is passed as 104
  // and already runs past 63.
  auto packNow = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return System::packStampTime(tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year);
  };
  // The clock may move on between the calls, so the value is bracketed: it must equal the reading
  // before it or the one after.
  const std::uint32_t before = packNow();
  const std::uint32_t packed = System::packedTime();
  const std::uint32_t after = packNow();
  EXPECT_TRUE(packed == before || packed == after) << packed;
}

// Pins both sides of the limit: 70 megabytes gives 0x3300000 and 71 gives 0x4B00000. The machine's
// own memory is unknown here, so it is only required to be above zero.
TEST(Startup, MemoryBudgetFollowsPhysicalMemory) {
  EXPECT_EQ(System::memoryBudget(70), 0x2900000 + 0xA00000);
  EXPECT_EQ(System::memoryBudget(71), 0x2900000 + 0x2200000);
  EXPECT_GT(System::physicalMemoryMegabytes(), 0u);
}

}  // namespace
