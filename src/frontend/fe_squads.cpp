// The squad lists of the career and team menus: a team's table of players
// with their statistics, the short list to pick a player to swap, the user
// club's injuries with their return dates, and a player's picture. They read
// and change nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_rating.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/file.h"
#include "platform/language.h"

namespace {

namespace db = DB::PELUX;

// The injury loop stops once this many entries are written, so further injured players are left
// out of both the list and its count.
constexpr int kMaxInjuries = 39;
// Indexed by the injury type less one: type 1 takes 11046, type 3 takes 11048.
constexpr std::int32_t kInjuryTexts[3] = {11046, 11047, 11048};
constexpr int kReaderValues = 23;

// The position group of a preferred position: 1 goalkeeper, 2 defender, 3
// midfielder (and codes from 32 on), 4 forward.
std::int32_t positionGroup(std::int32_t p) {
  if (p == 0) return 1;
  if (p <= 8) return 2;
  if (p <= 25) return 3;
  if (p <= 31) return 4;
  return 3;
}

// Builds the key of one table cell, column first: column 3 of row 12 is "d3_12".
std::string cell(int column, int row) {
  char key[24];
  std::snprintf(key, sizeof key, "d%d_%d", column, row);
  return key;
}

void put(System::KovaString& reply, int column, int row, const System::KovaString& value) {
  GUI_replyAddNamedStr(reply, cell(column, row).c_str(), value);
}
void put(System::KovaString& reply, int column, int row, std::int32_t value) {
  GUI_replyAddNamedInt(reply, cell(column, row).c_str(), value);
}

// The reader's values 0-22 as the squad screens number them.
void readerValues(std::int32_t player, std::int32_t out[kReaderValues]) {
  // The card is filled on the stack and its first 23 values are copied out, so the caller's array
  // must hold kReaderValues entries.
  TM::PlayerCard card;
  TM::DebugDB::instance()->readPlayerStats(player, &card, nullptr, nullptr);
  for (int k = 0; k < kReaderValues; ++k) out[k] = card.v[k];
}

// Joins the team's links to the player tables, filters by contract status and position group, and
// writes one table row for each player kept. Without a database the reply stays empty, while a
// team without links answers num_results 0.
void dataTeamBio(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team_id");
  const bool full = params.getInt("full_attributes") == 1;
  const std::int32_t pos = CAREER_boundedInt(params, "pos", 0, 4, 0);
  const std::int32_t status = params.getInt("player_status");
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RowList4 rows = db::Selection4::execute(
      d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks")
          .outerJoin3Keyed("players", "playerstats", "playerstasis"),
      db::TruePredicate());
  if (rows.size() == 0) {
    GUI_replyAddNamedInt(reply, "num_results", 0);
    return;
  }
  TM::SquadList squad;
  // A status of 0 means no filter, so the squad is read only when contract statuses have to be
  // compared.
  if (status != 0) {
    squad.teamId = team;
    TM::DebugDB::instance()->readSquad(&squad);
  }
  rows.sortBy(full ? "position" : "preferredposition1");
  reply.reserve(16000);
  // Counts the rows written, not the rows read. Skipped players therefore leave no gap in the row
  // numbers, and the final value is num_results.
  std::int32_t r = 0;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const db::Row4 row = rows[i];
    // The outer join keeps a link even when no player record matches it; such a row has no
    // preferred position and is passed over.
    if (row.isNullByName("preferredposition1")) continue;
    const std::int32_t player = row.getInt("playerid");
    const std::int32_t preferred = row.getInt("preferredposition1");
    if (status != 0) {
      // A player missing from the squad list keeps 0 here, which never equals the non-zero status
      // asked for, so he is filtered out.
      std::int32_t own = 0;
      for (int k = 0; k < squad.count && k < TM::SquadList::ENTRIES; ++k)
        if (squad.entries[k].playerId == player) own = squad.entries[k].contractStatus;
      if (own != status) continue;
    }
    if (pos != 0 && positionGroup(preferred) != pos) continue;
    // The column number runs on as cells are added, so the layout depends on full. With it the 23
    // values take columns 6 to 28 and the repeated first value 29; without it they take 3 to 25
    // and 26.
    int c = 0;
    if (full) {
      put(reply, c++, r, row.getString("_card"));
      put(reply, c++, r, row.getString("_injured"));
    }
    put(reply, c++, r, row.getInt("jerseynumber"));
    put(reply, c++, r, row.getString("surname"));
    if (full) put(reply, c++, r, GUI::Language::tokenText(row.getInt("position")));
    put(reply, c++, r, GUI::Language::tokenText(preferred));
    std::int32_t v[kReaderValues];
    readerValues(player, v);
    for (int k = 0; k < kReaderValues; ++k) put(reply, c++, r, v[k]);
    put(reply, c++, r, v[0]);
    // The player's id has the fixed column 99, clear of the running columns, so it is found under
    // the same key in both layouts.
    put(reply, 99, r, player);
    ++r;
  }
  GUI_replyAddNamedInt(reply, "num_results", r);
}
FE_DATA("data_team_bio", dataTeamBio);

// The short list has four fixed columns: surname, preferred position, the first reader value and
// the player's id. No row is skipped, so the loop index serves as the row number and num_results
// is the size of the list.
void dataPlayerSwap(System::KovaString& reply, const GUI::UrlParams& params) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, params.getInt("team_id"))), "teamplayerlinks").join("players"),
      db::TruePredicate());
  rows.sortBy("surname");
  for (std::int32_t r = 0; r < rows.size(); ++r) {
    const std::int32_t player = rows[r].getInt("playerid");
    std::int32_t v[kReaderValues];
    readerValues(player, v);
    put(reply, 0, r, rows[r].getString("surname"));
    put(reply, 1, r, GUI::Language::tokenText(rows[r].getInt("preferredposition1")));
    put(reply, 2, r, v[0]);
    put(reply, 3, r, player);
  }
  GUI_replyAddNamedInt(reply, "num_results", rows.size());
}
FE_DATA("data_player_swap", dataPlayerSwap);

void dataInjuries(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  db::Database* d = db::selectMainDatabase();
  if (!c || !d) return;
  const auto club = static_cast<std::uint16_t>(c->firstTeam());
  const db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, club)), "teamplayerlinks").join("players"), db::TruePredicate());
  std::int32_t day = 0, month = 0, year = 0;
  c->currentDate(&day, &month, &year);
  // The control's day and month count from 0 and its year is an offset, while the day conversion
  // takes calendar values. Hence the added ones and the first year plus the season count.
  const std::int32_t today = CAREER_dateToDay(CAREER_FIRST_YEAR + c->seasonCount() + year, month + 1, day + 1);
  TM::DebugDB* bridge = TM::DebugDB::instance();
  int n = 0;
  for (std::int32_t i = 0; i < rows.size() && n < kMaxInjuries; ++i) {
    const std::int32_t player = rows[i].getInt("playerid");
    std::int32_t days = 0, type = 0;
    // A player without an injury, or with no days left, takes no entry; n stays put and the
    // numbering remains unbroken.
    if (!bridge->injuryOf(player, &days, &type) || days == 0) continue;
    // A type outside 1 to 3 falls back to the first text, which keeps the index inside the array.
    const std::int32_t text = kInjuryTexts[type >= 1 && type <= 3 ? type - 1 : 0];
    // The return date is found by adding days to a day number, so month and year ends need no
    // handling here. The text call below wants the month from 0 and the year as an offset again.
    const CareerDate back = CAREER_dayToDate(today + days);
    GUI_replyAddUShort(reply, System::KovaString(("injury_team_id" + std::to_string(n)).c_str()), club);
    GUI_replyAddIndexedInt(reply, n, "injury_id", player);
    GUI_replyAddIndexed(reply, n, "d0_", bridge->playerFullName(player).c_str());
    GUI_replyAddIndexedStr(reply, n, "d1_", GUI_languageString(text, 0));
    GUI_replyAddIndexedStr(reply, n, "d2_", CAREER_dateText(back.day, back.month - 1, back.year - CAREER_FIRST_YEAR));
    ++n;
  }
  GUI_replyAddNamedInt(reply, "num_results", n);
}
FE_DATA("data_injuries", dataInjuries);

// The player's head picture when the data set has one for his face, else
// his team's badge.
void dataPlayerPicture(System::KovaString& reply, const GUI::UrlParams& params) {
  // Stays 0 when there is no database or no such player, and 0 leads to the badge below.
  std::int32_t face = 0;
  if (db::Database* d = db::selectMainDatabase()) {
    const db::RecordList rows =
        d->findTable(d->where(db::Condition("playerid", 0, params.getInt("playerID"))), "players").selectAll();
    if (rows.size() > 0) face = rows[0].getInt("specificfaceid");
  }
  char path[64];
  // The existence test needs the full path with its extension, but the reply carries the short
  // form: face 12 is looked up as data/gui/heads/h12.big and sent as heads/h12.
  std::snprintf(path, sizeof path, "data/gui/heads/h%d.big", static_cast<int>(face));
  if (face != 0 && FILE_exists(path)) {
    std::snprintf(path, sizeof path, "heads/h%d", static_cast<int>(face));
    GUI_replyAddNamed(reply, "file", path);
    return;
  }
  std::snprintf(path, sizeof path, "team/%d", static_cast<int>(params.getInt("leagueID")));
  GUI_replyAddNamed(reply, "file", path);
  GUI_replyAddNamedInt(reply, "label", params.getInt("teamID"));
}
FE_DATA("data_player_picture", dataPlayerPicture);

}  // namespace
