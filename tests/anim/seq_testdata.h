// Shared by the sequence tests: the platform heap, and a pose engine, playback
// interface, instance pool and global bank built from the generated animation
// set (tools/moai_builder).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "anim/seq_bank.h"
#include "bind_pose.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_instance.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "anim/seq_state.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "platform/print.h"
#include "tools/animlist_writer.h"
#include "tools/big_writer.h"
#include "tools/bodyanim_writer.h"
#include "tools/anim_testset.h"

namespace seqtest {

using Bytes = std::vector<std::uint8_t>;
using namespace Animation;

inline Bytes animlistOf(const tools::AlBank& bank) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeAnimlist(bank, &out, &error)) << error;
  return out;
}

inline Bytes bodyAnimationArchive() {
  std::vector<tools::BigMember> members;
  std::string error;
  EXPECT_TRUE(tools::testBodyAnimations(&members, &error)) << error;
  Bytes out;
  EXPECT_TRUE(tools::writeBig(tools::BigOptions{}, members, &out, &error)) << error;
  return out;
}

// The heap for each test (or the one an earlier test of the program left up);
// every animation global is taken down afterwards.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ownsHeap_ = MEM_initDefault() > 0;
    if (!ownsHeap_) {
      ASSERT_NE(HEAP_get(0), nullptr);
    }
  }
  void TearDown() override {
    ShutdownAnimationData();
    DestroyAnimationSet();
    if (VexlAnim::System* s = VexlAnim::System::Get()) {
      s->Shutdown();
      s->Destroy(1);
    }
    // The loader's tables live in this test's heap.
    VEXL::ConstructorPair().Destroy();
    ResetBankList();
    SetCurrentPlayback(nullptr);
    EXPECT_TRUE(MEM_checkHeap(0));
    if (!ownsHeap_) return;
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
  bool ownsHeap_ = false;
};

// A pose engine with the generated body animations, its playback interface,
// the instance pool and the generated global bank (or another bank).
class SeqTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    archive_ = bodyAnimationArchive();
    ASSERT_TRUE(engine_.Init(0, 150, 25, 0));
    ASSERT_TRUE(engine_.RegisterArchive(archive_.data(), archive_.size())) << MOPoseEngine::LastError();
    engine_.InitPoseBuffers(animtest::StandardBindPose().data(), kPoseBones);
    ResetBankList();
    ASSERT_TRUE(CreateSequenceInstancePool(kDefaultInstanceItems));
  }
  void TearDown() override {
    for (SequenceBank* b : banks_) SequenceBank::Release(b);
    banks_.clear();
    DestroySequenceInstancePool();
    engine_.Shutdown();
    HeapTest::TearDown();
  }

  SequenceBank* load(const Bytes& image) {
    SequenceBank* b = SequenceBank::Create(image.data(), image.size(), &playback_);
    EXPECT_NE(b, nullptr) << SequenceBank::LastError();
    if (b) banks_.push_back(b);
    return b;
  }
  SequenceBank* loadGenerated() { return load(animlistOf(tools::testSequenceBank())); }

  Sequence* seq(SequenceBank* bank, const char* name) {
    SequenceBankEntry* e = bank->FindByName(name);
    EXPECT_NE(e, nullptr) << name;
    EXPECT_EQ(e ? e->GetType() : 0u, 1u) << name;
    return static_cast<Sequence*>(e);
  }

  // Caches of one actor.
  struct Caches {
    AnimHandleCache c[kActorCaches];
    explicit Caches(AnimPlaybackInterface* pb) {
      const int flags[kActorCaches] = {1, 2, 4, 8};
      for (int i = 0; i < kActorCaches; ++i) c[i].Init(pb, flags[i]);
    }
    ~Caches() {
      for (auto& x : c) x.Clear();
    }
  };

  // Evaluates a pose node's body into a fresh copy of the rest pose.
  PoseBuffer evaluate(PoseNode* node, bool all = false, float threshold = 0.0f) {
    PoseBuffer out{};
    for (int b = 0; b < kPoseBones; ++b) out.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
    engine_.SetRestPose(&out);
    engine_.EvaluatePoseNode(node, &out, all, threshold);
    return out;
  }

  Bytes archive_;
  MOPoseEngine engine_;
  AnimPlaybackInterface playback_{&engine_};
  std::vector<SequenceBank*> banks_;
};

inline float rotationDistance(const PoseBuffer& a, const PoseBuffer& b, int first = 0, int last = kBodyBones - 1) {
  float worst = 0.0f;
  for (int bone = first; bone <= last; ++bone)
    for (int i = 0; i < 4; ++i)
      worst = std::fmax(worst, std::fabs(a.bones[bone].rotation[i] - b.bones[bone].rotation[i]));
  return worst;
}

}  // namespace seqtest
