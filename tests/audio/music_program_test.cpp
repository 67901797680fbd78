// The music and the chants heard through the game itself on the shipped
// data: the front end writes tonal music into its WAV file, and a headless
// match with the chants on differs from one with them off from the kick-off
// while it plays the same match.
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"

namespace {

namespace fs = std::filesystem;

// Runs the game program itself and judges by numbers the WAV file it leaves. Each test calls
// runProgram with its options, readWav keeps channel 0 of the recording, and rms and flatness then
// measure stretches of it. The tests check the recording's length before they measure, because
// flatness reads past no bound of its own. The fixture's root_ holds the installed data and the
// output files of one test and is removed after it.
struct Wav {
  std::size_t channels = 0;
  std::vector<std::int16_t> first;  // channel 0
};

// A missing or short file gives an empty Wav, which the callers' size checks catch. Channel count
// and samples are little-endian, and the samples are taken to start at byte 44.
Wav readWav(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Wav w;
  if (b.size() < 44) return w;
  w.channels = static_cast<std::size_t>(b[22] | b[23] << 8);
  // With no channels the loop below would step by 0 and never end.
  if (w.channels == 0) return w;
  // One step is one frame: in stereo 4 bytes, so 44, 48, 52. A partial last frame is dropped.
  for (std::size_t at = 44; at + 2 * w.channels <= b.size(); at += 2 * w.channels)
    w.first.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
  return w;
}

// The divisor stays n even where the range runs past the end, so absent samples count as silence.
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
  double sum = 0;
  for (std::size_t i = from; i < from + n && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// Spectral flatness of the power spectrum of 2048 samples: near 0.56 for
// white noise, far lower for tones.
double flatness(const std::vector<std::int16_t>& s, std::size_t from) {
  constexpr std::size_t n = 2048;
  double logSum = 0, sum = 0;
  // Bin 0, the constant offset, is left out, and the upper half only mirrors the lower for real
  // input.
  for (std::size_t k = 1; k < n / 2; ++k) {
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // A Hann window, 0 at i = 0 and 1 at i = 1024, keeps a tone from leaking over many bins.
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
      acc += s[from + i] * w * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / n);
    }
    // The floor keeps the logarithm finite. Pure silence makes all bins equal and so gives 1, not
    // a tonal value.
    const double p = std::norm(acc) + 1e-9;
    logSum += std::log(p);
    sum += p;
  }
  const double m = static_cast<double>(n / 2 - 1);
  return std::exp(logSum / m) / (sum / m);
}

class MusicProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_music_program_" + std::to_string(getpid()));
    programtest::makeRoot(root_, root_ / "install");
    programtest::installShippedData(root_ / "install");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(MusicProgram, TheFrontEndPlaysTonalMusic) {
  const fs::path wav = root_ / "fe.wav";
  const programtest::ProgramRun r = programtest::runProgram(
      root_, {"-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=900", "-AUDIO_WAV=" + wav.string()}, "fe");
  EXPECT_EQ(r.status, 0) << r.output;
  const Wav w = readWav(wav);
  // 900 frames at 30 a second.
  ASSERT_GT(w.first.size(), 25u * 22050);
  for (std::size_t second : {2u, 10u, 20u}) {
    const std::size_t at = second * 22050;
    EXPECT_GT(rms(w.first, at, 22050), 300.0) << second;
    EXPECT_LT(flatness(w.first, at), 0.1) << second;
  }
}

TEST_F(MusicProgram, TheCrowdsSongsAreHeardFromTheKickOffWithoutChangingTheMatch) {
  struct Run {
    std::string final;
    std::vector<std::string> hashes;
    Wav wav;
  };
  auto play = [&](const std::string& chants) {
    const std::string name = "chants" + chants;
    const fs::path wav = root_ / (name + ".wav"), hash = root_ / (name + ".hash");
    const programtest::ProgramRun r = programtest::runProgram(
        root_,
        {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
         "-AUTO_EXIT_BE_PASSES=1", "-OPTIONS/HALF_LENGTH=1", "-CHANTS=" + chants, "-AUDIO_WAV=" + wav.string(),
         "-STATE_HASH_FILE=" + hash.string()},
        name);
    EXPECT_EQ(r.status, 0) << r.output;
    Run run;
    const std::size_t at = r.output.find("FINAL");
    if (at != std::string::npos) run.final = r.output.substr(at, r.output.find('\n', at) - at);
    std::ifstream in(hash);
    for (std::string l; std::getline(in, l);) run.hashes.push_back(l);
    run.wav = readWav(wav);
    return run;
  };
  const Run on = play("1"), off = play("0");
  // Without this, two runs that both lack a FINAL line would compare as equal.
  ASSERT_FALSE(off.final.empty());
  EXPECT_EQ(on.final, off.final);
  EXPECT_EQ(programtest::firstDifference(on.hashes, off.hashes), "");
  ASSERT_EQ(on.wav.first.size(), off.wav.first.size());
  ASSERT_GT(on.wav.first.size(), 10u * 22050);
  // The kick-off's six chants: from the first seconds the two runs differ.
  std::vector<std::int16_t> difference(10 * 22050);
  // Halving keeps the difference in 16 bits: 32767 - (-32768) = 65535 becomes 32767.
  for (std::size_t i = 0; i < difference.size(); ++i)
    difference[i] = static_cast<std::int16_t>((on.wav.first[i] - off.wav.first[i]) / 2);
  for (std::size_t second = 0; second < 10; ++second)
    EXPECT_GT(rms(difference, second * 22050, 22050), 300.0) << second;
}

}  // namespace
