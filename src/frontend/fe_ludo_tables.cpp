// The manager mode's league table, its goal and assist rankings and its
// form-average list.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "competitions/ldm_database.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/query.h"
#include "frontend/fe_ludo.h"
#include "frontend/fe_tables.h"
#include "platform/sort.h"

namespace {

namespace db = DB::PELUX;

// The zero defaults are what linkOf hands back for a player without a link, so changing them
// changes what the lists show for such players.
struct Link {
  std::int32_t teamId = 0;
  std::int32_t position = 0;
};

// The mode's club and line-up place of each of the players (a player with
// no link is left out and reads as club 0, place 0).
std::map<std::int32_t, Link> linksOf(const std::set<std::int32_t>& players) {
  std::map<std::int32_t, Link> out;
  // Nothing listed means nothing to look up, which spares reading the whole link table.
  if (players.empty()) return out;
  const db::RecordList rows = LDM::LdmDatabase::instance()->selectAll("jteamplayerlinks");
  // One pass over the links serves the whole list, instead of a query for each of up to 960
  // players.
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const db::RowArrays row = rows[i].arrays();
    const std::int32_t player = db::rowIntByName(row, "playerid");
    // Links of players outside the list are skipped. When a player has several links the first one
    // read stays, as emplace does not overwrite.
    if (players.count(player))
      out.emplace(player, Link{db::rowIntByName(row, "teamid"), db::rowIntByName(row, "position")});
  }
  return out;
}

// Uses find because the map is const and a missing player must not be added. Place 0 is itself a
// valid position code, so an unlinked player shows the text of code 0.
Link linkOf(const std::map<std::int32_t, Link>& links, std::int32_t player) {
  const auto found = links.find(player);
  return found == links.end() ? Link{} : found->second;
}

// Selects the league's rows for one yearflag, copies them into clubs, sorts the points together
// with an index list, and writes the table through that list.
void dataLeagueResult(System::KovaString& reply, const GUI::UrlParams& params) {
  db::Database* d = db::selectMainDatabase();
  // Stays empty when the database or the table is missing; the loops then do nothing and the reply
  // is num_teams 0.
  db::RowList rows;
  if (d && d->tableDefinition("jleagueteamstats") != db::NO_RECORD)
    rows = db::Selection::execute(
        d->findTable(d->where(db::Condition("leagueid", 0, params.getInt("leagueid"))), "jleagueteamstats")
            .outerJoin("teams"),
        db::EqualPredicate("yearflag", params.getInt("yearflag")));
  // The cut comes before the sort, so it keeps the first 24 rows in the order they were selected.
  const std::int32_t n = std::min<std::int32_t>(rows.size(), FELUDO_MAX_CLUBS);
  struct Club {
    System::KovaString name;
    // The braces that build a Club below fill these by position, with lost before tied. Reordering
    // the fields without the initializer would swap the figures with no compile error.
    std::int32_t won, lost, tied, goalsFor, goalsAgainst;
  };
  std::vector<Club> clubs;
  // Parallel lists: order[i] is the index in clubs of the club that points[i] belongs to. The sort
  // moves both together, and clubs itself stays put.
  std::vector<std::int32_t> points, order;
  for (std::int32_t i = 0; i < n; ++i) {
    const db::RowArrays row = rows[i].arrays();
    Club c{rows[i].getString("_teamname15"), db::rowIntByName(row, "won"), db::rowIntByName(row, "lost"),
           db::rowIntByName(row, "tied"), db::rowIntByName(row, "goalsfor"), db::rowIntByName(row, "goalsagainst")};
    // Three points for a win and one for a tie: 10 won and 4 tied make 34.
    points.push_back(3 * c.won + c.tied);
    order.push_back(i);
    clubs.push_back(c);
  }
  // Most points first; clubs level on points stay as the shell sort leaves them.
  SORT_shellInts(n, points.data(), order.data());
  for (std::int32_t k = 1; k <= n; ++k) {
    // After the sort points is read directly but clubs through order. Clubs 0, 1 and 2 with 20, 34
    // and 27 points leave points as 34, 27, 20 and order as 1, 2, 0, so the first line is club 1.
    const Club& c = clubs[order[k - 1]];
    // Despite its key this value is the club's 15-character name, not a number.
    GUI_replyAddIndexedStr(reply, k, "teamid", c.name);
    GUI_replyAddIndexedInt(reply, k, "winning_point", points[k - 1]);
    GUI_replyAddIndexedInt(reply, k, "won", c.won);
    GUI_replyAddIndexedInt(reply, k, "tied", c.tied);
    GUI_replyAddIndexedInt(reply, k, "lost", c.lost);
    GUI_replyAddIndexedInt(reply, k, "goalsfor", c.goalsFor);
    GUI_replyAddIndexedInt(reply, k, "goalsagainst", c.goalsAgainst);
  }
  GUI_replyAddNamedInt(reply, "num_teams", n);
}
FE_DATA("data_ludo_league_result", dataLeagueResult);

// The league's statistics rows joined with the players (and with the second
// table when given), lowest value of the column first.
template <class List>
List leagueRows(const GUI::UrlParams& params, const char* column, const char* second = nullptr);

// The two-table form. The league is picked by a predicate on the joined rows, since the search of
// "jplayerstats" itself takes the whole table. The unnamed last parameter is ignored.
template <>
db::RowList leagueRows<db::RowList>(const GUI::UrlParams& params, const char* column, const char*) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition("jplayerstats") == db::NO_RECORD) return db::RowList();
  db::RowList rows = db::Selection::execute(d->findTable(d->whereTrue(), "jplayerstats").join("players"),
                                            db::EqualPredicate("leagueid", params.getInt("leagueid")));
  rows.sortBy(column);
  return rows;
}

// The three-table form. The caller has to name the second table: it goes straight into the join,
// and the default in the declaration is null.
template <>
db::RowList3 leagueRows<db::RowList3>(const GUI::UrlParams& params, const char* column, const char* second) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition("jplayerstats") == db::NO_RECORD) return db::RowList3();
  db::RowList3 rows = db::Selection3::execute(d->findTable(d->whereTrue(), "jplayerstats").join3("players", second),
                                              db::EqualPredicate("leagueid", params.getInt("leagueid")));
  rows.sortBy(column);
  return rows;
}

// The distinct players of the first n rows, for linksOf. n must not exceed the number of rows,
// which the callers ensure by capping it with rows.size().
template <class List>
std::set<std::int32_t> playersOf(const List& rows, std::int32_t n) {
  std::set<std::int32_t> out;
  for (std::int32_t i = 0; i < n; ++i) out.insert(db::rowIntByName(rows[i].arrays(), "playerid"));
  return out;
}

// The goal or assist ranking: column is the statistics column, key the
// reply's key for it.
void ranking(System::KovaString& reply, const GUI::UrlParams& params, const char* column, const char* key) {
  const db::RowList rows = leagueRows<db::RowList>(params, column);
  // Here the rows are already sorted, so the cap of 960 (24 clubs of 40 players) drops the end of
  // the ordered list.
  const std::int32_t n = std::min<std::int32_t>(rows.size(), FELUDO_MAX_RANKED);
  const std::map<std::int32_t, Link> links = linksOf(playersOf(rows, n));
  // Sorted values 2, 2, 5 get the ranks 1, 1, 3: a new value takes its own place in the list, not
  // the next rank. The starting value of previous does not matter, because the first row takes
  // rank 1 without the comparison.
  std::int32_t rank = 1, previous = 0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const db::RowArrays row = rows[k - 1].arrays();
    const Link link = linkOf(links, db::rowIntByName(row, "playerid"));
    const std::int32_t value = db::rowIntByName(row, column);
    // Equal values share the rank of the first of their run.
    if (k == 1 || value != previous) rank = k;
    previous = value;
    GUI_replyAddIndexedInt(reply, k, "rank", rank);
    GUI_replyAddIndexed(reply, k, "name", db::rowStringByName(row, "surname").c_str());
    GUI_replyAddIndexedStr(reply, k, "position", FELUDO_positionText(link.position));
    // The link is the source of the club, not the statistics row. This runs a "teams" query for
    // each row listed.
    GUI_replyAddIndexedStr(reply, k, "team_name", FELUDO_teamName(link.teamId));
    GUI_replyAddIndexedInt(reply, k, key, value);
  }
  GUI_replyAddNamedInt(reply, "num_players", n);
}

void dataGoalsRanking(System::KovaString& reply, const GUI::UrlParams& params) {
  // The column is called "goal" but its reply key is "goals"; the assist ranking uses the same
  // word for both.
  ranking(reply, params, "goal", "goals");
}
FE_DATA("data_ludo_goals_ranking", dataGoalsRanking);

void dataAssistRanking(System::KovaString& reply, const GUI::UrlParams& params) {
  ranking(reply, params, "assist", "assist");
}
FE_DATA("data_ludo_assist_ranking", dataAssistRanking);

// Works like ranking but over the three-table join, and sends neither a rank nor a club name. The
// rows come lowest average first, and the cap is applied after that sort.
void dataFormAverage(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RowList3 rows = leagueRows<db::RowList3>(params, "formavg", "ludoleagueplayers");
  const std::int32_t n = std::min<std::int32_t>(rows.size(), FELUDO_MAX_RANKED);
  const std::map<std::int32_t, Link> links = linksOf(playersOf(rows, n));
  for (std::int32_t k = 1; k <= n; ++k) {
    const db::RowArrays row = rows[k - 1].arrays();
    const Link link = linkOf(links, db::rowIntByName(row, "playerid"));
    GUI_replyAddIndexed(reply, k, "name", db::rowStringByName(row, "surname").c_str());
    GUI_replyAddIndexedStr(reply, k, "position", FELUDO_positionText(link.position));
    GUI_replyAddIndexedInt(reply, k, "formavg", db::rowIntByName(row, "formavg"));
  }
  GUI_replyAddNamedInt(reply, "num_players", n);
}
FE_DATA("data_ludo_form_average", dataFormAverage);

}  // namespace
