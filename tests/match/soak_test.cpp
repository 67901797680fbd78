// The soak: 100 seeded short matches on the shipped data set, each played to
// the final whistle as the game flow plays it (the director, then the tick;
// each period started when the last one stopped), with the stuck-player
// watchdog after every tick: nobody stays in one step of a task that ends for
// longer than its limit while the ball is in play. One seed played twice in
// one process gives one match, tick for tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "actions/receive.h"
#include "actions/taskwatch.h"
#include "actions/tasks.h"
#include "match/controller.h"
#include "match/match_fixture.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match/statehash.h"
#include "platform/config.h"

namespace matchtest {
namespace {

// Short halves: a match is then 2000 to 7000 ticks of the walk-ons, the
// kick-offs, the half time and two 3-second halves with their added time
// (a period ends at the first dead ball after its time), a second or two of
// one core each in the test build.
constexpr std::int32_t kHalfSeconds = 3;
constexpr int kTickBudget = 30000;

struct Outcome {
  bool finished = false;
  int periods = 0;
  int ticks = 0;
  std::uint32_t goals[2] = {0, 0};
  std::uint64_t trace = 0;  // the state hashes of every tick, folded
  std::string stuck;        // the first stuck player, when one was
};

class SoakTest : public MatchEnvironment, public ::testing::WithParamInterface<int> {
 protected:
  Outcome playShortMatch(std::uint32_t seed) {
    Outcome o;
    CONFIG_setInt("HALF_SECONDS", kHalfSeconds);
    startMatch(seed);
    TaskWatch watch;
    o.periods = 1;
    for (; o.ticks < kTickBudget; ++o.ticks) {
      if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
        if ((g_clock.flags & CLOCK_PERIOD_END) != 0) {
          o.finished = true;
          break;
        }
        g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
        MATCH_startPeriod();
        ++o.periods;
      }
      play(1);
      o.trace = o.trace * 1099511628211ull ^ MATCH_stateHash();
      const int i = watch.step();
      if (i >= 0) {
        const PlayerRecord& p = g_players[i];
        std::ostringstream text;
        text << "player " << i << " task " << p.taskId << " state " << p.taskState << " sub " << p.taskSubState
             << " for " << watch.ticksInStep(i) << " ticks of play at tick " << o.ticks;
        o.stuck = text.str();
        break;
      }
    }
    o.goals[0] = g_statistics.scores[0];
    o.goals[1] = g_statistics.scores[1];
    CONFIG_remove("HALF_SECONDS");
    return o;
  }
};

TEST_P(SoakTest, AShortMatchReachesTheFinalWhistleWithNobodyStuck) {
  const Outcome o = playShortMatch(static_cast<std::uint32_t>(GetParam()));
  EXPECT_EQ(o.stuck, "") << "seed " << GetParam();
  EXPECT_TRUE(o.finished) << "seed " << GetParam() << ": " << o.ticks << " ticks, period " << o.periods
                          << ", phase " << g_matchState.phase << ", rule state " << g_rules.state;
  EXPECT_GE(o.periods, 2) << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakTest, ::testing::Range(1, 101));

using SoakRepeatTest = SoakTest;

TEST_F(SoakRepeatTest, OneSeedTwiceGivesOneMatch) {
  const Outcome first = playShortMatch(42);
  TearDown();
  SetUp();
  const Outcome second = playShortMatch(42);
  ASSERT_TRUE(first.finished && second.finished);
  EXPECT_EQ(second.ticks, first.ticks);
  EXPECT_EQ(second.goals[0], first.goals[0]);
  EXPECT_EQ(second.goals[1], first.goals[1]);
  EXPECT_EQ(second.trace, first.trace) << "the two matches part on the way";
}

using TaskWatchTest = MatchEnvironment;

// The watchdog counts the ticks of play in one step of a task that ends: a
// new step or a stoppage starts the count again, the tasks a player lives in
// are never stuck.
TEST_F(TaskWatchTest, FindsAPlayerStuckInOneStepOfATask) {
  startMatch();
  for (PlayerRecord& p : g_players) p.taskId = 4;
  PlayerRecord& keeper = g_players[11];
  keeper.taskId = 22;
  keeper.taskState = 0;
  keeper.taskSubState = 1;
  g_matchState.phase = 9;
  TaskWatch watch;
  auto run = [&](int ticks) {
    int stuck = -1;
    for (int t = 0; t < ticks && stuck < 0; ++t) {
      ++g_clock.frameCounter;
      stuck = watch.step(100);
    }
    return stuck;
  };
  EXPECT_EQ(run(101), -1);  // the first tick seen starts the count
  EXPECT_EQ(run(1), 11);
  EXPECT_EQ(watch.longest(22), 101);
  // A new sub-state, then a stoppage, start the count again.
  keeper.taskSubState = 2;
  EXPECT_EQ(run(60), -1);
  g_matchState.phase = 5;
  EXPECT_EQ(run(500), -1);
  g_matchState.phase = 9;
  EXPECT_EQ(run(100), -1);
  EXPECT_EQ(run(1), 11);
  // The keeper's positioning has no limit.
  keeper.taskId = 15;
  EXPECT_EQ(run(1000), -1);
}

// A player sent off stands behind his side's count for the rest of the match:
// the watchdog leaves him be, and watches him again once he counts.
TEST_F(TaskWatchTest, APlayerSentOffIsNeverStuck) {
  startMatch();
  for (PlayerRecord& p : g_players) p.taskId = 4;
  TeamRecord& side = g_teams[1];
  PlayerRecord& off = *side.players[side.playerCount - 1];
  off.taskId = 8;
  g_matchState.phase = 9;
  TaskWatch watch;
  --side.playerCount;
  int stuck = -1;
  for (int t = 0; t < 300 && stuck < 0; ++t) {
    ++g_clock.frameCounter;
    stuck = watch.step(100);
  }
  EXPECT_EQ(stuck, -1);
  ++side.playerCount;
  for (int t = 0; t < 300 && stuck < 0; ++t) {
    ++g_clock.frameCounter;
    stuck = watch.step(100);
  }
  EXPECT_EQ(stuck, static_cast<int>(&off - g_players));
}

// A carrier a person steers keeps the ball as long as the person likes (the
// person's side sends nobody to close him down): his dribble is never stuck,
// while a computer carrier's dribble and a person's other task steps are.
TEST_F(TaskWatchTest, APersonsCarrierMayDribbleForAsLongAsHeLikes) {
  startMatch();
  for (PlayerRecord& p : g_players) p.taskId = 4;
  PlayerRecord& carrier = g_players[20];
  carrier.controller = &g_controllers[0];
  g_matchState.phase = 9;
  const struct {
    bool person;
    std::int32_t task, sub;
    int stuck;
  } cases[] = {
      {true, TASK_RECEIVE, RECEIVE_DRIBBLE, -1},
      {false, TASK_RECEIVE, RECEIVE_DRIBBLE, 20},
      {true, TASK_RECEIVE, RECEIVE_APPROACH, 20},
      {true, 48, 2, 20},  // the jostle test
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "person " << c.person << " task " << c.task << " sub " << c.sub);
    carrier.controller = c.person ? &g_controllers[0] : nullptr;
    carrier.taskId = c.task;
    carrier.taskState = 0;
    carrier.taskSubState = c.sub;
    TaskWatch watch;
    int stuck = -1;
    for (int t = 0; t < 300 && stuck < 0; ++t) {
      ++g_clock.frameCounter;
      stuck = watch.step(100);
    }
    EXPECT_EQ(stuck, c.stuck);
  }
  carrier.controller = nullptr;
}

}  // namespace
}  // namespace matchtest
