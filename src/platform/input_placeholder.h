// Stand-ins for the input devices and the input command system, until they
// exist: no device is opened and every query answers "nothing new".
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

// The input command system: command, data, value -> result (0: nothing).
std::intptr_t INPUTSYS_control(std::int32_t command, void* data, std::intptr_t value);
std::int32_t INPUTSYS_mode();

// Side selection.
std::int32_t INPUTSEL_addPad(std::int32_t machine, std::int32_t side, std::int32_t pad);
void INPUTSEL_removeAllPad();
// The side of a pad of machine 0 (2: none), for tests.
std::int32_t INPUTSEL_padSideOnMachine(std::int32_t machine, std::int32_t pad);
