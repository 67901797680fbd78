// The front-end player viewer's dressing and idle state: the menus' figure 0
// dressed from a request's parameters in the home kit record, the figure
// shown among several, and the idle look-around that picks where the figures
// look. Its random choices draw from a generator of its own. Main thread only.
#pragma once

#include <cstdint>

#include "scene/core/scenevars.h"

constexpr int FEPLAYER_MAX_FIGURES = 5;
constexpr int FEPLAYER_LOOK_TARGETS = 5;

// The dressing request's parameters (absent ones 0).
struct FeDressRequest {
  std::int32_t headTypeId, hairId, hairColourId, facialHairStyle, height;
  std::int32_t sockType, bootType;
  bool longSleeve, isGoalie;
  std::int32_t team;
};

struct FeIdleState {
  std::int32_t countdown;  // frames until the next look-around
  std::int32_t target;     // 0..4
  float speed;
  std::uint32_t lastTicks;
  bool firstFrame;
};

// Where the figures look, by target index (x, y, z).
const float* FEPLAYER_lookTarget(int index);
// A fresh idle state: countdown 60 + (random % 60), target 0.
void FEPLAYER_initIdle(FeIdleState* state);
// One rendered frame: the countdown falls; at 0 or below it restarts at
// 120 + 60 x (random % 6) with a new target (random % 5) and speed
// (3 + random % 3). Returns the frame's time step: 0.01 on the first frame,
// then ticks since the last frame / ticks per second x 50.
float FEPLAYER_idleStep(FeIdleState* state, std::uint32_t ticks, std::uint32_t ticksPerSecond);
void FEPLAYER_seedIdle(std::uint32_t seed);

// Dresses figure 0 and fills the home kit record for the request's team.
void FEPLAYER_dress(const FeDressRequest& request);
// Shows one figure of `count`: every other one leaves the field.
void FEPLAYER_show(int figure, int count);

// --- The viewer ---------------------------------------------------------------------
//
// The menus' animated figures: the viewer loads its own scene
// ("data/fescenez.cs", four figure passes of the match's body), keeps up to
// FEPLAYER_MAX_HELD figures in the first figure records and kit records of
// the scene block (figure i wears kit record i) and draws them into a
// rectangle of the screen over the menus. It runs only in the front end:
// the match sets the scene block up afresh. Main thread only.

constexpr int FEPLAYER_MAX_HELD = 4;
constexpr const char* FEPLAYER_SCENE_FILE = "data/fescenez.cs";

// Starts the viewer for `count` figures (cut to 1..FEPLAYER_MAX_HELD); the
// count held. Every held figure is cleared, placed at the origin, on the
// field and wearing its own kit record.
int FEPLAYER_init(int count);
// Loads the scene the first time (the looks written since count from the
// next draw) and brings the scene's switches up to date.
void FEPLAYER_rebuild();
// Held figure `figure` the only visible one; nothing for an index outside
// the held ones.
void FEPLAYER_showPlayer(int figure);
// Draws the viewer into the rectangle (screen pixels, left, top, right,
// bottom) over what is drawn: its own viewport, view and depth, then the
// full screen's viewport again. Nothing while the viewer is down, its scene
// missing or the rectangle empty.
void FEPLAYER_draw(float left, float top, float right, float bottom);
void FEPLAYER_shutdown();
bool FEPLAYER_active();
int FEPLAYER_count();
bool FEPLAYER_sceneLoaded();
// The number of draws that reached the scene since start-up.
std::uint32_t FEPLAYER_drawCount();

// --- Looks ----------------------------------------------------------------------------
//
// A held figure's look is its figure record; these set the parts of it that
// come with rules. A figure outside the held ones (or a null record) takes
// nothing.

// The held figure's look record, null outside 0..count-1.
WvFigure* PLAYERLOOK_get(int figure);
// The body scale from the height and weight (the scene's scale keys).
void PLAYERLOOK_applyScale(WvFigure* look);
// The kit's style: its collar.
void PLAYERLOOK_setKitStyle(WvFigure* look, std::int32_t style);
// Sock length and cut (0 none, 1..6).
void PLAYERLOOK_setLegType(WvFigure* look, std::int32_t type);
// 0 short sleeves, 1 long ones.
void PLAYERLOOK_setSleeves(WvFigure* look, std::int32_t kind);
void PLAYERLOOK_addAccessory(WvFigure* look, std::int32_t kind);
// Loads the team's kit of the kind (0 outfield, 2 goalkeeper) into the held
// figure's kit record (kit set 0: the team's own kits) and puts the kit's
// number into the look. Returns the kit number (0 for a figure not held).
std::int32_t PLAYERLOOK_loadTeamKit(int figure, std::int32_t kitSet, std::int32_t team, std::int32_t kind);
// The kit number a held figure's kit record carries.
std::int32_t PLAYERLOOK_kitNumber(int figure);
void PLAYERLOOK_setKitNumber(int figure, std::int32_t kitNumber);
// The shirt's name (cut to the record's room on a character boundary) and
// the kit's name and number colours on the figure.
void PLAYERLOOK_applyKit(WvFigure* look, const char* surname);
