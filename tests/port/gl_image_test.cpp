// The OpenGL back-end draws what the device calls ask: one small scene per
// feature, compared with its reference picture.
#include <cmath>

#include "gl_fixture.h"

namespace gltest {
namespace {

TEST_F(GLTest, ClearsTheTargetAndViewportsAndRectangles) {
  gfx::Viewport vp{16, 8, 64, 48, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), gfx::OK);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), gfx::OK);
  // Rectangles are cut to the viewport.
  const gfx::Rect rects[2] = {{0, 0, 24, 24}, {60, 40, 120, 120}};
  ASSERT_EQ(device->Clear(2, rects, gfx::CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), gfx::OK);
  gfx::Viewport other{90, 70, 30, 50, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&other), gfx::OK);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF3060F0u, 1.0f, 0), gfx::OK);
  expectPicture("clear_viewports", 0, 0);
}

TEST_F(GLTest, GouraudShadesBetweenTheCorners) {
  quad(8, 8, 120, 120, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
  expectPicture("gouraud");
}

TEST_F(GLTest, TheGrabReadsTheTopRowFirst) {
  // Pixel centres lie on whole coordinates: a quad from -0.5 to 3.5 covers
  // exactly pixels 0 to 3.
  quad(-0.5f, -0.5f, 3.5f, 1.5f, 0xFFFF0000u);
  const tools::RgbaImage image = grab();
  EXPECT_EQ(image.at(0, 0)[0], 255) << "the top left pixel is red";
  EXPECT_EQ(image.at(3, 1)[0], 255);
  EXPECT_EQ(image.at(4, 0)[0], 0) << "nothing right of x 3";
  EXPECT_EQ(image.at(0, 2)[0], 0) << "nothing below row 1";
  EXPECT_EQ(image.at(0, kHeight - 1)[0], 0) << "the bottom row is untouched";
}

}  // namespace
}  // namespace gltest
