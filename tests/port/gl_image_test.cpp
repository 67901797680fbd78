// The OpenGL back-end draws what the device calls ask: one small scene per
// feature, compared with its reference picture.
#include <cmath>

#include "gfx/device.h"
#include "gl_fixture.h"

namespace gltest {
namespace {

// The viewport covers x 16 to 79 and y 8 to 55, so of the red area the first rectangle may turn
// green just x 16 to 23, y 8 to 23, and the second x 60 to 79, y 40 to 55. The blue clear must
// stay inside the second viewport. The rest keeps the black of SetUp.
TEST_F(GLTest, ClearsTheTargetAndViewportsAndRectangles) {
  gfx::Viewport vp{16, 8, 64, 48, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), gfx::OK);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), gfx::OK);
  // Rectangles are cut to the viewport.
  const gfx::Rect rects[2] = {{0, 0, 24, 24}, {60, 40, 120, 120}};
  ASSERT_EQ(device->Clear(2, rects, gfx::CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), gfx::OK);
  gfx::Viewport other{90, 70, 30, 50, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&other), gfx::OK);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF3060F0u, 1.0f, 0), gfx::OK);
  // A clear interpolates nothing, so the picture must match to the last level and pixel.
  expectPicture("clear_viewports", 0, 0);
}

TEST_F(GLTest, GouraudShadesBetweenTheCorners) {
  // The strip splits the quad along the diagonal from top right to bottom left. Red belongs to the
  // upper left triangle alone and white to the lower right one, while the diagonal itself blends
  // green and blue.
  quad(8, 8, 120, 120, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
  expectPicture("gouraud");
}

TEST_F(GLTest, TheGrabReadsTheTopRowFirst) {
  // Pixel centres lie on whole coordinates: a quad from -0.5 to 3.5 covers
  // exactly pixels 0 to 3.
  quad(-0.5f, -0.5f, 3.5f, 1.5f, 0xFFFF0000u);
  // These checks use no reference picture, so they catch a grab that is upside down or shifted by
  // a pixel, which a reference written through the same grab would hide.
  const tools::RgbaImage image = grab();
  EXPECT_EQ(image.at(0, 0)[0], 255) << "the top left pixel is red";
  EXPECT_EQ(image.at(3, 1)[0], 255);
  EXPECT_EQ(image.at(4, 0)[0], 0) << "nothing right of x 3";
  EXPECT_EQ(image.at(0, 2)[0], 0) << "nothing below row 1";
  EXPECT_EQ(image.at(0, kHeight - 1)[0], 0) << "the bottom row is untouched";
  // A lock that writes puts its pixels back and keeps the others.
  gfx::Surface* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, &back), gfx::OK);
  gfx::LockedRect locked{};
  ASSERT_EQ(back->LockRect(&locked, nullptr, 0), gfx::OK);
  // X8R8G8B8 lies in memory as blue, green, red, unused, so the first byte of a pixel is its blue.
  // The row offset has to use Pitch, which may be larger than 128 * 4.
  static_cast<std::uint8_t*>(locked.Bits)[5 * locked.Pitch + 5 * 4] = 255;  // blue of pixel (5, 5)
  ASSERT_EQ(back->UnlockRect(), gfx::OK);
  back->Release();
  // The second grab reads the buffer anew: pixel (5, 5) shows that the write arrived, and the
  // still red pixel (0, 0) that the unlock did not wipe what was drawn before.
  const tools::RgbaImage after = grab();
  EXPECT_EQ(after.at(5, 5)[2], 255);
  EXPECT_EQ(after.at(0, 0)[0], 255);
}

// A pattern of bytes for any format: every pixel's bytes differ, rows and
// columns run through their values.
std::vector<std::uint8_t> pattern(std::uint32_t pitch, std::uint32_t rows) {
  // The pitch is widened to size_t first, so the product is not computed in 32 bits.
  std::vector<std::uint8_t> bytes(std::size_t{pitch} * rows);
  // The cast keeps the low eight bits: byte 3 of row 0 is 87 + 0 + 180 = 267, stored as 11. The
  // last term sets the bytes of a four-byte group 60 further apart.
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t i = 0; i < pitch; ++i)
      bytes[std::size_t{y} * pitch + i] = static_cast<std::uint8_t>(i * 29 + y * 41 + (i % 4) * 60);
  return bytes;
}

// Stage 0 multiplies texel and vertex colour, in colour and in alpha. Callers that draw with
// 0xFFFFFFFF therefore see the texel unchanged. The states stay set on the device until the test
// changes them or ends.
void setTexturing(gfx::Device* d) {
  d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
  d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
  d->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
  d->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
  d->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
  d->SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
}

// The result is source * alpha + target * (1 - alpha). The comparison ignores the alpha channel
// and the grab sets it to 255, so a texture's alpha becomes visible in a picture just through this
// blend with the background.
void setAlphaBlend(gfx::Device* d) {
  d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
  d->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
  d->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
}

// Each format is filled with raw pattern bytes and drawn over mid grey, so both a wrongly expanded
// colour and a wrong alpha change the picture. A new format goes at the end of the list, or the
// later cells move and the reference no longer fits.
TEST_F(GLTest, EveryTextureFormatIsExpanded) {
  device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
  setTexturing(device);
  setAlphaBlend(device);
  // Each index gets its own colour, so a wrong index shows. The blue product wraps at 256 (index
  // 40 gives 280, stored as 24), and the fourth byte stays between 128 and 255, as index 5 gives
  // 133.
  std::vector<gfx::PaletteEntry> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                            static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i | 0x80)};
  ASSERT_EQ(device->SetPaletteEntries(0, palette.data()), gfx::OK);
  ASSERT_EQ(device->SetCurrentTexturePalette(0), gfx::OK);
  const gfx::Format formats[] = {gfx::FMT_R8G8B8,   gfx::FMT_A8R8G8B8,   gfx::FMT_X8R8G8B8,  gfx::FMT_R5G6B5,
                                 gfx::FMT_X1R5G5B5, gfx::FMT_A1R5G5B5,   gfx::FMT_A4R4G4B4,  gfx::FMT_R3G3B2,
                                 gfx::FMT_A8,       gfx::FMT_A8R3G3B2,   gfx::FMT_X4R4G4B4,  gfx::FMT_P8,
                                 gfx::FMT_A8P8,     gfx::FMT_L8,         gfx::FMT_A8L8,      gfx::FMT_A4L4,
                                 gfx::FMT_V8U8,     gfx::FMT_L6V5U5,     gfx::FMT_X8L8V8U8,  gfx::FMT_Q8W8V8U8,
                                 gfx::FMT_V16U16,   gfx::FMT_W11V11U10,  gfx::FMT_UYVY,      gfx::FMT_YUY2};
  int cell = 0;
  for (gfx::Format f : formats) {
    // The pitch depends on the format's pixel size, and the pattern has to fill eight such rows
    // because the texture is loaded from it with this pitch.
    const std::uint32_t pitch = gfx::formatRowBytes(f, 8);
    const std::vector<std::uint8_t> bytes = pattern(pitch, 8);
    gfx::Texture* t = makeTexture(8, 8, f, bytes.data(), pitch);
    ASSERT_NE(t, nullptr) << f;
    device->SetTexture(0, t);
    // Five cells to a row, 25 pixels apart: cell 7 lands at x 52, y 27. The 24 formats take five
    // rows, and the last one ends at pixel 125.
    const float x = static_cast<float>(cell % 5 * 25 + 2), y = static_cast<float>(cell / 5 * 25 + 2);
    // The quad covers 24 x 24 pixels, so each of the 8 x 8 texels becomes 3 x 3 pixels. The half
    // pixel shift puts its edges between pixel centres.
    quad(x - 0.5f, y - 0.5f, x + 23.5f, y + 23.5f, 0xFFFFFFFFu);
    // The texture is unbound before its release, so the device is not left with it for the next
    // cell.
    device->SetTexture(0, nullptr);
    t->Release();
    ++cell;
  }
  expectPicture("texture_formats");
}

// One texture is loaded once and drawn three times under different palettes. A back-end that
// expands the indices at loading, or keeps an expanded copy without watching the palette, fails
// here.
TEST_F(GLTest, PalettedTexturesFollowThePaletteOfTheDraw) {
  setTexturing(device);
  std::uint8_t indices[4 * 4];
  for (int i = 0; i < 16; ++i) indices[i] = static_cast<std::uint8_t>(i);
  gfx::Texture* t = makeTexture(4, 4, gfx::FMT_P8, indices, 4);
  ASSERT_NE(t, nullptr);
  std::vector<gfx::PaletteEntry> warm(256), cold(256);
  // The texture uses indices 0 to 15, so the other entries may stay zero. Index 15 is red 135,
  // green 240 in the warm palette and blue 135, green 240 in the cold one.
  for (int i = 0; i < 16; ++i) {
    warm[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(255 - i * 8), static_cast<std::uint8_t>(i * 16), 0, 255};
    cold[static_cast<std::size_t>(i)] = {0, static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 8), 255};
  }
  device->SetPaletteEntries(1, warm.data());
  device->SetPaletteEntries(2, cold.data());
  device->SetTexture(0, t);
  device->SetCurrentTexturePalette(1);
  quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
  device->SetCurrentTexturePalette(2);
  quad(63.5f, -0.5f, 127.5f, 63.5f, 0xFFFFFFFFu);
  // A change to the palette in use shows at the next draw.
  for (auto& e : cold) e.red = 255;
  // Palette 2 is still the current one and is not selected again, so the new entries alone must
  // reach the next draw.
  device->SetPaletteEntries(2, cold.data());
  quad(-0.5f, 63.5f, 127.5f, 127.5f, 0xFFFFFFFFu);
  device->SetTexture(0, nullptr);
  t->Release();
  // White vertices leave the palette colours as they are, so no difference is allowed.
  expectPicture("palette_switch", 0, 0);
}

// A DXT colour block: two 565 end colours and 2-bit indices, row by row.
void colourBlock(std::uint8_t* out, std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  // The end colours are stored low byte first whatever the host's byte order: 0xF800 becomes 00,
  // F8.
  out[0] = static_cast<std::uint8_t>(c0);
  out[1] = static_cast<std::uint8_t>(c0 >> 8);
  out[2] = static_cast<std::uint8_t>(c1);
  out[3] = static_cast<std::uint8_t>(c1 >> 8);
  // Each index byte is one row of four pixels, with the leftmost pixel in the lowest two bits.
  // 0xE4 thus reads 0, 1, 2, 3 from left to right.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
}

// A fixture of its own lets both tests share one scene, which needs the protected device, quad and
// makeTexture of GLTest.
class GLBlocks : public GLTest {
 protected:
  void drawBlockTextures();
};

TEST_F(GLBlocks, BlockCompressedTexturesDecode) {
  drawBlockTextures();
  expectPicture("dxt");
}

// Without S3TC the library's decoder expands the blocks: the same picture,
// within its colour steps (5/8 and 3/8 where S3TC takes 2/3 and 1/3, end
// colours widened by a half step rather than by their top bits).
TEST_F(GLBlocks, TheLibrarysDecoderStandsInForS3tc) {
  // The decoder is set through a free function and not through the device, so it is taken back
  // after the draw to keep it from later tests. A failed ASSERT in drawBlockTextures leaves just
  // that function, so the reset still runs.
  gfx::setOpenGLBlockDecoder(VEXL::DecodeDeviceBlock, true);
  drawBlockTextures();
  gfx::setOpenGLBlockDecoder(nullptr);
  // Both tests share dxt.png. When references are being written this one stays out, or it would
  // replace the S3TC picture with the decoder's. The wide tolerance covers the other weights: from
  // 0 to 255, 5/8 gives 159 where 2/3 gives 170.
  if (!rewriting()) expectPicture("dxt", 16, 8);
}

// Three textures of four blocks each are drawn side by side over grey, blended so that their alpha
// shows. The blocks lie two to a row: 0 and 1 on top, 2 and 3 below.
void GLBlocks::drawBlockTextures() {
  device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
  setTexturing(device);
  setAlphaBlend(device);
  // 8 x 8: four blocks each; DXT1 with its transparent index, DXT3 with
  // explicit alpha, DXT5 with interpolated alpha.
  std::uint8_t dxt1[4 * 8], dxt3[4 * 16], dxt5[4 * 16];
  // Pairs of 565 colours: red and blue, green and yellow, white and black, grey and magenta.
  const std::uint16_t colours[4][2] = {{0xF800, 0x001F}, {0x07E0, 0xFFE0}, {0xFFFF, 0x0000}, {0x8410, 0xF81F}};
  for (int b = 0; b < 4; ++b) {
    // The first end colour the greater gives four colours; block 3 of DXT1
    // has the lesser first: three colours and index 3 transparent. DXT3 and
    // DXT5 colours always have the greater first (the four-colour blocks
    // every decoder reads alike).
    const std::uint16_t high = std::max(colours[b][0], colours[b][1]), low = std::min(colours[b][0], colours[b][1]);
    const bool punch = b == 3;
    // 0xE4 in every row runs through indices 0 to 3. The block with transparency has one index per
    // row instead, lowest byte first: 0, 2, 1 and then 3, so its bottom row lets the grey
    // background through.
    colourBlock(dxt1 + b * 8, punch ? low : high, punch ? high : low, punch ? 0xFF55AA00u : 0xE4E4E4E4u);
    std::uint8_t* d3 = dxt3 + b * 16;
    // DXT3 holds a 4-bit alpha per pixel, two to a byte. Block 1 ends with 0xEE + 0x11 = 0xFF,
    // fully opaque; in blocks 2 and 3 the last sum passes 255 and wraps, as 0xEE + 0x33 = 0x121 is
    // stored as 0x21.
    for (int i = 0; i < 8; ++i) d3[i] = static_cast<std::uint8_t>(i * 0x22 + b * 0x11);
    colourBlock(d3 + 8, high, low, 0x1B1B1B1Bu);
    std::uint8_t* d5 = dxt5 + b * 16;
    // The first alpha is greater than the second, which is at most 120, and this order selects the
    // DXT5 mode with six interpolated alphas between the two.
    d5[0] = 255;
    d5[1] = static_cast<std::uint8_t>(b * 40);
    // Sixteen 3-bit indices make 48 bits, written as six bytes from the lowest up. Shifting by the
    // block number gives each block other indices from the same constant.
    const std::uint64_t alphaIndices = 0x688FAC6D1FA0ull >> b;
    for (int i = 0; i < 6; ++i) d5[2 + i] = static_cast<std::uint8_t>(alphaIndices >> (8 * i));
    colourBlock(d5 + 8, high, low, 0x4E4E4E4Eu);
  }
  const std::pair<gfx::Format, const std::uint8_t*> blocks[] = {
      {gfx::FMT_DXT1, dxt1}, {gfx::FMT_DXT3, dxt3}, {gfx::FMT_DXT5, dxt5}};
  int cell = 0;
  for (const auto& [format, data] : blocks) {
    // The blocks are packed without gaps, so the pitch has to be the bytes of one row of two
    // blocks: 16 for DXT1 and 32 for the others.
    gfx::Texture* t = makeTexture(8, 8, format, data, gfx::formatRowBytes(format, 8));
    ASSERT_NE(t, nullptr);
    device->SetTexture(0, t);
    // Each quad is 40 pixels wide, five per texel, with a gap of two pixels before the next.
    const float x = static_cast<float>(cell * 42);
    quad(x - 0.5f, 31.5f, x + 39.5f, 71.5f, 0xFFFFFFFFu);
    device->SetTexture(0, nullptr);
    t->Release();
    ++cell;
  }
}

// Each operation gets one cell with the same three inputs: texture, vertex colour and texture
// factor. The last quad, drawn apart from the cells, checks two stages linked through the
// temporary register.
TEST_F(GLTest, EveryAdvertisedTextureOperationCombines) {
  device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
  // A texture of four colours with four alphas.
  const std::uint32_t texels[4] = {0x40FF2000u, 0xC020FF40u, 0x802040FFu, 0xFFF0F0F0u};
  gfx::Texture* t = makeTexture(2, 2, gfx::FMT_A8R8G8B8, texels, 8);
  ASSERT_NE(t, nullptr);
  device->SetTexture(0, t);
  device->SetRenderState(gfx::RS_TEXTUREFACTOR, 0x80FF8000u);
  int cell = 0;
  // Four of the 26 operation numbers are skipped, which leaves 22 cells. The cell counter advances
  // just for drawn operations, so taking one in or out moves the cells after it.
  for (std::uint32_t op = 1; op <= 26; ++op) {
    if (op == 1 || op == 17 || op == 22 || op == 23) continue;
    for (std::uint32_t type : {gfx::TSS_COLOROP, gfx::TSS_ALPHAOP}) device->SetTextureStageState(0, type, op);
    device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    // Argument 0 matters to the operations with three inputs; the others ignore it, so it can be
    // set for all.
    device->SetTextureStageState(0, gfx::TSS_COLORARG0, gfx::TA_TFACTOR);
    device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
    device->SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    device->SetTextureStageState(0, gfx::TSS_ALPHAARG0, gfx::TA_TFACTOR);
    const float x = static_cast<float>(cell % 6 * 21 + 1), y = static_cast<float>(cell / 6 * 21 + 1);
    // The corners differ in alpha as well (0, 0x55, 0xAA, 0xFF), so an operation that weights by
    // the vertex alpha shows a gradient.
    quad(x - 0.5f, y - 0.5f, x + 19.5f, y + 19.5f, 0x00FF0000u, 0x5500FF00u, 0xAA0000FFu, 0xFFFFFFFFu);
    ++cell;
  }
  // A second stage reads the first's result from the temporary register.
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  // Stage 0 still has the texture as its first argument from the loop, so the plain texel goes to
  // the temporary register.
  device->SetTextureStageState(0, gfx::TSS_RESULTARG, gfx::TA_TEMP);
  device->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
  device->SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_TEMP);
  // The complement turns the black corner into white and the white one into black, so the texel is
  // seen in full at the top left and vanishes at the bottom left.
  device->SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE | 0x10);  // complement
  device->SetTextureStageState(1, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(1, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  quad(105.5f, 85.5f, 125.5f, 125.5f, 0xFF000000u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF808080u);
  device->SetTexture(0, nullptr);
  t->Release();
  expectPicture("texture_ops");
}

TEST_F(GLTest, AlphaTestKeepsThePixelsThatPassEachFunction) {
  device->SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
  device->SetRenderState(gfx::RS_ALPHAREF, 128);
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
  device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  // The eight functions are consecutive numbers starting at 1, and each gets a band of 15 rows
  // with one row free below it. Alpha rises by about two levels per pixel, so the band for
  // equality keeps at most one column.
  for (std::uint32_t f = gfx::CMP_NEVER; f <= gfx::CMP_ALWAYS; ++f) {
    device->SetRenderState(gfx::RS_ALPHAFUNC, f);
    const float y = static_cast<float>((f - 1) * 16);
    // Alpha runs 0 to 255 across 128 pixels: 128 is reached at x 64.
    quad(-0.5f, y - 0.5f, 127.5f, y + 14.5f, 0x00FFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu);
  }
  expectPicture("alpha_test");
}

// Depth starts at 1.0 from SetUp and the grey bar sets 0.5 in its rows, so every column tests its
// function against two stored depths.
TEST_F(GLTest, DepthFunctionsAndWritesDecideWhatShows) {
  device->SetRenderState(gfx::RS_ZENABLE, 1);
  // A far bar across the middle, then near and farther quads under each function.
  quad(-0.5f, 40, 127.5f, 88, 0xFF808080u, 0.5f);
  // Red lies at 0.25 and green at 0.75. Under LESS red shows everywhere and green just outside the
  // bar; under GREATER green shows inside the bar alone; under EQUAL neither shows; under ALWAYS
  // both do.
  const std::uint32_t funcs[] = {gfx::CMP_LESS, gfx::CMP_GREATER, gfx::CMP_EQUAL, gfx::CMP_ALWAYS};
  for (int i = 0; i < 4; ++i) {
    device->SetRenderState(gfx::RS_ZFUNC, funcs[i]);
    const float x = static_cast<float>(i * 32);
    quad(x, 8, x + 14, 120, 0xFFFF0000u, 0.25f);
    quad(x + 16, 8, x + 30, 120, 0xFF00FF00u, 0.75f);
  }
  // Without depth writes the next quad draws but leaves the depth as it was.
  device->SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
  // The blue bar at 0.1 is the nearest of all, so it is drawn over everything in its rows but must
  // not store its depth.
  device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
  quad(-0.5f, 56, 127.5f, 64, 0xFF0000FFu, 0.1f);
  device->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
  // In the shared rows 60 to 63 yellow at 0.3 covers blue where the grey bar's 0.5 is stored. Had
  // blue written its 0.1, yellow would fail there. It also stays behind the red columns that
  // stored 0.25.
  quad(-0.5f, 60, 127.5f, 72, 0xFFFFFF00u, 0.3f);
  expectPicture("depth");
}

// Two triangles side by side: the left one clockwise on screen, the right
// one counter-clockwise.
void windings(gfx::Device* d, float y) {
  // Y grows downwards on screen, so right and then down-left is clockwise, and down and then
  // up-right is counter-clockwise.
  const ScreenVertex v[6] = {{4, y, 0.5f, 1, 0xFFFF8000u},       {60, y, 0.5f, 1, 0xFFFF8000u},
                             {4, y + 36, 0.5f, 1, 0xFFFF8000u},  {68, y, 0.5f, 1, 0xFF00C0FFu},
                             {68, y + 36, 0.5f, 1, 0xFF00C0FFu}, {124, y, 0.5f, 1, 0xFF00C0FFu}};
  d->SetVertexShader(kScreenFvf);
  ASSERT_EQ(d->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), gfx::OK);
}

TEST_F(GLTest, CullingRemovesTheNamedWinding) {
  const std::uint32_t modes[] = {gfx::CULL_NONE, gfx::CULL_CW, gfx::CULL_CCW};
  for (int i = 0; i < 3; ++i) {
    device->SetRenderState(gfx::RS_CULLMODE, modes[i]);
    windings(device, static_cast<float>(i * 42 + 2));
  }
  expectPicture("cull");
  // The sampled points lie well inside the triangles of the second and third rows, which start at
  // y 44 and 86. These checks also run when the reference is being written, where expectPicture
  // compares nothing.
  const tools::RgbaImage image = grab();
  EXPECT_EQ(image.at(10, 44 + 4)[0], 0) << "clockwise culled under CULL_CW";
  EXPECT_GT(image.at(72, 44 + 30)[2], 0) << "counter-clockwise kept under CULL_CW";
  EXPECT_GT(image.at(10, 86 + 4)[0], 0) << "clockwise kept under CULL_CCW";
  EXPECT_EQ(image.at(72, 86 + 30)[2], 0) << "counter-clockwise culled under CULL_CCW";
}

TEST_F(GLTest, FillModesDrawPointsLinesAndSolids) {
  const std::uint32_t modes[] = {gfx::FILL_POINT, gfx::FILL_WIREFRAME, gfx::FILL_SOLID};
  for (int i = 0; i < 3; ++i) {
    device->SetRenderState(gfx::RS_FILLMODE, modes[i]);
    windings(device, static_cast<float>(i * 42 + 2));
  }
  // Drivers may choose slightly different pixels for points and lines, hence twice the usual
  // number of spare pixels.
  expectPicture("fill", 3, 16);
}

// OpenGL by default takes the flat colour from a triangle's last vertex, which would give blue and
// magenta here instead of red and yellow.
TEST_F(GLTest, FlatShadingTakesTheFirstVertexColour) {
  device->SetRenderState(gfx::RS_SHADEMODE, gfx::SHADE_FLAT);
  const ScreenVertex v[6] = {{4, 4, 0.5f, 1, 0xFFFF0000u},    {120, 4, 0.5f, 1, 0xFF00FF00u},
                             {4, 60, 0.5f, 1, 0xFF0000FFu},   {4, 124, 0.5f, 1, 0xFFFFFF00u},
                             {120, 68, 0.5f, 1, 0xFF00FFFFu}, {120, 124, 0.5f, 1, 0xFFFF00FFu}};
  device->SetVertexShader(kScreenFvf);
  ASSERT_EQ(device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), gfx::OK);
  expectPicture("flat", 0, 0);
  const tools::RgbaImage image = grab();
  EXPECT_EQ(image.at(30, 20)[0], 255);
  EXPECT_EQ(image.at(90, 110)[0], 255);
  // Green decides this one: yellow and magenta both have full red, but magenta has no green.
  EXPECT_EQ(image.at(90, 110)[1], 255);
}

// --- Transformed scenes ------------------------------------------------------------

struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  std::uint32_t colour;
};
// The vertex format fixes the order position, normal, colour, so the fields of LitVertex must keep
// it. Without XYZRHW the vertices pass through the transforms.
constexpr std::uint32_t kLitFvf = gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE;

// A left-handed perspective projection (row vectors, depth 0..1).
gfx::Matrix perspective(float fovY, float aspect, float zn, float zf) {
  // The third column maps depth and the fourth copies view z into w for the division. With zn 1
  // and zf 100, z 1 gives 0, z 100 gives 1 and z 2 already gives 0.505.
  const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
  gfx::Matrix m{};
  m.m[0][0] = xs;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

gfx::Matrix identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

// World and view are the identity, so positions are given relative to an eye at the origin that
// looks along +z. The aspect of 1 fits the square window.
void camera(gfx::Device* d) {
  const gfx::Matrix id = identity(), projection = perspective(0.9f, 1.0f, 1.0f, 100.0f);
  d->SetTransform(gfx::TS_WORLD, &id);
  d->SetTransform(gfx::TS_VIEW, &id);
  d->SetTransform(gfx::TS_PROJECTION, &projection);
}

// A sphere of rings x segments quads as an indexed triangle list.
void sphere(float cx, float cy, float cz, float r, std::vector<LitVertex>* v, std::vector<std::uint16_t>* idx) {
  const int rings = 16, segments = 24;
  // Indices start after the vertices already present, so several spheres can share the vectors as
  // long as the total fits 16-bit indices.
  const auto base = static_cast<std::uint16_t>(v->size());
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j <= segments; ++j) {
      // The first angle runs from the top pole to the bottom one, the second once around. The last
      // column repeats the first, which makes 17 * 25 = 425 vertices.
      const float th = 3.14159265f * static_cast<float>(i) / rings, ph = 6.2831853f * static_cast<float>(j) / segments;
      const float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
      v->push_back({cx + r * nx, cy + r * ny, cz + r * nz, nx, ny, nz, 0xFFFFFFFFu});
    }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      // One ring is segments + 1 = 25 vertices long, so b lies directly below a. Each quad becomes
      // two triangles that share the edge from b to a + 1.
      const auto a = static_cast<std::uint16_t>(base + i * (segments + 1) + j);
      const auto b = static_cast<std::uint16_t>(a + segments + 1);
      for (std::uint16_t k : {a, b, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 1), b,
                              static_cast<std::uint16_t>(b + 1)})
        idx->push_back(k);
    }
}

// Each light has its own main colour (red, green, blue) and comes from another side, so a missing
// or misplaced one can be told from the picture.
TEST_F(GLTest, ThreeLightsShadeALitSphere) {
  device->SetRenderState(gfx::RS_ZENABLE, 1);
  device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CCW);
  device->SetRenderState(gfx::RS_LIGHTING, 1);
  device->SetRenderState(gfx::RS_NORMALIZENORMALS, 1);
  device->SetRenderState(gfx::RS_SPECULARENABLE, 1);
  device->SetRenderState(gfx::RS_AMBIENT, 0xFF101010u);
  camera(device);
  gfx::Material material{};
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {1, 1, 1, 1};
  material.Specular = {1, 1, 1, 1};
  material.Power = 24.0f;
  device->SetMaterial(&material);
  gfx::Light directional{};
  directional.Type = gfx::LIGHT_DIRECTIONAL;
  directional.Diffuse = {0.9f, 0.2f, 0.1f, 1};
  directional.Specular = {1, 1, 1, 1};
  directional.Direction = {1, -1, 1};
  gfx::Light point{};
  point.Type = gfx::LIGHT_POINT;
  point.Diffuse = {0.1f, 0.9f, 0.2f, 1};
  point.Position = {3, 2, 4};
  point.Range = 20;
  // Attenuation0 stays zero, so the brightness is 1 / (0.25 * distance), which is 1 at distance 4.
  // At least one attenuation must be non-zero, or the divisor would be zero.
  point.Attenuation1 = 0.25f;
  gfx::Light spot{};
  spot.Type = gfx::LIGHT_SPOT;
  spot.Diffuse = {0.2f, 0.3f, 1.0f, 1};
  spot.Position = {0, -4, 4};
  spot.Direction = {0, 1, 0.6f};
  spot.Range = 30;
  spot.Attenuation0 = 1;
  // Theta and Phi are full cone angles in radians: full light within 0.2 of the axis, none beyond
  // 0.45, and a falloff of 1 between them.
  spot.Theta = 0.4f;
  spot.Phi = 0.9f;
  spot.Falloff = 1;
  device->SetLight(0, &directional);
  device->SetLight(1, &point);
  device->SetLight(2, &spot);
  for (std::uint32_t i = 0; i < 3; ++i) device->LightEnable(i, true);
  // Vertex colours are not lit: the material's diffuse colour is.
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
  std::vector<LitVertex> v;
  std::vector<std::uint16_t> idx;
  sphere(0, 0, 6, 2.2f, &v, &idx);
  for (LitVertex& vertex : v) vertex.colour = 0xFFFFFFFFu;
  device->SetVertexShader(kLitFvf);
  // The sphere has 425 vertices and 16 * 24 * 2 = 768 triangles.
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(gfx::PT_TRIANGLELIST, 0, static_cast<std::uint32_t>(v.size()),
                                           static_cast<std::uint32_t>(idx.size() / 3), idx.data(), gfx::FMT_INDEX16,
                                           v.data(), sizeof(LitVertex)),
            gfx::OK);
  expectPicture("lights", 4, 24);
}

TEST_F(GLTest, FogInEveryModeFadesToTheFogColour) {
  device->SetRenderState(gfx::RS_ZENABLE, 1);
  device->SetRenderState(gfx::RS_FOGENABLE, 1);
  device->SetRenderState(gfx::RS_FOGCOLOR, 0xFF4080C0u);
  // At distance 22 linear fog leaves (40 - 22) / 36 = 0.5 of the surface colour, exp about 0.27
  // and exp2 about 0.17, so the three curves are easy to tell apart.
  const float start = 4.0f, end = 40.0f, density = 0.06f;
  std::uint32_t bits;
  // Render states take 32-bit integers, so a float is handed over as its bit pattern; a plain
  // conversion would turn 0.06 into 0.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(gfx::RS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(gfx::RS_FOGEND, bits);
  std::memcpy(&bits, &density, 4);
  device->SetRenderState(gfx::RS_FOGDENSITY, bits);
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
  camera(device);
  // Each band is 21 pixels wide and 128 high, and the projection takes the same aspect to keep the
  // floor undistorted.
  const gfx::Matrix narrow = perspective(0.9f, 21.0f / 128.0f, 1.0f, 100.0f);
  device->SetTransform(gfx::TS_PROJECTION, &narrow);
  // A floor running from z 2 to z 60, in strips so that vertex fog has
  // vertices to work with.
  std::vector<LitVertex> floor;
  for (int i = 0; i <= 24; ++i) {
    const float z = 2.0f + 58.0f * static_cast<float>(i) / 24;
    const std::uint32_t c = i % 2 ? 0xFFFFFFFFu : 0xFFE0C040u;
    floor.push_back({-0.6f, -1.0f, z, 0, 1, 0, c});
    floor.push_back({0.6f, -1.0f, z, 0, 1, 0, c});
  }
  device->SetVertexShader(kLitFvf);
  // Six bands: vertex linear, exp, exp2; table linear, exp, exp2.
  for (int band = 0; band < 6; ++band) {
    // The three modes are consecutive from FOG_EXP, and the next line reorders them so that the
    // bands run linear, exp, exp2.
    const std::uint32_t mode = gfx::FOG_EXP + static_cast<std::uint32_t>(band % 3);
    const std::uint32_t m = mode == gfx::FOG_EXP ? gfx::FOG_LINEAR : mode == gfx::FOG_EXP2 ? gfx::FOG_EXP : gfx::FOG_EXP2;
    // One of the two fog kinds is set to none in each band, so vertex and table fog are tested
    // apart.
    device->SetRenderState(gfx::RS_FOGVERTEXMODE, band < 3 ? m : gfx::FOG_NONE);
    device->SetRenderState(gfx::RS_FOGTABLEMODE, band < 3 ? gfx::FOG_NONE : m);
    gfx::Viewport vp{static_cast<std::uint32_t>(band * 21), 0, 21, 128, 0.0f, 1.0f};
    device->SetViewport(&vp);
    // 25 rows of two vertices are 50, and a strip draws two triangles fewer: 48.
    ASSERT_EQ(device->DrawPrimitiveUP(gfx::PT_TRIANGLESTRIP, 48, floor.data(), sizeof(LitVertex)), gfx::OK);
  }
  expectPicture("fog", 4, 24);
}

TEST_F(GLTest, ARenderTargetIsDrawnAndThenSampled) {
  gfx::Texture* target = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_X8R8G8B8, gfx::POOL_DEFAULT, &target),
            gfx::OK);
  gfx::Surface* colour = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &colour), gfx::OK);
  gfx::Surface* back = nullptr;
  gfx::Surface* depth = nullptr;
  // The window's own surfaces are fetched before the target changes, because they are needed to
  // switch back.
  ASSERT_EQ(device->GetBackBuffer(0, &back), gfx::OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), gfx::OK);
  ASSERT_EQ(device->SetRenderTarget(colour, nullptr), gfx::OK);
  ASSERT_EQ(device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000080u, 1.0f, 0), gfx::OK);
  EXPECT_NE(device->Clear(0, nullptr, gfx::CLEAR_ZBUFFER, 0, 1.0f, 0), gfx::OK) << "no depth buffer bound";
  device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_DIFFUSE);
  quad(-0.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFF00u);  // a mark in the target's top left
  quad(16, 24, 56, 56, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
  // The target has to be unbound before it is sampled, since reading a texture while drawing into
  // it is undefined in OpenGL.
  ASSERT_EQ(device->SetRenderTarget(back, depth), gfx::OK);
  setTexturing(device);
  device->SetTexture(0, target);
  // The 64 x 64 target is doubled in size, so the yellow mark of 32 x 16 pixels appears as 64 x 32
  // at the top left.
  quad(-0.5f, -0.5f, 127.5f, 127.5f, 0xFFFFFFFFu);
  device->SetTexture(0, nullptr);
  // The target reads back top row first, as the back buffer does.
  gfx::LockedRect locked{};
  ASSERT_EQ(colour->LockRect(&locked, nullptr, gfx::LOCK_READONLY), gfx::OK);
  const auto* first = static_cast<const std::uint8_t*>(locked.Bits);
  // The bytes are blue, green, red. An upside-down read would give the background here, with red 0
  // and blue 0x80.
  EXPECT_EQ(first[2], 255) << "red of the top-left mark";
  EXPECT_EQ(first[0], 0);
  colour->UnlockRect();
  // Each Get call above handed out a reference. They are given back here, as TearDown expects the
  // device's count to fall to zero.
  colour->Release();
  back->Release();
  depth->Release();
  target->Release();
  expectPicture("render_target");
}

}  // namespace
// Planar shadows darken a pixel once: with the stencil test "not 1, then
// mark 1", a second translucent quad over the first darkens only where the
// first did not (the device's targets carry a stencil buffer).
TEST_F(GLTest, TheStencilLetsOverlappingShadowsDarkenOnce) {
  // The white ground is drawn before the stencil test is on, so the stencil keeps the 0 that SetUp
  // cleared it to.
  quad(-0.5f, -0.5f, 127.5f, 127.5f, 0xFFFFFFFFu);
  device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
  device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
  device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
  device->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
  device->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
  device->SetRenderState(gfx::RS_STENCILENABLE, 1);
  device->SetRenderState(gfx::RS_STENCILFUNC, gfx::CMP_NOTEQUAL);
  device->SetRenderState(gfx::RS_STENCILREF, 1);
  device->SetRenderState(gfx::RS_STENCILMASK, 1);
  device->SetRenderState(gfx::RS_STENCILWRITEMASK, 1);
  // A pixel that passes gets the reference value 1, so the next quad finds 1 there and fails the
  // test.
  device->SetRenderState(gfx::RS_STENCILPASS, gfx::STENCILOP_REPLACE);
  // Black at alpha 128 leaves 255 * 127 / 255 = 127 of the white.
  quad(7.5f, 7.5f, 71.5f, 119.5f, 0x80000000u);
  quad(55.5f, 7.5f, 119.5f, 119.5f, 0x80000000u);
  device->SetRenderState(gfx::RS_STENCILENABLE, 0);
  const tools::RgbaImage image = grab();
  EXPECT_EQ(image.at(3, 64)[0], 255) << "outside both";
  // The points lie in the first quad alone, in the overlap (x 56 to 71) and in the second alone.
  // Darkening twice would leave about 63 at x 64.
  for (int x : {30, 64, 100}) {
    EXPECT_NEAR(image.at(x, 64)[0], 127, 2) << x;
    EXPECT_NEAR(image.at(x, 64)[1], 127, 2) << x;
  }
}

}  // namespace gltest

