// Inside the ball module: the state kept beside BallState and the steps that
// its files share (the frame step of a predicted flight, the goal frame and
// the nets, the sample look-ups). Only the ball's own files and its stand-ins
// use this header.
#pragma once

#include <cstdint>

#include "match/ball.h"

struct PlayerRecord;

struct BallModule {
  // The air override of special free kicks.
  bool airOverrideRequested;
  bool airOverrideApplied;
  float overrideAirY;
  float overrideAirXZ;
  float overrideGravity;
  // The carried ball.
  PlayerRecord* previousCarrier;
  bool attachedThisTick;
  float rollingSpinScale;  // 0.125
  // The flag word of the last simulated sample.
  std::uint32_t lastSimFlags;
  // The velocity of the last launch.
  float launchVelocity[3];
};

extern BallModule g_ballModule;

// The back-net bounds along the pitch (distances from the centre line, the
// same at both ends) and the heights the goal tests use.
struct NetBounds {
  float innerTop;
  float outerTop;
  float innerBottom;
  float outerBottom;
};
extern NetBounds g_netBounds;

// One predicted frame from the simulation state; the builder stores the result.
void BALL_simulateFrame(PredictionSample* out, bool previousHopping);
// The event frame fields take a sample number, kept within 16 bits.
std::int16_t BALL_frameWord(int frame);

// The goal frame and nets.
void BALL_computeNetBounds();
// Posts, crossbar, net faces and the goal line of the frame's path (not while held).
void BALL_testGoalFrame(std::uint32_t* flags, int frame);
// While held: the holding face is tested again (the net lets go when the ball
// has left it) and the ball is pulled toward the anchor.
void BALL_updateInNet(std::uint32_t* flags);
// While held in faces 1-4: the walls of the goal turn the ball back.
void BALL_constrainInNet();
// Records a goal at the end of the sign of endSign, once per flight, never
// after a stadium object and at most 10 frames after the ball left the pitch.
void BALL_checkGoal(std::uint32_t* flags, int frame, float endSign);

// The sample of number f when it is simulated and not behind the ball, else null.
const PredictionSample* BALL_sampleOf(int f);

// Equal to the octagonal estimate of the ground speed: larger + smaller / 2.
float BALL_octagonalSpeed(float vx, float vz);
