// Processing units: the pull protocol every sample producer and filter of the
// sound library follows.
//
// A unit writes `count` float samples (16-bit scale) into B and may use A as
// scratch. A unit with an input first calls input.process(count, B, A, own
// tag), which leaves the input's samples in A, then writes its result from A
// into B. A result of 0 or less stops the pull and is passed up unchanged.
#pragma once

#include <cstdint>

struct SndUnit;
using SndProcessFn = int (*)(SndUnit* unit, int count, float* a, float* b, int tag);
using SndDestroyFn = void (*)(SndUnit* unit);

struct SndUnit {
  SndProcessFn process;
  SndDestroyFn destroy;
  SndUnit* input1;
  SndUnit* input2;
  // Cleared at init. On a voice chain the first links back towards the head;
  // the effects network records link targets in them.
  void* spare[2];
  std::uint16_t order;
  std::uint8_t tag;
  std::uint8_t pad;
};

// Clears the header and sets its process function.
void SND_unitInitHeader(SndUnit* unit, SndProcessFn process);

// Pulls count samples from the unit's input 1 into dst (using scratch), or -1
// when there is no input.
inline int SND_unitPull(SndUnit* unit, int count, float* scratch, float* dst) {
  SndUnit* in = unit->input1;
  if (!in) return -1;
  return in->process(in, count, scratch, dst, unit->tag);
}

// The largest count a unit may be asked for, and the size of the mixer's two
// float scratch buffers: a resampler at its largest ratio over a block, below
// it a pitch-shift unit that needs up to twice its output plus two windows.
constexpr int SND_MAX_BLOCK = 256;
constexpr int SND_SCRATCH_SAMPLES = 4096;
