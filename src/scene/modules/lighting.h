// Per-object lighting: an irradiance grid of six zones over the pitch, dimmed
// where the stadium's coverage map puts a position in shadow and scaled by the
// camera's height, and the stadium's two sets of direct lights. The data comes
// from three files per stadium model and sky kind ("covmap%02d.fsh",
// "direct_<sky>.ini" or "baked.ini", "i_<model>_<sky>.irr"); until they arrive,
// and wherever one is missing or malformed, the defaults below apply.
// Cut-scenes may replace the computed block by a fixed one. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/core/sgr_object.h"

constexpr int LIGHTING_ZONES = 6;
constexpr int LIGHTING_ROWS = 10;

// The irradiance file's values.
struct LightingIrradiance {
  float multiplierLow = 1.0f, multiplierHigh = 1.0f;
  float lowHeight = 0.0f, highHeight = 0.0f;
  float rimShadowBias = 0.0f;
  float shadowScale[3] = {0.0f, 0.0f, 0.0f};
  float shadowToneDown = 1.0f;
  float level = 1.0f;
  float x0 = -2200.0f, x1 = 2200.0f, z0 = -3000.0f, z1 = 0.0f, z2 = 3000.0f;
  SgrIrradianceBlock zones[LIGHTING_ZONES];
  SgrIrradianceBlock defaultBlock;  // x, y, z 0; w from the file
};

// Two light sets of three directional lights and an ambient colour.
struct LightingLightSets {
  float direction[2][3][3];
  float colour[2][3][3];
  float ambient[2][3];
};

// The defaults of both records.
LightingIrradiance LIGHTING_defaultIrradiance();
LightingLightSets LIGHTING_defaultLightSets();

// Reads the irradiance text in its fixed line order (bounded by length; a NUL
// ends it too). A missing or malformed line ends the reading with a message
// and keeps what was read; true when the whole file was read, in which case the
// zone bounds become the grid's fixed ones (x -2000..2000, z -3400, 0, 3400).
bool LIGHTING_parseIrradiance(const char* text, std::size_t length, LightingIrradiance* out);
// Parses the direct-light ini text into the configuration store and reads the
// LIGHTS/COL_* and LIGHTS/DIR_* keys into `out`: a missing key, or one whose
// value is not a number, keeps its default (the latter with a message);
// directions are normalised (a zero one keeps its default).
void LIGHTING_parseDirectLights(const char* text, std::size_t length, LightingLightSets* out);

// Resets the zones, light sets and multipliers to the defaults and queues the
// coverage map, the direct-light file and the irradiance file of the current
// stadium model and sky kind in the loader's open batch.
void LIGHTING_load();
// Releases the coverage map.
void LIGHTING_free();
// Takes a coverage map (a shape archive of `size` bytes, checked first); the
// module keeps `data` until LIGHTING_free (releasing it to the loader). False,
// with a message, when the archive is malformed or its first image is not an
// 8-bit one: the map is then ignored (no coverage shadow).
bool LIGHTING_setCoverageMap(void* data, std::size_t size, bool ownedByLoader);
// The loaded values (tests and the grass shells).
const LightingIrradiance& LIGHTING_irradiance();
const LightingLightSets& LIGHTING_lightSets();
void LIGHTING_setIrradiance(const LightingIrradiance& values);
void LIGHTING_setLightSets(const LightingLightSets& sets);

// The light block of an object at `position` (x, y, z).
const SgrIrradianceBlock* LIGHTING_evaluate(const float* position);
float LIGHTING_getLevel();
// The developer status line: "Could not load irradiance file" after a failed read.
const char* LIGHTING_status();
void LIGHTING_setMultiplier(float value);
// The shadow factor 0..1 of the coverage map at a position (0 without a map).
float LIGHTING_coverageAt(const float* position);
// The colour the sunlit ground is drawn in under light set 0: the ambient
// plus each light by how steeply it falls on a level surface, clamped to 0..1.
void LIGHTING_groundColour(float out[3]);

// Cut-scenes: the fixed block (ten RGBA rows) replaces the computed one until cleared.
void LIGHTING_setFixedBlock(const float values[40]);
void LIGHTING_clearFixedBlock();
bool LIGHTING_hasFixedBlock();
