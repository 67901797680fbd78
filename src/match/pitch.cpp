/*
 * Derives the pitch's measurements from one width and length into g_pitch, which the area tests,
 * the clamp and the spot functions then read. FIELD_clear wipes the whole record, the walk-on flag
 * included, so that flag has to be set after it and before FIELD_setDimensions for the walk-on
 * points to be filled. Until the dimensions are set the half sizes are zero and the tests have no
 * pitch to measure against.
 */
#include "match/pitch.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/collision.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"

PitchDimensions g_pitch;

namespace {

void set3(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

float signOf(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

// The record holds the pointer and count of the collision objects, so these are freed before the
// memset wipes them.
void FIELD_clear() {
  FIELD_freeCollisionGeometry();
  std::memset(static_cast<void*>(&g_pitch), 0, sizeof g_pitch);
  g_pitch.scale = 1.0f;
}

void FIELD_setDimensions(float width, float length) {
  calllog::record("FIELD_setDimensions");
  PitchDimensions& d = g_pitch;
  d.width = width;
  d.length = length;
  d.penaltyAreaWidth = 2112.0f;
  d.penaltyAreaDepth = 864.0f;
  d.penaltySpotDistance = 576.0f;
  d.goalAreaWidth = 960.0f;
  d.goalAreaDepth = 288.0f;
  d.goalHeight = 136.96f;
  d.goalWidth = 402.816f;
  d.netDepthBottom = 128.0f;
  d.netDepthTop = 128.0f;
  d.postThickness = 6.0f;
  d.crossbarThickness = 6.0f;
  d.centreCircleRadius = 480.0f;
  d.refereeConstant = 64.0f;
  d.surroundLength = length + 2592.0f;
  d.surroundWidth = width + 2112.0f;
  d.halfWidth = width * 0.5f;
  d.halfLength = length * 0.5f;
  d.halfPenaltyAreaWidth = 1056.0f;
  // A length of 5040 gives a half length of 2520, which puts this line at 1656, the six-yard line
  // at 2232 and the penalty spots at 1944 either side of the centre.
  d.penaltyLineZ = d.halfLength - 864.0f;
  d.halfGoalAreaWidth = 480.0f;
  d.halfGoalWidth = 201.408f;
  d.halfSurroundWidth = d.surroundWidth * 0.5f;
  d.halfSurroundLength = d.surroundLength * 0.5f;
  d.sixYardLineZ = d.halfLength - 288.0f;
  set3(d.centreSpot, 0.0f, 0.0f, 0.0f);
  set3(d.penaltySpot[0], 0.0f, 0.0f, -(d.halfLength - 576.0f));
  set3(d.penaltySpot[1], 0.0f, 0.0f, d.halfLength - 576.0f);
  if (d.walkOnFlag != 0.0f) {
    set3(d.walkOnPoint[0], d.halfWidth + 720.0f, 0.0f, -80.0f);
    set3(d.walkOnPoint[1], d.halfWidth + 720.0f, 0.0f, 80.0f);
  }
  d.goalLineZ[0] = -d.halfLength;
  d.goalLineZ[1] = d.halfLength;
  d.endThirdZ[0] = -length / 6.0f;
  d.endThirdZ[1] = length / 6.0f;
  d.inverseHalfLength = 1.0f / d.halfLength;
  d.widthFifth = width * 0.2f;
  d.lengthFifth = length * 0.2f;
  d.widthQuarter = width / 4.0f;
  d.lengthQuarter = length / 4.0f;
  d.widthThird = width / 3.0f;
  d.lengthThird = length / 3.0f;
  d.teamAiConstant = 432.0f;
  set3(d.goalCentre[0], 0.0f, 0.0f, -d.halfLength);
  set3(d.goalCentre[1], 0.0f, 0.0f, d.halfLength);
  BALL_loadCollisionGeometry();
}

bool FIELD_isInPenaltyArea(const float p[3]) {
  return std::fabs(p[2]) > g_pitch.penaltyLineZ && std::fabs(p[0]) < 1056.0f;
}

bool FIELD_isInGoalArea(const float p[3]) {
  const float z = std::fabs(p[2]);
  return std::fabs(p[0]) <= 480.0f && z < g_pitch.halfLength && z >= g_pitch.sixYardLineZ;
}

namespace {

// The line comes in as a positive z and is mirrored for any end but 1; points on the borders count
// as inside.
bool inSideArea(int end, const float p[3], float halfWidth, float lineZ) {
  if (std::fabs(p[0]) > halfWidth || std::fabs(p[2]) > g_pitch.halfLength) return false;
  return end == 1 ? p[2] >= lineZ : p[2] <= -lineZ;
}

}  // namespace

bool FIELD_isInSidePenaltyArea(int end, const float p[3]) { return inSideArea(end, p, 1056.0f, g_pitch.penaltyLineZ); }

bool FIELD_isInSideGoalArea(int end, const float p[3]) { return inSideArea(end, p, 480.0f, g_pitch.sixYardLineZ); }

bool FIELD_isOnPitch(const float p[3]) {
  return std::fabs(p[0]) <= g_pitch.halfWidth && std::fabs(p[2]) <= g_pitch.halfLength;
}

void FIELD_clampToPitch(float p[3]) {
  const float x = g_pitch.halfWidth - 16.0f, z = g_pitch.halfLength - 16.0f;
  p[0] = p[0] > x ? x : (p[0] < -x ? -x : p[0]);
  p[2] = p[2] > z ? z : (p[2] < -z ? -z : p[2]);
}

// x is 464, 16 inside the goal area's side, and z is 32 past the six-yard line toward the goal:
// 2264 for a half length of 2520. A zero coordinate takes the positive side.
void FIELD_goalKickSpot(const float p[3], float out[3]) {
  set3(out, signOf(p[0]) * (480.0f - 16.0f), 0.0f, signOf(p[2]) * (g_pitch.halfLength - 288.0f + 32.0f));
}

void FIELD_cornerSpot(const float p[3], float out[3]) {
  set3(out, signOf(p[0]) * (g_pitch.halfWidth - 16.0f), 0.0f, signOf(p[2]) * (g_pitch.halfLength - 28.0f));
}

void FIELD_keepTargetOutOfPenaltyArea(int end, const float position[3], float target[3]) {
  const float z = position[2];
  if ((z < 0.0f) != (g_ball.position[2] < 0.0f) || std::fabs(z) < g_pitch.penaltyLineZ - 144.0f) return;
  // Looks 32 ahead on the way to the target, so the target changes only when the next steps would
  // enter the area widened by 32.
  const float heading = MATH_atan2Rev(target[0] - position[0], target[2] - position[2]);
  const float ahead[3] = {position[0] + 32.0f * MATH_sinRev(heading), position[1],
                          position[2] + 32.0f * MATH_cosRev(heading)};
  if (std::fabs(ahead[2]) <= g_pitch.penaltyLineZ - 32.0f || std::fabs(ahead[0]) >= 1056.0f + 32.0f) return;
  // A player beside the area is kept along its side at x 1088; one in front of it is stopped 32
  // short of the line, and that only at the given end.
  if (std::fabs(position[0]) >= 1056.0f) {
    target[0] = signOf(ahead[0]) * 1088.0f;
  } else if (end == 1) {
    if (ahead[2] > 0.0f) target[2] = g_pitch.penaltyLineZ - 32.0f;
  } else if (ahead[2] < 0.0f) {
    target[2] = -(g_pitch.penaltyLineZ - 32.0f);
  }
}
