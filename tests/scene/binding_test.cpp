// The scene binding table: its fixed order, its aliases and the name lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/containers.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgsm_binding.h"

namespace {

// The print device below is a lambda without captures, so it cannot reach the fixture object; it
// appends to this function-local static instead. The text therefore outlives each test and has to
// be cleared before use.
std::string& captured() {
  static std::string s;
  return s;
}

// Gives each test a built binding hash and a record of what is printed. Tests that only read the
// static table use plain TEST and need none of this.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A nonzero result is taken to mean that this call made the heap, and only then does TearDown
    // destroy it; a heap that was already there is left for its owner.
    heapOwned_ = MEM_initDefault() != 0;
    // Cleared before the hash is built, so a message printed during the build also counts as
    // captured text.
    captured().clear();
    PRINT_defineDevice(5, "capture", [](int, const char* t) {
      captured() += t;
      return 0;
    });
    PRINT_setChannel(PRINT_GRAPHICS, true);
    PRINT_setDevice(5, true);
    // A fatal failure here makes gtest skip the test body but still run TearDown.
    ASSERT_TRUE(SGSM_buildBindingHash());
  }
  void TearDown() override {
    // The hash goes first, while the heap still stands.
    SGSM_freeBindingHash();
    PRINT_setDevice(5, false);
    if (heapOwned_) MEM_teardown();
  }
  bool heapOwned_ = false;
};

TEST(BindingTable, KeepsItsOrderAndHasDistinctHashesForDistinctNames) {
  const SGSM::Binding* t = SGSM_bindingTable();
  // Players 0 to 24 fill 283 to 1857, which is 25 times 63 entries. Fields do not keep one offset,
  // though: nAccsColour is listed 15 before "player[0]" (330 and 345) but 2 before "player[24]"
  // (1855 and 1857), so an index cannot be worked out from another player's.
  const struct {
    int index;
    const char* name;
  } kOrder[] = {
      {0, "general.nProductID"},
      {1, "stadium.fLightInterpolation0"},
      {14, "stadium.nBanner[WV_TEAM_HOME]"},
      {16, "stadium.nBannerColour[WV_TEAM_HOME][0]"},
      {28, "stadium.nBannerAssignment[WV_TEAM_AWAY][WV_BANNER_BANNERA]"},
      {37, "stadium.bCornerFlagsEnable"},
      {38, "crowd.group[WV_CROWD_FULL].nColour"},
      {46, "crowd.group[WV_CROWD_EMPTY].nAttendance"},
      {48, "crowd.group[WV_CROWD_PARTIAL].nAnimationFrame[0]"},
      {58, "crowd.group[WV_CROWD_EMPTY].nAnimationFrame[3]"},
      {59, "pitch.nMowPattern"},
      {65, "ball.transform"},
      {79, "ball.low.fFar"},
      {80, "lighting.shadowColour[0]"},
      {86, "lighting.lightTuneSphere.transform"},
      {88, "net[WV_TEAM_HOME].transform"},
      {95, "net[WV_TEAM_AWAY].k"},
      {96, "cornerFlags[0].transform"},
      {104, "smallFlags.aFlag[WV_TEAM_HOME][0]"},
      {120, "smallFlags.aFlag[WV_TEAM_AWAY][0]"},
      {131, "smallFlags.aFlag[WV_TEAM_HOME][0].transform"},
      {184, "smallFlags.aFlag[WV_TEAM_AWAY][10].nWhichFlag"},
      {185, "smallFlags.renderFlags"},
      {186, "RMFLAG_init"},
      {192, "trophy.nWhichTrophy"},
      {195, "adboard.nTextures"},
      {196, "allplayers.nPS2KValue"},
      {205, "allplayers.shadowHigh.fNear"},
      {215, "allplayers.nHighLOD"},
      {216, "RMSCREENFX_init"},
      {254, "RMBALLSHADOW_render"},
      {261, "RMCAMERAOP_resetToDefault"},
      {262, "zero"},
      {263, "kit[WV_KIT_HOME].transitionId"},
      {265, "kit[WV_KIT_HOMEGOALIE].kitID"},
      {282, "kit[WV_KIT_LINESMEN].nDryWet"},
      {283, "player[0].transform"},
      {330, "player[0].nAccsColour"},
      {345, "player[0]"},
      {346, "player[1].transform"},
      {1854, "player[24].bAccsWristtapeR"},
      {1855, "player[24].nAccsColour"},
      {1856, "player[24].bAccsAnklesock"},
      {1857, "player[24]"},
      {1858, "LOADCB_beginPlayers"},
      {1867, "LOADCB_loadAuxBigs"},
      {1868, "rmad.pVarItarUVOffset0"},
      {1869, "rmad.pVarItarUVOffset1"},
  };
  // An entry added or dropped shifts those after it and shows up at the next listed index.
  for (const auto& c : kOrder) EXPECT_STREQ(t[c.index].name, c.name) << "entry " << c.index;

  std::set<std::string> names;
  std::set<std::uint32_t> hashes;
  for (int i = 0; i < SGSM_BINDINGS; ++i) {
    // A lookup reports a miss as nullptr, so a null address in the table would look like an
    // unknown name.
    ASSERT_NE(t[i].address, nullptr) << t[i].name;
    names.insert(t[i].name);
    hashes.insert(System::HASHTABLE::hash(System::HASHTABLE::kSeed, t[i].name));
  }
  // Index 1869 was read above, so there are at least 1870 entries for 1868 names: some names
  // repeat. Equal sizes of both sets mean that no two different names in the table share a hash.
  EXPECT_EQ(names.size(), 1868u);
  EXPECT_EQ(hashes.size(), 1868u);
}

TEST_F(BindingTest, ResolvesNamesToTheBlockAndItsAliases) {
  SceneVars& v = g_sceneVars;
  EXPECT_EQ(SGSM_resolveBinding("player[24].bOnField"), &v.player[24].bOnField);
  EXPECT_EQ(SGSM_resolveBinding("player[7]"), &v.player[7]);
  EXPECT_EQ(SGSM_resolveBinding("crowd.group[WV_CROWD_EMPTY].nColour"), &v.crowdGroup[WV_CROWD_EMPTY].nColour);
  EXPECT_EQ(SGSM_resolveBinding("kit[WV_KIT_REF].kitID"), &v.kit[WV_KIT_REF].kitID);
  EXPECT_EQ(SGSM_resolveBinding("kit[WV_KIT_LINESMEN].kitID"), SGSM_resolveBinding("kit[WV_KIT_REF].kitID"));
  EXPECT_EQ(SGSM_resolveBinding("rmad.pVarItarUVOffset1"), &v.rmadUVOffset[1]);
  EXPECT_EQ(SGSM_resolveBinding("RMBALLSHADOW_render"), reinterpret_cast<void*>(RMBALLSHADOW_render));
  // Different names may share one address: these callbacks have a common stub, and the methods
  // below have another with its own type.
  for (const char* cb : {"LOADCB_beginPlayers", "LOADCB_purgescene", "LOADCB_loadAuxBigs"})
    EXPECT_EQ(SGSM_resolveBinding(cb), reinterpret_cast<void*>(SGSM_doNothingCallback)) << cb;
  for (const char* m : {"RMPITCH_render", "RMLINE_purge", "RMINDICATORONFIELD_cleanup"})
    EXPECT_EQ(SGSM_resolveBinding(m), reinterpret_cast<void*>(SGSM_doNothing)) << m;
  // Every lookup so far found its name, so no warning may have been printed.
  EXPECT_TRUE(captured().empty()) << captured();
}

TEST_F(BindingTest, UnknownNamesWarnAndBindNothing) {
  // "zfQo" has the hash of "zero" (+1 on one byte, -33 on the next): only the
  // name itself tells them apart.
  ASSERT_EQ(System::HASHTABLE::hash(System::HASHTABLE::kSeed, "zfQo"),
            System::HASHTABLE::hash(System::HASHTABLE::kSeed, "zero"));
  for (const char* name : {"player[25].bOnField", "Zero", "zfQo", ""}) {
    // Cleared for each name, so the exact comparison proves one warning per lookup and nothing
    // else.
    captured().clear();
    EXPECT_EQ(SGSM_resolveBinding(name), nullptr) << name;
    EXPECT_EQ(captured(), std::string("WARNING: couldn't bind '") + name + "' to a variable!\n");
  }
  // The real name still resolves after its hash twin was refused.
  EXPECT_EQ(SGSM_resolveBinding("zero"), &g_sceneVars.zero);

  // A slot of one kind never binds a name of the other: no call into data, no
  // write into code.
  const struct {
    const char* name;
    bool variable, function;
  } kKinds[] = {{"zero", true, false},
                {"player[3]", true, false},
                {"RMPLAYER_render", false, true},
                {"LOADCB_initscene", false, true}};
  for (const auto& k : kKinds) {
    EXPECT_EQ(SGSM_resolveVariable(k.name) != nullptr, k.variable) << k.name;
    EXPECT_EQ(SGSM_resolveFunction(k.name) != nullptr, k.function) << k.name;
    // The untyped lookup must give the same address as the lookup of the matching kind.
    EXPECT_EQ(SGSM_resolveBinding(k.name), k.variable ? SGSM_resolveVariable(k.name) : SGSM_resolveFunction(k.name));
  }

  // TearDown frees the hash again after this, so a second free has to be harmless.
  SGSM_freeBindingHash();
  EXPECT_FALSE(SGSM_bindingHashBuilt());
  EXPECT_EQ(SGSM_resolveBinding("zero"), nullptr);
}

}  // namespace
