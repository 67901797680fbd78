/*
 * Drives the state functions on a recording device and compares the calls that reach it, their
 * order and the draw counters with exact expectations. A binding equal to the last one sent is
 * dropped, so the expected logs hold changes only. A reset, a draw from memory or a switch to
 * software vertex processing makes the cache forget bindings, after which the same value is sent
 * again. take() hands over the log and empties it, so an expectation covers the calls since the
 * take before it.
 */
#include "gfx/statecache.h"

#include "gfx/buffers.h"
#include "gfx_fixture.h"

namespace gfxtest {
namespace {

class StateCache : public Gfx {
 protected:
  void SetUp() override {
    Gfx::SetUp();
    VEXL::Display* d = makeDisplay(3);
    ASSERT_EQ(d->InitDevice(), 1);
    // Clearing the counters and the log comes after InitDevice, so nothing recorded while the
    // device is made enters the whole-log comparisons of the tests.
    STATE_resetStatistics();
    rec->take();
  }

  // One comparable value for all six counters. Braces follow the field order: {12, 10, 1, 0, 0, 1}
  // is 12 vertices, 10 primitives, one draw and one stream change.
  struct Stats {
    std::uint32_t vertices, primitives, draws, vertexShaders, pixelShaders, streams;
    bool operator==(const Stats&) const = default;
  };
  static Stats stats() {
    return {VEXL_statVertices(),     VEXL_statPrimitives(),   VEXL_statDrawCalls(),
            VEXL_statVertexShaders(), VEXL_statPixelShaders(), VEXL_statStreams()};
  }

  // A buffer record of the library's own (its destructor unbinds and
  // releases the device buffer).
  std::unique_ptr<VEXL::VertexBuffer> makeBuffer(std::uint32_t stride) {
    std::unique_ptr<VEXL::VertexBuffer> b(new VEXL::VertexBuffer);
    EXPECT_EQ(VEXL::gpDevice->CreateVertexBuffer(256, gfx::USAGE_WRITEONLY, 0, gfx::POOL_MANAGED, &b->buffer), gfx::OK);
    // STATE_setStreamSource is given only a stream number and this record, so the stride it sends
    // comes from here.
    b->stride = stride;
    return b;
  }
};

// Left-over vertices are dropped: 7 in a line list make 3 lines. Strips and fans lose their first
// vertices, 12 - 2 = 10, and a strip of 1 gives 0 instead of wrapping below zero. Types 0 and 7
// also give 0.
TEST(PrimitiveCounts, FollowThePrimitiveType) {
  struct Case {
    std::uint32_t type, n, primitives;
  } cases[] = {{gfx::PT_POINTLIST, 7, 7},     {gfx::PT_LINELIST, 7, 3},      {gfx::PT_LINESTRIP, 7, 6},
               {gfx::PT_TRIANGLELIST, 7, 2},  {gfx::PT_TRIANGLESTRIP, 12, 10}, {gfx::PT_TRIANGLEFAN, 5, 3},
               {gfx::PT_TRIANGLESTRIP, 1, 0}, {gfx::PT_LINESTRIP, 0, 0},      {0, 9, 0},
               {7, 9, 0}};
  for (const Case& c : cases) EXPECT_EQ(STATE_primitiveCount(c.type, c.n), c.primitives) << c.type << " " << c.n;
}

TEST_F(StateCache, RepeatedShadersStreamsIndicesAndFactorsReachTheDeviceOnce) {
  STATE_setVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
  STATE_setVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
  const auto owned = makeBuffer(16);
  VEXL::VertexBuffer& vb = *owned;
  STATE_setStreamSource(0, &vb);
  STATE_setStreamSource(0, &vb);
  STATE_setStreamSource(16, &vb);  // no such stream
  VEXL::IndexBuffer ib;
  ASSERT_EQ(VEXL::gpDevice->CreateIndexBuffer(64, 0, gfx::FMT_INDEX16, gfx::POOL_MANAGED, &ib.buffer), gfx::OK);
  STATE_setIndexBuffer(&ib);
  // Buffer and base vertex stay pending until STATE_applyIndices sends them as a pair. Base 4 goes
  // out once for two applies; changing just the base to 8 sends the pair again.
  STATE_setBaseVertex(4);
  STATE_applyIndices();
  STATE_applyIndices();
  STATE_setBaseVertex(8);
  STATE_applyIndices();
  STATE_setTextureFactor(0x80FF0000u);
  STATE_setTextureFactor(0x80FF0000u);
  STATE_setTextureFactor(0xFFFFFFFFu);
  const std::vector<std::string> want = {"SetVertexShader 0x42", "SetStreamSource 0 " + gfx::Recorder::nameOf(vb.buffer) + " 16",
                                         "SetIndices " + gfx::Recorder::nameOf(ib.buffer) + " 4",
                                         "SetIndices " + gfx::Recorder::nameOf(ib.buffer) + " 8",
                                         rs(60, 0x80FF0000u), rs(60, 0xFFFFFFFFu)};
  EXPECT_EQ(only(rec->take(), {"Set"}), want);
  // The 3 equals the one SetStreamSource and the two SetIndices calls in the log.
  EXPECT_EQ(stats(), (Stats{0, 0, 0, 1, 0, 3}));

  // After a reset every binding is unknown and the factor is pushed.
  STATE_reset();
  // The reset itself sends the factor 0xFFFFFFFF and remembers it, which is why setting that same
  // value next adds no call.
  EXPECT_EQ(rec->take(), std::vector<std::string>{rs(60, 0xFFFFFFFFu)});
  STATE_setTextureFactor(0xFFFFFFFFu);
  STATE_setStreamSource(0, &vb);
  STATE_applyIndices();  // the pending pair was forgotten: no buffer, base 0
  EXPECT_EQ(rec->take(), (std::vector<std::string>{"SetStreamSource 0 " + gfx::Recorder::nameOf(vb.buffer) + " 16",
                                                   "SetIndices null 0"}));
}

TEST_F(StateCache, DrawsFromMemoryCountTheirPrimitivesAndForgetStreamZero) {
  const auto owned = makeBuffer(16);
  VEXL::VertexBuffer& vb = *owned;
  STATE_setStreamSource(0, &vb);
  STATE_setPrimitiveType(gfx::PT_TRIANGLESTRIP);
  const float vertices[12 * 4] = {};
  // Each vertex is four floats, hence the stride of 16. The strip's 12 vertices become 10
  // primitives, the count the device is given.
  EXPECT_EQ(STATE_drawPrimitiveUP(12, vertices, 16), gfx::OK);
  EXPECT_EQ(stats(), (Stats{12, 10, 1, 0, 0, 1}));
  EXPECT_GE(indexOf(rec->log(), "DrawPrimitiveUP 5 10 16"), 0);
  // The device no longer holds stream 0: the same buffer is sent again.
  rec->take();
  STATE_setStreamSource(0, &vb);
  EXPECT_EQ(rec->take().size(), 1u);

  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  STATE_setPrimitiveType(gfx::PT_TRIANGLELIST);
  EXPECT_EQ(STATE_drawIndexedPrimitiveUP(0, 4, vertices, 16, 6, indices), gfx::OK);
  EXPECT_GE(indexOf(rec->log(), "DrawIndexedPrimitiveUP 4 0 4 2 101 16"), 0);
  // Adds 4 vertices (not the 6 indices) to 12, and 6 / 3 = 2 triangles to 10. The second stream
  // change is the buffer sent again above.
  EXPECT_EQ(stats(), (Stats{16, 12, 2, 0, 0, 2}));
  EXPECT_EQ(rec->state().draws, 2u);

  STATE_resetStatistics();
  EXPECT_EQ(stats(), (Stats{0, 0, 0, 0, 0, 0}));
}

TEST_F(StateCache, ALostDeviceDrawsNothingAndCountsNothing) {
  const float vertices[4 * 4] = {};
  const std::uint16_t indices[3] = {0, 1, 2};
  rec->loseDevice(100);
  STATE_setPrimitiveType(gfx::PT_TRIANGLELIST);
  EXPECT_EQ(STATE_drawPrimitiveUP(3, vertices, 16), gfx::ERR_DEVICELOST);
  EXPECT_EQ(STATE_drawIndexedPrimitiveUP(0, 3, vertices, 16, 3, indices), gfx::ERR_DEVICELOST);
  EXPECT_EQ(STATE_drawIndexedPrimitive(0, 3, 0, 1), gfx::ERR_DEVICELOST);
  // This reads the log without a take since SetUp, so it covers all three draw attempts.
  EXPECT_EQ(only(rec->log(), {"Draw"}).size(), 0u);
  EXPECT_EQ(VEXL_statDrawCalls(), 0u);
  // A device waiting for its Reset is no better for an indexed draw.
  rec->loseDevice(0);
  EXPECT_EQ(STATE_drawIndexedPrimitive(0, 3, 0, 1), gfx::ERR_DEVICENOTRESET);
  EXPECT_EQ(VEXL_statDrawCalls(), 0u);
}

TEST_F(StateCache, DrawsUseThePrimitiveTypeTheGeometryStatePublished) {
  STATE_setPrimitiveType(gfx::PT_LINELIST);
  // Unlike the draws from memory, the caller passes the primitive count here. The vertex count, 8,
  // does not reach the device call and serves the statistics: 8 + 6 = 14 vertices, 4 + 4 = 8
  // primitives.
  EXPECT_EQ(STATE_drawPrimitive(0, 8, 4), gfx::OK);
  STATE_setPrimitiveType(gfx::PT_TRIANGLEFAN);
  EXPECT_EQ(STATE_drawIndexedPrimitive(2, 6, 3, 4), gfx::OK);
  EXPECT_EQ(only(rec->take(), {"Draw"}),
            (std::vector<std::string>{"DrawPrimitive 2 0 4", "DrawIndexedPrimitive 6 2 6 3 4"}));
  EXPECT_EQ(VEXL_statVertices(), 14u);
  EXPECT_EQ(VEXL_statPrimitives(), 8u);
}

TEST_F(StateCache, ShaderChangesAreCountedAndSoftwareProcessingForgetsTheBindings) {
  std::uint32_t ps = 0;
  const std::uint32_t function[] = {gfx::psVersion(1, 1), gfx::SHADER_END};
  ASSERT_EQ(VEXL::gpDevice->CreatePixelShader(function, &ps), gfx::OK);
  STATE_setPixelShader(ps);
  STATE_setPixelShader(ps);
  EXPECT_EQ(STATE_getPixelShader(), ps);
  STATE_clearPixelShader();
  STATE_clearPixelShader();
  // The set and the clear each reach the device once, but only the set is counted as a shader
  // change.
  EXPECT_EQ(only(rec->take(), {"SetPixelShader"}).size(), 2u);
  EXPECT_EQ(VEXL_statPixelShaders(), 1u);

  STATE_setVertexShader(gfx::FVF_XYZ);
  VEXL::SetSoftwareVertexProcessing(true);
  VEXL::SetSoftwareVertexProcessing(true);
  STATE_setVertexShader(gfx::FVF_XYZ);  // forgotten: sent again
  // The repeated switch to software processing sends nothing, so a single state 153 stands between
  // the two identical shader calls.
  EXPECT_EQ(rec->take(), (std::vector<std::string>{"SetVertexShader 0x2", rs(153, 1), "SetVertexShader 0x2"}));
  VEXL::SetSoftwareVertexProcessing(false);
  EXPECT_EQ(rec->take(), std::vector<std::string>{rs(153, 0)});
  VEXL::gpDevice->DeletePixelShader(ps);
}

}  // namespace
}  // namespace gfxtest
