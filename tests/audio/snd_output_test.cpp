// The library's life cycle and configuration, the output ring and its mixer
// rounds on the null device, the clocked WAV writer and the SDL device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_output.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "port/thread.h"
#include "snd_fixture.h"

namespace {

// The library started through its public life cycle on the chosen device.
class Library {
 public:
  // The device is selected before the defaults are read, because SND_configDefaults also returns
  // the probe's answer for that device. A caller that passes change gets a copy of the defaults to
  // edit and has to hand it to start() itself, as edits to it are not seen here.
  explicit Library(port::AudioDevice device, SND_CONFIG* change = nullptr, std::uint32_t size = 0x40000,
                   const std::string& wav = {}) {
    port::audioOutSelect(device, wav);
    SND_resetForTest();
    probe_ = SND_configDefaults(&config_);
    config_.outputRate = 22050;
    if (change) {
      *change = config_;
      change->outputRate = 22050;
    }
    size_ = size;
  }
  // May be called again on the same object: the heap is initialised only if heap 0 is absent, and
  // the block is allocated once and offered again. With no argument it applies the defaults at
  // 22050 Hz.
  int start(const SND_CONFIG* config = nullptr) {
    SND_configApply(config ? config : &config_);
    if (!HEAP_get(0)) MEM_initDefault();
    if (!block_) block_ = MEM_alloc("SND::heap", static_cast<std::int32_t>(size_), 0);
    return SND_init(block_, size_, 0);
  }
  ~Library() {
    // The library lives in block_, so it is shut down before the block is freed. A test that
    // already shut it down only gets an error code here, which is ignored.
    SND_shutdown();
    if (block_) MEM_free(block_);
    port::audioOutSelect(port::AudioDevice::Null);
    // The null device's answers are global. Putting the defaults back keeps a test's forced error
    // or voice count out of the next one.
    port::audioOutNullAnswers() = port::AudioNullAnswers{};
    SND_resetForTest();
  }
  // A copy would free block_ a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  int probe() const { return probe_; }
  SND_CONFIG& config() { return config_; }

 private:
  SND_CONFIG config_;
  void* block_ = nullptr;
  std::uint32_t size_ = 0;
  int probe_ = 0;
};

TEST(SndLifeCycle, InitTwiceShutdownBeforeAndAfter) {
  EXPECT_EQ(SND_shutdown(), SND_ERR_NOT_RUNNING);
  Library lib(port::AudioDevice::Null);
  ASSERT_EQ(lib.start(), 0);
  ASSERT_TRUE(SND_isInitialised());
  SndVoice* voices = g_snd.voices;
  EXPECT_EQ(lib.start(), 0);  // a second start changes nothing
  EXPECT_EQ(g_snd.voices, voices);
  // A shutdown that succeeds returns the peak as a number from 1 to 100, so the return value is a
  // result as well as a status.
  int peak = SND_shutdown();
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, 100);
  EXPECT_FALSE(SND_isInitialised());
  EXPECT_EQ(SND_shutdown(), SND_ERR_NOT_RUNNING);
}

TEST(SndLifeCycle, HeapTooSmallLeavesNothingStarted) {
  // 0x3000 is 12288 bytes against the usual 0x40000, so the start fails partway and has to undo
  // what it took.
  Library small(port::AudioDevice::Null, nullptr, 0x3000);
  EXPECT_EQ(small.start(), SND_ERR_NOTHING_FREE);
  EXPECT_FALSE(SND_isInitialised());
  EXPECT_EQ(SND_heapPeakUse(), -10);  // the heap was given back
  EXPECT_EQ(g_sndOut.device, nullptr);
  EXPECT_EQ(SND_shutdown(), SND_ERR_NOT_RUNNING);
}

TEST(SndLifeCycle, ProbeErrorsReachInit) {
  for (int error : {-10, -18}) {
    // Set before the Library is built, because its constructor runs the probe. The destructor
    // clears the answer at the end of each pass.
    port::audioOutNullAnswers().error = error;
    Library lib(port::AudioDevice::Null);
    EXPECT_EQ(lib.probe(), error);
    port::audioOutNullAnswers().error = error;  // the device stays refused at open
    EXPECT_EQ(lib.start(), error);
    EXPECT_FALSE(SND_isInitialised());
  }
}

TEST(SndConfig, ProbeFillsCapabilities) {
  port::audioOutNullAnswers().formats[3] = false;
  port::audioOutNullAnswers().hardwareVoices = 12;
  Library lib(port::AudioDevice::Null);
  EXPECT_EQ(lib.probe(), 0);
  EXPECT_EQ(lib.config().maxChannels, 4);
  EXPECT_EQ(lib.config().hardwareVoicesAvailable, 12);
  EXPECT_EQ(lib.config().availableVoiceTypeCount, 3);
  EXPECT_EQ(lib.config().availableVoiceTypes[1], 0x91);
  EXPECT_EQ(lib.config().hardwareReverbAvailable, 0);
}

TEST(SndConfig, OutputChannelsAndLowFrequency) {
  struct Case {
    // The low-frequency flag matters for five channels only: {5, 1} keeps 5 main channels and has
    // 6 outputs, while {5, 0} falls to 4 and 4. Six gives 5 main channels and 6 outputs without
    // the flag, {4, 1} stays at 4, and three falls to 2.
    int asked, lfe, channels, outputs;
  } cases[] = {{6, 0, 5, 6}, {4, 1, 4, 4}, {2, 1, 2, 2}, {3, 0, 2, 2}, {5, 0, 4, 4}, {5, 1, 5, 6}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    SND_CONFIG cfg;
    // A new Library for each case, since the channel count is taken at the start and a running
    // library would keep the old one.
    Library lib(port::AudioDevice::Null, &cfg);
    cfg.outputChannels = static_cast<std::uint8_t>(c.asked);
    cfg.lowFrequency = static_cast<std::uint8_t>(c.lfe);
    ASSERT_EQ(lib.start(&cfg), 0);
    SCOPED_TRACE(c.asked * 10 + c.lfe);
    EXPECT_EQ(g_snd.settings.mainChannels, c.channels);
    EXPECT_EQ(g_snd.outputs, c.outputs);
  }
}

TEST(SndConfig, VoiceCountsAreCut) {
  // The device offers as many hardware voices as are asked for, so the cut from 200 to 128 below
  // comes from the library's own limit and not from the device.
  port::audioOutNullAnswers().hardwareVoices = 200;
  SND_CONFIG cfg;
  Library lib(port::AudioDevice::Null, &cfg);
  cfg.softwareVoices = 200;
  cfg.hardwareVoices = 200;
  cfg.voiceTypeCount = 2;
  cfg.voiceTypes[0] = 0x24;
  cfg.voiceTypes[1] = 0x91;
  SND_configApply(&cfg);
  SND_CONFIG now;
  // Used as a read-back: after an apply, SND_configDefaults reports the values that were accepted.
  SND_configDefaults(&now);
  EXPECT_EQ(now.softwareVoices, 128);
  EXPECT_EQ(now.hardwareVoices, 128);
  // Without a hardware voice type the hardware voices go.
  cfg.voiceTypes[1] = 0;
  SND_configApply(&cfg);
  SND_configDefaults(&now);
  EXPECT_EQ(now.hardwareVoices, 0);
  // The request still said 2 types, but the zero entry is not counted.
  EXPECT_EQ(now.voiceTypeCount, 1);
}

TEST(SndConfig, WhileRunningOnlyResamplerQualityChanges) {
  SND_CONFIG cfg;
  Library lib(port::AudioDevice::Null, &cfg);
  ASSERT_EQ(lib.start(&cfg), 0);
  cfg.resamplerQuality = 60;
  cfg.streamSlots = 4;
  cfg.outputRate = 44100;
  cfg.softwareVoices = 8;
  // The call returns 0 although three of the four changes are ignored, so the return value does
  // not tell a caller what was taken.
  EXPECT_EQ(SND_configApply(&cfg), 0);
  SND_CONFIG now;
  SND_configDefaults(&now);
  EXPECT_EQ(now.resamplerQuality, 60);
  EXPECT_EQ(g_snd.settings.resamplerQuality, 60);
  // 16 slots, 22050 Hz and 32 voices are what the start took; the 4, 44100 and 8 asked for above
  // leave no trace.
  EXPECT_EQ(now.streamSlots, 16);
  EXPECT_EQ(now.outputRate, 22050);
  EXPECT_EQ(g_snd.settings.softwareVoices, 32);
}

// Services are plain functions without an argument, so they report through this global.
std::vector<int> g_serviceCalls;
void serviceA() { g_serviceCalls.push_back(1); }
void serviceB() { g_serviceCalls.push_back(2); }

TEST(SndLifeCycle, ServicesRunInOrderOnlyWhileRunning) {
  Library lib(port::AudioDevice::Null);
  ASSERT_EQ(lib.start(), 0);
  g_serviceCalls.clear();
  EXPECT_EQ(SND_addService(serviceB), 0);
  EXPECT_EQ(SND_addService(serviceA), 0);
  // The same function may be registered twice and then runs twice.
  EXPECT_EQ(SND_addService(serviceB), 0);
  SND_runServices();
  EXPECT_EQ(g_serviceCalls, (std::vector<int>{2, 1, 2}));
  // The list 2, 1, 2 becomes 1, 2; removing the last equal entry instead would have left 2, 1.
  EXPECT_EQ(SND_removeService(serviceB), 0);  // the first equal entry
  g_serviceCalls.clear();
  SND_runServices();
  EXPECT_EQ(g_serviceCalls, (std::vector<int>{1, 2}));
  // Two entries are left, so four more fill the six places and the next one is refused.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SND_addService(serviceA), 0);
  EXPECT_EQ(SND_addService(serviceA), SND_ERR_NOTHING_FREE);  // six at most
  SND_shutdown();
  g_serviceCalls.clear();
  SND_runServices();
  EXPECT_TRUE(g_serviceCalls.empty());
}

TEST(SndLock, HooksNestAndAudioMutexInstallsOnce) {
  Library lib(port::AudioDevice::Null);
  ASSERT_EQ(lib.start(), 0);
  SND_lock();
  SND_lock();
  EXPECT_EQ(SND_lockDepth(), 2);
  SND_unlock();
  SND_unlock();
  EXPECT_EQ(SND_lockDepth(), 0);
  SND_useAudioMutex();
  // The hook is remembered so that the second call can be shown to leave it in place.
  SndLockHook installed = SND_lockHooks().lock;
  SND_useAudioMutex();
  EXPECT_EQ(SND_lockHooks().lock, installed);
  SND_lock();
  SND_unlock();
}

// Output rounds on the null device at 22050 Hz, stereo.
class NullOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lib_.start(), 0); }
  // Takes frames and passes bytes: a stereo frame of 16-bit samples is 4 bytes, so frame 1000
  // becomes byte 4000. The other cursor stays at 0.
  void cursor(std::int32_t writeFrame) {
    port::audioOutSetCursors(g_sndOut.device, 0, static_cast<std::uint32_t>(writeFrame) * 4);
  }
  // Runs one mixer round by hand. The old time is stored as the previous round's start before the
  // virtual clock moves, so the round sees exactly elapsedMs between the two without any real
  // waiting.
  void round(std::uint32_t elapsedMs = 10) {
    g_sndOut.prevRoundStart = g_sndOut.virtualMs;
    g_sndOut.virtualMs += elapsedMs;
    SND_mixerRound();
  }
  Library lib_{port::AudioDevice::Null};
};

TEST_F(NullOutput, RingAndTarget) {
  // Half a second is 11025 frames; 11024 is the largest multiple of 16 within it.
  EXPECT_EQ(g_sndOut.ringFrames, 11024);
  EXPECT_EQ(port::audioOutRingBytes(g_sndOut.device), 11024u * 4);
  g_sndOut.latency = 10.0f;
  // A countdown this long keeps the window from ending during the test, which could change the
  // latency.
  g_sndOut.windowCountdown = 100;
  cursor(1000);
  g_sndOut.writePos = 1000;
  round();
  // The target is 882 frames, or 40 ms, past the cursor, and the mask cuts it to a multiple of 16:
  // 1882 becomes 1872. With the other cursor at 0 the reported latency is 1872 frames, 84 ms after
  // integer division.
  EXPECT_EQ(g_sndOut.writePos, (1000 + 882) & 0x0FFFFFF0);
  EXPECT_EQ(SND_outputLatency(), (1872 * 1000) / 22050);
}

TEST_F(NullOutput, WriterAheadAndWaitingForTheCursor) {
  g_sndOut.windowCountdown = 100;
  g_sndOut.latency = 10.0f;
  // The writer is ahead of the target: nothing written.
  cursor(0);
  // The target is only 880 here, so position 2000 is already past it.
  g_sndOut.writePos = 2000;
  round();
  EXPECT_EQ(g_sndOut.writePos, 2000);
  // The target lies more than half the ring ahead: wait for the cursor.
  g_sndOut.writePos = 0;
  // The target is 7872 and half the ring is 5512, so the writer at 0 does not move.
  cursor(7000);
  round();
  EXPECT_EQ(g_sndOut.writePos, 0);
  // A target past the ring's end wraps and writes both pieces.
  g_sndOut.writePos = 10800;
  cursor(10800);
  round();
  // 10800 + 882 is 11682, which wraps to 658 and is cut to 656. The pieces are 224 frames up to
  // the ring's end and 656 from its start.
  EXPECT_EQ(g_sndOut.writePos, (10800 + 882 - 11024) & 0x0FFFFFF0);
}

TEST_F(NullOutput, LatencyFollowsLateRoundsButNotStalls) {
  g_sndOut.windowCountdown = 100;
  // A round shorter than the starting estimate of 15 ms does not lower it.
  round(10);
  EXPECT_EQ(g_sndOut.latency, 15.0f);
  round(40);  // a late round raises the estimate at once
  EXPECT_EQ(g_sndOut.latency, 40.0f);
  EXPECT_EQ(g_sndOut.recentPeak, 40);
  round(350);  // a stall uses the recent peak instead
  EXPECT_EQ(g_sndOut.latency, 40.0f);
  // The window's end drops it to the window's worst round.
  g_sndOut.windowCountdown = 1;
  round(10);
  EXPECT_EQ(g_sndOut.latency, 40.0f);
  // The window that just closed held the 40 ms round, so the latency stays at 40 while the peak
  // starts again from this round's 10.
  EXPECT_EQ(g_sndOut.recentPeak, 10);
  // This window saw only 10 ms rounds, so its end lets the latency fall to 10.
  g_sndOut.windowCountdown = 1;
  round(10);
  EXPECT_EQ(g_sndOut.latency, 10.0f);
}

std::vector<std::uint64_t> g_updateFrames;
std::uint64_t g_framesSoFar = 0;
// Records the count before the slice being rendered, so positions are multiples of 16.
void recordUpdate(void*) { g_updateFrames.push_back(g_framesSoFar); }

// Renders seconds of output in 16-frame slices, noting where the updates fall.
std::vector<std::uint64_t> updatesOver(float period, double seconds) {
  g_sndOut.updatePeriod = period;
  // The node is on the stack and linked into a global list, so it has to be removed before the
  // function returns.
  SndUpdateNode node{{nullptr, nullptr}, recordUpdate, nullptr};
  SND_listPushBack(&g_sndOut.updateList, &node.link);
  g_updateFrames.clear();
  g_framesSoFar = 0;
  std::int16_t out[16 * 2];
  const auto total = static_cast<std::uint64_t>(seconds * 22050);
  while (g_framesSoFar < total) {
    SND_renderTicked(out, 16);
    g_framesSoFar += 16;
  }
  SND_listRemove(&g_sndOut.updateList, &node.link);
  return g_updateFrames;
}

TEST_F(NullOutput, TicksStayTenMillisecondsApartPastTheRestart) {
  std::vector<std::uint64_t> at = updatesOver(10.0f, 301.0);
  ASSERT_GT(at.size(), 30000u);
  for (std::size_t i = 1; i < at.size(); ++i) {
    const std::uint64_t gap = at[i] - at[i - 1];
    // 220.5 frames are 13.8 slices of 16, so a gap seen at slice starts is either 13 slices (208)
    // or 14 (224).
    ASSERT_GE(gap, 208u) << i;
    ASSERT_LE(gap, 224u) << i;
  }
  // Over the whole run the ticks average 220.5 frames.
  EXPECT_NEAR(static_cast<double>(at.back() - at.front()) / static_cast<double>(at.size() - 1), 220.5, 0.01);
}

TEST_F(NullOutput, UpdateCallbacksFollowThePeriod) {
  struct Case {
    float period;
    std::size_t perSecond;
  } cases[] = {{10.0f, 100}, {20.0f, 50}, {100.0f, 10}};
  for (const Case& c : cases) {
    // The counters are put back so that every period is measured from the same state; a 20 ms
    // period then gives 500 calls in ten seconds, give or take one.
    g_sndOut.ticks = 0;
    g_sndOut.rendered = 0;
    g_sndOut.untilTick = 0;
    g_sndOut.updateAccum = 0.1f;
    g_sndOut.updateCounter = g_sndOut.lastUpdateSeen = 0;
    std::vector<std::uint64_t> at = updatesOver(c.period, 10.0);
    EXPECT_NEAR(static_cast<double>(at.size()), 10.0 * static_cast<double>(c.perSecond), 1.0) << c.period;
  }
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 1 kHz tone of half a second through a voice, one second on the clocked device.
std::vector<std::uint8_t> clockedTone(const std::string& path) {
  SND_CONFIG cfg;
  Library lib(port::AudioDevice::Clocked, &cfg, 0x40000, path);
  cfg.outputChannels = 1;
  EXPECT_EQ(lib.start(&cfg), 0);
  std::vector<std::int16_t> tone(11025);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 22050.0));
  // The voice is started under the library's lock.
  SND_lock();
  EXPECT_GE(SND_voiceStartLayer(sndtest::pcm(tone)), 0);
  SND_unlock();
  EXPECT_EQ(SND_clockedAdvance(1000), 0);
  // Shut down here and not in the destructor, because the file is read back before lib is
  // destroyed.
  EXPECT_EQ(SND_shutdown() >= 0, true);
  return readFile(path);
}

TEST(SndClocked, WritesWhatItPlaysAsWav) {
  const std::string a = ::testing::TempDir() + "snd_clocked_a.wav";
  const std::string b = ::testing::TempDir() + "snd_clocked_b.wav";
  std::vector<std::uint8_t> wav = clockedTone(a);
  // A 44-byte header and one second of mono 16-bit samples: 44144 bytes.
  ASSERT_EQ(wav.size(), 44u + 22050u * 2);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(wav[20] | wav[21] << 8, 1);       // PCM
  EXPECT_EQ(wav[22] | wav[23] << 8, 1);       // one channel
  EXPECT_EQ(wav[24] | wav[25] << 8, 22050);  // rate
  std::vector<int> s;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    s.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
  std::size_t first = 0;
  while (first < s.size() && std::abs(s[first]) < 200) ++first;
  std::size_t last = s.size();
  while (last > first && std::abs(s[last - 1]) < 200) --last;
  ASSERT_LT(first, s.size());
  // 22.05 samples make a millisecond, so the tone's 11025 samples are 500 ms.
  EXPECT_NEAR(static_cast<double>(last - first) / 22.05, 500.0, 10.0);
  // Frequency from the rising zero crossings between the first and the last.
  std::vector<std::size_t> rising;
  for (std::size_t i = first + 1; i < last; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) rising.push_back(i);
  ASSERT_GT(rising.size(), 2u);
  // n crossings enclose n - 1 periods, hence the subtraction.
  const double hz = static_cast<double>(rising.size() - 1) /
                    (static_cast<double>(rising.back() - rising.front()) / 22050.0);
  EXPECT_NEAR(hz, 1000.0, 10.0);
  EXPECT_EQ(clockedTone(b), wav);  // a pure function of the calls made
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(SndSdl, MixerThreadFeedsTheDevice) {
  Library lib(port::AudioDevice::Sdl);
  ASSERT_EQ(lib.probe(), 0);
  ASSERT_EQ(lib.start(), 0);
  port::sleepMs(500);
  // Rounds 10 ms apart would make about 50 in this time; 20 leaves room for a busy machine.
  EXPECT_GE(SND_outputRounds(), 20u);
  EXPECT_GE(SND_outputLatency(), 0);
  EXPECT_GE(SND_shutdown(), 0);
  EXPECT_FALSE(g_sndOut.active);
}

}  // namespace
