// The game's effect bindings: clamped posts, level setters, and posts
// without the interface bank.
#include "audio/sfxmod_bytes.h"
#include "sfx_fixture.h"

namespace {

// Counts what the bindings allocate and free.
class CountingAllocator : public Audio::HeapModuleAllocator {
 public:
  void* allocate(std::uint32_t size, std::uint32_t alignment, std::int32_t flags) override {
    ++allocated;
    return HeapModuleAllocator::allocate(size, alignment, flags);
  }
  void free(void* block) override {
    ++freed;
    HeapModuleAllocator::free(block);
  }
  int allocated = 0, freed = 0;
};

class SfxBindings : public sfxtest::Library {};

TEST_F(SfxBindings, PostsClampTheirParameters) {
  addInterface("event sfx_kick\n");
  EXPECT_NE(SFXBIND_resolveAll(), 0);  // most names are absent here
  std::uint8_t* factory = low(16);
  sfxtest::g_heard[3] = {};
  SFXMOD_initNode(factory, sfxtest::hear, 3);
  ASSERT_EQ(SFXMOD_addListener(&SFXBIND_handle(SFXBIND_SFX_KICK), factory), 0);
  EXPECT_EQ(SFXBIND_bindingBytes(SFXBIND_SFX_KICK), 16);
  SFXBIND_oneShot(SFXBIND_SFX_KICK, {-5, 900, 250});
  EXPECT_EQ(sfxtest::g_heard[3].calls, 1);
  EXPECT_EQ(sfxtest::g_heard[3].words, (std::vector<std::int32_t>{0, 500, 100}));
}

TEST_F(SfxBindings, LevelSettersClampToTheirRanges) {
  addInterface("variable gCrowdloop_Intensity\nvariable gRain_volume\n");
  const struct {
    int key;
    std::int32_t value, stored;
  } cases[] = {{SFXBIND_CROWDLOOP_INTENSITY, 150, 100},
               {SFXBIND_CROWDLOOP_INTENSITY, -3, 0},
               {SFXBIND_RAIN_VOLUME, 40000, 0x7FFF},
               {SFXBIND_RAIN_VOLUME, 1234, 1234}};
  for (const auto& c : cases) {
    // The first set resolves the handle by its key.
    EXPECT_EQ(SFXBIND_setLevel(c.key, c.value), 0);
    std::int32_t v = -1;
    EXPECT_EQ(SFXMOD_variableValue(&SFXBIND_handle(c.key), &v), 0);
    EXPECT_EQ(v, c.stored) << c.key << " " << c.value;
  }
}

TEST_F(SfxBindings, WithoutTheInterfaceNothingPlays) {
  CountingAllocator counting;
  SFXMOD_setAllocator(&counting);
  EXPECT_NE(SFXBIND_resolveAll(), 0);
  for (int key = 0; key < SFXBIND_EVENTS; ++key) {
    const int bytes = SFXBIND_bindingBytes(key);
    if (!bytes) continue;
    SfxBinding* b = SFXBIND_new(bytes);
    ASSERT_NE(b, nullptr);
    SFXBIND_post(b, key, {1, 2, 3, 4});
    EXPECT_EQ(SFXBIND_instance(b), 0u) << key;
    EXPECT_EQ(SFXBIND_handle(key).generation, -3);  // resolved again, still absent
    SFXBIND_release(b, 1);
  }
  // Only the bindings themselves came and went: no event instance was made.
  EXPECT_EQ(counting.allocated, counting.freed);
  EXPECT_EQ(counting.allocated, 36);
  EXPECT_EQ(SFXBIND_setLevel(SFXBIND_RAIN_VOLUME, 5), SFXMOD_ERR_STALE);  // the second set's code
  SFXMOD_setAllocator(&allocator_);
}

}  // namespace
