/*
 * Checks how SDL events become window messages, how messages are sent, posted and pumped, and what
 * the display probes answer. Window tests push synthetic SDL events, drain the queue and compare
 * whole messages, while messages that reach the window procedure are collected in g_received. Held
 * keys and buttons carry over from one event to the next, so the order of pushes is part of each
 * expectation. The display tests need no window and change SDL's driver through the environment.
 */
#include "port/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "port/display.h"

namespace port {

// Found by argument-dependent lookup from the assertions below.
bool operator==(const Message& a, const Message& b) {
  // The window is compared as well, so a message delivered to the wrong window fails.
  return a.window == b.window && a.id == b.id && a.wParam == b.wParam && a.lParam == b.lParam;
}

// gtest prints a Message through this when a comparison fails. The parameters are in hex because
// they pack several fields, and the stream is set back to decimal at the end. The window is not
// printed, so two messages that look alike may still differ in it.
void PrintTo(const Message& m, std::ostream* os) {
  *os << "{id " << m.id << ", wParam 0x" << std::hex << m.wParam << ", lParam 0x" << m.lParam << std::dec << "}";
}

}  // namespace port

namespace {

using port::Message;

// Collects the messages of all windows that use recordProc, in the order of the calls. It is
// global because the procedure is a plain function with no context argument; tests clear it just
// before the step they check.
std::vector<Message> g_received;

// The result is derived from the message id so that a sender can recognise it: message 77 returns
// 1077.
std::int32_t recordProc(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  g_received.push_back({window, message, wParam, lParam});
  return static_cast<std::int32_t>(message) + 1000;
}

// Video under SDL's offscreen driver (the tests' environment sets it; a plain
// run of the binary gets it here) and one window with a recording procedure.
class PortWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit()) << SDL_GetError();
    port::WindowDesc desc;
    desc.title = "port test";
    desc.width = 320;
    desc.height = 240;
    desc.proc = recordProc;
    window = port::windowCreate(desc);
    ASSERT_NE(window, nullptr);
    // Creating a visible window leaves messages behind; both the queue and the record are emptied
    // so that a test sees only what it caused.
    drain();
    g_received.clear();
  }
  void TearDown() override {
    port::windowDestroy(window);
    port::videoQuit();
  }

  // Ends when the queue is empty, so each message must be removed as it is peeked. The order of
  // the queue is kept, and the tests compare it.
  std::vector<Message> drain() {
    std::vector<Message> out;
    Message m;
    while (port::peekMessage(&m)) out.push_back(m);
    return out;
  }

  // SDL events name their window by this id, so synthetic ones need it to reach the fixture's
  // window.
  std::uint32_t id() const { return SDL_GetWindowID(port::windowSdl(window)); }

  // The scan code stands for the key's position and sym for what the layout puts there; a test can
  // make them disagree. A failed ASSERT in these helpers leaves only the helper, and the test goes
  // on.
  void pushKey(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id();
    // The event starts zeroed and the last byte is never written, so the text stays terminated
    // even when it is cut to fit.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void pushButton(bool down, std::uint8_t button, int x, int y, std::uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id();
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // The default id means the fixture's own window. Zero could not serve for that, since SDL uses 0
  // for an event without a window.
  void pushWindowEvent(std::uint8_t what, int a = 0, int b = 0, std::uint32_t windowId = 0xFFFFFFFF) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId == 0xFFFFFFFF ? id() : windowId;
    e.window.event = what;
    e.window.data1 = a;
    e.window.data2 = b;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  Message msg(std::uint32_t mid, std::uint32_t w, std::uint32_t l) const { return {window, mid, w, l}; }

  port::Window* window = nullptr;
};

constexpr std::uint32_t kExt = port::KEYPARAM_EXTENDED;
constexpr std::uint32_t kAlt = port::KEYPARAM_ALT;
constexpr std::uint32_t kWas = port::KEYPARAM_WAS_DOWN;
// A released key was down before, so both bits belong to every key-up message.
constexpr std::uint32_t kUp = port::KEYPARAM_RELEASED | port::KEYPARAM_WAS_DOWN;
// The scan code sits from bit 16 up, above a low word of 1: scan(0x49) is 0x00490001.
constexpr std::uint32_t scan(std::uint32_t s) { return 1u | s << 16; }

TEST_F(PortWindow, KeyEventsBecomeKeyMessagesWithPcScanCodes) {
  // The expected triples leave out the window, which msg() fills in when the row runs.
  struct Case {
    const char* name;
    SDL_Scancode sc;
    SDL_Keycode sym;
    std::uint16_t mod;
    bool down, repeat;
    std::vector<std::array<std::uint32_t, 3>> expected;  // id, wParam, lParam
  };
  // Page Up and keypad 9 share scan code 0x49 and are told apart by the extended bit, while Num
  // Lock decides the keypad's virtual key. Backspace, Enter and Ctrl+C bring their character with
  // the key because SDL sends no text event for them; Ctrl+C gives 3, the letter's place in the
  // alphabet. An ordinary letter yields the key message alone, as its text arrives in a separate
  // event. The Q position with an A layout keeps scan code 0x10 but reports 'A'.
  const Case cases[] = {
      {"page up (extended)", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_PRIOR, scan(0x49) | kExt}}},
      {"keypad 9 with Num Lock", SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NUM, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_NUMPAD0 + 9, scan(0x49)}}},
      {"keypad 9 without Num Lock", SDL_SCANCODE_KP_9, SDLK_KP_9, 0, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_PRIOR, scan(0x49)}}},
      {"up released", SDL_SCANCODE_UP, SDLK_UP, 0, false, false,
       {{port::MSG_KEYUP, port::VKEY_UP, scan(0x48) | kExt | kUp}}},
      {"F5 repeated", SDL_SCANCODE_F5, SDLK_F5, 0, true, true,
       {{port::MSG_KEYDOWN, port::VKEY_F1 + 4, scan(0x3F) | kWas}}},
      {"Alt+F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, true, false,
       {{port::MSG_SYSKEYDOWN, port::VKEY_F1 + 3, scan(0x3E) | kAlt}}},
      {"F10 is a system key", SDL_SCANCODE_F10, SDLK_F10, 0, true, false,
       {{port::MSG_SYSKEYDOWN, port::VKEY_F1 + 9, scan(0x44)}}},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, true, false, {{port::MSG_KEYDOWN, port::VKEY_F1 + 11, scan(0x58)}}},
      {"right shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_SHIFT, scan(0x36)}}},
      {"right ctrl (extended)", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_CONTROL, scan(0x1D) | kExt}}},
      {"backspace brings its character", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_BACK, scan(0x0E)}, {port::MSG_CHAR, 8, scan(0x0E)}}},
      {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, true, false,
       {{port::MSG_KEYDOWN, port::VKEY_RETURN, scan(0x1C) | kExt}, {port::MSG_CHAR, 13, scan(0x1C) | kExt}}},
      {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, true, false,
       {{port::MSG_KEYDOWN, 'C', scan(0x2E)}, {port::MSG_CHAR, 3, scan(0x2E)}}},
      {"letters follow the layout", SDL_SCANCODE_Q, SDLK_a, 0, true, false, {{port::MSG_KEYDOWN, 'A', scan(0x10)}}},
      {"released Alt is a system key", SDL_SCANCODE_LALT, SDLK_LALT, 0, false, false,
       {{port::MSG_SYSKEYUP, port::VKEY_MENU, scan(0x38) | kUp}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pushKey(c.sc, c.sym, c.mod, c.down, c.repeat);
    std::vector<Message> expected;
    for (const auto& e : c.expected) expected.push_back(msg(e[0], e[1], e[2]));
    // The whole list is compared, so an extra or missing character message fails too.
    EXPECT_EQ(drain(), expected);
  }
}

// A text event carries no key, so its characters borrow the scan code of the key that is still
// down, here 0x12 for E. Once that key is released, lParam falls back to plain 1.
TEST_F(PortWindow, TextBecomesUtf16CharactersWithTheKeysScanCode) {
  pushKey(SDL_SCANCODE_E, SDLK_e, 0, true);
  pushText("e\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // e, é, €, U+1F600
  pushText("\xFF");                                  // not UTF-8
  pushKey(SDL_SCANCODE_E, SDLK_e, 0, false);
  pushText("x");  // no key down any more: no scan code
  // U+1F600 needs two messages. Less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D
  // and whose lower ten bits 0x200 give 0xDE00. The byte 0xFF becomes one replacement character,
  // 0xFFFD.
  std::vector<Message> expected = {
      msg(port::MSG_KEYDOWN, 'E', scan(0x12)), msg(port::MSG_CHAR, 'e', scan(0x12)),
      msg(port::MSG_CHAR, 0xE9, scan(0x12)),   msg(port::MSG_CHAR, 0x20AC, scan(0x12)),
      msg(port::MSG_CHAR, 0xD83D, scan(0x12)), msg(port::MSG_CHAR, 0xDE00, scan(0x12)),
      msg(port::MSG_CHAR, 0xFFFD, scan(0x12)), msg(port::MSG_KEYUP, 'E', scan(0x12) | kUp),
      msg(port::MSG_CHAR, 'x', 1),
  };
  EXPECT_EQ(drain(), expected);

  // With left Alt held the characters are system characters.
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, true);
  pushText("a");
  auto got = drain();
  // The first message is the Alt key itself, the second the character.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].id, port::MSG_SYSCHAR);
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, 0, false);
  drain();
}

// Button messages carry the buttons held after the event. When the left button goes up while the
// right is down, wParam holds only the right one. The point is packed with x in the low word and y
// in the high word, each cut to 16 bits: -5 becomes 0xFFFB, so (-5, 7) is 0x0007FFFB.
TEST_F(PortWindow, MouseEventsCarryPointAndButtons) {
  pushButton(true, SDL_BUTTON_LEFT, 10, 20);
  pushButton(true, SDL_BUTTON_RIGHT, 11, 21);
  pushButton(false, SDL_BUTTON_LEFT, -5, 7);
  pushButton(true, SDL_BUTTON_MIDDLE, 1, 2, 2);  // a double click, but this window takes none
  pushButton(false, SDL_BUTTON_MIDDLE, 1, 2);
  pushButton(false, SDL_BUTTON_RIGHT, 1, 2);
  // All buttons have been released by now, yet the move is expected to show the left one: its
  // flags come from the event's own state, not from the presses seen before.
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id();
  e.motion.state = SDL_BUTTON_LMASK;
  e.motion.x = 300;
  e.motion.y = 200;
  e.motion.xrel = 4;
  e.motion.yrel = -3;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  std::vector<Message> expected = {
      msg(port::MSG_LBUTTONDOWN, port::MOUSEKEY_LEFT, 10 | 20 << 16),
      msg(port::MSG_RBUTTONDOWN, port::MOUSEKEY_LEFT | port::MOUSEKEY_RIGHT, 11 | 21 << 16),
      msg(port::MSG_LBUTTONUP, port::MOUSEKEY_RIGHT, 0xFFFB | 7 << 16),
      msg(port::MSG_MBUTTONDOWN, port::MOUSEKEY_RIGHT | port::MOUSEKEY_MIDDLE, 1 | 2 << 16),
      msg(port::MSG_MBUTTONUP, port::MOUSEKEY_RIGHT, 1 | 2 << 16),
      msg(port::MSG_RBUTTONUP, 0, 1 | 2 << 16),
      msg(port::MSG_MOUSEMOVE, port::MOUSEKEY_LEFT, 300 | 200 << 16),
  };
  EXPECT_EQ(drain(), expected);
  int dx = 0, dy = 0, wheel = 0;
  port::mouseTakeMotion(&dx, &dy, &wheel);
  EXPECT_EQ(dx, 4);
  EXPECT_EQ(dy, -3);
  // Taking the motion also clears it, so the second call finds nothing.
  port::mouseTakeMotion(&dx, &dy, &wheel);
  EXPECT_EQ(dx, 0);

  // A window that takes double clicks gets them; shift shows in the flags.
  port::WindowDesc desc;
  desc.doubleClicks = true;
  desc.proc = recordProc;
  port::Window* other = port::windowCreate(desc);
  ASSERT_NE(other, nullptr);
  // Drops the messages from creating the window, so that exactly the shift key and the click
  // remain.
  drain();
  // The key event goes to the fixture's window and still shows in the click on the other one, so
  // the shift state is not kept per window.
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(port::windowSdl(other));
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 2;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (Message{other, port::MSG_LBUTTONDBLCLK, port::MOUSEKEY_LEFT | port::MOUSEKEY_SHIFT, 0}));
  port::windowDestroy(other);
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false);
  drain();
}

// Losing focus reports the window first and the application second; gaining it reports them the
// other way round. The active flag and the minimised flag are separate, so a window can be both at
// once.
TEST_F(PortWindow, WindowEventsAndFocus) {
  EXPECT_TRUE(port::windowIsActive(window));  // made visible: in front
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(drain(), (std::vector<Message>{msg(port::MSG_ACTIVATE, port::ACTIVATE_INACTIVE, 0),
                                           msg(port::MSG_ACTIVATEAPP, 0, 0)}));
  EXPECT_FALSE(port::windowIsActive(window));
  pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // The 0x10000 in the last message marks a window that is activated while still minimised.
  EXPECT_EQ(drain(), (std::vector<Message>{msg(port::MSG_SIZE, port::SIZE_MINIMISED, 0),
                                           msg(port::MSG_ACTIVATEAPP, 1, 0),
                                           msg(port::MSG_ACTIVATE, port::ACTIVATE_ACTIVE | 0x10000, 0)}));
  EXPECT_TRUE(port::windowIsActive(window));
  EXPECT_TRUE(port::windowIsMinimised(window));
  pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200);
  pushWindowEvent(SDL_WINDOWEVENT_MOVED, 5, 6);
  pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
  pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  // The restore event brings no size, so its message must carry the window's current one. The size
  // change that follows carries the 300 by 200 from the event itself.
  int w = 0, h = 0;
  port::windowSize(window, &w, &h);
  const auto size = static_cast<std::uint32_t>(w | h << 16);
  EXPECT_EQ(drain(), (std::vector<Message>{msg(port::MSG_SIZE, port::SIZE_RESTORED, size),
                                           msg(port::MSG_SIZE, port::SIZE_RESTORED, 300 | 200 << 16),
                                           msg(port::MSG_MOVE, 0, 5 | 6 << 16), msg(port::MSG_PAINT, 0, 0),
                                           msg(port::MSG_CLOSE, 0, 0)}));
  EXPECT_FALSE(port::windowIsMinimised(window));

  // Events of a window that is not ours are dropped; events without a window
  // (keys while SDL has no focus window) go to the window in front.
  pushWindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, 999999);
  // The id 999999 belongs to no window of this process, so nothing may reach the queue.
  EXPECT_TRUE(drain().empty());
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_HOME;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].window, window);
}

TEST_F(PortWindow, WindowPropertiesAndCursor) {
  EXPECT_STREQ(port::windowTitle(window), "port test");
  port::windowSetTitle(window, "Renamed");
  EXPECT_STREQ(port::windowTitle(window), "Renamed");
  port::windowSetSize(window, 400, 300);
  int w = 0, h = 0;
  port::windowSize(window, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  port::cursorShow(false);
  EXPECT_FALSE(port::cursorShown());
  port::cursorShow(true);
  EXPECT_TRUE(port::cursorShown());
  // There is no result to check: the calls just have to return, for -1 and 7 as well.
  for (int shape : {0, 1, -1, 7}) port::cursorSetShape(shape);  // drivers without cursors keep the arrow
  port::cursorClip(window, true);
  EXPECT_TRUE(port::cursorClipped(window));
  port::cursorClip(window, false);
  EXPECT_FALSE(port::cursorClipped(window));
}

TEST_F(PortWindow, MessagesAreSentPostedAndPumped) {
  // Creation and destruction are told to the procedure.
  port::WindowDesc desc;
  desc.proc = recordProc;
  desc.visible = false;
  port::Window* other = port::windowCreate(desc);
  ASSERT_NE(other, nullptr);
  // A hidden window gets the creation message and nothing else, and has it before windowCreate
  // returns, since nothing was pumped.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].id, port::MSG_CREATE);
  EXPECT_FALSE(port::windowIsActive(other));  // made hidden

  // Sending calls the procedure at once and hands back its result, without going through the
  // queue.
  EXPECT_EQ(port::sendMessage(window, 77, 1, 2), 1077);
  ASSERT_TRUE(port::postMessage(other, 78, 3, 4));
  ASSERT_TRUE(port::postMessage(window, 79, 5, 6));
  // Quit takes its place in the queue behind 78 and 79. The pump delivers those two, stops at the
  // quit with its code 9 and returns true, and leaves 80 queued for the next pump.
  port::postQuitMessage(9);
  ASSERT_TRUE(port::postMessage(window, 80, 0, 0));
  g_received.clear();
  int code = 0;
  EXPECT_TRUE(port::pumpMessages(&code));
  EXPECT_EQ(code, 9);
  EXPECT_EQ(g_received, (std::vector<Message>{{other, 78, 3, 4}, {window, 79, 5, 6}}));

  // A destroyed window's queued messages go with it, and nothing more can be
  // posted to it.
  ASSERT_TRUE(port::postMessage(other, 81, 0, 0));
  g_received.clear();
  port::windowDestroy(other);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].id, port::MSG_DESTROY);
  EXPECT_FALSE(port::postMessage(other, 82, 0, 0));
  g_received.clear();
  // False means that the queue ran empty without a quit. Message 80, left over from the first
  // pump, arrives, while 81 has gone with its window.
  EXPECT_FALSE(port::pumpMessages(&code));
  EXPECT_EQ(g_received, (std::vector<Message>{{window, 80, 0, 0}}));

  // A post from another thread wakes a waiting message thread.
  std::thread poster([&] {
    // The delay makes it likely that the main thread is already waiting when the post comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port::postMessage(window, 83, 0, 0);
  });
  Message m{};
  EXPECT_TRUE(port::waitMessage(&m, 10000));
  poster.join();
  EXPECT_EQ(m.id, 83u);
  // The queue is empty again, and a timeout of 0 returns at once.
  EXPECT_FALSE(port::waitMessage(&m, 0));
  // Off the message thread a notification is posted, on it sent.
  std::thread notifier([&] { port::sendNotifyMessage(window, 84, 0, 0); });
  // Joined first so that 84 is in the queue before 85 is sent.
  notifier.join();
  g_received.clear();
  EXPECT_TRUE(port::sendNotifyMessage(window, 85, 0, 0));
  // Only 85 has arrived, so 84 is still queued although it was issued earlier. The pump below then
  // delivers it.
  EXPECT_EQ(g_received.size(), 1u);
  EXPECT_FALSE(port::pumpMessages());
  EXPECT_EQ(g_received.back().id, 84u);
}

// --- Display services --------------------------------------------------------

TEST(PortDisplay, AddressSpaceReservation) {
  EXPECT_TRUE(port::reserveAddressSpace(std::size_t{280} << 20));
  // Half of the whole address range is more than a process can get, so the refusal does not depend
  // on the machine's memory.
  EXPECT_FALSE(port::reserveAddressSpace(~std::size_t{0} >> 1));
}

TEST(PortDisplay, OffscreenVideoHasADesktopButNoScreen) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const bool running = port::videoRunning();
  EXPECT_TRUE(port::videoAvailable());
  // Available and visible are different answers: the offscreen driver starts, but nobody could see
  // a window on it.
  EXPECT_FALSE(port::displayVisible());
  EXPECT_GE(port::desktopBitsPerPixel(), 8);
  int x = -1, y = -1, w = 0, h = 0;
  EXPECT_TRUE(port::desktopBounds(&x, &y, &w, &h));
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_EQ(port::videoRunning(), running);  // the probes leave video as they found it
  // Whether the driver brings OpenGL depends on the machine; the probe must
  // answer alike twice.
  const bool gl = port::canCreateGL33();
  EXPECT_EQ(port::canCreateGL33(), gl);
  // The answer is only printed, since either one is valid.
  std::printf("OpenGL 3.3 core: %s\n", gl ? "yes" : "no");
}

TEST(PortDisplay, NoVideoWhenTheDriverCannotStart) {
  // The OpenGL probe keeps video up; ctest runs each test in a process of its own.
  if (port::videoRunning()) GTEST_SKIP() << "video already up in this process";
  const char* before = std::getenv("SDL_VIDEODRIVER");
  // Copied because changing the variable may invalidate the string getenv returned. Afterwards the
  // pointer serves only to tell whether the variable was set at all.
  const std::string saved = before ? before : "";
  // The last argument 1 overwrites a driver already set. The checks that follow are EXPECTs, so a
  // failing one still lets the test reach the lines that restore the environment.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(port::videoAvailable());
  EXPECT_FALSE(port::displayVisible());
  EXPECT_EQ(port::desktopBitsPerPixel(), 0);
  EXPECT_FALSE(port::canCreateGL33());
  int w = 0, h = 0;
  // The position pointers may be null. The size is filled in even on failure, with 640 by 480 as
  // the fallback.
  EXPECT_FALSE(port::desktopBounds(nullptr, nullptr, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // A variable that was not set is removed again instead of being left behind as an empty string.
  if (before)
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
}

TEST(PortDisplay, MessageBoxWithoutAScreenGoesToTheConsole) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const char16_t caption[] = u"Kova 2004";
  // é, a surrogate pair (U+1F600) and an unpaired surrogate.
  const char16_t text[] = {u'B', 0xE9, 0xD83D, 0xDE00, u' ', 0xDC00, u'!', 0};
  ::testing::internal::CaptureStderr();
  // With no screen no button can be pressed, so the result is -1. Caption and text go to stderr as
  // UTF-8, each on a line of its own. The surrogate pair joins into one four-byte character, while
  // the unpaired 0xDC00 becomes the replacement character EF BF BD.
  EXPECT_EQ(port::showMessageBox(caption, text, 1), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kova 2004\nB\xC3\xA9\xF0\x9F\x98\x80 \xEF\xBF\xBD!\n");
  ::testing::internal::CaptureStderr();
  // Null strings count as empty, which leaves just the two line ends.
  EXPECT_EQ(port::showMessageBox(nullptr, nullptr, 3), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n\n");

  EXPECT_EQ(port::messageBoxButtonCount(0), 3);
  EXPECT_EQ(port::messageBoxButtonCount(1), 1);
  EXPECT_EQ(port::messageBoxButtonCount(4), 2);
  EXPECT_EQ(port::messageBoxButtonCount(9), 3);  // out of range: Abort, Retry, Ignore
}

}  // namespace
