#include "port/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "port/window.h"

namespace port {
namespace {

struct Scripted {
  InputDeviceInfo info;
  JoystickState state;
  ScriptRumble rumble;
};

struct Listed {
  InputDeviceInfo info;
  SDL_Joystick* joystick = nullptr;  // real joysticks
  int scripted = -1;                 // scripted devices
};

std::mutex g_lock;
bool g_joystickUp = false;
std::vector<Listed> g_devices;
std::vector<Scripted> g_scripted;
std::uint8_t g_scriptKeys[256] = {};
bool g_scriptKeyboard = false;

void copyName(char* to, const char* from) {
  std::snprintf(to, INPUT_NAME_BYTES, "%s", from ? from : "");
}

// The scripted device behind a listed one (null when it was cleared since).
Scripted* scriptedOf(const Listed& d) {
  if (d.scripted < 0 || d.scripted >= static_cast<int>(g_scripted.size())) return nullptr;
  return &g_scripted[static_cast<std::size_t>(d.scripted)];
}

void closeLocked() {
  for (Listed& d : g_devices)
    if (d.joystick) SDL_JoystickClose(d.joystick);
  g_devices.clear();
}

void listJoysticks() {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    SDL_Joystick* joystick = SDL_JoystickOpen(i);
    if (!joystick) continue;
    Listed d;
    d.joystick = joystick;
    d.info.kind = INPUTDEV_JOYSTICK;
    d.info.subtype = SDL_JoystickGetType(joystick) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 6 : 4;
    d.info.forceFeedback = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
    const int axes = std::min(SDL_JoystickNumAxes(joystick), INPUT_AXES);
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), INPUT_MAX_BUTTONS);
    const int hats = std::min(SDL_JoystickNumHats(joystick), INPUT_MAX_HATS);
    d.info.axisMask = axes > 0 ? (1u << axes) - 1 : 0;
    d.info.buttonMask = buttons >= 32 ? 0xFFFFFFFFu : (1u << std::max(buttons, 0)) - 1;
    d.info.hatMask = hats > 0 ? (1u << hats) - 1 : 0;
    copyName(d.info.productName, SDL_JoystickName(joystick));
    copyName(d.info.instanceName, SDL_JoystickName(joystick));
    g_devices.push_back(d);
  }
}

}  // namespace

void inputOpen() {
  std::lock_guard<std::mutex> guard(g_lock);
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
  if (!g_joystickUp) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    g_joystickUp = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  }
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
  closeLocked();
  if (g_joystickUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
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
  if (d.scripted >= 0) {
    const Scripted* s = scriptedOf(d);
    if (!s) return false;
    *state = s->state;
    return true;
  }
  if (!d.joystick || SDL_JoystickGetAttached(d.joystick) != SDL_TRUE) return false;
  SDL_JoystickUpdate();
  JoystickState s;
  const int axes = std::min(SDL_JoystickNumAxes(d.joystick), INPUT_AXES);
  for (int i = 0; i < axes; ++i) s.axes[i] = SDL_JoystickGetAxis(d.joystick, i) + 0x8000;
  const int buttons = std::min(SDL_JoystickNumButtons(d.joystick), INPUT_MAX_BUTTONS);
  for (int i = 0; i < buttons; ++i)
    if (SDL_JoystickGetButton(d.joystick, i)) s.buttons |= 1u << i;
  const int hats = std::min(SDL_JoystickNumHats(d.joystick), INPUT_MAX_HATS);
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
    ++r.count;
    r.percent = percent;
    r.milliseconds = milliseconds;
    return true;
  }
  if (!d.joystick) return false;
  const auto strength = static_cast<Uint16>(percent * 0xFFFF / 100);
  return SDL_JoystickRumble(d.joystick, strength, strength, milliseconds) == 0;
}

int scriptAddDevice(const InputDeviceInfo& info) {
  std::lock_guard<std::mutex> guard(g_lock);
  Scripted s;
  s.info = info;
  s.info.productName[INPUT_NAME_BYTES - 1] = '\0';
  s.info.instanceName[INPUT_NAME_BYTES - 1] = '\0';
  g_scripted.push_back(s);
  return static_cast<int>(g_scripted.size()) - 1;
}

void scriptSetJoystick(int scripted, const JoystickState& state) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (scripted >= 0 && scripted < static_cast<int>(g_scripted.size()))
    g_scripted[static_cast<std::size_t>(scripted)].state = state;
}

void scriptSetKey(std::uint8_t scanCode, bool down) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_scriptKeys[scanCode] = down ? 0x80 : 0;
}

void scriptClear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_scripted.clear();
  std::memset(g_scriptKeys, 0, sizeof g_scriptKeys);
}

ScriptRumble scriptRumble(int scripted) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (scripted < 0 || scripted >= static_cast<int>(g_scripted.size())) return {};
  return g_scripted[static_cast<std::size_t>(scripted)].rumble;
}

}  // namespace port
