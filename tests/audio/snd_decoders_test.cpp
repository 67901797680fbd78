// Adaptive PCM samples played from memory through the source-unit table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_units.h"
#include "snd_fixture.h"

namespace {

// Four frames of 28 samples on the predictor with the most memory, so a
// restart on the wrong history shows.
std::vector<std::uint8_t> frames() {
  std::vector<std::uint8_t> b;
  for (int f = 0; f < 4; ++f) {
    b.push_back(static_cast<std::uint8_t>(2 << 4 | 7));
    for (int i = 0; i < 14; ++i) b.push_back(static_cast<std::uint8_t>((f * 37 + i * 11) & 0xFF));
  }
  return b;
}

std::vector<float> reference(const std::vector<std::uint8_t>& data, int count) {
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE | SND_CPU_SSE);
  SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), count);
  std::vector<float> out(static_cast<std::size_t>(count));
  out.resize(static_cast<std::size_t>(SND_adpcmDecoderRead(&d, out.data(), count)));
  return out;
}

class SndDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core_.result(), 0);
    g_sndDsp.cpuFlags = SND_CPU_BASE | SND_CPU_SSE;
  }
  sndtest::Core core_;
  float a_[SND_SCRATCH_SAMPLES];
  float b_[SND_SCRATCH_SAMPLES];
};

TEST_F(SndDecoders, AOneShotDeliversItsSamplesThenZerosThenEnds) {
  std::vector<std::uint8_t> data = frames();
  std::vector<float> ref = reference(data, 100);
  SndPositionFn position = nullptr;
  SndUnit* u = SND_sourceCreate(data.data(), 10, nullptr, 100, 0, 0, 0, 0, 0, &position);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->process(u, 256, a_, b_, 0), 256);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b_[i], ref[i]) << i;
  for (int i = 100; i < 256; ++i) ASSERT_EQ(b_[i], 0.0f) << i;
  EXPECT_EQ(position(u), 100);
  EXPECT_EQ(u->process(u, 256, a_, b_, 0), -1);
  u->destroy(u);
}

TEST_F(SndDecoders, AMonoLoopRestartsAtTheFrameOfItsStartAndDropsTheSamplesBeforeIt) {
  std::vector<std::uint8_t> data = frames();
  std::vector<float> ref = reference(data, 112);
  ASSERT_EQ(ref.size(), 112u);
  std::vector<float> expect(ref);
  for (int pass = 0; pass < 4; ++pass) expect.insert(expect.end(), ref.begin() + 30, ref.end());
  SndPositionFn position = nullptr;
  SndUnit* u = SND_sourceCreate(data.data(), 10, nullptr, 112, 30, 111, 0, 0, 0, &position);
  ASSERT_NE(u, nullptr);
  std::vector<float> got;
  while (got.size() < expect.size()) {
    ASSERT_EQ(u->process(u, 50, a_, b_, 0), 1);
    got.insert(got.end(), b_, b_ + 50);
  }
  for (std::size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(got[i], expect[i]) << "sample " << i;
  u->destroy(u);
}

}  // namespace
