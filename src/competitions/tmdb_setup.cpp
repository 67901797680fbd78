// The match team set-up from the database (see the header).
#include <cstring>

#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_rating.h"
#include "competitions/tmdb_setup.h"
#include "db/lineup.h"
#include "db/loaders.h"
#include "match/roster.h"
#include "teamai/formation.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// The attribute bytes 1-18 the match plays with are the card's (kCardAttributes).
// Bytes 23-31: the traits.
constexpr const char* kTraits[9] = {"leadership", "clinicalfinisher", "speedking", "reckless", "ballwinner",
                                    "workrate",   "diver",            "injuryprone", "greed"};
// Slot values 1-15: the appearance.
constexpr const char* kAppearance[15] = {
    "accessorycolor1", "accessoryid1", "accessoryid2", "accessoryid3", "accessoryid4",
    "accessoryid5",    "specificfaceid", "legtypeid",  "shoecolor",    "weight",
    "height",          "facetypeid",     "hairtypeid", "haircolorid",  "facialhairstyleid",
};

// Out-of-range figures stop at the nearest end instead of wrapping: -3 becomes 0 and 300 becomes
// 255, where a bare cast would turn 300 into 44.
std::uint8_t byteOf(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// An integer of the row, 0 when its table's record is missing.
std::int32_t intOf(const db::Row4& row, const char* column) {
  return row.isNullByName(column) ? 0 : row.getInt(column);
}

// Resets a slot to hold nobody: player id 0, empty names, and both role fields at the off-pitch
// code, because 0 is itself an accepted position code and would read as a place in the line.
void clearSlot(MatchRoster::Slot* s) {
  s->playerId = 0;
  for (System::KovaString& name : s->names) name.assign("");
  s->squadRole = ROSTER_NOT_ON_PITCH;
  s->positionIndex = 0;
  s->matchPosition = ROSTER_NOT_ON_PITCH;
  s->word = 0;
  s->flagByte = 0;
  s->presentationWord = 0;
  s->mirrorByte = 0;
  std::memset(s->values, 0, sizeof s->values);
  std::memset(s->bytes, 0, sizeof s->bytes);
  std::memset(s->attributes, 0, sizeof s->attributes);
  s->suspension = 0;
  s->injured = 0;
}

db::Database* mainDatabase() { return db::selectMainDatabase(); }

// The number of the team's linked players whose "playerstasis" column is above 0.
std::int32_t countAbove(std::int32_t team, const char* column) {
  // The database pointer is used untested here, so callers must have checked it, as setUpSide does
  // before its two counts.
  db::Database* d = mainDatabase();
  db::TableQuery1 q = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("playerstasis");
  const db::RowList rows = db::Selection::execute(q, db::GreaterPredicate(column, 0));
  return rows.size();
}

// Fills one side from the database. The slots come first because the captain's slot and part of
// the takers are found from the player ids in them, and the copies for a restart come last because
// they repeat what the earlier steps wrote.
void setUpSide(int sideIndex, std::int32_t team) {
  MatchRoster* table = MATCHROSTER_getTable();
  MatchRoster::Side* side = MATCHROSTER_getSide(sideIndex);
  db::Database* d = mainDatabase();
  if (!side || !d) return;
  side->teamId = team;
  side->injuredCount = countAbove(team, "injurydaysout");
  side->suspendedCount = countAbove(team, "currentredcardcount");

  // The outer join keeps a linked player who has no statistics or stasis record; those columns are
  // then null, which TMMATCH_fillRosterSlot tests for.
  db::TableQuery3 q = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks")
                          .outerJoin3Keyed("players", "playerstats", "playerstasis");
  db::RowList4 rows = db::Selection4::execute(q, db::TruePredicate());
  // The order of the rows decides the slot numbers and, for a squad larger than the roster side,
  // which players are left out.
  rows.sortBy("position");
  int filled = 0;
  // filled moves on only when a slot was accepted, so a skipped row leaves no gap: if the row
  // after slot 2 is refused, the next good one still goes into slot 3.
  for (std::int32_t i = 0; i < rows.size() && filled < ROSTER_SLOTS; ++i) {
    const db::Row4 row = rows[i];
    if (row.isNullByName("preferredposition1")) continue;  // a link without its player
    if (TMMATCH_fillRosterSlot(sideIndex, row, filled, row.getInt("position"), row.getInt("preferredposition1")))
      ++filled;
  }
  // A short squad leaves the rest of the side empty, never another team's players.
  for (int k = filled; k < ROSTER_SLOTS; ++k) clearSlot(&side->slots[k]);
  // Two players with the same surname are told apart by their short names.
  for (int a = 0; a < filled - 1; ++a)
    for (int b = a + 1; b < filled; ++b) {
      MatchRoster::Slot& x = side->slots[a];
      MatchRoster::Slot& y = side->slots[b];
      // The lengths are compared first so that memcmp never reads past the end of the shorter
      // name.
      if (x.names[2].length() == y.names[2].length() &&
          std::memcmp(x.names[2].c_str(), y.names[2].c_str(), x.names[2].length()) == 0) {
        x.names[2] = x.names[0];
        y.names[2] = y.names[0];
      }
    }

  // The team row with its special players (empty values without them).
  db::TableQuery1 tq = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").join("specialteamplayers");
  const db::RowList teamRows = db::Selection::execute(tq, db::TruePredicate());
  // Every read of teamRow below depends on this flag; without a joined row the texts become empty
  // and the numbers 0.
  const bool joined = teamRows.size() > 0;
  const db::Row teamRow = teamRows[0];
  side->teamTextA.assign(joined ? teamRow.getString("_teamname15").c_str() : "");
  side->teamTextB.assign(joined ? teamRow.getString("_teamname5").c_str() : "");
  const db::RecordList league =
      d->findTable(d->where(db::Condition("teamid", 0, team)), "leagueteamlinks").selectAll();
  // Of several league links the first row counts, and a team without one gets league 0.
  side->leagueId = league.size() > 0 ? league[0].getInt("leagueid") : 0;
  // The ball and the boards belong to the match table, not to a side, so only the home team sets
  // them and the away pass leaves them alone.
  if (sideIndex == 0) {
    table->ballType = joined ? teamRow.getInt("balltype") : 0;
    table->adBoardId = joined ? teamRow.getInt("adboardid") : 0;
  }
  // Read from "teams" alone, so this value does not depend on the team having a row in the joined
  // query.
  const db::RecordList plain = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
  side->speechCountryId = plain.size() > 0 ? plain[0].getInt("speechcountryid") : 0;
  // The column's sense is turned round: a "genericbanner" of 0, or no joined row, stores 1, and
  // anything else stores 0.
  side->noGenericBanner = (joined ? teamRow.getInt("genericbanner") : 0) == 0 ? 1 : 0;
  side->wetKit = joined ? teamRow.getInt("wetkit") : 0;
  side->genericKitId = joined ? teamRow.getInt("generickitid") : 0;

  const db::RecordList special =
      d->findTable(d->where(db::Condition("teamid", 0, team)), "specialteamplayers").selectAll();
  const bool hasSpecial = special.size() > 0;
  // The taker entries hold player ids, not slot numbers; 0 stands for no special row.
  side->takers[0] = hasSpecial ? special[0].getInt("leftcornerkicktakerid") : 0;
  side->takers[1] = hasSpecial ? special[0].getInt("rightcornerkicktakerid") : 0;
  side->takers[2] = hasSpecial ? special[0].getInt("kicktakerid") : 0;
  side->takers[3] = hasSpecial ? special[0].getInt("penaltytakerid") : 0;
  const std::int32_t captain = hasSpecial ? special[0].getInt("captain") : 0;
  // The database names the captain by player id while the side wants a slot index, so the filled
  // slots are searched and the first match wins.
  for (int s = 0; s < ROSTER_SLOTS; ++s)
    if (side->slots[s].playerId == captain) {
      side->captainSlot = s;
      break;
    }
  // Entries 4 to 9 take the players of the slots with the same numbers, so takers[4] is whoever
  // stands in slot 4.
  for (int k = 0; k < 6; ++k) side->takers[4 + k] = side->slots[4 + k].playerId;

  const std::int32_t formation = joined ? teamRow.getInt("formationid") : 0;
  MATCHROSTER_setFormation(sideIndex, formation);
  side->current.formationStyle = FORMATION_getVariant(formation);
  side->current.values[0] = joined ? teamRow.getInt("withoutball") : 0;
  side->current.values[1] = joined ? teamRow.getInt("offsidetrap") : 0;
  side->current.values[2] = joined ? teamRow.getInt("attack") : 0;

  // What a restart of the match puts back.
  side->initial.formationStyle = side->current.formationStyle;
  // These copies must follow the writing of the current tactics and takers; made earlier, they
  // would keep the values of the previous set-up.
  side->initial.formationId = side->current.formationId;
  for (int k = 0; k < 3; ++k) side->initial.values[k] = side->current.values[k];
  for (int k = 0; k < ROSTER_TAKER_SLOTS; ++k) side->savedTakers[k] = side->takers[k];
}

}  // namespace

// Turns one joined row into a slot. The line position becomes the squad role and the preferred
// position fills two fields, while the match position starts off the pitch. The false return lets
// setUpSide offer the same slot to the next row.
bool TMMATCH_fillRosterSlot(int sideIndex, const db::Row4& row, int slotIndex, std::int32_t linePosition,
                            std::int32_t preferredPosition) {
  // Indices taken from rows are bounded before anything is written.
  if (sideIndex != 0 && sideIndex != 1) return false;
  if (slotIndex < 0 || slotIndex >= ROSTER_SLOTS) return false;
  // The off-pitch code itself passes, so only negative or larger codes are refused.
  if (linePosition < 0 || linePosition > ROSTER_NOT_ON_PITCH) return false;
  if (preferredPosition < 0 || preferredPosition > ROSTER_NOT_ON_PITCH) return false;
  MatchRoster::Slot& s = *MATCHROSTER_getSlot(sideIndex, slotIndex);
  s.playerId = row.getInt("playerid");
  s.squadRole = linePosition;
  s.positionIndex = preferredPosition;
  s.word = preferredPosition;
  s.bytes[1] = s.bytes[2] = 0;
  s.matchPosition = ROSTER_NOT_ON_PITCH;
  s.values[0] = row.getInt("jerseynumber");
  s.names[0] = row.getString("_name");
  s.names[1] = row.getString("_fullname");
  s.names[2] = row.getString("surname");
  s.mirrorByte = row.getInt("preferredfoot") == 1 ? 1 : 0;
  // values[0] is the shirt number, so the appearance is shifted by one: "accessorycolor1" lands in
  // values[1] and "facialhairstyleid" in values[15].
  for (int k = 0; k < 15; ++k) s.values[1 + k] = row.getInt(kAppearance[k]);
  s.flagByte = 1;
  s.presentationWord = row.getInt("starplayer");
  s.suspension = intOf(row, "currentredcardcount");
  // Any positive number of days becomes a plain 1. The null test comes first, so the column is not
  // read when the stasis record is missing.
  s.injured = !row.isNullByName("injurydaysout") && row.getInt("injurydaysout") > 0 ? 1 : 0;

  // Byte 0 is the overall figure, 1-18 the card, 19-22 the condition and 23-31 the traits;
  // clearing first leaves nothing of an earlier player in the array.
  std::memset(s.attributes, 0, sizeof s.attributes);
  s.attributes[0] = byteOf(row.getInt("_overall"));
  for (int a = 0; a < 18; ++a) s.attributes[1 + a] = byteOf(row.getInt(kCardAttributes[a]));
  // A null "fatigue" stands for the whole missing statistics record, so all four condition bytes
  // get starting values: no fatigue, full energy, rating 5 and morale 75.
  if (row.isNullByName("fatigue")) {
    s.attributes[19] = 0;
    s.attributes[20] = 100;
    s.attributes[21] = 5;
    s.attributes[22] = 75;
  } else {
    const std::int32_t fatigue = row.getInt("fatigue");
    s.attributes[19] = byteOf(fatigue);
    // Bytes 19 and 20 complement each other: fatigue 30 stores 30 and 70. Clamping keeps a fatigue
    // above 100 from wrapping the second byte round.
    s.attributes[20] = byteOf(100 - fatigue);
    s.attributes[21] = byteOf(row.getInt("matchrating"));
    s.attributes[22] = byteOf(row.getInt("playermorale"));
  }
  for (int t = 0; t < 9; ++t) s.attributes[23 + t] = byteOf(row.getInt(kTraits[t]));
  return true;
}

// Without a database nothing is touched, the set-up byte included. Both line-ups are built before
// either side is read, because the slots follow the line-up order.
void TMMATCH_setUpTeams(std::int32_t home, std::int32_t away) {
  if (!mainDatabase()) return;
  ROSTER_buildLineup(home);
  ROSTER_buildLineup(away);
  MATCHROSTER_getTable()->setUpDone = 1;
  setUpSide(0, home);
  setUpSide(1, away);
}

std::int32_t DbHelper::GetStaminaFigure(int side, int slot) {
  // The side is tested here, while the slot is left to MATCHROSTER_getSlot; a null slot gives 0.
  const MatchRoster::Slot* s = side == 0 || side == 1 ? MATCHROSTER_getSlot(side, slot) : nullptr;
  return s ? s->attributes[19] : 0;
}

// Fatigue 30 gives 70 x 0.01 = 0.7. A slot that cannot be found counts as fatigue 0 and so as full
// energy, 1.0.
float energyShare(int side, int slot) {
  return static_cast<float>(100 - DbHelper::GetStaminaFigure(side, slot)) * 0.01f;
}

float DebugDB::playerEnergy(int side, int slot) { return energyShare(side, slot); }

}  // namespace TM
