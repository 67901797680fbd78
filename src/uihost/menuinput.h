// The integration's input side, shared between its files: the input word of
// the input system, the random-input tester's cool-down and the developer
// aids that run on each pad word.
#pragma once

#include <cstdint>

bool ZYMINTEGRATION_newInput();
void ZYMINTEGRATION_releaseInput();
// The input of the frame produced events: the tester holds off for 90 frames.
void ZYMINTEGRATION_gremlinCooldown(std::int32_t events);
bool INPUT_controllingMachineIsLocal(std::int32_t localMachine);
// Automatic presses, scripted menu commands, the language cycler and the
// performance-overlay toggle for one pad word; the events sent.
std::int32_t ZYMINTEGRATION_developerAids(std::uint32_t padWord);
// The services' link control word (0 without them) and pause state.
std::int32_t UIHOST_link(std::int32_t command);
bool UIHOST_matchPaused();
void UIHOST_confineCursor(bool on, std::int32_t x, std::int32_t y);
