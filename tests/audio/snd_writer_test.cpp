// The sound-data writer through its command line: WAV to stream file or bank
// and back (16-bit PCM bit for bit, adaptive PCM within 20 dB), the encoder's
// raw frames, the bank text and the text dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<std::int16_t>>;

// The directory carries the test's name, so tests do not meet each other's files. TearDown also
// runs after a failed assertion and removes it.
class SndWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kova_snd_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A failed assertion leaves this helper, not the test that called it; the test goes on and fails
  // at its next step.
  void wav(const std::string& name, int rate, const Channels& c) const {
    std::vector<std::uint8_t> b;
    tools::writeWav(rate, c, &b);
    std::string error;
    ASSERT_TRUE(tools::writeFile(path(name), b, &error)) << error;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  Channels readBack(const std::string& name, int* rate) const {
    std::vector<std::uint8_t> b;
    std::string error;
    Channels c;
    EXPECT_TRUE(tools::readFile(path(name), &b, &error)) << error;
    EXPECT_TRUE(tools::readWav(b, rate, &c, &error)) << error;
    return c;
  }
  fs::path dir_;
};

// The amplitude must not exceed 32767, or the cast to 16 bits no longer holds the value.
std::vector<std::int16_t> sine(int n, double hz, int rate, double amplitude) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// A voice-like test signal: a gliding buzz of harmonics with two formant-like
// peaks under a syllable-rate swell, and short noisy consonants.
std::vector<std::int16_t> voiceLike(int n, int rate) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  // A fixed start value makes the noise, and with it the whole signal, the same on each run.
  std::uint32_t noise = 1;
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 110.0 + 40.0 * std::sin(2 * M_PI * 1.5 * t);
    // The pitch glides between 70 and 150 Hz, so the phase is summed step by step; multiplying the
    // current pitch by the time would bend the wave far more than the glide asks for.
    phase += 2 * M_PI * f0 / rate;
    double v = 0;
    // The highest harmonic reaches 20 x 150 = 3000 Hz, well under half the sample rate of 22050
    // used here, so nothing folds back.
    for (int k = 1; k <= 20; ++k) {
      const double f = f0 * k;
      const double formant = std::exp(-std::pow((f - 700) / 150, 2)) * 3 + std::exp(-std::pow((f - 1200) / 200, 2)) * 2;
      v += std::sin(k * phase) * (0.3 / k + formant);
    }
    const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
    noise = noise * 1664525u + 1013904223u;
    // Noise sounds for the first 0.03 s of each quarter second. The upper 16 bits give a value
    // from -1 to just under 1, scaled by 0.8.
    const double hiss = std::fmod(t, 0.25) < 0.03 ? (static_cast<double>(noise >> 16) / 32768.0 - 1.0) * 0.8 : 0.0;
    s[i] = static_cast<std::int16_t>(std::lround(4000.0 * (v * swell + hiss)));
  }
  return s;
}

// 20 dB means that the error holds a hundredth of the signal's energy. The second signal must be
// at least as long as the first.
double snrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  double signal = 0, error = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
  }
  // The lower bound keeps two identical signals from dividing by zero.
  return 10.0 * std::log10(signal / std::max(error, 1e-9));
}

TEST_F(SndWriter, Pcm16StreamsAndBanksRoundTripBitForBit) {
  // The channels differ in pitch and level, so swapped or mixed channels would fail the
  // comparison.
  const Channels stereo = {sine(10000, 440, 32000, 30000), sine(10000, 1234, 32000, 20000)};
  wav("in.wav", 32000, stereo);
  ASSERT_EQ(tools::sndCommand({"make", "--pcm16", path("in.wav"), path("in.snd")}), 0);
  ASSERT_EQ(tools::sndCommand({"wav", path("in.snd"), path("out.wav")}), 0);
  int rate = 0;
  EXPECT_EQ(readBack("out.wav", &rate), stereo);
  EXPECT_EQ(rate, 32000);

  std::FILE* f = std::fopen(path("bank.txt").c_str(), "w");
  // The bank names its WAV by a relative path, found beside the text. Starting at sound 1 leaves
  // sound 0 empty for the last check.
  std::fputs("# two sounds, the first empty\nsound 1\n  patch in.wav codec=pcm16 key=0-127 loop=100-9000\n", f);
  std::fclose(f);
  ASSERT_EQ(tools::sndCommand({"make", path("bank.txt"), path("bank.bin")}), 0);
  ASSERT_EQ(tools::sndCommand({"wav", path("bank.bin"), path("sound.wav"), "1"}), 0);
  // The loop ends at 9000, yet all 10000 samples must come back: reading a sound out ignores its
  // loop.
  EXPECT_EQ(readBack("sound.wav", &rate), stereo);
  EXPECT_NE(tools::sndCommand({"wav", path("bank.bin"), path("none.wav"), "0"}), 0) << "sound 0 is empty";
}

TEST_F(SndWriter, AdpcmKeepsASineAndAVoiceWithin20Db) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> signal;
  };
  const Case cases[] = {{"1 kHz sine", sine(22050, 1000, 22050, 16000)}, {"voice-like", voiceLike(22050, 22050)}};
  for (const Case& c : cases) {
    wav("in.wav", 22050, {c.signal});
    // Without --pcm16 the writer uses adaptive PCM.
    ASSERT_EQ(tools::sndCommand({"make", path("in.wav"), path("in.snd")}), 0);
    ASSERT_EQ(tools::sndCommand({"wav", path("in.snd"), path("out.wav")}), 0);
    int rate = 0;
    const Channels back = readBack("out.wav", &rate);
    ASSERT_EQ(back.size(), 1u);
    // 22050 samples do not fill whole frames of 28: 788 frames hold 22064, and the 14 samples of
    // padding must not come back. Equal lengths also keep snrDb inside both vectors.
    ASSERT_EQ(back[0].size(), c.signal.size());
    const double snr = snrDb(c.signal, back[0]);
    std::printf("adaptive PCM round trip, %s: %.1f dB\n", c.what, snr);
    RecordProperty(c.what, std::to_string(snr));
    EXPECT_GE(snr, 20.0) << c.what;
    // Fewer bytes than samples means under 8 bits a sample, where 16-bit PCM would take twice as
    // many bytes as there are samples.
    EXPECT_LT(fs::file_size(path("in.snd")), c.signal.size()) << c.what << ": about 4.3 bits a sample";
  }
}

TEST_F(SndWriter, TheEncoderTakesARawFrameWhereNoFilterComesClose) {
  // A full-scale spike on every other sample beside a quiet tone: no step
  // reaches the spikes and the silence between them within 20 dB, so those
  // frames go raw, exactly.
  std::vector<std::int16_t> x = sine(28 * 8, 300, 22050, 2000);
  // Eight frames of 28 samples; this overwrites frames 4 and 5, samples 112 to 167, and leaves the
  // tone in the other six.
  for (int i = 28 * 4; i < 28 * 6; ++i) x[i] = static_cast<std::int16_t>(i % 2 ? -1 : 32767);
  tools::SndAdpcmHistory h;
  std::vector<std::uint8_t> bytes;
  tools::encodeAdpcm(x.data(), static_cast<int>(x.size()), true, &h, &bytes);
  EXPECT_EQ(bytes.size(), 6u * SND_ADPCM_FRAME_BYTES + 2u * SND_ADPCM_RAW_FRAME_BYTES);
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, 3);
  SND_adpcmDecoderStart(&d, bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(x.size()));
  std::vector<float> out(x.size());
  ASSERT_EQ(SND_adpcmDecoderRead(&d, out.data(), static_cast<int>(x.size())), static_cast<int>(x.size()));
  // A float holds any 16-bit integer exactly, so the raw frames can be compared without a
  // tolerance.
  for (int i = 28 * 4; i < 28 * 6; ++i) ASSERT_EQ(out[i], x[i]) << i;
  // Without raw frames (a looped one-channel bank sample) every frame is compressed.
  tools::SndAdpcmHistory h2;
  std::vector<std::uint8_t> compressed;
  tools::encodeAdpcm(x.data(), static_cast<int>(x.size()), false, &h2, &compressed);
  EXPECT_EQ(compressed.size(), 8u * SND_ADPCM_FRAME_BYTES);
}

TEST_F(SndWriter, BankTextsAreCheckedAndDumpedByName) {
  // The 1000 samples matter below: the loop to 5000 must be refused as past the end.
  wav("a.wav", 22050, {sine(1000, 500, 22050, 8000)});
  struct Case {
    const char* text;
    const char* error;  // a part of the message, or null for a good text
  };
  // The good text touches many fields at once; each bad one breaks a single rule, and its message
  // must name that rule, so a failure for some other reason does not pass.
  const Case cases[] = {
      {"sound 0\n patch a.wav velocity=0-63 root=48 pan=20 envelope=10:100,-1:0 volume-mod=1,2,3\n"
       " patch a.wav velocity=64-127 tune=-50 pitch-mod=60,70 pitch-mod-depth=30 pitch-mod-random=1\n",
       nullptr},
      {"patch a.wav\n", "a sound line before"},
      {"sound 2\nsound 1\n", "rising"},
      {"sound 0\n patch a.wav colour=3\n", "unknown patch field colour"},
      {"sound 0\n patch a.wav velocity=70-20\n", "velocity takes a range"},
      {"sound 0\n patch a.wav loop=10-5000\n", "loop ends past"},
      {"sound 0\n patch ../a.wav\n", "relative"},
      {"sound 0\n patch missing.wav\n", "missing.wav"},
  };
  for (const Case& c : cases) {
    std::vector<tools::SndSoundSource> sounds;
    std::string error;
    const bool ok = tools::parseSndBankText(c.text, dir_.string(), &sounds, &error);
    if (!c.error) {
      ASSERT_TRUE(ok) << error;
      std::vector<std::uint8_t> bank;
      ASSERT_TRUE(tools::writeSndBank(sounds, &bank, &error)) << error;
      std::string text;
      ASSERT_TRUE(tools::dumpSnd(bank, &text, &error)) << error;
      // Some of these come from defaults, not from the text: the envelope starts from 127 and the
      // codec is 10 because neither was given. For the modulations the dump prints the number of
      // values, so 1,2,3 shows as 3 and 60,70 as 2.
      for (const char* want : {"sound 0", "velocity 0-63", "root 48", "pan 20", "envelope from 127: 10:100 -1:0",
                               "volume modulation 3", "velocity 64-127", "tune -50", "pitch modulation 2 depth 30 random start",
                               "codec 10 rate 22050 channels 1 samples 1000"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
