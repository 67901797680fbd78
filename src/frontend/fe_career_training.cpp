// The training centre between a career's matches (weeks left, the week's
// end), the team's training intensity, every squad player's three training
// slots, and the squad check before a match that forfeits it for a side that
// cannot field enough players.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/language.h"

namespace {

namespace db = DB::PELUX;

// The data handlers write a page's reply and the game handlers apply what the page sends back. The
// training ones all go through career() and do nothing outside a career with a season. The squad
// check asks the competition control directly, so it also runs in other modes, and it can submit a
// result while answering. The roster page and its command share a numbering: player i of the
// trainees is i + 1 in the keys on both sides.
constexpr std::int32_t kWeeksText = 10959, kDateText = 10675, kForfeitText = 11031;
// Compared with availablePlayers, which leaves out players whose first position is 0.
constexpr std::int32_t kSquadMinimum = 10;
// The growth kinds a training slot can hold (0 an empty slot).
constexpr std::int32_t kLastFocus = 6;

// The last count advanceWeek returned. Both handlers that use it set it first, so neither depends
// on a value from an earlier request.
std::int32_t g_trainingWeeks = 0;

// Returns null unless a career is running and has a season, so callers need just one test.
TM::CompetitionControl* career() {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  return c && c->mode() == TM::CompetitionControl::MODE_CAREER && c->season() ? c : nullptr;
}

void dataTrainingCentral(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  // The page passes false, where the command that ends a week passes true.
  g_trainingWeeks = c->advanceWeek(false);
  // With 3 weeks left the page gets the text with that number and stays; with 1 or fewer it gets a
  // blank and is told to go on.
  if (g_trainingWeeks > 1) {
    GUI_replyAddNamedStr(reply, "weeks_remaining", GUI_languageString(kWeeksText, g_trainingWeeks));
    GUI_replyAddNamedInt(reply, "goto_next_screen", 0);
  } else {
    GUI_replyAddNamed(reply, "weeks_remaining", " ");
    GUI_replyAddNamedInt(reply, "goto_next_screen", 1);
  }
  std::int32_t day = 0, month = 0, year = 0;
  c->currentDate(&day, &month, &year);
  // Day and month are raised by one for display: day 0 of month 6 reads 1 and 7. The year adds the
  // seasons counted so far to the career's first year.
  GUI_replyAddNamedStr(reply, "date_string",
                       GUI_languageInts3(kDateText, day + 1, month + 1, CAREER_FIRST_YEAR + c->seasonCount() + year));
}
FE_DATA("data_training_central", dataTrainingCentral);

// A week of training ends; with at most a week left the season moves on to
// the user's next match.
void gameTrainingCentral(const GUI::UrlParams&) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  g_trainingWeeks = c->advanceWeek(true);
  // Uses the same limit as goto_next_screen, so the season moves on at the point where the page is
  // told to leave.
  c->weeklyStep(g_trainingWeeks <= 1);
}
FE_COMMAND("game_training_central", gameTrainingCentral);

void dataTeamTrain(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  TM::CareerManagerImpl& m = c->career();
  const TM::CareerTraining& t = m.training();
  GUI_replyAddNamed(reply, "teamname", TM::DebugDB::instance()->teamName(c->firstTeam()).c_str());
  GUI_replyAddNamedInt(reply, "teamPrestige", 3);
  GUI_replyAddNamedInt(reply, "managerPrestige", m.prestigeLevel());
  GUI_replyAddNamedInt(reply, "training_index", t.intensity);
  // The costs sent from entries 1, 2 and 3 belong to the three intensities gameTeamTrain accepts.
  GUI_replyAddNamedInt(reply, "training_xtra", t.intensityCost[1]);
  GUI_replyAddNamedInt(reply, "training_standard", t.intensityCost[2]);
  GUI_replyAddNamedInt(reply, "training_none", t.intensityCost[3]);
  GUI_replyAddNamedInt(reply, "weeklybudget", m.remaining());
  GUI_replyAddNamed(reply, "managername", m.managerName());
}
FE_DATA("data_team_train", dataTeamTrain);

void gameTeamTrain(const GUI::UrlParams& params) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  bool ok = true;
  const std::int32_t index = CAREER_boundedInt(params, "training_index", 1, 3, 0, &ok);
  // The fallback 0 is not an intensity, so a refused number must stop here and leave the present
  // setting alone.
  if (ok) c->career().setIntensity(index);
}
FE_COMMAND("game_team_train", gameTeamTrain);

// Joins the link with the player's own record, so one row offers the columns of both. The result
// is empty when the player is not linked to the team or there is no database.
db::RowList linkedTo(std::int32_t team, std::int32_t player) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RowList();
  return db::Selection::execute(
      d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player))),
                   "teamplayerlinks")
          .join("players"),
      db::TruePredicate());
}

void dataTrainRoster(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  TM::CareerManagerImpl& m = c->career();
  const TM::CareerTraining& t = m.training();
  const std::int32_t team = m.userTeam();
  GUI_replyAddNamedInt(reply, "team_id", team);
  reply.reserve(8000);
  const int count = std::clamp(t.count, 0, TM::CareerTraining::TRAINEES);
  for (int i = 0; i < count; ++i) {
    const TM::CareerTraining::Trainee& e = t.trainees[i];
    const db::RowList linked = linkedTo(team, e.playerId);
    // A skipped player leaves a gap: if the third is no longer linked, the entries are 1, 2 and 4.
    // The numbers must not close up, because gameTrainRoster uses them as positions in the trainee
    // list, and roster_num still counts everyone.
    if (linked.size() == 0) continue;
    const db::Row row = linked[0];
    const int n = i + 1;
    GUI_replyAddIndexedStr(reply, n, "person", row.getString("_name"));
    GUI_replyAddIndexedStr(reply, n, "position", GUI::Language::tokenText(row.getInt("preferredposition1")));
    GUI_replyAddIndexedInt(reply, n, "player_id", e.playerId);
    GUI_replyAddIndexedInt(reply, n, "overall", row.getInt("_overall"));
    for (int k = 0; k < 3; ++k) {
      char key[32];
      std::snprintf(key, sizeof key, "slotpts%d_", k + 1);
      GUI_replyAddIndexedInt(reply, n, key, e.focusCost[k]);
      // Slot 2 uses the prefix slotstr2_, and gameTrainRoster reads the choice for player 5 back
      // as slotstr2_5.
      std::snprintf(key, sizeof key, "slotstr%d_", k + 1);
      GUI_replyAddIndexedInt(reply, n, key, e.focus[k]);
    }
  }
  GUI_replyAddNamedInt(reply, "roster_num", count);
  GUI_replyAddNamedInt(reply, "weeklybudget", m.remaining());
}
FE_DATA("data_train_roster", dataTrainRoster);

void gameTrainRoster(const GUI::UrlParams& params) {
  TM::CompetitionControl* c = career();
  if (!c) return;
  TM::CareerTraining& t = c->career().training();
  const int count = std::clamp(t.count, 0, TM::CareerTraining::TRAINEES);
  // Sized for the full trainee list, which is why the count above is held to TRAINEES.
  std::int32_t focus[TM::CareerTraining::TRAINEES][3] = {};
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      char key[48];
      std::snprintf(key, sizeof key, "slotstr%d_%d", k + 1, i + 1);
      // A slot that is absent or outside 0 to 6 goes on as 0, an empty slot, so the page has to
      // send every slot it wants filled.
      focus[i][k] = CAREER_boundedInt(params, key, 0, kLastFocus, 0);
    }
  c->career().setTraineeFocuses(focus, count);
}
FE_COMMAND("game_train_roster", gameTrainRoster);

// Outfield players free of suspension and injury.
std::int32_t availablePlayers(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  const db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players"), db::TruePredicate());
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    if (rows[i].getInt("preferredposition1") == 0) continue;
    const db::RecordList stasis =
        d->findTable(d->where(db::Condition("playerid", 0, rows[i].getInt("playerid"))), "playerstasis").selectAll();
    // A player with no playerstasis row counts as available; a current red card or any days of
    // injury rules him out.
    if (stasis.size() > 0 && (stasis[0].getInt("currentredcardcount") != 0 || stasis[0].getInt("injurydaysout") != 0))
      continue;
    ++n;
  }
  return n;
}

// When a side is short, answering changes the season: the match is submitted and suspensions are
// served before the reply is complete.
void dataGotEnoughPlayers(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  TM::Fixture f{};
  // The order of the tests matters: nextFixture needs a season and fills f, and the teams in f are
  // read only once it is known to be valid.
  if (!c || !c->season() || c->nextFixture(&f, true) < 0 || f.valid == 0 ||
      (availablePlayers(f.homeTeam) >= kSquadMinimum && availablePlayers(f.awayTeam) >= kSquadMinimum)) {
    reply.assign("enough_players=1&tournament_over=0");
    return;
  }
  GUI_replyAddNamedInt(reply, "enough_players", 0);
  // The away side forfeits unless it has enough players: 9 at home against 12 away makes the home
  // side forfeit, while 9 against 9 makes it the away side.
  const std::int32_t forfeiting = availablePlayers(f.awayTeam) >= kSquadMinimum ? f.homeTeam : f.awayTeam;
  GUI_replyAddNamedStr(reply, "forfeit_text",
                       GUI_languageText1(kForfeitText, System::KovaString(
                                                           TM::DebugDB::instance()->teamName(forfeiting).c_str())));
  // Must come before the second nextFixture, so that tournament_over tells whether a match is left
  // after this one.
  c->submitUserResult(&f);
  TM::DebugDB::instance()->serveSuspensions(f.homeTeam);
  TM::DebugDB::instance()->serveSuspensions(f.awayTeam);
  TM::Fixture next{};
  GUI_replyAddNamedInt(reply, "tournament_over", c->nextFixture(&next, true) < 0 ? 1 : 0);
}
FE_DATA("data_got_enough_players", dataGotEnoughPlayers);

}  // namespace
