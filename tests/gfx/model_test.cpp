// Loaded models: the demo model of the data set loads, constructs and draws;
// the model's look-ups; objects with broken graphics records are refused
// before anything of them is built.
#include "gfx/display.h"
#include "gfx/effect.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "object_fixture.h"
#include "tools/fileutil.h"

namespace gfxtest {
namespace {

class ModelTest : public GfxObjects {
 protected:
  void LoadDemo(LoadedObject* object) {
    std::vector<std::uint8_t> file;
    std::string error;
    ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/cmn/gfx/demo.o", &file, &error)) << error;
    ASSERT_TRUE(object->Load(file)) << reports();
  }
};

TEST_F(ModelTest, TheDemoModelLoadsConstructsAndDraws) {
  Ready();
  LoadedObject demo;
  LoadDemo(&demo);
  VEXL::Model* model = demo.Model("demo");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->lastDrawnFrame, VEXL::GetFrameCounter() - 5);
  for (const char* name : {"DemoGround", "DemoLit", "DemoSkinned"}) {
    VEXL::RenderMethod* m = demo.Method(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_NE(m->Effect(), nullptr) << name;
    EXPECT_EQ(m->TechniqueSlots(), 1u) << name;
  }
  EXPECT_EQ(reports(), "");
  const std::vector<std::string> built = rec->take();
  EXPECT_GE(indexOf(built, "CreateTexture 64x64 7 0x0 23 1"), 0) << "the ground's 565 texture, managed";
  EXPECT_EQ(only(built, {"CreateVertexBuffer"}).size(), 3u) << "ground, box and the figure's skinned stream";
  EXPECT_EQ(only(built, {"CreateIndexBuffer"}).size(), 3u);

  // Fog on a device with w-fog: the display's range as it stands.
  display->SetFog(true, gfx::FOG_NONE, gfx::FOG_LINEAR, 10.0f, 200.0f, 1.0f);
  std::vector<std::string> ground, box, figure;
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("ground"));
  ground = rec->take();
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("box"));
  box = rec->take();
  VEXL::RenderMethod::ExecuteGeoprim(demo.Geoprim("figure"));
  figure = rec->take();

  for (const std::string& call : {rs(28, 1), rs(140, gfx::FOG_LINEAR), "SetRenderState 36 " + std::to_string(VEXL::FloatState(10.0f)),
                                  "SetRenderState 37 " + std::to_string(VEXL::FloatState(200.0f))})
    EXPECT_GE(indexOf(ground, call), 0) << call;
  EXPECT_GE(indexOf(ground, "SetTexture 0 tex"), 0);
  EXPECT_GE(indexOf(ground, "SetVertexShader 0x142"), 0);
  EXPECT_GE(indexOf(ground, "DrawIndexedPrimitive 4 0 4 0 2"), 0);
  EXPECT_GE(indexOf(box, rs(137, 1)), 0) << "lit";
  EXPECT_GE(indexOf(box, "SetLight 0"), 0);
  EXPECT_GE(indexOf(box, "DrawIndexedPrimitive 4 0 24 0 12"), 0);
  EXPECT_GE(indexOf(figure, "Lock vb"), 0) << "the skinned stream's region";
  EXPECT_GE(indexOf(figure, "DrawIndexedPrimitive 4 0 16 0 24"), 0);
}

}  // namespace
}  // namespace gfxtest
