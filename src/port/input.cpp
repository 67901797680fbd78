/*
 * Keeps one table of devices, rebuilt by inputOpen, and answers reads by index into it. Each entry
 * is backed by an SDL handle, by a slot in the scripted table, or by neither for the system
 * keyboard and mouse, and a read picks its source from that. SDL controllers and scripted pads
 * both pass through neutralJoystickState, so the two share one mapping. A single mutex guards the
 * tables and handles, and the internal helpers that touch them expect the caller to hold it.
 * Device numbers hold until the next inputOpen or inputClose.
 */
#include "port/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "port/window.h"

namespace port {
namespace {

// Lives apart from the device list, so its state and rumble record survive inputClose and a
// relisting; scriptClear is what removes it.
struct Scripted {
  InputDeviceInfo info;
  JoystickState state;
  ScriptRumble rumble;
};

// Has no destructor and is copied freely, handles included. closeLocked must therefore run before
// entries are dropped, or the SDL handles leak.
struct Listed {
  InputDeviceInfo info;
  SDL_Joystick* joystick = nullptr;  // real joysticks
  SDL_GameController* controller = nullptr;  // real game controllers (own the joystick)
  // An index, not a pointer, because adding to g_scripted can move its elements; -1 marks a real
  // device.
  int scripted = -1;                 // scripted devices
};

// Not recursive: a function holding it must not call another one that locks.
std::mutex g_lock;
bool g_joystickUp = false;
std::vector<Listed> g_devices;
std::vector<Scripted> g_scripted;
std::uint8_t g_scriptKeys[256] = {};
// Decided in inputOpen alone, so adding or clearing a scripted keyboard changes the source of the
// keys only at the next open.
bool g_scriptKeyboard = false;
// Remembered so that inputOpen can load it once the joystick subsystem is up, and again after a
// close.
std::string g_mappingFile;  // the user's game-controller mappings

GamePadReading readController(SDL_GameController* c) {
  // Indexed by GamePadButton, so the rows must stay in the order of that enum.
  static constexpr SDL_GameControllerButton kButtons[PADBUTTON_COUNT] = {
      SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_BACK,        SDL_CONTROLLER_BUTTON_START,
      SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,  SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
      SDL_CONTROLLER_BUTTON_DPAD_LEFT,  SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
  };
  GamePadReading r;
  for (int i = 0; i < PADBUTTON_COUNT; ++i) r.buttons[i] = SDL_GameControllerGetButton(c, kButtons[i]) != 0;
  r.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  r.leftY = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
  r.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  r.rightY = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
  r.leftTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  r.rightTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  return r;
}

void copyName(char* to, const char* from) {
  std::snprintf(to, INPUT_NAME_BYTES, "%s", from ? from : "");
}

// The scripted device behind a listed one (null when it was cleared since).
Scripted* scriptedOf(const Listed& d) {
  if (d.scripted < 0 || d.scripted >= static_cast<int>(g_scripted.size())) return nullptr;
  return &g_scripted[static_cast<std::size_t>(d.scripted)];
}

void closeLocked() {
  for (Listed& d : g_devices) {
    // Closing a controller also releases the joystick obtained from it, so only one of the two
    // handles is closed.
    if (d.controller)
      SDL_GameControllerClose(d.controller);
    else if (d.joystick)
      SDL_JoystickClose(d.joystick);
  }
  g_devices.clear();
}

void listJoysticks() {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    // A controller that fails to open falls back to a plain joystick. One that cannot be opened at
    // all is skipped, so positions in the list need not match SDL's indices.
    SDL_GameController* controller = SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
    SDL_Joystick* joystick = controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(i);
    if (!joystick) continue;
    Listed d;
    d.joystick = joystick;
    d.controller = controller;
    d.info.kind = INPUTDEV_JOYSTICK;
    d.info.subtype = SDL_JoystickGetType(joystick) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 6 : 4;
    d.info.forceFeedback = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
    const int axes = std::min(SDL_JoystickNumAxes(joystick), INPUT_AXES);
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), INPUT_MAX_BUTTONS);
    const int hats = std::min(SDL_JoystickNumHats(joystick), INPUT_MAX_HATS);
    // One bit per axis: 6 axes give (1 << 6) - 1 = 0x3F.
    d.info.axisMask = axes > 0 ? (1u << axes) - 1 : 0;
    // A full 32 buttons needs its own case, because shifting a 32-bit value by 32 is undefined. A
    // negative count, SDL's error result, becomes 0 and gives an empty mask.
    d.info.buttonMask = buttons >= 32 ? 0xFFFFFFFFu : (1u << std::max(buttons, 0)) - 1;
    d.info.hatMask = hats > 0 ? (1u << hats) - 1 : 0;
    // Describes what neutralJoystickState produces instead of the hardware: 0xFFF is button bits 0
    // to 11, and there is no hat because the direction pad is turned into stick axes.
    if (controller) {
      d.info.neutralLayout = true;
      d.info.axisMask = NEUTRAL_AXIS_MASK;
      d.info.buttonMask = 0xFFF;
      d.info.hatMask = 0;
    }
    copyName(d.info.productName, SDL_JoystickName(joystick));
    copyName(d.info.instanceName, SDL_JoystickName(joystick));
    g_devices.push_back(d);
  }
}

}  // namespace

void inputOpen() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Releases the handles of an earlier open first, so relisting does not leak them.
  closeLocked();
  if (videoRunning()) {
    Listed keyboard;
    keyboard.info.kind = INPUTDEV_KEYBOARD;
    copyName(keyboard.info.productName, "Keyboard");
    copyName(keyboard.info.instanceName, "Keyboard");
    g_devices.push_back(keyboard);
    Listed mouse;
    mouse.info.kind = INPUTDEV_MOUSE;
    mouse.info.axisMask = 0x7;
    mouse.info.buttonMask = 0x7;
    copyName(mouse.info.productName, "Mouse");
    copyName(mouse.info.instanceName, "Mouse");
    g_devices.push_back(mouse);
  }
  // The flag pairs one successful init with one quit, however often inputOpen runs. After a failed
  // init it stays false, so the next open tries again.
  if (!g_joystickUp) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The game-controller layer brings the joysticks up with it and reads its
    // mappings (its own database and SDL_GAMECONTROLLERCONFIG).
    g_joystickUp = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  }
  // Has to come before listing: SDL_IsGameController answers true only for a device that already
  // has a mapping.
  if (g_joystickUp && !g_mappingFile.empty()) SDL_GameControllerAddMappingsFromFile(g_mappingFile.c_str());
  if (g_joystickUp) listJoysticks();
  g_scriptKeyboard = false;
  for (int i = 0; i < static_cast<int>(g_scripted.size()); ++i) {
    Listed d;
    d.info = g_scripted[static_cast<std::size_t>(i)].info;
    d.scripted = i;
    if (d.info.kind == INPUTDEV_KEYBOARD) g_scriptKeyboard = true;
    g_devices.push_back(d);
  }
}

void inputClose() {
  std::lock_guard<std::mutex> guard(g_lock);
  // The handles must be closed while the subsystem is still up.
  closeLocked();
  if (g_joystickUp) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  g_joystickUp = false;
}

int inputDeviceCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_devices.size());
}

bool inputDeviceInfo(int device, InputDeviceInfo* info) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (device < 0 || device >= static_cast<int>(g_devices.size()) || !info) return false;
  *info = g_devices[static_cast<std::size_t>(device)].info;
  return true;
}

bool inputReadJoystick(int device, JoystickState* state) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (device < 0 || device >= static_cast<int>(g_devices.size()) || !state) return false;
  const Listed& d = g_devices[static_cast<std::size_t>(device)];
  if (d.info.kind != INPUTDEV_JOYSTICK) return false;
  // Handled before the attachment check, since a scripted entry has no SDL handle and would fail
  // it.
  if (d.scripted >= 0) {
    const Scripted* s = scriptedOf(d);
    if (!s) return false;
    *state = s->state;
    return true;
  }
  // An unplugged joystick keeps its entry, and so its number, until the next listing; reads of it
  // just fail.
  if (!d.joystick || SDL_JoystickGetAttached(d.joystick) != SDL_TRUE) return false;
  // Refreshes SDL's joystick state here, so the values are current even if no events were pumped.
  SDL_JoystickUpdate();
  if (d.controller) {
    *state = neutralJoystickState(readController(d.controller));
    return true;
  }
  JoystickState s;
  const int axes = std::min(SDL_JoystickNumAxes(d.joystick), INPUT_AXES);
  // Shifts the signed range to start at zero: -32768 becomes 0, 0 becomes 0x8000 and 32767 becomes
  // 65535.
  for (int i = 0; i < axes; ++i) s.axes[i] = SDL_JoystickGetAxis(d.joystick, i) + 0x8000;
  const int buttons = std::min(SDL_JoystickNumButtons(d.joystick), INPUT_MAX_BUTTONS);
  for (int i = 0; i < buttons; ++i)
    if (SDL_JoystickGetButton(d.joystick, i)) s.buttons |= 1u << i;
  const int hats = std::min(SDL_JoystickNumHats(d.joystick), INPUT_MAX_HATS);
  // A centred hat matches no row and keeps its default 0xFFFFFFFF; right and down together give
  // 13500.
  for (int i = 0; i < hats; ++i) {
    static constexpr struct {
      Uint8 bits;
      std::uint32_t angle;
    } kHat[] = {{SDL_HAT_UP, 0},         {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
                {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500},
                {SDL_HAT_LEFT, 27000},   {SDL_HAT_LEFTUP, 31500}};
    const Uint8 value = SDL_JoystickGetHat(d.joystick, i);
    for (const auto& h : kHat)
      if (h.bits == value) s.hats[i] = h.angle;
  }
  *state = s;
  return true;
}

void inputReadKeyboard(std::uint8_t keys[256]) {
  // Cleared up front, so the return without video reports every key as up.
  std::memset(keys, 0, 256);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_scriptKeyboard) {
      std::memcpy(keys, g_scriptKeys, 256);
      return;
    }
  }
  if (!videoRunning()) return;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count; ++i) {
    if (!state[i]) continue;
    const PcScanCode pc = pcScanCode(i);
    // Keys without a PC code are skipped; otherwise they would all mark entry 0. An extended key
    // with code 0x1D lands at 0x9D, apart from the plain one at 0x1D.
    if (pc.code == 0) continue;
    keys[(pc.code & 0x7F) | (pc.extended ? 0x80 : 0)] = 0x80;
  }
}

bool inputRumble(int device, int percent, std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (device < 0 || device >= static_cast<int>(g_devices.size())) return false;
  const Listed& d = g_devices[static_cast<std::size_t>(device)];
  if (!d.info.forceFeedback) return false;
  percent = std::clamp(percent, 0, 100);
  if (d.scripted >= 0) {
    Scripted* s = scriptedOf(d);
    if (!s) return false;
    ScriptRumble& r = s->rumble;
    // Stop requests count too, as do repeats with the same strength.
    ++r.count;
    r.percent = percent;
    r.milliseconds = milliseconds;
    return true;
  }
  if (!d.joystick) return false;
  // Scales to 16 bits and drives both motors alike: 50 gives 32767, 100 gives 65535. The clamp
  // above keeps the result within Uint16.
  const auto strength = static_cast<Uint16>(percent * 0xFFFF / 100);
  return SDL_JoystickRumble(d.joystick, strength, strength, milliseconds) == 0;
}

int scriptAddDevice(const InputDeviceInfo& info) {
  std::lock_guard<std::mutex> guard(g_lock);
  Scripted s;
  s.info = info;
  // Forces termination, since the caller's arrays may be filled to the last byte.
  s.info.productName[INPUT_NAME_BYTES - 1] = '\0';
  s.info.instanceName[INPUT_NAME_BYTES - 1] = '\0';
  g_scripted.push_back(s);
  // This number is for the script functions; it is not the device number that the input functions
  // take.
  return static_cast<int>(g_scripted.size()) - 1;
}

void scriptSetJoystick(int scripted, const JoystickState& state) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (scripted >= 0 && scripted < static_cast<int>(g_scripted.size()))
    g_scripted[static_cast<std::size_t>(scripted)].state = state;
}

void scriptSetGamePad(int scripted, const GamePadReading& reading) {
  // Takes no lock here, because scriptSetJoystick takes it.
  scriptSetJoystick(scripted, neutralJoystickState(reading));
}

int inputAddControllerMappings(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Stored even while the joysticks are down; the result is then -1, and inputOpen loads the file
  // later. A null or empty path forgets the earlier one.
  g_mappingFile = path ? path : "";
  if (g_mappingFile.empty() || !g_joystickUp) return -1;
  return SDL_GameControllerAddMappingsFromFile(g_mappingFile.c_str());
}

// Depends on its argument alone, so it needs no lock. Axes it does not set, and all hats, keep
// their centred defaults.
JoystickState neutralJoystickState(const GamePadReading& r) {
  // Button n of the state gives the game's button value 2^n.
  static constexpr struct {
    GamePadButton button;
    int bit;
  } kBits[] = {{PADBUTTON_SOUTH, 4},         {PADBUTTON_EAST, 2},           {PADBUTTON_WEST, 1},
               {PADBUTTON_NORTH, 0},         {PADBUTTON_LEFT_SHOULDER, 3},  {PADBUTTON_RIGHT_SHOULDER, 5},
               {PADBUTTON_START, 8},         {PADBUTTON_RIGHT_STICK, 9},    {PADBUTTON_LEFT_STICK, 10},
               {PADBUTTON_BACK, 11}};
  JoystickState s;
  for (const auto& b : kBits)
    if (r.buttons[b.button]) s.buttons |= 1u << b.bit;
  // Strictly greater: a trigger at exactly 16384 is still up.
  if (r.leftTrigger > 16384) s.buttons |= 1u << 6;
  if (r.rightTrigger > 16384) s.buttons |= 1u << 7;
  // Clamps first, because a scripted reading can hold values outside the 16-bit range.
  auto axis = [](std::int32_t v) { return std::clamp(v, -32768, 32767) + 0x8000; };
  std::int32_t x = r.leftX, y = r.leftY;
  // Both axes must be near the centre before the direction pad may take over. The zone does not
  // flatten the stick itself: with no direction pressed, a leftX of 5000 still comes out as 37768.
  const bool rests = std::abs(x) < NEUTRAL_STICK_DEAD_ZONE && std::abs(y) < NEUTRAL_STICK_DEAD_ZONE;
  if (rests) {
    // Opposite directions pressed together cancel out.
    const int across = (r.buttons[PADBUTTON_DPAD_RIGHT] ? 1 : 0) - (r.buttons[PADBUTTON_DPAD_LEFT] ? 1 : 0);
    const int along = (r.buttons[PADBUTTON_DPAD_DOWN] ? 1 : 0) - (r.buttons[PADBUTTON_DPAD_UP] ? 1 : 0);
    if (across != 0 || along != 0) {
      // The extra 1 reaches the true end of the negative side: left gives -32768 and so axis value
      // 0, right gives 32767 and so 65535.
      x = across * 32767 - (across < 0 ? 1 : 0);
      y = along * 32767 - (along < 0 ? 1 : 0);
    }
  }
  s.axes[0] = axis(x);
  s.axes[1] = axis(y);
  s.axes[3] = axis(r.rightX);
  s.axes[4] = axis(r.rightY);
  return s;
}

void scriptSetKey(std::uint8_t scanCode, bool down) {
  std::lock_guard<std::mutex> guard(g_lock);
  // All scripted keyboards share this one key table.
  g_scriptKeys[scanCode] = down ? 0x80 : 0;
}

void scriptClear() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Entries already listed keep their old index; scriptedOf then finds it out of range, and reads
  // and rumble return false.
  g_scripted.clear();
  std::memset(g_scriptKeys, 0, sizeof g_scriptKeys);
}

ScriptRumble scriptRumble(int scripted) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (scripted < 0 || scripted >= static_cast<int>(g_scripted.size())) return {};
  return g_scripted[static_cast<std::size_t>(scripted)].rumble;
}

}  // namespace port
