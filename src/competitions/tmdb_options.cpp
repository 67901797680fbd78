// The hooks before and after a competition match (see tmdb_setup.h).
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_match.h"
#include "competitions/tmdb_setup.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// The situation flags of a side's competition record.
enum Situation { GROUP_WIN1, GROUP_WIN2, GROUP_DRAW1, GROUP_DRAW2, GROUP_LOSS1, GROUP_LOSS2, CUP_WIN, CUP_DRAW, CUP_LOSS };

// Written by setTeams and read after the match by tellAccomplishments and TMMATCH_matchTeams; both
// stay 0 until a first match is set up.
std::int32_t g_home = 0, g_away = 0;

MatchRoster::Side::Competition& context(int side) { return MATCHROSTER_getSide(side)->competition; }

// -1 is the open state of a situation flag; TMMATCH_fixtureOptions later writes 0 into those that
// apply.
void openSituations() {
  for (int s = 0; s < 2; ++s)
    for (std::int32_t& flag : context(s).situation) flag = -1;
}

void setTeams(std::int32_t home, std::int32_t away) {
  MATCHROSTER_setTeamIds(home, away);
  g_home = home;
  g_away = away;
  // The teams are set up once per match: TMMATCH_afterMatch puts setUpDone back to 0, which lets
  // the next call through.
  if (MATCHROSTER_getTable()->setUpDone == 0) TMMATCH_setUpTeams(home, away);
}

// Returns the column of the first row whose key equals id, or none when there is no main database
// or no such row.
std::int32_t firstInt(const char* table, const char* key, std::int32_t id, const char* column, std::int32_t none) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return none;
  const db::RecordList rows = d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
  return rows.size() > 0 ? rows[0].getInt(column) : none;
}

}  // namespace

// Undoes what an earlier match left in these settings, so the branches of TMMATCH_setOptions write
// just what differs. OPTIONS/TIEMODE is not among them: one branch still reads the value left
// there.
void TMMATCH_storeOptionDefaults() {
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 0);
  CONFIG_setInt("OPTIONS/STARTROUNDTYPE", 9);
  CONFIG_setInt("OPTIONS/GAMEENDINPK", 0);
  CONFIG_setInt("OPTIONS/GAMEENDINOT", 0);
  CONFIG_setInt("OPTIONS/PREFABLEAGUE", 0);
  CONFIG_setInt("OPTIONS/PREFABCUP", 3);
  CONFIG_setInt("OPTIONS/LEG", 3);
  CONFIG_setInt("OPTIONS/GAMENUMBER", 0);
  CONFIG_setInt("OPTIONS/PITCHWEAR", 0);
  CONFIG_setInt("OPTIONS/TEAMSTOGOTHROUGH", 99);
  CONFIG_setInt("OPTIONS/NUMRELEGATED", 0);
  CONFIG_setInt("PARTIAL_STADIUM", 0);
}

// Relies on the defaults stored by TMMATCH_setOptions, because several settings are written under
// a condition only. It also writes into both roster sides, so the teams are set first.
void TMMATCH_fixtureOptions(const Fixture& f) {
  CompetitionControl* control = CompetitionControl::instance();
  MatchRoster* table = MATCHROSTER_getTable();
  Event::instance()->setFixtureKind(f, control->mode());
  CONFIG_setInt("OPTIONS/PITCHWEAR", control->pitchWear(f.homeTeam));
  // Translates the fixture's tieMode into the option's numbering: 2 becomes 6 and 3 becomes 4,
  // while anything above 4 becomes 0.
  static constexpr std::int32_t kTieModes[5] = {0, 5, 6, 4, 7};
  CONFIG_setInt("OPTIONS/TIEMODE", f.r.tieMode <= 4 ? kTieModes[f.r.tieMode] : 0);
  // The leg overrides the tie mode just stored. A fixture that is neither first nor second leg
  // keeps the table's value and the default LEG of 3.
  if (f.legState == 1) {
    CONFIG_setInt("OPTIONS/TIEMODE", 0);
    CONFIG_setInt("OPTIONS/LEG", 0);
  } else if (f.legState == 2) {
    // With firstLegHome 2 and firstLegAway 1, side 0 starts this leg with 1 goal and side 1 with
    // 2.
    CONFIG_setInt("OPTIONS/TIEMODE", 4);
    CONFIG_setInt("OPTIONS/LEG", 1);
    // The first leg was played at the other ground.
    context(0).aggregateAddend = MATCHROSTER_getSide(0)->firstLegGoals = f.firstLegAway;
    context(1).aggregateAddend = MATCHROSTER_getSide(1)->firstLegGoals = f.firstLegHome;
  }

  // The leg test excludes first legs only, so a fixture without legs in these two competitions
  // sets cupSecondLeg as well.
  if (control->mode() == CompetitionControl::MODE_CAREER && f.stageKind != STAGE_GROUP && f.legState != 1) {
    const std::int32_t id = TeamSelect::instance()->competitionInSlot(f.competition);
    if (id == 223 || id == 224) table->cupSecondLeg = 1;
  }
  std::int32_t roundType = 1;
  if (f.stageKind == STAGE_PAIRED) {
    roundType = 0;
  } else if (f.stageKind == STAGE_CUP) {
    // Indexed by round number: rounds 2 to 5 give 4 to 7 and round 7 gives 8. Rounds 0, 1 and 6
    // and those past the table give 0.
    static constexpr std::int32_t kRounds[8] = {0, 0, 4, 5, 6, 7, 0, 8};
    roundType = f.roundNumber < 8 ? kRounds[f.roundNumber] : 0;
  } else if (f.stageKind == STAGE_GROUP) {
    roundType = 1;
  }
  CONFIG_setInt("OPTIONS/ROUNDTYPE", roundType);
  // A fixture in slot 0 outside tournament mode keeps the 0 written by TMMATCH_setOptions.
  if (control->mode() == CompetitionControl::MODE_TOURNAMENT || f.competition != 0) table->matchTypeBytes[0] = 1;

  // Has to come before the assignments below, which it would otherwise wipe out.
  openSituations();
  const std::int32_t teams[2] = {f.homeTeam, f.awayTeam};
  for (int s = 0; s < 2; ++s) {
    std::int32_t prospects[6];
    control->outlook(teams[s], prospects);
    for (int k = 0; k < 3; ++k) {
      // outlook() delivers six values: three best finishes, then three worst. Within each three
      // the index is the coming result: 0 win, 1 draw, 2 loss.
      context(s).bestFinish[k] = prospects[k];
      context(s).worstFinish[k] = prospects[3 + k];
    }
  }
  if (f.roundNumber == 7)
    for (int s = 0; s < 2; ++s) context(s).situation[GROUP_WIN1] = 0;
  // A first leg leaves CUP_WIN open at -1, as the tie goes on after it.
  if ((f.stageKind == STAGE_CUP || f.stageKind == STAGE_PAIRED) && f.legState != 1)
    for (int s = 0; s < 2; ++s) context(s).situation[CUP_WIN] = 0;
  if (f.stageKind == STAGE_LEAGUE || f.stageKind == STAGE_GROUP) {
    // The games each team plays in the stage: 20 teams meeting twice give 19 * 2 = 38.
    const std::int32_t games = (f.teamCount - 1) * f.meetings;
    const std::uint8_t position[2] = {f.homePosition, f.awayPosition}, played[2] = {f.homePlayed, f.awayPlayed};
    const std::uint8_t won[2] = {f.homeWon, f.awayWon}, drawn[2] = {f.homeDrawn, f.awayDrawn};
    const std::uint8_t lost[2] = {f.homeLost, f.awayLost}, points[2] = {f.homePoints, f.awayPoints};
    for (int s = 0; s < 2; ++s) {
      MatchRoster::Side::Competition& c = context(s);
      // The fixture counts places from 0, the match from 1.
      c.tablePosition = position[s] + 1;
      c.teamCount = f.teamCount;
      c.gamesPlayed = played[s];
      c.leagueGamesTotal = games;
      c.won = won[s];
      c.drawn = drawn[s];
      c.lost = lost[s];
      c.points = points[s];
    }
    // Applies once the home side has played more than 10 games. With 20 teams, homePosition 9
    // gives 10 >= 10 and sets 1, while 8 leaves it at 0.
    if (f.homePlayed > 10) CONFIG_setInt("PARTIAL_STADIUM", f.homePosition + 1 >= f.teamCount / 2 ? 1 : 0);
    // A side before its last game learns which results no longer change its place.
    const bool cup = f.stageKind == STAGE_GROUP;
    for (int s = 0; s < 2; ++s) {
      MatchRoster::Side::Competition& c = context(s);
      // In a 38-game season this passes only a side that has played exactly 37.
      if (c.gamesPlayed != games - 1) continue;
      // Despite the names, a group stage uses the single CUP flag and a league the pair of GROUP
      // flags.
      auto clear = [&](Situation cupFlag, Situation group1, Situation group2) {
        if (cup) {
          c.situation[cupFlag] = 0;
        } else {
          c.situation[group1] = 0;
          c.situation[group2] = 0;
        }
      };
      // At most one result is marked per side, as the draw is looked at only when the win's worst
      // finish is not 0.
      if (c.worstFinish[0] == 0)
        clear(CUP_WIN, GROUP_WIN1, GROUP_WIN2);
      else if (c.worstFinish[1] == 0)
        clear(CUP_DRAW, GROUP_DRAW1, GROUP_DRAW2);
      else if (c.worstFinish[2] != 0)
        clear(CUP_LOSS, GROUP_LOSS1, GROUP_LOSS2);
    }
  }

  std::string name;
  control->competitionName(&name, control->competitionId());
  table->competitionName.assign(name.c_str());
  CONFIG_setInt("OPTIONS/NUMRELEGATED", TeamSelect::instance()->relegationCount());
  // A fixture that gives no number keeps the default of 99.
  if (f.teamsThrough != 0) CONFIG_setInt("OPTIONS/TEAMSTOGOTHROUGH", f.teamsThrough);
}

namespace {

// The profiles learn the result of the match between this match's teams.
void tellAccomplishments() {
  const std::int32_t home = static_cast<std::int32_t>(g_statistics.scores[0]);
  const std::int32_t away = static_cast<std::int32_t>(g_statistics.scores[1]);
  // Level scores fail the comparison, so after a draw the away team is passed in the loser's
  // place.
  const std::int32_t loser = home < away ? g_home : g_away;
  GUI::ProfileManager::instance()->accomplishmentText(-1, TeamSelect::instance()->mapId(loser), g_home, g_away, home,
                                                      away, 2003);
}

}  // namespace

// Either pointer may be null when the caller wants one team only.
void TMMATCH_matchTeams(std::int32_t* home, std::int32_t* away) {
  if (home) *home = g_home;
  if (away) *away = g_away;
}

// Works from general to specific: old context and options are reset, one of four branches picks
// the teams and options, and the online settings then override the tie mode. The first matching
// branch wins, so TRELIS_MODE goes before SKIP_FE and PRACTICE_MODE, and these before the single
// match and the scheduled fixture.
void TMMATCH_setOptions() {
  CompetitionControl* control = CompetitionControl::instance();
  MatchRoster* table = MATCHROSTER_getTable();
  Event::instance()->clearMatchContext();
  openSituations();
  TMMATCH_storeOptionDefaults();
  table->cupSecondLeg = 0;
  table->matchTypeBytes[0] = 0;

  std::int32_t home = 0, away = 0;
  if (CONFIG_getInt("TRELIS_MODE") != 0) {
    // The mode is used up by this match; unless it is set again, the next one takes another
    // branch.
    CONFIG_setInt("TRELIS_MODE", 0);
    control->controlledPair(&home, &away);
    setTeams(home, away);
    table->levelFlag = 0;
    // Mode 7 is not passed on as such: it becomes mode 6 together with the cupSecondLeg flag.
    if (CONFIG_getInt("OPTIONS/TIEMODE") == 7) {
      table->cupSecondLeg = 1;
      CONFIG_setInt("OPTIONS/TIEMODE", 6);
    }
  } else if (CONFIG_getInt("SKIP_FE") != 0 || CONFIG_getInt("PRACTICE_MODE") != 0) {
    CONFIG_setInt("OPTIONS/TIEMODE", 0);
    setTeams(CONFIG_getInt("HOME_TEAM"), CONFIG_getInt("AWAY_TEAM"));
  } else if (control->competitionId() == COMPETITION_SINGLE_MATCH) {
    control->controlledPair(&home, &away);
    setTeams(home, away);
    CONFIG_setInt("OPTIONS/TIEMODE", 3);
    table->levelFlag = 0;
  } else {
    Fixture f;
    control->nextFixture(&f, true);
    // -1 means that no stadium is chosen, so the home team's is stored. This must precede the
    // capacity lookup, which reads the setting back.
    if (CONFIG_getInt("STADIUM") == -1) CONFIG_setInt("STADIUM", firstInt("teams", "teamid", f.homeTeam, "stadiumid", 0));
    const std::int32_t capacity =
        firstInt("stadiums", "stadiumid", CONFIG_getInt("STADIUM"), "capacity", DEFAULT_STADIUM_CAPACITY);
    table->smallStadium = capacity < CONFIG_getInt("SMALL_STADIUM_MAXCAPACITY") ? 1 : 0;
    table->capacity = capacity;
    setTeams(f.homeTeam, f.awayTeam);
    TMMATCH_fixtureOptions(f);
  }

  // Waits until a branch has set the team ids, from which the prestige is looked up.
  for (int s = 0; s < 2; ++s)
    context(s).prestige = DebugDB::instance()->teamPrestige(MATCHROSTER_getSide(s)->teamId, false);
  // 0 keeps the branch's tie mode, 4 forces mode 6, and other values force 0.
  const std::int32_t online = CONFIG_getInt("IS_ONLINE_FLOW");
  if (online == 4) {
    CONFIG_setInt("OPTIONS/TIEMODE", 6);
    table->matchTypeBytes[0] = 1;
  } else if (online != 0) {
    CONFIG_setInt("OPTIONS/TIEMODE", 0);
  }
  // Comes after the general online rule so that ZEPH_TIEMODE replaces its choice.
  if (CONFIG_getInt("ZEPH_MODE") != 0 && online != 0) CONFIG_setInt("OPTIONS/TIEMODE", CONFIG_getInt("ZEPH_TIEMODE"));
  CONFIG_setInt("OPTIONS/STARTROUNDTYPE", 0);
}

// setUpDone is cleared before any of the returns, so each way out leaves the next match free to
// set up its teams.
void TMMATCH_afterMatch(std::int32_t exitCode) {
  MATCHROSTER_getTable()->setUpDone = 0;
  CompetitionControl* control = CompetitionControl::instance();
  if (control->competitionId() == COMPETITION_SINGLE_MATCH) {
    tellAccomplishments();
    return;
  }
  Fixture f;
  // The fixture filled in TMMATCH_setOptions was a local one, so it is fetched again, before a
  // result is submitted for it.
  control->nextFixture(&f, true);
  DebugDB* bridge = DebugDB::instance();
  // Suspensions are served before this match's records, with their red cards, are stored.
  bridge->serveSuspensions(MATCHROSTER_getSide(0)->teamId);
  bridge->serveSuspensions(MATCHROSTER_getSide(1)->teamId);

  if (exitCode != MATCH_EXIT_COMPLETED) {
    // The user left the match: it is lost 0-2.
    f.r.homeGoals = f.userHome ? 0 : 2;
    // For a user at home this makes 0-2 and RESULT_AWAY, for one playing away 2-0 and RESULT_HOME.
    // Player records are still stored, but team statistics and the accomplishment text are
    // skipped.
    f.r.awayGoals = f.userHome ? 2 : 0;
    f.r.homePenalties = f.r.awayPenalties = 0;
    f.r.result = f.userHome ? RESULT_AWAY : RESULT_HOME;
    control->submitUserResult(&f);
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) TMMATCH_recordPlayer(side, slot);
    return;
  }
  TMMATCH_recordResult(&f);
  // Needs the goals and result that TMMATCH_recordResult has just written into f.r.
  if (f.userMatch) scoreMatch(&f.r);
  TMMATCH_refreshCareerTitle();
  tellAccomplishments();
}

// Sets the current career's title again to its own text. The copy gives setTitle a buffer separate
// from the item it changes; without a current career nothing happens.
void TMMATCH_refreshCareerTitle() {
  GUI::GuioStatus* list = GUI::GuioStatus::instance();
  if (GUI::GuioStatusItem* item = list->currentCareer()) {
    char16_t title[GUI::GUIO_ITEM_TITLE_UNITS];
    for (int i = 0; i < GUI::GUIO_ITEM_TITLE_UNITS; ++i) title[i] = item->title[i];
    list->setTitle(item->id(), title, false);
  }
}

}  // namespace TM
