// Headless matches through the real program on the shipped data: the
// restarts the set plays take (goal kicks, free kicks, corners) let a match
// of two computer sides play to its end for every seed, and one seed played
// twice writes one state-hash file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SetPlayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_setplay_" + std::to_string(getpid()));
    fs::remove_all(root_);
    install_ = root_ / "install";
    fs::create_directories(install_);
    fs::create_directories(root_ / "config" / "Kova 2004");
    fs::create_directories(root_ / "run");
    std::ofstream(root_ / "config" / "Kova 2004" / "registry.ini")
        << "INSTALL DIR=" << install_.string() << "\nCD DRIVE=" << install_.string() << "\n";
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "data", install_ / "data");
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "ai.ini", install_ / "ai.ini");
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / "user.ini", install_ / "user.ini");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the headless match of the seed; the exit status and the output.
  std::pair<int, std::string> run(int seed, const std::vector<std::string>& extra) {
    const fs::path out = root_ / ("out" + std::to_string(seed) + ".txt");
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                    "XDG_DATA_HOME=" + (root_ / "documents").string(),
                                    "XDG_RUNTIME_DIR=" + (root_ / "run").string(), "SDL_VIDEODRIVER=offscreen",
                                    "SDL_AUDIODRIVER=dummy", "PRINT_CHANNEL=", "PRINT_DEVICE=", "LANG=C"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      const std::string key = v.substr(0, v.find('='));
      bool mine = false;
      for (const std::string& m : env) mine |= m.compare(0, key.size() + 1, key + "=") == 0;
      if (!mine && key != "LC_ALL" && key != "LC_MESSAGES") env.push_back(v);
    }
    std::vector<std::string> args = {(fs::path(KOVA_GAME_DIR) / "kova").string(), "-SKIP_FE=1", "-HOME_TEAM=1",
                                     "-AWAY_TEAM=11", "-SIMRAND_SEED=" + std::to_string(seed),
                                     "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int raw = 0;
      if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) status = WEXITSTATUS(raw);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {status, text.str()};
  }

  static std::string finalLine(const std::string& text) {
    const std::size_t at = text.find("FINAL ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  fs::path root_, install_;
};

TEST_F(SetPlayProgramTest, TenSeedsAllPlayToTheEnd) {
  for (int seed = 1; seed <= 10; ++seed) {
    const auto [status, output] = run(seed, {"-HALF_SECONDS=30"});
    EXPECT_EQ(status, 0) << seed << ": " << output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
    EXPECT_NE(finalLine(output), "") << seed;
    EXPECT_EQ(output.find("set plays:"), std::string::npos) << "the shipped set plays load: " << seed;
  }
}

TEST_F(SetPlayProgramTest, OneSeedTwiceWritesOneStateHashFile) {
  std::vector<std::string> files[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path file = root_ / ("hash" + std::to_string(k));
    const auto [status, output] = run(5, {"-HALF_SECONDS=30", "-STATE_HASH_FILE=" + file.string()});
    ASSERT_EQ(status, 0) << output.substr(output.size() > 1500 ? output.size() - 1500 : 0);
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) files[k].push_back(l);
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
