/*
 * Turns a rectangle of a display into a device viewport, a projection and frustum side terms, and
 * publishes the matrices of the viewport being drawn through static members. SetRect comes first,
 * because SetPerspective reads its scales, offsets and edge fractions, and SetOrtho its clipped
 * size. Begin and End call each other along the outer links: Begin ends the active viewport, and
 * End begins the suspended one again. PublishModelMatrix and TestSphere read the statics, so they
 * work with the view of whichever viewport began last.
 */
#include "gfx/viewport.h"

#include <cmath>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/library.h"

namespace VEXL {

namespace {
constexpr Matrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr float kDegrees = 0.017453293f;

// Raised while Begin runs: an End inside it resumes nothing.
bool g_inBegin = false;
}  // namespace

Matrix4 ViewPort::gpProjectionMatrix = kIdentity;
Matrix4 ViewPort::gpViewMatrix = kIdentity;
Matrix4 ViewPort::gpModelMatrix = kIdentity;
Matrix4 ViewPort::gpModelViewMatrix = kIdentity;
Matrix4 ViewPort::gpViewProjectionMatrix = kIdentity;
Matrix4 ViewPort::gpModelViewProjectionMatrix = kIdentity;

ViewPort::ViewPort(Display* display)
    : self(this), target(display), projection(kIdentity), view(kIdentity), viewProjection(kIdentity) {}

// Uses the view and view-projection that the last Begin published. Begin does not refresh the
// model products, so a model has to be published again after the view or the viewport changes.
void ViewPort::PublishModelMatrix(const Matrix4& model) {
  gpModelMatrix = model;
  gpModelViewProjectionMatrix = Multiply(model, gpViewProjectionMatrix);
  gpModelViewMatrix = Multiply(model, gpViewMatrix);
}

// For example, x = -100 and w = 400 on a target 640 wide clip to the edges 0 and 299. Width
// becomes 300, xScale 400 / 299, xOffset 2 * (100 - 149.5) / 299 = -0.33, and the left edge
// fraction 100 / 200 = 0.5.
void ViewPort::SetRect(float x, float y, float w, float h, float minZ, float maxZ) {
  float width = 0.0f, height = 0.0f;
  if (target) target->GetTargetSize(&width, &height);
  const auto clip = [](float v, float size) {
    if (v < 0.0f) return 0.0f;
    return v > size - 1.0f ? size - 1.0f : v;
  };
  const float x0 = clip(x, width), y0 = clip(y, height);
  const float x1 = clip(x + w - 1.0f, width), y1 = clip(y + h - 1.0f, height);
  port::gfx::Viewport& d = deviceViewport;
  d.X = static_cast<std::uint32_t>(x0);
  d.Y = static_cast<std::uint32_t>(y0);
  // Both edges are inclusive pixel positions, hence the + 1.
  d.Width = static_cast<std::uint32_t>(static_cast<std::int64_t>(x1) - d.X + 1);
  d.Height = static_cast<std::uint32_t>(static_cast<std::int64_t>(y1) - static_cast<std::int64_t>(y0) + 1);
  d.MinZ = minZ;
  d.MaxZ = maxZ;
  // Multiplied in 64 bits, so a large size cannot wrap round to 0 and pass for empty.
  const bool empty = std::uint64_t{d.Width} * d.Height == 0;
  if (empty) d.X = d.Y = d.Width = d.Height = 0;
  // A rectangle clipped to one column or row has no extent to scale by.
  if ((w == x1 - x0 && h == y1 - y0) || empty || x1 == x0 || y1 == y0) {
    xScale = yScale = 1.0f;
    xOffset = yOffset = 0.0f;
    for (float& f : edgeFraction) f = 1.0f;
    return;
  }
  xScale = w / (x1 - x0);
  yScale = h / (y1 - y0);
  const float cx = x + w / 2, cy = y + h / 2;
  xOffset = 2 * (cx - (x0 + (x1 - x0) / 2)) / (x1 - x0);
  // Negated because pixel y grows downwards and clip-space y upwards.
  yOffset = -2 * (cy - (y0 + (y1 - y0) / 2)) / (y1 - y0);
  edgeFraction[kLeft] = (cx - x0) / (w / 2);
  edgeFraction[kRight] = (x1 - cx) / (w / 2);
  edgeFraction[kTop] = (cy - y0) / (h / 2);
  edgeFraction[kBottom] = (y1 - cy) / (h / 2);
}

// Gives the clipped device rectangle, which may be smaller than the one passed to SetRect.
void ViewPort::GetRect(float* x, float* y, float* w, float* h, float* minZ, float* maxZ) const {
  if (x) *x = static_cast<float>(deviceViewport.X);
  if (y) *y = static_cast<float>(deviceViewport.Y);
  if (w) *w = static_cast<float>(deviceViewport.Width);
  if (h) *h = static_cast<float>(deviceViewport.Height);
  if (minZ) *minZ = deviceViewport.MinZ;
  if (maxZ) *maxZ = deviceViewport.MaxZ;
}

void ViewPort::SetPerspective(float fov, float aspectRatio, float nearPlane, float farPlane) {
  // The angle is the full horizontal one in degrees: 90 gives theta = 45 degrees and c = 1. It
  // must not be 0, and the two planes must differ, or the divisions below break down.
  const float theta = fov * kDegrees / 2;
  const float c = std::cos(theta) / std::sin(theta);
  Matrix4& p = projection;
  p = Matrix4{};
  p.m[0][0] = xScale * c;
  p.m[1][1] = yScale * c * aspectRatio;
  // The projected w is -z, so the divide by w turns z * -xOffset into a constant shift of
  // +xOffset.
  p.m[2][0] = -xOffset;
  p.m[2][1] = -yOffset;
  // Together with m[3][2] this maps z = -nearPlane to depth 0 and z = -farPlane to depth 1.
  p.m[2][2] = farPlane / (nearPlane - farPlane);
  p.m[2][3] = -1.0f;
  p.m[3][2] = nearPlane * farPlane / (nearPlane - farPlane);
  fieldOfView = fov;
  aspect = aspectRatio;
  nearZ = nearPlane;
  farZ = farPlane;
  orthographic = 0;
  const float t = std::tan(theta);
  sideSlope[kLeft] = -t * edgeFraction[kLeft];
  sideSlope[kRight] = t * edgeFraction[kRight];
  sideSlope[kTop] = t * edgeFraction[kTop] / aspectRatio;
  sideSlope[kBottom] = -t * edgeFraction[kBottom] / aspectRatio;
  // The cosine turns an excess measured along x or y into the perpendicular distance from the side
  // plane, which TestSphere compares with the radius.
  for (int s = 0; s < 4; ++s) sideCosine[s] = std::cos(std::atan(sideSlope[s]));
}

void ViewPort::SetOrtho(float nearPlane, float farPlane) {
  // The off-centre orthographic projection of (0, width) x (height, 0).
  const float w = static_cast<float>(deviceViewport.Width), h = static_cast<float>(deviceViewport.Height);
  Matrix4& p = projection;
  p = Matrix4{};
  // Pixel (0, 0) lands on (-1, 1) and (w, h) on (1, -1). The rectangle must not be empty, as both
  // extents are divisors.
  p.m[0][0] = 2.0f / w;
  p.m[1][1] = -2.0f / h;
  p.m[2][2] = 1.0f / (nearPlane - farPlane);
  p.m[3][0] = -1.0f;
  p.m[3][1] = 1.0f;
  p.m[3][2] = nearPlane / (nearPlane - farPlane);
  p.m[3][3] = 1.0f;
  fieldOfView = 0.0f;
  aspect = 1.0f;
  nearZ = nearPlane;
  farZ = farPlane;
  orthographic = 1;
}

void ViewPort::Begin() {
  g_inBegin = true;
  ViewPort* current = target ? target->GetCurrentViewPort() : nullptr;
  if (current && current->active) {
    // Begun again while active, it ends its own scene but never suspends itself.
    if (current != this) outer = current;
    current->End();
  }
  // A viewport being resumed still has its link. With C inside B inside A, ending C begins B with
  // outer still A, and ending B then begins A.
  if (!outer) outer = NoOuterViewPort();
  if (target) target->SetCurrentViewPort(this);
  if (gpDevice && target) {
    gpDevice->SetRenderTarget(target->GetBackBufferSurface(), target->GetDepthSurface());
    gpDevice->BeginScene();
    gpDevice->SetViewport(&deviceViewport);
  }
  active = 1;
  viewProjection = Multiply(view, projection);
  gpViewMatrix = view;
  gpProjectionMatrix = projection;
  gpViewProjectionMatrix = viewProjection;
  float* info = RenderMethodConstants::gScreenInfo;
  const float w = static_cast<float>(deviceViewport.Width), h = static_cast<float>(deviceViewport.Height);
  // Rewritten only when the size changes; 640 x 480 gives -320, -240, 2 / 640 and -2 / 480.
  if (info[0] != -w / 2 || info[1] != -h / 2) {
    info[0] = -w / 2;
    info[1] = -h / 2;
    info[2] = 2.0f / w;
    info[3] = -2.0f / h;
  }
  g_inBegin = false;
}

void ViewPort::End() {
  // Cleared before anything is resumed, so the resumed Begin finds no current viewport to suspend.
  if (target && target->GetCurrentViewPort() == this) target->SetCurrentViewPort(nullptr);
  if (gpDevice) gpDevice->EndScene();
  active = 0;
  // Ended by an inner Begin, it keeps its own outer link for when it resumes.
  if (g_inBegin) return;
  // Taken and cleared first, so that the next Begin of this viewport sets a fresh link. The marker
  // value is no real object and must not be dereferenced.
  ViewPort* resume = outer;
  outer = nullptr;
  if (resume && resume != NoOuterViewPort()) resume->Begin();
}

void ViewPort::Clear(std::uint32_t flags) {
  if (!gpDevice) return;
  const std::uint32_t mask = flags & (port::gfx::CLEAR_TARGET | port::gfx::CLEAR_ZBUFFER | port::gfx::CLEAR_STENCIL);
  gpDevice->Clear(0, nullptr, mask, clearColour, clearDepth, 0);
}

bool ViewPort::TestSphere(const float* centre, float r) const {
  // The view is the published one while the planes and slopes are this viewport's own, so the
  // answer fits this viewport only while its view is the one published.
  const Matrix4& v = gpViewMatrix;
  const float cx = centre[0], cy = centre[1], cz = centre[2];
  const float x = cx * v.m[0][0] + cy * v.m[1][0] + cz * v.m[2][0] + v.m[3][0];
  const float y = cx * v.m[0][1] + cy * v.m[1][1] + cz * v.m[2][1] + v.m[3][1];
  const float z = cx * v.m[0][2] + cy * v.m[1][2] + cz * v.m[2][2] + v.m[3][2];
  // The camera looks along -z. With nearZ 10 and r 5, z = -4 gives 6 and is rejected, while z = -6
  // gives 4 and is kept.
  if (z + nearZ > r || -(z + farZ) > r) return false;
  if (orthographic) return true;
  const auto outside = [&](float along, Side positive, Side negative) {
    // This is how far the centre lies past the side. Slope 1, z = -100 and x = 110 give 10; times
    // the cosine 0.707 that is 7.07, outside for a radius of 5.
    float s = z * sideSlope[positive] + along;
    if (s > 0.0f && s * sideCosine[positive] > r) return true;
    s = z * sideSlope[negative] + along;
    return s < 0.0f && -s * sideCosine[negative] > r;
  };
  return !outside(x, kRight, kLeft) && !outside(y, kTop, kBottom);
}

void ViewPort::SetViewMatrix(const Matrix4& matrix) {
  view = matrix;
  if (!active) return;
  // End may resume the outer viewport; Begin then finds it active, suspends it again and so
  // restores the link that End cleared.
  End();
  Begin();
}

}  // namespace VEXL
