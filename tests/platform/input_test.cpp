#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "file_fixture.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/window_module.h"
#include "port/input.h"

namespace {

port::InputDeviceInfo padInfo(const char* name, std::uint32_t axisMask, int buttons, bool rumble) {
  port::InputDeviceInfo info;
  info.kind = port::INPUTDEV_JOYSTICK;
  info.axisMask = axisMask;
  info.buttonMask = (1u << buttons) - 1;
  info.forceFeedback = rumble;
  std::snprintf(info.productName, sizeof info.productName, "%s", name);
  std::snprintf(info.instanceName, sizeof info.instanceName, "%s", name);
  return info;
}

port::InputDeviceInfo keyboardInfo() {
  port::InputDeviceInfo info;
  info.kind = port::INPUTDEV_KEYBOARD;
  std::snprintf(info.productName, sizeof info.productName, "Keyboard");
  return info;
}

// The descriptor of the device whose product name is given (null: none).
DeviceDescriptor* descriptorNamed(const char* name) {
  for (int i = 0; i < INPUT_descriptorCount(); ++i) {
    DeviceDescriptor* d = INPUT_descriptor(i);
    const auto* info = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(d->device, INPUT_STATE_ABOUT));
    if (info && std::strcmp(info->productName, name) == 0) return d;
  }
  return nullptr;
}

int descriptorIndex(const DeviceDescriptor* d) {
  for (int i = 0; i < INPUT_descriptorCount(); ++i)
    if (INPUT_descriptor(i) == d) return i;
  return -1;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    port::scriptClear();
    INPUT_setFiles("", "", "");
    INPUTSYS_control(27, nullptr, 0);  // default key bindings
    INPUTSYS_setWaitingForKey(false);
    INPUT_setMatchMode(false);
  }
  void TearDown() override {
    INPUT_release();
    port::scriptClear();
  }
  // Lists the scripted devices and sets them up.
  void open() {
    INPUT_init();
    SYSDEVICE_init();
  }
};

DeviceSample read(DeviceDescriptor* d) {
  DeviceSample s{};
  d->read(d, &s);
  return s;
}

TEST_F(Input, OpensWithNoDevicesAtAll) {
  open();
  // Only the machine's own pads can be there (none on a build machine).
  const auto count = INPUT_getstate(0, INPUT_STATE_COUNT);
  EXPECT_EQ(count, INPUT_joystickCount());
  EXPECT_EQ(INPUT_descriptorCount(), std::min<int>(static_cast<int>(count), INPUT_MAX_DESCRIPTORS));
  // Devices outside the table give 0.
  EXPECT_EQ(INPUT_getstate(40, INPUT_STATE_ABOUT), 0);
  EXPECT_EQ(INPUT_getstate(-1, INPUT_STATE_READ), 0);
  EXPECT_EQ(INPUT_getstate(40, INPUT_STATE_AXISMODE), 0);
  INPUT_rumble(3, 5, 15);  // no such slot: nothing happens
}

TEST_F(Input, ScriptedPadGivesDirectionsButtonsAndSticks) {
  // x, y, rotation x, rotation y; twelve buttons; rumble.
  const int pad = port::scriptAddDevice(padInfo("Quellan Tarnby Gamepad (USB)", 0x1B, 12, true));
  open();
  DeviceDescriptor* d = descriptorNamed("Quellan Tarnby Gamepad (USB)");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->controllerType, 14);
  EXPECT_EQ(d->buttonCount, 12);
  EXPECT_EQ(d->axisRange, 0xFFFF);
  EXPECT_EQ(d->mappingActive, 0);

  // At rest the pad reports nothing.
  EXPECT_EQ(read(d).present, 0);

  port::JoystickState s;
  s.axes[0] = 0x3FFF;  // left
  s.axes[3] = 115 * 257;  // rotation x: within the dead zone
  s.axes[4] = 114 * 257;  // rotation y: just outside it
  s.buttons = 1u << 0 | 1u << 11 | 1u << 12;  // the 13th button gives no bit
  port::scriptSetJoystick(pad, s);
  DeviceSample sample = read(d);
  EXPECT_EQ(sample.present, 1);
  EXPECT_EQ(sample.word0, INPUT_DIR_LEFT | (1u | 1u << 11) << INPUT_BUTTON_SHIFT);
  EXPECT_EQ(sample.word1, INPUT_WORD1_ANALOGUE);
  EXPECT_EQ(sample.axes[0], 63);
  EXPECT_EQ(sample.axes[1], 127);
  EXPECT_EQ(sample.axes[2], 127);
  EXPECT_EQ(sample.axes[3], 114);

  // Once present it stays so; 0x4000 is not yet a direction, 0xC001 is.
  s = port::JoystickState{};
  s.axes[0] = 0x4000;
  s.axes[1] = 0xC001;
  port::scriptSetJoystick(pad, s);
  sample = read(d);
  EXPECT_EQ(sample.present, 1);
  EXPECT_EQ(sample.word0, INPUT_DIR_DOWN);
  s.axes[0] = 0xC001;
  s.axes[1] = 0x3FFF;
  port::scriptSetJoystick(pad, s);
  EXPECT_EQ(read(d).word0, INPUT_DIR_UP | INPUT_DIR_RIGHT);

  // Rumble reaches the device: magnitude 5 is full strength, 15 fifteenths a second.
  INPUT_rumble(descriptorIndex(d), 5, 15);
  const port::ScriptRumble r = port::scriptRumble(pad);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.percent, 100);
  EXPECT_EQ(r.milliseconds, 1000u);
  INPUT_rumble(descriptorIndex(d), 9, 3);  // magnitudes above 5 are full
  EXPECT_EQ(port::scriptRumble(pad).percent, 100);
  EXPECT_EQ(port::scriptRumble(pad).milliseconds, 200u);
}

TEST_F(Input, PadWithoutRumbleGetsNoEffect) {
  const int pad = port::scriptAddDevice(padInfo("AxisPad", 0x3, 4, false));
  open();
  DeviceDescriptor* d = descriptorNamed("AxisPad");
  ASSERT_NE(d, nullptr);
  INPUT_rumble(descriptorIndex(d), 3, 15);
  EXPECT_EQ(port::scriptRumble(pad).count, 0);
}

// The match's vibrate hook: the control slot's local pad rumbles at strength
// x 20 percent for duration fifteenths of a second; a slot without a pad, or
// whose pad cannot rumble, feels nothing.
TEST_F(Input, VibrateReachesThePadBehindTheControlSlot) {
  const int first = port::scriptAddDevice(padInfo("AxisPad", 0x3, 4, true));
  const int second = port::scriptAddDevice(padInfo("TarnbyRumblePad", 0x3, 4, true));
  open();
  INPUTSYS_control(0, nullptr, 0);
  for (int i = 0; i < INPUT_descriptorCount(); ++i) INPUTSYS_addDevice(*INPUT_descriptor(i));
  const int secondPad = descriptorIndex(descriptorNamed("TarnbyRumblePad"));
  ASSERT_GE(secondPad, 0);
  ASSERT_EQ(INPUTSEL_addPad(0, 1, secondPad), secondPad);
  INPUTSEL_assignControlSlots(false);  // slot 0: the second pad
  EXPECT_EQ(PAD_vibrate(0, 2, 0.3f, 15), 1);
  EXPECT_EQ(PAD_vibrate(1, 5, 0.0f, 15), 1);  // no pad behind slot 1
  EXPECT_EQ(PAD_vibrate(-1, 5, 0.0f, 15), 1);
  const port::ScriptRumble felt = port::scriptRumble(second);
  EXPECT_EQ(felt.count, 1);
  EXPECT_EQ(felt.percent, 40);
  EXPECT_EQ(felt.milliseconds, 1000u);
  EXPECT_EQ(port::scriptRumble(first).count, 0);
  INPUTSEL_removeAllPad();
  INPUTSEL_assignControlSlots(false);
  INPUTSYS_control(1, nullptr, 0);
}

TEST_F(Input, SecondStickFollowsTheControllerType) {
  struct Case {
    const char* name;
    std::uint32_t axes;  // x, y, z, rx, ry, rz, s0, s1
    std::uint8_t x2, y2;
  };
  // Axis values that read back as their own byte: z 10, rx 20, ry 30, rz 40, slider 0 50.
  const Case cases[] = {
      {"AxisPad", 0x27, 10, 40},               // type 12: z, rotation z
      {"DrevikAftershock", 0x27, 40, 10},  // type 26: rotation z, z
      {"TarnbyActionPad", 0x3F, 127, 127},    // type 21: none
      {"TarnbyRumblePad", 0x67, 40, 50},      // type 17, slider and z: rz, slider 0
      {"OstermVexroOpenPlayPro", 0x27, 127, 127},  // type 22: rotation x/y only
      {"Default", 0x27, 40, 10},               // others: rz and z when no slider
      {"Default", 0x67, 127, 127},             // ... but not with a slider
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port::scriptClear();
    const int pad = port::scriptAddDevice(padInfo(c.name, c.axes, 4, false));
    open();
    DeviceDescriptor* d = descriptorNamed(c.name);
    ASSERT_NE(d, nullptr);
    port::JoystickState s;
    s.buttons = 1;
    s.axes[2] = 10 * 257;
    s.axes[3] = 20 * 257;
    s.axes[4] = 30 * 257;
    s.axes[5] = 40 * 257;
    s.axes[6] = 50 * 257;
    port::scriptSetJoystick(pad, s);
    const DeviceSample sample = read(d);
    EXPECT_EQ(sample.axes[2], c.x2);
    EXPECT_EQ(sample.axes[3], c.y2);
    INPUT_release();
  }
}

TEST_F(Input, NamesAreClassifiedWithSuffixesAndMakerWords) {
  EXPECT_TRUE(INPUT_namesEqual("Quellan Tarnby Gamepad", "quellantarnby-game.pad\xC3\xA9"));
  EXPECT_FALSE(INPUT_namesEqual("AxisPad", "AxisPad2"));
  struct Case {
    const char* name;
    std::int32_t type;
  };
  const Case cases[] = {
      {"Quellan Tarnby Gamepad (USB)", 14},
      {"TarnbyGamepad", 14},
      {"Keyboard", 1},
      {"KP-4410 Dual USB Joypad", 28},
      {"Pollund GamePad Pro (GamePort)", 7},
      {"AxisPad auto detect", 12},
      {"Unknown Stick", 3},
      {"AxisPad turbo", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(INPUTSYS_classifyPad(c.name, false), c.type) << c.name;
  EXPECT_EQ(INPUTSYS_classifyPad("anything", true), 1);
}

TEST_F(Input, MakerWordGivesTypeAndDefaultButtonMap) {
  const int pad = port::scriptAddDevice(padInfo("Pollund Spacepad", 0x3, 12, false));
  port::scriptAddDevice(padInfo("Stranger", 0x3, 6, false));
  open();
  DeviceDescriptor* d = descriptorNamed("Pollund Spacepad");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->controllerType, 7);
  EXPECT_EQ(d->mappingActive, 1);
  // Button value 8 (n = 3) comes from physical button 5 on these pads.
  port::JoystickState s;
  s.buttons = 1u << 4;
  port::scriptSetJoystick(pad, s);
  EXPECT_EQ(read(d).word0, 8u << INPUT_BUTTON_SHIFT);
  DeviceDescriptor* other = descriptorNamed("Stranger");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->controllerType, 3);
  EXPECT_EQ(other->buttonCount, 6);
}

TEST_F(Input, ConfigurationRecordsAreParsedAndBounded) {
  std::int32_t type = 0, count = 0;
  std::uint16_t codes[16] = {};
  const std::string text =
      "\"Other Pad\" 4 \"AxisPad\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
      "\"My Pad\" 40 \"Quellan Tarnby Gamepad\" 0\n 2 1 3 4 5 6 7 8 9 10 11 12 0 0 0 0\n";
  ASSERT_TRUE(INPUT_findConfigRecord(text.data(), text.size(), "my-pad", &type, &count, codes));
  EXPECT_EQ(type, 14);
  EXPECT_EQ(count, 16);  // 40 is taken as 16
  EXPECT_EQ(codes[0], 2);
  EXPECT_EQ(codes[1], 1);
  ASSERT_TRUE(INPUT_findConfigRecord(text.data(), text.size(), "OtherPad", &type, &count, codes));
  EXPECT_EQ(type, 12);
  EXPECT_EQ(count, 4);
  EXPECT_FALSE(INPUT_findConfigRecord(text.data(), text.size(), "Absent", &type, &count, codes));

  // Hostile files: an over-long name, a missing closing quote, a cut record.
  const std::string longName(100000, 'x');
  const std::string hostile[] = {
      "\"" + longName + "\" 4 \"" + longName + "\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
      "\"My Pad 4 \"AxisPad\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
      "\"My Pad\" 4 \"AxisPad\" 0 1 2 3",
      "\"My Pad\" 4 \"AxisPad",
      "\"",
      "",
  };
  for (const std::string& h : hostile)
    EXPECT_FALSE(INPUT_findConfigRecord(h.data(), h.size(), "My Pad", &type, &count, codes)) << h.substr(0, 40);
  // An over-long name still compares by its kept part without overrunning anything.
  const std::string longRecord =
      "\"" + longName + "\" 3 \"AxisPad\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
  EXPECT_FALSE(INPUT_findConfigRecord(longRecord.data(), longRecord.size(), "x", &type, &count, codes));
}

TEST_F(Input, ConfigurationFileAppliesAndTheLogSaysSo) {
  filetest::TempFolder folder;
  const std::string user = folder.path() + "/config.dat";
  const std::string data = folder.path() + "/data_config.dat";
  const std::string log = folder.path() + "/joysticks.txt";
  std::ofstream(user) << "\"Stick A\" 3 \"QuellanDualGrip\" 0 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  std::ofstream(data) << "\"Stick A\" 5 \"AxisPad\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                         "\"Stick B\" 6 \"AxisPad\" 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  INPUT_setFiles(user.c_str(), data.c_str(), log.c_str());
  const int a = port::scriptAddDevice(padInfo("Stick A", 0x3, 8, false));
  port::scriptAddDevice(padInfo("Stick B", 0x3, 8, false));
  port::scriptAddDevice(padInfo("Stick C", 0x3, 8, false));
  open();
  DeviceDescriptor* da = descriptorNamed("Stick A");
  DeviceDescriptor* db = descriptorNamed("Stick B");
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(da->controllerType, 19);  // the user's file wins
  EXPECT_EQ(da->buttonCount, 3);
  EXPECT_EQ(da->mappingActive, 1);
  EXPECT_EQ(db->controllerType, 12);
  EXPECT_EQ(db->buttonCount, 6);
  // Physical button 2 gives button value 1 on stick A.
  port::JoystickState s;
  s.buttons = 1u << 1;
  port::scriptSetJoystick(a, s);
  EXPECT_EQ(read(da).word0, 1u << INPUT_BUTTON_SHIFT);

  std::ifstream in(log);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_NE(got.str().find("YES\t\"Stick A\"\n"), std::string::npos) << got.str();
  EXPECT_NE(got.str().find("YES\t\"Stick B\"\n"), std::string::npos);
  EXPECT_NE(got.str().find("NO\t\"Stick C\"\n"), std::string::npos);
}

TEST_F(Input, ScriptedKeyboardGivesTheSample) {
  port::scriptAddDevice(keyboardInfo());
  open();
  DeviceDescriptor* k = INPUT_descriptor(0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->controllerType, 1);
  ASSERT_EQ(k->read, INPUT_readKeyboard);

  struct Case {
    std::uint8_t keys[3];
    std::uint32_t word0;
    std::uint8_t request;
    std::uint8_t axes[4];
  };
  const std::uint32_t up = INPUT_DIR_UP, down = INPUT_DIR_DOWN, left = INPUT_DIR_LEFT, right = INPUT_DIR_RIGHT;
  const Case cases[] = {
      {{0xC8}, up, 0, {127, 127, 127, 127}},
      {{0x47}, up | left, 0, {127, 127, 127, 127}},       // keypad 7
      {{0x51}, down | right, 0, {127, 127, 127, 127}},    // keypad 3
      {{0x1E, 0x1C}, (1u | 4u) << 10, 0, {127, 127, 127, 127}},  // A and Enter
      {{0x01}, 512u << 10, 1, {127, 127, 127, 127}},      // Escape: button and request
      {{0x3C, 0x0F}, 0, 25, {127, 127, 127, 127}},        // F2 and Tab: the later in order
      {{0x2A, 0xCD, 0xC8}, 0, 0, {127, 127, 255, 255}},   // Shift: the second stick
      {{0x36, 0xCB, 0xD0}, 0, 0, {127, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::uint8_t key : c.keys)
      if (key) port::scriptSetKey(key, true);
    const DeviceSample s = read(k);
    EXPECT_EQ(s.word0, c.word0) << int(c.keys[0]);
    EXPECT_EQ(s.request, c.request) << int(c.keys[0]);
    EXPECT_EQ(s.present, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.axes[i], c.axes[i]) << int(c.keys[0]) << " axis " << i;
    for (std::uint8_t key : c.keys)
      if (key) port::scriptSetKey(key, false);
  }

  // The keyboard reads the input command system's bindings: once a key is
  // bound to button 1 it replaces A.
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{0}), 0x30);
  port::scriptSetKey(0x1E, true);
  port::scriptSetKey(0x30, true);
  EXPECT_EQ(read(k).word0, 1u << 10);
  port::scriptSetKey(0x30, false);
  EXPECT_EQ(read(k).word0, 0u);
  port::scriptSetKey(0x1E, false);
  INPUTSYS_control(27, nullptr, 0);

  // Typed characters reach the sample outside match mode only.
  WINDOW_setKeyRingSize(8);
  WINDOW_pushKey('q', 0x10);
  EXPECT_EQ(read(k).character, static_cast<std::uint32_t>('q'));
  INPUT_setMatchMode(true);
  WINDOW_pushKey('w', 0x11);
  EXPECT_EQ(read(k).character, 0u);
  INPUT_setMatchMode(false);
  EXPECT_EQ(read(k).character, static_cast<std::uint32_t>('w'));
}

TEST_F(Input, CharacterWaitEndsWithAKeyOrTheTime) {
  WINDOW_setKeyRingSize(8);
  WINDOW_pushKey('z', 0x2C);
  EXPECT_EQ(INPUT_getChar(100), static_cast<std::uint32_t>('z'));
  // No key and a timer that does not run: the wait still ends.
  EXPECT_EQ(INPUT_getChar(3), 0u);
  EXPECT_EQ(INPUT_getChar(0), 0u);
}

TEST_F(Input, ScanCodesTranslateUnderModifiersAndCapsLock) {
  EXPECT_EQ(INPUT_scanToChar(0x1E), 'a');
  EXPECT_EQ(INPUT_scanToChar(0x02), '1');
  EXPECT_EQ(INPUT_scanToChar(0x3B), 0);  // F1 gives no character
  EXPECT_EQ(INPUT_scanToChar(0xC8), 0);
  EXPECT_EQ(INPUT_scanToChar(58), 0);  // Caps Lock on
  EXPECT_EQ(INPUT_scanToChar(0x1E), 'A');
  EXPECT_EQ(INPUT_scanToChar(0x02), '1');
  EXPECT_EQ(INPUT_scanToChar(58), 0);  // and off
  EXPECT_EQ(INPUT_scanToChar(0x1E), 'a');
}

TEST_F(Input, StatesAndModes) {
  port::scriptAddDevice(padInfo("AxisPad", 0x3, 4, true));
  open();
  const auto count = INPUT_getstate(0, INPUT_STATE_COUNT);
  ASSERT_GE(count, 1);
  const auto last = static_cast<std::int32_t>(count - 1);
  const auto* info = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(last, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->productName, "AxisPad");
  EXPECT_EQ(info->type, INPUT_TYPE_JOYSTICK);
  EXPECT_EQ(info->caps, 3u);
  EXPECT_EQ(info->buttonMask, 0xFu);
  EXPECT_EQ(INPUT_getstate(last, INPUT_STATE_AXISMODE), INPUT_AXIS_ABSOLUTE);
  INPUT_setstate(last, INPUT_STATE_AXISMODE, 7);
  EXPECT_EQ(INPUT_getstate(last, INPUT_STATE_AXISMODE), INPUT_AXIS_RELATIVE);
  const auto* entry = reinterpret_cast<const DeviceTableEntry*>(INPUT_getstate(last, INPUT_STATE_READ));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type, INPUT_TYPE_JOYSTICK);
  EXPECT_EQ(entry->flags, INPUT_FLAG_ACQUIRED | INPUT_FLAG_FORCEFEEDBACK);

  // The mouse without a window: window mode, clipping on, the rectangle set.
  INPUT_setupMouse(nullptr);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), MOUSE_ACCESS_WINDOW);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_CLIP), 1);
  MOUSE_setClip(0, 0, 0, 99, 49, 10);
  WINDOW_setMousePosition(500, -20);
  const auto* mouse = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  EXPECT_EQ(mouse->x, 99);
  EXPECT_EQ(mouse->y, 0);
  MOUSE_setstate(5, 30);
  EXPECT_EQ(reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ))->wheel, 10);
}

// Runs a call with fatal messages going to the error stream.
template <typename F>
void fatal(F call) {
  setenv("PRINT_DEVICE", "debugger,-console", 1);
  PRINT_reset();
  PRINT_init();
  call();
}

TEST(InputFatal, InvalidKindsEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto code = testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS);
  EXPECT_EXIT(fatal([] { INPUT_getstate(0, 3); }), code, "ERROR: \\[INPUT\\] - Invalid getstate \\(3\\)");
  EXPECT_EXIT(fatal([] { INPUT_setstate(0, 6, 0); }), code, "ERROR: \\[INPUT\\] - Invalid setstate \\(6\\)");
  EXPECT_EXIT(fatal([] { MOUSE_getstate(1); }), code, "ERROR: \\[MOUSE\\] - Invalid getstate");
  EXPECT_EXIT(fatal([] { MOUSE_setstate(2, 0); }), code, "ERROR: \\[MOUSE\\] - Invalid setstate");
  // Without a mouse device the access mode cannot change.
  EXPECT_EXIT(fatal([] {
                INPUT_init();
                INPUT_setupMouse(nullptr);
                MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE);
              }),
              code, "Cannot change the access mode");
}

TEST(InputSample, PacksLittleEndianIn23Bytes) {
  DeviceSample s{};
  s.character = 0x11223344;
  s.device = 5;
  s.request = 6;
  s.pointer = 0xA1B2C3D4;
  s.word0 = 0x00010240;
  s.word1 = 0x1000;
  s.axes[0] = 1;
  s.axes[1] = 2;
  s.axes[2] = 3;
  s.axes[3] = 4;
  s.present = 1;
  std::uint8_t out[INPUT_SAMPLE_BYTES];
  INPUT_packSample(s, out);
  const std::uint8_t want[INPUT_SAMPLE_BYTES] = {0x44, 0x33, 0x22, 0x11, 5, 6, 0xD4, 0xC3, 0xB2, 0xA1, 0x40, 0x02,
                                                 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 1, 2, 3, 4, 1};
  EXPECT_EQ(0, std::memcmp(out, want, sizeof want));
}

TEST_F(Input, RealPadAppearsWithItsName) {
  open();
  bool any = false;
  for (std::int32_t i = 0; i < INPUT_getstate(0, INPUT_STATE_COUNT); ++i) {
    const auto* info = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
    if (!info || info->type != INPUT_TYPE_JOYSTICK) continue;
    any = true;
    EXPECT_NE(info->productName[0], '\0');
    EXPECT_NE(descriptorNamed(info->productName), nullptr) << info->productName;
  }
  if (!any) GTEST_SKIP() << "no pad attached";
}

}  // namespace

namespace {

// A pad SDL knows as a game controller reads in the game's own button order:
// face south/east/west/north pass, shoot, through, lob; shoulders run and
// sprint; triggers past half the sniper and defend buttons; start, the stick
// presses and back; the d-pad steers only while the left stick rests; a
// configuration record of its name still wins.
TEST_F(Input, GameControllerReadsInTheNeutralLayout) {
  port::InputDeviceInfo info = padInfo("Any Game Controller", port::NEUTRAL_AXIS_MASK, 12, true);
  info.neutralLayout = true;
  const int pad = port::scriptAddDevice(info);
  open();
  DeviceDescriptor* d = descriptorNamed("Any Game Controller");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->controllerType, 3);
  EXPECT_EQ(d->mappingActive, 0);
  struct Case {
    const char* what;
    port::GamePadButton button;  // PADBUTTON_COUNT: none
    std::int32_t leftTrigger, rightTrigger;
    std::uint32_t value;  // the game's button value
  };
  const Case cases[] = {
      {"south", port::PADBUTTON_SOUTH, 0, 0, 16},        {"east", port::PADBUTTON_EAST, 0, 0, 4},
      {"west", port::PADBUTTON_WEST, 0, 0, 2},           {"north", port::PADBUTTON_NORTH, 0, 0, 1},
      {"left shoulder", port::PADBUTTON_LEFT_SHOULDER, 0, 0, 8},
      {"right shoulder", port::PADBUTTON_RIGHT_SHOULDER, 0, 0, 32},
      {"left trigger past half", port::PADBUTTON_COUNT, 20000, 0, 64},
      {"left trigger below half", port::PADBUTTON_COUNT, 12000, 0, 0},
      {"right trigger", port::PADBUTTON_COUNT, 0, 32767, 128},
      {"start", port::PADBUTTON_START, 0, 0, 256},       {"right stick", port::PADBUTTON_RIGHT_STICK, 0, 0, 512},
      {"left stick", port::PADBUTTON_LEFT_STICK, 0, 0, 1024}, {"back", port::PADBUTTON_BACK, 0, 0, 2048},
  };
  for (const Case& k : cases) {
    port::GamePadReading r;
    r.leftX = 20000;  // moved, so the pad is present
    if (k.button != port::PADBUTTON_COUNT) r.buttons[k.button] = true;
    r.leftTrigger = k.leftTrigger;
    r.rightTrigger = k.rightTrigger;
    port::scriptSetGamePad(pad, r);
    EXPECT_EQ(read(d).word0 >> INPUT_BUTTON_SHIFT, k.value) << k.what;
  }
  // The d-pad steers while the stick rests; a deflected stick wins.
  port::GamePadReading r;
  r.buttons[port::PADBUTTON_DPAD_LEFT] = r.buttons[port::PADBUTTON_DPAD_UP] = true;
  r.leftX = 3000;
  port::scriptSetGamePad(pad, r);
  DeviceSample s = read(d);
  EXPECT_EQ(s.word0 & (INPUT_DIR_LEFT | INPUT_DIR_UP | INPUT_DIR_RIGHT | INPUT_DIR_DOWN), INPUT_DIR_LEFT | INPUT_DIR_UP);
  EXPECT_EQ(s.axes[0], 0);
  r.leftX = 32767;
  port::scriptSetGamePad(pad, r);
  s = read(d);
  EXPECT_EQ(s.word0 & (INPUT_DIR_LEFT | INPUT_DIR_UP | INPUT_DIR_RIGHT | INPUT_DIR_DOWN), INPUT_DIR_RIGHT);
  // The right stick on rotation x and y.
  r = port::GamePadReading{};
  r.rightX = 32767;
  r.leftX = 20000;
  port::scriptSetGamePad(pad, r);
  EXPECT_EQ(read(d).axes[2], 255);
}

TEST_F(Input, ConfigurationRecordWinsOverTheNeutralLayout) {
  const std::string path = testing::TempDir() + "neutral_config.txt";
  {
    std::ofstream out(path);
    out << "\"Any Game Controller\" 12 \"Generic\" 0 2 1 3 4 5 6 7 8 9 10 11 12 0 0 0 0\n";
  }
  INPUT_setFiles(path.c_str(), "", "");
  port::InputDeviceInfo info = padInfo("Any Game Controller", port::NEUTRAL_AXIS_MASK, 12, false);
  info.neutralLayout = true;
  port::scriptAddDevice(info);
  open();
  DeviceDescriptor* d = descriptorNamed("Any Game Controller");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mappingActive, 1);
  EXPECT_EQ(d->buttonCodes[0], 2);
  std::remove(path.c_str());
}

}  // namespace
