// The x87 control word. The turn functions of mathutil.h round by it, so a
// result kept by its arguments elsewhere is kept by this word too.
#pragma once

#include <cstdint>

// The word as the processor holds it (0 without an x87).
std::uint16_t MATH_x87ControlWord();
