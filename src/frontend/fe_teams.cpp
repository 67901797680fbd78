// The team screens (see fe_teams.h). Only the formation, tactics and swap
// commands change the database, in the loaded copies of "teams" and
// "teamplayerlinks", which the next match's set-up reads.
#include "frontend/fe_teams.h"

#include <algorithm>
#include <cstring>

#include "competitions/ldm_database.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/querylang.h"
#include "frontend/fe_tables.h"
#include "platform/language.h"

System::KovaString FE_positionText(std::int32_t position) {
  const System::KovaString text = GUI::Language::instance()->getText(600 + position);
  return GUI_format1(text.c_str(), GuiFormatArg(0));
}

CrtRand& FE_sharedRand() {
  static CrtRand generator;
  return generator;
}

namespace {

namespace db = DB::PELUX;

// The club's bench and reserves start here; below it are places on the pitch.
constexpr std::int32_t kFirstBenchPosition = 32;

// The tactics a club keeps in its "teams" record; the only columns the
// strategy screen may write.
constexpr const char* kTactics[] = {"attack",    "counterattack", "direction",  "marking",
                                    "offsidetrap", "teammentality", "withball", "withoutball"};

bool isTactic(const char* name) {
  return std::any_of(std::begin(kTactics), std::end(kTactics),
                     [name](const char* t) { return std::strcmp(t, name) == 0; });
}

// One column of a record: a virtual attribute, or 0 for a name the table
// does not have.
std::int32_t columnOf(const db::Record& record, const char* name) {
  if (name[0] == '_') return record.getInt(name);
  return db::rowIntByName(record.arrays(), name);
}

// The records of a table whose first key is the value.
db::RecordList byFirstKey(const char* table, std::int32_t key) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return db::RecordList();
  return d->findTable(d->where(db::Condition("", 0, key)), table).selectAll();
}

db::RecordList teamRecords(std::int32_t team) { return byFirstKey("teams", team); }

// The rows of a table whose first key is the value, joined with another table.
db::RowList joinByFirstKey(const char* table, const char* other, std::int32_t key) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD || d->tableDefinition(other) == db::NO_RECORD)
    return db::RowList();
  return db::Selection::execute(d->findTable(d->where(db::Condition("", 0, key)), table).join(other),
                                db::TruePredicate());
}

// Sets one integer column of the club's "teams" record; the value is held to
// the column's range.
void setTeamColumn(std::int32_t team, const char* column, std::int32_t value) {
  db::Table* teams = db::openTable("teams");
  if (!teams || teamRecords(team).size() == 0) return;
  const db::TableDef def(teams->definition());
  // Only a packed column: not a key, and one whose range the table keeps.
  const int index = def.findColumn(column);
  if (def.kindOfIndex(index) != db::KIND_PACKED) return;
  const int packed = index - def.intCount() - def.floatCount() - def.textCount();
  value = std::clamp(value, def.packedMinimum(packed), def.packedMaximum(packed));
  db::SetInt op(column, value);
  db::TableCursor cursor = teams->cursorWhere(db::Condition("teamid", 0, team)).update(&op);
  cursor.step(db::EqualPredicate("teamid", team));
}

// The squad list of a club: its transfer records with the players, in
// ascending order of the first position; four numbered keys per row. The
// number of rows.
std::int32_t addSquad(System::KovaString& reply, std::int32_t team) {
  db::RowList rows = joinByFirstKey("playertransfer", "players", team);
  rows.sortBy("position1");
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const db::Row row = rows[i];
    const std::int32_t k = i + 1;
    GUI_replyAddIndexedStr(reply, k, "pos", FE_positionText(row.getInt("position1")));
    GUI_replyAddIndexedStr(reply, k, "surname", row.getString("surname"));
    GUI_replyAddIndexedInt(reply, k, "strength", row.getInt("strength"));
    GUI_replyAddIndexedInt(reply, k, "injury", row.getInt("injurydaysout") > 0 ? 1 : 0);
  }
  return rows.size();
}

// ---- the club browser, overview and attributes ----

void leaguesList(System::KovaString& reply, const GUI::UrlParams&) {
  const db::RecordList leagues = LDM::LdmDatabase::instance()->selectAll("leagues");
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < leagues.size(); ++i) {
    const db::Record league = leagues[i];
    const std::int32_t id = league.getInt("leagueid");
    if (!LDM::isManagerLeague(id)) continue;
    ++listed;
    GUI_replyAddIndexedInt(reply, listed, "id", id);
    GUI_replyAddIndexedStr(reply, listed, "name", league.getString("leaguenamefull"));
  }
  GUI_replyAddNamedInt(reply, "league_total", listed);
}
FE_DATA("data_japan_leagues_list", leaguesList);

void teamsList(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RowList teams =
      joinByFirstKey("leagueteamlinks", "teams", params.getInt("leagueid"));
  for (std::int32_t i = 0; i < teams.size(); ++i) {
    GUI_replyAddIndexedInt(reply, i + 1, "id", teams[i].getInt("teamid"));
    GUI_replyAddIndexedStr(reply, i + 1, "name", teams[i].getString("_teamname15"));
  }
  GUI_replyAddNamedInt(reply, "team_total", teams.size());
}
FE_DATA("data_japan_teams_list", teamsList);

void starting11(System::KovaString& reply, const GUI::UrlParams& params) {
  db::RowList players =
      joinByFirstKey("teamplayerlinks", "players", params.getInt("teamid"));
  players.sortBy("position");
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < players.size(); ++i) {
    const db::Row player = players[i];
    const std::int32_t position = player.getInt("position");
    if (position >= kFirstBenchPosition) continue;
    ++listed;
    GUI_replyAddIndexedStr(reply, listed, "pos", FE_positionText(position));
    GUI_replyAddIndexedStr(reply, listed, "name", player.getString("surname"));
  }
  GUI_replyAddNamedInt(reply, "num_players", listed);
}
FE_DATA("data_japan_starting11", starting11);

// A rating of 2 to 102 from one draw of 0 to 32767.
std::int32_t rating(std::int32_t draw) {
  const double scale = 100.0 / 32767.0;
  return static_cast<std::int32_t>(draw * scale + 1.0) + 1;
}

// Five ratings drawn from the shared generator seeded by the club id, so one
// club shows the same overview each time.
void teamOverview(System::KovaString& reply, const GUI::UrlParams& params) {
  CrtRand& generator = FE_sharedRand();
  generator.seed(static_cast<std::uint32_t>(params.getInt("team")));
  const std::int32_t skill = rating(generator.next());
  const std::int32_t physical = rating(generator.next());
  const std::int32_t mental = rating(generator.next());
  const std::int32_t offence = rating(generator.next());
  const std::int32_t defence = rating(generator.next());
  GUI_replyAddNamedInt(reply, "offence", offence);
  GUI_replyAddNamedInt(reply, "defence", defence);
  GUI_replyAddNamedInt(reply, "skill", skill);
  GUI_replyAddNamedInt(reply, "physical", physical);
  GUI_replyAddNamedInt(reply, "mental", mental);
  GUI_replyAddNamedInt(reply, "overall", (skill + physical + mental) / 3);
  GUI_replyAddNamedInt(reply, "success", 1);
}
FE_DATA("data_japan_team_overview", teamOverview);

// The reply keys of a player's attributes, each with the column it reads.
constexpr std::pair<const char*, const char*> kPlayerAttributes[] = {
    {"position1", "position1"},         {"position2", "position2"},
    {"position3", "position3"},         {"height", "height"},
    {"weight", "weight"},               {"form", "matchrating"},
    {"fatigue", "fatigue"},             {"acceleration", "acceleration"},
    {"aggression", "aggression"},       {"jumping", "jumping"},
    {"balance", "balance"},             {"pace", "pace"},
    {"stamina", "stamina"},             {"strength", "strength"},
    {"ballcontrol", "ballcontrol"},     {"crossing", "crossing"},
    {"dribbling", "dribbling"},         {"heading", "heading"},
    {"passing", "passing"},             {"longballs", "longballs"},
    {"marking", "marking"},             {"tackling", "tackling"},
    {"shotaccuracy", "shotaccuracy"},   {"shotpower", "shotpower"},
    {"anticipation", "anticipation"},   {"awareness", "awareness"},
    {"determination", "determination"}, {"creativity", "creativity"},
    {"handling", "handling"},           {"kicking", "kicking"},
    {"gkpositioning", "gkpositioning"}, {"punching", "punching"},
    {"reflexes", "reflexes"},           {"rushing", "rushing"},
    {"throwing", "throwing"},
};

void playerStats(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RowList rows =
      joinByFirstKey("players", "playerstats", params.getInt("playerID"));
  for (const auto& [key, column] : kPlayerAttributes)
    GUI_replyAddNamedInt(reply, key, rows.size() > 0 ? db::rowIntByName(rows[0].arrays(), column) : 0);
  GUI_replyAddNamedInt(reply, "success", 1);
}
FE_DATA("data_japan_player_stats", playerStats);

// ---- formation and tactics ----

void formationData(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  GUI_replyAddNamedInt(reply, "playertotal", addSquad(reply, team));
  // Every formation but formation 0, numbered from 1 by its id.
  const db::RecordList names = LDM::LdmDatabase::instance()->selectAll("teamformationnames");
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < names.size(); ++i) {
    const std::int32_t id = names[i].getInt("formationid");
    if (id == 0) continue;
    ++listed;
    GUI_replyAddIndexedInt(reply, listed, "formationnumber", id);
    GUI_replyAddIndexedStr(reply, listed, "formationname", names[i].getString("formationname"));
  }
  GUI_replyAddNamedInt(reply, "formationtotal", listed);
}
FE_DATA("data_japan_formation", formationData);

// Only a formation the list offers is taken: one the database names, not
// the small-sided formation 0.
void setFormation(const GUI::UrlParams& params) {
  const std::int32_t formation = params.getInt("formationid");
  if (formation == 0 || byFirstKey("teamformationnames", formation).size() == 0) return;
  setTeamColumn(params.getInt("teamid"), "formationid", formation);
}
FE_COMMAND("game_japan_formation", setFormation);

void strategyData(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "playertotal", addSquad(reply, params.getInt("teamid")));
}
FE_DATA("data_japan_strat", strategyData);

void strategySelect(System::KovaString& reply, const GUI::UrlParams& params) {
  const char* name = params.getString("strategy");
  if (!name || !name[0]) return;
  const db::RecordList team = teamRecords(params.getInt("teamid"));
  GUI_replyAddNamedInt(reply, name, team.size() > 0 ? columnOf(team[0], name) : 0);
}
FE_DATA("data_japan_strat_select", strategySelect);

void setStrategy(const GUI::UrlParams& params) {
  const char* name = params.getString("strategy");
  if (!name || !isTactic(name)) return;
  setTeamColumn(params.getInt("teamid"), name, params.getInt(name));
}
FE_COMMAND("game_japan_strategy", setStrategy);

// ---- the swap ----

void substitutionData(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("teamID");
  GUI_replyAddNamedInt(reply, "num_pairs", addSquad(reply, team));
  const db::RecordList record = teamRecords(team);
  GUI_replyAddNamedInt(reply, "formation", record.size() > 0 ? record[0].getInt("formationid") : 0);
  GUI_replyAddNamedInt(reply, "success", 1);
}
FE_DATA("data_japan_fe_sub", substitutionData);

// Two players of one club change places; a bench player who comes on takes
// his preferred position, the player going off his place on the bench.
void swapPlayers(const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  const std::int32_t player[2] = {params.getInt("player1"), params.getInt("player2")};
  if (player[0] == player[1]) return;
  db::Database* d = db::selectMainDatabase();
  db::Table* links = db::openTable("teamplayerlinks");
  if (!d || !links) return;
  const db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks")
                                  .select(db::OrPredicate(db::EqualPredicate("playerid", player[0]),
                                                          db::EqualPredicate("playerid", player[1])));
  std::int32_t old[2] = {-1, -1};
  for (std::int32_t i = 0; i < rows.size(); ++i)
    for (int p = 0; p < 2; ++p)
      if (rows[i].getInt("playerid") == player[p]) old[p] = rows[i].getInt("position");
  if (old[0] < 0 || old[1] < 0) return;
  std::int32_t now[2];
  for (int p = 0; p < 2; ++p) {
    const std::int32_t other = old[1 - p];
    now[p] = other;
    if (old[p] >= kFirstBenchPosition && other < kFirstBenchPosition)
      now[p] = LDM::LdmDatabase::instance()->getInt("players", "preferredposition1", player[p]);
  }
  for (int p = 0; p < 2; ++p) {
    db::SetInt op("position", now[p]);
    const db::Condition both =
        db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player[p]));
    links->cursorWhere(both).update(&op).close();
  }
}
FE_COMMAND("game_japan_fe_sub", swapPlayers);

// ---- the general query ----

void databaseQuery(System::KovaString& reply, const GUI::UrlParams& params) { DBQUERY_answer(params, reply); }
FE_DATA("database_query", databaseQuery);

}  // namespace
