// Conversion of shapes between pixel types through a fixed matrix of
// single-step row converters. Every operation returns a new shape (from the
// shape library's plain allocation hook) and leaves its argument untouched.
#pragma once

#include <cstdint>

// New shape of the target type. alphaFlag (1 or 0) is the alpha bit of
// R5G6B5 → A1R5G5B5; swizzleMode 1 swizzles the result, -1 swizzles it when
// the source was swizzled, 0 leaves it linear; mipMode 1 builds a full chain
// when the source has none, 0 converts level 0 only, -1 keeps the source's
// levels. Packed and DXT sources are unpacked first; DXT targets (and targets
// with bit 7) are packed from 32-bit pixels at the end. Null, with a report on
// the alert channel, for a type outside the conversion classes, a target no
// step yields (0x64 and the palette kinds), a step to palette indices without
// an inverse colour table, and when memory cannot be had.
void* SHAPE_converttype(const void* shape, int target, int alphaFlag, int swizzleMode, int mipMode);
// SHAPE_converttype(shape, SHAPE_typeFromBits(bits), 1, -1, -1).
void* SHAPE_convertToBits(const void* shape, int bits);
// SHAPE_converttype(shape, target, 1, -1, -1).
void* SHAPE_convertTo(const void* shape, int target);

// The 256-entry A8R8G8B8 palette of a shape (from its palette block; white
// with alpha i for an A8 shape without one; zeros otherwise) in buffer.
// Returns buffer.
std::uint32_t* SHAPE_getPaletteArgb(const void* shape, std::uint32_t* buffer);

// The table of 32,768 palette indices, one per 15-bit colour (R5 G5 B5, red
// highest), that the step from R5G6B5 to 8-bit indices reads. None is
// installed at start; returns the previous table.
const std::uint8_t* SHAPE_setInverseColourTable(const std::uint8_t* table);

// The conversion class of a pixel or palette type (0..11), -1 outside them.
int SHAPE_conversionClass(std::uint8_t type);
// The type one step from type makes on the way to target; 0 when either lies
// outside the classes.
std::uint8_t SHAPE_conversionStep(std::uint8_t type, std::uint8_t target);
