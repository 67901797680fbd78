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
// Enter (the pick), A (back) and Escape (pause). The arrows, Enter and Escape
// are the menus' own and never move; A is the first action's default key and
// follows a remap of that action, after which a script goes back by `scan`.
constexpr std::uint8_t kKeyScans[7] = {0xC8, 0xD0, 0xCB, 0xCD, 0x1C, 0x1E, 0x01};
// The menus' pointer space: the 640 x 480 screen over design x 107.5 to 747.5.
constexpr std::int32_t kDesignLeft = 107;
// A key or a button is held at least this many frames.
constexpr std::int32_t kHoldFrames = 3;

// The menus see a key only through the input samples, which keep time on
// their own (a loaded machine may starve them for several frames): a menu
// press is held until a sample begun after it has gone to the link, and the
// next press waits until one has seen the keys up again, so each press
// reaches the menus once (a sample takes a new press of a direction while
// no direction is held, and of a button while no button is; a press of the
// other kind need not wait). The match's samples keep the frame-counted holds.
struct SampleGate {
  bool pending = false;
  std::uint32_t begun = 0;  // samples begun when the keys changed
  void arm() {
    pending = INPUTSYS_mode() == 0;
    begun = INPUTSYS_samplesBegun();
  }
  bool seen() {
    if (pending && (INPUTSYS_mode() != 0 || static_cast<std::int32_t>(INPUTSYS_samplesDone() - begun) > 0))
      pending = false;
    return !pending;
  }
};

struct Player {
  bool on = false;
  std::vector<InputScriptStep> steps;
  std::size_t next = 0;
  std::int32_t frame = 0;   // the script's frame (waits for a page stop it)
  PointerState pointer{};
  struct Release {
    std::int32_t frame;
    std::int32_t scan;  // -1: the pointer's button
    int kind;
    SampleGate pressed;  // since the press
  };
  std::vector<Release> releases;
  SampleGate up;    // since the last release
  int upKind = 0;   // the kinds of keys it released
};

// The kinds of keys: bit 0 the pad's directions, bit 1 its buttons (a key
// by scan code may be either).
constexpr int kDirection = 1, kButton = 2;
int kindOf(const InputScriptStep& s) {
  if (s.kind == InputScriptStep::Key) return s.a < 4 ? kDirection : kButton;
  return kDirection | kButton;
}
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

void press(std::int32_t scan, int kind) {
  port::scriptSetKey(static_cast<std::uint8_t>(scan), true);
  markKey(scan, true);
  Player::Release release{g_player.frame + kHoldFrames, scan, kind, {}};
  release.pressed.arm();
  g_player.releases.push_back(release);
}

// The next frame drawn: a menu frame while the front end runs, else a match
// frame (with an in-match menu or a caption box over it). The run's frame
// lists and their pattern stay as they are.
void takeShot(const std::string& file) {
  if (isFrontEndActive())
    SGR_addSingleShot(true, ZYMINTEGRATION_frontEndFrames() + 1, file.c_str());
  else
    SGR_addSingleShot(false, BE_matchFrameCount() + 1, file.c_str());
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
  // A key due up whose press no sample has seen: the frame stands still.
  if (std::any_of(p.releases.begin(), p.releases.end(),
                  [&](Player::Release& r) { return r.scan >= 0 && r.frame <= p.frame && !r.pressed.seen(); }))
    return;
  int released = 0;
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
      released |= p.releases[i].kind;
    }
    p.releases.erase(p.releases.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (released) {
    if (p.up.seen()) p.upKind = 0;
    p.up.arm();
    p.upKind |= released;
  }
  while (p.next < p.steps.size() && p.steps[p.next].frame <= p.frame) {
    const InputScriptStep& s = p.steps[p.next];
    if (s.kind == InputScriptStep::WaitPage &&
        std::none_of(s.pages.begin(), s.pages.end(), [](const std::string& page) { return pageAttached(page); }))
      return;  // the frame stands still
    // A press while no sample has seen the keys up since the last release.
    if ((s.kind == InputScriptStep::Key || (s.kind == InputScriptStep::Scan && s.a < 256)) &&
        (kindOf(s) & p.upKind) != 0 && !p.up.seen())
      return;
    switch (s.kind) {
      case InputScriptStep::WaitPage:
        // The front-end frames drawn so far, for a test to find the page
        // among the pictures of the front end's frame list.
        for (const std::string& page : s.pages)
          if (pageAttached(page)) {
            PRINT_alert("INPUT_SCRIPT: page %s at front-end frame %d\n", page.c_str(),
                        static_cast<int>(ZYMINTEGRATION_frontEndFrames()));
            break;
          }
        break;
      case InputScriptStep::Key:
        press(kKeyScans[s.a], kindOf(s));
        break;
      case InputScriptStep::Scan:
        if (s.a < 256) press(s.a, kindOf(s));
        break;
      case InputScriptStep::Move:
        p.pointer.x = s.a - kDesignLeft;
        p.pointer.y = s.b;
        break;
      case InputScriptStep::Click:
        p.pointer.left = true;
        p.releases.push_back({p.frame + 1, -1, 0, {}});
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
