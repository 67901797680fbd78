// Imported teams and players: the rows a team or player record of a link file
// becomes (see link_import.h).
#include <algorithm>
#include <cstring>

#include "competitions/link_db.h"
#include "competitions/link_import.h"
#include "competitions/link_state.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/tables.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"

namespace Trelis {

namespace {

namespace db = DB::PELUX;

// The team every imported team's kit rows are copied from.
constexpr std::int32_t TEMPLATE_KIT_TEAM = 1;
// The stadium of an imported team.
constexpr std::int32_t IMPORTED_STADIUM = 26;
// Matched by exact spelling against formationname when a team's own formation can't be used. A
// database without this name yields formation id 0.
constexpr const char* DEFAULT_FORMATION = "4_4_2N";
// Line-up codes of players beyond the formation: substitutes, then reserves.
constexpr std::int32_t POSITION_SUBSTITUTE = 32;
// This code and 32 lie just outside the range 0 to 31 that assignPositions scans for formation
// codes, so neither can clash with a place on the pitch.
constexpr std::int32_t POSITION_RESERVE = 33;
constexpr int SUBSTITUTES = 5;

// TRELIS_writeRecord skips these, so they don't land in the "teams" row. importTeam still reads
// several from the list itself: the ten and five names become "language" texts, the kicker ids go
// to the special block and qelstatus picks the league.
const char* const kTeamReserved[] = {"teamid",           "qelstatus",           "teamnamefull",
                                     "teamnameten",      "teamnamefive",        "kickerleftcornerid",
                                     "kickerrightcornerid", "kickerfreekickid", "kickerpenaltyid"};
// The record's playerid is its id in the file, while the new row gets a free one, so it must not
// reach the key column. The shirt number belongs to "teamplayerlinks", iscaptain to the special
// block, and kovaid names the player whose looks are copied.
const char* const kPlayerReserved[] = {"playerid", "jerseynumber", "iscaptain", "kovaid"};

// Copied from the template kit before the record's own kit keys are written. A column listed in
// both places, such as jerseycolor1, therefore ends with the record's value.
const char* const kKitIntColumns[] = {
    "collargeometry", "jerseycolor1",  "jerseycolor2",        "jerseycolor3",         "jerseydoubledigitfontsize",
    "jerseyfontsize", "kitfont",       "namecolor",           "nameplacement",        "numbercolor",
    "numberplacementback", "numberplacementfront", "shortcolor1", "shortcolor2",     "shortcolor3",
    "shortnumbercolor", "shortnumberfontsize", "shortnumberplacement", "sockcolor1", "sockcolor2",
    "sockcolor3",     "wetkit",        "wrinkle"};
const char* const kKitFloatColumns[] = {"shortnumberx", "shortnumbery"};

// Kit keys of a team record (after "homekit"/"awaykit") and their columns.
struct KitKey {
  // Looked up with the side in front: "shirtcol1" is read as "homekitshirtcol1" for kit 0 and
  // "awaykitshirtcol1" for kit 1, and both fill jerseycolor1 of their own row.
  const char* key;
  const char* column;
};
const KitKey kKitKeys[] = {
    {"socktype", "socktype"},       {"shorttype", "shorttype"},     {"shirttype", "jerseytype"},
    {"shirtcol1", "jerseycolor1"},  {"shirtcol2", "jerseycolor2"},  {"shirtcol3", "jerseycolor3"},
    {"shortcol1", "shortcolor1"},   {"shortcol2", "shortcolor2"},   {"shortcol3", "shortcolor3"},
    {"sockcol1", "sockcolor1"},     {"sockcol2", "sockcolor2"},     {"sockcol3", "sockcolor3"},
};

// copyAppearance sizes its buffer from this list, so a column can be added here alone, provided
// "players" has it as a whole number.
const char* const kAppearance[] = {"facetypeid",   "haircolorid",    "hairtypeid",      "facialhairstyleid",
                                   "specificfaceid", "legtypeid",    "sleevelength",    "accessoryid1",
                                   "accessorycolor1", "accessoryid2", "accessorycolor2", "accessoryid3",
                                   "accessorycolor3", "accessoryid4", "accessorycolor4", "accessoryid5",
                                   "accessorycolor5", "preferredfoot", "shoecolor"};

void reserve(FieldList& out, const char* const* names, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.setReserved(widen(names[i]), 1);
}

// The formation id of the name in "teamformationnames"; 0 without one.
std::int32_t formationIdOf(const char* name) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition("teamformationnames") == db::NO_RECORD) return 0;
  db::RecordList all = d->findTable(d->whereTrue(), "teamformationnames").selectAll();
  for (std::int32_t i = 0; i < all.size(); ++i)
    if (std::strcmp(all[i].getDbString("formationname").c_str(), name) == 0) return all[i].getInt("formationid");
  return 0;
}

// True for an id of "teamformationnames" whose formation has ten outfield places.
bool elevenASide(std::int32_t formationId) {
  // Id 0 stands for no formation. The row check comes first so that FORMATION_getByListIndex is
  // asked only about ids the table holds.
  if (formationId == 0 || Db::rows("teamformationnames", Db::key("formationid", 0, formationId)).size() == 0)
    return false;
  const FormationRecord r = FORMATION_getByListIndex(formationId);
  return r && static_cast<std::int8_t>(r[FORMATION_REC_SLOT_COUNT]) == FORMATION_OUTFIELD_SLOTS;
}

}  // namespace

// Both leagues are candidates and the record's qelstatus decides between them. The result pairs
// the new team id with the file's own, and special may be null when the caller doesn't want the
// kickers.
ImportedTeam TeamScope::importTeam(Reader& reader, const RuleList& rules, std::int32_t leagueA, std::int32_t leagueB,
                                   SpecialBlock* special) {
  FieldList in, out;
  TRELIS_readRecord(reader, in);
  // The untouched input list is kept beside the converted one because importKits reads the kit
  // keys from it.
  rules.apply(u"team", in, out);
  ImportedTeam team;
  team.teamId = Db::freeId("teams", "teamid", QelTrelis::FIRST_IMPORTED_ID);
  reserve(out, kTeamReserved, std::size(kTeamReserved));
  // This has to be settled before the row is written, since assignPositions later takes the
  // line-up from the stored formationid. A missing id, an unknown one and one without ten outfield
  // places are treated alike.
  if (!elevenASide(out.intValue("formationid"))) {
    const std::int32_t fallback = formationIdOf(DEFAULT_FORMATION);
    if (out.indexOf("formationid") >= 0)
      out.setIntValue(u"formationid", fallback);
    else if (out.add(u"formationid", decimal(fallback)))
      out.setIntValue(u"formationid", fallback);
  }
  TRELIS_writeRecord("teams", out, team.teamId);
  Db::insert("language", Db::key("textid", 0, QelTrelis::longNameTextId(team.teamId)));
  Db::setText("language", Db::key("textid", 0, QelTrelis::longNameTextId(team.teamId)), "string",
              narrow(out.value("teamnameten")));
  Db::insert("language", Db::key("textid", 0, QelTrelis::shortNameTextId(team.teamId)));
  Db::setText("language", Db::key("textid", 0, QelTrelis::shortNameTextId(team.teamId)), "string",
              narrow(out.value("teamnamefive")));
  // Only the value 1 selects leagueB; any other value, or none, goes to leagueA.
  team.status = out.intValue("qelstatus") == 1;
  team.leagueId = team.status ? leagueB : leagueA;
  Db::insert("leagueteamlinks", Db::keys("leagueid", team.leagueId, "teamid", team.teamId));
  // Must follow the write of the "teams" row, because the kit choice starts from the generickitid
  // stored there.
  importKits(team.teamId, in);
  // These are player ids as the file numbers them, not keys of "players"; assignPositions
  // translates them. The captain's entry is filled by importPlayer instead.
  if (special) {
    (*special)[SPECIAL_LEFT_CORNER] = out.intValue("kickerleftcornerid");
    (*special)[SPECIAL_RIGHT_CORNER] = out.intValue("kickerrightcornerid");
    (*special)[SPECIAL_FREE_KICK] = out.intValue("kickerfreekickid");
    (*special)[SPECIAL_PENALTY] = out.intValue("kickerpenaltyid");
  }
  team.qelTeamId = out.intValue("qelteamid");
  return team;
}

// There are two outcomes: the team shares the kit of an existing team below the imported id range,
// taking over its banner, or it gets its own home and away rows and becomes its own generic kit
// team.
void TeamScope::importKits(std::int32_t teamId, const FieldList& in) {
  const std::int32_t g = Db::firstInt("teams", Db::key("teamid", 0, teamId), "generickitid", 0);
  if (g < QelTrelis::FIRST_IMPORTED_ID && Db::rows("teams", Db::key("teamid", 0, g)).size() > 0) {
    Db::setInt("teams", Db::key("teamid", 0, teamId), "stadiumid", IMPORTED_STADIUM);
    Db::setInt("teams", Db::key("teamid", 0, teamId), "genericbanner",
               Db::firstInt("teams", Db::key("teamid", 0, g), "genericbanner", 0));
    return;
  }
  for (std::int32_t kit = 0; kit < 2; ++kit) {
    db::RecordList tmpl = Db::rows("teamkits", Db::keys("teamid", TEMPLATE_KIT_TEAM, "kittype", kit));
    // Without exactly one template row there is nothing definite to copy, so this kit is left out
    // and the other is still tried.
    if (tmpl.size() != 1) continue;
    const auto row = Db::keys("teamid", teamId, "kittype", kit);
    if (!Db::insert("teamkits", row)) continue;
    for (const char* column : kKitIntColumns) Db::setInt("teamkits", row, column, tmpl[0].getInt(column));
    for (const char* column : kKitFloatColumns) {
      db::SetFloat op(column, tmpl[0].getFloat(column));
      Db::update("teamkits", row, &op);
    }
    const std::string side = kit == 0 ? "homekit" : "awaykit";
    // Runs after the template copy so that the record's types and colours win.
    for (const KitKey& k : kKitKeys) Db::setInt("teamkits", row, k.column, in.intValue(side + k.key));
  }
  Db::setInt("teams", Db::key("teamid", 0, teamId), "stadiumid", IMPORTED_STADIUM);
  Db::setInt("teams", Db::key("teamid", 0, teamId), "generickitid", teamId);
  Db::setInt("teams", Db::key("teamid", 0, teamId), "genericbanner", 1);
}

// Expects ids in file order, the goalkeeper first, with their "teamplayerlinks" rows already made
// by importPlayer.
void TeamScope::assignPositions(std::int32_t teamId, const std::int32_t* ids, int count, const SpecialBlock& special) {
  const std::int32_t formationId = Db::firstInt("teams", Db::key("teamid", 0, teamId), "formationid", 0);
  std::vector<std::int32_t> codes;
  if (const FormationRecord r = FORMATION_getByListIndex(formationId)) {
    // The count is a signed byte; clamping keeps the loop below within the record's outfield
    // codes, and a negative count means no places.
    const int c = std::clamp<int>(static_cast<std::int8_t>(r[FORMATION_REC_SLOT_COUNT]), 0, FORMATION_OUTFIELD_SLOTS);
    // Gathers the codes in ascending order, each once however many slots share it: slots 5, 3, 5
    // give 3, 5.
    for (std::int32_t code = 0; code < 32; ++code)
      for (int i = 0; i < c; ++i)
        if (static_cast<std::int8_t>(r[FORMATION_REC_CODES + i]) == code) {
          codes.push_back(code);
          break;
        }
  }
  const int c = static_cast<int>(codes.size());
  // With ten codes, index 0 gets position 0, 1 to 10 the formation codes, 11 to 15 substitute and
  // 16 onwards reserve. Without a formation, substitutes start at index 1.
  for (int i = 0; i < count; ++i) {
    std::int32_t position = POSITION_RESERVE;
    if (i == 0)
      position = 0;
    else if (i <= c)
      position = codes[i - 1];
    else if (i <= c + SUBSTITUTES)
      position = POSITION_SUBSTITUTE;
    Db::setInt("teamplayerlinks", Db::keys("teamid", teamId, "playerid", ids[i]), "position", position);
  }
  // A special player the file does not name (or did not import) falls back
  // to a player of the team by file order; a team too small for that place
  // falls back to its first player (0 for a team without players).
  static constexpr int kFallback[SPECIAL_PLAYERS] = {2, 1, 2, 3, 4};
  // With two players, a fallback place of 1 is usable, but 2 is past the end and gives ids[0].
  std::int32_t chosen[SPECIAL_PLAYERS];
  QelTrelis::Instance* state = QelTrelis::getInstance();
  for (int s = 0; s < SPECIAL_PLAYERS; ++s) {
    chosen[s] = state->playerOfQelId(special[s]);
    // A 0 means the file named nobody, so whatever the lookup returned for it is dropped and the
    // fallback applies.
    if (special[s] == 0) chosen[s] = 0;
    if (chosen[s] == 0 && count > 0) chosen[s] = ids[kFallback[s] < count ? kFallback[s] : 0];
  }
  const auto row = Db::key("teamid", 0, teamId);
  Db::insert("specialteamplayers", row);
  Db::setInt("specialteamplayers", row, "captain", chosen[SPECIAL_CAPTAIN]);
  Db::setInt("specialteamplayers", row, "leftcornerkicktakerid", chosen[SPECIAL_LEFT_CORNER]);
  Db::setInt("specialteamplayers", row, "rightcornerkicktakerid", chosen[SPECIAL_RIGHT_CORNER]);
  Db::setInt("specialteamplayers", row, "kicktakerid", chosen[SPECIAL_FREE_KICK]);
  Db::setInt("specialteamplayers", row, "penaltytakerid", chosen[SPECIAL_PENALTY]);
}

// Returns the new player id and hands the file's id back through qelPlayerId, when given, so the
// caller can relate the two.
std::int32_t PlayerScope::importPlayer(Reader& reader, const RuleList& rules, std::int32_t teamId,
                                       SpecialBlock* special, std::int32_t* qelPlayerId) {
  FieldList in, out;
  TRELIS_readRecord(reader, in);
  rules.apply(u"player", in, out);
  const std::int32_t p = Db::freeId("players", "playerid", QelTrelis::FIRST_IMPORTED_ID);
  reserve(out, kPlayerReserved, std::size(kPlayerReserved));
  TRELIS_writeRecord("players", out, p);
  const auto link = Db::keys("teamid", teamId, "playerid", p);
  Db::insert("teamplayerlinks", link);
  Db::setInt("teamplayerlinks", link, "jerseynumber", out.intValue("jerseynumber"));
  // Provisional: assignPositions replaces it once the whole list of players is known.
  Db::setInt("teamplayerlinks", link, "position", 0);
  copyAppearance(p, out.intValue("kovaid"));
  const std::int32_t qel = out.intValue("playerid");
  // Stored as the file's id, like the kickers. If several players carry the flag, the last one
  // imported stays.
  if (special && out.intValue("iscaptain") == 1) (*special)[SPECIAL_CAPTAIN] = qel;
  if (qelPlayerId) *qelPlayerId = qel;
  return p;
}

// Runs after the player's row is written, so copied looks replace those from the record. Source 0
// sets just the shoe colour, and a source that isn't in "players" changes nothing.
void PlayerScope::copyAppearance(std::int32_t playerId, std::int32_t sourcePlayerId) {
  const auto row = Db::key("playerid", 0, playerId);
  if (sourcePlayerId == 0) {
    Db::setInt("players", row, "shoecolor", 2);
    return;
  }
  db::RecordList source = Db::rows("players", Db::key("playerid", 0, sourcePlayerId));
  if (source.size() == 0) return;
  std::int32_t values[std::size(kAppearance)];
  for (std::size_t i = 0; i < std::size(kAppearance); ++i) values[i] = source[0].getInt(kAppearance[i]);
  for (std::size_t i = 0; i < std::size(kAppearance); ++i) Db::setInt("players", row, kAppearance[i], values[i]);
}

}  // namespace Trelis

// Updates the row with this id, or creates it at the first field worth writing; a list with only
// reserved or empty fields creates no row.
void TRELIS_writeRecord(const char* table, const Trelis::FieldList& out, std::int32_t id) {
  namespace Db = Trelis::Db;
  DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
  if (!d || d->tableDefinition(table) == DB::PELUX::NO_RECORD) return;
  const DB::PELUX::TableDef def(d->tableDefinition(table));
  // The table's first column is taken as its key, so a field of that name has to be reserved by
  // the caller or it would overwrite the id.
  const std::string keyColumn = def.columnName(0).c_str();
  const auto row = Db::key(keyColumn.c_str(), 0, id);
  bool exists = Db::rows(table, row).size() > 0;
  for (int i = 0; i < out.count(); ++i) {
    if (out.isReservedAt(i) || out.isEmptyAt(i)) continue;
    if (!exists) exists = Db::insert(table, row);
    const std::string column = Trelis::narrow(out.nameAt(i));
    if (out.isNumberAt(i))
      Db::setInt(table, row, column.c_str(), out.intValueAt(i));
    else
      Db::setText(table, row, column.c_str(), Trelis::narrow(out.valueAt(i)));
  }
}
