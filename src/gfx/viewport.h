// Viewports: rectangles of a display with their own projection and view
// matrices, and the matrices they publish by name for render-method programs.
//
// Here only the record and its list on the display; its operations (rectangle,
// projections, Begin and End, culling) belong to the viewport code.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

class Display;

// 4 x 4 floats stored row by row, used with row vectors.
struct Matrix4 {
  float m[4][4];
  void SetIdentity();
};

class ViewPort {
 public:
  explicit ViewPort(Display* target);

  ViewPort* self;
  // The viewport suspended by Begin (the address 1: nothing to resume).
  ViewPort* outer = nullptr;
  std::uint32_t cullModels = 0;
  port::gfx::Viewport deviceViewport{};
  Display* target;
  std::uint32_t orthographic = 0;
  std::uint32_t clearColour = 0;
  Matrix4 projection;
  Matrix4 view;
  Matrix4 viewProjection;
  float fieldOfView = 0.0f;
  float aspect = 1.0f;
  float nearZ = 0.0f;
  float farZ = 0.0f;
  float xScale = 1.0f, yScale = 1.0f;
  float xOffset = 0.0f, yOffset = 0.0f;
  float sideSlope[4] = {};
  float sideCosine[4] = {};
  float edgeFraction[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float clearDepth = 1.0f;
  std::uint8_t active = 0;
  ViewPort* next = nullptr;

  // The published matrices, registered by name in the global symbol pool.
  static Matrix4 gpProjectionMatrix;
  static Matrix4 gpViewMatrix;
  static Matrix4 gpModelMatrix;
  static Matrix4 gpModelViewMatrix;
  static Matrix4 gpViewProjectionMatrix;
  static Matrix4 gpModelViewProjectionMatrix;
};

}  // namespace VEXL
