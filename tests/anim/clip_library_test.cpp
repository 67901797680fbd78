// The game's clip library through the real set-up (InitAnimationData with the
// shipped archive and bank): every clip's body geometry, its root motion
// against the speeds it claims, its contacts against the body that makes
// them, and the match's check of the library.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/clip_check.h"
#include "seq_testdata.h"
#include "tools/body_rig.h"
#include "shipped_clips.h"

namespace seqtest {
namespace {

namespace fs = std::filesystem;
namespace rig = tools::rig;

class ShippedClips : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    dir_ = fs::path(testing::TempDir()) / ("kova_clips_" + std::to_string(getpid()));
    ASSERT_TRUE(shipped_.Up(dir_)) << AnimationSetupError();
    bank_ = GlobalSequenceBank();
    for (int i = 0; i < kActorCaches; ++i) caches_[i].Init(PlaybackInterface(), 1 << i);
    for (int b = 0; b < kPoseBones; ++b) rest_.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
  }
  void TearDown() override {
    for (auto& c : caches_) c.Clear();
    shipped_.Down();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    HeapTest::TearDown();
  }

  // The body at a clip's time as an actor playing it from the origin facing
  // 0 shows it: the pose at the root's ground point.
  void body(const Sequence* s, float t, bool mirror, rig::Joints* out) {
    PoseNode* node = PlaybackInterface()->TakePoseNode(nullptr);
    s->EvaluatePose(0.0f, mirror, t, node, caches_, false);
    PoseBuffer pose = rest_;
    PoseEngine()->EvaluatePoseNode(node, &pose, false, 0.0f);
    PlaybackInterface()->ReleasePoseNode(node);
    float at[3];
    s->PositionAt(t, mirror, &at[0], &at[1], &at[2]);
    Mat4 m[kBodyBones];
    PoseEngine()->BuildBoneMatrices(&pose, at, m);
    for (int b = 0; b < kBodyBones; ++b)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) (i < 3 ? out->axes[b][i][j] : out->at[b][j]) = m[b].m[i][j];
  }

  // Every sequence of the bank.
  template <class F>
  void eachSequence(F f) {
    for (std::uint32_t i = 0; i < bank_->count; ++i)
      if (const Sequence* s = bank_->GetSequence(i)) f(s);
  }

  fs::path dir_;
  animtest::ShippedAnimation shipped_;
  SequenceBank* bank_ = nullptr;
  AnimHandleCache caches_[kActorCaches];
  PoseBuffer rest_{};
};

const int kFeet[] = {rig::kKneeL, rig::kAnkleL, rig::kToeL, rig::kKneeR, rig::kAnkleR, rig::kToeR};

TEST_F(ShippedClips, FeetStayAboveTheGroundAndMirroredClipsAreReflections) {
  int clips = 0;
  eachSequence([&](const Sequence* s) {
    ++clips;
    const float end = s->GetFullEndTime();
    for (float t = 0.0f; t <= end; t += 3.0f) {
      rig::Joints plain, mirrored;
      body(s, t, false, &plain);
      body(s, t, true, &mirrored);
      for (int b : kFeet) {
        // Heel and toe tips as well as the joints.
        ASSERT_GT(plain.at[b][1], -1.0f) << s->name << " at " << t << ", bone " << b;
        ASSERT_GT(mirrored.at[b][1], -1.0f) << s->name << " mirrored at " << t << ", bone " << b;
      }
      float heel[3], tip[3];
      for (int side = 0; side < 2; ++side) {
        rig::soleHeel(plain, side, heel);
        rig::soleTip(plain, side, tip);
        // Between keys (4 ticks apart) the engine interpolates every value
        // on its own, which lets a sole dip a little below its keys.
        ASSERT_GT(heel[1], -2.5f) << s->name << " at " << t;
        ASSERT_GT(tip[1], -2.5f) << s->name << " at " << t;
      }
      // The mirrored clip is the pose reflected across x = 0, sides swapped.
      // (Between keys of a turning root the engine's unnormalised rotation
      // leaves a trace of a quick turn: a unit or so.)
      for (int b = 0; b < kBodyBones; ++b) {
        const int p = kBodyMirror[b];
        const float tol = 1.25f + 0.01f * std::fabs(plain.at[b][0]);
        ASSERT_NEAR(mirrored.at[p][0], -plain.at[b][0], tol) << s->name << " at " << t << ", bone " << b;
        ASSERT_NEAR(mirrored.at[p][1], plain.at[b][1], tol) << s->name << " at " << t << ", bone " << b;
        ASSERT_NEAR(mirrored.at[p][2], plain.at[b][2], tol) << s->name << " at " << t << ", bone " << b;
      }
    }
  });
  EXPECT_GT(clips, 900);
}

TEST_F(ShippedClips, RunsStrideAlongTheBodysForwardAxis) {
  for (const char* name : {"LOCO_RUN_F60", "LOCO_RUN_F98", "LOCO_WALK_F15", "LOCO_DRIB_F60"}) {
    const Sequence* s = static_cast<const Sequence*>(bank_->FindByName(name));
    ASSERT_NE(s, nullptr) << name;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (float t = 0.0f; t < s->GetEndTime(); t += 1.0f) {
      rig::Joints j;
      body(s, t, false, &j);
      // The left ankle relative to the pelvis: sideways (x) and forward (z).
      for (int axis = 0; axis < 2; ++axis) {
        const float v = j.at[rig::kAnkleL][axis * 2] - j.at[rig::kRoot][axis * 2];
        lo[axis] = std::fmin(lo[axis], v);
        hi[axis] = std::fmax(hi[axis], v);
      }
    }
    EXPECT_GT(hi[1] - lo[1], 4.0f * (hi[0] - lo[0])) << name << ": the foot swings along the run";
    EXPECT_GT(hi[1] - lo[1], 15.0f) << name;
  }
}

// The ground speed of the root between two times.
float rootSpeed(const Sequence* s, float t0, float t1) {
  float a[3], b[3];
  s->PositionAt(t0, false, &a[0], &a[1], &a[2]);
  s->PositionAt(t1, false, &b[0], &b[1], &b[2]);
  return std::hypot(b[0] - a[0], b[2] - a[2]) / (t1 - t0);
}

TEST_F(ShippedClips, RootSpeedsMatchTheSpeedsTheClipsClaim) {
  int checked = 0;
  eachSequence([&](const Sequence* s) {
    const float end = s->GetEndTime();
    if (end < 12.0f) return;
    // Entered from a move group's state, left into one.
    if (const MoveGroupInstanceData* from = MoveGroupTransitionOf(s->GetDefaultBranch())) {
      const float v = rootSpeed(s, 0.0f, 4.0f);
      EXPECT_NEAR(v, from->speed, std::fmax(0.8f, 0.15f * from->speed)) << s->name << " starts";
      ++checked;
    }
    if (const MoveGroupInstanceData* to = OwnMoveGroupTransition(s)) {
      const float v = rootSpeed(s, end - 4.0f, end);
      EXPECT_NEAR(v, to->speed, std::fmax(0.8f, 0.15f * to->speed)) << s->name << " ends";
      ++checked;
    }
  });
  EXPECT_GT(checked, 300);
  // The ladders' clips move at the speeds the ladders rate them at.
  const MoveGroup* fast = static_cast<const MoveGroup*>(bank_->FindByName("PHASE_MOVEGROUP"));
  ASSERT_NE(fast, nullptr);
  EXPECT_GE(MoveGroupMaxSpeed(fast, 0.0f), 9.0f);
  const Sequence* run = static_cast<const Sequence*>(bank_->FindByName("LOCO_RUN_F60"));
  EXPECT_NEAR(rootSpeed(run, 0.0f, run->GetEndTime()), 6.0f, 0.05f);
}

TEST_F(ShippedClips, TurnsKeepTheirSidewaysPullWithinWhatAPlayerCanGrip) {
  // Lateral acceleration over 4-tick steps of the root path, for every clip
  // whose root turns; two g is 0.41 units per tick squared at 50 ticks a second.
  const float kTwoG = 0.41f;
  float worst = 0.0f;
  std::string worstClip;
  eachSequence([&](const Sequence* s) {
    const float end = s->GetEndTime();
    if (std::fabs(s->GetTurnBetween(0.0f, end, false)) < 0.05f) return;
    float p[3][3];
    for (float t = 0.0f; t + 8.0f <= end; t += 4.0f) {
      for (int k = 0; k < 3; ++k) s->PositionAt(t + 4.0f * static_cast<float>(k), false, &p[k][0], &p[k][1], &p[k][2]);
      const float v0[2] = {(p[1][0] - p[0][0]) / 4.0f, (p[1][2] - p[0][2]) / 4.0f};
      const float v1[2] = {(p[2][0] - p[1][0]) / 4.0f, (p[2][2] - p[1][2]) / 4.0f};
      const float speed = std::hypot(v0[0] + v1[0], v0[1] + v1[1]) * 0.5f;
      if (speed < 1.0f) continue;
      const float a[2] = {(v1[0] - v0[0]) / 4.0f, (v1[1] - v0[1]) / 4.0f};
      const float lateral = std::fabs(a[0] * (v0[1] + v1[1]) - a[1] * (v0[0] + v1[0])) / (2.0f * speed);
      if (lateral > worst) {
        worst = lateral;
        worstClip = s->name;
      }
    }
  });
  EXPECT_LT(worst, kTwoG) << worstClip;
}

// The contact surfaces of the body.
float nearestSurface(const rig::Joints& j, const float ball[3]) {
  float points[12][3];
  int n = 0;
  for (int side = 0; side < 2; ++side) {
    rig::instep(j, side, points[n++]);
    rig::soleTip(j, side, points[n++]);
    rig::soleBall(j, side, points[n++]);
    rig::palm(j, side, points[n++]);
    const float thigh[3] = {0.0f, -12.0f, 5.0f};
    j.point(side ? rig::kHipR : rig::kHipL, thigh, points[n++]);
  }
  rig::forehead(j, points[n++]);
  const float chest[3] = {0.0f, 0.0f, 8.0f};
  j.point(rig::kChest, chest, points[n++]);
  float best = 1e9f;
  for (int i = 0; i < n; ++i)
    best = std::fmin(best, std::sqrt((points[i][0] - ball[0]) * (points[i][0] - ball[0]) +
                                     (points[i][1] - ball[1]) * (points[i][1] - ball[1]) +
                                     (points[i][2] - ball[2]) * (points[i][2] - ball[2])));
  // The hands meet the ball between them.
  float hands[3];
  for (int i = 0; i < 3; ++i) hands[i] = 0.5f * (points[3][i] + points[8][i]);
  return std::fmin(best, std::sqrt((hands[0] - ball[0]) * (hands[0] - ball[0]) + (hands[1] - ball[1]) * (hands[1] - ball[1]) +
                                   (hands[2] - ball[2]) * (hands[2] - ball[2])) -
                             rig::kBallRadius);
}

TEST_F(ShippedClips, ContactRecordsPutTheBallWhereTheBodyMeetsIt) {
  // Records that mark where the ball passes rather than a touch: the penalty
  // keeper's beaten dives and the dead-ball taker's spot before his run-up.
  auto notATouch = [](const std::string& name) {
    return (name.rfind("PK_", 0) == 0 && name.find("_MISS") != std::string::npos) || name == "SP_KICKOFF_DEFFK_STAND";
  };
  int contacts = 0;
  eachSequence([&](const Sequence* s) {
    if (notATouch(s->name)) return;
    for (std::uint32_t id : {25u, 27u, 51u, 52u}) {
      const SequenceProperty* p = s->FindProperty(id);
      if (!p) continue;
      const float angle = p->F32At(4), distance = p->U16At(8), height = p->U16At(10);
      const float ball[3] = {distance * std::sin(2.0f * rig::kPi * angle), height + rig::kBallRadius,
                             distance * std::cos(2.0f * rig::kPi * angle)};
      rig::Joints j;
      body(s, static_cast<float>(p->time), false, &j);
      EXPECT_LT(nearestSurface(j, ball), rig::kBallRadius + 5.0f)
          << s->name << ": property " << id << " at tick " << p->time;
      ++contacts;
    }
  });
  EXPECT_GT(contacts, 500);
}

TEST_F(ShippedClips, TheMatchFindsEveryClipItLooksUp) {
  std::string gaps;
  const ClipCheckResult r = CheckClipLibrary(
      bank_,
      [](void* context, ClipGap, const char* message) {
        *static_cast<std::string*>(context) += std::string(message) + "\n";
      },
      &gaps);
  EXPECT_TRUE(r.Whole()) << gaps;
  EXPECT_TRUE(CheckGlobalClipLibrary());
  int touches = 0, traps = 0, turns = 0;
  TouchTable(&touches);
  TrapTable(&traps);
  StartTurnTable(&turns);
  EXPECT_LE(touches, kTouchTableCapacity);
  EXPECT_LE(traps, kTrapTableCapacity);
  EXPECT_LE(turns, kStartTurnTableCapacity);
  // Every segment's body animation is registered (names of 8 characters, at
  // most 950 of them).
  eachSequence([&](const Sequence* s) {
    for (int k = 0; k < s->segmentCount; ++k) ASSERT_NE(s->segments[k].animation, nullptr) << s->name;
  });
}

// A two-player header member that is no pair clip leaves the header's
// partner without his role: the check names it.
TEST_F(ShippedClips, TheCheckNamesAPairHeaderThatIsNoPairClip) {
  const SequenceBankEntry* e = bank_->FindByName("S_2PW_HEAD_60");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetType(), kEntrySequence);
  auto* s = const_cast<Sequence*>(static_cast<const Sequence*>(e));
  const auto flags = s->flags;
  s->flags &= ~0x80u;
  std::string gaps;
  const ClipCheckResult r = CheckClipLibrary(
      bank_,
      [](void* context, ClipGap, const char* message) {
        *static_cast<std::string*>(context) += std::string(message) + "\n";
      },
      &gaps);
  s->flags = flags;
  EXPECT_FALSE(r.MatchCanStart());
  EXPECT_NE(gaps.find("S_2PW_PASS_CP: \"S_2PW_HEAD_60\" is no pair clip"), std::string::npos) << gaps;
}

TEST_F(HeapTest, TheCheckNamesEveryMissingClip) {
  // The small test set holds a few of the names the match looks up.
  Bytes animlist = animlistOf(tools::testSequenceBank());
  ResetBankList();
  SequenceBank* bank = SequenceBank::Create(animlist.data(), animlist.size(), nullptr);
  ASSERT_NE(bank, nullptr);
  std::string gaps;
  const ClipCheckResult r = CheckClipLibrary(
      bank,
      [](void* context, ClipGap kind, const char* message) {
        if (kind == ClipGap::kRequired) *static_cast<std::string*>(context) += std::string(message) + "\n";
      },
      &gaps);
  EXPECT_FALSE(r.MatchCanStart());
  EXPECT_GT(r.required, 400);
  EXPECT_NE(gaps.find("missing sequence \"KICKOFF_01\""), std::string::npos) << gaps.substr(0, 400);
  EXPECT_NE(gaps.find("missing move group \"DRIBBLE_MOVEGROUP\""), std::string::npos);
  EXPECT_NE(gaps.find("KEEPER_SAVE_11_LEFT_SL"), std::string::npos);
  EXPECT_EQ(gaps.find("\"PHASE_MOVEGROUP\""), std::string::npos) << "the test set has it";
  // A null bank is one gap, not a crash.
  EXPECT_EQ(CheckClipLibrary(nullptr, nullptr, nullptr).required, 1);
  SequenceBank::Release(bank);
  ResetBankList();
}

}  // namespace
}  // namespace seqtest
