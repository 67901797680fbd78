// The keeper's skills and his reading of a shot. A shot is answered when it
// is struck: the kick code asks whether the keeper is to save it, lets him
// read it against the save-move table (a clip whose hands meet the ball at a
// tick and a place), and re-aims the shot through the chosen reach point. The
// plan goes into his state block; the guard and save tasks carry it out.
#pragma once

#include <cstdint>

#include "actions/keeper_tables.h"

struct PlayerRecord;

// The tables the keeper reads: those a test installed, else the data set's
// (loaded by KEEPER_loadTables). Null when none could be had.
const KeeperTables::Tables* KEEPER_tables();
// Installs tables owned by the caller (null: back to the data set's).
void KEEPER_setTables(const KeeperTables::Tables* tables);
// Loads the data set's tables once (at match initialisation); false with a
// message when the file is missing or refused.
bool KEEPER_loadTables();
// Releases the loaded tables (match shutdown).
void KEEPER_shutdown();

bool KEEPER_isFlamboyant(const PlayerRecord* keeper);
bool KEEPER_isBad(const PlayerRecord* keeper);
bool KEEPER_isPerfect();

// True: the keeper is to save the shot.
bool KEEPER_decideSave(PlayerRecord* keeper, float a, float b);
// Plans the keeper's answer to the shot just struck. forced: 0 he reads it,
// 1 he is beaten in open play, 2 beaten at a penalty; quality 0 lets him
// choose (1 deflect, 2 catch); high: the shot would leave over the bar. True
// when a save move was chosen: the ball must meet the hands at point in ticks.
bool KEEPER_readShot(PlayerRecord* keeper, float point[3], int* ticks, int forced, int quality, bool high);
// Where and how fast the ball crosses the keeper's line.
bool KEEPER_findLineCrossing(const PlayerRecord* keeper, float* speed, int* tick);

// One slot's result against a ball tick.
struct KeeperSaveChoice {
  const KeeperTables::SaveMove* entry;
  float score;
  float reach[3];
  int ballTick;
  int delay;  // ticks the keeper waits before the move starts
};
// The quality a reading takes from the line crossing (speed, tick) without a
// wall: 1 deflect, 2 catch; draw is the 0-100 draw of the middle band.
int KEEPER_qualityFor(float speed, int tick, bool directFreeKick, bool penaltyPhase, int skillByte, int draw);
// The scoring tolerances of slot k: distance error, angle (turns), height.
struct KeeperTolerances {
  float distance, angle, height;
};
KeeperTolerances KEEPER_saveTolerances(int slot, int forced, bool high, bool directFreeKick, float ballHeight);
void KEEPER_prepareSaveMoves(const PlayerRecord* keeper, int first, int end, int forced, int quality);
// The best entry of the slots F - 5 to F against the ball at tick F (entry
// null when none fits).
KeeperSaveChoice KEEPER_findSaveForFrame(const PlayerRecord* keeper, int ballTick, int forced, bool high);
// The best entry of slot k against the ball at tick F, below the given score.
bool KEEPER_scoreSaveMoves(const PlayerRecord* keeper, int slot, int ballTick, int forced, bool high, float best,
                           KeeperSaveChoice* out);
// The dive of a beaten keeper; its tick of crossing his line (120: none).
int KEEPER_pickNoChanceMove(const PlayerRecord* keeper, float point[3], const KeeperTables::SaveMove** entry);
// The no-chance clip name the pick chooses (exposed for its rules).
const char* KEEPER_noChanceName(const PlayerRecord* keeper, int* crossingTick);

bool KEEPER_isOutOfReach(const PlayerRecord* keeper, const float point[3], int ticks);
float KEEPER_timeToReach(const PlayerRecord* keeper, const float point[3], float topSpeed);
std::int32_t KEEPER_classifyShotAngle(const PlayerRecord* player);

bool KEEPER_hasPendingReceiver();
PlayerRecord* KEEPER_getPendingReceiver();
void KEEPER_getPendingPoint(float out[3]);
std::int32_t KEEPER_getPendingFrame();

// The shot handling's hooks: the shot state reset before a reading and the
// plan stamped with the re-aimed shot's launch.
void KEEPER_prepareForShot(PlayerRecord* keeper);
void KEEPER_onShotReaimed(PlayerRecord* keeper);
// Match set-up: the state block cleared and the data set's tables loaded.
void KEEPER_resetStateAndTables();
// A failed deflection: neither keeper reacts to the ball's present flight.
void KEEPER_cancelReactions();
// The reading as the kick code asks it.
bool KEEPER_readShotForKick(PlayerRecord* keeper, int kind, float target[3], int* ticks, bool high);
