// The statistics pages: one team's players over thirteen columns and every
// team of the season over twenty-four, sorted by the column the page asks
// for, the database's statistics rows aggregated and derived here.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_stats.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"

namespace {

namespace db = DB::PELUX;

// Each handler gathers database counts into a plain struct, has CAREER_playerRow or CAREER_teamRow
// turn them into a row of column values, sorts the rows and writes them to the reply. Column k
// must mean the same thing in the caption table, in the row's values and in the sort, so a column
// is added or moved in all of them together. Rows and columns count from 0 here and from 1 in the
// reply. Sorting comes before writing because a row's number in the reply is its rank. Nothing is
// kept between requests.
constexpr std::int32_t kPlayerCaptions[CAREER_PLAYER_COLUMNS][2] = {
    {9259, 8708}, {9235, 44},   {9233, 1127}, {9238, 9210}, {9239, 9211}, {9240, 9212}, {9248, 9217},
    {9250, 9219}, {9253, 9222}, {9252, 9221}, {9254, 9223}, {9236, 9208}, {9262, 9230}};
// In each pair the first id is the column's caption and the second its description. Quantities
// both pages show share their pair: goals are {9235, 44} here at index 2 and in the player table
// at index 1.
constexpr std::int32_t kTeamCaptions[CAREER_TEAM_COLUMNS][2] = {
    {9233, 1127}, {9234, 8243}, {9235, 44},   {9236, 9208}, {9237, 9209}, {9238, 9210}, {9239, 9211}, {9240, 9212},
    {9243, 9215}, {9244, 9216}, {9245, 6392}, {9246, 5426}, {9247, 2148}, {9248, 9217}, {9249, 9218}, {9250, 9219},
    {9251, 9220}, {9252, 9221}, {9253, 9222}, {9254, 9223}, {9255, 9224}, {9256, 9225}, {9257, 9226}, {9258, 9227}};
constexpr std::int32_t kPositionText = 600;

System::KovaString caption(std::int32_t id) { return GUI_languageString(id, 0); }

// Selects the rows of one table whose key column equals the id. Without a main database the list
// is empty, so callers test size() before reading row 0.
db::RecordList rowsOf(const char* table, const char* key, std::int32_t id) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
}

// Whole percentage, with the fraction cut off: 7 of 9 gives 700 / 9 = 77. The 64-bit operands keep
// part * 100 from overflowing for large counts, and a zero whole answers 0 instead of dividing.
std::int32_t percent(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0 : static_cast<std::int32_t>(part * 100 / whole);
}
// The zero test also keeps 0 / 0 from producing a NaN, which would leave CAREER_sortTeamRows
// without a consistent order.
float percentF(float part, float whole) { return whole == 0.0f ? 0.0f : part * 100.0f / whole; }

// Strictly less, so two equal names are before each other in neither direction, as
// std::stable_sort requires.
bool nameBefore(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// The sort column of a request, 0-based; one outside the columns is the first.
int sortColumn(const GUI::UrlParams& params, int columns) {
  // The page counts columns from 1: a statcolumn of 4 becomes index 3.
  return CAREER_boundedInt(params, "statcolumn", 1, columns, 1) - 1;
}

// Writes the headings in column order, numbered from 1, each description with "- " in front. The
// count must not exceed the rows of the caption table, since only a pointer to it arrives here.
void addCaptions(System::KovaString& reply, const char* key, const char* desKey, const std::int32_t (*captions)[2],
                 int count) {
  for (int k = 0; k < count; ++k) {
    GUI_replyAddIndexedStr(reply, k + 1, key, caption(captions[k][0]));
    System::KovaString des("- ");
    des.append(caption(captions[k][1]));
    GUI_replyAddIndexedStr(reply, k + 1, desKey, des);
  }
}

// Builds one row for every player linked to the team, sorts them all, then writes them. A team
// without links still gets the captions, with player_num 0.
void dataStatsPlayer(System::KovaString& reply, const GUI::UrlParams& params) {
  const int s = sortColumn(params, CAREER_PLAYER_COLUMNS);
  const std::int32_t team = params.getInt("team");
  std::vector<CareerPlayerRow> rows;
  const db::RecordList links = rowsOf("teamplayerlinks", "teamid", team);
  for (std::int32_t i = 0; i < links.size(); ++i) {
    const std::int32_t id = links[i].getInt("playerid");
    const db::RecordList stats = rowsOf("playerstats", "playerid", id);
    const db::RecordList stasis = rowsOf("playerstasis", "playerid", id);
    const db::RecordList player = rowsOf("players", "playerid", id);
    // Zeroed first, so a player with no statistics row still appears, with zeros in the columns.
    CareerPlayerStats in{};
    in.hasStats = stats.size() > 0;
    if (in.hasStats) {
      const db::Record r = stats[0];
      in.games = r.getInt("gamesplayed");
      in.goals = r.getInt("goals");
      in.shots = r.getInt("shots");
      in.onTarget = r.getInt("shotsontarget");
      in.passes = r.getInt("passattempts");
      in.passesDone = r.getInt("successfulpasses");
      in.tackles = r.getInt("attemptedtackles");
      in.tacklesWon = r.getInt("successfultackles");
      in.rating = r.getInt("matchrating");
    }
    // The cards come from another table than the other counts, so they are read even when the
    // player has no playerstats row.
    if (stasis.size() > 0) {
      in.yellow = stasis[0].getInt("totalyellowcards");
      in.red = stasis[0].getInt("totalredcards");
    }
    CareerPlayerRow row = CAREER_playerRow(in);
    // CAREER_playerRow fills the values alone; the id is needed after the sort to find the link
    // again, and the name decides ties.
    row.id = id;
    row.name = player.size() > 0 ? player[0].getString("_fullname").c_str() : "";
    rows.push_back(row);
  }
  CAREER_sortPlayerRows(&rows, s);
  int i = 0;
  for (const CareerPlayerRow& row : rows) {
    ++i;
    GUI_replyAddIndexedInt(reply, i, "player_dbid", row.id);
    GUI_replyAddIndexed(reply, i, "player_name", row.name.c_str());
    std::string number;
    std::int32_t position = 0;
    // The link's key is the team, then the player.
    db::Database* d = db::selectMainDatabase();
    // The row carries neither shirt number nor position, so the link is read again by team and
    // player.
    const db::RecordList link =
        d ? d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, team),
                                                          db::Condition("playerid", 1, row.id))),
                         "teamplayerlinks")
                .selectAll()
          : db::RecordList();
    if (link.size() > 0) {
      number = std::to_string(link[0].getInt("jerseynumber"));
      position = link[0].getInt("position");
    }
    GUI_replyAddIndexed(reply, i, "player_number", number.c_str());
    // The clamp keeps the text id within 600 to 633: position 5 reads text 605, and a position of
    // 40 would read 633. With no link the position stays 0 and reads text 600.
    GUI_replyAddIndexedStr(reply, i, "player_pos", GUI_languageString(kPositionText + std::clamp(position, 0, 33), 0));
    // Each value is keyed by its column's caption text, the same text addCaptions sends as
    // player_attribute, so the captions and these keys have to come from the same table.
    for (int k = 0; k < CAREER_PLAYER_COLUMNS; ++k)
      GUI_replyAddStrIndexed(reply, i, caption(kPlayerCaptions[k][0]), System::KovaString::fromInt(row.values[k]));
  }
  addCaptions(reply, "player_attribute", "player_attribute_des", kPlayerCaptions, CAREER_PLAYER_COLUMNS);
  GUI_replyAddNamedInt(reply, "player_attributeTotal", CAREER_PLAYER_COLUMNS);
  GUI_replyAddNamedInt(reply, "player_num", static_cast<std::int32_t>(rows.size()));
}
FE_DATA("data_stats_player", dataStatsPlayer);

// Combines two sources for each league team: the team's own teamstats row, and sums over the
// playerstats rows of its linked players.
void dataStatsTeam(System::KovaString& reply, const GUI::UrlParams& params) {
  const int s = sortColumn(params, CAREER_TEAM_COLUMNS);
  // leagueTeams writes through a bare pointer, so the buffer has room for MAX_TEAMS ids and the
  // count it returns is held to that size.
  std::vector<std::int32_t> teams(TM::Season::MAX_TEAMS);
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  const int count = c && c->season() ? std::clamp(c->leagueTeams(teams.data()), 0, TM::Season::MAX_TEAMS) : 0;
  std::vector<CareerTeamRow> rows;
  for (int t = 0; t < count; ++t) {
    CareerTeamStats in{};
    const db::RecordList stats = rowsOf("teamstats", "teamid", teams[t]);
    if (stats.size() > 0) {
      const db::Record r = stats[0];
      // Pairs a database column with the member that receives it; a further teamstats count needs
      // just a new pair here and its member.
      static constexpr struct {
        const char* name;
        float CareerTeamStats::*field;
      } kTeamFields[] = {{"homegoalsscored", &CareerTeamStats::homeScored},
                         {"awaygoalsscored", &CareerTeamStats::awayScored},
                         {"homegoalsconceded", &CareerTeamStats::homeConceded},
                         {"awaygoalsconceded", &CareerTeamStats::awayConceded},
                         {"foulswon", &CareerTeamStats::foulsWon},
                         {"cornerswon", &CareerTeamStats::corners},
                         {"possession", &CareerTeamStats::possession},
                         {"offsides", &CareerTeamStats::offsides},
                         {"fouls", &CareerTeamStats::fouls},
                         {"yellowcards", &CareerTeamStats::yellow},
                         {"redcards", &CareerTeamStats::red},
                         {"cleansheets", &CareerTeamStats::cleanSheets},
                         {"savesmade", &CareerTeamStats::saves},
                         {"_totalgamesplayed", &CareerTeamStats::games}};
      // This assigns, while the player loop below adds. The two touch different members, so the
      // shot, pass and tackle sums start from zero.
      for (const auto& f : kTeamFields) in.*f.field = static_cast<float>(r.getInt(f.name));
    }
    const db::RecordList links = rowsOf("teamplayerlinks", "teamid", teams[t]);
    for (std::int32_t i = 0; i < links.size(); ++i) {
      const db::RecordList ps = rowsOf("playerstats", "playerid", links[i].getInt("playerid"));
      // A linked player without statistics adds nothing to the sums.
      if (ps.size() == 0) continue;
      const db::Record r = ps[0];
      in.onTarget += static_cast<float>(r.getInt("shotsontarget"));
      in.shots += static_cast<float>(r.getInt("shots"));
      in.passes += static_cast<float>(r.getInt("passattempts"));
      in.passesDone += static_cast<float>(r.getInt("successfulpasses"));
      in.tacklesWon += static_cast<float>(r.getInt("successfultackles"));
      in.tackles += static_cast<float>(r.getInt("attemptedtackles"));
    }
    const db::RecordList team = rowsOf("teams", "teamid", teams[t]);
    CareerTeamRow row = CAREER_teamRow(in);
    row.name = team.size() > 0 ? team[0].getString("_teamname15").c_str() : "";
    rows.push_back(row);
  }
  CAREER_sortTeamRows(&rows, s);
  int i = 0;
  for (const CareerTeamRow& row : rows) {
    ++i;
    GUI_replyAddIndexed(reply, i, "team_name", row.name.c_str());
    for (int k = 0; k < CAREER_TEAM_COLUMNS; ++k) {
      char text[32];
      // Only the text is rounded; the sort used the full value. 17 shots in 7 games (2.43) ranks
      // above 12 in 5 (2.40), though both read 2.4.
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(row.values[k]));
      CAREER_replyAddIndexedText(reply, i, caption(kTeamCaptions[k][0]), text);
    }
  }
  addCaptions(reply, "team_attribute", "team_attribute_des", kTeamCaptions, CAREER_TEAM_COLUMNS);
  GUI_replyAddNamedInt(reply, "team_attributeTotal", CAREER_TEAM_COLUMNS);
  // Equals the number of rows, since each pass of the team loop adds exactly one.
  GUI_replyAddNamedInt(reply, "team_num", count);
}
FE_DATA("data_stats_team", dataStatsTeam);

}  // namespace

CareerPlayerRow CAREER_playerRow(const CareerPlayerStats& p) {
  CareerPlayerRow row{};
  // The order has to follow kPlayerCaptions. Too few entries would still compile and leave zeros
  // at the end. With 45 of 60 passes completed, index 5 holds 75.
  const std::int32_t values[CAREER_PLAYER_COLUMNS] = {
      p.games,   p.goals, p.onTarget,   p.passes,     p.passesDone, percent(p.passesDone, p.passes),
      p.yellow,  p.red,   p.tackles,    p.tacklesWon, percent(p.tacklesWon, p.tackles), percent(p.goals, p.shots),
      p.rating};
  std::copy(std::begin(values), std::end(values), row.values);
  return row;
}

CareerTeamRow CAREER_teamRow(const CareerTeamStats& t) {
  CareerTeamRow row{};
  const float goals = t.homeScored + t.awayScored;
  const float conceded = t.homeConceded + t.awayConceded;
  // Marks whether a value is a total to be divided by the games played or goes out as it stands,
  // as percentages and clean sheets do.
  struct Value {
    float value;
    bool perGame;
  };
  // The order has to follow kTeamCaptions. Percentages are taken from the totals, before any
  // division by games. The last one is the share of saves among saves and goals conceded: 30 saves
  // and 10 conceded give 75.
  const Value values[CAREER_TEAM_COLUMNS] = {
      {t.onTarget, true},
      {t.shots, true},
      {goals, true},
      {percentF(goals, t.shots), false},
      {percentF(t.onTarget, t.shots), false},
      {t.passes, true},
      {t.passesDone, true},
      {percentF(t.passesDone, t.passes), false},
      {t.foulsWon, true},
      {t.corners, true},
      {t.possession, true},
      {t.offsides, true},
      {t.fouls, true},
      {t.yellow, true},
      {percentF(t.yellow, t.fouls), false},
      {t.red, true},
      {percentF(t.red, t.fouls), false},
      {t.tacklesWon, true},
      {t.tackles, true},
      {percentF(t.tacklesWon, t.tackles), false},
      {conceded, true},
      {t.cleanSheets, false},
      {t.saves, true},
      {percentF(t.saves, t.saves + conceded), false},
  };
  // 45 goals in 30 games become 1.5. With no games played the total is kept, which avoids a
  // division by zero.
  for (int k = 0; k < CAREER_TEAM_COLUMNS; ++k)
    row.values[k] = values[k].perGame && t.games > 0 ? values[k].value / t.games : values[k].value;
  return row;
}

void CAREER_sortPlayerRows(std::vector<CareerPlayerRow>* rows, int column) {
  const int s = std::clamp(column, 0, CAREER_PLAYER_COLUMNS - 1);
  // The stable sort leaves players with the same value and the same name in the order they were
  // read.
  std::stable_sort(rows->begin(), rows->end(), [s](const CareerPlayerRow& a, const CareerPlayerRow& b) {
    if (a.values[s] != b.values[s]) return a.values[s] > b.values[s];
    return nameBefore(a.name, b.name);
  });
}

void CAREER_sortTeamRows(std::vector<CareerTeamRow>* rows, int column) {
  const int s = std::clamp(column, 0, CAREER_TEAM_COLUMNS - 1);
  std::stable_sort(rows->begin(), rows->end(), [s](const CareerTeamRow& a, const CareerTeamRow& b) {
    if (a.values[s] != b.values[s]) return a.values[s] > b.values[s];
    return nameBefore(a.name, b.name);
  });
}
