// The sound synthesiser: recipes repeat byte for byte, a whistle's energy
// lies at its pitch, a loop's seam is smooth, the players' calls are spoken,
// and bad recipes are refused with their line.
#include "tools/sfx_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "tools/snd_writer.h"

namespace {

std::vector<std::int16_t> make(const std::string& recipes, const std::string& name, int* rate = nullptr) {
  std::vector<std::uint8_t> wav;
  std::string error;
  EXPECT_TRUE(tools::synthesiseSound(recipes, name, &wav, &error)) << error;
  std::vector<std::vector<std::int16_t>> ch;
  int r = 0;
  EXPECT_TRUE(tools::readWav(wav, &r, &ch, &error)) << error;
  if (rate) *rate = r;
  return ch.empty() ? std::vector<std::int16_t>{} : ch[0];
}

// The power at one frequency (a single DFT bin) over the whole sound.
double power(const std::vector<std::int16_t>& s, double f) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * f * static_cast<double>(i) / 22050.0;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return (re * re + im * im) / static_cast<double>(s.size());
}

const char* const kRecipes = R"(
sound pea whistle f=2900 flutter=30 blasts=2 blast=0.3 gap=0.1 dur=0.8 seed=3 gain=0.8
sound bed crowd voices=8 pitch=140 dur=2 loop=1 seed=5
sound thud thump f0=100 f1=50 dur=0.3 seed=7 gain=0.5
sound call speech text="Man on!" voice=en+m3 pitch=40
sound other speech text="Square!" voice=en+m1 pitch=70
)";

TEST(SfxSynth, RecipesRepeatByteForByte) {
  // The speech twice over and after another text: the same bytes.
  std::map<std::string, std::vector<std::uint8_t>> first;
  for (const char* name : {"call", "pea", "bed", "thud", "call", "pea", "bed", "thud", "other", "call"}) {
    std::vector<std::uint8_t> wav;
    std::string error;
    ASSERT_TRUE(tools::synthesiseSound(kRecipes, name, &wav, &error)) << error;
    if (!first.count(name)) first[name] = wav;
    EXPECT_TRUE(wav == first[name]) << name;
  }
}

TEST(SfxSynth, SoundsHaveTheirShape) {
  const auto pea = make(kRecipes, "pea");
  ASSERT_EQ(pea.size(), 17640u);
  EXPECT_GT(power(pea, 2900), 100.0 * power(pea, 1500));
  // Two blasts with a silent gap between them, peaking at the gain.
  EXPECT_EQ(pea[static_cast<std::size_t>(0.35 * 22050)], 0);
  int peak = 0;
  for (int v : pea) peak = std::max(peak, std::abs(v));
  EXPECT_EQ(peak, static_cast<int>(std::lround(0.8 * 32767)));
  // A loop's end runs into its start without a jump.
  const auto bed = make(kRecipes, "bed");
  ASSERT_EQ(bed.size(), 44100u);
  EXPECT_LT(std::abs(bed.back() - bed.front()), 3000);
  int rate = 0;
  const auto call = make(kRecipes, "call", &rate);
  EXPECT_EQ(rate, 22050);
  EXPECT_GT(call.size(), 2205u);
  EXPECT_LT(call.size(), 2u * 22050u);
}

TEST(SfxSynth, BadRecipesAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"sound x hum\n", "line 1: unknown generator \"hum\""},
      {"\nsound x thump f0=abc\n", "line 2: bad number for \"f0\""},
      {"sound x thump colour=red\n", "line 1: unknown key \"colour\" for thump"},
      {"sound x thump\nsound x noise\n", "line 2: sound \"x\" given twice"},
      {"sound x\n", "line 1: expected: sound <name> <generator> [key=value ...]"},
      {"sound x speech text=\"open\n", "line 1: unclosed quote"},
      {"sound x crowd shape=wave\n", "line 1: unknown crowd shape \"wave\""},
      {"sound x ring partials=1,0\n", "line 1: bad partial \"0\""},
      {"sound x speech text=hi voice=nobody\n", "line 1: espeak-ng has no voice \"nobody\""},
      {"sound y thump\n", "no sound \"x\" in the recipes"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> wav;
    std::string error;
    EXPECT_FALSE(tools::synthesiseSound(c.text, "x", &wav, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
