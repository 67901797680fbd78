/*
 * Turns raw pad slots into headings, button handlers and set-piece aim for the player a controller
 * drives. Once a tick CONTROLLER_updateAll visits the controllers that have a player: the left
 * stick is solved and turned by the camera, the aim heading steps after it, the context is
 * refreshed, and the button tracker of the same number hands new presses to the dispatcher under
 * that context. Pad data sits in two halves, so a flip keeps the earlier state for edge tests.
 * CONTROLLER_initAll has to run first, then CONTROLLER_initButtons for each controller in use.
 * Headings are fractions of a turn.
 */
#include "match/controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/aicmd.h"
#include "match/useraction.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"

// Record i and g_trackers[i] belong together: the record's index finds the tracker, and the
// tracker number in a button entry finds the record.
ControllerRecord g_controllers[CONTROLLER_COUNT];
SetPieceAim g_setPieceAim;

namespace {

// byBit points into the same tracker's entries, so a tracker copied elsewhere would still point at
// the original.
ButtonTracker g_trackers[CONTROLLER_COUNT];
MatchRumbleHook g_rumble = nullptr;

// Stands in when no hook is set, so that g_vibrate can be called without a null test.
std::int32_t noVibrate(std::int32_t, std::int32_t, float, std::int32_t) { return 0; }
ControllerVibrateHook g_vibrate = noVibrate;

// The tracked buttons in registration order: entry i watches slot 6 + i.
constexpr std::int32_t kButtonCodes[BUTTONTRACKER_ENTRIES] = {16, 4, 2, 1, 8, 32, 64, 128};

// Input kinds per pad type, slots 0-23.
constexpr std::uint8_t kButtonMaps[8][PAD_SLOTS] = {
    {1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 0, 0, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 2, 2, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 2, 2, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 0, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
};

// The row number equals the kind. Headings are in turns; SETPIECEAIM_setInitialHeading replaces
// those of rows 4 and 5 with a computed one.
constexpr TakeType kTakeTypes[6] = {
    {0, -0.25f, "TT_THROW_IN_POSX"},    {1, 0.25f, "TT_THROW_IN_NEGX"}, {2, 0.0f, "TT_GK_DROPKICK_NEAR"},
    {3, 0.5f, "TT_GK_DROPKICK_FAR"},    {4, 0.0f, "TT_FREE_KICK_NEAR"}, {5, 0.5f, "TT_FREE_KICK_FAR"},
};

constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseGoalKick = 3;
constexpr std::int32_t kTaskThrowIn = 12;
constexpr std::int32_t kTaskFreeKickTaker = 51;

// Brings a heading into [-0.5, 0.5). fmod leaves a value between -1 and 1, so one correction is
// enough: 0.75 becomes -0.25, -0.6 becomes 0.4, and exactly 0.5 becomes -0.5.
float wrap(float h) {
  h = std::fmod(h, 1.0f);
  if (h >= 0.5f) h -= 1.0f;
  if (h < -0.5f) h += 1.0f;
  return h;
}

float sign(float v) { return v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f); }

// The pad type is itself a slot in the current half, so the map follows the pad data. A null
// record, a bad slot or an unknown type reads as no input.
std::uint8_t kindOf(const ControllerRecord* r, int slot) {
  if (!r || slot < 0 || slot >= PAD_SLOTS) return PADKIND_NONE;
  const std::uint8_t* map = CONTROLLER_getButtonMap(CONTROLLER_padSlot(r, 0, PAD_TYPE));
  return map ? map[slot] : PADKIND_NONE;
}

bool isDigitalKind(std::uint8_t k) { return k == PADKIND_DIGITAL_AXIS || k == PADKIND_DIGITAL_BUTTON; }
// Packed slots count as analogue, so the stick readers leave them unscaled.
bool isAnalogueKind(std::uint8_t k) {
  return k == PADKIND_ANALOGUE_AXIS || k == PADKIND_ANALOGUE_BUTTON || k == PADKIND_PACKED;
}

// The slot holds 1/1024ths of a turn: 256 is a quarter turn, 0.25.
float cameraHeading(const ControllerRecord* r) {
  return static_cast<float>(CONTROLLER_padSlot(r, 0, PAD_CAMERA)) / 1024.0f;
}

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }

// The right stick as (along, across): raw when both slots are analogue, else x 128.
void rightStickInput(const ControllerRecord* r, std::int32_t* along, std::int32_t* across) {
  *along = *across = 0;
  // Both axes are needed; with either one missing the stick reads as centred.
  if (kindOf(r, PAD_RIGHT_X) == PADKIND_NONE || kindOf(r, PAD_RIGHT_Y) == PADKIND_NONE) return;
  const bool analogue = isAnalogueKind(kindOf(r, PAD_RIGHT_Y)) && isAnalogueKind(kindOf(r, PAD_RIGHT_X));
  // A digital 1 becomes 128, which CONTROLLER_solveStick caps to full deflection.
  const std::int32_t scale = analogue ? 1 : 128;
  *along = CONTROLLER_padSlot(r, 0, PAD_RIGHT_Y) * scale;
  *across = CONTROLLER_padSlot(r, 0, PAD_RIGHT_X) * scale;
}

// Moves aimHeading towards the wanted run heading by a step that grows with the angle left, or
// snaps to it. The step is per call and is not scaled by the ticks of the step.
void aimStep(ControllerRecord* r) {
  float h = 0.0f;
  // With no heading wanted, all three aim values fall back to the player's facing, so the next
  // push starts turning from where he looks.
  if (!CONTROLLER_getRunHeading(r, &h)) {
    const float f = facingOf(r->player);
    r->aimHeading = r->aimTarget = r->previousAimTarget = f;
    r->aimTargetFrame = g_clock.frameCounter;
    return;
  }
  // The target before the change is kept for the reversal test below.
  if (h != r->aimTarget) {
    r->previousAimTarget = r->aimTarget;
    r->aimTargetFrame = g_clock.frameCounter;
    r->aimTarget = h;
  }
  // wrap never yields more than half a turn in size, so this holds only for an exact reversal,
  // such as 0.25 to -0.25 (0.5 wraps to -0.5). The aim then flips at once instead of turning
  // through the side.
  if (std::fabs(wrap(r->previousAimTarget - h)) >= 0.5f) {
    r->aimHeading = r->aimTarget = h;
    return;
  }
  const float diff = wrap(h - r->aimHeading);
  // Stick headings carry float noise: a turn within a hundred-thousandth of a
  // turn of a band's edge counts as on it (a stick straight up is a quarter turn).
  const float e = std::fabs(diff) + 1.0e-5f;
  float step = 0.0f;
  // Below 45 degrees the step is 1 degree, below 90 it is 3, below 135 it is 4. From there on it
  // stays 0 and only the snap below moves the aim. A difference of exactly 0.25 gives e = 0.25001
  // and so falls in the 4-degree band.
  if (e < 0.125f)
    step = 1.0f / 360.0f;
  else if (e < 0.25f)
    step = 1.0f / 120.0f;
  else if (e < 0.375f)
    step = 1.0f / 90.0f;
  r->aimHeading += sign(diff) * step;
  // The setting is in degrees: 90 snaps from a quarter turn upwards. e is the angle before the
  // step, and the snap overwrites that step. A setting of 0 snaps on every call that gets here,
  // because e is at least 0.00001.
  if (e >= static_cast<float>(CONFIG_getInt("DIGITAL_SNAPTOANGLE")) / 360.0f) {
    r->aimHeading = r->aimTarget = r->previousAimTarget = h;
    r->aimTargetFrame = g_clock.frameCounter;
  }
}

}  // namespace

// --- Records -----------------------------------------------------------------------

void CONTROLLER_initAll() {
  // The index is set after the clear because tracker lookup and vibration go by it. The trackers
  // get their buttons later, from CONTROLLER_initButtons.
  for (int i = 0; i < CONTROLLER_COUNT; ++i) {
    g_controllers[i] = ControllerRecord{};
    g_controllers[i].index = i;
    g_trackers[i] = ButtonTracker{};
  }
  g_setPieceAim = SetPieceAim{};
  // The power gauges as at start-up: a clear keeps the gauge kind, and the
  // last match's kind would otherwise open the next match (and its replay).
  for (PowerGauge& g : g_powerGauges) g = PowerGauge{};
}

ControllerRecord* CONTROLLER_get(int n) { return n >= 0 && n < CONTROLLER_COUNT ? &g_controllers[n] : nullptr; }

// Clears both pad halves, so no stale press or release is seen afterwards. Player and context stay
// as they are, and the result is 1 even for a bad number.
std::int32_t CONTROLLER_reset(int n) {
  if (ControllerRecord* c = CONTROLLER_get(n)) {
    std::memset(c->pad, 0, sizeof c->pad);
    c->currentHalf = 0;
  }
  return 1;
}

// The gauges are cleared before the number is checked, so a bad number clears them too.
void CONTROLLER_initButtons(int n) {
  USERACTION_clearGauges();
  ButtonTracker* t = BUTTONTRACKER_get(n);
  if (!t) return;
  // Has to come before the adds: it empties the tracker, so the codes land in entries 0 to 7 in
  // table order.
  BUTTONTRACKER_init(t);
  for (std::int32_t code : kButtonCodes) {
    const std::int32_t e = BUTTONTRACKER_addButton(t, code);
    // Finds an entry by its code's bit: code 16 is entry 0 and 1 << 4, so byBit[4] points to entry
    // 0.
    for (int b = 0; b < 8; ++b)
      if (code == (1 << b)) t->byBit[b] = &t->entries[e];
  }
}

// The half that readers do not treat as current; it can be filled here and then made current with
// CONTROLLER_flipPadState.
std::uint8_t* CONTROLLER_getBackPadState(int n) {
  ControllerRecord* c = CONTROLLER_get(n);
  return c ? c->pad[1 - (c->currentHalf & 1)] : nullptr;
}

// After the flip the former current half is what half 1 reads, which is how the pressed and
// released tests see the earlier state.
void CONTROLLER_flipPadState(int n) {
  if (ControllerRecord* c = CONTROLLER_get(n)) c->currentHalf = 1 - (c->currentHalf & 1);
}

// half is relative: 0 is the current half, 1 the other. With currentHalf 1, half 1 gives (1 + 1) &
// 1 = 0. The two bytes are joined low byte first, so 0x00, 0xFF reads as -256.
std::int16_t CONTROLLER_padSlot(const ControllerRecord* record, int half, int slot) {
  if (!record || slot < 0 || slot >= PAD_SLOTS) return 0;
  const std::uint8_t* p = record->pad[(record->currentHalf + half) & 1] + 2 * slot;
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

PlayerRecord* CONTROLLER_getPlayer(const ControllerRecord* record) { return record ? record->player : nullptr; }
void CONTROLLER_setPlayer(ControllerRecord* record, PlayerRecord* player) {
  if (record) record->player = player;
}
// -1 is also the context in which CONTROLLER_update cancels all buttons, so a null record reads as
// taking no input.
std::int32_t CONTROLLER_getContext(const ControllerRecord* record) { return record ? record->context : -1; }
void CONTROLLER_setContext(ControllerRecord* record, std::int32_t context) {
  if (record) record->context = context;
}

// Gives the n-th controller, in array order, whose player is on the side. n wraps around the
// side's human count, also below zero: with 2 humans, 3 and -1 both mean the second. Null when
// fewer controllers match than the count says.
ControllerRecord* CONTROLLER_findBySide(int n, int side) {
  if (side < 0 || side >= MATCH_SIDES) return nullptr;
  const std::int32_t humans = g_teams[side].humanCount;
  if (humans < 1) return nullptr;
  int want = n % humans;
  if (want < 0) want += humans;
  for (ControllerRecord& c : g_controllers) {
    if (!c.player || MATCH_playerSide(c.player) != side) continue;
    if (want-- == 0) return &c;
  }
  return nullptr;
}

// n picks among the humans of the new player's own side, so control does not cross teams. Nothing
// happens when that controller already has him.
void CONTROLLER_switchToPlayer(std::int32_t n, PlayerRecord* player) {
  if (!player) return;
  ControllerRecord* c = CONTROLLER_findBySide(n, MATCH_playerSide(player));
  if (c && c->player && c->player != player) PLAYER_handOverControl(c->player, player, false, 0);
}

// Searches from the ball with the controlled player's own team and role. He keeps control when the
// search finds nobody or himself.
void CONTROLLER_reassignToBall() {
  const auto find = USERACTION_services().findNearestFreePlayer;
  for (ControllerRecord& c : g_controllers) {
    PlayerRecord* p = c.player;
    if (!p || !find) continue;
    PlayerRecord* q = find(g_ball.position, p->team, p->role);
    if (q && q != p) PLAYER_handOverControl(p, q, false, 0);
  }
}

void CONTROLLER_resetButtonsOf(ControllerRecord* record) {
  if (record) BUTTONTRACKER_cancelAll(BUTTONTRACKER_get(record->index));
}

void CONTROLLER_cancelButtonBit(ControllerRecord* record, int bit) {
  ButtonTracker* t = record ? BUTTONTRACKER_get(record->index) : nullptr;
  // byBit stays null for a bit with no registered button. The pointer difference below turns the
  // pointer back into an entry index.
  if (!t || bit < 0 || bit > 7 || !t->byBit[bit]) return;
  BUTTONTRACKER_cancel(t, static_cast<int>(t->byBit[bit] - t->entries));
}

// --- Stick -------------------------------------------------------------------------

bool CONTROLLER_getStickHeading(const ControllerRecord* record, float* heading) {
  // Zero magnitude means centred. The result has to be tested, since 0 is also a valid heading.
  const bool on = record && record->stickMagnitude != 0.0f;
  if (heading) *heading = on ? record->stickHeading : 0.0f;
  return on;
}

// The heading to act on: a running override wins over the stick, even a centred one.
bool CONTROLLER_getRunHeading(const ControllerRecord* record, float* heading) {
  if (record && record->overrideUntil != 0) {
    // The end frame is excluded: an override set at frame 100 for 10 ticks holds for frames 100 to
    // 109.
    if (g_clock.frameCounter < record->overrideUntil) {
      if (heading) *heading = record->overrideHeading;
      return true;
    }
    // An expired override is dropped by the first read after it, hence the cast on a const record.
    // 0 stands for no override.
    const_cast<ControllerRecord*>(record)->overrideUntil = 0;
  }
  return CONTROLLER_getStickHeading(record, heading);
}

void CONTROLLER_setHeadingOverride(ControllerRecord* record, float heading, std::int32_t ticks) {
  if (!record) return;
  record->overrideUntil = g_clock.frameCounter + ticks;
  record->overrideHeading = heading;
}

// The heading as pushed on the pad, before the camera is added; set-piece aiming works from this
// one.
bool CONTROLLER_getRawStickHeading(const ControllerRecord* record, float* heading) {
  const bool on = record && record->stickMagnitude != 0.0f;
  if (heading) *heading = on ? record->rawStickHeading : 0.0f;
  return on;
}

float CONTROLLER_getStickMagnitude(const ControllerRecord* record) { return record ? record->stickMagnitude : 0.0f; }

void CONTROLLER_getStick(const ControllerRecord* record, std::int32_t* first, std::int32_t* second) {
  std::int32_t along = 0, across = 0;
  CONTROLLER_leftStickInput(record, &along, &across);
  // The limit is 128 rather than 127, so a full digital push (1 * 128) passes unchanged.
  auto clamp = [](std::int32_t v) { return v < -128 ? -128 : (v > 128 ? 128 : v); };
  if (first) *first = clamp(along);
  if (second) *second = clamp(across);
}
float CONTROLLER_getAimValue(const ControllerRecord* record) { return record ? record->aimHeading : 0.0f; }

void CONTROLLER_solveStick(std::int32_t along, std::int32_t across, float* heading, float* magnitude) {
  *heading = 0.0f;
  *magnitude = 0.0f;
  if (along == 0 && across == 0) return;
  const float y = static_cast<float>(along) / 127.0f, x = static_cast<float>(across) / 127.0f;
  // The larger axis is the magnitude, so a full diagonal counts as 1 and not as 1.41.
  float m = std::max(std::fabs(x), std::fabs(y));
  if (m > 1.0f) m = 1.0f;
  // Dead zone: 15/127 = 0.118 leaves both outputs at 0, while 16/127 = 0.126 passes.
  if (m < 0.125f) return;
  *magnitude = m;
  *heading = MATH_atan2Rev(static_cast<float>(along), static_cast<float>(across));
}

// The d-pad goes first and the stick is read only while the d-pad is centred. For each of them the
// kind of the X slot decides for both axes.
void CONTROLLER_leftStickInput(const ControllerRecord* record, std::int32_t* along, std::int32_t* across) {
  *along = *across = 0;
  if (!record) return;
  if (isDigitalKind(kindOf(record, PAD_DPAD_X))) {
    *along = CONTROLLER_padSlot(record, 0, PAD_DPAD_Y) * 128;
    *across = CONTROLLER_padSlot(record, 0, PAD_DPAD_X) * 128;
  }
  if (*along != 0 || *across != 0) return;
  const std::uint8_t kind = kindOf(record, PAD_STICK_X);
  if (kind == PADKIND_NONE) return;
  const std::int32_t scale = isDigitalKind(kind) ? 128 : 1;
  *along = CONTROLLER_padSlot(record, 0, PAD_STICK_Y) * scale;
  *across = CONTROLLER_padSlot(record, 0, PAD_STICK_X) * scale;
}

// The owner handed back is the record passed in. The heading is turned by the camera; inside the
// dead zone the result is false and the heading 0.
bool CONTROLLER_readRightStickOwner(const ControllerRecord* record, float* heading, const ControllerRecord** owner) {
  if (owner) *owner = record;
  float h = 0.0f, m = 0.0f;
  if (record) {
    std::int32_t along = 0, across = 0;
    rightStickInput(record, &along, &across);
    CONTROLLER_solveStick(along, across, &h, &m);
  }
  if (heading) *heading = m != 0.0f ? wrap(h + cameraHeading(record)) : 0.0f;
  return m != 0.0f;
}

bool CONTROLLER_readRightStick(const ControllerRecord* record, float* heading) {
  return CONTROLLER_readRightStickOwner(record, heading, nullptr);
}

// No dead zone and no camera here. The outputs are across then along, the reverse of
// rightStickInput, and the clamp is needed because 128/127 is slightly over 1.
void CONTROLLER_getRightStickRaw(const ControllerRecord* record, float* across, float* along) {
  std::int32_t y = 0, x = 0;
  if (record) rightStickInput(record, &y, &x);
  if (across) *across = std::clamp(static_cast<float>(x) / 127.0f, -1.0f, 1.0f);
  if (along) *along = std::clamp(static_cast<float>(y) / 127.0f, -1.0f, 1.0f);
}

// --- Buttons -----------------------------------------------------------------------

const std::uint8_t* CONTROLLER_getButtonMap(std::int32_t padType) {
  return padType >= 0 && padType < 8 ? kButtonMaps[padType] : nullptr;
}

// Reduces a slot to a small value by its kind: an analogue axis keeps only its direction, so -40
// gives -1, and an analogue button counts as down at any value above 0.
std::int32_t CONTROLLER_getButton(const ControllerRecord* record, int slot) {
  const std::int32_t v = CONTROLLER_padSlot(record, 0, slot);
  switch (kindOf(record, slot)) {
    case PADKIND_ANALOGUE_AXIS: return v < 0 ? -1 : (v > 0 ? 1 : 0);
    case PADKIND_ANALOGUE_BUTTON: return v > 0 ? 1 : 0;
    case PADKIND_DIGITAL_AXIS:
    case PADKIND_DIGITAL_BUTTON: return v;
    // Only the high byte counts: 0x0100 gives 1, 0x00FF gives 0.
    case PADKIND_PACKED: return v >> 8;
    default: return 0;
  }
}

// An axis pushed in its negative direction does not count as down.
bool CONTROLLER_testButton(const ControllerRecord* record, int slot) {
  return record && slot >= 0 && slot < PAD_SLOTS && CONTROLLER_getButton(record, slot) > 0;
}

std::int32_t CONTROLLER_getAxisValue(const ControllerRecord* record, int slot) {
  return kindOf(record, slot) != PADKIND_NONE ? CONTROLLER_padSlot(record, 0, slot) : 0;
}

bool CONTROLLER_hasInput(const ControllerRecord* record, int slot) { return kindOf(record, slot) != PADKIND_NONE; }
bool CONTROLLER_isAnalogue(const ControllerRecord* record, int slot) { return isAnalogueKind(kindOf(record, slot)); }
bool CONTROLLER_isDigitalInput(const ControllerRecord* record, int slot) {
  return isDigitalKind(kindOf(record, slot));
}

// Compares the two pad halves, so the answer stays the same until the next flip or write. Axes and
// packed slots never report a press.
bool CONTROLLER_wasPressed(const ControllerRecord* record, int slot) {
  const std::uint8_t k = kindOf(record, slot);
  if (k != PADKIND_ANALOGUE_BUTTON && k != PADKIND_DIGITAL_BUTTON) return false;
  return CONTROLLER_padSlot(record, 1, slot) == 0 && CONTROLLER_padSlot(record, 0, slot) != 0;
}

bool CONTROLLER_wasReleased(const ControllerRecord* record, int slot) {
  const std::uint8_t k = kindOf(record, slot);
  if (k != PADKIND_ANALOGUE_BUTTON && k != PADKIND_DIGITAL_BUTTON) return false;
  return CONTROLLER_padSlot(record, 1, slot) != 0 && CONTROLLER_padSlot(record, 0, slot) == 0;
}

// Raw slot values, not reduced by kind; out needs room for 18. BUTTONTRACKER_scan pairs value i
// with entry i.
void CONTROLLER_getButtonValues(const ControllerRecord* record, std::int16_t out[18]) {
  for (int i = 0; i < 18; ++i) out[i] = CONTROLLER_padSlot(record, 0, PAD_FIRST_BUTTON + i);
}

// --- Per tick ----------------------------------------------------------------------

void CONTROLLER_updateAll() {
  calllog::record("CONTROLLER_updateAll");
  // The keepers' requests are cleared before any controller runs, so one made by a button handler
  // during this call is not wiped by it.
  const auto setRequest = USERACTION_services().setKeeperChargeRequest;
  for (TeamRecord& t : g_teams)
    if (t.goalkeeper && setRequest) setRequest(t.goalkeeper, nullptr);
  for (ControllerRecord& c : g_controllers)
    if (c.player) CONTROLLER_update(&c);
}

void CONTROLLER_update(ControllerRecord* r) {
  if (!r) return;
  std::int32_t along = 0, across = 0;
  CONTROLLER_leftStickInput(r, &along, &across);
  CONTROLLER_solveStick(along, across, &r->rawStickHeading, &r->stickMagnitude);
  // Filled even when the stick is centred; the getters test the magnitude before handing it out.
  // aimStep comes after because it reads this heading.
  r->stickHeading = wrap(r->rawStickHeading + cameraHeading(r));
  aimStep(r);
  const UserActionServices& ua = USERACTION_services();
  // Runs before the context is read below, so a change made here counts in the same tick.
  if (r->player && ua.updateContext) ua.updateContext(r->player);
  // In context 0 a right stick pushed past half way triggers a feint.
  if (r->context == 0 && r->player) {
    std::int32_t c = 0, d = 0;
    rightStickInput(r, &c, &d);
    float h = 0.0f, m = 0.0f;
    CONTROLLER_solveStick(c, d, &h, &m);
    if (m > 0.5f) {
      // The right stick's heading is lent as an override for the length of the call, so code under
      // it that asks for the run heading gets this one. The + 1 is needed because the end frame is
      // excluded. Setting 0 afterwards also ends any earlier override.
      r->overrideUntil = g_clock.frameCounter + 1;
      r->overrideHeading = wrap(h + cameraHeading(r));
      if (ua.triggerFeint) ua.triggerFeint(r->player, 0);
      r->overrideUntil = 0;
    }
  }
  ButtonTracker* t = BUTTONTRACKER_get(r->index);
  // No dispatch in this context: handlers are dropped without their actions being run from here.
  if (r->context == -1) {
    BUTTONTRACKER_cancelAll(t);
    return;
  }
  std::int16_t values[18];
  CONTROLLER_getButtonValues(r, values);
  BUTTONTRACKER_scan(t, ua.dispatch, r->context, values, r->player, g_clock.ticksThisStep);
}

// --- Button trackers ---------------------------------------------------------------

ButtonTracker* BUTTONTRACKER_get(int n) { return n >= 0 && n < CONTROLLER_COUNT ? &g_trackers[n] : nullptr; }

// The tracker's number comes from its place in g_trackers, so it has to be an element of that
// array.
void BUTTONTRACKER_init(ButtonTracker* tracker) {
  if (!tracker) return;
  const std::int32_t owner = static_cast<std::int32_t>(tracker - g_trackers);
  *tracker = ButtonTracker{};
  tracker->initialised = 1;
  for (ButtonTrackerEntry& e : tracker->entries) e.tracker = owner;
}

// Returns the new entry's index, or -1 when the tracker is full. The owner number is carried over
// the clear because BUTTONTRACKER_controllerOf needs it.
std::int32_t BUTTONTRACKER_addButton(ButtonTracker* tracker, std::int32_t code) {
  if (!tracker || tracker->count >= BUTTONTRACKER_CAPACITY) return -1;
  ButtonTrackerEntry& e = tracker->entries[tracker->count];
  const std::int32_t owner = e.tracker;
  e = ButtonTrackerEntry{};
  e.code = code;
  e.tracker = owner;
  return tracker->count++;
}

// Entries without a handler wait for a press, which the dispatcher may answer by arming the entry.
// Armed entries get their handler called on every scan, with the button up or down, until it
// returns true.
void BUTTONTRACKER_scan(ButtonTracker* tracker, ButtonDispatcher dispatcher, std::int32_t context,
                        const std::int16_t* values, PlayerRecord* player, std::int32_t ticks) {
  if (!tracker || !values) return;
  for (int i = 0; i < tracker->count && i < BUTTONTRACKER_ENTRIES; ++i) {
    ButtonTrackerEntry& e = tracker->entries[i];
    const std::int16_t v = values[i];
    // A cancelled entry sits out one scan and keeps its previousValue. A button that was down at
    // the last scan and is still held therefore does not count as a new press.
    if (e.skipOnce) {
      e.skipOnce = 0;
      continue;
    }
    if (!e.handler) {
      if (v != 0 && e.previousValue == 0 && dispatcher) dispatcher(context, &e, player);
      // Tested again because the dispatcher may just have armed the entry; the new handler then
      // runs in this same scan.
      if (!e.handler) {
        e.previousValue = v;
        continue;
      }
    }
    // True means finished. The handler is cleared after the call, so one that re-arms its own
    // entry has to return false to keep it. holdTicks grows afterwards, so the first call sees 0
    // and, with 2 ticks a step, the next sees 2.
    if (e.handler(&e, v)) e.handler = nullptr;
    e.holdTicks += ticks;
    e.previousValue = v;
  }
}

// previousValue and skipOnce are left alone, so an entry armed right after a cancel starts one
// scan later.
void BUTTONTRACKER_arm(ButtonTrackerEntry* entry, PlayerRecord* player, ButtonTickHandler handler,
                       ButtonAction action, std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  if (!entry) return;
  entry->player = player;
  entry->handler = handler;
  entry->action = action;
  entry->params[0] = p1;
  entry->params[1] = p2;
  entry->params[2] = p3;
  entry->holdTicks = 0;
}

void BUTTONTRACKER_cancelAll(ButtonTracker* tracker) {
  if (!tracker) return;
  for (int i = 0; i < tracker->count; ++i) BUTTONTRACKER_cancel(tracker, i);
}

void BUTTONTRACKER_cancel(ButtonTracker* tracker, int entry) {
  if (!tracker || entry < 0 || entry >= tracker->count) return;
  tracker->entries[entry].handler = nullptr;
  tracker->entries[entry].skipOnce = 1;
}

// A handler for immediate actions: it runs the action on its first call and returns true, so the
// scan drops it.
bool BUTTONTRACKER_runOnce(ButtonTrackerEntry* entry, std::int32_t) {
  if (entry && entry->action) entry->action(entry->player, 0);
  return true;
}

ControllerRecord* BUTTONTRACKER_controllerOf(const ButtonTrackerEntry* entry) {
  return entry ? CONTROLLER_get(entry->tracker) : nullptr;
}

// --- Set-piece aim and the aim cursor ------------------------------------------------

void SETPIECEAIM_reset() {
  g_matchState.aimCursorReset = 0;
  g_matchState.aimCursorMode = 0;
  g_matchState.aimCursorController = nullptr;
  g_setPieceAim.aimingPlayer = nullptr;
}

const TakeType* SETPIECEAIM_getTakeType(const PlayerRecord* taker) {
  if (!taker) return &kTakeTypes[4];
  // The heading points into the pitch: at x > 0 row 0 gives -0.25, which is towards negative x.
  // Takers on other tasks are sorted by their team's direction alone.
  if (taker->taskId == kTaskThrowIn) return PLAYER_getPosition(taker)[0] > 0.0f ? &kTakeTypes[0] : &kTakeTypes[1];
  return taker->team && taker->team->direction != 0 ? &kTakeTypes[5] : &kTakeTypes[4];
}

void SETPIECEAIM_setInitialHeading(PlayerRecord* taker) {
  if (!taker) return;
  const TakeType* t = SETPIECEAIM_getTakeType(taker);
  float h = t->heading;
  // Free kicks start aimed at the middle of a goal line (x = 0): goalLineZ[1] for kind 4,
  // goalLineZ[0] for kind 5. Throw-ins keep the table's heading.
  if (t->kind == 4 || t->kind == 5) {
    const float* p = PLAYER_getPosition(taker);
    const float goalZ = g_pitch.goalLineZ[t->kind == 4 ? 1 : 0];
    const Vec3 from{p[0], 0.0f, p[2]}, to{0.0f, 0.0f, goalZ};
    float d[4];
    MATH_vec2DiffOctDistAngle(&from, &to, d);
    h = d[3];
  }
  h = wrap(h);
  g_setPieceAim.aimHeading = h;
  PLAYER_setFacingTarget(taker, h);
}

// Does nothing unless the phase and sub-phase agree. Otherwise it makes the taker the ball's
// owner, then sets up either a steered cursor (a human throw-in) or a receiver picked by the
// search.
void SETPIECEAIM_begin(PlayerRecord* taker, float initialHeading, bool announce) {
  if (!taker || g_matchState.phase != g_matchState.subPhase) return;
  taker->taskFrame = 0;
  BALL_setOwner(taker, 0);
  g_matchState.restartTaker = taker;
  // Comes before the controller test below, which has to see whether the taker has a human by
  // then.
  if (const auto take = USERACTION_services().takeControlFromFarthestHuman) take(taker, nullptr);
  if (taker->controller && g_matchState.phase == kPhaseThrowIn) {
    g_matchState.aimCursorReset = 2;
    const float x = g_ball.position[0];
    // The cursor starts 240 inside the touchline on the ball's side, level with the ball.
    const float edge = g_pitch.halfWidth - 240.0f;
    g_matchState.aimCursor[0] = x < 0.0f ? -edge : edge;
    g_matchState.aimCursor[1] = 0.0f;
    g_matchState.aimCursor[2] = g_ball.position[2];
    g_matchState.restartReceiver = nullptr;
    g_matchState.aimCursorController = taker->controller;
    g_matchState.aimCursorMode = 1;
    if (announce) MATCHEVENT_broadcast(10);
  } else {
    g_matchState.aimCursorReset = 1;
    const auto nearest = MATCH_team().findNearestCpuPlayer;
    // The search starts from wherever the cursor was left; without the service there is no
    // receiver.
    g_matchState.restartReceiver = nearest ? nearest(g_matchState.aimCursor, taker->team, taker->role, 0) : nullptr;
    g_matchState.aimCursorMode = 0;
    g_matchState.aimCursorController = nullptr;
    if (announce) MATCHEVENT_broadcast(9);
  }
  g_setPieceAim.aimingPlayer = nullptr;
  g_setPieceAim.aimHeading = initialHeading;
  g_setPieceAim.curl = 0.0f;
  // Both starting values lie within the limits SETPIECEAIM_update applies: 1/36 between 1/120 and
  // 1/18, and for goal kicks 1/24 between 0.025 and 1/18.
  g_setPieceAim.aimGauge = 1.0f / 36.0f;
  if (g_matchState.phase == kPhaseGoalKick) {
    g_setPieceAim.gaugeScale = 32768.0f;
    g_setPieceAim.aimGauge = 1.0f / 24.0f;
  } else {
    g_setPieceAim.gaugeScale = 13107.0f;
  }
  // For a human taker this replaces initialHeading, which therefore stands only for takers without
  // a controller.
  if (taker->controller) SETPIECEAIM_setInitialHeading(taker);
}

void SETPIECEAIM_update(PlayerRecord* taker) {
  if (!taker) return;
  const int side = MATCH_playerSide(taker);
  // Done before the controller test, so it applies to takers without a human too.
  if (side >= 0 && USERACTION_getPowerLevel(side) < 0.001f) USERACTION_setPowerLevel(side, 0.001f);
  ControllerRecord* c = taker->controller;
  if (!c) return;
  const float ticks = static_cast<float>(g_clock.ticksThisStep);
  const float f = facingOf(taker);
  float u = 0.0f, v = 0.0f, h = 0.0f;
  // The raw heading keeps the aim independent of the camera. u follows the stick up and down, v
  // the stick across with its sign turned: fully up (0.25) gives u = 4 and v about 0, fully right
  // (0) gives u = 0 and v = -4.
  if (CONTROLLER_getRawStickHeading(c, &h)) {
    const float m = CONTROLLER_getStickMagnitude(c);
    u = MATH_sinRev(h) * m * 4.0f;
    v = -MATH_cosRev(h) * m * 4.0f;
  }
  // The first call after a begin or reset only records the taker and holds his facing; aiming
  // starts with the next call.
  if (!g_setPieceAim.aimingPlayer) {
    g_setPieceAim.aimingPlayer = taker;
    PLAYER_setFacingTarget(taker, f);
    return;
  }
  const bool goalKick = g_matchState.phase == kPhaseGoalKick;
  g_setPieceAim.aimGauge = std::clamp(g_setPieceAim.aimGauge + ticks * u, goalKick ? 0.025f : 1.0f / 120.0f,
                                      1.0f / 18.0f);
  float facing = f;
  const float* p = PLAYER_getPosition(taker);
  float& aim = g_setPieceAim.aimHeading;
  if (taker->taskId == kTaskThrowIn) {
    // The sign flips with the touchline, so pushing the stick right turns the throw towards
    // negative z from both sides. The limits keep the aim 15 degrees (0.0417) off the touchline at
    // either end.
    const bool right = p[0] > 0.0f;
    aim += right ? ticks * v : -ticks * v;
    aim = right ? std::clamp(aim, -0.4583f, -0.0417f) : std::clamp(aim, 0.0417f, 0.4583f);
    aim = wrap(aim);
    facing = aim;
  } else if (taker->taskId == kTaskFreeKickTaker) {
    if (v != 0.0f) {
      aim = wrap(aim - ticks * v);
      const bool dir0 = !taker->team || taker->team->direction == 0;
      const float gz = dir0 ? g_pitch.halfLength : -g_pitch.halfLength;
      // The heading from the taker to the middle of the goal at the end his team's direction
      // selects; the aim is limited around it.
      const float g = MATH_atan2Rev(0.0f - p[0], gz - p[2]);
      if (dir0) {
        aim = std::clamp(aim, wrap(g - 0.125f), wrap(g + 0.125f));
      } else {
        // Headings towards the goal at negative z lie around the seam at half a turn, where a
        // plain clamp could get its limits the wrong way round. So the difference is limited
        // instead, to 80 degrees: aim -0.48 with g 0.49 gives 0.03 and is kept.
        const float d = std::clamp(wrap(aim - g), -2.0f / 9.0f, 2.0f / 9.0f);
        aim = wrap(g + d);
      }
    }
    const float rate = 75.0f * ticks;
    float& curl = g_setPieceAim.curl;
    // Slot 12 pulls the curl down and goes before slot 13, which pulls it up. With neither held it
    // returns to 0 without crossing it.
    if (CONTROLLER_getButton(c, 12) != 0)
      curl = std::max(curl - rate, -1.0f / 6.0f);
    else if (CONTROLLER_getButton(c, 13) != 0)
      curl = std::min(curl + rate, 1.0f / 6.0f);
    else if (curl > 0.0f)
      curl = std::max(curl - rate, 0.0f);
    else if (curl < 0.0f)
      curl = std::min(curl + rate, 0.0f);
    const Vec3 spot{g_ball.restartSpot[0], 0.0f, g_ball.restartSpot[2]};
    Vec3 runUp{};
    // The run-up point is 208 from the restart spot on the side away from the aim, shifted by half
    // the curl: aim 0 with curl 1/6 gives -1/12 + 0.5, or 150 degrees.
    MATH_pointAlongHeading(&spot, 208.0f, wrap(aim - curl / 2.0f) + 0.5f, &runUp);
    const float target[3] = {runUp.x, 0.0f, runUp.z};
    if (taker->actor) taker->actor->SetMoveTarget(target, true);
    // While he walks to that point the taker faces the ball, not along the aim.
    facing = MATH_atan2Rev(g_ball.position[0] - p[0], g_ball.position[2] - p[2]);
  }
  g_setPieceAim.aimingPlayer = taker;
  // For any other task facing is still his present one, so he is told to hold it.
  PLAYER_setFacingTarget(taker, facing);
}

void AIMCURSOR_update() {
  calllog::record("AIMCURSOR_update");
  ControllerRecord* c = g_matchState.aimCursorController;
  if (!c || g_matchState.aimCursorMode != 1) return;
  float* cur = g_matchState.aimCursor;
  const float oldX = cur[0], oldZ = cur[2];
  float h = 0.0f, dx = 0.0f, dz = 0.0f;
  // The heading may come from an override, but the speed is the stick's, so an override alone does
  // not move the cursor.
  if (CONTROLLER_getRunHeading(c, &h)) {
    const float m = 2.0f * CONTROLLER_getStickMagnitude(c);
    dx = MATH_sinRev(h) * m;
    dz = MATH_cosRev(h) * m;
  }
  float scale = 8.0f * static_cast<float>(g_clock.ticksThisStep);
  const PlayerRecord* taker = g_matchState.restartTaker;
  // Slot 11 on the taker's own controller doubles the speed: a full push moves 16 a tick, or 32
  // with it held.
  if (taker && taker->controller && CONTROLLER_getButton(taker->controller, 11) != 0) scale *= 2.0f;
  cur[0] += dx * scale;
  cur[2] += dz * scale;
  cur[1] = 0.0f;
  if (g_matchState.phase == kPhaseThrowIn) {
    cur[0] = std::clamp(cur[0], -(g_pitch.halfWidth - 48.0f), g_pitch.halfWidth - 48.0f);
    // Reach of the throw: 1440 across and, further down, 960 along from the ball. It comes after
    // the pitch limit, so it wins where the two disagree.
    cur[0] = std::clamp(cur[0], g_ball.position[0] - 1440.0f, g_ball.position[0] + 1440.0f);
    cur[2] = std::clamp(cur[2], -(g_pitch.halfLength - 32.0f), g_pitch.halfLength - 32.0f);
    cur[2] = std::clamp(cur[2], g_ball.position[2] - 960.0f, g_ball.position[2] + 960.0f);
    INDICATOR_add(nullptr, 9, 1, cur[0], cur[2]);
    return;
  }
  cur[0] = std::clamp(cur[0], -(g_pitch.halfWidth - 32.0f), g_pitch.halfWidth - 32.0f);
  cur[2] = std::clamp(cur[2], -(g_pitch.halfLength - 32.0f), g_pitch.halfLength - 32.0f);
  // On a goal kick the cursor may not enter the penalty area at the ball's own end.
  if (g_matchState.phase == kPhaseGoalKick && ((cur[2] > 0.0f) == (g_ball.position[2] > 0.0f))) {
    const float line = g_pitch.halfLength - g_pitch.penaltyAreaDepth;
    // Only the z move is undone first, and x follows only if the cursor is still inside. A
    // diagonal push thus slides along the edge of the area instead of stopping there.
    if (std::fabs(cur[0]) < g_pitch.halfPenaltyAreaWidth && std::fabs(cur[2]) > line) cur[2] = oldZ;
    if (std::fabs(cur[2]) > line && std::fabs(cur[0]) < g_pitch.halfPenaltyAreaWidth) cur[0] = oldX;
  }
}

// --- Other -------------------------------------------------------------------------

void PLAYER_setFacingTarget(PlayerRecord* player, float heading) {
  if (player && player->actor) player->actor->SetFacingTarget(heading);
}

void CONTROLLER_setVibrateHook(ControllerVibrateHook hook) {
  calllog::record("CONTROLLER_setVibrateHook");
  // A null hook is ignored, which keeps g_vibrate callable; MATCH_setRumbleHook with null is the
  // way to silence it.
  if (hook) g_vibrate = hook;
}
ControllerVibrateHook CONTROLLER_vibrateHook() { return g_vibrate; }

void CONTROLLER_vibrate(ControllerRecord* record, std::int32_t strength, float relativeHeading,
                        std::int32_t duration) {
  calllog::recordf("CONTROLLER_vibrate %d %d", static_cast<int>(strength), static_cast<int>(duration));
  // The quarter turn moves straight ahead from 0 to 0.25, the value the stick code gives for
  // straight up.
  if (record) g_vibrate(record->index, strength, wrap(relativeHeading + 0.25f), duration);
}

// heading is a pitch direction. The feedback service gets it unchanged; without that service each
// player's facing is taken off to make it relative.
void CONTROLLER_vibrateAll(std::int32_t strength, float heading, std::int32_t duration) {
  calllog::recordf("CONTROLLER_vibrateAll %d %d", strength, duration);
  const auto feedback = MATCH_tasks().feedbackToController;
  for (ControllerRecord& c : g_controllers) {
    if (!c.player) continue;
    if (feedback)
      feedback(c.player, strength, heading, duration);
    else
      CONTROLLER_vibrate(&c, strength, heading - facingOf(c.player), duration);
  }
}

namespace {
// Fits the rumble hook, which takes no heading, to the vibrate hook's form.
std::int32_t rumbleThroughHook(std::int32_t controller, std::int32_t strength, float, std::int32_t duration) {
  if (g_rumble) g_rumble(controller, strength, duration);
  return 0;
}
}  // namespace

void MATCH_setRumbleHook(MatchRumbleHook hook) {
  calllog::record("MATCH_setRumbleHook");
  g_rumble = hook;
  // Replaces whatever CONTROLLER_setVibrateHook put in, so the later of the two calls decides
  // where vibration goes.
  g_vibrate = hook ? rumbleThroughHook : noVibrate;
}
MatchRumbleHook MATCH_rumbleHook() { return g_rumble; }

namespace {
bool pushPadCommand(int type, const void* payload, std::uint32_t length) { return AICMD_push(type, payload, length); }
// Points to the first byte of half 0, with half 1 straight after it; selectedHalfOf tells which of
// them is current.
std::uint8_t* padBlockOf(int slot) {
  ControllerRecord* record = CONTROLLER_get(slot);
  return record ? &record->pad[0][0] : nullptr;
}
int selectedHalfOf(int slot) {
  const ControllerRecord* record = CONTROLLER_get(slot);
  return record ? record->currentHalf : 1;
}
// Lives as long as the program, so the pointer from MATCH_inputOps may be kept.
const InputMatchOps kInputOps = {pushPadCommand, padBlockOf, selectedHalfOf};
}  // namespace

const InputMatchOps* MATCH_inputOps() { return &kInputOps; }
