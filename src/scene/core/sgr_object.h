// Render objects' lighting: the renderer's light record and its two light
// sets, the material constants models read by name, and the per-kind lighting
// set-up of a model before it is drawn.
//
// Main thread only.
#pragma once

#include <cstdint>

// The graphics library's light record: three directional lights' directions
// (a 3 x 4 matrix, one row per axis, one column per light), their colours and
// the ambient colour (r, g, b, a).
struct SgrLightRecord {
  float directions[3][4];
  float colours[3][4];
  float ambient[4];
};
static_assert(sizeof(SgrLightRecord) == 112);

// An irradiance block: 10 RGBA coefficient rows.
struct SgrIrradianceBlock {
  float rows[10][4];
};
static_assert(sizeof(SgrIrradianceBlock) == 160);

// The record set at start-up and the two light sets (colours stored a, r, g, b).
void SGR_initLights();
SgrLightRecord& SGR_lightRecord();
const float* SGR_lightSetColour(std::int32_t set, std::int32_t light);
// Lights 0-2 are the set's light colours, any higher number its ambient.
void SGR_setLightColour(std::int32_t set, std::int32_t light, std::int32_t unused, const float* rgba);
// The library globals of the material constants.
void SGR_registerMaterialConstants();
void SGR_unregisterMaterialConstants();

// Name kinds: 1 "HUD" and "Ball", else 3 "ball"/"Ball", else 2 "head"/"model60", else 0.
std::int32_t SGR_nameKind(const char* name);
// Kind 1: the record's colours blended a x set 0 + (1 - a) x set 1.
void SGR_blendLightSets(float coverage, SgrLightRecord* out);
// Kind 2: the object's block scaled for the name kind, written into out (the
// object's own block is left as it is, so nothing compounds frame by frame).
void SGR_scaleIrradiance(const SgrIrradianceBlock& block, std::int32_t nameKind, float scale, SgrIrradianceBlock* out);
// Kind 4: a fresh record whose ambient is the renderer's plus 0.16 x each
// light colour, clamped to 1 after every addition.
void SGR_ballLightRecord(SgrLightRecord* out);

// The level-of-detail metric of a point (a sphere's centre, moved by the world
// matrix when one is given): -(focal scale / z) of the point in view space,
// growing as it comes nearer; -1 when it lies at or behind the eye (z >= 0).
float SGR_lodMetric(const float* centre, const float* world);
// A level-of-detail range {near limit, far limit} accepts the metric.
bool SGR_lodAccepts(float nearLimit, float farLimit, float metric);
// The member of a set for the metric: the current one kept while it accepts,
// else the first other that does, else -1.
std::int32_t SGR_chooseLod(const float (*ranges)[2], std::int32_t count, std::int32_t current, float metric);

// The shadow colour (4 floats: r, g, b, a): the material constant
// "gShadowColour" and the library constant the shadow models' colour factor reads.
void SGR_setShadowColour(const float* rgba);

// Frees every render object, model slot and library model, the texture pages
// and the immediate texture cache (scene shutdown).
void SGR_deleteObjects();
