// Shared by the actor tests: the platform heap, a pose engine with the
// generated animation set (the actor's animations included), the instance
// pool, the bank with its actor tables, and actors stepped the way the match
// steps them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actor_ball_fixture.h"
#include "anim/actor.h"
#include "anim/actor_dribble.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_runturn.h"
#include "anim/actor_tables.h"
#include "anim/actor_trap.h"
#include "anim/seq_bank.h"
#include "bind_pose.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "anim/seq_state.h"
#include "platform/exit.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "tools/animlist_writer.h"
#include "tools/big_writer.h"
#include "tools/anim_testset.h"

namespace actortest {

using Bytes = std::vector<std::uint8_t>;
using namespace Animation;

// The generated set with the actor's animations (built once).
inline const tools::AnimationSetFiles& ActorSet() {
  static tools::AnimationSetFiles files;
  static bool built = false;
  if (!built) {
    std::string error;
    EXPECT_TRUE(tools::buildTestActorAnimationSet(&files, &error)) << error;
    built = true;
  }
  return files;
}

// The generated source of the bank with entries of a test's own: `extra` adds
// them to the sequence set's source (indices into it), before the actor's
// entries join and everything is regrouped.
template <class Extra>
tools::AlBank ActorBankSource(Extra extra) {
  std::vector<tools::BigMember> bodies;
  tools::AlBank bank = tools::testSequenceBank();
  extra(bank);
  std::string error;
  EXPECT_TRUE(tools::testBodyAnimations(&bodies, &error)) << error;
  EXPECT_TRUE(tools::addTestActorAnimations(&bodies, &bank, &error)) << error;
  return bank;
}

// A one-segment sequence entry of a generated body animation.
inline tools::AlEntry SeqEntry(const std::string& name, const std::string& anim, int length, std::uint16_t category = 0,
                               std::uint32_t flags = 0) {
  tools::AlEntry e;
  e.type = 1;
  e.name = name;
  e.category = category;
  e.flags = flags;
  tools::AlSegment s;
  s.animation = anim;
  s.length = static_cast<std::int16_t>(length);
  e.segments = {s};
  return e;
}

inline Bytes AnimlistOf(const tools::AlBank& bank) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeAnimlist(bank, &out, &error)) << error;
  return out;
}

class ActorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    archive_ = ActorSet().moai;
    ASSERT_TRUE(engine_.Init(0, 150, 25, 0));
    ASSERT_TRUE(engine_.RegisterArchive(archive_.data(), archive_.size())) << MOPoseEngine::LastError();
    engine_.InitPoseBuffers(animtest::StandardBindPose().data(), kPoseBones);
    ResetBankList();
    ASSERT_TRUE(CreateSequenceInstancePool(kDefaultInstanceItems));
    bank_ = LoadBank(ActorSet().animlist);
    ASSERT_NE(bank_, nullptr);
    ASSERT_TRUE(BuildActorTables(bank_)) << ActorTablesError();
    MATH_seedSimRandom(1234);
  }

  void TearDown() override {
    for (KOVAActor* a : actors_) KOVAActor::Destroy(a);
    actors_.clear();
    ball_.reset();
    FreeActorTables();
    ReleaseLocomotion();
    for (SequenceBank* b : banks_) SequenceBank::Release(b);
    banks_.clear();
    DestroySequenceInstancePool();
    engine_.Shutdown();
    ResetBankList();
    SetCurrentPlayback(nullptr);
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }

  SequenceBank* LoadBank(const Bytes& image) {
    SequenceBank* b = SequenceBank::Create(image.data(), image.size(), &playback_);
    EXPECT_NE(b, nullptr) << SequenceBank::LastError();
    if (b) banks_.push_back(b);
    return b;
  }

  // A bank of the generated source with extra entries (regrouped by the builder).
  SequenceBank* LoadBank(const tools::AlBank& source) { return LoadBank(AnimlistOf(source)); }

  const Sequence* Seq(const char* name, SequenceBank* bank = nullptr) const {
    SequenceBankEntry* e = (bank ? bank : bank_)->FindByName(name);
    EXPECT_NE(e, nullptr) << name;
    return e && e->GetType() == kEntrySequence ? static_cast<const Sequence*>(e) : nullptr;
  }
  const MoveGroup* Group(const char* name) const {
    SequenceBankEntry* e = bank_->FindByName(name);
    EXPECT_NE(e, nullptr) << name;
    return e && e->GetType() == kEntryMoveGroup ? static_cast<const MoveGroup*>(e) : nullptr;
  }

  KOVAActor* MakeActor(const float position[3] = nullptr, float heading = 0.0f) {
    KOVAActor* a = KOVAActor::Create("Animation::KOVAActor::HOME Team Actor", &playback_, bank_);
    EXPECT_NE(a, nullptr);
    a->SetMoveAngleDamperParams(0.1f, 0.05f, -0.05f);
    a->SetBodyAngleDamperParams(0.1f, 0.05f, -0.05f);
    a->SetLeanDamperParams(0.1f, 0.05f, -0.05f);
    if (position) {
      a->SetPosition(position);
      std::memcpy(a->previousPosition, position, sizeof a->previousPosition);
      a->SetMoveTarget(position, true);
    }
    a->SetHeading(heading);
    actors_.push_back(a);
    return a;
  }

  // One match tick for the actors: the transition pass of each, then the
  // decision pass (the ball steps in between, as the match core moves it).
  template <class Decide>
  void Tick(const std::vector<KOVAActor*>& actors, Decide decide, float step = 1.0f) {
    for (KOVAActor* a : actors) {
      a->CheckRootEnd(step);
      a->Update(a->timeToEnd, true);
    }
    if (ball_) ball_->Step();
    for (std::size_t i = 0; i < actors.size(); ++i) {
      decide(i, actors[i]);
      actors[i]->Update(actors[i]->remaining, false);
    }
  }
  void Tick(KOVAActor* a, float step = 1.0f) {
    Tick(
        {a}, [](std::size_t, KOVAActor*) {}, step);
  }

  StandInBall& Ball() {
    if (!ball_) {
      ball_ = std::make_unique<StandInBall>();
      ball_->Install();
    }
    return *ball_;
  }

  static float Dist(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

  Bytes archive_;
  MOPoseEngine engine_;
  AnimPlaybackInterface playback_{&engine_};
  SequenceBank* bank_ = nullptr;
  std::vector<SequenceBank*> banks_;
  std::vector<KOVAActor*> actors_;
  std::unique_ptr<StandInBall> ball_;
};

}  // namespace actortest
