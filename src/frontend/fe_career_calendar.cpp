// The fixtures pages: a team's line of the stage, the month calendar of its
// matches, the stage's teams, the matches of one day, and whether more of the
// user's games fall in the current week.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "competitions/tm_calendar.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"

namespace {

constexpr std::int32_t kExtraTimeText = 8795;
// Sent as the opponent's name in the month calendar when the name lookup gives an empty text; the
// other replies send the empty name as it is.
constexpr const char* kNoName = "NO NAME IN DB";

// Gives the control just when it also has a season, so handlers that got a non-null result may use
// season() without a further check.
TM::CompetitionControl* running() {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  return c && c->season() ? c : nullptr;
}

// The team's line of the stage summary; null when the team is not in it.
const TM::Standings::Row* stageRow(const TM::Standings& st, std::int32_t team) {
  // The count is bounded by the array size as well. Team 0 never matches, so a request for team 0
  // finds no line even if a row holds 0. The result points into st and is valid as long as st is.
  for (int i = 0; i < st.teamCount && i < TM::STAGE_MAX_SLOTS; ++i)
    if (st.rows[i].team == team && team != 0) return &st.rows[i];
  return nullptr;
}

// Fetches the stage summary anew at each call; c must not be null.
bool inStage(TM::CompetitionControl* c, std::int32_t team) {
  TM::Standings st;
  c->scheduleInfo(&st);
  return stageRow(st, team) != nullptr;
}

std::int32_t seasonsPlayed(TM::CompetitionControl* c) { return c->seasonCount(); }

// Moves the fixture's 0-based day and month to the 1-based ones of CAREER_dateToDay. With 2
// seasons played, a year offset of 1 means 2006. Differences between two results are whole days.
std::int32_t dayNumberOf(TM::CompetitionControl* c, const TM::Fixture& f) {
  return CAREER_dateToDay(CAREER_FIRST_YEAR + seasonsPlayed(c) + f.yearOffset, f.month + 1, f.day + 1);
}

// Leaves the reply as it was when no season runs or the stage has no line for the team, so the
// page must cope with the keys being absent.
void teamFixtures(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  if (!c) return;
  TM::Standings st;
  c->scheduleInfo(&st);
  const TM::Standings::Row* row = stageRow(st, params.getInt("team"));
  if (!row) return;
  const struct {
    const char* key;
    std::uint8_t value;
  } values[] = {{"rank", row->position}, {"wins", row->won},    {"draws", row->drawn},  {"losses", row->lost},
                {"mwins", row->won2},    {"mdraws", row->drawn2}, {"mlosses", row->lost2}};
  for (const auto& v : values) GUI_replyAddNamedInt(reply, v.key, v.value);
}
FE_DATA("team_fixtures", teamFixtures);

void teamFixturesTeamlist(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = running();
  if (!c) return;
  TM::Standings st;
  c->scheduleInfo(&st);
  // The same bounded count is sent and looped over, so "numteams" agrees with the indexed entries,
  // which start at 0.
  const int n = std::min<int>(st.teamCount, TM::STAGE_MAX_SLOTS);
  CAREER_replyAddNamedByte(reply, "numteams", n);
  for (int i = 0; i < n; ++i) {
    GUI_replyAddIndexedInt(reply, i, "teamid", st.rows[i].team);
    GUI_replyAddIndexed(reply, i, "teamname", TM::DebugDB::instance()->teamName(st.rows[i].team).c_str());
  }
}
FE_DATA("team_fixtures_teamlist", teamFixturesTeamlist);

// Walks the team's fixtures to the first one not yet played, so the calendar opens on that month.
// The month is sent as 0-11, as teamFixturesMonth expects it back.
void teamFixturesCurrentMonth(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  const std::int32_t team = params.getInt("teamid");
  TM::Fixture f{};
  // The order of the tests matters: inStage uses c, so the null test comes first.
  bool found = c && inStage(c, team) && c->findFixtureOfTeam(&f, team);
  while (found && f.r.played) found = c->findFixtureFrom(&f, team);
  if (!found) {
    // Used when there is no season, the stage lacks the team or its fixtures are all played. Month
    // 7 counts from 0 and so means August; "current_season" is not sent here.
    reply.assign("year=2003&month=7");
    return;
  }
  GUI_replyAddNamedInt(reply, "year", CAREER_FIRST_YEAR + seasonsPlayed(c) + f.yearOffset);
  CAREER_replyAddNamedByte(reply, "month", f.month);
  GUI_replyAddNamedInt(reply, "current_season", seasonsPlayed(c));
}
FE_DATA("team_fixtures_get_current_month", teamFixturesCurrentMonth);

// The result of a played fixture for the team: "w", "d" or "l".
const char* resultFor(const TM::Fixture& f, std::int32_t team) {
  if (f.r.result == TM::RESULT_DRAW) return "d";
  // The result code that would be a win for this team. A team that is not the home side is taken
  // as the away side, so the caller must pass one of the two. Draws have already returned.
  const std::uint8_t side = f.homeTeam == team ? TM::RESULT_HOME : TM::RESULT_AWAY;
  return f.r.result == side ? "w" : "l";
}

// Writes one group of keys per fixture shown in the month. The index is the calendar cell from
// CAREER_monthCell, not a running count, so it has gaps and may be 0 or -1 for the end of the
// month before.
void teamFixturesMonth(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  const std::int32_t team = params.getInt("team");
  if (!c || !inStage(c, team)) return;
  bool in = true;
  const std::int32_t month = CAREER_boundedInt(params, "month", 0, 11, 0, &in);
  if (!in) return;
  // From 1583 on, the first of each month has a positive day number, as day 1 is 15 October 1582.
  // A value outside the range ends the request, so the fallback is never used as a year.
  const std::int32_t year = CAREER_boundedInt(params, "year", 1583, 9999, CAREER_FIRST_YEAR, &in);
  if (!in) return;
  TM::Fixture f{};
  // findFixtureOfTeam starts the walk and findFixtureFrom carries it on from the fixture found;
  // the step also runs after the continue below.
  for (int more = c->findFixtureOfTeam(&f, team); more; more = c->findFixtureFrom(&f, team)) {
    std::int32_t n = 0;
    if (!CAREER_monthCell(year, month, f, seasonsPlayed(c), &n)) continue;
    const bool away = f.awayTeam == team;
    const std::int32_t opponent = away ? f.homeTeam : f.awayTeam;
    GUI_replyAddIndexed(reply, n, "game", away ? "a" : "h");
    GUI_replyAddIndexedInt(reply, n, "opid", opponent);
    const std::string name = TM::DebugDB::instance()->teamName(opponent);
    GUI_replyAddIndexed(reply, n, "opname", name.empty() ? kNoName : name.c_str());
    // The number comes from the fixture's date, not from its own order field.
    GUI_replyAddIndexedInt(reply, n, "opgamenumber", c->lastOrderOnDate(f.date));
    // "res" is left out for a match still to be played.
    if (f.r.played) GUI_replyAddIndexed(reply, n, "res", resultFor(f, team));
  }
}
FE_DATA("team_fixtures_month", teamFixturesMonth);

// The season moved on to its next match to be played: 2 when none is left.
const char* advanceSeason(TM::CompetitionControl* c) {
  TM::Fixture next{};
  // Both texts are complete replies, which the caller assigns over the reply rather than
  // appending.
  return c->nextFixture(&next, true) < 0 ? "moregames=2" : "moregames=0";
}

// Replies "moregames=1" when the team's next fixture after game "gamenumber" falls before the
// Monday following its last one. Otherwise the reply is 0, or 2 when advanceSeason finds no
// further match.
void moreGamesThisWeek(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  const std::int32_t team = params.getInt("team");
  // A team the stage does not hold has no games this week.
  if (!c || !inStage(c, team)) {
    reply.assign("moregames=0");
    return;
  }
  const std::int32_t game = params.getInt("gamenumber");
  std::int32_t last = 0, next = 0;
  bool later = false;
  TM::Fixture f{};
  for (int more = c->findFixtureOfTeam(&f, team); more; more = c->findFixtureFrom(&f, team)) {
    // last is overwritten by each fixture up to the given game and ends as the latest one visited,
    // while next keeps the first one beyond it. If none is up to the game, last stays day 0, far
    // enough back that the week test below fails.
    if (f.order <= game) {
      last = dayNumberOf(c, f);
    } else if (!later) {
      later = true;
      next = dayNumberOf(c, f);
    }
  }
  if (!later) {
    reply.assign(advanceSeason(c));
    return;
  }
  // Days from the last match to the next Monday: Sunday (0) gives 1, Wednesday (3) gives 5,
  // Saturday (6) gives 2. Monday gives 0, which the next line turns into a full week.
  std::int32_t g = (8 - CAREER_weekday(last)) % 7;
  if (g == 0) g = 7;
  // After a Wednesday match (g = 5), a match on Sunday is 4 days later and counts; one on Monday
  // is 5 days later and belongs to the next week.
  if (next - last < g) {
    reply.assign("moregames=1");
    return;
  }
  TM::Fixture upcoming{};
  // If nextUserMatch finds a match the season is not moved on; only a negative result leads to
  // advanceSeason.
  if (c->season()->nextUserMatch(&upcoming) >= 0)
    reply.assign("moregames=0");
  else
    reply.assign(advanceSeason(c));
}
FE_DATA("team_fixtures_more_games_this_week", moreGamesThisWeek);

// Appends one match under index o. Scores are sent for unplayed matches too, and "show_scores"
// tells the page whether they count.
void addMatchOfDay(System::KovaString& reply, int o, const TM::Fixture& f) {
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  TM::DebugDB* names = TM::DebugDB::instance();
  CAREER_replyAddIndexedByte(reply, o, "show_scores", f.r.played);
  GUI_replyAddIndexedInt(reply, o, "teamidhome", f.homeTeam);
  GUI_replyAddIndexedInt(reply, o, "teamidaway", f.awayTeam);
  GUI_replyAddIndexedInt(reply, o, "scorehome", f.r.homeGoals);
  GUI_replyAddIndexedInt(reply, o, "scoreaway", f.r.awayGoals);
  GUI_replyAddIndexedInt(reply, o, "leaguehomeid", select->mapId(f.homeTeam));
  GUI_replyAddIndexedInt(reply, o, "leagueawayid", select->mapId(f.awayTeam));
  GUI_replyAddIndexedStr(reply, o, "otresult", GUI_languageString(kExtraTimeText, 0));
  CAREER_replyAddIndexedByte(reply, o, "otside", f.r.extraTime);
  GUI_replyAddIndexed(reply, o, "home_team_name", names->teamName(f.homeTeam).c_str());
  GUI_replyAddIndexed(reply, o, "away_team_name", names->teamName(f.awayTeam).c_str());
}

// A missing season or a date off the season still gets a full reply, with "match_num" 0, the
// league name and the date text.
void dataViewMatches(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = running();
  int count = 0;
  std::uint16_t key = 0;
  if (c && CAREER_requestDayKey(params, seasonsPlayed(c), &key)) {
    // findFixtureOnDateFrom carries on from where the search stands, so it must start from the
    // beginning or earlier matches of the day could be missed.
    c->season()->resetSearch();
    TM::Fixture f{};
    while (c->findFixtureOnDateFrom(&f, key)) addMatchOfDay(reply, ++count, f);
  }
  // Sent after the loop, since the number is known only then. The matches are numbered from 1, so
  // this is also the last index used.
  GUI_replyAddNamedInt(reply, "match_num", count);
  GUI_replyAddNamedStr(reply, "league_name", CAREER_competitionName(0));
  GUI_replyAddNamedStr(reply, "date_string", CAREER_requestDateText(params));
}
FE_DATA("data_view_matches", dataViewMatches);

// Sends the date first, so the page gets it even when the team has no match that day. The keys
// carry no index because the search stops at the team's first match.
void dataUpcomingMatches(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedStr(reply, "date_string", CAREER_requestDateText(params));
  TM::CompetitionControl* c = running();
  std::uint16_t key = 0;
  if (!c || !CAREER_requestDayKey(params, seasonsPlayed(c), &key)) return;
  const std::int32_t team = params.getInt("teamid");
  c->season()->resetSearch();
  TM::Fixture f{};
  while (c->findFixtureOnDateFrom(&f, key)) {
    // The search is by date alone, so matches between other teams are passed over here.
    if (f.homeTeam != team && f.awayTeam != team) continue;
    const TM::TeamSelect* select = TM::TeamSelect::instance();
    GUI_replyAddNamedInt(reply, "leaguehomeid", select->mapId(f.homeTeam));
    GUI_replyAddNamedInt(reply, "homeID", f.homeTeam);
    GUI_replyAddNamedInt(reply, "leagueawayid", select->mapId(f.awayTeam));
    GUI_replyAddNamedInt(reply, "awayID", f.awayTeam);
    return;
  }
}
FE_DATA("data_upcoming_matches", dataUpcomingMatches);

}  // namespace
