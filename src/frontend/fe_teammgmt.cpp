// The match-day team management screens (before kick-off and in the pause
// menu) over the match roster, and the squad screens over the database.
#include "frontend/fe_teammgmt.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "competitions/tmdb_setup.h"
#include "db/lineup.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/savesys.h"
#include "frontend/fe_career.h"
#include "frontend/fe_tables.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/print.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"
#include "teamai/teamqueries.h"

namespace {

namespace db = DB::PELUX;

// The match roster holds nine set-piece takers, while the database screens read and write just the
// four columns named in kTakerColumns.
constexpr int kTakers = 9;
constexpr int kStoredTakers = 4;
constexpr const char* kNotInTeam = "$96300";

// Appends the number to the key, so "kicker" and 3 give "kicker3". A key too long for the buffer
// is cut short rather than overrunning it.
System::KovaString indexed(const char* key, std::int32_t index) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", key, static_cast<int>(index));
  return System::KovaString(text);
}

// The side of a request: 0 or 1; anything else refuses the request.
bool sideOf(const GUI::UrlParams& params, int* side) {
  // On refusal *side is left unset. The handlers declare it without a value, so they must return
  // at once when this answers false.
  const std::int32_t value = params.getInt("team");
  if (value != 0 && value != 1) {
    PRINT_print(0, "%s: team=%d is no side\n", params.name(), static_cast<int>(value));
    return false;
  }
  *side = value;
  return true;
}

// Whether a side's roster slot holds a player on the pitch, and his position
// code there.
bool onPitch(int side, int slot, std::int32_t* code) {
  // A roster slot and a player on the pitch are separate records tied by the player id. An id of 0
  // marks an empty slot, and a slot whose id is not found on the pitch counts as off it.
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  if (!s || s->playerId == 0) return false;
  const PlayerRecord* p = PLAYER_findById(side, s->playerId);
  if (!p) return false;
  // The code is written only on success, and a caller that does not want it may pass null.
  if (code) *code = p->role;
  return true;
}

// Falls back to a shared blank entry when the slot has no statistics, so callers can read flags
// and injuries without a null test. The blank is static because a reference to it is returned.
const PlayerStatistics& statusOf(int side, int slot) {
  static const PlayerStatistics kNone{};
  const PlayerStatistics* e = STATS_getEntry(side, slot);
  return e ? *e : kNone;
}

// Called after each completed change to the squad tables in the database; the match-day handlers,
// which change the roster in memory, do not call it.
void saveListRosterChanged() { GUI::GuioStatus::instance()->updateRosterTitle(); }

// ---- the match day ----------------------------------------------------------------

void gameTactics(const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  // This is a reference into the roster itself, so each assignment below takes effect at once. In
  // the values array 0 is defend, 1 is offside and 2 is attack; data_tm_tactics reads them back in
  // the same order.
  MatchRoster::SideValues& v = MATCHROSTER_getSide(side)->current;
  v.values[0] = params.getInt("defend");
  v.values[2] = params.getInt("attack");
  v.values[1] = params.getInt("offside");
  // Read before the formation is looked up, because the lookup takes the page's formation number
  // and the mentality together.
  const std::int32_t mentality = CAREER_boundedInt(params, "mentality", 0, 2, v.formationStyle);
  v.formationStyle = mentality;
  const std::int32_t formation = FORMATION_getForFrontEnd(params.getInt("formation"), mentality);
  // Only the change of formation is dropped here when the number is out of range or already in
  // use; the tactics and the mentality stored above remain.
  if (formation >= FORMATION_nameCount() || formation == v.formationId) return;
  // The new formation must be in the roster before the players are refitted to it.
  MATCHROSTER_setFormation(side, formation);
  SUBS_refitFormation(side);
}
FE_COMMAND("game_tactics", gameTactics);

void dataTmTactics(System::KovaString& reply, const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  const MatchRoster::SideValues& v = MATCHROSTER_getSide(side)->current;
  // The roster stores an internal formation id, so it is turned into the number the page's list
  // uses. game_tactics makes the opposite conversion.
  GUI_replyAddNamedInt(reply, "formation", FORMATION_getDisplayIndex(v.formationId));
  GUI_replyAddNamedInt(reply, "mentality", v.formationStyle);
  GUI_replyAddNamedInt(reply, "defend", v.values[0]);
  GUI_replyAddNamedInt(reply, "attack", v.values[2]);
  GUI_replyAddNamedInt(reply, "offside", v.values[1]);
  TEAMMGMT_replyAddFormationList(reply);
}
FE_DATA("data_tm_tactics", dataTmTactics);

// The outfield places of a formation as the page draws them: numbered from
// 10 down, the kick-off points turned into the page's pitch.
void dataTmFormation(System::KovaString& reply, const GUI::UrlParams& params) {
  // An unknown formation and mentality pair gives no record, and the reply then stays empty.
  const FormationRecord record =
      FORMATION_findIndexForFrontEnd(params.getInt("formationIndex"), params.getInt("mentalityIndex"));
  if (!record) return;
  int count = FORMATION_OUTFIELD_SLOTS;
  if (params.getInt("ingame") == 1) {
    int side;
    if (!sideOf(params, &side)) return;
    // During a match the page draws one place fewer than the side has players: a side down to ten
    // gets nine. The two limits below keep the loop within the record's outfield blocks whatever
    // the player count is.
    count = g_teams[side].playerCount - 1;
    if (count < 0) count = 0;
    if (count > FORMATION_OUTFIELD_SLOTS) count = FORMATION_OUTFIELD_SLOTS;
  }
  for (int i = 0; i < count; ++i) {
    // Steps to the block of this place, then to the kick-off point inside it, which is two bytes:
    // x and y.
    const std::uint8_t* block = record + FORMATION_REC_BLOCKS + i * FORMATION_BLOCK_SIZE + BLOCK_KICKOFF_OWN;
    // The bytes hold signed coordinates, so they are read as signed first; a stored 0xF6 means
    // -10, not 246.
    const std::int32_t x = static_cast<std::int8_t>(block[0]);
    const std::int32_t y = static_cast<std::int8_t>(block[1]);
    // An x of 50 becomes -45. The numbers count down from 10, so with nine places they run from 10
    // to 2 and number 1 is absent.
    GUI_replyAddIndexedInt(reply, 10 - i, "playerx", 2 * x - 145);
    // The division is done in whole numbers and drops the remainder before the sign is turned: a y
    // of 10 gives 320 / 25 = 12, sent as -12.
    GUI_replyAddIndexedInt(reply, 10 - i, "playery", -(32 * y / 25));
  }
  GUI_replyAddNamedInt(reply, "playerNum", count);
}
FE_DATA("data_tm_formation", dataTmFormation);

void gameSub(const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  const std::int32_t from = params.getInt("from"), to = params.getInt("to");
  // A player cannot replace himself, so equal numbers make no request.
  if (from == to) return;
  SUBS_request(side, from, to);
}
FE_COMMAND("game_sub", gameSub);

// The players on the pitch by position code, then every other slot as a
// substitute, each group in slot order.
void dataTmSub(System::KovaString& reply, const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  reply.reserve(6000);
  std::int32_t rows = 0;
  // Going through the codes outside and the slots inside yields the order without a sort. The
  // substitute code is the last one, which puts the players off the pitch at the end.
  for (std::int32_t v = 0; v <= ROSTER_SQUAD_SUBSTITUTE; ++v)
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      std::int32_t code = 0;
      const bool on = onPitch(side, slot, &code);
      // A slot off the pitch has no code of its own, so it matches only on the last pass and is
      // shown with the substitute code. These rows are numbered from 0, unlike those of
      // data_tm_kick.
      if ((on && code == v) || (!on && v == ROSTER_SQUAD_SUBSTITUTE))
        TEAMMGMT_replyAddPlayerRow(reply, rows++, side, slot, v, MATCHROSTER_getSlot(side, slot)->word, true);
    }
  GUI_replyAddNamedInt(reply, "subsleft", SUBS_getRemaining(side));
  GUI_replyAddNamedInt(reply, "player_num", rows);
}
FE_DATA("data_tm_sub", dataTmSub);

void gameTmKick(const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  MatchRoster::Side* s = MATCHROSTER_getSide(side);
  // The page counts kickers from 1 and the roster from 0, so "kicker1" fills takers[0] and
  // "kicker9" takers[8]. The temporary key lives until the end of the statement, long enough for
  // the lookup.
  for (int k = 0; k < kTakers; ++k) s->takers[k] = params.getInt(indexed("kicker", k + 1).c_str());
}
FE_COMMAND("game_tm_kick", gameTmKick);

// Sends the possible takers first, then the takers currently chosen. The second part goes by
// player record back to the roster slot, because name, shirt number and id are kept there.
void dataTmKick(System::KovaString& reply, const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  reply.reserve(5000);
  std::int32_t rows = 0;
  for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
    std::int32_t code = 0;
    // Code 0, the goalkeeper's, is left out along with everyone off the pitch.
    if (!onPitch(side, slot, &code) || code < 1 || code > ROSTER_SQUAD_SUBSTITUTE) continue;
    // A player sent off cannot take a kick, so he gets no row even if he still has a record on the
    // pitch.
    if (statusOf(side, slot).flags & STATS_SENT_OFF) continue;
    // Raised before use, so the rows are numbered from 1 and the final value is also their count.
    ++rows;
    TEAMMGMT_replyAddPlayerRow(reply, rows, side, slot, code, MATCHROSTER_getSlot(side, slot)->word, true);
    GUI_replyAddNamedUByteIndexed(reply, "player_overall", rows, MATCHROSTER_getSlot(side, slot)->attributes[0]);
  }
  GUI_replyAddNamedInt(reply, "player_num", rows);
  for (int k = 1; k <= kTakers; ++k) {
    const PlayerRecord* taker = TEAM_getSetPieceTaker(side, k - 1);
    const MatchRoster::Slot* s = taker ? MATCHROSTER_findSlotOrNull(side, taker->playerId) : nullptr;
    // A job without a taker, or whose taker has no roster slot, sends none of its kicker keys.
    if (!s) continue;
    GUI_replyAddIndexedStr(reply, k, "kicker_name", s->names[0]);
    GUI_replyAddIndexedInt(reply, k, "kicker_number", s->values[0]);
    GUI_replyAddIndexedInt(reply, k, "kicker_dbid", s->playerId);
    // A taker who is not placed on the pitch is shown with his line-up position instead.
    const std::int32_t pos = s->matchPosition == ROSTER_NOT_ON_PITCH ? s->squadRole : s->matchPosition;
    GUI_replyAddIndexedStr(reply, k, "kicker_pos", GUI::Language::tokenText(pos));
  }
}
FE_DATA("data_tm_kick", dataTmKick);

// Two players of the side change places: the slots swap everything but the
// line-up position, the attribute blocks going with their players. A player
// not on the side refuses the swap.
void gameFeIngameSub(const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  const std::int32_t a = params.getInt("player1"), b = params.getInt("player2");
  MatchRoster::Slot* sa = MATCHROSTER_findSlotOrNull(side, a);
  MatchRoster::Slot* sb = MATCHROSTER_findSlotOrNull(side, b);
  // An id of 0 is refused as well, since that is what empty slots carry and it names no player.
  if (!sa || !sb || a == 0 || b == 0) {
    PRINT_print(0, "game_fe_ingame_sub: %d or %d is not on side %d\n", static_cast<int>(a), static_cast<int>(b), side);
    return;
  }
  // Exchanging a slot with itself would change nothing, so it ends here.
  if (sa == sb) return;
  // A full copy of the first slot is needed, because the first assign overwrites it before the
  // second has read it.
  MatchRoster::Slot keep;
  keep.assign(*sa);
  // Both line-up positions are taken before the assigns, which overwrite them, and put back
  // afterwards. If A starts in position 5 and B sits as a substitute, B ends up in 5 and A as the
  // substitute.
  const std::int32_t roleA = sa->squadRole, roleB = sb->squadRole;
  sa->assign(*sb);
  sb->assign(keep);
  sa->squadRole = roleA;
  sb->squadRole = roleB;
  // assign copies the attribute bytes with the rest, so each block is with
  // its player already.
}
FE_COMMAND("game_fe_ingame_sub", gameFeIngameSub);

void dataFeIngameSub(System::KovaString& reply, const GUI::UrlParams& params) {
  int side;
  if (!sideOf(params, &side)) return;
  std::int32_t rows = 0;
  for (std::int32_t v = 0; v <= ROSTER_SQUAD_SUBSTITUTE; ++v)
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
      // Each pass picks one line-up position, so the rows come out by position and then by slot.
      // Empty slots are passed over.
      if (s->playerId == 0 || s->squadRole != v) continue;
      GUI_replyAddIndexedInt(reply, rows, "d0_", s->values[0]);
      GUI_replyAddIndexedStr(reply, rows, "d1_", s->names[0]);
      GUI_replyAddIndexedStr(reply, rows, "d2_", GUI::Language::tokenText(s->squadRole));
      GUI_replyAddIndexedStr(reply, rows, "d3_", GUI::Language::tokenText(s->word));
      GUI_replyAddIndexedInt(reply, rows, "d4_", s->playerId);
      // The condition covers both tests: an injury or a remaining suspension gives 0, and only a
      // player with neither gives 1.
      GUI_replyAddIndexedInt(reply, rows, "canplay", s->injured || s->suspension > 0 ? 0 : 1);
      ++rows;
    }
  GUI_replyAddNamedInt(reply, "num_results", rows);
}
FE_DATA("data_fe_ingame_sub", dataFeIngameSub);

// ---- the squad in the database -------------------------------------------------------

db::RecordList recordsOf(const char* table, std::int32_t team) {
  // A missing database gives an empty list, so callers need only the one test for no rows.
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition("teamid", 0, team)), table).selectAll();
}

// Selects by team and player together. Team alone would match the whole squad, and player alone
// would also match his links to other teams.
db::Condition linkOf(std::int32_t team, std::int32_t player) {
  return db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player));
}

// A player's line-up position in a team; false when he is not in it.
bool positionIn(std::int32_t team, std::int32_t player, std::int32_t* position) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return false;
  const db::RecordList rows = d->findTable(d->where(linkOf(team, player)), "teamplayerlinks").selectAll();
  if (rows.size() == 0) return false;
  *position = rows[0].getInt("position");
  return true;
}

void setLinkColumn(std::int32_t team, std::int32_t player, const char* column, std::int32_t value) {
  db::Table* links = db::openTable("teamplayerlinks");
  if (!links) return;
  // The operation is a local passed by address, so the update pass is run and closed in the one
  // statement below, while it still exists.
  db::SetInt op(column, value);
  links->cursorWhere(linkOf(team, player)).update(&op).close();
}

void gameLoadPelux(const GUI::UrlParams& params) {
  std::int32_t home = params.getInt("home_team"), away = params.getInt("away_team");
  // If any of these test settings is on, the configured teams replace both teams of the request.
  if (CONFIG_getInt("SOAK_LOOPING") || CONFIG_getInt("AUTOSMOKE_FORCE_WORST_CASE") ||
      CONFIG_getInt("SUPER_SOAK_ALL_TEAMS_STADIUMS")) {
    home = CONFIG_getInt("HOME_TEAM");
    away = CONFIG_getInt("AWAY_TEAM");
  }
  TM::TMMATCH_setUpTeams(home, away);
}
FE_COMMAND("game_load_pelux", gameLoadPelux);

void dataTmFeTactics(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RecordList rows = recordsOf("teams", params.getInt("team"));
  // A team without a record is answered with zeros rather than with an empty reply, and the
  // formation list is still sent.
  const bool has = rows.size() > 0;
  const std::int32_t formation = has ? rows[0].getInt("formationid") : 0;
  GUI_replyAddNamedInt(reply, "formation", FORMATION_getDisplayIndex(formation));
  // The database has no column of its own for the mentality here: it is derived from the stored
  // formation, as is the display number.
  GUI_replyAddNamedInt(reply, "mentality", FORMATION_getVariant(formation));
  GUI_replyAddNamedInt(reply, "defend", has ? rows[0].getInt("withoutball") : 0);
  GUI_replyAddNamedInt(reply, "attack", has ? rows[0].getInt("attack") : 0);
  GUI_replyAddNamedInt(reply, "offside", has ? rows[0].getInt("offsidetrap") : 0);
  TEAMMGMT_replyAddFormationList(reply);
}
FE_DATA("data_tm_fe_tactics", dataTmFeTactics);

void gameTmFeTactics(const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("teamId");
  const db::RecordList rows = recordsOf("teams", team);
  // Must be read before the update, as it is compared with the new formation afterwards.
  const std::int32_t before = rows.size() > 0 ? rows[0].getInt("formationid") : 0;
  const std::int32_t mentality = CAREER_boundedInt(params, "mentality", 0, 2, 0);
  const std::int32_t formation = FORMATION_getForFrontEnd(params.getInt("formation"), mentality);
  // Unlike game_tactics, an out-of-range formation refuses the whole request, and none of the
  // tactics are written.
  if (formation >= FORMATION_nameCount()) return;
  db::Table* teams = db::openTable("teams");
  if (!teams) return;
  // The four column changes are chained behind the first so that a single pass writes them
  // together. All four are locals and must last until the pass is closed.
  db::SetInt f("formationid", formation), w("withoutball", params.getInt("defend")),
      a("attack", params.getInt("attack")), o("offsidetrap", params.getInt("offside"));
  for (db::AttributeOp* op : {static_cast<db::AttributeOp*>(&w), static_cast<db::AttributeOp*>(&a),
                              static_cast<db::AttributeOp*>(&o)})
    db::Update::append(&f, op);
  teams->cursorWhere(db::Condition("teamid", 0, team)).update(&f).close();
  // The line-up is refitted only when the formation really changed, and only after the new one is
  // stored. Saving other tactics thus leaves the players where they are.
  if (formation != before) ROSTER_fitFormation(team);
  saveListRosterChanged();
}
FE_COMMAND("game_tm_fe_tactics", gameTmFeTactics);

// The order is shared by reading and writing: entry 0 belongs to kicker 1 of the page and entry 3
// to kicker 4.
constexpr const char* kTakerColumns[kStoredTakers] = {"leftcornerkicktakerid", "rightcornerkicktakerid",
                                                       "kicktakerid", "penaltytakerid"};

void dataTmFeKick(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  const db::RecordList special = recordsOf("specialteamplayers", team);
  // Without a record of takers for the team nothing is sent, not even the player list.
  if (special.size() == 0) return;
  std::int32_t taker[kStoredTakers];
  bool found[kStoredTakers] = {};
  for (int k = 0; k < kStoredTakers; ++k) taker[k] = special[0].getInt(kTakerColumns[k]);
  db::Database* d = db::selectMainDatabase();
  db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players"), db::TruePredicate());
  rows.sortBy("position");
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const db::Row row = rows[i];
    const std::int32_t position = row.getInt("position");
    // Only positions 1 to 31 are listed, so the goalkeeper at 0 and anyone with a higher code are
    // left out. A stored taker among those is not found below and is shown as no taker.
    if (position < 1 || position > 31) continue;
    ++listed;
    const System::KovaString pos = GUI::Language::tokenText(position);
    GUI_replyAddIndexedInt(reply, listed, "player_number", row.getInt("jerseynumber"));
    GUI_replyAddIndexedStr(reply, listed, "player_name", row.getString("_name"));
    GUI_replyAddIndexedInt(reply, listed, "player_overall", row.getInt("_overall"));
    GUI_replyAddIndexedInt(reply, listed, "player_dbid", row.getInt("playerid"));
    GUI_replyAddIndexedStr(reply, listed, "player_pos", pos);
    // The loop does not stop at the first match, since one player may hold several of the four
    // jobs.
    for (int k = 0; k < kStoredTakers; ++k) {
      if (row.getInt("playerid") != taker[k]) continue;
      GUI_replyAddIndexedInt(reply, k + 1, "kicker_number", row.getInt("jerseynumber"));
      GUI_replyAddIndexedStr(reply, k + 1, "kicker_name", row.getString("_name"));
      GUI_replyAddIndexedInt(reply, k + 1, "kicker_dbid", taker[k]);
      GUI_replyAddIndexedStr(reply, k + 1, "kicker_pos", pos);
      found[k] = true;
    }
  }
  // Jobs whose stored player was not listed are filled with blanks, so the page gets a name,
  // number and id for each of the four.
  for (int k = 0; k < kStoredTakers; ++k) {
    if (found[k]) continue;
    GUI_replyAddIndexedInt(reply, k + 1, "kicker_number", 0);
    GUI_replyAddIndexed(reply, k + 1, "kicker_name", TEAMMGMT_TEXT_NO_TAKER);
    GUI_replyAddIndexedInt(reply, k + 1, "kicker_dbid", 0);
  }
  GUI_replyAddNamedInt(reply, "num_players", listed - 1);
}
FE_DATA("data_tm_fe_kick", dataTmFeKick);

void gameTmFeKick(const GUI::UrlParams& params) {
  db::Table* special = db::openTable("specialteamplayers");
  if (!special) return;
  db::SetInt ops[kStoredTakers] = {{kTakerColumns[0], params.getInt("kicker1")},
                                   {kTakerColumns[1], params.getInt("kicker2")},
                                   {kTakerColumns[2], params.getInt("kicker3")},
                                   {kTakerColumns[3], params.getInt("kicker4")}};
  // Links the other three changes behind the first, which is then the only one handed to the
  // update.
  for (int k = 1; k < kStoredTakers; ++k) db::Update::append(&ops[0], &ops[k]);
  special->cursorWhere(db::Condition("teamid", 0, params.getInt("team"))).update(&ops[0]).close();
  saveListRosterChanged();
}
FE_COMMAND("game_tm_fe_kick", gameTmFeKick);

// Two players of a team exchange line-up positions; both must be in it.
void gameFeSub(const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  const std::int32_t a = params.getInt("player1"), b = params.getInt("player2");
  std::int32_t pa = 0, pb = 0;
  // The positions are looked up only for two different ids, and both lookups must succeed before
  // anything is written.
  if (a == b || !positionIn(team, a, &pa) || !positionIn(team, b, &pb)) {
    PRINT_print(0, "game_fe_sub: %d and %d are not two players of team %d\n", static_cast<int>(a),
                static_cast<int>(b), static_cast<int>(team));
    return;
  }
  // Both positions were read beforehand, so the first write cannot disturb the second. With A at 5
  // and B at 12, A is written as 12 and B as 5.
  setLinkColumn(team, a, "position", pb);
  setLinkColumn(team, b, "position", pa);
  saveListRosterChanged();
}
FE_COMMAND("game_fe_sub", gameFeSub);

// Two players of two teams change clubs, each taking the other's place,
// position and shirt number.
void dataTmFeSwap(System::KovaString& reply, const GUI::UrlParams& params) {
  db::Table* links = db::openTable("teamplayerlinks");
  // Checked before anything else, so a table that is missing or too full refuses the trade with
  // nothing changed.
  if (!links || !links->hasRoom(2)) {
    GUI_replyAddNamed(reply, "badTrade", TEAMMGMT_TEXT_NO_ROOM);
    return;
  }
  const std::int32_t team0 = params.getInt("team0"), team1 = params.getInt("team1");
  const std::int32_t player0 = params.getInt("player0"), player1 = params.getInt("player1");
  // Two players of one team have no clubs to exchange. The answer is the same "0" as after a
  // completed trade, but nothing is written.
  if (team0 == team1) {
    GUI_replyAddNamed(reply, "badTrade", "0");
    return;
  }
  std::int32_t p0 = 0, p1 = 0;
  if (!positionIn(team0, player0, &p0) || !positionIn(team1, player1, &p1)) {
    GUI_replyAddNamed(reply, "badTrade", kNotInTeam);
    return;
  }
  // Position 0 is the goalkeeper. A trade is refused when exactly one of the two has it: 0 against
  // 14 fails, while 0 against 0 and 7 against 14 pass.
  if ((p0 == 0) != (p1 == 0)) {
    GUI_replyAddNamed(reply, "badTrade", TEAMMGMT_TEXT_KEEPER_TRADE);
    return;
  }
  // The link rows stay in their teams and only the player in each is replaced. After the first
  // write player1 is linked to both teams for a moment, and the second write finds the right row
  // because it selects by team as well.
  setLinkColumn(team0, player0, "playerid", player1);
  setLinkColumn(team1, player1, "playerid", player0);
  // Line-ups and shirt numbers are put in order only once both links are exchanged, so each team
  // is processed with its new player.
  ROSTER_buildLineup(team0);
  ROSTER_buildLineup(team1);
  ROSTER_makeJerseyNumbersUnique(team0);
  ROSTER_makeJerseyNumbersUnique(team1);
  saveListRosterChanged();
  GUI_replyAddNamed(reply, "badTrade", "0");
}
FE_DATA("data_tm_fe_swap", dataTmFeSwap);

}  // namespace

// Joins key and index into one name before adding the byte, so "player_overall" with index 3 is
// sent as player_overall3.
void GUI_replyAddUByteIndexed(System::KovaString& reply, const System::KovaString& key, std::int32_t index,
                              std::int32_t value) {
  GUI_replyAddUByte(reply, indexed(key.c_str(), index), value);
}

void GUI_replyAddNamedUByteIndexed(System::KovaString& reply, const char* key, std::int32_t index,
                                   std::int32_t value) {
  GUI_replyAddUByte(reply, indexed(key, index), value);
}

void TEAMMGMT_replyAddFormationList(System::KovaString& reply) {
  std::int32_t n = 0;
  // The list ends at the first null entry. The same counter numbers the names from 0 and is then
  // sent as their count, so an empty list answers 0.
  for (const char* name; (name = FORMATION_getDisplayEntry(n)) != nullptr; ++n)
    GUI_replyAddIndexed(reply, n, "formationName", name);
  GUI_replyAddNamedInt(reply, "formationNum", n);
}

void TEAMMGMT_replyAddPlayerRow(System::KovaString& reply, std::int32_t n, int side, int slot, std::int32_t shown,
                                std::int32_t preferred, bool withAttributes) {
  // An unknown slot adds no keys, but the caller's row number has been used by then.
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  if (!s) return;
  const PlayerStatistics& st = statusOf(side, slot);
  // Being unavailable or injured can come from this match's statistics or from what the roster
  // brought into it; either is enough.
  const bool unavailable = (st.flags & STATS_SENT_OFF) != 0 || s->suspension > 0;
  const bool injured = st.injurySeverity > 0 || s->injured != 0;
  GUI_replyAddIndexedStr(reply, n, "player_name", s->names[0]);
  // An unavailable player shows a dash for his position, whatever code the caller passed.
  if (unavailable)
    GUI_replyAddIndexed(reply, n, "player_pos", "-");
  else
    GUI_replyAddIndexedStr(reply, n, "player_pos", GUI::Language::tokenText(shown));
  GUI_replyAddIndexedStr(reply, n, "player_bkpos", GUI::Language::tokenText(preferred));
  GUI_replyAddIndexedInt(reply, n, "player_number", s->values[0]);
  GUI_replyAddIndexedInt(reply, n, "player_dbid", s->playerId);
  GUI_replyAddIndexedInt(reply, n, "injured", injured ? 1 : 0);
  // Red is tested first and covers suspension too, so a suspended player shows red even without a
  // card in this match, and a booked player later sent off no longer shows yellow.
  GUI_replyAddIndexed(reply, n, "card", unavailable ? "red" : (st.flags & STATS_BOOKED) ? "yellow" : "none");
  // Goes by the preferred position, not the one shown, so a goalkeeper on the bench is still
  // marked as one.
  GUI_replyAddIndexedInt(reply, n, "isGk", preferred == 0 ? 1 : 0);
  if (!withAttributes) return;
  GUI_replyAddIndexedInt(reply, n, "player_out", s->bytes[1] ? 1 : 0);
  // The fraction is cut off, not rounded: a stamina of 0.756 gives 75. Attribute 20 then sends 75
  // and attribute 19 sends 25, and because both use the cut value they add up to 100.
  const std::int32_t condition = static_cast<std::int32_t>(st.stamina * 100.0f);
  for (int k = 0; k <= 22; ++k) {
    char key[40];
    // The attribute number comes before the row number: attribute 4 of row 2 is
    // player_attribute_4_2.
    std::snprintf(key, sizeof key, "player_attribute_%d_%d", k, static_cast<int>(n));
    const std::int32_t value = k == 19 ? 100 - condition : k == 20 ? condition : s->attributes[k];
    GUI_replyAddNamedInt(reply, key, value);
  }
}
