// Stand-in for the kick solvers and the ball tables until they are built: the
// tables hold only the goal-net bounds and the drag constants; a ground pass
// rolls to its point in its ticks, and a pass to a point is solved from the
// closed forms of the flight (no speed, curve or lob table, no bounce-aware
// solver, so no re-aim is ever armed). Replaced by the kick solvers' issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

// The net bounds and the drag constants (match start).
void BALL_calculateTables();
// Recomputes the constants the solvers derive from the air and rolling tuning.
void BALL_updateDragConstants();
// The velocity that takes the ball from where it is to the target in ticks
// frames; false (and a zero velocity) outside 0-479 frames.
bool BALL_solveVelocity(const float target[3], float sideSpin, int ticks, float out[3]);
// A ground pass arriving at the target after the ticks.
void BALL_kickToPoint(PlayerRecord* kicker, const float target[3], int ticks, std::uint32_t kickFlags);
// A lofted or driven pass arriving at the target after the ticks; with
// correct, a miss of more than 1.6 is corrected once.
void BALL_passToPoint(PlayerRecord* kicker, const float target[3], int ticks, float sideSpin, std::uint32_t kickFlags,
                      bool bounceAware, bool correct);
// The re-aim at the first bounce of a bounce-aware pass, from the bounce point
// toward the re-aim target for the frames left.
void BALL_reaimAtBounce();
