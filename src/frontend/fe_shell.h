// The shell's services that the front end's handlers call: the shell installs
// them once at start-up. Until then (a tool without the shell) each does
// nothing.
#pragma once

struct FeShellServices {
  // Ends the front end and asks the program to quit.
  void (*requestQuit)();
  // Whether a file (or archive) exists, searched over the data roots.
  bool (*fileExists)(const char* path);
};

void FE_setShellServices(const FeShellServices* services);
// Never null; members may be null when nothing installed them.
const FeShellServices& FE_shell();
