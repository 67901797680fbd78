// Stand-ins for the services the match camera calls in subsystems that are
// not built yet (the cut-scene camera path, the screen effects, the set-play taker's aim, body points and
// controller readings). Each keeps its production name; the issues of those
// subsystems replace them.
#pragma once

#include <cstdint>

#include "match/controller.h"
#include "present/director.h"
#include "teamai/setplay_taker.h"

struct PlayerRecord;
struct ControllerRecord;
struct ScriptCameraPath;

// The replay recorder and the replay-script machine: their own modules.
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"

// The cut-scene engine's camera path and the screen effects' parameter slots.
#include "present/cutscene_engine.h"
#include "present/standin_cutscene_scene.h"

// The set-play taker task's aim heading (turns) and task target.
PlayerRecord* SETPLAY_getTaskTarget();

// Body point n of the player's actor (1 and 3 are read).
void PLAYER_getBodyPoint(const PlayerRecord* player, int n, float out[3]);

// Controller readings: stick components in -128..128, a mapped button.
void CONTROLLER_getStick(const ControllerRecord* controller, std::int32_t* first, std::int32_t* second);
bool CONTROLLER_testButton(const ControllerRecord* controller, int button);

// Test hooks of the stand-ins: a stick reading and a pressed button.
void STANDIN_CAMERA_setStick(std::int32_t first, std::int32_t second);
void STANDIN_CAMERA_setButton(int button, bool pressed);
void STANDIN_CAMERA_reset();
std::int32_t STANDIN_CAMERA_forcedSnaps();
