// Stand-ins for the input devices, until they exist: no device is opened.
#pragma once

#include <cstdint>

void INPUT_init();
// The keyboard and mouse of the game window.
void INPUT_setupMouse(void* window);
void MOUSE_setClip(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                   std::int32_t z1);
void INPUT_setupKeyboard(void* window);
void INPUT_releaseKeyboardMouse();
std::int32_t INPUT_joystickCount();
void SYSDEVICE_initJoy(std::int32_t device, void* logFile);
// Force feedback of a pad: magnitude 0-5, duration in fifteenths of a second.
void INPUT_rumble(int pad, int magnitude, int duration);

// The input command system and the side selection live in inputcmd.h.
#include "platform/inputcmd.h"
