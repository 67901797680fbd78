#include "match/standin_ball.h"

#include <cstring>

#include "match/records.h"
#include "platform/calllog.h"

BallState g_ball;

void BALL_clear() { std::memset(static_cast<void*>(&g_ball), 0, sizeof g_ball); }

void BALL_init() {
  calllog::record("BALL_init");
  g_ball.owner = g_ball.controllingPlayer = g_ball.carrier = g_ball.lastOwner = nullptr;
  g_ball.launchCount = 0;
}

void BALL_tick() {
  calllog::record("BALL_tick");
  std::memcpy(g_ball.previousPosition, g_ball.position, sizeof g_ball.position);
  g_ball.ticksSinceLaunch += g_clock.ticksThisStep;
}

void BALL_place(const float point[3], bool keepCarrier) {
  std::memcpy(g_ball.position, point, sizeof g_ball.position);
  std::memcpy(g_ball.previousPosition, point, sizeof g_ball.position);
  std::memset(g_ball.velocity, 0, sizeof g_ball.velocity);
  g_ball.flags |= 0x10;
  if (!keepCarrier) g_ball.carrier = nullptr;
  g_ball.ticksSinceLaunch = 0;
  ++g_ball.launchCount;
}

void BALL_resetForRestart() { calllog::record("BALL_resetForRestart"); }

bool BALL_releaseOwner(PlayerRecord* player, bool) {
  if (!player || g_ball.owner != player) return false;
  g_ball.lastOwner = player;
  g_ball.owner = nullptr;
  return true;
}

bool BALL_collideWithPlayers() {
  calllog::record("BALL_collideWithPlayers");
  return false;
}

void EVALBALL_evaluate() { calllog::record("EVALBALL_evaluate"); }
int EVALBALL_getCount() { return 0; }
PlayerRecord* EVALBALL_getEntry(int) { return nullptr; }
