// Match input polling, user interrupts and the replay viewer clock.
#pragma once

#include <cstdint>

// The input command system as this module reaches it (command, data, value);
// tests put a scripted one in its place.
using BE_InputControl = std::intptr_t (*)(std::int32_t command, void* data, std::intptr_t value);
void BE_setInputControl(BE_InputControl control);  // null restores the input system
std::intptr_t BE_inputControl(std::int32_t command, void* data, std::intptr_t value);

void BE_initInput();
// 0 when no input record was fetched (the step loop then stops), else 1.
std::int32_t BE_pollInput();
void BE_beginAttract();
// 1 when the interrupt is accepted.
std::int32_t BE_acceptInterrupt(std::int32_t kind);
std::int32_t BE_interruptibleWord();
std::int32_t BE_attractActivityMark();

// Replay viewer clock (positions in 16.16 frames).
void BE_initReplay(std::uint32_t bufferBytes);
void BE_shutdownReplay();
void BE_startReplayView();
void BE_stopReplayView();
void BE_setReplaySpeed(std::int32_t speed);
std::int32_t BE_replaySpeed();
void BE_moveReplay(std::int32_t delta, bool onlyWhilePlaying);
void BE_setReplayPercent(std::int32_t percent);
std::int32_t BE_replayPercent();
// The position in percent of the replay, with its fraction (100 for a replay
// of one frame or none).
double BE_replayPercentExact();
void BE_advanceReplay(std::int32_t stepLength);
bool BE_isReplayViewPlaying();
std::int32_t BE_replayLength();
std::int32_t BE_replayPosition();
// Starts the view on a replay of the given length without the recorder (for tests).
void BE_startReplayViewOfLength(std::int32_t frames);

// The replay-entered mark; clearing it also resets the rate word.
void BE_markReplayEntered();
bool BE_isReplayEntered();
void BE_clearReplayEntered();
