// The jostle tackle (task 46): a defender at the shoulder of the opponent in
// control of the ball runs beside him and wins ground, a jostle angle
// shrinking tick by tick (faster for the stronger player), until he is level
// with the ball and takes it with an automatic tackle; a human may press a
// tackle button instead.
#pragma once

#include <cstdint>

#include "match/records.h"

namespace Animation {
class Sequence;
class SequenceBankEntry;
}  // namespace Animation

constexpr std::int32_t TASK_JOSTLE_TACKLE = 46;
constexpr float JOSTLE_START_ANGLE = 0.2777778f;
constexpr float JOSTLE_MIN_ANGLE = 0.125f;

void JOSTLE_startJostleTackle(PlayerRecord* player, PlayerRecord* opponent);
void JOSTLE_jostleTackleTask(PlayerRecord* player);
void JOSTLE_endJostleTackle(PlayerRecord* player);
void JOSTLE_loseJostle(PlayerRecord* player, const Animation::SequenceBankEntry* holder);
float JOSTLE_computeMove(PlayerRecord* player, float target[3], float* speed);
void JOSTLE_chooseTackleClips(const PlayerRecord* player, const Animation::Sequence** tackler,
                              const Animation::Sequence** carrier, std::int32_t* kind);
void JOSTLE_readTackleButtons(PlayerRecord* player);
bool JOSTLE_isStillEngaged(const PlayerRecord* player, const PlayerRecord* opponent);
float JOSTLE_angleStep(const PlayerRecord* player, const PlayerRecord* opponent);
// The jostle angle of a player in task 46 (the start angle otherwise).
float JOSTLE_getAngle(const PlayerRecord* player);
