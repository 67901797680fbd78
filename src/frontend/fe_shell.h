// The shell's services that the front end's handlers call: the shell installs
// them once at start-up. Until then (a tool without the shell) each does
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {
class UrlParams;
}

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
  // The options object: stores each parameter as an "OPTIONS/" key; the
  // options as one name=value&... text; the copy of the options a ranked
  // online game overrides.
  void (*applyOptions)(const GUI::UrlParams& params) = nullptr;
  const char* (*optionsSnapshot)() = nullptr;
  void (*saveOnlineOptions)() = nullptr;
  // Waits for the start-up loads still pending and closes their loader.
  void (*finishStartupLoads)() = nullptr;
  // A data file found over the data roots, as a heap block tagged with the
  // name space (freed with MEM_free), and its size; null when missing.
  void* (*loadFile)(const char* nameSpace, const char* path, std::int32_t* size) = nullptr;
  // The match loop's replay view, which the replay screen drives: start (at
  // the last frame, stopped) and stop; the rate (16.16 frames a tick); the
  // advance by a step's 16.16 length; the position in percent of the replay
  // and a move to a whole percent; the loop's paused replay state on and off;
  // whether the replay-entered mark is set.
  void (*startReplayView)() = nullptr;
  void (*stopReplayView)() = nullptr;
  void (*setReplaySpeed)(std::int32_t speed) = nullptr;
  void (*advanceReplay)(std::int32_t stepLength) = nullptr;
  double (*replayPercent)() = nullptr;
  void (*setReplayPercent)(std::int32_t percent) = nullptr;
  void (*setReplayViewState)(bool on) = nullptr;
  bool (*isReplayEntered)() = nullptr;
  // Writes a whole file; false when it could not be written.
  bool (*saveFile)(const char* path, const void* data, std::int32_t length) = nullptr;
  // The mouse cursor: whether it shows, and showing or hiding it.
  bool (*cursorShown)() = nullptr;
  void (*showCursor)(bool shown) = nullptr;
  // A data path ("\\" or "/", relative to the data roots) as the file system
  // opens it; false when it cannot be resolved.
  bool (*resolvePath)(char* out, const char* path, std::size_t capacity) = nullptr;
  // Puts back the options a linked game saved (saveOnlineOptions), and starts
  // the menus' online flow (the link's lost-machine callbacks).
  void (*restoreOnlineOptions)() = nullptr;
  void (*startOnlineLobbyFlow)() = nullptr;
};

void FE_setShellServices(const FeShellServices* services);
// Never null; members may be null when nothing installed them.
const FeShellServices& FE_shell();
