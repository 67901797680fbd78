// Effect-module voices: the gate state machine on sample voices, selectors,
// timing outputs, the stream-voice pool and its stream kinds.
#include <cmath>

#include "audio/sfxmod_bytes.h"
#include "audio/snd_voice.h"
#include "sfx_fixture.h"

namespace {

class SfxVoices : public sfxtest::Library {
 protected:
  std::uint8_t* pool(int voices = 2) {
    std::uint8_t* block = low(0x40000);
    EXPECT_GT(SFXMOD_initStreamPool(block, 0x40000, voices), 0);
    return block;
  }
};

TEST_F(SfxVoices, StreamPoolTakesOverOnlyForAHigherPriority) {
  pool();
  const int a = SFXMOD_allocStreamVoice(5);
  advance(20);  // a later age stamp for the second
  const int b = SFXMOD_allocStreamVoice(5);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a & 0x7F, b & 0x7F);
  EXPECT_EQ(SFXMOD_allocStreamVoice(5), SND_ERR_NOTHING_FREE);
  const int c = SFXMOD_allocStreamVoice(6);
  ASSERT_GE(c, 0);
  EXPECT_EQ(c & 0x7F, a & 0x7F);  // the older of the two
  EXPECT_EQ(c - a, 128);          // a new generation
}

// A node whose gate and selector follow two variables.
const char* const kGated = R"(
samples kicks.txt
class ev
  listen g gate
  listen s sel
  voice v sounds=sample:0,sample:1,sample:2,sample:3
  record guard pair a=12345 b=678
  voice t sounds=sample:0 timing
  program
    move v.gate <- g.value
    move v.selector <- s.value
    voiceStep v
    move t.gate <- g.value
    voiceStep t
  end
)";
constexpr int kNode = 56, kGuard = 56 + 0x1C, kTimed = kGuard + 8;

struct Node {
  std::uint8_t* p;
  int handle() const { return sfx::rds32(p + 8); }
  int kind() const { return static_cast<std::int8_t>(p[0x10]); }
  int sound() const { return g_snd.voices[SND_voiceIndex(handle())].sound; }
};

TEST_F(SfxVoices, GateSequencesOnASampleVoice) {
  addInterface("event ev\nvariable gate\nvariable sel\n");
  ASSERT_GT(loadText(kGated), 0) << SFXMOD_lastError();
  post("ev");
  std::uint8_t* data = SFXMOD_classNewestData(SFXMOD_moduleClass(modules_[0], 0));
  const Node n{data + kNode};
  auto gate = [&](int g) {
    set("gate", g);
    advance(20);
  };
  gate(1);
  const int first = n.handle();
  ASSERT_GE(SND_voiceIndex(first), 0);
  gate(2);  // released: silent and paused, still the node's
  EXPECT_EQ(n.kind(), 0);
  SND_lock();
  SND_voiceStop(first);  // its sound ends
  SND_unlock();
  gate(1);  // released after playing: not started again
  EXPECT_EQ(n.kind(), -1);
  EXPECT_EQ(n.handle(), first);
  gate(0);
  gate(1);  // after a stop it starts again
  EXPECT_EQ(n.kind(), 0);
  EXPECT_NE(n.handle(), first);
  EXPECT_GE(SND_voiceIndex(n.handle()), 0);
}

TEST_F(SfxVoices, SelectorsBeyondTheListPlayItsEnds) {
  addInterface("event ev\nvariable gate\nvariable sel\n");
  ASSERT_GT(loadText(kGated), 0) << SFXMOD_lastError();
  post("ev");
  const Node n{SFXMOD_classNewestData(SFXMOD_moduleClass(modules_[0], 0)) + kNode};
  for (const auto& [selector, sound] : {std::pair{9, 3}, {-2, 0}, {2, 2}}) {
    set("gate", 0);
    set("sel", selector);
    advance(20);
    set("gate", 1);
    advance(20);
    ASSERT_GE(SND_voiceIndex(n.handle()), 0) << selector;
    EXPECT_EQ(n.sound(), sound) << selector;
  }
}

TEST_F(SfxVoices, TimingOutputsOnlyWhereFlagged) {
  addInterface("event ev\nvariable gate\nvariable sel\n");
  ASSERT_GT(loadText(kGated), 0) << SFXMOD_lastError();
  post("ev");
  std::uint8_t* data = SFXMOD_classNewestData(SFXMOD_moduleClass(modules_[0], 0));
  set("gate", 1);
  advance(100);
  // The untimed node wrote nothing past its slots: the next record is intact.
  EXPECT_EQ(sfx::rds32(data + kGuard), 12345);
  EXPECT_EQ(sfx::rds32(data + kGuard + 4), 678);
  const std::uint8_t* timing = data + kTimed + 0x1C;
  const int remaining = sfx::rds32(timing), elapsed = sfx::rds32(timing + 4);
  EXPECT_GT(elapsed, 50);
  EXPECT_GT(remaining, 0);
  advance(40);
  EXPECT_GT(sfx::rds32(timing + 4), elapsed);
  EXPECT_LT(sfx::rds32(timing), remaining);
}

double rms(const std::vector<int>& s, int fromMs, int toMs) {
  double sum = 0;
  const std::size_t a = static_cast<std::size_t>(fromMs) * 22050 / 1000, b = static_cast<std::size_t>(toMs) * 22050 / 1000;
  for (std::size_t i = a; i < b && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

TEST_F(SfxVoices, StreamSoundsPlayOnceOrLoop) {
  pool();
  addInterface("event once\nevent looped\n");
  ASSERT_GT(loadText(R"(
stream crowd whistle.wav
class once
  voice v sounds=once:crowd@5
  program
    set v.gate = 1
    voiceStep v
  end
class looped
  voice v sounds=loop:crowd+crowd@5
  program
    set v.gate = 1
    voiceStep v
  end
)"),
            0)
      << SFXMOD_lastError();
  post("once");
  advance(100);
  const Node once{SFXMOD_classNewestData(SFXMOD_moduleClass(modules_[0], 0))};
  EXPECT_EQ(once.kind(), 1);
  advance(1400);
  EXPECT_EQ(once.kind(), -1);  // the section ended and gave its voice back
  post("looped");
  advance(4000);
  const Node looped{SFXMOD_classNewestData(SFXMOD_moduleClass(modules_[0], 1))};
  EXPECT_EQ(looped.kind(), 2);
  // Both pool voices are free again but the looping one.
  EXPECT_GE(SFXMOD_allocStreamVoice(0), 0);
  const std::vector<int> s = samples();
  EXPECT_GT(rms(s, 200, 500), 500.0);    // the section once
  EXPECT_LT(rms(s, 900, 1400), 1.0);     // then silence
  EXPECT_GT(rms(s, 5000, 5500), 500.0);  // the loop still going
}

}  // namespace
