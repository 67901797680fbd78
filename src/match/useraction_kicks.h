// The kick services of the user actions that the computer players and the
// keeper use too: flight ticks of a kick, the aim error and the openness of a
// lane, the assisted shot heading, the lob target and the header chance of a
// cross, and the crossing-zone tests. Headings are in turns (0 along +z).
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;

// The heading aimShot returns when the aim is so far wide that no shot is made.
constexpr float USERACTION_NO_SHOT = 1025.0f;

// Ticks a kick from the player to the point takes at the speed (clamped by
// distance: [25, 40] beyond 1800, [20, 30] beyond 1000, else [15, 25]).
std::int32_t USERACTION_framesForKick(const PlayerRecord* player, const float point[3], float speed);
// The heading error in turns of a shot with the power from the distance.
float USERACTION_getShotError(const PlayerRecord* player, float power, float distance);
// 1 for a free lane along the heading, less for each opponent within 400 across it; 0-1.
float USERACTION_laneOpenness(const PlayerRecord* player, float heading);
// The assisted shot heading for a stick heading: bent into the goal, past a
// post on a near miss, pushed wide on a long full-power shot. USERACTION_NO_SHOT
// (keepShot 0) when the aim is far wide and the player faces that way.
float USERACTION_aimShot(const PlayerRecord* player, float heading, float power, bool* keepShot);
// The computer's shot heading when a human's stick aims it: the fallback
// without a stick heading, or when the stick's shot lies more than 22 degrees
// from the computer's heading.
float USERACTION_aimShotFromStick(const PlayerRecord* player, float cpuHeading, float fallback, float power);
// The lob or cross target along the heading for the power and its flight
// ticks (-1 when the flight never gets there); done, when given, is set to 1.
std::int32_t USERACTION_computeLobTarget(const PlayerRecord* player, float heading, float power, float out[3],
                                         std::int32_t* done);
// A cross to the target in ticks is headed by the team-mate (draws one or two numbers).
bool USERACTION_isHeaderChance(const PlayerRecord* player, const PlayerRecord* mate, const float target[3],
                               std::int32_t ticks);
// The elevation (turns) at which a shot of the power leaves the foot to cross
// the goal line, the distance away, 60 high (20 when placed), for the speed
// the power gives a plain kick (16 power + 22).
float USERACTION_getShotElevation(const PlayerRecord* shooter, float power, float distance, bool placed);
// ... for a shot that leaves at the speed: the computer's shot leaves faster
// than the power's plain kick (up to 52), and the elevation of the slower
// ball sends it over the bar.
float USERACTION_getShotElevationAtSpeed(const PlayerRecord* shooter, float speed, float distance, bool placed);
// The heading assist of a user header: off, heading and power stay as they are.
void USERACTION_applyHeadingAssist(const PlayerRecord* player, float* heading, float* power);

// The wing near the goal the team attacks, during play; the deep zone beyond
// the penalty line; a cross from the zone into the penalty area.
bool USERACTION_isInCrossingZone(const TeamRecord* team, const float position[3]);
bool USERACTION_isInDeepCrossingZone(const TeamRecord* team, const float position[3]);
bool USERACTION_isCrossIntoBox(const PlayerRecord* player, const float target[3]);
