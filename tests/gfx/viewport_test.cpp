// Viewports (rectangles, projections, nesting, culling), the matrix
// operations, and model drawing (groups, child chains, instances, patches).
#include "gfx/viewport.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "gfx/lighting.h"
#include "gfx/model.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "object_fixture.h"
#include "port/addr32.h"
#include "tools/fileutil.h"

namespace gfxtest {
namespace {

// Matrices here act on row vectors, so the translation stands in row 3, where drawSink reads it
// back.
VEXL::Matrix4 translation(float x, float y, float z) {
  VEXL::Matrix4 m;
  m.SetTranslation(x, y, z);
  return m;
}

bool same(const VEXL::Matrix4& a, const VEXL::Matrix4& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(a.m[i][j] - b.m[i][j]) > tolerance) return false;
  return true;
}

class ViewPortTest : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
  }
  VEXL::ViewPort* Make(float x = 0, float y = 0, float w = 640, float h = 480) {
    VEXL::ViewPort* v = display->CreateViewPort();
    v->SetRect(x, y, w, h, 0.0f, 1.0f);
    return v;
  }
};

TEST_F(ViewPortTest, ARectangleIsClippedToTheTargetAndScaledToItsFullSize) {
  VEXL::ViewPort* v = Make(600, 0, 640, 480);
  EXPECT_EQ(v->deviceViewport.X, 600u);
  EXPECT_EQ(v->deviceViewport.Width, 40u);
  EXPECT_EQ(v->deviceViewport.Height, 480u);
  // The divisor is the distance from the first to the last pixel centre, so 40 visible columns
  // give 39. The offset below uses the same measure: the full rectangle's centre is 600 + 320 =
  // 920, the visible part's is 600 + 39 / 2 = 619.5, and twice their distance over 39 is about
  // 15.41.
  EXPECT_FLOAT_EQ(v->xScale, 640.0f / 39.0f);
  EXPECT_FLOAT_EQ(v->yScale, 480.0f / 479.0f);
  // The centre lies 280 pixels right of the visible part's: the offset moves
  // the projection's centre there.
  EXPECT_FLOAT_EQ(v->xOffset, 2 * (920.0f - 619.5f) / 39.0f);
  v->SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
  // This element multiplies z into x. Ahead of the camera z is negative and w is -z, so the minus
  // sign comes out as a shift of +xOffset after the divide.
  EXPECT_FLOAT_EQ(v->projection.m[2][0], -v->xOffset);

  // One column (or one row) has no extent: no scale, no offset.
  for (const auto& [x, y, w, h] : {std::array<float, 4>{100, 50, 1, 200}, std::array<float, 4>{100, 50, 200, 1},
                                   std::array<float, 4>{639, 0, 64, 64}}) {
    // The third rectangle is 64 wide but starts at 639, so clipping leaves one column. An extent
    // of 0 cannot be divided by, and one flat axis resets both: 1 x 200 also gives a yScale of 1
    // and not 200 / 199.
    v->SetRect(x, y, w, h, 0.0f, 1.0f);
    EXPECT_EQ(v->xScale, 1.0f);
    EXPECT_EQ(v->yScale, 1.0f);
    EXPECT_EQ(v->xOffset, 0.0f);
    EXPECT_EQ(v->yOffset, 0.0f);
    for (float f : v->edgeFraction) EXPECT_EQ(f, 1.0f);
  }
  // Wholly outside: an empty device viewport.
  v->SetRect(-100, -100, 50, 50, 0.0f, 1.0f);
  EXPECT_EQ(v->deviceViewport.Width * v->deviceViewport.Height, 1u) << "clipped to the corner pixel";
  float x, y, w, h, minZ, maxZ;
  v->SetRect(10, 20, 100, 50, 0.25f, 0.75f);
  v->GetRect(&x, &y, &w, &h, &minZ, &maxZ);
  EXPECT_EQ(std::vector<float>({x, y, w, h, minZ, maxZ}), std::vector<float>({10, 20, 100, 50, 0.25f, 0.75f}));
  display->DestroyViewPort(v);
}

TEST_F(ViewPortTest, NestedViewportsSuspendAndResumeTheirOuterOne) {
  VEXL::ViewPort* a = Make();
  VEXL::ViewPort* b = Make(0, 0, 320, 240);
  VEXL::ViewPort* c = Make(0, 0, 64, 64);
  a->SetViewMatrix(translation(1, 0, 0));
  b->SetViewMatrix(translation(2, 0, 0));
  c->SetViewMatrix(translation(3, 0, 0));
  a->SetPerspective(60, 1, 1, 100);
  b->SetOrtho(0, 1);
  a->Begin();
  // An outermost viewport links to a sentinel, not to null; null is what End leaves behind, so the
  // two states can be told apart.
  EXPECT_EQ(a->outer, VEXL::NoOuterViewPort());
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, a->view));
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewProjectionMatrix, VEXL::Multiply(a->view, a->projection)));
  // Element 0 is minus half the width, here 640 / 2, and later -32 for the viewport 64 wide;
  // element 2 is 2 / width.
  EXPECT_EQ(VEXL::RenderMethodConstants::gScreenInfo[0], -320.0f);
  b->Begin();
  c->Begin();
  EXPECT_EQ(display->GetCurrentViewPort(), c);
  EXPECT_FALSE(a->active || b->active);
  EXPECT_EQ(c->outer, b);
  EXPECT_EQ(b->outer, a) << "an outer viewport keeps its own outer link while suspended";
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, c->view));
  EXPECT_EQ(VEXL::RenderMethodConstants::gScreenInfo[0], -32.0f);
  // Empties the log, so that the list below shows what c->End sends: it closes c's scene, opens
  // one for b and sets b's device viewport again.
  rec->take();
  c->End();
  EXPECT_EQ(display->GetCurrentViewPort(), b);
  EXPECT_TRUE(b->active);
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, b->view));
  EXPECT_TRUE(same(VEXL::ViewPort::gpProjectionMatrix, b->projection));
  EXPECT_EQ(VEXL::RenderMethodConstants::gScreenInfo[2], 2.0f / 320.0f);
  EXPECT_EQ(only(rec->take(), {"EndScene", "BeginScene", "SetViewport"}),
            (std::vector<std::string>{"EndScene", "BeginScene", "SetViewport 0 0 320 240"}));
  b->End();
  EXPECT_TRUE(a->active);
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, a->view)) << "republished";
  EXPECT_TRUE(same(VEXL::ViewPort::gpProjectionMatrix, a->projection));
  a->End();
  EXPECT_EQ(display->GetCurrentViewPort(), nullptr);
  EXPECT_EQ(a->outer, nullptr);
  EXPECT_FALSE(rec->state().inScene);

  // A new view on an inactive viewport is published at its next Begin only.
  const VEXL::Matrix4 before = VEXL::ViewPort::gpViewMatrix;
  a->SetViewMatrix(translation(9, 9, 9));
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, before));
  a->Begin();
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, translation(9, 9, 9)));
  a->SetViewMatrix(translation(4, 4, 4));
  EXPECT_TRUE(same(VEXL::ViewPort::gpViewMatrix, translation(4, 4, 4))) << "an active one follows at once";
  EXPECT_TRUE(a->active);
  a->Clear(7);
  EXPECT_GE(indexOf(rec->take(), "Clear 0 0x7 0x00000000 1 0"), 0);
  // Begun again while active: one scene, and its End resumes nothing.
  a->Begin();
  // Had Begin linked the current viewport as usual, a would be its own outer one and End would
  // resume it.
  EXPECT_EQ(a->outer, VEXL::NoOuterViewPort());
  a->End();
  EXPECT_FALSE(a->active);
  EXPECT_EQ(display->GetCurrentViewPort(), nullptr);
}

TEST_F(ViewPortTest, TestSphereCullsAgainstEachPlane) {
  VEXL::ViewPort* v = Make();
  v->SetPerspective(90.0f, 640.0f / 480.0f, 1.0f, 100.0f);
  v->Begin();
  // The camera looks down -z; at z = -10 the sides lie near |x| = 10 and
  // |y| = 7.5.
  struct Case {
    float x, y, z, r;
    bool visible;
    const char* what;
  };
  // The right plane is about x = -z, so a centre at z = -10 lies (x - 10) / 1.414 outside it: 7.1
  // for x = 20, more than the radius 5 and culled, but 1.4 for x = 12, still visible. The top
  // plane is about y = 0.75 * -z, with a normal of length 1.25: (16 - 7.5) / 1.25 = 6.8 is culled,
  // (10 - 7.5) / 1.25 = 2 is not.
  const Case cases[] = {
      {0, 0, -10, 1, true, "in the middle"},     {0, 0, 2, 1, false, "behind the near plane"},
      {0, 0, -0.5f, 1, true, "across the near plane"}, {0, 0, -110, 5, false, "past the far plane"},
      {0, 0, -103, 5, true, "across the far plane"}, {20, 0, -10, 5, false, "right"},
      {12, 0, -10, 5, true, "across the right side"}, {-20, 0, -10, 5, false, "left"},
      {0, 16, -10, 5, false, "top"},              {0, 10, -10, 5, true, "across the top"},
      {0, -16, -10, 5, false, "bottom"},
  };
  for (const Case& c : cases) {
    const float centre[3] = {c.x, c.y, c.z};
    EXPECT_EQ(v->TestSphere(centre, c.r), c.visible) << c.what;
  }
  // The view moves the world: a sphere 20 to the right is centred once the
  // camera stands there.
  v->SetViewMatrix(translation(-20, 0, 0));
  const float right[3] = {20, 0, -10};
  EXPECT_TRUE(v->TestSphere(right, 1));
  v->SetOrtho(1, 100);
  const float side[3] = {5000, 0, -10};
  EXPECT_TRUE(v->TestSphere(side, 1)) << "orthographic: only near and far";
  v->End();
}

TEST(Matrix4, InversionLeavesASingularDestinationAlone) {
  VEXL::Matrix4 m;
  m.SetIdentity();
  // The determinant of this diagonal matrix is 0.000005: not zero, yet small enough to count as
  // singular. It is still returned, which is how a caller can tell that nothing was written.
  m.m[0][0] = 0.000005f;
  VEXL::Matrix4 out = translation(7, 7, 7);
  EXPECT_NEAR(m.Invert(&out), 0.000005f, 1e-9f);
  EXPECT_TRUE(same(out, translation(7, 7, 7)));
  EXPECT_NEAR(m.InvertInPlace(), 0.000005f, 1e-9f);
  EXPECT_EQ(m.m[0][0], 0.000005f);

  VEXL::Matrix4 a{{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, -2, 3, 1}}};
  VEXL::Matrix4 inverse;
  EXPECT_NEAR(a.Invert(&inverse), a.Determinant(), 1e-4f);
  // The last column is 0 0 0 1, so the 3 x 3 part decides: 2 * (3 * 4 - 0) + 1 * (1 * 1 - 0) = 25.
  EXPECT_NEAR(a.Determinant(), 25.0f, 1e-4f);
  VEXL::Matrix4 identity;
  identity.SetIdentity();
  EXPECT_TRUE(same(VEXL::Multiply(a, inverse), identity));
  VEXL::Matrix4 b = a;
  b.PreMultiply(inverse);
  EXPECT_TRUE(same(b, identity));
  b = a;
  // The order shows in the result: a times the translation gives 5 + 1 = 6 in m[3][0], while the
  // translation times a would give 1 * 2 + 2 * 1 + 3 * 0 + 5 = 9.
  b.MultiplyInPlace(translation(1, 2, 3));
  EXPECT_EQ(b.m[3][0], 5 + 1.0f) << "the translation applies after a";
  b.Transpose();
  EXPECT_EQ(b.m[0][3], 6.0f);
  b.Copy(a);
  // Scaling acts on the columns, that is after a: the 5 in column 0 becomes 10. Scaling the rows
  // would leave it at 5, as row 3 has the factor 1.
  b.Scale(2, 1, 1, 1);
  EXPECT_EQ(b.m[3][0], 10.0f);
  const float in[8] = {1, 0, 0, 1, 0, 0, 0, 1};
  float out4[8];
  translation(1, 2, 3).TransformArray(in, out4, 2);
  EXPECT_EQ(std::vector<float>(out4, out4 + 8), std::vector<float>({2, 2, 3, 1, 1, 2, 3, 1}));
}

// The rotation of a unit quaternion, for row vectors.
VEXL::Matrix4 rotation(float x, float y, float z, float w) {
  VEXL::Matrix4 m;
  // Supplies the fourth row and column. The formulas below hold only for a quaternion of length 1,
  // so the caller normalises first.
  m.SetIdentity();
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[1][0] = 2 * (x * y - z * w);
  m.m[2][0] = 2 * (x * z + y * w);
  m.m[0][1] = 2 * (x * y + z * w);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[2][1] = 2 * (y * z - x * w);
  m.m[0][2] = 2 * (x * z - y * w);
  m.m[1][2] = 2 * (y * z + x * w);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

TEST(Matrix4, ToQuaternionRecoversTheRotationInEveryBranch) {
  const float cases[][4] = {
      {0.1f, 0.2f, 0.3f, 0.9f},    // trace positive
      {0.1f, 0.2f, 0.95f, 0.05f},  // z largest
      {0.2f, 0.95f, 0.1f, 0.05f},  // y largest
      {0.95f, 0.1f, 0.2f, 0.05f},  // x largest
  };
  // For a unit quaternion the trace of the 3 x 3 part is 4 * w * w - 1. The first case has w * w =
  // 0.81 / 0.95, which gives about 2.4; the small w of the others brings the trace near -1, and
  // the largest of x, y and z decides instead.
  for (const auto& c : cases) {
    const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    const float q[4] = {c[0] / n, c[1] / n, c[2] / n, c[3] / n};
    VEXL::Matrix4 m = rotation(q[0], q[1], q[2], q[3]);
    m.m[3][0] = 4;
    m.m[3][1] = 5;
    m.m[3][2] = 6;
    float out[4], t[3];
    m.ToQuaternion(out, t);
    // q and -q are the same rotation, so the result is turned to the sign of the expected w before
    // comparing. This needs a w other than 0, which each case has.
    const float sign = out[3] * q[3] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * out[i], q[i], 1e-5f) << "component " << i << " of " << c[0];
    EXPECT_EQ(std::vector<float>(t, t + 3), std::vector<float>({4, 5, 6}));
  }
  // Nothing divides by zero on a degenerate matrix.
  VEXL::Matrix4 zero{};
  float out[4];
  zero.ToQuaternion(out, nullptr);
  for (float v : out) EXPECT_FALSE(std::isnan(v));
}

// --- Model drawing -------------------------------------------------------------------------

// Each geoprim draws its number as the primitive count, with the published
// model matrix as the world transform.
const char* kModels = R"(method M
  effect 1
    technique 0
      pass
        vertex-format 0x2
        pixel-shader none
        stage-block
        end
      end
    end
  end
  program
    header 1 0
    slot
    world 1
    draw 0
  end
end
data flag
  u32 0
end
%GEOPRIMS
model top
  sphere 0 0 0 1
  group g0
  geoprim p1
  group g1 off
  geoprim p2
  group g2
  geoprim p3
  child 0 k0
  child 0 k0b
  child 1 k1
  child 2 k2
  patch @flag 7
end
model k0
  geoprim p4
end
model k0b
  geoprim p7
end
model k1
  matrix 1 0 0 0  0 1 0 0  0 0 1 0  5 0 0 1
  geoprim p5
end
model k2
  matrix 1 0 0 0  0 1 0 0  0 0 1 0  0 3 0 1
  geoprim p6
end
)";

std::string modelSource() {
  std::string geoprims;
  for (int i = 1; i <= 7; ++i)
    geoprims += "geoprim p" + std::to_string(i) + " M\n  header 0 3 " + std::to_string(i) +
                " 0\n  slot 0 @VEXL::ViewPort::gpModelMatrix\n  slot 0 0\nend\n";
  std::string s = kModels;
  // Puts the geoprims after the method they name and before the models that list them; 9 is the
  // length of the marker.
  s.replace(s.find("%GEOPRIMS"), 9, geoprims);
  return s;
}

gfx::Recorder* g_recorder = nullptr;
// Null while no test is listening. It points at a local vector of the test, so it must be cleared
// before that goes away.
std::vector<std::string>* g_draws = nullptr;

// Each draw with the world translation the device held.
void drawSink(const char* entry) {
  calllog::record(entry);
  // The space is part of the 14 characters: it keeps out longer names that start the same way, and
  // entry + 14 is then just the arguments.
  if (!g_draws || std::strncmp(entry, "DrawPrimitive ", 14) != 0) return;
  // Read while the entry is being recorded, so it is the matrix of this very draw; once the model
  // is drawn, only the last one would be left.
  const auto& world = g_recorder->state().transforms[gfx::TS_WORLD];
  char text[96];
  std::snprintf(text, sizeof text, "%s @%g,%g,%g", entry + 14, world.m[3][0], world.m[3][1], world.m[3][2]);
  g_draws->push_back(text);
}

TEST_F(ViewPortTest, AModelDrawsItsEnabledGroupsThenItsThreeChildChains) {
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(modelSource()))) << reports();
  VEXL::Model* top = object.Model("top");
  ASSERT_NE(top, nullptr);
  std::vector<std::string> draws;
  g_recorder = rec.get();
  g_draws = &draws;
  rec->setSink(drawSink);
  VEXL::ViewPort* v = Make();
  v->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  v->Begin();
  ASSERT_TRUE(top->Draw(translation(10, 0, -20)));
  EXPECT_EQ(draws, (std::vector<std::string>{"4 0 1 @10,0,-20", "4 0 3 @10,0,-20", "4 0 4 @10,0,-20",
                                              "4 0 7 @10,0,-20", "4 0 5 @5,0,0", "4 0 6 @10,3,-20"}))
      << "group 1 is off; chain 0 with the parent's matrix (and the sibling), chain 1 with the child's own, "
         "chain 2 with the child's times the parent's";
  EXPECT_EQ(*object.Find<std::uint32_t>("flag"), 7u) << "the patch list is written";
  EXPECT_EQ(top->lastDrawnFrame, VEXL::GetFrameCounter());
  EXPECT_TRUE(same(VEXL::ViewPort::gpModelViewMatrix, VEXL::Multiply(VEXL::ViewPort::gpModelMatrix, v->view)));

  // Culling by the culling display's viewport: the sphere behind the camera
  // draws nothing, not even the children.
  draws.clear();
  v->cullModels = 1;
  // 99 is a mark: a culled draw must leave the frame stamp alone.
  top->lastDrawnFrame = 99;
  EXPECT_FALSE(top->Draw(translation(0, 0, 20)));
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(top->lastDrawnFrame, 99u);
  EXPECT_TRUE(top->Draw(translation(0, 0, -20)));
  EXPECT_EQ(draws.size(), 5u) << "each child is culled by its own sphere: k1 at its own z = 0 lies before the near plane";
  v->End();
  // Lets go of the vector before it leaves scope, then gives the recorder the plain log sink back.
  g_draws = nullptr;
  rec->setSink(calllog::record);
}

TEST_F(ViewPortTest, EachInstanceOfAModelDrawsItsOwnStream) {
  // Six positions of 12 bytes make two triangles, one for each instance. The first two models list
  // the same geoprim and differ only in the line "instance 1", so a different stream must come
  // from that number.
  const std::string source =
      "data vertices\n  f32 0 0 0  1 0 0  0 1 0  2 0 0  3 0 0  2 1 0\nend\n"
      "method S\n  streams\n  effect 1\n    technique 0\n      pass\n        vertex-format 0x2\n"
      "        pixel-shader none\n        stage-block\n        end\n      end\n    end\n  end\n"
      "  program\n    header 1 0\n    slot\n    static-stream 0 12 2 0 0 @vertices 3 2 0 0\n    draw 0\n  end\nend\n"
      "geoprim g S\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\nend\n"
      "model first\n  geoprim g\nend\nmodel second\n  instance 1\n  geoprim g\nend\n"
      "model empty\nend\n";
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  rec->take();
  VEXL::Matrix4 identity;
  identity.SetIdentity();
  ASSERT_TRUE(object.Model("first")->Draw(identity));
  const std::vector<std::string> first = only(rec->take(), {"SetStreamSource 0"});
  ASSERT_TRUE(object.Model("second")->Draw(identity));
  const std::vector<std::string> second = only(rec->take(), {"SetStreamSource 0"});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first, second) << "instance 1 binds the second buffer";
  // The number stays set after the draw: it is still that of the second model.
  EXPECT_EQ(VEXL::PCODE_getInstance(), 1u);
  EXPECT_FALSE(object.Model("empty")->Draw(identity)) << "no geoprims: nothing drawn";
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// The shipped demo model drawn as the scene layer draws it: through a
// viewport, by groups, with its marker child; and lit on the processor.
TEST_F(ViewPortTest, TheShippedDemoModelDrawsThroughAViewportAndLightsItsFigure) {
  std::vector<std::uint8_t> file;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/cmn/gfx/demo.o", &file, &error)) << error;
  LoadedObject demo;
  ASSERT_TRUE(demo.Load(file)) << reports();
  VEXL::Model* model = demo.Model("demo");
  ASSERT_NE(model, nullptr);
  VEXL::ViewPort* v = Make();
  v->SetPerspective(60.0f, 640.0f / 480.0f, 1.0f, 500.0f);
  // Puts the camera at (0, 2, 60), looking down -z at the model. The later draw at z = 200 thus
  // lands at 200 - 60 = 140 in view space, behind it.
  v->SetViewMatrix(translation(0, -2, -60));
  v->cullModels = 1;
  rec->take();
  v->Begin();
  VEXL::Matrix4 identity;
  identity.SetIdentity();
  ASSERT_TRUE(model->Draw(identity));
  EXPECT_EQ(only(rec->take(), {"DrawIndexedPrimitive "}).size(), 4u) << "ground, box, figure and the marker's box";
  // Group 1 stays off for the rest of the test. The lighting further down depends on this: there
  // only group 0 is turned off, yet the box must be out as well.
  model->EnableGroup(1, false);
  ASSERT_TRUE(model->Draw(identity));
  EXPECT_EQ(only(rec->take(), {"DrawIndexedPrimitive "}).size(), 3u);
  EXPECT_FALSE(model->Draw(translation(0, 0, 200))) << "behind the camera";
  v->End();

  // The ground has no normals: lighting stops there. Without it (and the
  // box, which has no colours) the figure is lit.
  VEXL::LightSet lights{};
  lights.y[0] = 1;
  lights.colour[0][0] = lights.colour[0][1] = lights.colour[0][2] = 1;
  const auto* figure = demo.Find<std::uint8_t>("figure_vertices");
  ASSERT_NE(figure, nullptr);
  std::uint32_t before, after;
  // Copies four bytes of the first vertex without relying on the alignment of the data. They are
  // taken before either call of LightVertices, so that the later comparison has the unlit value.
  std::memcpy(&before, figure + 28, 4);
  EXPECT_FALSE(model->LightVertices(&lights));
  model->EnableGroup(0, false);
  EXPECT_TRUE(model->LightVertices(&lights));
  std::memcpy(&after, figure + 28, 4);
  EXPECT_NE(after, before) << "the skinned stream's source vertices are lit in place";
}

}  // namespace
}  // namespace gfxtest
