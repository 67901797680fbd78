// Immediate batches (modes, flushes, strips carried across a full batch) and
// draw arrays (primitive types, parameters, the data-resident header).
#include "gfx/batch.h"

#include <cstring>

#include "gfx/rendermethod.h"
#include "gfx/statecache.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

class BatchTest : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
  }
  // Reads the x of vertex i, the first float of each vertex; the stride is 16 bytes for coloured
  // and 24 for textured vertices.
  static float X(const VEXL::ImmediateBatch& b, std::uint32_t i, std::uint32_t stride) {
    float x;
    std::memcpy(&x, static_cast<const std::uint8_t*>(b.GetVertices()) + i * stride, 4);
    return x;
  }
};

// The capacity is 16,384 vertices, one more than the largest multiple of 3 below it.
constexpr std::uint32_t kFull = VEXL::ImmediateBatch::kCapacity;

TEST_F(BatchTest, AColouredBatchDrawsItsVerticesWithTheModesState) {
  VEXL::ImmediateBatch batch;
  ASSERT_TRUE(batch.InitColoured());
  EXPECT_EQ(batch.GetState().alphaBlendMode, 1);
  EXPECT_EQ(batch.GetState().textureEnable, 0);
  batch.SetPrimTypeColoured(gfx::PT_TRIANGLELIST);
  // Vertex 5 goes in with x = 10 and w = 2, so it is stored with x = 5.
  for (int i = 0; i < 6; ++i) batch.AddVertexColoured(2.0f * i, 4, 6, 2, 0xFF00FF00u);
  EXPECT_EQ(X(batch, 5, 16), 5.0f) << "divided by w";
  // Takes the calls logged so far, so that the next check sees only what follows.
  rec->take();
  batch.EndColoured();
  EXPECT_EQ(batch.GetCount(), 6u) << "a list waits for more";
  // Changing the primitive type draws what is pending: six vertices make 2 triangles of type 4
  // with 16-byte vertices, hence "4 2 16".
  batch.SetPrimTypeColoured(gfx::PT_LINELIST);
  const std::vector<std::string> log = rec->take();
  for (const char* call : {"SetVertexShader 0x42", "SetTransform 1", "SetTransform 2", "SetTransform 3",
                           "DrawPrimitiveUP 4 2 16"})
    EXPECT_GE(indexOf(log, call), 0) << call;
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLOROP), gfx::TOP_SELECTARG2);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLORARG2), gfx::TA_DIFFUSE);
  batch.AddVertexColoured(0, 0, 0, 1, 0);
  batch.AddVertexColoured(1, 0, 0, 1, 0);
  batch.EndColoured();
  EXPECT_EQ(only(rec->take(), {"DrawPrimitiveUP"}), std::vector<std::string>{"DrawPrimitiveUP 2 1 16"})
      << "a coloured line list is drawn at its end";
  batch.Destroy();
}

TEST_F(BatchTest, ATexturedBatchKeepsLineListsUntilItFlushes) {
  VEXL::ImmediateBatch batch;
  ASSERT_TRUE(batch.InitTextured());
  EXPECT_EQ(batch.GetState().alphaBlendMode, 0);
  batch.SetPrimTypeTextured(gfx::PT_LINELIST);
  // The last three arguments are u, v and q: 2 / 2 = 1 and 4 / 2 = 2 are what the batch stores.
  batch.AddVertexTextured(0, 0, 0, 1, 0, 2, 4, 2);
  batch.AddVertexTextured(1, 0, 0, 1, 0, 1, 1, 1);
  rec->take();
  batch.EndTextured();
  // Unlike the coloured batch, EndTextured leaves a finished line list pending, and only the flush
  // below draws it.
  EXPECT_EQ(only(rec->take(), {"DrawPrimitiveUP"}), std::vector<std::string>{});
  float uv[2];
  // The texture coordinates start 16 bytes into the 24-byte vertex.
  std::memcpy(uv, static_cast<const std::uint8_t*>(batch.GetVertices()) + 16, 8);
  EXPECT_EQ(uv[0], 1.0f) << "u / q";
  EXPECT_EQ(uv[1], 2.0f);
  batch.FlushTextured();
  const std::vector<std::string> log = rec->take();
  EXPECT_GE(indexOf(log, "SetVertexShader 0x142"), 0);
  EXPECT_GE(indexOf(log, "DrawPrimitiveUP 2 1 24"), 0);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_ALPHAARG1), gfx::TA_TEXTURE);
}

TEST_F(BatchTest, AFullBatchFlushesAndStripsAndFansGoOn) {
  VEXL::ImmediateBatch batch;
  ASSERT_TRUE(batch.InitColoured());
  // A triangle list flushes at 16,383 vertices, a multiple of 3.
  batch.SetPrimTypeColoured(gfx::PT_TRIANGLELIST);
  rec->take();
  // One vertex short of the capacity: 16,383 / 3 = 5,461 whole triangles, so no triangle is split
  // between two batches.
  for (std::uint32_t i = 0; i < kFull - 1; ++i) batch.AddVertexColoured(static_cast<float>(i), 0, 0, 1, 0);
  EXPECT_EQ(only(rec->take(), {"DrawPrimitiveUP"}), std::vector<std::string>{"DrawPrimitiveUP 4 5461 16"});
  EXPECT_EQ(batch.GetCount(), 0u);
  batch.AddVertexColoured(1, 0, 0, 1, 0);
  EXPECT_EQ(batch.GetCount(), 1u) << "the next vertex starts a new batch";
  // Empties the batch, as a leftover vertex would make the first case below fill up one vertex
  // early.
  batch.FlushColoured();

  struct Case {
    std::uint32_t type;
    std::uint32_t kept;
    std::vector<float> first;  // x of the vertices the new batch starts with
  };
  // What a new batch needs to go on: a triangle strip its last two vertices, a line strip its last
  // one, a fan its centre (vertex 0) and its last one. Points share nothing, so none is kept.
  const Case cases[] = {{gfx::PT_TRIANGLESTRIP, 2, {kFull - 2, kFull - 1}},
                        {gfx::PT_LINESTRIP, 1, {kFull - 1}},
                        {gfx::PT_TRIANGLEFAN, 2, {0, kFull - 1}},
                        {gfx::PT_POINTLIST, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    batch.SetPrimTypeColoured(c.type);
    rec->take();
    // Each x is the vertex's own index, so the x values left in the batch tell which vertices were
    // carried over.
    for (std::uint32_t i = 0; i < kFull; ++i) batch.AddVertexColoured(static_cast<float>(i), 0, 0, 1, 0);
    const std::vector<std::string> draws = only(rec->take(), {"DrawPrimitiveUP"});
    ASSERT_EQ(draws.size(), 1u);
    // Fatal on a mismatch, because the loop below indexes c.first by this count.
    ASSERT_EQ(batch.GetCount(), c.kept);
    for (std::uint32_t i = 0; i < c.kept; ++i) EXPECT_EQ(X(batch, i, 16), c.first[i]);
    // Clears the carried vertices before the next type starts.
    batch.FlushColoured();
  }
}

// --- Draw arrays --------------------------------------------------------------------------------

struct GouraudArray {
  // Builds the parameter block by hand: one word for the method's address, then nine slots of two
  // words, 19 words in all. Slot n starts at word 1 + 2 * n.
  explicit GouraudArray(VEXL::RenderMethod* method) {
    block = static_cast<std::uint32_t*>(VEXL::Alloc(4 * (1 + 2 * 9), "test geoprim"));
    std::memset(block, 0, 4 * (1 + 2 * 9));
    block[0] = port::toAddr32(method);
  }
  // Frees with the same size that was allocated.
  ~GouraudArray() { VEXL::Free(block, 4 * (1 + 2 * 9)); }
  std::uint32_t* block;
};

// The four corners of a unit square, 16 bytes each; the six indices make two triangles that share
// the edge between corners 1 and 2.
float g_vertices[4 * 4] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
std::uint16_t g_indices[6] = {0, 1, 2, 2, 1, 3};
VEXL::GeoPrimState g_state;

TEST_F(BatchTest, ADrawArrayDrawsItsParametersThroughTheMethod) {
  // Declared before the array, so it is freed after it: the array goes on writing into this block
  // when it draws.
  GouraudArray geoprim(VEXL::RenderMethod::FindRegistered("Gouraud"));
  VEXL::DrawArray array;
  ASSERT_TRUE(array.Init(geoprim.block));
  EXPECT_EQ(array.FindParameter("Indices"), 7);
  EXPECT_EQ(array.FindParameter("Nothing"), -1);
  // A refused type returns 0 and leaves the current type, 4, in place.
  EXPECT_EQ(array.SetPrimType(6), 0u) << "fans are refused";
  EXPECT_EQ(array.GetPrimType(), 4u);
  EXPECT_EQ(array.SetPrimType(3), 16385u);
  EXPECT_EQ(array.GetCarry(), 1u);
  // Back to triangle lists, which the draws below expect.
  EXPECT_EQ(array.SetPrimType(4), 16385u);
  EXPECT_TRUE(array.SetHeaderParameter("Parameters"));
  EXPECT_TRUE(array.SetIndexParameter("Indices"));
  EXPECT_FALSE(array.SetIndexParameter("Nothing"));
  for (const auto& [name, data] : std::initializer_list<std::pair<const char*, const void*>>{
           {"ModelMatrix", &VEXL::ViewPort::gpModelMatrix},
           {"ViewMatrix", &VEXL::ViewPort::gpViewMatrix},
           {"ProjectionMatrix", &VEXL::ViewPort::gpProjectionMatrix},
           {"State", &g_state},
           {"InterleavedVertices", g_vertices},
           {"Indices", g_indices}})
    EXPECT_TRUE(array.SetParameter(name, data)) << name;
  // A copy of all 19 words, to show that a refused parameter leaves the block as it was.
  const std::vector<std::uint32_t> before(geoprim.block, geoprim.block + 19);
  EXPECT_FALSE(array.SetParameter("Texture", g_vertices)) << "Gouraud has no texture";
  EXPECT_EQ(std::vector<std::uint32_t>(geoprim.block, geoprim.block + 19), before) << "nothing written";

  // Between BeginEdit and EndEdit Draw returns false and issues no draw call.
  array.BeginEdit();
  EXPECT_FALSE(array.Draw(4, 6));
  EXPECT_EQ(only(rec->take(), {"Draw"}), std::vector<std::string>{}) << "nothing drawn while editing";
  array.EndEdit();
  // The first draw after an edit sends the data and leaves dataResident at 0. Four vertices and
  // six indices give 6 / 3 = 2 triangles.
  ASSERT_TRUE(array.Draw(4, 6));
  EXPECT_EQ(array.GetHeader().dataResident, 0u);
  std::vector<std::string> log = rec->take();
  EXPECT_GE(indexOf(log, "DrawIndexedPrimitive 4 0 4 0 2"), 0);
  EXPECT_GE(indexOf(log, "Lock vb"), 0) << "the vertices are sent";
  // "Indices" is parameter 7, so its slot starts at word 1 + 2 * 7 = 15; slot 6 starts at word 13.
  EXPECT_EQ(geoprim.block[1 + 2 * 7], 6u) << "the index slot takes the index count";
  EXPECT_EQ(geoprim.block[1 + 2 * 6], 4u) << "the others the vertex count";
  ASSERT_TRUE(array.Draw(4, 6));
  EXPECT_EQ(array.GetHeader().dataResident, 1u) << "drawn twice without an edit: the data is resident";
  log = rec->take();
  EXPECT_GE(indexOf(log, "DrawIndexedPrimitive 4 0 4 0 2"), 0);
  EXPECT_EQ(indexOf(log, "Lock"), -1) << "nothing is sent again";
  // An empty edit is enough to end the residency, so the next draw locks a buffer again.
  array.BeginEdit();
  array.EndEdit();
  ASSERT_TRUE(array.Draw(3, 0));
  EXPECT_EQ(array.GetHeader().indexCount, 3u) << "no index count: the vertex count";
  EXPECT_GE(indexOf(rec->take(), "Lock"), 0);
}

}  // namespace
}  // namespace gfxtest
