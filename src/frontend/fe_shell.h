// The shell's services that the front end's handlers call: the shell installs
// them once at start-up. Until then (a tool without the shell) each does
// nothing.
#pragma once

#include <cstdint>

struct FeShellServices {
  // Ends the front end and asks the program to quit.
  void (*requestQuit)() = nullptr;
  // Whether a file (or archive) exists, searched over the data roots.
  bool (*fileExists)(const char* path) = nullptr;
  // The front-end running flag: while it is set the front-end loop runs;
  // clearing it hands over to the match.
  bool (*isFrontEndActive)() = nullptr;
  void (*setFrontEndActive)(bool running) = nullptr;
  // The match loop's exit code (2 back to the menus, 3 abandoned, 6 again).
  void (*setExitCode)(std::int32_t code) = nullptr;
  // Suspends and resumes the match's stepping while a menu is open.
  void (*markReplayEntered)() = nullptr;
  void (*clearReplayEntered)() = nullptr;
};

void FE_setShellServices(const FeShellServices* services);
// Never null; members may be null when nothing installed them.
const FeShellServices& FE_shell();
