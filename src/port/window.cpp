/*
 * SDL events and posted messages meet here in one locked queue, from which peekMessage,
 * waitMessage and pumpMessages take them in order for a window's procedure; sendMessage skips the
 * queue and calls the procedure directly. The first videoInit makes its caller the message thread,
 * and SDL events are read and translated on that thread alone. Other threads may post, and push an
 * SDL event to end a wait there. Windows can be created only while video runs, and the list of
 * live windows decides whether an event or a post still has somewhere to go. Relative mouse motion
 * bypasses the messages and adds up until it is taken.
 */
#include "port/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "port/lockkeys.h"

namespace port {

// Made by windowCreate and deleted by windowDestroy, which also destroys the SDL window it holds.
// A pointer kept after that is stale, so code that gets one from elsewhere checks it against
// g_windows with known() before reading it.
struct Window {
  SDL_Window* sdl = nullptr;
  // May be null; sendMessage then calls defaultWindowProc.
  WindowProc proc = nullptr;
  // Follows the translated focus events, so it changes when messages are pumped and not at the
  // moment SDL's focus moves. windowCreate sets its first value.
  bool active = false;
  // Set by a minimise event and cleared by a maximise or restore event. It also marks the
  // activation messages in translateWindowEvent.
  bool minimised = false;
  // When false, the second press of a double click arrives as a plain button-down message.
  bool doubleClicks = false;
  // The last request made through cursorClip, not a state read back from SDL.
  bool clipped = false;
};

namespace {

// The key under which each SDL window carries its Window pointer. windowCreate stores it, target()
// reads it and windowDestroy clears it.
constexpr char kWindowDataName[] = "port.window";

// --- Scan codes and virtual keys ---------------------------------------------

struct KeyInfo {
  // The key for lookups, unique in the table. The PC codes are not: 0x2B stands in two rows, so
  // the table can only be searched from SDL to PC.
  SDL_Scancode sdl;
  std::uint8_t scan;
  // Tells apart keys that share a scan code: 0x1C is Return, and with this flag the keypad's
  // Enter.
  bool extended;
  // 0 where the key has a scan code but no virtual key; its key messages are still queued, with 0
  // as the key.
  std::uint8_t vkey;
};

// The PC set-1 codes of the US layout's keys; letters and digits take their
// virtual key from the layout's key symbol instead (see virtualKey).
constexpr KeyInfo kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false, VKEY_ESCAPE},
    {SDL_SCANCODE_1, 0x02, false, '1'},
    {SDL_SCANCODE_2, 0x03, false, '2'},
    {SDL_SCANCODE_3, 0x04, false, '3'},
    {SDL_SCANCODE_4, 0x05, false, '4'},
    {SDL_SCANCODE_5, 0x06, false, '5'},
    {SDL_SCANCODE_6, 0x07, false, '6'},
    {SDL_SCANCODE_7, 0x08, false, '7'},
    {SDL_SCANCODE_8, 0x09, false, '8'},
    {SDL_SCANCODE_9, 0x0A, false, '9'},
    {SDL_SCANCODE_0, 0x0B, false, '0'},
    {SDL_SCANCODE_MINUS, 0x0C, false, VKEY_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, 0x0D, false, VKEY_OEM_PLUS},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false, VKEY_BACK},
    {SDL_SCANCODE_TAB, 0x0F, false, VKEY_TAB},
    {SDL_SCANCODE_Q, 0x10, false, 'Q'},
    {SDL_SCANCODE_W, 0x11, false, 'W'},
    {SDL_SCANCODE_E, 0x12, false, 'E'},
    {SDL_SCANCODE_R, 0x13, false, 'R'},
    {SDL_SCANCODE_T, 0x14, false, 'T'},
    {SDL_SCANCODE_Y, 0x15, false, 'Y'},
    {SDL_SCANCODE_U, 0x16, false, 'U'},
    {SDL_SCANCODE_I, 0x17, false, 'I'},
    {SDL_SCANCODE_O, 0x18, false, 'O'},
    {SDL_SCANCODE_P, 0x19, false, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false, VKEY_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false, VKEY_OEM_6},
    {SDL_SCANCODE_RETURN, 0x1C, false, VKEY_RETURN},
    {SDL_SCANCODE_LCTRL, 0x1D, false, VKEY_CONTROL},
    {SDL_SCANCODE_A, 0x1E, false, 'A'},
    {SDL_SCANCODE_S, 0x1F, false, 'S'},
    {SDL_SCANCODE_D, 0x20, false, 'D'},
    {SDL_SCANCODE_F, 0x21, false, 'F'},
    {SDL_SCANCODE_G, 0x22, false, 'G'},
    {SDL_SCANCODE_H, 0x23, false, 'H'},
    {SDL_SCANCODE_J, 0x24, false, 'J'},
    {SDL_SCANCODE_K, 0x25, false, 'K'},
    {SDL_SCANCODE_L, 0x26, false, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, false, VKEY_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false, VKEY_OEM_7},
    {SDL_SCANCODE_GRAVE, 0x29, false, VKEY_OEM_3},
    {SDL_SCANCODE_LSHIFT, 0x2A, false, VKEY_SHIFT},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false, VKEY_OEM_5},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false, VKEY_OEM_5},
    {SDL_SCANCODE_Z, 0x2C, false, 'Z'},
    {SDL_SCANCODE_X, 0x2D, false, 'X'},
    {SDL_SCANCODE_C, 0x2E, false, 'C'},
    {SDL_SCANCODE_V, 0x2F, false, 'V'},
    {SDL_SCANCODE_B, 0x30, false, 'B'},
    {SDL_SCANCODE_N, 0x31, false, 'N'},
    {SDL_SCANCODE_M, 0x32, false, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, false, VKEY_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, 0x34, false, VKEY_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, 0x35, false, VKEY_OEM_2},
    {SDL_SCANCODE_RSHIFT, 0x36, false, VKEY_SHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, VKEY_MULTIPLY},
    {SDL_SCANCODE_LALT, 0x38, false, VKEY_MENU},
    {SDL_SCANCODE_SPACE, 0x39, false, VKEY_SPACE},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false, VKEY_CAPITAL},
    {SDL_SCANCODE_F1, 0x3B, false, VKEY_F1 + 0},
    {SDL_SCANCODE_F2, 0x3C, false, VKEY_F1 + 1},
    {SDL_SCANCODE_F3, 0x3D, false, VKEY_F1 + 2},
    {SDL_SCANCODE_F4, 0x3E, false, VKEY_F1 + 3},
    {SDL_SCANCODE_F5, 0x3F, false, VKEY_F1 + 4},
    {SDL_SCANCODE_F6, 0x40, false, VKEY_F1 + 5},
    {SDL_SCANCODE_F7, 0x41, false, VKEY_F1 + 6},
    {SDL_SCANCODE_F8, 0x42, false, VKEY_F1 + 7},
    {SDL_SCANCODE_F9, 0x43, false, VKEY_F1 + 8},
    {SDL_SCANCODE_F10, 0x44, false, VKEY_F1 + 9},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true, VKEY_NUMLOCK},
    {SDL_SCANCODE_PAUSE, 0x45, false, VKEY_PAUSE},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false, VKEY_SCROLL},
    {SDL_SCANCODE_KP_7, 0x47, false, VKEY_NUMPAD0 + 7},
    {SDL_SCANCODE_KP_8, 0x48, false, VKEY_NUMPAD0 + 8},
    {SDL_SCANCODE_KP_9, 0x49, false, VKEY_NUMPAD0 + 9},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false, VKEY_SUBTRACT},
    {SDL_SCANCODE_KP_4, 0x4B, false, VKEY_NUMPAD0 + 4},
    {SDL_SCANCODE_KP_5, 0x4C, false, VKEY_NUMPAD0 + 5},
    {SDL_SCANCODE_KP_6, 0x4D, false, VKEY_NUMPAD0 + 6},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false, VKEY_ADD},
    {SDL_SCANCODE_KP_1, 0x4F, false, VKEY_NUMPAD0 + 1},
    {SDL_SCANCODE_KP_2, 0x50, false, VKEY_NUMPAD0 + 2},
    {SDL_SCANCODE_KP_3, 0x51, false, VKEY_NUMPAD0 + 3},
    {SDL_SCANCODE_KP_0, 0x52, false, VKEY_NUMPAD0 + 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false, VKEY_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false, VKEY_OEM_102},
    {SDL_SCANCODE_F11, 0x57, false, VKEY_F1 + 10},
    {SDL_SCANCODE_F12, 0x58, false, VKEY_F1 + 11},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, false, 0},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, false, 0},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true, VKEY_RETURN},
    {SDL_SCANCODE_RCTRL, 0x1D, true, VKEY_CONTROL},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true, VKEY_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true, VKEY_SNAPSHOT},
    {SDL_SCANCODE_RALT, 0x38, true, VKEY_MENU},
    {SDL_SCANCODE_HOME, 0x47, true, VKEY_HOME},
    {SDL_SCANCODE_UP, 0x48, true, VKEY_UP},
    {SDL_SCANCODE_PAGEUP, 0x49, true, VKEY_PRIOR},
    {SDL_SCANCODE_LEFT, 0x4B, true, VKEY_LEFT},
    {SDL_SCANCODE_RIGHT, 0x4D, true, VKEY_RIGHT},
    {SDL_SCANCODE_END, 0x4F, true, VKEY_END},
    {SDL_SCANCODE_DOWN, 0x50, true, VKEY_DOWN},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true, VKEY_NEXT},
    {SDL_SCANCODE_INSERT, 0x52, true, VKEY_INSERT},
    {SDL_SCANCODE_DELETE, 0x53, true, VKEY_DELETE},
    {SDL_SCANCODE_LGUI, 0x5B, true, VKEY_LWIN},
    {SDL_SCANCODE_RGUI, 0x5C, true, VKEY_RWIN},
    {SDL_SCANCODE_APPLICATION, 0x5D, true, VKEY_APPS},
};

// Takes an int so that pcScanCode can pass on a caller's value unchecked; a value without a row
// gives null. The result points into the constant table and stays valid.
const KeyInfo* findKey(int sdlScancode) {
  for (const KeyInfo& k : kKeys)
    if (k.sdl == sdlScancode) return &k;
  return nullptr;
}

// The keypad's keys without Num Lock give the navigation keys' virtual keys.
std::uint32_t keypadWithoutNumLock(SDL_Scancode sc) {
  // Only the virtual key changes: translateKey still takes the scan code from kKeys, so keypad 7
  // without Num Lock is VKEY_HOME with scan 0x47 and no extended flag, while the separate Home key
  // has the flag.
  switch (sc) {
    case SDL_SCANCODE_KP_7: return VKEY_HOME;
    case SDL_SCANCODE_KP_8: return VKEY_UP;
    case SDL_SCANCODE_KP_9: return VKEY_PRIOR;
    case SDL_SCANCODE_KP_4: return VKEY_LEFT;
    case SDL_SCANCODE_KP_5: return VKEY_CLEAR;
    case SDL_SCANCODE_KP_6: return VKEY_RIGHT;
    case SDL_SCANCODE_KP_1: return VKEY_END;
    case SDL_SCANCODE_KP_2: return VKEY_DOWN;
    case SDL_SCANCODE_KP_3: return VKEY_NEXT;
    case SDL_SCANCODE_KP_0: return VKEY_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return VKEY_DELETE;
    // 0 means "not one of these keys" and sends virtualKey on to the table.
    default: return 0;
  }
}

// Tries the layout's letter first, then the keypad without Num Lock, then the key's position in
// kKeys. Digits go by position: a top-row key whose layout symbol is '&' still gives '1'. An
// unknown key gives 0.
std::uint32_t virtualKey(const SDL_Keysym& key) {
  // Letters follow the layout (an AZERTY "A" is the A key).
  if (key.sym >= 'a' && key.sym <= 'z') return static_cast<std::uint32_t>(key.sym - 'a' + 'A');
  if (!(key.mod & KMOD_NUM)) {
    if (std::uint32_t vk = keypadWithoutNumLock(key.scancode)) return vk;
  }
  const KeyInfo* k = findKey(key.scancode);
  return k ? k->vkey : 0;
}

// --- State -------------------------------------------------------------------

std::mutex g_mutex;  // the queue and the window list
// One queue for all windows and for the quit message, first in, first out.
std::deque<Message> g_queue;
// The live windows in order of creation. The front one receives events that name no window when no
// focus window is known.
std::vector<Window*> g_windows;

// Counts successful videoInit calls not yet matched by videoQuit. Set-up runs on the step from 0
// to 1, teardown on the step from 1 to 0.
int g_videoCount = 0;
std::thread::id g_videoThread;
// Stored last but for the lock keys in videoInit, after g_videoThread and g_wakeEvent, so a thread
// that reads true here also sees those two.
std::atomic<bool> g_videoUp{false};
// The SDL event type that ends a wait on the message thread. The value -1 means not registered
// yet; once registered, the type is kept across later video restarts.
std::uint32_t g_wakeEvent = static_cast<std::uint32_t>(-1);
// The driver draws nowhere (offscreen or dummy): it has no window events of its own.
bool g_displayless = false;

// Translation state (message thread only).
Window* g_focusWindow = nullptr;
// The modifiers as of the last key event. Mouse and text events take Shift, Ctrl and Alt from
// here.
std::uint16_t g_mod = 0;
std::uint32_t g_mouseButtons = 0;
// The key pressed last, while it is still down; translateText gives its parameter to the
// characters it queues.
SDL_Scancode g_textKey = SDL_SCANCODE_UNKNOWN;
std::uint32_t g_textKeyParam = 0;
// Sums since the last mouseTakeMotion, which sets them back to 0.
int g_motionX = 0, g_motionY = 0, g_wheel = 0;
bool g_relative = false;
// Indexed by the shape number of cursorSetShape, filled on first use and emptied by freeCursors.
SDL_Cursor* g_cursors[2] = {nullptr, nullptr};

// The caller must hold g_mutex. The pointer is only compared until it is found, so a null or stale
// one may be passed.
bool known(Window* w) { return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end(); }

// False on every thread while video is down. g_videoUp is tested first because g_videoThread means
// something only once that is true.
bool onMessageThread() { return g_videoUp.load() && std::this_thread::get_id() == g_videoThread; }

// Takes g_mutex itself, which is not recursive: a caller that already holds it would deadlock.
void queue(Window* w, std::uint32_t id, std::uint32_t wParam, std::uint32_t lParam) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.push_back({w, id, wParam, lParam});
}

// Packs x into the low and y into the high 16 bits, the form in which messages carry points and
// sizes. The masks keep a negative x out of y's half: (-5, 10) gives 0x000AFFFB. A reader must
// sign-extend each half to get -5 back.
std::uint32_t packPoint(int x, int y) {
  return (static_cast<std::uint32_t>(x) & 0xFFFF) | ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16);
}

// The window an event is for: its own by id; events without one (keys while
// no window has SDL's focus) go to the window that last gained the focus,
// else the first window. Events of windows that are not ours are dropped.
Window* target(std::uint32_t windowId) {
  // SDL no longer finds the id of a destroyed window, so events still waiting for it end as null
  // here.
  if (windowId != 0) {
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    auto* w = sdl ? static_cast<Window*>(SDL_GetWindowData(sdl, kWindowDataName)) : nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    return known(w) ? w : nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // The focus window is checked against the list too, so one that has gone falls through to the
  // first window.
  if (known(g_focusWindow)) return g_focusWindow;
  return g_windows.empty() ? nullptr : g_windows.front();
}

std::uint32_t mouseFlags() {
  std::uint32_t flags = g_mouseButtons;
  if (g_mod & KMOD_SHIFT) flags |= MOUSEKEY_SHIFT;
  if (g_mod & KMOD_CTRL) flags |= MOUSEKEY_CONTROL;
  return flags;
}

// Queues the key message and, for some presses, a character message after it. The modifier and
// text-key state is updated even when no window takes the event, so later events do not work from
// old values.
void translateKey(const SDL_KeyboardEvent& e) {
  Window* w = target(e.windowID);
  g_mod = e.keysym.mod;
  const bool down = e.type == SDL_KEYDOWN;
  const KeyInfo* info = findKey(e.keysym.scancode);
  const std::uint32_t vk = virtualKey(e.keysym);
  const bool alt = (g_mod & KMOD_ALT) != 0;
  const bool ctrl = (g_mod & KMOD_CTRL) != 0;
  // When Alt itself is released the modifiers may no longer contain it. Testing the key as well
  // keeps that release a system message, like its press.
  const bool isAlt = vk == VKEY_MENU;
  // Alt without Ctrl (AltGr is Ctrl+Alt) and F10 make the "system" key messages.
  const bool system = ((alt || isAlt) && !ctrl) || vk == VKEY_F1 + 9;

  // The low bits hold a repeat count of 1; SDL reports each repeat as an event of its own, so it
  // does not grow. The scan code and the flags are added above it.
  std::uint32_t param = 1;
  if (info) param |= static_cast<std::uint32_t>(info->scan) << KEYPARAM_SCAN_SHIFT;
  if (info && info->extended) param |= KEYPARAM_EXTENDED;
  if (alt) param |= KEYPARAM_ALT;
  if (!down)
    param |= KEYPARAM_WAS_DOWN | KEYPARAM_RELEASED;
  else if (e.repeat)
    param |= KEYPARAM_WAS_DOWN;

  if (!down) {
    // Cleared only by the key that set it: with A down, then B down, then A up, text still belongs
    // to B.
    if (e.keysym.scancode == g_textKey) g_textKey = SDL_SCANCODE_UNKNOWN;
    if (w) queue(w, system ? MSG_SYSKEYUP : MSG_KEYUP, vk, param);
    return;
  }
  // Typed text that follows carries this key's scan code.
  g_textKey = e.keysym.scancode;
  // A character's parameter describes a press, so the repeat and release bits are taken out.
  g_textKeyParam = param & ~(KEYPARAM_WAS_DOWN | KEYPARAM_RELEASED);
  if (!w) return;
  queue(w, system ? MSG_SYSKEYDOWN : MSG_KEYDOWN, vk, param);

  // The control characters that text input does not bring.
  std::uint32_t ch = 0;
  // These virtual keys are sent as characters here because SDL reports them as keys and not as
  // text.
  switch (vk) {
    case VKEY_BACK: ch = 8; break;
    case VKEY_TAB: ch = 9; break;
    case VKEY_RETURN: ch = 13; break;
    case VKEY_ESCAPE: ch = 27; break;
    default:
      // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 'C' - 'A' + 1 = 3. With Alt
      // also held (AltGr) nothing is made here, since the layout may produce a real character that
      // arrives as text.
      if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
      break;
  }
  if (ch != 0) queue(w, system ? MSG_SYSCHAR : MSG_CHAR, ch, param);
}

// Decodes the event's UTF-8 and queues one message per UTF-16 unit. A malformed byte becomes
// U+FFFD and decoding goes on with the next byte, so bad input costs one character per byte and
// cannot stall the loop.
void translateText(const SDL_TextInputEvent& e) {
  Window* w = target(e.windowID);
  if (!w) return;
  // Left Alt (not AltGr) held: the characters are "system" characters.
  const bool system = (g_mod & KMOD_LALT) && !(g_mod & KMOD_CTRL);
  // Text that arrives with no key down, from an input method for example, gets the bare repeat
  // count.
  const std::uint32_t param = g_textKey != SDL_SCANCODE_UNKNOWN ? g_textKeyParam : 1;
  const auto* s = reinterpret_cast<const unsigned char*>(e.text);
  const std::size_t n = strnlen(e.text, sizeof e.text);
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t c = s[i];
    // The number of continuation bytes the lead byte announces; -1 for a byte that cannot start a
    // character.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    std::uint32_t cp = 0xFFFD;
    std::size_t used = 1;
    // A sequence cut off by the end of the text fails this test, so bytes past n are not read.
    if (extra >= 0 && i + static_cast<std::size_t>(extra) < n) {
      // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
      // bytes. E2 82 AC starts with 2, becomes 0x82 after the second byte and 0x20AC after the
      // third.
      std::uint32_t v = extra == 0 ? c : c & (0x3F >> extra);
      bool ok = true;
      for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        v = (v << 6) | (s[i + k] & 0x3F);
      }
      // The smallest value each length may encode. Longer spellings of a smaller value are
      // refused: C0 80 decodes to 0, below 0x80. Surrogate values and those above 0x10FFFF are
      // refused as well.
      static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[extra] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        used = static_cast<std::size_t>(extra) + 1;
      }
    }
    i += used;
    const std::uint32_t id = system ? MSG_SYSCHAR : MSG_CHAR;
    // Characters above 0xFFFF go out as a surrogate pair in two messages, high half first. U+1F600
    // leaves 0xF600, which gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      queue(w, id, 0xD800 + (cp >> 10), param);
      queue(w, id, 0xDC00 + (cp & 0x3FF), param);
    } else {
      queue(w, id, cp, param);
    }
  }
}

void translateButton(const SDL_MouseButtonEvent& e) {
  Window* w = target(e.windowID);
  std::uint32_t flag = 0, downId = 0;
  // Each case names only the button-down message. The code below relies on the up message being
  // the next id and the double click the one after. Further buttons are ignored.
  switch (e.button) {
    case SDL_BUTTON_LEFT:
      flag = MOUSEKEY_LEFT;
      downId = MSG_LBUTTONDOWN;
      break;
    case SDL_BUTTON_RIGHT:
      flag = MOUSEKEY_RIGHT;
      downId = MSG_RBUTTONDOWN;
      break;
    case SDL_BUTTON_MIDDLE:
      flag = MOUSEKEY_MIDDLE;
      downId = MSG_MBUTTONDOWN;
      break;
    default: return;
  }
  std::uint32_t id;
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    // The button state changes before the message is built, so a press reports its own button as
    // down and a release reports it as up. It changes even when no window takes the event.
    g_mouseButtons |= flag;
    id = (e.clicks >= 2 && w && w->doubleClicks) ? downId + 2 : downId;
  } else {
    g_mouseButtons &= ~flag;
    id = downId + 1;
  }
  if (w) queue(w, id, mouseFlags(), packPoint(e.x, e.y));
}

void translateMotion(const SDL_MouseMotionEvent& e) {
  // Summed before a window is looked for, so motion counts even when no message comes of it.
  g_motionX += e.xrel;
  g_motionY += e.yrel;
  // Taken whole from the event rather than kept, so a press or release that was missed is put
  // right by the next movement.
  g_mouseButtons = ((e.state & SDL_BUTTON_LMASK) ? MOUSEKEY_LEFT : 0) |
                   ((e.state & SDL_BUTTON_RMASK) ? MOUSEKEY_RIGHT : 0) |
                   ((e.state & SDL_BUTTON_MMASK) ? MOUSEKEY_MIDDLE : 0);
  if (Window* w = target(e.windowID)) queue(w, MSG_MOUSEMOVE, mouseFlags(), packPoint(e.x, e.y));
}

void translateWindowEvent(const SDL_WindowEvent& e) {
  Window* w = target(e.windowID);
  if (!w) return;
  int width = 0, height = 0;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // The window's fields are updated at translation, before the messages are taken. A procedure
      // handling an older message may therefore already see the newer state.
      w->active = true;
      g_focusWindow = w;
      queue(w, MSG_ACTIVATEAPP, 1, 0);
      // Gaining focus queues the application message before the window message, and losing it the
      // reverse. Bit 16 is set when the window is minimised.
      queue(w, MSG_ACTIVATE, ACTIVATE_ACTIVE | (w->minimised ? 0x10000u : 0u), 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      w->active = false;
      // g_focusWindow is left alone, so key events that name no window still reach the window that
      // had the focus last.
      queue(w, MSG_ACTIVATE, ACTIVATE_INACTIVE | (w->minimised ? 0x10000u : 0u), 0);
      queue(w, MSG_ACTIVATEAPP, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // SDL sends this event for sizes set by the program as well as by the user. SDL's separate
      // resized event follows it and is ignored, so a change is not reported twice.
      queue(w, MSG_SIZE, (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMISED : SIZE_RESTORED,
            packPoint(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      w->minimised = true;
      queue(w, MSG_SIZE, SIZE_MINIMISED, 0);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      w->minimised = false;
      // These events carry no size, so it is asked for.
      SDL_GetWindowSize(w->sdl, &width, &height);
      queue(w, MSG_SIZE, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMISED : SIZE_RESTORED,
            packPoint(width, height));
      break;
    case SDL_WINDOWEVENT_MOVED: queue(w, MSG_MOVE, 0, packPoint(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_EXPOSED: queue(w, MSG_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_CLOSE: queue(w, MSG_CLOSE, 0, 0); break;
    default: break;
  }
}

void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(e.key); break;
    case SDL_TEXTINPUT: translateText(e.text); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translateButton(e.button); break;
    case SDL_MOUSEMOTION: translateMotion(e.motion); break;
    // A flipped wheel reports its steps with the opposite sign; negating them keeps one direction
    // for the sum.
    case SDL_MOUSEWHEEL: g_wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y; break;
    case SDL_WINDOWEVENT: translateWindowEvent(e.window); break;
    default:
      // SDL_QUIT follows the last window's close event, which is translated
      // already; the wake-up event only ends a wait.
      break;
  }
}

void translatePending() {
  // Other threads read no SDL events; through peekMessage they only take what is in the queue
  // already.
  if (!onMessageThread()) return;
  SDL_Event e;
  if (!g_displayless) {
    while (SDL_PollEvent(&e)) translate(e);
    return;
  }
  // Without a display a pump brings only the joysticks' hot-plug notices, and
  // watching for them polls two sockets: a displayless run pumps on every
  // 16th call and otherwise takes what is already queued (pushed events, the
  // wake-ups of posted messages).
  static unsigned calls = 0;
  // The count starts at 0, so the first call pumps, then the 17th, the 33rd and so on.
  if (calls++ % 16 == 0) SDL_PumpEvents();
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) translate(e);
}

bool takeQueued(Message* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_queue.empty()) return false;
  // With a null out the message is taken and dropped, not left for later.
  if (out) *out = g_queue.front();
  g_queue.pop_front();
  return true;
}

// --- Cursor images -------------------------------------------------------------

// The game's arrow: X outline, o fill, blank transparent; hot spot top left.
constexpr const char* kArrow[] = {
    "X           ", "XX          ", "XoX         ", "XooX        ", "XoooX       ", "XooooX      ", "XoooooX     ",
    "XooooooX    ", "XoooooooX   ", "XooooooooX  ", "XoooooXXXXX ", "XooXooX     ", "XoX XooX    ", "XX  XooX    ",
    "X    XooX   ", "     XooX   ", "      XooX  ", "      XooX  ", "       XX   ",
};

// Draws kArrow with each of its characters as a block of scale by scale pixels: 12 by 19 at scale
// 1, 24 by 38 at scale 2. Null when SDL refuses the surface or the cursor; the caller owns the
// result.
SDL_Cursor* makeArrow(int scale) {
  const int rows = static_cast<int>(sizeof kArrow / sizeof kArrow[0]);
  const int cols = static_cast<int>(std::strlen(kArrow[0]));
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, cols * scale, rows * scale, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  for (int y = 0; y < rows * scale; ++y) {
    // Rows are found through the pitch, in bytes, since SDL may pad them beyond their visible
    // width.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < cols * scale; ++x) {
      char c = kArrow[y / scale][x / scale];
      row[x] = c == 'X' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
    }
  }
  SDL_Cursor* cursor = SDL_CreateColorCursor(s, 0, 0);
  SDL_FreeSurface(s);
  return cursor;
}

void freeCursors() {
  // The default cursor is put in place first, so none of those freed below is in use.
  SDL_SetCursor(SDL_GetDefaultCursor());
  for (SDL_Cursor*& c : g_cursors) {
    if (c) SDL_FreeCursor(c);
    // A null entry lets cursorSetShape draw the cursor again after a later videoInit.
    c = nullptr;
  }
}

}  // namespace

// An unknown key gives scan code 0, which no row of the table uses.
PcScanCode pcScanCode(int sdlScancode) {
  const KeyInfo* k = findKey(sdlScancode);
  return k ? PcScanCode{k->scan, k->extended} : PcScanCode{0, false};
}

// --- Video -------------------------------------------------------------------------

bool videoInit() {
  // Ctrl+C and kill keep ending the process as they would without SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL counts subsystem starts itself, so each successful call here needs one videoQuit, even
  // when video was already up.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Without a display SDL falls back to its headless drivers on its own; the
  // game runs headless only when SDL_VIDEODRIVER asks for it.
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  const char* driver = SDL_GetCurrentVideoDriver();
  if ((!requested || !*requested) && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    // Gives back the start made just above; g_videoCount has not been raised yet, so a refusal
    // leaves nothing to undo.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Only the first start picks the message thread. Later calls, from whichever thread, leave it as
  // it is.
  if (g_videoCount++ == 0) {
    g_displayless = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    g_videoThread = std::this_thread::get_id();
    if (g_wakeEvent == static_cast<std::uint32_t>(-1)) g_wakeEvent = SDL_RegisterEvents(1);
    g_videoUp.store(true);
    lockKeysFollowDisplay();
  }
  return true;
}

void videoQuit() {
  if (g_videoCount == 0) return;
  if (g_videoCount == 1) {
    // A copy, because windowDestroy takes the lock and shortens g_windows itself. A window that
    // another one's MSG_DESTROY handler has already destroyed is skipped by the check in
    // windowDestroy.
    std::vector<Window*> left;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      left = g_windows;
    }
    for (Window* w : left) windowDestroy(w);
    freeCursors();
    if (g_relative) SDL_SetRelativeMouseMode(SDL_FALSE);
    g_relative = false;
    // From here onMessageThread is false and posts push no wake-up event into SDL.
    g_videoUp.store(false);
  }
  --g_videoCount;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool videoRunning() { return g_videoUp.load(); }

const char* videoDriver() { return videoRunning() ? SDL_GetCurrentVideoDriver() : nullptr; }

bool videoLoadGL() {
  // Loaded once and kept, with video held up from then on: the system's GL
  // drivers keep memory they never give back, and SDL frees its own record
  // of the library only when the library is unloaded.
  static bool loaded = false;
  if (loaded) return true;
  if (!videoRunning() || SDL_GL_LoadLibrary(nullptr) != 0) return false;
  // This extra start raises g_videoCount for good: a program at 1 goes to 2, and its own videoQuit
  // brings it back to 1 without the teardown for the last user.
  loaded = videoInit();
  return loaded;
}

// --- Windows -----------------------------------------------------------------------

Window* windowCreate(const WindowDesc& desc) {
  if (!videoRunning()) return nullptr;
  Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  flags |= desc.framed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS;
  const char* title = desc.title ? desc.title : "";
  SDL_Window* sdl = nullptr;
  // When GL cannot be loaded or the GL window is refused, a plain window is made instead. A caller
  // that needs GL must not take a non-null result as proof of it.
  if (desc.opengl && videoLoadGL())
    sdl = SDL_CreateWindow(title, desc.x, desc.y, desc.width, desc.height, flags | SDL_WINDOW_OPENGL);
  if (!sdl) sdl = SDL_CreateWindow(title, desc.x, desc.y, desc.width, desc.height, flags);
  if (!sdl) return nullptr;
  auto* w = new Window;
  w->sdl = sdl;
  w->proc = desc.proc;
  w->doubleClicks = desc.doubleClicks;
  // A window made visible is brought to the front with the focus.
  w->active = desc.visible;
  // From here events find the Window through its SDL window, but target() lets them through only
  // once it is in g_windows.
  SDL_SetWindowData(sdl, kWindowDataName, w);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows.push_back(w);
  }
  if (desc.visible) g_focusWindow = w;
  // Sent after the window is registered, so the procedure can already post to it, and before the
  // caller has the pointer. The procedure's result is ignored.
  sendMessage(w, MSG_CREATE, 0, 0);
  return w;
}

// Does nothing for null or for a window already destroyed.
void windowDestroy(Window* window) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!known(window)) return;
  }
  // The lock is released during the call because the procedure may post or query, which takes it
  // again. The window is still whole at this point.
  sendMessage(window, MSG_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), window));
    // Runs after MSG_DESTROY so that messages posted by its handler go too. Without it
    // dispatchMessage could later call through a deleted window. A quit message has no window and
    // stays.
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [&](const Message& m) { return m.window == window; }),
                  g_queue.end());
  }
  if (g_focusWindow == window) g_focusWindow = nullptr;
  // Unlinked before SDL destroys its window, so nothing can reach the Window through it any more.
  SDL_SetWindowData(window->sdl, kWindowDataName, nullptr);
  SDL_DestroyWindow(window->sdl);
  delete window;
}

// The SDL window is lent, not given: windowDestroy still destroys it.
SDL_Window* windowSdl(Window* window) { return window ? window->sdl : nullptr; }

void windowSetTitle(Window* window, const char* title) {
  if (window) SDL_SetWindowTitle(window->sdl, title ? title : "");
}

// The text belongs to SDL; copy it to keep it beyond the next title change or the window's end.
const char* windowTitle(Window* window) { return window ? SDL_GetWindowTitle(window->sdl) : ""; }

// Border and resizing are switched together, as windowCreate does with its flags.
void windowSetFramed(Window* window, bool framed) {
  if (!window) return;
  SDL_SetWindowBordered(window->sdl, framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window->sdl, framed ? SDL_TRUE : SDL_FALSE);
}

void windowSetSize(Window* window, int width, int height) {
  if (window) SDL_SetWindowSize(window->sdl, width, height);
}

// Either pointer may be null; a null window gives 0 by 0.
void windowSize(Window* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window->sdl, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void windowSetPosition(Window* window, int x, int y) {
  if (window) SDL_SetWindowPosition(window->sdl, x, y);
}

void windowPosition(Window* window, int* x, int* y) {
  int px = 0, py = 0;
  if (window) SDL_GetWindowPosition(window->sdl, &px, &py);
  if (x) *x = px;
  if (y) *y = py;
}

// Showing or hiding leaves the active flag alone; it changes when the focus event that follows is
// translated.
void windowShow(Window* window) {
  if (window) SDL_ShowWindow(window->sdl);
}

void windowHide(Window* window) {
  if (window) SDL_HideWindow(window->sdl);
}

void windowMinimise(Window* window) {
  if (window) SDL_MinimizeWindow(window->sdl);
}

void windowRestore(Window* window) {
  if (window) SDL_RestoreWindow(window->sdl);
}

bool windowIsMinimised(Window* window) {
  // SDL's own flag is asked as well, because window->minimised lags until the event is translated.
  return window && (window->minimised || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED));
}

void windowRaise(Window* window) {
  if (!window) return;
  SDL_RaiseWindow(window->sdl);
  // Drivers without it (offscreen, Wayland) refuse; the raise stands alone then.
  if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) SDL_SetWindowInputFocus(window->sdl);
}

bool windowIsActive(Window* window) { return window && window->active; }

// --- Messages ----------------------------------------------------------------------

bool peekMessage(Message* out) {
  translatePending();
  return takeQueued(out);
}

// Takes a message, waiting up to timeoutMs for one; below 0 waits without limit and 0 looks
// without waiting. On a thread other than the message thread it does not wait: false comes back at
// once when the queue is empty.
bool waitMessage(Message* out, int timeoutMs) {
  if (peekMessage(out)) return true;
  if (!onMessageThread()) return false;
  const Uint64 start = SDL_GetTicks64();
  for (;;) {
    SDL_Event e;
    int got;
    if (timeoutMs < 0) {
      got = SDL_WaitEvent(&e);
    } else {
      const Uint64 spent = SDL_GetTicks64() - start;
      if (spent >= static_cast<Uint64>(timeoutMs)) return peekMessage(out);
      // The wait is shortened by the time already spent, so events that yield no message do not
      // stretch the total. With a limit of 100 ms and one such event after 30, about 70 remain.
      got = SDL_WaitEventTimeout(&e, static_cast<int>(static_cast<Uint64>(timeoutMs) - spent));
    }
    // The wait removed this event from SDL's queue, so it must be translated here or it would be
    // lost.
    if (got) translate(e);
    // Catches messages posted by other threads, whose wake-up event translates to nothing. A post
    // made just before the wait began is not missed either, since its event is still in SDL's
    // queue.
    if (peekMessage(out)) return true;
    if (!got && timeoutMs < 0) return false;  // the wait itself failed
  }
}

std::int32_t dispatchMessage(const Message& message) {
  // A quit message is for the loop that took it, not for a procedure.
  if (message.id == MSG_QUIT || !message.window) return 0;
  return sendMessage(message.window, message.id, message.wParam, message.lParam);
}

std::int32_t defaultWindowProc(Window*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

// Runs the procedure at once on the calling thread, ahead of anything queued. Only null is
// checked; the window must be alive.
std::int32_t sendMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  if (!window) return 0;
  WindowProc proc = window->proc ? window->proc : defaultWindowProc;
  return proc(window, message, wParam, lParam);
}

bool postMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Checked under the same lock as the push, so the window cannot leave the list between the
    // two.
    if (!known(window)) return false;
    g_queue.push_back({window, message, wParam, lParam});
  }
  // The message thread needs no wake-up for its own posts: it looks at the queue before it waits.
  if (!onMessageThread() && g_videoUp.load()) {
    SDL_Event wake{};
    wake.type = g_wakeEvent;
    SDL_PushEvent(&wake);
  }
  return true;
}

// On the message thread the procedure has finished when this returns; from elsewhere the message
// is queued and handled later. False means the window is not alive.
bool sendNotifyMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  if (onMessageThread()) {
    {
      // The lock covers the check alone and is free again before the procedure runs, since that
      // may post.
      std::lock_guard<std::mutex> lock(g_mutex);
      if (!known(window)) return false;
    }
    sendMessage(window, message, wParam, lParam);
    return true;
  }
  return postMessage(window, message, wParam, lParam);
}

void postQuitMessage(int code) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Queued behind what is already there, so earlier messages are still handled first. A negative
    // code survives the trip: -1 travels as 0xFFFFFFFF and pumpMessages casts it back.
    g_queue.push_back({nullptr, MSG_QUIT, static_cast<std::uint32_t>(code), 0});
  }
  if (!onMessageThread() && g_videoUp.load()) {
    SDL_Event wake{};
    wake.type = g_wakeEvent;
    SDL_PushEvent(&wake);
  }
}

// Empties the queue, including what the procedures post meanwhile. True means a quit message was
// taken; whatever stands behind it stays queued for a later call.
bool pumpMessages(int* quitCode) {
  Message m;
  while (peekMessage(&m)) {
    if (m.id == MSG_QUIT) {
      if (quitCode) *quitCode = static_cast<int>(m.wParam);
      return true;
    }
    dispatchMessage(m);
  }
  return false;
}

// --- Mouse cursor ------------------------------------------------------------------

void cursorShow(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// SDL_QUERY reads the state without changing it.
bool cursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

void cursorSetShape(int shape) {
  if (!videoRunning()) return;
  SDL_Cursor* cursor = nullptr;
  if (shape == 0 || shape == 1) {
    // Shape 0 is the arrow at its own size, shape 1 at double size. A failed drawing leaves null,
    // so the default cursor is shown and the next call tries again.
    if (!g_cursors[shape]) g_cursors[shape] = makeArrow(shape + 1);
    cursor = g_cursors[shape];
  }
  SDL_SetCursor(cursor ? cursor : SDL_GetDefaultCursor());
}

void cursorWarp(Window* window, int x, int y) {
  if (window) SDL_WarpMouseInWindow(window->sdl, x, y);
}

void cursorClip(Window* window, bool on) {
  if (!window) return;
  SDL_SetWindowGrab(window->sdl, on ? SDL_TRUE : SDL_FALSE);
  window->clipped = on;
}

bool cursorClipped(Window* window) { return window && window->clipped; }

// Holds the pointer on the single pixel (x, y) of the window; off removes the rectangle and
// ignores x and y. It is separate from cursorClip and does not change what cursorClipped reports.
void cursorConfine(Window* window, bool on, int x, int y) {
  if (!window) return;
  const SDL_Rect pixel{x, y, 1, 1};
  SDL_SetWindowMouseRect(window->sdl, on ? &pixel : nullptr);
}

bool mouseSetRelative(bool on) {
  if (!videoRunning()) return false;
  // g_relative changes only when SDL agrees, so mouseRelative reports the mode in force and
  // videoQuit knows whether to end it.
  if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) return false;
  g_relative = on;
  return true;
}

bool mouseRelative() { return g_relative; }

// Gives the motion and wheel steps translated since the last call, so messages must be pumped for
// new ones to appear. All three sums restart at 0, also those whose pointer is null.
void mouseTakeMotion(int* dx, int* dy, int* wheel) {
  if (dx) *dx = g_motionX;
  if (dy) *dy = g_motionY;
  if (wheel) *wheel = g_wheel;
  g_motionX = g_motionY = g_wheel = 0;
}

}  // namespace port
