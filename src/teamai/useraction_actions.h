// The user actions: in which situation (context) a controlled player is, which
// action a pressed button starts there, the actions themselves (kicks with the
// power gauge, tackles, switches, called runs, set-piece releases, the penalty
// aim, the feint) and the power-up handlers that measure a held button. The
// controllers reach them through the seam of match/useraction.h, which
// USERACTION_install fills.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct TeamRecord;
struct ButtonTrackerEntry;

// Contexts: -1 no actions; 0 ball at the feet; 1 a high loose ball; 2
// defending; 3 attacking without the ball; 4 restart taker waiting for the
// user; 5 the same in the set-play taker task; 6 penalty taker; 7 a dead ball
// for everybody else; 9 the keeper holding the ball; 10 a set-play kick taker
// choosing a receiver; 11 a player in the set-play role task.
std::int32_t USERACTION_selectContext(PlayerRecord* player);
void USERACTION_updateContext(PlayerRecord* player);
// The mask [old][new] of the buttons whose armed handlers survive a context change (0xFF all).
std::uint8_t USERACTION_contextMask(std::int32_t oldContext, std::int32_t newContext);
void USERACTION_dispatch(std::int32_t context, ButtonTrackerEntry* entry, PlayerRecord* player);
void USERACTION_triggerFeint(PlayerRecord* player, std::int32_t word);

// Fills the seam of match/useraction.h.
void USERACTION_install();

// --- Actions (the word is the tracker's hold-ticks word or 0) ----------------------------

void USERACTION_none(PlayerRecord* player, std::int32_t word);
PlayerRecord* USERACTION_findHeaderCandidate(PlayerRecord* player);
void USERACTION_switchToHeader(PlayerRecord* player, std::int32_t word);
void USERACTION_assistedClearance(PlayerRecord* player, std::int32_t word);
void USERACTION_tackle(PlayerRecord* player, std::int32_t word);
void USERACTION_standingTackle(PlayerRecord* player, std::int32_t word);
void USERACTION_switchPlayer(PlayerRecord* player, std::int32_t word);
void USERACTION_callRun(PlayerRecord* player, std::int32_t word);
PlayerRecord* USERACTION_findForwardRunner(PlayerRecord* player);
void USERACTION_sniper(PlayerRecord* player, std::int32_t word);
void USERACTION_releaseRestart(PlayerRecord* player, std::int32_t word);
void USERACTION_setPlayPass(PlayerRecord* player, std::int32_t word);
void USERACTION_setPlayKick(PlayerRecord* player, std::int32_t word);
void USERACTION_setPlayShortKick(PlayerRecord* player, std::int32_t word);
void USERACTION_wallJump(PlayerRecord* player, std::int32_t word);
void USERACTION_setPlayHeading(PlayerRecord* player, std::int32_t word);
void USERACTION_keeperThrow(PlayerRecord* player, std::int32_t word);
void USERACTION_keeperKick(PlayerRecord* player, std::int32_t word);
// The called run starts now (the seam's USERACTION_startRun).
void USERACTION_startRunNow(PlayerRecord* runner);

// --- Kicks -------------------------------------------------------------------------------

// The heading of a user kick: the aim heading without an analogue stick, else
// the run heading or the facing.
float USERACTION_kickHeading(const PlayerRecord* player);
bool USERACTION_isLooseBallContested(const PlayerRecord* player);
void USERACTION_pass(PlayerRecord* player, std::int32_t word);
void USERACTION_passWithPower(PlayerRecord* player, float power, float heading);
void USERACTION_smartPass(PlayerRecord* player, std::int32_t word);
void USERACTION_lobOrCross(PlayerRecord* player, std::int32_t word);
void USERACTION_shoot(PlayerRecord* player, std::int32_t word);
void USERACTION_preLob(PlayerRecord* player, std::int32_t word);
void USERACTION_preShot(PlayerRecord* player, std::int32_t word);
bool USERACTION_isOverHit(const PlayerRecord* player);
PlayerRecord* USERACTION_pickCrossReceiver(PlayerRecord* player, const float target[3]);
std::int32_t USERACTION_crossBonus(const PlayerRecord* player, const float target[3]);
// The smart pass's best candidate along the heading; false when none qualifies.
bool USERACTION_findSmartPassTarget(PlayerRecord* player, float heading, bool shortPass, PlayerRecord** mate,
                                    float target[3]);

// --- Power-up handlers ---------------------------------------------------------------------

// The rate of the pass and lob buttons from "OPTIONS/POWERUPSPEED".
std::int32_t USERACTION_powerUpRate();
bool USERACTION_powerUpKick(ButtonTrackerEntry* entry, std::int32_t value);
bool USERACTION_powerUpPrePress(ButtonTrackerEntry* entry, std::int32_t value);
bool USERACTION_penaltyAim(ButtonTrackerEntry* entry, std::int32_t value);
