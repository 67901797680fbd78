// The movie player: a chunk stream file of video chunks for the codec and
// "SC" sound chunks for a sound stream, read through a stream ring buffer;
// frames are decoded when the movie clock says they are due and drawn scaled
// to the screen by SGSM_videoRun's own render loop.
//
// Main thread only (file reads run on the file system's device threads, the
// movie's sound on the mixer thread).
#pragma once

#include <cstdint>

#include "scene/video/kyp_codec.h"

struct StreamReader;

namespace AV {

// What the player asks of the sound library; the audio layer installs its
// table (AV::setMovieSound). Without one, or when `initialised` says no, a
// movie plays without sound and the clock alone paces its pictures. Every
// call except `initialised` is made between `lock` and `unlock`.
struct MovieSound {
  bool (*initialised)();
  void (*lock)();
  void (*unlock)();
  // Bytes of the sound stream's memory.
  int (*streamBytes)();
  // A sound stream over the movie's audio route (30 chunk slots): its id, or < 0.
  int (*createStream)(StreamReader* audioRoute, void* memory, int bytes);
  // Plays the stream buffer's item on the stream: the playback handle, or < 0.
  int (*play)(int stream, std::uint32_t item);
  // The playback's position in ms; false when it is not playing.
  bool (*position)(int handle, std::int32_t* ms);
  // The mixer's output latency in ms.
  int (*outputLatency)();
  // 4096 normal speed, 0 paused.
  void (*setRate)(int stream, int handle, int rate);
  void (*destroyStream)(int stream);
};
void setMovieSound(const MovieSound* sound);
const MovieSound* movieSound();

// Rate 4096 is normal speed, 0 paused. Reading the time or changing the rate
// first adds (now - base) x rate / 4096 to the accumulated time.
class Clock {
 public:
  void start(int rate);
  std::int64_t time();
  void setRate(int rate);
  int rate() const { return rate_; }

 private:
  void accumulate();
  std::uint32_t base_ = 0;
  std::int64_t accumulated_ = 0;
  int rate_ = 0;
};

struct audiobuff {
  float volume = 1.0f;
  int stream = -1;
  int handle = -1;
  void* memory = nullptr;
};

// The decoder's link to the stream: the codec (made on the first video chunk)
// takes its chunks through `source`.
struct Decoder {
  KYP_CODEC_INTERNAL* codec = nullptr;
  const std::uint8_t* chunk = nullptr;
  KYP::ChunkSource source;
  int frames = 1;
};

class Movie {
 public:
  Movie() = default;
  ~Movie() { release(); }
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // Lays the stream over a new buffer of bufferSize bytes and queues the file.
  bool setup(const char* path, int bufferSize, bool noAudio);
  // Starts the movie: the first frame (null when the file has no video).
  KYP_FRAME* start(int frames, int lookAheadMs);
  bool frameDue();
  KYP_FRAME* nextFrame(int index);
  void setRate(int rate);
  void pause() { setRate(0); }
  void play() { setRate(4096); }
  // Movie time in ms (the clock, corrected towards the sound's position).
  std::int32_t elapsed();
  void release();

  CODEC* codec() const { return decoder.codec; }
  float frameTime = 0.0f;
  std::int32_t framesShown = 0;
  std::int32_t lookAheadMs = 33;
  bool audioSyncOn = false;
  std::int32_t driftAverage = 0;
  std::int32_t maxAudioPos = 0;
  std::int64_t clockOffset = 0;
  bool noAudio = true;
  Clock clock;
  audiobuff audioPlayer;
  Decoder decoder;

 private:
  static const std::uint8_t* fetchChunk(void* user, std::uint32_t* size);
  static void releaseChunk(void* user, const std::uint8_t* chunk);
  void drainAudio();

  void* videoBuffer_ = nullptr;
  StreamReader* videoStream_ = nullptr;
  StreamReader* audioStream_ = nullptr;
  std::uint32_t item_ = 0;
};

// The picture's place on the screen and the texture it is converted into.
struct YuvTexture {
  void* shape = nullptr;
  int textureWidth = 0, textureHeight = 0;
  float x = 0, y = 0, z = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  float frameWidth = 0, frameHeight = 0;
  int formatKind = 2;
  int bytesPerPixel = 2;
  int conversion = 2;
};

class MovieDisplay {
 public:
  // Format kinds: 1 A8R8G8B8, 2 X1R5G5B5, 3 R5G6B5, 4 YUY2.
  MovieDisplay(Movie* movie, int formatKind, int frameWidth, int frameHeight);
  ~MovieDisplay();
  MovieDisplay(const MovieDisplay&) = delete;
  MovieDisplay& operator=(const MovieDisplay&) = delete;
  void setPosition(float x, float y, float z);
  void setScale(float x, float y);
  // Converts a new frame into the texture and gives it back to the codec
  // (null: the texture as it is), then draws the picture.
  void draw(KYP_FRAME* frame);
  const YuvTexture& texture() const { return texture_; }

 private:
  Movie* movie_;
  YuvTexture texture_;
};

}  // namespace AV

namespace AV {
// Fit to the screen (the video switch on): the largest scale that keeps the
// aspect, from the top-left corner; off: scale 1, centred.
void fitToScreen(MovieDisplay* display, float screenWidth, float screenHeight, bool fit);
}  // namespace AV

namespace SGSM {
// A movie set up on the file (null when it cannot be); sound when audioOn.
AV::Movie* VIDEO_load(const char* path, bool audioOn);
}  // namespace SGSM

using SgsmVideoPoll = int (*)();
// Plays the movie to its end, or until poll returns non-zero; the number of
// frames drawn.
int SGSM_videoRun(AV::Movie* movie, SgsmVideoPoll poll);
void SGSM_videoFree(AV::Movie* movie);
// The movie SGSM_videoRun is playing (null between movies).
AV::Movie* SGSM_currentMovie();
