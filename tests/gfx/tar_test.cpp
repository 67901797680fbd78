// Texture records: shared parts in metal bins, uploads, palettes, the stage
// caches of Apply, the object and statement-text constructors, render
// targets around a reset.
#include "gfx/tar.h"

#include <cstring>

#include "gfx/failarchive.h"
#include "gfx/shape.h"
#include "gfx/statecache.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

using VEXL::TAR;

// Lets a unique_ptr own a shape. Tests declare shapes before the records that use them, so the
// record memory goes first at the end of a scope.
struct ShapeRelease {
  void operator()(void* s) const { SHAPE_release(s); }
};
using Shape = std::unique_ptr<void, ShapeRelease>;

// Records live in low memory, as the 32-bit addresses in them need.
struct Records {
  // No constructor runs on the records: they start as zero bytes, and the TAR functions fill them
  // in.
  explicit Records(std::uint32_t n) : count(n), block(static_cast<TAR*>(VEXL::Alloc(TAR::kRecordSize * n, "test records"))) {
    std::memset(static_cast<void*>(block), 0, TAR::kRecordSize * n);
  }
  // Frees the memory only. A test must call TAR::Release on every record it created before this
  // runs, or the reference on the shared part stays counted.
  ~Records() { VEXL::Free(block, TAR::kRecordSize * count); }
  // Steps by the size of TAR while the block is sized with TAR::kRecordSize, so the two must agree
  // for the index to stay on record boundaries.
  TAR* operator[](std::uint32_t i) const { return block + i; }
  std::uint32_t count;
  TAR* block;
};

// The defaults give an 8 x 8 shape without further levels or palette and with a 64-byte metal bin,
// which is room enough for a shared part. Passing 0 for metal leaves the bin out.
Shape shapeWithBin(int bits, int paletteBits = 0, int metal = 64, int w = 8, int h = 8) {
  return Shape(SHAPE_create(w, h, bits, paletteBits, 0, 0, 0, metal));
}

class TarTest : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
  }
};

TEST_F(TarTest, RecordsOfOneShapeShareOneTextureThroughTheMetalBin) {
  Shape shape = shapeWithBin(32);
  Records r(3);
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[0], shape.get()));
  EXPECT_EQ(only(rec->take(), {"CreateTexture"}).size(), 1u);
  const auto* bin = static_cast<const char*>(SHAPE_findMetalBin(shape.get()));
  EXPECT_EQ(std::string(bin, 4), "USED");
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[1], shape.get()));
  EXPECT_EQ(only(rec->take(), {"CreateTexture"}).size(), 0u) << "the second finds the part and only counts";
  EXPECT_EQ(r[0]->Shared(), r[1]->Shared());
  EXPECT_EQ(r[0]->Shared()->references, 2u);

  // Puts the texture on stage 0, so that the two releases below can show when it is taken off: not
  // while a record still refers to it, but with the last one.
  TAR::Apply(r[0]);
  rec->take();
  TAR::Release(r[0]);
  EXPECT_NE(r[1]->Shared()->texture, nullptr) << "one record still shows it";
  EXPECT_EQ(only(rec->take(), {"SetTexture"}).size(), 0u);
  TAR::Release(r[1]);
  EXPECT_EQ(rec->take(), std::vector<std::string>{"SetTexture 0 null"}) << "the released texture leaves the stage";
  // The mark outlives the part. "USED" alone therefore does not mean that a live texture is behind
  // it, and the next record must still make one.
  EXPECT_EQ(std::string(bin, 4), "USED");
  EXPECT_EQ(VEXL::TAR_liveMetalBinParts(), 0u);
  // The next record finds the bin used and makes the texture again.
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[2], shape.get()));
  EXPECT_EQ(only(rec->take(), {"CreateTexture"}).size(), 1u);
  TAR::Release(r[2]);
}

TEST_F(TarTest, ShapesTheDeviceCannotShowShowTheFallbackShape) {
  Shape swizzled = shapeWithBin(32);
  std::uint8_t* s = static_cast<std::uint8_t*>(swizzled.get());
  // The flags are a little-endian 32-bit field at byte 12, so byte 13 holds bits 8 to 15 and the
  // flag is shifted down by 8 to match. The pixels stay as they were; only the mark matters here.
  s[13] |= SHAPE_FLAG_SWIZZLED >> 8;
  Shape noBin = shapeWithBin(32, 0, 0);
  Shape dxt2(SHAPE_create(8, 8, 16, 0, 0, 0, 0, 64));
  static_cast<std::uint8_t*>(dxt2.get())[0] = 0x69;  // a kind with no device format
  Records r(3);
  int i = 0;
  for (void* shape : {swizzled.get(), noBin.get(), dxt2.get()}) {
    // Creation succeeds for all three, each refused for another reason: swizzled, no metal bin, no
    // device format. The caller learns of the swap only through GetShape.
    ASSERT_TRUE(TAR::CreateFromShapeShared(r[i], shape));
    EXPECT_EQ(TAR::GetShape(r[i]), SHAPE_failShape()) << i;
    ++i;
  }
  EXPECT_EQ(r[0]->Shared(), r[2]->Shared()) << "the fallback shape's own part";
  for (std::uint32_t k = 0; k < 3; ++k) TAR::Release(r[k]);
  // The format is still worked out for a swizzled shape, with the top bit set on it as a mark.
  EXPECT_EQ(VEXL::TAR_getShapeFormat(swizzled.get()), gfx::FMT_A8R8G8B8 | 0x80000000u);
}

TEST_F(TarTest, AMetalBinTooSmallForAPartGetsAHeapPartAndStaysUntouched) {
  // 32 bytes instead of the usual 64. With nothing stored in the bin, the second record cannot
  // find the first one's part, so each gets its own.
  Shape small = shapeWithBin(32, 0, 32);
  auto* bin = static_cast<std::uint8_t*>(SHAPE_findMetalBin(small.get()));
  const std::vector<std::uint8_t> before(bin, bin + 32);
  Records r(2);
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[0], small.get()));
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[1], small.get()));
  EXPECT_EQ(TAR::GetShape(r[0]), small.get()) << "the shape itself, not the fallback";
  EXPECT_NE(r[0]->Shared(), r[1]->Shared());
  EXPECT_TRUE(r[0]->Shared()->flags & VEXL::TARSHARED_HEAP);
  EXPECT_EQ(std::vector<std::uint8_t>(bin, bin + 32), before);
  TAR::Release(r[0]);
  TAR::Release(r[1]);
}

TEST_F(TarTest, APaletteShapeGetsANewNumberPerFillAndApplySelectsItEveryTime) {
  Shape p8 = shapeWithBin(8, 32);
  // Palette entries as the shape stores them: B, G, R, A.
  auto* palette = SHAPE_pixelData(SHAPE_findPalette(p8.get()));
  // Bytes 4 to 7 are entry 1. The device entry read back below has red first, so 0x10, 0x20, 0x30
  // must arrive as red 0x30, green 0x20, blue 0x10, with 0x40 in the flags.
  palette[4] = 0x10, palette[5] = 0x20, palette[6] = 0x30, palette[7] = 0x40;
  Records r(2);
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[0], p8.get()));
  const std::int32_t first = r[0]->Shared()->paletteNumber;
  ASSERT_GE(first, 0);
  const gfx::PaletteEntry e = rec->state().palettes[static_cast<std::uint32_t>(first)][1];
  EXPECT_EQ((std::vector<int>{e.red, e.green, e.blue, e.flags}), (std::vector<int>{0x30, 0x20, 0x10, 0x40}));
  rec->take();
  TAR::Apply(r[0]);
  const std::vector<std::string> firstApply = rec->take();
  TAR::Apply(r[0]);
  EXPECT_EQ(rec->take(), std::vector<std::string>{"SetCurrentTexturePalette " + std::to_string(first)})
      << "the second Apply sends only the palette";
  EXPECT_GE(indexOf(firstApply, "SetTexture 0"), 0);
  TAR::Release(r[0]);
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[1], p8.get()));
  // The last release ended the old part, so this fill is a new one. The number moves on and is not
  // taken up again.
  EXPECT_GT(r[1]->Shared()->paletteNumber, first) << "filled again: a new number";
  TAR::Release(r[1]);
}

TEST_F(TarTest, APaddedPitchReadsOnlyTheShapesRows) {
  // Must be set before the record is made, since the texture is created and filled then. It makes
  // the device pitch differ from the shape's row length.
  rec->config.pitchPadding = 12;
  // A 7 x 5 R8G8B8 shape with 3 levels in a block of exactly its size: a read
  // past its pixels is caught by the address sanitizer.
  const std::uint64_t size = SHAPE_computeSize(7, 5, 24, 0, 2, 0, 0);
  std::vector<std::uint8_t> memory(size);
  void* shape = SHAPE_build(memory.data(), 7, 5, 24, 0, 2, 0, 0);
  // Starts behind the 16-byte header that SHAPE_build has written. The levels take 105 + 18 + 3 =
  // 126 bytes.
  for (std::size_t i = 16; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
  // The shape has no metal bin, yet a runtime record shows the shape itself; CreateFromShapeShared
  // would turn to the fallback shape.
  TAR* record = TAR::CreateRuntime(shape);
  ASSERT_NE(record, nullptr);
  gfx::Texture* texture = record->Shared()->texture;
  ASSERT_NE(texture, nullptr);
  const int sides[3][2] = {{7, 5}, {3, 2}, {1, 1}};
  for (int level = 0; level < 3; ++level) {
    gfx::Surface* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(level, &surface), gfx::OK);
    gfx::LockedRect locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, gfx::LOCK_READONLY), gfx::OK);
    EXPECT_EQ(record->Shared()->pitches[level], static_cast<std::uint32_t>(locked.Pitch));
    // Three bytes per pixel give rows of 21, 9 and 3 bytes. Only these are compared, as the
    // padding up to the pitch holds nothing from the shape.
    const int row = sides[level][0] * 3;
    for (int y = 0; y < sides[level][1]; ++y)
      EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(locked.Bits) + y * locked.Pitch,
                            SHAPE_getPixelAddress(shape, 0, y, level), row),
                0)
          << "level " << level << " row " << y;
    surface->UnlockRect();
    // GetSurfaceLevel added a reference, which has to go before the record and its texture are
    // destroyed.
    surface->Release();
  }
  TAR::DestroyRuntime(record);
}

TEST_F(TarTest, ApplySendsOnlyWhatTheStageCacheLacks) {
  Shape shape = shapeWithBin(32);
  Records r(2);
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[0], shape.get()));
  ASSERT_TRUE(TAR::CreateFromShapeShared(r[1], shape.get()));
  // Equal values keep state 21 out of the second Apply's list.
  r[0]->maxAnisotropy = r[1]->maxAnisotropy = 1;
  r[1]->stage = 3;
  r[1]->filter = 1;
  r[1]->mipMode = 0;
  r[1]->lodBias = -0.5f;
  r[1]->addressU = 3;
  // Without this, values cached by earlier calls could be left out of the first list, which
  // expects the texture and all eight states.
  TAR::ResetStageCaches();
  rec->take();
  TAR::Apply(r[1]);
  const std::string t = gfx::Recorder::nameOf(r[1]->Shared()->texture);
  // States 13, 14 and 25 carry the U, V and W addressing, 21 the anisotropy, 16 and 17 both the
  // one filter field, 18 the mip mode and 19 the bias.
  EXPECT_EQ(rec->take(), (std::vector<std::string>{"SetTexture 3 " + t, "SetTextureStageState 3 13 3",
                                                   "SetTextureStageState 3 14 1", "SetTextureStageState 3 25 1",
                                                   "SetTextureStageState 3 21 1", "SetTextureStageState 3 16 1",
                                                   "SetTextureStageState 3 17 1", "SetTextureStageState 3 18 0",
                                                   "SetTextureStageState 3 19 " +
                                                       std::to_string(VEXL::FloatState(-0.5f))}));
  // The same texture on stage 3 with other settings: only they go.
  r[0]->stage = 3;
  TAR::Apply(r[0]);
  // The texture, V and W addressing and the anisotropy match what stage 3 already holds, so they
  // are absent.
  EXPECT_EQ(rec->take(), (std::vector<std::string>{"SetTextureStageState 3 13 1", "SetTextureStageState 3 16 2",
                                                   "SetTextureStageState 3 17 2", "SetTextureStageState 3 18 2",
                                                   "SetTextureStageState 3 19 0"}));
  // A handle reaches its record.
  EXPECT_TRUE(TAR::SetStage(&r[0]->handle, 5));
  EXPECT_EQ(r[0]->stage, 5u);
  TAR::Release(r[0]);
  TAR::Release(r[1]);
}

TEST_F(TarTest, DeviceFormatsOfShapeTypesAndBack) {
  struct Case {
    std::uint8_t type;
    gfx::Format format;
  } cases[] = {{SHAPE_DXT1, gfx::FMT_DXT1},     {SHAPE_DXT3, gfx::FMT_DXT3},       {SHAPE_DXT5, gfx::FMT_DXT5},
               {SHAPE_A8, gfx::FMT_A8},         {SHAPE_V8U8, gfx::FMT_V8U8},       {SHAPE_YUV, gfx::FMT_YUY2},
               {SHAPE_ARGB4444, gfx::FMT_A4R4G4B4}, {SHAPE_RGB565, gfx::FMT_R5G6B5}, {SHAPE_P8, gfx::FMT_P8},
               {SHAPE_ARGB8888, gfx::FMT_A8R8G8B8}, {SHAPE_ARGB1555, gfx::FMT_A1R5G5B5},
               {SHAPE_RGB888, gfx::FMT_R8G8B8}, {SHAPE_P4, 0},                     {0x66, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(VEXL::TAR_getDeviceFormat(c.type), c.format) << int(c.type);
    // The way back is checked only where a device format exists, and YUV is left out of it. Types
    // without a format, such as P4, give 0.
    if (c.format && c.type != SHAPE_YUV) {
      EXPECT_EQ(VEXL::TAR_getShapeType(c.format), c.type) << int(c.type);
    }
  }
  // Formats with unused alpha bits lead back to the type with alpha, so several device formats can
  // share one shape type.
  EXPECT_EQ(VEXL::TAR_getShapeType(gfx::FMT_X8R8G8B8), SHAPE_ARGB8888);
  EXPECT_EQ(VEXL::TAR_getShapeType(gfx::FMT_X4R4G4B4), SHAPE_ARGB4444);
  EXPECT_EQ(VEXL::TAR_getShapeType(gfx::FMT_L8), 0);
}

// Objects with texture-record templates over shapes of their own.
std::string templates(const std::string& flags) {
  // Assembler text for a 32-bit shape "kitt" and a texture record "kit" that refers to it by name.
  // The flags end the texture line, so a caller can add more settings to them.
  return "shape kitt demo_kit.png 32\ntexture kit kitt " + flags + "\n";
}

TEST_F(TarTest, TemplatesOfLoadedObjectsTakeTheirWrapFlags) {
  // The U setting decides clampMode, addressU and addressW, and V then sets addressV alone: 1
  // gives 1 and 0 gives 3. An invalid setting is reported and changes nothing, so V of 7 leaves
  // addressV at the 3 that U gave it.
  struct Case {
    const char* flags;
    std::uint32_t clamp, u, v, w;
    const char* report;
  } cases[] = {{"wrap-u 0 wrap-v 1", 3, 3, 1, 3, ""},
               {"wrap-u 1 wrap-v 0", 1, 1, 3, 1, ""},
               {"wrap-u 2 wrap-v 1", 1, 1, 1, 1, "Invalid U wrap/clamp setting '2'"},
               {"wrap-u 0 wrap-v 7", 3, 3, 3, 3, "Invalid V wrap/clamp setting '7'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Reports gather in one text, so a message from the row before would otherwise satisfy this
    // row.
    reports().clear();
    LoadedObject object;
    ASSERT_TRUE(object.Load(assemble(templates(std::string(c.flags) + " anisotropy 4"))));
    auto* kit = object.Find<TAR>("kit", "VEXL::TAR");
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>{kit->clampMode, kit->addressU, kit->addressV, kit->addressW}),
              (std::vector<std::uint32_t>{c.clamp, c.u, c.v, c.w}));
    EXPECT_EQ(kit->maxAnisotropy, 4u);
    EXPECT_EQ(TAR::GetShape(kit), object.Find("shape_kitt", "SHAPE")) << "found among the object's shapes";
    EXPECT_NE(reports().find(c.report), std::string::npos) << reports();
  }
}

TEST_F(TarTest, StatementTextsMakeArraysOfRecordsSharingOnePart) {
  Shape shape = shapeWithBin(32);
  // SHAPENAME=test finds this entry: the lookup puts "shape_" before the name given in the
  // statement.
  ASSERT_NE(VEXL::SymbolPool::AddGlobal("shape_test", shape.get()), nullptr);
  std::uint32_t count = 0;
  std::uint8_t flag = 0;
  // "test,3" asks for three records over one shape. Statements after it apply to all three in
  // order, so the mirror mode at the end overrides the earlier V clamp, and the unknown statement
  // does not stop those behind it.
  void* made = Constructors::RuntimeAllocTARConstructor(
      "SetFilterMode=VEXL::FM_ANISOTROPIC;UID;SHAPENAME=test,3;SetFilterMode=VEXL::FM_POINT;"
      "PCEXTOBJ_SetStage=VEXL::STAGE_THREE;PCEXTOBJ_SetClampV=VEXL::PCCM_CLAMPTOEDGE;SetMIPMAPLODBias=0.25;"
      "PCEXTOBJ_Unknown=1;SetClampMode=VEXL::CM_MIRROR",
      nullptr, &count, &flag);
  ASSERT_NE(made, nullptr);
  auto* r = static_cast<TAR*>(made);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(flag, 1);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].filter, 1) << "statements before SHAPENAME other than UID are ignored";
    // STAGE_THREE is index 2, as the names count from one and the stages from zero.
    EXPECT_EQ(r[i].stage, 2u);
    EXPECT_EQ(r[i].addressV, 2u) << "SetClampMode came last";
    EXPECT_EQ(r[i].lodBias, 0.25f);
    EXPECT_EQ(r[i].Shared(), r[0].Shared());
    EXPECT_EQ(r[i].handle, port::toAddr32(&r[i]));
  }
  EXPECT_EQ(r[0].Shared()->references, 3u);
  // Takes the count the constructor returned, to release each record of the array; this happens
  // while the shape with their shared part still exists.
  Constructors::RuntimeAllocTARDestructor(made, count);

  // "CLUTNAME": another shape's 32-bit palette, under the part's number.
  Shape clut = shapeWithBin(8, 32);
  SHAPE_pixelData(SHAPE_findPalette(clut.get()))[2] = 0x77;  // entry 0's red
  ASSERT_NE(VEXL::SymbolPool::AddGlobal("shape_clut", clut.get()), nullptr);
  made = Constructors::RuntimeAllocTARConstructor("SHAPENAME=test;CLUTNAME=clut", nullptr, &count, &flag);
  ASSERT_NE(made, nullptr);
  // The 32-bit shape has no palette of its own, so the number its part now has comes from the
  // CLUTNAME statement.
  const std::int32_t number = static_cast<TAR*>(made)->Shared()->paletteNumber;
  ASSERT_GE(number, 0);
  EXPECT_EQ(rec->state().palettes[static_cast<std::uint32_t>(number)][0].red, 0x77);
  Constructors::RuntimeAllocTARDestructor(made, count);
  // Both names leave the global pool before the shapes behind them are released at the end of the
  // test.
  VEXL::SymbolPool::RemoveGlobal("shape_clut");
  VEXL::SymbolPool::RemoveGlobal("shape_test");

  // Unknown names are reported and give 0; no SHAPENAME makes nothing.
  EXPECT_EQ(VEXL::TAR_parseModeName("VEXL::FM_FANCY"), 0);
  EXPECT_NE(reports().find("Invalid TAR api function parameter 'VEXL::FM_FANCY'"), std::string::npos);
  EXPECT_EQ(VEXL::TAR_parseStageValue("VEXL::STAGE_NINE"), 0);
  EXPECT_NE(reports().find("Invalid TAR value VEXL::STAGE_NINE"), std::string::npos);
  EXPECT_EQ(Constructors::RuntimeAllocTARConstructor("SetFilterMode=VEXL::FM_POINT", nullptr, &count, &flag), nullptr);
  // The count still held the number from the previous call, so the 0 shows that it is written even
  // when nothing is made.
  EXPECT_EQ(count, 0u);
  // A missing shape shows the fallback.
  made = Constructors::RuntimeAllocTARConstructor("SHAPENAME=none", nullptr, &count, &flag);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(TAR::GetShape(static_cast<TAR*>(made)), SHAPE_failShape());
  Constructors::RuntimeAllocTARDestructor(made, count);
}

TEST_F(TarTest, ModelSlotsRebindTheirRecords) {
  LoadedObject object;
  ASSERT_TRUE(object.Load(assemble(templates("") + "model m\n  texture-slot skin kit\nend\n")));
  VEXL::Model* m = object.Model("m");
  auto* kit = object.Find<TAR>("kit", "VEXL::TAR");
  // A 16 x 16 shape, so that the width read from the shared part below shows which texture the
  // record has.
  Shape other = shapeWithBin(32, 0, 64, 16, 16);
  m->SetTexture("ski", other.get());
  EXPECT_NE(TAR::GetShape(kit), other.get()) << "names are compared whole";
  m->SetTexture("skin", other.get());
  // The slot refers to the record "kit" itself, so the change shows in that record and not in a
  // copy.
  EXPECT_EQ(TAR::GetShape(kit), other.get());
  EXPECT_EQ(kit->Shared()->width, 16u);
  // Needed before the scope ends: "other" is declared after the object and would be released
  // first, while the record still uses the part in its metal bin.
  object.Unload();
  EXPECT_EQ(VEXL::TAR_liveMetalBinParts(), 0u);
}

}  // namespace
}  // namespace gfxtest
