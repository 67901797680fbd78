// Runs the real program headless below a test's own folder: an install root
// (with the shipped data set linked in when asked), its registry pointing the
// install and CD roots there, and the saves, locks and runtime files beside
// it, so no run touches the user's own folders.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace programtest {

namespace fs = std::filesystem;

// Input-script steps over the shipped menus, keys as a player gives them.
// From the main menu's first row down to Quit (the tenth row) and pick it.
inline constexpr const char* kMainMenuToQuit =
    "+10 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n"
    "+6 key down\n+6 key select\n";
// The friendly's team page as proposed (the focus on Next): pick Next.
inline constexpr const char* kTeamsPageNext = "+0 wait page friendly/03_teams\n+10 key select\n";
// The friendly's ground page as proposed: down to Next (the fourth row) and pick it.
inline constexpr const char* kGroundPageNext =
    "+0 wait page friendly/05_stadium\n"
    "+10 key down\n+6 key down\n+6 key down\n+6 key select\n";
// The side select: the keyboard to the home side, then Play (the focus).
inline constexpr const char* kSidesKeyboardHomePlay = "+0 wait page friendly/08_ss\n+10 key left\n+10 key select\n";
// The side select left as it is (no controller on a side), then Play.
inline constexpr const char* kSidesPlay = "+0 wait page friendly/08_ss\n+10 key select\n";
// From the main menu's Friendly (picked) to the kick-off: the teams and the
// ground as proposed, no controller on a side.
inline const std::string kFriendlyToKickOff = std::string(kTeamsPageNext) + kGroundPageNext + kSidesPlay;

// From the pause page, after the first step down: on to Quit Match (the
// seventh row, below Instant replay and Team), yes on its page, and wait for
// the main menu.
inline constexpr const char* kPauseOnToQuitMatch =
    "+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key select\n"
    "+0 wait page pause/B9_quit\n+10 key left\n+6 key select\n+0 wait page main/01_main\n";

// The arguments of a drawn run whose match picture is looked at only through
// the menu pages over it, or not at all, with the match drawn at the front
// end's own 640 x 480 (design units are pixels, so a test's pixel counts keep
// their meaning) and at the lowest detail. The software renderer draws every
// one of the several thousand frames of even a short match; these two
// options, both the player's own, take about a third to a half of that work,
// and play is the same.
inline std::vector<std::string> plainMatchPicture(std::vector<std::string> args) {
  args.insert(args.end(), {"-RESOLUTION=640x480x32", "-RENDER_QUALITY=0"});
  return args;
}

struct ProgramRun {
  int status = -1;  // exit status, -1 when it did not exit
  std::string output;
};

// A fresh root with its install folder; the install root moves only together
// with a CD root.
inline void makeRoot(const fs::path& root, const fs::path& install) {
  fs::remove_all(root);
  fs::create_directories(install);
  fs::create_directories(root / "config" / "Kova 2004");
  fs::create_directories(root / "run");
  std::ofstream(root / "config" / "Kova 2004" / "registry.ini")
      << "INSTALL DIR=" << install.string() << "\nCD DRIVE=" << install.string() << "\n";
}

// The shipped data set in the install root (data folder, shared settings, difficulty table and option defaults).
inline void installShippedData(const fs::path& install) {
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "data", install / "data");
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "common.ini", install / "common.ini");
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "ai.ini", install / "ai.ini");
  fs::create_symlink(fs::path(KOVA_GAME_DIR) / "user.ini", install / "user.ini");
}

// Runs the game headless (-NO_RENDER=1 first, so a test's own -NO_RENDER=0
// draws) with the arguments below the root; its output (stdout and stderr)
// goes to <name>.txt there.
inline ProgramRun runProgram(const fs::path& root, const std::vector<std::string>& args, const std::string& name,
                             bool drawn = false) {
  const fs::path out = root / (name + ".txt");
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (root / "config").string(),
                                  "XDG_DATA_HOME=" + (root / "documents").string(),
                                  "XDG_RUNTIME_DIR=" + (root / "run").string(), "SDL_VIDEODRIVER=offscreen",
                                  "SDL_AUDIODRIVER=dummy", "PRINT_CHANNEL=", "PRINT_DEVICE=", "LANG=C"};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string key = v.substr(0, v.find('='));
    bool replaced = false;
    for (const std::string& mine : env) replaced |= mine.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced && key != "LC_ALL" && key != "LC_MESSAGES") env.push_back(v);
  }
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = (fs::path(KOVA_GAME_DIR) / "kova").string();
  std::vector<std::string> all = {exe};
  if (!drawn) all.push_back("-NO_RENDER=1");
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  ProgramRun r;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  r.output = text.str();
  return r;
}

// A text file's lines (a request log, a state-hash file); none when it is missing.
inline std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Where two state-hash files part: empty when they are equal, else the first
// differing tick and, for files written with STATE_HASH_PARTS, the parts whose
// hashes differ there ("frame 812: player7 ball").
inline std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    std::istringstream left(a[i]), right(b[i]);
    std::string frame, word, other, parts;
    left >> frame;
    right >> word;
    if (frame != word) return "line " + std::to_string(i + 1) + ": frame " + frame + " against " + word;
    left >> word;
    right >> other;
    while (left >> word && right >> other)
      if (word != other) parts += " " + word.substr(0, word.find('='));
    return "frame " + frame + ":" + (parts.empty() ? std::string(" the hash") : parts);
  }
  if (a.size() != b.size())
    return "one file ends at line " + std::to_string(n) + " of " + std::to_string(std::max(a.size(), b.size()));
  return "";
}

}  // namespace programtest
