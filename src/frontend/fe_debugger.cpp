// The front-end debugger (see the header).
#include "frontend/fe_debugger.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_setup.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/query.h"
#include "db/savesys.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_teams.h"
#include "match/stats.h"
#include "online/gamelink/gamelink.h"
#include "online/lobby/commlobby.h"
#include "online/browser/mmglue.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"

namespace {

namespace db = DB::PELUX;

// The room for players on each side of a match report; readSide never fills more.
constexpr int kPlayers = TM::DebugMatchReport::PLAYERS;
// Goalkeepers are listed while the count stays below this.
constexpr std::int32_t kKeeperRows = 17;
// The fixed results of the result buttons.
constexpr std::int32_t kFlowSettings = 0, kFlowNextMatch = 1, kFlowSeasonOver = 3, kFlowOnline = 4;

// The settings a selector changes, taken at the first settings request and
// put back before every later one (-1: the key did not exist).
constexpr const char* kSettingKeys[] = {"HALF_SECONDS",      "NO_EXTRA_TIME",     "STUPID_TEAM",
                                        "STUPID_GOALIE",     "INJURY_PERCENTAGE", "INJURY_CHANCE_OF_WINDING"};
// Follows the key list, but the initial values of State::saved are written out one by one and must
// be extended along with it.
constexpr int kSettings = static_cast<int>(sizeof kSettingKeys / sizeof kSettingKeys[0]);

// Lives from one request to the next: the flow value the page asks for after a command, and the
// configuration as it was before the first selector.
struct State {
  std::int32_t screenFlow = kFlowNextMatch;
  bool settingsTaken = false;
  std::int32_t saved[kSettings] = {-1, -1, -1, -1, -1, -1};
};
State g_state;

// Read from the configuration on each call, so a change of flow takes effect at the next request.
bool onlineFlow() { return CONFIG_getInt("IS_ONLINE_FLOW") != 0; }

TM::CompetitionControl* control() { return TM::CompetitionControl::instance(); }

// A squad row: the player and his line-up position.
struct SquadRow {
  std::int32_t playerId;
  std::int32_t position;
  System::KovaString surname;
};

// The team's players by line-up position: goalkeepers first (while fewer
// than kKeeperRows - 1 are listed), then the places 1 to 31; substitutes and
// reserves are not listed.
std::vector<SquadRow> squadOf(std::int32_t team) {
  std::vector<SquadRow> rows;
  db::Database* d = db::selectMainDatabase();
  // Team 0 stands for no team and gives an empty list.
  if (!d || team == 0) return rows;
  db::RowList3 list = db::Selection3::execute(
      d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").outerJoin3("players", "playerstats"),
      db::TruePredicate());
  // The second loop relies on this order to list the places from 1 upwards.
  list.sortBy("position");
  // The + 1 makes the loop stop at 16 goalkeepers, one below the constant.
  for (std::int32_t i = 0; i < list.size() && static_cast<std::int32_t>(rows.size()) + 1 < kKeeperRows; ++i)
    if (list[i].getInt("position") == 0)
      rows.push_back({list[i].getInt("playerid"), 0, list[i].getString("surname")});
  // A second pass over the same rows, so the outfield places follow the goalkeepers; positions
  // outside 1 to 31 are passed over.
  for (std::int32_t i = 0; i < list.size(); ++i) {
    const std::int32_t position = list[i].getInt("position");
    if (position >= 1 && position <= 31)
      rows.push_back({list[i].getInt("playerid"), position, list[i].getString("surname")});
  }
  return rows;
}

// The side is the prefix of the reply's names: "home" gives "home_playerid", "home_playername" and
// "home_num_players". Rows are numbered from 1 in the order of squadOf, which readSide relies on
// to match the entered values to the players.
void replySquad(System::KovaString& reply, const char* side, std::int32_t team) {
  const std::vector<SquadRow> rows = squadOf(team);
  const std::string id = std::string(side) + "_playerid", name = std::string(side) + "_playername";
  std::int32_t n = 0;
  for (const SquadRow& row : rows) {
    ++n;
    GUI::FormatString text("{0}  {1}");
    text.arg(FE_positionText(row.position).c_str()).arg(row.surname.c_str());
    GUI_replyAddIndexedInt(reply, n, id.c_str(), row.playerId);
    GUI_replyAddIndexedStr(reply, n, name.c_str(), text.str());
  }
  GUI_replyAddNamedInt(reply, (std::string(side) + "_num_players").c_str(), n);
}

// --- Settings -------------------------------------------------------------------------------

void restoreSettings() {
  // The snapshot is taken once only. Taken again later, it would record a selector's values as the
  // originals.
  if (!g_state.settingsTaken) {
    for (int i = 0; i < kSettings; ++i)
      g_state.saved[i] = CONFIG_exists(kSettingKeys[i]) ? CONFIG_getInt(kSettingKeys[i]) : -1;
    g_state.settingsTaken = true;
  }
  // Also runs on the first request, where it writes back what was just read. A key that did not
  // exist is removed, not set to -1.
  for (int i = 0; i < kSettings; ++i) {
    if (g_state.saved[i] == -1)
      CONFIG_remove(kSettingKeys[i]);
    else
      CONFIG_setInt(kSettingKeys[i], g_state.saved[i]);
  }
}

void injuriesEveryTime() {
  CONFIG_setInt("INJURY_PERCENTAGE", 100);
  CONFIG_setInt("INJURY_CHANCE_OF_WINDING", 0);
}

// Selector 95: every challenge injures; 96-99: a weak (96, 98) or a very weak
// (97, 99) goalkeeper in short halves without extra time, 98 and 99 with the
// injuries of 95.
void applySettings(std::int32_t selector) {
  // Each selector starts from the original settings, so they do not add up: 98 followed by 96
  // leaves the injuries off again.
  restoreSettings();
  if (selector == 95) {
    injuriesEveryTime();
    return;
  }
  // Any other number has only put the original settings back.
  if (selector < 96 || selector > 99) return;
  // 96 and 98 give 2, 97 and 99 give 1.
  CONFIG_setInt("STUPID_GOALIE", selector == 96 || selector == 98 ? 2 : 1);
  CONFIG_setInt("HALF_SECONDS", 30);
  CONFIG_setInt("NO_EXTRA_TIME", 1);
  if (selector >= 98) injuriesEveryTime();
}

// --- Result ---------------------------------------------------------------------------------

// One side's entered values from "<side>_player_card<i>" etc.; the count is
// taken as at most the report's room.
void readSide(const GUI::UrlParams& params, const char* side, std::int32_t team, TM::DebugMatchReport::Side* out) {
  // Turns the page's numbered fields into the report's arrays, field 1 going to entry 0. The squad
  // is read again here, so it must still be in the order in which replySquad listed it.
  const std::int32_t asked = params.getInt((std::string(side) + "_num_players").c_str());
  // The count comes from the request, and the clamp keeps the loop inside the report's arrays even
  // for a negative or very large number.
  out->count = std::clamp(asked, 0, kPlayers);
  const std::vector<SquadRow> rows = squadOf(team);
  for (int i = 0; i < out->count; ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "%s_player_card%d", side, i + 1);
    // Only the low byte is kept, so an entered -1 is stored as 255; for the goals, goalsOf turns
    // it back.
    out->card[i] = static_cast<std::uint8_t>(params.getInt(key));
    std::snprintf(key, sizeof key, "%s_player_goals%d", side, i + 1);
    out->goals[i] = static_cast<std::uint8_t>(params.getInt(key));
    std::snprintf(key, sizeof key, "%s_player_injury%d", side, i + 1);
    out->injury[i] = static_cast<std::uint8_t>(params.getInt(key));
    // Entries beyond the squad's end get player id 0.
    out->playerIds[i] = i < static_cast<int>(rows.size()) ? rows[i].playerId : 0;
  }
}

// The entered goals of a side, each a signed byte; a score is never below 0
// nor above what the result record holds.
std::int32_t goalsOf(const TM::DebugMatchReport::Side& side) {
  // Entries of 2 and 255 add up to 2 - 1 = 1. The clamp lets runOffline store the sum in a byte
  // without losing anything.
  std::int32_t sum = 0;
  for (int i = 0; i < side.count; ++i) sum += static_cast<std::int8_t>(side.goals[i]);
  return std::clamp(sum, 0, 255);
}

// Puts the score where the match statistics hold it, as if a match had been played.
void setFinalScore(std::int32_t home, std::int32_t away) {
  g_statistics.scores[0] = static_cast<std::uint32_t>(home);
  g_statistics.scores[1] = static_cast<std::uint32_t>(away);
}

// The online flow: a fixed result goes to the online service and the link
// is closed.
void runOnline(std::int32_t flow) {
  // Flow 1 is a 2-0 home win, and any other value that gets here is a 0-2 defeat.
  g_state.screenFlow = kFlowOnline;
  if (flow == 1)
    setFinalScore(2, 0);
  else
    setFinalScore(0, 2);
  // The score has to be set and the match marked as played before the result is reported; the link
  // is closed only after that.
  CommLobby_setMatchPlayed(1);
  MM_reportResult();
  COMM_control(9, 0, 0);
  // Holds the caller until the command answers 0.
  while (COMM_control(14, 0, 0) != 0) {
  }
}

// Records a result for the next fixture without playing it. The fixture is fetched first, then the
// flow decides between simulating the rest and entering a score, and the score goes to the
// statistics, the player report and the competition.
void runOffline(const GUI::UrlParams& params, std::int32_t flow) {
  TM::DebugMatchReport report;
  TM::CompetitionControl* c = control();
  TM::Fixture fixture;
  // Both the return value and the fixture's own flag must say that there is a match.
  const bool found = c->nextFixture(&fixture, true) != -1 && fixture.valid != 0;
  if (!found) {
    // No match is left to be played: the season is over and nothing is recorded.
    g_state.screenFlow = kFlowSeasonOver;
    return;
  }
  // The career's status is what the page gets next, unless flow 3 replaces it below.
  g_state.screenFlow = c->careerStatus();
  if (params.getInt("speed_sim") != 0) TM::Event::instance()->setDebugFlags(1);
  const std::int32_t target = params.getInt("sim_to_game");
  // Strengths of 1 to 10 are scaled to 10 to 100, so 7 becomes 70; other numbers leave the
  // strength alone.
  if (target >= 1 && target <= 10) c->setStrengthOverride(10 * target, -1, -1);
  // Simulating the rest needs no entered result, so it returns before the page's player fields are
  // read.
  if (flow == 3) {
    c->simulateRest();
    g_state.screenFlow = kFlowNextMatch;
    return;
  }
  readSide(params, "home", fixture.homeTeam, &report.sides[0]);
  readSide(params, "away", fixture.awayTeam, &report.sides[1]);
  std::int32_t home = goalsOf(report.sides[0]), away = goalsOf(report.sides[1]);
  // Flows 1 and 2 replace the score with 4-2 or 2-4 but keep the entered cards, goals and injuries
  // in the report. Other flows use the sum of the entered goals.
  if (flow == 1) {
    home = 4;
    away = 2;
  } else if (flow == 2) {
    home = 2;
    away = 4;
  }
  fixture.r.homeGoals = static_cast<std::uint8_t>(home);
  fixture.r.awayGoals = static_cast<std::uint8_t>(away);
  // With no penalties recorded, an even score stays a draw.
  fixture.r.homePenalties = fixture.r.awayPenalties = 0;
  fixture.r.result = away < home ? TM::RESULT_HOME : home < away ? TM::RESULT_AWAY : TM::RESULT_DRAW;
  setFinalScore(home, away);
  // A match of the user is scored before the result is submitted, and the weekly step is taken
  // only when the career's status was 2.
  if (fixture.userMatch) {
    TM::scoreMatch(&fixture.r);
    if (g_state.screenFlow == 2) c->weeklyStep(false);
  }
  TM::DebugDB::instance()->applyMatchReport(report);
  c->submitUserResult(&fixture);
  TM::TMMATCH_refreshCareerTitle();
  // A draw counts the away team as the loser here.
  const std::int32_t loser = home < away ? fixture.homeTeam : fixture.awayTeam;
  GUI::ProfileManager::instance()->accomplishmentText(-1, TM::TeamSelect::instance()->mapId(loser), fixture.homeTeam,
                                                      fixture.awayTeam, home, away, 2003);
}

// --- Handlers -------------------------------------------------------------------------------

void debuggerCheck(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "use_debugger", FEDEBUGGER_useDebugger(FEDEBUGGER_ONLINE_BRANCH) ? 1 : 0);
}
FE_DATA("data_fe_debugger_check", debuggerCheck);

void debuggerData(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t home = 0, away = 0;
  // Room for both squads at once, so the reply does not have to grow again and again while the
  // rows are added.
  reply.reserve(6000);
  if (onlineFlow()) {
    // Online there is no fixture to ask: the teams come from the configuration, the names are
    // fixed words and both sides count as users.
    home = CONFIG_getInt("HOME_TEAM");
    away = CONFIG_getInt("AWAY_TEAM");
    GUI_replyAddNamedInt(reply, "home_teamid", home);
    GUI_replyAddNamedInt(reply, "away_teamid", away);
    GUI_replyAddNamed(reply, "home_team_name", "HOME");
    GUI_replyAddNamed(reply, "away_team_name", "AWAY");
    GUI_replyAddNamedInt(reply, "home_team_user", 1);
    GUI_replyAddNamedInt(reply, "away_team_user", 1);
  } else {
    TM::Fixture fixture;
    // Asks for the fixture in the same way as runOffline, so the squads shown are those the
    // entered result will be recorded for.
    control()->nextFixture(&fixture, true);
    home = fixture.homeTeam;
    away = fixture.awayTeam;
    TM::DebugDB* bridge = TM::DebugDB::instance();
    GUI_replyAddNamedInt(reply, "home_teamid", home);
    GUI_replyAddNamedInt(reply, "away_teamid", away);
    GUI_replyAddNamed(reply, "home_team_name", bridge->teamName(home).c_str());
    GUI_replyAddNamed(reply, "away_team_name", bridge->teamName(away).c_str());
    GUI_replyAddNamedInt(reply, "home_team_user", fixture.userHome ? 1 : 0);
    GUI_replyAddNamedInt(reply, "away_team_user", fixture.userAway ? 1 : 0);
  }
  GUI_replyAddNamedInt(reply, "home_team_bias", 0);
  GUI_replyAddNamedInt(reply, "away_team_bias", 0);
  replySquad(reply, "home", home);
  replySquad(reply, "away", away);
}
FE_DATA("data_fe_debugger", debuggerData);

void debuggerCommand(const GUI::UrlParams& params) { FEDEBUGGER_run(params, FEDEBUGGER_ONLINE_BRANCH); }
FE_COMMAND("game_fe_debugger", debuggerCommand);

void screenFlow(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "screen_flow", g_state.screenFlow);
}
FE_DATA("data_screen_flow", screenFlow);

}  // namespace

// An online flow needs a caller that allows the online branch. After that the event's debug bit is
// enough by itself; without it, the configuration must enable the debugger and there must be a
// competition in mode 1 to 3 or an online flow.
bool FEDEBUGGER_useDebugger(bool onlineBranch) {
  if (onlineFlow() && !onlineBranch) return false;
  if (TM::Event::instance()->debugBit(3)) return true;
  if (CONFIG_getInt("FEDEBUGGER_ENABLED") == 0) return false;
  // Existence is tested before the instance is asked for, and without a competition the mode
  // counts as 0, which is outside the accepted range.
  const std::int32_t mode = TM::CompetitionControl::exists() ? TM::CompetitionControl::instance()->mode() : 0;
  return (mode >= 1 && mode <= 3) || onlineFlow();
}

// Flow 0 changes settings and touches no match; every other value goes on to a result, online or
// offline.
void FEDEBUGGER_run(const GUI::UrlParams& params, bool onlineBranch) {
  if (onlineFlow() && !onlineBranch) return;
  const std::int32_t flow = params.getInt("debugger_flow");
  if (flow == 0) {
    // The same parameter has two meanings: here it is the selector 95 to 99, while runOffline
    // reads it as a strength of 1 to 10.
    applySettings(params.getInt("sim_to_game"));
    g_state.screenFlow = kFlowSettings;
    return;
  }
  if (onlineFlow())
    runOnline(flow);
  else
    runOffline(params, flow);
}

std::int32_t FEDEBUGGER_screenFlow() { return g_state.screenFlow; }

// Forgets the saved settings without writing them back, so the next settings request takes
// whatever the configuration holds then as the originals.
void FEDEBUGGER_reset() { g_state = State(); }
