// Viewports: rectangles of a display with their own projection and view
// matrices, the matrices they publish by name for render-method programs,
// and the 4 x 4 matrix operations the scene layer, the UI host and the
// animation system share.
//
// Matrices are 4 x 4 floats stored row by row, used with row vectors
// (p x M), so A x B applies A first; the translation is the fourth row.
//
// Begin and End bracket a scene on a viewport. Viewports nest: Begin on a
// display whose current viewport is active ends that one and remembers it,
// and End begins it again, so its matrices are published once more.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

class Display;

struct Matrix4 {
  float m[4][4];

  void SetIdentity();
  // Identity with the fourth row (x, y, z, 1).
  void SetTranslation(float x, float y, float z);
  // M = M x diag(x, y, z, w).
  void Scale(float x, float y, float z, float w);
  // M = M x n.
  void MultiplyInPlace(const Matrix4& n);
  // M = n x M.
  void PreMultiply(const Matrix4& n);
  void Copy(const Matrix4& from);
  void Transpose();
  float Determinant() const;
  // The inverse by cofactors into destination; a determinant strictly
  // between -0.00001 and 0.00001 leaves destination as it was. Returns the
  // determinant.
  float Invert(Matrix4* destination) const;
  float InvertInPlace();
  // n four-component row vectors times M (in and out may be the same array).
  void TransformArray(const float* in, float* out, std::uint32_t n) const;
  // The upper 3 x 3 as a rotation quaternion (x, y, z, w) and the fourth
  // row as the translation (either may be null).
  void ToQuaternion(float* quaternion, float* translation) const;
};

// a x b.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);

class ViewPort {
 public:
  explicit ViewPort(Display* target);

  // The device viewport, scales, offsets and edge fractions of a rectangle
  // of the target (clipped to it).
  void SetRect(float x, float y, float width, float height, float minZ, float maxZ);
  void GetRect(float* x, float* y, float* width, float* height, float* minZ, float* maxZ) const;
  // A right-handed perspective projection and the frustum's side terms.
  void SetPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
  // Pixel coordinates with y down.
  void SetOrtho(float nearPlane, float farPlane);
  void Begin();
  void End();
  // Clears target (bit 0), depth (bit 1) and stencil (bit 2) with the clear
  // colour, the clear depth and stencil 0.
  void Clear(std::uint32_t flags);
  // Whether a sphere (world centre, radius) may be visible.
  bool TestSphere(const float* centre, float radius) const;
  // Stores the view; an active viewport is ended and begun again, so the
  // published matrices follow.
  void SetViewMatrix(const Matrix4& matrix);
  Matrix4* GetViewMatrix() { return &view; }
  float GetNear() const { return nearZ; }
  float GetFar() const { return farZ; }
  float GetAspect() const { return aspect; }
  float GetFieldOfView() const { return fieldOfView; }

  enum Side { kLeft, kRight, kTop, kBottom };

  ViewPort* self;
  // The viewport suspended by Begin (NoOuterViewPort(): nothing to resume).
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

  // Publishes a model matrix: model, model x view and model x
  // view-projection.
  static void PublishModelMatrix(const Matrix4& model);
};

// The value of ViewPort::outer that means nothing to resume.
inline ViewPort* NoOuterViewPort() { return reinterpret_cast<ViewPort*>(std::uintptr_t{1}); }

}  // namespace VEXL
