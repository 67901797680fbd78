// The game's side of the menu player: it starts and stops the player for the
// front end, installs the game's host callbacks over the host layer's
// defaults, gives the player memory from the small-object allocator, updates
// and draws it every menu frame in the 640 x 480 design space, answers the
// movies' requests from the name tables (platform/guirequests.h), turns the
// input system's records into player input and runs the menu automation.
//
// What it needs of the layers above comes through UiHostServices, which
// start-up installs.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uihost/smallobj.h"

struct ZymMovie;

// Services of the layers above. Null entries answer as the game does without
// them: no link (connection type 0, machine 0, not connected, sides not
// assigned) and no popup.
struct UiHostServices {
  // The game link's control word (commands 5 connection type, 11 local
  // machine, 14 connected, 18 side assignment).
  std::int32_t (*linkControl)(std::int32_t command) = nullptr;
  bool (*popupShowing)() = nullptr;
  // Whether the match is paused, and whether the side-selection screen runs.
  bool (*matchPaused)() = nullptr;
  // Holds the system cursor on the pixel under the pointer (x, y from 0 to
  // 2047 across the window) while another machine drives the menus; off lets
  // it go.
  void (*confineCursor)(bool on, std::int32_t x, std::int32_t y) = nullptr;
};
void UIHOST_setServices(const UiHostServices* services);

// The design space: movies are laid out for 640 x 480 shown from design x 107.5.
constexpr float ZYMINTEGRATION_DESIGN_WIDTH = 640.0f;
constexpr float ZYMINTEGRATION_DESIGN_HEIGHT = 480.0f;
constexpr float ZYMINTEGRATION_DESIGN_X = -107.5f;

// firstStart: 1 for the first front-end start, 0 when it is entered again.
void ZYMINTEGRATION_Init(std::int32_t firstStart);
void ZYMINTEGRATION_InstallCallbacks();
void ZYMINTEGRATION_Shutdown();
bool ZYMINTEGRATION_running();
// Elapsed milliseconds; -1 means 16.
void ZYMINTEGRATION_Update(std::int32_t elapsedMs);
// insideMatch: draw into the match's open frame (the depth buffer cleared
// first); without an open frame the menus open and close their own.
void ZYMINTEGRATION_Render(std::int32_t insideMatch);
// One whole menu frame: update and render (the loading screens).
void ZYMINTEGRATION_Frame(std::int32_t elapsedMs);
// The in-match menu overlay on or off (cursor and depth-buffer mode with it).
void ZYMINTEGRATION_SetActive(std::int32_t on);
bool ZYMINTEGRATION_isActive();
void ZYMINTEGRATION_setRenderSkip(bool skip);
// Two empty frames when the host has pending frame state.
void ZYMINTEGRATION_flushPendingFrames();
// The screen origin of the menus (the design offset in screen pixels).
void ZYMINTEGRATION_screenOrigin(float* x, float* y);
// The front-end frames drawn over the run (from 1, never restarted: a frame's
// number names one picture).
std::int32_t ZYMINTEGRATION_frontEndFrames();

// The host slots the integration serves.
void* ZYMINTEGRATION_Alloc(std::uint32_t size);
void ZYMINTEGRATION_Free(void* block);
void ZYMINTEGRATION_FreeSized(void* block, std::uint32_t size);
GUI::SmallObjAllocator& ZYMINTEGRATION_allocator();
void* ZYMINTEGRATION_TextHook(const void* request, std::int32_t* lines);
void ZYMINTEGRATION_LoadMovieFile(const char* name, ZymMovie* movie);
void ZYMINTEGRATION_PlaySound(void* sound);
void ZYMINTEGRATION_PlaySoundById(void* fileRecord, std::int32_t id);
void ZYMINTEGRATION_GameCommand(const char* name, const char* argument);
void ZYMINTEGRATION_SetCommand(const char* member, const char* value);
char* ZYMINTEGRATION_GetData(const char* request);
char* ZYMINTEGRATION_LoadVariables(const char* address);
void ZYMINTEGRATION_CustomControl(const char* type, const char* path, void* geometry);
// The 3D handlers' rectangle (left, top, right, bottom, screen pixels) of a
// control whose shape has the box (its own pixels) under the player's current
// 2D transform.
void ZYMINTEGRATION_controlRect(const float* box, float* rect);

// The localized text of a "$<id>" text as UTF-8 in out (NUL-ended, cut at a
// character boundary to fit); false when the text is no text id.
bool ZYMINTEGRATION_localizedText(const char* text, char* out, std::size_t capacity);
constexpr std::size_t ZYMINTEGRATION_TEXT_BUFFER = 2048;

// Reads "data/gui/preload.big" whole when it exists.
void GUI_loadPreloadedComponents();
void GUI_freePreloadedComponents();

// Input: the input system's records of this frame become player events; the
// number of events sent.
std::int32_t ZYMINTEGRATION_Input();
// The key a pad bit of the front end's pad word sends (0 for none).
std::int32_t ZYMINTEGRATION_padKey(std::uint32_t bit);
// The front end's pad word of a record's pad entry word: directions up 0x1000,
// down 0x2000, right 0x4000, left 0x8000, button value 2^n as bit n.
std::uint32_t ZYMINTEGRATION_padWord(std::uint32_t entryWord0);
// The pointer of the records (0..2047 a side) in the design space.
void ZYMINTEGRATION_pointerToDesign(std::int32_t x, std::int32_t y, std::int32_t* designX, std::int32_t* designY);
// The automation's per-call counters start afresh (tests).
void ZYMINTEGRATION_resetAutomation();
// One step of the random-input tester.
void ZYMINTEGRATION_gremlinStep();
// The tester's pointer move within a stage (width or height 0: two raw draws).
void ZYMINTEGRATION_gremlinPoint(std::int32_t stageWidth, std::int32_t stageHeight, std::int32_t* x, std::int32_t* y);

// The pads that take part: out[8] marks them; the count.
std::int32_t GUI_activeControllers(std::uint8_t* out);
