// The resampler unit with its linear and four-point cubic kernels, and the
// processor flags that choose between equal kernels.
#pragma once

#include <cstdint>

#include "audio/dsp_unit.h"

// Processor flags: bit 0 always, bit 1 SSE usable, bit 2 the other vendor's
// extension.
constexpr std::uint32_t SND_CPU_BASE = 1;
constexpr std::uint32_t SND_CPU_SSE = 2;
constexpr std::uint32_t SND_CPU_EXT = 4;

// What the processor and the system answer. The default probe asks the
// processor's identity instruction; on x86-64 it reports SSE and never the
// other vendor's extension, and the system is never the oldest one (which did
// not save SSE state). Tests replace it.
struct SndProcessorAnswers {
  bool cpuidAvailable;
  std::uint32_t highestLeaf;  // leaf 0
  std::uint32_t leaf1Edx;     // feature word of leaf 1
  std::uint32_t extLeaf1Edx;  // feature word of leaf 0x80000001
  bool oldestSystem;
};
using SndProcessorProbe = SndProcessorAnswers (*)();
// Null restores the default probe.
void SND_setProcessorProbe(SndProcessorProbe probe);

bool SND_cpuidAvailable();
void SND_cpuid(std::uint32_t out[4], std::uint32_t leaf);
std::uint32_t SND_detectProcessor();

// Writes count outputs from x starting at integer position i and fraction f
// (16.16), advancing by ratio after each; i and f are updated.
using SndResampleKernel = void (*)(int count, const float* x, float* out, std::int32_t* i, std::uint32_t* f,
                                   std::uint32_t ratio);
void SND_kernelLinear(int count, const float* x, float* out, std::int32_t* i, std::uint32_t* f, std::uint32_t ratio);
void SND_kernelCubic(int count, const float* x, float* out, std::int32_t* i, std::uint32_t* f, std::uint32_t ratio);

struct SndResampler {
  SndUnit header;
  std::uint32_t ratio;     // 16.16, 0x10000 = one input per output
  std::uint32_t fraction;  // only the fraction is kept between calls
  SndResampleKernel kernel;
  std::int16_t primed;
  std::int16_t lead;  // 1 for the cubic kernels, 0 for the linear ones
  float saved[4];
};

void SND_resamplerInit(SndResampler* unit, std::uint32_t flags, bool highQuality);
void SND_resamplerSetRatio(SndResampler* unit, std::uint32_t ratio);
