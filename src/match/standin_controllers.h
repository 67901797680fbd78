// Stand-in for the controllers until they are built: the twenty controller
// records with their double-buffered pad states (kept as the little-endian
// bytes the input feed writes), their player link and context, and the
// calls the match core and the command stream make on them; the per-tick
// update reads nothing yet. Replaced by the controllers' issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int CONTROLLER_COUNT = 20;
constexpr int PAD_SLOTS = 24;
constexpr int PAD_STATE_BYTES = 48;  // 24 signed 16-bit slots
constexpr int PAD_BLOCK_BYTES = 2 * PAD_STATE_BYTES;

struct ControllerRecord {
  std::int32_t index;
  std::int32_t currentHalf;                 // 0 or 1
  std::uint8_t pad[2][PAD_STATE_BYTES];     // the two halves, as the input feed writes them
  std::int32_t context;                     // -1 no user actions, else 0-11
  PlayerRecord* player;
};

extern ControllerRecord g_controllers[CONTROLLER_COUNT];

void CONTROLLER_initAll();
ControllerRecord* CONTROLLER_get(int n);
// Slot 0-23 of a half (0 current, 1 the other), from its little-endian bytes.
std::int16_t CONTROLLER_padSlot(const ControllerRecord* record, int half, int slot);
// The half that is not current (the input feed writes there).
std::uint8_t* CONTROLLER_getBackPadState(int n);
void CONTROLLER_flipPadState(int n);
// Zeroes both halves; current half 0.
void CONTROLLER_reset(int n);
void CONTROLLER_initButtons(int n);
void CONTROLLER_setContext(ControllerRecord* record, std::int32_t context);
void CONTROLLER_updateAll();
void AIMCURSOR_update();
// The stick as the player helpers and tasks read it: no stick is read yet, so
// a controller gives no run heading, no right stick and magnitude 0.
bool CONTROLLER_getRunHeading(const ControllerRecord* record, float* heading);
bool CONTROLLER_readRightStick(const ControllerRecord* record, float* heading);
float CONTROLLER_getStickMagnitude(const ControllerRecord* record);
// Cancels every tracked button of the controller (none: nothing).
void CONTROLLER_resetButtonsOf(ControllerRecord* record);
// Force feedback: strength in fifths, heading relative to the player's
// facing, duration in fifteenths of a second; through the rumble hook.
void CONTROLLER_vibrate(ControllerRecord* record, std::int32_t strength, float relativeHeading,
                        std::int32_t duration);

// Force feedback: the game flow installs the controllers' rumble (pad,
// strength 0-5, duration in fifteenths of a second); none until then.
using MatchRumbleHook = void (*)(int pad, int magnitude, int duration);
void MATCH_setRumbleHook(MatchRumbleHook hook);
MatchRumbleHook MATCH_rumbleHook();
// A feedback pulse to every controller that controls a player: the rumble
// hook with the controller's index, the strength and the duration (the
// heading, turns, is not used by the hook).
void CONTROLLER_vibrateAll(int strength, float heading, int duration);
