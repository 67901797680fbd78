// The animation set-up and shutdown on the generated set, hand and face poses
// through the loaded hand-and-face bank, refused data, and the data build.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/filesys.h"
#include "seq_testdata.h"
#include "tools/data_anim.h"

namespace seqtest {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory and freshly generated data. The bank goes to disk as
// animlist.bin while the archive stays in a heap block, because InitAnimationData takes the first
// by path and the second by pointer and size. A test can therefore break either one before it
// calls init().
class SetupTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    FILESYS_init(0, 0);
    // The process id and the test name keep tests that run side by side from writing into the same
    // directory.
    dir_ = fs::path(testing::TempDir()) / ("kova_seq_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    std::string error;
    ASSERT_TRUE(tools::buildTestAnimationSet(&files_, &error)) << error;
    writeAnimlist(files_.animlist);
    // The fixture owns this block. Set-up only receives its address, so the block must outlive
    // everything built from it.
    archive_ = MEM_alloc("test moai.viv", static_cast<std::int32_t>(files_.moai.size()), 0);
    ASSERT_NE(archive_, nullptr);
    std::memcpy(archive_, files_.moai.data(), files_.moai.size());
  }
  void TearDown() override {
    // ShutdownAnimationData leaves the animation set standing, so the set needs its own call. The
    // archive is freed only after both.
    ShutdownAnimationData();
    DestroyAnimationSet();
    if (archive_) MEM_free(archive_);
    FILESYS_shutdown();
    // The file system has just been shut down by hand, so its shutdown must not stay behind as an
    // exit handler too.
    EXIT_removeHandler(FILESYS_shutdown);
    // With an error code the removal reports failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    HeapTest::TearDown();
  }

  void writeAnimlist(const Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // a set-up reads it. Opening truncates, so a shorter bank leaves no tail of the longer one.
    std::ofstream(animlist(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  std::string animlist() const { return (dir_ / "animlist.bin").string(); }
  bool init(std::uint32_t flags = 0) {
    return InitAnimationData(archive_, files_.moai.size(), flags, animlist().c_str());
  }

  fs::path dir_;
  tools::AnimationSetFiles files_;
  void* archive_ = nullptr;
};

// At namespace scope because the registration callback is a lambda without captures and cannot
// reach a local of the test.
std::vector<std::string> g_tweaks;

TEST_F(SetupTest, TheGeneratedSetComesUpAndGoesDownAgain) {
  // The sequence menu's variable is registered with the tweak registry.
  g_tweaks.clear();
  SetTweakRegistration([](const char* path, const char* group) { g_tweaks.push_back(std::string(path) + "|" + group); });
  ASSERT_TRUE(init()) << AnimationSetupError();
  // Taken out before the second set-up below, so that one cannot call back into this test's list.
  SetTweakRegistration(nullptr);
  // Comparing the whole list also catches a second or repeated registration.
  EXPECT_EQ(g_tweaks, std::vector<std::string>{"presentation/sequences|Sequences"});
  SequenceBank* bank = GlobalSequenceBank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->id, 0u);
  ASSERT_NE(PoseEngine(), nullptr);
  ASSERT_NE(PlaybackInterface(), nullptr);
  EXPECT_EQ(CurrentPlayback(), PlaybackInterface());
  ASSERT_NE(SequenceInstanceMemPool::Global(), nullptr);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->Count(), 200u);
  // The sequences name registered body animations.
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    Sequence* s = bank->GetSequence(i);
    // The null check steps over entries that are not sequences, such as the ladder at index 16.
    for (int k = 0; s && k < s->segmentCount; ++k) {
      EXPECT_NE(s->segments[k].animation, nullptr) << s->name;
    }
  }
  // 0x70001 & 0xFFFF is 1; the 7 in the upper half plays no part in the lookup.
  EXPECT_EQ(GetGlobalSequence(0x70001), bank->GetSequence(1)) << "the index is the low 16 bits";
  EXPECT_EQ(GetGlobalSequence(16), nullptr) << "a ladder is not a sequence";
  EXPECT_EQ(GetGlobalSequence(5000), nullptr);
  ASSERT_NE(PhaseMoveGroupData(), nullptr);
  EXPECT_EQ(PhaseMoveGroupData()->target, bank->FindByName("PHASE_MOVEGROUP")->handle);
  EXPECT_FLOAT_EQ(PhaseMoveGroupData()->speed, 6.0f);
  int count = 0, selected = -1;
  const SequenceMenuItem* menu = SequenceMenu(&count, &selected);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(menu[0].name, "PRESENT_WAVE");
  EXPECT_EQ(selected, 0);
  // The bone sets: the face under the head, the fingers of one hand.
  MOVexlAnim* set = AnimationSet();
  ASSERT_NE(set, nullptr);
  // The loop covers every pose bone, so a stray bone in either set fails as well as a missing one.
  // The face has 15 bones, 26 to 40, and the hand 5, 41 to 45.
  for (int b = 0; b < kPoseBones; ++b) {
    EXPECT_EQ(set->sets[0].Has(b), b >= 26 && b <= 40) << b;
    EXPECT_EQ(set->sets[1].Has(b), b >= 41 && b <= 45) << b;
  }
  EXPECT_EQ(set->lookup.Count(), 4);
  EXPECT_GE(set->lookup.FindIndex("SMILE_face"), 0);
  EXPECT_EQ(set->lookup.FindIndex("FROWN_face"), -1);
  ShutdownAnimationData();
  EXPECT_EQ(GlobalSequenceBank(), nullptr);
  EXPECT_EQ(PoseEngine(), nullptr);
  EXPECT_EQ(SequenceInstanceMemPool::Global(), nullptr);
  EXPECT_EQ(AnimationSet(), set) << "the animation set stays";
  // A second set-up reuses the set and builds the rest anew; the bank is id 0 again.
  ASSERT_TRUE(init(0)) << AnimationSetupError();
  EXPECT_EQ(AnimationSet(), set);
  EXPECT_EQ(GlobalSequenceBank()->id, 0u);
}

TEST_F(SetupTest, FaceAndHandEventsReachTheirBonesThroughTheLocalPose) {
  ASSERT_TRUE(init()) << AnimationSetupError();
  SequenceBank* bank = GlobalSequenceBank();
  MOPoseEngine* engine = PoseEngine();
  // The later numbers depend on this entry's events, so the name is checked first; a reordered
  // bank then fails here and not in the arithmetic.
  Sequence* start = bank->GetSequence(6);
  ASSERT_STREQ(start->name, "START_RUN");
  EXPECT_FALSE(start->events[0].animation.empty()) << "SMILE_face resolved";
  PoseRef def;
  EXPECT_TRUE(engine->GetDefaultPose(2, &def, nullptr));
  EXPECT_TRUE(engine->GetDefaultPose(8, &def, nullptr));
  EXPECT_FALSE(engine->GetDefaultPose(1, &def, nullptr));
  ActorAnimHandleList actor(PlaybackInterface());
  actor.SetNextRoot(NewInstance<ClipInstance>(start, 1.0f, 0.0f, false), 0.0f, 0.0f, nullptr, 0, 0);
  // Eight steps of 1 from time 0 reach time 8, inside both the smile's range (0 to 20) and the
  // fist's (4 to 16).
  for (int i = 0; i < 8; ++i) actor.Update(1.0f, false);
  // Time 8: the smile (face) and the fist (hand 8) play.
  PoseBuffer* local = actor.GetLocalPose(kEvaluatePoseEvents);
  ASSERT_NE(local, nullptr);
  // 0.3 x 4 / 16 gives an angle of 0.075. A turn about z by that angle has a quaternion z of
  // sin(0.0375), which is why the checks take the sine of half the angle.
  const float smile = 0.3f * 4.0f / 16.0f;  // frame 4 (half the local time) of 16
  EXPECT_NEAR(local->bones[30].rotation[2], std::sin(smile * 0.5f), 1e-4);
  // 0.1 + 1.1 x 2 / 16 = 0.2375. The event starts at 4 and runs at half rate, so clip time 8 is
  // frame 2 of the fist.
  const float fist = 0.1f + 1.1f * 2.0f / 16.0f;  // local time (8 - 4) / 2
  EXPECT_NEAR(local->bones[43].rotation[2], std::sin(fist * 0.5f), 1e-4);
  // Without the events the face keeps what it had.
  actor.Update(12.0f, false);  // time 20: the smile has ended; the neutral face plays
  local = actor.GetLocalPose(kEvaluatePoseEvents);
  EXPECT_NEAR(local->bones[30].rotation[2], 0.0f, 1e-5);
  EXPECT_NEAR(local->bones[43].rotation[2], std::sin(0.05f), 1e-4) << "the default hand";
  // A mirrored clip plays its hand-8 event on the other hand's bones.
  ActorAnimHandleList other(PlaybackInterface());
  other.SetNextRoot(NewInstance<ClipInstance>(start, 1.0f, 0.0f, true), 0.0f, 0.0f, nullptr, 0, 0);
  // One step of 8 lands on the same time as the eight single steps above, so the same fist angle
  // is expected.
  other.Update(8.0f, false);
  local = other.GetLocalPose(kEvaluatePoseEvents);
  // Bone 48 is bone 43 moved five bones on, to the other hand. The z turn keeps its sign and
  // nothing may leak into x.
  EXPECT_NEAR(local->bones[48].rotation[2], std::sin(fist * 0.5f), 1e-4);
  EXPECT_NEAR(local->bones[48].rotation[0], 0.0f, 1e-6);
}

TEST_F(SetupTest, EachPoseEventPlaysOverItsOwnRangeOnceAndASecondFadesIn) {
  ASSERT_TRUE(init()) << AnimationSetupError();
  Sequence* start = GlobalSequenceBank()->GetSequence(6);
  const std::int32_t smile = AnimationSet()->lookup.FindIndex("SMILE_face");
  const std::int32_t neutral = AnimationSet()->lookup.FindIndex("FACEDFLT_face");
  const std::int32_t fist = AnimationSet()->lookup.FindIndex("FIST_hands");
  ActorAnimHandleList actor(PlaybackInterface());
  actor.SetNextRoot(NewInstance<ClipInstance>(start, 1.0f, 0.0f, false), 0.0f, 0.0f, nullptr, 0, 0);
  int smileStarts = 0, fistStarts = 0;
  bool smileOn = false, fistOn = false;
  // The tree is built and read before the update, so t is the clip's time in each pass. The tree
  // is cleared before time moves on.
  for (int t = 0; t < 32; ++t) {
    PoseNode* node = actor.BuildPoseTree(kEvaluatePoseEvents);
    const ChannelNode* face = node->slots[1];
    const ChannelNode* hand = node->slots[3];
    ASSERT_NE(face, nullptr) << t;
    ASSERT_NE(hand, nullptr) << t;
    // While two face events overlap, the slot holds a blend whose left child is the earlier event;
    // otherwise the slot is the event itself.
    const ChannelNode* first = face->kind == kNodeBlend ? face->left : face;
    const bool smileNow = first->index == smile;
    const bool fistNow = hand->index == fist;
    // Ranges include their start and exclude their end: the smile shows at 19 and not at 20, the
    // fist at 4 and not at 16.
    EXPECT_EQ(smileNow, t < 20) << t;
    EXPECT_EQ(fistNow, t >= 4 && t < 16) << t;
    // Counts changes from off to on, so an event that stopped and started again would give 2.
    smileStarts += smileNow && !smileOn;
    fistStarts += fistNow && !fistOn;
    smileOn = smileNow;
    fistOn = fistNow;
    if (t >= 10 && t < 20) {
      // Two face events: the second fades in until the first one's end.
      ASSERT_EQ(face->kind, kNodeBlend) << t;
      EXPECT_EQ(face->right->index, neutral);
      // The weight is 0 at t = 10, 0.5 at 15 and 0.9 at 19. At 20 the blend is gone and the
      // neutral face stands alone.
      EXPECT_FLOAT_EQ(face->weight, static_cast<float>(t - 10) / 10.0f) << t;
    } else {
      EXPECT_NE(face->kind, kNodeBlend) << t;
    }
    actor.ClearPoseTree();
    actor.Update(1.0f, false);
  }
  EXPECT_EQ(smileStarts, 1);
  EXPECT_EQ(fistStarts, 1);
}

TEST_F(SetupTest, BadDataFailsTheSetUpWithAMessageAndLeavesTheSystemDown) {
  // A damaged bank.
  Bytes damaged = files_.animlist;
  damaged.resize(damaged.size() / 2);
  writeAnimlist(damaged);
  EXPECT_FALSE(init());
  EXPECT_NE(std::string(AnimationSetupError()).find("animlist.bin"), std::string::npos) << AnimationSetupError();
  // A refused set-up must not leave half of its globals behind, so the bank, the engine and the
  // pool are all checked.
  EXPECT_EQ(GlobalSequenceBank(), nullptr);
  EXPECT_EQ(PoseEngine(), nullptr);
  EXPECT_EQ(SequenceInstanceMemPool::Global(), nullptr);
  // A missing bank.
  fs::remove(animlist());
  EXPECT_FALSE(init());
  EXPECT_NE(std::string(AnimationSetupError()).find("missing"), std::string::npos);
  // The good bank is put back so that the failures below can only come from the archive.
  writeAnimlist(files_.animlist);
  // No archive at all.
  EXPECT_FALSE(InitAnimationData(nullptr, 0u));
  EXPECT_EQ(PoseEngine(), nullptr);
  // A body animation that does not fit its member.
  std::vector<tools::BigMember> members;
  std::string error;
  ASSERT_TRUE(tools::testBodyAnimations(&members, &error));
  // The member is cut before packing, so the archive around it is well formed and only this
  // animation is too short for its content. The message must name it.
  members[3].bytes.resize(40);
  Bytes broken;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &broken, &error));
  Bytes moai;
  {
    std::vector<tools::BigMember> all;
    all.push_back({"!skel.o", {}});
    all.push_back({"!vexl", {}});
    // The addresses are taken after both entries are in the vector; a later push_back could move
    // the entries while a pointer to them was still in use.
    ASSERT_TRUE(tools::makeSkeletonObject(&all[0].bytes, &error));
    ASSERT_TRUE(tools::makeHandFaceObject(tools::testHandFacePoses(), &all[1].bytes, &error));
    for (auto& m : members) all.push_back(m);
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, all, &moai, &error));
  }
  void* block = MEM_alloc("broken moai", static_cast<std::int32_t>(moai.size()), 0);
  std::memcpy(block, moai.data(), moai.size());
  EXPECT_FALSE(InitAnimationData(block, moai.size(), 0, animlist().c_str()));
  EXPECT_NE(std::string(AnimationSetupError()).find(members[3].name), std::string::npos) << AnimationSetupError();
  EXPECT_EQ(PoseEngine(), nullptr);
  // A failed set-up does not take over the block, so the test frees it.
  MEM_free(block);
  // An archive without the skeleton object.
  DestroyAnimationSet();
  std::vector<tools::BigMember> noSkeleton = {{"WALK", members[2].bytes}};
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, noSkeleton, &moai, &error));
  block = MEM_alloc("moai without skeleton", static_cast<std::int32_t>(moai.size()), 0);
  std::memcpy(block, moai.data(), moai.size());
  EXPECT_FALSE(InitAnimationData(block, moai.size(), 0, animlist().c_str()));
  EXPECT_NE(std::string(AnimationSetupError()).find("!skel.o"), std::string::npos);
  EXPECT_EQ(AnimationSet(), nullptr);
  MEM_free(block);
  // And the good data still comes up afterwards.
  EXPECT_TRUE(init()) << AnimationSetupError();
}

TEST(SeqDataBuild, TheDataBuildWritesTheArchiveAndTheBank) {
  const fs::path dir = fs::path(testing::TempDir()) / ("kova_seq_data_" + std::to_string(getpid()));
  // Clears leftovers of an earlier run with the same process id. The directory is not created
  // again here, so the build has to make the whole path itself.
  fs::remove_all(dir);
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(tools::buildAnimationData(dir.string(), &error, &written)) << error;
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(fs::exists(dir / "cmn/be/moai.viv"));
  EXPECT_TRUE(fs::exists(dir / "cmn/be/animlist.bin"));
  EXPECT_TRUE(fs::exists(dir / "cmn/be/keeper.bin"));
  // Only a lower bound, to tell a filled archive from an empty shell.
  EXPECT_GT(fs::file_size(dir / "cmn/be/moai.viv"), 1000u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace seqtest
