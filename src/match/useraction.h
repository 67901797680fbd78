// The user actions as the match core and the player tasks see them: the two
// sides' power gauges, the button predicates of a controlled player and the
// seam through which the controllers reach the context selection, the press
// dispatcher and the feint of the user actions (which live with the team AI,
// since the actions kick, tackle, switch and run through the player tasks and
// the set plays). Every predicate is false for a player without a controller.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct ControllerRecord;
struct TeamRecord;
struct ButtonTrackerEntry;

// One power gauge per side.
struct PowerGauge {
  std::uint8_t shown;
  PlayerRecord* lastKicker;
  std::int32_t lastKickFrame;
  float level;
  float lastKickPower;
  float displayValue;
  std::uint8_t displayLatched;
  std::int32_t kind;  // 1 lob, 2 pass buttons, 4 shot
};
extern PowerGauge g_powerGauges[2];

float USERACTION_getPowerLevel(int side);
// Shows the level; the other side's keeper is put on alert.
void USERACTION_setPowerLevel(int side, float level);
void USERACTION_showGauge(int side, bool show);
// The display value for the HUD; latches it.
float USERACTION_readGaugeDisplay(int side);
// The side's last kicker, frame and power (not in a throw-in).
void USERACTION_recordKick(PlayerRecord* player);
void USERACTION_setGaugeKind(int side, std::int32_t kind);
std::int32_t USERACTION_getGaugeKind(int side);
void USERACTION_clearGauges();

// --- Button predicates -------------------------------------------------------------

bool USERACTION_hasController(const PlayerRecord* player);
bool USERACTION_isSprintHeld(const PlayerRecord* player);       // slot 11
bool USERACTION_isRunButtonHeld(const PlayerRecord* player);    // slot 10
// The side's first controlled player holds slot 13 / slot 10.
bool USERACTION_isTeamSlot13Held(int side);
bool USERACTION_isTeamRunButtonHeld(int side);
// Slot 13 held, unless a goalkeeper holds the ball in his hands.
bool USERACTION_isSlot13Held(const PlayerRecord* player);
// Slot 7 / 9 held, or a challenge within the last 15 ticks.
bool USERACTION_isSlot7Active(const PlayerRecord* player);
bool USERACTION_isSlot9Active(const PlayerRecord* player);
bool USERACTION_wantsChallenge(const PlayerRecord* player);
bool USERACTION_isDefendButtonHeld(const PlayerRecord* player);
bool USERACTION_wasShotButtonReleased(const PlayerRecord* player);
// Phase 1, 3 or 9, no sniper mode, slots 12 and 13 held.
bool USERACTION_isComboHeld(const PlayerRecord* player);
// While the combo is held: -1, 0 or 1 across (or along).
std::int32_t USERACTION_getComboDirection(const PlayerRecord* player, bool across);
bool USERACTION_isRightStickPushed(const PlayerRecord* player);
bool USERACTION_isRightStickCentred(const PlayerRecord* player);
// 0 up, 1 right, 2 down, 3 left, -1 none or not analogue.
std::int32_t USERACTION_getRightStickDirection(const PlayerRecord* player);
// A stick's axes as one of those directions: one axis clearly pushed while the
// other rests, else -1.
std::int32_t USERACTION_stickDirection(std::int32_t a, std::int32_t b);
bool USERACTION_wasSlot15Pressed(const PlayerRecord* player);
bool USERACTION_showCallSecondDefender(const PlayerRecord* player);
bool USERACTION_requestKeeperPunch(const PlayerRecord* keeper);
bool USERACTION_requestKeeperCatch(const PlayerRecord* keeper);
// A called run starts (or, for a receiver, when he has played the ball).
void USERACTION_startRun(PlayerRecord* runner);
// The penalty aim {across, height} kept in the last 8 bytes of the taker's
// task scratch (the store also clears the restart control word); {0, 0} until stored.
void USERACTION_storePenaltyAim(PlayerRecord* player, const float aim[2]);
void USERACTION_getStoredPenaltyAim(const PlayerRecord* player, float aim[2]);

// --- The seam to the user actions ----------------------------------------------------

struct UserActionServices {
  void (*updateContext)(PlayerRecord* player) = nullptr;  // USERACTION_updateContext
  void (*dispatch)(std::int32_t context, ButtonTrackerEntry* entry, PlayerRecord* player) = nullptr;
  void (*triggerFeint)(PlayerRecord* player, std::int32_t word) = nullptr;
  bool (*canChallenge)(const PlayerRecord* player) = nullptr;       // TACKLE_canChallenge
  void (*showHint)(const char* text, std::int32_t ticks) = nullptr;  // IDCPOS_showHint
  bool (*sniperActive)() = nullptr;                                  // SNIPER_isActive
  ControllerRecord* (*keeperChargeRequest)(const PlayerRecord* keeper) = nullptr;
  void (*setKeeperChargeRequest)(PlayerRecord* keeper, ControllerRecord* controller) = nullptr;
  bool (*takeControlFromFarthestHuman)(PlayerRecord* player, const PlayerRecord* excluded) = nullptr;
  PlayerRecord* (*findNearestFreePlayer)(const float point[3], TeamRecord* team, std::int32_t role) = nullptr;
  void (*startRun)(PlayerRecord* runner) = nullptr;  // the called run starts
};
// Installs the table (copied); null restores the defaults (no context change,
// no press armed, no challenge, no hint, no keeper request).
void USERACTION_setServices(const UserActionServices* services);
const UserActionServices& USERACTION_services();
