// The match heard through the shipped data: a headless match written to a WAV
// file by the clocked device repeats byte for byte, its whistles stand out in
// the pea whistle's band over the crowd, and the match it plays is the one
// played with the audio off (same state hashes, same result); the same match
// on SDL's dummy device and its mixer thread ends cleanly.
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

std::vector<std::uint8_t> bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The amplitude at frequency f (one DFT bin) of n samples of channel 0 from frame `from`.
double bin(const std::vector<std::uint8_t>& b, std::size_t channels, std::size_t from, std::size_t n, double f) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 44 + 2 * channels * (from + i);
    const double v = static_cast<std::int16_t>(le(b, at, 2));
    const double w = 2.0 * std::numbers::pi * f * static_cast<double>(i) / 22050.0;
    re += v * std::cos(w);
    im += v * std::sin(w);
  }
  return std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST(MatchSoundProgram, TheMatchIsHeardAndPlaysAsWithoutSound) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_match_sound_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  struct Run {
    int status = -1;
    std::vector<std::string> hashes;
    std::string final;
  };
  auto play = [&](const std::vector<std::string>& extra, const std::string& name) {
    const fs::path file = root / (name + ".hash");
    std::vector<std::string> args = {"-SKIP_FE=1",           "-HOME_TEAM=1",           "-AWAY_TEAM=11",
                                     "-SIMRAND_SEED=7",      "-AUTO_EXIT_ENABLED=1",   "-AUTO_EXIT_BE_PASSES=1",
                                     "-OPTIONS/HALF_LENGTH=1", "-STATE_HASH_FILE=" + file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const programtest::ProgramRun r = programtest::runProgram(root, args, name);
    Run run;
    run.status = r.status;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) run.hashes.push_back(l);
    const std::size_t at = r.output.find("FINAL");
    if (at != std::string::npos) run.final = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << name << ":\n" << r.output;
    return run;
  };
  const fs::path wav = root / "match.wav", again = root / "again.wav";
  const Run heard = play({"-AUDIO_WAV=" + wav.string()}, "heard");
  const Run twice = play({"-AUDIO_WAV=" + again.string()}, "twice");
  const Run silent = play({"-AUDIO=0"}, "silent");
  const Run device = play({}, "device");
  for (const Run* r : {&heard, &twice, &silent, &device}) EXPECT_EQ(r->status, 0);
  ASSERT_FALSE(silent.final.empty());
  EXPECT_EQ(heard.final, silent.final);
  EXPECT_EQ(device.final, silent.final);
  EXPECT_EQ(programtest::firstDifference(heard.hashes, silent.hashes), "");

  const std::vector<std::uint8_t> b = bytesOf(wav);
  ASSERT_GT(b.size(), 44u);
  EXPECT_TRUE(b == bytesOf(again)) << "two runs wrote different sound";
  EXPECT_EQ(le(b, 20, 2), 1u);  // 16-bit PCM at 22050 Hz
  EXPECT_EQ(le(b, 24, 4), 22050u);
  EXPECT_EQ(le(b, 34, 2), 16u);
  const std::size_t channels = le(b, 22, 2);
  ASSERT_GE(channels, 1u);
  ASSERT_EQ(le(b, 40, 4), b.size() - 44);
  const std::size_t frames = (b.size() - 44) / (2 * channels);
  // A match of two one-minute halves plays for minutes of virtual time.
  EXPECT_GT(frames, 120u * 22050u);

  // The whistle's band over the crowd, in quarter seconds: its median is the
  // crowd, and a whistle stands far above it. The referee's whistle is placed
  // where he blows it, so how many clear twenty times the crowd depends on
  // where play takes him: this match blows nine (the kick-offs, the fouls,
  // the half-time and full-time sequences among them); two stand out (a
  // restart 469 units from the camera and the kick-off after the goal), and
  // with the crowd's own whistling at the goal that makes three. The others
  // reach 8 to 18 times the crowd (farther off, or a short blast split between
  // two quarters).
  const std::size_t quarter = 22050 / 4;
  std::vector<double> band, level;
  for (std::size_t at = 0; at + quarter <= frames; at += quarter) {
    band.push_back(bin(b, channels, at, quarter, 2950));
    double sum = 0;
    for (std::size_t i = 0; i < quarter; ++i) {
      const double v = static_cast<std::int16_t>(le(b, 44 + 2 * channels * (at + i), 2));
      sum += v * v;
    }
    level.push_back(std::sqrt(sum / static_cast<double>(quarter)));
  }
  std::vector<double> sorted = band;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  int whistles = 0;
  for (std::size_t i = 0; i < band.size(); ++i) {
    const bool loud = band[i] > 20 * median;
    if (loud && (i == 0 || band[i - 1] <= 20 * median)) ++whistles;
  }
  EXPECT_GE(whistles, 3);
  // The crowd is heard all through: no quarter second after the first few is quiet.
  EXPECT_GT(*std::min_element(level.begin() + 20, level.end()), 300.0);
  fs::remove_all(root);
}

}  // namespace
