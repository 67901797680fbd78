// The platform window module.
//
// The game makes one window and hands it to this module, which owns the
// dispatch of its messages: a table of handlers kept sorted by message id,
// the key ring that text entry reads, the key-down table and the mouse
// position clamped to a rectangle.
//
// Dispatch, table changes, the key ring and the mouse state are guarded by
// the module's lock: the keyboard and mouse devices read them from other
// threads. Everything else runs on the main thread.
#pragma once

#include <cstdint>

#include "port/window.h"

// Client size, full-screen flag (0 for the game's window), whether a position
// is set, and the client area's screen position.
struct WindowRecord {
  std::int32_t clientWidth;
  std::int32_t clientHeight;
  std::int32_t fullScreen;
  std::int32_t positionSet;
  std::int32_t x;
  std::int32_t y;
};

// A message handler: 1 when it handled the message (its result in *result).
using WindowHandler = std::int32_t (*)(WindowRecord* record, port::Window* window, std::uint32_t message,
                                       std::uint32_t wParam, std::uint32_t lParam, std::int32_t* result);

constexpr int WINDOW_MAX_HANDLERS = 128;
constexpr int WINDOW_DEFAULT_KEY_RING = 32;
// The key ring's storage; larger sizes are cut to it.
constexpr int WINDOW_MAX_KEY_RING = 1024;
constexpr int WINDOW_SCAN_CODES = 128;

// Adopts a window made by the game: the first call registers the module's
// handlers and sets the key ring to 32 entries. data is the window's data word.
void setmainwindow(port::Window* window, void* data, std::int32_t fullScreen);

// Adds, replaces (handler not null) or removes (null) the handler of a
// message; a full table (128 handlers) ignores additions.
void WINDOW_setHandler(std::uint32_t message, WindowHandler handler);
WindowHandler WINDOW_handler(std::uint32_t message);
// Calls the message's handler; true when it handled the message.
bool WINDOW_dispatch(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam,
                     std::int32_t* result);
// Posts a message to the main window, or with notify sends it as a notification.
void WINDOW_postToMain(std::uint32_t message, std::uint32_t lParam, std::uint32_t wParam, bool notify);

// Key ring entries: scan code in bits 0-7, key code in bits 16-31.
void WINDOW_pushKey(std::uint16_t keyCode, std::uint8_t scanCode);
// The next key: its code (or, for entries without one, the character the
// character source gives for the scan code; entries giving none are skipped)
// in the low 16 bits and the scan code at bit 16; 0 when none is left.
std::uint32_t WINDOW_popKey();
// As WINDOW_popKey, leaving the entry that yields the value in the ring.
std::uint32_t WINDOW_peekKey();
// Sets the ring's size (2 to WINDOW_MAX_KEY_RING) and empties it. A ring of n
// entries holds n - 1 keys: pushing into a full ring loses the oldest.
void WINDOW_setKeyRingSize(int size);
// The character a scan code gives (0: none); set by the keyboard device.
using ScanCodeCharacter = std::uint16_t (*)(std::uint8_t scanCode);
void WINDOW_setCharacterSource(ScanCodeCharacter source);

// The key-down mark of a scan code (0-127).
bool WINDOW_keyDown(int scanCode);
// A translation of scan codes applied to key messages (null: none).
void WINDOW_setScanCodeTable(const std::uint8_t* table);
// Raw keys: key-down messages push (0, scan code) instead of key codes.
void WINDOW_setRawKeys(bool raw);

// Mouse: the position is kept inside the clamp rectangle (initially the whole
// 16-bit range of the message coordinates). Button bits: 0 left, 1 right, 2 middle.
void WINDOW_mouseMoved(std::int32_t x, std::int32_t y, std::uint32_t buttons, bool pressed);
void WINDOW_setMousePosition(std::int32_t x, std::int32_t y);
void WINDOW_mouseState(std::uint32_t* buttons, std::int32_t* x, std::int32_t* y);
void WINDOW_setMouseClamp(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY);

// Called with 1 when the window is sized or moved and with 0 after each paint;
// the default counts the calls.
using WindowChangedCallback = void (*)(std::int32_t reason);
void WINDOW_setWindowChangedCallback(WindowChangedCallback callback);
std::uint32_t WINDOW_windowChangeCount();
// Called with 1 before and 0 after a paint.
using PaintGuardCallback = void (*)(std::int32_t on);
void WINDOW_setPaintGuard(PaintGuardCallback callback);

void WINDOW_clearSystemKeyCallback();

port::Window* WINDOW_mainWindow();
// The screen record the handlers keep (the graphics device publishes its
// target size there).
WindowRecord* WINDOW_screenRecord();
void* WINDOW_mainData();
// The window is active and exists.
bool WINDOW_isActive();
// A window was handed to the module.
bool WINDOW_isOpen();

// The system-key capture: mode and a callback given (modifier scan code, key)
// that accepts a key by returning non-zero. The game sets mode 1 and no callback.
using SystemKeyCallback = std::int32_t (*)(std::int32_t modifierScan, std::int32_t key);
void WINDOW_setSystemKeyCallback(std::int32_t mode, SystemKeyCallback callback);
