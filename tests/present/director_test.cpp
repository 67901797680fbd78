// The presentation director: its channels and step timing, the guards of its
// listeners, the sequences the match events queue, and the rules resuming on
// its EndPresentation steps.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "frontend/fe_ingame.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "present/camera_core.h"
#include "present/director.h"
#include "present/director_state.h"

namespace matchtest {
namespace {

std::vector<std::pair<int, int>> g_queued;  // (channel, sequence)
std::vector<int> g_raised;                  // ids of the watched events, in order

void onQueued(std::int32_t, std::int32_t channel, std::int32_t sequence) { g_queued.emplace_back(channel, sequence); }
void onRaised(int id, const void*) { g_raised.push_back(id); }

int raised(int id) {
  int n = 0;
  for (int r : g_raised) n += r == id;
  return n;
}

std::int32_t g_tripleCode = -1;
void onTriple(int, const void* payload) { g_tripleCode = static_cast<const MatchEventTriple*>(payload)->code; }

// The director alone, on the shipped tuning, with no match running. The camera
// it drives is set up first, as the game flow sets them up, so it starts in
// situation 0 (open play).
class DirectorTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    g_queued.clear();
    g_raised.clear();
    g_tripleCode = -1;
    CAM_init();
    CHOREO_init();
    FE_registerPauseListener();  // the in-match menus answer as the game flow's do
    CHOREO_setQueueHook(onQueued);
    for (int id : {EVENT_SEQUENCE_ENDED, 39, 134, 162, 163}) MATCHEVENT_register(id, 20, onRaised);
    MATCHEVENT_register(EVENT_TRIPLE, 24, onTriple);
  }
  void TearDown() override {
    CHOREO_setQueueHook(nullptr);
    CAM_shutdown();
    std::memset(static_cast<void*>(&CAM_state()), 0, sizeof(CameraState));  // inactive for the next test
    MatchEnvironment::TearDown();
  }
  static void update(int passes) {
    for (int i = 0; i < passes; ++i) CHOREO_update(1);
  }
  static bool active(int channel) { return CHOREO_getChannel(channel)->active != 0; }
  static void drain() {
    for (int i = 0; i < 3000 && (active(0) || active(1)); ++i) CHOREO_update(1);
  }
};

TEST_F(DirectorTest, StepsThatFinishAtOnceRunInOneUpdateAndTheNextSequenceStarts) {
  CHOREO_queueSequence(65, 0);  // EndPresentation
  CHOREO_queueSequence(65, 0);
  CHOREO_queueSequence(66, 0);  // Wait 75
  update(1);
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 2);
  EXPECT_TRUE(active(0));
  EXPECT_EQ(CHOREO_getChannel(0)->count, 1);
  // The wait finishes at the first call at which more than 75 ticks have passed.
  update(75);
  EXPECT_TRUE(active(0));
  update(1);
  EXPECT_FALSE(active(0));
  EXPECT_EQ(CHOREO_getChannel(0)->head, 2);
}

TEST_F(DirectorTest, AFullRingRefusesTheEleventhSequence) {
  for (int i = 1; i <= CHOREO_RING; ++i) EXPECT_EQ(CHOREO_queueSequence(66, 1), i);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CHOREO_queueSequence(65, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("channel 1 is full"), std::string::npos);
  EXPECT_EQ(CHOREO_getChannel(1)->count, CHOREO_RING);
  EXPECT_EQ(CHOREO_getChannel(1)->ring[0], &ChoreoSequenceTable[66]);  // the running one is kept
  EXPECT_EQ(CHOREO_queueSequence(73, 0), -1);
  EXPECT_EQ(CHOREO_queueSequence(0, 2), -1);
}

TEST_F(DirectorTest, ASkipEndsOnlySkippableSteps) {
  CHOREO_queueSequence(66, 0);  // Wait 75, not skippable
  CHOREO_queueSequence(72, 0);  // PlayerCloseup* 10 75
  update(1);
  CHOREO_skipAll();
  update(1);
  EXPECT_EQ(CHOREO_getChannel(0)->head, 0);  // the plain wait ignores it
  update(75);
  EXPECT_EQ(CHOREO_getChannel(0)->head, 1);  // finishing the wait cleared the request
  update(5);
  EXPECT_TRUE(active(0));
  CHOREO_skipAll();
  update(1);
  EXPECT_FALSE(active(0));
}

TEST_F(DirectorTest, ACloseupWithoutTheRefereesCueGivesUpAfter120Ticks) {
  CHOREO_queueSequence(71, 0);
  update(121);
  EXPECT_TRUE(active(0));
  update(1);
  EXPECT_FALSE(active(0));
}

TEST_F(DirectorTest, AMissingCutSceneRaises134AndTheSequenceGoesOnInTheSameFrame) {
  CHOREO_queueSequence(45, 0);  // StartNis 6, Wait 50, Transition 4, WaitNis*
  update(1);
  EXPECT_EQ(raised(134), 1);
  EXPECT_EQ(CHOREO_getChannel(0)->stepIndex, 1);
}

TEST_F(DirectorTest, TheReelWithNoHighlightsRaisesCode33AndFinishes) {
  CHOREO_queueSequence(69, 0);  // Wait 20, HighlightReel*
  update(22);
  EXPECT_EQ(g_tripleCode, 33);
  EXPECT_FALSE(active(0));
  EXPECT_FALSE(CHOREO_isHighlightReelPlaying());
}

TEST_F(DirectorTest, APauseRequestSkipsARunningSequenceAndIsIgnoredRightAfterAStep) {
  CHOREO_queueSequence(66, 0);  // Wait 75
  CHOREO_queueSequence(71, 0);  // then a close-up waiting for its cue
  update(77);
  ASSERT_EQ(CHOREO_getChannel(0)->head, 1);
  MATCHEVENT_broadcast(EVENT_PAUSE_REQUEST);
  update(1);
  EXPECT_TRUE(active(0));  // within 50 frames of the last step change: ignored
  update(55);
  MATCHEVENT_broadcast(EVENT_PAUSE_REQUEST);
  EXPECT_EQ(raised(162), 0);  // a presentation runs: skipped instead of pausing
  update(1);
  EXPECT_FALSE(active(0));
  MATCHEVENT_broadcast(EVENT_PAUSE_REQUEST);
  EXPECT_EQ(raised(162), 0);
  update(50);
  MATCHEVENT_broadcast(EVENT_PAUSE_REQUEST);
  EXPECT_EQ(raised(162), 1);
  EXPECT_EQ(raised(163), 1);  // the menu's "continue"
  EXPECT_FALSE(CHOREO_isMatchPaused());
}

// A page over the match holds it (the half-time page here, its break's reel
// queued as the page opened) for as many updates as the player takes; the
// director's state on the first tick after the resume is the same however
// long the page stood, so the match's state hash of that tick is too.
TEST_F(DirectorTest, TheStateOnResumingDoesNotFollowHowLongThePageStood) {
  struct Case {
    const char* what;
    int sequence;  // queued as the page opens, -1 none
    std::vector<int> holds;
  };
  const std::vector<Case> cases = {
      {"a bare hold", -1, {0, 1, 5, 13, 200}},
      {"the page's reel, over before the resume", 68, {30, 38, 200}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> digests;
    for (int held : c.holds) {
      CHOREO_init();
      update(7);
      if (c.sequence >= 0) CHOREO_queueSequence(c.sequence, 0);
      g_matchState.flags |= MATCH_PRESENTATION_HOLD;
      update(held);
      const std::int32_t halfTime[5] = {1, 0, 0, 0, 0};
      MATCHEVENT_broadcast(163, halfTime, static_cast<int>(sizeof halfTime));
      ASSERT_FALSE(CHOREO_isMatchPaused()) << c.what;
      digests.push_back(CHOREO_stateDigest());
    }
    for (std::size_t i = 1; i < digests.size(); ++i)
      EXPECT_EQ(digests[i], digests[0]) << c.what << ": held " << c.holds[i] << " updates against " << c.holds[0];
  }
}

TEST_F(DirectorTest, Event39FiresOncePerPeriodAfterHalfAPercent) {
  g_clock.playLength = 300;  // 15000 ticks: 0.5% is 75
  g_clock.subSecondTicks = 25;
  g_clock.elapsedSeconds = 1;
  update(3);
  EXPECT_EQ(raised(39), 0);
  g_clock.subSecondTicks = 26;
  update(3);
  EXPECT_EQ(raised(39), 1);
  const std::uint8_t payload[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // period 1, no shoot-out
  MATCHEVENT_broadcast(EVENT_PERIOD_START, payload, 8);
  update(1);
  EXPECT_EQ(raised(39), 2);
}

// A period's kick-off by the match's payload {period index, shoot-out byte}
// (the padding after the byte is whatever the match left there): the first
// period's walk-out, a later period's plain start, the shoot-out's intro.
TEST_F(DirectorTest, AKickOffQueuesTheWalkOutOnlyForTheFirstPeriod) {
  struct Case {
    std::uint8_t payload[8];
    std::vector<std::pair<int, int>> queued;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0x0F, 0xAB, 0xCD}, {{0, 52}}},
      {{1, 0, 0, 0, 0, 0x0F, 0xAB, 0xCD}, {{0, 56}, {1, 55}}},
      {{4, 0, 0, 0, 1, 0x0F, 0xAB, 0xCD}, {{0, 57}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued.front().second);
    g_queued.clear();
    MATCHEVENT_broadcast(EVENT_PERIOD_START, c.payload, 8);
    EXPECT_EQ(g_queued, c.queued);
    drain();
  }
}

TEST_F(DirectorTest, AOneSidedSecondHalfThinsTheCrowdAfter85Percent) {
  g_statistics.scores[0] = 3;
  g_clock.periodIndex = 1;
  g_clock.playLength = 100;  // 5000 ticks
  g_clock.elapsedSeconds = 85;  // 4250 ticks: not past 85%
  update(1);
  EXPECT_FLOAT_EQ(CONFIG_getFloat("CROWD_ATTENDANCE_PERCENT"), 100.0f);
  g_clock.subSecondTicks = 1;
  update(2);
  EXPECT_NEAR(CONFIG_getFloat("CROWD_ATTENDANCE_PERCENT"), 100.0f * 0.999945f * 0.999945f, 1e-4);
  g_statistics = MatchStatistics{};
}

TEST_F(DirectorTest, ThePeriodEndChoosesItsSequenceByTieModeAndOutcome) {
  struct Case {
    std::int32_t tieMode;
    std::uint32_t clockFlags;
    std::int32_t phase;
    std::uint32_t home, away;
    int sequence;
  };
  const Case cases[] = {
      {0, 0, 8, 1, 1, 61},                 // level after the second period, tie mode 0: the match ends
      {3, 0, 8, 1, 1, 64},                 // tie mode 3: the level-score menu
      {1, 0, 8, 1, 1, 60},                 // other modes go on
      {0, 0, 8, 2, 1, 60},                 // not level: the break
      {0, CLOCK_PERIOD_END, 8, 2, 1, 61},  // decided
      {0, CLOCK_PERIOD_END, 18, 0, 0, 63}, // abandoned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    CONFIG_setInt("OPTIONS/TIEMODE", c.tieMode);
    g_clock.flags = c.clockFlags;
    g_clock.periodIndex = 1;
    g_matchState.phase = c.phase;
    g_statistics.scores[0] = c.home;
    g_statistics.scores[1] = c.away;
    g_queued.clear();
    MATCHEVENT_broadcast(EVENT_PERIOD_END_WHISTLE);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0], std::make_pair(0, c.sequence));
    drain();
  }
  g_statistics = MatchStatistics{};
}

// Each event of the stream queues its sequences on their channels; draining
// them, every EndPresentation raises event 42.
TEST_F(DirectorTest, AScriptedEventStreamQueuesTheTabledSequences) {
  struct Case {
    int id;
    std::int32_t stoppageKind;  // the restart kind
    std::int32_t phase;
    std::vector<std::pair<int, int>> queued;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, {}},                       // throw-in with the camera in no situation
      {2, 0, 8, {{0, 51}}},                // the referee's call
      {8, 2, 2, {{0, 31}}},                // players set for a corner
      {8, 3, 3, {{0, 31}}},                // and for a goal kick
      {29, 3, 8, {{0, 19}, {0, 20}, {0, 21}}},  // near miss: the first goal would be dramatic
      {30, 2, 8, {{0, 22}}},
      {31, 2, 8, {{0, 11}}},
      {34, 3, 8, {{0, 10}}},
      {35, 1, 8, {{0, 7}, {0, 8}}},        // the ball's restart point lies at x < 0
      {37, 0, 8, {{0, 24}}},
      {38, 0, 8, {{0, 25}}},
      {88, 2, 2, {{0, 34}}},
      {142, 5, 8, {{0, 50}, {0, 65}, {0, 31}}},
      {164, 0, 8, {}},
      {172, 0, 8, {{0, 71}}},
      {173, 0, 8, {{0, 72}}},
  };
  g_ball.restartSpot[0] = -100.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_matchState.subPhase = c.stoppageKind;
    g_matchState.phase = c.phase;
    g_queued.clear();
    g_raised.clear();
    std::int32_t payload[6] = {};
    MATCHEVENT_broadcast(c.id, payload, static_cast<int>(sizeof payload));
    EXPECT_EQ(g_queued, c.queued);
    int ends = 0;
    for (const auto& q : g_queued) {
      const ChoreoSequence& s = ChoreoSequenceTable[q.second];
      for (int i = 0; i < s.count; ++i) ends += s.steps[i].fn == ChoreoSequenceTable[65].steps[0].fn;
    }
    drain();
    EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), ends);
  }
}

// The booking scene comes from the foul record's card and how a red came:
// a straight red plays the dangerous-foul scene (key 1), a second yellow the
// plain sending off (key 0), whatever the victim's injury or the shooting
// chance; only a caution plays a caution's scene (2 or 3, on a coin), and
// only a caution draws a random number.
TEST_F(DirectorTest, TheBookingSceneFollowsTheCardAndHowTheRedCame) {
  struct Case {
    std::int32_t card, secondYellow, straightRed, foulType, dangerous;
    std::int32_t key;  // -1: a caution's 2 or 3
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},  {0, 0, 0, 2, 1, 0},                         // no card
      {2, 0, 1, 0, 0, 1},  {2, 0, 1, 2, 0, 1},  {2, 0, 1, 1, 1, 1},    // straight reds
      {2, 1, 0, 0, 0, 0},  {2, 1, 0, 2, 0, 0},  {2, 1, 0, 0, 1, 0},    // second yellows
      {1, 0, 0, 0, 0, -1}, {1, 0, 0, 2, 1, -1},                        // cautions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " second yellow " << c.secondYellow << " straight red "
                                    << c.straightRed << " injury " << c.foulType << " dangerous " << c.dangerous);
    FoulRecord foul{};
    foul.card = c.card;
    foul.secondYellow = c.secondYellow;
    foul.straightRed = c.straightRed;
    foul.foulType = c.foulType;
    foul.dangerous = c.dangerous;
    MATH_seedSimRandom(99);
    const std::uint32_t next = MATH_simRandom();
    MATH_seedSimRandom(99);
    const std::int32_t key = CHOREO_bookingSceneKey(foul);
    if (c.key < 0) {
      EXPECT_TRUE(key == 2 || key == 3) << key;
    } else {
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(MATH_simRandom(), next) << "no draw";
    }
  }
  // The director's condition of kind 6 asks the match's foul record.
  g_foulRecord = FoulRecord{};
  g_foulRecord.card = 2;
  g_foulRecord.straightRed = 1;
  std::int32_t value = -1;
  EXPECT_TRUE(CHOREO_testNisCondition(6, &value));
  EXPECT_EQ(value, 1);
  g_foulRecord = FoulRecord{};
}

TEST_F(DirectorTest, TheMenusAnswerEachPeriodEndAndTheEndPresentationFollows) {
  // The break's sequence ends in the half-time menu; the menu's "continue"
  // (event 163 of kind 1) queues the EndPresentation.
  CHOREO_queueSequence(60, 0);
  drain();
  EXPECT_EQ(raised(162), 1);
  EXPECT_EQ(raised(163), 1);
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 1);
  EXPECT_FALSE(CHOREO_isMatchPaused());
}

TEST_F(DirectorTest, AGoalQueuesTheCelebrationOnChannel0AndTheCaptionOnChannel1) {
  GoalEvent goal{};
  goal.scorerHome = 1;  // side 0 scored
  g_statistics.scores[0] = 1;
  MATCHEVENT_broadcast(36, &goal, static_cast<int>(sizeof goal));
  g_statistics = MatchStatistics{};
  const std::vector<std::pair<int, int>> expected = {{1, 37}, {0, 42}, {0, 43}};
  EXPECT_EQ(g_queued, expected);
  // No shot in the log: the highlight keeps 180 ticks.
  EXPECT_EQ(g_choreo.highlightRequest.length, 180);
  EXPECT_EQ(g_choreo.highlightRequest.kind, 5);
  EXPECT_EQ(g_choreo.highlightRequest.side, 0);
  EXPECT_EQ(g_choreo.highlightRequest.importance, 80);  // 1-0
  drain();
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 1);
}

// A corner's set-up ends even with no cut-scene to wait for (no taker yet
// assigned by the test: the set-up step ends at once; with one, the choice is
// drawn and the step finishes).
TEST_F(DirectorTest, ACornerSetUpFinishesWithNoCutScene) {
  startMatch();
  drain();  // the kick-off's sequence
  g_raised.clear();
  g_matchState.restartTaker = &g_players[3];
  const std::uint32_t before = MATH_lastSimRandom();
  CHOREO_queueSequence(11, 0);
  drain();
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 1);
  EXPECT_NE(MATH_lastSimRandom(), before);  // the set-play choice was drawn
  EXPECT_GE(CHOREO_getSetPlayChoice()->choice, 0);
  EXPECT_LE(CHOREO_getSetPlayChoice()->choice, 3);
}

// The director as the rules meet it in a match: the first kick-off is set up
// once the kick-off sequence's EndPresentation arrives, and play starts.
TEST_F(DirectorTest, TheFirstKickOffWaitsForTheDirectorAndThenStarts) {
  startMatch();
  EXPECT_EQ(g_matchState.phase, 12);
  play(2);
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 0);
  play(1);
  EXPECT_EQ(raised(EVENT_SEQUENCE_ENDED), 1);
  EXPECT_EQ(g_rules.state, RULESTATE_RESTART_SETUP);
  playUntilInPlay();
}

// The same seed gives the same trace of (tick, channel, sequence).
TEST_F(DirectorTest, OneSeedGivesOneTrace) {
  static std::vector<std::int32_t> trace;
  auto record = [](std::int32_t tick, std::int32_t channel, std::int32_t sequence) {
    trace.insert(trace.end(), {tick, channel, sequence});
  };
  std::vector<std::int32_t> runs[2];
  for (int i = 0; i < 2; ++i) {
    if (i == 1) {  // a fresh process state, as the fixture makes it
      TearDown();
      SetUp();
    }
    trace.clear();
    CHOREO_setQueueHook(record);
    startMatch(11);
    play(16000);  // past the first period's end
    runs[i] = trace;
  }
  EXPECT_GT(runs[0].size(), 3u);
  EXPECT_EQ(runs[0], runs[1]);
}

// The corner's chosen receiver reaches the camera whole: a pointer's upper
// half is not lost on the way (a record outside the low 4 GB shows it).
TEST_F(DirectorTest, TheChosenReceiverReachesTheCameraAsAWholePointer) {
  auto receiver = std::make_unique<PlayerRecord>();
  PlayerRecord* r = receiver.get();
  MATCHEVENT_broadcast(11, &r, static_cast<int>(sizeof r));
  EXPECT_EQ(CAM_getParam(25), reinterpret_cast<std::intptr_t>(r));
}

}  // namespace
}  // namespace matchtest
