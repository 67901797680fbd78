// Effect techniques: parsing, validation against the capabilities and the
// device, selection per group; the checks of descriptions from files.
#include "gfx/effect.h"

#include "gfx/buffers.h"
#include "gfx/pcode.h"
#include "gfx/pcode_build.h"
#include "object_fixture.h"
#include "port/addr32.h"

namespace gfxtest {
namespace {

namespace build = VEXL::build;
using build::Words;

// One pass: a vertex format, no pixel shader, the stage block, and extras.
build::Pass fixedPass(const VEXL::TextureStageBlock& block = VEXL::TextureStageBlock(),
                      std::vector<Words> extra = {}) {
  // The order is part of the contract: index 0 is the vertex format, 1 the pixel shader and 2 the
  // stage block. APixelShaderNewerThanTheDevicesIsNotMade replaces assignments[1] by position.
  build::Pass p;
  p.assignments = {build::VertexFormatAssignment(gfx::FVF_XYZ | gfx::FVF_DIFFUSE), build::PixelShaderAssignment({}),
                   build::StageBlockAssignment(block)};
  // Extras go behind the three fixed assignments, so the indices of those never shift.
  p.assignments.insert(p.assignments.end(), extra.begin(), extra.end());
  return p;
}

// Sets only the group and the passes; the technique's own assignments stay empty, so a test that
// needs one fills the structure itself.
build::Technique technique(std::uint32_t group, std::vector<build::Pass> passes) {
  build::Technique t;
  t.group = group;
  t.passes = std::move(passes);
  return t;
}

// Encodes the techniques behind a declaration of a single FLOAT3. Group numbers in the techniques
// must lie below groups. A failed encoding is reported but does not end the test, because a
// function that returns a value cannot use ASSERT.
Words describe(std::uint32_t groups, std::vector<build::Technique> techniques) {
  build::Effect e;
  e.groups = groups;
  e.declaration = build::Declaration(0, {{0, gfx::DECL_TYPE_FLOAT3}});
  e.techniques = std::move(techniques);
  Words out;
  std::string error;
  EXPECT_TRUE(build::Encode(e, &out, &error)) << error;
  return out;
}

// Changes one value, the first of the chosen column, and leaves the rest at their defaults, so a
// verdict that differs from the plain block's comes from that value.
VEXL::TextureStageBlock block(std::uint32_t column, std::uint32_t value) {
  VEXL::TextureStageBlock b;
  b.values[column][0] = value;
  return b;
}

// Tests change rec->config first and call Ready() afterwards, so that the library starts with the
// capabilities they want.
class EffectTest : public GfxObjects {
 protected:
  // The validity of each technique of a description.
  std::vector<int> validity(const Words& d) {
    // The size passed is the number of 32-bit words, not of bytes.
    VEXL::ETTObject* e = VEXL::ETTObject::Create(d.data(), static_cast<std::uint32_t>(d.size()));
    EXPECT_NE(e, nullptr);
    std::vector<int> out;
    // EXPECT_NE above does not stop the function, so the loop tests e itself; a failed creation
    // gives an empty list, which matches no expected result.
    for (std::uint32_t t = 0; e && t < e->techniqueCount; ++t) out.push_back(e->IsValid(t) ? 1 : 0);
    VEXL::ETTObject::Destroy(e);
    return out;
  }
};

TEST_F(EffectTest, TheStaticMethodsSelectTheirFixedFunctionTechniques) {
  Ready();
  VEXL::RenderMethod* gouraud = VEXL::RenderMethod::FindRegistered("Gouraud");
  VEXL::RenderMethod* texture = VEXL::RenderMethod::FindRegistered("Texture");
  ASSERT_TRUE(gouraud && texture);
  // The numbers are technique indices counted over the whole effect, not within a group: slot 1 of
  // "Texture" gives 4.
  EXPECT_EQ(gouraud->Effect()->GetTechniqueForSlot(0), 1);
  EXPECT_EQ(texture->Effect()->GetTechniqueForSlot(0), 1);
  EXPECT_EQ(texture->Effect()->GetTechniqueForSlot(1), 4);
  // The method holds its program block as a 32-bit address, which has to be turned back into a
  // pointer. Program(slot) must then agree with looking up the slot's selected technique in that
  // block: 1 for slot 0 of "Gouraud", 4 for slot 1 of "Texture".
  const auto* block = port::fromAddr32<const std::uint32_t>(gouraud->programs);
  EXPECT_EQ(gouraud->Program(0), VEXL::PCode::FindProgram(1, block));
  EXPECT_EQ(texture->Program(1), VEXL::PCode::FindProgram(4, port::fromAddr32<const std::uint32_t>(texture->programs)));
}

TEST_F(EffectTest, AShaderTechniqueFirstGivesWayToTheFixedFunctionOne) {
  Ready();
  build::Pass shaders;
  // A vertex shader stands where fixedPass has a vertex format; the pixel shader is empty in both,
  // so the vertex side is what tells the two techniques apart.
  shaders.assignments = {build::VertexShaderAssignment(build::VertexShaderFunction(1, 1, {1})),
                         build::PixelShaderAssignment({}), build::StageBlockAssignment(VEXL::TextureStageBlock())};
  // Both techniques belong to group 0, so the second is reached only when the first is found
  // invalid.
  const Words d = describe(1, {technique(0, {shaders}), technique(0, {fixedPass()})});
  VEXL::ETTObject* e = VEXL::ETTObject::Create(d.data(), static_cast<std::uint32_t>(d.size()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetTechniqueForSlot(0), 1);
  EXPECT_FALSE(e->IsValid(0)) << "a vertex shader the device validates in no pass";
  // Read after the validity checks, so a validation that switched software processing on and left
  // it on would show here.
  EXPECT_EQ(rec->state().renderStates[gfx::RS_SOFTWAREVERTEXPROCESSING], 0u) << "software processing off again";
  VEXL::ETTObject::Destroy(e);
}

TEST_F(EffectTest, AssignmentsAreCheckedAgainstTheCapabilities) {
  struct Case {
    const char* what;
    std::vector<Words> extra;
    VEXL::TextureStageBlock stages;
    // A plain function pointer, so the lambdas below must not capture anything.
    void (*caps)(gfx::Caps*);
    int valid;
  };
  const auto noSubtract = [](gfx::Caps* c) { c->TextureOpCaps &= ~gfx::texOpCap(gfx::TOP_SUBTRACT); };
  const auto noTemp = [](gfx::Caps* c) { c->PrimitiveMiscCaps &= ~gfx::PMISCCAPS_TSSARGTEMP; };
  const auto noBlendOp = [](gfx::Caps* c) { c->PrimitiveMiscCaps &= ~gfx::PMISCCAPS_BLENDOP; };
  // Both bits go, since either operation would be a reason to accept argument 0.
  const auto noLerp = [](gfx::Caps* c) {
    c->TextureOpCaps &= ~(gfx::texOpCap(gfx::TOP_MULTIPLYADD) | gfx::texOpCap(gfx::TOP_LERP));
  };
  const auto twoStages = [](gfx::Caps* c) { c->MaxTextureBlendStages = 2; };
  const auto none = [](gfx::Caps*) {};
  // The first number of a StateAssignment is an offset into the geometry state, the second the
  // value put there. Several rows sit at a limit: a compare of 8 passes and one of 9 fails, a
  // destination blend of 13 passes and a source blend of 14 fails. Rows that take a capability
  // away are paired, where possible, with the same block under full capabilities.
  const Case cases[] = {
      {"add signed 2x", {}, block(VEXL::COL_COLOROP, gfx::TOP_ADDSIGNED2X), none, 1},
      {"add signed 2x without subtract", {}, block(VEXL::COL_COLOROP, gfx::TOP_ADDSIGNED2X), noSubtract, 0},
      {"an operation outside 1-26", {}, block(VEXL::COL_ALPHAOP, 27), none, 0},
      {"operation 17, which the device lacks", {}, block(VEXL::COL_COLOROP, 17), none, 0},
      {"the temporary register without its cap", {}, block(VEXL::COL_COLORARG1, gfx::TA_TEMP), noTemp, 0},
      {"a result argument without the temporary register", {}, block(VEXL::COL_RESULTARG, gfx::TA_TEMP), noTemp, 0},
      {"argument 0 without multiply-add or lerp", {}, block(VEXL::COL_COLORARG0, gfx::TA_TEXTURE), noLerp, 0},
      {"argument 0 with them", {}, block(VEXL::COL_COLORARG0, gfx::TA_TEXTURE), none, 1},
      {"a last stage past the device's", {}, [] {
         VEXL::TextureStageBlock b;
         // With two stages the device has stages 0 and 1, so 3 is too high even though no
         // operation in the block was touched.
         b.lastStage = 3;
         return b;
       }(), twoStages, 0},
      {"a depth compare of 9", {build::StateAssignment(16, 9)}, {}, none, 0},
      {"an alpha compare of 8", {build::StateAssignment(32, 8)}, {}, none, 1},
      {"a blend operation without its cap", {build::StateAssignment(48, 1)}, {}, noBlendOp, 0},
      {"a source blend of 14", {build::StateAssignment(52, 14)}, {}, none, 0},
      {"a destination blend of 13", {build::StateAssignment(56, 13)}, {}, none, 1},
      {"a texture binding past the stages", {build::TextureAssignment(2, 0)}, {}, twoStages, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The library is shut down before the capabilities change, so that Ready() starts it again
    // with this case's set and not the one before.
    VEXL::Shutdown();
    // Starting from the defaults each time keeps one case's removed bits out of the next.
    rec->config.caps = gfx::recordingDefaultCaps();
    c.caps(&rec->config.caps);
    Ready();
    // One technique goes in, so the expected list has one entry, the case's verdict.
    EXPECT_EQ(validity(describe(1, {technique(0, {fixedPass(c.stages, c.extra)})})), std::vector<int>{c.valid});
  }
}

TEST_F(EffectTest, APassTheDeviceDrawsInTwoPassesIsInvalid) {
  // The pass itself is the plain one that other tests find valid; only the device's answer of two
  // passes instead of one makes it fail.
  rec->config.validatePasses = 2;
  Ready();
  EXPECT_EQ(validity(describe(1, {technique(0, {fixedPass()})})), std::vector<int>{0});
}

TEST_F(EffectTest, APixelShaderNewerThanTheDevicesIsNotMade) {
  rec->config.caps.VertexShaderVersion = gfx::vsVersion(1, 1);
  rec->config.caps.PixelShaderVersion = gfx::psVersion(1, 1);
  Ready();
  const auto pass = [](std::uint32_t minor) {
    build::Pass p = fixedPass();
    // Index 1 is the pixel shader slot of fixedPass; replacing it keeps the pass at one pixel
    // shader, where an appended one would make two.
    p.assignments[1] = build::PixelShaderAssignment(build::PixelShaderFunction(1, minor, {5}));
    return p;
  };
  // Technique 0 asks for pixel shader 1.4 and technique 1 for 1.1, on a device that offers 1.1.
  const Words d = describe(1, {technique(0, {pass(4)}), technique(0, {pass(1)})});
  VEXL::ETTObject* e = VEXL::ETTObject::Create(d.data(), static_cast<std::uint32_t>(d.size()));
  ASSERT_NE(e, nullptr);
  // A shader that is too new does not make Create fail: the assignment is flagged, its shader
  // stays null, and the technique counts as invalid.
  EXPECT_TRUE(e->mpTechniques[0].mpPasses[0].mpStateAssignments[1].unsupported);
  EXPECT_EQ(e->mpTechniques[0].mpPasses[0].mpStateAssignments[1].pixelShader, nullptr);
  EXPECT_FALSE(e->IsValid(0));
  EXPECT_NE(e->mpTechniques[1].mpPasses[0].mpStateAssignments[1].pixelShader, nullptr) << "1.1 is made";
  // One creation for two shaders shows that the 1.4 one never reached the device. Taking the log
  // also empties it, so the check after Destroy sees only what came later.
  EXPECT_EQ(only(rec->take(), {"CreatePixelShader"}).size(), 1u);
  VEXL::ETTObject::Destroy(e);
  EXPECT_EQ(only(rec->take(), {"DeletePixelShader"}).size(), 1u);
}

TEST_F(EffectTest, GroupsTakeTheirFirstValidTechniqueOrTheNextOneAfterIt) {
  Ready();
  // Operation 27 lies outside 1-26, so this pass is invalid whatever the capabilities are.
  const build::Pass bad = fixedPass(block(VEXL::COL_COLOROP, 27));
  struct Case {
    std::vector<build::Technique> techniques;
    std::uint32_t groups;
    // One entry per group: an index over all techniques, or -1 where none was found.
    std::vector<std::int32_t> selected;
  } cases[] = {
      {{technique(0, {bad}), technique(0, {fixedPass()}), technique(1, {fixedPass()})}, 2, {1, 2}},
      // A group of invalid techniques takes the next valid one, of the next group.
      {{technique(0, {bad}), technique(1, {fixedPass()}), technique(1, {fixedPass()})}, 2, {1, 1}},
      // None at or after it: no technique, so no program for the slot.
      {{technique(0, {fixedPass()}), technique(1, {bad})}, 2, {0, -1}},
  };
  for (const Case& c : cases) {
    const Words d = describe(c.groups, c.techniques);
    VEXL::ETTObject* e = VEXL::ETTObject::Create(d.data(), static_cast<std::uint32_t>(d.size()));
    ASSERT_NE(e, nullptr);
    std::vector<std::int32_t> selected;
    for (std::uint32_t g = 0; g < c.groups; ++g) selected.push_back(e->GetTechniqueForSlot(g));
    EXPECT_EQ(selected, c.selected);
    // Valid slots run from 0 to groups - 1; the first one past them must give -1 and not some
    // technique.
    EXPECT_EQ(e->GetTechniqueForSlot(c.groups), -1);
    VEXL::ETTObject::Destroy(e);
  }
}

TEST(EffectCheck, DescriptionsThatOverrunOrNameWhatIsNotThereAreRefused) {
  const Words good = [] {
    build::Effect e;
    e.declaration = build::Declaration(0, {{0, gfx::DECL_TYPE_FLOAT3}});
    build::Technique t;
    // An assignment at technique level puts a type, a stage and a slot at words 11 to 13, which
    // the cases below damage.
    t.assignments = {build::TextureAssignment(0, 0)};
    t.passes.push_back(fixedPass());
    e.techniques = {t};
    Words w;
    std::string error;
    build::Encode(e, &w, &error);
    return w;
  }();
  std::uint32_t used = 0;
  ASSERT_TRUE(VEXL::EFFECT_validate(good.data(), static_cast<std::uint32_t>(good.size()), &used, nullptr, 0));
  // The whole description is consumed: a count that stopped short would mean trailing words that
  // nobody checked.
  EXPECT_EQ(used, good.size());
  // Offsets into the good description: declaration length 2 (its end token
  // at 5), technique count 6, the technique's group 8, its a 9, the texture
  // assignment at 11 (stage 12, slot 13), the pass count 14.
  struct Case {
    const char* what;
    // The position is a word index into the good description, valid only while its layout stays as
    // listed above.
    std::uint32_t at, value;
    const char* message;
  } cases[] = {
      {"a declaration past the end", 2, 1000, "declaration runs past"},
      {"a declaration without its end token", 5, 7, "no end token"},
      {"too many techniques", 6, 5000, "techniques do not fit"},
      {"a group past the group count", 8, 1, "group 1 of 1"},
      {"too many assignments", 9, 900, "do not fit"},
      {"a texture stage of 8", 12, 8, "out of range"},
      {"a stage-texture slot of 9", 13, 9, "out of range"},
      {"an unknown assignment type", 11, 9, "unknown state assignment type 9"},
      {"too many passes", 14, 70000, "passes do not fit"},
  };
  for (const Case& c : cases) {
    Words w = good;
    // Each case works on a fresh copy with a single word changed, so the message can be tied to
    // that word.
    w[c.at] = c.value;
    char message[160] = "";
    EXPECT_FALSE(VEXL::EFFECT_validate(w.data(), static_cast<std::uint32_t>(w.size()), nullptr, message, sizeof message))
        << c.what;
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.what << ": " << message;
  }
  // A geometry-state word that is not a field; a shader without its end token.
  Words state = good;
  // The new assignment of three words goes in front of the texture one, and the count at word 9
  // rises to 2 so that both are read. Without the higher count the texture assignment would be
  // taken for the pass count.
  state.insert(state.begin() + 11, {VEXL::ETT_STATE, 68, 1});
  state[9] = 2;
  char message[160] = "";
  EXPECT_FALSE(VEXL::EFFECT_validate(state.data(), static_cast<std::uint32_t>(state.size()), nullptr, message, sizeof message));
  EXPECT_NE(std::string(message).find("offset 68 is not a field"), std::string::npos) << message;
  Words shader = good;
  // The length says two words, the version and a 4; the last of them is not an end token, so the
  // shader is refused although its length fits.
  shader.insert(shader.begin() + 11, {VEXL::ETT_VERTEX_SHADER, 2, gfx::vsVersion(1, 1), 4});
  shader[9] = 2;
  EXPECT_FALSE(VEXL::EFFECT_validate(shader.data(), static_cast<std::uint32_t>(shader.size()), nullptr, message, sizeof message));
  EXPECT_NE(std::string(message).find("without its end token"), std::string::npos) << message;
  // Every shorter run of the good words is refused.
  for (std::uint32_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(VEXL::EFFECT_validate(good.data(), n, nullptr, nullptr, 0)) << n;
}

}  // namespace
}  // namespace gfxtest
