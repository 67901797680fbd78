#include "shell/window.h"

#include <algorithm>
#include <atomic>

#include "audio/audio_system.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/cpu.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "port/display.h"
#include "scene/core/sgr.h"
#include "scene/placeholder.h"
#include "shell/single_instance.h"
#include "shell/startup.h"

namespace {

// --- The game window and focus ---

port::Window* g_window = nullptr;
bool g_gameDispatch = false;
bool g_cursorShown = true;
std::int32_t g_cursorIndex = -1;
std::atomic<bool> g_focusLost{false};
bool g_quitRequested = false;
System::FocusListener g_listeners[System::FOCUS_MAX_LISTENERS] = {};
int g_listenerCount = 0;

// How long the focus loop waits for a message before it looks for a raise
// request again.
constexpr int kFocusWaitMs = 250;

// Whether the window can be seen to come to the front: on a display nobody
// sees (the offscreen and dummy drivers) a raise request changes nothing, and
// the focus loop does not look for one while the window is in front.
bool g_raiseVisible = true;

// The renderer's resize callback carries no windowed flag: the renderer's
// current video mode has it.
void resizeFromRenderer(std::int32_t width, std::int32_t height) {
  System::resizeWindow(width, height, SGR_videoMode().windowed);
}

// A second copy of the game asked this one to come to the front.
void bringToFront() {
  if (!g_window) return;
  port::windowShow(g_window);
  port::windowRestore(g_window);
  port::windowRaise(g_window);
}

}  // namespace

// --- The game window ---------------------------------------------------------------

namespace System {

std::int32_t windowProc(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  std::int32_t result = 0;
  if (g_gameDispatch && WINDOW_dispatch(window, message, wParam, lParam, &result)) return result;
  return port::defaultWindowProc(window, message, wParam, lParam);
}

bool openGameWindow() {
  if (!g_window) {
    if (!port::videoRunning() && !port::videoInit()) {
      PRINT_print(PRINT_SYSTEM, "openGameWindow - video unavailable\n");
      return false;
    }
    port::WindowDesc desc;
    desc.title = gameTitle();
    port::desktopBounds(&desc.x, &desc.y, &desc.width, &desc.height);
    desc.framed = false;
    desc.visible = true;
    // A run that draws nothing loads no OpenGL for its window.
    desc.opengl = !SGR_isHeadless();
    desc.proc = windowProc;
    g_window = port::windowCreate(desc);
    if (!g_window) {
      PRINT_print(PRINT_SYSTEM, "openGameWindow - the window could not be made\n");
      return false;
    }
    g_raiseVisible = port::displayVisible();
    // The game starts with every lock key off.
    KEYS_setLock(KEYS_CAPS_LOCK, false);
    KEYS_setLock(KEYS_NUM_LOCK, false);
    KEYS_setLock(KEYS_SCROLL_LOCK, false);
  }
  setmainwindow(g_window, g_window, 0);
  g_gameDispatch = true;
  SGR_setWindow(g_window);
  SGR_setResizeCallback(resizeFromRenderer);
  port::windowRaise(g_window);
  return true;
}

port::Window* gameWindow() { return g_window; }

void resizeWindow(std::int32_t width, std::int32_t height, std::int32_t windowed) {
  if (!g_window) return;
  port::windowSetFramed(g_window, windowed != 0);
  port::windowSetSize(g_window, width, height);
  port::windowSetPosition(g_window, 0, 0);
  port::windowRaise(g_window);
  port::cursorShow(g_cursorShown);
}

void setCursor(std::int32_t index) {
  g_cursorIndex = (index == 0 || index == 1) ? index : -1;
  port::cursorSetShape(g_cursorIndex);
}

std::int32_t cursorIndex() { return g_cursorIndex; }

void showCursor(bool shown) {
  port::cursorShow(shown);
  g_cursorShown = shown;
}

bool cursorShown() { return g_cursorShown; }

void addFocusListener(FocusListener listener) {
  if (g_listenerCount < FOCUS_MAX_LISTENERS) g_listeners[g_listenerCount++] = listener;
}

void removeFocusListener(FocusListener listener) {
  for (int i = 0; i < g_listenerCount; ++i) {
    if (g_listeners[i] != listener) continue;
    std::move(g_listeners + i + 1, g_listeners + g_listenerCount, g_listeners + i);
    g_listeners[--g_listenerCount] = nullptr;
    return;
  }
}

void notifyFocusListeners(std::int32_t lost, std::int32_t reserved) {
  // A listener may remove itself (or others) while being told.
  FocusListener listeners[FOCUS_MAX_LISTENERS];
  const int count = g_listenerCount;
  std::copy(g_listeners, g_listeners + count, listeners);
  for (int i = 0; i < count; ++i)
    if (listeners[i]) listeners[i](lost, reserved);
}

std::int32_t focusLoop(std::int32_t, std::int32_t) {
  // The loop runs several times a frame and each look for a raise request is
  // a system call: with the window in front, every 16th call looks, and none
  // on a display nobody sees.
  static unsigned calls = 0;
  if (g_raiseVisible && calls++ % 16 == 0 && takeRaiseRequest()) bringToFront();
  static ConfigKey noLossFocus{"NOLOSSFOCUS"};
  if (CONFIG_getInt(noLossFocus) != 0) return 0;
  port::Window* window = g_window;
  if (!window) return 0;
  bool first = true;
  bool quitTaken = false;
  int quitCode = 0;
  while (!port::windowIsActive(window)) {
    if (first) {
      first = false;
      notifyFocusListeners(1, 0);
      AUDIO_pause();
      g_focusLost.store(true, std::memory_order_relaxed);
      PRINT_debugOutput("FOCUS LOST..\n");
    }
    // Without video no message can come: the run ends here.
    if (!port::videoRunning()) return 0;
    port::Message message;
    const bool got = port::waitMessage(&message, kFocusWaitMs);
    if (takeRaiseRequest()) bringToFront();
    if (!got) continue;
    if (message.id == port::MSG_QUIT) {
      // Held until the window is back, so that a close in the background is
      // not lost.
      quitTaken = true;
      quitCode = static_cast<int>(message.wParam);
    } else {
      port::dispatchMessage(message);
    }
    THREAD_sleep(100);
    PRINT_debugOutput("Not FOREGROUND WINDOW!!\n");
  }
  if (quitTaken) port::postQuitMessage(quitCode);
  if (g_focusLost.load(std::memory_order_relaxed)) {
    onFocusRegained();
    g_focusLost.store(false, std::memory_order_relaxed);
    PRINT_debugOutput("FOCUS GAINED..\n");
  }
  return 0;
}

void onFocusRegained() {
  if (g_window) port::windowRaise(g_window);
  notifyFocusListeners(0, 0);
  AUDIO_resume();
  port::cursorShow(g_cursorShown);
}

void onWindowFocus(std::int32_t lost, std::int32_t) {
  if (!g_window) return;
  if (lost) {
    port::windowMinimise(g_window);
    port::cursorClip(g_window, false);
  } else {
    port::windowRaise(g_window);
    port::cursorShow(g_cursorShown);
  }
}

void pumpMessages() {
  int code = 0;
  if (port::pumpMessages(&code)) g_quitRequested = true;
}

bool quitRequested() { return g_quitRequested; }

void clearQuitRequest() { g_quitRequested = false; }

bool isFocusLost() { return g_focusLost.load(std::memory_order_relaxed); }

void setFocusLost(bool lost) { g_focusLost.store(lost, std::memory_order_relaxed); }

void setSystemKeyCallback(std::int32_t mode, SystemKeyCallback callback) { WINDOW_setSystemKeyCallback(mode, callback); }

}  // namespace System
