#include "port/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/virtual_pad.h"

namespace {

port::InputDeviceInfo pad(const char* name, bool rumble) {
  port::InputDeviceInfo info;
  info.kind = port::INPUTDEV_JOYSTICK;
  info.axisMask = 0x3;
  info.buttonMask = 0xF;
  info.forceFeedback = rumble;
  std::snprintf(info.productName, sizeof info.productName, "%s", name);
  return info;
}

// The listed number of a device with the product name (-1: none).
int find(const char* name) {
  for (int i = 0; i < port::inputDeviceCount(); ++i) {
    port::InputDeviceInfo info;
    if (port::inputDeviceInfo(i, &info) && std::strcmp(info.productName, name) == 0) return i;
  }
  return -1;
}

TEST(PortInput, ScriptedDevicesAreListedAfterTheRealOnes) {
  port::scriptClear();
  port::inputOpen();
  const int real = port::inputDeviceCount();
  const int a = port::scriptAddDevice(pad("Pad A", true));
  port::scriptAddDevice(pad("Pad B", false));
  EXPECT_EQ(port::inputDeviceCount(), real);  // listed at the next open
  port::inputOpen();
  ASSERT_EQ(port::inputDeviceCount(), real + 2);
  EXPECT_EQ(find("Pad A"), real);
  EXPECT_EQ(find("Pad B"), real + 1);

  port::JoystickState s;
  s.axes[0] = 12;
  s.buttons = 5;
  port::scriptSetJoystick(a, s);
  port::JoystickState got;
  ASSERT_TRUE(port::inputReadJoystick(real, &got));
  EXPECT_EQ(got.axes[0], 12);
  EXPECT_EQ(got.axes[1], 0x8000);
  EXPECT_EQ(got.buttons, 5u);
  EXPECT_FALSE(port::inputReadJoystick(real + 2, &got));
  EXPECT_FALSE(port::inputReadJoystick(-1, &got));

  // Rumble only where there is force feedback; strength is bounded.
  EXPECT_TRUE(port::inputRumble(real, 150, 300));
  EXPECT_FALSE(port::inputRumble(real + 1, 50, 300));
  EXPECT_EQ(port::scriptRumble(a).count, 1);
  EXPECT_EQ(port::scriptRumble(a).percent, 100);
  EXPECT_EQ(port::scriptRumble(a).milliseconds, 300u);

  // Cleared scripts leave listed entries that read nothing until the next open.
  port::scriptClear();
  EXPECT_FALSE(port::inputReadJoystick(real, &got));
  EXPECT_FALSE(port::inputRumble(real, 50, 10));
  port::inputOpen();
  EXPECT_EQ(port::inputDeviceCount(), real);
  port::inputClose();
  EXPECT_EQ(port::inputDeviceCount(), 0);
}

TEST(PortInput, ScriptedKeyboardReplacesTheSystemKeys) {
  port::scriptClear();
  port::InputDeviceInfo keyboard;
  keyboard.kind = port::INPUTDEV_KEYBOARD;
  port::scriptAddDevice(keyboard);
  port::inputOpen();
  port::scriptSetKey(0xC8, true);
  port::scriptSetKey(0x1E, true);
  port::scriptSetKey(0x1E, false);
  std::uint8_t keys[256];
  port::inputReadKeyboard(keys);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(keys[i], i == 0xC8 ? 0x80 : 0) << i;
  port::scriptClear();
  port::inputClose();
}

TEST(PortInput, OverlongNamesAreCut) {
  port::scriptClear();
  port::InputDeviceInfo info = pad("", false);
  std::memset(info.productName, 'x', sizeof info.productName);  // no terminator
  port::scriptAddDevice(info);
  port::inputOpen();
  port::InputDeviceInfo got;
  ASSERT_TRUE(port::inputDeviceInfo(port::inputDeviceCount() - 1, &got));
  EXPECT_EQ(std::strlen(got.productName), sizeof got.productName - 1);
  port::scriptClear();
  port::inputClose();
}

}  // namespace

namespace {

// An SDL virtual game controller as a real pad: listed in the neutral layout,
// its face button read as the pass button, the d-pad steering while the stick
// rests, and a rumble reaching it.
int g_virtualRumbles = 0;
int rumbleVirtual(void*, Uint16 low, Uint16) {
  if (low > 0) ++g_virtualRumbles;
  return 0;
}

TEST(PortInput, VirtualGameControllerReadsInTheNeutralLayoutAndRumbles) {
  port::scriptClear();
  port::inputOpen();
  const int index = virtualpad::attach("Virtual Test Pad", rumbleVirtual);
  if (index < 0) GTEST_SKIP() << "no virtual joysticks here: " << SDL_GetError();
  SDL_Joystick* handle = SDL_JoystickOpen(index);
  ASSERT_NE(handle, nullptr);
  port::inputOpen();
  const int device = find("Virtual Test Pad");
  ASSERT_GE(device, 0);
  port::InputDeviceInfo info;
  ASSERT_TRUE(port::inputDeviceInfo(device, &info));
  EXPECT_TRUE(info.neutralLayout);

  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickUpdate();
  port::JoystickState s;
  ASSERT_TRUE(port::inputReadJoystick(device, &s));
  EXPECT_EQ(s.buttons, 1u << 4);  // the pass button
  EXPECT_EQ(s.axes[0], 0);        // the d-pad steers left while the stick rests
  EXPECT_EQ(s.axes[1], 0x8000);

  g_virtualRumbles = 0;
  port::inputRumble(device, 100, 200);
  EXPECT_EQ(g_virtualRumbles, 1);

  SDL_JoystickClose(handle);
  SDL_JoystickDetachVirtual(index);
  port::inputClose();
}

}  // namespace
