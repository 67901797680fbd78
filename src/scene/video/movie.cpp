/*
 * Plays a movie file: streams it through a ring buffer, decodes it, times it against its sound and
 * draws it as a textured rectangle. Movie::setup queues the file, start attaches the sound and
 * decodes the first frame, and frameDue and nextFrame then pace the decoding. The codec pulls its
 * chunks through fetchChunk and releaseChunk, and MovieDisplay::draw converts a frame and returns
 * it to the codec. SGSM_videoRun drives that loop for a movie made by SGSM::VIDEO_load, which
 * SGSM_videoFree destroys.
 */
#include "scene/video/movie.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/shape.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/stream.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "port/clock.h"
#include "port/thread.h"
#include "scene/core/sgr.h"
#include "scene/video/yuv_convert.h"

namespace AV {

namespace {

const MovieSound* g_sound = nullptr;
Movie* g_current = nullptr;

// "SC" in a chunk's little-endian tag word: the sound library's chunks.
constexpr std::uint32_t kSoundTagMask = 0xFFFF;
constexpr std::uint32_t kSoundTagValue = 0x4353;
// Compared with driftAverage, which settles at eight times the steady drift, so the limit
// corresponds to about 33 ms.
constexpr int kDriftLimit = 264;
// Empty polls of a stream that reads nothing more before the movie gives up
// (a chunk that can never fit the ring).
constexpr int kStalledPolls = 2000;

// Holds the sound library's lock for a scope, so early returns release it too. A null sound skips
// both calls.
struct SoundLock {
  explicit SoundLock(const MovieSound* s) : sound(s) {
    if (sound) sound->lock();
  }
  ~SoundLock() {
    if (sound) sound->unlock();
  }
  const MovieSound* sound;
};

}  // namespace

void setMovieSound(const MovieSound* sound) { g_sound = sound; }
const MovieSound* movieSound() { return g_sound; }

// --- Clock ---------------------------------------------------------------------------------------------------

void Clock::accumulate() {
  const std::uint32_t now = port::tickCount();
  // The unsigned difference stays right when the tick counter wraps. A rate of 4096 is normal
  // speed: 100 ticks at 2048 add 50.
  accumulated_ += static_cast<std::int64_t>(now - base_) * rate_ / 4096;
  base_ = now;
}

void Clock::start(int rate) {
  base_ = port::tickCount();
  accumulated_ = 0;
  rate_ = rate;
}

std::int64_t Clock::time() {
  accumulate();
  return accumulated_;
}

void Clock::setRate(int rate) {
  // Time up to now is booked at the old rate first; otherwise the new rate would apply to it as
  // well.
  accumulate();
  rate_ = rate;
}

// --- Movie ---------------------------------------------------------------------------------------------------

bool Movie::setup(const char* path, int bufferSize, bool audioOff) {
  // Drops whatever an earlier setup left, so the object can be used again. The failure returns
  // below leave their partial state for the next release().
  release();
  noAudio = audioOff || !g_sound || !g_sound->initialised();
  videoBuffer_ = MEM_allocTagged("AV::VideoStreamBuffer", bufferSize, 64, 0, 0);
  if (!videoBuffer_) return false;
  videoStream_ = STRM_create(4, 2, 2, videoBuffer_, static_cast<std::size_t>(bufferSize));
  if (!videoStream_) return false;
  audioStream_ = STRM_reader(videoStream_, 2);
  // Sound chunks go to the reader made above, or are dropped without audio, when nobody would take
  // them out of the ring. The filter with mask 0 covers the other tags.
  STRM_setFilter(videoStream_, 1, kSoundTagMask, kSoundTagValue, noAudio ? STRM_DROP : 2);
  STRM_setFilter(videoStream_, 2, 0, 0, 1);
  std::int32_t bytes = 0;
  if (!FILESYS_existsize(path, &bytes) || bytes <= 0) return false;
  item_ = STRM_queueFile(videoStream_, path, 0, bytes);
  return item_ != 0;
}

// Blocks until a video chunk arrives, the stream is done or it has stalled. Other chunks that turn
// up here are released at once so their space can be reused.
const std::uint8_t* Movie::fetchChunk(void* user, std::uint32_t* size) {
  auto* m = static_cast<Movie*>(user);
  if (!m->videoStream_) return nullptr;
  std::int32_t lastBuffered = -1;
  int stalled = 0;
  for (;;) {
    void* c = STRM_nextChunk(m->videoStream_);
    if (c) {
      SYNCTASK_run(0);
      const std::uint32_t bytes = BYTES_readLE(static_cast<std::uint8_t*>(c) + 4, 4) & STRM_MAX_CHUNK;
      const auto* chunk = static_cast<const std::uint8_t*>(c);
      if (bytes >= 4 && KYP::isVideoTag(KYP::chunkTag(chunk))) {
        *size = bytes;
        // Remembered so that release() can hand the chunk back if the codec is deleted while still
        // holding it.
        m->decoder.chunk = chunk;
        return chunk;
      }
      STRM_releaseChunk(m->videoStream_, c);
      continue;
    }
    if (STRM_isDone(m->videoStream_)) return nullptr;
    // Unplayed sound shares the ring with the video, so it must be emptied while waiting or it
    // could block the chunk awaited.
    m->drainAudio();
    const std::int32_t buffered = STRM_buffered(m->videoStream_);
    // A poll counts as stalled only when the fill level has not changed and the stream is not
    // reading; anything else resets the count. Stalled polls sleep 1 ms, so giving up takes about
    // two seconds or more.
    if (buffered == lastBuffered && STRM_state(m->videoStream_) != STRM_READING) {
      if (++stalled > kStalledPolls) {
        KYP::message("AV: the movie stream stopped with a chunk that does not fit its buffer\n");
        return nullptr;
      }
    } else {
      stalled = 0;
    }
    lastBuffered = buffered;
    port::sleepMs(stalled ? 1 : 0);
  }
}

void Movie::releaseChunk(void* user, const std::uint8_t* chunk) {
  auto* m = static_cast<Movie*>(user);
  if (m->videoStream_ && chunk) STRM_releaseChunk(m->videoStream_, const_cast<std::uint8_t*>(chunk));
  if (m->decoder.chunk == chunk) m->decoder.chunk = nullptr;
}

// Sound chunks nobody plays would fill the ring: without a playback they are dropped here.
void Movie::drainAudio() {
  // With a playback running, the sound library reads this stream itself, and taking chunks here
  // would rob it.
  if (noAudio || audioPlayer.handle >= 0 || !audioStream_) return;
  while (void* c = STRM_nextChunk(audioStream_)) STRM_releaseChunk(audioStream_, c);
}

KYP_FRAME* Movie::start(int frames, int lookAhead) {
  if (!videoStream_) return nullptr;
  STRM_setPriorities(videoStream_, 150, 50);
  if (!noAudio) {
    SoundLock hold(g_sound);
    const int bytes = g_sound->streamBytes();
    // Each sound step depends on the one before. If no playback handle results, audioSyncOn stays
    // off and the movie runs by its own clock.
    audioPlayer.memory = bytes > 0 ? MEM_alloc("AV::audiobuff", bytes, 0) : nullptr;
    if (audioPlayer.memory) audioPlayer.stream = g_sound->createStream(audioStream_, audioPlayer.memory, bytes);
    if (audioPlayer.stream >= 0) audioPlayer.handle = g_sound->play(audioPlayer.stream, item_);
    audioSyncOn = audioPlayer.handle >= 0;
  }
  decoder.frames = frames;
  decoder.source.user = this;
  decoder.source.fetch = fetchChunk;
  decoder.source.release = releaseChunk;
  decoder.source.frames = frames;
  decoder.codec = new KYP_CODEC_INTERNAL;
  decoder.codec->open(&decoder.source);
  // The first frame is decoded before the clock starts, so the wait for the stream does not count
  // as movie time.
  KYP_FRAME* first = decoder.codec->getFrame(0);
  framesShown = decoder.codec->frameCount();
  clock.start(4096);
  lookAheadMs = lookAhead;
  clockOffset = clock.time();
  if (audioSyncOn) {
    SoundLock hold(g_sound);
    g_sound->setRate(audioPlayer.stream, audioPlayer.handle, 4096);
  }
  return first;
}

std::int32_t Movie::elapsed() {
  const auto v = static_cast<std::int32_t>(clock.time() - clockOffset);
  if (!audioSyncOn) return v;
  std::int32_t position = 0;
  bool playing;
  int latency;
  {
    SoundLock hold(g_sound);
    playing = g_sound->position(audioPlayer.handle, &position);
    latency = g_sound->outputLatency();
  }
  if (!playing) return v;
  const std::int32_t a = position - latency;
  // Only a position beyond the highest seen is sampled, so a sound position that has not moved is
  // not mistaken for drift.
  if (a > maxAudioPos) {
    maxAudioPos = a;
    // A running sum that loses an eighth per sample. Sound steadily 40 ms ahead gives 40, 75, 106
    // and so on, and reaches 266 at the 13th sample. The clock then moves forward by 266 / 8 = 33
    // ms and the sum starts over, so single outliers hardly shift the picture.
    driftAverage = driftAverage - driftAverage / 8 + (a - v);
    if (std::abs(driftAverage) > kDriftLimit) {
      const std::int32_t step = driftAverage / 8;
      clockOffset -= step;
      driftAverage = 0;
      return v + step;
    }
  }
  return v;
}

bool Movie::frameDue() {
  if (!decoder.codec) return false;
  // At 25 frames per second, 180 ms elapsed plus 33 ms of look-ahead give 5.3: due with 4 chunks
  // consumed, not with 5. The value is kept because SGSM_videoRun passes it on as the frame index.
  frameTime = decoder.codec->frameRate() * 0.001f * static_cast<float>(elapsed() + lookAheadMs);
  return frameTime >= static_cast<float>(framesShown + 1);
}

KYP_FRAME* Movie::nextFrame(int index) {
  if (!decoder.codec) return nullptr;
  KYP_FRAME* f = decoder.codec->getFrame(index);
  // Taken from the codec rather than incremented, so chunks skipped to catch up count as shown and
  // frameDue does not ask for them again.
  framesShown = decoder.codec->frameCount();
  return f;
}

void Movie::setRate(int rate) {
  if (rate < 0) rate = 0;
  // The ceiling is four times the normal 4096; 0 stops the clock.
  if (rate > 0x4000) rate = 0x4000;
  clock.setRate(rate);
  if (audioSyncOn) {
    SoundLock hold(g_sound);
    g_sound->setRate(audioPlayer.stream, audioPlayer.handle, rate);
  }
}

void Movie::release() {
  if (decoder.codec) {
    // The chunk goes back while its stream still exists. Further down, the sound stream is
    // destroyed before its memory and before the file stream it reads from, and the ring buffer is
    // freed last because the stream was created in it. Handles are cleared on the way, so a second
    // call finds nothing to free.
    if (decoder.chunk) releaseChunk(this, decoder.chunk);
    delete decoder.codec;
    decoder.codec = nullptr;
  }
  if (audioPlayer.stream >= 0 && g_sound) {
    SoundLock hold(g_sound);
    g_sound->destroyStream(audioPlayer.stream);
  }
  if (audioPlayer.memory) MEM_free(audioPlayer.memory);
  audioPlayer = audiobuff{};
  audioSyncOn = false;
  clock = Clock{};
  if (videoStream_) STRM_close(videoStream_);
  videoStream_ = audioStream_ = nullptr;
  if (videoBuffer_) MEM_free(videoBuffer_);
  videoBuffer_ = nullptr;
  item_ = 0;
}

// --- Display -------------------------------------------------------------------------------------------------

namespace {

// 640 gives 1024, 512 stays 512, and 0 or less gives 1.
int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

MovieDisplay::MovieDisplay(Movie* movie, int formatKind, int frameWidth, int frameHeight) : movie_(movie) {
  static constexpr int kBits[5] = {0, 32, 1555, 565, 16};
  static constexpr int kConversion[5] = {1, 1, 2, 3, 0};
  // Both tables above are indexed by this, so an unknown kind falls back to 2.
  if (formatKind < 1 || formatKind > 4) formatKind = 2;
  YuvTexture& t = texture_;
  t.formatKind = formatKind;
  t.conversion = kConversion[formatKind];
  t.bytesPerPixel = bytesPerPixel(t.conversion);
  t.frameWidth = static_cast<float>(frameWidth);
  t.frameHeight = static_cast<float>(frameHeight);
  t.textureWidth = powerOfTwoAtLeast(frameWidth);
  t.textureHeight = powerOfTwoAtLeast(frameHeight);
  t.x = (SGR_getScreenWidth() - t.frameWidth) / 2.0f;
  t.y = (SGR_getScreenHeight() - t.frameHeight) / 2.0f;
  // Without a decoded size there is no shape, and draw() then just returns frames to the codec.
  if (frameWidth > 0 && frameHeight > 0) {
    // The metal bin holds the texture the graphics library makes of it.
    t.shape = SHAPE_create(t.textureWidth, t.textureHeight, kBits[formatKind], 0, 0, 0, 0, 64);
    if (t.shape && formatKind == 4) static_cast<std::uint8_t*>(t.shape)[0] = SHAPE_YUV;
  }
}

MovieDisplay::~MovieDisplay() {
  if (texture_.shape) {
    // The renderer must let go of the shape before its memory is released.
    SGR_forgetTexture(texture_.shape);
    SHAPE_release(texture_.shape);
  }
}

void MovieDisplay::setPosition(float x, float y, float z) {
  texture_.x = x;
  texture_.y = y;
  texture_.z = z;
}

void MovieDisplay::setScale(float x, float y) {
  texture_.scaleX = x;
  texture_.scaleY = y;
}

// Takes over the caller's use of the frame and releases it on each path, even when it does not
// fit. A null frame draws the picture already in the texture again.
void MovieDisplay::draw(KYP_FRAME* frame) {
  YuvTexture& t = texture_;
  if (!t.shape) {
    if (frame && movie_->codec()) movie_->codec()->ReleaseFrame(frame);
    return;
  }
  if (frame) {
    // The frame must fit the texture it was sized for.
    if (frame->width() <= t.textureWidth && frame->height() <= t.textureHeight) {
      std::uint8_t* pixels = static_cast<std::uint8_t*>(t.shape) + SHAPE_HEADER_SIZE;
      convertFrame(frame->y(), frame->u(), frame->v(), frame->width(), frame->height(), t.conversion, pixels,
                   t.textureWidth * t.bytesPerPixel);
    }
    if (movie_->codec()) movie_->codec()->ReleaseFrame(frame);
    // The pixels behind the same pointer have changed, so what the renderer holds for this shape
    // is out of date.
    SGR_forgetTexture(t.shape);
  }
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setOrtho(1);
  SGR_setImmediateMatrix(kIdentity);
  SGR_setDepthTest(0);
  SGR_setCullEnable(0);
  SGR_setBlendMode(3);
  SGR_setTextureAddress(0);
  SGR_setTextureFilter(2);
  SGR_setTexture(t.shape);
  SGR_setColour(0xFFFFFFFFu);
  const float w = t.frameWidth * t.scaleX, h = t.frameHeight * t.scaleY;
  // The frame fills just part of the power-of-two texture: 640 of 1024 gives 0.625, which keeps
  // the unused margin out of the picture.
  const float u1 = t.frameWidth / static_cast<float>(t.textureWidth);
  const float v1 = t.frameHeight / static_cast<float>(t.textureHeight);
  const float corners[4][4] = {{t.x, t.y, 0, 0}, {t.x + w, t.y, u1, 0}, {t.x, t.y + h, 0, v1}, {t.x + w, t.y + h, u1, v1}};
  SGR_beginPrims(2);
  for (const auto& c : corners) {
    SGR_setUV(c[2], c[3], 0, 1);
    const float p[3] = {c[0], c[1], t.z};
    SGR_vertex(p);
  }
  SGR_endPrims();
  SGR_setTexture(nullptr);
}

void fitToScreen(MovieDisplay* display, float screenWidth, float screenHeight, bool fit) {
  const YuvTexture& t = display->texture();
  if (!fit || t.frameWidth <= 0 || t.frameHeight <= 0) {
    display->setScale(1.0f, 1.0f);
    display->setPosition((screenWidth - t.frameWidth) / 2.0f, (screenHeight - t.frameHeight) / 2.0f, 0.0f);
    return;
  }
  // The smaller ratio keeps the aspect: 640 x 480 on 1920 x 1080 has ratios 3 and 2.25, so it is
  // drawn at 1440 x 1080.
  const float s = std::min(screenWidth / t.frameWidth, screenHeight / t.frameHeight);
  display->setScale(s, s);
  display->setPosition(0, 0, 0);
}

}  // namespace AV

// --- The game's entry points ---------------------------------------------------------------------------------

namespace SGSM {

AV::Movie* VIDEO_load(const char* path, bool audioOn) {
  if (!path) return nullptr;
  void* memory = MEM_alloc("SGSM::VIDEO_load", static_cast<std::int32_t>(sizeof(AV::Movie)), 0);
  if (!memory) return nullptr;
  // Built in place in MEM_alloc memory, so the destructor and MEM_free must be called by hand,
  // here on failure and in SGSM_videoFree otherwise.
  auto* movie = new (memory) AV::Movie;
  if (!movie->setup(path, 0x500000, !audioOn)) {
    movie->~Movie();
    MEM_free(memory);
    return nullptr;
  }
  return movie;
}

}  // namespace SGSM

AV::Movie* SGSM_currentMovie() { return AV::g_current; }

int SGSM_videoRun(AV::Movie* movie, SgsmVideoPoll poll) {
  if (!movie) return 0;
  AV::g_current = movie;
  KYP_FRAME* frame = movie->start(1, 33);
  // Stopped while the display and its texture are made, so that this work does not use up movie
  // time.
  movie->pause();
  int shown = 0;
  {
    const KYP_CODEC_INTERNAL* codec = movie->decoder.codec;
    AV::MovieDisplay display(movie, 2, codec ? codec->width() : 0, codec ? codec->height() : 0);
    if (frame && SGR_getVideoEnabled()) AV::fitToScreen(&display, SGR_getScreenWidth(), SGR_getScreenHeight(), true);
    movie->play();
    // pending is a frame not yet drawn. Once draw() has released it, frame serves only as the sign
    // that the movie goes on, and must not be read through.
    KYP_FRAME* pending = frame;
    while (frame) {
      SGR_beginFrame(1);
      display.draw(pending);
      if (pending) ++shown;
      pending = nullptr;
      SGR_endFrame();
      if (movie->frameDue()) {
        frame = movie->nextFrame(static_cast<int>(movie->frameTime));
        pending = frame;
      }
      if (poll && poll() != 0) break;
    }
    // When poll stops the loop right after a frame was decoded, that frame was not drawn and still
    // has to go back to the codec.
    if (pending && movie->codec()) movie->codec()->ReleaseFrame(pending);
    AV::g_current = nullptr;
    // The display lives until the end of this block, so its texture still exists during these
    // empty frames.
    for (int i = 0; i < 2; ++i) {
      SGR_beginFrame(0);
      SGR_endFrame();
    }
  }
  SGR_setOrtho(0);
  return shown;
}

void SGSM_videoFree(AV::Movie* movie) {
  if (!movie) return;
  movie->~Movie();
  MEM_free(movie);
}
