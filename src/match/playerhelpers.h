// Small services on a player that the user actions, the tasks and the team AI
// share: attribute levels against the configured thresholds, the sprint
// speed, the stick-driven run of a controlled player, the offside margin and
// the onside correction of a run target, the choice of a team-mate along a
// stick heading, the hand-over of a human controller, motion estimates, the
// default task while the team AI drives a player, the markers above
// controlled players and a one-shot timed callback per player.
#pragma once

#include <cstdint>

#include "match/records.h"

// The team-AI decision words: cleared at every task switch and restart; the
// tick lowers the second by its ticks.
extern std::int32_t g_decisionTimers[3];
void PLAYER_clearDecisionTimers();

// The attribute thresholds, bound to ATTRIBUTE_EX, ATTRIBUTE_GOOD and
// ATTRIBUTE_AVG (later changes of the keys take effect).
struct AttributeThresholds {
  std::int32_t excellent;
  std::int32_t good;
  std::int32_t average;
};
extern AttributeThresholds g_attributeThresholds;
// Binds the thresholds, then runs the base tasks' set-up (match initialisation).
void PLAYER_bindAttributeThresholds();
// 3 (>= ATTRIBUTE_EX), 2, 1 or 0 for attribute n (0 without an attribute block).
std::int32_t PLAYER_getAttributeLevel(const PlayerRecord* player, int n);
// 1.0, 0.6667, 0.3333 or 0 for the same levels.
float PLAYER_getAttributeFactor(const PlayerRecord* player, int n);

// 4.0 while injured; else SPRINT_SPEED_* by the level of attribute 9 (pace),
// less (0.5 - energy) while the energy is below 0.5.
float PLAYER_getSprintSpeed(const PlayerRecord* player);
// The actor's top speed becomes the sprint speed; its turn and lean dampers (0.1, 0.05, -0.05).
void PLAYER_applySpeeds(PlayerRecord* player);
// Stamina from the statistics entry's mirror; recovery rate (factor of attribute 15 + 1) x 0.00025.
void PLAYER_initStamina(PlayerRecord* player);

// The stick run of a controlled player: his target two ticks of the run
// velocity ahead (clamped to the pitch); a released stick stops him after
// PAD_STOP_THRESHOLD ticks.
void PLAYER_runWithStick(PlayerRecord* player, float out[3]);
// How far he stands beyond the offside line (positive: offside); -1600 in his
// own half or while the opponents have no last defender.
float PLAYER_getOffsideMargin(const PlayerRecord* player);
// The run target p kept onside against the opponents' last defender and the ball.
void PLAYER_adjustSupportPoint(const PlayerRecord* player, const float p[3], float out[3]);
// Octagonal distance from the restart spot >= 480 (192 in a throw-in).
bool PLAYER_isClearOfRestart(const float point[3]);
void PLAYER_clearTaskFlags(PlayerRecord* player);
// Puts him off the pitch beside his own penalty-area line.
void PLAYER_parkOffPitch(PlayerRecord* player);
// The actor's situation word for idle choice by the phase.
void PLAYER_setSituationFlags(PlayerRecord* player);
// The task a player driven by the team AI should run, switched to when it differs.
void PLAYER_updateDefaultTask(PlayerRecord* player);
// The team-mate along a heading from an origin by pick mode 0 (stick target)
// or 5 (dead-ball switch); none when no team-mate fits.
PlayerRecord* PLAYER_pickTeammateByHeading(const float origin[3], const PlayerRecord* player, float heading,
                                           const TeamRecord* team, int mode, float factor);
void PLAYER_clearBallTouch(PlayerRecord* player);
bool PLAYER_stopMoveTargetMode(PlayerRecord* player);
// value x f, f in [0.1, 1] by how near his move target lies to the ball.
float PLAYER_scaleByBallProximity(const PlayerRecord* player, float value);
// Distance and speed after t ticks of accelerating (0.4 a tick) from his
// speed toward c; true while c is not yet reached.
bool PLAYER_predictRun(const PlayerRecord* player, float t, float c, float* distance, float* speed);
// Ticks to cover m from speed e accelerating toward d.
float PLAYER_timeToCover(float e, float m, float d);
// Ticks to turn from heading h1 to h2 at speed d, then cover m toward speed e.
float PLAYER_estimateTurnRunTime(float m, float h1, float h2, float d, float e);
float PLAYER_getHeadingToBall(const PlayerRecord* player);
float PLAYER_getHeadingToPoint(const PlayerRecord* player, const float point[3]);
PlayerRecord* PLAYER_findById(int side, std::int32_t id);
// Moves the human controller of from to the team-mate to.
void PLAYER_handOverControl(PlayerRecord* from, PlayerRecord* to, bool cancelBoth, std::uint8_t value);
void PLAYER_setTimedCallback(PlayerRecord* player, PlayerTimedCallback function, std::int32_t ticks);
// The player the ball owner looks at.
PlayerRecord* PLAYER_chooseLookTeammate(const PlayerRecord* player);
void PLAYER_updateMarkers(PlayerRecord* player);
// The point the camera follows for an owner holding the ball high: his actor's
// position of the previous tick.
const float* PLAYER_getReferencePosition(const PlayerRecord* player);

// Octagonal distance of the x/z difference: larger + smaller / 2.
float PLAYER_octagonalDistance(const float a[3], const float b[3]);
