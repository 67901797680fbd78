#include "audio/snd_decoders.h"

#include <algorithm>

namespace {

constexpr int kFrame = SND_ADPCM_FRAME_SAMPLES;

// The bytes `samples` samples may take: every frame raw at worst. In-memory
// data is checked against its bank when the bank is registered.
std::int32_t boundFor(std::int32_t samples) {
  return (std::max(samples, 0) + kFrame - 1) / kFrame * SND_ADPCM_RAW_FRAME_BYTES;
}

void start(SndAdpcmSource* s, const std::uint8_t* data, std::int32_t samples) {
  s->decoder->chunkLeft = 0;  // a restart drops what the last pass left
  SND_adpcmDecoderStart(s->decoder, data, boundFor(samples), samples);
}

int position(SndUnit* unit) { return reinterpret_cast<SndAdpcmSource*>(unit)->position; }

void destroy(SndUnit* unit) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  SND_dspFree(s->decoder);
  s->decoder = nullptr;
}

int processOnce(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  if (s->position >= s->count) return -1;
  int got = SND_adpcmDecoderRead(s->decoder, b, count);
  s->position = got > 0 ? s->position + got : s->count;  // data that ends early ends the sound
  std::fill(b + got, b + count, 0.0f);
  return count;
}

// Restarts the loop at the frame holding the loop start; false when the loop
// holds no samples.
bool restart(SndAdpcmSource* s, float* scratch) {
  int into = s->loopStart % kFrame;
  s->position = s->loopStart - into;
  start(s, s->data + s->loopStart / kFrame * SND_ADPCM_FRAME_BYTES, s->loopEnd - s->position + 1);
  if (!s->historySaved) {
    SND_adpcmDecoderGetHistory(s->decoder, &s->saved[0], &s->saved[1]);
    s->historySaved = 1;
  } else {
    SND_adpcmDecoderSetHistory(s->decoder, s->saved[0], s->saved[1]);
    s->position += SND_adpcmDecoderRead(s->decoder, scratch, into);
  }
  return s->loopEnd >= s->position;
}

int processLoop(SndUnit* unit, int count, float* a, float* b, int) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  if (!s->started) {
    s->started = 1;
    start(s, s->data, s->loopStart / kFrame * kFrame);
  }
  int filled = 0, idle = 0;
  while (filled < count && idle < 2) {  // a loop whose data yields nothing plays silence
    int got = SND_adpcmDecoderRead(s->decoder, b + filled, count - filled);
    filled += got;
    s->position += got;
    idle = got > 0 ? 0 : idle + 1;
    if (filled < count && !restart(s, a)) break;
  }
  std::fill(b + filled, b + count, 0.0f);
  return 1;
}

bool create(SndUnit* unit, SndSourceParams* p, SndProcessFn process) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  s->decoder = static_cast<SndAdpcmDecoder*>(SND_dspAlloc(sizeof(SndAdpcmDecoder)));
  if (!s->decoder) return false;
  SND_adpcmDecoderInit(s->decoder, p->cpuFlags);
  unit->process = process;
  unit->destroy = destroy;
  s->data = static_cast<const std::uint8_t*>(p->data);
  s->count = p->count;
  s->loopStart = std::max(p->loopStart, 0);
  s->loopEnd = p->loopEnd;
  p->position = position;
  return true;
}

}  // namespace

bool SND_adpcmSourceCreate(SndUnit* unit, SndSourceParams* p) {
  if (!create(unit, p, processOnce)) return false;
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  start(s, s->data, s->count);
  return true;
}

bool SND_adpcmLoopSourceCreate(SndUnit* unit, SndSourceParams* p) { return create(unit, p, processLoop); }
