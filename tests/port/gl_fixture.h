// Image tests of the OpenGL back-end: a hidden OpenGL window under SDL's
// offscreen driver, a device on it with debug output on, and the comparison
// of the back buffer (read through the grab's lock) with a reference PNG of
// tests/data/gl/. KOVA_GL_REWRITE=1 in the environment writes the references
// instead (look at each one before committing it); a picture that differs is
// written beside the build as <name>.actual.png.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "port/gl_device.h"
#include "port/window.h"
#include "tools/png_io.h"

namespace gltest {

namespace gfx = port::gfx;

// A vertex with a screen position (XYZRHW) and a colour.
struct ScreenVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
};
constexpr std::uint32_t kScreenFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;

// The same with one texture coordinate.
struct ScreenTexVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
constexpr std::uint32_t kScreenTexFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;

inline bool rewriting() {
  const char* v = getenv("KOVA_GL_REWRITE");
  return v && *v == '1';
}

class GLTest : public testing::Test {
 protected:
  static constexpr int kWidth = 128, kHeight = 128;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    gfx::setOpenGLDebug(true);
    errorsBefore = gfx::openGLErrorCount();
    port::WindowDesc desc;
    desc.title = "gl test";
    desc.width = kWidth;
    desc.height = kHeight;
    desc.opengl = true;
    desc.visible = false;
    window = port::windowCreate(desc);
    ASSERT_NE(window, nullptr);
    driver = gfx::createOpenGLDriver(gfx::INTERFACE_VERSION);
    ASSERT_NE(driver, nullptr);
    gfx::PresentParameters p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = gfx::FMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = gfx::SWAPEFFECT_DISCARD;
    p.DeviceWindow = window;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = gfx::FMT_D24S8;
    p.PresentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(driver->CreateDevice(0, gfx::DEVTYPE_HAL, window, gfx::CREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              gfx::OK);
    ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000u,
                            1.0f, 0),
              gfx::OK);
    device->SetRenderState(gfx::RS_LIGHTING, 0);
    device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
  }

  void TearDown() override {
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (driver) {
      EXPECT_EQ(driver->Release(), 0u);
    }
    if (window) port::windowDestroy(window);
    EXPECT_EQ(gfx::openGLErrorCount(), errorsBefore) << "OpenGL reported: " << gfx::openGLLastError();
    gfx::setOpenGLDebug(false);
    port::videoQuit();
  }

  // The back buffer as the grab sees it: rows top first, X8R8G8B8.
  tools::RgbaImage grab() {
    tools::RgbaImage image;
    gfx::Surface* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, &back), gfx::OK);
    if (!back) return image;
    gfx::LockedRect locked{};
    EXPECT_EQ(back->LockRect(&locked, nullptr, gfx::LOCK_READONLY), gfx::OK);
    image.resize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto* p = static_cast<const std::uint8_t*>(locked.Bits) + y * locked.Pitch + x * 4;
        std::uint8_t* o = image.at(x, y);
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = 255;
      }
    back->UnlockRect();
    back->Release();
    return image;
  }

  // Compares the back buffer with tests/data/gl/<name>.png: at most `spare`
  // pixels may differ by more than `tolerance` levels in a channel.
  void expectPicture(const std::string& name, int tolerance = 3, int spare = 8) {
    const tools::RgbaImage actual = grab();
    const std::string path = std::string(KOVA_GL_REFERENCES) + "/" + name + ".png";
    std::string error;
    if (rewriting()) {
      ASSERT_TRUE(tools::writePng(path, actual, &error)) << error;
      return;
    }
    tools::RgbaImage expected;
    ASSERT_TRUE(tools::readPng(path, &expected, &error)) << error << " (KOVA_GL_REWRITE=1 makes it)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    int off = 0, worst = 0;
    for (int y = 0; y < actual.height; ++y)
      for (int x = 0; x < actual.width; ++x) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(actual.at(x, y)[c] - expected.at(x, y)[c]));
        worst = std::max(worst, d);
        if (d > tolerance) ++off;
      }
    if (off > spare) tools::writePng(name + ".actual.png", actual, &error);
    EXPECT_LE(off, spare) << name << ": " << off << " pixels differ, by up to " << worst << " levels; see "
                          << name << ".actual.png";
  }

  // A screen rectangle of two triangles (a strip) with a colour per corner
  // (top left, top right, bottom left, bottom right) and texture coordinates
  // 0..1.
  void quad(float x0, float y0, float x1, float y1, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
            std::uint32_t c3, float z = 0.5f) {
    const ScreenTexVertex v[4] = {{x0, y0, z, 1, c0, 0, 0},
                                  {x1, y0, z, 1, c1, 1, 0},
                                  {x0, y1, z, 1, c2, 0, 1},
                                  {x1, y1, z, 1, c3, 1, 1}};
    ASSERT_EQ(device->SetVertexShader(kScreenTexFvf), gfx::OK);
    ASSERT_EQ(device->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 2, v, sizeof(ScreenTexVertex)), gfx::OK);
  }
  void quad(float x0, float y0, float x1, float y1, std::uint32_t colour, float z = 0.5f) {
    quad(x0, y0, x1, y1, colour, colour, colour, colour, z);
  }

  gfx::Texture* makeTexture(std::uint32_t w, std::uint32_t h, gfx::Format format, const void* pixels,
                            std::uint32_t pitch, std::uint32_t levels = 1) {
    gfx::Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, format, gfx::POOL_MANAGED, &t), gfx::OK);
    if (!t) return nullptr;
    gfx::Surface* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(0, &s), gfx::OK);
    EXPECT_EQ(gfx::LoadSurfaceFromMemory(s, nullptr, pixels, format, pitch), gfx::OK);
    s->Release();
    return t;
  }

  port::Window* window = nullptr;
  gfx::Driver* driver = nullptr;
  gfx::Device* device = nullptr;
  std::uint32_t errorsBefore = 0;
};

}  // namespace gltest
