// The heaviest tick of a corner: the chosen mobile pair planning its final
// runs (the receiver's run to where his finish meets the ball, the marker's
// challenge, the timing of both), in a headless match on the data set the
// build writes, with the corner staged the way the rules stage it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "match/ball.h"
#include "match/rules.h"
#include "match_setup.h"
#include "platform/big.h"
#include "platform/config.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_feint.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_state.h"

namespace {

struct Corner {
  bool ok = false;
  PlayerRecord* receiver = nullptr;
  PlayerRecord* marker = nullptr;
  std::uint8_t scratch[2][PLAYER_SCRATCH_BYTES] = {};
};

// A corner of side 0 to its mobile option, played until the pair approaches.
Corner& corner() {
  static Corner c = [] {
    Corner out;
    if (!benchmatch::theMatch().ok) return out;
    static const std::vector<std::uint8_t> ai = benchmatch::readBytes(benchmatch::fs::path(KOVA_GAME_DIR) /
                                                                      "data/cmn/be/ai.big");
    std::uint32_t offset[2] = {0, 0}, size[2] = {0, 0};
    if (!BIG_findEntry(ai.data(), ai.size(), "setplays.bin", 0, &offset[0], &size[0]) ||
        !BIG_findEntry(ai.data(), ai.size(), "setplays.big", 0, &offset[1], &size[1]))
      return out;
    SETPLAY_setLibraryFiles(ai.data() + offset[0], size[0], ai.data() + offset[1], size[1]);
    SETPLAY_initLibrary();
    for (int i = 0; i < 2000 && g_matchState.phase != 9; ++i) benchmatch::stepMatch();
    CONFIG_setInt("KICKTAKERRECEIVER", 1);
    const float end = g_teams[0].direction == 0 ? 1.0f : -1.0f;
    const float spot[3] = {1790.0f, 0.0f, 2750.0f * end};
    std::memcpy(g_ball.restartSpot, spot, sizeof spot);
    BALL_place(spot, false);
    g_ball.owner = nullptr;
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
    MATCH_setPhase(PHASE_CORNER, 0);
    for (int i = 0; i < 600; ++i) {
      benchmatch::stepMatch();
      PlayerRecord* r = SETPLAY_getChosenReceiver();
      if (r && r->taskState == 3 && SETPLAY_state(r).mode == 10) {
        out.receiver = r;
        out.marker = SETPLAY_playerByCode(SETPLAY_state(r).partner);
        break;
      }
    }
    CONFIG_remove("KICKTAKERRECEIVER");
    if (!out.receiver || !out.marker) return out;
    std::memcpy(out.scratch[0], out.receiver->taskScratch, PLAYER_SCRATCH_BYTES);
    std::memcpy(out.scratch[1], out.marker->taskScratch, PLAYER_SCRATCH_BYTES);
    out.ok = true;
    return out;
  }();
  return c;
}

void BM_cornerPlanFinalRuns(benchmark::State& state) {
  Corner& c = corner();
  if (!c.ok) {
    state.SkipWithError("no corner set play in the data set of the game folder");
    return;
  }
  const std::int32_t remaining = SETPLAY_state(c.receiver).kickTick + SETPLAY_state(c.receiver).flight -
                                 g_clock.frameCounter;
  for (auto _ : state) {
    std::memcpy(c.receiver->taskScratch, c.scratch[0], PLAYER_SCRATCH_BYTES);
    std::memcpy(c.marker->taskScratch, c.scratch[1], PLAYER_SCRATCH_BYTES);
    SETPLAY_planFinish(c.receiver, remaining);
    benchmark::DoNotOptimize(SETPLAY_state(c.receiver).arrivalTick);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cornerPlanFinalRuns);

// The computer receiver's run evaluation of every approach tick: his feint
// run, the continuation and the final run that give the feint tick.
void BM_cornerPlanCpuApproach(benchmark::State& state) {
  Corner& c = corner();
  if (!c.ok) {
    state.SkipWithError("no corner set play in the data set of the game folder");
    return;
  }
  for (auto _ : state) {
    std::memcpy(c.receiver->taskScratch, c.scratch[0], PLAYER_SCRATCH_BYTES);
    SETPLAY_planCpuApproach(c.receiver);
    benchmark::DoNotOptimize(SETPLAY_state(c.receiver).feintTick);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cornerPlanCpuApproach);

}  // namespace

BENCHMARK_MAIN();
