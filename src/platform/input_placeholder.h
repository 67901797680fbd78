// Stand-ins for the input command system, until it exists: every query
// answers "nothing new".
#pragma once

#include <cstdint>

// The input command system: command, data, value -> result (0: nothing).
std::intptr_t INPUTSYS_control(std::int32_t command, void* data, std::intptr_t value);
std::int32_t INPUTSYS_mode();

// Side selection.
std::int32_t INPUTSEL_addPad(std::int32_t machine, std::int32_t side, std::int32_t pad);
void INPUTSEL_removeAllPad();
// The side of a pad of machine 0 (2: none), for tests.
std::int32_t INPUTSEL_padSideOnMachine(std::int32_t machine, std::int32_t pad);
