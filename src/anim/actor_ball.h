// What the actor layer needs of the match core's ball and player records.
//
// The ball belongs to the match core. The dribble and trap instances predict
// it, read a few of its state words and kick it; they do so only through the
// table below, which the match core fills with its own functions (named after
// each entry) when it sets a match up. Until a table is installed every call
// answers "no ball": predictions fail and leave their outputs at zero, kicks do
// nothing.
#pragma once

#include <cstdint>

struct PlayerRecord;  // the match core's player record

namespace Animation {

class KOVAActor;

// The ball state words the animation system reads directly.
struct BallView {
  float position[3];        // current position (y: height)
  float velocity[3];        // current velocity per tick
  float launchVelocity[3];  // the velocity of the last launch (zero after a placement)
  float launchSpeed;        // horizontal length of launchVelocity; does not decay in flight
  float heading;            // heading of the ball's travel, turns
  float spin[3];
  std::uint32_t kickSerial;  // changes with every kick
  bool ownerWanted;          // the ball's flags ask for an owner before the next touch
  bool noTrapScan;           // a ball flag forbids the trap's interception scan
};

struct BallServices {
  // BALL_predictPosition: the predicted position n ticks ahead (extended as far as
  // needed when extend is set); false when there is no prediction.
  bool (*predictPosition)(int ticks, bool extend, float out[3]);
  // BALL_predictState: as predictPosition, also the prediction sample's flag word;
  // false when no sample exists for that tick.
  bool (*predictState)(int ticks, bool extend, float out[3], std::uint32_t* flags);
  // BALL_countLandings: landings of the current flight up to n ticks ahead.
  int (*countLandings)(int ticks);
  // BALL_ticksToLanding: whole ticks until the ball falling from the height with
  // the vertical speed has landed `count` times.
  int (*ticksToLanding)(float height, float verticalSpeed, int count);
  // BALL_kickToPoint: kicks the ball to arrive at the point after the ticks.
  void (*kickToPoint)(PlayerRecord* player, const float point[3], int ticks, int flags);
  // BALL_passToPoint (player, point, ticks, 0, 1, delayed, 0).
  void (*passToPoint)(PlayerRecord* player, const float point[3], int ticks, int a, int b, bool delayed, int c);
  // BALL_launch: new velocity and spin, recorded as the launch velocity.
  void (*launch)(float vx, float vy, float vz, const float spin[3], float heading);
  // BALL_place: the ball at rest on the point.
  void (*place)(const float point[3], bool keepOwner);
  // BALL_setLastTouchKind.
  void (*setLastTouchKind)(int kind);
  // BALL_setOwner.
  void (*setOwner)(PlayerRecord* player, int flags);
  // BALL_getMaxHeight: the larger of the current height and the state's second height.
  float (*getMaxHeight)();
  // The ball state words above.
  void (*read)(BallView* out);
  // The actor of a player record (null when it has none).
  KOVAActor* (*actorOf)(PlayerRecord* player);
};

// Installs the match core's table (copied); null removes it.
void SetBallServices(const BallServices* services);
// The installed table, or null.
const BallServices* GetBallServices();

// Calls through the installed table; each answers "no ball" without one.
bool BallPredictPosition(int ticks, bool extend, float out[3]);
bool BallPredictState(int ticks, bool extend, float out[3], std::uint32_t* flags);
int BallCountLandings(int ticks);
int BallTicksToLanding(float height, float verticalSpeed, int count);
void BallKickToPoint(PlayerRecord* player, const float point[3], int ticks, int flags);
void BallPassToPoint(PlayerRecord* player, const float point[3], int ticks, int a, int b, bool delayed, int c);
void BallLaunch(float vx, float vy, float vz, const float spin[3], float heading);
void BallPlace(const float point[3], bool keepOwner);
void BallSetLastTouchKind(int kind);
void BallSetOwner(PlayerRecord* player, int flags);
float BALL_getMaxHeight();
// A zeroed view without a table.
BallView BallRead();

// The body mixer's speed of the player's actor (0 without one).
float GetPlayerSpeed(PlayerRecord* player);

}  // namespace Animation
