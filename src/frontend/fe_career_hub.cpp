// The central menu of a season, career or tournament (it moves the season on
// to the user's next match and prepares it) and the career's summary.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/mathutil.h"

namespace {

namespace db = DB::PELUX;

constexpr std::int32_t kPrestigeText = 9277;
constexpr std::int32_t kGoalPointsText = 9275;
constexpr std::int32_t kContractOfferText = 9271;
constexpr std::int32_t kContractLengthText = 9272;
// Two blanks fill the four texts of the hub when no fixture is left, so the page gets a value for
// each of those keys.
constexpr const char* kNoFixture = "  ";

// Looks the team up by "teamid" and reads its "stadiumid". Without a database, or without a row
// for the team, the answer is 0, and CAREER_setMatchConfig stores that 0 as the stadium.
std::int32_t homeStadium(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  const db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
  return rows.size() > 0 ? rows[0].getInt("stadiumid") : 0;
}

// The match's pads: the one machine 0 last used on the user's side.
void putPadOnUserSide(bool userAtHome) {
  // The old assignment has to go first: the match then has just the one pad added below, even when
  // this runs again for a later fixture.
  INPUTSEL_removeAllPad();
  // A negative result means no pad was recorded for machine 0, and pad 0 takes its place. Side 0
  // is home and 1 away, so an away user with no recorded pad gets pad 0 on side 1.
  const std::int32_t pad = INPUTSYS_lastActivePad(0);
  INPUTSEL_addPad(0, userAtHome ? 0 : 1, pad < 0 ? 0 : pad);
}

// Answers the next fixture and also prepares its match, so a request changes state beyond the
// reply: nextFixture runs on the competition, the configuration store gets the teams and stadium,
// the pad changes side and the next page is set. There are three ways out before that: no running
// season (empty reply), no fixture left (blanks and "end_of_year"), and a fixture that is not
// valid (empty reply).
void dataMenu1Central(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  if (!c || !c->season()) return;
  TM::Event* events = TM::Event::instance();
  TM::Fixture f{};
  // The ticker is on just for the duration of the search. It goes off before the result is tested,
  // so the early returns below cannot leave it on.
  events->tickerOn();
  const std::int32_t found = c->nextFixture(&f, true);
  events->tickerOff();
  if (found < 0) {
    for (const char* key : {"hometeamname", "awayTeamName", "homeleagueName", "gameDate"})
      GUI_replyAddNamed(reply, key, kNoFixture);
    // This key is sent in this case alone; a page with a fixture to show does not receive it.
    GUI_replyAddNamedInt(reply, "end_of_year", 1);
    return;
  }
  if (f.valid == 0) return;
  GUI_replyAddNamedInt(reply, "cupGeneric", 0);
  GUI_replyAddNamed(reply, "cupname", "Dummy");
  GUI_replyAddNamedInt(reply, "team_ff", 0);
  GUI_replyAddNamedStr(reply, "homeleagueName", CAREER_competitionName(f.competition));
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  GUI_replyAddNamedInt(reply, "homeleagueId", select->mapId(f.homeTeam));
  GUI_replyAddNamedInt(reply, "awayleagueId", select->mapId(f.awayTeam));
  GUI_replyAddNamedInt(reply, "hometeamid", f.homeTeam);
  GUI_replyAddNamedInt(reply, "awayteamid", f.awayTeam);
  TM::DebugDB* names = TM::DebugDB::instance();
  GUI_replyAddNamed(reply, "hometeamname", names->teamName(f.homeTeam).c_str());
  GUI_replyAddNamed(reply, "awayTeamName", names->teamName(f.awayTeam).c_str());
  GUI_replyAddNamedStr(reply, "gameDate", CAREER_gameDate(f));
  // Must follow the checks above, as it overwrites the stored match. Each call also draws the
  // lighting anew, so asking twice for the same fixture may change it.
  CAREER_setMatchConfig(f.homeTeam, f.awayTeam);
  putPadOnUserSide(f.userHome != 0);
  // Back from the match, the menus open here again.
  FE_nextPage.assign(CAREER_HUB_PAGE);
}
FE_DATA("data_menu1_central", dataMenu1Central);

// The season's objectives; a season that has ended turns into the next one
// first (once: the rollover clears the season's end).
void dataCareerObjectives(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  if (!c || c->mode() != TM::CompetitionControl::MODE_CAREER) return;
  const TM::CareerRecord& before = c->career().record();
  GUI_replyAddNamedStr(reply, "goal_points", GUI_languageString(kGoalPointsText, before.target));
  const int count = std::min<int>(before.objectiveCount, TM::CareerRecord::OBJECTIVES);
  GUI_replyAddNamedInt(reply, "obj_num", count);
  TM::DebugDB* names = TM::DebugDB::instance();
  // Read before a possible rollover, and used only in the branch where the season goes on; the
  // other branch asks for the user's team again after the rollover.
  const std::int32_t team = c->career().userTeam();
  if (c->seasonEnded()) {
    c->rollover();
    GUI_replyAddNamed(reply, "obj_teamname", names->teamName(c->career().userTeam()).c_str());
    GUI_replyAddNamedStr(reply, "obj_leaguename", CAREER_competitionName(0));
    GUI_replyAddNamedStr(reply, "length_of_contract", GUI_languageString(kContractLengthText, 1));
  } else {
    GUI_replyAddNamedInt(reply, "obj_num_teams", 1);
    GUI_replyAddNamed(reply, "obj_teamname", names->teamName(team).c_str());
    GUI_replyAddNamedStr(reply, "obj_leaguename", CAREER_competitionName(0));
    GUI_replyAddNamedStr(reply, "length_of_contract", CAREER_languageFormat(kContractOfferText, 1, "x", "sign here"));
  }
  // Fetched after the branch above, so that the objectives listed below are those that hold after
  // a rollover.
  const TM::CareerRecord& now = c->career().record();
  const int shown = std::min<int>(now.objectiveCount, TM::CareerRecord::OBJECTIVES);
  for (int i = 0; i < shown; ++i) {
    const TM::CareerObjective& o = now.objectives[i];
    // An objective has three texts. An index beyond the last uses the last: a textIndex of 5 reads
    // text[2]. The target is passed along to fill the text.
    const std::int32_t text = o.text[std::min<int>(o.textIndex, 2)];
    GUI_replyAddIndexedStr(reply, i + 1, "obj_name", GUI_languageString(text, o.target));
    GUI_replyAddIndexedInt(reply, i + 1, "obj_pts", o.points);
    // This page expects 2 for a met objective and 1 for any other status. The news page answers
    // the same status as 1 and 0, so the two codes must not be mixed up.
    GUI_replyAddIndexedInt(reply, i + 1, "obj_complete", o.status == 2 ? 2 : 1);
  }
}
FE_DATA("data_career_objectives", dataCareerObjectives);

void dataCareerSummary(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  if (!c) return;
  TM::CareerManagerImpl& career = c->career();
  const std::int32_t team = career.userTeam();
  // Team 0 stands for no user team, and the reply then stays empty.
  if (team == 0) return;
  TM::DebugDB* names = TM::DebugDB::instance();
  GUI_replyAddNamedInt(reply, "leagueId", TM::TeamSelect::instance()->mapId(team));
  GUI_replyAddNamedStr(reply, "leagueName", CAREER_competitionName(0));
  GUI_replyAddNamedInt(reply, "teamId", team);
  // Prestige is counted from 0 inside and from 1 on this page, so a stored 0 is sent as 1. The
  // manager's level below is shifted the same way.
  GUI_replyAddNamedInt(reply, "teamPrestige", names->teamPrestige(team, false) + 1);
  GUI_replyAddNamed(reply, "teamName", names->teamName(team).c_str());
  GUI_replyAddNamed(reply, "managerName", career.managerName());
  GUI_replyAddNamedInt(reply, "prestigeM", career.prestigeLevel() + 1);
  GUI_replyAddNamedStr(reply, "transferBudget", CAREER_moneyText(c->transferMoney()));
  GUI_replyAddNamedInt(reply, "prestigePoints", career.prestigePoints());
  const CareerAllowance a = CAREER_allowance(career);
  GUI_replyAddNamedStr(reply, "prestigeBudget", GUI_languageString(kPrestigeText, a.left));
  GUI_replyAddNamedInt(reply, "weeklybudget", a.base + a.bonus);
  // What was spent is not stored but derived from the allowance: with a base of 1000, a bonus of 0
  // and 400 left, the page shows 600.
  GUI_replyAddNamedStr(reply, "prestigeSpent", GUI_languageString(kPrestigeText, a.base + a.bonus - a.left));
}
FE_DATA("data_career_summary", dataCareerSummary);

}  // namespace

void CAREER_setMatchConfig(std::int32_t home, std::int32_t away) {
  CONFIG_setInt("HOME_TEAM", home);
  CONFIG_setInt("AWAY_TEAM", away);
  CONFIG_setInt("HOME_KIT", 1);
  CONFIG_setInt("AWAY_KIT", 1);
  // The stadium follows from the home team alone, so swapping home and away changes it too.
  CONFIG_setInt("STADIUM", homeStadium(home));
  CONFIG_setInt("LIGHTING", static_cast<std::int32_t>(MATH_random() % 3));
}

System::KovaString CAREER_gameDate(const TM::Fixture& f) {
  // Three ints of at most 11 characters, two separators of 3 and the final zero need 40 bytes, so
  // no date is cut short.
  char text[48];
  // Day and month are stored from 0, hence the added 1: day 6 and month 2 print as "7 / 3". Season
  // number and year offset are read as signed bytes, so a stored 255 counts as -1 and moves the
  // year back.
  std::snprintf(text, sizeof text, "%d / %d / %d", f.day + 1, f.month + 1,
                CAREER_FIRST_YEAR + static_cast<std::int8_t>(f.seasonNumber) + static_cast<std::int8_t>(f.yearOffset));
  return System::KovaString(text);
}

CareerAllowance CAREER_allowance(const TM::CareerManagerImpl& career) {
  // The whole week budget goes into base and bonus is 0, so base + bonus in the summary equals
  // weekBudget().
  return {career.weekBudget(), 0, career.remaining()};
}

System::KovaString CAREER_competitionName(std::int32_t index) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  // The id is settled in three steps whose order matters: the slot's own competition, then for
  // slot 0 of a career the career's league, and last, if slot 0 still has id 0, the key of
  // TeamSelect. Slots other than 0 keep the first answer.
  std::int32_t id = TM::TeamSelect::instance()->competitionInSlot(index);
  if (index == 0 && c && c->mode() == TM::CompetitionControl::MODE_CAREER) id = c->career().leagueId();
  if (index == 0 && id == 0) id = TM::TeamSelect::instance()->key();
  // Stays empty when there is no competition control, and the function then returns an empty text.
  // A name such as "$120" is looked up as text 120, while a lone "$" is too short to be a key and
  // is returned as it stands.
  std::string name;
  if (c) c->competitionName(&name, id);
  // A built-in name is a text key ("$n").
  if (name.size() > 1 && name[0] == '$') return GUI::Language::instance()->getText(std::atoi(name.c_str() + 1));
  return System::KovaString(name.c_str());
}
