// The controllers: twenty records through which people steer the match. Each
// is bound to at most one player and receives its machine's pad state through
// the command stream once a tick (a double buffer: the current half and the
// previous tick's). The tick turns the left stick into a camera-relative
// heading and a magnitude, keeps a rate-limited aim heading for pads without
// an analogue stick, notices presses and holds of the eight action buttons
// (a button tracker per controller) and hands each press to the user actions'
// dispatcher. The module also owns the set-piece aim (throw-in, free kick and
// goal kick), the aim cursor and the force-feedback hook.
//
// Headings are in turns (0 along +z, growing toward +x), wrapped to [-0.5, 0.5).
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int CONTROLLER_COUNT = 20;
constexpr int PAD_SLOTS = 24;
constexpr int PAD_STATE_BYTES = 48;  // 24 signed 16-bit slots
constexpr int PAD_BLOCK_BYTES = 2 * PAD_STATE_BYTES;
constexpr int BUTTONTRACKER_ENTRIES = 8;
constexpr int BUTTONTRACKER_CAPACITY = 20;

// Pad slots.
constexpr int PAD_STICK_X = 0;
constexpr int PAD_STICK_Y = 1;
constexpr int PAD_RIGHT_X = 2;
constexpr int PAD_RIGHT_Y = 3;
constexpr int PAD_DPAD_X = 4;
constexpr int PAD_DPAD_Y = 5;
constexpr int PAD_FIRST_BUTTON = 6;  // the eight tracked buttons sit on slots 6-13
constexpr int PAD_CAMERA = 22;      // camera heading in 1/1024 turn
constexpr int PAD_TYPE = 23;

// Input kinds of a pad slot (the button map of a pad type).
constexpr std::uint8_t PADKIND_NONE = 0;
constexpr std::uint8_t PADKIND_ANALOGUE_AXIS = 1;
constexpr std::uint8_t PADKIND_DIGITAL_AXIS = 2;
constexpr std::uint8_t PADKIND_ANALOGUE_BUTTON = 3;
constexpr std::uint8_t PADKIND_DIGITAL_BUTTON = 4;
constexpr std::uint8_t PADKIND_PACKED = 5;

struct ButtonTrackerEntry;
// An armed entry's tick handler: true when it has finished.
using ButtonTickHandler = bool (*)(ButtonTrackerEntry* entry, std::int32_t value);
// The action a handler calls (the second argument is the handler's word).
using ButtonAction = void (*)(PlayerRecord* player, std::int32_t word);
// The press callback of a scan: it may arm the entry.
using ButtonDispatcher = void (*)(std::int32_t context, ButtonTrackerEntry* entry, PlayerRecord* player);

struct ButtonTrackerEntry {
  std::int32_t code;  // 16, 4, 2, 1, 8, 32, 64 or 128
  std::uint8_t skipOnce;
  ButtonTickHandler handler;  // null: idle
  PlayerRecord* player;
  std::int32_t holdTicks;
  std::int16_t previousValue;
  ButtonAction action;
  std::int64_t params[3];  // the power-ups' accumulators (the penalty aim sums in 64 bits)
  std::int32_t tracker;    // the tracker (controller) it belongs to
};

struct ButtonTracker {
  std::int32_t initialised;
  std::int32_t count;
  ButtonTrackerEntry entries[BUTTONTRACKER_CAPACITY];
  ButtonTrackerEntry* byBit[8];  // bit b -> the entry watching code 1 << b
};

struct ControllerRecord {
  std::int32_t index;
  std::int32_t currentHalf;              // 0 or 1
  std::uint8_t pad[2][PAD_STATE_BYTES];  // the two halves, little-endian 16-bit slots
  std::int32_t overrideUntil;            // frame up to which the override heading rules; 0 none
  float overrideHeading;
  float stickMagnitude;  // 0 or 0.125-1
  float stickHeading;    // camera-relative
  float rawStickHeading;
  std::int32_t context;  // -1 no user actions, else 0-11
  PlayerRecord* player;
  float aimHeading;
  float aimTarget;
  float previousAimTarget;
  std::int32_t aimTargetFrame;
};

extern ControllerRecord g_controllers[CONTROLLER_COUNT];

// --- Records -----------------------------------------------------------------------

void CONTROLLER_initAll();
ControllerRecord* CONTROLLER_get(int n);
// Zeroes both halves; current half 0.
std::int32_t CONTROLLER_reset(int n);
// Clears both sides' power gauges and registers the eight tracked buttons.
void CONTROLLER_initButtons(int n);
// The half that is not current (the input feed writes there).
std::uint8_t* CONTROLLER_getBackPadState(int n);
void CONTROLLER_flipPadState(int n);
// Slot 0-23 of a half (0 current, 1 the previous tick's).
std::int16_t CONTROLLER_padSlot(const ControllerRecord* record, int half, int slot);
PlayerRecord* CONTROLLER_getPlayer(const ControllerRecord* record);
void CONTROLLER_setPlayer(ControllerRecord* record, PlayerRecord* player);
std::int32_t CONTROLLER_getContext(const ControllerRecord* record);
void CONTROLLER_setContext(ControllerRecord* record, std::int32_t context);
// The n-th controller (n modulo the side's human count) whose player belongs
// to the side, in index order; none when the side has no human.
ControllerRecord* CONTROLLER_findBySide(int n, int side);
// Hands the n-th controller of the player's side to him.
void CONTROLLER_switchToPlayer(std::int32_t n, PlayerRecord* player);
// Every controlled player hands his controller to his team's nearest free
// player of the same role to the ball (restarts).
void CONTROLLER_reassignToBall();
// Cancels every tracked button of the controller (none: nothing).
void CONTROLLER_resetButtonsOf(ControllerRecord* record);
void CONTROLLER_cancelButtonBit(ControllerRecord* record, int bit);

// --- Stick -------------------------------------------------------------------------

// False (heading 0) without a record or with the stick at rest.
bool CONTROLLER_getStickHeading(const ControllerRecord* record, float* heading);
// The override heading while it lasts, else the stick heading.
bool CONTROLLER_getRunHeading(const ControllerRecord* record, float* heading);
void CONTROLLER_setHeadingOverride(ControllerRecord* record, float heading, std::int32_t ticks);
bool CONTROLLER_getRawStickHeading(const ControllerRecord* record, float* heading);
float CONTROLLER_getStickMagnitude(const ControllerRecord* record);
// The left stick's reading as (along, across), each in -128..128 (a pressed
// direction pad or a digital stick as full deflection); 0, 0 without a record.
void CONTROLLER_getStick(const ControllerRecord* record, std::int32_t* first, std::int32_t* second);
float CONTROLLER_getAimValue(const ControllerRecord* record);
// The right stick now: its camera-relative heading; false when at rest.
bool CONTROLLER_readRightStick(const ControllerRecord* record, float* heading);
bool CONTROLLER_readRightStickOwner(const ControllerRecord* record, float* heading, const ControllerRecord** owner);
// The right stick's slots as -1..1 (digital values as full deflection).
void CONTROLLER_getRightStickRaw(const ControllerRecord* record, float* across, float* along);
// Solves a stick input (along, across) into its raw heading and magnitude.
void CONTROLLER_solveStick(std::int32_t along, std::int32_t across, float* heading, float* magnitude);
// The left-stick input of the current half as (along, across): a direction
// pad wins when pressed; digital values count as full deflection (x 128).
void CONTROLLER_leftStickInput(const ControllerRecord* record, std::int32_t* along, std::int32_t* across);

// --- Buttons -----------------------------------------------------------------------

// The 24 input kinds of a pad type; null outside 0-7.
const std::uint8_t* CONTROLLER_getButtonMap(std::int32_t padType);
std::int32_t CONTROLLER_getButton(const ControllerRecord* record, int slot);
std::int32_t CONTROLLER_getAxisValue(const ControllerRecord* record, int slot);
bool CONTROLLER_hasInput(const ControllerRecord* record, int slot);
bool CONTROLLER_isAnalogue(const ControllerRecord* record, int slot);
bool CONTROLLER_isDigitalInput(const ControllerRecord* record, int slot);
bool CONTROLLER_wasPressed(const ControllerRecord* record, int slot);
// The pad slot's button is down now (a mapped input of the pad's type with a
// positive value); false without a record or outside the slots.
bool CONTROLLER_testButton(const ControllerRecord* record, int slot);
bool CONTROLLER_wasReleased(const ControllerRecord* record, int slot);
// The current half's slots 6 on into out (18 values).
void CONTROLLER_getButtonValues(const ControllerRecord* record, std::int16_t out[18]);

// --- Per tick ----------------------------------------------------------------------

void CONTROLLER_updateAll();
void CONTROLLER_update(ControllerRecord* record);

// --- Button trackers ---------------------------------------------------------------

ButtonTracker* BUTTONTRACKER_get(int n);
void BUTTONTRACKER_init(ButtonTracker* tracker);
std::int32_t BUTTONTRACKER_addButton(ButtonTracker* tracker, std::int32_t code);
void BUTTONTRACKER_scan(ButtonTracker* tracker, ButtonDispatcher dispatcher, std::int32_t context,
                        const std::int16_t* values, PlayerRecord* player, std::int32_t ticks);
void BUTTONTRACKER_arm(ButtonTrackerEntry* entry, PlayerRecord* player, ButtonTickHandler handler,
                       ButtonAction action, std::int32_t p1, std::int32_t p2, std::int32_t p3);
void BUTTONTRACKER_cancelAll(ButtonTracker* tracker);
void BUTTONTRACKER_cancel(ButtonTracker* tracker, int entry);
// The one-shot handler: calls action(player, 0) and finishes.
bool BUTTONTRACKER_runOnce(ButtonTrackerEntry* entry, std::int32_t value);
// The controller an entry's tracker belongs to.
ControllerRecord* BUTTONTRACKER_controllerOf(const ButtonTrackerEntry* entry);

// --- Set-piece aim and the aim cursor ------------------------------------------------

struct TakeType {
  std::uint8_t kind;
  float heading;
  const char* name;
};

struct SetPieceAim {
  PlayerRecord* aimingPlayer;
  float aimHeading;
  float curl;  // -1/6 .. 1/6
  float aimGauge;
  float gaugeScale;  // 32768 for a goal kick, else 13107
};
extern SetPieceAim g_setPieceAim;

void SETPIECEAIM_begin(PlayerRecord* taker, float initialHeading, bool announce);
void SETPIECEAIM_update(PlayerRecord* taker);
void SETPIECEAIM_reset();
const TakeType* SETPIECEAIM_getTakeType(const PlayerRecord* taker);
void SETPIECEAIM_setInitialHeading(PlayerRecord* taker);
void AIMCURSOR_update();

// --- Other -------------------------------------------------------------------------

void PLAYER_setFacingTarget(PlayerRecord* player, float heading);

// Force feedback: the hook takes the controller's index, the strength in
// fifths of full strength, the heading (turns, relative) and the duration in
// fifteenths of a second. It starts as one that does nothing; the match set-up
// installs the platform's pad rumble (PAD_vibrate); none leaves it as it is.
using ControllerVibrateHook = std::int32_t (*)(std::int32_t controller, std::int32_t strength, float heading,
                                               std::int32_t duration);
void CONTROLLER_setVibrateHook(ControllerVibrateHook hook);
ControllerVibrateHook CONTROLLER_vibrateHook();
void CONTROLLER_vibrate(ControllerRecord* record, std::int32_t strength, float relativeHeading,
                        std::int32_t duration);
// A pulse to every controlled player (relative to his facing).
void CONTROLLER_vibrateAll(std::int32_t strength, float heading, std::int32_t duration);
// A vibrate hook without the heading (strength 0-5, duration in fifteenths
// of a second), for listeners that only count pulses; setting it replaces the
// vibrate hook, and none puts back the one that does nothing.
using MatchRumbleHook = void (*)(int pad, int magnitude, int duration);
void MATCH_setRumbleHook(MatchRumbleHook hook);
MatchRumbleHook MATCH_rumbleHook();
// The match's side of the input command system: a control slot's pad state
// goes into its controller record's other half and onto the command stream.
struct InputMatchOps;
const InputMatchOps* MATCH_inputOps();
