// The game window.
//
// The game makes one window and hands it to the platform window module
// (platform/window_module.h). Around the window the shell keeps the mouse
// cursor, the focus-loss loop that freezes the game while the window is in the
// background, and the listeners told about focus changes. All of it runs on
// the main thread.
#pragma once

#include <cstdint>

#include "platform/window_module.h"
#include "port/window.h"

// --- The game window and focus ---------------------------------------------

namespace System {

// Makes the game window once (borderless, covering the desktop, captioned
// with the game title) and, on every call, hands it to the window module,
// switches the game's dispatch on, gives it to the scene renderer and brings
// it to the front. False when no window can be made.
bool openGameWindow();
port::Window* gameWindow();
// The game window's procedure.
std::int32_t windowProc(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

// Framed and sizable when windowed, a bare popup otherwise; the client area
// becomes width x height at (0, 0); raised, with the cursor visibility restored.
void resizeWindow(std::int32_t width, std::int32_t height, std::int32_t windowed);

// 0 the small cursor, 1 the large one, anything else none (-1).
void setCursor(std::int32_t index);
std::int32_t cursorIndex();
void showCursor(bool shown);
bool cursorShown();

// A focus listener: (1, 0) when the window loses the focus, (0, 0) when it
// gets it back.
using FocusListener = void (*)(std::int32_t lost, std::int32_t reserved);
constexpr int FOCUS_MAX_LISTENERS = 32;
void addFocusListener(FocusListener listener);
void removeFocusListener(FocusListener listener);
void notifyFocusListeners(std::int32_t lost, std::int32_t reserved);

// The periodic task that holds the game while the window is in the
// background; it also brings the window to the front when a second copy of
// the game asks.
std::int32_t focusLoop(std::int32_t arg, std::int32_t ticksOverdue);
void onFocusRegained();
// The window's own focus listener.
void onWindowFocus(std::int32_t lost, std::int32_t reserved);

// Dispatches every message waiting for the game's windows; both loops do it
// once a frame. A quit message (closing the window posts one) sets the quit
// request, which the loops answer by ending the program.
void pumpMessages();
bool quitRequested();
void clearQuitRequest();

// Set while the window is in the background (read by the tick hook).
bool isFocusLost();
void setFocusLost(bool lost);

// The system-key capture (see WINDOW_setSystemKeyCallback).
using SystemKeyCallback = ::SystemKeyCallback;
void setSystemKeyCallback(std::int32_t mode, SystemKeyCallback callback);

}  // namespace System
