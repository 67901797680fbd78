// The body of the generated animations through the pose engine: poses made
// with tools/body_rig land where the rig puts them, at any heading, a
// mirrored pose is the reflection of the pose, and the actor's look turns
// the head about the vertical and the lateral axis.
#include <cmath>

#include "seq_testdata.h"
#include "tools/body_rig.h"

namespace seqtest {
namespace {

namespace rig = tools::rig;

// A pose with every joint away from its rest, the left side unlike the right.
rig::Pose lopsided(float u) {
  rig::Pose p;
  p.tilt[0] = 0.3f * u;
  p.tilt[1] = -0.2f * u;
  p.spine[0] = 0.2f;
  p.spine[2] = 0.3f * u;
  p.chest[1] = 0.15f;
  p.neck[0] = -0.1f;
  p.head[2] = 0.4f;
  p.side[rig::kLeft].shoulder[0] = 1.2f;
  p.side[rig::kLeft].shoulder[1] = 0.4f;
  p.side[rig::kLeft].elbow = 1.0f;
  p.side[rig::kRight].shoulder[1] = 1.4f * u;
  p.side[rig::kRight].clavicle[0] = 0.3f;
  p.side[rig::kLeft].hip[0] = 0.9f;
  p.side[rig::kLeft].knee = 1.1f;
  p.side[rig::kLeft].ankle = 0.3f;
  p.side[rig::kRight].hip[1] = 0.3f;
  p.side[rig::kRight].hip[2] = 0.4f * u;
  p.side[rig::kRight].knee = 0.2f;
  p.side[rig::kRight].toe = 0.5f;
  return p;
}

class BodyRigTest : public SeqTest {
 protected:
  void SetUp() override {
    SeqTest::SetUp();
    tools::BodyAnimSource src;
    src.translationMask = 1u << rig::kRoot | 1u << rig::kSpine | 1u << rig::kHipL | 1u << rig::kHipR;
    for (int k = 0; k < 5; ++k) {
      rig::Frame f;
      f.heading = 0.004f * static_cast<float>(k * k);
      f.ground[0] = 3.0f * static_cast<float>(k);
      f.ground[2] = 10.0f * static_cast<float>(k);
      f.pose = lopsided(static_cast<float>(k) / 4.0f);
      src.keys.push_back(rig::toKey(f));
      keys_.push_back(rig::quantised(src.keys.back()));
    }
    std::vector<tools::BigMember> members = {{"RIGTEST", {}}};
    std::string error;
    ASSERT_TRUE(tools::writeBodyAnimation(src, &members[0].bytes, &error)) << error;
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &extra_, &error)) << error;
    ASSERT_TRUE(engine_.RegisterArchive(extra_.data(), extra_.size())) << MOPoseEngine::LastError();
  }
  void TearDown() override {
    engine_.UnregisterArchive(extra_.data(), extra_.size());
    SeqTest::TearDown();
  }

  // The 26 joints of the animation at a time through the engine.
  void joints(float time, float heading, bool mirror, const float at[3], float out[kBodyBones][3],
              float yaw = 0.0f, float pitch = 0.0f, float headForward[3] = nullptr) {
    PoseRef anim;
    anim.body = engine_.FindAnimation("RIGTEST");
    ChannelNode* n = engine_.CreateChannelNode(1, anim);
    PoseBuffer pose{};
    for (int b = 0; b < kPoseBones; ++b) pose.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
    engine_.SampleBody(n->instance, time, heading, mirror, &pose);
    engine_.ReleaseChannelNode(n);
    if (yaw != 0.0f || pitch != 0.0f) engine_.ApplyLook(&pose, yaw, pitch);
    Mat4 m[kBodyBones];
    engine_.BuildBoneMatrices(&pose, at, m);
    for (int b = 0; b < kBodyBones; ++b)
      for (int i = 0; i < 3; ++i) out[b][i] = m[b].m[3][i];
    // The head's local y is its forward direction.
    if (headForward)
      for (int i = 0; i < 3; ++i) headForward[i] = m[rig::kHead].m[1][i];
  }

  Bytes extra_;
  std::vector<tools::BodyKey> keys_;
};

TEST_F(BodyRigTest, TheRestPoseStandsOnTheGround) {
  rig::Frame f;
  rig::Joints j;
  rig::evaluate(rig::toKey(f), &j);
  EXPECT_NEAR(rig::lowestPoint(j), 0.0f, 1e-4);
  EXPECT_NEAR(j.at[rig::kChest][1], 72.0f, 1.0f);
  EXPECT_NEAR(j.at[rig::kHead][1], 89.0f, 1.0f);
  EXPECT_LT(j.at[rig::kHandL][0], -5.0f) << "the left hand hangs at the figure's left";
  EXPECT_GT(j.at[rig::kHandR][0], 5.0f);
  EXPECT_LT(j.at[rig::kHandL][1], j.at[rig::kElbowL][1]) << "arms hang, not a T";
  // The skeleton's bind pose is the rest pose.
  const float at[3] = {0.0f, 0.0f, 0.0f};
  PoseBuffer pose{};
  for (int b = 0; b < kPoseBones; ++b) pose.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
  Mat4 m[kBodyBones];
  engine_.BuildBoneMatrices(&pose, at, m);
  for (int b = 0; b < kBodyBones; ++b)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[b].m[3][i], j.at[b][i], 1e-3) << b << " " << i;
}

TEST_F(BodyRigTest, TheEnginePlacesTheJointsWhereTheRigPutsThemAtAnyHeading) {
  const float at[3] = {100.0f, 0.0f, -40.0f};
  for (float t : {0.0f, 6.0f, 16.0f}) {
    rig::Joints j;
    rig::evaluate(rig::sampleKeys(keys_, t), &j);
    for (float heading : {0.0f, 0.3f, -0.45f}) {
      SCOPED_TRACE(testing::Message() << "time " << t << " heading " << heading);
      float got[kBodyBones][3];
      joints(t, heading, false, at, got);
      const float c = std::cos(2.0f * rig::kPi * heading), s = std::sin(2.0f * rig::kPi * heading);
      for (int b = 0; b < kBodyBones; ++b) {
        // The rig's clip frame: heading 0, the root at its ground point.
        const tools::BodyKey key = rig::sampleKeys(keys_, t);
        const float* g = key.ground;
        const float x = j.at[b][0] - g[0], z = j.at[b][2] - g[2];
        EXPECT_NEAR(got[b][0], at[0] + x * c + z * s, 0.05f) << b;
        EXPECT_NEAR(got[b][1], j.at[b][1], 0.05f) << b;
        EXPECT_NEAR(got[b][2], at[2] - x * s + z * c, 0.05f) << b;
      }
    }
  }
}

TEST_F(BodyRigTest, AMirroredPoseIsTheReflectionOfThePose) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  for (float t : {0.0f, 10.0f, 16.0f}) {
    for (float heading : {0.0f, 0.2f}) {
      SCOPED_TRACE(testing::Message() << "time " << t << " heading " << heading);
      float plain[kBodyBones][3], mirrored[kBodyBones][3];
      joints(t, heading, false, at, plain);
      joints(t, -heading, true, at, mirrored);
      for (int b = 0; b < kBodyBones; ++b) {
        const int partner = kBodyMirror[b];
        // Between keys the engine's unnormalised root rotation leaves a trace of the turn.
        EXPECT_NEAR(mirrored[partner][0], -plain[b][0], 0.15f) << b;
        EXPECT_NEAR(mirrored[partner][1], plain[b][1], 0.15f) << b;
        EXPECT_NEAR(mirrored[partner][2], plain[b][2], 0.15f) << b;
      }
    }
  }
}

TEST_F(BodyRigTest, TheLookTurnsTheHeadToTheRightAndUp) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  auto heading = [](const float f[3]) { return std::atan2(f[0], f[2]) / (2.0f * rig::kPi); };
  float still[kBodyBones][3], looked[kBodyBones][3], before[3], right[3], up[3];
  joints(0.0f, 0.0f, false, at, still, 0.0f, 0.0f, before);
  // Yaw 0.25 turns the face a quarter to the right (+x).
  joints(0.0f, 0.0f, false, at, looked, 0.25f, 0.0f, right);
  EXPECT_NEAR(heading(right) - heading(before), 0.25f, 0.03f);
  for (int b : {0, 1, 2, 18, 22})
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(looked[b][i], still[b][i], 1e-4) << b;
  // Pitch -0.1 lifts it.
  joints(0.0f, 0.0f, false, at, looked, 0.0f, -0.1f, up);
  EXPECT_GT(up[1], before[1] + 0.3f);
}

}  // namespace
}  // namespace seqtest
