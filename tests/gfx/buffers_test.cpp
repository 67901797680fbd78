// The buffer manager: skinned-stream regions within and across frames, the
// reset protocol of buffers and shaders, shared vertex shaders, full tables.
#include "gfx/buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/statecache.h"
#include "object_fixture.h"

namespace gfxtest {
namespace {

using VEXL::DynamicVertexBuffer;

// Fixture that keeps one 64-byte pattern as the content the buffers are made from, with helpers
// that write a region, read bytes back and force a device reset.
class Buffers : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
    // Seven is odd, so the 64 bytes are distinct modulo 256: 1, 8, 15 and so on, wrapping from 253
    // to 4 at index 37. A copy taken from another offset therefore does not compare equal.
    for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }

  // A region written for this draw: its first vertex; the bytes are marked.
  std::uint32_t write(DynamicVertexBuffer* b, std::uint8_t mark = 0xEE, std::uint32_t instance = 0) {
    void* out = nullptr;
    // WriteRegion returns with the buffer locked and the region's address in out, so each call
    // needs the Unlock below before the next one.
    const std::uint32_t first = b->WriteRegion(b->regionSize, &out, instance);
    EXPECT_NE(out, nullptr);
    if (out) std::memset(out, mark, b->regionSize);
    // Growing replaces the device buffer, so it is read from b after the write and not kept from
    // before it.
    b->buffer->Unlock();
    return first;
  }

  std::vector<std::uint8_t> bytesOf(VEXL::VertexBuffer* b, std::uint32_t offset, std::uint32_t size) {
    void* p = nullptr;
    EXPECT_EQ(b->buffer->Lock(offset, size, &p, gfx::LOCK_READONLY), gfx::OK);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + size);
    b->buffer->Unlock();
    return out;
  }

  void reset() {
    // With zero lost polls the next Present finds the device lost but ready for a reset, and
    // carries the reset out before it returns.
    rec->loseDevice(0);
    display->Present();
  }

  std::uint8_t source[64];
};

TEST_F(Buffers, SkinnedRegionsAreReusedByIndexFromFrameToFrameAndGrowOnce) {
  DynamicVertexBuffer* b = VEXL::CreateDynamicVertexBuffer(
      1, 64, 16, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, true, gfx::FVF_XYZB1, source, false);
  ASSERT_NE(b, nullptr);
  rec->take();
  // A region is 64 bytes of 16-byte vertices, so first vertices lie 4 apart. Braces evaluate their
  // elements left to right, which keeps the three writes in order.
  EXPECT_EQ((std::vector<std::uint32_t>{write(b), write(b), write(b)}), (std::vector<std::uint32_t>{0, 4, 8}));
  EXPECT_EQ(only(rec->take(), {"CreateVertexBuffer"}).size(), 2u) << "regions 1 and 2 are new";
  display->Present();
  EXPECT_EQ((std::vector<std::uint32_t>{write(b), write(b), write(b)}), (std::vector<std::uint32_t>{0, 4, 8}));
  std::vector<std::string> log = rec->take();
  EXPECT_EQ(only(log, {"CreateVertexBuffer"}).size(), 0u) << "the next frame reuses them in order";
  // Asked for after the growth, because the log names the device buffer and growing makes a new
  // one.
  const std::string name = gfx::Recorder::nameOf(b->buffer);
  EXPECT_EQ(only(log, {"Lock"}), (std::vector<std::string>{"Lock " + name + " 0 64 0x0", "Lock " + name + " 64 64 0x2",
                                                           "Lock " + name + " 128 64 0x2"}))
      << "no-overwrite after the first lock of the frame";
  display->Present();
  for (int i = 0; i < 3; ++i) write(b);
  // Three regions end at byte 192, and 192 / 16 = 12.
  EXPECT_EQ(write(b), 12u);
  EXPECT_EQ(only(rec->take(), {"CreateVertexBuffer"}).size(), 1u) << "a fourth draw grows it by one region";
  EXPECT_EQ(b->size, 256u);
  // ReleaseVertexBuffer takes a base pointer by reference and sets it to null, so the derived
  // pointer is copied into a base one first.
  VEXL::VertexBuffer* v = b;
  VEXL::ReleaseVertexBuffer(v, 0);
}

TEST_F(Buffers, AResetRefillsEveryRegionBeforeItsNextWriteAndStaticBuffersAtOnce) {
  DynamicVertexBuffer* b = VEXL::CreateDynamicVertexBuffer(
      2, 64, 16, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, true, gfx::FVF_XYZB1, source, false);
  VEXL::VertexBuffer* still = VEXL::CreateStaticVertexBuffer(64, 16, gfx::USAGE_WRITEONLY, true, gfx::FVF_XYZ, source);
  ASSERT_TRUE(b && still);
  // Instance 1 takes three regions, at bytes 64, 128 and 192. The 0xAA mark replaces the source
  // bytes, so finding source bytes there later proves a refill.
  for (int i = 0; i < 3; ++i) write(b, 0xAA, 1);
  reset();
  EXPECT_EQ(bytesOf(still, 0, 64), std::vector<std::uint8_t>(source, source + 64)) << "filled from its kept copy";
  rec->take();
  // The next frame's first write of instance 1 refills its three regions
  // (0 belongs to instance 0; the buffer grew to 64 + 3 x 64 bytes).
  EXPECT_EQ(write(b, 0xBB, 1), 4u);
  const std::string name = gfx::Recorder::nameOf(b->buffer);
  const std::vector<std::string> locks = only(rec->take(), {"Lock"});
  // Three refills in offset order, then the lock of the write itself, back at 64. It carries no
  // no-overwrite flag because it is still the first write of its frame.
  EXPECT_EQ(locks, (std::vector<std::string>{"Lock " + name + " 64 64 0x0", "Lock " + name + " 128 64 0x0",
                                             "Lock " + name + " 192 64 0x0", "Lock " + name + " 64 64 0x0"}));
  // Region 128 has not been written since the reset, so it shows the refill alone; region 64
  // already carries the 0xBB mark.
  EXPECT_EQ(bytesOf(b, 128, 64), std::vector<std::uint8_t>(source, source + 64));
  VEXL::VertexBuffer* v = b;
  VEXL::ReleaseVertexBuffer(v, 0);
  VEXL::ReleaseVertexBuffer(still, 0);
}

TEST_F(Buffers, ARegionTableOfOneHundredTwentyEightGrowsForTheNextWrite) {
  DynamicVertexBuffer* b = VEXL::CreateDynamicVertexBuffer(
      1, 16, 16, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, true, gfx::FVF_XYZB1, source, false);
  ASSERT_NE(b, nullptr);
  // A region holds one vertex here (16 / 16), so write i begins at vertex i. Writes 128 and 129 go
  // past the first table and must continue without a gap.
  for (std::uint32_t i = 0; i < 130; ++i) ASSERT_EQ(write(b), i) << i;
  EXPECT_EQ(b->slots[0].capacity, 256u);
  display->Present();
  // A new frame starts at region 0 again with the grown table.
  EXPECT_EQ(write(b), 0u);
  VEXL::VertexBuffer* v = b;
  VEXL::ReleaseVertexBuffer(v, 0);
}

TEST_F(Buffers, FullTablesGrowSoThatEveryBufferComesBackAfterAReset) {
  VEXL::BufferManager::Shutdown();
  // Room for two buffers of each kind, so the third round of the loop finds both tables full.
  VEXL::BufferManager::Init(2, 2);
  std::vector<VEXL::VertexBuffer*> vertices;
  std::vector<VEXL::IndexBuffer*> indices;
  for (int i = 0; i < 3; ++i) {
    vertices.push_back(VEXL::CreateStaticVertexBuffer(64, 16, gfx::USAGE_WRITEONLY, true, gfx::FVF_XYZ, source));
    indices.push_back(VEXL::CreateStaticIndexBuffer(32, source, gfx::USAGE_WRITEONLY, true));
  }
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 3u);
  EXPECT_EQ(VEXL::BufferManager::LiveIndexBuffers(), 3u);
  EXPECT_GE(VEXL::BufferManager::VertexBufferCapacity(), 3u);
  rec->take();
  reset();
  const std::vector<std::string> log = rec->take();
  // The recorder refuses a Reset while default-pool objects are held. A buffer that had found no
  // place in its table would not be released in time and would show up here.
  EXPECT_EQ(indexOf(log, "Reset refused"), -1);
  EXPECT_EQ(only(log, {"CreateVertexBuffer"}).size(), 3u);
  EXPECT_EQ(only(log, {"CreateIndexBuffer"}).size(), 3u);
  for (VEXL::VertexBuffer* v : vertices) {
    EXPECT_EQ(bytesOf(v, 0, 64), std::vector<std::uint8_t>(source, source + 64));
    VEXL::ReleaseVertexBuffer(v, 0);
  }
  for (VEXL::IndexBuffer* i : indices) VEXL::DestroyIndexBuffer(i);
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 0u);
}

TEST_F(Buffers, ReleasingABufferBoundToAStreamUnbindsIt) {
  VEXL::VertexBuffer* a = VEXL::CreateStaticVertexBuffer(64, 16, gfx::USAGE_WRITEONLY, true, gfx::FVF_XYZ, source);
  ASSERT_NE(a, nullptr);
  STATE_setStreamSource(0, a);
  rec->take();
  VEXL::ReleaseVertexBuffer(a, 0);
  EXPECT_EQ(a, nullptr);
  // The whole log is compared: the stream is cleared once and nothing else is sent.
  EXPECT_EQ(rec->take(), std::vector<std::string>{"SetStreamSource 0 null 0"});
  // A buffer made after it, even at the same address, is sent again.
  VEXL::VertexBuffer* b = VEXL::CreateStaticVertexBuffer(64, 16, gfx::USAGE_WRITEONLY, true, gfx::FVF_XYZ, source);
  rec->take();
  STATE_setStreamSource(0, b);
  EXPECT_EQ(only(rec->take(), {"SetStreamSource"}).size(), 1u);
  // Shared references: the last release frees it.
  b->references = 2;
  // The first release goes through a copy, since it may set the variable it is given to null and b
  // is needed for the second release.
  VEXL::VertexBuffer* again = b;
  VEXL::ReleaseVertexBuffer(again, 0);
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 1u);
  VEXL::ReleaseVertexBuffer(b, 0);
  EXPECT_EQ(VEXL::BufferManager::LiveVertexBuffers(), 0u);
}

TEST_F(Buffers, PassesWithTheSameTokensShareOneVertexShaderAcrossResets) {
  const std::uint32_t declaration[] = {gfx::declStream(0), gfx::declRegister(0, gfx::DECL_TYPE_FLOAT3), gfx::DECL_END};
  const std::uint32_t function[] = {gfx::vsVersion(1, 1), 1, 2, gfx::SHADER_END};
  // Differs from the array above in one token, which is enough to need a shader of its own.
  const std::uint32_t other[] = {gfx::vsVersion(1, 1), 1, 3, gfx::SHADER_END};
  VEXL::VertexShaderRecord* a = VEXL::VertexShaderRecord::Create(declaration, function, 4);
  VEXL::VertexShaderRecord* b = VEXL::VertexShaderRecord::Create(declaration, function, 4);
  VEXL::VertexShaderRecord* c = VEXL::VertexShaderRecord::Create(declaration, other, 4);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->handle, b->handle);
  EXPECT_EQ(*a->sharedCount, 2u);
  EXPECT_NE(c->handle, a->handle);
  // Three records make two device shaders, because b finds the tokens of a already there.
  EXPECT_EQ(only(rec->take(), {"CreateVertexShader"}).size(), 2u);
  EXPECT_EQ(rec->state().renderStates[gfx::RS_SOFTWAREVERTEXPROCESSING], 1u)
      << "made for software processing on a device without vertex shaders";

  // Counts exact log lines, so a shared shader deleted once per record would give 2.
  const auto deleted = [](const std::vector<std::string>& log, std::uint32_t handle) {
    char text[48];
    std::snprintf(text, sizeof text, "DeleteVertexShader 0x%x", handle);
    return std::count(log.begin(), log.end(), std::string(text));
  };
  // Saved before the reset, because afterwards the records hold the handles of newly created
  // shaders.
  const std::uint32_t shared = a->handle, single = c->handle;
  reset();
  const std::vector<std::string> log = rec->take();
  EXPECT_EQ(deleted(log, shared), 1) << "deleted once, for both records";
  EXPECT_EQ(deleted(log, single), 1);
  EXPECT_NE(a->handle, 0u);
  EXPECT_EQ(a->handle, b->handle) << "restored, and shared again";
  EXPECT_EQ(*a->sharedCount, 2u);
  VEXL::VertexShaderRecord::Destroy(a);
  EXPECT_EQ(only(rec->take(), {"DeleteVertexShader"}).size(), 0u) << "b keeps the shader";
  VEXL::VertexShaderRecord::Destroy(b);
  VEXL::VertexShaderRecord::Destroy(c);
  // The last holder of each shader deletes it: b for the shared one, c for its own.
  EXPECT_EQ(only(rec->take(), {"DeleteVertexShader"}).size(), 2u);
}

TEST_F(Buffers, TheUsageFollowsTheHardwareOfThePath) {
  // The decided profile: hardware transform and lighting, no vertex shaders.
  EXPECT_EQ(VEXL::BufferUsage(gfx::USAGE_WRITEONLY, true), gfx::USAGE_WRITEONLY);
  // On a device without vertex shaders, false adds the software flag that true leaves out.
  EXPECT_EQ(VEXL::BufferUsage(gfx::USAGE_WRITEONLY, false), gfx::USAGE_WRITEONLY | gfx::USAGE_SOFTWAREPROCESSING);
}

}  // namespace
}  // namespace gfxtest
