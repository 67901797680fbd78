// The software mixer: ramps, declick tails, bus ends, the channel map,
// clipping and the pitch-shift unit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/snd_backend.h"
#include "audio/snd_mixer.h"
#include "snd_fixture.h"

namespace {

using sndtest::mix;
using sndtest::pcm;

class SndMix : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(core_.result(), 0); }
  // A voice at full gain on output 0 alone (the first speaker of two).
  int playRight(const std::vector<std::int16_t>& samples) {
    SndLayerStart p = pcm(samples);
    p.azimuth = 0x4000;
    return SND_voiceStartLayer(p);
  }
  sndtest::Core core_;
};

std::vector<std::int16_t> ramp(int n, int start = 1, int step = 1) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(start + i * step);
  return v;
}

// Output channel j of an interleaved two-channel run (the map swaps the pair).
std::int16_t channel(const std::vector<std::int16_t>& out, int frame, int j) {
  return out[static_cast<std::size_t>(2 * frame + (1 - j))];
}

TEST_F(SndMix, GainChangesRampOver16FramesAndEveryFrameIsMixedOnce) {
  const std::vector<std::int16_t> data = ramp(2000, 100, 3);
  ASSERT_EQ(SND_busOpen(0, 8, true, data.data(), nullptr, nullptr, 1, 2000, 0, 0, 0, 0), 0);
  SND_busSetGain(0, 0, 1.0f);
  SND_busStart(0);
  int next = 0;  // the next source sample the mixer must take
  for (int block = 0; block < 4; ++block) {
    const float from = block == 0 ? 1.0f : static_cast<float>(block);
    const float to = static_cast<float>(block + 1);
    if (block > 0) SND_busSetGain(0, 0, to);
    const int n = 64 + 32 * block;
    std::vector<std::int16_t> out = mix(n);
    for (int k = 0; k < n; ++k, ++next) {
      float x = data[static_cast<std::size_t>(next)];
      float g = k < 16 && block > 0 ? from + (to - from) * static_cast<float>(k + 1) / 17.0f : to;
      ASSERT_NEAR(channel(out, k, 0), x * g, 1.0f) << "block " << block << " frame " << k;
      ASSERT_EQ(channel(out, k, 1), 0);
    }
  }
  SND_busClose(0);
}

TEST_F(SndMix, StoppedVoiceFadesItsLastSampleOverSixteenFrames) {
  const std::vector<std::int16_t> level(4000, 10000);
  int h = playRight(level);
  ASSERT_GE(h, 0);
  std::vector<std::int16_t> out = mix(64);
  EXPECT_EQ(channel(out, 63, 0), 10000);
  ASSERT_GE(SND_voiceStop(h), 0);
  out = mix(64);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(channel(out, k, 0), 10000.0f * static_cast<float>(16 - k) / 17.0f, 1.0f) << k;
  for (int k = 16; k < 64; ++k) EXPECT_EQ(channel(out, k, 0), 0) << k;
  EXPECT_EQ(mix(32), std::vector<std::int16_t>(64, 0));  // the tail is spent once
}

TEST_F(SndMix, VoiceWhoseSourceEndsIsFreedWithinTheBlock) {
  const std::vector<std::int16_t> shortSound = ramp(100);
  int h = playRight(shortSound);
  ASSERT_GE(h, 0);
  std::vector<std::int16_t> out = mix(256);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(channel(out, k, 0), k + 1);
  EXPECT_EQ(channel(out, 100, 0), 0);
  EXPECT_EQ(SND_voiceFinished(h), 0);  // the source has not said it ended yet
  out = mix(256);                       // the block in which its pull ends
  EXPECT_EQ(SND_voiceFinished(h), 1);
  EXPECT_EQ(g_snd.voices[h & 0xFF].state, 0);
  EXPECT_EQ(g_sndMixer->buses[h & 0xFF].state, 0);
  EXPECT_EQ(out, std::vector<std::int16_t>(512, 0));
}

TEST_F(SndMix, TwoChannelOutputSwapsTheMixedPair) {
  const std::vector<std::int16_t> level(1000, 1234);
  ASSERT_GE(playRight(level), 0);  // all on mixed channel 0
  std::vector<std::int16_t> out = mix(32);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(out[static_cast<std::size_t>(2 * k)], 0);
    EXPECT_EQ(out[static_cast<std::size_t>(2 * k + 1)], 1234);
  }
}

TEST_F(SndMix, OutputBeyondSixteenBitsIsClippedNotWrapped) {
  const std::vector<std::int16_t> high(1000, 30000), low(1000, -30000);
  ASSERT_GE(playRight(high), 0);
  ASSERT_GE(playRight(high), 0);
  std::vector<std::int16_t> out = mix(32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(channel(out, k, 0), 32767);
  SndVoice* v = g_snd.voices;
  for (int i = 0; i < g_snd.voiceCount; ++i)
    if (v[i].state) SND_voiceStop(v[i].handle);
  mix(32);  // the declick tails
  ASSERT_GE(playRight(low), 0);
  ASSERT_GE(playRight(low), 0);
  out = mix(32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(channel(out, k, 0), -32768);
  // The 16-bit output unit rounds to the nearest and clips.
  float in[4] = {1.5f, -2.5f, 40000.0f, std::nanf("")};
  std::int16_t q[4];
  SndUnit unit;
  SND_unitInitHeader(&unit, nullptr);
  EXPECT_EQ(SND_output16Process(&unit, 4, in, q), 4);
  EXPECT_EQ(q[0], 2);
  EXPECT_EQ(q[1], -2);
  EXPECT_EQ(q[2], 32767);
  EXPECT_EQ(q[3], 0);
}

// A pitch track: half window 32 (W = 64), the input length, periods.
std::vector<std::uint8_t> track(int length, int periods) {
  std::vector<std::uint8_t> t = {0, 32, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  for (int i = 0; i < periods; ++i) t.push_back(static_cast<std::uint8_t>((i * 7) % 32));
  return t;
}

TEST_F(SndMix, PitchShiftAtUnityPassesItsInputUnchanged) {
  std::vector<std::uint8_t> t = track(3000, 200);
  sndtest::Counter src;
  sndtest::counterInit(&src);
  SndPitchShift ps;
  SND_pitchShiftInit(&ps, {t.data(), static_cast<std::uint32_t>(t.size())});
  SND_pitchShiftSetRatio(&ps, 4096);
  ps.header.input1 = &src.header;
  float expect = 0.0f;
  for (int n : {100, 37, 256, 64, 1, 200}) {
    std::vector<float> out = sndtest::pull(&ps.header, n);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
    for (float v : out) ASSERT_EQ(v, expect++);
  }
  EXPECT_EQ(src.pulled, 704);  // whole windows of 64 ahead of the 658 outputs
}

TEST_F(SndMix, PitchShiftScalesTheLengthByRepeatingOrDroppingPeriods) {
  for (int ratio : {2048, 3000, 6000, 8192}) {
    std::vector<std::uint8_t> t = track(4000, 400);
    sndtest::Counter src;
    sndtest::counterInit(&src);
    SndPitchShift ps;
    SND_pitchShiftInit(&ps, {t.data(), static_cast<std::uint32_t>(t.size())});
    SND_pitchShiftSetRatio(&ps, ratio);
    ps.header.input1 = &src.header;
    int produced = 0;
    while (ps.inputLeft > 0 && produced < 20000) {
      int need = SND_pitchShiftInputNeeded(&ps, 128);
      int before = src.pulled;
      std::vector<float> out = sndtest::pull(&ps.header, 128);
      ASSERT_EQ(out.size(), 128u);
      ASSERT_EQ(src.pulled - before, need) << ratio;  // it pulls exactly what it said it needs
      for (float v : out) ASSERT_TRUE(v >= 0.0f && v < 4000.0f + 128.0f) << ratio;
      produced += 128;
    }
    EXPECT_EQ(ps.inputLeft, 0) << ratio;
    EXPECT_GT(ps.cursor, 6u) << ratio;
    // The period rule keeps the drift within a window: the output is the
    // input scaled by the ratio, which the resampler above turns back, as far
    // as whole periods allow (a step at most repeats or drops one period of
    // at most a window).
    if (ratio == 3000 || ratio == 6000)
      EXPECT_NEAR(produced, 4000 * ratio / 4096, 3 * 64 + 128) << ratio;
    else if (ratio < 4096)
      EXPECT_LT(produced, 4000 * 3000 / 4096) << ratio;
    else
      EXPECT_GT(produced, 4000 * 6000 / 4096) << ratio;
  }
}

}  // namespace
