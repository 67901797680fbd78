// Pitch indicators and the HUD gauges. The simulation draws nothing: what it
// wants shown on the pitch it posts as an indicator (a kind, a lifetime in
// ticks and up to four values) into one queue of 70 entries, which the scene
// walks each frame; beside it one gauge record per side, written every tick by
// the match's HUD step and read by the scene.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int INDICATOR_COUNT = 70;

struct PitchIndicator {
  std::int8_t ownerSlot;  // side x 11 + k of the owner, -1 without owner
  std::uint8_t hidden;    // skipped by the scan until the next countdown
  std::int16_t remaining;  // live while > 0, free at 0
  std::int16_t initialDuration;
  std::int32_t kind;
  union Value {
    std::int32_t i;
    float f;
  } values[4];
};

struct SideGauge {
  float fade;
  float glow;
  float power;
  float blink;
  std::int32_t mode;  // 0 nothing, 1 shot power or attacking zone, 2 pass power, 3 lob power
  std::int32_t humanFlag;
  std::int32_t attackDirection;
  std::int32_t zoneFlag;
};

// A value of an indicator: an int or a float, by kind.
struct IndicatorValue {
  PitchIndicator::Value v;
  IndicatorValue() { v.i = 0; }
  IndicatorValue(std::int32_t i) { v.i = i; }  // NOLINT: ints and floats read alike at the call
  IndicatorValue(float f) { v.f = f; }         // NOLINT
};

// Posts an indicator; false when the owner has no owner slot or the queue is
// full. The duration is kept in 16 bits (1000000 becomes 16960).
bool INDICATOR_add(const PlayerRecord* owner, std::int32_t kind, std::int32_t duration, IndicatorValue v1 = {},
                   IndicatorValue v2 = {}, IndicatorValue v3 = {}, IndicatorValue v4 = {});
// Frees the first live indicator of that owner and kind.
bool INDICATOR_remove(const PlayerRecord* owner, std::int32_t kind);
// The countdown, once per simulation step.
void INDICATOR_tick();
void INDICATOR_beginScan();
// The next live, not hidden indicator, or none (until the next beginScan).
PitchIndicator* INDICATOR_next();
void INDICATOR_hide(PitchIndicator* indicator);
SideGauge* INDICATOR_getSideGauge(int side);
// side x 11 + k, k the first of the side's scene player records showing his id; -1 none.
std::int32_t INDICATOR_findOwnerSlot(const PlayerRecord* player);
// Frees every entry, rewinds the scan, resets the gauges and the display blocks.
void INDICATOR_reset();
void INDICATOR_initSideGauges();
// The queue itself (the scene reads it, tests look at entries).
PitchIndicator* INDICATOR_entries();

// The display blocks the reset clears for the set-play display (64 and 28
// bytes) and the scene (52 and 16 bytes).
struct IndicatorDisplayBlocks {
  std::uint8_t setPlayA[64];
  std::uint8_t setPlayB[28];
  std::uint8_t sceneA[52];
  std::uint8_t sceneB[16];
};
IndicatorDisplayBlocks* INDICATOR_displayBlocks();
