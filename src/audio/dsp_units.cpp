/*
 * Implements the sources and filters that a pull chain is built from, plus the registry that
 * creates sources by sound format. A consumer calls process on the last unit; a filter such as the
 * gain first pulls its input into A, with B as scratch, then writes its result to B. The unit
 * structs begin with an SndUnit header, which is what lets a process function cast the header
 * pointer back to its own struct. An init or create function must run before the first pull.
 * Filter memory stays in the unit between calls, so blocks must be pulled in order.
 */
#include "audio/dsp_units.h"

#include <cmath>
#include <cstring>

#include "audio/dsp_resample.h"
#include "audio/snd_heap.h"

// Both allocation hooks start out null, so SND_dspAlloc returns null and SND_dspFree does nothing
// until they are installed. The processor flags are filled in during static initialisation.
SndDspHooks g_sndDsp = {0, nullptr, nullptr, SND_detectProcessor()};

void* SND_dspAlloc(std::uint32_t bytes) { return g_sndDsp.alloc ? g_sndDsp.alloc(bytes) : nullptr; }
void SND_dspFree(void* block) {
  if (g_sndDsp.free) g_sndDsp.free(block);
}

void SND_unitInitHeader(SndUnit* unit, SndProcessFn process) {
  // Clears the header alone. Fields that follow it in a larger unit keep their old contents, so
  // each init function has to set them itself.
  std::memset(unit, 0, sizeof *unit);
  unit->process = process;
}

namespace {

void copy(float* dst, const float* src, int n) { std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float)); }

// Memory source ------------------------------------------------------------------

int memorySourceProcess(SndUnit* u, int count, float*, float* b, int) {
  auto* m = reinterpret_cast<SndMemorySource*>(u);
  // A null pointer ends the pull with 0. The source holds no length, so whoever sets the pointer
  // must make sure count floats can be read on each call.
  if (!m->data) return 0;
  copy(b, m->data, count);
  m->data += count;
  return count;
}

// Tee ------------------------------------------------------------------------------

int teeProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* t = reinterpret_cast<SndTee*>(u);
  // The two flags make calls alternate: pull, serve, pull, serve. Both consumers must therefore
  // ask once per step and for the same count, or one of them gets the other's block.
  if (t->pull || !t->served) {
    // The pull call: input into A, A to B and to the hold buffer.
    if (count > t->capacity) {
      // The new buffer is obtained before the old one is released, so a failed allocation leaves
      // hold and capacity valid. The old samples need no copying because the pull below overwrites
      // them.
      float* grown = static_cast<float*>(SND_heapAlloc(static_cast<std::uint32_t>(count) * sizeof(float)));
      if (!grown) return 0;
      SND_heapFree(t->hold);
      t->hold = grown;
      t->capacity = count;
    }
    int r = SND_unitPull(u, count, b, a);
    // A stopped input leaves pull unchanged, so the next call tries the input again instead of
    // serving an old block.
    if (r <= 0) return r;
    copy(b, a, count);
    copy(t->hold, a, count);
    t->pull = 0;
    t->served = 1;
    return r;
  }
  copy(b, t->hold, count < t->capacity ? count : t->capacity);
  t->pull = 1;
  return count;
}

void teeDestroy(SndUnit* u) {
  auto* t = reinterpret_cast<SndTee*>(u);
  SND_heapFree(t->hold);
  t->hold = nullptr;
}

// Sum ----------------------------------------------------------------------------

int sumProcess(SndUnit* u, int count, float* a, float* b, int tag) {
  auto* s = reinterpret_cast<SndSum*>(u);
  if (count > s->capacity) {
    float* grown = static_cast<float*>(SND_heapAlloc(static_cast<std::uint32_t>(count) * sizeof(float)));
    if (!grown) return 0;
    SND_heapFree(s->scratch);
    s->scratch = grown;
    s->capacity = count;
  }
  SndUnit* in1 = u->input1;
  SndUnit* in2 = u->input2;
  // Input 1 writes straight into B with A as its scratch. Input 2 gets A as scratch too but writes
  // to the private buffer, because B already holds the first signal. The caller's tag is passed on
  // here, not the unit's own. With no input 1 the result is 0, even if input 2 exists.
  int r = in1 ? in1->process(in1, count, a, b, tag) : 0;
  if (r <= 0) return r;
  if (in2) {
    int r2 = in2->process(in2, count, a, s->scratch, tag);
    if (r2 <= 0) return r2;
    for (int i = 0; i < count; ++i) b[i] += s->scratch[i];
  }
  return r;
}

void sumDestroy(SndUnit* u) {
  auto* s = reinterpret_cast<SndSum*>(u);
  SND_heapFree(s->scratch);
  s->scratch = nullptr;
}

// All-pass delay -----------------------------------------------------------------

int allPassProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* ap = reinterpret_cast<SndAllPass*>(u);
  int r = SND_unitPull(u, count, b, a);
  if (r <= 0) return r;
  float* line = ap->line;
  int pos = ap->position;
  for (int i = 0; i < count; ++i) {
    float d = line[pos];
    // The line stores v = x + g*d and the output is d - g*v, which gives equal gain at all
    // frequencies and changes only the phase. The tiny constant keeps the feedback from decaying
    // into denormal numbers, which are slow on many processors.
    float v = ap->g * d + a[i] + 1e-20f;
    b[i] = d - ap->g * v;
    line[pos] = v;
    // Read and write share one position, so a stored value comes back exactly length samples
    // later.
    if (++pos >= ap->length) pos = 0;
  }
  ap->position = pos;
  return r;
}

void allPassDestroy(SndUnit* u) {
  auto* ap = reinterpret_cast<SndAllPass*>(u);
  SND_heapFree(ap->allocation);
  ap->allocation = nullptr;
  ap->line = nullptr;
}

// Gain ---------------------------------------------------------------------------

int gainProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* g = reinterpret_cast<SndGain*>(u);
  int r = SND_unitPull(u, count, b, a);
  if (r <= 0) return r;
  for (int i = 0; i < count; ++i) b[i] = g->factor * a[i];
  return r;
}

// Resonator ----------------------------------------------------------------------

bool resonatorBypass(const SndResonator* s) {
  // The factor is 2/pi: the bandwidth must stay below it times the rate so that r = 1 -
  // pi*bandwidth/rate stays above -1. At 48000 Hz the limit is about 30558 Hz. The test is written
  // as a negated conjunction so that a NaN also selects the bypass.
  return !(s->rate * 0.63661975f > s->bandwidth && s->frequency > 0.0f && s->frequency < s->rate / 2.0f);
}

int resonatorProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* s = reinterpret_cast<SndResonator*>(u);
  int r = SND_unitPull(u, count, b, a);
  if (r <= 0) return r;
  if (resonatorBypass(s)) {
    copy(b, a, count);
    return r;
  }
  // The history is kept in locals during the loop and stored afterwards. A bypassed block returns
  // earlier and leaves y1 and y2 as they were.
  float y1 = s->y1, y2 = s->y2;
  for (int i = 0; i < count; ++i) {
    float y = s->scale * (a[i] + 1e-20f) + 2.0f * s->c * s->r * y1 - s->r2 * y2;
    b[i] = y;
    y2 = y1;
    y1 = y;
  }
  s->y1 = y1;
  s->y2 = y2;
  return r;
}

// FIR ----------------------------------------------------------------------------

int firProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* f = reinterpret_cast<SndFir*>(u);
  int r = SND_unitPull(u, count, b, a);
  if (r <= 0) return r;
  float* p = f->past;  // p[k] = x[n-1-k]
  const float* c = f->c;
  for (int i = 0; i < count; ++i) {
    float x = a[i];
    // This runs before the shift, so p[3] is x[n-4], the centre tap, and x with p[7] forms the
    // outer pair. The filter therefore delays its signal by four samples.
    b[i] = c[0] * p[3] + c[1] * (p[2] + p[4]) + c[2] * (p[1] + p[5]) + c[3] * (p[0] + p[6]) + c[4] * (x + p[7]);
    std::memmove(p + 1, p, 7 * sizeof(float));
    p[0] = x;
  }
  return r;
}

constexpr float kPi = 3.14159265358979f;

// Windows the centre and taps (k = 1..4) and divides by |s|, the gain the
// design normalises.
void firFinish(SndFir* f, float centre, const float taps[5], bool highPass, float addToCentre) {
  float c[5];
  for (int k = 0; k < 5; ++k) {
    // A Hamming window indexed from the centre: k = 0 gives 1.0, k = 2 gives 0.54 and k = 4 gives
    // 0.08.
    float h = 0.54f - 0.46f * std::cos(static_cast<float>(4 - k) * kPi / 4.0f);
    c[k] = (k == 0 ? centre : taps[k]) * h;
  }
  c[0] += addToCentre;
  // Measures the gain where the response should be 1. For a high-pass that is half the sample
  // rate, where neighbouring samples alternate in sign and the odd taps are subtracted; otherwise
  // it is the plain sum, the gain at zero frequency.
  float s = highPass ? c[0] - 2.0f * c[1] + 2.0f * c[2] - 2.0f * c[3] + 2.0f * c[4]
                     : c[0] + 2.0f * (c[1] + c[2] + c[3] + c[4]);
  s = std::fabs(s);
  // A low-pass with cutoff 0 ends up here: centre and taps are all 0, so the sum is 0 and dividing
  // by it would fill the coefficients with NaN.
  if (!(s > 0.0f) || !std::isfinite(s)) {
    // A design that cannot be normalised passes its input.
    c[0] = 1.0f;
    c[1] = c[2] = c[3] = c[4] = 0.0f;
    s = 1.0f;
  }
  for (int k = 0; k < 5; ++k) f->c[k] = c[k] / s;
}

void passThrough(SndFir* f) {
  f->c[0] = 1.0f;
  f->c[1] = f->c[2] = f->c[3] = f->c[4] = 0.0f;
}

// Looping sample source --------------------------------------------------------------

float sampleAt(const SndLoopingSource* s, std::int32_t i) {
  if (s->pcm16) {
    std::int16_t v;
    // Copying the bytes avoids a misaligned 16-bit read, since data is a plain byte pointer.
    std::memcpy(&v, s->data + 2 * static_cast<std::ptrdiff_t>(i), 2);
    return static_cast<float>(v);
  }
  return SND_byteTable()[s->data[i]];
}

int loopingProcess(SndUnit* u, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndLoopingSource*>(u);
  // An empty sample plays as silence and still reports 1, so the chain above keeps running.
  if (!s->data || s->end < 0) {
    std::memset(b, 0, static_cast<std::size_t>(count) * sizeof(float));
    return 1;
  }
  int n = 0;
  while (n < count) {
    // The end is inclusive, hence the + 1. With end 9, loopStart 4, position 8 and count 5, the
    // first run copies samples 8 and 9, the position wraps to 4, and the second run copies 4 to 6.
    // The loop finishes because the create function keeps loopStart at or below end, so a run is
    // never empty.
    std::int32_t run = s->end - s->position + 1;
    if (run > count - n) run = count - n;
    if (s->pcm16) {
      for (std::int32_t k = 0; k < run; ++k) b[n + k] = sampleAt(s, s->position + k);
    } else {
      const float* table = SND_byteTable();
      for (std::int32_t k = 0; k < run; ++k) b[n + k] = table[s->data[s->position + k]];
    }
    n += run;
    s->position += run;
    // Counts on across loop wraps, so the position query reports total samples played and not the
    // place within the sample.
    s->delivered += run;
    if (s->position > s->end) s->position = s->loopStart;
  }
  return 1;
}

int loopingPosition(SndUnit* u) { return reinterpret_cast<SndLoopingSource*>(u)->delivered; }

}  // namespace

void SND_memorySourceInit(SndMemorySource* unit, const float* data) {
  SND_unitInitHeader(&unit->header, memorySourceProcess);
  unit->data = data;
}

void SND_memorySourceReset(SndMemorySource* unit) {
  // Detaches the inputs and the data; the next pull then returns 0 until a new pointer is set.
  unit->header.input1 = unit->header.input2 = nullptr;
  unit->data = nullptr;
}

void SND_teeInit(SndTee* unit) {
  SND_unitInitHeader(&unit->header, teeProcess);
  unit->header.destroy = teeDestroy;
  unit->hold = nullptr;
  unit->capacity = 0;
  unit->served = 0;
  // Starts in the pull state, so the first consumer fetches the input.
  unit->pull = 1;
}

void SND_sumInit(SndSum* unit) {
  SND_unitInitHeader(&unit->header, sumProcess);
  unit->header.destroy = sumDestroy;
  unit->scratch = nullptr;
  unit->capacity = 0;
}

int SND_primeAtLeast(int n) {
  int i = n < 3 ? 3 : n;
  for (;; ++i) {
    int s = 0;
    while ((s + 1) * (s + 1) <= i) ++s;
    bool prime = true;
    for (int k = 2; k <= s + 1 && k < i; ++k)
      if (i % k == 0) {
        prime = false;
        break;
      }
    if (prime) return i;
  }
}

bool SND_allPassInit(SndAllPass* unit, int gain, int delayMs256, int rate256) {
  SND_unitInitHeader(&unit->header, allPassProcess);
  unit->header.destroy = allPassDestroy;
  if (gain < 0) gain = 0;
  if (gain > 255) gain = 255;
  // The halving drops the lowest bit, so 254 and 255 both give 1.0, and 128 gives 64/127.
  unit->g = static_cast<float>(gain / 2) / 127.0f;
  unit->minusG = -unit->g;
  std::int64_t delayMs = delayMs256 > 0 ? delayMs256 / 256 : 0;
  std::int64_t rate = rate256 > 0 ? rate256 / 256 : 0;
  // The delay in groups of 16 samples. For 50 ms at 22050 Hz: 22050/16 = 1378, 50*1378/1000 = 68,
  // the next prime is 71, and the line becomes 1136 samples.
  std::int64_t product = delayMs * (rate / 16) / 1000;
  // A line of at most a second at 48 kHz keeps a bad description inside the heap.
  if (product > 3001) product = 3001;
  unit->length = 16 * SND_primeAtLeast(static_cast<int>(product));
  unit->position = 0;
  // The 16 spare bytes leave room for rounding the start up to a 16-byte boundary. The original
  // pointer is kept in allocation because that is the one to free.
  auto bytes = static_cast<std::uint32_t>(unit->length) * sizeof(float) + 16;
  unit->allocation = SND_heapAlloc(bytes);
  if (!unit->allocation) {
    unit->line = nullptr;
    unit->length = 0;
    return false;
  }
  auto aligned = (reinterpret_cast<std::uintptr_t>(unit->allocation) + 15) & ~std::uintptr_t{15};
  unit->line = reinterpret_cast<float*>(aligned);
  std::memset(unit->line, 0, static_cast<std::size_t>(unit->length) * sizeof(float));
  return true;
}

void SND_gainInit(SndGain* unit, int value256) {
  SND_unitInitHeader(&unit->header, gainProcess);
  unit->factor = static_cast<float>(value256) / 256.0f;
}

void SND_resonatorInit(SndResonator* unit, int frequency256, int rate256, int bandwidth256, int gain) {
  SND_unitInitHeader(&unit->header, resonatorProcess);
  unit->rate = static_cast<float>(rate256) / 256.0f;
  unit->frequency = static_cast<float>(frequency256) / 256.0f;
  unit->bandwidth = static_cast<float>(bandwidth256) / 256.0f;
  unit->y1 = unit->y2 = 0.0f;
  unit->r = unit->c = unit->r2 = unit->scale = 0.0f;
  // The zero coefficients are never used in this case, as the process function makes the same test
  // and copies its input.
  if (resonatorBypass(unit)) return;
  // Extended precision, r squared rounded to single precision, the root by its series.
  const long double pi = 3.14159265358979323846L;
  long double rate = unit->rate, freq = unit->frequency, bw = unit->bandwidth;
  // r sets how fast the ringing decays: 100 Hz of bandwidth at 22050 Hz gives about 0.9858. The
  // factor 2r/(1 + r2) on the cosine puts the peak at the requested frequency, and the scale
  // compensates for the gain the feedback adds.
  long double r = 1.0L - pi * bw / rate;
  float r2 = static_cast<float>(r * r);
  long double c = std::cos(2.0L * pi * freq / rate) * 2.0L * r / (1.0L + r2);
  long double scale = SND_rootSeries(-(c * c)) * (1.0L - r2) * static_cast<long double>(gain) / 256.0L;
  unit->r = static_cast<float>(r);
  unit->c = static_cast<float>(c);
  unit->r2 = r2;
  unit->scale = static_cast<float>(scale);
}

void SND_firInit(SndFir* unit) {
  SND_unitInitHeader(&unit->header, firProcess);
  std::memset(unit->past, 0, sizeof unit->past);
  passThrough(unit);
  unit->f0 = unit->f1 = 0;
}

void SND_firLowPass(SndFir* unit, int cutoff256, int rate256) {
  unit->f0 = cutoff256;
  int rate = rate256 >> 8;
  if (rate <= 0) return passThrough(unit);
  // The cutoff as a fraction of half the sample rate: 5000 Hz at 20000 Hz gives 0.5. Redesigning
  // leaves past alone, so a cutoff can change between blocks without losing the history.
  float w = static_cast<float>(cutoff256 >> 8) * 2.0f / static_cast<float>(rate);
  float taps[5] = {};
  for (int k = 1; k < 5; ++k) taps[k] = std::sin(k * kPi * w) / (k * kPi);
  firFinish(unit, w, taps, false, 0.0f);
}

void SND_firBandPass(SndFir* unit, int low256, int high256, int rate256) {
  unit->f0 = low256;
  unit->f1 = high256;
  int rate = rate256 >> 8;
  if (rate <= 0) return passThrough(unit);
  // Shifting by 7 instead of 8 includes the factor 2 that relates the frequency to half the rate.
  float w0 = static_cast<float>(low256 >> 7) / static_cast<float>(rate);
  if (w0 > 0.8f) w0 = 0.8f;
  float w1 = static_cast<float>(high256 >> 7) / static_cast<float>(rate);
  float taps[5] = {};
  for (int k = 1; k < 5; ++k)
    taps[k] = 2.0f * std::cos(k * kPi * (w1 + w0) / 2.0f) * std::sin(k * kPi * (w1 - w0) / 2.0f) / (k * kPi);
  // The taps equal (sin(k*pi*w1) - sin(k*pi*w0))/(k*pi), written as a product, so the design is
  // one low-pass minus another and its centre is w1 - w0.
  firFinish(unit, w1 - w0, taps, false, 0.0f);
}

void SND_firHighPass(SndFir* unit, int cutoff256, int rate256) {
  unit->f0 = cutoff256;
  int rate = rate256 >> 8;
  if (rate <= 0) return passThrough(unit);
  float w = static_cast<float>(cutoff256 >> 7) / static_cast<float>(rate);
  if (w > 0.8f) w = 0.8f;
  float taps[5] = {};
  for (int k = 1; k < 5; ++k) taps[k] = -std::sin(k * kPi * w) / (k * kPi);
  // A high-pass is a unit impulse minus a low-pass: negated taps, and a centre of 1 - w once
  // addToCentre is applied.
  firFinish(unit, -w, taps, true, 1.0f);
}

bool SND_loopingSourceCreate(SndUnit* unit, SndSourceParams* params) {
  auto* s = reinterpret_cast<SndLoopingSource*>(unit);
  // Sets only process in the header and relies on SND_sourceCreate having zeroed the rest.
  unit->process = loopingProcess;
  s->data = static_cast<const std::uint8_t*>(params->data);
  s->pcm16 = params->pcm16;
  s->end = params->loopEnd;
  if (s->end >= params->count) s->end = params->count - 1;
  const std::int32_t width = s->pcm16 ? 2 : 1;
  // Limits the end to what the bytes can hold: 1000 bytes of 16-bit data and a loopEnd of 999 give
  // an end of 499. A negative end survives as the mark for an empty sample.
  if (params->bytes > 0 && s->end >= params->bytes / width) s->end = params->bytes / width - 1;
  s->loopStart = params->loopStart < 0 ? 0 : params->loopStart;
  if (s->loopStart > s->end) s->loopStart = s->end < 0 ? 0 : s->end;
  s->position = 0;
  s->delivered = 0;
  params->position = loopingPosition;
  return true;
}

// Source factories ------------------------------------------------------------------

namespace {
struct FactoryEntry {
  SndSourceFactory factory;
  std::int32_t size;
};
FactoryEntry g_factories[SND_SOURCE_CLASSES][3];
}  // namespace

// Format 9 shares class 0 with unknown codes, so SND_codecHasSource has to be asked first to tell
// them apart.
int SND_sourceClass(int formatCode) {
  switch (formatCode) {
    case 8: return 1;
    case 10: return 2;
    case 4: return 3;
    case 22: return 4;
    case 16: return 5;
    case 23: return 6;
    case 64: return 7;
    default: return 0;
  }
}

bool SND_codecHasSource(int formatCode) {
  return formatCode == 4 || formatCode == 8 || formatCode == 9 || formatCode == 10 || formatCode == 22;
}

void SND_sourceRegister(int sourceClass, int variant, SndSourceFactory factory, std::int32_t unitSize) {
  // Out-of-range indices are ignored without a report; registering a slot again replaces its
  // entry.
  if (sourceClass < 0 || sourceClass >= SND_SOURCE_CLASSES || variant < 0 || variant > 2) return;
  g_factories[sourceClass][variant] = {factory, unitSize};
}

void SND_sourceClearRegistry() { std::memset(g_factories, 0, sizeof g_factories); }

SndUnit* SND_sourceCreate(const void* data, int formatCode, const void* loopData, std::int32_t count,
                          std::int32_t loopStart, std::int32_t loopEnd, std::int32_t variant, std::int32_t streamVoice,
                          std::int32_t channel, SndPositionFn* position, std::int32_t channels,
                          std::int32_t bytes) {
  if (!SND_codecHasSource(formatCode)) return nullptr;
  int cls = SND_sourceClass(formatCode);
  // Chooses the table column from data and loopEnd. The variant argument plays no part in this and
  // is just handed to the factory.
  int var = !data ? 2 : (loopEnd > 0 ? 1 : 0);
  const FactoryEntry& e = g_factories[cls][var];
  if (!e.factory || e.size < static_cast<std::int32_t>(sizeof(SndUnit))) return nullptr;
  auto* unit = static_cast<SndUnit*>(SND_heapAlloc(static_cast<std::uint32_t>(e.size)));
  if (!unit) return nullptr;
  // Zeroing makes destroy null unless the factory sets it, which the failure path below depends
  // on.
  std::memset(unit, 0, static_cast<std::size_t>(e.size));
  SndSourceParams p{};
  p.data = data;
  p.loopData = loopData;
  p.count = count;
  p.loopStart = loopStart;
  p.loopEnd = loopEnd;
  p.variant = variant;
  p.cpuFlags = g_sndDsp.cpuFlags;
  p.pcm16 = formatCode == 9 ? 0 : 1;
  p.streamVoice = streamVoice;
  p.channel = channel;
  p.channels = channels;
  p.bytes = bytes;
  if (!e.factory(unit, &p)) {
    // destroy releases what the unit owns, and the unit's own block is freed separately. A destroy
    // function must therefore not free the unit itself.
    if (unit->destroy) unit->destroy(unit);
    SND_heapFree(unit);
    return nullptr;
  }
  unit->tag = 0;
  if (position) *position = p.position;
  return unit;
}

// Conversion and helpers ------------------------------------------------------------

void SND_convert16(int n, const std::int16_t* src, float* dst) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

const float* SND_byteTable() {
  static const struct Table {
    float v[256];
    Table() {
      // Puts 8-bit samples on the 16-bit scale: 0x80 becomes -32768 and 0x7F becomes 32512. The
      // table is built on the first call.
      for (int b = 0; b < 256; ++b) v[b] = static_cast<float>(static_cast<std::int8_t>(b)) * 256.0f;
    }
  } table;
  return table.v;
}

void SND_onePole(SndOnePoleState* state, int count, const float* in, float* out) {
  float y = state->y;
  for (int i = 0; i < count; ++i) {
    // The input is read before the output is written, so in and out may be the same buffer.
    y = y * state->a + state->b * in[i];
    out[i] = y;
  }
  state->y = y;
}

long double SND_rootSeries(long double x) {
  // 1 + x/2 - x^2/8 + x^3/16 - 5x^4/128 + 7x^5/256 - 21x^6/1024 + 33x^7/2048
  static const long double factors[6] = {-0.25L, -0.5L, -0.625L, -0.7L, -0.75L, -0.7857142857142857L};
  long double term = x / 2.0L;
  long double sum = 1.0L + term;
  for (int k = 0; k < 6; ++k) {
    // Each factor is the ratio between neighbouring series coefficients. The sum drifts from the
    // true root near x = -1, where it gives about 0.21 instead of 0, so replacing it with a
    // library square root would change resonator levels.
    term *= factors[k] * x;
    sum += term;
  }
  return sum;
}

std::int32_t SND_readBigEndian(const std::uint8_t* bytes, int length) {
  if (length < 1) return 0;
  if (length > 4) length = 4;
  std::uint32_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | bytes[i];
  if (length < 4) {
    // Moves the value's top bit into bit 31 and shifts back to spread the sign: FF FE becomes
    // 0xFFFE0000 and then -2.
    int shift = 32 - 8 * length;
    return static_cast<std::int32_t>(v << shift) >> shift;
  }
  return static_cast<std::int32_t>(v);
}

SndDirection SND_directionFromAngles(int azimuth, int elevation) {
  // A full turn is 65536 units, reduced to 1024 steps; negative angles wrap through the mask.
  // Adding 256, a quarter turn, turns the sine into a cosine and asks the lookup for indices up to
  // 1279.
  int a = (azimuth & 0xFFFF) >> 6;
  int e = (elevation & 0xFFFF) >> 6;
  std::int64_t sinA = SND_sineLookup(a), cosA = SND_sineLookup(a + 256);
  std::int64_t sinE = SND_sineLookup(e), cosE = SND_sineLookup(e + 256);
  // The products are taken in 64 bits, as two values near 65536 would overflow 32.
  return {static_cast<std::int32_t>((cosE * sinA) >> 16), static_cast<std::int32_t>(sinE),
          static_cast<std::int32_t>((cosE * cosA) >> 16)};
}

void SND_interleave(int frames, int channels, const std::uint8_t* map, const std::int16_t* planar,
                    std::int16_t* out) {
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] = planar[static_cast<std::ptrdiff_t>(map[c]) * frames + i];
}
