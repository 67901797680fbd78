// kova-data sfx run on the shipped effect data: kicks and the crowd loop
// heard in the WAV the clocked output writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/fileutil.h"
#include "tools/sfxmod_run.h"

namespace {

std::string shipped(const std::string& name) { return std::string(KOVA_GAME_DIR) + "/data/audio/" + name; }

class SfxRun : public ::testing::Test {
 protected:
  void SetUp() override { stem_ = ::testing::TempDir() + "sfxrun_" + std::to_string(::getpid()); }
  void TearDown() override {
    for (const char* ext : {".wav", "2.wav"}) std::remove((stem_ + ext).c_str());
  }
  std::vector<std::uint8_t> run(const std::string& wav) {
    tools::SfxRunSpec spec;
    spec.interfaceFile = shipped("effects.csi");
    spec.hookupFile = shipped("effects.a1c");
    spec.modules = {{shipped("match.abk"), shipped("match.ast")}};
    spec.wav = wav;
    spec.ms = 4000;
    for (const auto& [text, post] : {std::pair{"100:sfx_kick:0,10,50", true},
                                     {"600:sfx_kick:0,10,50", true},
                                     {"0:crowd_streamloop", true},
                                     {"2500:gCrowdloop_Intensity:100", false}}) {
      tools::SfxRunAction a;
      EXPECT_TRUE(tools::parseSfxAction(text, post, &a)) << text;
      spec.actions.push_back(a);
    }
    std::string error;
    EXPECT_TRUE(tools::runSfx(spec, &error)) << error;
    std::vector<std::uint8_t> b;
    EXPECT_TRUE(tools::readFile(wav, &b, &error)) << error;
    return b;
  }
  std::string stem_;
};

std::vector<int> samplesOf(const std::vector<std::uint8_t>& b) {
  std::vector<int> s;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return s;
}
double rms(const std::vector<int>& s, int fromMs, int toMs) {
  double sum = 0;
  const std::size_t a = static_cast<std::size_t>(fromMs) * 22050 / 1000, b = static_cast<std::size_t>(toMs) * 22050 / 1000;
  for (std::size_t i = a; i < b && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}
// The first sample at or after from whose size passes the threshold.
std::size_t onset(const std::vector<int>& s, std::size_t from) {
  while (from < s.size() && std::abs(s[from]) < 1000) ++from;
  return from;
}

TEST_F(SfxRun, KicksAndTheCrowdLoopAreHeard) {
  const std::vector<std::uint8_t> wav = run(stem_ + ".wav");
  const std::vector<int> s = samplesOf(wav);
  ASSERT_GT(s.size(), 4u * 22050);
  // Two kicks posted 500 ms apart start 500 ms apart.
  const std::size_t first = onset(s, 0), second = onset(s, first + 22050 * 3 / 10);
  ASSERT_LT(second, s.size());
  EXPECT_NEAR(static_cast<double>(second - first) * 1000.0 / 22050, 500.0, 1.0);
  EXPECT_NEAR(static_cast<double>(first) * 1000.0 / 22050, 100.0, 40.0);
  // The loop plays from a second on, silent at intensity 0, loud at 100.
  const double quiet = rms(s, 1500, 2400), loud = rms(s, 2700, 3600);
  EXPECT_GT(loud, 500.0);
  EXPECT_GE(20.0 * std::log10((loud + 1e-9) / (quiet + loud / 1000.0)), 12.0);
  // The file is a pure function of the calls.
  EXPECT_EQ(run(stem_ + "2.wav"), wav);
}

}  // namespace
