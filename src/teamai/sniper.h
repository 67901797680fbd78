// Sniper mode: a human ball carrier picks one of up to three team-mates
// (forwards first, then central midfielders, then defenders) as the target of
// a through ball. The sniper button starts the mode and cycles the runners,
// the second stick sends the selected runner on a run, and the next ground
// pass or lob goes to him, led into his space cell when he is already running
// forward. One match-wide state: one carrier at a time.
#pragma once

#include <cstdint>

struct PlayerRecord;

struct SniperMode {
  std::uint8_t active;
  PlayerRecord* runners[3];  // null: an empty slot
  std::int32_t selected;     // 0-2, -1 none
  PlayerRecord* passer;
  std::int32_t startTick;       // -1 while off
  std::int32_t lastSwitchTick;  // the last start or selection change
  std::int32_t runStartTick;    // the last run order; -1 while none has been sent
  float runTarget[3];
  float runSpeed;
  std::uint8_t lastPassLed;
};

const SniperMode& SNIPER_state();

bool SNIPER_isActive();
PlayerRecord* SNIPER_getPasser();
PlayerRecord* SNIPER_getSelectedRunner();
bool SNIPER_isCandidate(const PlayerRecord* player);
// False when the mode is off, the player is not the selected runner or no run
// has been sent; else the run's target and speed.
bool SNIPER_getRunTarget(const PlayerRecord* player, float out[3], float* speed);

void SNIPER_begin(PlayerRecord* carrier);
// The sniper button again: the next runner while no run has been sent, else the end.
void SNIPER_cycle();
inline void SNIPER_selectNextRunner() { SNIPER_cycle(); }
// Each tick while the carrier (the passer) keeps the ball.
void SNIPER_update(PlayerRecord* carrier);
void SNIPER_end();
// The match tick's check: the mode ends once the player in control of the
// ball is nobody or not the passer.
void SNIPER_checkPasser();

// The ground pass and the lob to the selected runner. False when nothing was
// played (no runner, or the pass or lob distance span is not positive, or the
// lob never reaches the runner): the caller plays the ordinary kick.
bool SNIPER_passToRunner(PlayerRecord* passer);
bool SNIPER_lobToRunner(PlayerRecord* passer);

bool SNIPER_canLeadRunner(const PlayerRecord* runner);
// Pulls the target into the runner's cell of the all-players space diagram,
// at least minDistance ahead of him.
void SNIPER_fitTargetToCell(const PlayerRecord* runner, float target[3], float minDistance);
// The flight time outside the passer's power window (his passing attribute).
float SNIPER_adjustPassTime(const PlayerRecord* passer, float ticks, float power);
// Fills up to three slots from the side's players (the rest null); the count.
int SNIPER_chooseRunners(int side, PlayerRecord* out[3]);
void SNIPER_showIndicators();

// The addressed receiver of a lead pass, cleared on every change of owner.
void SNIPER_clearTarget();
// A new match: sniper mode idle, no runners, no addressed receiver (the last
// match's would otherwise open it).
void SNIPER_reset();

// The camera the mode switches (start-up installs the camera's situation and
// parameter setters; none: nothing).
void SNIPER_setCameraHooks(void (*situation)(std::int32_t situation, std::int32_t transition),
                           void (*param)(std::int32_t index, std::int32_t value));

// The state for the match's per-tick hash (players by index).
std::uint64_t SNIPER_stateHash();
