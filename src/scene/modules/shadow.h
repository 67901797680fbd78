// Player and ball shadows: the per-sky tuning ("shad_%i.shd"), the choice of
// hard and soft shadows from the render configuration, the hard shadows'
// flattening matrices and the soft shadows' quads and foot blobs laid on the
// pitch plane. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SHADOW_LIGHTS = 4;
constexpr int SHADOW_TRIANGLES = 312;  // the soft-shadow array: 156 quads

struct ShadowTuning {
  std::int32_t hardCount = 1, softCount = 1, footShadows = 1;
  float softAlphaMin = 0.0f, softAlphaMax = 0.0f;
  float footMinHeight = 7.4f, footMaxHeight = 56.5f;
  float footAlphaMin = 42.0f, footAlphaMax = 0.0f;
  float footSizeMin = 6.4f, footSizeMax = 48.0f;
  struct Hard {
    float colour[4];
    float position[3];
  } hard[SHADOW_LIGHTS] = {};
  struct Soft {
    float hMult, vMult, adjust;
    float position[3];
  } soft[SHADOW_LIGHTS] = {};
};

// The module's tuning (defaults until a file is read).
ShadowTuning& SHADOW_tuning();
// Presets hard 1, soft 1, foot shadows on, applies them and queues the load
// of "shad_<sky kind>.shd" in the loader's open batch.
void SHADOW_loadTuning();
// The load's completion: parses the file, frees it and applies the tuning
// when the file was read to its end.
void SHADOW_onTuningLoaded(void* data, std::int32_t size, std::int32_t requestId, void* user);
// Reads the tuning text in its fixed line order into `tuning`. A missing,
// short or malformed line ends the reading (with a message naming it) and
// keeps what was read and the defaults for the rest; counts are limited to
// 0..4. True when the whole file was read.
bool SHADOW_parseTuning(const char* text, std::size_t length, ShadowTuning* tuning);
// Sets the general section's hard-direction count, soft count and foot switch
// from the render configuration and the tuning, then the scene's shadow count.
void SHADOW_apply();

// The hard shadow of direction i for an object at `position`: the object's
// translation times the flattening along the light (row vectors: a point
// (x, y, z) goes to (x - y lx/ly, 0, z - y lz/ly)). With floodlights the light
// vector is the light's position minus the object's. A light level with the
// object flattens straight down.
void SHADOW_buildMatrix(int direction, const float position[3], float* matrix16);

struct ShadowVertex {
  float x, y, z;
  std::uint32_t colour;  // white with the alpha
  float u, v;
};
// The soft quad of light i from a head point and a base point (two
// triangles, six vertices). A light at or below either point casts nothing (0
// vertices); a light straight above gives the round blob at the base.
int SHADOW_softQuad(const ShadowTuning& tuning, int light, const float head[3], const float base[3], float variation,
                    ShadowVertex out[6]);
// The blob under a foot or the ball (six vertices).
int SHADOW_footBlob(const ShadowTuning& tuning, const float point[3], ShadowVertex out[6]);

// One frame's soft-shadow array: figures' quads and blobs and the ball's, at
// most SHADOW_TRIANGLES triangles.
struct ShadowFigure {
  float position[3];
  float heightCm;
  float variation;
  bool visible, onField;
  int lodBand;
  float feet[2][3];
};
void SHADOW_buildSoftArray(const ShadowTuning& tuning, std::int32_t softCount, bool footShadows,
                           const ShadowFigure* figures, int count, const float ball[3],
                           std::vector<ShadowVertex>* out);

// The triangles the soft-shadow pass drew in its last frame (0 when it drew nothing).
int RMSOFTSHADOW_drawnTriangles();
