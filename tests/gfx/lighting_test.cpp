// Vertex lighting (one vertex, both layouts, whole models through their
// streams), the colour operations and the irradiance block.
#include "gfx/lighting.h"

#include <cmath>
#include <cstring>

#include "gfx/buffers.h"
#include "gfx/pcode.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

// A light set: light k along +x, +y, +z (d = the normal's component).
VEXL::LightSet lights(float red0 = 0.5f) {
  // Value initialisation zeroes the direction components not set below, so each light lies on
  // exactly one axis.
  VEXL::LightSet s{};
  // Directions are stored by component: light k is (x[k], y[k], z[k]), which makes its dot product
  // with a normal simply component k of that normal.
  s.x[0] = 1;
  s.y[1] = 1;
  s.z[2] = 1;
  // Each light adds to one colour channel of its own, so a wrong channel in a result points at the
  // light that caused it. The alphas sum to 0.75.
  const float colours[3][4] = {{red0, 0, 0, 0.25f}, {0, 0.5f, 0, 0.25f}, {0, 0, 0.5f, 0.25f}};
  std::memcpy(s.colour, colours, sizeof colours);
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.0f};
  std::memcpy(s.ambient, ambient, sizeof ambient);
  return s;
}

// Mirrors the byte layout of position, normal and diffuse colour that the format flags in lit()
// describe; the fields must stay in this order.
struct Vertex {
  float position[3];
  float normal[3];
  std::uint32_t colour;
};
// 12 + 12 + 4 bytes without padding. The stream text and bufferColour() use the same 28 as a
// literal.
static_assert(sizeof(Vertex) == 28);

// Lights a single vertex into a separate copy and returns the packed result, checking on the way
// that the input was left alone.
std::uint32_t lit(const float normal[3], std::uint32_t colour, const VEXL::LightSet& s) {
  Vertex v{{0, 0, 0}, {normal[0], normal[1], normal[2]}, colour};
  Vertex out = v;
  VEXL::LightVertices(&v, &out, 1, sizeof v, gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE, &s);
  EXPECT_EQ(v.colour, colour) << "the source keeps its colour";
  return out.colour;
}

TEST(VertexLighting, EachLightIsClampedAddedModulatedAndTheAmbientAddedLast) {
  const float away[3] = {-1, -1, -1};
  // All three dot products are -1 and add no colour, yet the lights' alpha still counts: 0.75 x
  // 255 gives 0xBF. The ambient gives 25.5, 51 and 76.5, rounded to 0x1A, 0x33 and 0x4D.
  EXPECT_EQ(lit(away, 0xFFFFFFFFu, lights()), 0xBF1A334Du)
      << "facing away: alpha 0.75, then the ambient (0.1, 0.2, 0.3) alone";
  const float up[3] = {0, 1, 0};
  EXPECT_EQ(lit(up, 0xFF808080u, lights()), 0xBF1A734Du) << "green 0.5 x 0.502 + 0.2";
  const float right[3] = {1, 0, 0};
  EXPECT_EQ(lit(right, 0xFFFFFFFFu, lights(2.0f)), 0xBFFF334Du) << "a light of red 2.0 at d = 1 gives 1.0";
  // Position and one blend weight: normal at 16, colour at 28.
  float v[8] = {0, 0, 0, 0.5f, 1, 0, 0, 0};
  const std::uint32_t white = 0xFFFFFFFFu;
  // Copied as raw bits, because assigning the integer to a float would convert its value.
  std::memcpy(&v[7], &white, 4);
  const VEXL::LightSet s = lights();
  // Source and destination are the same array here, so lighting in place must work too. Red
  // becomes 0.5 + 0.1 = 0.6, or 0x99.
  VEXL::LightVertices(v, v, 1, 32, gfx::FVF_XYZB1 | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE, &s);
  std::uint32_t colour;
  std::memcpy(&colour, &v[7], 4);
  EXPECT_EQ(colour, 0xBF99334Du);
}

TEST(Colours, PackAndUnpackToTheNearestStep) {
  VEXL::Colour c;
  c.FromPacked(0x80FF0033u);
  EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.2f);
  // Arguments run alpha, red, green, blue. Both sums pass 1 (0.502 + 0.9 and 1 + 0.5) and must
  // stop there.
  c.AddSaturate(0.9f, 0.5f, 0, 0);
  EXPECT_EQ(c.a, 1.0f);
  EXPECT_EQ(c.r, 1.0f);
  c.Modulate(0.5f, 0.5f, 1, 1);
  VEXL::PackedColour p;
  p.SetFromBytes(c.a, c.r, c.g, c.b);
  EXPECT_EQ(p.value, 0x80800033u) << "0.5 x 255 rounds to 128";
  VEXL::Colour l;
  lights().GetColour(1, &l);
  EXPECT_EQ(l.a, 0.25f);
  EXPECT_EQ(l.g, 0.5f);
  lights().GetColour(3, &l);
  EXPECT_EQ(l.b, 0.3f) << "3: the ambient colour";
}

TEST(Irradiance, RotatingMovesTheFunctionWithTheNormals) {
  VEXL::Irradiance block;
  // Column 0 is 0.1 x (row + 1), so row 3 starts at 0.4, the value the scaling check below relies
  // on.
  for (int i = 0; i < 10; ++i)
    for (int c = 0; c < 4; ++c) block.rows[i][c] = 0.1f * static_cast<float>(i + 1) - 0.07f * static_cast<float>(c * i % 5);
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  VEXL::Irradiance same = block;
  same.Rotate(identity);
  for (int i = 0; i < 10; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(same.rows[i][c], block.rows[i][c]);
  // R: 30 degrees about z, then 50 about x.
  const float a = 0.5235988f, b = 0.8726646f;
  const float rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const float rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
  // Must start at zero because the loop accumulates. The product is rx x rz, so a column vector is
  // turned about z first.
  float R[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) R[i][j] += rx[i][k] * rz[k][j];
  VEXL::Irradiance turned = block;
  turned.Rotate(R);
  // Unit vectors on and off the axes, so that mixed terms are exercised as well.
  const float normals[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0.48f, -0.6f, 0.64f}};
  for (const auto& n : normals) {
    const float rn[3] = {R[0][0] * n[0] + R[0][1] * n[1] + R[0][2] * n[2], R[1][0] * n[0] + R[1][1] * n[1] + R[1][2] * n[2],
                         R[2][0] * n[0] + R[2][1] * n[1] + R[2][2] * n[2]};
    float before[4], after[4];
    // The rotated block at the rotated normal must equal the original block at the original
    // normal.
    block.Evaluate(n, before);
    turned.Evaluate(rn, after);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(after[c], before[c], 1e-5f) << n[0] << "," << n[1] << "," << n[2];
  }
  block.Scale(2.0f, 0x80FF0000u);
  EXPECT_FLOAT_EQ(block.rows[3][0], 0.8f) << "red x 2 x 255 / 255";
  EXPECT_FLOAT_EQ(block.rows[3][1], 0.0f);
  block.Clear();
  EXPECT_EQ(block.rows[9][3], 0.0f);
}

// --- Whole models -----------------------------------------------------------------------------

std::string litMethod(const std::string& name, std::uint32_t format, const std::string& data) {
  // Builds assembler text for a method with one static stream of 28-byte vertices; data names a
  // block that the same source must define.
  return "method " + name +
         "\n  streams\n  effect 1\n    technique 0\n      pass\n        vertex-format 0x2\n"
         "        pixel-shader none\n        stage-block\n        end\n      end\n    end\n  end\n"
         "  program\n    header 1 0\n    slot\n    static-stream 0 28 " +
         std::to_string(format) + " 0 0 @" + data + " 1 1 0 0\n    draw 0\n  end\nend\n";
}

class ModelLighting : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
  }
  // The colour the device buffer of a method's stream holds for its vertex.
  static std::uint32_t bufferColour(VEXL::RenderMethod* m) {
    // Steps from op to op by length until the static stream; the method must contain one, as
    // nothing else ends the loop.
    const std::uint32_t* op = m->Program(0);
    while (VEXL::opOf(*op) != VEXL::OP_STATIC_STREAM) op += VEXL::opLength(*op);
    // Operand 4 is the 32-bit address of a table whose second word is the address of the vertex
    // buffer.
    const auto* table = port::fromAddr32<const std::uint32_t>(op[4]);
    auto* buffer = port::fromAddr32<VEXL::VertexBuffer>(table[1]);
    void* bytes = nullptr;
    EXPECT_EQ(buffer->buffer->Lock(0, 28, &bytes, gfx::LOCK_READONLY), 0u);
    std::uint32_t colour;
    // The colour follows six floats, hence byte 24. It is copied out before Unlock, after which
    // the pointer may no longer be used.
    std::memcpy(&colour, static_cast<std::uint8_t*>(bytes) + 24, 4);
    buffer->buffer->Unlock();
    return colour;
  }
};

TEST_F(ModelLighting, StreamsAreLitIntoTheirBuffersUntilOneCannotBe) {
  const std::uint32_t lightable = gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE;
  const std::string vertex = "  f32 0 0 0  0 1 0\n  u32 0xFFFFFFFF\nend\n";
  // Both models share C, placed second in each, so its buffer shows whether lighting got past the
  // first stream.
  const std::string source = "data va\n" + vertex + "data vb\n" + vertex + "data vc\n" + vertex +
                             litMethod("A", lightable, "va") + litMethod("B", gfx::FVF_XYZ | gfx::FVF_DIFFUSE, "vb") +
                             litMethod("C", lightable, "vc") +
                             "geoprim a A\n  header 0 1 1 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "geoprim b B\n  header 0 1 1 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "geoprim c C\n  header 0 1 1 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "model good\n  geoprim a\n  geoprim c\nend\n"
                             "model broken\n  geoprim b\n  geoprim c\nend\n";
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  const VEXL::LightSet s = lights();
  EXPECT_TRUE(object.Model("good")->LightVertices(&s));
  EXPECT_EQ(bufferColour(object.Method("A")), 0xBF1AB34Du) << "green 0.5 + the ambient";
  EXPECT_EQ(*object.Find<std::uint32_t>("va") + 0, 0u) << "x stays";
  EXPECT_EQ(object.Find<std::uint32_t>("va")[6], 0xFFFFFFFFu) << "the source keeps its colour";
  // Lit again by another set: C is lit over its first lighting.
  VEXL::LightSet dark = lights();
  // Clears the alphas too, so relighting C would give 0x001A334D, which cannot be mistaken for its
  // first result.
  std::memset(dark.colour, 0, sizeof dark.colour);
  EXPECT_FALSE(object.Model("broken")->LightVertices(&dark)) << "B's stream has no normals";
  EXPECT_EQ(bufferColour(object.Method("C")), 0xBF1AB34Du) << "C, after B, is not lit";
}

}  // namespace
}  // namespace gfxtest
