/*
 * Answers which processor features the sound code may use, and changes the playback rate of a
 * voice by interpolating between its input samples. The resampler is a unit that pulls what it
 * needs from its source on each call. Its ratio is input samples per output sample in 16.16 fixed
 * point, so 0x10000 is unchanged speed. The last four input samples and the fraction are kept
 * between calls, so that blocks join without a gap.
 */
#include "audio/dsp_resample.h"

#include <cstring>

#include "port/cpu.h"

namespace {

SndProcessorAnswers defaultProbe() {
  SndProcessorAnswers a{};
  a.cpuidAvailable = port::cpuidAvailable();
  if (!a.cpuidAvailable) return a;
  a.highestLeaf = port::cpuid(0).eax;
  if (a.highestLeaf >= 1) a.leaf1Edx = port::cpuid(1).edx;
  a.extLeaf1Edx = 0;  // the other vendor's extension is never reported
  a.oldestSystem = false;
  return a;
}

SndProcessorProbe g_probe = defaultProbe;

}  // namespace

// Null brings back the default probe. Answers are not cached, so a new probe counts from the next
// query.
void SND_setProcessorProbe(SndProcessorProbe probe) { g_probe = probe ? probe : defaultProbe; }

bool SND_cpuidAvailable() { return g_probe().cpuidAvailable; }

void SND_cpuid(std::uint32_t out[4], std::uint32_t leaf) {
  SndProcessorAnswers a = g_probe();
  std::memset(out, 0, 4 * sizeof(std::uint32_t));
  if (!a.cpuidAvailable) return;
  if (leaf == 0) out[0] = a.highestLeaf;
  if (leaf == 1) out[3] = a.leaf1Edx;
  if (leaf == 0x80000001u) out[3] = a.extLeaf1Edx;
}

std::uint32_t SND_detectProcessor() {
  SndProcessorAnswers a = g_probe();
  std::uint32_t flags = SND_CPU_BASE;
  if (!a.cpuidAvailable || a.highestLeaf == 0) return flags;
  if ((a.leaf1Edx & (1u << 25)) && !a.oldestSystem) flags = SND_CPU_BASE | SND_CPU_SSE;
  // The default probe reports 0 here, so this flag can only come from a replacement probe.
  if (a.extLeaf1Edx & (1u << 31)) flags |= SND_CPU_EXT;
  return flags;
}

// Kernels ----------------------------------------------------------------------
// One scalar kernel per formula; the processor flags only pick between equal
// kernels. t = f / 65536 exactly.

void SND_kernelLinear(int count, const float* x, float* out, std::int32_t* ip, std::uint32_t* fp,
                      std::uint32_t ratio) {
  std::int32_t i = *ip;
  std::uint32_t f = *fp;
  for (int n = 0; n < count; ++n) {
    float t = static_cast<float>(f) * (1.0f / 65536.0f);
    float x0 = x[i];
    out[n] = x0 + (x[i + 1] - x0) * t;
    // The carry out of the low 16 bits moves the index: from 0 with ratio 0x18000 the positions
    // are 0, 1.5 and 3.
    f += ratio;
    i += static_cast<std::int32_t>(f >> 16);
    f &= 0xFFFF;
  }
  *ip = i;
  *fp = f;
}

void SND_kernelCubic(int count, const float* x, float* out, std::int32_t* ip, std::uint32_t* fp,
                     std::uint32_t ratio) {
  std::int32_t i = *ip;
  std::uint32_t f = *fp;
  for (int n = 0; n < count; ++n) {
    float t = static_cast<float>(f) * (1.0f / 65536.0f);
    float x0 = x[i - 1], x1 = x[i], x2 = x[i + 1], x3 = x[i + 2];
    float a = (3.0f * (x1 - x2) - x0 + x3) / 2.0f;
    float b = 2.0f * x2 + x0 - (5.0f * x1 + x3) / 2.0f;
    float c = (x2 - x0) / 2.0f;
    // The curve passes through the samples: t = 0 gives x1, and t approaching 1 leads to x2.
    out[n] = a * (t * t * t) + b * (t * t) + c * t + x1;
    f += ratio;
    i += static_cast<std::int32_t>(f >> 16);
    f &= 0xFFFF;
  }
  *ip = i;
  *fp = f;
}

namespace {

int resamplerProcess(SndUnit* u, int count, float* a, float* b, int tag) {
  (void)tag;
  // The cast relies on the header being the first member of SndResampler.
  auto* r = reinterpret_cast<SndResampler*>(u);
  const int h = r->lead;
  if (r->ratio == 0) {
    // A paused voice: silence, nothing pulled, the position kept.
    std::memset(b, 0, static_cast<std::size_t>(count) * sizeof(float));
    return count;
  }
  auto fail = [r](int result) {
    // Marking the cleared samples as primed makes the next call continue from silence.
    std::memset(r->saved, 0, sizeof r->saved);
    r->primed = 1;
    return result;
  };
  if (r->ratio == 0x10000) {
    int total;
    int result;
    if (r->primed) {
      // The next sample due is saved[h]; for the cubic kernel saved[0] is the one before it. The
      // block ends up 4 - h samples longer than count, so b needs that extra room.
      for (int k = h; k < 4; ++k) b[k - h] = r->saved[k];
      result = SND_unitPull(u, count, a, b + (4 - h));
      total = count + 4 - h;
    } else {
      total = count + 4 - h;
      result = SND_unitPull(u, total, a, b);
    }
    if (result <= 0) return fail(result);
    r->primed = 1;
    std::memcpy(r->saved, b + total - 4, sizeof r->saved);
    return count;
  }
  // Whole input samples the position advances, in 64 bits so the product cannot overflow. For 256
  // outputs at ratio 0x18000 and fraction 0x8000 it is 384.
  const std::uint64_t needed = (r->fraction + static_cast<std::uint64_t>(count) * r->ratio) >> 16;
  int result = 1;
  if (r->primed) {
    std::memcpy(a, r->saved, sizeof r->saved);
    // When the position stays within the saved samples nothing is pulled.
    if (needed > 0) result = SND_unitPull(u, static_cast<int>(needed), b, a + 4);
  } else {
    for (int k = 0; k < h; ++k) a[k] = 0.0f;
    result = SND_unitPull(u, static_cast<int>(needed) + 4 - h, b, a + h);
  }
  if (result <= 0) return fail(result);
  r->primed = 1;
  std::int32_t i = 0;
  std::uint32_t f = r->fraction;
  r->kernel(count, a + h, b, &i, &f, r->ratio);
  r->fraction = f & 0xFFFF;
  // The index has advanced by exactly the needed count, so these four are the last samples in a.
  std::memcpy(r->saved, a + i, sizeof r->saved);
  return count;
}

}  // namespace

void SND_resamplerInit(SndResampler* unit, std::uint32_t flags, bool highQuality) {
  SND_unitInitHeader(&unit->header, resamplerProcess);
  unit->ratio = 0;
  unit->fraction = 0;
  unit->primed = 0;
  unit->lead = highQuality ? 1 : 0;
  std::memset(unit->saved, 0, sizeof unit->saved);
  // SSE, the other vendor's extension and the plain unit share one kernel per formula.
  (void)flags;
  unit->kernel = highQuality ? SND_kernelCubic : SND_kernelLinear;
}

// Position and saved samples stay, so the rate can change between blocks. Until the first call the
// ratio is 0 and the unit gives silence.
void SND_resamplerSetRatio(SndResampler* unit, std::uint32_t ratio) { unit->ratio = ratio; }
