// Effect-module banks, instances, hook-ups and the loader's checks, on the
// clocked output with modules from the module compiler.
#include <functional>

#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_runtime.h"
#include "audio/snd_bank.h"
#include "audio/snd_voice.h"
#include "sfx_fixture.h"

namespace {

using sfx::rd16;
using sfx::rd32;
using sfx::wr16;
using sfx::wr32;

class SfxModules : public sfxtest::Library {};

// The gate is set before voiceStep so that the step already sees it in the first run of the
// program.
const char* const kOneKick = R"(
samples kicks.txt
class ev limit=1
  voice v sounds=sample:0
  program
    set v.gate = 1
    voiceStep v
  end
)";

TEST_F(SfxModules, InstanceLimitIgnoresFurtherPosts) {
  addInterface("event ev\n");
  const int id = loadText(kOneKick);
  ASSERT_GT(id, 0) << SFXMOD_lastError();
  const std::uint8_t* c = SFXMOD_moduleClass(id, 0);
  // Both posts come before time advances. The helper expects code 0 from each, so a post over the
  // limit counts as success and just adds no instance.
  post("ev");
  post("ev");
  EXPECT_EQ(SFXMOD_classLive(c), 1);
  advance(20);
  // The instance plays its voice (node handle at data offset 8).
  EXPECT_GE(SND_voiceIndex(sfx::rds32(SFXMOD_classNewestData(c) + 8)), 0);
}

// Gives the loader the file's own memory as the resident block, so the module is linked where it
// lies.
void* sameBlock(void* file, std::uint32_t, std::uint32_t) { return file; }

TEST_F(SfxModules, ModuleLinkedInPlaceKeepsItsBanks) {
  addInterface("event ev\n");
  const std::vector<std::uint8_t> m = compile(kOneKick);
  const int id = load(m, sameBlock);
  ASSERT_GT(id, 0) << SFXMOD_lastError();
  std::uint8_t* resident = SFXMOD_moduleResident(id);
  // After loading, the word at 0x40 holds the slot of the module's sample bank. The size expected
  // below is the sum of two words in that bank's header, found through the offset at 0x20.
  const int slot = sfx::rds32(resident + 0x40);
  ASSERT_GE(slot, 0);
  // The bank stayed where the file holds it.
  EXPECT_EQ(SND_bankSize(slot), static_cast<int>(rd32(resident + rd32(resident + 0x20) + 8) +
                                                 rd32(resident + rd32(resident + 0x20) + 12)));
  post("ev");
  advance(20);
  EXPECT_GE(SND_voiceIndex(sfx::rds32(SFXMOD_classNewestData(SFXMOD_moduleClass(id, 0)) + 8)), 0);
}

// Parent and child are separate modules, so the child's program is still loaded after the parent's
// module has gone and can run on to its own end.
TEST_F(SfxModules, UnloadingDuringPlayStopsVoicesAndEndsChildren) {
  addInterface("event parent\nevent kid\n");
  const int parent = loadText(R"(
samples kicks.txt
class parent
  voice v sounds=sample:0
  child c kid 0
  program
    set v.gate = 1
    voiceStep v
    set c.post = 1
    childEvent c
  end
)");
  ASSERT_GT(parent, 0) << SFXMOD_lastError();
  const int kid = loadText(R"(
class kid
  endflag ended
  program
    takeEndFlag ended -> control.end
    endStep control
  end
)");
  ASSERT_GT(kid, 0) << SFXMOD_lastError();
  post("parent");
  advance(30);
  const std::uint8_t* kidClass = SFXMOD_moduleClass(kid, 0);
  // The voice handle is read before the unload, while the parent's instance data still exists.
  const int voice = sfx::rds32(SFXMOD_classNewestData(SFXMOD_moduleClass(parent, 0)) + 8);
  ASSERT_GE(SND_voiceIndex(voice), 0);
  ASSERT_EQ(SFXMOD_classLive(kidClass), 1);
  ASSERT_EQ(SND_moduleUnload(parent), 0);
  // The parent was loaded first, so its id is at the front; TearDown must not unload it a second
  // time.
  modules_.erase(modules_.begin());
  EXPECT_LT(SND_voiceIndex(voice), 0);
  advance(30);  // the child saw its end and ended itself
  EXPECT_EQ(SFXMOD_classLive(kidClass), 0);
  EXPECT_EQ(SND_moduleUnload(parent), SND_ERR_HANDLE);
}

TEST_F(SfxModules, HookupsFireTheirTriggersOnPostUpdateAndEnd) {
  addInterface("event ev\ntrigger t_start\ntrigger t_param\ntrigger t_end\n");
  std::vector<std::uint8_t> h;
  std::string error;
  // The first record names an event that no bank holds. Loading must still succeed, and the record
  // after it must still take effect.
  ASSERT_TRUE(tools::compileSfxHookups("hookup nowhere start=t_start\nhookup ev start=t_start param=t_param end=t_end\n",
                                       &h, &error))
      << error;
  std::uint8_t* file = lowCopy(h);
  ASSERT_EQ(SFXMOD_loadHookups(file, static_cast<std::uint32_t>(h.size())), 0);
  const char* names[3] = {"t_start", "t_param", "t_end"};
  SfxHandle handles[3];
  for (int i = 0; i < 3; ++i) {
    sfxtest::g_heard[i] = {};
    // The node comes from the fixture's blocks because the registry keeps it linked after this
    // loop; a local would be gone by the time a trigger fires.
    std::uint8_t* node = low(16);
    SFXMOD_initNode(node, sfxtest::hear, static_cast<std::uint32_t>(i));
    ASSERT_EQ(SFXMOD_resolveTrigger(&handles[i], key(names[i])), 0);
    ASSERT_EQ(SFXMOD_addListener(&handles[i], node), 0);
  }
  const std::uint32_t instance = post("ev", {7, 8});
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(sfxtest::g_heard[0].calls, 1);  // the unknown event's record added nothing
  // The parameter trigger is heard from the factory and again from the
  // parameter listener it adds, which the post calls with the same words.
  EXPECT_EQ(sfxtest::g_heard[1].calls, 2);
  EXPECT_EQ(sfxtest::g_heard[1].words, (std::vector<std::int32_t>{7, 8}));
  const std::int32_t next[1] = {9};
  // The count rises by one here, not two as for the post: an update reaches the parameter listener
  // but not the factory.
  SFXMOD_updateParamsLocked(instance, next, 1);
  EXPECT_EQ(sfxtest::g_heard[1].calls, 3);
  EXPECT_EQ(sfxtest::g_heard[1].words, (std::vector<std::int32_t>{9}));
  EXPECT_EQ(sfxtest::g_heard[2].calls, 0);
  SFXMOD_endInstanceLocked(instance);
  EXPECT_EQ(sfxtest::g_heard[2].calls, 1);
  // The second call reports that nothing is left to unload. TearDown makes the same call again and
  // ignores its result.
  EXPECT_EQ(SFXMOD_unloadHookups(), 0);
  EXPECT_EQ(SFXMOD_unloadHookups(), SFXMOD_ERR_NO_LISTENER);
}

// The loader refuses a bank whose parts do not hold together, whole.
TEST_F(SfxModules, BadModuleBanksAreRefused) {
  addInterface("event ev\n");
  const std::vector<std::uint8_t> good = compile(R"(
samples kicks.txt
class ev
  voice v sounds=sample:0
  record d delay input=p.a ring=4
  record p pair a=1 b=100
  record l lookup elements=0,100 lo=0 hi=1
  program
    delayLine d
    tableLookup l -> v.selector
    set v.gate = 1
    voiceStep v
    endStep control
  end
)");
  // The offsets are read from the good bank once, and they hold for every altered copy because a
  // change edits bytes in place or cuts the end off.
  const std::uint32_t classAt = rd32(good.data() + 0x1C);
  // A step takes 12 bytes: operation at 0, function at 1, record offset at 2. That is why code +
  // 24 below is the third step.
  const std::uint32_t code = rd32(good.data() + classAt + 0x28);
  // Record offsets in the steps count from here, so the last case reaches the delay record by
  // adding the first step's offset to this base.
  const std::uint32_t data = rd32(good.data() + classAt + 0x2C) + 0x18;
  const std::uint32_t relocs = rd32(good.data() + 0x34);
  const std::uint32_t imports = rd32(good.data() + 0x38);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
  };
  const Case cases[] = {
      {"shorter than the header", [](auto& b) { b.resize(0x40); }},
      {"resident part past the file", [](auto& b) { wr32(b.data() + 0x18, static_cast<std::uint32_t>(b.size() + 4)); }},
      {"class table outside", [](auto& b) { wr32(b.data() + 0x1C, rd32(b.data() + 0x18) - 8); }},
      {"voice node outside the image",
       [&](auto& b) { wr32(b.data() + classAt + 60, rd32(b.data() + classAt + 0x30) + 4); }},
      {"control block outside", [&](auto& b) { wr32(b.data() + classAt + 0x34, rd32(b.data() + classAt + 0x30)); }},
      {"unknown operation", [&](auto& b) { b[code] = 9; }},
      {"function 40", [&](auto& b) { b[code + 1] = 40; }},
      {"record outside the data area", [&](auto& b) { wr16(b.data() + code + 2, 0xFFF0); }},
      {"a step writing a voice node's header", [&](auto& b) {
         // the third step (after the look-up's store) is the SET of the gate
         wr16(b.data() + code + 24 + 2, 0);
       }},
      {"relocation outside", [&](auto& b) { wr32(b.data() + relocs + 4, rd32(b.data() + 0x18)); }},
      {"relocation of a step", [&](auto& b) { wr32(b.data() + relocs + 4, code + 4); }},
      {"reserves that wrap the block's size", [](auto& b) { wr32(b.data() + 0x2C, 0xFFFFFF00u); }},
      {"a sample bank whose size leaves out its header", [](auto& b) {
         // These two words add up to the bank's size; with both at 0 the size is 0, less than the
         // header that holds them.
         const std::uint32_t bank = rd32(b.data() + 0x20);
         wr32(b.data() + bank + 8, 0);
         wr32(b.data() + bank + 12, 0);
       }},
      {"import name outside", [&](auto& b) { wr32(b.data() + imports + 8, static_cast<std::uint32_t>(b.size() + 10)); }},
      {"look-up table shorter than its range", [&](auto& b) {
         // The relocation entry gives the place of a pointer, and the word there gives the table.
         // Raising its upper bound from 1 to 100 asks for 101 elements where two are stored.
         const std::uint32_t table = rd32(b.data() + rd32(b.data() + relocs + 8));
         wr32(b.data() + table + 8, 100);
       }},
      {"delay ring of length 0", [&](auto& b) { wr16(b.data() + data + rd16(b.data() + code + 2) + 2, 0); }},
  };
  // The unchanged bank must load first, which shows that each refusal below comes from its one
  // change and not from the source text.
  ASSERT_GT(load(good), 0) << SFXMOD_lastError();
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so changes do not add up.
    std::vector<std::uint8_t> bad = good;
    c.change(bad);
    // A refused load returns a negative code, so load() adds no id to the list that TearDown
    // unloads.
    EXPECT_EQ(load(bad), SFXMOD_ERR_BAD_FILE) << c.what;
    EXPECT_STRNE(SFXMOD_lastError(), "") << c.what;
  }
  // Nothing of the refused banks stays registered: one bank only (the good one's).
  int banks = 0;
  // Adds 1 for each slot with a positive size; a refused module that had left its sample bank
  // behind would raise the sum above 1.
  for (int slot = 0; slot < 16; ++slot) banks += SND_bankSize(slot) > 0;
  EXPECT_EQ(banks, 1);
}

TEST_F(SfxModules, ShutdownUnloadsModulesThroughItsHook) {
  addInterface("event ev\n");
  const int id = loadText(kOneKick);
  ASSERT_GT(id, 0);
  post("ev");
  advance(20);
  EXPECT_EQ(SFXMOD_activeInstances(), 1);
  // Called with the module still loaded and its instance playing, unlike TearDown, which unloads
  // the modules first.
  EXPECT_GE(SND_shutdown(), 0);
  EXPECT_EQ(SFXMOD_activeInstances(), 0);
  EXPECT_EQ(SFXMOD_moduleResident(id), nullptr);
  // The id is no longer valid after the shutdown, so TearDown must not unload it.
  modules_.clear();
}

}  // namespace
