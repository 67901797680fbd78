// The OpenGL device trusts nothing it is handed: locks, uploads and draws
// beyond their resources fail before OpenGL sees them (debug output on, the
// fixture fails on any OpenGL error). Pixel formats expand as documented; a
// reset to another size goes on drawing.
#include "gl_fixture.h"
#include "port/gl_formats.h"
#include "port/gl_shaders.h"

namespace gltest {
namespace {

TEST_F(GLTest, LocksBeyondABufferOrLevelFail) {
  gfx::VertexBuffer* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, gfx::USAGE_WRITEONLY, kScreenFvf, gfx::POOL_MANAGED, &vb), gfx::OK);
  void* data = nullptr;
  // 60 + 8 = 68 runs past the 64 bytes, although the offset itself is inside.
  EXPECT_EQ(vb->Lock(60, 8, &data, 0), gfx::ERR_FAIL);
  // Size 0 means "to the end", but that does not rescue an offset already past the end.
  EXPECT_EQ(vb->Lock(65, 0, &data, 0), gfx::ERR_FAIL);
  ASSERT_EQ(vb->Lock(48, 0, &data, gfx::LOCK_DISCARD), gfx::OK) << "size 0 locks to the end";
  EXPECT_EQ(vb->Lock(0, 4, &data, 0), gfx::ERR_INVALIDCALL) << "one lock at a time";
  EXPECT_EQ(vb->Unlock(), gfx::OK);
  EXPECT_EQ(vb->Unlock(), gfx::ERR_INVALIDCALL);
  vb->Release();

  gfx::Texture* t = nullptr;
  // A level count of 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1. That makes five
  // levels, so index 5 below is one too many.
  ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, gfx::FMT_DXT1, gfx::POOL_MANAGED, &t), gfx::OK);
  EXPECT_EQ(t->GetLevelCount(), 5u);
  gfx::Surface* level = nullptr;
  EXPECT_NE(t->GetSurfaceLevel(5, &level), gfx::OK);
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), gfx::OK);
  gfx::LockedRect locked{};
  // Rectangles are left, top, right, bottom. The first reaches x = 20 in a level 16 wide, the
  // second starts at x = 2 in the middle of a 4x4 block, and the third is exactly one block.
  const gfx::Rect outside{8, 0, 20, 8}, unaligned{2, 0, 8, 4}, inside{4, 4, 8, 8};
  EXPECT_EQ(level->LockRect(&locked, &outside, 0), gfx::ERR_FAIL);
  EXPECT_EQ(level->LockRect(&locked, &unaligned, 0), gfx::ERR_FAIL) << "block formats lock whole blocks";
  ASSERT_EQ(level->LockRect(&locked, &inside, 0), gfx::OK);
  // The pitch is that of the whole level, 16 / 4 blocks per row, even though the locked rectangle
  // covers a single block.
  EXPECT_EQ(locked.Pitch, 32) << "four blocks of 8 bytes";
  EXPECT_EQ(level->UnlockRect(), gfx::OK);
  // A fill wider than the level is refused before a byte is written.
  std::vector<std::uint8_t> pixels(64 * 64);
  // The source is ample: 32 pixels are eight blocks, or 64 bytes a row, which matches the pitch
  // passed. Only the level's width of 16 is exceeded.
  const gfx::Rect wide{0, 0, 32, 8};
  EXPECT_NE(gfx::LoadSurfaceFromMemory(level, &wide, pixels.data(), gfx::FMT_DXT1, 64), gfx::OK);
  level->Release();
  t->Release();
}

TEST_F(GLTest, UnknownFormatsAreRefused) {
  gfx::Texture* t = nullptr;
  // The depth and index formats are real ones, but they do not describe texture pixels.
  for (gfx::Format f : {gfx::FMT_UNKNOWN, gfx::Format{99}, gfx::FMT_D24S8, gfx::FMT_INDEX16}) {
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, f, gfx::POOL_MANAGED, &t), gfx::ERR_FAIL) << f;
    // A failed create leaves the pointer null, so there is no texture to release.
    EXPECT_EQ(t, nullptr);
  }
  // P8 can be expanded for sampling, as the format test below shows, yet it is refused as a render
  // target.
  EXPECT_EQ(device->CreateTexture(8, 8, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_P8, gfx::POOL_DEFAULT, &t), gfx::ERR_FAIL);
  gfx::IndexBuffer* ib = nullptr;
  EXPECT_EQ(device->CreateIndexBuffer(16, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &ib), gfx::ERR_FAIL);
  gfx::Surface* depth = nullptr;
  EXPECT_NE(device->CreateDepthStencilSurface(8, 8, gfx::FMT_A8R8G8B8, 0, &depth), gfx::OK);
}

TEST_F(GLTest, DrawsThatWouldReadPastTheirStreamsFail) {
  const ScreenVertex quadVertices[4] = {{0, 0, 0.5f, 1, ~0u}, {8, 0, 0.5f, 1, ~0u}, {0, 8, 0.5f, 1, ~0u}, {8, 8, 0.5f, 1, ~0u}};
  gfx::VertexBuffer* vb = nullptr;
  // The buffer holds exactly four vertices, so any read of vertex 4 goes past its end.
  ASSERT_EQ(device->CreateVertexBuffer(sizeof quadVertices, 0, kScreenFvf, gfx::POOL_MANAGED, &vb), gfx::OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), gfx::OK);
  std::memcpy(data, quadVertices, sizeof quadVertices);
  vb->Unlock();
  gfx::IndexBuffer* ib = nullptr;
  // Twelve bytes are six 16-bit indices, enough for two triangles and no more.
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, gfx::FMT_INDEX16, gfx::POOL_MANAGED, &ib), gfx::OK);
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 4};  // 4: one past the four vertices
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), gfx::OK);
  std::memcpy(data, indices, sizeof indices);
  ib->Unlock();

  device->SetVertexShader(kScreenFvf);
  EXPECT_EQ(device->DrawPrimitive(gfx::PT_TRIANGLELIST, 0, 1), gfx::ERR_FAIL) << "no stream bound";
  device->SetStreamSource(0, vb, sizeof(ScreenVertex));
  // A strip of n triangles reads n + 2 vertices: here 0 to 3, and 1 to 4 when it starts one later.
  EXPECT_EQ(device->DrawPrimitive(gfx::PT_TRIANGLESTRIP, 0, 2), gfx::OK);
  EXPECT_EQ(device->DrawPrimitive(gfx::PT_TRIANGLESTRIP, 1, 2), gfx::ERR_FAIL) << "vertex 4 is past the stream";
  EXPECT_EQ(device->DrawPrimitive(7, 0, 1), gfx::ERR_FAIL) << "no such primitive type";
  device->SetStreamSource(0, vb, 8);
  EXPECT_EQ(device->DrawPrimitive(gfx::PT_POINTLIST, 0, 1), gfx::ERR_FAIL) << "a stride shorter than the vertex";
  // The proper stride comes back first, so that the failures below can only come from the indices.
  device->SetStreamSource(0, vb, sizeof(ScreenVertex));

  device->SetIndices(ib, 0);
  // Validity depends on the indices a draw really uses: the first triangle takes 0, 1, 2 and
  // passes, while the second brings in 4.
  EXPECT_EQ(device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 1), gfx::OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 2), gfx::ERR_FAIL) << "index 4";
  // Two triangles from index 3 need indices 3 to 8, but the buffer ends at 5.
  EXPECT_EQ(device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 3, 2), gfx::ERR_FAIL) << "past the indices";
  device->SetIndices(ib, 1);
  EXPECT_EQ(device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 1), gfx::OK) << "2 + 1 is the last vertex";
  // Base 2 turns index 2 into vertex 4, so a triangle that was fine with base 1 now fails.
  device->SetIndices(ib, 2);
  EXPECT_EQ(device->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 1), gfx::ERR_FAIL) << "the base vertex counts";

  // Vertices and indices come straight from memory here, and the vertex count passed, 4, is the
  // limit that index 4 breaks.
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, 4, 2, indices, gfx::FMT_INDEX16, quadVertices,
                                           sizeof(ScreenVertex)),
            gfx::ERR_FAIL);
  // This passes although the base vertex is still 2, so the bound index state has no part in draws
  // from memory.
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, 4, 1, indices, gfx::FMT_INDEX16, quadVertices,
                                           sizeof(ScreenVertex)),
            gfx::OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, 4, 1, indices, gfx::Format{7}, quadVertices,
                                           sizeof(ScreenVertex)),
            gfx::ERR_FAIL);
  device->SetVertexShader(0x4000);  // no position
  EXPECT_EQ(device->DrawPrimitiveUP(gfx::PT_POINTLIST, 1, quadVertices, sizeof(ScreenVertex)), gfx::ERR_FAIL);
  // Both buffers are unbound before they are released, so the device is not left drawing from
  // them.
  device->SetIndices(nullptr, 0);
  device->SetStreamSource(0, nullptr, 0);
  ib->Release();
  vb->Release();
}

TEST_F(GLTest, AResetToAnotherSizeGoesOnDrawing) {
  gfx::PresentParameters p{};
  // The new size is checked twice: through the surface description, and by reading pixels in the
  // last row and column.
  p.BackBufferWidth = 64;
  p.BackBufferHeight = 32;
  p.BackBufferFormat = gfx::FMT_X8R8G8B8;
  p.DeviceWindow = window;
  p.Windowed = 1;
  p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = gfx::FMT_D24S8;
  ASSERT_EQ(device->Reset(&p), gfx::OK);
  EXPECT_EQ(device->TestCooperativeLevel(), gfx::OK);
  gfx::Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, &back), gfx::OK);
  gfx::SurfaceDesc desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 32u);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0), gfx::OK);
  device->SetRenderState(gfx::RS_LIGHTING, 0);
  // Pixel centres lie on whole coordinates, so edges at a half fall between pixels. The quad
  // covers columns 32 to 63 and rows 0 to 31, leaving the left half in the clear colour.
  quad(31.5f, -0.5f, 63.5f, 31.5f, 0xFFFF0000u);
  EXPECT_EQ(device->Present(), gfx::OK);
  // The back buffer is read after Present, so its picture has to survive being shown.
  gfx::LockedRect locked{};
  ASSERT_EQ(back->LockRect(&locked, nullptr, gfx::LOCK_READONLY), gfx::OK);
  // Row 31 is the last of 32. Pixels lie in memory as blue, green, red, unused, hence offset 1 for
  // green and 2 for red.
  const auto* row = static_cast<const std::uint8_t*>(locked.Bits) + 31 * locked.Pitch;
  EXPECT_EQ(row[1], 255) << "green on the left of the last row";
  EXPECT_EQ(row[63 * 4 + 2], 255) << "red on the right";
  back->UnlockRect();
  back->Release();
}

TEST(GLFormats, PixelsExpandToRgba) {
  struct Case {
    gfx::Format format;
    std::vector<std::uint8_t> bytes;
    std::uint8_t rgba[4];
  };
  // Bytes are in memory order, low byte first. For R5G6B5, 1F F8 is 0xF81F: red 31, green 0, blue
  // 31, widened to FF 00 FF. A4L4 0x3C has alpha 3 in the high half and luminance C in the low,
  // giving 33 and CC. V8U8 holds signed bytes, moved up by 0x80. Formats without alpha come out
  // opaque.
  const Case cases[] = {
      {gfx::FMT_A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {gfx::FMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0xFF}},
      {gfx::FMT_R8G8B8, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 0xFF}},
      {gfx::FMT_R5G6B5, {0x1F, 0xF8}, {0xFF, 0x00, 0xFF, 0xFF}},
      {gfx::FMT_A1R5G5B5, {0xE0, 0x03}, {0x00, 0xFF, 0x00, 0x00}},
      {gfx::FMT_A4R4G4B4, {0x0F, 0xF0}, {0x00, 0x00, 0xFF, 0xFF}},
      {gfx::FMT_A8, {0x7F}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {gfx::FMT_L8, {0x7F}, {0x7F, 0x7F, 0x7F, 0xFF}},
      {gfx::FMT_A8L8, {0x40, 0x80}, {0x40, 0x40, 0x40, 0x80}},
      {gfx::FMT_A4L4, {0x3C}, {0xCC, 0xCC, 0xCC, 0x33}},
      {gfx::FMT_V8U8, {0x00, 0x7F}, {0x80, 0xFF, 0xFF, 0xFF}},
      {gfx::FMT_YUY2, {0x80, 0x80, 0x80, 0x80}, {0x88, 0x88, 0x88, 0xFF}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[8] = {};
    ASSERT_TRUE(gfx::gl::expandToRgba(c.format, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 1, 1,
                                      nullptr, out))
        << c.format;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.rgba[i]) << "format " << c.format << " component " << i;
  }
  // A paletted pixel takes its palette's colour (and, P8, the entry's flags as alpha).
  gfx::PaletteEntry palette[256] = {};
  palette[3] = {10, 20, 30, 40};
  // A8P8 stores the index first and its own alpha second, so 99 must win over the 40 in the
  // palette entry.
  const std::uint8_t p8 = 3, a8p8[2] = {3, 99};
  std::uint8_t out[4];
  ASSERT_TRUE(gfx::gl::expandToRgba(gfx::FMT_P8, &p8, 1, 1, 1, palette, out));
  EXPECT_EQ(out[2], 30);
  EXPECT_EQ(out[3], 40);
  ASSERT_TRUE(gfx::gl::expandToRgba(gfx::FMT_A8P8, a8p8, 2, 1, 1, palette, out));
  EXPECT_EQ(out[3], 99);
  // Compressed and depth formats have no expansion and report false.
  EXPECT_FALSE(gfx::gl::expandToRgba(gfx::FMT_DXT1, a8p8, 2, 1, 1, nullptr, out));
  EXPECT_FALSE(gfx::gl::expandToRgba(gfx::FMT_D24S8, a8p8, 2, 1, 1, nullptr, out));
}

TEST(GLShaders, EachDistinctStateHasItsOwnSource) {
  gfx::gl::ShaderKey a;
  a.stageCount = 1;
  gfx::gl::ShaderKey b = a;
  b.alphaFunc = gfx::CMP_GREATER;
  EXPECT_FALSE(a == b);
  EXPECT_NE(gfx::gl::fragmentShaderSource(a), gfx::gl::fragmentShaderSource(b));
  // The alpha test is carried out in the fragment shader, which drops failing pixels itself, so
  // the comparison has to be part of the key.
  EXPECT_NE(gfx::gl::fragmentShaderSource(b).find("discard"), std::string::npos);
  b = a;
  b.flat = 1;
  EXPECT_NE(gfx::gl::vertexShaderSource(b).find("flat out"), std::string::npos);
  b = a;
  // OpenGL clips depth to -1..1 unless clip control selects 0..1. Without it the vertex shader has
  // to stretch the range, so that depth 0 lands on -1 and 1 stays at 1.
  b.clipControl = 0;
  EXPECT_NE(gfx::gl::vertexShaderSource(a), gfx::gl::vertexShaderSource(b)) << "depth remapped without clip control";
  // Equal keys must hash alike, or a hashed lookup would miss an entry stored under an equal key.
  EXPECT_EQ(gfx::gl::ShaderKeyHash{}(a), gfx::gl::ShaderKeyHash{}(gfx::gl::ShaderKey(a)));
}

}  // namespace
}  // namespace gltest
