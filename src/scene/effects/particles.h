// The stadium's particle effects: glows and haze around the floodlights,
// flashes in the stands and whatever other layers a stadium's effect file
// places ("fx%02d.fme", numbered by the stadium model).
//
// The effect file is a chunk tree (platform/containers.h); tags are four
// characters, the first in the top byte. Root:
//   "TEXR"      a shape archive; the particle texture is the entry that the
//               archive's first directory offset (the word at 20) leads to
//   "TEXN"      read only without "TEXR": a texture name (no bank of named
//               textures exists, so such a file draws untextured)
//   "EM" n      placed emitters n = 0, 1, ... (the walk stops at the first
//               gap), 56 bytes: layer name (32, NUL-terminated, matched
//               without case), position (3 floats), rotation about x, y, z
//               in radians (3 floats)
//   layer nodes "Name" (NUL-terminated), "DATA" (the 280-byte layer
//               definition, FumeLayerDef below), "MESH" (a float count, then
//               that many points x, y, z in the layer's frame)
//
// Seven particle groups (graphics-library particle systems) hold the
// particles; every emitter feeds one. Pass 1 (drawn by the soft-shadow pass)
// warms the effects up with 50 steps the first time and then steps every
// group and emitter once per call; pass 2 (drawn by the screen effects) only
// draws. Groups 5 and 6 are simulated during the warm-up only. Random values
// come from two tables of 1,000 filled once from the drawing side's own
// generator, never the match's: drawing never changes a match.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CrtRand;

namespace Effects {

constexpr std::uint32_t fmeTag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 | static_cast<unsigned char>(d);
}
constexpr std::uint32_t FME_TEXR = fmeTag('T', 'E', 'X', 'R');
constexpr std::uint32_t FME_TEXN = fmeTag('T', 'E', 'X', 'N');
constexpr std::uint32_t FME_NAME = fmeTag('N', 'a', 'm', 'e');
constexpr std::uint32_t FME_DATA = fmeTag('D', 'A', 'T', 'A');
constexpr std::uint32_t FME_MESH = fmeTag('M', 'E', 'S', 'H');
constexpr std::uint32_t fmeEmitterTag(std::uint32_t n) { return fmeTag('E', 'M', 0, 0) + (n & 0xFFFFu); }

constexpr std::size_t FME_EMITTER_BYTES = 56;
constexpr std::size_t FME_LAYER_BYTES = 280;
constexpr int FME_MAX_FRAMES = 5;
constexpr int FME_MAX_EMITTERS = 500;
constexpr int FME_MAX_SPAWN_POINTS = 100000;

// Layers placed by their name: a layer whose name begins with the rain
// prefix is placed only while it rains (the scene's raining switch at
// set-up); one whose name begins with the goal prefix is not placed at set-up
// but on every goal (its emitters then run for their duration).
constexpr const char* FME_RAIN_PREFIX = "fx_rain";
constexpr const char* FME_GOAL_PREFIX = "fx_goal";

// Layer flags.
constexpr std::uint32_t FME_RANDOM_FRAME = 0x02;
constexpr std::uint32_t FME_GLARE_ALONG_PITCH = 0x08;
constexpr std::uint32_t FME_NOT_PLACED = 0x20;
constexpr std::uint32_t FME_ONE_PER_STEP = 0x80;

struct FumeColourKey {
  float time;
  std::uint8_t rgba[4];  // R, G, B, A as stored
};
struct FumeFrame {
  float u, v, extent;
};

// A layer definition ("DATA", little-endian, 280 bytes).
struct FumeLayerDef {
  std::uint32_t flags;
  float lifetime;         // seconds
  float duration;         // steps, 0 endless
  float speed;
  float acceleration[3];
  float spreadZ, spreadX; // degrees either way
  float startSize, endSize;
  float angleOffset;      // 1/256 turns
  float spin;             // 1/256 turns a second
  std::int32_t type;      // 0-5
  std::int32_t population;
  std::int32_t keyCount;
  FumeColourKey keys[10];
  float lifetimeVariation, speedVariation, spinVariation, brightnessVariation, angleVariation, windVariation;
  float spawnOffset[3];
  float spawnProbability;
  float glareSize, glareSizeThreshold, glareCount, glareCountThreshold;
  std::int32_t frameCount;
  FumeFrame frames[FME_MAX_FRAMES];
  float wind[3];
  std::uint8_t windOn;
};

// Decodes the 280 bytes at p.
FumeLayerDef FME_decodeLayer(const std::uint8_t* p);
// Encodes a definition into 280 bytes (tools and tests).
void FME_encodeLayer(const FumeLayerDef& def, std::uint8_t* out);

// Relocates the tree at the start of the block (size bytes) and checks every
// record the module will read: the texture archive, every placed emitter's
// size and name, every layer's name, definition and points. Layer types
// outside 0-5 and frame counts above 5 are left to the set-up (skipped and
// clamped with a message). False with a message naming the field in `fault`
// (at least 96 bytes); nothing outside the block is read.
bool FME_prepare(void* block, std::size_t size, char* fault, std::size_t faultSize);

}  // namespace Effects

// --- The module ------------------------------------------------------------------------------------------------

// Scene load: asks for "fx%02d.fme" of the stadium model (drawn runs only).
void RMPARTICLES_requestFile();
void RMPARTICLES_onFileLoaded(void* buffer, std::int32_t size, std::int32_t, void*);
// An effect file the caller keeps (tests, tools): not released at shutdown.
void RMPARTICLES_setFile(void* block, std::int32_t size);
// Match entry: the groups and the placed emitters (nothing without a file).
void RMPARTICLES_init();
// The match entry's name for the set-up.
void FUME_initMatch();
// A goal: places the goal layers' emitters (nothing without a file).
void RMPARTICLES_celebrate();
// The match's goal event (registered at set-up).
void RMPARTICLES_onGoal(int id, const void* payload);
// Pass 1 steps and draws the layers of the pass; pass 2 draws.
void RMPARTICLES_renderPass(std::int32_t pass);
// The crowd's excitement scales the flash layers' spawn probability.
void RMPARTICLES_setFlashLevel(float level);
void RMPARTICLES_enablePass1Layers(std::int32_t on);
void RMPARTICLES_enablePass2(std::int32_t on);
std::int32_t RMPARTICLES_pass1Layers();
std::int32_t RMPARTICLES_pass2();
// Written by the presentation's restart step; nothing here reads it.
void RMPARTICLES_setRestartFlag(std::int32_t flag);
void RMPARTICLES_shutdown();
// The distance fade: particles spawned nearer than `nearDistance` are
// invisible, fading in up to `farDistance` (kept only when far > near).
void RMPARTICLES_setFadeDistances(float nearDistance, float farDistance);
// The match camera's situation (-1 when the camera is off); the floodlight
// groups are drawn by it. Null asks nothing (-1).
void RMPARTICLES_setCameraSituationQuery(std::int32_t (*situation)());

// The random tables.
void FXRAND_init();
float FXRAND_signed();
float FXRAND_unit();
// The drawing side's generator that the tables and the film grain draw from.
CrtRand& FX_generator();

// Inspection (tests, benchmarks).
struct RmParticlesStats {
  std::int32_t emitters;
  std::int32_t warmUp;
  bool warmed;
  std::int32_t live[7];  // particles alive in groups 1-7
  std::int32_t moved;    // particles moved in the last pass
  std::int32_t drawnGroups;  // groups drawn in the last pass (bit g-1 for group g)
};
RmParticlesStats RMPARTICLES_stats();
// The factor of a light's glare (threshold T, horizontal view cosine c).
float RMPARTICLES_facingFactor(float threshold, float cosine);
// The particles to emit this step for a layer, given the extra glare count;
// updates the carry.
std::int32_t RMPARTICLES_emissionCount(const Effects::FumeLayerDef& def, float extra, float* carry);
// The distance fade at a distance from the camera.
float RMPARTICLES_distanceFade(float distance);
// The colour pair of a layer (brightness b from the variation and u).
void RMPARTICLES_colours(const Effects::FumeLayerDef& def, float u, std::uint32_t* start, std::uint32_t* end);
// The particles of group g (1-7) for inspection: null when it has none.
const struct Particle* RMPARTICLES_groupParticles(int group, std::int32_t* count);
