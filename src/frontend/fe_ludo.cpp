// The manager mode's calendar, budget, budget history and names, and the
// helpers the other manager-mode screens share (see fe_ludo.h).
#include "frontend/fe_ludo.h"

#include <map>

#include "competitions/ldm_database.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"

namespace {

namespace db = DB::PELUX;

// The mode counts half weeks: 2 to a week, 8 to a month, 96 to a year.
constexpr std::int32_t kTurnsPerWeek = 2;
constexpr std::int32_t kTurnsPerMonth = 8;
constexpr std::int32_t kTurnsPerYear = 96;

// Rows of one table whose key column holds the value. A null database and a table the loaded
// database does not define both give an empty list, just as no match does, so the callers only
// have to test size() before reading rows[0].
db::RecordList recordsWhere(const char* table, const char* key, std::int32_t value) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return db::RecordList();
  return d->findTable(d->where(db::Condition(key, 0, value)), table).selectAll();
}

// A negative turn counts as 0. The divisions and remainders in dataTurn and dataTurnGraph rely on
// this, as a negative remainder would give a month or week below 1.
std::int32_t currentTurn() {
  const std::int32_t t = LDM::LdmDatabase::instance()->firstInt("jgamesystem", "turnno");
  return t < 0 ? 0 : t;
}

// Splits the running turn number into one-based calendar parts. Turn 205 gives year 3 (205 / 96 =
// 2), month 2 (remainder 13, 13 / 8 = 1), week 3 (205 % 8 = 5, 5 / 2 = 2) and the "2nd" half (5 %
// 2 = 1).
void dataTurn(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t t = currentTurn();
  GUI_replyAddNamedInt(reply, "year", t / kTurnsPerYear + 1);
  GUI_replyAddNamedInt(reply, "month", t % kTurnsPerYear / kTurnsPerMonth + 1);
  // The remainder can be taken from the whole turn number because a year is an exact number of
  // months: 96 is 12 times 8.
  GUI_replyAddNamedInt(reply, "week", t % kTurnsPerMonth / kTurnsPerWeek + 1);
  GUI_replyAddNamed(reply, "half", t % kTurnsPerMonth % 2 == 0 ? "1st" : "2nd");
}
FE_DATA("data_ludo_turn", dataTurn);

// Takes the club id from the first "juserteam" record and then reads the budget for that id. It
// does not go through FELUDO_userTeamId, so the fallback to club 1 does not apply here.
void dataBudget(System::KovaString& reply, const GUI::UrlParams&) {
  LDM::LdmDatabase* ldb = LDM::LdmDatabase::instance();
  const std::int32_t team = ldb->firstInt("juserteam", "teamid");
  GUI_replyAddNamedInt(reply, "budget", ldb->getInt("juserteam", "budget", team));
}
FE_DATA("data_ludo_budget", dataBudget);

void dataSalaryTotal(System::KovaString& reply, const GUI::UrlParams&) { GUI_replyAddNamedInt(reply, "total", 0); }
FE_DATA("data_ludo_userteam_salary_total", dataSalaryTotal);

// The two history series: budget over references 0-94, attendance over 96-124.
struct Series {
  const char* column;
  std::int32_t from, to;  // references [from, to)
};
// Indexed by the request's disp_item, so the order matters: 0 is the budget with 95 entries, 1 the
// attendance with 29. Reference 95 belongs to neither series.
constexpr Series kSeries[2] = {{"budget", 0, 95}, {"attendance", 96, 125}};

// Collects the chosen column by reference in one pass over the table, then walks the whole
// reference range, so the entries come out in order whatever the order of the records, and a gap
// still takes its place as "-".
void dataTurnGraph(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "year", currentTurn() / kTurnsPerYear + 1);
  // The bounds match the two entries of kSeries. The fallback of -1 marks a request without a
  // usable series, which is answered with the year and a count of 0.
  const std::int32_t item = CAREER_boundedInt(params, "disp_item", 0, 1, -1);
  if (item < 0) {
    GUI_replyAddNamedInt(reply, "status_num", 0);
    return;
  }
  const Series& s = kSeries[item];
  // The first record of each reference.
  std::map<std::int32_t, std::int32_t> values;
  const db::RecordList rows = LDM::LdmDatabase::instance()->selectAll("jturngraph");
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const std::int32_t ref = rows[i].getInt("referenceid");
    // emplace does not overwrite, so a later record with the same reference is ignored.
    if (ref >= s.from && ref < s.to) values.emplace(ref, db::rowIntByName(rows[i].arrays(), s.column));
  }
  // Reply entries count from 1 in both series: for the attendance, reference 96 becomes entry 1
  // and 124 becomes entry 29.
  std::int32_t k = 1;
  for (std::int32_t ref = s.from; ref < s.to; ++ref, ++k) {
    const auto found = values.find(ref);
    if (found == values.end())
      GUI_replyAddIndexed(reply, k, "status", "-");
    else
      GUI_replyAddIndexedInt(reply, k, "status", found->second);
  }
  // k has run one past the last entry. The count covers the gaps too, so it is 95 or 29 however
  // few records exist.
  GUI_replyAddNamedInt(reply, "status_num", k - 1);
}
FE_DATA("data_ludo_turn_graph", dataTurnGraph);

void dataLeagueName(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RecordList rows = recordsWhere("leagues", "leagueid", params.getInt("leagueid"));
  GUI_replyAddNamedStr(reply, "name", rows.size() > 0 ? rows[0].getString("_leaguename") : System::KovaString());
}
FE_DATA("data_ludo_league_name", dataLeagueName);

// The reply is assigned as a whole, not appended to, so anything it held before is replaced.
void dataTeamName(System::KovaString& reply, const GUI::UrlParams& params) {
  reply = FELUDO_teamNameReply(params.getInt("teamid"));
}
FE_DATA("data_ludo_team_name", dataTeamName);

void dataUserTeamName(System::KovaString& reply, const GUI::UrlParams&) {
  reply = FELUDO_teamNameReply(FELUDO_userTeamId());
}
FE_DATA("data_ludo_userteam_name", dataUserTeamName);

// A fixture the mode does not schedule yet: always clubs 1 and 2.
void dataUserTeamGame(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamed(reply, "competition_name", "dummy");
  GUI_replyAddNamedInt(reply, "legs", 0);
  GUI_replyAddNamedInt(reply, "home_team_id", 1);
  GUI_replyAddNamedInt(reply, "away_team_id", 2);
  GUI_replyAddNamedStr(reply, "home_team_name", FELUDO_teamName(1));
  GUI_replyAddNamedStr(reply, "away_team_name", FELUDO_teamName(2));
}
FE_DATA("data_ludo_userteam_game", dataUserTeamGame);

// Screens the mode does not fill yet answer nothing.
void dataEmpty(System::KovaString&, const GUI::UrlParams&) {}
FE_DATA("data_ludo_screensel", dataEmpty);
FE_DATA("data_stats_user", dataEmpty);
FE_DATA("data_shortlist", dataEmpty);
FE_DATA("data_negotiations", dataEmpty);

}  // namespace

// The definition is checked before the table is read. A missing database, table or record each
// lead to club 1, so callers always get an id to look up.
std::int32_t FELUDO_userTeamId() {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition("juserteam") == db::NO_RECORD) return 1;
  const db::RecordList rows = LDM::LdmDatabase::instance()->selectAll("juserteam");
  return rows.size() > 0 ? rows[0].getInt("teamid") : 1;
}

System::KovaString FELUDO_teamName(std::int32_t teamId) {
  const db::RecordList rows = recordsWhere("teams", "teamid", teamId);
  return rows.size() > 0 ? rows[0].getString("_teamname15") : System::KovaString();
}

System::KovaString FELUDO_teamNameReply(std::int32_t teamId) {
  System::KovaString reply;
  GUI_replyAddNamedStr(reply, "name", FELUDO_teamName(teamId));
  return reply;
}

// The texts lie at ids 600 to 635, one per code. The range check comes first because another code
// would fetch an id outside that block.
System::KovaString FELUDO_positionText(std::int32_t position) {
  if (position < 0 || position > 35) return System::KovaString();
  return GUI_languageString(600 + position, 0);
}

System::KovaString FELUDO_surname(std::int32_t playerId) {
  const db::RecordList rows = recordsWhere("players", "playerid", playerId);
  return rows.size() > 0 ? rows[0].getString("surname") : System::KovaString();
}
