// An SDL virtual game controller as tests attach it: every game-controller
// axis and button, the given name, and the given rumble callback.
#pragma once

#include <SDL.h>

#include <cstring>

namespace virtualpad {

using RumbleCallback = int(SDLCALL*)(void* userdata, Uint16 low, Uint16 high);

// The index of the attached joystick, or -1 (SDL_GetError says why).
inline int attach(const char* name, RumbleCallback rumble) {
  SDL_VirtualJoystickDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  desc.Rumble = rumble;
  return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace virtualpad
