// The input script's player (see scriptinput.h).
#include "shell/scriptinput.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/window_module.h"
#include "port/input.h"
#include "scene/core/sgr.h"
#include "shell/flow.h"
#include "shell/loops.h"
#include "uihost/inputscript.h"
#include "uihost/integration.h"
#include "zym/player.h"

namespace System {

namespace {

// The keyboard pad's default keys for the script's key names: the arrows,
// Enter (the pick), A (back) and Escape (pause).
constexpr std::uint8_t kKeyScans[7] = {0xC8, 0xD0, 0xCB, 0xCD, 0x1C, 0x1E, 0x01};
// The menus' pointer space: the 640 x 480 screen over design x 107.5 to 747.5.
constexpr std::int32_t kDesignLeft = 107;
// A key or a button is held this many frames.
constexpr std::int32_t kHoldFrames = 3;

struct Player {
  bool on = false;
  std::vector<InputScriptStep> steps;
  std::size_t next = 0;
  std::int32_t frame = 0;   // the script's frame (waits for a page stop it)
  PointerState pointer{};
  struct Release {
    std::int32_t frame;
    std::int32_t scan;  // -1: the pointer's button
  };
  std::vector<Release> releases;
};
Player g_player;

bool readPointer(PointerState* state) {
  *state = g_player.pointer;
  return true;
}

// The movie is in the running player's table and loaded (the root movie
// names its pages with ".swf").
bool pageAttached(const std::string& page) {
  if (!ZYMINTEGRATION_running()) return false;
  for (const std::string& name : {page, page + ".swf"}) {
    const ZymMovie* movie = zymFindMovie(name.c_str());
    if (movie && ZYM_isLoaded(movie)) return true;
  }
  return false;
}

// The window's key-down table sees the scripted key as a key message, as it
// sees a real one (the replay screen reads its keys there).
void markKey(std::int32_t scan, bool down) {
  const std::uint32_t param = static_cast<std::uint32_t>(scan & 0x7F) << port::KEYPARAM_SCAN_SHIFT | 1u;
  WINDOW_dispatch(nullptr, down ? port::MSG_KEYDOWN : port::MSG_KEYUP, 0, param, nullptr);
}

void press(std::int32_t scan) {
  port::scriptSetKey(static_cast<std::uint8_t>(scan), true);
  markKey(scan, true);
  g_player.releases.push_back({g_player.frame + kHoldFrames, scan});
}

// The next frame drawn: a menu frame while the front end runs, else a match
// frame (with an in-match menu or a caption box over it).
void takeShot(const std::string& file) {
  SGR_setScreenshotPath(file.c_str());
  if (isFrontEndActive()) {
    SGR_setFrontEndScreenshotFrames(std::to_string(ZYMINTEGRATION_frontEndFrames() + 1).c_str());
  } else {
    SGR_setScreenshotFrames(std::to_string(BE_matchFrameCount() + 1).c_str());
  }
}

}  // namespace

void startInputScript() {
  if (!CONFIG_exists("INPUT_SCRIPT") || g_player.on) return;
  const char* path = CONFIG_getString("INPUT_SCRIPT");
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) PRINT_fatal("INPUT_SCRIPT: cannot read \"%s\"\n", path ? path : "");
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  std::string why;
  if (!INPUTSCRIPT_parse(text, &g_player.steps, &why)) PRINT_fatal("INPUT_SCRIPT: %s\n", why.c_str());
  port::InputDeviceInfo info;
  info.kind = port::INPUTDEV_KEYBOARD;
  std::snprintf(info.productName, sizeof info.productName, "%s", "Input Script Keys");
  port::scriptAddDevice(info);
  g_player.pointer = PointerState{0, 0, 640, 480, false, false};
  INPUTSYS_setPointerReader(readPointer);
  g_player.on = true;
}

void stepInputScript() {
  Player& p = g_player;
  if (!p.on) return;
  for (std::size_t i = 0; i < p.releases.size();) {
    if (p.releases[i].frame > p.frame) {
      ++i;
      continue;
    }
    if (p.releases[i].scan < 0) {
      p.pointer.left = false;
    } else {
      port::scriptSetKey(static_cast<std::uint8_t>(p.releases[i].scan), false);
      markKey(p.releases[i].scan, false);
    }
    p.releases.erase(p.releases.begin() + static_cast<std::ptrdiff_t>(i));
  }
  while (p.next < p.steps.size() && p.steps[p.next].frame <= p.frame) {
    const InputScriptStep& s = p.steps[p.next];
    if (s.kind == InputScriptStep::WaitPage &&
        std::none_of(s.pages.begin(), s.pages.end(), [](const std::string& page) { return pageAttached(page); }))
      return;  // the frame stands still
    switch (s.kind) {
      case InputScriptStep::Key:
        press(kKeyScans[s.a]);
        break;
      case InputScriptStep::Scan:
        if (s.a < 256) press(s.a);
        break;
      case InputScriptStep::Move:
        p.pointer.x = s.a - kDesignLeft;
        p.pointer.y = s.b;
        break;
      case InputScriptStep::Click:
        p.pointer.left = true;
        p.releases.push_back({p.frame + 1, -1});
        break;
      case InputScriptStep::Shot:
        takeShot(s.text);
        break;
      case InputScriptStep::Type:
        // The characters wait in the window's key ring as typed keys; the
        // keyboard takes one each input sample.
        for (const char c : s.text) WINDOW_pushKey(static_cast<std::uint8_t>(c), 0);
        break;
      default:
        break;
    }
    ++p.next;
  }
  ++p.frame;
}

}  // namespace System
