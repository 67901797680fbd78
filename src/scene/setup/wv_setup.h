// The match scene set-up: fills the scene variable block (g_sceneVars) that
// compiled scenes and the render modules draw from: once when a match is
// entered (stadium, weather, figures, level-of-detail bands, nets, pitch),
// every rendered frame (camera, the figures' and the ball's places and
// matrices, who is on the field) and from three match events. Its random
// choices draw from a generator of its own, seeded from the match seed, so
// drawing never touches the match's generators. Main thread only.
#pragma once

#include <cstdint>

#include "scene/core/scenevars.h"

struct MatchSceneServices;

// general.nProductID from "PRODUCT_ID".
void WV_setProductId();
void WV_setupMatchScene();
void WV_updateFrame();
void WV_setupFigure(WvFigure* figure);
void WV_refreshFigures();
// Figure record i of the scene block (home 0-10, away 11-21, the referee 22,
// the linesmen 23 and 24); null outside.
WvFigure* WV_figure(int index);

// The stadium model of "STADIUM_MODEL", else of the cell ("STADIUM",
// "LIGHTING"); "LIGHTING" may change to the lighting that has the model. A
// stadium without a model at that lighting falls back to stadium 1.
std::int32_t WV_resolveStadiumModel();
// Writes the model, the rain switch and the sky kind (each pointer may be
// null); true when it rains. Rain falls only on a model of sky kind 0, which
// becomes 2; otherwise "OPTIONS/WEATHER" is set to 0.
bool WV_resolveWeather(std::int32_t* model, std::int32_t* raining, std::int32_t* skyKind);
std::int32_t WV_skyKind(std::int32_t model);
// The stadium table's cell: the model of a stadium (0..42) at a lighting
// (0..2), -1 for none or outside the table.
std::int32_t WV_stadiumModelCell(std::int32_t stadium, std::int32_t lighting);

void WV_setCollar(WvFigure* figure, std::int32_t kind);
void WV_setSocks(WvFigure* figure, std::int32_t kind);
void WV_addAccessory(WvFigure* figure, std::int32_t kind);
void WV_setSleeves(WvFigure* figure, std::int32_t kind);
void WV_computeFigureScale(WvFigure* figure);
// The number and name switches from the placements of the kit the figure
// wears; "FONTS_DEBUG_PLACEMENT" 1 turns all six on.
void WV_setKitTextPlacement(WvFigure* figure);
void WV_setShadowCount(std::int32_t lights);

// The block of a replay file: the input rates and the two team keys go into
// the block, then the whole block is copied out (kSceneVarsBytes bytes), with
// zeros where this process's drawing writes (shadows, pose buffer and adboard
// offset addresses, the pitch lines' switch, the corner and crowd flags).
void WV_saveSnapshot(std::uint8_t* out);
// Copies a saved block back, keeping this process's drawn fields, and sets
// "HOME_TEAM" and "AWAY_TEAM" from it.
std::int32_t WV_restoreSnapshot(const std::uint8_t* in);
// A loaded replay's block (the replay file's state record).
void SCENE_loadReplayState(const std::uint8_t* block);

// The banner colour of a kit colour id (-1 none), and the two banner
// colours of a side (0 home, 1 away) without a banner of its own, from its
// outfield shirt's two colours.
std::int32_t WV_bannerColour(std::int32_t colourId);
void WV_setupBannerColours(int side);
// The crowd groups' colours, attendance and first frames, and the animation
// sets they start with; a partial stadium leaves the EMPTY group bare.
void WV_setupCrowd(bool partial);
// Steps the crowd's animation tracks by the frame time (sixtieths of a
// second, 16.16) while the crowd animation is on, and writes each group's
// frames.
void WV_updateCrowdAnimation(std::int32_t frameDelta);

// The listeners of events 162 (the flow's 20-byte record), 130 (a crowd cue)
// and 135 (a depth-of-field target, 24 bytes).
void WV_onFlowEvent(int id, const void* payload);
void WV_onCrowdCue(int id, const void* payload);
void WV_onDepthOfField(int id, const void* payload);
// The animation set a crowd group (WV_CROWD_*) plays, and whether a cheer
// was cued since the set-up.
enum { WV_CROWD_SET_STILL = 0, WV_CROWD_SET_CALM, WV_CROWD_SET_CHEERING };
std::int32_t WV_crowdSet(int group);
bool WV_cheerCued();
// 0 none yet, 1 the first kind-1 flow event came, 2 the kits turned wet.
std::int32_t WV_wetKitState();
// Whether the set-up asked the frame driver to rebuild its lists.
bool WV_takeSceneChanged();

// What the match reads of the scene: the player id figure i shows (home 0-10,
// away 11-21; -1 none) and the stadium model (the collision file's number).
std::int32_t SCENE_playerIdAt(int index);
std::int32_t SCENESETUP_getStadiumModel();
const MatchSceneServices* SCENE_matchServices();
