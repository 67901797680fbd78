// The prediction ring of the ball and the questions the match asks of it.
//
// Every flight is simulated ahead into the ring of BallState (ball.h); the
// ball only steps along it. Sample f of a flight (0 the first after the
// launch) lies in slot f mod 480. "n ticks ahead" (n >= 1) is the slot
// (readSlot + n - 1) mod 480; 0 ticks ahead is the ball's current state. A
// sample is in the valid prediction while it is not behind the ball and has
// been simulated.
//
// A query reads one slot; it extends the prediction only when asked to and
// only as far as needed, and never beyond 480 samples ahead of the ball. No
// query allocates or copies the ring.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Status of the sample queries: a sample was read.
constexpr int BALL_SAMPLE_READ = 2;

// Event kinds of BALL_getEventFrame and BALL_getLandingPoint.
constexpr int BALL_EVENT_REACH = 0;
constexpr int BALL_EVENT_LANDING = 1;

// Predicts min(n, freeFrames) more samples; the last slot written (-1 when
// nothing was ever written).
int BALL_extendPrediction(int n);
// The slot of the sample ticksAhead ahead (1 to the valid frames), else -1.
int BALL_predictionSlot(int ticksAhead);
// Ticks ahead of the sample in the slot (1 for the read slot), -1 beyond the valid frames.
int BALL_frameToTicksAhead(int slot);
// Sample number f (not -1, not behind the ball, simulated): its point, its
// ticks ahead (f - ticksSinceLaunch) and its flags.
bool BALL_getPredictedSample(int sampleNumber, float outPoint[3], int* outTicksAhead, std::uint32_t* outFlags);
// BALL_SAMPLE_READ when a sample was read, 0 otherwise. n <= 0 gives the
// current position (n = 0 also the current flags; n < 0 returns 0). Beyond the
// valid frames the prediction is extended when mayExtend is set and n <= 480;
// otherwise the current position is given with 0.
int BALL_predictSample(int n, bool mayExtend, float outPoint[3], std::uint32_t* outFlags);
// As BALL_predictSample, with the rest cap: once the flight has come to rest,
// any n answers the rest point without extending anything.
int BALL_predictPosition(int n, bool mayExtend, float outPoint[3]);
int BALL_predictState(int n, bool mayExtend, float outPoint[3], std::uint32_t* outFlags);
// The velocity n ticks ahead (sample n minus sample n - 1); n = 0 the current velocity.
int BALL_predictVelocity(int n, bool mayExtend, float outVelocity[3]);
// The height at the next apex from n ticks ahead on (at least the height at n),
// or the height at n once the ball has come down; false when no sample exists at n.
bool BALL_findNextApexHeight(int n, bool mayExtend, float* outHeight);
// Frames until the count-th ground contact of a ball dropped from the height
// with the vertical speed, with the current tuning; stops early when a bounce
// leaves no vertical speed (and after 480 frames).
int BALL_countFramesToBounce(float height, float vy, int count);
// The landing frame (BALL_EVENT_LANDING) or the reach frame (BALL_EVENT_REACH),
// extending 15 samples at a time until it is known; -1 otherwise.
int BALL_getEventFrame(int kind);
// After BALL_getEventFrame: the landing point or the reach point; null for other kinds.
const float* BALL_getLandingPoint(int kind);
bool BALL_isGoalPredicted();
bool BALL_isOutOfPlayPredicted();
bool BALL_isPenaltyAreaEntryPredicted();
// touchBase plus the recorded bounces before ticksAhead.
int BALL_countTouchesBefore(int ticksAhead);
// The player's root instance plays the bank's "KEEPER_WITH_BALL_MG" (false
// when the bank has no such group).
bool BALL_isHeldByKeeper(const PlayerRecord* player);
