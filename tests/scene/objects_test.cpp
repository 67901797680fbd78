// Render objects on the recording back-end: models loaded from assembled
// objects, the pools' limits, lighting kinds 0-4 as the draw sets them up,
// levels of detail chosen through the view, shadow models, texture pages and
// targets bound to the models' texture slots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/geoprimstate.h"
#include "gfx/model.h"
#include "gfx/shape.h"
#include "gfx/tar.h"
#include "model_fixture.h"
#include "platform/calllog.h"
#include "platform/objload.h"
#include "port/addr32.h"
#include "gfx/library.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr_model.h"
#include "scene/modules/rmplayer.h"
#include "scene/core/sgrtex.h"
#include "scene/modules/rmstadium.h"
#include "sgr_fixture.h"
#include "anim/vexlanim.h"
#include "tools/anim_writer.h"
#include "tools/fileutil.h"
#include "tools/scene_source.h"
#include "tools/skeleton_writer.h"

namespace scenetest {
namespace {

class ObjectsTest : public RendererTest {
 protected:
  void start() {
    RendererTest::start();
    // The renderer's projection lives for the process: the start-up values.
    SGR_setWidescreen(0);
    SGR_setPerspective(22.5f, 20.0f, 17500.0f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
  }
  void TearDown() override {
    SGR_deleteObjects();
    SGR_setBakedLighting(0);
    SGR_setCoverageFunction(nullptr);
    images_.clear();
    calllog::enable(false);
    calllog::take();
    RendererTest::TearDown();
  }
  ObjectImage* image(const std::string& models) {
    images_.push_back(std::make_unique<ObjectImage>(boxObject(models)));
    return images_.back().get();
  }
  SgrModelSlot* add(SgrRenderObject* o, ObjectImage* i, const char* name, int lod = 0, int group = 0) {
    return SGR_addModel(o, lod, group, i->data(), i->size(), name);
  }
  static int logged(const char* prefix) {
    int n = 0;
    for (int i = 0; i < SGR_logLineCount(); ++i) n += std::strncmp(SGR_logLine(i), prefix, std::strlen(prefix)) == 0;
    return n;
  }
  static float* symbolFloats(SgrModelSlot* slot, const char* name) {
    VEXL::ModelSymbol* s = slot->model->FindSymbol(name);
    return reinterpret_cast<float*>(static_cast<std::uintptr_t>(s->data));
  }
  static void neverCulled(SgrRenderObject* o) {
    const float centre[3] = {0, 0, 0};
    SGR_setObjectBounds(o, centre, -1.0f);
  }
  // A frame drawing group 0 of the object.
  static void drawFrame(SgrRenderObject* o) {
    SGR_beginFrame(1);
    SGR_prepareObject(o);
    SGR_drawObjectGroup(o, 0);
    SGR_endFrame();
  }
  std::vector<std::unique_ptr<ObjectImage>> images_;
};

// The pools hold 120 objects and 512 model slots; the next is refused with
// one message however often it is asked for, and the caller goes on.
TEST_F(ObjectsTest, ThePoolsRefuseThe121stObjectAndThe513thSlotWithOneMessage) {
  start();
  std::string sixteen;
  for (int m = 0; m < 16; ++m) sixteen += boxModel("m" + std::to_string(m));
  std::vector<SgrRenderObject*> objects;
  for (int i = 0; i < 120; ++i) objects.push_back(SGR_newObject("obj"));
  for (SgrRenderObject* o : objects) ASSERT_NE(o, nullptr);
  EXPECT_EQ(SGR_newObject("121"), nullptr);
  EXPECT_EQ(SGR_newObject("122"), nullptr);
  EXPECT_EQ(logged("SGR: no more than 120 render objects"), 1);
  EXPECT_EQ(SGR_objectsInUse(), 120);

  // 32 images of 16 models fill the slots; one image is one library entry.
  for (int i = 0; i < 32; ++i) {
    ObjectImage* img = image(sixteen);
    for (int m = 0; m < 16; ++m) ASSERT_NE(add(objects[i], img, "box"), nullptr) << i << " " << m;
    EXPECT_EQ(objects[i]->slots[15]->entry, objects[i]->slots[0]->entry);
    EXPECT_EQ(objects[i]->slots[0]->entry->useCount, 16);
    EXPECT_NE(objects[i]->slots[15]->model, objects[i]->slots[0]->model) << "each slot takes the next model";
  }
  ObjectImage* extra = image(boxModel("more"));
  EXPECT_EQ(add(objects[40], extra, "513"), nullptr);
  EXPECT_EQ(add(objects[41], extra, "514"), nullptr);
  EXPECT_EQ(logged("SGR: no more than 512 model slots"), 1);
  EXPECT_EQ(SGR_modelSlotsInUse(), 512);

  SGR_deleteObjects();
  EXPECT_STREQ(SGR_logLine(0), "SGR: Deleted 120 objects");
  EXPECT_EQ(SGR_objectsInUse(), 0);
  EXPECT_NE(SGR_newObject("again"), nullptr);
}

// An object that does not load, or holds no further model, is left out with
// a message; the load goes on.
TEST_F(ObjectsTest, AnImageThatDoesNotLoadIsLeftOut) {
  start();
  SgrRenderObject* o = SGR_newObject("bad");
  std::vector<std::uint8_t> junk(256, 0xA5);
  void* block = MEM_alloc("junk", 256, 0);
  std::memcpy(block, junk.data(), junk.size());
  EXPECT_EQ(SGR_addModel(o, 0, 0, block, 256, "junk"), nullptr);
  EXPECT_EQ(logged("SGR: model 'junk' does not load"), 1);
  ObjectImage* one = image(boxModel("only"));
  EXPECT_NE(add(o, one, "first"), nullptr);
  EXPECT_EQ(add(o, one, "second"), nullptr);
  EXPECT_EQ(logged("SGR: model 'second' has no further model"), 1);
  EXPECT_EQ(o->modelCount, 1);
  MEM_free(block);
}

// The lighting kind of a slot follows the model's symbols and the renderer's
// switches; baked kinds set every computation index to 2.
TEST_F(ObjectsTest, TheLightingKindFollowsTheSymbolsAndTheSwitches) {
  recorder_.config.caps.VertexShaderVersion = 0x56530101u;
  recorder_.config.caps.PixelShaderVersion = 0x50530101u;
  SGR_probeDevice();
  start();
  ASSERT_TRUE(SGR_irradianceAllowed());
  const std::string light = "  symbol Light 1 @box_lights\n";
  const std::string irrad = "  symbol IrradLight::IrradBlock 1 @box_irradiance\n";
  const std::string computation = "  symbol ComputationIndex 2 @box_computation\n";
  struct Case {
    std::string symbols;
    const char* name;
    int baked;
    int directionalOnly;
    int kind;
  } cases[] = {
      {"", "Plain", 0, 0, 0},
      {light, "Plain", 0, 0, 1},
      {irrad + light, "Plain", 0, 0, 2},
      {irrad + light, "Plain", 0, 1, 1},  // irradiance not allowed: the light block
      {irrad, "Plain", 0, 1, 0},
      {light + computation, "Plain", 1, 0, 3},
      {light + computation, "Ball_main", 1, 0, 4},
      {irrad + computation, "Ball_main", 1, 0, 0},  // baked: no irradiance
      {"", "Ball_main", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SGR_setBakedLighting(c.baked);
    SGR_setDirectionalLightsOnly(c.directionalOnly);
    SgrRenderObject* o = SGR_newObject("k");
    SgrModelSlot* slot = add(o, image(boxModel("m", c.symbols)), c.name);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->lightingKind, c.kind) << c.symbols << c.name << c.baked;
    if (c.kind >= 3) {
      const auto* pairs = reinterpret_cast<const std::uint16_t*>(symbolFloats(slot, "ComputationIndex"));
      EXPECT_EQ(pairs[0], 2);
      EXPECT_EQ(pairs[1], 7);
      EXPECT_EQ(pairs[2], 2);
      EXPECT_EQ(pairs[3], 7);
    }
  }
  SGR_setDirectionalLightsOnly(0);
}

float g_coverage = 1.0f;
float coverage(const float*) { return g_coverage; }

// Kind 1 writes the renderer's record, its colours blended from the two light
// sets by the coverage, into the model's light block before the draw.
TEST_F(ObjectsTest, TheLightBlockKindWritesTheBlendedRecord) {
  start();
  SgrRenderObject* o = SGR_newObject("lit");
  SgrModelSlot* slot = add(o, image(boxModel("m", "  symbol Light 1 @box_lights\n")), "Box");
  ASSERT_EQ(slot->lightingKind, 1);
  neverCulled(o);
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  SGR_setLightColour(0, 0, 0, red);
  SGR_setLightColour(1, 0, 0, blue);
  g_coverage = 0.25f;
  SGR_setCoverageFunction(coverage);
  drawFrame(o);
  const float* block = symbolFloats(slot, "Light");
  EXPECT_FLOAT_EQ(block[12 + 0], 0.25f);
  EXPECT_FLOAT_EQ(block[12 + 2], 0.75f);
  EXPECT_FLOAT_EQ(block[12 + 3], 1.0f);
  EXPECT_FLOAT_EQ(block[24], 0.2f) << "the ambient stays";
  EXPECT_NEAR(block[0] * block[0] + block[4] * block[4] + block[8] * block[8], 1.0f, 1e-5f) << "unit direction";
  EXPECT_EQ(count("DrawIndexedPrimitive"), 1);
  EXPECT_GE(count("SetLight 0"), 1);
}

// Kind 2 scales a copy of the object's block into the model's irradiance
// symbol: frame after frame the model sees the same values.
TEST_F(ObjectsTest, TheIrradianceKindScalesACopyEveryFrame) {
  recorder_.config.caps.VertexShaderVersion = 0x56530101u;
  recorder_.config.caps.PixelShaderVersion = 0x50530101u;
  SGR_probeDevice();
  start();
  SgrRenderObject* o = SGR_newObject("irr");
  SgrModelSlot* slot = add(o, image(boxModel("m", "  symbol IrradLight::IrradBlock 1 @box_irradiance\n")), "ball");
  ASSERT_EQ(slot->lightingKind, 2);
  ASSERT_EQ(slot->nameKind, 3);
  neverCulled(o);
  SgrIrradianceBlock block;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 4; ++c) block.rows[r][c] = 1.0f;
  SGR_setObjectLights(o, &block, 0.5f);
  drawFrame(o);
  drawFrame(o);
  const float* written = symbolFloats(slot, "IrradLight");
  EXPECT_FLOAT_EQ(written[0], 0.5f);
  EXPECT_FLOAT_EQ(written[39], 0.5f);
  EXPECT_FLOAT_EQ(o->light.rows[0][0], 1.0f);
}

// Baked kinds light the vertices once, into the model's device buffer; the
// ball's record adds 0.16 of each light colour to the ambient.
TEST_F(ObjectsTest, BakedKindsLightTheVerticesOnce) {
  start();
  SGR_setBakedLighting(1);
  SgrRenderObject* o = SGR_newObject("bak");
  SgrModelSlot* box = add(o, image(boxModel("m", "  symbol Light 1 @box_lights\n")), "Box", 0, 0);
  SgrModelSlot* ball = add(o, image(boxModel("m", "  symbol Light 1 @box_lights\n")), "Ball_x", 1, 1);
  ASSERT_EQ(box->lightingKind, 3);
  ASSERT_EQ(ball->lightingKind, 4);
  neverCulled(o);
  // The first vertex's colour in the stream of the group's draw.
  const auto drawnColour = [&](int group) {
    SGR_beginFrame(1);
    SGR_prepareObject(o);
    SGR_drawObjectGroup(o, group);
    SGR_endFrame();
    port::gfx::VertexBuffer* vb = recorder_.state().streams[0];
    void* p = nullptr;
    std::uint32_t colour = 0;
    if (vb && vb->Lock(0, 36, &p, 0x10) == 0 && p) {
      std::memcpy(&colour, static_cast<std::uint8_t*>(p) + 24, 4);
      vb->Unlock();
    }
    return colour;
  };
  const std::uint32_t lit = drawnColour(0), litBall = drawnColour(1);
  EXPECT_NE(lit, 0xFFFFFFFFu);
  // The ball: ambient 0.2 + 0.16 x (1 + 0.36 + 0.5) = 0.4976 in red, no lights.
  EXPECT_NEAR(static_cast<int>(litBall >> 16 & 0xFF), 127, 1);
  recorder_.take();
  EXPECT_EQ(drawnColour(0), lit);
  EXPECT_EQ(drawnColour(1), litBall);
  EXPECT_EQ(count("Lock"), 2) << "only the reads above: lit once";
}

// Levels of detail through the view: members {-1, 2} and {2, 0.5} of one set
// at metrics 3, 1 and 0.2; only the chosen member draws.
TEST_F(ObjectsTest, TheLevelOfDetailFollowsTheDistance) {
  start();
  SgrRenderObject* o = SGR_newObject("lod");
  ObjectImage* img = image(boxModel("near") + boxModel("far"));
  SgrModelSlot* nearSlot = add(o, img, "near");
  SgrModelSlot* farSlot = add(o, img, "far");
  SGR_setModelLodRange(nearSlot, -1.0f, 2.0f);
  SGR_setModelLodRange(farSlot, 2.0f, 0.5f);
  SGR_sortObjectModels(o);
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setObjectTransform(o, world);
  struct Case {
    float metric;
    int chosen;
    int draws;
  } cases[] = {{3.0f, 0, 1}, {1.0f, 1, 1}, {0.2f, -1, 0}, {3.0f, 0, 1}};
  for (const Case& c : cases) {
    world[14] = -SGR_getFocalScale() / c.metric;
    world[13] = -1.0f;  // the sphere's centre is 1 up
    recorder_.take();
    drawFrame(o);
    EXPECT_EQ(SGR_getChosenLod(o, 0), c.chosen) << c.metric;
    EXPECT_EQ(count("DrawIndexedPrimitive"), c.draws) << c.metric;
  }
  EXPECT_EQ(SGR_findLodByRange(o, 2.0f, 0.5f, 0), 1);
  EXPECT_EQ(SGR_findLodByRange(o, 2.0f, 0.6f, 0), -1);
  // Never culled: only members whose near limit is negative.
  const float centre[3] = {0, 0, 0};
  SGR_setObjectBounds(o, centre, -1.0f);
  drawFrame(o);
  EXPECT_EQ(SGR_getChosenLod(o, 0), 0);
  // Disabled objects and slots draw nothing.
  recorder_.take();
  SGR_setModelEnabled(nearSlot, 0);
  drawFrame(o);
  SGR_setModelEnabled(nearSlot, 1);
  SGR_setObjectEnabled(o, 0);
  drawFrame(o);
  EXPECT_EQ(count("DrawIndexedPrimitive"), 0);
}

// An object behind the eye or outside the view is culled.
TEST_F(ObjectsTest, AnObjectOutsideTheViewIsCulled) {
  start();
  SgrRenderObject* o = SGR_newObject("cul");
  add(o, image(boxModel("m")), "box");
  SGR_sortObjectModels(o);
  const float behind[3] = {0, 0, 500}, ahead[3] = {0, 0, -500};
  SGR_setObjectBounds(o, behind, 2.0f);
  EXPECT_FALSE(SGR_isObjectVisible(o));
  SGR_setObjectBounds(o, ahead, 2.0f);
  EXPECT_TRUE(SGR_isObjectVisible(o));
  const float wide[3] = {5000, 0, -500};
  EXPECT_FALSE(SGR_isSphereVisible(wide, 2.0f));
}

// Shadow models draw without depth writes; two in a row with one colour set
// the stencil state once, and it is off after the group.
TEST_F(ObjectsTest, ShadowModelsShareOneStencilSetUp) {
  SGR_probeDevice();
  start();
  ASSERT_GT(SGR_stencilBits(), 0);
  SgrRenderObject* o = SGR_newObject("shd");
  ObjectImage* img = image(boxModel("a", "  symbol State::State 1 @box_state\n") + boxModel("b"));
  SgrModelSlot* a = add(o, img, "a", 0);
  SgrModelSlot* b = add(o, img, "b", 1);
  static const float kShadow[4] = {0, 0, 0, 0.5f};
  SGR_setModelState(a, kShadow);
  SGR_setModelState(b, kShadow);
  SGR_sortObjectModels(o);
  neverCulled(o);
  VEXL::ModelSymbol* state = a->model->FindSymbol("State::State");
  const auto* geo = reinterpret_cast<const VEXL::GeoPrimState*>(static_cast<std::uintptr_t>(state->data));
  EXPECT_EQ(geo->zWrite, 0);
  calllog::enable(true);
  calllog::take();
  drawFrame(o);
  int setUps = 0;
  for (const std::string& e : calllog::take()) setUps += e == "SGR_setShadowReceiver";
  EXPECT_EQ(setUps, 1);
  EXPECT_EQ(recorder_.state().renderStates[port::gfx::RS_STENCILENABLE], 0u);
}

// Page sets bind their pages to the texture slots of the same name; an
// override wins and survives a rebinding; targets find the first record.
TEST_F(ObjectsTest, PagesAndTargetsBindTheModelsTextureSlots) {
  start();
  SgrRenderObject* o = SGR_newObject("tex");
  ObjectImage* img = image(boxModel("a") + boxModel("b"));
  SgrModelSlot* a = add(o, img, "a");
  const auto slotShape = [](SgrModelSlot* s) {
    void* record = nullptr;
    s->entry->loader->GetAddr("box_texture", "VEXL::TAR", &record);
    return VEXL::TAR::GetShape(static_cast<VEXL::TAR*>(record));
  };
  SgrPage page{};
  void* shape = SHAPE_create(8, 8, 32, 0, 0, 0, 0, 0);
  ASSERT_NE(shape, nullptr);
  page.shape = shape;
  page.id = SGRTEX_packId("test");
  page.used = true;
  SgrPageSet set{};
  set.pages[0] = &page;
  set.count = 1;
  SGR_attachTexturePages(o, &set);
  SGR_attachTexturePages(o, &set);
  EXPECT_EQ(o->pageSetCount, 1);
  EXPECT_EQ(slotShape(a), shape);
  SgrModelSlot* b = add(o, img, "b");  // a later slot takes the attached sets too
  EXPECT_EQ(slotShape(b), shape);
  EXPECT_EQ(SGR_getObjectPageSet(o, 0), &set);
  EXPECT_EQ(SGR_getObjectPageSet(o, 1), nullptr);

  void* other = SHAPE_create(4, 4, 32, 0, 0, 0, 0, 0);
  SGR_setTextureTarget(o, SGRTEX_packId("test"), other);
  EXPECT_EQ(slotShape(a), other);
  SGR_reapplyTexturePages();
  EXPECT_EQ(slotShape(a), other) << "the override is bound again after the pages";

  SgrTextureTarget* t = SGR_findTextureTarget(o, SGRTEX_packId("test"));
  ASSERT_NE(t->record, nullptr);
  EXPECT_EQ(logged("warning: more then one TAR references target 'test'"), 1);
  SGR_setTargetTexture(t, shape);
  EXPECT_EQ(slotShape(a), shape);
  SgrTextureTarget* none = SGR_findTextureTarget(o, SGRTEX_packId("nope"));
  EXPECT_EQ(none->object, nullptr);
  EXPECT_EQ(logged("warning: no TAR of target 'nope' could be found in object 'tex'"), 1);
  SGR_deleteObjects();
  SHAPE_release(other);
  SHAPE_release(shape);
}

// Variables: a name that matches as it stands, one with "%d" tried with 0-9,
// and one that matches nothing (a warning, no handle).
TEST_F(ObjectsTest, ModelVariablesAreFoundByPrefixOrNumberedName) {
  start();
  SgrRenderObject* o = SGR_newObject("var");
  SgrModelSlot* s = add(o, image(boxModel("m", "  symbol colour_a 1 @box_lights\n  symbol colour_b 1 @box_irradiance\n"
                                                 "  symbol tint3 1 @box_computation\n")),
                        "m");
  SgrVariable* colour = SGR_findModelVariable(s, "colour_");
  ASSERT_NE(colour, nullptr);
  void* lights = nullptr;
  s->entry->loader->GetAddr("box_lights", "", &lights);
  EXPECT_EQ(SGR_firstVariableData(colour), lights);
  EXPECT_NE(SGR_nextVariableData(colour), nullptr);
  EXPECT_EQ(SGR_nextVariableData(colour), nullptr);
  EXPECT_EQ(SGR_firstVariableData(colour), lights);
  SgrVariable* tint = SGR_findModelVariable(s, "tint%d");
  ASSERT_NE(tint, nullptr);
  void* computation = nullptr;
  s->entry->loader->GetAddr("box_computation", "", &computation);
  EXPECT_EQ(SGR_firstVariableData(tint), computation);
  EXPECT_EQ(SGR_findModelVariable(s, "gloss%d"), nullptr);
  EXPECT_EQ(logged("WARNING: couldn't VEXL variable 'gloss%d'!"), 1);
}

// The stadium's light blend in both of its models: set-up gives
// "Coordinate4::LightMul0" (1, 1, 1, 1) and "Coordinate4::LightMul1" (0, 0,
// 0, 0); from the first drawn frame on the blend weight 0 gives (0, 0, 0, 1)
// and (1, 1, 1, 0).
TEST_F(ObjectsTest, TheStadiumsLightBlendVariablesInBothModels) {
  start();
  SgrRenderObject* o = SGR_newObject("std");
  const std::string symbols =
      "  symbol Coordinate4::LightMul0 1 @box_lights\n  symbol Coordinate4::LightMul1 1 @box_irradiance\n";
  SgrModelSlot* first = add(o, image(boxModel("a", symbols)), "stadium_a");
  SgrModelSlot* second = add(o, image(boxModel("b", symbols)), "stadium_b", 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const auto expect = [](const float* v, std::array<float, 4> want, const char* what) {
    ASSERT_NE(v, nullptr) << what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], want[static_cast<std::size_t>(i)]) << what << " " << i;
  };
  RMSTADIUM_init(o, nullptr);
  for (SgrModelSlot* slot : {first, second}) {
    expect(symbolFloats(slot, "Coordinate4::LightMul0"), {1, 1, 1, 1}, "set-up LightMul0");
    expect(symbolFloats(slot, "Coordinate4::LightMul1"), {0, 0, 0, 0}, "set-up LightMul1");
  }
  RMSTADIUM_render(o, nullptr);
  for (SgrModelSlot* slot : {first, second}) {
    expect(symbolFloats(slot, "Coordinate4::LightMul0"), {0, 0, 0, 1}, "frame LightMul0");
    expect(symbolFloats(slot, "Coordinate4::LightMul1"), {1, 1, 1, 0}, "frame LightMul1");
  }
  RMSTADIUM_purge(o, nullptr);
}

// Parts switch the model's groups; a replaced model takes the new image.
TEST_F(ObjectsTest, PartsSwitchAndAReplacedModelTakesTheNewImage) {
  start();
  SgrRenderObject* o = SGR_newObject("prt");
  SgrModelSlot* s = add(o, image(boxModel("m")), "m");
  SGR_sortObjectModels(o);
  neverCulled(o);
  SGR_setModelPartVisible(s, "body", 0);
  EXPECT_FALSE(s->model->GroupEnabled(0));
  SGR_setModelPartVisible(s, "nothing", 1);
  drawFrame(o);
  EXPECT_EQ(count("DrawIndexedPrimitive"), 0);
  SGR_setModelPartVisible(s, "body", 1);
  ObjectImage* next = image(boxModel("n", "  symbol Light 1 @box_lights\n"));
  ASSERT_EQ(SGR_replaceModel(o, s, next->data(), next->size()), s);
  EXPECT_EQ(s->lightingKind, 1);
  EXPECT_EQ(s->entry->data, next->data());
  recorder_.take();
  drawFrame(o);
  EXPECT_EQ(count("DrawIndexedPrimitive"), 1);
}

// A skinned model's pose: as many matrices as its skeleton has bones go from
// the object's pose buffer to the library's animation buffer before it draws.
TEST_F(ObjectsTest, TheObjectsPoseReachesTheAnimationBufferForTheSkeletonsBones) {
  start();
  SgrRenderObject* o = SGR_newObject("skn");
  add(o, image(boxModel("m", "  symbol Skeleton 1 @box_skeleton\n")), "m");
  neverCulled(o);
  EXPECT_EQ(SGR_getBoneCount(o), 3);
  std::vector<float> pose(16 * 5, 2.0f);
  SGR_setObjectPoseBuffer(o, pose.data());
  drawFrame(o);
  const float* buffer = SGR_getAnimationBuffer();
  EXPECT_EQ(buffer[0], 2.0f);
  EXPECT_EQ(buffer[16 * 3 - 1], 2.0f);
  EXPECT_EQ(buffer[16 * 3], 1.0f) << "the fourth matrix stays the identity";
  SGR_setBoneCount(o, 4);
  drawFrame(o);
  EXPECT_EQ(buffer[16 * 3], 2.0f);
}

// A flag's animation: the bank another object holds, named by the model's
// "AnimationBank" symbol, runs on the model's skeleton of two bones; its
// skin matrices reach the object's pose buffer.
TEST_F(ObjectsTest, AModelAnimationPosesTheObjectsBones) {
  start();
  ASSERT_NE(SGR_animationSystem(), nullptr);
  tools::AnimBankWriter w;
  tools::HalfQuatSource q;
  q.bones = {1};
  q.channels = {{0, 0, 0, 1, 0, 0, 0.5f, 1}};
  w.add("wave", w.halfQuat(q));
  w.add("still", w.raw({7, {0}, {{1.0f}, {3.0f}}}));
  tools::RelocImage bank;
  std::string error;
  ASSERT_TRUE(tools::writeAnimObject(w.finish(), tools::kAnimBankSymbol, &bank.bytes, &error)) << error;
  tools::PlacedImage placed(bank);
  DynamicLoader bankLoader;
  ASSERT_TRUE(VexlAnim::LoadObject(&bankLoader, placed.base(), static_cast<std::uint32_t>(placed.size())));

  tools::SkeletonSource skeleton;
  skeleton.bones.resize(2);
  skeleton.bones[1].parent = 0;
  skeleton.bones[1].mirror = 1;
  skeleton.bones[1].translation[1] = 2.0f;
  tools::RelocImage skeletonImage;
  ASSERT_TRUE(tools::writeSkeleton(skeleton, &skeletonImage, &error)) << error;
  ASSERT_TRUE(skeletonImage.pointers.empty());
  std::string words = "data flag_skeleton\n";
  for (std::size_t i = 0; i + 4 <= skeletonImage.bytes.size(); i += 4) {
    std::uint32_t v;
    std::memcpy(&v, skeletonImage.bytes.data() + i, 4);
    words += "  u32 " + std::to_string(v) + "\n";
  }
  words += "end\n";
  SgrRenderObject* o = SGR_newObject("flg");
  add(o, image(words + boxModel("m", "  symbol Skeleton 1 @flag_skeleton\n  symbol AnimationBank 1 @AnimationBank\n")), "flag");
  ASSERT_EQ(SGR_getBoneCount(o), 2);
  std::vector<float> pose(16 * 2, 0.0f);
  SGR_setObjectPoseBuffer(o, pose.data());

  EXPECT_EQ(SGR_getModelAnimationLength(o), 0.0f);
  EXPECT_EQ(SGR_startModelAnimation(o, "flutter"), 0) << "no such animation";
  ASSERT_EQ(SGR_startModelAnimation(o, "wave"), 1);
  EXPECT_GT(SGR_getModelAnimationLength(o), 0.0f);
  SGR_evaluateModelAnimation(o, 0.0f);
  EXPECT_FLOAT_EQ(pose[0], 1.0f) << "bone 0 at its bind pose";
  EXPECT_FLOAT_EQ(pose[16], 1.0f) << "bone 1 not yet turned";
  SGR_evaluateModelAnimation(o, 0.5f);
  EXPECT_LT(pose[16], 0.99f) << "bone 1 turned about z";
  EXPECT_NE(pose[17], 0.0f);
  EXPECT_FLOAT_EQ(pose[0], 1.0f);
  EXPECT_EQ(SGR_startModelAnimation(o, nullptr), 1) << "no name: the bank's first";
  // The skeleton operations agree: model matrices then skin matrices are the
  // skin matrices of the pose.
  const auto* evaluated = SGR_getPoseBuffer();
  std::vector<float> model(32), skin(32), direct(32);
  SGR_computeBoneMatrices(o, evaluated, model.data());
  EXPECT_FLOAT_EQ(model[16 + 13], 2.0f) << "bone 1 stands 2 up in the model";
  SGR_bonesToSkinMatrices(o, model.data(), skin.data());
  SGR_computeSkinMatrices(o, evaluated, direct.data());
  for (int i = 0; i < 32; ++i) EXPECT_NEAR(skin[i], direct[i], 1e-5f) << i;
  SGR_deleteObjects();
  bankLoader.Unload();
}

// The shipped scene draws one model file from several passes (the figures,
// the corner flags, the crowd flags): each pass takes the next model of the
// file, so the data set's file holds one for every pass that draws it.
TEST_F(ObjectsTest, EveryPassOfTheShippedSceneGetsAModelOfItsFile) {
  start();
  tools::SceneSource scene;
  std::vector<std::uint8_t> text;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_DATA_SRC "/scene/BEsceneZ.scene", &text, &error)) << error;
  ASSERT_TRUE(tools::parseSceneSource(std::string(text.begin(), text.end()), "BEsceneZ.scene", &scene, &error)) << error;
  std::map<std::string, int> passes;
  for (const auto& pass : scene.passes)
    for (const auto& model : pass.models)
      if (model.file.rfind("data/", 0) == 0 && model.file.find('%') == std::string::npos) ++passes[model.file];
  ASSERT_GE(passes["data/cmn/scene/smallflag.o"], 25);
  ASSERT_GE(passes["data/cmn/scene/cornerflag.o"], 4);
  for (const auto& [file, count] : passes) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DIR) + "/" + file, &bytes, &error)) << error;
    void* data = MEM_alloc("test object", static_cast<std::int32_t>(bytes.size()), 0);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, bytes.data(), bytes.size());
    for (int i = 0; i < count; ++i) {
      SgrRenderObject* o = SGR_newObject(file.c_str());
      ASSERT_NE(o, nullptr);
      EXPECT_NE(SGR_addModel(o, 0, 0, data, static_cast<std::uint32_t>(bytes.size()), file.c_str()), nullptr)
          << file << ": pass " << i + 1 << " of " << count;
    }
    SGR_deleteObjects();
    MEM_free(data);
  }
}

// The shipped heads in a figure's level set 1 at the match set-up's head
// bands: the level drawn follows the figure's size on the screen, keeping a
// level while its band still takes the size, and the pose computes the face's
// bones only while the head (or the body) is at its high level; two figures
// of different head ids show different heads, hair and colours, and a figure
// whose ids change shows only its new head.
TEST_F(ObjectsTest, TheShippedHeadsFollowTheirBandsAndShowTheHeadTheirRecordNames) {
  start();
  WvAllPlayers& a = g_sceneVars.allplayers;
  a.headHigh = {-1.0f, 0.7f};
  a.headMedium = {0.9f, 0.25f};
  a.headLow = {0.3f, 0.0f};
  const char* const kFiles[3] = {"head.o", "head_med.o", "head_low.o"};
  const WvLodBand* const kBands[3] = {&a.headHigh, &a.headMedium, &a.headLow};
  std::vector<void*> images;
  SgrRenderObject* objects[2] = {SGR_newObject("fg0"), SGR_newObject("fg1")};
  for (int f = 0; f < 2; ++f)
    for (int level = 0; level < 3; ++level) {
      std::vector<std::uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DIR) + "/data/cmn/scene/" + kFiles[level], &bytes, &error))
          << error;
      void* data = MEM_alloc("test head", static_cast<std::int32_t>(bytes.size()), 0);
      std::memcpy(data, bytes.data(), bytes.size());
      images.push_back(data);
      SgrModelSlot* slot = SGR_addModel(objects[f], 1, 0, data, static_cast<std::uint32_t>(bytes.size()), kFiles[level]);
      ASSERT_NE(slot, nullptr) << kFiles[level];
      SGR_setModelLodRange(slot, kBands[level]->fNear, kBands[level]->fFar);
    }
  for (int f = 0; f < 2; ++f) {
    SGR_sortObjectModels(objects[f]);
    RMPLAYER_initHead(objects[f], f);
  }

  // Size on the screen -> head level (0 high, 1 medium, 2 low) and the pose's
  // bones for a body at its low level.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setObjectTransform(objects[0], world);
  const struct {
    float metric;
    int level;
  } kSizes[] = {{3.0f, 0}, {0.8f, 0}, {0.6f, 1}, {0.85f, 1}, {1.0f, 0}, {0.28f, 1}, {0.2f, 2}, {0.28f, 2},
                {0.5f, 1}, {0.15f, 2}, {2.0f, 0}};
  for (const auto& c : kSizes) {
    const float focal = SGR_getFocalScale();
    // The object's centre (its widest model's sphere) at the distance that gives the size.
    world[12] = -objects[0]->centre[0];
    world[13] = -objects[0]->centre[1];
    world[14] = -objects[0]->centre[2] - focal / c.metric;
    drawFrame(objects[0]);
    EXPECT_EQ(RMPLAYER_headBand(0), c.level) << c.metric;
    EXPECT_EQ(RMPLAYER_boneCount(RMPLAYER_LOD_LOW, RMPLAYER_headBand(0) == RMPLAYER_LOD_HIGH), c.level == 0 ? 51 : 26)
        << c.metric;
  }

  // The groups each level's model shows.
  auto shown = [](SgrRenderObject* o, int member) {
    const VEXL::Model* m = o->lod[1].members[member]->model;
    const auto* names = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(m->groupNames));
    std::vector<std::string> on;
    for (std::uint32_t g = 0; g < m->groupCount; ++g)
      if (m->GroupEnabled(g)) on.emplace_back(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(names[g])));
    return on;
  };
  struct Ids {
    std::int32_t head, hair, colour;
  };
  auto dress = [&](int f, Ids ids, float skin[4], float hair[4]) {
    WvFigure& r = g_sceneVars.player[f];
    r.nHeadTypeID = ids.head;
    r.nHairTypeID = ids.hair;
    r.nHairColourID = ids.colour;
    RMPLAYER_applyHead(objects[f], f);
    std::memcpy(skin, VEXL::RenderMethodConstants::gSkinColour, 16);
    std::memcpy(hair, VEXL::RenderMethodConstants::gHairColour, 16);
  };
  float skin[2][4], hair[2][4];
  dress(0, {1, 1, 1}, skin[0], hair[0]);
  dress(1, {7, 2, 4}, skin[1], hair[1]);
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(shown(objects[0], level), (std::vector<std::string>{"head0", "hair1_0"})) << level;
    EXPECT_EQ(shown(objects[1], level), (std::vector<std::string>{"head2", "hair2_2"})) << level;
  }
  EXPECT_NE(std::memcmp(skin[0], skin[1], 12), 0);
  EXPECT_NE(std::memcmp(hair[0], hair[1], 12), 0);
  // New ids: the old head and hair go; a bald head shows no hair; the
  // referee's head id 448 wraps onto the shapes the models hold.
  dress(0, {448, 4, 0}, skin[0], hair[0]);
  for (int level = 0; level < 3; ++level)
    EXPECT_EQ(shown(objects[0], level), std::vector<std::string>{"head3"}) << level;
  EXPECT_EQ(RMPLAYER_shownHead(0).skinTone, (447 / 4) % RMPLAYER_SKIN_TONES);
  SGR_deleteObjects();
  RMPLAYER_forgetHeads();
  for (void* data : images) MEM_free(data);
}

}  // namespace
}  // namespace scenetest
