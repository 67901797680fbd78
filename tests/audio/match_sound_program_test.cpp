// The match heard through the shipped data: a headless match written to a WAV
// file by the clocked device repeats byte for byte, lasts as long as the run's
// virtual time, its whistles stand out in the pea whistle's band over the
// crowd, and the match it plays is the one played with the audio off (same
// state hashes, same result); the same match on SDL's dummy device and its
// mixer thread ends cleanly; and a match left after a known number of frames
// wrote as much sound as it played.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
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

// The power of channel 0 between lo and hi Hz in n Hann-windowed samples from
// frame `from`, one Goertzel filter per DFT bin of the band; with `outside`,
// the power of every other bin instead (the whole, by Parseval, less the band).
double bandPower(const std::vector<std::uint8_t>& b, std::size_t channels, std::size_t from, std::size_t n, double lo,
                 double hi, bool outside = false) {
  std::vector<double> x(n);
  double whole = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = w * static_cast<std::int16_t>(le(b, 44 + 2 * channels * (from + i), 2));
    whole += x[i] * x[i];
  }
  double power = 0;
  const double binHz = 22050.0 / static_cast<double>(n);
  for (auto k = static_cast<std::size_t>(std::ceil(lo / binHz)); static_cast<double>(k) * binHz <= hi; ++k) {
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    double s1 = 0, s2 = 0;
    for (const double v : x) {
      const double s0 = v + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    power += s1 * s1 + s2 * s2 - c * s1 * s2;
  }
  return outside ? std::max(0.0, whole * static_cast<double>(n) / 2.0 - power) : power;
}
double bandDb(const std::vector<std::uint8_t>& b, std::size_t channels, std::size_t from, std::size_t n, double lo,
              double hi) {
  return 10.0 * std::log10(bandPower(b, channels, from, n, lo, hi) + 1.0);
}

// The moments (seconds into the sound) of the lines "<tag> ... sound <ms>" of a run's output.
std::vector<double> momentsOf(const std::string& output, const std::string& tag) {
  std::vector<double> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag + " ", 0) != 0) continue;
    const std::size_t at = line.rfind(" sound ");
    if (at != std::string::npos) out.push_back(std::stod(line.substr(at + 7)) / 1000.0);
  }
  return out;
}

// The scoring side ("home" or "away") of each of a run's "GOAL <side> ..." lines, in order.
std::vector<std::string> goalSides(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("GOAL ", 0) == 0) out.push_back(line.substr(5, line.find(' ', 5) - 5));
  return out;
}

// The run's time on its timer at its exit (the line "EXIT time <ms> ..."), -1 without the line.
double exitMs(const std::string& output) {
  const std::size_t at = output.rfind("EXIT time ");
  return at == std::string::npos ? -1.0 : std::stod(output.substr(at + 10));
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
    std::string output;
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
    run.output = r.output;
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
  // The file holds the whole run's time (its EXIT line, the run's timer at
  // its exit: virtual time, the loading taking none), within a second.
  const double ran = exitMs(heard.output) / 1000.0;
  EXPECT_GT(ran, 0.0) << "no EXIT line";
  EXPECT_NEAR(static_cast<double>(frames) / 22050.0, ran, 1.0);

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

  // Every whistle the referee blows (the run's WHISTLE lines, the same with
  // the sound off) is heard: within half a second of it the pea whistle's
  // band, 2.5-3.5 kHz in 46 ms steps, rises 10 dB over its own median of the
  // two seconds before. The whistle sounds where it is blown and is quieter
  // with distance, so the measure is the band's local level, not an absolute one.
  const std::vector<double> blown = momentsOf(heard.output, "WHISTLE");
  EXPECT_EQ(blown, momentsOf(silent.output, "WHISTLE"));
  EXPECT_GE(blown.size(), 3u) << "two kick-offs and the full-time whistle at least";
  const std::size_t step = 512, span = 1024;
  for (const double t : blown) {
    auto at = [&](double s) { return static_cast<std::size_t>(std::max(0.0, s) * 22050.0); };
    std::vector<double> before;
    for (std::size_t f = at(t - 2.5); f < at(t - 0.5); f += step) before.push_back(bandDb(b, channels, f, span, 2500, 3500));
    ASSERT_FALSE(before.empty()) << t;
    std::sort(before.begin(), before.end());
    double peak = 0;
    for (std::size_t f = at(t - 0.5); f <= at(t + 0.5) && f + span <= frames; f += step)
      peak = std::max(peak, bandDb(b, channels, f, span, 2500, 3500));
    EXPECT_GT(peak - before[before.size() / 2], 10.0) << "the whistle at " << t << " s";
  }

  // The crowd, most of it the home side's, wakes at a home goal: over the
  // first of a few seeds whose match has the home side score with ten seconds
  // of sound on either side (its SCORED line, the GOAL line of the same rank
  // naming the side), the sound outside the whistle's band is at least 3 dB
  // louder in the ten seconds after the goal than in the ten before. An away
  // goal wakes it less (1.8 and 2.5 dB at seeds 3 and 29, 3.8 at seed 11's
  // home goal).
  auto crowdDb = [&](const std::vector<std::uint8_t>& w, double from, double to) {
    const std::size_t ch = le(w, 22, 2);
    double sum = 0;
    int n = 0;
    for (auto f = static_cast<std::size_t>(from * 22050.0); f + span <= static_cast<std::size_t>(to * 22050.0);
         f += span, ++n)
      sum += bandPower(w, ch, f, span, 2500, 3500, true);
    return 10.0 * std::log10(sum / std::max(n, 1) + 1.0);
  };
  bool scored = false;
  for (const int seed : {7, 3, 11, 19, 23}) {
    std::vector<std::uint8_t> w = b;
    std::string output = heard.output;
    const fs::path other = root / ("goal" + std::to_string(seed) + ".wav");
    if (seed != 7) {
      const programtest::ProgramRun r = programtest::runProgram(
          root,
          {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=" + std::to_string(seed),
           "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_BE_PASSES=1", "-OPTIONS/HALF_LENGTH=1", "-AUDIO_WAV=" + other.string()},
          "goal" + std::to_string(seed));
      ASSERT_EQ(r.status, 0) << seed;
      w = bytesOf(other);
      output = r.output;
    }
    ASSERT_GT(w.size(), 44u);
    const double seconds = static_cast<double>(w.size() - 44) / (2.0 * le(w, 22, 2) * 22050.0);
    const std::vector<double> goals = momentsOf(output, "SCORED");
    const std::vector<std::string> sides = goalSides(output);
    for (std::size_t g = 0; g < goals.size() && g < sides.size(); ++g) {
      const double t = goals[g];
      if (sides[g] != "home" || t < 10.0 || t + 10.0 > seconds) continue;
      const double rise = crowdDb(w, t, t + 10.0) - crowdDb(w, t - 10.0, t);
      EXPECT_GE(rise, 3.0) << "the goal at " << t << " s of seed " << seed;
      scored = true;
      break;
    }
    if (scored) break;
  }
  EXPECT_TRUE(scored) << "none of the seeds' matches had a home goal";
  fs::remove_all(root);
}

// A match left after a known number of frames on virtual time (sixty frames a
// second, the loading taking none) wrote exactly that much sound, within a second.
TEST(MatchSoundProgram, TheFileIsAsLongAsTheMatchWasPlayed) {
  const fs::path root = fs::path(testing::TempDir()) / ("kova_match_sound_length_" + std::to_string(getpid()));
  const fs::path install = root / "install";
  programtest::makeRoot(root, install);
  programtest::installShippedData(install);
  const fs::path wav = root / "match.wav";
  for (const int frames : {1800, 4200}) {
    const programtest::ProgramRun r = programtest::runProgram(
        root,
        {"-SKIP_FE=1", "-HOME_TEAM=1", "-AWAY_TEAM=11", "-SIMRAND_SEED=7", "-AUTO_EXIT_ENABLED=1",
         "-AUTO_EXIT_BE_PASSES=1", "-OPTIONS/HALF_LENGTH=1", "-VIRTUAL_TIME=1",
         "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(frames), "-AUDIO_WAV=" + wav.string()},
        "length");
    ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    const std::vector<std::uint8_t> b = bytesOf(wav);
    ASSERT_GT(b.size(), 44u);
    const double seconds = static_cast<double>(b.size() - 44) / (2.0 * le(b, 22, 2) * le(b, 24, 4));
    EXPECT_NEAR(seconds, frames / 60.0, 1.0) << frames << " frames";
  }
  fs::remove_all(root);
}

}  // namespace
