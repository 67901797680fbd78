// The commentary tests' fixture: a match set up on the shipped data set with
// the commentary's listeners and a speech sink that records every line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/records.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/crowd_excite.h"

namespace commentarytest {

using matchtest::MatchEnvironment;

struct Line {
  std::int32_t event;
  std::vector<std::int32_t> args;
  std::uint16_t lastSaid;              // the speech id noted with it (or the one before, for lines without one)
  std::vector<std::uint16_t> queue1;   // queue 1's speech ids while it was said
};

inline std::vector<Line>& lines() {
  static std::vector<Line> l;
  return l;
}

inline void recordingSink(std::int32_t event, int argCount, const std::int32_t* args) {
  Line l{event, std::vector<std::int32_t>(args, args + argCount), COMMENTARY_getLastSaid(), {}};
  for (int i = 0; i < COMMENTARY_getQueueCount(1); ++i) l.queue1.push_back(COMMENTARY_getCandidate(1, i)->speechId);
  lines().push_back(l);
  COMMENTARY_onPhraseStart();
}

// The next MATH_random draw, without taking it.
inline std::uint32_t peekRandom() {
  const RandomState s = MATH_getRandomState();
  const std::uint32_t r = MATH_random();
  MATH_setRandomState(s);
  return r;
}

class CommentaryTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    lines().clear();
    COMMENTARY_setSpeechSink(recordingSink);
    COMMENTARY_createTimers();
    AiAUDIO_init();
  }
  void TearDown() override {
    COMMENTARY_setSpeechSink(nullptr);
    COMMENTARY_destroyTimers();
    COMMENTARY_initMatchState();
    COMMENTARY_reset();
    EXCITE_resetMatch();
    g_clock.frameCounter = 0;
    lines().clear();
    MatchEnvironment::TearDown();
  }

  // A match in play with the commentary's listeners, as the game flow sets it up.
  void startInPlay() {
    startMatch();
    COMMENTARY_registerListeners();
    COMMENTARY_registerCueListeners();
    AiAUDIO_init();
    g_matchState.phase = 9;
    g_clock.elapsedSeconds = 0;
    g_clock.subSecondTicks = 0;
    g_clock.frameCounter = 5000;
    g_ball.owner = nullptr;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < TEAM_PLAYERS; ++i) place(g_teams[side].players[i], -1500.0f + 140.0f * i, side ? 2400.0f : -2400.0f);
    lines().clear();
  }

  static void place(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    p->actor->SetMoveTarget(at, true);
    p->actor->velocity[0] = p->actor->velocity[1] = p->actor->velocity[2] = 0.0f;
  }
  static void placeBall(float x, float y, float z) {
    const float at[3] = {x, y, z};
    BALL_place(at, false);
  }
  static void setTick(std::int32_t t) { g_clock.frameCounter = t; }
  static PlayerRecord* home(int i) { return g_teams[0].players[i]; }
  static PlayerRecord* away(int i) { return g_teams[1].players[i]; }
  // Side 0 attacks towards +z.
  static void directions() {
    g_teams[0].direction = 0;
    g_teams[1].direction = 1;
  }
  static std::vector<std::int32_t> eventsSaid() {
    std::vector<std::int32_t> e;
    for (const Line& l : lines()) e.push_back(l.event);
    return e;
  }
};

}  // namespace commentarytest
