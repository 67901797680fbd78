// The movie player's outer shell: start and stop, the movie table and the
// load queue, the levels, frame stepping by elapsed time, the action queue,
// the input queue and the player's random generator.
#pragma once

#include <cstdint>

#include "zym/builtins.h"
#include "zym/display.h"
#include "zym/draw.h"
#include "zym/interp.h"
#include "zym/movie.h"

// Capacities of the player's tables: an entry beyond is dropped and reported
// once per start through the print slot.
constexpr int ZYM_ACTION_QUEUE = 256;
constexpr int ZYM_PENDING = 256;
constexpr int ZYM_BUTTONS = 512;
constexpr int ZYM_RENDER_LIST = 256;
constexpr int ZYM_CLIP_EVENTS = 512;
constexpr int ZYM_INPUT_QUEUE = 64;
constexpr int ZYM_MOVIES = 64;
// Movie frames one update may run; the time beyond is dropped.
constexpr int ZYM_MAX_FRAMES_PER_UPDATE = 30;

struct ZymActionEntry {
  std::uint32_t kind;   // 0: run actions on target; 1: call function with self
  std::uint32_t event;  // the event word
  const std::uint8_t* code;
  ZymValue* target;     // kind 0 (retained), or this (kind 1)
  ZymValue* function;   // kind 1 (retained)
  std::int32_t argumentCount;
};

struct ZymRenderEntry {
  ZymDisplayObject* object;  // retained
  float matrix[6];
};

struct ZymPlayerState {
  ZymActionEntry queue[ZYM_ACTION_QUEUE];
  std::int32_t queueHead;  // ring positions
  std::int32_t queueCount;
  ZymDisplayObject* pending[ZYM_PENDING];  // retained
  std::int32_t pendingCount;
  std::int32_t buttonCount;
  ZymDisplayObject* buttons[ZYM_BUTTONS];
  std::int32_t renderCount;
  ZymRenderEntry render[ZYM_RENDER_LIST];
  std::int32_t clipCount;
  ZymDisplayObject* clips[ZYM_CLIP_EVENTS];
  ZymDisplayList* levels;
  std::int32_t buttonNext, clipNext;  // where the search for a free slot starts
  std::int32_t inputCount;
  std::uint32_t input[ZYM_INPUT_QUEUE];
  ZymDisplayObject* focus;  // retained
  std::int32_t pressed;
  std::int32_t pointerX, pointerY;
  std::uint32_t reported;  // capacity reports given since the start, one bit each
  ZymInterval intervals[ZYM_INTERVALS];
  std::int32_t intervalCount;
  ZymRenderState drawState;
  ZymScriptContext script;
};

// What ZYM_init made (null before).
extern ZymPlayerState* g_zymPlayer;
// The movie clock in milliseconds: one frame period per frame step.
extern std::uint32_t g_zymMovieClock;

bool ZYM_init();
void ZYM_shutdown();
void ZYM_update(std::int32_t elapsedMs);
bool ZYM_stepFrames(std::int32_t elapsedMs);
void ZYM_render();
void ZYM_mouseMove(std::int32_t x, std::int32_t y);
void ZYM_buttonEvent(std::int32_t key, std::int32_t state, std::int32_t controller);
// Queues a movie into a target ("_level0" ... ); an empty name empties it.
void ZYM_loadMovie(const char* name, const char* target);
// Finds or creates the movie of that name; *out receives it retained (null
// when the player is not running).
void ZYM_registerMovie(ZymMovie** out, const char* name);
// Releases one reference; true when the movie was ready.
bool ZYM_releaseMovie(ZymMovie* movie);
// True when the movie is ready (its imports resolved): what a loading
// screen waits for.
bool ZYM_isLoaded(const ZymMovie* movie);
// True when the movie's load was refused (no data, or a bad image): it will
// never become ready.
bool ZYM_loadRefused(const ZymMovie* movie);
void ZYM_releaseTextTextures();
// Drops the focus (no transitions), clears the pressed state and puts the
// pointer at (-1, -1).
void ZYM_resetFocus();
// Calls the function that level n's root holds under the name, with no
// arguments; its result as text into result (when given). False when there
// is no such function or the call was abandoned.
bool ZYM_callNamedFunction(const char* name, char* result, std::int32_t resultSize, std::int32_t level);
// A named event of the running menus: the function of that name on level 0.
bool ZYM_sendEvent(const char* name);
void ZYM_randomSeed(std::uint32_t seed);
std::uint32_t ZYM_randomNext();

// Level n (created as a placeholder when absent); null before ZYM_init.
ZymDisplayObject* zymLevel(std::int32_t n, bool create);

// Movie table.
ZymMovie* zymFindMovie(const char* name);
ZymMovie* zymFindOrCreateMovie(const char* name);
void zymUnlinkMovie(ZymMovie* movie);
std::int32_t zymMovieCount();

// Tables the display list keeps current.
void zymPendingAdd(ZymDisplayObject* object);
void zymPendingRemove(ZymDisplayObject* object);
void zymButtonAdd(ZymDisplayObject* object);
void zymClipEventAdd(ZymDisplayObject* object);
void zymForgetObject(ZymDisplayObject* object);  // every table, render list, focus
void zymRenderListAdd(ZymDisplayObject* object, const float* matrix);
// The action queue: append at the tail, or put at the head.
void zymQueueActions(const std::uint8_t* code, ZymDisplayObject* target, std::uint32_t event, bool atHead);
// Puts a call of a handler function (this = self, no arguments) at the head.
void zymQueueCall(ZymValue* self, ZymValue* function, std::uint32_t event);
void zymRunActionQueue();
void zymProcessPending();
// Reports a dropped entry once per start.
void zymReportOverflow(int which, const char* what);
// Reports a refused script request once per start ("movie player: <what>").
void zymReportOnce(int which, const char* what);

// Frames (sprites and movies).
void zymRunDisplayItems(ZymDisplayObject* sprite, std::int32_t frame, ZymDisplayList* into);
void zymQueueFrameActions(ZymDisplayObject* sprite, std::int32_t frame);
// Runs the action lists of a frame at once on the sprite (the Call action).
void zymRunFrameActionsNow(ZymDisplayObject* sprite, std::int32_t frame);
void zymAdvance(ZymDisplayObject* object);
void zymAdvanceList(ZymDisplayList* list);
void zymGotoFrame(ZymDisplayObject* sprite, std::int32_t frame);
void zymRunFirstFrame(ZymDisplayObject* sprite);
// A button shows the records of another state (1 up, 2 over, 4 down): its
// state list is emptied and every record whose state bits include it is
// placed at its record index; the same state changes nothing.
void zymSetButtonState(ZymDisplayObject* button, std::int32_t state);
bool zymFireClipEvent(ZymDisplayObject* sprite, std::uint32_t event, std::uint32_t word);
