// The hand-over between the menus and the match, and the in-match menus: the
// page the front end opens next, the listener that opens and closes the
// pause, draw, full-time and connection pages over a running match, and the
// quit marks of a networked match.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

// The movie page the front end opens at its next "game_state" request; empty
// for none. The competitions, the replay screen and the link screens store
// pages here too.
extern System::KovaString FE_nextPage;

// The in-match menu event's payload (events 162 open and 163 close).
struct PauseEventPayload {
  std::int32_t kind;
  std::int32_t pausesUsed;
  std::int32_t pausesTotal;
  std::int32_t pausingSide;
  std::int32_t controller;
};
constexpr int FE_EVENT_MENU_OPEN = 162;
constexpr int FE_EVENT_MENU_CLOSE = 163;
// The menu kind of the full-time page.
constexpr std::int32_t FE_MENU_FULL_TIME = 3;
constexpr int FE_EVENT_CONTROLLERS_CHANGED = 143;

// What the in-game screens remember between the listener and the commands.
struct InGameScreenState {
  PauseEventPayload last;
  bool recordingPaused;
  std::int32_t savedMenuMachine;
  std::int32_t lastSubMenu;
};
const InGameScreenState& FE_inGameState();

// Registers the listener for events 162 and 163 (the bus keeps one entry per
// listener), clears the recording-paused flag and starts the popups' match;
// called each time the match
// is entered, after the director's listeners, so that a menu answered at once
// finds the match already halted.
void FE_registerPauseListener();
void FE_onPauseEvent(int id, const void* payload);

// The page of the in-match menu last opened (by its stored kind), the pause
// page when the kind leaves the choice to others: where a page that stood in
// for it (the replay screen) goes back to.
const char* FE_lastMenuPage();

// True when the string holds exactly the text.
bool FE_textEquals(const System::KovaString& string, const char* text);

// The quit mark of an online match's machine (0 or 1): set when the user on
// that machine gave the match up.
std::int32_t FE_matchQuitMark(std::int32_t machine);
void FE_setMatchQuitMark(std::int32_t machine, std::int32_t mark);

// Program-start state again: no page, first entry, no stored event, no marks.
void FE_resetInGameScreens();
