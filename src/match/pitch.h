// The pitch as every part of the match measures it: one record of dimensions
// derived once per match from the configured pitch size (lines, boxes, spots,
// the goal frame and a few fractions of the pitch for the team AI), the small
// area tests and spot functions built on it.
//
// Units: 48 pitch units to the yard; x across the pitch, y up, z along it, the
// centre spot at the origin. The standard markings are fixed numbers: 2112 (44
// yards) the penalty area's width, 864 (18) its depth, 576 (12) the penalty
// spot's distance, 960 (20) and 288 (6) the goal area.
//
// The stadium's collision objects that the ball meets off the pitch are in
// collision.h; FIELD_setDimensions starts their load.
#pragma once

#include <cstdint>

struct COLLISION_OBJECT_DEF;

struct PitchDimensions {
  float scale;  // 1.0 from match initialisation
  float width;  // "FIELD_WIDTH"
  float length;  // "FIELD_LENGTH"
  float penaltyAreaWidth;  // 2112
  float penaltyAreaDepth;  // 864
  float penaltySpotDistance;  // 576
  float goalAreaWidth;  // 960
  float goalAreaDepth;  // 288
  float goalHeight;  // 136.96, the underside of the crossbar
  float goalWidth;  // 402.816, between the posts' inner faces
  float netDepthBottom;  // 128
  float netDepthTop;  // 128
  float postThickness;  // 6
  float crossbarThickness;  // 6
  float centreCircleRadius;  // 480, read by the player and referee code
  float refereeConstant;  // 64
  float surroundLength;  // length + 2592
  float surroundWidth;  // width + 2112
  float halfWidth;
  float halfLength;
  float halfPenaltyAreaWidth;  // 1056
  float penaltyLineZ;  // half length - 864
  float halfGoalAreaWidth;  // 480
  float halfGoalWidth;  // 201.408, the inner face of a post
  float halfSurroundWidth;
  float halfSurroundLength;
  float sixYardLineZ;  // half length - 288
  float centreSpot[3];
  float penaltySpot[2][3];  // the end at negative z, then the other
  float walkOnFlag;  // 1.0 from match initialisation: the walk-on points are set
  float walkOnPoint[2][3];  // per side, off the pitch
  float goalLineZ[2];  // by side index: -half length, +half length
  float endThirdZ[2];  // by team direction: the boundary of the third that direction defends
  float inverseHalfLength;
  float widthFifth;
  float lengthFifth;
  float widthQuarter;
  float lengthQuarter;
  float widthThird;
  float lengthThird;
  float teamAiConstant;  // 432
  float goalCentre[2][3];  // the end at negative z, then the other
  float practiceTarget[3];  // the point the camera follows in practice
  std::int32_t collisionObjectCount;
  COLLISION_OBJECT_DEF* collisionObjects;
};

extern PitchDimensions g_pitch;

// Frees the collision objects, clears the record and sets its scale to 1.0.
void FIELD_clear();
// Fills the record from the pitch size (the walk-on points only while the
// walk-on flag is set) and starts the load of the stadium's collision file.
void FIELD_setDimensions(float width, float length);

// Area tests; |.| are absolute values.
// |z| > penalty line and |x| < 1056.
bool FIELD_isInPenaltyArea(const float p[3]);
// |x| <= 480, |z| < half length and |z| >= the six-yard line.
bool FIELD_isInGoalArea(const float p[3]);
// |x| <= 1056, |z| <= half length, and at end 1 z >= the penalty line, at any
// other end z <= -(penalty line).
bool FIELD_isInSidePenaltyArea(int end, const float p[3]);
// As above with 480 and the six-yard line.
bool FIELD_isInSideGoalArea(int end, const float p[3]);
// The lines count as on the pitch.
bool FIELD_isOnPitch(const float p[3]);
// In place: x within +-(half width - 16), z within +-(half length - 16).
void FIELD_clampToPitch(float p[3]);

// Spots, with the signs of x and z taken from the reference point.
void FIELD_goalKickSpot(const float p[3], float out[3]);
void FIELD_cornerSpot(const float p[3], float out[3]);
// Pulls a run target out of the penalty area at the ball's end (target is
// changed in place) for a player moving near it.
void FIELD_keepTargetOutOfPenaltyArea(int end, const float position[3], float target[3]);
