// The manager mode's transfer lists: the user's squad for sale with each
// player's transfer status, the list to buy from (one fixed row for now) and
// the buyer's sort keys, which no list uses yet.
#include <algorithm>

#include "competitions/ldm_database.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/query.h"
#include "frontend/fe_ludo.h"
#include "frontend/fe_tables.h"

namespace {

namespace db = DB::PELUX;

// The sort keys by group: player, position, skill, physical, mental; the
// counts sent with them are the screen's own (15 skills, 46 in all with the
// empty last key).
constexpr const char* kSortKeys[46] = {
    "pl_age",          "pl_contract_money", "pl_salary",      "pl_contract_year", "po_GK",
    "po_RB",           "po_LB",             "po_CB",          "po_SW",            "po_RWB",
    "po_LWB",          "po_DM",             "po_RM",          "po_LM",            "po_CM",
    "po_RW",           "po_LW",             "po_AM",          "po_CF",            "po_ST",
    "sk_shotaccuracy", "sk_shotpower",      "sk_dribbling",   "sk_passing",       "sk_longballs",
    "sk_marking",      "sk_tackling",       "sk_positioning", "sk_handling",      "sk_reflexes",
    "sk_rushing",      "sk_punching",       "sk_kicking",     "sk_throwing",      "ph_stamina",
    "ph_pace",         "ph_acceleration",   "ph_jumping",     "ph_strength",      "ph_aggression",
    "me_anticipation", "me_awareness",      "me_balance",     "me_determination", "me_creativity",
    ""};

void dataSortKeys(System::KovaString& reply, const GUI::UrlParams&) {
  for (int i = 0; i < 46; ++i) GUI_replyAddIndexed(reply, i + 1, "key", kSortKeys[i]);
  GUI_replyAddNamedInt(reply, "num_player_keys", 4);
  GUI_replyAddNamedInt(reply, "num_position_keys", 16);
  GUI_replyAddNamedInt(reply, "num_skill_keys", 15);
  GUI_replyAddNamedInt(reply, "num_physical_keys", 6);
  GUI_replyAddNamedInt(reply, "num_mental_keys", 5);
  GUI_replyAddNamedInt(reply, "num_keys", 46);
}
FE_DATA("data_ludo_transfer_list_sortkeys", dataSortKeys);

// One row of a list; the contract figures are not kept yet and read 1.
void addRow(System::KovaString& reply, std::int32_t k, const char* name, const char* status,
            const System::KovaString& position) {
  GUI_replyAddIndexed(reply, k, "name", name);
  GUI_replyAddIndexed(reply, k, "status", status);
  GUI_replyAddIndexedStr(reply, k, "position", position);
  for (const char* key : {"age", "contract_money", "salary", "contract_year"}) GUI_replyAddIndexedInt(reply, k, key, 1);
}

void addPlaceholder(System::KovaString& reply, std::int32_t k) {
  addRow(reply, k, "dummy", "none", System::KovaString("RCDM"));
}

// The mode's links of a club (or of one player, whichever key is given)
// with the players' league rows and names.
db::RowList4 linkedPlayers(const char* key, int keyColumn, std::int32_t value) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RowList4();
  for (const char* t : {"jteamplayerlinks", "juserleagueplayers", "ludoleagueplayers", "players"})
    if (d->tableDefinition(t) == db::NO_RECORD) return db::RowList4();
  const db::TableRef first = keyColumn == 0 ? d->findTable(d->where(db::Condition(key, 0, value)), "jteamplayerlinks")
                                            : d->findTable(d->whereTrue(), "jteamplayerlinks");
  const db::TableQuery3 query = first.join3Keyed("juserleagueplayers", "ludoleagueplayers", "players");
  if (keyColumn == 0) return db::Selection4::execute(query, db::TruePredicate());
  return db::Selection4::execute(query, db::EqualPredicate(key, value));
}

const char* saleStatus(const db::RowArrays& row) {
  if (db::rowIntByName(row, "injuryturn") != 0) return "injured";
  const std::int32_t flag = db::rowIntByName(row, "transferflag");
  if (flag == 1) return "new_player";
  if (flag == 2) return "rental";
  if (db::rowIntByName(row, "transferstatus") == 1) return "listed_transfer";
  return "none";
}

void dataSalePlayers(System::KovaString& reply, const GUI::UrlParams&) {
  const db::RowList4 rows = linkedPlayers("teamid", 0, FELUDO_userTeamId());
  const std::int32_t n = std::min<std::int32_t>(rows.size(), FELUDO_MAX_SQUAD);
  std::int32_t k = 1;
  if (n == 0) addPlaceholder(reply, k++);
  for (std::int32_t i = 0; i < n; ++i, ++k) {
    const db::RowArrays row = rows[i].arrays();
    addRow(reply, k, db::rowStringByName(row, "surname").c_str(), saleStatus(row),
           FELUDO_positionText(db::rowIntByName(row, "position")));
  }
  GUI_replyAddNamedInt(reply, "salary_total", 0);
  GUI_replyAddNamedInt(reply, "num_players", k - 1);
}
FE_DATA("data_ludo_sale_players_list", dataSalePlayers);

// The market is not built yet: whatever the sort key, the list is the fixed
// row, written over player 1 when he is listed.
void dataBuyPlayers(System::KovaString& reply, const GUI::UrlParams&) {
  const db::RowList4 rows = linkedPlayers("playerid", 1, 1);
  for (std::int32_t i = 0; i < std::min<std::int32_t>(rows.size(), FELUDO_MAX_SQUAD); ++i) {
    const db::RowArrays row = rows[i].arrays();
    if (db::rowIntByName(row, "transferstatus") != 1) continue;
    addRow(reply, 1, db::rowStringByName(row, "surname").c_str(),
           db::rowIntByName(row, "injuryturn") != 0 ? "injured" : "none",
           FELUDO_positionText(db::rowIntByName(row, "position")));
  }
  addPlaceholder(reply, 1);
  GUI_replyAddNamedInt(reply, "num_players", 1);
}
FE_DATA("data_ludo_buy_players_list", dataBuyPlayers);

FE_DO_NOTHING("data_ludo_sale_player");
FE_DO_NOTHING("data_ludo_buy_player");

}  // namespace
