// Input devices: the device table, the keyboard, the mouse and the game
// controllers, their recognition by name, their button layouts from the
// controller configuration files, force feedback, and each device's sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/input.h"

constexpr int INPUT_MAX_DEVICES = 32;
constexpr int INPUT_NAME_BYTES = port::INPUT_NAME_BYTES;

// Device types (low byte of the table entry's type).
constexpr std::uint32_t INPUT_TYPE_MOUSE = 2;
constexpr std::uint32_t INPUT_TYPE_KEYBOARD = 3;
constexpr std::uint32_t INPUT_TYPE_JOYSTICK = 4;

// INPUT_getstate / INPUT_setstate kinds.
constexpr std::int32_t INPUT_STATE_COUNT = 1;
constexpr std::int32_t INPUT_STATE_ABOUT = 2;
constexpr std::int32_t INPUT_STATE_READ = 6;
constexpr std::int32_t INPUT_STATE_ACCESSMODE = 7;
constexpr std::int32_t INPUT_STATE_AXISMODE = 8;
constexpr std::int32_t INPUT_STATE_CLIP = 9;
constexpr std::int32_t INPUT_AXIS_ABSOLUTE = 2;
constexpr std::int32_t INPUT_AXIS_RELATIVE = 3;

// Mouse access modes.
constexpr std::int32_t MOUSE_ACCESS_WINDOW = 4;
constexpr std::int32_t MOUSE_ACCESS_EXCLUSIVE = 5;
constexpr std::int32_t MOUSE_ACCESS_NONEXCLUSIVE = 6;

// The mouse's state: position, wheel, four button bytes (0x70 when down).
struct MouseState {
  std::int32_t x;
  std::int32_t y;
  std::int32_t wheel;
  std::uint8_t buttons[4];
};

// One entry of the device table.
struct DeviceTableEntry {
  std::int32_t device;  // the port's device number; -1 for an empty entry
  std::uint32_t flags;  // bit 0 acquired, bit 1 force feedback
  std::uint32_t type;   // low byte: INPUT_TYPE_*
  port::JoystickState joystick;
  MouseState mouse;
  std::uint8_t keyboard[256];
};
constexpr std::uint32_t INPUT_FLAG_ACQUIRED = 1;
constexpr std::uint32_t INPUT_FLAG_FORCEFEEDBACK = 2;

// DeviceInfo caps: bit 0 attached, bit 1 force feedback, bit 2 a game
// controller read in the neutral layout (port/input.h).
constexpr std::uint32_t INPUT_CAPS_NEUTRAL_LAYOUT = 4;

struct DeviceInfo {
  std::uint32_t type;
  std::uint32_t caps;        // bit 0 attached, bit 1 force feedback
  std::uint32_t axisMask;    // x, y, z, rotation x, y, z, slider 0, slider 1
  std::uint32_t buttonMask;  // up to 32
  std::uint32_t hatMask;     // up to 4
  char instanceName[INPUT_NAME_BYTES];
  char productName[INPUT_NAME_BYTES];
};

// A device's sample; INPUT_packSample gives its 23-byte little-endian form.
struct DeviceSample {
  std::uint32_t character = 0;
  std::uint8_t device = 0;
  std::uint8_t request = 0;
  std::uint32_t pointer = 0;
  std::uint32_t word0 = 0;  // directions bits 6-9, buttons bits 10-21
  std::uint32_t word1 = 0;  // bit 12 analogue sticks
  std::uint8_t axes[4] = {127, 127, 127, 127};  // x1, y1, x2, y2
  std::uint8_t present = 0;
};
constexpr std::size_t INPUT_SAMPLE_BYTES = 23;
void INPUT_packSample(const DeviceSample& sample, std::uint8_t out[INPUT_SAMPLE_BYTES]);

constexpr std::uint32_t INPUT_DIR_UP = 0x40;
constexpr std::uint32_t INPUT_DIR_DOWN = 0x80;
constexpr std::uint32_t INPUT_DIR_RIGHT = 0x100;
constexpr std::uint32_t INPUT_DIR_LEFT = 0x200;
constexpr int INPUT_BUTTON_SHIFT = 10;
constexpr std::uint32_t INPUT_WORD1_ANALOGUE = 1u << 12;

struct DeviceDescriptor;
using DeviceReadFunction = void (*)(DeviceDescriptor* descriptor, DeviceSample* sample);

// What the input command system is handed for each device it may use.
struct DeviceDescriptor {
  std::uint8_t axisMoved = 0;
  std::int32_t axisMinimum = 0;
  std::int32_t axisRange = 0xFFFF;
  std::int32_t buttonCount = 2;  // 2-16
  std::uint32_t axisMask = 0;
  std::uint8_t controllerType = 3;  // 1 keyboard, 2 mouse, 3 and up pads
  std::uint8_t device = 0;
  DeviceReadFunction read = nullptr;
  std::uint8_t mappingActive = 0;
  std::uint16_t buttonCodes[12] = {};  // code n + 1: the physical button giving value 2^n
  char name[INPUT_NAME_BYTES] = {};    // the product name the menus show
  // The joystick's rest position and whether it has left it (joysticks only).
  std::uint8_t present = 0;
  // The device's own state, for its read function.
  void* user = nullptr;
};
constexpr int INPUT_MAX_DESCRIPTORS = 4;
// The descriptors added so far (at most four are taken).
int INPUT_descriptorCount();
DeviceDescriptor* INPUT_descriptor(int index);

// Opens the devices (fatal when that fails; no device at all is fine).
void INPUT_init();
void INPUT_release();
// kind 1 count, 2 DeviceInfo*, 6 DeviceTableEntry* after reading, 8 axis mode.
std::intptr_t INPUT_getstate(std::int32_t device, std::int32_t kind);
void INPUT_setstate(std::int32_t device, std::int32_t kind, std::intptr_t value);
std::int32_t INPUT_joystickCount();

// --- Keyboard ---

void INPUT_setupKeyboard(void* window);
void INPUT_releaseKeyboardMouse();
// The keyboard's key-down table by scan code (set-1 numbering, the extended
// keys at 0x80 and up): 1 for each key that is down, else 0.
void INPUT_keyboardState(std::uint8_t keys[256]);
// The character a scan code gives under the held modifiers and Caps Lock (0: none).
std::uint16_t INPUT_scanToChar(std::uint8_t scanCode);
// The next typed character (0: none), waiting up to ticks timer ticks while
// the periodic tasks run.
std::uint32_t INPUT_getChar(std::int32_t ticks);
// The keyboard read takes its buttons from the input command system's key
// bindings (INPUTSYS_keyboardButtons), the one set of bindings there is.
constexpr int INPUT_KEY_BINDINGS = 15;
// Match mode: typed characters are not taken into samples.
void INPUT_setMatchMode(bool match);
void INPUT_readKeyboard(DeviceDescriptor* descriptor, DeviceSample* sample);

// --- Mouse ---

void INPUT_setupMouse(void* window);
void MOUSE_setstate(std::int32_t kind, std::intptr_t value);
std::intptr_t MOUSE_getstate(std::int32_t kind);
void MOUSE_setClip(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                   std::int32_t z1);
void MOUSE_getClip(std::int32_t* x0, std::int32_t* y0, std::int32_t* z0, std::int32_t* x1, std::int32_t* y1,
                   std::int32_t* z1);

// --- Joysticks ---

// Names compared ignoring case, spaces, punctuation and bytes above 127.
bool INPUT_namesEqual(const char* a, const char* b);
// The known controller type of a product name (3 when none).
std::int32_t INPUTSYS_classifyPad(const char* productName, bool keyboard);
// Looks a product name up in the configuration text: type, count (2-16) and
// sixteen codes of the first applying record.
bool INPUT_findConfigRecord(const char* text, std::size_t length, const char* productName, std::int32_t* type,
                            std::int32_t* buttonCount, std::uint16_t codes[16]);
// Sets up a joystick of the device table and adds its descriptor; a log line
// goes to logFile (a FILE*) when given.
void SYSDEVICE_initJoy(std::int32_t device, void* logFile);
void INPUT_readJoystick(DeviceDescriptor* descriptor, DeviceSample* sample);
// Sets up every device once and writes the joystick log.
void SYSDEVICE_init();
// Force feedback of a pad slot: magnitude 0-5, duration in fifteenths of a second.
void INPUT_rumble(int pad, int magnitude, int duration);
// The controller configuration files (user's, then the data's) and the
// joystick log; empty or null leaves one out.
void INPUT_setFiles(const char* userConfig, const char* dataConfig, const char* logPath);
