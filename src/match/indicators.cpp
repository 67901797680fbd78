/*
 * Keeps a fixed pool of timed indicators and one gauge record per side in file-level storage.
 * Adding takes the first entry whose remaining count is 0, each tick lowers the live ones by one,
 * and reaching 0 frees an entry, so that count doubles as the in-use mark. Readers rewind with
 * beginScan and then call next until it returns null. They share one cursor, so two scans cannot
 * be interleaved.
 */
#include "match/indicators.h"

#include <cstring>

#include "match/records.h"
#include "match/services.h"

namespace {

PitchIndicator g_entries[INDICATOR_COUNT];
int g_cursor = 0;
SideGauge g_gauges[MATCH_SIDES];
IndicatorDisplayBlocks g_blocks;

// The owner slot of an add or remove; false when the owner has none.
bool ownerSlot(const PlayerRecord* owner, std::int32_t* slot) {
  *slot = owner ? INDICATOR_findOwnerSlot(owner) : -1;
  // A null owner is accepted and keeps slot -1; only a given owner that cannot be found fails.
  return !owner || *slot >= 0;
}

}  // namespace

bool INDICATOR_add(const PlayerRecord* owner, std::int32_t kind, std::int32_t duration, IndicatorValue v1,
                   IndicatorValue v2, IndicatorValue v3, IndicatorValue v4) {
  std::int32_t slot;
  if (!ownerSlot(owner, &slot)) return false;
  int free = -1;
  for (int i = 0; i < INDICATOR_COUNT && free < 0; ++i)
    if (g_entries[i].remaining == 0) free = i;
  if (free < 0) return false;
  PitchIndicator& e = g_entries[free];
  e.ownerSlot = static_cast<std::int8_t>(slot);
  e.kind = kind;
  e.remaining = e.initialDuration = static_cast<std::int16_t>(static_cast<std::uint16_t>(duration & 0xFFFF));
  e.values[0] = v1.v;
  e.values[1] = v2.v;
  e.values[2] = v3.v;
  e.values[3] = v4.v;
  return true;
}

bool INDICATOR_remove(const PlayerRecord* owner, std::int32_t kind) {
  std::int32_t slot;
  if (!ownerSlot(owner, &slot)) return false;
  // The slot is looked up afresh and compared, so a null owner matches entries posted without one.
  for (PitchIndicator& e : g_entries)
    if (e.remaining > 0 && e.ownerSlot == slot && e.kind == kind) {
      e.remaining = 0;
      return true;
    }
  return false;
}

void INDICATOR_tick() {
  for (PitchIndicator& e : g_entries)
    if (e.remaining > 0) {
      e.remaining = static_cast<std::int16_t>(e.remaining - 1);
      e.hidden = 0;
    }
}

void INDICATOR_beginScan() { g_cursor = 0; }

PitchIndicator* INDICATOR_next() {
  while (g_cursor < INDICATOR_COUNT) {
    // The cursor moves on before the entry is returned, so the caller may hide it and carry on
    // scanning.
    PitchIndicator& e = g_entries[g_cursor++];
    if (e.remaining >= 1 && !e.hidden) return &e;
  }
  g_cursor = INDICATOR_COUNT;
  return nullptr;
}

void INDICATOR_hide(PitchIndicator* indicator) {
  if (indicator) indicator->hidden = 1;
}

SideGauge* INDICATOR_getSideGauge(int side) { return side == 0 || side == 1 ? &g_gauges[side] : nullptr; }

std::int32_t INDICATOR_findOwnerSlot(const PlayerRecord* player) {
  const int side = MATCH_playerSide(player);
  if (side < 0) return -1;
  // The id on the scene record decides: on side 1 with 11 players, a match at k = 3 gives 14.
  for (int k = 0; k < TEAM_PLAYERS; ++k)
    if (MATCH_scene().scenePlayerId(side * TEAM_PLAYERS + k) == player->playerId) return side * TEAM_PLAYERS + k;
  return -1;
}

void INDICATOR_reset() {
  for (PitchIndicator& e : g_entries) e.remaining = 0;
  g_cursor = 0;
  INDICATOR_initSideGauges();
  std::memset(&g_blocks, 0, sizeof g_blocks);
}

void INDICATOR_initSideGauges() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    SideGauge& g = g_gauges[side];
    g.fade = g.glow = g.power = g.blink = 0.0f;
    g.mode = 0;
    g.zoneFlag = 0;
    // Both values are copied from the team record, so g_teams has to be set up before this runs.
    g.humanFlag = g_teams[side].humanCount > 0 ? 1 : 0;
    g.attackDirection = g_teams[side].direction;
  }
}

PitchIndicator* INDICATOR_entries() { return g_entries; }
IndicatorDisplayBlocks* INDICATOR_displayBlocks() { return &g_blocks; }
