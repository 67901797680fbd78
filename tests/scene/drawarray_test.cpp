// Draw arrays on the recording back-end: the caller's positions, colours and
// texture coordinates reach the device interleaved, counted by primitives,
// sent again only after an unlock or a new count, with the array's own state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/geoprimstate.h"
#include "gfx/shape.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_object.h"
#include "sgr_fixture.h"

namespace scenetest {
namespace {

class DrawArrayTest : public RendererTest {
 protected:
  void TearDown() override {
    SGR_deleteObjects();
    RendererTest::TearDown();
  }
  // The first `n` vertices of the stream the last draw used.
  std::vector<std::uint8_t> drawnVertices(std::uint32_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    port::gfx::VertexBuffer* vb = recorder_.state().streams[0];
    void* p = nullptr;
    if (!vb || vb->Lock(0, bytes, &p, 0x10) != 0 || !p) return {};
    std::memcpy(out.data(), p, bytes);
    vb->Unlock();
    return out;
  }
  static void frame(SgrDrawArray* a) {
    SGR_beginFrame(0);
    SGRDA_draw(a, nullptr);
    SGR_endFrame();
  }

  // Two triangles; positions with a 16-byte stride.
  float coordinates_[6 * 4] = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 1, 0, 0, 9, 1, 1, 0, 9, 0, 1, 0, 9};
  std::uint32_t colours_[6] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0xFF000006u};
  float uvs_[6 * 4] = {0, 0, 7, 7, 1, 0, 7, 7, 0, 1, 7, 7, 1, 0, 7, 7, 1, 1, 7, 7, 0, 1, 7, 7};
};

TEST_F(DrawArrayTest, TheCallersArraysReachTheDeviceInterleavedAndCountedByPrimitives) {
  start();
  SgrDrawArray* a = SGRDA_createGouraud(coordinates_, colours_);
  ASSERT_NE(a, nullptr);
  SGRDA_setCount(a, 2);
  EXPECT_EQ(SGRDA_getVertexCount(a), 6);
  recorder_.take();
  frame(a);
  EXPECT_EQ(count("DrawPrimitive 4 0 2"), 1);
  const std::vector<std::uint8_t> v = drawnVertices(6 * 16);
  ASSERT_EQ(v.size(), 96u);
  for (int i = 0; i < 6; ++i) {
    float p[3];
    std::uint32_t c = 0;
    std::memcpy(p, v.data() + 16 * i, 12);
    std::memcpy(&c, v.data() + 16 * i + 12, 4);
    EXPECT_EQ(p[0], coordinates_[4 * i]);
    EXPECT_EQ(p[1], coordinates_[4 * i + 1]);
    EXPECT_EQ(c, colours_[i]);
  }

  // Drawn again unchanged: nothing is sent; a change between lock and unlock is.
  recorder_.take();
  frame(a);
  EXPECT_EQ(count("Lock"), 0);
  EXPECT_EQ(count("DrawPrimitive 4 0 2"), 1);
  SGRDA_lock(a);
  colours_[0] = 0xFFABCDEFu;
  SGRDA_unlock(a);
  frame(a);
  std::uint32_t c = 0;
  std::memcpy(&c, drawnVertices(16).data() + 12, 4);
  EXPECT_EQ(c, 0xFFABCDEFu);

  // Lines: 10 primitives are 20 vertices; an unknown type is refused.
  SGRDA_setPrimType(a, 0);
  SGRDA_setCount(a, 3);
  EXPECT_EQ(SGRDA_getVertexCount(a), 6);
  recorder_.take();
  frame(a);
  EXPECT_EQ(count("DrawPrimitive 2 0 3"), 1);
  SGRDA_setCount(a, 10);
  EXPECT_EQ(SGRDA_getVertexCount(a), 20);
  SGRDA_setPrimType(a, 2);
  EXPECT_STREQ(SGR_logLine(0), "Warning: SGRDA_setPrimType : Unsupported Prim Type!");
  EXPECT_EQ(SGRDA_state(a)->primitiveType, static_cast<std::int32_t>(port::gfx::PT_LINELIST));
}

// The state of a new array and what the setters make of it.
TEST_F(DrawArrayTest, TheArraysStateFollowsItsSetters) {
  start();
  SgrDrawArray* a = SGRDA_createGouraud(coordinates_, colours_);
  const VEXL::GeoPrimState* s = SGRDA_state(a);
  EXPECT_EQ(s->cullEnable, 0);
  EXPECT_EQ(s->alphaBlendMode, 1);
  EXPECT_EQ(s->alphaTestEnable, 1);
  EXPECT_EQ(s->alphaCompareValue, 1);
  EXPECT_EQ(s->alphaTestMethod, static_cast<std::int32_t>(port::gfx::CMP_GREATER));
  EXPECT_EQ(s->textureEnable, 0);
  EXPECT_EQ(s->transparencyMethod, 1);
  const int blends[][2] = {{0, 1}, {1, 2}, {3, 0}, {2, 0}, {7, 0}};  // 2 and 7 are ignored
  for (const auto& b : blends) {
    SGRDA_setBlendMode(a, b[0]);
    EXPECT_EQ(s->alphaBlendMode, b[1]) << b[0];
  }
  SGRDA_setDepthTest(a, 0);
  EXPECT_EQ(s->depthTestMethod, static_cast<std::int32_t>(port::gfx::CMP_ALWAYS));
  SGRDA_setDepthTest(a, 1);
  EXPECT_EQ(s->depthTestMethod, static_cast<std::int32_t>(port::gfx::CMP_LESSEQUAL));
  SGRDA_setZWrite(a, 0);
  EXPECT_EQ(s->zWrite, 0);
  SGRDA_setAlphaRef(a, 80);
  SGRDA_setAlphaTest(a, 0);
  EXPECT_EQ(s->alphaCompareValue, 80);
  EXPECT_EQ(s->alphaTestEnable, 0);
}

// A textured array binds its own record of the shape, wrap addressing, and
// sends the texture coordinates after colour.
TEST_F(DrawArrayTest, ATexturedArrayBindsItsShapeAndSendsItsCoordinates) {
  start();
  void* shape = SHAPE_create(8, 8, 32, 0, 0, 0, 0, 0);
  SgrDrawArray* a = SGRDA_createTextured(shape, uvs_, coordinates_, colours_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SGRDA_state(a)->textureEnable, 1);
  SGRDA_setCount(a, 2);
  recorder_.take();
  frame(a);
  EXPECT_GE(count("SetTexture 0 tex"), 1);
  EXPECT_EQ(recorder_.stageState(0, port::gfx::TSS_ADDRESSU), port::gfx::TADDRESS_WRAP);
  const std::vector<std::uint8_t> v = drawnVertices(6 * 24);
  ASSERT_EQ(v.size(), 144u);
  float uv[2];
  std::memcpy(uv, v.data() + 4 * 24 + 16, 8);
  EXPECT_EQ(uv[0], 1.0f);
  EXPECT_EQ(uv[1], 1.0f);
  SGR_deleteObjects();
  EXPECT_EQ(SGRDA_count(), 0);
  SHAPE_release(shape);
}

// The list holds 128 arrays; scene shutdown frees them all.
TEST_F(DrawArrayTest, TheListHolds128Arrays) {
  start();
  for (int i = 0; i < SGRDA_ARRAYS; ++i) ASSERT_NE(SGRDA_createGouraud(coordinates_, colours_), nullptr) << i;
  EXPECT_EQ(SGRDA_createGouraud(coordinates_, colours_), nullptr);
  EXPECT_STREQ(SGR_logLine(0), "SGR: no more than 128 draw arrays");
  SGR_deleteObjects();
  EXPECT_EQ(SGRDA_count(), 0);
  EXPECT_NE(SGRDA_createGouraud(coordinates_, colours_), nullptr);
}

}  // namespace
}  // namespace scenetest
