// The animation pool: size classes, object blocks per kind, refusals, and the
// allocation pair the pool block comes from.
#include <cstdlib>
#include <map>

#include "anim_fixture.h"

namespace animtest {
namespace {

TEST_F(AnimTest, WorkBuffersComeInSixteenByteClasses) {
  struct Case {
    std::uint32_t size;
    int carved;  // header and payload
  };
  // A request takes size / 16 + 1 units of 16 bytes plus an 8-byte header: 15 gives 16, 16 already
  // moves up to 32, 100 gives 7 * 16 = 112 and 4095 gives 4096.
  const Case cases[] = {{0, 8 + 16}, {15, 8 + 16}, {16, 8 + 32}, {31, 8 + 32}, {100, 8 + 112}, {4095, 8 + 4096}};
  for (const Case& c : cases) {
    const int before = system_->BytesUsed();
    void* p = system_->Alloc(c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(system_->BytesUsed() - before, c.carved) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    std::memset(p, 0xAB, c.size);  // the whole request is usable
  }
  EXPECT_EQ(system_->BytesUsed() + system_->BytesFree(), 102400);
}

TEST_F(AnimTest, FreedBuffersReturnWithinTheirClassOnly) {
  void* a = system_->Alloc(12);
  void* b = system_->Alloc(20);
  system_->Free(a);
  system_->Free(b);
  // Taken after both frees. That reuse leaves the figure alone shows it counts carved bytes, which
  // freeing does not lower.
  const int used = system_->BytesUsed();
  EXPECT_EQ(system_->Alloc(31), b);  // class 1
  EXPECT_EQ(system_->Alloc(0), a);   // class 0
  EXPECT_EQ(system_->BytesUsed(), used);
  void* c = system_->Alloc(40);  // class 2: nothing freed there, so carved
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_GT(system_->BytesUsed(), used);
}

TEST_F(AnimTest, PoolRefusesBuffersOfFourKilobytesOrMore) {
  // 4095 is the largest size served. Rounding 0xFFFFFFFF up in 32 bits would wrap to a small size,
  // so the limit has to be tested on the request itself.
  for (std::uint32_t size : {4096u, 4097u, 65536u, 0xFFFFFFFFu}) {
    captured().clear();
    const int used = system_->BytesUsed();
    EXPECT_EQ(system_->Alloc(size), nullptr) << size;
    EXPECT_EQ(system_->BytesUsed(), used);
    EXPECT_NE(captured().find("work buffer"), std::string::npos) << captured();
  }
}

TEST_F(AnimTest, FullPoolRefusesAndKeepsWhatItHolds) {
  std::vector<void*> blocks;
  while (void* p = system_->Alloc(4000)) blocks.push_back(p);
  // A 4000-byte request carves 8 + 251 * 16 = 4024 bytes, so 25 blocks use 100600 and leave 1800
  // for the smaller requests below.
  EXPECT_EQ(blocks.size(), 102400u / (8 + 4016));
  EXPECT_NE(captured().find("pool is full"), std::string::npos) << captured();
  EXPECT_LE(system_->BytesUsed(), 102400);
  // Smaller requests still fit in what is left; then objects are refused too.
  while (system_->Alloc(16)) {
  }
  EXPECT_LT(system_->BytesFree(), 8 + 32);
  EXPECT_EQ(system_->AllocObject(VexlAnim::kGroup), nullptr);
  // A freed block serves its class again.
  system_->Free(blocks[3]);
  // 4010 / 16 and 4000 / 16 both give 250, hence the same class and the same block.
  EXPECT_EQ(system_->Alloc(4010), blocks[3]);
}

TEST_F(AnimTest, ObjectBlocksAreReusedPerKind) {
  tools::AnimBankWriter w;
  const Ref events = w.events(1, {});
  const Ref angle = w.angle({2, 1, 0, 2, {0.0f, 0.0f}});
  w.add("e", events);
  w.add("a", angle);
  const LoadedBank& b = load(w);
  Anim* e1 = system_->CreateInstance(b.data(events));
  Anim* a1 = system_->CreateInstance(b.data(angle));
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(a1, nullptr);
  EXPECT_NE(static_cast<void*>(e1), static_cast<void*>(a1));
  const int used = system_->BytesUsed();
  destroy(e1);
  Anim* e2 = system_->CreateInstance(b.data(events));
  EXPECT_EQ(e2, e1);
  EXPECT_EQ(e2->Kind(), VexlAnim::kEventTrack);
  EXPECT_EQ(system_->BytesUsed(), used);
  // A freed block of another kind is not taken.
  destroy(a1);
  // With e2 holding the reused event block and a1 just freed, the pool must carve anew, because
  // its free lists are kept by kind.
  Anim* e3 = system_->CreateInstance(b.data(events));
  EXPECT_NE(static_cast<void*>(e3), static_cast<void*>(a1));
  destroy(e2);
  destroy(e3);
}

TEST_F(AnimTest, KindsWithoutObjectsAreRefused) {
  for (std::uint32_t kind : {3u, 5u, 9u, 24u, 0xFFFFu}) {
    captured().clear();
    EXPECT_EQ(system_->AllocObject(kind), nullptr) << kind;
    EXPECT_EQ(system_->Construct(kind), nullptr) << kind;
    EXPECT_NE(captured().find("no runtime object"), std::string::npos) << kind;
  }
  // The kind is taken modulo 65536.
  void* p = system_->AllocObject(0x10000u + VexlAnim::kGroup);
  ASSERT_NE(p, nullptr);
  // Freed under the plain kind and handed out again for it, the block proves that both numbers
  // reach one list.
  system_->FreeObject(VexlAnim::kGroup, p);
  EXPECT_EQ(system_->AllocObject(VexlAnim::kGroup), p);
}

TEST_F(AnimTest, ConstructMakesAnUnboundObjectOfTheKind) {
  for (std::uint32_t kind : {0u, 1u, 2u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) {
    Anim* a = system_->Construct(kind);
    ASSERT_NE(a, nullptr) << kind;
    EXPECT_EQ(a->Kind(), kind);
    EXPECT_EQ(a->GetData(), nullptr);
    EXPECT_EQ(a->GetId(), 0);
    // The object sits in a pool block, so it goes away in two steps: the destructor first, then
    // the block returns under the same kind it was constructed with.
    a->~Anim();
    system_->FreeObject(kind, a);
  }
}

TEST_F(AnimTest, FreeIgnoresBlocksThatAreNotThePools) {
  int local[8] = {};
  const int used = system_->BytesUsed();
  // The pointer lies 16 bytes into the array, so an 8-byte header read in front of it still falls
  // on initialised memory.
  system_->Free(&local[4]);
  system_->Free(nullptr);
  EXPECT_NE(captured().find("not the pool's"), std::string::npos);
  EXPECT_EQ(system_->BytesUsed(), used);
  void* p = system_->Alloc(8);
  EXPECT_NE(p, static_cast<void*>(&local[4]));
}

TEST_F(AnimTest, ResetForgetsEverythingHandedOut) {
  // One block stays out and another sits on a free list, so Reset has to drop both the carving
  // position and the lists.
  system_->Alloc(100);
  void* obj = system_->AllocObject(VexlAnim::kEventTrack);
  system_->FreeObject(VexlAnim::kEventTrack, obj);
  system_->Reset();
  EXPECT_EQ(system_->BytesUsed(), 0);
  EXPECT_EQ(system_->BytesFree(), 102400);
  // The lists are empty: the next block is carved at the start again.
  void* first = system_->Alloc(0);
  system_->Reset();
  EXPECT_EQ(system_->Alloc(0), first);
}

// --- The allocation pair ------------------------------------------------------------------

struct Calls {
  std::map<void*, std::pair<std::size_t, std::string>> live;
  std::vector<std::pair<std::string, std::size_t>> freed;
  bool refusePool = false;
};

Calls& calls() {
  static Calls c;
  return c;
}

// The library's blocks are tracked; the loader's own go to the heaps as usual.
void* trackedAlloc(std::size_t size, const char* tag) {
  // rfind at position 0 is a prefix test. Other tags bypass the tracking, so trackedFree must
  // expect blocks it does not know.
  if (std::string(tag).rfind("VEXLAnim", 0) != 0) return MEM_alloc(tag, static_cast<std::int32_t>(size), 0);
  if (calls().refusePool && std::string(tag) == "VEXLAnim Memory Pool") return nullptr;
  // malloc(0) may return null, which would look like a failed allocation; the size recorded
  // remains the requested one.
  void* p = std::malloc(size ? size : 1);
  calls().live[p] = {size, tag};
  return p;
}

void trackedFree(void* p, std::size_t size) {
  auto it = calls().live.find(p);
  if (it == calls().live.end()) {
    MEM_free(p);
    return;
  }
  EXPECT_EQ(it->second.first, size) << it->second.second;
  calls().freed.emplace_back(it->second.second, size);
  // erase invalidates the iterator, so the tag and size are copied out first.
  calls().live.erase(it);
  std::free(p);
}

class AllocationPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heaps must exist before the hooks are set, because trackedAlloc forwards foreign tags to
    // MEM_alloc.
    MEM_initDefault();
    calls() = Calls();
    VEXL::SetAllocFunction(trackedAlloc);
    VEXL::SetFreeFunction(trackedFree);
  }
  void TearDown() override {
    VEXL::SetAllocFunction(nullptr);
    VEXL::SetFreeFunction(nullptr);
  }
};

TEST_F(AllocationPairTest, PoolAndSystemComeThroughThePairAndGoBackWithTheirSizes) {
  VexlAnim::System* s = VexlAnim::System::Create(4096);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(VexlAnim::System::Get(), s);
  int pools = 0;
  for (const auto& [p, what] : calls().live)
    if (what.second == "VEXLAnim Memory Pool") {
      ++pools;
      EXPECT_EQ(what.first, std::size_t{4096});
    }
  EXPECT_EQ(pools, 1);
  EXPECT_EQ(s->BytesFree(), 4096);
  // Shutdown returns the pool, as the last block so far; the system's own block goes back in
  // Destroy, after which nothing may be live.
  s->Shutdown();
  ASSERT_FALSE(calls().freed.empty());
  EXPECT_EQ(calls().freed.back(), std::make_pair(std::string("VEXLAnim Memory Pool"), std::size_t{4096}));
  s->Destroy(1);
  EXPECT_EQ(VexlAnim::System::Get(), nullptr);
  EXPECT_TRUE(calls().live.empty());
}

TEST_F(AllocationPairTest, APoolThatCannotBeHadRefusesEveryRequest) {
  calls().refusePool = true;
  captured().clear();
  PRINT_defineDevice(5, "capture", [](int, const char* t) {
    captured() += t;
    return 0;
  });
  PRINT_setDevice(5, true);
  // Create still succeeds: a missing pool shows as zero free bytes and a null from each request,
  // not as a null system.
  VexlAnim::System* s = VexlAnim::System::Create(4096);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->BytesFree(), 0);
  EXPECT_EQ(s->Alloc(16), nullptr);
  EXPECT_EQ(s->AllocObject(VexlAnim::kGroup), nullptr);
  EXPECT_NE(captured().find("no memory for the animation pool"), std::string::npos) << captured();
  PRINT_setDevice(5, false);
  s->Shutdown();
  s->Destroy(1);
}

}  // namespace
}  // namespace animtest
