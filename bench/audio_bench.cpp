// The audio share of a match frame: AUDIO_update with the match running
// (player calls, the crowd-loop intensity through the mix levels) and a busy
// tick's reactions (a kick, a bounce, a header, a turnover and a crowd
// reaction posted through the effect bindings into the shipped banks), on the
// null output; and a second of the match's sound (the crowd's beds, a kick and
// a cheer) mixed on the clocked output. The chants' and the music's own
// frames (a match's timer rules on the shipped chant table; the menu
// shuffle on the shipped songs) are measured apart as well. Last, the whole
// headless match of the game as it ships (two one-minute halves on virtual
// time), once with the audio off and once with it writing its sound on the
// clocked device: the difference is what the audio costs a match.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/chants.h"
#include "audio/music.h"
#include "audio/matchsfx.h"
#include "match/ball.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "../tests/match/program_run.h"

namespace {

// Audio started below the game's folder, so the shipped effect archive and
// the match's banks load as in a match.
struct AudioOn {
  explicit AudioOn(const char* wav = nullptr) {
    if (!HEAP_get(0)) MEM_initDefault();
    CONFIG_create();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(KOVA_GAME_DIR) != 0) cwd[0] = 0;
    port::audioOutSelect(port::AudioDevice::Null);
    CONFIG_setInt("AUDIO", 1);
    CONFIG_setInt("SFX", 1);
    CONFIG_setInt("PLAYER_CALLS_FREQUENCY", 30);
    // The chants and the menu music on, a timed chant tried every 15 s.
    CONFIG_setInt("CHANTS", 1);
    CONFIG_setInt("MUSIC", 1);
    CONFIG_setInt("MISC_MUSIC_MENU", 110);
    CONFIG_setInt("CHANTS_TIME_BETWEEN_CHANTS", 900);
    CONFIG_setInt("CHANTS_HOME_PERCENTAGE", 65);
    CONFIG_setInt("OPTIONS/GAMESFXVOLUME", 100);
    if (wav) CONFIG_setString("AUDIO_WAV", wav);
    AUDIO_init();
    MATCHSFX_loadMatch(1, 11, 0, 8);
  }
  ~AudioOn() {
    MATCHSFX_endBackEnd();
    AUDIO_shutdown();
    if (cwd[0] && ::chdir(cwd) != 0) cwd[0] = 0;
  }
  char cwd[4096] = {};
};

void BM_audioUpdate(benchmark::State& state) {
  AudioOn audio;
  g_matchState.phase = 9;
  for (auto _ : state) AUDIO_update(1, false);
  g_matchState.phase = 0;
}
BENCHMARK(BM_audioUpdate);

void BM_chantsUpdate(benchmark::State& state) {
  AudioOn audio;
  CHANTS_setupMatch(1, 11, 1, 2);
  g_matchState.phase = 9;
  for (auto _ : state) CHANTS_update();
  g_matchState.phase = 0;
  CHANTS_stop();
}
BENCHMARK(BM_chantsUpdate);

void BM_musicUpdate(benchmark::State& state) {
  AudioOn audio;
  MUSIC_isActive();
  for (auto _ : state) MUSIC_update();
  MUSIC_stop();
}
BENCHMARK(BM_musicUpdate);

void BM_busyTickReactions(benchmark::State& state) {
  AudioOn audio;
  std::uint8_t kick[100] = {}, header[100] = {}, bounce[100] = {}, plain[100] = {};
  const std::int32_t kind = 4, power = 70;
  std::memcpy(kick + 8, &kind, 4);
  std::memcpy(kick + 12, &power, 4);
  const float strength = 12.0f;
  std::memcpy(header + 36, &strength, 4);
  for (auto _ : state) {
    MATCHSFX_onMatchEvent(78, kick);
    MATCHSFX_onMatchEvent(62, bounce);
    MATCHSFX_onMatchEvent(72, header);
    MATCHSFX_onMatchEvent(6, plain);
    MATCHSFX_onMatchEvent(121, plain);
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_busyTickReactions);

void BM_matchSecondMixed(benchmark::State& state) {
  const std::string wav = std::filesystem::temp_directory_path() / ("audio_bench_" + std::to_string(::getpid()) + ".wav");
  {
    AudioOn audio(wav.c_str());
    MATCHSFX_startLoop(LOOP_CROWD_RAM);
    MATCHSFX_startLoop(LOOP_CROWD_STREAM);
    for (auto _ : state) {
      MATCHSFX_playOneShot(SFX_KICK, 0x4000, 20, 60);
      MATCHSFX_playOneShot(SFX_CHEER, 1);
      AUDIO_advanceClock(1000);
    }
    state.SetLabel("one second of sound per iteration");
  }
  std::filesystem::remove(wav);
}
BENCHMARK(BM_matchSecondMixed)->Unit(benchmark::kMillisecond);

// The game's own headless match, audio off (0) or heard into a WAV file (1).
void BM_wholeMatchAudio(benchmark::State& state) {
  const bool heard = state.range(0) != 0;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("audio_bench_match_" + std::to_string(::getpid()));
  programtest::makeRoot(root, root / "install");
  programtest::installShippedData(root / "install");
  const std::vector<std::string> args = {"-SKIP_FE=1",           "-HOME_TEAM=1",           "-AWAY_TEAM=11",
                                         "-SIMRAND_SEED=7",      "-AUTO_EXIT_ENABLED=1",   "-AUTO_EXIT_BE_PASSES=1",
                                         "-OPTIONS/HALF_LENGTH=1",
                                         heard ? "-AUDIO_WAV=" + (root / "match.wav").string() : "-AUDIO=0"};
  for (auto _ : state) {
    const programtest::ProgramRun r = programtest::runProgram(root, args, "match");
    if (r.status != 0) {
      state.SkipWithError("the match did not end cleanly");
      break;
    }
  }
  state.SetLabel(heard ? "audio on, written to a WAV file" : "audio off");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_wholeMatchAudio)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
