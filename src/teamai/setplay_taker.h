// The takers of dead-ball kicks: the dead-ball taker (task 51: goal kicks and
// free kicks that are not set plays; he aims within a fan toward the attacked
// goal and plays a lofted kick or a ground pass to the team-mate nearest the
// aimed point) and the direct free-kick shooter (task 52: aims, bends and
// strikes at goal, by the meters for a human and by his attributes for the
// computer; the strike's quality decides speed, spin and the keeper's read).
#pragma once

#include <cstdint>

struct PlayerRecord;

// The shot meter the pitch indicators draw.
struct FreeKickShot {
  std::int32_t inputStep;  // 0 computer or finished, 1 aiming, 2 power rising, 3 accuracy falling, 4 done
  std::int32_t meterMode;
  std::int32_t side;
  float aimPoint[3];
  float meterValue;
  float power;
  float accuracy;
  float accuracyBase;
  float accuracyWindow;
  float powerLimit;
  float meterScale;
  float bendX, bendY;
  float distance;
};
extern FreeKickShot g_freeKickShot;

void SETPLAY_resetTakerState();
// The set-piece controller counter of a side: it only grows, so that the set
// pieces of a side with several humans pass from controller to controller.
std::int32_t SETPLAY_setPieceCounter(int side);
void SETPLAY_advanceSetPieceCounters();

void SETPLAY_startDeadBallTaker(PlayerRecord* player);
void SETPLAY_deadBallTakerTask(PlayerRecord* player);
float SETPLAY_getTakerAimHeading(const PlayerRecord* player);
void SETPLAY_kickToTeammate(PlayerRecord* player, float power);
void SETPLAY_passToTeammate(PlayerRecord* player, float power);
// The user's short kick of a dead-ball taker: the ground pass.
void SETPLAY_kickShort(PlayerRecord* player, float power);
// A keeper who takes a restart (a goal kick) takes it as a dead-ball taker.
void SETPLAY_startKeeperRestartRole(PlayerRecord* keeper);
void SETPLAY_placeForKick(PlayerRecord* player);
void SETPLAY_chooseDeadBallSequence(PlayerRecord* player);
bool SETPLAY_decideDeadBallKick(PlayerRecord* player);
void SETPLAY_chooseCpuDeadBallKick(PlayerRecord* player);
void SETPLAY_chooseCpuLongBall(PlayerRecord* player);
PlayerRecord* SETPLAY_findShortPassTarget(PlayerRecord* player, float* score);

void SETPLAY_startFreeKickShooter(PlayerRecord* player);
void SETPLAY_freeKickShooterTask(PlayerRecord* player);
void SETPLAY_armTakerPass(PlayerRecord* player);
void SETPLAY_loadZoneKickRow(PlayerRecord* player);
bool SETPLAY_readShotInput(PlayerRecord* player);
void SETPLAY_rateShot(PlayerRecord* player);
float SETPLAY_shotBend(const PlayerRecord* player);
void SETPLAY_chooseCpuShot(PlayerRecord* player);
// Moves the aim wide or inward by the taker's accuracy and power (0-100).
void SETPLAY_missCpuShot(float aim[3], std::int32_t accuracy, std::int32_t power);
float SETPLAY_spinForQuality(float spin, float quality);
float SETPLAY_speedForQuality(float speed, float quality);
// The shot's velocity and spin.
void SETPLAY_computeShot(PlayerRecord* player, float quality, bool poorStrike, float velocity[3], float* spin);
// The keeper-lucky roll of a free-kick shot at a difficulty level (one draw).
bool SETPLAY_rollKeeperLucky(std::int32_t level);
// The save parameter of a shot: a poor one lets the keeper read it.
float SETPLAY_saveParameter(float quality, bool keeperLucky);
