// The kick solvers: players never set the ball's velocity by hand, they ask
// for a result (be at that point in n ticks, stop bouncing there, roll there,
// come off that surface) and the solvers turn it into a launch.
//
// The flight model is a fixed recurrence per frame, so most answers come in
// closed form: the drag and gravity recurrences are summed exactly, and the
// times at which a flight crosses a height come from the Lambert W function
// (tabled at start). What has no closed form (horizontal drag against
// distance, the curve of side spin, lofted kicks by settling frame) is read
// from the ball tables (balltables.h). A solver that cannot answer (a flight of
// more than 479 frames or fewer than 0, a result that is not a number) gives a
// zero velocity and reports its failure.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Goal-net bounds, drag constants and the weather's ball tables (match start).
void BALL_calculateTables();
// Recomputes the constants the solvers derive from the air and rolling tuning.
void BALL_updateDragConstants();

// --- Solvers without a kick ---------------------------------------------------------

// The velocity that takes the ball from where it is to the target in ticks
// frames, the heading corrected for the side spin; false (and a zero velocity)
// outside 0-479 frames or when the answer is not a number.
bool BALL_solveVelocity(const float target[3], float sideSpin, int ticks, float out[3]);
// A bent kick from one point to the target at about the horizontal speed:
// the flight ticks come from the speed table, the heading is turned for the
// side spin (the bend); false (and a zero velocity) when the flight would need
// more than 479 ticks or the speed is not positive.
bool BALL_solveBentKick(const float from[3], const float to[3], float bend, float speed, float out[3]);
// The horizontal launch speed that covers the distance to the target in ticks
// through the air (the speed table); 0 outside 0-479 frames.
float BALL_getRequiredSpeed(const float target[3], int ticks);
// The frames a ball launched at the horizontal speed takes through the air
// from one point to the other (the speed table); 1-479.
int BALL_framesToCover(const float from[3], const float to[3], float speed);
// The ticks a lob from the start height takes to come down through the target
// height when it rises to the apex height (an apex below the start becomes
// start + 4); -1 when the flight never gets there.
int BALL_computeLobFlightTicks(float startHeight, float targetHeight, float apexHeight);
// The peak height of a flight that leaves the start height and comes to the
// end height in ticks frames (the vertical solve of the direct solver); the
// start height when the flight never rises above it.
float BALL_lobPeakHeight(float startHeight, float endHeight, int ticks);
// Back spin from lift: vy / groundSpeed in [0, 0.6] when 4 vy > groundSpeed,
// else 0; stored in the ball and returned.
float BALL_applyBackSpinFromLift(float vy, float groundSpeed);

// --- Kicks -----------------------------------------------------------------------

// A ground pass rolling to the target in ticks (speed 35 when it would need
// more than twice the ball's maximum).
void BALL_kickToPoint(PlayerRecord* kicker, const float target[3], int ticks, std::uint32_t kickFlags);
// A lofted or driven pass arriving at the target after ticks. bounceAware:
// the ball lands, bounces once and arrives (re-aimed at its first bounce);
// correct: a miss of more than 1.6 is corrected once unless an event of the
// flight comes first.
void BALL_passToPoint(PlayerRecord* kicker, const float target[3], int ticks, float sideSpin, std::uint32_t kickFlags,
                      bool bounceAware, bool correct);
// A kick whose ball stops bouncing at the target after settleFrames (the lob
// table); 14 or fewer is a ground pass.
void BALL_kickByType(PlayerRecord* kicker, const float target[3], int settleFrames, float sideSpin,
                     std::uint32_t kickFlags);
// Results of BALL_kickAtSpeed.
constexpr int KICK_VY_CLAMPED = 0x1;
constexpr int KICK_SPEED_DIFFERS = 0x2;  // the table's speed differs from the asked one by more than 0.5
// A kick at a horizontal speed, its arrival time from the speed table; the
// result bits above, or -1 (no kick) when no frame count fits.
int BALL_kickAtSpeed(PlayerRecord* kicker, const float target[3], float speed, float sideSpin,
                     std::uint32_t kickFlags);
// A direct kick with the velocity (kickFlags 0x2 fixes the landing point).
void BALL_kickWithVelocity(PlayerRecord* kicker, const float velocity[3], float sideSpin, std::int32_t kickType,
                           std::uint32_t kickFlags);

// A contact of the ball with a moving surface.
struct BallContact {
  float point[3];
  float normal[3];  // unit, out of the surface
  float surfaceVelocity[3];
  float speedScale;  // the result's speed is multiplied by it
  float friction;
  float bounciness;
  float targetHeading;  // a heading the result is turned toward, BALL_NO_HEADING for none
};
// The surface deflection with spin; true when the ball leaves the contact
// (launched, the kick recorded with flags 0), false when it moves away from
// the surface already (nothing launched).
bool BALL_kickWithSpin(PlayerRecord* kicker, const BallContact& contact);
// A deflection off a body part (friction 0.8): true when the ball was launched.
bool BALL_deflectOffBody(PlayerRecord* kicker, const float point[3], float bounciness, std::int32_t kickType,
                         const float normal[3]);
// Turns the ball to the heading at the speed, five frames predicted.
void BALL_redirect(PlayerRecord* kicker, float heading, float speed);
// Reflects the ball off a moving contact (turned by the heading), never toward
// the surface; the body collisions wait 5 ticks.
void BALL_pushOffSurface(PlayerRecord* kicker, const BallContact& contact, float heading, float scale);

// Modes of BALL_shootAtGoal: 2 lets a low answer be re-kicked as a lob by
// settling time.
constexpr int SHOT_MODE_LOB = 2;
// After the shooter's own kick: the goalkeeper facing the shot reads it and
// the shot is re-kicked through his answer (flags 0x2000). Nothing happens
// when his side holds the ball, he cannot react or plays a clip, the shot
// misses the goal's neighbourhood, or he declines. The strike's power (0 to 1,
// 0 for balls not struck as shots) and the reach factor go to his read.
void BALL_shootAtGoal(PlayerRecord* shooter, float sideSpin, int mode, float power = 0.0f, float reach = 1.0f);

// The re-aim at the first bounce of a bounce-aware pass, from the bounce point
// toward the re-aim target for the frames left (the frame step calls it).
void BALL_reaimAtBounce();
