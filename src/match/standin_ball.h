// Stand-in for the ball (state and flight, possession, evaluation of a loose
// ball, the ball against players) until the ball is built: a ball that rests
// where it is placed, has no owner, offers no candidates and touches nobody.
// The ball's own issue replaces this file with the real record and services.
#pragma once

#include <cstdint>

struct PlayerRecord;

// The fields of the ball record the match spine reads.
struct BallState {
  float position[3];  // y: height of the ball's lowest point
  float previousPosition[3];
  float velocity[3];
  std::int32_t ticksSinceLaunch;
  std::int32_t launchCount;
  std::uint32_t flags;
  PlayerRecord* owner;
  PlayerRecord* controllingPlayer;
  PlayerRecord* carrier;
  PlayerRecord* lastOwner;
};

extern BallState g_ball;

// Clears the record (match initialisation).
void BALL_clear();
// Match start.
void BALL_init();
// The per-tick step: the resting ball counts its ticks.
void BALL_tick();
// Puts the ball at rest on the point.
void BALL_place(const float point[3], bool keepCarrier);
// The restart reset of a period start.
void BALL_resetForRestart();
// The owner lets the ball go; true when the player was the owner.
bool BALL_releaseOwner(PlayerRecord* player, bool clearTeamPossession);
// The ball against players; true when someone touched it.
bool BALL_collideWithPlayers();

// The loose-ball evaluation and its candidates, best first.
void EVALBALL_evaluate();
int EVALBALL_getCount();
PlayerRecord* EVALBALL_getEntry(int i);
