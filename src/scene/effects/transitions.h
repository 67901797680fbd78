// Screen transitions: short pre-built animations (".tvb" files, see tvb.h)
// drawn over the match picture: fades to and from black, a cross-fade from a
// grab of the last picture, and wipes carrying the product's, a league's or
// the teams' logos.
//
// The scene load fills a table of 17 transition numbers by two sides (home,
// away) with the files of the match; the teams' wipes follow the teams'
// league and transition ids. Callers start a transition by number; listeners
// hear event 137 with its kind; every rendered frame advances it at 60 frames
// a second of the platform timer and frees it after its last frame.
//
// The starting side (table, files, start event, frame count) runs headless
// too, so that what the presentation decides from it is the same whether or
// not anything is drawn; only the drawing needs a renderer. Main thread only.
#pragma once

#include <cstdint>

struct SgrRenderObject;

constexpr int TRANSITION_NUMBERS = 17;
constexpr int TRANSITION_SIDES = 2;
constexpr std::int32_t TRANSITION_EVENT_STARTED = 137;
// A team of this league shows the simple wipes and no league logo.
constexpr std::int32_t TRANSITION_PLAIN_LEAGUE = 78;

// What a transition shows, sent with its start.
enum TransitionKind : std::int32_t {
  TRANSITION_KIND_PRODUCT_LOGO = 0,
  TRANSITION_KIND_LEAGUE_LOGO = 1,
  TRANSITION_KIND_GENERIC_HOME = 2,
  TRANSITION_KIND_GENERIC_AWAY = 3,
  TRANSITION_KIND_TEAM_HOME = 4,
  TRANSITION_KIND_TEAM_AWAY = 5,
  TRANSITION_KIND_PLAIN = 6,
};

// Clears the table and requests the match's files into the loader's open
// batch (group "Effects"); each arrives through TRANSITION_onFileLoaded.
void TRANSITION_loadFiles();
// A requested file has arrived (size 0: it did not); a file that fails its
// checks is given back and its place stays empty.
void TRANSITION_onFileLoaded(void* buffer, std::int32_t size, std::int32_t requestId, void* place);
// Starts the transition of the place; value reaches the start event only.
void TRANSITION_play(std::int32_t number, std::int32_t side, float value);
void TRANSITION_playDefault(std::int32_t number, float value);
// Once per rendered frame: advances and draws the running transition, or ends it.
void TRANSITION_update();
// Ends the running transition (viewer, texture cache, unpacked copy).
void TRANSITION_stop();
// The running transition's frame count, -1 when none runs.
std::int32_t TRANSITION_getFrameCount();
// Gives every file back to the loader and ends the running transition.
void TRANSITION_release();
// The first texture of a team's logo page (0 home, else away), null when unset.
void* TRANSITION_getTeamLogo(std::int32_t side);
void* TRANSITION_findTVTexture(const char* name);

// The presentation's pause question (the grab is not retaken while paused);
// null: never paused.
void TRANSITION_setMatchPausedQuery(bool (*paused)());

// Inspection, for tests: the place's file and kind, the override flags.
const void* TRANSITION_placeFile(std::int32_t number, std::int32_t side);
std::int32_t TRANSITION_placeKind(std::int32_t number, std::int32_t side);
const char* TRANSITION_placeName(std::int32_t number, std::int32_t side);
bool TRANSITION_overrideFlag(std::int32_t side);
bool TRANSITION_isRunning();
std::int32_t TRANSITION_runningLastFrame();
// The logo texture laid over the running transition's meshes, null when none.
void* TRANSITION_runningOverride();

// Scene render methods.
void RMTransitions_Init_Textures(SgrRenderObject* object, void* argument);
void RMTV_Init_Textures(SgrRenderObject* object, void* argument);
void RMTROPHY_init(SgrRenderObject* object, void* argument);
void RMTROPHY_render(SgrRenderObject* object, void* argument);
