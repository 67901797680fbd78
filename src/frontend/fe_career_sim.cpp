// Simulating the season up to a day chosen on the calendar: the confirmation
// (the day, its first match and the weeks that pass), the start, and one
// poll per game that simulates it and answers its result with a short score
// count-up.
#include <algorithm>
#include <cstdint>

#include "competitions/tm_calendar.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_teamselect.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_sim.h"
#include "frontend/fe_tables.h"

namespace {

// The size of the pairs array in dataSimulatingMatches; the frame count is clamped to it before
// the array is filled.
constexpr std::int32_t kMaxScoreFrames = 8;
// Two pairs per game: 0 to 0 and then the final score, with no steps between.
constexpr std::int32_t kScoreFrames = 2;

// Carries the run from one request to the next: the confirmation stores the weeks, the start
// stores the target, the frames and the number of games, and the polls read them.
CareerSimulation g_sim{};

// Returns the control only while a season runs, so callers need a single null test before they use
// season().
TM::CompetitionControl* running() {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  return c && c->season() ? c : nullptr;
}

void dataConfirmSimulation(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedStr(reply, "date_string", CAREER_requestDateText(params));
  TM::CompetitionControl* c = running();
  std::uint16_t key = 0;
  if (!c || !CAREER_requestDayKey(params, c->seasonCount(), &key)) return;
  const int days = TM::dayDistance(c->seasonDate(), key);
  // Only whole weeks count: 17 days give 2. A day before the season's date gives a negative
  // distance, which becomes 0. The value is stored before the fixture search, so it holds even
  // when the day has no match.
  g_sim.weeksToPass = std::max(days, 0) / 7;
  c->season()->resetSearch();
  TM::Fixture f{};
  if (!c->findFixtureOnDateFrom(&f, key)) return;
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  GUI_replyAddNamedInt(reply, "teamidhome", f.homeTeam);
  GUI_replyAddNamedInt(reply, "teamidaway", f.awayTeam);
  GUI_replyAddNamedInt(reply, "leaguehomeid", select->mapId(f.homeTeam));
  GUI_replyAddNamedInt(reply, "leagueawayid", select->mapId(f.awayTeam));
}
FE_DATA("data_confirm_simulation", dataConfirmSimulation);

// Expects the confirmation to have stored the weeks. It sets up the run and leaves the games to
// the polls, except in the debug case below. In a career the training of all passing weeks is done
// here, before the first of the games.
void gameSimulateMatches(const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  if (!c) return;
  g_sim.scoreFrames = kScoreFrames;
  g_sim.targetGame = params.getInt("gamenumber");
  g_sim.gamesInRun = std::max<std::int32_t>(c->simulationCount(g_sim.targetGame), 0);
  if (c->mode() == TM::CompetitionControl::MODE_CAREER)
    for (std::int32_t w = 0; w < g_sim.weeksToPass; ++w) c->career().weeklyTraining();
  // With the debug bit set, all games but the last are simulated at once, and the page polls just
  // for that one: a run of 5 does 4 here and leaves gamesInRun at 1.
  if (TM::Event::instance()->debugBit(0) && g_sim.gamesInRun > 1) {
    TM::Fixture f{};
    for (std::int32_t i = 0; i < g_sim.gamesInRun - 1; ++i) c->simulateNext(&f, g_sim.targetGame);
    g_sim.gamesInRun = 1;
  }
}
FE_COMMAND("game_simulate_matches", gameSimulateMatches);

// Each successful poll plays one more game up to the target, so a repeated request moves the
// season on instead of giving the same answer.
void dataSimulatingMatches(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = running();
  TM::Fixture f{};
  const bool simulated = c && c->simulateNext(&f, g_sim.targetGame) && f.valid != 0;
  // A poll after the last game simulates nothing: its run is over (no games,
  // no score frames), so the page stops counting.
  const std::int32_t games = simulated ? g_sim.gamesInRun : 0;
  const std::int32_t frames = simulated ? std::clamp<std::int32_t>(g_sim.scoreFrames, 1, kMaxScoreFrames) : 0;
  GUI_replyAddNamedInt(reply, "total_games", games);
  // The pairs of the whole run, not of this game: 2 frames and 5 games give 10.
  GUI_replyAddNamedInt(reply, "total_scores", frames * games);
  if (!simulated) {
    GUI_replyAddNamedInt(reply, "score_num", 0);
    return;
  }
  GUI_replyAddNamedStr(reply, "date_string",
                       CAREER_dateText(f.day + 1, f.month, f.yearOffset + static_cast<std::int8_t>(f.seasonNumber)));
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  GUI_replyAddNamedInt(reply, "leaguehomeid", select->mapId(f.homeTeam));
  GUI_replyAddNamedInt(reply, "leagueawayid", select->mapId(f.awayTeam));
  GUI_replyAddNamedInt(reply, "teamidhome", f.homeTeam);
  GUI_replyAddNamedInt(reply, "teamidaway", f.awayTeam);
  GUI_replyAddNamed(reply, "otresult", "OT win");
  GUI_replyAddNamedInt(reply, "otside", 0);
  GUI_replyAddNamedInt(reply, "score_num", frames);
  std::int32_t pairs[kMaxScoreFrames][2] = {};
  CAREER_scoreCountUp(f.r.homeGoals, f.r.awayGoals, frames, pairs);
  // These keys count from 0, unlike the news and objectives pages, which count from 1.
  for (std::int32_t i = 0; i < frames; ++i) {
    GUI_replyAddIndexedInt(reply, i, "scorehome", pairs[i][0]);
    GUI_replyAddIndexedInt(reply, i, "scoreaway", pairs[i][1]);
  }
}
FE_DATA("data_simulating_matches", dataSimulatingMatches);

}  // namespace

void CAREER_scoreCountUp(std::int32_t home, std::int32_t away, std::int32_t frames, std::int32_t out[][2]) {
  if (frames < 1) return;
  out[0][0] = out[0][1] = 0;
  // A side stops at its own count while the other goes on: 2 to 1 over 4 pairs gives 0-0, 1-1,
  // 2-1, 2-1. When the pairs are too few, the last one jumps: 5 to 0 gives 0-0, 1-0, 2-0, 5-0.
  for (std::int32_t i = 1; i < frames - 1; ++i) {
    out[i][0] = out[i - 1][0] + (out[i - 1][0] < home ? 1 : 0);
    out[i][1] = out[i - 1][1] + (out[i - 1][1] < away ? 1 : 0);
  }
  if (frames > 1) {
    out[frames - 1][0] = home;
    out[frames - 1][1] = away;
  }
}

const CareerSimulation& CAREER_simulation() { return g_sim; }
// Zeroes all four values, so a start without a new confirmation trains no weeks.
void CAREER_resetSimulation() { g_sim = CareerSimulation{}; }
