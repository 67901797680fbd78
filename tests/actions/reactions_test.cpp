// The stoppage reactions on the shipped clip library: play resuming during the
// wait, the celebration asked of a scorer and the fallback masks, who
// celebrates an own goal, the offender turning to the referee, and the even
// choice among matching clips.
#include <cmath>
#include <set>
#include <string>

#include "actions/reactions.h"
#include "actions/task_fixture.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/mathutil.h"

namespace tasktest {
namespace {

// Fixture for the reaction tests. They either drive the whole task through PLAYER_setTask and
// REACTION_task, or call one step directly and read the player's scratch.
class ReactionTest : public TaskTest {
 protected:
  // The tests point these globals at players, so they are cleared before the base teardown and no
  // later test starts with a scorer left over.
  void TearDown() override {
    g_matchState.scorer = g_matchState.ownGoalPlayer = nullptr;
    TaskTest::TearDown();
  }
  static void setPhase(std::int32_t phase, std::int32_t subPhase = PHASE_DEAD_BALL) {
    g_matchState.phase = phase;
    g_matchState.subPhase = subPhase;
  }
  // Runs the choice alone, without entering the task. The scratch starts zeroed with category -1,
  // so a category still at -1 afterwards reads as no reaction chosen.
  static ReactionScratch choose(PlayerRecord* p) {
    ReactionScratch s{};
    s.category = -1;
    REACTION_setScratch(p, s);
    REACTION_choose(p);
    return REACTION_scratch(p);
  }
  // The cast holds only for clips that are bank entries, so pass nothing else. Null gives an empty
  // name, which makes a missing clip fail a comparison instead of crashing.
  static std::string nameOf(const Animation::Sequence* clip) {
    return clip ? reinterpret_cast<const Animation::SequenceBankEntry*>(clip)->name : "";
  }
};

TEST_F(ReactionTest, PlayResumingDuringTheWaitSendsThePlayerBackToPlay) {
  setPhase(PHASE_DEAD_BALL);
  PlayerRecord* p = outfield(0, 6);
  PLAYER_setTask(p, TASK_REACTION, true, true, 0, 0);
  ASSERT_EQ(p->taskId, TASK_REACTION);
  EXPECT_EQ(p->taskState, 1);
  const ReactionScratch s = REACTION_scratch(p);
  // Only the range is checked, 7 to 51 inclusive. The minimum of 7 keeps the single REACTION_task
  // call below inside the wait.
  EXPECT_GE(s.wait, 7);
  EXPECT_LT(s.wait, 7 + 45);
  EXPECT_EQ(s.limit, 100);
  REACTION_task(p);
  EXPECT_EQ(p->taskId, TASK_REACTION) << "still waiting";
  setPhase(PHASE_IN_PLAY);
  REACTION_task(p);
  EXPECT_EQ(p->taskId, TASK_BASE);
}

// In the throw-in sub-phase the wait is 0, so two task calls are enough: the first leaves the
// wait, the second starts the clip.
TEST_F(ReactionTest, AReactionIsPlayedAfterTheWaitAndEndsAtItsLimit) {
  setPhase(PHASE_DEAD_BALL, PHASE_THROW_IN);
  PlayerRecord* p = outfield(0, 6);
  placeAt(p, 100.0f, 100.0f);
  ballAt(150.0f, 150.0f);
  PLAYER_setTask(p, TASK_REACTION, true, true, 0, 0);
  ReactionScratch s = REACTION_scratch(p);
  EXPECT_EQ(s.flags, 0x400000u);
  EXPECT_EQ(s.wait, 0);
  p->actor->clipPlaying = false;
  REACTION_task(p);  // the wait is over
  REACTION_task(p);  // the clip starts
  EXPECT_EQ(p->taskState, 3);
  EXPECT_EQ(nameOf(REACTION_clipOf(REACTION_scratch(p))), "REACT_THROW_POINT");
  // The frame is set by hand to reach the limit without playing 100 frames. The bound is
  // inclusive: at 99 he still reacts, at 100 the task ends.
  p->taskFrame = 99;
  REACTION_task(p);
  EXPECT_EQ(p->taskId, TASK_REACTION);
  p->taskFrame = 100;
  REACTION_task(p);
  EXPECT_NE(p->taskId, TASK_REACTION);
}

TEST_F(ReactionTest, AScorerOfHisSecondGoalInTheGoalAreaAsksForACelebration) {
  setPhase(PHASE_GOAL_CELEBRATION, PHASE_KICK_OFF);
  PlayerRecord* scorer = outfield(0, 9);
  ASSERT_NE(scorer->statistics, nullptr);
  const std::uint8_t goals = scorer->statistics->goals;
  scorer->statistics->goals = 2;
  placeAt(scorer, 100.0f, g_pitch.halfLength - 100.0f);
  g_matchState.scorer = scorer;
  std::set<std::uint32_t> asked;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // The unsigned product wraps at 32 bits, and since the multiplier is odd, different loop
    // values still give different seeds.
    MATH_seedSimRandom(seed * 2654435761u);
    const ReactionScratch s = choose(scorer);
    EXPECT_EQ(s.category, REACTION_CATEGORY);
    EXPECT_EQ(s.announce, 1);
    EXPECT_NE(s.flags & 0x4000000u, 0u);
    asked.insert(s.flags & ~0x4000000u);
  }
  // Equality checks both directions: each of the three requests turns up within 20 seeds, and
  // nothing else does. All share 0x200 and differ in one higher bit.
  EXPECT_EQ(asked, (std::set<std::uint32_t>{0x40200u, 0x80200u, 0x100200u}));
  scorer->statistics->goals = goals;
}

// What no clip has is dropped mask by mask in table order.
TEST_F(ReactionTest, UnmatchedFlagsDropTheFallbackMasksInOrder) {
  PlayerRecord* p = outfield(0, 3);
  // With the player at the origin, each target in the table is also its offset from him.
  placeAt(p, 0.0f, 0.0f);
  struct Case {
    const char* name;
    std::uint32_t flags;
    float target[3];
    std::uint32_t left;  // the flags searched last
    bool found;
  };
  // In the first row 0x4040600 loses 0x40400 and leaves 0x4000200, which a clip has. 0x8000200
  // loses nothing, so the search ends without a clip. In the referee rows the low bits 0xf shrink
  // to 2, 4 or 0 according to where the target lies.
  const Case cases[] = {
      {"a celebration with a bit no clip has", 0x4040600u, {}, 0x4000200u, true},
      {"nothing to drop", 0x8000200u, {}, 0x8000200u, false},
      {"every mask dropped", 0x1c0c00u | 0xf0u, {}, 0u, false},
      {"the referee on his right", 0x201000fu, {500.0f, 0.0f, 0.0f}, 0x2010002u, true},
      {"the referee behind him on his left", 0x201000fu, {-50.0f, 0.0f, -500.0f}, 0x2010004u, true},
      {"the referee ahead", 0x201000fu, {0.0f, 0.0f, 500.0f}, 0x2010000u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReactionScratch s{};
    s.category = REACTION_CATEGORY;
    s.flags = c.flags;
    std::memcpy(s.target, c.target, sizeof s.target);
    REACTION_setScratch(p, s);
    // The pick reads its flags from the scratch and writes the reduced ones back there, so the
    // scratch must be filled anew for each case.
    REACTION_pickClip(p);
    const ReactionScratch r = REACTION_scratch(p);
    EXPECT_EQ(r.flags, c.left);
    const Animation::Sequence* clip = REACTION_clipOf(r);
    EXPECT_EQ(clip != nullptr, c.found);
    if (clip) {
      // A clip may carry more flags than were asked for, but must have every one that is left.
      EXPECT_EQ(reinterpret_cast<const Animation::SequenceBankEntry*>(clip)->flags & c.left, c.left);
    }
  }
}

TEST_F(ReactionTest, AfterAnOwnGoalTheOpponentsCelebrate) {
  setPhase(PHASE_GOAL_CELEBRATION, PHASE_KICK_OFF);
  PlayerRecord* scorer = outfield(0, 4);
  placeAt(scorer, 0.0f, 0.0f);
  // Both pointers name the same player of side 0; that makes it an own goal, with side 1
  // celebrating.
  g_matchState.scorer = g_matchState.ownGoalPlayer = scorer;
  PlayerRecord* mateNear = outfield(0, 5);
  PlayerRecord* mateFar = outfield(0, 6);
  PlayerRecord* rivalNear = outfield(1, 5);
  PlayerRecord* rivalFar = outfield(1, 6);
  // Near is 300 from the scorer and far is 2000, so the cases don't pin down the exact limit
  // between them.
  placeAt(mateNear, 300.0f, 0.0f);
  placeAt(mateFar, 2000.0f, 0.0f);
  placeAt(rivalNear, -300.0f, 0.0f);
  placeAt(rivalFar, -2000.0f, 0.0f);
  struct Case {
    const char* name;
    PlayerRecord* p;
    std::int32_t category;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"the scorer", scorer, REACTION_CATEGORY, 0x201000u},
      {"a team-mate near him", mateNear, REACTION_CATEGORY, 0x1000000u},
      {"a team-mate far away", mateFar, -1, 0u},
      {"an opponent near him", rivalNear, REACTION_CATEGORY, 0x200u},
      {"an opponent far away", rivalFar, REACTION_CATEGORY, 0x800000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReactionScratch s = choose(c.p);
    EXPECT_EQ(s.category, c.category);
    // Without a category the flags have no meaning here, so they are not compared.
    if (c.category != -1) {
      EXPECT_EQ(s.flags, c.flags);
    }
  }
}

TEST_F(ReactionTest, EachMatchingClipIsPickedAndOneSeedAlwaysPicksTheSame) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  ASSERT_NE(bank, nullptr);
  std::set<std::string> matching;
  // FindNext takes no arguments and continues the search FindFirst began, so don't start another
  // search on this bank inside the loop.
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, REACTION_CATEGORY, 0x200, true); e;
       e = bank->FindNext())
    matching.insert(e->name);
  ASSERT_GE(matching.size(), 3u);
  std::set<std::string> picked;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    MATH_seedSimRandom(seed * 2654435761u);
    picked.insert(nameOf(REACTION_findClip(REACTION_CATEGORY, 0x200)));
  }
  // Every matching clip must come up at least once in 60 seeds, and no other clip may.
  EXPECT_EQ(picked, matching);
  MATH_seedSimRandom(11);
  const std::string first = nameOf(REACTION_findClip(REACTION_CATEGORY, 0x200));
  MATH_seedSimRandom(11);
  EXPECT_EQ(nameOf(REACTION_findClip(REACTION_CATEGORY, 0x200)), first);
  EXPECT_EQ(REACTION_findClip(REACTION_CATEGORY, 0x8000000u), nullptr);
}

// REACTION_mayReact is more than a question: when it refuses, it also moves the player to another
// task, as the task checks here show.
TEST_F(ReactionTest, KeepersAndShootOutsTakeTheirOwnTasks) {
  setPhase(PHASE_FOUL, PHASE_FREE_KICK);
  PlayerRecord* k = keeper(0);
  EXPECT_FALSE(REACTION_mayReact(k));
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
  setPhase(PHASE_OFFSIDE, PHASE_FREE_KICK);
  EXPECT_TRUE(REACTION_mayReact(k));
  setPhase(PHASE_DEAD_BALL, PHASE_SHOOT_OUT_KICK);
  PlayerRecord* taker = outfield(0, 9);
  PlayerRecord* other = outfield(0, 8);
  g_matchState.previousShootOutTaker = taker;
  EXPECT_TRUE(REACTION_mayReact(taker));
  // He is put into the reaction first, so that the refusal visibly takes him out of it. Only the
  // previous taker may react here.
  PLAYER_setTask(other, TASK_REACTION, false, false, 0, 0);
  EXPECT_FALSE(REACTION_mayReact(other));
  EXPECT_EQ(other->taskId, TASK_DEFAULT);
  g_matchState.previousShootOutTaker = nullptr;
  // The offender of a foul turns to the referee.
  setPhase(PHASE_FOUL, PHASE_FREE_KICK);
  PlayerRecord* offender = outfield(1, 4);
  g_foulRecord.offender = offender;
  const ReactionScratch s = choose(offender);
  // Cleared straight after the choice, because the fixture's own teardown resets just the scorer
  // and own-goal pointers.
  g_foulRecord.offender = nullptr;
  EXPECT_EQ(s.flags, 0x201000fu);
  EXPECT_EQ(s.announce, 0);
}

}  // namespace
}  // namespace tasktest
