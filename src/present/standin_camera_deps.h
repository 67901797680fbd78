// Stand-ins for the services the match camera calls in subsystems that are
// not built yet (the replay recorder and replay scripts, the cut-scene camera
// path, the screen effects, the set-play taker's aim, body points and
// controller readings). Each keeps its production name; the issues of those
// subsystems replace them.
#pragma once

#include <cstdint>

#include "present/director.h"
#include "teamai/setplay_taker.h"

struct PlayerRecord;
struct ControllerRecord;
struct ScriptCameraPath;

// The replay recorder: the frame blend between the older and newer frame
// (65536 = the newer), the ball of both frames and their possession.
std::int32_t REP_getFrameBlend();
bool REP_getFrameBall(int newer, float out[3]);
// Flag word of a replay frame (bit 22: an owner is recorded; bit 25: side 0).
std::uint32_t REP_getFrameFlags(int newer);
void REP_forceSnap();
bool REP_hasCurrentHighlight();
std::int32_t REP_getCurrentHighlightKind();

// The replay-script machine.
void REPLAYSCRIPT_computeFocusPoint(float out[3]);
bool REPLAYSCRIPT_isReverseKind();
std::int32_t REPLAYSCRIPT_getDirectionWord();

// The cut-scene engine's camera path and the screen effects' parameter slots.
#include "present/cutscene_engine.h"
#include "present/standin_cutscene_scene.h"

// The set-play taker task's aim heading (turns) and task target.
PlayerRecord* SETPLAY_getTaskTarget();

// Body point n of the player's actor (1 and 3 are read).
void PLAYER_getBodyPoint(const PlayerRecord* player, int n, float out[3]);

// Controller readings: stick components in -128..128, a mapped button.
void CONTROLLER_getStick(const ControllerRecord* controller, std::int32_t* first, std::int32_t* second);
ControllerRecord* CONTROLLER_findBySide(int n, int side);
bool CONTROLLER_testButton(const ControllerRecord* controller, int button);

// Test hooks of the stand-ins: a stick reading and a pressed button.
void STANDIN_CAMERA_setStick(std::int32_t first, std::int32_t second);
void STANDIN_CAMERA_setButton(int button, bool pressed);
void STANDIN_CAMERA_reset();
std::int32_t STANDIN_CAMERA_forcedSnaps();
