/*
 * Tests the library's life cycle, its list of displays, the texture stage blocks and the loading
 * of an object that refers to a geometry state. Initialize fills the symbol, constructor and
 * allocator pools and Shutdown empties them again, which the tests follow by counts and by name.
 * The stage block tests share a fixture with a ready device and compare the logged stage calls,
 * which hold only what differs from the blocks applied before. The last test joins the parts: an
 * object file written in memory is loaded, and a symbol name in it makes the runtime allocator
 * build a GeoPrimState.
 */
#include "gfx/library.h"

#include "gfx/deviceinfo.h"
#include "gfx/geoprimstate.h"
#include "gfx/stageblock.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "gfx_fixture.h"
#include "port/addr32.h"
#include "tools/elf_writer.h"

namespace gfxtest {
namespace {

using VEXL::TextureStageBlock;

// The names a pool holds (a probe of each name the library uses, and the
// count, so that nothing else is there).
bool holds(VEXL::SymbolPool& pool, const char* name) {
  // The answer comes from the found flag and not from the returned pointer, so it does not depend
  // on what is stored under the name.
  bool found = false;
  pool.Find(name, &found);
  return found;
}

// The names are looked up as written, so the leading ampersand is part of the key; the matrix
// names below have none. These 17 and the 6 matrices must be all the global symbols, because the
// test compares the pool's count with the sum of both lists. A symbol added to the library needs
// its name here too.
const char* const kConstants[] = {
    "&VEXL::RenderMethodConstants::gReflectionConstants", "&VEXL::RenderMethodConstants::gSkinningConstants",
    "&VEXL::RenderMethodConstants::gZeroOneTwoThree",     "&VEXL::RenderMethodConstants::gShadowColour",
    "&VEXL::RenderMethodConstants::gShadowProjectionMatrix", "&VEXL::RenderMethodConstants::gEnvMapConstants",
    "&VEXL::RenderMethodConstants::gScreenInfo",          "&VEXL::RenderMethodConstants::gFogParameters",
    "&VEXL::RenderMethodConstants::gKitColour0",          "&VEXL::RenderMethodConstants::gKitColour1",
    "&VEXL::RenderMethodConstants::gKitColour2",          "&VEXL::RenderMethodConstants::gKitColour3",
    "&VEXL::RenderMethodConstants::gSkinColour",          "&VEXL::RenderMethodConstants::gHairColour",
    "&VEXL::RenderMethodConstants::gGroundLight",         "&VEXL::RenderMethodConstants::gCrowdColour0",
    "&VEXL::RenderMethodConstants::gCrowdColour1"};
const char* const kMatrices[] = {"VEXL::ViewPort::gpProjectionMatrix",     "VEXL::ViewPort::gpViewMatrix",
                                 "VEXL::ViewPort::gpModelMatrix",          "VEXL::ViewPort::gpModelViewMatrix",
                                 "VEXL::ViewPort::gpViewProjectionMatrix", "VEXL::ViewPort::gpModelViewProjectionMatrix"};

class LibraryTest : public Gfx {};

TEST_F(LibraryTest, InitializeAndShutdownAddAndRemoveExactlyTheNamedConstructorsAndSymbols) {
  // The counts below are absolute, so the pool has to be empty before Initialize.
  ASSERT_EQ(VEXL::GlobalSymbolPool().Count(), 0u);
  ASSERT_TRUE(VEXL::Initialize());
  EXPECT_TRUE(library->IsInitialised());
  EXPECT_EQ(VEXL::GetLibrary(), library.get());

  EXPECT_EQ(VEXL::ConstructorPair().first().Count(), 3u);
  EXPECT_EQ(VEXL::ConstructorPair().second().Count(), 3u);
  for (const char* type : {"VEXL::TAR", "RenderMethod", "Model"})
    EXPECT_TRUE(holds(VEXL::ConstructorPair().first(), type)) << type;
  EXPECT_EQ(VEXL::RuntimeAllocatorPair().first().Count(), 2u);
  for (const char* type : {"VEXL::TAR", "VEXL::GeoPrimState"})
    EXPECT_TRUE(holds(VEXL::RuntimeAllocatorPair().first(), type)) << type;

  EXPECT_EQ(VEXL::GlobalSymbolPool().Count(), std::size(kConstants) + std::size(kMatrices));
  bool found = false;
  const auto* shadow = static_cast<const float*>(
      VEXL::SymbolPool::FindGlobal("&VEXL::RenderMethodConstants::gShadowColour", &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(shadow, VEXL::RenderMethodConstants::gShadowColour);
  EXPECT_EQ(shadow[1], 0.01f);
  const auto* projection = static_cast<const float*>(
      VEXL::SymbolPool::FindGlobal("&VEXL::RenderMethodConstants::gShadowProjectionMatrix", &found));
  // The four diagonal elements add up to 4, as they do in an identity matrix.
  EXPECT_EQ(projection[0] + projection[5] + projection[10] + projection[15], 4.0f);
  // The symbol stands for the address of the pointer variable, not for the matrix it points to, so
  // whoever resolved it also sees a later change of the pointer.
  EXPECT_EQ(VEXL::SymbolPool::FindGlobal("VEXL::ViewPort::gpViewMatrix", &found), &VEXL::ViewPort::gpViewMatrix);
  // In a 4 by 4 matrix index 5 is row 1, column 1, on the diagonal, and index 6 is the element
  // beside it.
  EXPECT_EQ(VEXL::gIdentityMatrix[5], 1.0f);
  EXPECT_EQ(VEXL::gIdentityMatrix[6], 0.0f);

  VEXL::Shutdown();
  for (const char* name : kConstants) EXPECT_FALSE(holds(VEXL::GlobalSymbolPool(), name)) << name;
  EXPECT_EQ(VEXL::GlobalSymbolPool().Count(), 0u);
  EXPECT_EQ(VEXL::ConstructorPair().first().Count(), 0u);
  EXPECT_EQ(VEXL::RuntimeAllocatorPair().first().Count(), 0u);
  EXPECT_EQ(VEXL::gpDriver, nullptr);
  EXPECT_EQ(rec->liveObjects(), 0);
  EXPECT_FALSE(library->IsInitialised());
  // Initialising again works as the first time.
  ASSERT_TRUE(VEXL::Initialize());
  // The same count as the first time shows that Shutdown left nothing behind and that Initialize
  // adds the full set again.
  EXPECT_EQ(VEXL::GlobalSymbolPool().Count(), std::size(kConstants) + std::size(kMatrices));
}

TEST_F(LibraryTest, InitializeFailsWithoutADriverOrWithoutALibrary) {
  VEXL::SetDriverFactory([](std::uint32_t) -> gfx::Driver* { return nullptr; });
  EXPECT_FALSE(VEXL::Initialize());
  VEXL::SetDriverFactory(gfx::createRecordingDriver);
  VEXL::Shutdown();
  // Moving the library out and destroying it leaves the fixture's pointer null and GetLibrary
  // without a library. The working driver factory is back by then, so the second failure can only
  // come from the missing library.
  std::unique_ptr<VEXL::Library> gone = std::move(library);
  gone.reset();
  EXPECT_EQ(VEXL::GetLibrary(), nullptr);
  EXPECT_FALSE(VEXL::Initialize());
  // Gives the fixture a library again, so TearDown finds what it finds after the other tests.
  library = std::make_unique<VEXL::Library>();
}

TEST_F(LibraryTest, ShutdownWithoutADisplayReleasesOnlyThePoolsAndTheDriver) {
  ASSERT_TRUE(VEXL::Initialize());
  // The recorder keeps its own log and also passes entries to the call log, so both are emptied
  // here and both must then hold just the driver's release.
  rec->take();
  calllog::take();
  VEXL::Shutdown();
  EXPECT_EQ(rec->take(), std::vector<std::string>{"Driver released"});
  EXPECT_TRUE(calllog::take() == std::vector<std::string>{"Driver released"});
}

TEST_F(LibraryTest, DisplaysBecomeCurrentAndAReleasedOneHandsOver) {
  ASSERT_TRUE(VEXL::Initialize());
  VEXL::Display* a = library->CreateDisplay();
  VEXL::Display* b = library->CreateDisplay();
  EXPECT_EQ(library->GetCurrentDisplay(), b);
  EXPECT_EQ(library->GetCullingDisplay(), b);
  // A new display goes to the head of the list and becomes current as well as the culling display.
  EXPECT_EQ(library->GetDisplays(), b);
  library->SetCurrentDisplay(a);
  EXPECT_EQ(library->GetCullingDisplay(), a);
  // Destroying the current display leaves none current, although b still exists. ReleaseDisplay
  // below differs: it hands over to a display that remains.
  library->DestroyDisplay(a);
  EXPECT_EQ(library->GetCullingDisplay(), nullptr);
  EXPECT_EQ(library->GetCurrentDisplay(), nullptr) << "a destroyed display is never left current";
  VEXL::Display* c = library->CreateDisplay();
  library->ReleaseDisplay(c);
  EXPECT_EQ(library->GetCurrentDisplay(), b) << "the first display drawing to its back buffer";
  EXPECT_EQ(library->GetDisplays(), b);
  // With a and c both gone from the list, b is its only entry.
  EXPECT_EQ(b->next, nullptr);
}

// --- Texture-stage blocks ---------------------------------------------------------

class StageBlocks : public Gfx {
 protected:
  void SetUp() override {
    Gfx::SetUp();
    VEXL::Display* d = makeDisplay(3);
    ASSERT_EQ(d->InitDevice(), 1);
    rec->take();
  }
  // Takes the whole log and keeps the stage calls, so each use covers the time since the last take
  // and other entries are lost. The blank after "SetTexture" keeps that prefix from matching the
  // stage state calls as well.
  std::vector<std::string> stageCalls() { return only(rec->take(), {"SetTextureStageState", "SetTexture "}); }
};

std::string tss(std::uint32_t stage, std::uint32_t type, std::uint32_t value) {
  return "SetTextureStageState " + std::to_string(stage) + " " + std::to_string(type) + " " + std::to_string(value);
}

TEST_F(StageBlocks, ANewBlockHoldsTheDefaultsAndTheDeviceWasToldThem) {
  // The values are indexed by column first and by stage second. By default only stage 0 is active,
  // the later stages are disabled, and each stage uses the texture coordinates of its own number.
  const TextureStageBlock block;
  EXPECT_EQ(block.values[VEXL::COL_COLOROP][0], gfx::TOP_MODULATE);
  EXPECT_EQ(block.values[VEXL::COL_ALPHAOP][0], gfx::TOP_SELECTARG1);
  EXPECT_EQ(block.values[VEXL::COL_COLOROP][5], gfx::TOP_DISABLE);
  EXPECT_EQ(block.values[VEXL::COL_COLORARG1][5], gfx::TA_TEXTURE);
  EXPECT_EQ(block.values[VEXL::COL_TEXCOORDINDEX][5], 5u);
  EXPECT_EQ(block.values[VEXL::COL_TEXCOORDINDEX][0], 0u);
  EXPECT_EQ(block.lastStage, 0);
  EXPECT_EQ(rec->stageState(3, gfx::TSS_TEXCOORDINDEX), 3u);
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
  // The device was told the defaults: nothing to send.
  TextureStageBlock::Apply(&block);
  EXPECT_TRUE(stageCalls().empty());
}

TEST_F(StageBlocks, AShorterBlockDisablesTheStagesTheLongerOneUsed) {
  TextureStageBlock four;
  four.lastStage = 3;
  for (std::uint32_t s = 1; s <= 3; ++s) four.values[VEXL::COL_COLOROP][s] = gfx::TOP_MODULATE;
  four.values[VEXL::COL_COLOROP][5] = gfx::TOP_ADDSIGNED2X;  // past the last stage: not sent
  TextureStageBlock::Apply(&four);
  // Stage 0 gets no call because its default is already modulate. Stages 1 to 3 go from disabled
  // (1) to modulate (4), one call each.
  EXPECT_EQ(stageCalls(), (std::vector<std::string>{tss(1, 1, 4), tss(2, 1, 4), tss(3, 1, 4)}));

  TextureStageBlock two;
  two.lastStage = 1;
  two.values[VEXL::COL_COLOROP][1] = gfx::TOP_MODULATE;
  TextureStageBlock::Apply(&two);
  // Stages 2 and 3 are disabled; 4-7 already were, so they get no call.
  EXPECT_EQ(stageCalls(), (std::vector<std::string>{tss(2, 1, 1), tss(3, 1, 1)}));
  TextureStageBlock::Apply(&two);
  EXPECT_TRUE(stageCalls().empty());
}

TEST_F(StageBlocks, SelectingTheDiffuseColourUnbindsTheStagesTexture) {
  struct Case {
    // What counts is the argument the operation selects: diffuse as the first argument unbinds
    // with SELECTARG1, but diffuse as the unselected second one does not. MODULATE uses both
    // arguments and keeps the texture even when both are diffuse.
    std::uint32_t op, arg1, arg2;
    bool unbinds;
  } cases[] = {{gfx::TOP_SELECTARG1, gfx::TA_DIFFUSE, gfx::TA_CURRENT, true},
               {gfx::TOP_SELECTARG2, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, true},
               {gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, false},
               {gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_DIFFUSE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op);
    // Reset brings blocks and device back to the defaults, so a case does not inherit the values
    // sent by the one before it.
    TextureStageBlock::Reset();
    // The address only stands for "something is bound"; there is no texture behind it.
    VEXL::TAR::gStageCache[0].texture = reinterpret_cast<gfx::Texture*>(0x10);
    rec->take();
    TextureStageBlock block;
    block.values[VEXL::COL_COLOROP][0] = c.op;
    block.values[VEXL::COL_COLORARG1][0] = c.arg1;
    block.values[VEXL::COL_COLORARG2][0] = c.arg2;
    TextureStageBlock::Apply(&block);
    const std::vector<std::string> calls = stageCalls();
    EXPECT_EQ(indexOf(calls, "SetTexture 0 null") >= 0, c.unbinds);
    EXPECT_EQ(VEXL::TAR::gStageCache[0].texture == nullptr, c.unbinds);
    // Applied once more, nothing changes and nothing is unbound again.
    TextureStageBlock::Apply(&block);
    EXPECT_TRUE(stageCalls().empty());
  }
  // The last two cases leave the made-up address in the cache, so it is cleared before the fixture
  // shuts the library down.
  VEXL::TAR::ResetStageCaches();
}

TEST_F(StageBlocks, ALastStageIndexFromAFileNeverReachesPastTheStages) {
  // 8 is the first index past the stages, and 0x7FFFFFFF is the largest value the field can hold,
  // where adding one would overflow.
  for (std::int32_t last : {8, 100, 0x7FFFFFFF}) {
    TextureStageBlock::Reset();
    rec->take();
    TextureStageBlock block;
    block.lastStage = last;
    // The result argument is changed in all stages because only differences are sent. The other
    // columns keep their defaults, so the count of calls equals the number of stages reached.
    for (std::uint32_t s = 0; s < VEXL::kStageCount; ++s) block.values[VEXL::COL_RESULTARG][s] = gfx::TA_TEMP;
    TextureStageBlock::Apply(&block);
    EXPECT_EQ(stageCalls().size(), 8u) << "one result argument per stage, no more";
    EXPECT_EQ(rec->stageState(7, gfx::TSS_RESULTARG), gfx::TA_TEMP);
  }
  // A negative index sets no stage and disables them all.
  TextureStageBlock::Reset();
  rec->take();
  TextureStageBlock none;
  none.lastStage = -5;
  TextureStageBlock::Apply(&none);
  // Only stage 0 needs a call, as stages 1 to 7 are disabled by default.
  EXPECT_EQ(stageCalls(), std::vector<std::string>{tss(0, 1, 1)});
}

TEST_F(StageBlocks, NothingIsSentWhileAPixelShaderIsBound) {
  std::uint32_t handle = 0;
  const std::uint32_t function[] = {gfx::psVersion(1, 1), gfx::SHADER_END};
  ASSERT_EQ(VEXL::gpDevice->CreatePixelShader(function, &handle), gfx::OK);
  STATE_setPixelShader(handle);
  rec->take();
  TextureStageBlock block;
  block.values[VEXL::COL_COLOROP][0] = gfx::TOP_ADDSIGNED2X;
  TextureStageBlock::Apply(&block);
  EXPECT_TRUE(stageCalls().empty());
  STATE_clearPixelShader();
  // The same block now sends its colour operation. The apply made while the shader was bound must
  // therefore not count as sent, or this one would find no difference and the device would keep
  // the old value.
  TextureStageBlock::Apply(&block);
  EXPECT_EQ(stageCalls(), std::vector<std::string>{tss(0, 1, 9)});
  VEXL::gpDevice->DeletePixelShader(handle);
}

TEST_F(StageBlocks, ApplyAllSendsTheStagesTheDeviceHasAndDisablesTheRest) {
  VEXL::Shutdown();
  // The limit of three stages has to be in place before the display and its device are made again.
  rec->config.caps.MaxTextureBlendStages = 3;
  VEXL::Display* d = makeDisplay(3);
  ASSERT_EQ(d->InitDevice(), 1);
  rec->take();
  TextureStageBlock block;
  block.values[VEXL::COL_TEXCOORDINDEX][6] = 2;
  TextureStageBlock::ApplyAll(&block);
  const std::vector<std::string> calls = stageCalls();
  // ApplyAll sends without comparing: stages 0 to 2 get all 17 states each, stages 3 to 7 get
  // three each, which makes 51 + 15 = 66 calls. The first call for stage 3 is therefore at index
  // 51.
  ASSERT_EQ(calls.size(), 3u * 17 + 5 * 3);
  EXPECT_EQ(calls[3 * 17], tss(3, 1, 1));
  EXPECT_EQ(calls[3 * 17 + 1], tss(3, 4, 1));
  EXPECT_EQ(calls[3 * 17 + 2], tss(3, 11, 3));
  EXPECT_EQ(calls.back(), tss(7, 11, 7));
  // The coordinate index of a disabled stage still comes from the block: 2 here, where the default
  // for stage 6 would be 6.
  EXPECT_EQ(rec->stageState(6, gfx::TSS_TEXCOORDINDEX), 2u);
}

// --- Loaded objects ---------------------------------------------------------------

TEST_F(LibraryTest, ALoadedObjectGetsItsGeometryStateFromTheRuntimeConstructor) {
  ASSERT_TRUE(VEXL::Initialize());
  tools::ElfWriter w;
  const int data = w.addSection(".data", std::vector<std::uint8_t>(4, 0));
  // The symbol's name carries the type and, after RUNTIME_ALLOC::, the statement text. It stays
  // undefined in the object, and pointTo makes the data word refer to it, so loading has to create
  // the state and store its address there.
  const int state = w.undefinedSymbol(tools::qualifiedName(
      "VEXL::GeoPrimState", "RUNTIME_ALLOC::SetShading=VEXL::S_FLAT;PCEXTOBJ_SetFillMode=VEXL::PCFM_WIREFRAME;"));
  w.pointTo(data, 0, state);
  std::vector<std::uint8_t> bytes;
  std::string error;
  tools::ElfLayout layout;
  ASSERT_TRUE(w.write(&bytes, &error, &layout)) << error;
  // The image comes from the platform heap because the object holds 32-bit addresses. It is taken
  // without the tracking hook, so the test frees it with MEM_free itself.
  auto* image = static_cast<std::uint8_t*>(MEM_alloc("gfx test image", static_cast<std::int32_t>(bytes.size()), 0));
  std::memcpy(image, bytes.data(), bytes.size());
  {
    // The loader lives in a scope of its own so that it unloads while the image still exists; the
    // image is freed only after that.
    DynamicLoader loader;
    ASSERT_TRUE(loader.Load(image, static_cast<std::uint32_t>(bytes.size()))) << reports();
    const std::uint8_t* word = image + layout.sectionOffsets[data];
    // The word is put together from bytes, lowest first, so 78 56 34 12 gives 0x12345678. The top
    // byte is made unsigned before its shift, since shifting it as an int could reach the sign
    // bit.
    const auto* made = static_cast<const VEXL::GeoPrimState*>(
        port::fromAddr32(word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->shading, 0);
    EXPECT_EQ(made->fillMode, 2);
    // The text does not mention the depth test, so this field shows the default beside the two
    // values that were set.
    EXPECT_EQ(made->depthTestMethod, 4);
  }
  // Unloading freed it (the fixture checks every block came back).
  MEM_free(image);
}

}  // namespace
}  // namespace gfxtest
