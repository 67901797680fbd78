// The competitions' database bridge: the update pattern, the writers of match
// statistics and the reads they blend with (see the header).
#include <memory>
#include <vector>

#include "competitions/tmdb_bridge.h"
#include "competitions/tm_teamselect.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/tables.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// Stores match statistics in the database by player or team key and reads back the figures that
// new results are blended with. The writers collect column operations in a Chain and pass its head
// to updateCursor, which first creates a missing row, or to updateExisting, which does not. The
// readers go through rowsOf, whose empty list, also returned without a database, leads them to
// their default values. Averages must be worked out by averageRating and blendedPossession before
// the writers run, since the writers overwrite those columns and raise the number of games.
db::RecordList rowsOf(const char* table, const char* keyColumn, std::int32_t key) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition(keyColumn, 0, key)), table).selectAll();
}

// A chain of integer column operations that owns its operations.
class Chain {
 public:
  Chain& set(const char* column, std::int32_t value) { return push(std::make_unique<db::SetInt>(column, value)); }
  Chain& add(const char* column, std::int32_t value) { return push(std::make_unique<db::AddInt>(column, value)); }
  Chain& subtract(const char* column, std::int32_t value) {
    return push(std::make_unique<db::SubtractInt>(column, value));
  }
  // The pointer still belongs to the Chain, which must outlive the update it is passed to.
  db::AttributeOp* head() const { return head_; }

 private:
  Chain& push(std::unique_ptr<db::AttributeOp> op) {
    // The operations are linked by raw pointers. Moving the owner into the vector, or the vector
    // growing, leaves each operation at its address, so the links stay good.
    head_ = db::Update::append(head_, op.get());
    ops_.push_back(std::move(op));
    return *this;
  }
  std::vector<std::unique_ptr<db::AttributeOp>> ops_;
  db::AttributeOp* head_ = nullptr;
};

// Runs a chain over the existing rows of the key only.
void updateExisting(const char* table, const char* keyColumn, std::int32_t key, const Chain& ops) {
  db::Table* t = db::selectMainDatabase() ? db::openTable(table) : nullptr;
  if (!t) return;
  db::TableCursor cursor = t->cursorWhere(db::Condition(keyColumn, 0, key)).update(ops.head());
  cursor.close();
}

}  // namespace

// Runs the operations on the key's rows, inserting one first if there is none. False means no
// database or table, or a cursor that did not close well.
bool DebugDB::updateCursor(const char* table, const char* keyColumn, std::int32_t key, db::AttributeOp* ops) {
  db::Table* t = db::selectMainDatabase() ? db::openTable(table) : nullptr;
  if (!t) return false;
  const db::Condition condition(keyColumn, 0, key);
  if (rowsOf(table, keyColumn, key).size() == 0) {
    // The new row takes the key; any further key column starts at 0.
    db::Condition full = condition;
    const db::TableDef def(t->definition());
    // The loop starts at 1 because the caller's key is taken as integer column 0; keyColumn must
    // therefore be the first one in the table's definition.
    for (int c = 1; c < def.intCount(); ++c)
      full = db::Condition::andAlso(full, db::Condition(def.columnName(c).c_str(), c, 0));
    t->insertRecord(full);
  }
  // Runs for old and freshly inserted rows alike, so a first match is recorded in the same call
  // that creates the row.
  db::TableCursor cursor = t->cursorWhere(condition).update(ops);
  return cursor.close();
}

// The columns are split over two updates of the same row; if the row is missing, the first creates
// it and the second finds it.
void DebugDB::addTeamStats(const TeamMatchRecord& r) {
  Chain first;
  first.add("fouls", r.fouls)
      .add("awaygoalsscored", r.awayGoalsScored)
      .add("awaygoalsconceded", r.awayGoalsConceded)
      .add("awaygameswon", r.awayGamesWon)
      .add("awaygamestied", r.awayGamesTied)
      .add("awaygameslost", r.awayGamesLost)
      .add("savesmade", r.savesMade)
      .add("yellowcards", r.yellowCards)
      .add("redcards", r.redCards)
      .add("offsides", r.offsides);
  updateCursor("teamstats", "teamid", r.teamId, first.head());
  Chain second;
  // Possession is set because the caller passes an average, while the counts around it add up over
  // the season.
  second.set("possession", r.possession)
      .add("homegoalsscored", r.homeGoalsScored)
      .add("homegoalsconceded", r.homeGoalsConceded)
      .add("homegameswon", r.homeGamesWon)
      .add("homegamestied", r.homeGamesTied)
      .add("homegameslost", r.homeGamesLost)
      .add("cleansheets", r.cleanSheets)
      .add("cornerswon", r.cornersWon)
      .add("foulswon", r.foulsWon);
  updateCursor("teamstats", "teamid", r.teamId, second.head());
}

// A player without minutes is left out altogether: his fatigue, injury and card columns keep their
// values and no game is counted.
void DebugDB::addPlayerMatchStats(const PlayerMatchRecord& in) {
  if (in.minutesOnPitch == 0) return;
  // Works on a copy because the booking limit below may turn a yellow card into a red one.
  PlayerMatchRecord r = in;
  Chain first;
  // Present states such as morale and fatigue are set, while totals are added. Each call counts
  // one more game, so it must run once for each player and match.
  first.set("realstats", 1)
      .set("playerstatus", 1)
      .add("passattempts", r.passAttempts)
      .add("minutesonpitch", r.minutesOnPitch)
      .set("playermorale", r.morale)
      .add("gamesplayed", 1)
      .add("attemptedtackles", r.attemptedTackles)
      .set("fatigue", r.fatigue)
      .add("assists", r.assists)
      .add("goals", r.goals);
  updateCursor("playerstats", "playerid", r.playerId, first.head());
  Chain second;
  second.set("matchrating", r.matchRating)
      .add("successfultackles", r.successfulTackles)
      .add("successfulpasses", r.successfulPasses)
      .add("shotsontarget", r.shotsOnTarget)
      .add("shots", r.shots);
  updateCursor("playerstats", "playerid", r.playerId, second.head());

  // A booking that reaches the competition's limit suspends like a red card.
  const std::int32_t limit = TeamSelect::instance()->yellowLimit();
  std::int32_t yellows = 0;
  // A limit of 0 switches the counting off.
  if (limit != 0) {
    const db::RecordList stasis = rowsOf("playerstasis", "playerid", r.playerId);
    if (stasis.size() == 1) {
      // With a limit of 2 and one stored booking, another yellow reaches 2: it is recorded as a
      // red card instead, and the running count goes back to 0.
      yellows = stasis[0].getInt("currentyellowcardcount") + r.yellowCards;
      if (yellows >= limit) {
        r.redCards = 1;
        r.yellowCards = 0;
        yellows = 0;
      }
    }
  }
  Chain stasis;
  // The injury columns and the current counts are replaced, so a match without injury clears an
  // old one, while the two totals only grow.
  stasis.set("injurydaysout", r.injuryDaysOut)
      .set("injurytype", r.injuryType)
      .add("totalyellowcards", r.yellowCards)
      .add("totalredcards", r.redCards)
      .set("currentyellowcardcount", yellows)
      .set("currentredcardcount", r.redCards);
  updateCursor("playerstasis", "playerid", r.playerId, stasis.head());
}

void DebugDB::applyMatchReport(const DebugMatchReport& report) {
  for (const DebugMatchReport::Side& side : report.sides) {
    // The count comes with the report, so it is held between 0 and the size of the arrays before
    // it is used as a loop limit.
    const int count = side.count < 0 ? 0 : side.count > DebugMatchReport::PLAYERS ? DebugMatchReport::PLAYERS : side.count;
    for (int i = 0; i < count; ++i) {
      const std::int32_t player = side.playerIds[i];
      if (player == 0) continue;
      // The goals byte is read as signed: 255 becomes -1, fails the test below and adds nothing.
      const std::int32_t goals = static_cast<std::int8_t>(side.goals[i]);
      if (goals > 0) {
        Chain scored;
        scored.add("goals", goals);
        updateCursor("playerstats", "playerid", player, scored.head());
      }
      Chain stasis;
      bool changed = false;
      // Code 1 is a yellow card and code 2 a red one; other codes leave the card columns alone.
      if (side.card[i] == 1) {
        stasis.add("totalyellowcards", 1).add("currentyellowcardcount", 1);
        changed = true;
      } else if (side.card[i] == 2) {
        stasis.add("totalredcards", 1).set("currentredcardcount", 1);
        changed = true;
      }
      if (side.injury[i] != 0) {
        stasis.set("injurydaysout", side.injury[i]);
        changed = true;
      }
      // Without this test updateCursor would create a stasis row even for a player with nothing to
      // report.
      if (changed) updateCursor("playerstasis", "playerid", player, stasis.head());
    }
  }
}

// Takes one match off the suspension of every player linked to the team, so it must run once for
// each match the team completes.
void DebugDB::serveSuspensions(std::int32_t teamId) {
  const db::RecordList links = rowsOf("teamplayerlinks", "teamid", teamId);
  for (std::int32_t i = 0; i < links.size(); ++i) {
    const std::int32_t player = links[i].getInt("playerid");
    // The packed column keeps 0 as its floor; a player not suspended is left alone.
    const db::RecordList stasis = rowsOf("playerstasis", "playerid", player);
    if (stasis.size() == 0 || stasis[0].getInt("currentredcardcount") <= 0) continue;
    Chain serve;
    serve.subtract("currentredcardcount", 1);
    // The row was found just above, so the update that never inserts is enough; a count of 2
    // becomes 1.
    updateExisting("playerstasis", "playerid", player, serve);
  }
}

// A running average in whole numbers: rating 4 after three games at 2 gives (4 + 6) / 4 = 2, the
// fraction dropped. The added game also keeps the divisor above 0 for a player with no games yet.
std::int32_t DebugDB::averageRating(std::int32_t playerId, std::int32_t rating) {
  const db::RecordList rows = rowsOf("playerstats", "playerid", playerId);
  if (rows.size() == 0) return rating;
  const std::int32_t games = rows[0].getInt("gamesplayed");
  return (rating + games * rows[0].getInt("matchrating")) / (games + 1);
}

std::int32_t DebugDB::blendedPossession(std::int32_t teamId, std::int32_t possession) {
  const db::RecordList rows = rowsOf("teamstats", "teamid", teamId);
  if (rows.size() == 0) return possession;
  const std::int32_t games = rows[0].getInt("_totalgamesplayed");
  // A possession of 60 after four games at 50 gives (60 + 200) / 5 = 52.
  return (possession + games * rows[0].getInt("possession")) / (games + 1);
}

int DebugDB::injuryOf(std::int32_t playerId, std::int32_t* days, std::int32_t* type) {
  const db::RecordList rows = rowsOf("playerstasis", "playerid", playerId);
  *days = rows.size() > 0 ? rows[0].getInt("injurydaysout") : 0;
  *type = rows.size() > 0 ? rows[0].getInt("injurytype") : 0;
  // The answer rests on the days alone: a stored injury type with no days left counts as fit. Both
  // outputs are written in either case, so neither pointer may be null.
  return *days != 0 ? 1 : 0;
}

std::int32_t DebugDB::fatigueOf(std::int32_t playerId) {
  const db::RecordList rows = rowsOf("playerstats", "playerid", playerId);
  // Only a single matching row is trusted to hold the figure; none or several give 0, which reads
  // as fully rested.
  return rows.size() == 1 ? rows[0].getInt("fatigue") : 0;
}

std::int32_t DebugDB::contractStatusOf(std::int32_t playerId) {
  const db::RecordList rows = rowsOf("playergrowth", "playerid", playerId);
  return rows.size() == 1 ? rows[0].getInt("contractstatus") : 0;
}

std::int32_t DebugDB::teamPrestige(std::int32_t teamId, bool timesTen) {
  const db::RecordList rows = rowsOf("teams", "teamid", teamId);
  // A caller cannot tell an unknown team from one whose prestige is 0.
  if (rows.size() != 1) return 0;
  const std::int32_t prestige = rows[0].getInt("teamprestige");
  // A prestige of 7 is returned as 70 when timesTen is set.
  return timesTen ? prestige * 10 : prestige;
}

}  // namespace TM
