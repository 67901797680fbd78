// The op table: dynamic streams, the program header (vertex processing,
// fog), transforms, lights, the skinning palette, processor skinning and the
// nested pass loops.
#include <cmath>
#include <cstring>

#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/pcode.h"
#include "gfx/statecache.h"
#include "gfx/viewport.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

// Runs small programs op by op and compares the device calls with what the ops should send. The
// source of each is put together by single, with as many identical passes as asked for, loaded by
// Load and executed by Run, which returns the calls of that one execution. Tests change slots, fog
// or the viewport between runs to see what is sent again and what is left out. Some ops keep
// results in their own words in the loaded program, which the tests read back by counting words
// from the program's start. Several ops also write static matrices and parameters, so a test that
// changes those puts them back.
std::string passes(int n, const std::string& extra = "") {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "      pass\n        vertex-format 0x42\n        pixel-shader none\n        stage-block\n        end\n" + extra +
         "      end\n";
  return s;
}

// One method of one technique, its program and a geoprim with the slots.
std::string single(const std::string& program, const std::vector<std::string>& slots, int passCount = 1,
                   const std::string& data = "") {
  // Data blocks come first, then the method, then the geoprim that refers to both. The first of
  // the slots must be the header line, which becomes slot 0.
  std::string s = data + "method M\n  streams\n  effect 1\n    technique 0\n" + passes(passCount) + "    end\n  end\n  program\n" +
                  program + "  end\nend\ngeoprim g M\n";
  for (const std::string& slot : slots) s += "  " + slot + "\n";
  return s + "end\n";
}

class Ops : public GfxObjects {
 protected:
  // The object is unloaded here because a member is destroyed only after TearDown, when the
  // display that its buffers belong to would already be gone.
  void TearDown() override {
    object.Unload();
    GfxObjects::TearDown();
  }
  void Load(const std::string& source) {
    ASSERT_TRUE(object.Load(assemble(source))) << reports();
    // Looked up anew after each load, as the object before it has been freed and the old pointer
    // with it.
    geoprim = object.Geoprim("g");
    ASSERT_NE(geoprim, nullptr);
  }
  std::vector<std::string> Run() {
    // Drops whatever loading or the test itself sent, so the list returned holds this execution
    // alone.
    rec->take();
    VEXL::RenderMethod::ExecuteGeoprim(geoprim);
    return rec->take();
  }
  // The geoprim's first word comes before its slots. Slot 0 is the header, so Slot(1) is the first
  // "slot" line of the source. The reference is into the loaded object: a count changed here takes
  // effect in the next Run.
  VEXL::ParameterSlot& Slot(std::uint32_t k) { return reinterpret_cast<VEXL::ParameterSlot*>(geoprim + 1)[k]; }

  LoadedObject object;
  std::uint32_t* geoprim = nullptr;
};

TEST_F(Ops, ADynamicStreamGrowsToFourTimesWhatItNeeds) {
  Ready();
  std::string data = "data many\n";
  // 401 vertices of 16 bytes, so that the largest count set below still reads inside the block.
  for (int i = 0; i < 401; ++i) data += "  f32 0 0 0 0\n";
  data += "end\n";
  Load(single("    header 1 0\n    slot\n    dynamic-stream 0 16 0x42 0 0 0 0 0 0 0\n    draw-counted 0\n",
              {"header 0 100 0 0", "slot 100 @many", "slot 0 0"}, 1, data));
  // Steps over the header op, 3 words with its two operands, and the slot op of 1 word. Word 5 of
  // the stream op is the capacity in vertices.
  const std::uint32_t* op = object.Method("M")->Program(0) + 4;
  // 100 vertices are needed, so room for 400 is made: 400 x 16 = 6400 bytes.
  EXPECT_GE(indexOf(Run(), "CreateVertexBuffer 6400 0xc 0x42 0"), 0);
  EXPECT_EQ(op[5], 400u);
  Slot(1).count = 300;
  std::vector<std::string> log = Run();
  EXPECT_EQ(only(log, {"CreateVertexBuffer"}).size(), 0u) << "300 fit the 400";
  EXPECT_GE(indexOf(log, "Lock"), 0);
  // One more than fits. The new size follows from the need and not from the old size: 4 x 401 =
  // 1604 vertices, 25664 bytes.
  Slot(1).count = 401;
  EXPECT_GE(indexOf(Run(), "CreateVertexBuffer 25664 0xc 0x42 0"), 0);
  EXPECT_EQ(op[5], 1604u);
  // Data already in the device buffers is not copied.
  reinterpret_cast<VEXL::PrimitiveHeader*>(port::fromAddr32<void>(Slot(0).pointer))->dataResident = 1;
  EXPECT_EQ(indexOf(Run(), "Lock"), -1);
}

TEST_F(Ops, TheHeaderSwitchesSoftwareProcessingByItsPathAndTheHardware) {
  // Has to come before Ready, which sets the device up from these caps.
  rec->config.caps.DevCaps &= ~gfx::DEVCAPS_HWTRANSFORMANDLIGHT;
  Ready();
  Load(single("    header 1 0\n    slot\n    draw 0\n", {"header 0 3 1 0", "slot 0 0"}));
  const std::vector<std::string> log = Run();
  const int software = indexOf(log, rs(gfx::RS_SOFTWAREVERTEXPROCESSING, 1));
  // An index of -1 would mean that the state was not sent. The switch must also come before the
  // draw, or the vertices would be processed in the wrong mode.
  EXPECT_GE(software, 0);
  EXPECT_GT(indexOf(log, "DrawPrimitive"), software);
}

TEST_F(Ops, WorldWithIdentityViewSetsViewAndProjectionOnceUntilAnotherTransform) {
  Ready();
  Load(single("    header 1 0\n    slot\n    world-identity-view 1\n    world-identity-view 1\n    world 1\n"
              "    world-identity-view 1\n    draw 0\n",
              {"header 0 3 1 0", "slot 0 @VEXL::ViewPort::gpModelMatrix", "slot 0 0", "slot 0 0", "slot 0 0",
               "slot 0 0", "slot 0 0"}));
  // The first op sends world, view and projection (1, 2, 3) and the second only the world. The
  // plain world op in between sends 1 and ends the shortcut, so the last op sends all three again.
  EXPECT_EQ(only(Run(), {"SetTransform"}),
            (std::vector<std::string>{"SetTransform 1", "SetTransform 2", "SetTransform 3", "SetTransform 1",
                                      "SetTransform 1", "SetTransform 1", "SetTransform 2", "SetTransform 3"}));
}

TEST_F(Ops, ThePaletteUploadTakesTheEntriesTheLimitAllows) {
  Ready();
  std::string data = "data bones\n";
  // Four identity matrices. The upload test looks only at register counts, so the values do not
  // matter.
  for (int b = 0; b < 4; ++b) data += "  f32 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1\n";
  data += "end\ndata entries\n";
  for (int e = 0; e < 200; ++e) data += "  u32 0x3f800000 0 0 0\n";
  data += "end\n";
  // The three operands of palette add up to the number of entries: 2 + 3 + 4 = 9, the count of the
  // entries slot. The skinning test below does the same with 0 + 1 + 2 = 3.
  const auto program = [](int limit) {
    return "    header 0 0\n    slot\n    palette 2 3 4\n    palette-upload 16 " + std::to_string(limit) +
           "\n    draw 0\n";
  };
  const std::vector<std::string> slots = {"header 0 3 1 0", "slot 9 @entries", "slot 4 @bones", "slot 0 0"};
  Load(single(program(64), slots, 1, data));
  // Nine entries of four registers make 36, which the limit of 64 allows.
  EXPECT_EQ(only(Run(), {"SetVertexShaderConstant"}), std::vector<std::string>{"SetVertexShaderConstant 16 36"});
  object.Unload();
  Load(single(program(16), slots, 1, data));
  // A limit of 16 registers leaves room for four whole entries of the nine.
  EXPECT_EQ(only(Run(), {"SetVertexShaderConstant"}), std::vector<std::string>{"SetVertexShaderConstant 16 16"});
  // More entries than the palette holds: the first 128, reported once.
  object.Unload();
  Load(single("    header 0 0\n    slot\n    palette 0 0 200\n    palette-upload 0 64\n    draw 0\n",
              {"header 0 3 1 0", "slot 200 @entries", "slot 4 @bones", "slot 0 0"}, 1, data));
  // Executed twice on purpose: the report below must appear once, not once a frame.
  Run();
  Run();
  EXPECT_EQ(reports(), "VEXL::RenderMethod::Execute -- a skinning palette of 200 entries: only the first 128 are used\n");
}

TEST_F(Ops, ProcessorSkinningTransformsEachVertexByItsPaletteEntry) {
  Ready();
  // Bone 0 moves by (10, 20, 30) (translation in the fourth column); bone 1
  // turns a quarter about y. Entry 0 blends both halves; entries 1 and 2 are
  // the bones alone.
  const std::string data =
      "data bones\n  f32 1 0 0 10  0 1 0 20  0 0 1 30  0 0 0 1\n  f32 0 0 1 0  0 1 0 0  -1 0 0 0  0 0 0 1\nend\n"
      "data entries\n  u32 0x3f000000 0x3f000001 0 0\n  u32 0x3f800000 0 0 0\n  u32 0x3f800001 0 0 0\nend\n"
      "data vertices\n"
      "  u32 f:1 f:2 f:3 1 f:1 f:0 f:0 0xffffffff\n"
      "  u32 f:1 f:0 f:0 2 f:1 f:0 f:0 0xffffffff\n"
      "  u32 f:2 f:0 f:0 0 f:0 f:1 f:0 0xffffffff\nend\n";
  // Each vertex is 32 bytes: position, a palette entry number, normal and a last word. An entry's
  // words are weights with the bone number in the lowest bits, so 0x3f000001 is half of bone 1 and
  // 0x3f800001 the whole of it.
  Load(single("    header 1 0\n    slot\n    palette 0 1 2\n    palette-blend\n"
              "    skinned-stream 0 32 0x56 0 0 @vertices 3 1 0 0 0\n    draw 0\n",
              {"header 0 3 1 0", "slot 3 @entries", "slot 2 @bones", "slot 0 0", "slot 0 0"}, 1, data));
  const std::vector<std::string> log = Run();
  EXPECT_GE(indexOf(log, "SetStreamSource 0 vb"), 0);
  // Steps over header (3 words), slot (1), palette (4) and palette-blend (1). Word 4 of the
  // skinned-stream op holds the address of its dynamic buffer after the run.
  const std::uint32_t* op = object.Method("M")->Program(0) + 3 + 1 + 4 + 1;
  auto* buffer = port::fromAddr32<VEXL::DynamicVertexBuffer>(op[4]);
  ASSERT_NE(buffer, nullptr);
  void* bytes = nullptr;
  // Three vertices of 32 bytes are 96, or 24 floats: word k of vertex v is out[8 * v + k], and the
  // normal starts at k = 4.
  ASSERT_EQ(buffer->buffer->Lock(0, 96, &bytes, gfx::LOCK_READONLY), gfx::OK);
  float out[24];
  std::memcpy(out, bytes, sizeof out);
  buffer->buffer->Unlock();
  // Vertex 0 moved, its normal unturned; vertex 1 turned, and its normal.
  EXPECT_FLOAT_EQ(out[0], 11.0f);
  EXPECT_FLOAT_EQ(out[1], 22.0f);
  EXPECT_FLOAT_EQ(out[2], 33.0f);
  EXPECT_FLOAT_EQ(out[4], 1.0f);
  // Bone 1 gives x' = z and z' = -x, so the point (1, 0, 0) comes out as (0, 0, -1), and the equal
  // normal likewise.
  EXPECT_FLOAT_EQ(out[8 + 0], 0.0f);
  EXPECT_FLOAT_EQ(out[8 + 2], -1.0f);
  EXPECT_FLOAT_EQ(out[8 + 6], -1.0f);
  // The blend: (p x bone0 + p x bone1) / 2 with p = (2, 0, 0).
  EXPECT_FLOAT_EQ(out[16 + 0], (12.0f + 0.0f) / 2);
  EXPECT_FLOAT_EQ(out[16 + 1], 20.0f / 2);
  EXPECT_FLOAT_EQ(out[16 + 2], (30.0f - 2.0f) / 2);
  // Word 3 is an integer, so it is copied bit by bit; reading it as a float would not give 1.
  std::uint32_t index;
  std::memcpy(&index, static_cast<float*>(out) + 3, 4);
  EXPECT_EQ(index, 1u) << "the rest of the vertex stays";
}

TEST_F(Ops, FogProjectedWithTheViewportIsSentOnlyWhenItChanges) {
  // The cap is cleared before Ready so that the display takes the path that projects the fog
  // range.
  rec->config.caps.RasterCaps &= ~gfx::PRASTERCAPS_WFOG;
  Ready();
  display->SetFog(true, gfx::FOG_LINEAR, gfx::FOG_NONE, 10.0f, 100.0f, 1.0f);
  Load(single("    header 1 0\n    slot\n    draw 0\n", {"header 0 3 1 0", "slot 0 0"}));
  // No viewport: the range stays as it was.
  std::vector<std::string> log = Run();
  EXPECT_GE(indexOf(log, rs(gfx::RS_FOGENABLE, 1)), 0);
  EXPECT_GE(indexOf(log, rs(gfx::RS_FOGTABLEMODE, gfx::FOG_LINEAR)), 0);
  EXPECT_EQ(indexOf(log, "SetRenderState 36"), -1);
  EXPECT_EQ(indexOf(log, "SetRenderState 37"), -1);
  VEXL::ViewPort* v = display->CreateViewPort();
  display->SetCurrentViewPort(v);
  v->nearZ = 1.0f;
  v->farZ = 1000.0f;
  v->fieldOfView = 60.0f;
  // A static matrix shared by all viewports, so it is filled in by hand here and set back to
  // identity at the end of the test.
  auto& p = VEXL::ViewPort::gpProjectionMatrix;
  p.SetIdentity();
  p.m[2][2] = 1000.0f / (1.0f - 1000.0f);
  p.m[2][3] = -1.0f;
  p.m[3][2] = 1000.0f / (1.0f - 1000.0f);
  p.m[3][3] = 0.0f;
  log = Run();
  const auto zw = [&](float distance) {
    const float z = distance - 1.0f;
    return (z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3]);
  };
  EXPECT_GE(indexOf(log, "SetRenderState 36 " + std::to_string(VEXL::FloatState(zw(10.0f)))), 0);
  EXPECT_GE(indexOf(log, "SetRenderState 37 " + std::to_string(VEXL::FloatState(zw(100.0f)))), 0);
  // Nothing changed since the last run, so neither the range nor the enable state may be sent a
  // second time.
  log = Run();
  EXPECT_EQ(indexOf(log, "SetRenderState 36"), -1) << "the same viewport and range";
  EXPECT_EQ(indexOf(log, "SetRenderState 28"), -1);
  p.SetIdentity();
  // The viewport is taken off the display before it is destroyed, so the display does not keep a
  // pointer to it.
  display->SetCurrentViewPort(nullptr);
  display->DestroyViewPort(v);
}

TEST_F(Ops, TheShaderPathWritesTheFogParametersAndAnEmptyRangeFogsNothing) {
  Ready();
  Load(single("    header 0 0\n    slot\n    draw 0\n", {"header 0 3 1 0", "slot 0 0"}));
  float* f = VEXL::RenderMethodConstants::gFogParameters;
  display->SetFog(true, gfx::FOG_NONE, gfx::FOG_EXP, 10.0f, 110.0f, 0.5f);
  std::vector<std::string> log = Run();
  // The range 10 to 110 becomes a slope and an offset: distance x -0.01 + 1.1 gives 1 at distance
  // 10 and 0 at 110.
  EXPECT_FLOAT_EQ(f[0], -1.0f / 100.0f);
  EXPECT_FLOAT_EQ(f[1], 110.0f / 100.0f);
  EXPECT_FLOAT_EQ(f[3], 0.5f * 1.442695f);
  EXPECT_EQ(indexOf(log, "SetRenderState 140 1"), -1) << "the fog modes stay off on the shader path";
  // Start and end are equal, so the slope would divide by zero. A slope of 0 and an offset of 1
  // are expected instead, which gives 1 at every distance: no fog.
  display->SetFog(true, gfx::FOG_NONE, gfx::FOG_EXP2, 50.0f, 50.0f, 2.0f);
  Run();
  EXPECT_TRUE(std::isfinite(f[0]) && std::isfinite(f[1]));
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 1.0f);
  EXPECT_FLOAT_EQ(f[3], 2.0f * 1.2011224f);
  // The parameters are static and outlive the test, so they are cleared for the next one.
  for (float& x : VEXL::RenderMethodConstants::gFogParameters) x = 0.0f;
}

TEST_F(Ops, ANestedLoopRunsOneSegmentPerPassAndGoesOnAfterTheBody) {
  Ready();
  // Two passes and two segments: the first pass sets the world and draws, the second sets the view
  // and draws. The texture-factor op after the body runs once, when both are done.
  Load(single("    header 1 0\n    slot\n    nested 67\n      world 1\n      segment-end\n      view 1\n"
              "      segment-end\n    end\n    texture-factor 2\n",
              {"header 6 4 0 0", "slot 0 @VEXL::ViewPort::gpModelMatrix", "slot 0 @colour"}, 2,
              "data colour\n  f32 1 0.5 0 0.25\nend\n"));
  // Indexed, two triangles counted from the six indices of the header.
  EXPECT_EQ(only(Run(), {"SetTransform", "DrawIndexedPrimitive", "SetRenderState 60"}),
            (std::vector<std::string>{"SetTransform 1", "DrawIndexedPrimitive 4 0 4 0 2", "SetTransform 2",
                                      "DrawIndexedPrimitive 4 0 4 0 2", rs(60, 0x3FFF7F00u)}));
}

TEST_F(Ops, LightsTakeTheLightSetOfTheirSlot) {
  Ready();
  Load(single("    header 1 0\n    slot\n    lights 1 1\n    draw 0\n",
              {"header 0 3 1 0", "slot 0 @lights", "slot 0 0"}, 1,
              "data lights\n  f32 1 0 0 0  0 2 0 0  0 0 3 0\n  f32 0.5 0.5 0.5 1  1 0 0 1  0 1 0 1\n"
              "  f32 0.2 0.4 0.6 1\nend\n"));
  const std::vector<std::string> log = Run();
  EXPECT_GE(indexOf(log, rs(gfx::RS_LIGHTING, 1)), 0);
  // The ambient colour is the last row of the set: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, or
  // 33, 66 and 99 in hex.
  EXPECT_GE(indexOf(log, rs(gfx::RS_AMBIENT, 0xFF336699u)), 0);
  EXPECT_EQ(only(log, {"SetLight"}).size(), 3u);
  const gfx::Light& second = rec->state().lights[1];
  EXPECT_EQ(second.Type, gfx::LIGHT_DIRECTIONAL);
  // The set's 2 for the second light arrives as -2: the direction is negated on its way to the
  // device.
  EXPECT_EQ(second.Direction.y, -2.0f);
  EXPECT_EQ(second.Diffuse.r, 1.0f);
  // The header turns lighting off again for the next program.
  Load(single("    header 1 0\n    slot\n    draw 0\n", {"header 0 3 1 0", "slot 0 0"}));
  EXPECT_GE(indexOf(Run(), rs(gfx::RS_LIGHTING, 0)), 0);
}

}  // namespace
}  // namespace gfxtest
