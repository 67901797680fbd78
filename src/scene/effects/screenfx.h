// The whole-screen treatments of the match picture: the renderer's distance
// fog, the sky fog (a vertical gradient over the screen where the compiled
// scene calls it), the film grain, the depth-only ground plane of the
// full-screen pass, the second particle pass and the spinning ball marker of
// the free-kick aim. The look comes from "scfx<model>.txt" over built-in
// defaults of the sky kind:
//
//   line 1  fog: enable red green blue start end density last (4 integers,
//           3 floats, 1 integer)
//   line 2  film grain: on alpha red green blue (4 unused) blend (10 integers)
//   line 3  sky fog: on, top alpha red green blue, bottom alpha red green
//           blue, blend (10 integers)
//   line 4  the grain texture's scale u v (2 floats)
//
// A line that does not give all its values leaves its record as it was.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/core/scenevars.h"

struct SgrRenderObject;

struct ScreenFxRecords {
  std::int32_t fog[8];     // enable, red, green, blue, three float words, last word
  std::int32_t grain[10];  // on, alpha, red, green, blue, 4 unused, blend mode
  std::int32_t skyFog[10]; // on, top alpha, red, green, blue, bottom alpha, red, green, blue, blend mode
  float grainScale[2];
};

// The built-in records (before any sky kind or file).
void RMSCREENFX_reset();
// The sky kind's fog and grain colour (kinds 0-5; others change nothing).
void RMSCREENFX_applyDefaults(std::int32_t skyKind);
// Reads the file's lines over the records.
void RMSCREENFX_parse(const char* text, std::size_t size);
const ScreenFxRecords& RMSCREENFX_records();

// Scene load: the defaults of the sky kind, then "scfx<model>.txt" when it
// exists (drawn runs only).
void RMSCREENFX_requestFile();
void RMSCREENFX_onFileLoaded(void* buffer, std::int32_t size, std::int32_t, void*);

// Render methods.
void RMSCREENFX_init(SgrRenderObject* object, void* argument);
void RMSCREENFX_render(SgrRenderObject* object, void* argument);
void RMSCREENFX_renderSkyFog(SgrRenderObject* object, void* argument);

// Screen-space drawing: one rectangle in pixels (texture coordinates 0 to 1
// from the top left), and one with a colour and coordinates per corner
// (top-left, top-right, bottom-left, bottom-right; uv: four u, v pairs).
// `texture` is a shape (null: untextured).
void RMSCREENFX_drawTexturedRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t colour, void* texture);
void RMSCREENFX_drawQuad(float x, float y, float width, float height, const std::uint32_t colours[4],
                         const float uv[8], void* texture);
// Orthographic 2-D with point filtering and back.
void RMSCREENFX_begin2D();
void RMSCREENFX_end2D();

// The grain texture (a shape; null: untextured grain). Set by the init from
// the pass's pages ("noiz"); tests set it directly.
void RMSCREENFX_setGrainTexture(void* shape);
// The grain's texture offset of the last frame (each 0 to 1).
void RMSCREENFX_grainOffset(float* u, float* v);

// The free-kick ball marker.
struct BallMarkerInputs {
  std::int32_t freeKickPhase = 0;
  bool indicators = false;  // the overlay's indicator master
  bool replay = false;
  bool paused = false;
  float aimX = 0, aimY = 0;  // the aim, percent
  float position[2] = {};    // where the free-kick panel put the marker
};
// While a free kick is aimed: the marker spun and turned to the aim, scaled
// by 9 at the panel's point; otherwise `transform` collapses to zero size.
void RMSCREENFX_updateBallMarker(const BallMarkerInputs& in, WvMatrix* transform);
// The marker's spin angle (degrees), and back to 0.
float RMSCREENFX_markerSpin();
void RMSCREENFX_resetMarker();
