/*
 * Answers the input device calls without opening a device: the set-up and release calls just
 * record their names in the call log, the joystick count is 0, and clipping and rumble do nothing.
 */
#include "platform/input_placeholder.h"

#include "shell/calllog.h"

void INPUT_init() { calllog::record("INPUT_init"); }
void INPUT_setupMouse(void*) { calllog::record("INPUT_setupMouse"); }
void MOUSE_setClip(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void INPUT_setupKeyboard(void*) { calllog::record("INPUT_setupKeyboard"); }
void INPUT_releaseKeyboardMouse() { calllog::record("INPUT_releaseKeyboardMouse"); }
std::int32_t INPUT_joystickCount() { return 0; }
void SYSDEVICE_initJoy(std::int32_t, void*) { calllog::record("SYSDEVICE_initJoy"); }
void INPUT_rumble(int, int, int) {}
