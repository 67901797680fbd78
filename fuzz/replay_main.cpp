// Replays fuzz inputs without libFuzzer: `fuzz_replay <target> <paths...>` runs
// every file named on the command line, and every file in every folder named
// on it, in name order, through the named target's entry.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_targets.h"

// Looks up the target, gathers the whole file list, then sorts and runs it, so a mistyped path
// ends with status 2 before any input has run. A target's return value is ignored: a failed check
// shows by ending the process.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const ReplayTarget* target = nullptr;
  // With no arguments the loop body never runs, so target stays null and the usage text is
  // printed.
  for (std::size_t i = 0; argc > 1 && i < kReplayTargetCount; ++i)
    if (std::strcmp(kReplayTargets[i].name, argv[1]) == 0) target = &kReplayTargets[i];
  if (!target) {
    std::fprintf(stderr, "replay: %s%s\nusage: fuzz_replay <target> <files or folders>\ntargets:",
                 argc > 1 ? "no such target: " : "no target named", argc > 1 ? argv[1] : "");
    for (std::size_t i = 0; i < kReplayTargetCount; ++i) std::fprintf(stderr, " %s", kReplayTargets[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    fs::path p(argv[i]);
    // The error_code overloads return false for a missing path instead of throwing, which leads to
    // the message below.
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      // Subfolders are not entered.
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
      return 2;
    }
  }
  // Directory iteration order is unspecified; sorting full paths makes runs repeatable.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file is still run, with size 0 and a data pointer that may be null.
    target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: replayed %zu inputs\n", target->name, files.size());
  return 0;
}
