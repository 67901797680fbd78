// The director stand-in as the rules meet it: one sequence-ended signal (event
// 42) per wait, 50 ticks after an event that starts a sequence, and a watchdog
// when the rules wait with no such event.
#include <unistd.h>

#include "match/rules.h"
#include "match/rulesblock.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

int g_signals = 0;
void countSignal(int, const void*) { ++g_signals; }

class DirectorTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_signals = 0;
    MATCHEVENT_register(EVENT_SEQUENCE_ENDED, 0, countSignal);
  }
  // The rules wait in phase 8 (a dead ball) with no rule state running.
  static void waitInPhase(std::int32_t phase) {
    MATCH_setPhase(phase, 0);
    RULES_setState(RULESTATE_NONE);
    g_rules.pendingAction = 0;
  }

};

TEST_F(DirectorTest, APeriodStartIsAnsweredOnce50TicksLaterAndStartsTheKickOff) {
  // startMatch raised event 26 (a period starts) at frame 0 in phase 12.
  play(DIRECTOR_ANSWER_TICKS - 1);
  EXPECT_EQ(g_signals, 0);
  EXPECT_EQ(g_matchState.phase, 12);
  play(2);
  EXPECT_EQ(g_signals, 1);
  EXPECT_EQ(g_rules.state, RULESTATE_RESTART_SETUP);  // the kick-off is set up
  EXPECT_EQ(g_matchState.phase, 0);
  playUntilInPlay();
  EXPECT_EQ(g_clock.flags & (CLOCK_DEAD_BALL | CLOCK_STOPPED), 0u);
  play(600);
  EXPECT_EQ(g_signals, 1);  // in play the rules do not wait
}

TEST_F(DirectorTest, EachAnsweredEventGetsOneSignalPerWait) {
  playUntilInPlay();
  for (int id : {129, 142, 2, 5, 7, 4, 26}) {
    SCOPED_TRACE(id);
    g_signals = 0;
    waitInPhase(8);
    MATCHEVENT_broadcast(id);
    play(10);
    MATCHEVENT_broadcast(id);  // a second event in the same wait changes nothing
    play(DIRECTOR_ANSWER_TICKS);
    EXPECT_EQ(g_signals, 1);
    EXPECT_EQ(g_rules.state, RULESTATE_RESTART_SETUP);
  }
  // Other events start no sequence.
  g_signals = 0;
  waitInPhase(8);
  MATCHEVENT_broadcast(30);
  play(DIRECTOR_ANSWER_TICKS + 5);
  EXPECT_EQ(g_signals, 0);
}

TEST_F(DirectorTest, NoSignalWhileARuleStateRunsOrTheMatchIsStopped) {
  playUntilInPlay();
  struct Case {
    std::int32_t phase;
    bool stateFunction;
    bool stopped;
  };
  const Case cases[] = {{8, true, false}, {8, false, true}, {9, false, false}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    g_signals = 0;
    MATCH_setPhase(c.phase, 0);
    g_rules.stateFunction = c.stateFunction ? +[] {} : nullptr;
    if (c.stopped) g_clock.flags |= CLOCK_MATCH_STOPPED;
    MATCHEVENT_broadcast(129);
    for (int i = 0; i < DIRECTOR_ANSWER_TICKS + 5; ++i) {
      CHOREO_update(1);
      ++g_clock.frameCounter;  // ticks as the stopped match would count them
    }
    EXPECT_EQ(g_signals, 0);
    g_rules.stateFunction = nullptr;
    g_clock.flags &= ~CLOCK_MATCH_STOPPED;
  }
}

TEST_F(DirectorTest, AStallTripsTheWatchdog) {
  playUntilInPlay();
  g_signals = 0;
  testing::internal::CaptureStdout();
  waitInPhase(10);  // a foul called, and no sequence announced
  play(DIRECTOR_WATCHDOG_TICKS - 1);
  EXPECT_EQ(g_signals, 0);
  play(2);
  const std::string alert = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_signals, 1);
  EXPECT_EQ(g_rules.state, RULESTATE_RESTART_SETUP);
  EXPECT_NE(alert.find("Director: the rules waited 500 ticks"), std::string::npos) << alert;
}

}  // namespace
}  // namespace matchtest
