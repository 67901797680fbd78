// The effects chain and the environments. A software environment of kind 1 is
// a network of processing units read from a packed effects description
// (big-endian words: a 56-byte header with the node and link counts of the
// variants for 1..6 channels, then each variant's node and link records); the
// mixer runs it on the effects bus after the buses, while sound arrives and
// for 3000 blocks after. The hardware environment stands for a sound card's
// reverb, which this platform does not offer: its record is kept and applying
// it reports -1.
#pragma once

#include <cstdint>

struct SndEnvironment {
  std::uint16_t kind;
  std::uint8_t send;
  std::uint32_t data;  // software kind 1: the description's 32-bit address
  std::uint32_t extra;  // software kind 1: the description's size in bytes
};

constexpr std::uint32_t SND_ENV_SOFTWARE = 0x10;
constexpr std::uint32_t SND_ENV_HARDWARE = 0x80;
constexpr int SND_EFFECTS_HEADER = 56;
constexpr int SND_EFFECTS_IDLE_BLOCKS = 3000;

// mask: bit 0x10 the software environment, 0x80 the hardware one (send
// levels: 0x80 and 0x100); none of bits 0x08..0x100 selects both; the low
// three bits must be 0. 0, -10, or -8 for an environment index other than 0.
int SND_setEnvironment(std::uint32_t mask, int send, int kind, std::uint32_t data, std::uint32_t extra);
const SndEnvironment& SND_environment(bool hardware);

// Loads the description (size bytes) for the output rate and channels. False,
// with a message and the chain cleared, when it does not fit its size.
bool SND_effectsLoad(int rate, const std::uint8_t* description, std::uint32_t size);
void SND_effectsClear();
// The mixer's effects hook.
void SND_effectsProcess(int frames);
// The chosen variant (0 none) and the times the network has run, for tests.
int SND_effectsVariant();
std::uint32_t SND_effectsRuns();
