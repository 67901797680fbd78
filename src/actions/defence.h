// Organic defence (task 42): a defender who has taken on the opponent in
// control of the ball decides each tick whether to challenge now (a standing
// tackle, a block or the jostle tackle) and otherwise closes him down; a CPU
// defender toward the off-ball positioning's point, a human one steered by
// the stick within goal-side rules.
#pragma once

#include <cstdint>

#include "match/records.h"
#include "match/services.h"

namespace Animation {
class Sequence;
}

constexpr std::int32_t TASK_ORGANIC_DEFENCE = 42;

constexpr float DEFENCE_MARK_DISTANCE = 54.0f;
constexpr float DEFENCE_APPROACH_RING = 374.0f;
constexpr float DEFENCE_GOAL_SIDE = 150.0f;
constexpr float DEFENCE_SWITCH_DISTANCE = 246.0f;
constexpr float DEFENCE_ENGAGE_RANGE = 78.0f;
constexpr float DEFENCE_SHOULDER_ANGLE = 0.2777778f;

void DEFENCE_startOrganicDefence(PlayerRecord* player);
void DEFENCE_organicDefenceTask(PlayerRecord* player);
void DEFENCE_endOrganicDefence(PlayerRecord* player);
void DEFENCE_playClip(PlayerRecord* player, const Animation::Sequence* sequence);
// The receiving code's anticipation of the controller's first touch.
void DEFENCE_setAnticipation(PlayerRecord* player, const float point[3], std::int32_t endTick);
void DEFENCE_clearAnticipation(PlayerRecord* player);
// Whether an organic defender anticipates a touch now, and the touch point.
bool DEFENCE_getAnticipation(const PlayerRecord* player, float point[3]);
bool DEFENCE_isInBallLine(const PlayerRecord* player, const PlayerRecord* other);
// 0 none, 1 challenge, 2 reachable standing tackle, 3 at the shoulder.
std::int32_t DEFENCE_chooseAction(const PlayerRecord* player, const PlayerRecord* opponent);
void DEFENCE_computeApproach(PlayerRecord* player, float target[3], float* speed);
bool DEFENCE_checkControl(PlayerRecord* player);
void DEFENCE_adviseCpuCloseDown(const PlayerRecord* player, CloseDownAdvice* out);
void DEFENCE_steerHuman(PlayerRecord* player, const float goal[3], const float reference[3], float target[3],
                        float* speed);
void DEFENCE_getSwitchPoint(const float goal[3], const float reference[3], float out[3]);
void DEFENCE_getShoulderPoint(const PlayerRecord* player, const PlayerRecord* opponent, float angle, float out[3]);
void DEFENCE_getApproachPoint(const PlayerRecord* player, const PlayerRecord* opponent, float out[3]);
void DEFENCE_getCloseDownPoint(const PlayerRecord* player, const float goal[3], const float reference[3],
                               float out[3]);
bool DEFENCE_isEngaging(const PlayerRecord* player, const PlayerRecord* opponent, bool wide, float extra);
bool DEFENCE_canApproachStillCarrier(const PlayerRecord* player, const PlayerRecord* opponent);
int DEFENCE_intersectSegmentCircle(const float start[3], const float end[3], const float centre[3], float radius,
                                   float first[3], float second[3]);
// The defended goal centre of the player's team.
void DEFENCE_goalCentre(const PlayerRecord* player, float out[3]);
