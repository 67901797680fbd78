/*
 * Checks which render state calls a GeoPrimState makes on the recording device, and how such a
 * state is built from statement text. The fixture gives each test an initialised device and an
 * empty recorder log; the apply tests then change a state, apply it and compare what was logged
 * since the last take. Apply sends differences from what went before, so the order of applies
 * inside a test decides the expected calls. The text tests read fields back from the built state
 * and use the captured reports as a second result. The parser that cuts text into names and values
 * is tested by itself at the end.
 */
#include "gfx/geoprimstate.h"

#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "gfx_fixture.h"

namespace gfxtest {
namespace {

using VEXL::GeoPrimState;

class GeoPrim : public Gfx {
 protected:
  void SetUp() override {
    Gfx::SetUp();
    display = makeDisplay(3);
    ASSERT_EQ(display->InitDevice(), 1);
    rec->take();
  }

  // A state made from a statement text (freed by the fixture's own check).
  GeoPrimState made(const char* spec, std::uint8_t* flag = nullptr) {
    // A caller that does not ask for the flag gets this local in its place, so CreateFromText is
    // handed a real address either way.
    std::uint8_t ignored = 0;
    GeoPrimState* s = GeoPrimState::CreateFromText(spec, nullptr, flag ? flag : &ignored);
    EXPECT_NE(s, nullptr) << spec;
    if (!s) return {};
    // The state is copied out before Destroy gives its block back, so the tests can read fields
    // without owning anything. After a null result the failure is already recorded and a default
    // state is returned, which lets the rest of a case table run.
    GeoPrimState copy = *s;
    GeoPrimState::Destroy(s);
    return copy;
  }

  VEXL::Display* display = nullptr;
};

TEST_F(GeoPrim, TheDefaultStateOnAFreshDeviceSendsEachStateOnceThenNothing) {
  const GeoPrimState state;
  // The display's default z write is what the device already holds after
  // set-up, but the library does not know that: it is sent.
  EXPECT_TRUE(GeoPrimState::Apply(&state));
  // Thirteen calls, compared in order as well as in content. A state added to Apply, or sent at
  // another point, has to be entered here at the same place.
  EXPECT_EQ(rec->take(), (std::vector<std::string>{rs(14, 1), rs(8, 3), rs(171, 1), rs(22, 1), rs(9, 2), rs(29, 0),
                                                   rs(23, 4), rs(19, 5), rs(20, 6), rs(15, 1), rs(24, 16), rs(25, 5),
                                                   rs(27, 0)}));
  EXPECT_EQ(STATE_getPrimitiveType(), gfx::PT_TRIANGLELIST);
  EXPECT_TRUE(GeoPrimState::Apply(&state));
  EXPECT_TRUE(rec->take().empty());
}

TEST_F(GeoPrim, OnlyTheStatesThatChangedAreSent) {
  GeoPrimState a;
  // This first apply puts the defaults on the device and the take drops them. Without it the first
  // case would log the whole default set and not just its own change.
  GeoPrimState::Apply(&a);
  rec->take();
  struct Case {
    const char* what;
    void (*change)(GeoPrimState*);
    std::vector<std::string> calls;
  } cases[] = {
      {"blend mode 5", [](GeoPrimState* s) { s->SetAlphaBlendMode(5); }, {rs(171, 3), rs(19, 2), rs(20, 2)}},
      {"cull clockwise",
       [](GeoPrimState* s) {
         s->SetCullEnable(1);
         s->SetCullDirection(0);
       },
       {rs(22, 2)}},
      {"cull byte only", [](GeoPrimState* s) { s->SetCullEnable(0x101); }, {}},
      {"flat", [](GeoPrimState* s) { s->SetShading(0); }, {rs(9, 1), rs(29, 0)}},
      {"specular", [](GeoPrimState* s) { s->SetShading(2); }, {rs(9, 2), rs(29, 1)}},
      {"unknown shading", [](GeoPrimState* s) { s->SetShading(7); }, {}},
      {"alpha", [](GeoPrimState* s) { s->SetTransparencyMethod(1); }, {rs(27, 1)}},
      {"chroma key", [](GeoPrimState* s) { s->SetTransparencyMethod(2); }, {}},
      {"patch", [](GeoPrimState* s) { s->patchSegments = 4.5f; },
       {"SetRenderState 164 " + std::to_string(VEXL::FloatState(4.5f)), rs(163, 0)}},
      {"patch fraction", [](GeoPrimState* s) { s->patchSegments = 4.75f; }, {}},
      {"z write off", [](GeoPrimState* s) { s->SetZWriteEnable(0); }, {rs(14, 0)}},
      {"alpha test",
       [](GeoPrimState* s) {
         s->SetAlphaTestEnable(0);
         s->SetAlphaCompareValue(200);
       },
       {rs(15, 0), rs(24, 200)}},
  };
  // One state runs through the whole table, so each row lists the difference from the row before,
  // not from the defaults. Shading sends its two states together: "flat" repeats 29 as 0 although
  // it was 0 already, and "specular" then sends 9 as 2 and 29 as 1. The cull value 0x101 sends
  // nothing because its low byte is still 1. Going from 4.5 to 4.75 patch segments sends nothing
  // either, as the whole part stays 4.
  GeoPrimState state;
  for (const Case& c : cases) {
    c.change(&state);
    GeoPrimState::Apply(&state);
    EXPECT_EQ(rec->take(), c.calls) << c.what;
  }
}

TEST_F(GeoPrim, BlendPresetsSetSourceDestinationAndOperation) {
  struct Case {
    std::int32_t mode;
    bool known;
    std::int32_t source, destination, operation;
  } cases[] = {{0, true, 2, 1, 1}, {1, true, 5, 6, 1}, {2, true, 5, 2, 1}, {3, true, 5, 1, 1},
               {4, true, 9, 1, 1}, {5, true, 2, 2, 3}, {6, false, 2, 2, 3}, {-1, false, 2, 2, 3}};
  // The custom modes keep the factors they find.
  GeoPrimState s;
  // The rows depend on their order because s is reused. Mode 5 leaves 2, 2, 3, and the rows for 6
  // and -1 expect exactly these values again: SetAlphaBlendMode returns false for them and leaves
  // the factors alone, yet still stores the mode number.
  for (const Case& c : cases) {
    EXPECT_EQ(s.SetAlphaBlendMode(c.mode), c.known) << c.mode;
    EXPECT_EQ(s.alphaBlendMode, c.mode);
    EXPECT_EQ(s.blendSource, c.source) << c.mode;
    EXPECT_EQ(s.blendDestination, c.destination);
    EXPECT_EQ(s.blendOperation, c.operation);
  }
}

TEST_F(GeoPrim, StatementTextsSetTheStateStatementByStatement) {
  // The member pointer names the one field a row checks. Rows that expect the default, such as
  // shading 1 or fill mode 3 at the end, show that the statement was passed over. Only the exact
  // word "true" switches something on: "TRUE" and "no" both give 0. The last semicolon may be
  // missing.
  struct Case {
    const char* spec;
    std::int32_t GeoPrimState::*field;
    std::int32_t value;
  } cases[] = {
      {"SetPrimitiveType=VEXL::PT_TRIANGLESTRIP;", &GeoPrimState::primitiveType, 5},
      {"SetPrimitiveType=VEXL::PT_SPRITE;", &GeoPrimState::primitiveType, -1},
      {"SetShading=VEXL::S_SPECULAR;", &GeoPrimState::shading, 2},
      {"SetDepthTestMethod=VEXL::DTM_ALWAYS;", &GeoPrimState::depthTestMethod, 8},
      {"SetAlphaTestMethod=VEXL::ATM_NOTEQUAL", &GeoPrimState::alphaTestMethod, 6},
      {"SetTransparencyMethod=VEXL::TM_CHROMAKEY;", &GeoPrimState::transparencyMethod, 2},
      {"SetCullEnable=true;", &GeoPrimState::cullEnable, 1},
      {"SetTextureEnable=false;", &GeoPrimState::textureEnable, 0},
      {"SetAlphaTestEnable=TRUE;", &GeoPrimState::alphaTestEnable, 0},
      {"SetAlphaCompareValue=128;", &GeoPrimState::alphaCompareValue, 128},
      {"SetAlphaBlendMode=VEXL::ABM_ADD;", &GeoPrimState::blendDestination, 2},
      {"PCEXTOBJ_SetCullDirection=VEXL::PCCD_CW;", &GeoPrimState::cullDirection, 0},
      {"PCEXTOBJ_SetFillMode=VEXL::PCFM_POINT;", &GeoPrimState::fillMode, 1},
      {"PCEXTOBJ_SetBlendOperation=VEXL::PCBO_MAX;", &GeoPrimState::blendOperation, 5},
      {"PCEXTOBJ_SetZWritesEnable=true;", &GeoPrimState::zWrite, 1},
      {"PCEXTOBJ_SetZWritesEnable=no;", &GeoPrimState::zWrite, 0},
      // Names that change nothing, and names nobody knows.
      {"SetTextureCoordType=VEXL::TCT_UV;SetChromaColour=0xff00ff;SetFogColour=1;", &GeoPrimState::shading, 1},
      {"PCEXTOBJ_SetSomethingElse=VEXL::PCFM_POINT;", &GeoPrimState::fillMode, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(made(c.spec).*c.field, c.value) << c.spec;
  // An unknown statement name is skipped without a report, unlike an unknown value for a known
  // statement.
  EXPECT_TRUE(reports().empty()) << reports();

  const GeoPrimState blend = made("PCEXTOBJ_SetAlphaBlend=VEXL::PCBF_ONE,VEXL::PCBF_ONE,VEXL::PCBO_ADD;");
  EXPECT_EQ(blend.blendSource, 2);
  EXPECT_EQ(blend.blendDestination, 2);
  EXPECT_EQ(blend.blendOperation, 1);
  EXPECT_EQ(made("PCEXTOBJ_SetNumPatchSegments=6;").patchSegments, 6.0f);
  EXPECT_EQ(made("PCEXTOBJ_SetNumPatchSegments=2.5;").patchSegments, 2.5f);

  // The flag starts at 0 for both texts, so the 1 can only come from the UID statement, which has
  // no value and changes no field checked here.
  std::uint8_t flag = 0;
  made("SetShading=VEXL::S_FLAT;UID;", &flag);
  EXPECT_EQ(flag, 1);
  flag = 0;
  made("SetShading=VEXL::S_FLAT", &flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(GeoPrim, TheBlendOperationNeedsADeviceThatBlendsByOperation) {
  // The device capabilities are changed between Shutdown and the new display, so the whole set-up
  // runs with them. The display from SetUp belongs to the earlier initialisation, hence the new
  // pointer. The operation then stays at its default 1 where the same text gave 5 before, and no
  // report is made.
  VEXL::Shutdown();
  rec->config.caps.PrimitiveMiscCaps &= ~gfx::PMISCCAPS_BLENDOP;
  display = makeDisplay(3);
  ASSERT_EQ(display->InitDevice(), 1);
  EXPECT_EQ(made("PCEXTOBJ_SetBlendOperation=VEXL::PCBO_MAX;").blendOperation, 1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(GeoPrim, BadNamesAndValuesAreReportedAndLeaveADefault) {
  // What is left after a bad value depends on the kind of value. An unknown name is stored as 0,
  // so shading becomes 0 and not its default 1, while a bad number leaves the field as it was,
  // here 16. The names one step longer and shorter than S_FLAT rule out prefix matches, and
  // 99999999999 does not fit in 32 bits. A missing second blend factor is read as an empty value.
  struct Case {
    const char* spec;
    std::int32_t GeoPrimState::*field;
    std::int32_t value;
    const char* report;
  } cases[] = {
      {"SetShading=VEXL::S_FLATTER;", &GeoPrimState::shading, 0,
       "INTERNAL ERROR: Invalid GeoPrimState function parameter 'VEXL::S_FLATTER'\n"},
      {"SetShading=VEXL::S_FLA;", &GeoPrimState::shading, 0,
       "INTERNAL ERROR: Invalid GeoPrimState function parameter 'VEXL::S_FLA'\n"},
      {"SetShading;", &GeoPrimState::shading, 0, "INTERNAL ERROR: Invalid GeoPrimState function parameter ''\n"},
      {"SetAlphaCompareValue=12x;", &GeoPrimState::alphaCompareValue, 16,
       "INTERNAL ERROR: Invalid GeoPrimState value 12x\n"},
      {"SetAlphaCompareValue=99999999999;", &GeoPrimState::alphaCompareValue, 16,
       "INTERNAL ERROR: Invalid GeoPrimState value 99999999999\n"},
      {"PCEXTOBJ_SetFillMode=VEXL::PCFM_SOLIDS;", &GeoPrimState::fillMode, 0,
       "INTERNAL ERROR: Invalid GeoPrimState value VEXL::PCFM_SOLIDS\n"},
      {"SetChromaColour=ff00ff;", &GeoPrimState::shading, 1, "INTERNAL ERROR: Invalid GeoPrimState value ff00ff\n"},
      {"PCEXTOBJ_SetAlphaBlend=VEXL::PCBF_ONE;", &GeoPrimState::blendDestination, 0,
       "INTERNAL ERROR: Invalid GeoPrimState value \n"},
  };
  for (const Case& c : cases) {
    reports().clear();
    EXPECT_EQ(made(c.spec).*c.field, c.value) << c.spec;
    // The report is searched for and not compared whole, because one text may cause several; the
    // single blend factor leaves two values missing.
    EXPECT_NE(reports().find(c.report), std::string::npos) << c.spec << " reported: " << reports();
  }
  float patch = made("PCEXTOBJ_SetNumPatchSegments=lots;").patchSegments;
  EXPECT_EQ(patch, 1.0f);
  EXPECT_EQ(GeoPrimState::CreateFromText(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(GeoPrim, AStateWithoutTexturesUnbindsEveryBoundStage) {
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(VEXL::gpDevice->CreateTexture(8, 8, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture), gfx::OK);
  // The texture is bound on the device and entered in the stage cache by hand, so that both agree.
  // Apply finds the stages to unbind through the cache: only stage 2 gets a call.
  VEXL::gpDevice->SetTexture(2, texture);
  VEXL::TAR::gStageCache[2].texture = texture;
  VEXL::TAR::gStageCache[2].filter = 1;
  rec->take();
  GeoPrimState state;
  state.SetTextureEnable(0);
  GeoPrimState::Apply(&state);
  EXPECT_EQ(only(rec->take(), {"SetTexture "}), std::vector<std::string>{"SetTexture 2 null"});
  EXPECT_EQ(VEXL::TAR::gStageCache[2].texture, nullptr);
  EXPECT_EQ(VEXL::TAR::gStageCache[2].filter, 1) << "only the texture is forgotten";
  EXPECT_EQ(rec->state().textures[2], nullptr);
  GeoPrimState::Apply(&state);
  EXPECT_TRUE(only(rec->take(), {"SetTexture "}).empty());
  // Drops the reference from CreateTexture; the fixture expects no live recording objects at the
  // end.
  texture->Release();
}

TEST_F(GeoPrim, ZWritesSetDirectlyKeepTheDisplaysCacheTrue) {
  GeoPrimState off;
  off.SetZWriteEnable(0);
  GeoPrimState byDisplay;  // -1: the display's default (on)
  GeoPrimState::Apply(&byDisplay);
  GeoPrimState::Apply(&off);
  GeoPrimState::Apply(&byDisplay);
  // The last apply must turn z writes back on, though the display's cache
  // had seen "on" before.
  EXPECT_EQ(only(rec->take(), {"SetRenderState 14"}), (std::vector<std::string>{rs(14, 1), rs(14, 0), rs(14, 1)}));
  EXPECT_EQ(rec->renderState(gfx::RS_ZWRITEENABLE), 1u);
  // A display default of off.
  display->SetZWriteEnable(0);
  GeoPrimState::Apply(&off);
  // This state was made while the display's default was on, yet it now gives off: -1 is looked up
  // at each apply, not when the state is made.
  GeoPrimState::Apply(&byDisplay);
  EXPECT_EQ(rec->renderState(gfx::RS_ZWRITEENABLE), 0u);
}

TEST_F(GeoPrim, NamesAreComparedWhole) {
  struct Case {
    const char* name;
    std::int32_t value;
    bool pc;
  } cases[] = {{"VEXL::PT_POINTLIST", 1, false},   {"VEXL::ABM_CUSTOM", 6, false},   {"VEXL::CD_CLOCKWISE", 2, false},
               {"VEXL::DBT_W", 2, false},          {"VEXL::TCT_STQ", 0, false},      {"VEXL::PCBF_BOTHINVSRCALPHA", 13, true},
               {"VEXL::PCBO_REVSUBTRACT", 3, true}, {"VEXL::PCCD_CCW", 1, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.pc ? VEXL::GeoPrimState_parsePcValue(c.name) : VEXL::GeoPrimState_parseName(c.name), c.value)
        << c.name;
    // Each table knows only its own names.
    reports().clear();
    // A return of 0 alone does not mean an unknown name, since VEXL::TCT_STQ is 0 in its own
    // table. The report is what tells the two apart.
    EXPECT_EQ(c.pc ? VEXL::GeoPrimState_parseName(c.name) : VEXL::GeoPrimState_parsePcValue(c.name), 0);
    EXPECT_FALSE(reports().empty());
  }
  // The comparison is case-sensitive, and a null name gives 0 like an unknown one.
  EXPECT_EQ(VEXL::GeoPrimState_parseName("vexl::pt_pointlist"), 0);
  EXPECT_EQ(VEXL::GeoPrimState_parseName(nullptr), 0);
}

// --- The statement parser -------------------------------------------------------

std::string dump(const VEXL::TARStatements& spec) {
  // Writes each statement as its name with the values in brackets, so a whole parse compares as
  // one string; a statement without values shows as "UID()".
  std::string out;
  for (std::uint32_t i = 0; i < spec.count; ++i) {
    const VEXL::SpecStatement& s = spec.statements[i];
    out += s.name;
    out += "(";
    for (std::uint32_t v = 0; v < s.valueCount; ++v) out += (v ? "," : "") + std::string(s.values[v]);
    out += ")";
  }
  return out;
}

TEST_F(GeoPrim, TheStatementParserCutsNamesAndValues) {
  // Empty names and values are dropped, so "c=,,2," keeps just the 2. A comma ends a name as an
  // equals sign does: "x,y" gives x(y). In "a=1=2" the word before the second sign turns into a
  // name, which leaves a without values and gives 1 the value 2.
  struct Case {
    const char* text;
    const char* statements;
    bool reported;
  } cases[] = {
      {"SHAPENAME=abcd,3;SetFilterMode=VEXL::FM_POINT;", "SHAPENAME(abcd,3)SetFilterMode(VEXL::FM_POINT)", false},
      {"UID;SetShading=VEXL::S_FLAT", "UID()SetShading(VEXL::S_FLAT)", false},
      {",;=;UID", "UID()", false},
      {"a=1,2,3", "a(1,2,3)", false},
      {"a=;b=1;;;c=,,2,", "a()b(1)c(2)", false},
      {"", "", false},
      {";;;", "", false},
      {"lonely", "lonely()", false},
      {"x,y;z", "x(y)z()", false},
      // A second '=' closes the statement before it, with a report.
      {"a=1=2;b=3", "a()1(2)b(3)", true},
      {"a=b=;", "a()b()", true},
  };
  for (const Case& c : cases) {
    reports().clear();
    VEXL::TARStatements spec;
    ASSERT_TRUE(VEXL::TAR_parseSpec(c.text, &spec)) << c.text;
    EXPECT_EQ(dump(spec), c.statements) << c.text;
    EXPECT_EQ(!reports().empty(), c.reported) << c.text << ": " << reports();
    // The spec is freed only after dump has read its names and values, and in each round, since
    // the fixture fails a test that leaves blocks behind.
    VEXL::TAR_freeSpec(&spec);
  }
  VEXL::TARStatements spec;
  EXPECT_FALSE(VEXL::TAR_parseSpec(nullptr, &spec));
  // A refused null text leaves the count at 0, so a loop over the statements does nothing.
  EXPECT_EQ(spec.count, 0u);
}

}  // namespace
}  // namespace gfxtest
