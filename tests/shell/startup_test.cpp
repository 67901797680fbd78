#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config.h"
#include "shell/dataroots.h"
#include "tools/big_writer.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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
    root_ = fs::path(testing::TempDir()) / ("kova_startup_" + std::to_string(getpid()));
    fs::remove_all(root_);
    install_ = root_ / "install";
    // Each source sets its own key and overrides the keys of the sources before it.
    writeText(root_ / "config" / "Kova 2004" / "registry.ini",
              "INSTALL DIR=" + install_.string() + "\nREG_ONLY=1\nBY_ARCHIVE=registry\nBY_CMDLINE=registry\n");
    writeIniArchive(install_ / "data" / "cmn" / "ini.big",
                    {{"first.ini", "ARCHIVE_ONLY=1\nBY_ARCHIVE=ini.big\nBY_PC_ARCHIVE=ini.big\n"},
                     {"notes.txt", "NOT_INI=1\n"}});
    writeIniArchive(install_ / "data" / "cmn" / "ini_pc.big", {{"pc.ini", "BY_PC_ARCHIVE=ini_pc.big\nBY_CONFIG_DAT=ini_pc\n"}});
    writeIniArchive(install_ / "config.dat", {{"cfg.ini", "BY_CONFIG_DAT=config.dat\nBY_USER=config.dat\n"}});
    writeText(install_ / "common.ini", "[OPTIONS]\nGAME_SPEED=2\n");
    writeText(install_ / "user.ini", "BY_USER=user.ini\nBY_CMDLINE=user.ini\nUSER_ONLY=yes\n");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "documents").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, install_;
};

// Start-up runs once per process, so each check runs in a child process.
TEST_F(StartupTest, SourcesApplyInOrderAndTheCommandLineWins) {
  auto body = [&] {
    const char* argv[] = {"-BY_CMDLINE=command line", "CMD_ONLY"};
    System::init(2, argv);
    auto expect = [](const char* key, const char* value) {
      const char* got = CONFIG_getString(key);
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
    CONFIG_setInt("OPTIONS/GAME_SPEED", 3);
    if (System::g_options.gameSpeed != 3) std::_Exit(7);
    if (CONFIG_getInt("MEM_TOTAL_ALLOC") != System::memoryBudget(System::physicalMemoryMegabytes())) std::_Exit(8);
    std::string user = System::userRoot();
    if (user.find("/Kova 2004/") == std::string::npos || !fs::is_directory(user)) std::_Exit(9);
    System::exit();
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(Startup, MemoryBudgetFollowsPhysicalMemory) {
  EXPECT_EQ(System::memoryBudget(70), 0x2900000 + 0xA00000);
  EXPECT_EQ(System::memoryBudget(71), 0x2900000 + 0x2200000);
  EXPECT_GT(System::physicalMemoryMegabytes(), 0u);
}

}  // namespace
