// The end-of-match screen as the match meets it: when the period-end whistle
// says the match is decided it holds the match and ends the match pass
// through the game flow (which installs how).
#pragma once

#include <cstdint>

// Registers the screen's listener (with the front end's match result listeners).
void ENDOFMATCH_register();
// How the screen ends the match pass: the game flow's exit code setter.
using EndOfMatchExit = void (*)(std::int32_t exitCode);
void ENDOFMATCH_setGameFlowExit(EndOfMatchExit exit);
// The exit code the screen hands over: back to the front end.
constexpr std::int32_t ENDOFMATCH_EXIT_CODE = 2;
