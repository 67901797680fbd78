/*
 * Routes window messages to handlers and keeps what they report: activation, the window's size and
 * place, held keys, queued keys and the mouse. WINDOW_dispatch finds the handler by binary search
 * in a sorted table and runs it under the module lock; the built-in handlers go into that table on
 * the first setmainwindow call. Key messages end in a ring that WINDOW_popKey and WINDOW_peekKey
 * read, and mouse messages pass through WINDOW_mouseMoved, which applies the clamp rectangle.
 * Handlers and the functions they call take the lock again while dispatch holds it, so the lock
 * must allow re-entry by its owning thread.
 */
#include "platform/window_module.h"

#include <SDL_video.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/lock.h"
#include "platform/print.h"

namespace {

struct HandlerEntry {
  std::uint32_t message;
  WindowHandler handler;
};

// Declared ahead because Module uses it as the default callback, while its body needs mod() and so
// the complete Module.
void countChange(std::int32_t);

// The window module's state. The lock guards dispatch, the handler table, the
// key ring, the key-down table and the mouse.
struct Module {
  Module() { LOCK_init(&lock); }

  LockRecord lock;
  bool registered = false;

  // Handed to handlers by WINDOW_dispatch and exposed by pointer through WINDOW_screenRecord, so
  // changes show at once to whoever holds that pointer.
  WindowRecord record{};
  // Atomic because the accessors below read these without taking the lock.
  std::atomic<port::Window*> mainWindow{nullptr};
  std::atomic<void*> mainData{nullptr};
  std::atomic<bool> open{false};
  std::atomic<bool> active{false};

  // The first handlerCount entries stay sorted by message, one per message and none with a null
  // handler; both binary searches rely on that.
  HandlerEntry handlers[WINDOW_MAX_HANDLERS] = {};
  int handlerCount = 0;

  // An entry holds the key code in bits 16 to 31 and the scan code in bits 0 to 7.
  std::uint32_t ring[WINDOW_MAX_KEY_RING] = {};
  int ringSize = WINDOW_DEFAULT_KEY_RING;
  // head is the next slot to write and tail the oldest key. Equal indexes mean empty, so a ring of
  // n slots holds at most n - 1 keys.
  int head = 0;
  int tail = 0;
  ScanCodeCharacter characterSource = nullptr;

  // Indexed by the result of translatedScan, which reaches 127, so at least 128 entries are
  // needed.
  std::uint8_t keyDown[WINDOW_SCAN_CODES] = {};
  const std::uint8_t* scanTable = nullptr;
  bool rawKeys = false;

  std::int32_t mouseX = 0, mouseY = 0;
  std::uint32_t mouseButtons = 0;
  // The message coordinates are 16-bit: by default nothing is clamped.
  std::int32_t minX = -32768, maxX = 32767, minY = -32768, maxY = 32767;

  std::int32_t captureMode = 0;
  SystemKeyCallback capture = nullptr;
  bool hooksInstalled = false;

  // Called with 1 after a size or move and with 0 after a paint, both for a windowed main record
  // only; null turns the notice off. It runs while dispatch holds the lock.
  WindowChangedCallback changed = countChange;
  std::atomic<std::uint32_t> changes{0};
  PaintGuardCallback paintGuard = nullptr;
};

Module& mod() {
  // Built on first use, so the lock is initialised before any guard can take it, even when another
  // file's static constructor calls in.
  static Module m;
  return m;
}

// Relaxed order is enough: the number is a plain tally and publishes no other data.
void countChange(std::int32_t) { mod().changes.fetch_add(1, std::memory_order_relaxed); }

// The system-key hooks. Keys that the desktop itself takes (Alt+Tab, the
// system keys, ...) cannot be intercepted here; the game never asks for them
// (capture mode 1, no callback), so the hooks only keep their state.
void installHooks() { mod().hooksInstalled = true; }
void removeHooks() { mod().hooksInstalled = false; }

std::int32_t clampTo(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// --- Key ring (callers hold the lock) ---

void pushKeyLocked(std::uint16_t keyCode, std::uint8_t scanCode) {
  Module& m = mod();
  m.ring[m.head] = static_cast<std::uint32_t>(keyCode) << 16 | scanCode;
  m.head = (m.head + 1) % m.ringSize;
  // Catching up with the tail means the ring is full, so the oldest key is given up. With 4 slots,
  // head 3 and tail 0, the write fills slot 3, head wraps to 0 and tail moves to 1, leaving the
  // keys in slots 1 to 3.
  if (m.head == m.tail) m.tail = (m.tail + 1) % m.ringSize;
}

// The result swaps the halves of the stored entry: code 0x4900 with scan 0x49 is stored as
// 0x49000049 and returned as 0x00494900. Zero means that no key is waiting.
std::uint32_t nextKey(bool consume) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  while (m.tail != m.head) {
    const std::uint32_t entry = m.ring[m.tail];
    const std::uint8_t scan = static_cast<std::uint8_t>(entry & 0xFF);
    std::uint32_t code = entry >> 16;
    // Code 0 marks a raw key. Its character is looked up at reading time, under the lock, so a key
    // that is peeked and then popped is looked up twice.
    if (code == 0 && m.characterSource) code = m.characterSource(scan);
    if (code != 0) {
      if (consume) m.tail = (m.tail + 1) % m.ringSize;
      return (code & 0xFFFF) | static_cast<std::uint32_t>(scan) << 16;
    }
    // An entry that still has no code is dropped even when peeking; otherwise it would block the
    // keys behind it.
    m.tail = (m.tail + 1) % m.ringSize;
  }
  return 0;
}

// The key codes of key-down messages: the navigation and function keys get
// the PC keyboard's extended codes (scan code << 8); other keys none.
std::uint16_t keyCodeOf(std::uint32_t vkey) {
  // Keypad digits share the codes of the navigation keys printed on them, so they arrive as
  // navigation whether or not Num Lock is on.
  switch (vkey) {
    case port::VKEY_PRIOR:
    case port::VKEY_NUMPAD0 + 9: return 0x4900;
    case port::VKEY_NEXT:
    case port::VKEY_NUMPAD0 + 3: return 0x5100;
    case port::VKEY_END:
    case port::VKEY_NUMPAD0 + 1: return 0x4F00;
    case port::VKEY_HOME:
    case port::VKEY_NUMPAD0 + 7: return 0x4700;
    case port::VKEY_LEFT:
    case port::VKEY_NUMPAD0 + 4: return 0x4B00;
    case port::VKEY_UP:
    case port::VKEY_NUMPAD0 + 8: return 0x4800;
    case port::VKEY_RIGHT:
    case port::VKEY_NUMPAD0 + 6: return 0x4D00;
    case port::VKEY_DOWN:
    case port::VKEY_NUMPAD0 + 2: return 0x5000;
    case port::VKEY_INSERT:
    case port::VKEY_NUMPAD0 + 0: return 0x5200;
    case port::VKEY_DELETE: return 0x5300;
    case port::VKEY_CLEAR:  // keypad 5 without Num Lock
    case port::VKEY_NUMPAD0 + 5: return 0x4C00;
    // The last two function keys do not continue the run used for the first ten, so they need
    // their own cases.
    case port::VKEY_F1 + 10: return 0x8700;
    case port::VKEY_F1 + 11: return 0x8800;
    default:
      // Relies on consecutive key numbers: F1 gives 0x3B00 and F10, nine further, 0x4400.
      if (vkey >= port::VKEY_F1 && vkey <= port::VKEY_F1 + 9)
        return static_cast<std::uint16_t>((0x3B + (vkey - port::VKEY_F1)) << 8);
      return 0;
  }
}

std::uint8_t translatedScan(std::uint32_t lParam) {
  const Module& m = mod();
  std::uint8_t scan = static_cast<std::uint8_t>((lParam >> port::KEYPARAM_SCAN_SHIFT) & 0x7F);
  // Masked again after the lookup, so that a table entry above 127 still gives an index from 0 to
  // 127.
  if (m.scanTable) scan = m.scanTable[scan] & 0x7F;
  return scan;
}

int repeatCount(std::uint32_t lParam) {
  // Pushing more than a ringful would merely overwrite the same key, so a large repeat count is
  // cut to the ring size. Callers hold the lock, as ringSize may change.
  return std::min(static_cast<int>(lParam & port::KEYPARAM_REPEAT_MASK), mod().ringSize);
}

std::uint32_t buttonBits(std::uint32_t wParam) {
  // Bit 0 is left, bit 1 right and bit 2 middle: left and middle together give 5.
  return ((wParam & port::MOUSEKEY_LEFT) ? 1u : 0u) | ((wParam & port::MOUSEKEY_RIGHT) ? 2u : 0u) |
         ((wParam & port::MOUSEKEY_MIDDLE) ? 4u : 0u);
}

// The cast to 16 signed bits keeps positions left of or above the client area negative: 0xFFFB
// becomes -5.
std::int32_t pointX(std::uint32_t lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
std::int32_t pointY(std::uint32_t lParam) { return static_cast<std::int16_t>(lParam >> 16); }

// --- The module's handlers ---

using port::Window;

std::int32_t onCreate(WindowRecord* r, Window*, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t*) {
  if (r->fullScreen) installHooks();
  return 0;
}

std::int32_t onActivateApp(WindowRecord*, Window*, std::uint32_t, std::uint32_t w, std::uint32_t, std::int32_t*) {
  mod().active.store(w == 1);
  return 0;
}

std::int32_t onActivate(WindowRecord*, Window* window, std::uint32_t msg, std::uint32_t w, std::uint32_t l,
                        std::int32_t* result) {
  Module& m = mod();
  // The activation state is in the low half of w, so the high half is masked off before comparing.
  if ((w & 0xFFFF) != port::ACTIVATE_INACTIVE) {
    *result = port::defaultWindowProc(window, msg, w, l);
    m.active.store(true);
    if (m.capture) installHooks();
  } else {
    m.active.store(false);
    if (m.capture) removeHooks();
    port::cursorShow(true);
    // A key let go while another window has the focus may send no release here, and would
    // otherwise go on reading as held.
    std::memset(m.keyDown, 0, sizeof m.keyDown);
    *result = port::defaultWindowProc(window, msg, w, l);
  }
  return window == m.mainWindow.load() ? 1 : 0;
}

std::int32_t onSizeOrMove(WindowRecord* r, Window* window, std::uint32_t msg, std::uint32_t w, std::uint32_t l,
                          std::int32_t*) {
  if (r->fullScreen) return 0;
  // Minimising is skipped so that the record keeps the last usable client size.
  if (msg == port::MSG_SIZE && w != port::SIZE_MINIMISED) {
    // The mask undoes the sign extension of pointX, since sizes are unsigned: 0x9000 comes back as
    // -28672 and is stored as 36864.
    r->clientWidth = pointX(l) & 0xFFFF;
    r->clientHeight = pointY(l) & 0xFFFF;
  }
  // Asked of the window rather than taken from l, because a size message carries no position.
  port::windowPosition(window, &r->x, &r->y);
  r->positionSet = 1;
  if (mod().changed) mod().changed(1);
  return 0;
}

std::int32_t onClose(WindowRecord*, Window*, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t* result) {
  port::postQuitMessage(0);
  *result = 0;
  // Returning 1 marks the message as handled. The window is not destroyed here; closing just posts
  // the quit message.
  return 1;
}

std::int32_t onDestroy(WindowRecord*, Window*, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t*) {
  removeHooks();
  return 0;
}

std::int32_t onPaint(WindowRecord* r, Window* window, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::int32_t* result) {
  Module& m = mod();
  if (r->fullScreen) port::windowRaise(window);
  if (m.paintGuard) m.paintGuard(1);
  // Nothing to validate: the renderer presents whole frames.
  if (m.paintGuard) m.paintGuard(0);
  if (!r->fullScreen && m.changed) m.changed(0);
  *result = 1;
  return 1;
}

std::int32_t onEraseBackground(WindowRecord* r, Window*, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::int32_t* result) {
  *result = 1;
  // In a window this returns 0, so dispatch reports the message as unhandled and discards the
  // result set above.
  return r->fullScreen ? 1 : 0;
}

std::int32_t onSettingChange(WindowRecord* r, Window*, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::int32_t* result) {
  if (r->fullScreen) SDL_DisableScreenSaver();
  *result = 0;
  return 0;
}

std::int32_t onSysCommand(WindowRecord* r, Window*, std::uint32_t, std::uint32_t w, std::uint32_t,
                          std::int32_t* result) {
  // The low four bits of a system command are reserved for the system and must be masked off
  // before comparing. Full screen swallows commands other than the four listed, which are left
  // unhandled in either mode.
  switch (w & 0xFFF0) {
    case port::SYSCOMMAND_MINIMISE:
    case port::SYSCOMMAND_MAXIMISE:
    case port::SYSCOMMAND_CLOSE:
    case port::SYSCOMMAND_RESTORE: return 0;
    default: *result = 0; return r->fullScreen ? 1 : 0;
  }
}

std::int32_t onChar(WindowRecord*, Window*, std::uint32_t, std::uint32_t w, std::uint32_t l, std::int32_t* result) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  // The scan code is kept at 8 bits and skips the translation table, unlike in onKeyDown.
  const auto scan = static_cast<std::uint8_t>((l >> port::KEYPARAM_SCAN_SHIFT) & 0xFF);
  for (int i = repeatCount(l); i > 0; --i) pushKeyLocked(static_cast<std::uint16_t>(w), scan);
  *result = 0;
  return 1;
}

std::int32_t onKeyDown(WindowRecord*, Window*, std::uint32_t, std::uint32_t w, std::uint32_t l, std::int32_t* result) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  const std::uint8_t scan = translatedScan(l);
  // Recorded before the key code is examined, so keys that are not queued here still count as
  // held.
  m.keyDown[scan] = 1;
  const std::uint16_t code = m.rawKeys ? 0 : keyCodeOf(w);
  // Unhandled keys are left to the default path, whose character message then reaches onChar. In
  // raw mode they are queued with code 0 instead, and nextKey asks the character source.
  if (!m.rawKeys && code == 0) return 0;
  for (int i = repeatCount(l); i > 0; --i) pushKeyLocked(code, scan);
  *result = 0;
  return 1;
}

std::int32_t onKeyUp(WindowRecord*, Window*, std::uint32_t, std::uint32_t, std::uint32_t l, std::int32_t*) {
  constexpr std::uint8_t kLeftShift = 0x2A, kRightShift = 0x36;
  Module& m = mod();
  LockGuard guard(&m.lock);
  const std::uint8_t scan = translatedScan(l);
  m.keyDown[scan] = 0;
  // The two shift keys are released together: one shift key's release is
  // not reported while the other is held.
  if (scan == kLeftShift || scan == kRightShift) m.keyDown[kLeftShift] = m.keyDown[kRightShift] = 0;
  return 0;
}

std::int32_t onButtonDown(WindowRecord*, Window*, std::uint32_t, std::uint32_t w, std::uint32_t l, std::int32_t*) {
  WINDOW_mouseMoved(pointX(l), pointY(l), buttonBits(w), true);
  return 0;
}

// Also serves button releases: w lists the buttons still held, so storing its bits drops the one
// just released.
std::int32_t onMouseMove(WindowRecord*, Window*, std::uint32_t, std::uint32_t w, std::uint32_t l, std::int32_t*) {
  WINDOW_mouseMoved(pointX(l), pointY(l), buttonBits(w), false);
  return 0;
}

std::int32_t onPowerBroadcast(WindowRecord*, Window*, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::int32_t* result) {
  *result = 0x424D5144;  // deny a suspend query
  return 1;
}

void registerHandlers() {
  struct Entry {
    std::uint32_t message;
    WindowHandler handler;
  };
  // The order is free, since WINDOW_setHandler sorts on insertion. Double clicks share the handler
  // of plain presses, so a quick second press is not lost.
  static constexpr Entry kHandlers[] = {
      {port::MSG_CREATE, onCreate},
      {port::MSG_ACTIVATEAPP, onActivateApp},
      {port::MSG_ACTIVATE, onActivate},
      {port::MSG_SIZE, onSizeOrMove},
      {port::MSG_MOVE, onSizeOrMove},
      {port::MSG_CLOSE, onClose},
      {port::MSG_DESTROY, onDestroy},
      {port::MSG_PAINT, onPaint},
      {port::MSG_ERASEBKGND, onEraseBackground},
      {port::MSG_SETTINGCHANGE, onSettingChange},
      {port::MSG_SYSCOMMAND, onSysCommand},
      {port::MSG_CHAR, onChar},
      {port::MSG_KEYDOWN, onKeyDown},
      {port::MSG_SYSKEYDOWN, onKeyDown},
      {port::MSG_KEYUP, onKeyUp},
      {port::MSG_SYSKEYUP, onKeyUp},
      {port::MSG_LBUTTONDOWN, onButtonDown},
      {port::MSG_LBUTTONDBLCLK, onButtonDown},
      {port::MSG_RBUTTONDOWN, onButtonDown},
      {port::MSG_RBUTTONDBLCLK, onButtonDown},
      {port::MSG_MBUTTONDOWN, onButtonDown},
      {port::MSG_MBUTTONDBLCLK, onButtonDown},
      {port::MSG_MOUSEMOVE, onMouseMove},
      {port::MSG_LBUTTONUP, onMouseMove},
      {port::MSG_RBUTTONUP, onMouseMove},
      {port::MSG_MBUTTONUP, onMouseMove},
      {port::MSG_POWERBROADCAST, onPowerBroadcast},
  };
  // This replaces handlers set earlier for the same messages, so overrides must be set after the
  // first setmainwindow call.
  for (const Entry& e : kHandlers) WINDOW_setHandler(e.message, e.handler);
}

}  // namespace

void setmainwindow(port::Window* window, void* data, std::int32_t fullScreen) {
  Module& m = mod();
  // Done once, so a later call with a new window keeps overridden handlers and queued keys.
  if (!m.registered) {
    m.registered = true;
    registerHandlers();
    WINDOW_setKeyRingSize(WINDOW_DEFAULT_KEY_RING);
  }
  PRINT_print(PRINT_SYSTEM, "setmainwindow\n");
  m.active.store(true);
  m.record.fullScreen = fullScreen;
  m.mainWindow = window;
  m.mainData = data;
  m.open = true;
  int w = 0, h = 0;
  // Read directly so that the record has a size before any size message arrives.
  port::windowSize(window, &w, &h);
  m.record.clientWidth = w;
  m.record.clientHeight = h;
}

// A null handler removes the entry. A new message is ignored when the table is full, though
// replacing an existing entry still works.
void WINDOW_setHandler(std::uint32_t message, WindowHandler handler) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  HandlerEntry* begin = m.handlers;
  HandlerEntry* end = m.handlers + m.handlerCount;
  HandlerEntry* at =
      std::lower_bound(begin, end, message, [](const HandlerEntry& e, std::uint32_t id) { return e.message < id; });
  const bool found = at != end && at->message == message;
  if (found && handler) {
    at->handler = handler;
  } else if (found) {
    // Closes the gap to keep the order, then blanks the slot left over at the end.
    std::move(at + 1, end, at);
    m.handlers[--m.handlerCount] = {};
  } else if (handler && m.handlerCount < WINDOW_MAX_HANDLERS) {
    // Opens a gap at the sorted position. It copies from the end because the ranges overlap, and
    // the capacity test above keeps end + 1 inside the array.
    std::move_backward(at, end, end + 1);
    *at = {message, handler};
    ++m.handlerCount;
  }
}

WindowHandler WINDOW_handler(std::uint32_t message) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  const HandlerEntry* begin = m.handlers;
  const HandlerEntry* end = begin + m.handlerCount;
  const HandlerEntry* at =
      std::lower_bound(begin, end, message, [](const HandlerEntry& e, std::uint32_t id) { return e.message < id; });
  // The search yields the first entry not below the message, which may be the end or a different
  // message, hence both tests.
  return at != end && at->message == message ? at->handler : nullptr;
}

bool WINDOW_dispatch(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam,
                     std::int32_t* result) {
  Module& m = mod();
  // Held through the handler call, so handlers run one at a time and a slow one delays other
  // threads that need the lock.
  LockGuard guard(&m.lock);
  WindowHandler handler = WINDOW_handler(message);
  if (!handler) return false;
  std::int32_t value = 0;
  // Exactly 1 counts as handled; with any other return the value is dropped and *result stays as
  // it was.
  const bool handled = handler(&m.record, window, message, wParam, lParam, &value) == 1;
  if (handled && result) *result = value;
  return handled;
}

// Takes lParam before wParam, the reverse of WINDOW_dispatch. Without a main window the message is
// dropped.
void WINDOW_postToMain(std::uint32_t message, std::uint32_t lParam, std::uint32_t wParam, bool notify) {
  port::Window* window = mod().mainWindow.load();
  if (!window) return;
  if (notify)
    port::sendNotifyMessage(window, message, wParam, lParam);
  else
    port::postMessage(window, message, wParam, lParam);
}

void WINDOW_pushKey(std::uint16_t keyCode, std::uint8_t scanCode) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  pushKeyLocked(keyCode, scanCode);
}

std::uint32_t WINDOW_popKey() { return nextKey(true); }

std::uint32_t WINDOW_peekKey() { return nextKey(false); }

void WINDOW_setKeyRingSize(int size) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  // Two slots are the least that can hold a key; with one, head would always equal tail and the
  // ring would look empty.
  m.ringSize = std::clamp(size, 2, WINDOW_MAX_KEY_RING);
  // Queued keys are discarded, as the old indexes may lie beyond a smaller ring.
  m.head = m.tail = 0;
}

void WINDOW_setCharacterSource(ScanCodeCharacter source) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  m.characterSource = source;
}

bool WINDOW_keyDown(int scanCode) {
  Module& m = mod();
  // Codes outside the table read as not held.
  if (scanCode < 0 || scanCode >= WINDOW_SCAN_CODES) return false;
  LockGuard guard(&m.lock);
  return m.keyDown[scanCode] != 0;
}

void WINDOW_setScanCodeTable(const std::uint8_t* table) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  // Just the pointer is kept, so the table must outlive its use and cover indexes 0 to 127. Null
  // switches translation off.
  m.scanTable = table;
}

void WINDOW_setRawKeys(bool raw) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  m.rawKeys = raw;
}

void WINDOW_mouseMoved(std::int32_t x, std::int32_t y, std::uint32_t buttons, bool /*pressed*/) {
  Module& m = mod();
  bool moved;
  std::int32_t cx, cy;
  {
    // This guard ends before the cursor is warped, but in a call from a handler dispatch still
    // holds the lock.
    LockGuard guard(&m.lock);
    cx = clampTo(x, m.minX, m.maxX);
    cy = clampTo(y, m.minY, m.maxY);
    m.mouseButtons = buttons;
    m.mouseX = cx;
    m.mouseY = cy;
    // With maxX at 639, an x of 700 is stored as 639 and the cursor is warped there; a point
    // inside the rectangle causes no warp.
    moved = cx != x || cy != y;
  }
  // Bring the system cursor back into the rectangle.
  if (moved) port::cursorWarp(m.mainWindow.load(), cx, cy);
}

void WINDOW_setMousePosition(std::int32_t x, std::int32_t y) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  // Changes the stored position alone; the system cursor stays put, and the next mouse message
  // overwrites these values.
  m.mouseX = clampTo(x, m.minX, m.maxX);
  m.mouseY = clampTo(y, m.minY, m.maxY);
}

void WINDOW_mouseState(std::uint32_t* buttons, std::int32_t* x, std::int32_t* y) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  if (buttons) *buttons = m.mouseButtons;
  if (x) *x = m.mouseX;
  if (y) *y = m.mouseY;
}

void WINDOW_setMouseClamp(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY) {
  Module& m = mod();
  LockGuard guard(&m.lock);
  m.minX = minX;
  m.minY = minY;
  m.maxX = maxX;
  m.maxY = maxY;
  // Brings the stored position inside the new limits at once, both ends included. The system
  // cursor follows at the next mouse message that lies outside.
  m.mouseX = clampTo(m.mouseX, minX, maxX);
  m.mouseY = clampTo(m.mouseY, minY, maxY);
}

// Replaces the built-in counter, so WINDOW_windowChangeCount stops rising unless countChange is
// still the callback.
void WINDOW_setWindowChangedCallback(WindowChangedCallback callback) { mod().changed = callback; }

std::uint32_t WINDOW_windowChangeCount() { return mod().changes.load(std::memory_order_relaxed); }

void WINDOW_setPaintGuard(PaintGuardCallback callback) { mod().paintGuard = callback; }

void WINDOW_clearSystemKeyCallback() {
  Module& m = mod();
  if (m.hooksInstalled) removeHooks();
  m.capture = nullptr;
}

port::Window* WINDOW_mainWindow() { return mod().mainWindow.load(); }

WindowRecord* WINDOW_screenRecord() { return &mod().record; }

void* WINDOW_mainData() { return mod().mainData.load(); }

// Both tests are needed, since an activation message can set the flag before setmainwindow has
// stored a window.
bool WINDOW_isActive() { return mod().active.load() && mod().mainWindow.load() != nullptr; }

bool WINDOW_isOpen() { return mod().open.load(); }

void WINDOW_setSystemKeyCallback(std::int32_t mode, SystemKeyCallback callback) {
  Module& m = mod();
  m.captureMode = mode;
  // Hooks are not installed here; onActivate does that at the next activation if a callback is
  // set.
  m.capture = callback;
}
