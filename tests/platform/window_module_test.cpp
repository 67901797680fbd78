/*
 * Exercises the window module through its WINDOW_ functions with one window shared by the tests.
 * Messages sent to that window reach moduleProc, which offers them to WINDOW_dispatch and falls
 * back on the default window procedure; the tests then read back queued keys, key-down flags and
 * mouse state. The module's state outlives a single test, so the cases put back the handlers, ring
 * size, character source and scan-code table they install. SetUp delivers pending messages and
 * empties the key ring before a test body starts.
 */
#include "platform/window_module.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "port/window.h"

namespace {

// Created by the first successful suite setup and kept for the life of the process; null means
// setup failed.
port::Window* g_window = nullptr;

std::int32_t moduleProc(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  std::int32_t result = 0;
  // The result counts only when the module reports the message as handled; otherwise the default
  // procedure supplies the return value.
  if (WINDOW_dispatch(window, message, wParam, lParam, &result)) return result;
  return port::defaultWindowProc(window, message, wParam, lParam);
}

std::int32_t send(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  return port::sendMessage(g_window, message, wParam, lParam);
}

// Packs the repeat count into the low 16 bits and the scan code from bit 16: keyParam(0x49, 40) is
// 0x00490028. A repeat above 0xFFFF would spill into the scan code.
constexpr std::uint32_t keyParam(std::uint32_t scan, std::uint32_t repeat = 1) { return repeat | scan << 16; }

// WINDOW_popKey returns 0 once nothing is left, which ends the loop. Entries hold the key code in
// the low word and the scan code from bit 16.
std::vector<std::uint32_t> popAll() {
  std::vector<std::uint32_t> keys;
  while (std::uint32_t k = WINDOW_popKey()) keys.push_back(k);
  return keys;
}

// One window under SDL's offscreen driver, handed to the module once for all tests.
class WindowModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The last argument 0 keeps a driver already chosen in the environment. This has to precede
    // videoInit, where the driver is picked.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Suite setup can run again in one process, for instance with repeated runs, and then keeps
    // the existing window.
    if (!g_window) {
      ASSERT_TRUE(port::videoRunning() || port::videoInit());
      port::WindowDesc desc;
      desc.title = "module";
      desc.proc = moduleProc;
      g_window = port::windowCreate(desc);
      ASSERT_NE(g_window, nullptr);
      setmainwindow(g_window, g_window, 0);
    }
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null window.
    ASSERT_NE(g_window, nullptr);
    // Pump first, then drain: delivered messages may themselves push keys.
    port::pumpMessages();
    popAll();
  }
};

// --- Handler table ------------------------------------------------------------

int g_calls = 0;
// Returning 1 marks the message as handled, so dispatch returns true and passes the 7 on.
std::int32_t handledWith7(WindowRecord*, port::Window*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::int32_t* result) {
  ++g_calls;
  *result = 7;
  return 1;
}
// Returning 0 makes dispatch report false, just as for a message without a handler; g_calls tells
// the two cases apart.
std::int32_t notHandled(WindowRecord*, port::Window*, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t*) {
  ++g_calls;
  return 0;
}

// Probes the ids 0 to 0xFFFF one by one, so it needs no access to the table itself. Handlers with
// larger ids would not be counted.
int countHandlers() {
  int n = 0;
  for (std::uint32_t id = 0; id < 0x10000; ++id) n += WINDOW_handler(id) != nullptr;
  return n;
}

TEST_F(WindowModule, HandlerTableIsSortedReplacesRemovesAndHoldsAtMost128) {
  // The module registers handlers of its own, so later counts are relative to this one.
  const int before = countHandlers();
  ASSERT_GT(before, 0);  // the module's own
  // Out of order inserts are all found.
  for (std::uint32_t id : {50003u, 50001u, 50004u, 50000u, 50002u}) WINDOW_setHandler(id, notHandled);
  for (std::uint32_t id = 50000; id <= 50004; ++id) EXPECT_EQ(WINDOW_handler(id), notHandled) << id;

  std::int32_t result = 0;
  g_calls = 0;
  EXPECT_FALSE(WINDOW_dispatch(nullptr, 50002, 0, 0, &result));
  WINDOW_setHandler(50002, handledWith7);  // replace
  EXPECT_TRUE(WINDOW_dispatch(nullptr, 50002, 0, 0, &result));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(g_calls, 2);
  // No handler has this id: dispatch is false again, but the call count stays at 2.
  EXPECT_FALSE(WINDOW_dispatch(nullptr, 59999, 0, 0, &result));
  EXPECT_EQ(g_calls, 2);

  WINDOW_setHandler(50001, nullptr);  // remove
  EXPECT_EQ(WINDOW_handler(50001), nullptr);
  EXPECT_EQ(WINDOW_handler(50000), notHandled);
  EXPECT_EQ(WINDOW_handler(50002), handledWith7);
  // Five ids were added and one removed; replacing 50002 did not take a second slot.
  EXPECT_EQ(countHandlers(), before + 4);

  // Fill the table: additions past 128 are ignored, replacing still works.
  std::uint32_t id = 60000;
  while (countHandlers() < WINDOW_MAX_HANDLERS) WINDOW_setHandler(id++, notHandled);
  // The table is full here, so this new id must be dropped without pushing out another entry.
  WINDOW_setHandler(40000, notHandled);
  EXPECT_EQ(WINDOW_handler(40000), nullptr);
  EXPECT_EQ(countHandlers(), WINDOW_MAX_HANDLERS);
  WINDOW_setHandler(50000, handledWith7);
  EXPECT_EQ(WINDOW_handler(50000), handledWith7);
  // Removing one filler frees the slot that 40000 then takes.
  WINDOW_setHandler(60000, nullptr);
  WINDOW_setHandler(40000, notHandled);
  EXPECT_EQ(WINDOW_handler(40000), notHandled);

  // Sweeps the test's ids, from 40000 up to the last filler. Most numbers in between have no
  // handler, so removing an absent id must do nothing. The final count shows that the module's own
  // handlers survived.
  for (std::uint32_t k = 40000; k < id; ++k) WINDOW_setHandler(k, nullptr);
  EXPECT_EQ(countHandlers(), before);
}

// --- Keys ---------------------------------------------------------------------

TEST_F(WindowModule, KeyDownGivesTheExtendedCodesOfNavigationAndFunctionKeys) {
  struct Case {
    std::uint32_t vkey;
    std::uint8_t scan;
    std::uint16_t code;
  };
  // The code is the scan code shifted left by 8, except for the last two function keys: scan 0x57
  // gives 0x8700 and 0x58 gives 0x8800. Navigation keys share scan and code with a numpad digit.
  const Case cases[] = {
      {port::VKEY_PRIOR, 0x49, 0x4900},   {port::VKEY_NUMPAD0 + 9, 0x49, 0x4900},
      {port::VKEY_NEXT, 0x51, 0x5100},    {port::VKEY_NUMPAD0 + 3, 0x51, 0x5100},
      {port::VKEY_END, 0x4F, 0x4F00},     {port::VKEY_NUMPAD0 + 1, 0x4F, 0x4F00},
      {port::VKEY_HOME, 0x47, 0x4700},    {port::VKEY_NUMPAD0 + 7, 0x47, 0x4700},
      {port::VKEY_LEFT, 0x4B, 0x4B00},    {port::VKEY_NUMPAD0 + 4, 0x4B, 0x4B00},
      {port::VKEY_UP, 0x48, 0x4800},      {port::VKEY_NUMPAD0 + 8, 0x48, 0x4800},
      {port::VKEY_RIGHT, 0x4D, 0x4D00},   {port::VKEY_NUMPAD0 + 6, 0x4D, 0x4D00},
      {port::VKEY_DOWN, 0x50, 0x5000},    {port::VKEY_NUMPAD0 + 2, 0x50, 0x5000},
      {port::VKEY_INSERT, 0x52, 0x5200},  {port::VKEY_NUMPAD0 + 0, 0x52, 0x5200},
      {port::VKEY_DELETE, 0x53, 0x5300},  {port::VKEY_NUMPAD0 + 5, 0x4C, 0x4C00},
      {port::VKEY_F1, 0x3B, 0x3B00},      {port::VKEY_F1 + 9, 0x44, 0x4400},
      {port::VKEY_F1 + 10, 0x57, 0x8700}, {port::VKEY_F1 + 11, 0x58, 0x8800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(port::MSG_KEYDOWN, c.vkey, keyParam(c.scan)), 0);
    EXPECT_EQ(WINDOW_popKey(), c.code | static_cast<std::uint32_t>(c.scan) << 16) << std::hex << c.vkey;
    send(port::MSG_KEYUP, c.vkey, keyParam(c.scan));
  }
  // Other keys have no code: not handled, nothing pushed, but marked down.
  std::int32_t result = 0;
  // Calls dispatch directly because send() would hide the false return behind the default
  // procedure's result.
  EXPECT_FALSE(WINDOW_dispatch(g_window, port::MSG_KEYDOWN, 'A', keyParam(0x1E), &result));
  EXPECT_TRUE(WINDOW_keyDown(0x1E));
  EXPECT_EQ(WINDOW_popKey(), 0u);
  send(port::MSG_KEYUP, 'A', keyParam(0x1E));
  EXPECT_FALSE(WINDOW_keyDown(0x1E));
}

TEST_F(WindowModule, RepeatCountIsBoundedByTheRing) {
  // 40 repeats push at most 32 entries; a ring of 32 holds 31 of them.
  send(port::MSG_KEYDOWN, port::VKEY_PRIOR, keyParam(0x49, 40));
  std::vector<std::uint32_t> keys = popAll();
  EXPECT_EQ(keys.size(), 31u);
  for (std::uint32_t k : keys) EXPECT_EQ(k, 0x4900u | 0x49u << 16);

  WINDOW_setKeyRingSize(64);
  // Character messages also honour the repeat count. A ring of 64 has room for 40 entries, so none
  // are lost.
  send(port::MSG_CHAR, 'z', keyParam(0x2C, 40));
  EXPECT_EQ(popAll().size(), 40u);
  WINDOW_setKeyRingSize(WINDOW_DEFAULT_KEY_RING);

  // A full ring loses its oldest entry.
  WINDOW_setKeyRingSize(4);
  // A ring of 4 holds three entries, so pushing 1 to 5 leaves 3, 4 and 5. With scan 0 an entry
  // equals its code.
  for (std::uint16_t k = 1; k <= 5; ++k) WINDOW_pushKey(k, 0);
  EXPECT_EQ(popAll(), (std::vector<std::uint32_t>{3, 4, 5}));
  // Sizes too small to hold a key are raised to the smallest working ring.
  for (int size : {0, -3, 1}) {
    // The smallest working ring holds one key, so pushing 8 displaces 7.
    WINDOW_setKeyRingSize(size);
    WINDOW_pushKey(7, 0);
    WINDOW_pushKey(8, 0);
    EXPECT_EQ(popAll(), (std::vector<std::uint32_t>{8})) << size;
  }
  WINDOW_setKeyRingSize(WINDOW_DEFAULT_KEY_RING);
}

// Maps scans 0x02 to 0x0B to '1' through '9' and then '0': 0x03 gives (3 - 1) % 10 = 2, and 0x0B
// gives 10 % 10 = 0. Returning 0 means no character.
std::uint16_t digitsOnly(std::uint8_t scan) {
  return scan >= 0x02 && scan <= 0x0B ? static_cast<std::uint16_t>('0' + (scan - 1) % 10) : 0;
}

TEST_F(WindowModule, EntriesWithoutCodeTakeTheKeyboardsCharacterOrAreSkipped) {
  WINDOW_pushKey(0, 0x10);  // no character: skipped
  WINDOW_pushKey(0, 0x03);  // '2'
  WINDOW_pushKey(0x4800, 0x48);
  // No character source yet: the two entries without a code are skipped.
  EXPECT_EQ(WINDOW_popKey(), 0x4800u | 0x48u << 16);
  EXPECT_EQ(WINDOW_popKey(), 0u);
  WINDOW_setCharacterSource(digitsOnly);
  // Scan 0x10 lies outside the digits, so it is still skipped and the first visible entry is '2'.
  WINDOW_pushKey(0, 0x10);
  WINDOW_pushKey(0, 0x03);
  WINDOW_pushKey(0x4800, 0x48);
  EXPECT_EQ(WINDOW_peekKey(), '2' | 0x03u << 16);
  EXPECT_EQ(WINDOW_peekKey(), '2' | 0x03u << 16);  // peeking leaves it
  EXPECT_EQ(WINDOW_popKey(), '2' | 0x03u << 16);
  EXPECT_EQ(WINDOW_popKey(), 0x4800u | 0x48u << 16);
  EXPECT_EQ(WINDOW_popKey(), 0u);

  // Raw keys push scan codes alone, which the character source turns into text.
  WINDOW_setRawKeys(true);
  // The same virtual key gave an extended code before; in raw mode only scan 0x04 counts, which
  // digitsOnly turns into '3'.
  send(port::MSG_KEYDOWN, port::VKEY_PRIOR, keyParam(0x04));
  EXPECT_EQ(WINDOW_popKey(), '3' | 0x04u << 16);
  WINDOW_setRawKeys(false);
  WINDOW_setCharacterSource(nullptr);
  send(port::MSG_KEYUP, port::VKEY_PRIOR, keyParam(0x04));
}

TEST_F(WindowModule, TypedTextReachesTheKeyRing) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(port::windowSdl(g_window));
  e.key.keysym.scancode = SDL_SCANCODE_A;
  e.key.keysym.sym = SDLK_a;
  SDL_PushEvent(&e);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = e.key.windowID;
  std::strcpy(t.text.text, "a\xC3\xBC");  // a, ü
  SDL_PushEvent(&t);
  // SDL_PushEvent copies the event, so the same struct can be reused for the release.
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
  port::pumpMessages();
  // The UTF-8 pair C3 BC arrives as the single character 0xFC. Both characters carry 0x1E, the
  // scan code of the key pressed before the text.
  EXPECT_EQ(popAll(), (std::vector<std::uint32_t>{'a' | 0x1Eu << 16, 0xFC | 0x1Eu << 16}));
  EXPECT_FALSE(WINDOW_keyDown(0x1E));
}

TEST_F(WindowModule, EitherShiftReleaseClearsBothAndFocusLossClearsAll) {
  send(port::MSG_KEYDOWN, port::VKEY_SHIFT, keyParam(0x2A));
  send(port::MSG_KEYDOWN, port::VKEY_SHIFT, keyParam(0x36));
  send(port::MSG_KEYDOWN, 'Q', keyParam(0x10));
  EXPECT_TRUE(WINDOW_keyDown(0x2A));
  EXPECT_TRUE(WINDOW_keyDown(0x36));
  // Only the second shift is released, yet both flags must clear; the unrelated key 0x10 stays
  // down as a control.
  send(port::MSG_KEYUP, port::VKEY_SHIFT, keyParam(0x36) | port::KEYPARAM_RELEASED);
  EXPECT_FALSE(WINDOW_keyDown(0x2A));
  EXPECT_FALSE(WINDOW_keyDown(0x36));
  EXPECT_TRUE(WINDOW_keyDown(0x10));

  // A scan-code table applies to key-down and key-up alike.
  std::uint8_t table[128];
  for (int i = 0; i < 128; ++i) table[i] = static_cast<std::uint8_t>(i);
  // An identity table with one change, so scan 0x1E is recorded as 0x30.
  table[0x1E] = 0x30;
  WINDOW_setScanCodeTable(table);
  send(port::MSG_KEYDOWN, 'A', keyParam(0x1E));
  EXPECT_TRUE(WINDOW_keyDown(0x30));
  EXPECT_FALSE(WINDOW_keyDown(0x1E));

  // Neither 0x10 nor 0x30 has had a key-up, so only the loss of focus can clear them.
  send(port::MSG_ACTIVATE, port::ACTIVATE_INACTIVE, 0);
  EXPECT_FALSE(WINDOW_isActive());
  EXPECT_FALSE(WINDOW_keyDown(0x10));
  EXPECT_FALSE(WINDOW_keyDown(0x30));
  // Removed before the local array goes out of scope.
  WINDOW_setScanCodeTable(nullptr);
  send(port::MSG_ACTIVATE, port::ACTIVATE_ACTIVE, 0);
  EXPECT_TRUE(WINDOW_isActive());
}

// --- Mouse --------------------------------------------------------------------

TEST_F(WindowModule, MouseIsClampedToTheRectangle) {
  // Until a rectangle is set nothing is clamped.
  send(port::MSG_MOUSEMOVE, 0, 500 | 400 << 16);
  std::int32_t x0 = 0, y0 = 0;
  WINDOW_mouseState(nullptr, &x0, &y0);
  EXPECT_EQ(x0, 500);
  EXPECT_EQ(y0, 400);

  WINDOW_setMouseClamp(0, 0, 99, 49);
  // The position packs x in the low word and y in the high word, both signed: 0xFFF6 is -10. The
  // rectangle's bounds are inclusive, so (150, -10) becomes (99, 0). Left and middle give bits 1
  // and 4, while shift is not reported as a button.
  send(port::MSG_LBUTTONDOWN, port::MOUSEKEY_LEFT | port::MOUSEKEY_MIDDLE | port::MOUSEKEY_SHIFT,
       150 | static_cast<std::uint32_t>(0xFFF6) << 16);  // (150, -10)
  std::uint32_t buttons = 0;
  std::int32_t x = 0, y = 0;
  WINDOW_mouseState(&buttons, &x, &y);
  EXPECT_EQ(buttons, 1u | 4u);
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 0);
  send(port::MSG_MOUSEMOVE, port::MOUSEKEY_RIGHT, 40 | 30 << 16);
  WINDOW_mouseState(&buttons, &x, &y);
  // The button state is replaced by each message's flags, not accumulated: left and middle are
  // gone.
  EXPECT_EQ(buttons, 2u);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  // A smaller rectangle moves the stored position into it.
  WINDOW_setMouseClamp(0, 0, 20, 10);
  WINDOW_mouseState(nullptr, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 10);
  WINDOW_setMousePosition(-3, 4);
  WINDOW_mouseState(nullptr, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 4);
  // Spans the whole signed 16-bit range, so no position a message can carry is clamped afterwards.
  WINDOW_setMouseClamp(-32768, -32768, 32767, 32767);
  send(port::MSG_LBUTTONUP, 0, 0);
}

}  // namespace
