// Stand-ins for the match core's and the player tasks' services that the set
// plays call and that are not built yet, under their production names: the
// bent kick, the flight
// constants of a kick, the set-piece kick and the goal-bound shot with its
// save parameter. Bodies in standin_match_for_setplay.cpp.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct ControllerRecord;

// The controller hand-over and the second stick are the controllers' own.
#include "match/controller.h"
// A bent kick's launch velocity toward the target at about the speed; zero
// when the flight would need more than 479 ticks.
void BALL_solveBentKick(const float from[3], const float to[3], float bend, float speed, float spinConstant,
                        float out[3]);
void BALL_setFlightOverride(float airResistanceY, float airResistanceXZ, float gravity);
void BALL_clearFlightOverride();
// Plays the ball to the target in the flight ticks (kind 1 lofted, 2 along the ground).
void PLAYER_setPieceKick(PlayerRecord* kicker, const float target[3], std::int32_t ticks, PlayerRecord* receiver,
                         std::int32_t kind);
// The goal-bound shot with its save parameter (the keeper's read).
void BALL_shootAtGoal(PlayerRecord* shooter, float kickValue, std::int32_t kickKind, std::int32_t power,
                      float saveParameter);
// The save parameter of the last goal-bound shot (-1 none).
float STANDIN_lastSaveParameter();
