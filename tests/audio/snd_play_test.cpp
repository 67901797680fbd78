// The play command end to end: two adaptive PCM stream files made by the data
// tool play back to back through the library on the clocked output and come
// out in order, each as long as it was made, at their frequencies; two runs
// write the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace {

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string toneFile(const std::string& name, double hz, double seconds) {
  std::vector<std::int16_t> tone(static_cast<std::size_t>(seconds * 22050));
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(10000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 22050.0));
  std::vector<std::uint8_t> wav;
  tools::writeWav(22050, {tone}, &wav);
  const std::string dir = ::testing::TempDir();
  std::string error;
  EXPECT_TRUE(tools::writeFile(dir + name + ".wav", wav, &error)) << error;
  EXPECT_EQ(tools::sndCommand({"make", dir + name + ".wav", dir + name + ".snd"}), 0);
  return dir + name + ".snd";
}

// Rising zero crossings of the first channel between two sample indexes.
struct Track {
  std::vector<int> s;
  std::size_t first = 0, last = 0;
  explicit Track(const std::vector<std::uint8_t>& wav, int channels) {
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2 * static_cast<std::size_t>(channels))
      s.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
    while (first < s.size() && std::abs(s[first]) < 300) ++first;
    last = s.size();
    while (last > first && std::abs(s[last - 1]) < 300) --last;
  }
  std::vector<std::size_t> rising(std::size_t from, std::size_t to) const {
    std::vector<std::size_t> at;
    for (std::size_t i = from + 1; i < to && i < s.size(); ++i)
      if (s[i - 1] < 0 && s[i] >= 0) at.push_back(i);
    return at;
  }
};

TEST(SndPlay, TwoStreamFilesBackToBackIntoAWav) {
  const std::string a = toneFile("play_a", 1000, 1.0);
  const std::string b = toneFile("play_b", 441, 0.5);
  const std::string out1 = ::testing::TempDir() + "play_1.wav";
  const std::string out2 = ::testing::TempDir() + "play_2.wav";
  ASSERT_EQ(tools::sndCommand({"play", a, b, "--wav", out1}), 0);
  ASSERT_EQ(tools::sndCommand({"play", a, b, "--wav", out2}), 0);
  const std::vector<std::uint8_t> wav = readAll(out1);
  EXPECT_EQ(readAll(out2), wav);
  ASSERT_GT(wav.size(), 44u);
  Track t(wav, 2);
  // 1.5 s of sound in all; the switch from 1 kHz to 441 Hz after 1 s.
  EXPECT_NEAR(static_cast<double>(t.last - t.first) / 22.05, 1500.0, 10.0);
  std::vector<std::size_t> r = t.rising(t.first, t.last);
  std::size_t split = 0;
  for (std::size_t k = 1; k < r.size(); ++k)
    if (r[k] - r[k - 1] > 30) {
      split = k - 1;
      break;
    }
  ASSERT_GT(split, 0u);
  EXPECT_NEAR(static_cast<double>(r[split] - t.first) / 22.05, 1000.0, 10.0);
  const double hz = static_cast<double>(split) / (static_cast<double>(r[split] - r[0]) / 22050.0);
  EXPECT_NEAR(hz, 1000.0, 10.0);
  const double hz2 =
      static_cast<double>(r.size() - 1 - (split + 1)) / (static_cast<double>(r.back() - r[split + 1]) / 22050.0);
  EXPECT_NEAR(hz2, 441.0, 4.41);
  for (const std::string& f : {a, b, out1, out2}) std::remove(f.c_str());
}

TEST(SndPlay, TwoSecondsOnTheSdlDeviceWithTheMixerThread) {
  const std::string c = toneFile("play_c", 1000, 2.0);
  ASSERT_EQ(tools::sndCommand({"play", c}), 0);
  // A round every 10 ms of the file's two seconds and the tail after it.
  EXPECT_GE(SND_outputRounds(), 180u);
  EXPECT_LE(SND_outputRounds(), 600u);  // a loaded machine stretches the main loop
  std::remove(c.c_str());
}

TEST(SndPlay, BadArgumentsAndMissingFiles) {
  EXPECT_EQ(tools::sndCommand({"play"}), 2);
  EXPECT_EQ(tools::sndCommand({"play", "x.snd", "--rate", "zero"}), 2);
  EXPECT_EQ(tools::sndCommand({"play", ::testing::TempDir() + "absent.snd", "--wav", "x.wav"}), 1);
}

}  // namespace
