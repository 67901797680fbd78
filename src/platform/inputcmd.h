// The input command system: one 58-byte input record per machine per sample,
// the side selection of pads and the pad states of the controlled-player
// slots. Devices hand in their descriptors with a read function; the game
// link and the match command stream are reached through the seams below, so
// this library needs neither.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/input.h"

constexpr int INPUT_RECORD_BYTES = 58;
constexpr int INPUT_MACHINES = 4;
constexpr int INPUT_LINK_FRAME_BYTES = 240;
constexpr int INPUT_LINK_HEADER_BYTES = 8;
constexpr int INPUT_PADS_PER_MACHINE = 4;
constexpr int INPUTSYS_MAX_DEVICES = 4;
constexpr int INPUT_CONTROL_SLOTS = 20;
constexpr int INPUT_CONTROLLER_TYPES = 32;
constexpr int INPUT_PADSTATE_VALUES = 24;
constexpr int INPUT_PAD_BLOCK_BYTES = 96;
constexpr std::size_t INPUT_MAPPING_BLOCK_BYTES = 2387;

// Pad entry word 0.
constexpr std::uint32_t PAD_PRESENT = 0x1;
constexpr std::uint32_t PAD_APPEARED = 0x2;
constexpr std::uint32_t PAD_DISAPPEARED = 0x4;
constexpr std::uint32_t PAD_UP = 0x40;
constexpr std::uint32_t PAD_DOWN = 0x80;
constexpr std::uint32_t PAD_RIGHT = 0x100;
constexpr std::uint32_t PAD_LEFT = 0x200;
constexpr std::uint32_t PAD_DIRECTIONS = 0x3C0;
constexpr int PAD_BUTTON_SHIFT = 10;
constexpr std::uint32_t PAD_BUTTONS = 0xFFFu << PAD_BUTTON_SHIFT;
constexpr std::uint32_t PAD_ANALOGUE = 0x1000;  // word 1
constexpr std::uint32_t BUTTON_START = 256;
constexpr std::uint32_t BUTTON_SHIFT_STICK = 512;

// One pad entry as the record holds it (12 bytes on the wire).
struct PadEntry {
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
  std::uint8_t axes[4] = {127, 127, 127, 127};
};

// The input record, unpacked. Encode/decode go byte by byte, little-endian.
struct InputMachineRecord {
  std::uint32_t pointer = 0;
  std::uint32_t typed = 0;
  std::uint16_t headingAndHotKey = 0;
  PadEntry pads[INPUT_PADS_PER_MACHINE];
};
void INPUTREC_encode(const InputMachineRecord& record, std::uint8_t out[INPUT_RECORD_BYTES]);
InputMachineRecord INPUTREC_decode(const std::uint8_t in[INPUT_RECORD_BYTES]);
inline int INPUTREC_hotKey(const InputMachineRecord& r) { return r.headingAndHotKey >> 10; }
inline int INPUTREC_heading(const InputMachineRecord& r) { return r.headingAndHotKey & 0x3FF; }

// The state of one controlled player's pad: 24 signed 16-bit values.
struct PadState {
  std::int16_t v[INPUT_PADSTATE_VALUES];
};
PadState INPUTSYS_padState(const PadEntry& pad, int recordHeading);
// The 48 bytes of a pad state, little-endian.
void INPUTSYS_padStateBytes(const PadState& state, std::uint8_t out[48]);

// Devices hand in their descriptors (platform/input.h) with a read function.
using InputDeviceDescriptor = DeviceDescriptor;

// Adds a device to the available devices (at most four take part); returns
// its number in the input system (0-3) or -1 when the table is full or the
// system is not open.
int INPUTSYS_addDevice(const InputDeviceDescriptor& device);
// Forgets every device. The pads keep their device numbers: a device listed
// again at the same number (after a new video mode) goes back to its pad.
void INPUTSYS_removeAllDevices();

// Special keys of the keyboard -> hot-key code (0 none); of several held keys
// the last in code order wins. keys: 256 key-down bytes by scan code.
int INPUTSYS_specialKeyCode(const std::uint8_t keys[256]);
// The button bits (word 0, bits 10-21) that the key bindings in force give:
// the saved keys in a match unless it is paused, and in the menus for the
// eight game actions (the other bindings keep their default keys there).
std::uint32_t INPUTSYS_keyboardButtons(const std::uint8_t keys[256]);

// The game link, as the input system uses it (game-link commands 27, 28, the
// link state and machine numbers, and the note that input arrived).
struct InputLinkOps {
  void (*sendRecord)(const std::uint8_t record[INPUT_RECORD_BYTES]) = nullptr;
  bool (*fetchFrame)(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) = nullptr;
  std::int32_t (*state)() = nullptr;         // 3 running
  std::int32_t (*hostMachine)() = nullptr;   // link command 10
  std::int32_t (*localMachine)() = nullptr;  // link command 11
  void (*inputArrived)() = nullptr;
};
void INPUTSYS_setLink(const InputLinkOps* ops);

// The match command stream: push(type, payload, length) and the 96-byte pad
// block of a controlled-player slot.
struct InputMatchOps {
  bool (*push)(int type, const void* payload, std::uint32_t length) = nullptr;
  // The slot's 96-byte pad block: two 48-byte pad states.
  std::uint8_t* (*padBlock)(int slot) = nullptr;
  // Which of the two states the match core reads now; the new state goes into
  // the other one. Null: the new state goes into the first.
  int (*selectedHalf)(int slot) = nullptr;
};
void INPUTSYS_setMatch(const InputMatchOps* ops);

// The mouse, as the front-end pointer word needs it.
struct PointerState {
  std::int32_t x, y, width, height;
  bool left, right;
};
using PointerReader = bool (*)(PointerState* state);
void INPUTSYS_setPointerReader(PointerReader reader);

// Game facts the sampling reads: paused (game-flow states 1 and 2) and the
// camera's heading in radians.
void INPUTSYS_setGamePaused(bool paused);
void INPUTSYS_setCameraHeading(float radians);
// The controller set-up screen waits for a key (on) or is done waiting.
// Meanwhile the menus take no button from the keyboard; a key down during
// the wait, or marked in held (256 key-down bytes by scan code, may be null),
// gives the menus none until it goes up.
void INPUTSYS_setWaitingForKey(bool on, const std::uint8_t* held = nullptr);

std::intptr_t INPUTSYS_control(std::int32_t command, void* data, std::intptr_t value);
std::int32_t INPUTSYS_mode();
// Input samples begun and samples whose record has been handed to the link,
// counted since start-up (any thread may read them). A sample numbered past
// the begun count read at some moment saw the devices as they were after it.
std::uint32_t INPUTSYS_samplesBegun();
std::uint32_t INPUTSYS_samplesDone();

// Per tick: the pad state of every slot with a pad goes to the command stream.
void INPUTSYS_feedControlSlots();

// The button map a controller type has from the configuration files (code
// n + 1 names the device button that gives button value 2^n; 0 the button
// itself). Command 23 goes back to it; a type not customised takes it now.
void INPUTSYS_setDefaultButtonMap(std::int32_t type, const std::uint16_t codes[12]);

// The saved mapping block ("\user\mappings.dat"): its bytes, and taking a
// loaded block into use (false, nothing changed, when it is malformed).
const std::uint8_t* INPUTSYS_mappingBlock();
bool INPUTSYS_loadMappingBlock(const std::uint8_t* bytes, std::size_t length);

// The controller set-up screen's view. Pad slots 0-7 hold the devices the
// input system took, by their number; a slot without one answers null.
const InputDeviceDescriptor* INPUTSYS_padDevice(std::int32_t slot);
// The key that action 0-7 (button value 2^action) has now: the saved key,
// or the default where none was saved; 0 when the action has no key.
std::int32_t INPUTSYS_actionKey(std::int32_t action);
// From this frame's fetched record of the machine: whether a button of pad
// `slot` went down or up, and the lowest button value that went down (0
// when none did).
bool INPUTSYS_pollPadButton(std::int32_t machine, std::int32_t slot, std::uint32_t* mask);
// "<save folder>/user/mappings.dat" into out; false when it does not fit.
bool INPUTSYS_mappingsPath(const char* saveFolder, char* out, std::size_t size);

// Readers of the fetched records for the front end and the menu player.
// Direction bits (6-9) and button bits (10-21) of pad b of machine a; b
// becomes machine a's last active pad.
bool INPUTSYS_padInput(std::int32_t machine, std::int32_t pad, std::uint32_t* directions, std::uint32_t* buttons);
std::int32_t INPUTSYS_lastActivePad(std::int32_t machine);
// Machine 0's typed character (bytes 4-7).
std::uint32_t INPUTSYS_typedCharacter();
// The pointer of a machine: x and y (signed 12-bit) and the edge code (bits 26-29).
std::int32_t INPUTSYS_pointer(std::int32_t machine, std::int32_t* x, std::int32_t* y);
std::int32_t INPUTSYS_presentPads(std::int32_t machine);
// Device numbers 0-7: the presence byte of the last read, and the controller type.
std::int32_t INPUTSYS_devicePresence(std::int32_t device);
std::int32_t INPUTSYS_deviceControllerType(std::int32_t device);
// A button down in the last read of any device taking part, or of one device
// (-1: any).
bool INPUTSYS_buttonDown(std::int32_t device);

// Side selection.
std::int32_t INPUTSEL_addPad(std::int32_t machine, std::int32_t side, std::int32_t pad);
void INPUTSEL_removeAllPad();
std::int32_t INPUTSEL_sideOfMachine(std::int32_t machine);
std::int32_t INPUTSEL_padSideOnMachine(std::int32_t machine, std::int32_t pad);
std::int32_t INPUTSEL_sideCount(std::int32_t side);
// Slot i's (machine, pad) or false when empty.
bool INPUTSEL_controlSlot(std::int32_t slot, std::int32_t* machine, std::int32_t* pad);
// The controller type of the local device behind slot i (0 when none).
std::int32_t INPUTSEL_controlSlotType(std::int32_t slot);
// The local device (0-3) behind slot i; -1 when the slot is empty or another machine's.
std::int32_t INPUTSEL_controlSlotDevice(std::int32_t slot);
// Force feedback of control slot `controller` (the match's vibrate hook): the
// local pad behind the slot plays strength x 100 / 5 percent for duration
// fifteenths of a second; the heading is not used. A slot without a local
// pad, or a pad without force feedback, feels nothing. Returns 1.
std::int32_t PAD_vibrate(std::int32_t controller, std::int32_t strength, float heading, std::int32_t duration);
void INPUTSEL_assignControlSlots(bool notify);
std::int32_t INPUTSEL_handleButtons();
void INPUTSEL_updateFromInput();
bool INPUTSEL_isLinkIdle();
