// The fixed-function render state of one piece of geometry: primitive type,
// shading, culling, depth test and writes, alpha blending and test, texturing,
// transparency, fill mode and patch segments.
//
// Applying a state sends only what differs from the device's cached render
// states. A state is made by its constructor and setters, by named statements
// ("SetShading=VEXL::S_FLAT") or from a whole text of them, which is
// how the object loader makes the "VEXL::GeoPrimState" objects of models.
//
// The record is a block of 32-bit words at fixed offsets: effect passes write
// single words into it by offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/statements.h"

class DynamicLoader;

namespace VEXL {

class GeoPrimState {
 public:
  GeoPrimState() = default;
  GeoPrimState(const GeoPrimState&) = default;
  GeoPrimState& operator=(const GeoPrimState&) = default;

  bool SetPrimitiveType(std::int32_t type);
  bool SetShading(std::int32_t mode);
  bool SetCullEnable(std::uint32_t flag);
  bool SetCullDirection(std::int32_t direction);
  bool SetDepthTestMethod(std::int32_t function);
  // The preset source, destination and operation of modes 0-5; other modes
  // are stored and leave the blend factors (false).
  bool SetAlphaBlendMode(std::int32_t mode);
  bool SetAlphaTestEnable(std::uint32_t flag);
  bool SetAlphaCompareValue(std::int32_t value);
  bool SetAlphaTestMethod(std::int32_t function);
  bool SetTextureEnable(std::uint32_t flag);
  // No effect on this platform (false).
  bool SetTextureCoordType(std::int32_t type);
  bool SetTransparencyMethod(std::int32_t method);
  // Keeps the low 8 bits, so the display's default (-1) is only the
  // constructor's value.
  bool SetZWriteEnable(std::uint32_t flag);

  // Runs one named statement; unknown names are ignored.
  static bool SetByName(GeoPrimState* state, const SpecStatement& statement);
  // Sends what differs from the device's cached states; publishes the
  // primitive type for the draws.
  static bool Apply(const GeoPrimState* state);

  // The object loader's constructor: a new state from a text of statements
  // ("UID" sets *flag to 1); null when there is no text or no memory.
  static GeoPrimState* CreateFromText(const char* text, DynamicLoader* loader, std::uint8_t* flag);
  static void Destroy(GeoPrimState* state);

  std::int32_t primitiveType = 4;      // 1 points .. 6 fan
  std::int32_t shading = 1;            // 0 flat, 1 Gouraud, 2 Gouraud with specular
  std::int32_t cullEnable = 0;         // byte
  std::int32_t cullDirection = 1;      // 0 clockwise, 1 counter-clockwise
  std::int32_t depthTestMethod = 4;    // compare function
  std::int32_t alphaBlendMode = 0;     // 0 off .. 6 custom
  std::int32_t alphaTestEnable = 1;    // byte
  std::int32_t alphaCompareValue = 16;
  std::int32_t alphaTestMethod = 5;    // compare function
  std::int32_t textureEnable = 1;      // byte
  std::int32_t transparencyMethod = 0; // 0 opaque, 1 alpha, 2 chroma key
  std::int32_t fillMode = 3;
  std::int32_t blendOperation = 1;
  std::int32_t blendSource = 5;
  std::int32_t blendDestination = 6;
  float patchSegments = 1.0f;
  std::int32_t zWrite = -1;            // -1 the display's default, else bit 0
};

static_assert(offsetof(GeoPrimState, depthTestMethod) == 16);
static_assert(offsetof(GeoPrimState, alphaTestMethod) == 32);
static_assert(offsetof(GeoPrimState, blendOperation) == 48);
static_assert(offsetof(GeoPrimState, blendSource) == 52);
static_assert(offsetof(GeoPrimState, blendDestination) == 56);
static_assert(sizeof(GeoPrimState) == 68);

// Forgets the device's render states that Apply compares with (after the
// device is created or reset, and where they become unknown).
void GeoPrimState_resetCache();

// The value of an enum name ("VEXL::PT_TRIANGLESTRIP", "VEXL::ABM_ADD", ...);
// an unknown name is reported and gives 0.
std::int32_t GeoPrimState_parseName(const char* name);
// The value of a name of the extension statements ("VEXL::PCBF_ONE", ...);
// an unknown name is reported and gives 0.
std::int32_t GeoPrimState_parsePcValue(const char* name);

}  // namespace VEXL
