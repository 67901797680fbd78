/*
 * Holds the controller records and passes feedback to the rumble hook. Input goes into the back
 * half of a pad state, and CONTROLLER_flipPadState then makes that half current for
 * CONTROLLER_padSlot. Stick queries report no input.
 */
#include "match/standin_controllers.h"

#include <cstring>

#include "platform/calllog.h"

ControllerRecord g_controllers[CONTROLLER_COUNT];

namespace {
MatchRumbleHook g_rumble = nullptr;
}

void CONTROLLER_initAll() {
  for (int i = 0; i < CONTROLLER_COUNT; ++i) {
    // Clears the player link and context as well, so the index must be written again afterwards.
    g_controllers[i] = ControllerRecord{};
    g_controllers[i].index = i;
  }
}

ControllerRecord* CONTROLLER_get(int n) { return n >= 0 && n < CONTROLLER_COUNT ? &g_controllers[n] : nullptr; }

std::int16_t CONTROLLER_padSlot(const ControllerRecord* record, int half, int slot) {
  if (!record || slot < 0 || slot >= PAD_SLOTS) return 0;
  // The mask wraps the half: with half 1 current, asking for 1 reads half 0. Bytes FE FF join to
  // 0xFFFE, which is -2.
  const std::uint8_t* p = record->pad[(record->currentHalf + half) & 1] + 2 * slot;
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

std::uint8_t* CONTROLLER_getBackPadState(int n) {
  ControllerRecord* c = CONTROLLER_get(n);
  return c ? c->pad[1 - (c->currentHalf & 1)] : nullptr;
}

void CONTROLLER_flipPadState(int n) {
  if (ControllerRecord* c = CONTROLLER_get(n)) c->currentHalf = 1 - (c->currentHalf & 1);
}

// The context and the player link survive this reset.
void CONTROLLER_reset(int n) {
  if (ControllerRecord* c = CONTROLLER_get(n)) {
    std::memset(c->pad, 0, sizeof c->pad);
    c->currentHalf = 0;
  }
}

void CONTROLLER_initButtons(int) {}

void CONTROLLER_setContext(ControllerRecord* record, std::int32_t context) {
  if (record) record->context = context;
}

void CONTROLLER_updateAll() { calllog::record("CONTROLLER_updateAll"); }
void AIMCURSOR_update() { calllog::record("AIMCURSOR_update"); }

void MATCH_setRumbleHook(MatchRumbleHook hook) {
  calllog::record("MATCH_setRumbleHook");
  g_rumble = hook;
}
MatchRumbleHook MATCH_rumbleHook() { return g_rumble; }

bool CONTROLLER_getRunHeading(const ControllerRecord*, float* heading) {
  // The heading is written even though the answer is false, so the caller never reads an unset
  // value.
  if (heading) *heading = 0.0f;
  return false;
}

bool CONTROLLER_readRightStick(const ControllerRecord*, float* heading) {
  if (heading) *heading = 0.0f;
  return false;
}

float CONTROLLER_getStickMagnitude(const ControllerRecord*) { return 0.0f; }

void CONTROLLER_resetButtonsOf(ControllerRecord*) {}

void CONTROLLER_vibrate(ControllerRecord* record, std::int32_t strength, float, std::int32_t duration) {
  calllog::recordf("CONTROLLER_vibrate %d %d", static_cast<int>(strength), static_cast<int>(duration));
  // The call is logged even without a hook; the heading is not passed on.
  if (record && g_rumble) g_rumble(record->index, strength, duration);
}

void CONTROLLER_vibrateAll(int strength, float, int duration) {
  calllog::recordf("CONTROLLER_vibrateAll %d %d", strength, duration);
  if (!g_rumble) return;
  for (int i = 0; i < CONTROLLER_COUNT; ++i)
    if (g_controllers[i].player) g_rumble(i, strength, duration);
}
