// Windows and window messages on SDL's video subsystem.
//
// The game is written against a message-driven window: each window has a
// procedure that receives messages {id, wParam, lParam}, and the main thread
// pumps them. Here SDL's events are translated into those messages, with the
// ids and parameter layouts the game's window code expects:
//
//  - keys: a virtual-key code in wParam; in lParam the repeat count (bits
//    0-15), the PC set-1 scan code (bits 16-23), the extended-key bit (24),
//    the Alt context bit (29, the "system" key messages), the previous key
//    state (30) and the transition bit (31, set on release);
//  - characters: one MSG_CHAR per UTF-16 unit of the typed text (lParam as for
//    the key that produced it); Backspace, Tab, Enter, Escape and Ctrl+letter
//    give their control characters as well;
//  - mouse: client x in the low and y in the high 16 bits of lParam, the
//    button and modifier flags in wParam;
//  - focus: MSG_ACTIVATEAPP and MSG_ACTIVATE (wParam 1 gained, 0 lost);
//  - MSG_SIZE, MSG_MOVE, MSG_PAINT, MSG_CLOSE from the window events.
//
// Everything here runs on the thread that started video (the main thread),
// except postMessage, postQuitMessage and sendNotifyMessage, which any thread
// may call.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace port {

// --- Message ids ------------------------------------------------------------

constexpr std::uint32_t MSG_CREATE = 1;
constexpr std::uint32_t MSG_DESTROY = 2;
constexpr std::uint32_t MSG_MOVE = 3;
constexpr std::uint32_t MSG_SIZE = 5;
constexpr std::uint32_t MSG_ACTIVATE = 6;
constexpr std::uint32_t MSG_PAINT = 15;
constexpr std::uint32_t MSG_CLOSE = 16;
constexpr std::uint32_t MSG_QUIT = 18;
constexpr std::uint32_t MSG_ERASEBKGND = 20;
constexpr std::uint32_t MSG_SETTINGCHANGE = 26;
constexpr std::uint32_t MSG_ACTIVATEAPP = 28;
constexpr std::uint32_t MSG_KEYDOWN = 256;
constexpr std::uint32_t MSG_KEYUP = 257;
constexpr std::uint32_t MSG_CHAR = 258;
constexpr std::uint32_t MSG_SYSKEYDOWN = 260;
constexpr std::uint32_t MSG_SYSKEYUP = 261;
constexpr std::uint32_t MSG_SYSCHAR = 262;
constexpr std::uint32_t MSG_SYSCOMMAND = 274;
constexpr std::uint32_t MSG_MOUSEMOVE = 512;
constexpr std::uint32_t MSG_LBUTTONDOWN = 513;
constexpr std::uint32_t MSG_LBUTTONUP = 514;
constexpr std::uint32_t MSG_LBUTTONDBLCLK = 515;
constexpr std::uint32_t MSG_RBUTTONDOWN = 516;
constexpr std::uint32_t MSG_RBUTTONUP = 517;
constexpr std::uint32_t MSG_RBUTTONDBLCLK = 518;
constexpr std::uint32_t MSG_MBUTTONDOWN = 519;
constexpr std::uint32_t MSG_MBUTTONUP = 520;
constexpr std::uint32_t MSG_MBUTTONDBLCLK = 521;
constexpr std::uint32_t MSG_POWERBROADCAST = 536;
constexpr std::uint32_t MSG_USER = 1024;

// MSG_ACTIVATE's wParam (low word; the high word is 1 while minimised).
constexpr std::uint32_t ACTIVATE_INACTIVE = 0;
constexpr std::uint32_t ACTIVATE_ACTIVE = 1;

// MSG_SIZE's wParam.
constexpr std::uint32_t SIZE_RESTORED = 0;
constexpr std::uint32_t SIZE_MINIMISED = 1;
constexpr std::uint32_t SIZE_MAXIMISED = 2;

// MSG_SYSCOMMAND's wParam (the low 4 bits are the system's own).
constexpr std::uint32_t SYSCOMMAND_MINIMISE = 0xF020;
constexpr std::uint32_t SYSCOMMAND_MAXIMISE = 0xF030;
constexpr std::uint32_t SYSCOMMAND_CLOSE = 0xF060;
constexpr std::uint32_t SYSCOMMAND_RESTORE = 0xF120;

// Key message lParam bits.
constexpr std::uint32_t KEYPARAM_REPEAT_MASK = 0xFFFF;
constexpr int KEYPARAM_SCAN_SHIFT = 16;
constexpr std::uint32_t KEYPARAM_EXTENDED = 1u << 24;
constexpr std::uint32_t KEYPARAM_ALT = 1u << 29;
constexpr std::uint32_t KEYPARAM_WAS_DOWN = 1u << 30;
constexpr std::uint32_t KEYPARAM_RELEASED = 1u << 31;

// Mouse message wParam flags.
constexpr std::uint32_t MOUSEKEY_LEFT = 0x01;
constexpr std::uint32_t MOUSEKEY_RIGHT = 0x02;
constexpr std::uint32_t MOUSEKEY_SHIFT = 0x04;
constexpr std::uint32_t MOUSEKEY_CONTROL = 0x08;
constexpr std::uint32_t MOUSEKEY_MIDDLE = 0x10;

// Virtual-key codes (wParam of the key messages). Letters and digits are
// their upper-case ASCII codes.
constexpr std::uint32_t VKEY_BACK = 0x08;
constexpr std::uint32_t VKEY_TAB = 0x09;
constexpr std::uint32_t VKEY_CLEAR = 0x0C;
constexpr std::uint32_t VKEY_RETURN = 0x0D;
constexpr std::uint32_t VKEY_SHIFT = 0x10;
constexpr std::uint32_t VKEY_CONTROL = 0x11;
constexpr std::uint32_t VKEY_MENU = 0x12;  // Alt
constexpr std::uint32_t VKEY_PAUSE = 0x13;
constexpr std::uint32_t VKEY_CAPITAL = 0x14;
constexpr std::uint32_t VKEY_ESCAPE = 0x1B;
constexpr std::uint32_t VKEY_SPACE = 0x20;
constexpr std::uint32_t VKEY_PRIOR = 0x21;  // Page Up
constexpr std::uint32_t VKEY_NEXT = 0x22;   // Page Down
constexpr std::uint32_t VKEY_END = 0x23;
constexpr std::uint32_t VKEY_HOME = 0x24;
constexpr std::uint32_t VKEY_LEFT = 0x25;
constexpr std::uint32_t VKEY_UP = 0x26;
constexpr std::uint32_t VKEY_RIGHT = 0x27;
constexpr std::uint32_t VKEY_DOWN = 0x28;
constexpr std::uint32_t VKEY_SNAPSHOT = 0x2C;  // Print Screen
constexpr std::uint32_t VKEY_INSERT = 0x2D;
constexpr std::uint32_t VKEY_DELETE = 0x2E;
constexpr std::uint32_t VKEY_LWIN = 0x5B;
constexpr std::uint32_t VKEY_RWIN = 0x5C;
constexpr std::uint32_t VKEY_APPS = 0x5D;
constexpr std::uint32_t VKEY_NUMPAD0 = 0x60;  // .. VKEY_NUMPAD0 + 9
constexpr std::uint32_t VKEY_MULTIPLY = 0x6A;
constexpr std::uint32_t VKEY_ADD = 0x6B;
constexpr std::uint32_t VKEY_SUBTRACT = 0x6D;
constexpr std::uint32_t VKEY_DECIMAL = 0x6E;
constexpr std::uint32_t VKEY_DIVIDE = 0x6F;
constexpr std::uint32_t VKEY_F1 = 0x70;  // .. VKEY_F1 + 11 for F12
constexpr std::uint32_t VKEY_NUMLOCK = 0x90;
constexpr std::uint32_t VKEY_SCROLL = 0x91;
constexpr std::uint32_t VKEY_OEM_1 = 0xBA;       // ; :
constexpr std::uint32_t VKEY_OEM_PLUS = 0xBB;    // = +
constexpr std::uint32_t VKEY_OEM_COMMA = 0xBC;   // , <
constexpr std::uint32_t VKEY_OEM_MINUS = 0xBD;   // - _
constexpr std::uint32_t VKEY_OEM_PERIOD = 0xBE;  // . >
constexpr std::uint32_t VKEY_OEM_2 = 0xBF;       // / ?
constexpr std::uint32_t VKEY_OEM_3 = 0xC0;       // ` ~
constexpr std::uint32_t VKEY_OEM_4 = 0xDB;       // [ {
constexpr std::uint32_t VKEY_OEM_5 = 0xDC;       // backslash |
constexpr std::uint32_t VKEY_OEM_6 = 0xDD;       // ] }
constexpr std::uint32_t VKEY_OEM_7 = 0xDE;       // ' "
constexpr std::uint32_t VKEY_OEM_102 = 0xE2;     // the extra key beside left Shift

// The PC set-1 scan code of an SDL scan code, with its extended (E0) flag;
// 0 for keys that have none.
struct PcScanCode {
  std::uint8_t code;
  bool extended;
};
PcScanCode pcScanCode(int sdlScancode);

// --- Video ------------------------------------------------------------------

// Starts SDL's video (counted: every successful call needs a videoQuit). The
// calling thread becomes the message thread.
bool videoInit();
void videoQuit();
bool videoRunning();
// The running video driver's name ("x11", "offscreen", ...), null when down.
const char* videoDriver();
// Loads the OpenGL library for OpenGL windows. Once loaded it stays loaded,
// and video stays up, for the rest of the process: the system's GL drivers
// keep memory that they never give back when they are unloaded.
bool videoLoadGL();

// --- Windows ----------------------------------------------------------------

struct Window;

// The window procedure: the result of the message (what the sender gets back).
using WindowProc = std::int32_t (*)(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

struct WindowDesc {
  const char* title = "";
  int x = 0, y = 0;
  int width = 640, height = 480;
  // Framed: a caption and a sizing border; otherwise a bare popup.
  bool framed = false;
  bool visible = true;
  // Whether a second click in quick succession gives a double-click message;
  // otherwise it is a plain button-down.
  bool doubleClicks = false;
  // Made for OpenGL rendering (the graphics library's context). When OpenGL
  // cannot be loaded the window is made without it.
  bool opengl = false;
  // Null: every message gets defaultWindowProc.
  WindowProc proc = nullptr;
};

// Creates the window (video must be up) and sends it MSG_CREATE; null on failure.
Window* windowCreate(const WindowDesc& desc);
// Sends MSG_DESTROY and destroys the window; its queued messages are dropped.
void windowDestroy(Window* window);
SDL_Window* windowSdl(Window* window);

void windowSetTitle(Window* window, const char* title);
const char* windowTitle(Window* window);
void windowSetFramed(Window* window, bool framed);
// The client area's size and screen position.
void windowSetSize(Window* window, int width, int height);
void windowSize(Window* window, int* width, int* height);
void windowSetPosition(Window* window, int x, int y);
void windowPosition(Window* window, int* x, int* y);
void windowShow(Window* window);
void windowHide(Window* window);
void windowMinimise(Window* window);
void windowRestore(Window* window);
bool windowIsMinimised(Window* window);
// Raises the window and asks for the input focus.
void windowRaise(Window* window);
// Whether the window holds the input focus, as the focus messages last said;
// a window is taken to have it from its creation when created visible.
bool windowIsActive(Window* window);

// --- Messages ---------------------------------------------------------------

struct Message {
  Window* window;
  std::uint32_t id;
  std::uint32_t wParam;
  std::uint32_t lParam;
};

// Takes the next message (translating pending SDL events first); false when
// there is none.
bool peekMessage(Message* out);
// As peekMessage, waiting up to timeoutMs (negative: without limit) for one.
bool waitMessage(Message* out, int timeoutMs);
// Calls the message's window procedure (MSG_QUIT goes to no window: 0).
std::int32_t dispatchMessage(const Message& message);
// What a window does with a message its procedure does not handle: nothing.
std::int32_t defaultWindowProc(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
// Calls the window procedure at once.
std::int32_t sendMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
// Queues a message for the window; false when the window is unknown.
bool postMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
// On the message thread: sendMessage; on any other thread: postMessage.
bool sendNotifyMessage(Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
// Queues MSG_QUIT with the code in wParam.
void postQuitMessage(int code);
// Dispatches every pending message; true when a MSG_QUIT was taken (its code
// in *quitCode when given). Messages after the quit stay queued.
bool pumpMessages(int* quitCode = nullptr);

// --- Mouse cursor -----------------------------------------------------------

// Shows or hides the system cursor.
void cursorShow(bool shown);
bool cursorShown();
// The cursor's image: 0 the small arrow, 1 the large arrow, anything else
// the system's standard arrow.
void cursorSetShape(int shape);
// Moves the cursor to a point of the window's client area.
void cursorWarp(Window* window, int x, int y);
// Keeps the cursor inside the window (on) or lets it go.
void cursorClip(Window* window, bool on);
bool cursorClipped(Window* window);
// Holds the cursor on one pixel of the client area (on), or lets it go.
void cursorConfine(Window* window, bool on, int x, int y);
// Relative mode: the cursor is hidden and held, and only motion is reported.
bool mouseSetRelative(bool on);
bool mouseRelative();
// The motion and wheel turns the events brought since the last call.
void mouseTakeMotion(int* dx, int* dy, int* wheel);

}  // namespace port
