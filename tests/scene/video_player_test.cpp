// The movie player over files of the writer's clips: the movie clock, frames
// due and skipped on virtual time, the drift correction against a scripted
// sound position, the fit to the screen, and whole movies played offscreen on
// the OpenGL back-end, their pictures compared with the frames due.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_movie.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "gfx/device.h"
#include "kyp_fixture.h"
#include "platform/asyncfile.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/clock.h"
#include "port/audioout.h"
#include "port/gl_device.h"
#include "port/thread.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"
#include "scene/video/movie.h"
#include "scene/video/yuv_convert.h"
#include "tools/fileutil.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

// A clip of 25 frames a second: key, droppable and predicted frames of a pan.
constexpr const char* kPan = "size 320 240\nrate 25\nq 2\ngop 8\ndroppable 1\npattern pan 14\n";

class MovieFiles : public testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    folder_ = fs::path(testing::TempDir()) / ("kova_video_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    port::clockSetManual(true);
    KYP::setMessageSink([](const char*) {});
  }
  void TearDown() override {
    KYP::setMessageSink(nullptr);
    AV::setMovieSound(nullptr);
    port::clockSetManual(false);
    if (!getenv("KOVA_KEEP_VIDEO")) fs::remove_all(folder_);
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    if (heapOwned_) MEM_teardown();
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (folder_ / name).string();
    std::string error;
    EXPECT_TRUE(tools::writeFile(path, bytes, &error)) << error;
    return path;
  }

  fs::path folder_;
  bool heapOwned_ = false;
};

TEST_F(MovieFiles, FramesFallDueOnTheMovieClockAndTheCodecSkipsWhenItRunsAhead) {
  const tools::KypMovie clip = kyptest::makeClip(kPan);
  AV::Movie* movie = SGSM::VIDEO_load(write("pan.kyp", clip.file).c_str(), false);
  ASSERT_NE(movie, nullptr);
  KYP_FRAME* f = movie->start(1, 33);
  ASSERT_NE(f, nullptr);
  movie->codec()->ReleaseFrame(f);
  EXPECT_EQ(movie->framesShown, 1);
  // Each step: virtual ms to advance, then whether a frame is due, and the
  // chunks consumed once it is taken. Due when 25 x (elapsed + 33) / 1000
  // reaches the frames shown + 1.
  struct Step {
    std::uint32_t advance;
    bool due;
    int shown;
  };
  const Step steps[] = {
      {0, false, 1},  {46, false, 1}, {2, true, 2},    // 48 ms: 2.025
      {30, false, 2}, {10, true, 3},                   // 88 ms
      {80, true, 5},                                   // 168 ms: 5.025, one ahead: the droppable frame 3 dropped
      {0, false, 5},
      {200, true, 9},                                  // 368 ms: 10.025, three ahead: on to key frame 8
  };
  int i = 0;
  for (const Step& s : steps) {
    port::clockAdvance(s.advance);
    EXPECT_EQ(movie->frameDue(), s.due) << "step " << i;
    if (s.due) {
      f = movie->nextFrame(static_cast<int>(movie->frameTime));
      ASSERT_NE(f, nullptr) << "step " << i;
      movie->codec()->ReleaseFrame(f);
    }
    EXPECT_EQ(movie->framesShown, s.shown) << "step " << i;
    ++i;
  }
  // A paused clock stands still.
  const std::int32_t at = movie->elapsed();
  movie->pause();
  port::clockAdvance(500);
  EXPECT_EQ(movie->elapsed(), at);
  movie->setRate(8192);
  port::clockAdvance(100);
  EXPECT_EQ(movie->elapsed(), at + 200);
  SGSM_videoFree(movie);
  SGSM_videoFree(nullptr);
}

// A sound library of the test's own: its playback position is whatever the test says.
struct ScriptedSound {
  static std::int32_t& position() {
    static std::int32_t p = 0;
    return p;
  }
  static int& latency() {
    static int l = 0;
    return l;
  }
  static std::vector<int>& rates() {
    static std::vector<int> r;
    return r;
  }
  static const AV::MovieSound* table() {
    static const AV::MovieSound t = {
        [] { return true; },
        [] {},
        [] {},
        [] { return 64; },
        [](StreamReader*, void*, int) { return 3; },
        [](int, std::uint32_t) { return 7; },
        [](int handle, std::int32_t* ms) {
          *ms = position();
          return handle == 7;
        },
        [] { return latency(); },
        [](int, int, int rate) { rates().push_back(rate); },
        [](int) {},
    };
    return &t;
  }
};

TEST_F(MovieFiles, TheMovieTimeFollowsTheSoundThroughTheDriftAverage) {
  const tools::KypMovie clip = kyptest::makeClip(kPan);
  const std::string path = write("pan.kyp", clip.file);
  AV::setMovieSound(ScriptedSound::table());
  // Each step: virtual ms to advance, the sound's position; then the movie
  // time, the drift average and the clock offset.
  struct Step {
    std::uint32_t advance;
    std::int32_t sound;
    std::int32_t elapsed, drift;
    std::int64_t offset;
  };
  struct Case {
    const char* what;
    int latency;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"far ahead: one correction of an eighth",
       0,
       {{100, 500, 150, 0, -50}, {0, 500, 150, 0, -50}, {10, 400, 160, 0, -50}}},
      {"a steady lead of 100 ms builds up past 264",
       20,
       {{10, 130, 10, 100, 0}, {10, 140, 20, 188, 0}, {10, 150, 63, 0, -33}, {10, 216, 73, 123, -33}}},
      {"behind: the eighth truncates towards zero",
       0,
       {{400, 100, 363, 0, 37}}},
  };
  for (const Case& c : cases) {
    ScriptedSound::latency() = c.latency;
    ScriptedSound::rates().clear();
    AV::Movie* movie = SGSM::VIDEO_load(path.c_str(), true);
    ASSERT_NE(movie, nullptr);
    KYP_FRAME* f = movie->start(1, 33);
    ASSERT_NE(f, nullptr);
    movie->codec()->ReleaseFrame(f);
    EXPECT_TRUE(movie->audioSyncOn) << c.what;
    EXPECT_EQ(ScriptedSound::rates(), std::vector<int>{4096}) << c.what;
    const std::int64_t base = movie->clockOffset;
    for (const Step& s : c.steps) {
      port::clockAdvance(s.advance);
      ScriptedSound::position() = s.sound;
      EXPECT_EQ(movie->elapsed(), s.elapsed) << c.what;
      EXPECT_EQ(movie->driftAverage, s.drift) << c.what;
      EXPECT_EQ(movie->clockOffset - base, s.offset) << c.what;
    }
    movie->pause();
    EXPECT_EQ(ScriptedSound::rates().back(), 0);
    SGSM_videoFree(movie);
  }
}

// The sound library itself on the null output: the movie's "SC" chunks play
// as a stream, the movie clock follows its position, every picture decodes.
TEST_F(MovieFiles, AMovieWithSoundPlaysItThroughTheSoundLibrarysStreams) {
  const tools::KypMovie clip = kyptest::makeClip("size 32 32\nrate 25\nq 4\ngop 5\ndroppable 1\nsilence 1\npattern pan 30\n");
  const std::string path = write("sound.kyp", clip.file);
  port::audioOutSelect(port::AudioDevice::Null);
  SND_resetForTest();
  SND_CONFIG config;
  SND_configDefaults(&config);
  config.outputRate = 22050;
  config.outputChannels = 1;
  SND_configApply(&config);
  constexpr std::uint32_t kHeap = 0x40000;
  void* heap = MEM_alloc("SND::heap", kHeap, 0);
  ASSERT_EQ(SND_init(heap, kHeap, 0), 0);
  AV::setMovieSound(SND_movieSound());
  AV::Movie* movie = SGSM::VIDEO_load(path.c_str(), true);
  ASSERT_NE(movie, nullptr);
  EXPECT_FALSE(movie->noAudio);
  KYP_FRAME* f = movie->start(1, 33);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(movie->audioSyncOn);
  movie->codec()->ReleaseFrame(f);
  std::vector<std::int16_t> out(441 * 2);
  int decoded = 1;
  for (int tick = 0; tick < 200 && decoded < 30; ++tick) {
    // 20 ms of sound and of movie clock.
    while (SND_streamReading()) port::sleepMs(0);
    SND_runServices();
    SND_lock();
    SND_renderTicked(out.data(), 441);
    SND_unlock();
    port::clockAdvance(20);
    if (movie->frameDue()) {
      f = movie->nextFrame(static_cast<int>(movie->frameTime));
      if (!f) break;
      movie->codec()->ReleaseFrame(f);
      decoded = movie->framesShown;
    }
  }
  EXPECT_EQ(decoded, 30);
  // The sound played along with the clock: no correction was due.
  EXPECT_GT(movie->maxAudioPos, 800);
  EXPECT_EQ(movie->clockOffset, 0);
  SGSM_videoFree(movie);
  SND_shutdown();
  MEM_free(heap);
}

TEST_F(MovieFiles, FitToTheScreenKeepsTheAspectFromTheTopLeftElseCentresAtScaleOne) {
  struct Case {
    int width, height;
    bool fit;
    float scale, x, y;
  };
  const Case cases[] = {{640, 480, true, 1.25f, 0, 0},
                        {640, 360, true, 1.25f, 0, 0},
                        {640, 480, false, 1.0f, 80, 60},
                        {320, 240, true, 2.5f, 0, 0}};
  for (const Case& c : cases) {
    AV::MovieDisplay display(nullptr, 2, c.width, c.height);
    AV::fitToScreen(&display, 800, 600, c.fit);
    const AV::YuvTexture& t = display.texture();
    EXPECT_FLOAT_EQ(t.scaleX, c.scale);
    EXPECT_FLOAT_EQ(t.scaleY, c.scale);
    EXPECT_FLOAT_EQ(t.x, c.x);
    EXPECT_FLOAT_EQ(t.y, c.y);
    EXPECT_FLOAT_EQ(t.frameWidth * t.scaleX, c.fit ? 800.0f : c.width);
  }
}

// The player on the OpenGL back-end at 1280 x 720, every frame's picture written.
class MoviePlayback : public MovieFiles {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    MovieFiles::SetUp();
    port::gfx::setOpenGLDebug(true);
    errorsBefore_ = port::gfx::openGLErrorCount();
    VEXL::SetDriverFactory(nullptr);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
    SGR_setDisplayMode(1280, 720, 32, 32, 24, 1);
    SGR_init();
    ASSERT_TRUE(SGR_isDeviceUp());
    SGR_setTextLogFlags(0);
    SGR_setClearColour(0.1f, 0.1f, 0.2f);
    SGR_setScreenshotFrames("1-400");
    SGR_setScreenshotPath((folder_ / "shot_%d.png").c_str());
  }
  void TearDown() override {
    SGR_setVideoEnabled(0);
    SGR_setScreenshotFrames("");
    SGR_setScreenshotPath(nullptr);
    SGR_shutdown();
    EXPECT_EQ(port::gfx::openGLErrorCount(), errorsBefore_);
    port::gfx::setOpenGLDebug(false);
    MovieFiles::TearDown();
    port::videoQuit();
  }
  tools::RgbaImage shot(int n) {
    tools::RgbaImage image;
    std::string error;
    EXPECT_TRUE(tools::readPng((folder_ / ("shot_" + std::to_string(n) + ".png")).string(), &image, &error)) << error;
    return image;
  }
  int errorsBefore_ = 0;
};

// The poll of the playback test: each call is the end of one loop pass; it
// notes the virtual time, moves it on and numbers the next picture.
struct Pacer {
  static std::vector<std::uint32_t>& steps() {
    static std::vector<std::uint32_t> s;
    return s;
  }
  static std::vector<std::int32_t>& times() {
    static std::vector<std::int32_t> t;
    return t;
  }
  static int poll() {
    const std::size_t pass = times().size();
    times().push_back(SGSM_currentMovie() ? SGSM_currentMovie()->elapsed() : -1);
    port::clockAdvance(pass < steps().size() ? steps()[pass] : 15);
    SGR_setShotFrame(static_cast<std::int32_t>(pass) + 2);
    return 0;
  }
};

// The mean difference of the picture (the movie scaled by 3 from the
// top-left corner) from a frame's reconstruction, over a grid of texels.
double pictureError(const tools::RgbaImage& picture, const tools::YuvPlanes& frame) {
  double sum = 0;
  int n = 0;
  for (int ty = 4; ty < frame.height - 4; ty += 8)
    for (int tx = 4; tx < frame.width - 4; tx += 8) {
      const AV::Rgb want = AV::yuvToRgb(frame.y()[ty * frame.width + tx], frame.u()[(ty / 2) * (frame.width / 2) + tx / 2],
                                        frame.v()[(ty / 2) * (frame.width / 2) + tx / 2]);
      const std::uint8_t* got = picture.at(3 * tx + 1, 3 * ty + 1);
      sum += std::abs(got[0] - want.r) + std::abs(got[1] - want.g) + std::abs(got[2] - want.b);
      n += 3;
    }
  return sum / n;
}

TEST_F(MoviePlayback, PicturesShowTheFrameDueFittedToTheScreenThenTwoEmptyFrames) {
  const tools::KypMovie clip = kyptest::makeClip(kPan);
  AV::Movie* movie = SGSM::VIDEO_load(write("pan.kyp", clip.file).c_str(), false);
  ASSERT_NE(movie, nullptr);
  SGR_setVideoEnabled(1);
  // 15 ms a pass, one jump of 110 ms (2.75 frames) after the tenth pass.
  Pacer::steps().assign(40, 15);
  Pacer::steps()[9] = 110;
  Pacer::times().clear();
  const std::uint32_t presented = SGR_presentedFrames();
  SGR_setShotFrame(1);
  const int shown = SGSM_videoRun(movie, &Pacer::poll);
  const int passes = static_cast<int>(Pacer::times().size());
  EXPECT_EQ(SGR_presentedFrames() - presented, static_cast<std::uint32_t>(passes + 2));
  EXPECT_EQ(SGSM_currentMovie(), nullptr);
  // The frame each pass shows, by the skipping rules over the clip's frame
  // kinds: the first, then what fell due at the end of the pass before.
  std::vector<int> expected{0};
  int consumed = 1;
  for (int pass = 0; pass + 1 < passes; ++pass) {
    const float frameTime = 25.0f * 0.001f * static_cast<float>(Pacer::times()[static_cast<std::size_t>(pass)] + 33);
    if (frameTime < static_cast<float>(consumed + 1)) {
      expected.push_back(expected.back());
      continue;
    }
    const int d = static_cast<int>(frameTime) - (consumed + 1);
    int next = consumed;
    if (d > 2)
      while (next < 14 && clip.types[static_cast<std::size_t>(next)] != 'I') ++next;
    else
      for (int k = 0; k < d && next < 14 && clip.types[static_cast<std::size_t>(next)] == 'B'; ++k) ++next;
    if (next >= 14) break;
    expected.push_back(next);
    consumed = next + 1;
  }
  ASSERT_EQ(static_cast<int>(expected.size()), passes);
  EXPECT_EQ(shown, 14 - 1);  // one droppable frame skipped
  bool skipped = false;
  for (int pass = 0; pass < passes; ++pass) {
    const tools::RgbaImage picture = shot(pass + 1);
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    const int want = expected[static_cast<std::size_t>(pass)];
    if (pass > 0 && want > expected[static_cast<std::size_t>(pass) - 1] + 1) skipped = true;
    int best = -1;
    double bestError = 1e9;
    for (int k = 0; k < 14; ++k) {
      const double e = pictureError(picture, clip.reconstruction[static_cast<std::size_t>(k)]);
      if (e < bestError) {
        bestError = e;
        best = k;
      }
    }
    EXPECT_EQ(best, want) << "pass " << pass;
    EXPECT_LT(bestError, 6.0) << "pass " << pass;
    // Beside the picture (960 wide at scale 3) the screen keeps its clear colour.
    const std::uint8_t* side = picture.at(1100, 360);
    EXPECT_NEAR(side[0], 26, 2);
    EXPECT_NEAR(side[2], 51, 2);
  }
  EXPECT_TRUE(skipped);
  SGSM_videoFree(movie);
}

TEST_F(MoviePlayback, APollThatStopsAtOnceShowsOneFrameAndAFileWithoutVideoNone) {
  const tools::KypMovie clip = kyptest::makeClip(kPan);
  AV::Movie* movie = SGSM::VIDEO_load(write("pan.kyp", clip.file).c_str(), false);
  ASSERT_NE(movie, nullptr);
  std::uint32_t presented = SGR_presentedFrames();
  EXPECT_EQ(SGSM_videoRun(movie, [] { return 1; }), 1);
  EXPECT_EQ(SGR_presentedFrames() - presented, 3u);
  SGSM_videoFree(movie);

  // Sound chunks only: no first frame, only the two empty frames.
  const tools::KypMovie sound = kyptest::makeClip("size 16 16\nsilence 1\npattern bars 3\n");
  std::vector<std::uint8_t> noVideo;
  for (const kyptest::Chunk& c : kyptest::chunksOf(sound.file))
    if (c[0] == 'S') noVideo.insert(noVideo.end(), c.begin(), c.end());
  movie = SGSM::VIDEO_load(write("silence.kyp", noVideo).c_str(), false);
  ASSERT_NE(movie, nullptr);
  presented = SGR_presentedFrames();
  EXPECT_EQ(SGSM_videoRun(movie, nullptr), 0);
  EXPECT_EQ(SGR_presentedFrames() - presented, 2u);
  SGSM_videoFree(movie);
  EXPECT_EQ(SGSM::VIDEO_load(nullptr, false), nullptr);
}

}  // namespace
