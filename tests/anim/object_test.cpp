// Banks and skeletons in relocatable objects, through the object loader and
// the bank constructor the system registers.
#include "anim_fixture.h"
#include "platform/objload.h"

namespace animtest {
namespace {

// An object's bytes below 4 GB, as the loader needs them.
std::unique_ptr<tools::PlacedImage> objectImage(const tools::RelocImage& image, const std::string& symbol) {
  tools::RelocImage object;
  std::string error;
  // EXPECT is used because the ASSERT macros need a function returning void; a failed write still
  // goes on to place whatever bytes it left.
  EXPECT_TRUE(tools::writeAnimObject(image, symbol, &object.bytes, &error)) << error;
  return std::make_unique<tools::PlacedImage>(object);
}

// Two animations in one writer. The writer stays open so that a test can call finish() itself and
// alter the image before it is wrapped into an object.
struct BankObject {
  tools::AnimBankWriter w;
  Ref raw = 0, quat = 0;
  BankObject() {
    // Id 7 and one channel with keys 1 and 3, so evaluating at 0.5 gives (1 + 3) / 2 = 2.
    raw = w.raw({7, {0}, {{1.0f}, {3.0f}}});
    tools::HalfQuatSource q;
    q.bones = {0};
    // Two keys of four values: z goes from 0 to 0.5 while w stays 1, so halfway z is 0.25.
    q.channels = {{0, 0, 0, 1, 0, 0, 0.5f, 1}};
    quat = w.halfQuat(q);
    w.add("raw", raw);
    w.add("quat", quat);
  }
};

TEST_F(AnimTest, BanksInObjectsArePreparedByTheLoadersConstructor) {
  BankObject b;
  auto image = objectImage(b.w.finish(), tools::kAnimBankSymbol);
  DynamicLoader loader;
  ASSERT_TRUE(VexlAnim::LoadObject(&loader, image->base(), static_cast<std::uint32_t>(image->size())));
  void* address = nullptr;
  ASSERT_TRUE(loader.GetAddr("AnimationBank", "AnimationBank", &address));
  auto* bank = static_cast<AnimationBank*>(address);
  ASSERT_EQ(AnimationBank::EntryCount(bank), 2);
  Anim* raw = system_->CreateInstance(AnimationBank::Entry(bank, AnimationBank::FindIndex(bank, "raw")));
  ASSERT_NE(raw, nullptr);
  float out[1] = {};
  raw->Evaluate(0, 0.5f, out);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(raw->GetId(), 7);
  Anim* quat = system_->CreateInstance(AnimationBank::Entry(bank, AnimationBank::FindIndex(bank, "quat")));
  ASSERT_NE(quat, nullptr);
  auto pose = markedPose(1);
  quat->EvaluatePose(0.5f, pose.data(), nullptr);
  // The exact match shows the blended rotation is not normalised: (0, 0, 0.25, 1) scaled to unit
  // length would have z near 0.243.
  EXPECT_EQ(pose[0].rotation[2], 0.25f);
  destroy(raw);
  // Unloading forgets the bank and gives its embedded objects back.
  loader.Unload();
  // The image is still in scope, so the bank's memory can be read after the unload.
  EXPECT_EQ(AnimationBank::FindIndex(bank, "raw"), -1);
  EXPECT_EQ(AnimationBank::EntryCount(bank), 0);
}

TEST_F(AnimTest, ABankLoadedWithoutItsBytesIsNotUsed) {
  BankObject b;
  auto image = objectImage(b.w.finish(), tools::kAnimBankSymbol);
  DynamicLoader loader;
  captured().clear();
  // Loading directly skips the byte range that LoadObject passes on. The load succeeds and the
  // symbol resolves, yet a look-up by name returns -1, so a found address does not mean a usable
  // bank.
  ASSERT_TRUE(loader.Load(image->base(), static_cast<std::uint32_t>(image->size())));
  EXPECT_NE(captured().find("without its object's bytes"), std::string::npos) << captured();
  void* address = nullptr;
  ASSERT_TRUE(loader.GetAddr("AnimationBank", "AnimationBank", &address));
  EXPECT_EQ(AnimationBank::FindIndex(static_cast<AnimationBank*>(address), "raw"), -1);
}

TEST_F(AnimTest, PointersOutOfTheObjectKeepTheirEntriesOut) {
  BankObject b;
  tools::RelocImage bank = b.w.finish();
  // The raw entry's data pointer leads past the object's end.
  const std::uint32_t table = peek32(bank, bank.symbol + 12);
  const int index = 1;  // "quat" < "raw"
  poke32(bank, table + 4 * index, static_cast<std::uint32_t>(bank.bytes.size() + 4096));
  auto image = objectImage(bank, tools::kAnimBankSymbol);
  DynamicLoader loader;
  captured().clear();
  ASSERT_TRUE(VexlAnim::LoadObject(&loader, image->base(), static_cast<std::uint32_t>(image->size())));
  EXPECT_NE(captured().find("\"raw\" is damaged"), std::string::npos) << captured();
  void* address = nullptr;
  loader.GetAddr("AnimationBank", "AnimationBank", &address);
  auto* loaded = static_cast<AnimationBank*>(address);
  // Only the damaged entry is lost; its index stays in the table, so "quat" keeps index 0.
  EXPECT_EQ(AnimationBank::Entry(loaded, 1), nullptr);
  EXPECT_NE(AnimationBank::Entry(loaded, 0), nullptr);
}

TEST_F(AnimTest, SkeletonsInObjectsAreFoundAndChecked) {
  tools::RelocImage skeleton;
  std::string error;
  tools::SkeletonSource source = tools::standardSkeleton();
  source.parentScales.assign(51, 1.0f);
  ASSERT_TRUE(tools::writeSkeleton(source, &skeleton, &error)) << error;
  auto image = objectImage(skeleton, tools::kSkeletonSymbol);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image->base(), static_cast<std::uint32_t>(image->size())));
  void* address = nullptr;
  ASSERT_TRUE(loader.GetAddr("Skeleton", "", &address));
  VexlAnim::BankExtent extent;
  // Load hands over no byte range, so the test describes it itself; Validate checks the skeleton
  // against it before BoneCount and BindPose read it.
  extent.Add(image->base(), image->size());
  const auto* s = static_cast<const VexlAnim::Skeleton*>(address);
  ASSERT_TRUE(VexlAnim::Skeleton::Validate(s, extent));
  EXPECT_EQ(VexlAnim::Skeleton::BoneCount(s), 51);
  std::vector<BoneTransform> pose(51);
  VexlAnim::Skeleton::BindPose(s, pose.data(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pose[5].translation[i], source.bones[5].translation[i]) << i;
  EXPECT_EQ(pose[5].parentScale, 1.0f);
}

}  // namespace
}  // namespace animtest
