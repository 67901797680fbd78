// The game flow: the once-per-run start and end of the front end, the ordered
// work on entering and leaving the front end and the match, the match support
// files, the loading screen, the hand-over to the online lobby, the match
// (re)start that seeds the simulation, and the main flow that alternates
// between front end and match. Main thread only, except the lobby's completion
// callback.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Front end ---------------------------------------------------------------------------
void FE_init();
void FE_shutdown();
void FE_enter();
void FE_leave();
// Stores the front-end-running flag, then looks up the kit colours, imports the
// link-feature test file and counts an auto-exit front-end pass.
void FE_setRunning(bool running);
// Sets the quit flag, ends the front end and asks a running match to quit.
void FE_requestQuit();
bool FE_quitRequested();
// Sets the start-online-flow flag when the browser component can be made.
bool FE_armOnlineFlow();
bool FE_onlineFlowPending();
// The online flow the front-end loop runs when it is pending.
void FE_runOnlineFlow();
// The lobby's completion callback: sets the online-flow-finished flag.
void FE_onLobbyFlowDone();
bool FE_onlineFlowFinished();
void FE_clearOnlineFlowFinished();
// Assigns controllers 1-7 to sides from SIDE_SELECT ('h' home, 'a' away,
// '-' none; other characters are skipped).
void FE_applySideSelect();
void FE_applySideSelect(const char* text);
// The front-end font slots (-1: none).
std::int32_t FE_fontSlot(int which);

// --- Match ------------------------------------------------------------------------------
void BE_enter();
void BE_leave();
void BE_startMatch(bool restart);
void BE_prepareMatch(bool restart);
void BE_showLoadingScreen();
void BE_loadingProgress();
void BE_endOnlineMode();
// An auto-exit match pass prints, once, on the alert channel:
// "FINAL <home id> <away id> <home goals>-<away goals> clock <seconds>+<stoppage> ticks <frames> seed <seed>".
void BE_printFinalLine();

// The match support files: requested at start-up, loaded by the front end (or
// at front-end entry with SKIP_FE / SKIP_TITLE), kept for the run.
void BE_requestMatchArchives();
void BE_loadMatchArchives();
void BE_initSupport();
void BE_freeMatchArchives();
void BE_shutdownSupport();
constexpr int MATCH_SUPPORT_FILES = 10;
// The loaded file of table row i (null when not loaded) and its name.
// Installs the services the match core drives in the subsystems above it
// (their tables and hooks); the main flow runs it once at start-up.
void BE_installMatchServices();
void* BE_matchSupportFile(int i);
const char* BE_matchSupportFileName(int i);
bool BE_matchArchivesRequested();

namespace System {

bool isFrontEndActive();
// Clearing the flag ends the front-end loop at its next pass (the match follows).
void setFrontEndActive(bool running);
void startOnlineLobbyFlow();
std::int32_t getPatchVersion();
// The passes of the front-end/match alternation so far.
std::int32_t gameCounter();
// The main flow: start-up, the alternation, shutdown; ends the process.
[[noreturn]] void runGame(int argc, const char* const* argv);

}  // namespace System
