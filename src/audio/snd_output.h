// The library's output: the ring on the port's output device, the mixer
// thread, one mixer round with its latency estimate, and the control-tick
// scheduler that slices rendering at 10 ms of output.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/snd_heap.h"

namespace port {
struct AudioOut;
struct Thread;
}  // namespace port

// A node of the update list: its callback runs at the update period.
struct SndUpdateNode {
  SndNode link;
  void (*callback)(void* argument);
  void* argument;
};

struct SndOutput {
  port::AudioOut* device = nullptr;
  std::uint32_t bytesPerFrame = 4;
  std::int32_t ringFrames = 0;
  std::int32_t writePos = 0;
  std::uint32_t roundStart = 0;
  std::uint32_t prevRoundStart = 0;
  float latency = 15.0f;
  std::uint16_t latencyFloor = 15;
  std::int32_t recentPeak = 10;
  std::int16_t windowCountdown = 0;
  std::int32_t untilTick = 0;
  std::uint32_t ticks = 0;
  std::int32_t rendered = 0;
  float updatePeriod = 20.0f;
  float updateAccum = 0.1f;
  std::int32_t updateCounter = 0;
  std::int32_t lastUpdateSeen = 0;
  SndList updateList{};
  std::atomic<bool> running{false};
  std::atomic<bool> active{false};
  port::Thread* thread = nullptr;
  std::uint64_t rounds = 0;
  std::uint32_t virtualMs = 0;  // the clock of the null and clocked devices
  std::uint64_t clockedFrames = 0;
  std::uint64_t clockedMs = 0;
};

extern SndOutput g_sndOut;

// The device probe: 0 or -1, -10, -18; the largest channel count that opens
// (1, 2, 4, or 5 for six) and which of 1, 2, 4 and 6 channels open.
int SND_probeOutput(int* hardwareVoices, int* reverb, std::uint8_t* maxChannels, std::uint8_t formats[4]);
// Opens the ring, zeroes and plays it, and starts the mixer thread (SDL device only).
int SND_startOutput(float updatePeriodMs);
int SND_stopOutput();
// One mixer round (the mixer thread holds the lock around it).
void SND_mixerRound();
// Renders n frames at p with the control ticks and update callbacks on the way.
void SND_renderTicked(std::int16_t* p, int n);
// The output's clock: the port's tick clock on the SDL device, a virtual one otherwise.
std::uint32_t SND_outputNow();
