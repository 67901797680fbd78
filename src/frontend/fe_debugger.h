// The front-end debugger: a development screen that stands in for a match.
// It lists the next fixture's squads, takes an entered or fixed result (or
// match settings for simulated play) and runs the result through the
// competition manager's after-match steps; a screen-flow word tells the page
// what follows. Its handlers are "data_fe_debugger_check", "data_fe_debugger",
// "game_fe_debugger" and "data_screen_flow".
#pragma once

#include <cstdint>

#include "platform/guirequests.h"
#include "platform/kstring.h"

// Only development builds carry the online branch, which hands a fixed
// result to the online service; a release build neither offers the debugger
// in the online flow nor acts on it there.
#ifdef NDEBUG
inline constexpr bool FEDEBUGGER_ONLINE_BRANCH = false;
#else
inline constexpr bool FEDEBUGGER_ONLINE_BRANCH = true;
#endif

// "use_debugger" as a build with or without the online branch answers it.
bool FEDEBUGGER_useDebugger(bool onlineBranch);
// "game_fe_debugger" as a build with or without the online branch runs it.
void FEDEBUGGER_run(const GUI::UrlParams& params, bool onlineBranch);
// The screen-flow word: 0 settings applied, 1 next match, 2 training weeks
// first, 3 season over, 4 online flow.
std::int32_t FEDEBUGGER_screenFlow();
// Program-start state: screen flow 1, no settings taken yet.
void FEDEBUGGER_reset();
