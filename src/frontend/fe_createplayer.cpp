// The create-a-player command: the whole design of a new footballer in one
// request, written into the loaded game database as a "players" row under
// the first free created-player id and a "teamplayerlinks" row that puts him
// in the chosen club's squad. Main thread only.
#include <cstdint>
#include <initializer_list>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_createplayer.h"
#include "frontend/fe_tables.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

// Choices sent as text ids ("$603"): the number after the first character.
constexpr std::int32_t kFirstPositionText = 600;
constexpr std::int32_t kLongSleeveText = 3214;
constexpr std::int32_t kRightFootText = 2156;
constexpr std::int32_t kLeftFootText = 2157;
// A new player's place in the club: no place in the line-up, shirt 69.
constexpr std::int32_t kNoPlacePosition = 33;
constexpr std::int32_t kNewJersey = 69;

// Each name serves both as the request's key and as the column of the "players" row, so the two
// must stay spelled alike.
constexpr const char* kSkills[] = {"aggression", "awareness",    "balance",   "ballcontrol", "dribbling", "heading",
                                   "longballs",  "marking",      "pace",      "passing",     "reflexes",  "rushing",
                                   "shotaccuracy", "shotpower", "stamina",   "strength",    "tackling",  "throwing"};

// Both ends belong to the range. They are variables so that FE_setCreatedPlayerRange can move
// them.
std::int32_t g_firstId = FE_FIRST_CREATED_PLAYER;
std::int32_t g_lastId = FE_LAST_CREATED_PLAYER;

// A missing value becomes an empty string, so the name columns are given a real string in every
// case.
const char* text(const GUI::UrlParams& params, const char* key) {
  const char* value = params.getString(key);
  return value ? value : "";
}

// Applies a chain of updates to the keyed row; the first update of a row
// adds it (no row has the key yet), the later ones find it.
bool write(db::Table* table, const db::Condition& key, db::AttributeOp* chain, bool first) {
  db::TableCursor cursor = (first ? table->cursorWhereFiltered(key) : table->cursorWhere(key)).update(chain);
  // The result of close() is taken as the success of the whole update.
  return cursor.close();
}

// Checks the tables and finds a free id before the first write, so a request that cannot be met
// leaves the database alone. The player's row then grows over several updates, and the squad row
// comes last. A failed write neither stops the later ones nor undoes the earlier ones; it is
// reported once at the end.
void createPlayer(const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  // "$603" is read as 603 and gives position 3.
  const std::int32_t position = params.getIntAfterFirst("position") - kFirstPositionText;
  // The column holds 0 for long sleeves and 1 for every other choice.
  const std::int32_t sleeve = params.getIntAfterFirst("longsleeve") == kLongSleeveText ? 0 : 1;
  const std::int32_t footText = params.getIntAfterFirst("preferredfoot");
  // Right is 0, left is 1, and any other text counts as 2.
  const std::int32_t foot = footText == kRightFootText ? 0 : footText == kLeftFootText ? 1 : 2;
  db::Table* links = db::openTable("teamplayerlinks");
  db::Table* players = db::openTable("players");
  db::Database* d = db::selectMainDatabase();
  if (!links || !players || !d) return;
  const std::int32_t id = FE_freeCreatedPlayerId();
  if (id < 0) {
    PRINT_print(PRINT_GENERAL, "game_createplayer: every created-player id (%d-%d) is taken; nothing written\n",
                g_firstId, g_lastId);
    return;
  }
  const db::Condition key("playerid", 0, id);
  bool written = true;
  {
    // The chain is made from the addresses of these locals, so it has to be written before the
    // block ends.
    db::SetInt hair("hairtypeid", params.getInt("hairid"));
    db::SetInt beard("facialhairstyleid", params.getInt("facialhairstyle"));
    db::SetInt face("facetypeid", params.getInt("headtypeid"));
    db::SetInt height("height", params.getInt("height"));
    db::SetInt weight("weight", params.getInt("weight"));
    // The page offers a single position, which fills all three preference columns.
    db::SetInt third("preferredposition3", position);
    db::SetInt second("preferredposition2", position);
    db::SetInt first("preferredposition1", position);
    db::SetString surname("surname", text(params, "lastname"));
    db::SetString firstname("firstname", text(params, "firstname"));
    db::AttributeOp* chain = nullptr;
    for (db::AttributeOp* op : std::initializer_list<db::AttributeOp*>{&hair, &beard, &face, &height, &weight, &third,
                                                                       &second, &first, &surname, &firstname})
      chain = db::Update::append(chain, op);
    // The write stands before the && so that it still runs after an earlier failure.
    written = write(players, key, chain, true) && written;
  }
  {
    // The row exists by now, so this and the skill updates below pass false and look it up by its
    // key.
    db::SetInt boots("shoecolor", params.getInt("boottype"));
    db::SetInt socks("legtypeid", params.getInt("socktype"));
    db::SetInt footOp("preferredfoot", foot);
    db::SetInt sleeveOp("sleevelength", sleeve);
    db::SetInt hairColour("haircolorid", params.getInt("haircolourid"));
    db::AttributeOp* chain = nullptr;
    for (db::AttributeOp* op : std::initializer_list<db::AttributeOp*>{&boots, &socks, &footOp, &sleeveOp, &hairColour})
      chain = db::Update::append(chain, op);
    written = write(players, key, chain, false) && written;
  }
  // One update for each skill, with a chain of a single operation.
  for (const char* skill : kSkills) {
    db::SetInt op(skill, params.getInt(skill));
    written = write(players, key, &op, false) && written;
  }
  {
    db::SetInt jersey("jerseynumber", kNewJersey);
    db::SetInt place("position", kNoPlacePosition);
    db::AttributeOp* chain = db::Update::append(db::Update::append(nullptr, &jersey), &place);
    // The squad row is identified by club and player together. This is the first write to this
    // table, hence the true below.
    const db::Condition linkKey =
        db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, id));
    written = write(links, linkKey, chain, true) && written;
  }
  if (!written) PRINT_print(PRINT_GENERAL, "game_createplayer: player %d was not written whole\n", id);
}
FE_COMMAND("game_createplayer", createPlayer);

}  // namespace

// Tries the ids from the lowest up and takes the first with no "players" row, so an id freed by a
// deletion is used again. It also gives -1 without a database.
std::int32_t FE_freeCreatedPlayerId() {
  db::Database* d = db::selectMainDatabase();
  if (!d) return -1;
  for (std::int32_t id = g_firstId; id <= g_lastId; ++id)
    if (d->findTable(d->where(db::Condition("playerid", 0, id)), "players").selectAll().size() == 0) return id;
  return -1;
}

// Nothing is checked: a first id above the last makes an empty range, for which the search gives
// -1.
void FE_setCreatedPlayerRange(std::int32_t first, std::int32_t last) {
  g_firstId = first;
  g_lastId = last;
}
