// What a held match's facts page and the caption boxes cost: data_matchfacts
// with 20 goals and 20 bookings on the shipped texts (requests per second),
// and GUI::PopupManager::show of the score box, each box closed again
// (popups per second).
#include <benchmark/benchmark.h>

#include <string>

#include "db/loaders.h"
#include "frontend/fe_popups.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/language.h"
#include "platform/memory.h"

namespace {

// Times the match facts request and the showing of a popup over one invented match. Both
// benchmarks first call openShipped, which sets up memory, configuration, files and texts once and
// keeps the result, then loadMatch, which fills the shared roster and statistics. The goal and
// card logs name players by the ids given to the roster slots, so both parts of loadMatch must
// keep to one numbering.
bool openShipped() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    if (!DB::PELUX::setLanguage(KOVA_GAME_DIR "/data/cmn/fe/eng.db")) return false;
    // Static, so the callbacks stay valid after the initialiser returns: setTextSource receives
    // only the table's address.
    static const GUI::LanguageTextSource kTexts = {
        [](const char* path) { return DB::PELUX::setLanguage(path); },
        [](std::int32_t id, System::KovaString* out) { return DB::PELUX::lookupText(id, out); }};
    GUI::Language::setTextSource(&kTexts);
    return true;
  }();
  return ok;
}

// Both sides' squads named, 20 goals and 20 bookings spread over the match.
void loadMatch() {
  // The goals and cards below are appended at the current counts, and this function runs again for
  // each benchmark run, so the logs have to be emptied first.
  STATS_reset();
  for (int side = 0; side < 2; ++side) {
    MatchRoster::Side* s = MATCHROSTER_getSide(side);
    s->teamTextA.assign(side == 0 ? "Harbour Rovers" : "Vale Athletic");
    s->teamTextB.assign(side == 0 ? "HARB" : "VALE");
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      // Side 0 has ids from 100 and side 1 from 200, so slot 3 of side 1 is player 203.
      s->slots[slot].playerId = 100 * (side + 1) + slot;
      s->slots[slot].values[0] = slot + 1;
      s->slots[slot].names[2].assign(("Surname" + std::to_string(slot)).c_str());
    }
  }
  for (int i = 0; i < 20; ++i) {
    // Even entries go to side 0 and odd ones to side 1, ten each. Goal 13 is side 1, player 202,
    // at second 3510.
    const int side = i & 1;
    GoalEntry& g = g_statistics.goalLog[g_statistics.goalCount++];
    g.flags = static_cast<std::uint8_t>(side);
    g.playerId = 100 * (side + 1) + i % 11;
    g.seconds = static_cast<std::uint16_t>(i * 270);
    CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
    // The lowest bit is the side. Every fifth card also sets the next bit, so card 9 has flags 3.
    c.flags = static_cast<std::uint8_t>(side | (i % 5 == 4 ? 2 : 0));
    c.playerId = 100 * (side + 1) + (i + 3) % 11;
    c.seconds = static_cast<std::uint16_t>(i * 265);
  }
}

void BM_MatchFacts(benchmark::State& state) {
  if (!openShipped()) {
    state.SkipWithError("no shipped texts");
    return;
  }
  loadMatch();
  System::KovaString reply;
  GUI::dataRequest("data_matchfacts", reply);
  if (std::string(reply.c_str()).find("goalTime20=") == std::string::npos) {
    state.SkipWithError("the facts do not list 20 goals");
    return;
  }
  for (auto _ : state) {
    GUI::dataRequest("data_matchfacts", reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchFacts);

void BM_PopupShow(benchmark::State& state) {
  if (!openShipped()) {
    state.SkipWithError("no shipped texts");
    return;
  }
  loadMatch();
  CONFIG_setInt("POPUP", 1);
  CONFIG_setInt("PRACTICE_MODE", 0);
  for (auto _ : state) {
    GUI::PopupManager::show(5, nullptr);
    // Closing the box is inside the timed loop, so the rate covers a show and a next together.
    GUI::PopupManager::next();
  }
  state.counters["popups/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PopupShow);

}  // namespace
BENCHMARK_MAIN();
