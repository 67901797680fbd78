// Input devices of the host: the system keyboard and mouse, game controllers
// and joysticks (SDL), rumble, and scripted devices that tests feed.
//
// Devices are listed in a fixed order: the keyboard and the mouse (when video
// runs), then every joystick SDL lists, then the scripted devices. A scripted
// keyboard replaces the system keyboard's key state with its own.
#pragma once

#include <cstdint>

namespace port {

constexpr int INPUT_NAME_BYTES = 260;
constexpr int INPUT_AXES = 8;  // x, y, z, rotation x, y, z, slider 0, slider 1
constexpr int INPUT_MAX_BUTTONS = 32;
constexpr int INPUT_MAX_HATS = 4;

enum InputDeviceKind : std::uint8_t { INPUTDEV_MOUSE = 2, INPUTDEV_KEYBOARD = 3, INPUTDEV_JOYSTICK = 4 };

struct InputDeviceInfo {
  std::uint8_t kind = INPUTDEV_JOYSTICK;
  // Subtype of a joystick (6: a gamepad whose rumble pushes sideways).
  std::uint8_t subtype = 0;
  bool forceFeedback = false;
  std::uint32_t axisMask = 0;    // bit n: axis n present
  std::uint32_t buttonMask = 0;  // bit n: button n present
  std::uint32_t hatMask = 0;
  char instanceName[INPUT_NAME_BYTES] = {};
  char productName[INPUT_NAME_BYTES] = {};
};

// A joystick's state: axes 0-65535 (centre 0x8000), button bits, hats in
// hundredths of degrees (0xFFFFFFFF centred).
struct JoystickState {
  std::int32_t axes[INPUT_AXES] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
  std::uint32_t buttons = 0;
  std::uint32_t hats[INPUT_MAX_HATS] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// Opens the joystick subsystem (when it can; no device at all is fine) and
// lists the devices. Calling it again lists them anew.
void inputOpen();
void inputClose();
int inputDeviceCount();
bool inputDeviceInfo(int device, InputDeviceInfo* info);
// Reads a joystick (false: not a joystick, or gone).
bool inputReadJoystick(int device, JoystickState* state);
// The 256-key state by PC scan code (extended keys at code | 0x80), 0x80 when down.
void inputReadKeyboard(std::uint8_t keys[256]);
// Rumble: strength 0-100 %, duration in milliseconds (0 stops). False when the
// device cannot rumble.
bool inputRumble(int device, int percent, std::uint32_t milliseconds);

// --- Scripted devices (tests) ---

// Adds a device listed after the real ones at the next inputOpen; its number
// among the scripted devices.
int scriptAddDevice(const InputDeviceInfo& info);
void scriptSetJoystick(int scripted, const JoystickState& state);
// Keys of a scripted keyboard (PC scan codes, extended ones | 0x80).
void scriptSetKey(std::uint8_t scanCode, bool down);
// Removes every scripted device and key (takes effect at the next inputOpen).
void scriptClear();
// The last rumble a scripted device received and how many it received.
struct ScriptRumble {
  int count = 0;
  int percent = 0;
  std::uint32_t milliseconds = 0;
};
ScriptRumble scriptRumble(int scripted);

}  // namespace port
