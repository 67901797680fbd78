/*
 * Turns encoded sound data into blocks of float samples, block by block for a voice or all at once
 * into a 16-bit buffer. SND_decodersRegister pairs creators with the size of the unit they fill; a
 * creator sets the unit's process and destroy pointers and hands back a position reader through
 * the params. After that, process writes block after block to b, and a result of 0 or less means
 * it has nothing to give. Compressed kinds own a decoder, which destroy gives back before the unit
 * is freed. Stream units fetch their data through the shared g_sndStreamHooks.
 */
#include "audio/snd_decoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/snd_heap.h"
#include "platform/memory.h"

SndStreamHooks g_sndStreamHooks = {nullptr, nullptr};

namespace {

constexpr int kFrame = SND_ADPCM_FRAME_SAMPLES;

void zeroFrom(float* b, int from, int count) {
  if (from < count) std::fill(b + from, b + count, 0.0f);
}

// The end of what a source may read: its bytes when known, else what the
// samples may take at worst.
const std::uint8_t* dataEnd(const SndSourceParams* p, std::int64_t worst) {
  const auto* data = static_cast<const std::uint8_t*>(p->data);
  return data + (p->bytes > 0 ? p->bytes : std::max<std::int64_t>(worst, 0));
}

// A loop pointer inside [data, end), or null.
const std::uint8_t* inside(const void* p, const std::uint8_t* data, const std::uint8_t* end) {
  const auto* q = static_cast<const std::uint8_t*>(p);
  return q && q >= data && q < end ? q : nullptr;
}

// PCM ---------------------------------------------------------------------------------

int pcmProcess(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndPcmSource*>(unit);
  // The end is reported one call late: with 100 samples left and 256 asked, this call gives 100
  // samples and 156 zeros and returns 1, and the next returns -1.
  if (s->position >= s->count) return -1;
  const int n = std::min(count, s->count - s->position);
  if (s->pcm16) {
    const std::uint8_t* p = s->data + 2 * static_cast<std::ptrdiff_t>(s->position);
    // Joined low byte first, then cut to 16 bits to recover the sign: bytes 0x00, 0x80 give
    // 0x8000, which is -32768.
    for (int i = 0; i < n; ++i) b[i] = static_cast<float>(static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8));
  } else {
    const float* table = SND_byteTable();
    for (int i = 0; i < n; ++i) b[i] = table[s->data[s->position + i]];
  }
  zeroFrom(b, n, count);
  s->position += n;
  return 1;
}

int pcmPosition(SndUnit* unit) { return reinterpret_cast<SndPcmSource*>(unit)->position; }

// Adaptive PCM in memory -----------------------------------------------------------------

std::int64_t adpcmWorst(std::int32_t samples) {
  // Rounds up to whole frames: 1 sample and kFrame samples both cost one frame, kFrame + 1 cost
  // two, and 0 or less cost nothing. The 64-bit sum keeps a huge count from wrapping.
  return (static_cast<std::int64_t>(std::max(samples, 0)) + kFrame - 1) / kFrame * SND_ADPCM_RAW_FRAME_BYTES;
}

// Bounds the decoder by s->end, which must therefore be set before. A null pointer, or one at or
// past the end, becomes a run of 0 bytes and 0 samples, which the process functions treat as data
// that has run out.
void adpcmStart(SndAdpcmSource* s, const std::uint8_t* data, std::int32_t samples) {
  s->decoder->chunkLeft = 0;  // a restart drops what the last pass left
  const std::int64_t bytes = data && data < s->end ? s->end - data : 0;
  SND_adpcmDecoderStart(s->decoder, data ? data : s->end, static_cast<std::int32_t>(std::min<std::int64_t>(bytes, 0x7FFFFFFF)),
                        bytes > 0 ? samples : 0);
}

int adpcmPosition(SndUnit* unit) { return reinterpret_cast<SndAdpcmSource*>(unit)->position; }

void adpcmDestroy(SndUnit* unit) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  SND_dspFree(s->decoder);
  s->decoder = nullptr;
}

int adpcmOnce(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  if (s->position >= s->count) return -1;
  const int got = SND_adpcmDecoderRead(s->decoder, b, count);
  s->position = got > 0 ? s->position + got : s->count;  // data that ends early ends the sound
  zeroFrom(b, got, count);
  return count;
}

// Restarts the loop; false when it holds no samples.
bool adpcmRestart(SndAdpcmSource* s, float* scratch) {
  if (s->channels > 1) {
    s->position = s->loopStart;
    adpcmStart(s, s->loopData, s->loopEnd - s->loopStart + 1);
    return s->loopEnd >= s->loopStart;
  }
  // Decoding restarts at a frame boundary, so it goes back to the frame that holds the loop point.
  // A loop start of 2 * kFrame + 5 gives into 5 and a position of 2 * kFrame.
  const int into = s->loopStart % kFrame;
  s->position = s->loopStart - into;
  adpcmStart(s, s->data + static_cast<std::ptrdiff_t>(s->loopStart / kFrame) * SND_ADPCM_FRAME_BYTES,
             s->loopEnd - s->position + 1);
  // The first restart follows directly on the run up to this boundary, so the decoder's history is
  // the one that belongs here and is kept for later passes. The samples before the loop point are
  // not skipped, because they have not been played yet.
  if (!s->historySaved) {
    SND_adpcmDecoderGetHistory(s->decoder, &s->saved[0], &s->saved[1]);
    s->historySaved = 1;
  } else {
    // Later passes arrive with the history of the loop's end, so the saved pair must go back
    // before anything is read. The samples ahead of the loop point are decoded into scratch, which
    // needs room for kFrame - 1 of them.
    SND_adpcmDecoderSetHistory(s->decoder, s->saved[0], s->saved[1]);
    s->position += SND_adpcmDecoderRead(s->decoder, scratch, into);
  }
  return s->loopEnd >= s->position;
}

int adpcmLoop(SndUnit* unit, int count, float* a, float* b, int) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  if (!s->started) {
    s->started = 1;
    // With one channel the first run stops at the frame boundary at or before the loop start, so
    // that adpcmRestart can catch the history there. A loop start inside the first frame makes
    // this run empty. With more channels it plays through loopEnd.
    adpcmStart(s, s->data, s->channels > 1 ? s->loopEnd + 1 : s->loopStart / kFrame * kFrame);
  }
  int filled = 0, idle = 0;
  while (filled < count && idle < 2) {  // a loop whose data yields nothing plays silence
    const int got = SND_adpcmDecoderRead(s->decoder, b + filled, count - filled);
    filled += got;
    s->position += got;
    // One empty read is normal, at the end of a pass or after an empty first run, and leads to a
    // restart. A second in a row means the loop itself gives nothing.
    idle = got > 0 ? 0 : idle + 1;
    if (filled < count && !adpcmRestart(s, a)) break;
  }
  zeroFrom(b, filled, count);
  return 1;
}

// position, started and historySaved are not set here, so the unit must arrive zeroed. The
// played-once creator starts the decoder afterwards; the looped one leaves that to its first
// process call, which tests started.
bool adpcmCreate(SndUnit* unit, SndSourceParams* p, SndProcessFn process) {
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  s->decoder = static_cast<SndAdpcmDecoder*>(SND_dspAlloc(sizeof(SndAdpcmDecoder)));
  if (!s->decoder) return false;
  SND_adpcmDecoderInit(s->decoder, p->cpuFlags);
  unit->process = process;
  unit->destroy = adpcmDestroy;
  s->data = static_cast<const std::uint8_t*>(p->data);
  s->count = p->count;
  s->loopStart = std::max(p->loopStart, 0);
  s->loopEnd = p->loopEnd;
  s->channels = std::max(p->channels, 1);
  s->end = dataEnd(p, adpcmWorst(std::max(p->count, p->loopEnd + 1)));
  s->loopData = inside(p->loopData, s->data, s->end);
  p->position = adpcmPosition;
  return true;
}

// Speech in memory -------------------------------------------------------------------------

int lpcPosition(SndUnit* unit) { return reinterpret_cast<SndLpcSource*>(unit)->position; }

void lpcDestroy(SndUnit* unit) {
  auto* s = reinterpret_cast<SndLpcSource*>(unit);
  SND_dspFree(s->decoder);
  s->decoder = nullptr;
}

// Runs end at s->data + s->bytes, so both must be set first. A null from, as when the loop data
// lay outside the sample, gives an empty run.
void lpcStart(SndLpcSource* s, const std::uint8_t* from, std::int32_t samples) {
  s->decoder->chunkLeft = 0;
  const std::int64_t bytes = from ? s->data + s->bytes - from : 0;
  SND_lpcDecoderStart(s->decoder, from ? from : s->data, static_cast<std::int32_t>(std::max<std::int64_t>(bytes, 0)),
                      bytes > 0 ? samples : 0);
}

int lpcOnce(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndLpcSource*>(unit);
  if (s->position >= s->count) return -1;
  float* out = b;
  const int got = SND_lpcDecoderRead(s->decoder, &out, count);
  s->position = got > 0 ? s->position + got : s->count;
  zeroFrom(b, got, count);
  return 1;
}

int lpcLoop(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndLpcSource*>(unit);
  float* out = b;
  int filled = 0, idle = 0;
  while (filled < count && idle < 2) {
    // out is not advanced in this loop, which counts on the decoder to move it past what it wrote;
    // adpcmLoop passes b + filled instead.
    const int got = SND_lpcDecoderRead(s->decoder, &out, count - filled);
    filled += got;
    s->position += got;
    idle = got > 0 ? 0 : idle + 1;
    if (filled < count) {
      s->position = s->loopStart;
      lpcStart(s, s->loopData, s->loopEnd - s->loopStart + 1);
    }
  }
  zeroFrom(b, filled, count);
  return 1;
}

bool lpcCreate(SndUnit* unit, SndSourceParams* p, SndProcessFn process) {
  auto* s = reinterpret_cast<SndLpcSource*>(unit);
  s->decoder = static_cast<SndLpcDecoder*>(SND_dspAlloc(sizeof(SndLpcDecoder)));
  if (!s->decoder) return false;
  SND_lpcDecoderInit(s->decoder);
  SND_lpcDecoderSetMode(s->decoder, p->channels > 1 ? 1 : 0);
  // Raised at creation but not in lpcStart, so the first run asks for the stream header and a loop
  // restart does not ask again.
  s->decoder->headerFlag = 1;
  unit->process = process;
  unit->destroy = lpcDestroy;
  s->data = static_cast<const std::uint8_t*>(p->data);
  s->count = p->count;
  // Nominally four bytes a sample; the real bound when the owner knows it.
  s->bytes = p->bytes > 0 ? p->bytes : static_cast<std::int32_t>(std::min<std::int64_t>(4ll * std::max(p->count, 0), 0x7FFFFFFF));
  s->loopStart = std::max(p->loopStart, 0);
  s->loopEnd = p->loopEnd;
  s->loopData = inside(p->loopData, s->data, s->data + s->bytes);
  lpcStart(s, s->data, s->count);
  p->position = lpcPosition;
  return true;
}

// Stream sources -------------------------------------------------------------------------

int streamPosition(SndUnit* unit) { return reinterpret_cast<SndStreamSource*>(unit)->delivered; }

void streamDestroy(SndUnit* unit) {
  auto* s = reinterpret_cast<SndStreamSource*>(unit);
  SND_dspFree(s->decoder);
  s->decoder = nullptr;
}

// Reads from the decoder, starting the stream's next chunks as they run out.
template <class Read, class Begin>
int streamProcess(SndStreamSource* s, int count, float* b, Read read, Begin begin) {
  // What the previous call delivered is released one call later, and the tally is then cleared so
  // that it is not released twice.
  if (s->unreleased > 0 && g_sndStreamHooks.release) g_sndStreamHooks.release(s->streamVoice, s->channel, s->unreleased);
  s->unreleased = 0;
  int filled = 0;
  while (filled < count) {
    filled += read(b + filled, count - filled);
    if (filled >= count) break;
    SndStreamChunk chunk{};
    if (!g_sndStreamHooks.nextChunk || !g_sndStreamHooks.nextChunk(s->streamVoice, s->channel, &chunk) ||
        !chunk.data) {
      // The stream has run dry. With 256 asked and 100 decoded, 156 zeros follow and 100 is
      // returned and noted for release; with nothing decoded, b is left alone and the result is 0.
      if (filled > 0) zeroFrom(b, filled, count);
      s->unreleased = filled;
      s->delivered += filled;
      return filled;
    }
    begin(chunk);
  }
  s->unreleased = filled;
  s->delivered += filled;
  return filled;
}

int adpcmStreamProcess(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndStreamSource*>(unit);
  auto* d = static_cast<SndAdpcmDecoder*>(s->decoder);
  return streamProcess(
      s, count, b, [d](float* out, int n) { return SND_adpcmDecoderRead(d, out, n); },
      [s, d](const SndStreamChunk& c) {
        const auto samples = static_cast<std::int32_t>(c.word & 0x7FFFFFFF);
        // Cleared before the size test, so that a chunk too short to play leaves no old samples
        // pending and streamProcess goes on to ask for the next.
        d->chunkLeft = 0;
        if (s->channels == 1) {
          if (c.bytes < 4) return;  // no room for the history: nothing to play
          SND_adpcmDecoderSetHistory(d, static_cast<std::int16_t>(c.data[0] | c.data[1] << 8),
                                     static_cast<std::int16_t>(c.data[2] | c.data[3] << 8));
          SND_adpcmDecoderStart(d, c.data + 4, c.bytes - 4, samples);
        } else {
          SND_adpcmDecoderStart(d, c.data, c.bytes, samples);
        }
      });
}

int lpcStreamProcess(SndUnit* unit, int count, float*, float* b, int) {
  auto* s = reinterpret_cast<SndStreamSource*>(unit);
  auto* d = static_cast<SndLpcDecoder*>(s->decoder);
  return streamProcess(
      s, count, b,
      [d](float* out, int n) {
        float* p = out;
        return SND_lpcDecoderRead(d, &p, n);
      },
      [s, d](const SndStreamChunk& c) {
        d->chunkLeft = 0;
        if (c.bytes < 1) return;
        // A marked chunk continues the one before it, so the flag is left as it is and no new
        // header is asked for.
        if (!(c.word & 0x80000000u)) d->headerFlag = 1;
        SND_lpcDecoderSetMode(d, s->channels > 1 ? 1 : 0);
        SND_lpcDecoderStart(d, c.data + 1, c.bytes - 1, static_cast<std::int32_t>(c.word & 0x7FFFFFFF));
      });
}

// The two codecs need decoders of different sizes, so the caller passes the size and must
// initialise the decoder once this succeeds.
bool streamCreate(SndUnit* unit, SndSourceParams* p, std::uint32_t bytes, SndProcessFn process) {
  auto* s = reinterpret_cast<SndStreamSource*>(unit);
  s->decoder = SND_dspAlloc(bytes);
  if (!s->decoder) return false;
  unit->process = process;
  unit->destroy = streamDestroy;
  s->streamVoice = p->streamVoice;
  s->channel = p->channel;
  s->channels = std::max(p->channels, 1);
  p->position = streamPosition;
  return true;
}

}  // namespace

bool SND_pcmSourceCreate(SndUnit* unit, SndSourceParams* p) {
  auto* s = reinterpret_cast<SndPcmSource*>(unit);
  unit->process = pcmProcess;
  s->data = static_cast<const std::uint8_t*>(p->data);
  s->pcm16 = p->pcm16;
  s->count = std::max(p->count, 0);
  // Cuts the count to what the bytes can hold: 101 bytes of 16-bit data allow 50 samples, and the
  // odd byte is not read.
  if (p->bytes > 0) s->count = std::min(s->count, p->bytes / (s->pcm16 ? 2 : 1));
  s->position = 0;
  p->position = pcmPosition;
  return true;
}

bool SND_adpcmSourceCreate(SndUnit* unit, SndSourceParams* p) {
  if (!adpcmCreate(unit, p, adpcmOnce)) return false;
  auto* s = reinterpret_cast<SndAdpcmSource*>(unit);
  adpcmStart(s, s->data, s->count);
  return true;
}

bool SND_adpcmLoopSourceCreate(SndUnit* unit, SndSourceParams* p) { return adpcmCreate(unit, p, adpcmLoop); }

bool SND_lpcSourceCreate(SndUnit* unit, SndSourceParams* p) { return lpcCreate(unit, p, lpcOnce); }

bool SND_lpcLoopSourceCreate(SndUnit* unit, SndSourceParams* p) { return lpcCreate(unit, p, lpcLoop); }

bool SND_adpcmStreamSourceCreate(SndUnit* unit, SndSourceParams* p) {
  if (!streamCreate(unit, p, sizeof(SndAdpcmDecoder), adpcmStreamProcess)) return false;
  SND_adpcmDecoderInit(static_cast<SndAdpcmDecoder*>(reinterpret_cast<SndStreamSource*>(unit)->decoder), p->cpuFlags);
  return true;
}

bool SND_lpcStreamSourceCreate(SndUnit* unit, SndSourceParams* p) {
  if (!streamCreate(unit, p, sizeof(SndLpcDecoder), lpcStreamProcess)) return false;
  SND_lpcDecoderInit(static_cast<SndLpcDecoder*>(reinterpret_cast<SndStreamSource*>(unit)->decoder));
  return true;
}

// The size registered must be that of the struct the creator casts the unit to. The second
// argument tells the ways of playing apart: 0 once, 1 looped, 2 from a stream.
void SND_decodersRegister() {
  // 8-bit and 16-bit PCM: once from memory, looped through the looping sample source.
  for (int cls = 0; cls <= 1; ++cls) {
    SND_sourceRegister(cls, 0, SND_pcmSourceCreate, sizeof(SndPcmSource));
    SND_sourceRegister(cls, 1, SND_loopingSourceCreate, sizeof(SndLoopingSource));
  }
  SND_sourceRegister(2, 0, SND_adpcmSourceCreate, sizeof(SndAdpcmSource));
  SND_sourceRegister(2, 1, SND_adpcmLoopSourceCreate, sizeof(SndAdpcmSource));
  SND_sourceRegister(2, 2, SND_adpcmStreamSourceCreate, sizeof(SndStreamSource));
  for (int cls = 3; cls <= 4; ++cls) {  // codes 4 and 22
    SND_sourceRegister(cls, 0, SND_lpcSourceCreate, sizeof(SndLpcSource));
    SND_sourceRegister(cls, 1, SND_lpcLoopSourceCreate, sizeof(SndLpcSource));
    SND_sourceRegister(cls, 2, SND_lpcStreamSourceCreate, sizeof(SndStreamSource));
  }
}

int SND_decodeToPcm(const void* data, const void* loopData, int codec, std::int32_t loopStart, std::int32_t loopEnd,
                    std::int32_t variant, std::int32_t count, std::int16_t* out, int outputBits, std::int32_t bytes) {
  (void)outputBits;  // 16-bit samples are the only output
  if (!SND_codecHasSource(codec)) return -7;
  if (!data || count <= 0) return -9;
  // The buffer of count floats and a margin, from the platform heap.
  const std::int64_t bufferBytes = 4ll * count + 20000;
  if (bufferBytes > 0x7FFFFFFF) return -9;
  auto* buffer = static_cast<float*>(MEM_alloc("SND::decode", static_cast<std::int32_t>(bufferBytes), 0));
  if (!buffer) return -9;
  SndPositionFn position = nullptr;
  SndUnit* unit = SND_sourceCreate(data, codec, loopData, count, loopStart, loopEnd, variant, -1, 0, &position, 1, bytes);
  if (!unit) {
    MEM_free(buffer);
    return -9;
  }
  std::vector<float> scratch(SND_SCRATCH_SAMPLES);
  // A positive result counts as a full block, since the sources pad short ones with zeros.
  // Anything else ends the decoding and leaves silence for the rest.
  for (std::int32_t done = 0; done < count;) {
    const int n = static_cast<int>(std::min<std::int32_t>(count - done, SND_MAX_BLOCK));
    if (unit->process(unit, n, scratch.data(), buffer + done, 0) <= 0) {
      std::fill(buffer + done, buffer + count, 0.0f);
      break;
    }
    done += n;
  }
  // destroy has to come first, because it takes the decoder pointer out of the unit.
  if (unit->destroy) unit->destroy(unit);
  SND_heapFree(unit);
  std::int32_t from = 0, n = count;
  // Both loop ends are included: with count 1000, start 200 and end 599 this takes 400 samples
  // from 200. The clamps keep the range inside the buffer and at least one sample long.
  if (loopEnd >= 1) {
    from = std::clamp(loopStart, 0, count - 1);
    n = std::clamp(loopEnd, from, count - 1) - from + 1;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    // Clipping must precede the cast, which is undefined beyond the 16-bit range. 40000 becomes
    // 32767, and -1.7 becomes -1.
    const float v = std::clamp(buffer[from + i], -32768.0f, 32767.0f);
    out[i] = static_cast<std::int16_t>(v);  // toward zero
  }
  MEM_free(buffer);
  return 0;
}
