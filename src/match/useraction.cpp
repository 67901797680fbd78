/*
 * Answers what a side's human players are asking for through their buttons and sticks, and keeps
 * the power gauge state of both sides. The predicates read the controller attached to a player
 * record, combine it with ball, phase and task state, and yield false or a neutral value when no
 * controller is attached. Calls into other systems go through a table of optional function
 * pointers, so an entry is tested before it is called. Gauge values pass from the level setter to
 * the display reader through a latch that decides when hiding may erase them.
 */
#include "match/useraction.h"

#include <cstring>

#include "match/ball.h"
#include "match/controller.h"
#include "match/records.h"
#include "match/services.h"

PowerGauge g_powerGauges[2];

namespace {

UserActionServices g_services;

// Gives null for a side other than 0 or 1; the gauge functions rely on this as their range check.
PowerGauge* gauge(int side) { return side == 0 || side == 1 ? &g_powerGauges[side] : nullptr; }

const ControllerRecord* controllerOf(const PlayerRecord* p) { return p ? p->controller : nullptr; }

bool held(const PlayerRecord* p, int slot) {
  const ControllerRecord* c = controllerOf(p);
  return c && CONTROLLER_getButton(c, slot) != 0;
}

// A goalkeeper holds the ball in his hands.
bool keeperHoldsBall() {
  const PlayerRecord* o = g_ball.owner;
  return o && o->role == 0 && (g_ball.flags & BALL_IN_HANDS) != 0;
}

bool recentChallenge(const PlayerRecord* p) {
  // Frame 0 stands for no challenge. One made at frame 100 counts through frame 114. The player is
  // not tested for null here, so callers check his controller first.
  return p->lastChallengeFrame != 0 && g_clock.frameCounter - p->lastChallengeFrame < 15;
}

PlayerRecord* firstHuman(int side) {
  if ((side != 0 && side != 1) || g_teams[side].humanCount < 1) return nullptr;
  const TeamRecord& t = g_teams[side];
  // The first match in team order wins, so with several humans on a side the team-wide button
  // tests listen to one of them.
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->controller) return t.players[i];
  return nullptr;
}

std::int32_t signOf(std::int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

void hint(const char* text, std::int32_t ticks) {
  if (g_services.showHint) g_services.showHint(text, ticks);
}

}  // namespace

// --- Gauges ---------------------------------------------------------------------------

float USERACTION_getPowerLevel(int side) {
  const PowerGauge* g = gauge(side);
  return g ? g->level : 0.0f;
}

void USERACTION_setPowerLevel(int side, float level) {
  PowerGauge* g = gauge(side);
  if (!g) return;
  g->shown = 1;
  g->level = g->displayValue = level;
  // Unlatching marks the new value as not yet read, which protects it from the next hide.
  g->displayLatched = 0;
  // The index 1 - side is valid because the null gauge test above has already rejected other
  // sides.
  if (PlayerRecord* keeper = g_teams[1 - side].goalkeeper)
    if (const auto alert = MATCH_playerTasks().setKeeperAlertFlag) alert(keeper, 1);
}

void USERACTION_showGauge(int side, bool show) {
  PowerGauge* g = gauge(side);
  if (!g) return;
  if (show) {
    g->shown = 1;
    return;
  }
  g->shown = 0;
  g->level = 0.0f;
  // A value nobody has read survives the hide: set 0.6 and hide at once, and the display still
  // reads 0.6. That read latches it, and a later hide clears it.
  if (g->displayLatched) g->displayValue = 0.0f;
}

float USERACTION_readGaugeDisplay(int side) {
  PowerGauge* g = gauge(side);
  if (!g) return 0.0f;
  g->displayLatched = 1;
  return g->displayValue;
}

void USERACTION_recordKick(PlayerRecord* player) {
  PowerGauge* g = gauge(MATCH_playerSide(player));
  if (!g || g_matchState.phase == 1) return;
  g->lastKicker = player;
  g->lastKickFrame = g_clock.frameCounter;
  // The power is taken from the live level, which hiding the gauge zeroes, so a kick has to be
  // recorded before the gauge is hidden.
  g->lastKickPower = g->level;
}

void USERACTION_setGaugeKind(int side, std::int32_t kind) {
  if (PowerGauge* g = gauge(side)) g->kind = kind;
}

std::int32_t USERACTION_getGaugeKind(int side) {
  const PowerGauge* g = gauge(side);
  return g ? g->kind : 0;
}

void USERACTION_clearGauges() {
  for (PowerGauge& g : g_powerGauges) {
    // The kind outlives the reset. The latch is set as well, since no unread value is left to
    // protect.
    const std::int32_t kind = g.kind;
    g = PowerGauge{};
    g.kind = kind;
    g.displayLatched = 1;
  }
}

// --- Predicates -----------------------------------------------------------------------

bool USERACTION_hasController(const PlayerRecord* player) { return controllerOf(player) != nullptr; }
bool USERACTION_isSprintHeld(const PlayerRecord* player) { return held(player, 11); }
bool USERACTION_isRunButtonHeld(const PlayerRecord* player) { return held(player, 10); }
bool USERACTION_isTeamSlot13Held(int side) { return held(firstHuman(side), 13); }
bool USERACTION_isTeamRunButtonHeld(int side) { return held(firstHuman(side), 10); }
bool USERACTION_isSlot13Held(const PlayerRecord* player) { return !keeperHoldsBall() && held(player, 13); }

bool USERACTION_isSlot7Active(const PlayerRecord* player) {
  // A recent challenge counts without the button, but a controller is still required.
  return controllerOf(player) && (held(player, 7) || recentChallenge(player));
}

bool USERACTION_isSlot9Active(const PlayerRecord* player) {
  return controllerOf(player) && (held(player, 9) || recentChallenge(player));
}

bool USERACTION_wantsChallenge(const PlayerRecord* player) {
  if (!controllerOf(player) || keeperHoldsBall()) return false;
  // With no canChallenge service installed the answer is false, whatever the buttons say.
  if (!g_services.canChallenge || !g_services.canChallenge(player)) return false;
  const PlayerRecord* c = g_ball.controllingPlayer;
  // When an opponent controls the ball no button is needed; with a loose ball or a team-mate in
  // control, slot 10 must be held.
  return held(player, 10) || (c && c->team != player->team);
}

bool USERACTION_isDefendButtonHeld(const PlayerRecord* player) {
  return controllerOf(player) && player->taskId == 42 && !keeperHoldsBall() && held(player, 8);
}

bool USERACTION_wasShotButtonReleased(const PlayerRecord* player) {
  const ControllerRecord* c = controllerOf(player);
  return c && (CONTROLLER_wasReleased(c, 7) || CONTROLLER_wasReleased(c, 8) || CONTROLLER_wasReleased(c, 9));
}

bool USERACTION_isComboHeld(const PlayerRecord* player) {
  const std::int32_t phase = g_matchState.phase;
  if (phase != 1 && phase != 3 && phase != 9) return false;
  if (g_services.sniperActive && g_services.sniperActive()) return false;
  return held(player, 12) && held(player, 13);
}

std::int32_t USERACTION_getComboDirection(const PlayerRecord* player, bool across) {
  if (!USERACTION_isComboHeld(player)) return 0;
  const ControllerRecord* c = controllerOf(player);
  const int dpad = across ? PAD_DPAD_X : PAD_DPAD_Y;
  // The d-pad is asked first, and the stick decides only when the pad is not digital or is at
  // rest.
  if (CONTROLLER_isDigitalInput(c, dpad)) {
    const std::int32_t v = signOf(CONTROLLER_padSlot(c, 0, dpad));
    if (v != 0) return v;
  }
  const int stick = across ? PAD_STICK_X : PAD_STICK_Y;
  const std::int32_t v = CONTROLLER_padSlot(c, 0, stick);
  if (CONTROLLER_isDigitalInput(c, stick)) return signOf(v);
  // An analogue stick must pass 64 to count: 64 gives 0 and 65 gives 1. The digital case above
  // takes the sign alone.
  return v > 64 ? 1 : (v < -64 ? -1 : 0);
}

bool USERACTION_isRightStickPushed(const PlayerRecord* player) {
  // Pushed and centred are not opposites: both are false for a player without a controller. There
  // is no dead zone, so a value of 1 already counts as pushed.
  const ControllerRecord* c = controllerOf(player);
  return c && (CONTROLLER_padSlot(c, 0, PAD_RIGHT_X) != 0 || CONTROLLER_padSlot(c, 0, PAD_RIGHT_Y) != 0);
}

bool USERACTION_isRightStickCentred(const PlayerRecord* player) {
  const ControllerRecord* c = controllerOf(player);
  return c && CONTROLLER_padSlot(c, 0, PAD_RIGHT_X) == 0 && CONTROLLER_padSlot(c, 0, PAD_RIGHT_Y) == 0;
}

std::int32_t USERACTION_getRightStickDirection(const PlayerRecord* player) {
  const ControllerRecord* c = controllerOf(player);
  if (!c || !CONTROLLER_isAnalogue(c, PAD_RIGHT_X) || !CONTROLLER_isAnalogue(c, PAD_RIGHT_Y)) return -1;
  return USERACTION_stickDirection(CONTROLLER_padSlot(c, 0, PAD_RIGHT_X), CONTROLLER_padSlot(c, 0, PAD_RIGHT_Y));
}

std::int32_t USERACTION_stickDirection(std::int32_t a, std::int32_t b) {
  // Exactly 64 is neither centred nor pushed. (10, 100) gives 0, while (100, 100) and (0, 64) both
  // give -1.
  const bool aCentred = a > -64 && a < 64, bCentred = b > -64 && b < 64;
  if (aCentred && b > 64) return 0;
  if (a > 64 && bCentred) return 1;
  if (aCentred && b < -64) return 2;
  if (a < -64 && bCentred) return 3;
  return -1;
}

bool USERACTION_wasSlot15Pressed(const PlayerRecord* player) {
  const ControllerRecord* c = controllerOf(player);
  return c && CONTROLLER_wasPressed(c, 15);
}

bool USERACTION_showCallSecondDefender(const PlayerRecord* player) {
  // The combo includes slot 13 too, so it is ruled out before the hint is shown. Asking this
  // question has a side effect: each true answer shows the hint again for 5 ticks.
  if (!held(player, 13) || USERACTION_isComboHeld(player)) return false;
  hint("Hold DEFEND: call 2nd defender", 5);
  return true;
}

namespace {
bool keeperRequestHolds(const PlayerRecord* keeper, int slot, const char* text) {
  if (!keeper || !g_services.keeperChargeRequest) return false;
  // The button is read from the controller that the service returns for this keeper, not from the
  // keeper's own controller field.
  const ControllerRecord* c = g_services.keeperChargeRequest(keeper);
  if (!c || CONTROLLER_getButton(c, slot) == 0) return false;
  hint(text, 180);
  return true;
}
}  // namespace

bool USERACTION_requestKeeperPunch(const PlayerRecord* keeper) {
  return keeperRequestHolds(keeper, 11, "PASS + SPRINT: keeper punch");
}

bool USERACTION_requestKeeperCatch(const PlayerRecord* keeper) {
  return keeperRequestHolds(keeper, 13, "PASS + DEFEND: keeper catch");
}

void USERACTION_startRun(PlayerRecord* runner) {
  if (g_services.startRun) g_services.startRun(runner);
}

// --- Seam -------------------------------------------------------------------------------

void USERACTION_setServices(const UserActionServices* services) {
  g_services = services ? *services : UserActionServices{};
}

const UserActionServices& USERACTION_services() { return g_services; }

void USERACTION_storePenaltyAim(PlayerRecord* player, const float aim[2]) {
  if (!player) return;
  // The two floats occupy the tail of the scratch area, so a task that writes its last 8 bytes
  // destroys the aim. Copying bytes avoids any demand on alignment there.
  std::memcpy(player->taskScratch + PLAYER_SCRATCH_BYTES - 8, aim, 8);
  g_matchState.restartControl = 0;
}

void USERACTION_getStoredPenaltyAim(const PlayerRecord* player, float aim[2]) {
  if (player)
    std::memcpy(aim, player->taskScratch + PLAYER_SCRATCH_BYTES - 8, 8);
  else
    aim[0] = aim[1] = 0.0f;
}
