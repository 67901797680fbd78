// The commentary heard: one seed played headless into WAV files with speech
// on and off hands the same lines to the sink and plays the same match; what
// speech adds to the sound starts when the first line is handed over and
// comes in syllables, a few a second.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

std::vector<std::string> linesOf(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Channel 0 of a 16-bit WAV file as numbers.
std::vector<double> samplesOf(const std::vector<std::uint8_t>& b) {
  std::vector<double> out;
  if (b.size() < 44) return out;
  const std::size_t channels = static_cast<std::size_t>(b[22] | b[23] << 8);
  for (std::size_t at = 44; at + 2 * channels <= b.size(); at += 2 * channels)
    out.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
  return out;
}

// The power of a series sampled at rate at frequency f (one DFT bin).
double power(const std::vector<double>& x, double rate, double f) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return (re * re + im * im) / static_cast<double>(x.size());
}

TEST(MatchSpeechProgram, CommentaryIsHeardWithoutChangingTheMatch) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_match_speech_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  struct Run {
    int status = -1;
    std::vector<std::string> hashes, trace;
    std::string final;
    std::vector<double> sound;
  };
  auto play = [&](const std::string& speech) {
    const fs::path hash = root / ("speech" + speech + ".hash"), trace = root / ("speech" + speech + ".trace"),
                   wav = root / ("speech" + speech + ".wav");
    const std::vector<std::string> args = {"-SKIP_FE=1",
                                           "-HOME_TEAM=1",
                                           "-AWAY_TEAM=11",
                                           "-SIMRAND_SEED=7",
                                           "-AUTO_EXIT_ENABLED=1",
                                           "-AUTO_EXIT_BE_PASSES=1",
                                           "-OPTIONS/HALF_LENGTH=1",
                                           "-SPEECH=" + speech,
                                           "-STATE_HASH_FILE=" + hash.string(),
                                           "-SPEECH_TRACE_FILE=" + trace.string(),
                                           "-AUDIO_WAV=" + wav.string()};
    const programtest::ProgramRun r = programtest::runProgram(root, args, "speech" + speech);
    Run run;
    run.status = r.status;
    run.hashes = linesOf(hash);
    run.trace = linesOf(trace);
    const std::size_t at = r.output.find("FINAL");
    if (at != std::string::npos) run.final = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Commentary:"), std::string::npos) << r.output;  // no bank or part refused
    run.sound = samplesOf(bytesOf(wav));
    return run;
  };
  const Run on = play("1"), off = play("0");
  ASSERT_EQ(on.status, 0);
  ASSERT_EQ(off.status, 0);
  ASSERT_FALSE(off.final.empty());
  EXPECT_EQ(on.final, off.final);
  EXPECT_EQ(programtest::firstDifference(on.hashes, off.hashes), "");
  ASSERT_GT(on.trace.size(), 10u);
  // The same lines at the same times of the sound.
  EXPECT_EQ(on.trace, off.trace);

  // What speech adds: the difference of the two recordings.
  const std::size_t n = std::min(on.sound.size(), off.sound.size());
  ASSERT_GT(n, 60u * 22050u);
  std::vector<double> diff(n);
  for (std::size_t i = 0; i < n; ++i) diff[i] = on.sound[i] - off.sound[i];
  // Its level in 10 ms steps (the envelope), and where it first rises.
  const std::size_t step = 220;
  std::vector<double> envelope;
  for (std::size_t at = 0; at + step <= n; at += step) {
    double sum = 0;
    for (std::size_t i = at; i < at + step; ++i) sum += diff[i] * diff[i];
    envelope.push_back(std::sqrt(sum / static_cast<double>(step)));
  }
  const auto loud = std::find_if(envelope.begin(), envelope.end(), [](double v) { return v > 200.0; });
  ASSERT_NE(loud, envelope.end()) << "speech added nothing to the sound";
  const double firstHeardMs = static_cast<double>(loud - envelope.begin()) * 10.0;
  const double firstLineMs = std::stod(on.trace[0].substr(0, on.trace[0].find(' ')));
  EXPECT_GE(firstHeardMs, firstLineMs - 20.0);
  EXPECT_LE(firstHeardMs, firstLineMs + 1000.0);
  std::size_t spoken = 0;
  for (double v : envelope) spoken += v > 200.0;
  EXPECT_GT(spoken, 500u) << "less than 5 s of speech in the match";

  // Syllables: over the 20 s from the first speech, the envelope's modulation
  // is strongest between 3 and 8 Hz (the stretch's mean and slow drift aside).
  std::vector<double> window(loud, loud + std::min<std::ptrdiff_t>(2000, envelope.end() - loud));
  double mean = 0;
  for (double v : window) mean += v;
  mean /= static_cast<double>(window.size());
  for (double& v : window) v -= mean;
  auto band = [&](double lo, double hi) {
    double sum = 0;
    int count = 0;
    for (double f = lo; f <= hi; f += 0.25, ++count) sum += power(window, 100.0, f);
    return sum / count;
  };
  const double syllables = band(3.0, 8.0), faster = band(12.0, 30.0);
  EXPECT_GT(syllables, 3.0 * faster) << "3-8 Hz " << syllables << ", 12-30 Hz " << faster;
  std::printf("speech: %zu lines, first handed over at %.0f ms, first heard at %.0f ms, %zu ms spoken; envelope "
              "3-8 Hz %.0f, 12-30 Hz %.0f\n",
              on.trace.size(), firstLineMs, firstHeardMs, spoken * 10, syllables, faster);
  if (!HasFailure()) fs::remove_all(root);
}

}  // namespace
