// Stand-ins for the services the director calls that other parts of the
// presentation and the front end provide (the cut-scene engine and the replays are real): the
// commentary's restart-side word, screen transitions, popups, the effects'
// restart flag, the front end's replay screen and the in-game menus' answer
// to event 162. Each is named as its own module will name it; the bodies keep
// just enough state for the director to run a whole match headless.
#pragma once

#include <cstdint>

#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/standin_camera_deps.h"
#include "match/controller.h"

// --- Cut-scenes ---------------------------------------------------------------------
#include "present/cutscene_engine.h"

// --- Replay scripts and the recorder: their own modules -----------------------------
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"

// --- Commentary, transitions, popups, effects, front end -----------------------------
void TRANSITION_play(std::int32_t type, std::int32_t side, float speed);
void TRANSITION_playDefault(std::int32_t type, float speed);
// Frames of the running transition, -1 none.
std::int32_t TRANSITION_getFrameCount();

namespace GUI {
struct PopupManager {
  static void show(std::int32_t kind, const void* data);
  static void clearAll();
  static void reset();
};
}  // namespace GUI
void game_popup();

void RMPARTICLES_setRestartFlag(std::int32_t flag);
void FEREPLAY_enterReplayScreen();
void ZYMINTEGRATION_SetActive(std::int32_t active);

// --- Controllers ---------------------------------------------------------------------
#include "match/controller.h"

// --- The set-piece manager ------------------------------------------------------------
std::int32_t SETPLAY_getManagerState();
bool SETPLAY_isSetPlayChosen();
std::int32_t SETPLAY_zoneForSpot(const float spot[3]);
bool SETPLAY_acceptsSpot(const float spot[3]);
// The profile's set play for (zone, option), -1 none.
std::int32_t SETPLAY_profileOption(const void* profile, std::int32_t zone, std::int32_t option);

// The in-game menus: each event 162 is answered by event 163 of the same kind,
// as the menus' "continue" answers it. Registered after the director's
// listeners.
void INGAMEMENU_registerListeners();
