#include "port/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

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
