// The shipped effect archive, opened as the game opens it from the data set
// the build wrote: every name of the interface resolves, every bank kind
// loads for the stadiums, weathers and modes that choose it, every event the
// match posts finds a class, each one-shot is heard on the clocked device and
// has ended within 5 s, each loop is heard until it is released, the ducker
// and the pause lower and silence what they should, a goal raises the crowd,
// and a far sound is quieter and duller than a near one.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/matchsfx.h"
#include "audio/sfxbind.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/snd.h"
#include "match/match.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "sfx_fixture.h"

namespace {

class ShippedEffects : public sfxtest::Library {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    // The game finds "data/audio/aems.big" below its folder.
    ASSERT_EQ(::chdir(KOVA_GAME_DIR), 0);
    sfxtest::Library::SetUp();
    ASSERT_TRUE(CONFIG_create());
    CONFIG_setInt("SFX", 1);
    CONFIG_setInt("OPTIONS/WEATHER", 0);
    CONFIG_setInt("OPTIONS/GAMEMODE", 0);
    CONFIG_setInt("STADIUM", 0);
    MATCHROSTER_getTable()->smallStadium = 0;
    g_matchState.practiceMode = 0;
    ASSERT_EQ(MATCHSFX_init(), 1);
    // Full volume on every variable, as the mix files give the sounds.
    for (int row = 1; row < AUDIO_MIX_ROWS; ++row) MATCHSFX_setLevel(row, 0x7FFF);
    MATCHSFX_setSfxScale(1.0f);
    MATCHSFX_setLevel(0, 0x7FFF);
    MATCHSFX_setLevel(31, 100);
  }
  void TearDown() override {
    MATCHSFX_shutdown();
    sfxtest::Library::TearDown();
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
  }
  // The whole output so far (the library stops).
  std::vector<int> samples() {
    MATCHSFX_shutdown();
    return sfxtest::Library::samples();
  }
  static double rms(const std::vector<int>& s, std::uint32_t fromMs, std::uint32_t toMs) {
    const std::size_t a = fromMs * 22050ull / 1000, b = std::min<std::size_t>(s.size(), toMs * 22050ull / 1000);
    if (b <= a) return 0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(b - a));
  }
  static void advance(std::uint32_t ms) {
    SND_clockedAdvance(ms);
    now_ += ms;
  }

  std::string cwd_;
  static inline std::uint32_t now_ = 0;
};

TEST_F(ShippedEffects, NamesResolveAndEveryBankKindLoads) {
  EXPECT_EQ(SFXBIND_resolveAll(), 0);
  for (int key = 0; key < SFXBIND_KEYS; ++key) EXPECT_NE(SFXBIND_handle(key).entry, 0u) << SFXBIND_key(key).name;
  struct Setting {
    const char* what;
    int stadium, small, weather, practice;
    std::vector<int> kinds;
  };
  const Setting settings[] = {{"a stadium that boos", 0, 0, 0, 0, {0, 1, 3, 4, 5, 6, 8}},
                              {"a stadium that whistles, rain", 4, 0, 1, 0, {0, 1, 2, 3}},
                              {"a small stadium", 0, 1, 0, 0, {0, 3}},
                              {"a small stadium that whistles", 14, 1, 1, 0, {0, 1, 3}},
                              {"practice", 39, 0, 0, 1, {7}}};
  for (const Setting& s : settings) {
    CONFIG_setInt("STADIUM", s.stadium);
    CONFIG_setInt("OPTIONS/WEATHER", s.weather);
    MATCHROSTER_getTable()->smallStadium = s.small;
    g_matchState.practiceMode = s.practice;
    for (int kind : s.kinds) {
      char bank[64], stream[64];
      MATCHSFX_bankNames(kind, bank, stream, sizeof bank);
      EXPECT_TRUE(MATCHSFX_loadBank(kind)) << s.what << ": " << bank;
      EXPECT_GE(MATCHSFX_moduleId(kind), 0) << bank;
    }
    MATCHSFX_unloadBanks();
  }
}

TEST_F(ShippedEffects, OneShotsAreHeardAndEndLoopsStopOnRelease) {
  CONFIG_setInt("OPTIONS/WEATHER", 1);
  MATCHSFX_loadMatch(1, 11, 0, 8);
  for (int kind : {0, 1, 2, 3, 4, 5, 8}) ASSERT_GE(MATCHSFX_moduleId(kind), 0) << kind;
  struct Sound {
    const char* what;
    int kind;  // one-shot kind, or -slot for a loop
    std::vector<std::int32_t> params;
  };
  const Sound sounds[] = {
      {"kick, soft", SFX_KICK, {0x4000, 20, 10}},  {"kick, hard", SFX_KICK, {0x4000, 20, 120}},
      {"bounce", SFX_BOUNCE, {0, 10, 7}},          {"chest", SFX_CHEST, {0, 10, 12}},
      {"head", SFX_HEAD, {0, 10, 50, 12}},         {"catch", SFX_CATCH, {0, 10, 8}},
      {"net", SFX_NET, {0, 10, 3}},                {"pass", SFX_PASS, {0, 10, 40}},
      {"post", SFX_POST, {0, 10, 15}},             {"punch", SFX_PUNCH, {0, 10, 50, 9}},
      {"slide", SFX_SLIDE, {0, 10}},               {"trap", SFX_TRAP, {0, 10, 4}},
      {"whistle, one blast", SFX_WHISTLE, {0, 10, 0}}, {"whistle, three blasts", SFX_WHISTLE, {0, 10, 1}},
      {"whistle, two blasts", SFX_WHISTLE, {0, 10, 2}}, {"collision", SFX_COLLISION, {0, 10}},
      {"transition", SFX_TRANSITION, {3}},         {"player call", SFX_PLAYERCALLS, {0, 10, 8}},
      {"cheer", SFX_CHEER, {2}},                   {"applause", SFX_APPLAUSE, {1}},
      {"boos", SFX_BOOS, {0}},                     {"corner taken", SFX_CORNER_POST, {}},
      {"ole", SFX_MULTIPLE_PASSES, {}},            {"oh, long", SFX_OH_LONG, {2}},
      {"oh, short", SFX_OH_SHORT, {1}},            {"crowd in memory", -LOOP_CROWD_RAM, {}},
      {"crowd streams", -LOOP_CROWD_STREAM, {}},   {"rain", -LOOP_RAIN, {}},
      {"corner murmur", -LOOP_CORNER_PRE, {}},     {"home goal", -LOOP_HOME_GOAL, {2}},
      {"cut scene cheer", -LOOP_NIS_CROWD_CHEER, {1}}, {"cut scene mad", -LOOP_NIS_CROWD_MAD, {0}},
      {"players argue", -LOOP_NIS_PLAYERS_ARGUE, {0}}, {"tunnel", -LOOP_NIS_TUNNEL, {}},
      {"players celebrate", -LOOP_NIS_PLAYERS_CELEBRATE, {1}}};
  struct Window {
    const Sound* sound;
    std::uint32_t at;
  };
  std::vector<Window> windows;
  now_ = 0;
  advance(200);
  for (const Sound& s : sounds) {
    const std::int32_t* p = s.params.data();
    auto arg = [&](std::size_t i) { return i < s.params.size() ? p[i] : 0; };
    windows.push_back({&s, now_});
    if (s.kind >= 0) {
      MATCHSFX_playOneShot(s.kind, arg(0), arg(1), arg(2), arg(3));
      advance(6000);
    } else {
      const SfxBinding* b = MATCHSFX_startLoop(-s.kind, arg(0));
      ASSERT_NE(b, nullptr) << s.what;
      EXPECT_NE(SFXBIND_instance(b), 0u) << s.what << " found no class";
      advance(2500);
      MATCHSFX_stopLoop(-s.kind);
      advance(1500);
    }
  }
  const std::vector<int> out = samples();
  ASSERT_GE(out.size(), now_ * 22050ull / 1000 - 22050);
  for (const Window& w : windows) {
    const bool loop = w.sound->kind < 0;
    // The home goal's roar and the corner's murmur rise from quiet.
    EXPECT_GT(rms(out, w.at, w.at + (loop ? 2500 : 1000)), 150.0) << w.sound->what << " is not heard";
    if (loop) EXPECT_LT(rms(out, w.at + 3000, w.at + 4000), 20.0) << w.sound->what << " goes on after its release";
    else EXPECT_LT(rms(out, w.at + 5000, w.at + 6000), 20.0) << w.sound->what << " has not ended within 5 s";
  }
}

TEST_F(ShippedEffects, TheLoadingMusicLoopsWithoutASeam) {
  MATCHSFX_loadLoadingMusic();
  now_ = 0;
  ASSERT_NE(MATCHSFX_startLoop(LOOP_LOADING_MUSIC), nullptr);
  advance(45000);
  const std::vector<int> out = samples();
  ASSERT_GE(out.size(), 44u * 22050);
  for (std::uint32_t at = 1000; at < 44000; at += 1000) EXPECT_GT(rms(out, at, at + 1000), 200.0) << at;
  // The bed is 10 bars at 120 (20 s) less its quarter-second cross-fade, so it
  // comes round at 19.75 s and 39.5 s (after the stream's first read): no
  // step there stands above the music's own largest steps.
  auto largestStep = [&](std::size_t from, std::size_t to) {
    int largest = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < out.size(); ++i)
      largest = std::max(largest, std::abs(out[i] - out[i - 1]));
    return largest;
  };
  const std::size_t start = 1 * 22050 / 10;
  const int own = largestStep(start, start + 15 * 22050);
  for (double seam : {19.75, 39.5}) {
    const auto at = static_cast<std::size_t>(seam * 22050);
    EXPECT_LE(largestStep(at - 22050 / 2, at + 22050 / 2), own + own / 10) << seam;
  }
}

TEST_F(ShippedEffects, TheDuckerLowersTheCrowdAndThePauseSilencesTheMatch) {
  MATCHSFX_loadMatch(1, 11, 0, 8);
  now_ = 0;
  MATCHSFX_startLoop(LOOP_CROWD_RAM);
  MATCHSFX_startLoop(LOOP_CROWD_STREAM);
  advance(2000);
  MATCHSFX_startLoop(LOOP_DUCKER);
  advance(2000);
  MATCHSFX_stopLoop(LOOP_DUCKER);
  advance(2000);
  MATCHSFX_pauseEffect();
  advance(500);
  MATCHSFX_playOneShot(SFX_WHISTLE, 0, 10, 0);
  advance(1500);
  MATCHSFX_resumePauseEffect();
  advance(2000);
  const std::vector<int> out = samples();
  const double full = rms(out, 1000, 2000), ducked = rms(out, 3000, 4000), after = rms(out, 5000, 6000);
  // A sound posted during the pause is silent from its first sample on.
  const double paused = rms(out, 6100, 8000), whistleStart = rms(out, 6500, 6600), resumed = rms(out, 9000, 10000);
  EXPECT_GT(full, 300.0);
  EXPECT_LT(ducked, 0.7 * full);  // about half: 6 dB down
  EXPECT_GT(ducked, 0.3 * full);
  EXPECT_GT(after, 0.8 * full);
  EXPECT_LT(paused, 0.02 * full);  // the whistle blown during the pause is cut too
  EXPECT_LT(whistleStart, 0.02 * full) << "the whistle's first tick is heard";
  EXPECT_GT(resumed, 0.8 * full);
}

TEST_F(ShippedEffects, TheCrowdRisesAfterAGoal) {
  MATCHSFX_loadMatch(1, 11, 0, 8);
  MATCHSFX_setLevel(31, 40);  // a match of middling excitement
  now_ = 0;
  MATCHSFX_startLoop(LOOP_CROWD_RAM);
  MATCHSFX_startLoop(LOOP_CROWD_STREAM);
  advance(10000);
  GoalEvent goal{};
  goal.scorerHome = 1;
  MATCHSFX_onMatchEvent(115, &goal);
  ASSERT_TRUE(MATCHSFX_loopActive(LOOP_HOME_GOAL));
  advance(10000);
  const std::vector<int> out = samples();
  const double before = rms(out, 0, 10000), after = rms(out, 10000, 20000);
  EXPECT_GT(20.0 * std::log10(after / before), 3.0) << before << " then " << after;
}

TEST_F(ShippedEffects, FartherSoundsAreQuieterAndDuller) {
  MATCHSFX_loadMatch(1, 11, 0, 8);
  now_ = 0;
  for (std::int32_t distance : {0, 450}) {
    MATCHSFX_playOneShot(SFX_NET, 0, distance, 3);
    advance(1500);
  }
  const std::vector<int> out = samples();
  // Brightness: the level of the signal's differences against its level.
  auto bright = [&](std::uint32_t from) {
    double all = 0, diff = 0;
    for (std::size_t i = from * 22050ull / 1000 + 1; i < (from + 500) * 22050ull / 1000; ++i) {
      all += static_cast<double>(out[i]) * out[i];
      diff += static_cast<double>(out[i] - out[i - 1]) * (out[i] - out[i - 1]);
    }
    return std::sqrt(diff / all);
  };
  EXPECT_LT(rms(out, 1500, 2000), 0.5 * rms(out, 0, 500));
  EXPECT_LT(bright(1500), 0.8 * bright(0));
}

}  // namespace

