// The ball against players: each body is fifteen capsules between skeleton
// joints of the player's current pose. Once a tick, when nobody carries the
// ball, it is swept along its path of the tick against the bodies near it; a
// touch makes the player the ball's toucher (owner, then released at once),
// deflects the ball off the touched part with that part's bounciness and may
// knock the player into a hit reaction. The same capsules tell the tackles
// whether a tackler's legs reach an opponent's feet.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int BODY_PART_COUNT = 15;
constexpr int BODY_NO_PART = 15;
constexpr int BODY_JOINTS = 26;
// The player's height in units; the capsules' radii are shares of it.
constexpr float BODY_PLAYER_HEIGHT = 96.0f;

struct BodyPart {
  float bounciness;
  float reactionSpeed;  // a faster ball knocks the player into a hit reaction
  std::int32_t jointFrom;
  std::int32_t jointTo;
  float radius;
};
extern const BodyPart kBodyParts[BODY_PART_COUNT];

// Events of the body collisions (payload: the player).
constexpr int EVENT_BODY_TOUCH = 71;          // an outfield player touched the ball
constexpr int EVENT_KEEPER_BODY_TOUCH = 120;  // a goalkeeper touched the ball
constexpr int EVENT_GOAL_BOUND_BLOCK = 121;   // an outfield player touched a ball heading into another side's goal
constexpr int EVENT_HIT_REACTION = 123;       // a player is knocked back without a hit clip

// Joint positions of a pose (world space), 26 joints.
using BodyJoints = float[BODY_JOINTS][3];
// Where the collisions read the current pose and the pose of one tick earlier
// (the previous one equals the current when there is none). False: no pose.
using BodyPoseSource = bool (*)(const PlayerRecord* player, BodyJoints current, BodyJoints previous);
// The default reads the player's actor. Returns the source it replaces (tests).
BodyPoseSource BODY_setPoseSource(BodyPoseSource source);

// True when some player touched the ball this tick (the ball's per-tick step).
bool BALL_collideWithPlayers();
// True on a touch, with the response applied.
bool BALL_collideWithPlayer(PlayerRecord* player);
// True when one of the fifteen capsules meets the ball's path of this tick:
// the contact point (height of the ball's lowest point), the normal from the
// bone toward the ball and the part; the ball is moved to the contact and the
// part recorded as the player's last touched part.
bool BODY_findTouchedPart(PlayerRecord* player, float outPoint[3], float outNormal[3], int* outPart);
// True when a part of the tackler other than the head and the arms comes
// within the sum of radii of the opponent's right foot, left foot, right toe
// or left toe (tested in that order).
bool BODY_legsTouchFeet(const PlayerRecord* tackler, const PlayerRecord* opponent);
// The part's name; "Body Part" for an index outside the table, "no part" for 15.
const char* BODY_partName(int index);
// Raises the clock's busy-until frame to the frame counter + ticks; never lowers it.
void MATCH_extendBusyFrame(std::int32_t ticks);
