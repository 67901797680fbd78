// Render methods: construction (program table, device buffers of the
// streams by processing flavour), technique slots at draw time, program
// look-up, copies, the model patch, and programs with nothing to run.
#include "gfx/rendermethod.h"

#include <cstring>
#include <new>

#include "gfx/effect.h"
#include "gfx/pcode.h"
#include "gfx/pcode_build.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

// An effect of `groups` groups of one fixed-function technique each.
std::string fixedEffect(int groups) {
  // The count in the effect line must match the number of technique blocks the loop appends:
  // groups = 2 gives "effect 2" followed by techniques 0 and 1.
  std::string s = "  effect " + std::to_string(groups) + "\n";
  for (int g = 0; g < groups; ++g)
    s += "    technique " + std::to_string(g) +
         "\n      pass\n        vertex-format 0x42\n        pixel-shader none\n        stage-block\n        end\n"
         "      end\n    end\n";
  return s + "  end\n";
}

// Joins the pieces as they stand, so settings and each program text must bring their own
// indentation and final newline; empty settings are fine. A program's place in the vector is the
// index the tests later pass to Program().
std::string method(const std::string& name, const std::string& settings, int groups,
                   const std::vector<std::string>& programs) {
  std::string s = "method " + name + "\n" + settings + fixedEffect(groups);
  for (const std::string& p : programs) s += "  program\n" + p + "  end\n";
  return s + "end\n";
}

// Four vertices of three floats, 12 bytes each. The static-stream lines repeat both numbers, 12
// and 4, and the resulting buffer is 4 × 12 = 48 bytes, so a change here has to be made there too.
const char* kVertices = "data vertices\n  f32 0 0 0  1 0 0  0 1 0  1 1 0\nend\n";

// Fixture for tests that want everything set up before their first line. The test that copies a
// method ahead of InitDevice uses the plain Gfx fixture instead, because it must run the start-up
// itself.
class RenderMethodTest : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
  }
};

TEST_F(RenderMethodTest, TheTechniqueSlotComesFromTheGeoprimOrIsZero) {
  // The programs differ only in their closing op, and both lead to the same DrawPrimitive call.
  const std::string programs[] = {"    header 1 0\n    slot\n    draw-counted 0\n",
                                  "    header 1 0\n    slot\n    draw 0\n"};
  // Both geoprims point slot 0 at the same data, whose first value is 1. Only ByParameter has a
  // technique-parameter setting, so geoprim a takes program 1 from that value while b ignores it
  // and takes program 0.
  const std::string source = std::string("data which\n  u16 1 0\nend\n") +
                             method("ByParameter", "  technique-parameter 1\n", 2, {programs[0], programs[1]}) +
                             method("AlwaysZero", "", 2, {programs[0], programs[1]}) +
                             "geoprim a ByParameter\n  header 0 3 1 0\n  slot 0 @which\nend\n"
                             "geoprim b AlwaysZero\n  header 0 3 1 0\n  slot 0 @which\nend\n";
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  // Points into the loaded object's own data, the same words the geoprims refer to. Writing
  // through it changes the slot of the next draw without loading again.
  auto* which = object.Find<std::int16_t>("which");
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("a"));
  EXPECT_EQ(only(rec->take(), {"Draw"}), std::vector<std::string>{"DrawPrimitive 4 0 1"}) << "program 1: op 16";
  // The log was emptied by the take() above, so the single draw expected next belongs to b alone.
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("b"));
  EXPECT_EQ(only(rec->take(), {"Draw"}), std::vector<std::string>{"DrawPrimitive 4 0 1"}) << "program 0: op 47";
  // A slot outside the program table draws nothing, reported once.
  *which = 2;
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("a"));
  *which = -1;
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("a"));
  EXPECT_EQ(only(rec->take(), {"Draw"}).size(), 0u);
  // The text names slot 2, the first of the two bad draws. The draw with -1 must be just as silent
  // on the device and add no line of its own.
  EXPECT_EQ(reports(), "VEXL::RenderMethod::Execute -- 'ByParameter' has no program for technique slot 2: nothing is drawn\n");
}

TEST_F(RenderMethodTest, ASlotWithoutAValidTechniqueDrawsNothing) {
  // Group 1's technique uses an operation the device lacks: its slot has no
  // technique, so no program.
  std::string source = method("Half", "  technique-parameter 1\n", 2,
                              {"    header 1 0\n    slot\n    draw 0\n", "    header 1 0\n    slot\n    draw 0\n"});
  // rfind picks the last stage block, which is group 1's; a search from the front would spoil slot
  // 0 instead. The length 23 is the matched text: 11 for "stage-block", 1 for the newline, 8
  // spaces and 3 for "end".
  source.replace(source.rfind("stage-block\n        end"), 23, "stage-block\n          set 0 colorop 17\n        end");
  source += "data one\n  u16 1 0\nend\ngeoprim g Half\n  header 0 3 1 0\n  slot 0 @one\nend\n";
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  // The source does supply a second program, so the null comes from the rejected technique and not
  // from a missing entry.
  EXPECT_EQ(object.Method("Half")->Program(1), nullptr);
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("g"));
  // Drawn twice on purpose: one line in reports() then shows that the message is not repeated for
  // each draw.
  VEXL::RenderMethod::ExecuteGeoprim(object.Geoprim("g"));
  EXPECT_EQ(only(rec->take(), {"Draw"}).size(), 0u);
  EXPECT_EQ(reports(), "VEXL::RenderMethod::Execute -- 'Half' has no program for technique slot 1: nothing is drawn\n");
}

TEST(FindProgram, StepsOverNestedBodiesAndStopsAtTheBlock) {
  namespace build = VEXL::build;
  // The body holds words that read as closing ops; the walk skips it whole.
  const build::Words first = build::Join(
      {build::Op(VEXL::OP_HEADER, {1, 0}),
       build::Nested(VEXL::OP_NESTED_DRAW_INDEXED_COUNTED, {build::Op(VEXL::OP_DRAW, {2}), build::Op(VEXL::OP_DRAW_INDEXED, {2})})});
  const build::Words second = build::Join({build::Op(VEXL::OP_HEADER, {1, 0}), build::Op(VEXL::OP_DRAW, {2})});
  const build::Words block = build::Block({first, second});
  EXPECT_EQ(VEXL::PCode::FindProgram(0, block.data()), block.data());
  // Program 1 starts one word past the end of program 0, because a separating word follows each
  // program. Finding it at this address proves that the walk did not stop at the draw ops inside
  // the nested body.
  EXPECT_EQ(VEXL::PCode::FindProgram(1, block.data()), block.data() + first.size() + 1);
  EXPECT_EQ(VEXL::PCode::FindProgram(-1, block.data()), nullptr);
  EXPECT_EQ(VEXL::PCode::FindProgram(3, block.data(), block.data() + block.size()), nullptr);
  EXPECT_FALSE(VEXL::PCode::HasStaticStream(block.data()));
}

TEST_F(RenderMethodTest, AnInstanceCountOfMinusThreeSharesOneBuffer) {
  const std::string source =
      std::string(kVertices) +
      method("Shared", "  streams\n", 1,
             {"    header 1 0\n    slot\n    static-stream 0 12 2 0 0 @vertices 4 -3 0 0\n    draw 0\n"});
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  EXPECT_EQ(only(rec->take(), {"CreateVertexBuffer"}).size(), 1u);
  // Word 4 is the static-stream op: the header takes three words (op and two arguments) and slot
  // takes one. The op's own word 4 is written as 0 in the source, and construction stores the
  // address of the buffer table there.
  const std::uint32_t* op = object.Method("Shared")->Program(0) + 4;
  const auto* table = port::fromAddr32<const std::uint32_t>(op[4]);
  ASSERT_NE(table, nullptr);
  // The word before the table holds its size in bytes. An entry is two 32-bit words, so three
  // entries take 24 bytes and the buffers sit at the odd indices 1, 3 and 5.
  EXPECT_EQ(table[-1], 3u * 8) << "three entries";
  EXPECT_EQ(table[1], table[3]);
  EXPECT_EQ(table[3], table[5]);
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 1u);
  // Three entries name the one buffer, yet unloading has to bring the live count from 1 to exactly
  // 0.
  object.Unload();
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 0u);
}

TEST_F(RenderMethodTest, ATechniqueOfTheOtherProcessingFlavourOwnsItsOwnBuffers) {
  // The decided profile: hardware transform and lighting, no vertex shaders.
  // Program 0 is on the shader path (software buffers), program 1 on the
  // fixed-function path (hardware); program 2 again on the shader path.
  const std::string stream = "    static-stream 0 12 2 0 0 @vertices 4 1 0 0\n    static-indices 2 0 0 @indices 3\n";
  const std::string source = std::string(kVertices) + "data indices\n  u16 0 1 2 0\nend\n" +
                             method("Flavours", "  streams\n", 3,
                                    {"    header 0 0\n" + stream + "    draw 0\n", "    header 1 0\n" + stream + "    draw 0\n",
                                     "    header 0 0\n" + stream + "    draw 0\n"});
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  std::vector<std::string> made = only(rec->take(), {"CreateVertexBuffer", "CreateIndexBuffer"});
  // Cuts off the result after the arrow, which is no part of the comparison; only the call and its
  // arguments are compared.
  for (std::string& m : made) m = m.substr(0, m.find(" ->"));
  // Sizes follow the counts in the ops: 4 × 12 = 48 bytes of vertices, and 3 × 2 = 6 bytes of
  // indices although the data block holds four. Usage 0x14 differs from 0x4 by 0x10, Direct3D's
  // software processing bit.
  EXPECT_EQ(made, (std::vector<std::string>{"CreateVertexBuffer 48 0x14 0x0 0", "CreateIndexBuffer 6 0x14 101 0",
                                             "CreateVertexBuffer 48 0x4 0x2 0", "CreateIndexBuffer 6 0x4 101 0"}))
      << "slot 2 borrows slot 0's";
  const VEXL::RenderMethod* m = object.Method("Flavours");
  // These programs have no slot op, so the static-stream op starts at word 3, right after the
  // header. Its word 4 is the table address and its word 9 tells whether this program owns the
  // buffers.
  EXPECT_EQ(m->Program(0)[1 + 2 + 4], m->Program(2)[1 + 2 + 4]) << "the same buffer table";
  EXPECT_EQ(m->Program(2)[1 + 2 + 9], 0u) << "borrowed, not owned";
  EXPECT_NE(m->Program(1)[1 + 2 + 4], m->Program(0)[1 + 2 + 4]);
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 2u);
  // Slot 2 holds the same table as slot 0, so only the owner may release it; both counts must end
  // at zero.
  object.Unload();
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 0u);
  EXPECT_EQ(VEXL::BufferManager::LiveIndexBuffers(), 0u);
}

TEST_F(RenderMethodTest, TwoGeoprimsInARowOfOneLoadedMethodDisableItsUploads) {
  const std::string program =
      "    header 1 0\n    slot\n    vs-constants 0 4\n    geometry-state\n    vs-matrix 4\n    draw 0\n";
  const std::string source = method("First", "", 1, {program}) + method("Second", "", 1, {program}) +
                             "geoprim a First\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "geoprim b First\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "geoprim c Second\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "model together\n  patch-pass\n  geoprim a\n  geoprim b\nend\n"
                             "model apart\n  patch-pass\n  geoprim c\n  geoprim a\nend\n";
  // Lists the op numbers of program 0 by stepping from op to op until the zero word that ends it.
  // It relies on a patched op keeping its length, or the walk would land on an argument.
  const auto ops = [](const VEXL::RenderMethod* m) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t* p = m->Program(0); *p; p += VEXL::opLength(*p)) out.push_back(VEXL::opOf(*p));
    return out;
  };
  {
    // Only the second model: two different loaded methods, both with a null
    // link, are not one method.
    std::string apart = source;
    // Removes the text from "model together" up to "model apart", so the second model must stay
    // directly behind the first in the source.
    apart.erase(apart.find("model together"), apart.find("model apart") - apart.find("model together"));
    LoadedObject object;
    ASSERT_TRUE(object.Load(assemble(apart))) << reports();
    EXPECT_EQ(ops(object.Method("First")), (std::vector<std::uint32_t>{69, 1, 2, 10, 12, 16}));
    EXPECT_EQ(ops(object.Method("Second")), (std::vector<std::uint32_t>{69, 1, 2, 10, 12, 16}));
  }
  // Drops what the patch pass remembers from the load above, whose last geoprim used First, so
  // that the next load starts without a predecessor.
  VEXL::RenderMethod::ForgetPatchState();
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  // Ops 2, 10 and 12 have become op 1, the plain slot op. The count stays at six, so every later
  // op still meets its own slot of the geoprim.
  EXPECT_EQ(ops(object.Method("First")), (std::vector<std::uint32_t>{69, 1, 1, 1, 1, 16}));
  EXPECT_EQ(ops(object.Method("Second")), (std::vector<std::uint32_t>{69, 1, 2, 10, 12, 16}));
}

TEST_F(RenderMethodTest, ShippedModelsSkipThePatch) {
  const std::string program = "    header 1 0\n    slot\n    vs-constants 0 4\n    draw 0\n";
  // Two geoprims of one method in a row would qualify for the patch; the model merely lacks the
  // patch-pass line.
  const std::string source = method("Kept", "", 1, {program}) +
                             "geoprim a Kept\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "geoprim b Kept\n  header 0 3 1 0\n  slot 0 0\n  slot 0 0\nend\n"
                             "model m\n  geoprim a\n  geoprim b\nend\n";
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  // Word 4 follows the three header words and the slot op, so it is vs-constants, still op 2.
  EXPECT_EQ(VEXL::opOf(object.Method("Kept")->Program(0)[4]), 2u);
}

TEST_F(RenderMethodTest, ACopyHasItsOwnBlockAndBuffersAndSharesTheEffect) {
  const std::string source =
      std::string(kVertices) +
      method("Parent", "  streams\n", 1, {"    header 1 0\n    slot\n    static-stream 0 12 2 0 0 @vertices 4 1 0 0\n    draw 0\n"});
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(source))) << reports();
  VEXL::RenderMethod* parent = object.Method("Parent");
  // The copy lives in raw library memory through placement new. Release() gives up what it holds,
  // and the memory is then freed separately with the same size.
  void* memory = VEXL::Alloc(sizeof(VEXL::RenderMethod), "test copy");
  auto* copy = new (memory) VEXL::RenderMethod(*parent);
  EXPECT_EQ(copy->copy, 1);
  EXPECT_EQ(copy->Effect(), parent->Effect());
  EXPECT_NE(copy->programs, parent->programs);
  EXPECT_NE(copy->Program(0)[4 + 4], parent->Program(0)[4 + 4]) << "a buffer table of its own";
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 2u);
  copy->Release();
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 1u);
  VEXL::Free(memory, sizeof(VEXL::RenderMethod));
  EXPECT_NE(parent->Effect(), nullptr) << "the parent keeps its effect";
}

TEST_F(Gfx, ACopyMadeBeforeTheDeviceIsBuiltAtItsSetUp) {
  ASSERT_TRUE(VEXL::Initialize());
  VEXL::RenderMethod* gouraud = VEXL::RenderMethod::FindRegistered("Gouraud");
  ASSERT_EQ(gouraud->Effect(), nullptr) << "not built before a device";
  void* memory = VEXL::Alloc(sizeof(VEXL::RenderMethod), "test copy");
  // The copy must stay alive at this address until InitDevice has run, since that call is what
  // fills in its effect and programs.
  auto* copy = new (memory) VEXL::RenderMethod(*gouraud);
  EXPECT_EQ(copy->Effect(), nullptr) << "waiting for the device";
  VEXL::Display* d = library->CreateDisplay();
  d->SetTargetSize(64, 64);
  d->SetWindowMode(3);
  external = callerWindow(64, 64);
  d->SetExternalWindow(&external);
  ASSERT_EQ(d->InitDevice(), 1);
  ASSERT_NE(copy->Effect(), nullptr);
  EXPECT_NE(copy->Effect(), gouraud->Effect()) << "it shares its streams, so it makes an effect of its own";
  EXPECT_EQ(copy->Effect()->GetTechniqueForSlot(0), 1);
  EXPECT_NE(copy->Program(0), gouraud->Program(0)) << "in its own block";
  copy->Release();
  VEXL::Free(memory, sizeof(VEXL::RenderMethod));
}

TEST_F(RenderMethodTest, TheStaticGouraudMethodDrawsThroughItsFixedFunctionProgram) {
  VEXL::RenderMethod* gouraud = VEXL::RenderMethod::FindRegistered("Gouraud");
  ASSERT_NE(gouraud, nullptr);
  EXPECT_EQ(gouraud->SlotCount(), 9u);
  // Parameters, 4 matrices, state, vertices, indices, the draw.
  static float vertices[3 * 4] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
  static std::uint16_t indices[3] = {0, 1, 2};
  static VEXL::PrimitiveHeader header = {3, 3, 1, 0};
  // Word 0 is the method; slot s then has its count at 1 + 2s and its address at 2 + 2s, so nine
  // slots need 19 words. Static storage leaves the words not set below at zero, among them slot 5
  // (state) and slot 8 (the draw).
  static std::uint32_t block[1 + 2 * 9];
  block[0] = port::toAddr32(gouraud);
  block[2] = port::toAddr32(&header);
  for (int s = 1; s <= 4; ++s) block[2 + 2 * s] = port::toAddr32(VEXL::gIdentityMatrix);
  block[1 + 2 * 6] = 3;
  block[2 + 2 * 6] = port::toAddr32(vertices);
  block[1 + 2 * 7] = 3;
  block[2 + 2 * 7] = port::toAddr32(indices);
  gouraud->Execute(block);
  const std::vector<std::string> log = rec->take();
  // Checks presence, not order. The buffers are larger than the three vertices passed in: 192
  // bytes are 12 vertices of 16 bytes, and 24 bytes are 12 indices.
  for (const char* call : {"CreateIndexBuffer 24 0xc 101 0", "CreateVertexBuffer 192 0xc 0x42 0", "SetTransform 1",
                           "SetVertexShader 0x42", "DrawIndexedPrimitive 4 0 3 0 1"})
    EXPECT_GE(indexOf(log, call), 0) << call;
  EXPECT_EQ(indexOf(log, "SetLight"), -1) << "the second segment of the body never runs";
}

}  // namespace
}  // namespace gfxtest
