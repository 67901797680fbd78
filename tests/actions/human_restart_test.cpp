// Restarts of sides a person plays, on the shipped data set and the real
// set-up: with no key pressed every kind of restart is still taken (by the
// takers' own time-outs), and a kick button takes the kick-off, the throw-in
// and the goal kick at once.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actions/restarttasks.h"
#include "actions/task_fixture.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/matchevent.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "platform/config.h"
#include "platform/wstr.h"

namespace tasktest {
namespace {

constexpr int kSlotPass = PAD_FIRST_BUTTON;       // code 16
constexpr int kSlotShoot = PAD_FIRST_BUTTON + 1;  // code 4

std::vector<std::int32_t>& playOnFrames() {
  static std::vector<std::int32_t> frames;
  return frames;
}
void heardPlayOn(int, const void*) { playOnFrames().push_back(g_clock.frameCounter); }

// Both sides played by a person each (control slot 0 home, 1 away), as the
// side select leaves them; nobody presses anything unless a test says so.
class HumanRestartTest : public matchtest::MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    // Halves long enough for every restart of a test.
    CONFIG_setInt("HALF_SECONDS", 3000);
    startMatch();
    // The next tick's marker attaches the slots, as once a match has started.
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
      std::uint8_t payload[16] = {};
      BYTES_writeLE(payload, slot, 4);
      BYTES_writeLE(payload + 4, slot, 4);
      ASSERT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, payload, sizeof payload));
    }
    AICMD_push(AICMD_TICK, nullptr, 0);
    play(1);
    playOnFrames().clear();
    MATCHEVENT_register(EVENT_PLAY_ON, 0, heardPlayOn);
    ASSERT_EQ(g_teams[0].humanCount, 1);
    ASSERT_EQ(g_teams[1].humanCount, 1);
  }
  void TearDown() override {
    playOnFrames().clear();
    MatchEnvironment::TearDown();
  }

  // Ticks until play is on again (phase 9), or -1 after `most`.
  int ticksToPlay(int most) {
    for (int i = 0; i < most; ++i) {
      if (g_matchState.phase == PHASE_IN_PLAY) return i;
      play(1);
    }
    return g_matchState.phase == PHASE_IN_PLAY ? most : -1;
  }
  // Until the phase is the one asked for, at most `most` ticks.
  bool playToPhase(std::int32_t phase, int most) {
    for (int i = 0; i < most && g_matchState.phase != phase; ++i) play(1);
    return g_matchState.phase == phase;
  }
  // Until the restart being set up is ready for its taker.
  void playToSetUpEnd(int most = 3000) {
    for (int i = 0; i < most && (g_matchState.flags & MATCH_RESTART_SET_UP) != 0; ++i) play(1);
  }

  // A ball rolling out over a line from (x, z) at (vx, vz), last played by
  // the player.
  static void rollOut(float x, float z, float vx, float vz, PlayerRecord* lastKicker) {
    if (g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
    const float at[3] = {x, 0.0f, z};
    BALL_place(at, false);
    BALL_launch(vx, 0.0f, vz, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    BALL_setLastKicker(lastKicker, 0x1);
  }
  // The z of the goal line the side defends.
  static float ownGoalLine(int side) { return g_teams[side].direction == 1 ? g_pitch.halfLength : -g_pitch.halfLength; }

  // The controller of the side's first person, and a pad state for it.
  static ControllerRecord* padOf(int side) {
    for (int i = 0; i < g_teams[side].playerCount; ++i)
      if (PlayerRecord* p = g_teams[side].players[i]; p && p->controller) return p->controller;
    return nullptr;
  }
  static void press(ControllerRecord* c, int slot) { matchtest::feed(c, matchtest::Pad().set(slot, 1)); }
  static void release(ControllerRecord* c) { matchtest::feed(c, matchtest::Pad()); }
};

// Nobody presses a key: the kick-off, a throw-in and a goal kick the person's
// sides take still come back to play, each at its taker's time-out (the
// whole-match runs of the shell tests meet the other restarts).
TEST_F(HumanRestartTest, WithNoKeyPressedEveryRestartIsTaken) {
  const int kick = ticksToPlay(KICKOFF_HUMAN_TICKS + 600);
  EXPECT_GE(kick, 0) << "the kick-off";
  EXPECT_GT(kick, KICKOFF_HUMAN_TICKS) << "the kick-off waits for the person";
  struct Case {
    const char* name;
    std::int32_t phase;
    void (*make)();
  };
  const Case cases[] = {
      {"throw-in", PHASE_THROW_IN,
       [] { rollOut(g_pitch.halfWidth - 150.0f, 600.0f, 14.0f, 0.0f, g_teams[1].players[6]); }},
      {"goal kick", PHASE_GOAL_KICK,
       [] {
         const float line = ownGoalLine(0), in = line > 0 ? -1.0f : 1.0f;
         rollOut(g_pitch.halfGoalWidth + 500.0f, line + in * 150.0f, 0.0f, -in * 14.0f, g_teams[1].players[9]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(g_matchState.phase, PHASE_IN_PLAY);
    c.make();
    bool seen = false;
    std::string phases;
    for (int i = 0; i < 1500 && !seen; ++i) {
      play(1);
      seen = g_matchState.phase == c.phase || g_matchState.subPhase == c.phase;
      if (phases.empty() || phases.back() - 'A' != g_matchState.phase) phases += static_cast<char>('A' + g_matchState.phase);
    }
    EXPECT_TRUE(seen) << "the restart is given; phases " << phases;
    EXPECT_GE(ticksToPlay(4000), 0) << "play is on again";
    // A moment of play before the next restart.
    play(20);
    if (g_matchState.phase != PHASE_IN_PLAY) {
      ASSERT_GE(ticksToPlay(4000), 0);
    }
  }
}

// The person's kick button takes his kick-off at once.
TEST_F(HumanRestartTest, AKickButtonTakesTheKickOff) {
  ASSERT_TRUE(playToPhase(PHASE_KICK_OFF, 3000));
  playToSetUpEnd();
  play(30);
  PlayerRecord* taker = nullptr;
  for (PlayerRecord& p : g_players)
    if (p.team && p.taskId == TASK_KICK_OFF) taker = &p;
  ASSERT_NE(taker, nullptr);
  ASSERT_NE(taker->controller, nullptr) << "the kick-off taker is the person's";
  EXPECT_EQ(g_matchState.phase, PHASE_KICK_OFF) << "nobody kicks off for him";
  press(taker->controller, kSlotPass);
  const int ticks = ticksToPlay(200);
  EXPECT_GE(ticks, 0);
  EXPECT_LE(ticks, KICKOFF_geometry().contact + 4);
}

// A throw-in and a goal kick of the person's side: a press of the shot
// button releases the throw, and a press and release starts the keeper's
// kick, long before either time-out.
TEST_F(HumanRestartTest, AKickButtonTakesTheThrowInAndTheGoalKick) {
  ASSERT_GE(ticksToPlay(KICKOFF_HUMAN_TICKS + 600), 0);
  play(20);
  ControllerRecord* home = padOf(0);
  ASSERT_NE(home, nullptr);
  struct Case {
    const char* name;
    std::int32_t phase;
    void (*make)();
    int most;  // ticks from the press to play
  };
  const Case cases[] = {
      {"throw-in", PHASE_THROW_IN,
       [] { rollOut(g_pitch.halfWidth - 150.0f, 600.0f, 14.0f, 0.0f, g_teams[1].players[6]); }, 150},
      {"goal kick", PHASE_GOAL_KICK,
       [] {
         const float line = ownGoalLine(0), in = line > 0 ? -1.0f : 1.0f;
         rollOut(g_pitch.halfGoalWidth + 500.0f, line + in * 150.0f, 0.0f, -in * 14.0f, g_teams[1].players[9]);
       },
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (g_matchState.phase != PHASE_IN_PLAY) {
      ASSERT_GE(ticksToPlay(4000), 0);
    }
    c.make();
    ASSERT_TRUE(playToPhase(c.phase, 600));
    playToSetUpEnd();
    // The taker is in place and waits for the person.
    play(60);
    ASSERT_EQ(g_matchState.phase, c.phase) << "taken without a key";
    ASSERT_NE(g_matchState.restartControl, 0) << "the restart waits for the person";
    const PlayerRecord* taker = g_matchState.restartTaker;
    ASSERT_NE(taker, nullptr);
    ASSERT_EQ(taker->team, &g_teams[0]);
    ASSERT_NE(taker->controller, nullptr);
    press(taker->controller, kSlotShoot);
    play(6);
    release(taker->controller);
    const int ticks = ticksToPlay(c.most);
    EXPECT_GE(ticks, 0) << "the key took the restart";
    play(20);
  }
}

}  // namespace
}  // namespace tasktest
