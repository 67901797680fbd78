#include "gfx/viewport.h"

namespace VEXL {

namespace {
constexpr Matrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void Matrix4::SetIdentity() { *this = kIdentity; }

Matrix4 ViewPort::gpProjectionMatrix = kIdentity;
Matrix4 ViewPort::gpViewMatrix = kIdentity;
Matrix4 ViewPort::gpModelMatrix = kIdentity;
Matrix4 ViewPort::gpModelViewMatrix = kIdentity;
Matrix4 ViewPort::gpViewProjectionMatrix = kIdentity;
Matrix4 ViewPort::gpModelViewProjectionMatrix = kIdentity;

ViewPort::ViewPort(Display* display)
    : self(this), target(display), projection(kIdentity), view(kIdentity), viewProjection(kIdentity) {}

}  // namespace VEXL
