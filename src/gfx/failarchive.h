// The built-in fallback archive: directory id "G354" and one entry "fail", a
// 64 × 64 R5G6B5 image with 7 levels (red with a white cross), a 64-byte metal
// bin and the name "failed". It stands in for any shape that cannot be found
// or used. failarchive_data.cpp is written from data-src/gfx/fail.txt by
// "kova-data fsh make gfx/fail.txt failarchive_data.cpp"; a test checks that
// the two agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/shape.h"

// The archive, in writable static data (a texture record notes its device
// texture in the entry's metal bin).
std::uint8_t* SHAPE_failArchive();
std::size_t SHAPE_failArchiveSize();
// Its entry "fail".
inline void* SHAPE_failShape() { return SHAPE_findEntry(SHAPE_failArchive(), "fail"); }
