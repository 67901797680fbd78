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
  // A pad SDL knows as a game controller, read in the neutral layout below.
  bool neutralLayout = false;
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

// A game controller's reading by position (SDL's game-controller buttons and
// axes): buttons in the order of GamePadButton, axes -32768..32767, triggers 0..32767.
enum GamePadButton : std::uint8_t {
  PADBUTTON_SOUTH,
  PADBUTTON_EAST,
  PADBUTTON_WEST,
  PADBUTTON_NORTH,
  PADBUTTON_BACK,
  PADBUTTON_START,
  PADBUTTON_LEFT_STICK,
  PADBUTTON_RIGHT_STICK,
  PADBUTTON_LEFT_SHOULDER,
  PADBUTTON_RIGHT_SHOULDER,
  PADBUTTON_DPAD_UP,
  PADBUTTON_DPAD_DOWN,
  PADBUTTON_DPAD_LEFT,
  PADBUTTON_DPAD_RIGHT,
  PADBUTTON_COUNT
};
struct GamePadReading {
  bool buttons[PADBUTTON_COUNT] = {};
  std::int32_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;  // y positive down
  std::int32_t leftTrigger = 0, rightTrigger = 0;
};
// The neutral layout: button bit n carries the game's button value 2^n: face
// south, east, west, north -> 16 (pass), 4 (shoot), 2 (through), 1 (lob); left
// and right shoulder -> 8 (run), 32 (sprint); left and right trigger past half
// -> 64, 128; start 256; right and left stick presses 512, 1024; back 2048.
// Axes x, y, rotation x, rotation y carry the sticks; the direction pad steers
// (full deflection) while the left stick rests inside its dead zone.
constexpr std::uint32_t NEUTRAL_AXIS_MASK = 0x1B;
constexpr std::int32_t NEUTRAL_STICK_DEAD_ZONE = 8000;
JoystickState neutralJoystickState(const GamePadReading& reading);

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
// A scripted game controller (neutralLayout set): its reading by position.
void scriptSetGamePad(int scripted, const GamePadReading& reading);
// SDL's game-controller mappings from a file (the user's, beside the
// registry file); the count added, -1 when the file cannot be read.
int inputAddControllerMappings(const char* path);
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
