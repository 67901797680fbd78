// Draw arrays: retained primitive arrays with their own render state, for the
// pitch lines, corner flags, nets and shadows. The caller keeps the vertex
// data (positions with a 16-byte stride, packed ARGB colours with a 4-byte
// stride, texture coordinates with a 16-byte stride) and sets the primitive
// count each frame; changes of the data go between SGRDA_lock and
// SGRDA_unlock.
//
// An array draws through its own copy of the static method "DAGouraud" or
// "DATexture", transformed by the library's model-view-projection matrix.
// The device takes one interleaved stream, so the array packs the caller's
// data into it when it was unlocked or recounted.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace VEXL {
class GeoPrimState;
}

constexpr int SGRDA_ARRAYS = 128;

struct SgrDrawArray;

// Untextured ("SGSM::DrawArray GourObj"); null (with a message) when the
// list is full or the method is missing.
SgrDrawArray* SGRDA_createGouraud(const float* coordinates, const std::uint32_t* colours);
// Textured from a shape ("SGSM::DrawArray TexObj"), wrap addressing.
SgrDrawArray* SGRDA_createTextured(void* shape, const float* uvs, const float* coordinates,
                                   const std::uint32_t* colours);
// 0 line list, 1 triangle list; anything else is refused with a warning.
void SGRDA_setPrimType(SgrDrawArray* array, std::int32_t type);
// n primitives: 3n vertices for triangles, 2n for lines.
void SGRDA_setCount(SgrDrawArray* array, std::int32_t n);
std::int32_t SGRDA_getVertexCount(const SgrDrawArray* array);
void SGRDA_setAlphaTest(SgrDrawArray* array, std::int32_t on);
void SGRDA_setAlphaRef(SgrDrawArray* array, std::int32_t value);
// 0 -> blend mode 1, 1 -> 2, 3 -> 0; others are ignored.
void SGRDA_setBlendMode(SgrDrawArray* array, std::int32_t type);
void SGRDA_setZWrite(SgrDrawArray* array, std::int32_t on);
// Less-or-equal when set, always when not.
void SGRDA_setDepthTest(SgrDrawArray* array, std::int32_t on);
// Draws with the model matrix (4 x 4 floats; null: identity).
void SGRDA_draw(SgrDrawArray* array, const float* matrix);
void SGRDA_lock(SgrDrawArray* array);
void SGRDA_unlock(SgrDrawArray* array);
// Destroys every array (scene shutdown).
void SGRDA_freeAll();
// Makes every textured array's texture again (textures were unbound).
void SGRDA_rebindTextures();
std::int32_t SGRDA_count();
const VEXL::GeoPrimState* SGRDA_state(const SgrDrawArray* array);
