// The carried ball: a clip's hold ranges (properties 53 and 54) put the ball
// on a hand, the keeper's with-ball group on his right hand, and a keeper who
// carries the ball out of his area in play drops it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/actor.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/bind_pose.h"
#include "anim/seq_bank.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "ball_fixture.h"
#include "match/ballsim.h"
#include "platform/calllog.h"
#include "platform/exit.h"
#include "tools/anim_testset.h"
#include "tools/animlist_writer.h"
#include "tools/clip_library.h"

namespace matchtest {
namespace {

using namespace Animation;

constexpr float kOffsetA[3] = {1.0f, 2.0f, 3.0f};   // first 53 range
constexpr float kOffsetB[3] = {4.0f, 5.0f, -6.0f};  // the 54 range
constexpr float kOffsetC[3] = {-7.0f, 8.0f, 9.0f};  // second 53 range

// A small bank of the test clip set with one clip that holds the ball: a 53
// range over ticks 0-10, a 54 range over 8-20 and a 53 range over 21-23.
class HoldRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    std::string error;
    ASSERT_TRUE(tools::buildTestActorAnimationSet(&files_, &error)) << error;
    tools::AlBank bank = tools::testSequenceBank();
    tools::AlEntry hold;
    hold.type = 1;
    hold.name = "HOLD_TEST";
    tools::AlSegment segment;
    segment.animation = "SHOTLO";
    segment.length = 30;
    hold.segments = {segment};
    hold.properties = {tools::clips::holdRecord(53, 0, 10, kOffsetA), tools::clips::holdRecord(54, 8, 20, kOffsetB),
                       tools::clips::holdRecord(53, 21, 23, kOffsetC)};
    bank.entries.push_back(hold);
    std::vector<tools::BigMember> bodies;
    ASSERT_TRUE(tools::testBodyAnimations(&bodies, &error)) << error;
    ASSERT_TRUE(tools::addTestActorAnimations(&bodies, &bank, &error)) << error;
    ASSERT_TRUE(tools::writeAnimlist(bank, &animlist_, &error)) << error;
    ASSERT_TRUE(engine_.Init(0, 150, 25, 0));
    ASSERT_TRUE(engine_.RegisterArchive(files_.moai.data(), files_.moai.size())) << MOPoseEngine::LastError();
    engine_.InitPoseBuffers(animtest::StandardBindPose().data(), kPoseBones);
    ResetBankList();
    ASSERT_TRUE(CreateSequenceInstancePool(kDefaultInstanceItems));
    bank_ = SequenceBank::Create(animlist_.data(), animlist_.size(), &playback_);
    ASSERT_NE(bank_, nullptr) << SequenceBank::LastError();
    ASSERT_TRUE(BuildActorTables(bank_)) << ActorTablesError();
    actor_ = KOVAActor::Create("Animation::KOVAActor::HOME Team Actor", &playback_, bank_);
    ASSERT_NE(actor_, nullptr);
    const float at[3] = {100.0f, 0.0f, 200.0f};
    actor_->SetPosition(at);
    actor_->SetHeading(0.25f);
    player_.actor = actor_;
    BALL_clear();
    g_ball.radius = BALL_RADIUS;
  }

  void TearDown() override {
    BALL_clear();
    player_ = PlayerRecord{};
    if (actor_) KOVAActor::Destroy(actor_);
    FreeActorTables();
    ReleaseLocomotion();
    if (bank_) SequenceBank::Release(bank_);
    DestroySequenceInstancePool();
    engine_.Shutdown();
    ResetBankList();
    SetCurrentPlayback(nullptr);
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }

  // Plays the holding clip from a time and carries the ball for one tick.
  bool carryAt(float time, bool mirror) {
    const auto* clip = static_cast<const Sequence*>(bank_->FindByName("HOLD_TEST"));
    actor_->PlayClip(clip, 0.25f, 1.0f, time, 0.0f, mirror, nullptr, 0, 0);
    EXPECT_EQ(actor_->root->GetType(), kInstanceClip);
    EXPECT_FLOAT_EQ(actor_->root->GetTime(), time);
    g_ball.carrier = &player_;
    BALL_updateCarried();
    return BALL_attachedThisTick();
  }

  // Where the ball goes on a hand at an offset: the bone's point, lowered by
  // the radius and raised by 1.6.
  std::vector<float> onBone(int bone, const float offset[3], bool mirror) {
    float local[3] = {offset[0], offset[1], mirror ? -offset[2] : offset[2]}, out[3];
    actor_->GetBoneWorldPosition(bone, local, out, nullptr);
    return {out[0], out[1] - BALL_RADIUS + 1.6f, out[2]};
  }

  static std::vector<float> ball() { return {g_ball.position[0], g_ball.position[1], g_ball.position[2]}; }

  tools::AnimationSetFiles files_;
  std::vector<std::uint8_t> animlist_;
  MOPoseEngine engine_;
  AnimPlaybackInterface playback_{&engine_};
  SequenceBank* bank_ = nullptr;
  KOVAActor* actor_ = nullptr;
  PlayerRecord player_{};
};

// The range that holds the clip time + 1 chooses the hand: 53 the left (bone
// 11), 54 the right (bone 17), swapped when the clip is mirrored; where both
// hold, 54 wins.
TEST_F(HoldRangeTest, TheClipsRangeChoosesTheHandAndMirroringSwapsIt) {
  struct Case {
    float time;
    bool mirror;
    int bone;
    const float* offset;
  };
  const Case cases[] = {
      {2.0f, false, 11, kOffsetA},  {2.0f, true, 17, kOffsetA},   // 53
      {8.0f, false, 17, kOffsetB},  {8.0f, true, 11, kOffsetB},   // 53 and 54: 54
      {15.0f, false, 17, kOffsetB},                                // 54
      {20.5f, false, 11, kOffsetC},                                // 21.5 falls in the second 53 range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << (c.mirror ? " mirrored" : ""));
    ASSERT_TRUE(carryAt(c.time, c.mirror));
    const std::vector<float> expected = onBone(c.bone, c.offset, c.mirror);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ball()[i], expected[i], 1e-3f);
    const std::vector<float> otherHand = onBone(c.bone == 11 ? 17 : 11, c.offset, c.mirror);
    EXPECT_GT(std::fabs(otherHand[0] - expected[0]) + std::fabs(otherHand[2] - expected[2]), 1.0f)
        << "the hands are apart, so the choice shows";
    EXPECT_EQ(g_ball.carrier, &player_) << "the carrier stays";
    EXPECT_EQ(g_ball.flags & BALL_PLACED, BALL_PLACED);
  }
  // Outside every range nothing is carried: the ball meets the players instead.
  calllog::clear();
  calllog::enable(true);
  EXPECT_FALSE(carryAt(24.0f, false));
  calllog::enable(false);
  const std::vector<std::string> calls = calllog::take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BALL_collideWithPlayers"), calls.end());
}

// Without the keeper's with-ball group in the bank (here: no bank of the game
// at all) the keeper's hold is skipped, never looked up in nothing.
TEST_F(HoldRangeTest, AMissingWithBallGroupSkipsTheKeepersHold) {
  ASSERT_EQ(GlobalSequenceBank(), nullptr);
  const auto* group = static_cast<const MoveGroup*>(bank_->FindByName("PLAYER_WALK_MG"));
  ASSERT_NE(group, nullptr);
  actor_->ResetToWalk(true);
  EXPECT_FALSE(BALL_isHeldByKeeper(&player_));
  g_ball.carrier = &player_;
  BALL_updateCarried();
  EXPECT_FALSE(BALL_attachedThisTick());
}

class KeeperCarryTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
    MATCH_setPhase(9, 0);
    ended().clear();
    MatchPlayerServices players = *PLAYER_matchServices();
    players.endTask = [](PlayerRecord* p) { ended().push_back(p); };
    MATCH_setPlayerServices(&players);
  }
  void TearDown() override {
    MATCH_setPlayerServices(PLAYER_matchServices());
    BallTest::TearDown();
  }
  static std::vector<PlayerRecord*>& ended() {
    static std::vector<PlayerRecord*> players;
    return players;
  }

  // The keeper with the ball in his hands, playing the with-ball group at a spot.
  PlayerRecord* keeperHoldingAt(float x, float z) {
    PlayerRecord* k = g_teams[0].goalkeeper;
    const float at[3] = {x, 0.0f, z};
    k->actor->SetPosition(at);
    const auto* group = static_cast<const MoveGroup*>(GlobalSequenceBank()->FindByName("KEEPER_WITH_BALL_MG"));
    EXPECT_NE(group, nullptr);
    auto* hold = NewInstance<MoveGroupInstance>(group, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(hold, nullptr);
    hold->AddRef();
    k->actor->Play(hold, 0.0f, 0.0f, nullptr, 0, 0);
    SequenceInstance::Release(hold);
    BALL_setOwner(k, 1);
    BALL_markCarrier(k);
    return k;
  }
};

TEST_F(KeeperCarryTest, AKeeperCarriesTheBallInHisAreaAndDropsItOutside) {
  const float inside = g_pitch.penaltyLineZ + 200.0f;  // team 0 defends positive z in the first period
  ASSERT_EQ(g_teams[0].direction, 1);
  PlayerRecord* k = keeperHoldingAt(0.0f, inside);
  ASSERT_TRUE(BALL_isHeldByKeeper(k));
  BALL_updateCarried();
  ASSERT_TRUE(BALL_attachedThisTick());
  float hand[3];
  const float offset[3] = {7.0f, -4.0f, 6.0f};
  k->actor->GetBoneWorldPosition(17, offset, hand, nullptr);
  EXPECT_NEAR(g_ball.position[0], hand[0], 1e-3f);
  EXPECT_NEAR(g_ball.position[1], hand[1] - BALL_RADIUS + 1.6f, 1e-3f);
  // While attached, the ball's own step leaves it to the carrier.
  const std::int32_t launches = g_ball.launchCount;
  ballTick();
  EXPECT_EQ(g_ball.launchCount, launches);
  EXPECT_TRUE(ended().empty());
  // Out of his area in play: he drops it, and his task ends.
  struct Case {
    float x, z;
  };
  for (const Case& c : {Case{0.0f, g_pitch.penaltyLineZ - 100.0f}, Case{1300.0f, inside}}) {
    ended().clear();
    k = keeperHoldingAt(c.x, c.z);
    BALL_updateCarried();
    EXPECT_FALSE(BALL_attachedThisTick());
    EXPECT_EQ(g_ball.owner, nullptr);
    EXPECT_EQ(g_ball.carrier, nullptr);
    EXPECT_EQ(ended(), std::vector<PlayerRecord*>{k});
  }
  // Out of play (a restart) he may carry it anywhere.
  MATCH_setPhase(8, 0);
  keeperHoldingAt(0.0f, g_pitch.penaltyLineZ - 100.0f);
  BALL_updateCarried();
  EXPECT_TRUE(BALL_attachedThisTick());
}

}  // namespace
}  // namespace matchtest
