// Small pure functions on pitch points and players that the team AI, the set
// pieces and the player tasks share: cheap distance and heading measures,
// pitch-rectangle tests and clamps, reach times, the projection of a point on
// a line, line intersections and a segment against a circle, and the lateral
// lane of a position code.
//
// Points are {x, y, z} in pitch units (x across, z along the pitch); every
// function here works in the ground plane and ignores y. Headings are in
// turns. The pitch rectangle is +-half width in x and +-half length in z.
#pragma once

#include <cmath>
#include <cstdint>

struct PlayerRecord;

// A heading difference in turns wrapped into [-0.5, 0.5).
float AI_wrapTurns(float h);
// The ground (x, z) distance between two points (inline: the positioning asks
// for millions a match).
inline float AI_planarDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}
// |dx| + |dz| - min(|dx|, |dz|) / 2: never below the true length, at most
// about 12 percent above it.
float AI_approxDistance(float dx, float dz);
// The magnitude of a heading difference wrapped into [-0.5, 0.5]: 0 to 0.5.
float AI_headingDelta(float h);
// The cosine of the angle between two vectors in the x,z plane; 0 when
// either has no planar length.
float AI_cosAngleXZ(const float a[3], const float b[3]);

// x into [m - half width, half width - m] and z into [m - half length,
// half length - m], lower bounds first.
void CPUAI_clampToPitch(float* x, float* z, float margin);
// Strictly inside the lines less the margin.
bool CPUAI_isInsidePitch(const float point[3], float margin);
bool CPUAI_isInsidePitch200(const float point[3]);
float CPUAI_playerDistance(const PlayerRecord* a, const PlayerRecord* b);
// delta = |(the player's heading to the point) - h| wrapped to [0, 0.5];
// true when delta < limit.
bool CPUAI_isInHeading(const PlayerRecord* player, const float point[3], float limit, float h, float* delta);
// Distance to the point over the player's base speed.
float CPUAI_timeAtBaseSpeed(const PlayerRecord* player, const float point[3]);
// Ticks to reach the point: his position 30 ticks along his velocity, then
// the distance at the mean of base and top speed, plus those 30. 0 for none.
float AI_timeToReach(const PlayerRecord* player, const float point[3]);

// The foot of the perpendicular from P on the line AB (not clamped to the
// segment); A when A and B coincide. Height 0.
void AI_projectOnLine(float out[3], const float a[3], const float b[3], const float p[3]);
// The intersection of the lines A1A2 and B1B2; parallel lines give
// (0, AI_NO_INTERSECTION, 0).
constexpr float AI_NO_INTERSECTION = 666.0f;
void AI_intersectLinesMarked(float out[3], const float a1[3], const float a2[3], const float b1[3], const float b2[3]);
// The same, false for parallel lines (the output untouched).
bool AI_intersectLines(const float a1[3], const float a2[3], const float b1[3], const float b2[3], float out[3]);
// Points where the segment AB meets the circle (centre M, radius r), 0 to 2,
// truncated toward zero to whole units; a tangent gives its point even
// outside the segment. A segment of no length meets nothing.
int AI_segmentCircle(const float a[3], const float b[3], const float m[3], std::int32_t r, float out1[3],
                     float out2[3]);

// The lateral lane of a position code: 0 far right (negative x for a team
// defending -z) to 4 far left, 2 the centre; -1 for a code outside 0-31.
std::int32_t AI_lateralZone(std::int32_t code);
